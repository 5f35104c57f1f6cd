/*
 * Subclasses a static control so that it draws as a link and opens an address on click. AttachLink
 * stores the object in the window's user data and installs LinkProc, which routes the window's
 * messages to Handle. Handle paints the link, tracks hover with mouse capture, opens the address
 * on button release and forwards everything else to the saved procedure. Detach restores that
 * procedure and frees the copied font, on WM_DESTROY or from the destructor. The window holds a
 * raw pointer, so the object must stay alive while attached.
 */
#include "player/widgets/hyperlink.h"

#include <shellapi.h>

#include <vector>

#include "wingui/dialog.h"
#include "wingui/handles.h"
#include "wingui/text.h"

namespace sunvale {

namespace {
const COLORREF kLinkColour = RGB(215, 198, 118);
// One byte fewer than kCaptionSize.
const size_t kWindowTextLimit = 31;

// ShellExecute would start a browser no test can watch, so tests name a file in
// the environment and each opened address is appended to it as a line instead.
void OpenUrl(const std::wstring& url) {
    // 32767 characters is the largest environment value; one more element leaves room for the
    // terminator.
    std::vector<WCHAR> file(32768, 0);
    if (GetEnvironmentVariableW(L"SUNVALE_TEST_OPENED_URLS", file.data(), 32767)) {
        // OPEN_ALWAYS creates the file when needed. If it cannot be opened, the address is dropped
        // and not passed to the shell.
        wingui::UniqueHandle log(CreateFileW(file.data(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        std::string line = wingui::WideToUtf8(url) + "\n";
        DWORD written = 0;
        if (log) WriteFile(log.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        return;
    }
    ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace

std::wstring LinkText(const std::wstring& preferred, const std::wstring& windowText) {
    return preferred.empty() ? wingui::TruncateToGbkBytes(windowText, kWindowTextLimit) : preferred;
}

CHyperLink::CHyperLink() = default;

CHyperLink::~CHyperLink() {
    // A control that outlives its link must not call into a freed object.
    if (m_hWnd && IsWindow(m_hWnd)) Detach();
    // After Detach this is null; a font remains only when the window was already gone.
    if (m_hFont) DeleteObject(m_hFont);
}

bool CHyperLink::AttachLink(HWND control) {
    // A set m_hWnd means already attached; attaching again would overwrite the saved procedure.
    if (!control || m_hWnd) return false;
    // SS_NOTIFY lets the static control receive the mouse messages that Handle relies on.
    SetWindowLongPtrW(control, GWL_STYLE, GetWindowLongPtrW(control, GWL_STYLE) | SS_NOTIFY);
    SetWindowLongPtrW(control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_pOldProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CHyperLink::LinkProc)));

    // The link draws with its own copy of the parent's font; without one, Paint falls back to
    // DEFAULT_GUI_FONT.
    HFONT parentFont = reinterpret_cast<HFONT>(SendMessageW(GetParent(control), WM_GETFONT, 0, 0));
    LOGFONTW lf;
    if (parentFont && GetObjectW(parentFont, sizeof(lf), &lf) == sizeof(lf))
        m_hFont = CreateFontIndirectW(&lf);
    m_hWnd = control;
    return true;
}

bool CHyperLink::SetLink(const std::wstring& url, const std::wstring& caption) {
    // Sizes are counted in GBK bytes: a caption of exactly 32 bytes is refused.
    if (wingui::WideToGbk(caption).size() >= kCaptionSize || wingui::WideToGbk(url).size() >= kUrlSize)
        return false;
    m_strUrl = url;
    m_strCaption = caption;
    if (m_hWnd) {
        HWND parent = GetParent(m_hWnd);
        RECT rc;
        GetWindowRect(m_hWnd, &rc);
        // Converts the screen rectangle to parent client coordinates, so the parent repaints the
        // background under the transparent text.
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rc), 2);
        InvalidateRect(parent, &rc, TRUE);
    }
    return true;
}

void CHyperLink::Detach() {
    // Clearing user data makes LinkProc ignore any later message for this window.
    SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pOldProc));
    SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
    if (m_hFont) DeleteObject(m_hFont);
    m_hFont = nullptr;
    m_hWnd = nullptr;
    m_bHover = 0;
}

LRESULT CALLBACK CHyperLink::LinkProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    auto* link = reinterpret_cast<CHyperLink*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Detached objects and windows whose user data names another object fall through to
    // DefWindowProcW.
    if (!link || link->m_hWnd != hwnd) return DefWindowProcW(hwnd, msg, w, l);
    return link->Handle(hwnd, msg, w, l);
}

void CHyperLink::Paint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    // An empty caption shows the control's own text, cut to 31 GBK bytes.
    std::wstring text = LinkText(m_strCaption, wingui::WindowText(hwnd));
    RECT rc;
    GetClientRect(hwnd, &rc);
    {
        // The guard's scope restores the old font before EndPaint.
        HGDIOBJ font = m_hFont ? static_cast<HGDIOBJ>(m_hFont) : GetStockObject(DEFAULT_GUI_FONT);
        wingui::SelectGuard selectFont(dc, font);
        SetTextColor(dc, kLinkColour);
        SetBkMode(dc, TRANSPARENT);
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rc,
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
        SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_HAND)));
        return 1;
    case WM_MOUSEMOVE:
        // The first move captures the mouse, so a move outside the control still arrives and can
        // end the hover.
        if (!m_bHover) {
            SetCapture(hwnd);
            m_bHover = 1;
            InvalidateRect(hwnd, nullptr, TRUE);
        } else {
            POINT pt;
            GetCursorPos(&pt);
            RECT rc;
            GetWindowRect(hwnd, &rc);
            // Both points are in screen coordinates.
            if (!PtInRect(&rc, pt)) {
                m_bHover = 0;
                ReleaseCapture();
                InvalidateRect(hwnd, nullptr, TRUE);
            }
        }
        return 0;
    case WM_LBUTTONDOWN:
        // Swallowed so the saved procedure does not act on the press; the address opens on
        // release.
        return 0;
    case WM_LBUTTONUP: {
        // An empty URL opens the window text instead.
        OpenUrl(LinkText(m_strUrl, wingui::WindowText(hwnd)));
        return 0;
    }
    case WM_CAPTURECHANGED:
        m_bHover = 0;
        return 0;
    case WM_SETFONT: {
        // The parent's font for a new DPI: the link draws with a copy of it.
        LOGFONTW lf;
        if (w && GetObjectW(reinterpret_cast<HFONT>(w), sizeof(lf), &lf) == sizeof(lf)) {
            if (m_hFont) DeleteObject(m_hFont);
            m_hFont = CreateFontIndirectW(&lf);
        }
        // LOWORD(l) is WM_SETFONT's redraw flag.
        if (LOWORD(l)) InvalidateRect(hwnd, nullptr, TRUE);
        return CallWindowProcW(m_pOldProc, hwnd, msg, w, l);
    }
    case WM_DESTROY: {
        // Detach restores the saved procedure, which then receives the destroy message itself.
        WNDPROC old = m_pOldProc;
        Detach();
        return CallWindowProcW(old, hwnd, msg, w, l);
    }
    default:
        return CallWindowProcW(m_pOldProc, hwnd, msg, w, l);
    }
}

}  // namespace sunvale
