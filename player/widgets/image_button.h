// An owner-drawn command button showing a PNG image of the program's
// resources over the pixels of its parent behind it. Its pictures (normal,
// pressed, hover; for a toggle the same three of the alternate image; a grey
// one for a disabled button) are drawn once and then only copied, so hover and
// presses cost one block copy. A button given an alternate image is a toggle:
// each press switches between the two images, and the owner reads the toggle
// state to know which half of a two-state command was asked for.
#pragma once
#include <windows.h>

#include <memory>
#include <string>

#include "player/widgets/button_face.h"
#include "player/widgets/gdiplus_bitmap.h"
#include "player/widgets/mem_dc.h"

namespace sunvale {

class CGdipButton {
public:
    CGdipButton();
    virtual ~CGdipButton();
    CGdipButton(const CGdipButton&) = delete;
    CGdipButton& operator=(const CGdipButton&) = delete;

    // Takes over a button control and makes it owner-drawn; false when
    // `button` is null or a button is already attached.
    bool Attach(HWND button);
    HWND hwnd() const { return m_hWnd; }

    // Images are resources of the program module; false when missing, empty or
    // unreadable (a button without its standard image shows nothing but still
    // clicks).
    bool LoadStandardImage(UINT resourceId, const wchar_t* type);
    // Makes the button a toggle even when the image cannot be loaded.
    bool LoadAlternateImage(UINT resourceId, const wchar_t* type);
    // The same with images loaded already (null or empty: none).
    void SetStandardImage(std::unique_ptr<CGdiPlusBitmapResource> image);
    void SetAlternateImage(std::unique_ptr<CGdiPlusBitmapResource> image);

    // An empty text leaves the tooltip as it is.
    void SetTooltip(const std::wstring& text, bool activate);
    // Keeps the text for a tooltip built at the first hover, which builds the
    // control afresh in any case: one made now would go unseen, and a window
    // full of buttons would pay for a control each before it could show.
    void SetTooltipOnHover(const std::wstring& text);
    HWND TooltipWindow() const { return m_hTooltip; }

    // 0: the standard image, 1: the alternate image.
    int GetToggleState() const { return m_face.ToggleState(); }
    void SetToggleState(int state);

    // The parent's pixels behind the button, taken from the parent's `dc`
    // (client coordinates) unless they were taken before.
    void CaptureBackground(HDC parentDc);
    // Builds the pictures once, when a standard image exists. The parent
    // forwards its WM_CTLCOLORBTN for this button here.
    void PrepareImages(HDC dc);
    bool ImagesPrepared() const { return m_bImagesPrepared != 0; }
    // Forgets the background and the pictures, keeping the images and the
    // toggle state: the button was moved or resized (a new DPI), and they are
    // taken and built again.
    void ResetPictures();
    // Copies the picture last shown to the parent's `dc` at the button's place.
    void PaintOnto(HDC parentDc) const;

    // The parent forwards its WM_DRAWITEM for this button here.
    void DrawItem(const DRAWITEMSTRUCT& item);

private:
    static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
    LRESULT Handle(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
    void Detach();
    RECT RectInParent() const;
    void BuildPicture(CPictureDC& picture, HDC work, const CGdiPlusBitmap& image, float scale,
                      const Gdiplus::ColorMatrix& matrix);
    CPictureDC* Picture(ButtonPicture which);

    int m_bHasAlternate = 0;
    int m_bImagesPrepared = 0;
    int m_bTracking = 0;
    ButtonFace m_face;
    std::unique_ptr<CGdiPlusBitmapResource> m_pAltImage;
    std::unique_ptr<CGdiPlusBitmapResource> m_pStdImage;
    std::wstring m_strTooltip;
    HWND m_hTooltip = nullptr;
    CPictureDC m_dcBackground;
    CPictureDC m_dcStdNormal, m_dcStdPressed, m_dcStdHover;
    CPictureDC m_dcAltNormal, m_dcAltPressed, m_dcAltHover;
    CPictureDC m_dcDisabled;
    CPictureDC* m_pCurrent = nullptr;
    HWND m_hWnd = nullptr;
    WNDPROC m_pOldProc = nullptr;
};

}  // namespace sunvale
