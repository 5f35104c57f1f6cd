#include "player/widgets/image_button.h"

#include <commctrl.h>

#include "wingui/dialog.h"
#include "wingui/handles.h"

namespace sunvale {

namespace {

const char kButtonProp[] = "CGdipButton";
const UINT_PTR kToolId = 1;
const int kTooltipDelayMs = 2000;

const COLORREF kFace = RGB(48, 48, 52);
const COLORREF kFaceHover = RGB(72, 72, 80);
const COLORREF kFacePressed = RGB(96, 96, 108);
const COLORREF kText = RGB(230, 230, 230);
const COLORREF kTextAlternate = RGB(215, 198, 118);

TOOLINFOA ToolInfo(HWND button, const std::string& text) {
    TOOLINFOA ti = {};
    // The smallest size every comctl32 version accepts.
    ti.cbSize = TTTOOLINFOA_V2_SIZE;
    ti.hwnd = button;
    ti.uId = kToolId;
    GetClientRect(button, &ti.rect);
    ti.lpszText = const_cast<char*>(text.c_str());
    return ti;
}

}  // namespace

CGdipButton::CGdipButton() = default;

CGdipButton::~CGdipButton() {
    if (m_hTooltip && IsWindow(m_hTooltip)) DestroyWindow(m_hTooltip);
    if (m_hWnd && IsWindow(m_hWnd)) Detach();
}

bool CGdipButton::Attach(HWND button) {
    if (!button || m_hWnd) return false;
    LONG_PTR style = GetWindowLongPtrA(button, GWL_STYLE);
    SetWindowLongPtrA(button, GWL_STYLE, (style & ~static_cast<LONG_PTR>(BS_TYPEMASK)) | BS_OWNERDRAW);
    SetWindowPos(button, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    SetPropA(button, kButtonProp, this);
    m_pOldProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CGdipButton::SubclassProc)));
    m_hWnd = button;
    InvalidateRect(button, nullptr, TRUE);
    return true;
}

void CGdipButton::Detach() {
    SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pOldProc));
    RemovePropA(m_hWnd, kButtonProp);
    m_hWnd = nullptr;
}

bool CGdipButton::HasResource(UINT resourceId, const char* type) {
    HRSRC res = FindResourceA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(resourceId), type);
    return res && SizeofResource(GetModuleHandleA(nullptr), res) > 0;
}

bool CGdipButton::LoadStandardImage(UINT resourceId, const char* type) {
    if (!HasResource(resourceId, type)) return false;
    m_nStandardImage = resourceId;
    return true;
}

bool CGdipButton::LoadAlternateImage(UINT resourceId, const char* type) {
    m_bHasAlternate = 1;
    m_bToggle = 1;
    if (!HasResource(resourceId, type)) return false;
    m_nAlternateImage = resourceId;
    return true;
}

void CGdipButton::SetTooltip(const std::string& text, bool activate) {
    if (text.empty() || !m_hWnd) return;
    if (!m_hTooltip) {
        INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
        InitCommonControlsEx(&icc);
        m_hTooltip = CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                                     CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                     m_hWnd, nullptr, GetModuleHandleA(nullptr), nullptr);
        if (!m_hTooltip) return;
        SendMessageA(m_hTooltip, TTM_ACTIVATE, TRUE, 0);
    }
    m_strTooltip = text;
    TOOLINFOA ti = ToolInfo(m_hWnd, m_strTooltip);
    if (SendMessageA(m_hTooltip, TTM_GETTOOLCOUNT, 0, 0) == 0)
        SendMessageA(m_hTooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
    SendMessageA(m_hTooltip, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&ti));
    SendMessageA(m_hTooltip, TTM_SETDELAYTIME, TTDT_AUTOMATIC, MAKELPARAM(kTooltipDelayMs, 0));
    SendMessageA(m_hTooltip, TTM_ACTIVATE, activate ? TRUE : FALSE, 0);
}

void CGdipButton::SetToggleState(int state) {
    m_nToggleState = state;
    if (m_hWnd) InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CGdipButton::DrawItem(const DRAWITEMSTRUCT& item) {
    bool selected = (item.itemState & ODS_SELECTED) != 0;
    if (selected && !m_bDrawnSelected && m_bToggle) m_nToggleState = !m_nToggleState;
    m_bDrawnSelected = selected;

    RECT rc = item.rcItem;
    COLORREF face = selected ? kFacePressed : (m_bHover ? kFaceHover : kFace);
    wingui::GdiObject<HBRUSH> brush(CreateSolidBrush(face));
    FillRect(item.hDC, &rc, brush.Get());

    std::string label = wingui::WindowText(item.hwndItem);
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(item.hwndItem, WM_GETFONT, 0, 0));
    wingui::SelectGuard selectFont(item.hDC, font ? static_cast<HGDIOBJ>(font)
                                                  : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, m_nToggleState ? kTextAlternate : kText);
    DrawTextA(item.hDC, label.c_str(), static_cast<int>(label.size()), &rc,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

LRESULT CALLBACK CGdipButton::SubclassProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    auto* self = static_cast<CGdipButton*>(GetPropA(hwnd, kButtonProp));
    if (!self || self->m_hWnd != hwnd) return DefWindowProcA(hwnd, msg, w, l);
    return self->Handle(hwnd, msg, w, l);
}

LRESULT CGdipButton::Handle(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    // A fast second click is a click of its own, not a double-click.
    if (msg == WM_LBUTTONDBLCLK) msg = WM_LBUTTONDOWN;

    if (m_hTooltip && msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) {
        MSG relay = {hwnd, msg, w, l, static_cast<DWORD>(GetMessageTime()), {}};
        GetCursorPos(&relay.pt);
        SendMessageA(m_hTooltip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relay));
    }

    WNDPROC old = m_pOldProc;
    switch (msg) {
    case WM_ERASEBKGND:
        return 1;
    case WM_MOUSEMOVE:
        if (!m_bTracking) {
            TRACKMOUSEEVENT tme = {sizeof(tme), TME_HOVER | TME_LEAVE, hwnd, 1};
            m_bTracking = TrackMouseEvent(&tme) ? 1 : 0;
        }
        break;
    case WM_MOUSEHOVER:
        m_bHover = 1;
        InvalidateRect(hwnd, nullptr, FALSE);
        break;
    case WM_MOUSELEAVE:
        m_bTracking = 0;
        m_bHover = 0;
        InvalidateRect(hwnd, nullptr, FALSE);
        break;
    case WM_NCDESTROY:
        Detach();
        break;
    default:
        break;
    }
    return CallWindowProcA(old, hwnd, msg, w, l);
}

}  // namespace sunvale
