// The main window's web-page control: it fetches a page, lays it out and
// draws it (text, colours, tables, lists, pictures; no scripts, no forms),
// with what users expect of a page: the wheel and a scroll bar, the hand over
// links, a click or Enter to follow one, Tab and Shift+Tab between links, the
// paging keys. Its interface is that of a browser control: Navigate,
// LocationURL and a BeforeNavigate2 event.
#pragma once
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "player/widgets/page_painter.h"
#include "wingui/handles.h"

namespace sunvale {

// The notification code of the event, as the browser's event number.
const UINT kBeforeNavigate2 = 250;

// Sent as WM_NOTIFY to the parent (idFrom = the control's id) before any
// navigation, by Navigate or by a link. Setting `cancel` stops it.
struct BeforeNavigate2Event {
    NMHDR hdr;
    const wchar_t* url;  // absolute, http or https, with "%XX" escapes for what may not stand in an address
    BOOL cancel;
};

// What the control tells other programs (tests, automation) about the page it
// shows; boxes are in page pixels, the top of the page at 0.
enum WebPageQuery : UINT {
    kPageLinkCount = WM_USER + 0x100,  // the page's links
    kPageLinkBox,                      // wParam link, lParam 0..3 = left, top, right, bottom; -1 without
    kPageElementBox,                   // wParam a global atom naming an element's id, lParam as above
    kPageScrollTop,                    // the page's y at the view's top
    kPageFocusedLink,                  // the link with the keyboard's focus, -1 for none
};

class CExplorer1 {
public:
    CExplorer1() = default;
    ~CExplorer1();
    CExplorer1(const CExplorer1&) = delete;
    CExplorer1& operator=(const CExplorer1&) = delete;

    bool Create(const RECT& rect, HWND parent, int id, DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP);
    HWND hwnd() const { return hwnd_; }
    // Raises BeforeNavigate2 and, unless cancelled, fetches the page in the
    // background; only http and https addresses are navigated. A page that
    // arrives replaces the one shown; anything else (an error status, a file,
    // no answer) leaves the view as it was.
    void Navigate(const std::wstring& url);
    // The address of the page shown; empty before the first.
    std::wstring LocationURL() const { return location_; }
    // True while BeforeNavigate2 is raised for a link the user followed (a
    // click or Enter), false for the program's own Navigate.
    bool FollowingLink() const { return followingLink_; }
    // Lays the page out again for `dpi` (the control's own size is the
    // parent's to set first); the control starts at its monitor's DPI.
    void SetDpi(UINT dpi);
    // Lets the control take the input it needs before the dialog does (its
    // keys while it has the focus, the wheel over it). True when used.
    bool TranslateAccelerator(const MSG& msg);

private:
    struct PageLoad;
    struct ShownPage;
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
    static DWORD WINAPI LoadThread(LPVOID param);
    LRESULT Handle(UINT msg, WPARAM w, LPARAM l);
    void Raise(const std::string& address, bool byUser);
    void FollowLink(int index);
    void ShowPage(std::unique_ptr<PageLoad> load);
    void StartLoad(std::unique_ptr<PageLoad> load);
    void LayOutAgain();
    void PruneThreads();
    void Paint();
    void ScrollTo(int y);
    void ScrollIntoView(int link);
    bool HandleKey(WPARAM key, bool shift);
    int LinkAt(int x, int y) const;
    int ViewHeight() const;
    int Scaled(int pixels) const;
    LRESULT Box(const RECT& box, LPARAM side) const;

    HWND hwnd_ = nullptr;
    std::shared_ptr<const ShownPage> page_;
    PageFonts fonts_;
    UINT dpi_ = 96;
    int scroll_ = 0;
    int focus_ = -1;
    int pressed_ = -1;
    std::wstring location_;
    bool followingLink_ = false;
    unsigned generation_ = 0;  // a reply for an older navigation is dropped
    // Shared with the loading threads, which may outlive the control by a moment.
    std::shared_ptr<std::atomic<int>> abort_ = std::make_shared<std::atomic<int>>(0);
    std::vector<wingui::UniqueHandle> threads_;
};

}  // namespace sunvale
