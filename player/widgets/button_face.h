// Which picture an image button shows, and the colour matrices its pictures
// are drawn through: plain data, so the rules are tested without windows.
#pragma once
#include <windows.h>
#include "wingui/gdiplus.h"

#include <stdint.h>

namespace sunvale {

enum class ButtonPicture {
    StandardNormal,
    StandardPressed,
    StandardHover,
    AlternateNormal,
    AlternatePressed,
    AlternateHover,
    Disabled,
};

// A toggle button switches between its standard and alternate image on every
// press; a plain button always shows the standard one.
class ButtonFace {
public:
    void MakeToggle() { m_bToggle = true; }
    bool IsToggle() const { return m_bToggle; }
    // 0: standard image, 1: alternate image.
    int ToggleState() const { return m_nToggleState; }
    void SetToggleState(int state) { m_nToggleState = state ? 1 : 0; }
    void SetHover(bool hover) { m_bHover = hover; }
    bool Hover() const { return m_bHover; }

    // One drawing of the button. The drawing that first shows a press flips a
    // toggle; drawing the held button again is the same press, not another.
    ButtonPicture Draw(bool selected, bool disabled = false);

private:
    bool m_bToggle = false;
    bool m_bHover = false;
    bool m_bDrawnSelected = false;
    int m_nToggleState = 0;
};

// Every picture of an image button: red, green and blue times 1.05 plus 0.05.
const Gdiplus::ColorMatrix& BrightenMatrix();
// The disabled picture: each colour becomes the pixel's luminance.
const Gdiplus::ColorMatrix& GreyMatrix();

// A pixel (0xAARRGGBB) through a colour matrix, components clamped to 0..255
// and rounded to the nearest step.
uint32_t ApplyColourMatrix(const Gdiplus::ColorMatrix& matrix, uint32_t argb);

}  // namespace sunvale
