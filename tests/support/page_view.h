// The record page control as a test sees it from another process: what it
// reports of the page it shows, and a viewer's click on a link.
#pragma once
#include <gtest/gtest.h>

#include <windows.h>

#include "player/widgets/web_browser.h"
#include "tests/support/player_harness.h"

namespace testsupport {

inline HWND PageControl(HWND main) { return GetDlgItem(main, 1018); }

inline LRESULT PageQuery(HWND page, UINT query, WPARAM w = 0, LPARAM l = 0) {
    DWORD_PTR result = static_cast<DWORD_PTR>(-1);
    if (!SendMessageTimeoutW(page, query, w, l, SMTO_ABORTIFHUNG, 5000, &result)) return -1;
    return static_cast<LRESULT>(result);
}

inline int LinkCount(HWND page) { return static_cast<int>(PageQuery(page, sunvale::kPageLinkCount)); }

inline RECT LinkBox(HWND page, int link) {
    RECT r;
    r.left = static_cast<LONG>(PageQuery(page, sunvale::kPageLinkBox, static_cast<WPARAM>(link), 0));
    r.top = static_cast<LONG>(PageQuery(page, sunvale::kPageLinkBox, static_cast<WPARAM>(link), 1));
    r.right = static_cast<LONG>(PageQuery(page, sunvale::kPageLinkBox, static_cast<WPARAM>(link), 2));
    r.bottom = static_cast<LONG>(PageQuery(page, sunvale::kPageLinkBox, static_cast<WPARAM>(link), 3));
    return r;
}

// The box of the element with that id; left -1 when the page has none.
inline RECT ElementBox(HWND page, const wchar_t* id) {
    ATOM atom = GlobalAddAtomW(id);
    RECT r;
    r.left = static_cast<LONG>(PageQuery(page, sunvale::kPageElementBox, atom, 0));
    r.top = static_cast<LONG>(PageQuery(page, sunvale::kPageElementBox, atom, 1));
    r.right = static_cast<LONG>(PageQuery(page, sunvale::kPageElementBox, atom, 2));
    r.bottom = static_cast<LONG>(PageQuery(page, sunvale::kPageElementBox, atom, 3));
    GlobalDeleteAtom(atom);
    return r;
}

inline int ScrollTop(HWND page) { return static_cast<int>(PageQuery(page, sunvale::kPageScrollTop)); }

inline int ViewHeight(HWND page) {
    RECT client;
    GetClientRect(page, &client);
    return client.bottom;
}

// Scrolls the page as the scroll bar's thumb does; the position it took.
inline int ScrollTo(HWND page, int y) {
    PageQuery(page, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, y), 0);
    return ScrollTop(page);
}

// A mouse click on the link, scrolled into view first.
inline void ClickLink(HWND page, int link) {
    RECT box = LinkBox(page, link);
    ASSERT_GE(box.left, 0) << "no link " << link;
    int top = ScrollTop(page);
    if (box.top < top || box.bottom > top + ViewHeight(page)) top = ScrollTo(page, box.top);
    ClickClient(page, box.left + 2, (box.top + box.bottom) / 2 - top);
}

}  // namespace testsupport
