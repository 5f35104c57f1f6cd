/*
 * Chooses an image button's picture from its state, and passes single pixels through GDI+ colour
 * matrices the way GDI+ would.
 */
#include "player/widgets/button_face.h"

#include <math.h>

namespace sunvale {

ButtonPicture ButtonFace::Draw(bool selected, bool disabled) {
    bool pressNow = selected && !m_bDrawnSelected;
    m_bDrawnSelected = selected;
    // The selection is recorded before the disabled return, so a press held while disabled does
    // not flip the toggle once the button is enabled.
    if (disabled) return ButtonPicture::Disabled;
    if (pressNow && m_bToggle) m_nToggleState = !m_nToggleState;
    // A plain button never shows the alternate images, whatever its toggle state.
    bool alternate = m_bToggle && m_nToggleState == 1;
    if (selected) return alternate ? ButtonPicture::AlternatePressed : ButtonPicture::StandardPressed;
    if (m_bHover) return alternate ? ButtonPicture::AlternateHover : ButtonPicture::StandardHover;
    return alternate ? ButtonPicture::AlternateNormal : ButtonPicture::StandardNormal;
}

const Gdiplus::ColorMatrix& BrightenMatrix() {
    static const Gdiplus::ColorMatrix matrix = {{
        {1.05f, 0, 0, 0, 0},
        {0, 1.05f, 0, 0, 0},
        {0, 0, 1.05f, 0, 0},
        {0, 0, 0, 1, 0},
        {0.05f, 0.05f, 0.05f, 0, 1},
    }};
    return matrix;
}

const Gdiplus::ColorMatrix& GreyMatrix() {
    static const Gdiplus::ColorMatrix matrix = {{
        {0.3f, 0.3f, 0.3f, 0, 0},
        {0.59f, 0.59f, 0.59f, 0, 0},
        {0.11f, 0.11f, 0.11f, 0, 0},
        {0, 0, 0, 1, 0},
        {0, 0, 0, 0, 1},
    }};
    return matrix;
}

uint32_t ApplyColourMatrix(const Gdiplus::ColorMatrix& matrix, uint32_t argb) {
    // GDI+ takes the row vector (r, g, b, a, 1) on the 0..1 scale times the matrix.
    float in[5] = {((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f,
                   (argb & 0xFF) / 255.0f, ((argb >> 24) & 0xFF) / 255.0f, 1.0f};
    uint32_t out[4];
    for (int column = 0; column < 4; ++column) {
        float sum = 0;
        for (int row = 0; row < 5; ++row) sum += in[row] * matrix.m[row][column];
        // Through BrightenMatrix, red 0x80 gives 128/255 x 1.05 + 0.05, about 0.577, which is
        // about 147.2 x 255, and it rounds to 147 (0x93). Red 0xFF gives 280.5 and is clamped to
        // 255.
        float scaled = floorf(sum * 255.0f + 0.5f);
        out[column] = scaled < 0 ? 0u : scaled > 255 ? 255u : static_cast<uint32_t>(scaled);
    }
    // out holds red, green, blue and alpha by column, repacked here as 0xAARRGGBB.
    return (out[3] << 24) | (out[0] << 16) | (out[1] << 8) | out[2];
}

}  // namespace sunvale
