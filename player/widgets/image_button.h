// An owner-drawn command button with a tooltip. A button given an alternate
// image is a toggle: each press switches between its two faces, and the owner
// reads the toggle state to know which half of a two-state command was asked.
#pragma once
#include <windows.h>
#include <string>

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

    // Images are resources of the program module; false when missing or empty.
    bool LoadStandardImage(UINT resourceId, const char* type);
    // Makes the button a toggle even when the image cannot be loaded.
    bool LoadAlternateImage(UINT resourceId, const char* type);

    // An empty text leaves the tooltip as it is.
    void SetTooltip(const std::string& text, bool activate);
    HWND TooltipWindow() const { return m_hTooltip; }

    // 0: the standard face, 1: the alternate face.
    int GetToggleState() const { return m_nToggleState; }
    void SetToggleState(int state);

    // The parent forwards its WM_DRAWITEM for this button here.
    void DrawItem(const DRAWITEMSTRUCT& item);

private:
    static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
    LRESULT Handle(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
    void Detach();
    static bool HasResource(UINT resourceId, const char* type);

    int m_bHasAlternate = 0;
    int m_bToggle = 0;
    int m_bHover = 0;
    int m_bTracking = 0;
    int m_nToggleState = 0;
    // A press flips a toggle once, however often the pressed face is drawn.
    bool m_bDrawnSelected = false;
    UINT m_nStandardImage = 0;
    UINT m_nAlternateImage = 0;
    std::string m_strTooltip;
    HWND m_hTooltip = nullptr;
    HWND m_hWnd = nullptr;
    WNDPROC m_pOldProc = nullptr;
};

}  // namespace sunvale
