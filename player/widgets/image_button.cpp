/*
 * Turns an existing Win32 button into an owner-drawn picture button by replacing its window
 * procedure and finding the object again through a window property. PrepareImages composes every
 * picture once: it takes a copy of the parent's pixels behind the button, then BuildPicture draws
 * each image state over it into its own CPictureDC. After that, DrawItem only asks ButtonFace
 * which picture fits the state and block-copies it. The parent must forward WM_DRAWITEM to
 * DrawItem; it may also forward WM_CTLCOLORBTN to PrepareImages and call PaintOnto to draw the
 * last picture itself. ResetPictures discards the pictures so the next paint builds them again.
 */
#include "player/widgets/image_button.h"

#include <commctrl.h>

#include <initializer_list>

namespace sunvale {

namespace gp = Gdiplus::DllExports;

namespace {

// Attach stores `this` under this property name, SubclassProc reads it back on every message, and
// Detach removes it.
const wchar_t kButtonProp[] = L"CGdipButton";
// The tooltip holds a single tool; SetTooltip adds it only while the tool count is zero and
// afterwards only replaces its text.
const UINT_PTR kToolId = 1;
// Sent with TTDT_AUTOMATIC, so the tooltip control derives its other delays from this initial
// delay.
const int kTooltipDelayMs = 2000;
// The hover picture shrinks the image towards its top-left corner.
const float kHoverScale = 0.95f;

// The tool covers the button's whole client area. `lpszText` points into `text` without copying
// it, so the string must outlive every message sent with this struct; SetTooltip passes the member
// m_strTooltip for that reason.
TOOLINFOW ToolInfo(HWND button, const std::wstring& text) {
    TOOLINFOW ti = {};
    // The smallest size every comctl32 version accepts.
    ti.cbSize = TTTOOLINFOW_V2_SIZE;
    ti.hwnd = button;
    ti.uId = kToolId;
    GetClientRect(button, &ti.rect);
    ti.lpszText = const_cast<wchar_t*>(text.c_str());
    return ti;
}

}  // namespace

CGdipButton::CGdipButton() = default;

// Destroys the tooltip first, then restores the old window procedure, so a button that outlives
// the object no longer calls into it. The IsWindow checks skip handles whose windows are already
// gone.
CGdipButton::~CGdipButton() {
    if (m_hTooltip && IsWindow(m_hTooltip)) DestroyWindow(m_hTooltip);
    if (m_hWnd && IsWindow(m_hWnd)) Detach();
}

// The property is set before the procedure is swapped, so SubclassProc can find the object.
// SWP_FRAMECHANGED makes the changed style take effect on the existing window. A second Attach on
// the same object fails rather than leak the first subclass.
bool CGdipButton::Attach(HWND button) {
    if (!button || m_hWnd) return false;
    LONG_PTR style = GetWindowLongPtrW(button, GWL_STYLE);
    // Clears the button-type bits and sets BS_OWNERDRAW, so the parent receives WM_DRAWITEM for
    // the button from now on.
    SetWindowLongPtrW(button, GWL_STYLE, (style & ~static_cast<LONG_PTR>(BS_TYPEMASK)) | BS_OWNERDRAW);
    SetWindowPos(button, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    SetPropW(button, kButtonProp, this);
    // Every message that Handle does not answer itself is passed on to this previous procedure.
    m_pOldProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CGdipButton::SubclassProc)));
    m_hWnd = button;
    InvalidateRect(button, nullptr, TRUE);
    return true;
}

// Undoes Attach in reverse order. Clearing m_hWnd afterwards stops the destructor from detaching a
// second time after WM_NCDESTROY.
void CGdipButton::Detach() {
    SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pOldProc));
    RemovePropW(m_hWnd, kButtonProp);
    m_hWnd = nullptr;
}

// The image object is kept even when loading fails; an unreadable image stays an empty bitmap, and
// PrepareImages then builds no pictures for it.
bool CGdipButton::LoadStandardImage(UINT resourceId, const wchar_t* type) {
    std::unique_ptr<CGdiPlusBitmapResource> image(new CGdiPlusBitmapResource);
    bool loaded = image->LoadFromResource(resourceId, type);
    SetStandardImage(std::move(image));
    return loaded;
}

// The result only reports the load; SetAlternateImage makes the button a toggle either way.
bool CGdipButton::LoadAlternateImage(UINT resourceId, const wchar_t* type) {
    std::unique_ptr<CGdiPlusBitmapResource> image(new CGdiPlusBitmapResource);
    bool loaded = image->LoadFromResource(resourceId, type);
    SetAlternateImage(std::move(image));
    return loaded;
}

// Pictures already built from an earlier image stay in use until ResetPictures destroys them.
void CGdipButton::SetStandardImage(std::unique_ptr<CGdiPlusBitmapResource> image) {
    m_pStdImage = std::move(image);
}

