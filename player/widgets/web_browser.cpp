/*
 * Implements a child window that shows http and https pages. Raise asks the parent through
 * BeforeNavigate2. StartLoad then hands a heap PageLoad to a new thread. LoadThread fetches,
 * parses, downloads pictures and lays the page out, then posts the PageLoad back as
 * WM_PAGE_LOADED, and ShowPage adopts it only if its generation is still current. A DPI change
 * reuses the shown page through `again`, laying it out on a thread without fetching. The shared
 * abort flag, set when the window is destroyed, makes threads drop their results. Scroll position,
 * focused and pressed link live on the UI thread, and Paint draws the visible slice through a
 * memory bitmap.
 */
#include "player/widgets/web_browser.h"

#include <windowsx.h>

#include <algorithm>

#include "player/net/http_transfer.h"
#include "player/widgets/html_document.h"
#include "player/widgets/html_markup.h"
#include "player/widgets/page_content.h"
#include "player/widgets/web_address.h"
#include "wingui/dpi.h"
#include "wingui/text.h"

namespace sunvale {

namespace {

const wchar_t kClassName[] = L"SunvaleWebPage";
// The receiver owns the PageLoad; WindowProc frees it even when no control is attached.
const UINT WM_PAGE_LOADED = WM_APP + 1;  // lParam = the PageLoad, owned by the message
// The generation is compared in Handle, so a click for a replaced page is dropped.
const UINT WM_FOLLOW_LINK = WM_APP + 2;  // wParam = link, lParam = generation
const int kWheelStep = 48;               // pixels at 96 DPI a notch of the wheel scrolls
const int kLineStep = 20;                // and an arrow key
// Deeply nested pages are laid out by recursion on the loading thread.
const SIZE_T kLoadStack = 16u << 20;

// The static is initialised once per process (thread-safe in C++11) and caches the result; a class
// already registered counts as success.
bool RegisterOnce(WNDPROC proc) {
    static const bool registered = [proc] {
        WNDCLASSEXW wc = {sizeof wc};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        wc.lpszClassName = kClassName;
        return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

// Matches http and https in any case, since UrlScheme lowers the scheme.
bool IsWebAddress(const std::string& url) {
    std::string scheme = UrlScheme(url);
    return scheme == "http" || scheme == "https";
}

std::string WithoutFragment(const std::string& url) { return url.substr(0, url.find('#')); }

// Fetches `url` into memory within `limit`; empty unless a complete 200.
bool Fetch(const std::string& url, size_t limit, const std::atomic<int>* abort, std::string& body,
           std::string* contentType = nullptr) {
    // `body` and `contentType` are written only on success: status 200, a sink reporting Complete,
    // and no abort.
    MemorySink sink(limit);
    DownloadOptions options;
    options.abortFlag = abort;
    DownloadResult result = DownloadUrl(wingui::Utf8ToWide(url), sink, options);
    if (!result.ok || result.statusCode != 200 || !sink.Complete() || result.aborted) return false;
    body = sink.Body();
    if (contentType) *contentType = wingui::WideToUtf8(sink.ContentType());
    return true;
}

}  // namespace

// The page as fetched is kept beside its layout, so that a new DPI lays it
// out again without fetching it again.
struct CExplorer1::ShownPage {
    std::shared_ptr<const HtmlDocument> doc;
    std::string url;
    ImageSizes sizes;
    std::map<std::string, std::shared_ptr<CGdiPlusBitmap>> pictures;  // by address; null where one failed
    // The DPI this layout was made for; ShowPage compares it with the control's.
    UINT dpi = wingui::kBaseDpi;
    PageLayout layout;
    PageImages images;  // the pictures in the layout's order

    // Rebuilds `images` parallel to layout.images: each address gets its bitmap, or null when it
    // failed or was never fetched because of the picture limit or an abort.
    void LayOut(int width, TextMetrics& metrics) {
        layout = LayOutPage(*doc, url, width, metrics, sizes, dpi);
        images.clear();
        for (const std::string& address : layout.images) {
            auto found = pictures.find(address);
            images.push_back(found == pictures.end() ? nullptr : found->second);
        }
    }
};

// Carries a job to the loading thread and its result back in WM_PAGE_LOADED, with one owner at a
// time: StartLoad, the thread, then the message.
struct CExplorer1::PageLoad {
    std::string url;  // as navigated: ASCII, escaped
    // Left 0 for re-layouts, which ShowPage matches by `again` instead.
    unsigned generation = 0;
    HWND target = nullptr;
    int width = 0;
    UINT dpi = wingui::kBaseDpi;
    // The control's flag, shared so a thread can still read it after the control is gone.
    std::shared_ptr<std::atomic<int>> abort;
    // Set: no fetch, this page is laid out again for `dpi` and `width`.
    std::shared_ptr<const ShownPage> again;
    std::unique_ptr<ShownPage> page;  // null when the page is not to be shown
};

CExplorer1::~CExplorer1() {
    // Destroying the window runs WM_NCDESTROY, which sets the flag and detaches the control; the
    // next line covers a window never created or already gone.
    if (hwnd_) DestroyWindow(hwnd_);
    *abort_ = 1;
    // A load stuck in a read ends on its own; it touches nothing of ours.
    std::vector<HANDLE> handles;
    for (const wingui::UniqueHandle& t : threads_) handles.push_back(t.Get());
    // Waits for at most MAXIMUM_WAIT_OBJECTS threads and two seconds; a thread still running
    // afterwards holds its own reference to the flag and posts nothing.
    if (!handles.empty())
        WaitForMultipleObjects(static_cast<DWORD>(std::min<size_t>(handles.size(), MAXIMUM_WAIT_OBJECTS)),
                               handles.data(), TRUE, 2000);
}

bool CExplorer1::Create(const RECT& rect, HWND parent, int id, DWORD style) {
    if (hwnd_ || !RegisterOnce(WindowProc)) return false;
    hwnd_ = CreateWindowExW(0, kClassName, L"", style | WS_CHILD | WS_VSCROLL, rect.left, rect.top,
                            rect.right - rect.left, rect.bottom - rect.top, parent,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    if (!hwnd_) return false;
    // Messages before this, WM_CREATE among them, find no pointer and take the default path in
    // WindowProc.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    dpi_ = wingui::WindowDpi(hwnd_);
    // Sets up the scroll bar for an empty view; scroll_ is already 0, so nothing is invalidated.
    ScrollTo(0);
    return true;
}

void CExplorer1::SetDpi(UINT dpi) {
    if (dpi == dpi_) return;
    dpi_ = dpi;
    // Only a shown page is laid out again; a load still on its way is checked for DPI in ShowPage.
    if (hwnd_ && page_) LayOutAgain();
}

void CExplorer1::LayOutAgain() {
    // No url and generation 0: ShowPage recognises this load by `again` alone.
    auto load = std::make_unique<PageLoad>();
    load->again = page_;
    StartLoad(std::move(load));
}

int CExplorer1::Scaled(int pixels) const { return wingui::ScaleForDpi(pixels, dpi_); }

void CExplorer1::Navigate(const std::wstring& url) {
    // Non-ASCII characters become UTF-8 bytes escaped as %XX, so the parent and the fetch see an
    // ASCII address.
    Raise(EncodeRequestUrl(wingui::WideToUtf8(url)), false);
}

void CExplorer1::Raise(const std::string& address, bool byUser) {
    // Nothing but web pages is navigated: a page cannot make the player open
    // a file or start a program through an address.
    if (!hwnd_ || !IsWebAddress(address)) return;
    std::wstring wide = wingui::Utf8ToWide(address);
    BeforeNavigate2Event event = {};
    event.hdr.hwndFrom = hwnd_;
    event.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd_));
    event.hdr.code = kBeforeNavigate2;
    event.url = wide.c_str();
    // FollowingLink() reads true only while the parent handles this notification.
    followingLink_ = byUser;
    SendMessageW(GetParent(hwnd_), WM_NOTIFY, event.hdr.idFrom, reinterpret_cast<LPARAM>(&event));
    followingLink_ = false;
    // The parent may cancel, or destroy the control in its handler; either way nothing is loaded.
    if (event.cancel || !IsWindow(hwnd_)) return;

    auto load = std::make_unique<PageLoad>();
    load->url = address;
    // Bumping the generation makes every earlier load stale, even if the thread below fails to
    // start.
    load->generation = ++generation_;
    StartLoad(std::move(load));
}

void CExplorer1::StartLoad(std::unique_ptr<PageLoad> load) {
    // Drops handles of threads already finished, so threads_ does not grow with each load.
    PruneThreads();
    load->target = hwnd_;
    load->abort = abort_;
    load->dpi = dpi_;
    RECT client;
    GetClientRect(hwnd_, &client);
    // The width is the client width at this moment; a later resize is not seen by this load.
    load->width = client.right;
    HANDLE thread = CreateThread(nullptr, kLoadStack, LoadThread, load.get(), STACK_SIZE_PARAM_IS_A_RESERVATION,
                                 nullptr);
    // With no thread, `load` still owns the PageLoad and frees it; the view stays as it was.
    if (!thread) return;
    load.release();
    threads_.emplace_back(thread);
}

// Runs off the UI thread and reads only the PageLoad. It yields a re-laid page, a fetched HTML
// page, or no page when the fetch fails or the body is not HTML; a null page still goes back and
// ShowPage ignores it.
DWORD WINAPI CExplorer1::LoadThread(LPVOID param) {
    std::unique_ptr<PageLoad> load(static_cast<PageLoad*>(param));
    std::string body, contentType;
    const std::atomic<int>* abort = load->abort.get();
    if (load->again) {
        // A copy, since the shown page is const and shared with the UI thread; document and
        // pictures are shared_ptr, so only the layout is rebuilt.
        auto page = std::make_unique<ShownPage>(*load->again);
        page->dpi = load->dpi;
        PageFonts metrics;
        page->LayOut(load->width, metrics);
        load->page = std::move(page);
    } else if (Fetch(load->url, kMaxPageBytes, abort, body, &contentType) && LooksLikeHtml(body)) {
        auto page = std::make_unique<ShownPage>();
        page->doc = std::make_shared<const HtmlDocument>(ParseHtml(PageTextAsUtf8(body, contentType)));
        // Frees the raw page before the picture downloads.
        body.clear();
        page->url = load->url;
        page->dpi = load->dpi;
        for (const std::string& url : PageImageAddresses(*page->doc, load->url)) {
            // Failed pictures count toward the limit too, since each address is stored; the abort
            // flag is checked between downloads.
            if (page->pictures.size() >= kMaxImagesPerPage || *abort) break;
            std::string bytes;
            std::shared_ptr<CGdiPlusBitmap> image;
            if (IsWebAddress(url) && Fetch(url, kMaxImageBytes, abort, bytes)) image = DecodeImage(bytes);
            // A picture that failed takes no room and draws nothing.
            if (image) page->sizes[url] = {static_cast<LONG>(image->Width()), static_cast<LONG>(image->Height())};
            page->pictures.emplace(url, image);
        }
        PageFonts metrics;
        page->LayOut(load->width, metrics);
        load->page = std::move(page);
    }
    // Read before posting: once posted, the UI thread may delete the PageLoad at any moment.
    HWND target = load->target;
    // After an abort, or when the post fails, `load` frees the result here; a successful post
    // hands ownership to the message.
    if (!*abort && PostMessageW(target, WM_PAGE_LOADED, 0, reinterpret_cast<LPARAM>(load.get()))) load.release();
    return 0;
}

void CExplorer1::PruneThreads() {
    for (size_t i = 0; i < threads_.size();) {
        // A zero timeout only polls: a signalled handle is a finished thread and is removed;
        // running ones stay.
        if (WaitForSingleObject(threads_[i].Get(), 0) == WAIT_OBJECT_0)
            threads_.erase(threads_.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

void CExplorer1::ShowPage(std::unique_ptr<PageLoad> load) {
    if (load->again) {
        // Only for the page still shown, and the DPI still wanted; the view
        // keeps its place in the page and its focused link.
        if (load->again != page_ || !load->page || load->page->dpi != dpi_) return;
        // The scroll keeps its proportion: at 300 of a 1000-pixel page, a new height of 1500 gives
        // 450; the 64-bit product avoids overflow and max(1) a division by zero.
        int oldHeight = std::max(1, page_->layout.height);
        int top = static_cast<int>(static_cast<long long>(scroll_) * load->page->layout.height / oldHeight);
        page_ = std::shared_ptr<const ShownPage>(std::move(load->page));
        pressed_ = -1;
        // -1 differs from any clamped position, so ScrollTo always stores the new value and
        // repaints.
        scroll_ = -1;
        ScrollTo(top);
        InvalidateRect(hwnd_, nullptr, FALSE);
        return;
    }
    // A stale navigation or a failed fetch leaves everything as it was, the address included.
    if (load->generation != generation_ || !load->page) return;
    page_ = std::shared_ptr<const ShownPage>(std::move(load->page));
    location_ = wingui::Utf8ToWide(load->url);
    focus_ = -1;
    pressed_ = -1;
    scroll_ = -1;
    ScrollTo(0);
    // The part after '#' in the address as navigated picks an element to scroll to; with no such
    // id the page stays at its top.
    std::string fragment = load->url.find('#') == std::string::npos ? "" : load->url.substr(load->url.find('#') + 1);
    auto target = page_->layout.ids.find(fragment);
    if (target != page_->layout.ids.end()) ScrollTo(target->second.top);
    InvalidateRect(hwnd_, nullptr, FALSE);
    // The DPI changed while the page was on its way.
    if (page_->dpi != dpi_) LayOutAgain();
}

void CExplorer1::FollowLink(int index) {
    // The index arrives through a posted message, so it is checked against the page shown now.
    if (!page_ || index < 0 || static_cast<size_t>(index) >= page_->layout.links.size()) return;
    // Navigate may replace the page: keep what is needed first.
    std::string url = page_->layout.links[static_cast<size_t>(index)].url;
    std::string here = wingui::WideToUtf8(location_);
    size_t hash = url.find('#');
    // Same address apart from the fragment means an in-page jump; an unknown id does nothing.
    if (hash != std::string::npos && WithoutFragment(url) == WithoutFragment(here)) {
        // A place on this page: scroll there, fetch nothing.
        auto target = page_->layout.ids.find(url.substr(hash + 1));
        if (target != page_->layout.ids.end()) ScrollTo(target->second.top);
        return;
    }
    // Anything else navigates with FollowingLink() true; Raise still drops addresses that are not
    // http or https.
    Raise(url, true);
}

int CExplorer1::ViewHeight() const {
    RECT client;
    GetClientRect(hwnd_, &client);
    return client.bottom;
}

void CExplorer1::ScrollTo(int y) {
    int height = page_ ? page_->layout.height : 0;
    int view = ViewHeight();
    // Clamps to 0..height-view: a 1000-pixel page in a 400-pixel view gives 0..600, and a page
    // shorter than the view stays at 0.
    y = std::max(0, std::min(y, height - view));
    SCROLLINFO info = {sizeof info};
    // Keeps the bar shown but disabled when the page fits, rather than hiding it.
    info.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
    info.nMin = 0;
    info.nMax = std::max(0, height - 1);
    info.nPage = static_cast<UINT>(std::max(0, view));
    info.nPos = y;
    // The bar is updated even when the position stays, so a new page height reaches it.
    SetScrollInfo(hwnd_, SB_VERT, &info, TRUE);
    if (y == scroll_) return;
    scroll_ = y;
    InvalidateRect(hwnd_, nullptr, FALSE);
}

void CExplorer1::ScrollIntoView(int link) {
    // Needs page_ and a valid index; scrolls just enough, with a 2-pixel margin scaled to the DPI,
    // to bring the first box's top or the last box's bottom into view.
    const std::vector<RECT>& boxes = page_->layout.links[static_cast<size_t>(link)].boxes;
    if (boxes.empty()) return;
    int top = boxes.front().top, bottom = boxes.back().bottom;
    int view = ViewHeight();
    if (top < scroll_)
        ScrollTo(top - Scaled(2));
    else if (bottom > scroll_ + view)
        ScrollTo(bottom - view + Scaled(2));
}

int CExplorer1::LinkAt(int x, int y) const {
    if (!page_) return -1;
    // Client coordinates plus scroll_ give page coordinates; the first link with a box under the
    // point wins, -1 for none.
    POINT at = {x, y + scroll_};
    const std::vector<PageLinkArea>& links = page_->layout.links;
    for (size_t i = 0; i < links.size(); ++i)
        for (const RECT& box : links[i].boxes)
            if (PtInRect(&box, at)) return static_cast<int>(i);
    return -1;
}

bool CExplorer1::HandleKey(WPARAM key, bool shift) {
    int view = ViewHeight();
    switch (key) {
    case VK_TAB: {
        if (!page_) return false;
        const std::vector<PageLinkArea>& links = page_->layout.links;
        int count = static_cast<int>(links.size());
        int next = focus_;
        if (next < 0) {
            // From the view: the first link shown, or the last one going back.
            next = shift ? count : -1;
            // With link tops 100, 500 and 900 and the view over 400..800, both Tab and Shift+Tab
            // land on link 1; `next` is left one step before the target for the loop below.
            for (int i = 0; i < count; ++i) {
                if (links[static_cast<size_t>(i)].boxes.empty()) continue;
                int top = links[static_cast<size_t>(i)].boxes.front().top;
                if (!shift && top >= scroll_) {
                    next = i - 1;
                    break;
                }
                if (shift && top < scroll_ + view) next = i + 1;
            }
        }
        // Links without boxes cannot be seen and are stepped over.
        do
            next += shift ? -1 : 1;
        while (next >= 0 && next < count && links[static_cast<size_t>(next)].boxes.empty());
        // Past the last link the focus leaves the page for the next control.
        if (next < 0 || next >= count) return false;
        focus_ = next;
        ScrollIntoView(next);
        InvalidateRect(hwnd_, nullptr, FALSE);
        return true;
    }
    case VK_RETURN:
        // Enter is consumed even with no focused link; like a click it goes through a message
        // tagged with the current generation.
        if (focus_ >= 0) PostMessageW(hwnd_, WM_FOLLOW_LINK, static_cast<WPARAM>(focus_), generation_);
        return true;
    case VK_UP:
        ScrollTo(scroll_ - Scaled(kLineStep));
        return true;
    case VK_DOWN:
        ScrollTo(scroll_ + Scaled(kLineStep));
        return true;
    case VK_PRIOR:
        // A page less one line, so a line of context stays: a 400-pixel view at 96 DPI moves 380
        // pixels, never less than a line.
        ScrollTo(scroll_ - std::max(Scaled(kLineStep), view - Scaled(kLineStep)));
        return true;
    case VK_NEXT:
        ScrollTo(scroll_ + std::max(Scaled(kLineStep), view - Scaled(kLineStep)));
        return true;
    case VK_HOME:
        ScrollTo(0);
        return true;
    case VK_END:
        // ScrollTo clamps this to the last full view.
        ScrollTo(page_ ? page_->layout.height : 0);
        return true;
    default:
        return false;
    }
}

bool CExplorer1::TranslateAccelerator(const MSG& msg) {
    if (!hwnd_) return false;
    if (msg.message == WM_MOUSEWHEEL) {
        // The wheel scrolls the page under the pointer, focused or not.
        RECT r;
        GetWindowRect(hwnd_, &r);
        // The wheel message carries screen coordinates, as does the window rectangle it is tested
        // against.
        POINT at = {GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
        if (!PtInRect(&r, at)) return false;
        SendMessageW(hwnd_, WM_MOUSEWHEEL, msg.wParam, msg.lParam);
        return true;
    }
    // Keys count only when the control itself has the focus.
    if (msg.hwnd != hwnd_ || msg.message != WM_KEYDOWN) return false;
    return HandleKey(msg.wParam, GetKeyState(VK_SHIFT) < 0);
}

// Gives one side at a time for the query messages; any other lParam gives -1.
LRESULT CExplorer1::Box(const RECT& box, LPARAM side) const {
    switch (side) {
    case 0: return box.left;
    case 1: return box.top;
    case 2: return box.right;
    case 3: return box.bottom;
    default: return -1;
    }
}

void CExplorer1::Paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd_, &ps);
    RECT client;
    GetClientRect(hwnd_, &client);
    // Drawn off screen first: a page drawn item by item on the screen flickers.
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, std::max(1L, client.right), std::max(1L, client.bottom));
    HGDIOBJ old = SelectObject(memory, bitmap);
    if (page_) {
        // The view in page coordinates; the focused link is passed only while the control has the
        // focus, which is why focus changes repaint.
        RECT view = {0, scroll_, client.right, scroll_ + client.bottom};
        PaintPage(memory, page_->layout, page_->images, fonts_, view, GetFocus() == hwnd_ ? focus_ : -1);
    } else {
        FillRect(memory, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    // The old bitmap goes back into the DC first, since a selected bitmap cannot be deleted.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    EndPaint(hwnd_, &ps);
}

LRESULT CALLBACK CExplorer1::WindowProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    // Before Create stores the pointer and after WM_NCDESTROY clears it, messages take the default
    // path; a WM_PAGE_LOADED arriving then still frees its PageLoad.
    auto* self = reinterpret_cast<CExplorer1*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) {
        if (msg == WM_PAGE_LOADED) delete reinterpret_cast<PageLoad*>(l);
        return DefWindowProcW(hwnd, msg, w, l);
    }
    return self->Handle(msg, w, l);
}

LRESULT CExplorer1::Handle(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
    case WM_PAGE_LOADED:
        ShowPage(std::unique_ptr<PageLoad>(reinterpret_cast<PageLoad*>(l)));
        return 0;
    case WM_FOLLOW_LINK:
        // A click meant for a page that has since been replaced goes nowhere.
        if (static_cast<unsigned>(l) == generation_) FollowLink(static_cast<int>(w));
        return 0;
    case WM_PAINT:
        Paint();
        return 0;
    case WM_ERASEBKGND:
        // Paint covers the whole client area, so skipping the erase avoids a flash.
        return 1;
    case WM_VSCROLL: {
        SCROLLINFO info = {sizeof info};
        info.fMask = SIF_TRACKPOS;
        // nTrackPos holds the full position during a drag.
        GetScrollInfo(hwnd_, SB_VERT, &info);
        int view = ViewHeight();
        switch (LOWORD(w)) {
        case SB_LINEUP: ScrollTo(scroll_ - Scaled(kLineStep)); break;
        case SB_LINEDOWN: ScrollTo(scroll_ + Scaled(kLineStep)); break;
        case SB_PAGEUP: ScrollTo(scroll_ - view); break;
        case SB_PAGEDOWN: ScrollTo(scroll_ + view); break;
        case SB_THUMBTRACK: ScrollTo(info.nTrackPos); break;
        case SB_THUMBPOSITION: ScrollTo(HIWORD(w)); break;
        case SB_TOP: ScrollTo(0); break;
        case SB_BOTTOM: ScrollTo(page_ ? page_->layout.height : 0); break;
        default: break;
        }
        return 0;
    }
    case WM_MOUSEWHEEL:
        // One notch (WHEEL_DELTA, 120) away from the user scrolls up 48 pixels at 96 DPI; smaller
        // deltas scroll proportionally.
        ScrollTo(scroll_ - GET_WHEEL_DELTA_WPARAM(w) * Scaled(kWheelStep) / WHEEL_DELTA);
        return 0;
    case WM_SETCURSOR:
        // Only over the client area; elsewhere, such as the scroll bar, the default cursor
        // applies.
        if (LOWORD(l) == HTCLIENT) {
            POINT at;
            GetCursorPos(&at);
            ScreenToClient(hwnd_, &at);
            SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(LinkAt(at.x, at.y) >= 0 ? IDC_HAND : IDC_ARROW)));
            return TRUE;
        }
        break;
    case WM_LBUTTONDOWN:
        SetFocus(hwnd_);
        // A link is followed only when released over the same link it was pressed on.
        pressed_ = LinkAt(GET_X_LPARAM(l), GET_Y_LPARAM(l));
        return 0;
    case WM_LBUTTONUP: {
        int link = LinkAt(GET_X_LPARAM(l), GET_Y_LPARAM(l));
        if (link >= 0 && link == pressed_) {
            focus_ = link;
            InvalidateRect(hwnd_, nullptr, FALSE);
            // The follow-up runs after the click is over, so a handler may
            // show boxes or replace the page.
            PostMessageW(hwnd_, WM_FOLLOW_LINK, static_cast<WPARAM>(link), generation_);
        }
        pressed_ = -1;
        return 0;
    }
    case WM_KEYDOWN:
        if (HandleKey(w, GetKeyState(VK_SHIFT) < 0)) return 0;
        break;
    case WM_GETDLGCODE:
        // Arrow keys reach the control instead of moving the dialog's focus; its other keys come
        // through TranslateAccelerator.
        return DLGC_WANTARROWS;
    case WM_SETFOCUS:
        // Tabbed into from the dialog: the focus lands on the first link in
        // view (the last, going back), where the user can see it.
        if (focus_ < 0 && GetKeyState(VK_TAB) < 0) HandleKey(VK_TAB, GetKeyState(VK_SHIFT) < 0);
        // Repainted so the focused link shows or hides with the control's focus.
        InvalidateRect(hwnd_, nullptr, FALSE);
        return 0;
    case WM_KILLFOCUS:
        InvalidateRect(hwnd_, nullptr, FALSE);
        return 0;
    case kPageLinkCount:
        return page_ ? static_cast<LRESULT>(page_->layout.links.size()) : 0;
    case kPageLinkBox: {
        if (!page_ || w >= page_->layout.links.size() || page_->layout.links[w].boxes.empty()) return -1;
        const std::vector<RECT>& boxes = page_->layout.links[w].boxes;
        RECT all = boxes.front();
        // All boxes of the link are united into one rectangle.
        for (const RECT& b : boxes) UnionRect(&all, &all, &b);
        return Box(all, l);
    }
    case kPageElementBox: {
        wchar_t name[256] = {};
        // The id comes as a global atom, so another process can pass a string; up to 255
        // characters are read, and an unknown atom gives -1.
        if (!page_ || !GlobalGetAtomNameW(static_cast<ATOM>(w), name, 256)) return -1;
        auto found = page_->layout.ids.find(wingui::WideToUtf8(name));
        return found == page_->layout.ids.end() ? -1 : Box(found->second, l);
    }
    case kPageScrollTop:
        return scroll_;
    case kPageFocusedLink:
        return focus_;
    case WM_NCDESTROY: {
        // Loads still under way find no window and free their results.
        HWND self = hwnd_;
        *abort_ = 1;
        // Later messages, a pending WM_PAGE_LOADED among them, take the path with no control;
        // hwnd_ is cleared so the destructor does not destroy the window again.
        SetWindowLongPtrW(self, GWLP_USERDATA, 0);
        hwnd_ = nullptr;
        return DefWindowProcW(self, msg, w, l);
    }
    default:
        break;
    }
    return DefWindowProcW(hwnd_, msg, w, l);
}

}  // namespace sunvale
