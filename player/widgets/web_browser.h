// The main window's web-page control on a system without an HTML engine: it
// fetches a page and shows its links as the items of a list box (arrows and
// Enter, the wheel and the scroll bar, readable by screen readers and
// automation). Its interface is that of a browser control, so a real one can
// take its place: Navigate, LocationURL and a BeforeNavigate2 event.
#pragma once
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "wingui/handles.h"

namespace sunvale {

// The notification code of the event, as the browser's event number.
const UINT kBeforeNavigate2 = 250;

// Sent as WM_NOTIFY to the parent (idFrom = the control's id) before any
// navigation, by Navigate or by a link. Setting `cancel` stops it.
struct BeforeNavigate2Event {
    NMHDR hdr;
    const char* url;  // absolute; ANSI code page, with "%XX" escapes for what may not stand in an address
    BOOL cancel;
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
    // background; an HTML reply replaces the links shown, anything else
    // (an error status, a file, no answer) leaves the view as it was.
    void Navigate(const std::string& url);
    // The address of the page shown; empty before the first.
    std::string LocationURL() const { return location_; }
    // Lets the control take the input it needs before the dialog does (Enter
    // on a link, the wheel over the links). True when the message was used.
    bool TranslateAccelerator(const MSG& msg);

private:
    struct PageLoad;
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
    static LRESULT CALLBACK ListProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR self);
    static DWORD WINAPI LoadThread(LPVOID param);
    LRESULT Handle(UINT msg, WPARAM w, LPARAM l);
    void FollowLink(int index);
    void ShowPage(const PageLoad& load);
    void PruneThreads();

    HWND hwnd_ = nullptr;
    HWND list_ = nullptr;
    std::vector<std::string> urls_;  // of the items, in their order
    std::string location_;
    unsigned generation_ = 0;  // a reply for an older navigation is dropped
    // Shared with the loading threads, which may outlive the control by a moment.
    std::shared_ptr<std::atomic<int>> abort_ = std::make_shared<std::atomic<int>>(0);
    std::vector<wingui::UniqueHandle> threads_;
};

}  // namespace sunvale