// Sets the flag and makes the face a toggle even for a null image. PrepareImages builds the
// alternate pictures only when the pointer is non-null, and DrawItem falls back to the standard
// ones.
void CGdipButton::SetAlternateImage(std::unique_ptr<CGdiPlusBitmapResource> image) {
    m_bHasAlternate = 1;
    m_pAltImage = std::move(image);
    m_face.MakeToggle();
}

// Creates the tooltip control lazily, owned by the button. TTS_ALWAYSTIP lets it show even while
// the window is inactive. Later calls reuse the control and only update the text and activation.
void CGdipButton::SetTooltip(const std::wstring& text, bool activate) {
    if (text.empty() || !m_hWnd) return;
    if (!m_hTooltip) {
        INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
        InitCommonControlsEx(&icc);
        m_hTooltip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                                     CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                     m_hWnd, nullptr, GetModuleHandleW(nullptr), nullptr);
        // When the control cannot be created, the text is not stored either.
        if (!m_hTooltip) return;
        SendMessageW(m_hTooltip, TTM_ACTIVATE, TRUE, 0);
    }
    m_strTooltip = text;
    TOOLINFOW ti = ToolInfo(m_hWnd, m_strTooltip);
    if (SendMessageW(m_hTooltip, TTM_GETTOOLCOUNT, 0, 0) == 0)
        SendMessageW(m_hTooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    SendMessageW(m_hTooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
    SendMessageW(m_hTooltip, TTM_SETDELAYTIME, TTDT_AUTOMATIC, MAKELPARAM(kTooltipDelayMs, 0));
    SendMessageW(m_hTooltip, TTM_ACTIVATE, activate ? TRUE : FALSE, 0);
}

// Creates no control; the next WM_MOUSEHOVER builds one from this text.
void CGdipButton::SetTooltipOnHover(const std::wstring& text) {
    if (!text.empty()) m_strTooltip = text;
}

// The face decides which picture the next DrawItem picks; the invalidation makes that paint
// happen.
void CGdipButton::SetToggleState(int state) {
    m_face.SetToggleState(state);
    if (m_hWnd) InvalidateRect(m_hWnd, nullptr, TRUE);
}

// Converts the window rectangle from screen to parent client coordinates by mapping its two corner
// points.
RECT CGdipButton::RectInParent() const {
    RECT rc = {};
    GetWindowRect(m_hWnd, &rc);
    MapWindowPoints(nullptr, GetParent(m_hWnd), reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

// Captures only once: while m_dcBackground holds pixels, later calls return at once, until
// ResetPictures destroys it. For example, a 32x32 button at (10,20) in its parent copies the
// parent's pixels from (10,20) to (42,52).
void CGdipButton::CaptureBackground(HDC parentDc) {
    if (!m_hWnd || !m_dcBackground.Empty()) return;
    RECT client;
    GetClientRect(m_hWnd, &client);
    if (!m_dcBackground.Create(parentDc, client.right, client.bottom)) return;
    RECT behind = RectInParent();
    BitBlt(m_dcBackground.Get(), 0, 0, client.right, client.bottom, parentDc, behind.left,
           behind.top, SRCCOPY);
}

// Composes one picture by copying the background into `work`, drawing the image over it through
// the colour matrix, and copying `work` into a new picture. Returns early when the picture already
// exists or the image is empty. Each call overwrites `work` with the background first, so one
// picture never shows through into the next.
void CGdipButton::BuildPicture(CPictureDC& picture, HDC work, const CGdiPlusBitmap& image,
                               float scale, const Gdiplus::ColorMatrix& matrix) {
    if (!picture.Empty() || image.Empty()) return;
    int width = m_dcBackground.Width(), height = m_dcBackground.Height();
    BitBlt(work, 0, 0, width, height, m_dcBackground.Get(), 0, 0, SRCCOPY);

    Gdiplus::GpGraphics* g = nullptr;
    Gdiplus::GpImageAttributes* attributes = nullptr;
    // If GDI+ cannot draw, the picture is still created and shows only the background.
    if (gp::GdipCreateFromHDC(work, &g) == Gdiplus::Ok &&
        gp::GdipCreateImageAttributes(&attributes) == Gdiplus::Ok) {
        gp::GdipSetImageAttributesColorMatrix(attributes, Gdiplus::ColorAdjustTypeDefault, TRUE,
                                              &matrix, nullptr, Gdiplus::ColorMatrixFlagsDefault);
        float w = static_cast<float>(image.Width()), h = static_cast<float>(image.Height());
        // The image is drawn at its own pixel size from the top-left corner and is not fitted to
        // the button. At a scale of 0.95, a 40x40 image covers 38x38.
        gp::GdipDrawImageRectRect(g, image.Bitmap(), 0, 0, w * scale, h * scale, 0, 0, w, h,
                                  Gdiplus::UnitPixel, attributes, nullptr, nullptr);
    }
    if (attributes) gp::GdipDisposeImageAttributes(attributes);
    if (g) gp::GdipDeleteGraphics(g);

    if (picture.Create(work, width, height))
        BitBlt(picture.Get(), 0, 0, width, height, work, 0, 0, SRCCOPY);
}

// Does its work once per set of pictures. It returns at once when the pictures are already
// prepared, no button is attached, or the standard image is missing or empty. When no caller has
// supplied the background, it captures it from the parent's own DC.
void CGdipButton::PrepareImages(HDC dc) {
    if (m_bImagesPrepared || !m_hWnd || !m_pStdImage || m_pStdImage->Empty()) return;
    if (m_dcBackground.Empty()) {
        HWND parent = GetParent(m_hWnd);
        HDC parentDc = GetDC(parent);
        CaptureBackground(parentDc);
        ReleaseDC(parent, parentDc);
    }
    // With no background nothing is built and the prepared flag stays 0, so the next call tries
    // again.
    if (m_dcBackground.Empty()) return;

    RECT client;
    GetClientRect(m_hWnd, &client);
    // The work buffer spans the client area. When it goes out of scope at the end of this method,
    // its contents (the last picture composed) are copied onto `dc`.
    CMemDC work(dc, &client);
    HDC w = work.GetSafeHdc();
    const Gdiplus::ColorMatrix& bright = BrightenMatrix();
    // The normal and pressed pictures are composed identically; only the hover picture differs in
    // scale and the disabled one in matrix.
    BuildPicture(m_dcStdNormal, w, *m_pStdImage, 1.0f, bright);
    BuildPicture(m_dcStdPressed, w, *m_pStdImage, 1.0f, bright);
    BuildPicture(m_dcStdHover, w, *m_pStdImage, kHoverScale, bright);
    BuildPicture(m_dcDisabled, w, *m_pStdImage, 1.0f, GreyMatrix());
    if (m_bHasAlternate && m_pAltImage) {
        BuildPicture(m_dcAltNormal, w, *m_pAltImage, 1.0f, bright);
        BuildPicture(m_dcAltPressed, w, *m_pAltImage, 1.0f, bright);
        BuildPicture(m_dcAltHover, w, *m_pAltImage, kHoverScale, bright);
    }
    // The parent may paint the button before the button draws itself: the
    // picture of its present state, not the alternate one of a fresh toggle.
    if (!m_pCurrent || m_pCurrent->Empty())
        m_pCurrent = Picture(m_face.ToggleState() && !m_dcAltNormal.Empty() ? ButtonPicture::AlternateNormal
                                                                           : ButtonPicture::StandardNormal);
    m_bImagesPrepared = 1;
}

// Destroys the background too, so the next PrepareImages captures it again at the button's new
// place. The invalidation leads to a DrawItem, which rebuilds the pictures.
void CGdipButton::ResetPictures() {
    for (CPictureDC* picture : {&m_dcBackground, &m_dcStdNormal, &m_dcStdPressed, &m_dcStdHover, &m_dcAltNormal,
                                &m_dcAltPressed, &m_dcAltHover, &m_dcDisabled})
        picture->Destroy();
    m_pCurrent = nullptr;
    m_bImagesPrepared = 0;
    if (m_hWnd) InvalidateRect(m_hWnd, nullptr, TRUE);
}

// Maps a picture kind to its member; any value outside the switch falls back to the standard
// normal picture.
CPictureDC* CGdipButton::Picture(ButtonPicture which) {
    switch (which) {
    case ButtonPicture::StandardNormal: return &m_dcStdNormal;
    case ButtonPicture::StandardPressed: return &m_dcStdPressed;
    case ButtonPicture::StandardHover: return &m_dcStdHover;
    case ButtonPicture::AlternateNormal: return &m_dcAltNormal;
    case ButtonPicture::AlternatePressed: return &m_dcAltPressed;
    case ButtonPicture::AlternateHover: return &m_dcAltHover;
    case ButtonPicture::Disabled: return &m_dcDisabled;
    }
    return &m_dcStdNormal;
}

// Does nothing until a picture has been shown or chosen. It copies the picture at its own size,
// which is the client size at the time the background was captured.
void CGdipButton::PaintOnto(HDC parentDc) const {
    if (!m_hWnd || !m_pCurrent || m_pCurrent->Empty()) return;
    RECT place = RectInParent();
    BitBlt(parentDc, place.left, place.top, m_pCurrent->Width(), m_pCurrent->Height(),
           m_pCurrent->Get(), 0, 0, SRCCOPY);
}

void CGdipButton::DrawItem(const DRAWITEMSTRUCT& item) {
    // Buttons whose parent does not forward the colour request prepare here.
    PrepareImages(item.hDC);
    // The face turns the selected and disabled bits, together with its own hover and toggle state,
    // into the picture to show.
    ButtonPicture which = m_face.Draw((item.itemState & ODS_SELECTED) != 0,
                                      (item.itemState & ODS_DISABLED) != 0);
    CPictureDC* picture = Picture(which);
    // A toggle whose alternate image is unreadable keeps showing its standard one.
    if (picture->Empty() && which >= ButtonPicture::AlternateNormal &&
        which <= ButtonPicture::AlternateHover)
        picture = Picture(static_cast<ButtonPicture>(static_cast<int>(which) - 3));
    // With no picture at all the button paints nothing, but it still clicks.
    if (picture->Empty()) return;
    // Remembered so that PaintOnto can repeat this picture on the parent.
    m_pCurrent = picture;
    BitBlt(item.hDC, 0, 0, item.rcItem.right - item.rcItem.left, item.rcItem.bottom - item.rcItem.top,
           picture->Get(), 0, 0, SRCCOPY);
}

// Static entry point that finds the object through the window property. When no object is found,
// or the object is attached to another window, the message goes to DefWindowProcW rather than to
// the old procedure.
LRESULT CALLBACK CGdipButton::SubclassProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    auto* self = static_cast<CGdipButton*>(GetPropW(hwnd, kButtonProp));
    if (!self || self->m_hWnd != hwnd) return DefWindowProcW(hwnd, msg, w, l);
    return self->Handle(hwnd, msg, w, l);
}

// Remaps double-clicks, relays mouse messages to the tooltip, then handles the few messages it
// cares about before chaining to the old procedure.
LRESULT CGdipButton::Handle(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    // A fast second click is a click of its own, not a double-click.
    if (msg == WM_LBUTTONDBLCLK) msg = WM_LBUTTONDOWN;

    // The tooltip only learns of mouse movement through these relayed copies; the point is in
    // screen coordinates, taken from the cursor.
    if (m_hTooltip && IsWindow(m_hTooltip) && msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) {
        MSG relay = {hwnd, msg, w, l, static_cast<DWORD>(GetMessageTime()), {}};
        GetCursorPos(&relay.pt);
        SendMessageW(m_hTooltip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relay));
    }

    // Read before the switch, so the message still reaches the original procedure after
    // WM_NCDESTROY runs Detach.
    WNDPROC old = m_pOldProc;
    switch (msg) {
    // Claims the background as erased, so the area is not cleared before the owner-drawn picture
    // is copied over it.
    case WM_ERASEBKGND:
        return 1;
    case WM_MOUSEMOVE:
        // Asks for a hover notice after 1 ms and a leave notice. WM_MOUSEHOVER ends hover
        // tracking, but m_bTracking stays set until the mouse leaves, so hover fires only once per
        // entry.
        if (!m_bTracking) {
            TRACKMOUSEEVENT tme = {sizeof(tme), TME_HOVER | TME_LEAVE, hwnd, 1};
            m_bTracking = TrackMouseEvent(&tme) ? 1 : 0;
        }
        break;
    case WM_MOUSEHOVER:
        m_face.SetHover(true);
        // No erase is needed, because DrawItem covers the whole client area with a picture.
        InvalidateRect(hwnd, nullptr, FALSE);
        // A tooltip built afresh for every hover shows again after it timed out.
        if (m_hTooltip) {
            DestroyWindow(m_hTooltip);
            m_hTooltip = nullptr;
        }
        // An empty stored text makes SetTooltip return without creating a control, so a button
        // without tooltip text never gets one.
        SetTooltip(m_strTooltip, true);
        // Makes the newly created control show its tip at once.
        if (m_hTooltip) SendMessageW(m_hTooltip, TTM_UPDATE, 0, 0);
        break;
    case WM_MOUSELEAVE:
        // Cleared so that the next WM_MOUSEMOVE arms tracking again.
        m_bTracking = 0;
        m_face.SetHover(false);
        InvalidateRect(hwnd, nullptr, FALSE);
        break;
    case BM_SETSTATE: {
        // Common controls 6 only invalidate a button being pressed or released,
        // and a quick release can come before the paint: draw each state now,
        // since the toggle flips when a press follows a drawn release.
        LRESULT result = CallWindowProcW(old, hwnd, msg, w, l);
        UpdateWindow(hwnd);
        return result;
    }
    case WM_NCDESTROY:
        // The window is going away: the old procedure and the property are restored here, and the
        // message still goes on to the old procedure below.
        Detach();
        break;
    default:
        break;
    }
    return CallWindowProcW(old, hwnd, msg, w, l);
}

}  // namespace sunvale
