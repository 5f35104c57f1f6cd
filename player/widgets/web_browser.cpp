#include "player/widgets/web_browser.h"

#include <commctrl.h>

#include <algorithm>

#include "player/net/http_transfer.h"
#include "player/widgets/html_links.h"
#include "player/widgets/web_address.h"

namespace sunvale {

namespace {

const char kClassName[] = "SunvaleWebPage";
const UINT WM_PAGE_LOADED = WM_APP + 1;  // lParam = the PageLoad, owned by the message
const UINT WM_FOLLOW_LINK = WM_APP + 2;  // wParam = item, lParam = generation
// A record page is text: more than this is not a page to show.
const size_t kPageLimit = 8u << 20;

std::string GbkToUtf8(const std::string& text) {
    if (text.empty()) return text;
    int n = MultiByteToWideChar(936, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(936, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
    int m = WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(m), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, &out[0], m, nullptr, nullptr);
    return out;
}

bool RegisterOnce(WNDPROC proc) {
    static const bool registered = [proc] {
        WNDCLASSEXA wc = {sizeof wc};
        wc.lpfnWndProc = proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = kClassName;
        return RegisterClassExA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

}  // namespace

struct CExplorer1::PageLoad {
    std::string url;  // as navigated: ASCII, escaped
    unsigned generation = 0;
    HWND target = nullptr;
    std::shared_ptr<std::atomic<int>> abort;
    int status = 0;
    bool complete = false;
    std::string body;
};

CExplorer1::~CExplorer1() {
    if (hwnd_) DestroyWindow(hwnd_);
    *abort_ = 1;
    // A load stuck in a read ends on its own; it touches nothing of ours.
    std::vector<HANDLE> handles;
    for (const wingui::UniqueHandle& t : threads_) handles.push_back(t.Get());
    if (!handles.empty())
        WaitForMultipleObjects(static_cast<DWORD>(std::min<size_t>(handles.size(), MAXIMUM_WAIT_OBJECTS)),
                               handles.data(), TRUE, 2000);
}

bool CExplorer1::Create(const RECT& rect, HWND parent, int id, DWORD style) {
    if (hwnd_ || !RegisterOnce(WindowProc)) return false;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    hwnd_ = CreateWindowExA(WS_EX_CONTROLPARENT, kClassName, "", style | WS_CHILD | WS_CLIPCHILDREN,
                            rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, parent,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    if (!hwnd_) return false;
    SetWindowLongPtrA(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    list_ = CreateWindowExA(0, "LISTBOX", "",
                            WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY |
                                LBS_NOINTEGRALHEIGHT | LBS_HASSTRINGS,
                            0, 0, rect.right - rect.left, rect.bottom - rect.top, hwnd_, nullptr,
                            instance, nullptr);
    if (!list_) return false;
    SendMessageA(list_, WM_SETFONT, SendMessageA(parent, WM_GETFONT, 0, 0), FALSE);
    SetWindowSubclass(list_, ListProc, 0, reinterpret_cast<DWORD_PTR>(this));
    return true;
}

void CExplorer1::Navigate(const std::string& url) {
    if (!hwnd_) return;
    std::string address = EncodeRequestUrl(AnsiToUtf8(url));
    BeforeNavigate2Event event = {};
    event.hdr.hwndFrom = hwnd_;
    event.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd_));
    event.hdr.code = kBeforeNavigate2;
    event.url = address.c_str();
    SendMessageA(GetParent(hwnd_), WM_NOTIFY, event.hdr.idFrom, reinterpret_cast<LPARAM>(&event));
    if (event.cancel || !IsWindow(hwnd_)) return;
    std::string scheme = UrlScheme(address);
    if (scheme != "http" && scheme != "https") return;

    PruneThreads();
    auto load = std::make_unique<PageLoad>();
    load->url = address;
    load->generation = ++generation_;
    load->target = hwnd_;
    load->abort = abort_;
    HANDLE thread = CreateThread(nullptr, 0, LoadThread, load.get(), 0, nullptr);
    if (!thread) return;
    load.release();
    threads_.emplace_back(thread);
}

DWORD WINAPI CExplorer1::LoadThread(LPVOID param) {
    std::unique_ptr<PageLoad> load(static_cast<PageLoad*>(param));
    MemorySink sink(kPageLimit);
    DownloadOptions options;
    options.abortFlag = load->abort.get();
    DownloadResult result = DownloadUrl(std::wstring(load->url.begin(), load->url.end()), sink, options);
    load->status = result.statusCode;
    load->complete = result.ok && sink.Complete();
    load->body = sink.Body();
    HWND target = load->target;
    if (!*load->abort && PostMessageA(target, WM_PAGE_LOADED, 0, reinterpret_cast<LPARAM>(load.get())))
        load.release();
    return 0;
}

void CExplorer1::PruneThreads() {
    for (size_t i = 0; i < threads_.size();) {
        if (WaitForSingleObject(threads_[i].Get(), 0) == WAIT_OBJECT_0)
            threads_.erase(threads_.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

void CExplorer1::ShowPage(const PageLoad& load) {
    if (load.generation != generation_ || load.status != 200 || !load.complete || !LooksLikeHtml(load.body))
        return;
    std::string html = DetectPageCharset(load.body) == PageCharset::Gbk ? GbkToUtf8(load.body) : load.body;
    std::vector<PageLink> links = ExtractLinks(html, load.url);
    SendMessageA(list_, WM_SETREDRAW, FALSE, 0);
    SendMessageA(list_, LB_RESETCONTENT, 0, 0);
    urls_.clear();
    urls_.reserve(links.size());
    for (const PageLink& link : links) {
        SendMessageA(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Utf8ToAnsi(link.text).c_str()));
        urls_.push_back(EncodeRequestUrl(link.url));
    }
    SendMessageA(list_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list_, nullptr, TRUE);
    location_ = load.url;
}

void CExplorer1::FollowLink(int index) {
    if (index < 0 || static_cast<size_t>(index) >= urls_.size()) return;
    // Navigate may replace the items: hand it a copy.
    std::string url = urls_[static_cast<size_t>(index)];
    Navigate(url);
}

bool CExplorer1::TranslateAccelerator(const MSG& msg) {
    if (msg.message == WM_MOUSEWHEEL && list_ && msg.hwnd != list_) {
        // The wheel scrolls the links under the pointer, focused or not.
        RECT r;
        GetWindowRect(list_, &r);
        POINT at = {static_cast<short>(LOWORD(msg.lParam)), static_cast<short>(HIWORD(msg.lParam))};
        if (!PtInRect(&r, at)) return false;
        SendMessageA(list_, WM_MOUSEWHEEL, msg.wParam, msg.lParam);
        return true;
    }
    if (msg.hwnd != list_ || msg.message != WM_KEYDOWN || msg.wParam != VK_RETURN) return false;
    LRESULT selected = SendMessageA(list_, LB_GETCURSEL, 0, 0);
    if (selected != LB_ERR) PostMessageA(hwnd_, WM_FOLLOW_LINK, static_cast<WPARAM>(selected), generation_);
    return true;
}

LRESULT CALLBACK CExplorer1::WindowProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    auto* self = reinterpret_cast<CExplorer1*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!self) {
        if (msg == WM_PAGE_LOADED) delete reinterpret_cast<PageLoad*>(l);
        return DefWindowProcA(hwnd, msg, w, l);
    }
    return self->Handle(msg, w, l);
}

LRESULT CExplorer1::Handle(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
    case WM_PAGE_LOADED: {
        std::unique_ptr<PageLoad> load(reinterpret_cast<PageLoad*>(l));
        ShowPage(*load);
        return 0;
    }
    case WM_FOLLOW_LINK:
        // A click meant for a page that has since been replaced goes nowhere.
        if (static_cast<unsigned>(l) == generation_) FollowLink(static_cast<int>(w));
        return 0;
    case WM_SIZE:
        MoveWindow(list_, 0, 0, LOWORD(l), HIWORD(l), TRUE);
        return 0;
    case WM_SETFOCUS:
        SetFocus(list_);
        return 0;
    case WM_NCDESTROY: {
        // Loads still under way find no window and free their results.
        HWND self = hwnd_;
        *abort_ = 1;
        SetWindowLongPtrA(self, GWLP_USERDATA, 0);
        hwnd_ = nullptr;
        list_ = nullptr;
        return DefWindowProcA(self, msg, w, l);
    }
    default:
        return DefWindowProcA(hwnd_, msg, w, l);
    }
}

LRESULT CALLBACK CExplorer1::ListProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR data) {
    auto* self = reinterpret_cast<CExplorer1*>(data);
    if (msg == WM_LBUTTONUP) {
        LRESULT result = DefSubclassProc(hwnd, msg, w, l);
        LRESULT hit = SendMessageA(hwnd, LB_ITEMFROMPOINT, 0, l);
        // The follow-up runs after the click is over (capture released), so a
        // handler may show boxes or replace the items.
        if (HIWORD(hit) == 0)
            PostMessageA(self->hwnd_, WM_FOLLOW_LINK, LOWORD(hit), self->generation_);
        return result;
    }
    if (msg == WM_NCDESTROY) RemoveWindowSubclass(hwnd, ListProc, 0);
    return DefSubclassProc(hwnd, msg, w, l);
}

}  // namespace sunvale
