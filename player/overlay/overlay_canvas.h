// The overlay's drawing surface. A frame is a list of texts (notice, commentator
// line, comment lines with their yellow frames); each distinct text is drawn
// once with GDI+ into a small premultiplied picture and afterwards only copied
// to where it stands, and only the part of the surface that changed since the
// last frame is redrawn and reported, so the layered window can be updated
// there alone. The pixels are those GDI+ gives drawing every text afresh on a
// transparent surface in the same order.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "player/overlay/comment_timeline.h"
#include "wingui/handles.h"

namespace sunvale {

// Font sizes in pixels of the overlay's texts.
constexpr int kOverlayTextSize = 20;
constexpr int kAuthorTextSize = 17;

// One text of a frame, drawn at a point (no wrapping, no clipping) with the
// white brush, and optionally outlined with the yellow 2-pixel pen.
struct OverlayText {
    std::wstring text;
    int size = kOverlayTextSize;
    float x = 0, y = 0;
    bool framed = false;
    OwnFrame frame = {0, 0, 0, 0};
};

// The texts of one frame in drawing order: notice, commentator line, comments.
std::vector<OverlayText> OverlayScene(const std::wstring& notice, const std::wstring& author,
                                      const std::vector<CommentLine>& lines, int width, int height);

// A 32-bit top-down DIB: zero-filled, i.e. fully transparent.
HBITMAP CreateOverlaySurface(HDC dc, int width, int height, void** bits);

// Needs GDI+ started. Fonts, brush and pen live as long as the canvas.
class OverlayCanvas {
public:
    OverlayCanvas();
    ~OverlayCanvas();
    OverlayCanvas(const OverlayCanvas&) = delete;
    OverlayCanvas& operator=(const OverlayCanvas&) = delete;

    // True when "微软雅黑" was missing and the fallback family draws.
    bool FallbackFont() const;

    // Makes the surface `width` x `height`, fully transparent, unless it has
    // that size already. False when it cannot be made.
    bool Resize(int width, int height);

    // Draws the frame; returns the rectangle that changed since the last one
    // (empty when nothing did; the whole surface after a resize).
    RECT Draw(const std::vector<OverlayText>& scene);

    HDC Dc() const { return m_dc.Get(); }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // Premultiplied BGRA, top-down rows; null before the first Resize.
    const std::uint32_t* Pixels() const { return m_pixels; }

private:
    struct Tools;
    struct Sprite {
        int left = 0, top = 0;  // of the picture, from the text's whole-pixel origin
        int width = 0, height = 0;
        std::vector<std::uint32_t> pixels;
        bool used = false;
    };
    struct Placement {
        const Sprite* sprite;
        int x, y;  // the picture's top-left corner on the surface
        bool operator<(const Placement& o) const;
        bool operator==(const Placement& o) const;
    };

    const Sprite& SpriteFor(const OverlayText& text);
    Sprite Render(const OverlayText& text, int originX, int originY, int pad) const;
    void Composite(const Placement& p, const RECT& clip);

    std::unique_ptr<Tools> m_tools;
    wingui::MemoryDC m_dc;
    wingui::GdiObject<HBITMAP> m_surface;
    HGDIOBJ m_initialBitmap = nullptr;
    std::uint32_t* m_pixels = nullptr;
    int m_width = 0, m_height = 0;
    bool m_redrawAll = false;
    std::unordered_map<std::wstring, Sprite> m_sprites;
    std::vector<Placement> m_lastPlacements;
};

}  // namespace sunvale
