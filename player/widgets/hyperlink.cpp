#include "player/widgets/hyperlink.h"

#include <shellapi.h>

#include <vector>

#include "player/widgets/ansi_text.h"
#include "wingui/dialog.h"
#include "wingui/handles.h"

namespace sunvale {

namespace {
const COLORREF kLinkColour = RGB(215, 198, 118);
const size_t kWindowTextLimit = 31;

// ShellExecute would start a browser no test can watch, so tests name a file in
// the environment and each opened address is appended to it as a line instead.
void OpenUrl(const std::string& url) {
    std::vector<WCHAR> file(32768, 0);
    if (GetEnvironmentVariableW(reinterpret_cast<const WCHAR*>(u"SUNVALE_TEST_OPENED_URLS"), file.data(), 32767)) {
        wingui::UniqueHandle log(CreateFileW(file.data(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        std::string line = url + "\n";
        DWORD written = 0;
        if (log) WriteFile(log.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        return;
    }
    ShellExecuteA(nullptr, "open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace

std::string LinkText(const std::string& preferred, const std::string& windowText) {
    return preferred.empty() ? TruncateAnsi(windowText, kWindowTextLimit) : preferred;
}

CHyperLink::CHyperLink() = default;

CHyperLink::~CHyperLink() {
    // A control that outlives its link must not call into a freed object.
    if (m_hWnd && IsWindow(m_hWnd)) Detach();
    if (m_hFont) DeleteObject(m_hFont);
}

bool CHyperLink::AttachLink(HWND control) {
    if (!control || m_hWnd) return false;
    SetWindowLongPtrA(control, GWL_STYLE, GetWindowLongPtrA(control, GWL_STYLE) | SS_NOTIFY);
    SetWindowLongPtrA(control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_pOldProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CHyperLink::LinkProc)));

    HFONT parentFont = reinterpret_cast<HFONT>(SendMessageA(GetParent(control), WM_GETFONT, 0, 0));
    LOGFONTA lf;
    if (parentFont && GetObjectA(parentFont, sizeof(lf), &lf) == sizeof(lf))
        m_hFont = CreateFontIndirectA(&lf);
    m_hWnd = control;
    return true;
}

bool CHyperLink::SetLink(const std::string& url, const std::string& caption) {
    if (caption.size() >= kCaptionSize || url.size() >= kUrlSize) return false;
    m_strUrl = url;
    m_strCaption = caption;
    if (m_hWnd) {
        HWND parent = GetParent(m_hWnd);
        RECT rc;
        GetWindowRect(m_hWnd, &rc);
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rc), 2);
        InvalidateRect(parent, &rc, TRUE);
    }
    return true;
}

void CHyperLink::Detach() {
    SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pOldProc));
    SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, 0);
    if (m_hFont) DeleteObject(m_hFont);
    m_hFont = nullptr;
    m_hWnd = nullptr;
    m_bHover = 0;
}

LRESULT CALLBACK CHyperLink::LinkProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    auto* link = reinterpret_cast<CHyperLink*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!link || link->m_hWnd != hwnd) return DefWindowProcA(hwnd, msg, w, l);
    return link->Handle(hwnd, msg, w, l);
}

void CHyperLink::Paint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    std::string text = LinkText(m_strCaption, wingui::WindowText(hwnd));
    RECT rc;
    GetClientRect(hwnd, &rc);
    {
        HGDIOBJ font = m_hFont ? static_cast<HGDIOBJ>(m_hFont) : GetStockObject(DEFAULT_GUI_FONT);
        wingui::SelectGuard selectFont(dc, font);
        SetTextColor(dc, kLinkColour);
        SetBkMode(dc, TRANSPARENT);
        DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &rc,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
    EndPaint(hwnd, &ps);
}

LRESULT CHyperLink::Handle(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
    case WM_PAINT:
        Paint(hwnd);
        return 1;
    case WM_SETCURSOR:
        SetCursor(LoadCursor(nullptr, IDC_HAND));
        return 1;
    case WM_MOUSEMOVE:
        if (!m_bHover) {
            SetCapture(hwnd);
            m_bHover = 1;
            InvalidateRect(hwnd, nullptr, TRUE);
        } else {
            POINT pt;
            GetCursorPos(&pt);
            RECT rc;
            GetWindowRect(hwnd, &rc);
            if (!PtInRect(&rc, pt)) {
                m_bHover = 0;
                ReleaseCapture();
                InvalidateRect(hwnd, nullptr, TRUE);
            }
        }
        return 0;
    case WM_LBUTTONDOWN:
        return 0;
    case WM_LBUTTONUP: {
        OpenUrl(LinkText(m_strUrl, wingui::WindowText(hwnd)));
        return 0;
    }
    case WM_CAPTURECHANGED:
        m_bHover = 0;
        return 0;
    case WM_DESTROY: {
        WNDPROC old = m_pOldProc;
        Detach();
        return CallWindowProcA(old, hwnd, msg, w, l);
    }
    default:
        return CallWindowProcA(m_pOldProc, hwnd, msg, w, l);
    }
}

}  // namespace sunvale
