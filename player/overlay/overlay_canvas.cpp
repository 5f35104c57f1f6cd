/*
 * Turns a scene of texts (a centred notice, an author credit and the comment lines) into pixels of
 * a top-down 32-bit DIB section selected into the canvas DC. Each distinct text shape is rendered
 * once with GDI+ into a cropped premultiplied sprite, cached under a key of its size, position
 * fractions, frame and text. Draw places the sprites, compares the placements with the last
 * frame's, clears and recomposites only the rectangle that covers the differences, then drops
 * sprites the frame did not use. Resize must succeed before Draw draws anything.
 */
#include "player/overlay/overlay_canvas.h"

#include <gdiplus.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "wingui/text.h"

namespace sunvale {

namespace gp = Gdiplus::DllExports;

namespace {

const Gdiplus::ARGB kTextColour = 0xFEFFFFFF;
const Gdiplus::ARGB kOwnFrameColour = 0xFFFFFF00;
// Room around a text's estimated extent for what its glyphs and frame draw
// beyond it; doubled until no ink touches the picture's border.
const int kFirstPad = 32;
// Pads tried are 32, 64, 128, 256 and 512: five renders at most.
const int kLastPad = 512;

// out is written even without an overlap; it then must not be used.
bool Intersect(const RECT& a, const RECT& b, RECT& out) {
    out.left = std::max(a.left, b.left);
    out.top = std::max(a.top, b.top);
    out.right = std::min(a.right, b.right);
    out.bottom = std::min(a.bottom, b.bottom);
    return out.left < out.right && out.top < out.bottom;
}

// An empty rectangle counts as no area, so the first one united is not stretched to the origin.
void Unite(RECT& into, const RECT& r) {
    if (IsRectEmpty(&into)) {
        into = r;
        return;
    }
    into.left = std::min(into.left, r.left);
    into.top = std::min(into.top, r.top);
    into.right = std::max(into.right, r.right);
    into.bottom = std::max(into.bottom, r.bottom);
}

// Premultiplied source over destination, per channel rounded.
std::uint32_t Over(std::uint32_t s, std::uint32_t d) {
    const std::uint32_t keep = 255 - (s >> 24);
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
        // Example for one channel: source alpha 128 keeps 127; source 64 over destination 200
        // gives 64 + (25400 + 127) / 255 = 64 + 100 = 164.
        out |= std::min<std::uint32_t>(255, sc + (dc * keep + 127) / 255) << shift;
    }
    return out;
}

}  // namespace

// GDI+ objects shared by every render. fallback is set whenever the first family is missing, even
// when the second is found, and callers use it for the lower text top.
struct OverlayCanvas::Tools {
    Gdiplus::GpFontFamily* family = nullptr;
    Gdiplus::GpFont* font20 = nullptr;
    Gdiplus::GpFont* font17 = nullptr;
    Gdiplus::GpSolidFill* brush = nullptr;
    Gdiplus::GpPen* pen = nullptr;
    bool fallback = false;

    Tools() {
        if (gp::GdipCreateFontFamilyFromName(reinterpret_cast<const WCHAR*>(u"微软雅黑"), nullptr,
                                             &family) != Gdiplus::Ok) {
            fallback = true;
            // Without either family no text at all would be drawn: take the
            // system's sans-serif family then.
            if (gp::GdipCreateFontFamilyFromName(reinterpret_cast<const WCHAR*>(u"黑体"), nullptr,
                                                 &family) != Gdiplus::Ok)
                gp::GdipGetGenericFontFamilySansSerif(&family);
        }
        // Render checks font, brush and pen for null before using them, so a failed creation only
        // leaves that part undrawn.
        gp::GdipCreateFont(family, kOverlayTextSize, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel, &font20);
        gp::GdipCreateFont(family, kAuthorTextSize, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel, &font17);
        gp::GdipCreateSolidFill(kTextColour, &brush);
        gp::GdipCreatePen1(kOwnFrameColour, 2.0f, Gdiplus::UnitPixel, &pen);
    }
    ~Tools() {
        if (pen) gp::GdipDeletePen(pen);
        if (brush) gp::GdipDeleteBrush(brush);
        if (font17) gp::GdipDeleteFont(font17);
        if (font20) gp::GdipDeleteFont(font20);
        if (family) gp::GdipDeleteFontFamily(family);
    }
    Tools(const Tools&) = delete;
    Tools& operator=(const Tools&) = delete;
};

std::vector<OverlayText> OverlayScene(const std::wstring& notice, const std::wstring& author,
                                      const std::vector<CommentLine>& lines, int width, int height) {
    std::vector<OverlayText> scene;
    scene.reserve(lines.size() + 2);
    if (!notice.empty()) {
        OverlayText t;
        t.text = notice;
        t.y = height * 0.5f;
        scene.push_back(t);
    }
    if (!author.empty()) {
        OverlayText t;
        t.text = L"解说：" + author;
        t.size = kAuthorTextSize;
        // Right-aligned by estimate: a text of 8 code units on a width of 800 starts at 800 - 8 *
        // 17 - 40 = 624.
        t.x = static_cast<float>(width - static_cast<int>(t.text.size()) * kAuthorTextSize - 40);
        t.y = static_cast<float>(height - 47);
        scene.push_back(t);
    }
    for (const CommentLine& line : lines) {
        OverlayText t;
        t.text = line.text;
        t.x = static_cast<float>(line.x);
        t.y = static_cast<float>(line.y);
        t.framed = line.own;
        t.frame = line.frame;
        scene.push_back(t);
    }
    return scene;
}

// sort and set_symmetric_difference need a strict total order, which std::less gives for pointers.
bool OverlayCanvas::Placement::operator<(const Placement& o) const {
    if (sprite != o.sprite) return std::less<const Sprite*>()(sprite, o.sprite);
    return x != o.x ? x < o.x : y < o.y;
}

bool OverlayCanvas::Placement::operator==(const Placement& o) const {
    return sprite == o.sprite && x == o.x && y == o.y;
}

OverlayCanvas::OverlayCanvas() : m_tools(new Tools), m_dc(nullptr) {}

OverlayCanvas::~OverlayCanvas() {
    // The original bitmap goes back into the DC before m_surface is destroyed, since GDI does not
    // delete a bitmap still selected into a DC.
    if (m_dc && m_initialBitmap) SelectObject(m_dc.Get(), m_initialBitmap);
}

bool OverlayCanvas::FallbackFont() const { return m_tools->fallback; }

HBITMAP CreateOverlaySurface(HDC dc, int width, int height, void** bits) {
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = width;
    // A negative height makes rows top-down, so row y starts at pixels + y * width.
    bmi.bmiHeader.biHeight = -height;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    return CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, bits, nullptr, 0);
}

bool OverlayCanvas::Resize(int width, int height) {
    if (width <= 0 || height <= 0) return false;
    if (m_surface && width == m_width && height == m_height) return true;
    if (!m_dc) return false;
    void* bits = nullptr;
    wingui::GdiObject<HBITMAP> surface(CreateOverlaySurface(m_dc.Get(), width, height, &bits));
    if (!surface) return false;
    // Selecting the new surface deselects the old one, which the move below then frees.
    HGDIOBJ previous = SelectObject(m_dc.Get(), surface.Get());
    // Only the first previous bitmap is the DC's own; later ones are earlier surfaces.
    if (!m_initialBitmap) m_initialBitmap = previous;
    m_surface = std::move(surface);
    m_pixels = static_cast<std::uint32_t*>(bits);
    m_width = width;
    m_height = height;
    // m_lastPlacements describes the old surface, so the next Draw repaints everything.
    m_redrawAll = true;
    m_lastPlacements.clear();
    return true;
}

OverlayCanvas::Sprite OverlayCanvas::Render(const OverlayText& text, int originX, int originY,
                                            int pad) const {
    const int len = static_cast<int>(text.text.size());
    // Estimated extent: each code unit one em wide, one em tall, grown to take in the frame.
    int right = len * text.size, bottom = text.size;
    if (text.framed) {
        right = std::max(right, text.frame.x - originX + text.frame.width);
        bottom = std::max(bottom, text.frame.y - originY + text.frame.height);
    }
    // left and top are 0 or negative, when the frame begins above or left of the origin.
    const int left = std::min(0, text.framed ? text.frame.x - originX : 0);
    const int top = std::min(0, text.framed ? text.frame.y - originY : 0);
    const int width = right - left + 2 * pad, height = bottom - top + 2 * pad;
    // The picture's (0, 0) lies at (sx, sy) from the text's whole-pixel origin.
    const int sx = left - pad, sy = top - pad;

    // Zero is transparent; the GDI+ bitmap writes straight into this buffer as premultiplied ARGB.
    std::vector<std::uint32_t> pixels(static_cast<size_t>(width) * height, 0);
    Gdiplus::GpBitmap* bitmap = nullptr;
    Gdiplus::GpGraphics* g = nullptr;
    gp::GdipCreateBitmapFromScan0(width, height, width * 4, PixelFormat32bppPARGB,
                                  reinterpret_cast<BYTE*>(pixels.data()), &bitmap);
    if (bitmap) gp::GdipGetImageGraphicsContext(bitmap, &g);
    if (g) {
        gp::GdipSetTextRenderingHint(g, Gdiplus::TextRenderingHintAntiAliasGridFit);
        Gdiplus::GpFont* font = text.size == kAuthorTextSize ? m_tools->font17 : m_tools->font20;
        if (font && m_tools->brush) {
            // Example: 4 units at size 20, unframed, pad 32: a 144 x 84 picture with sx = sy =
            // -32, the text drawn at its position fraction plus 32.
            Gdiplus::RectF at = {text.x - originX - sx, text.y - originY - sy, 0, 0};
            gp::GdipDrawString(g, text.text.c_str(), static_cast<INT>(text.text.size()),
                               font, &at, nullptr, m_tools->brush);
        }
        if (text.framed && m_tools->pen)
            gp::GdipDrawRectangleI(g, m_tools->pen, text.frame.x - originX - sx, text.frame.y - originY - sy,
                                   text.frame.width, text.frame.height);
        // Flushed before the buffer is read.
        gp::GdipFlush(g, Gdiplus::FlushIntentionSync);
        gp::GdipDeleteGraphics(g);
    }
    if (bitmap) gp::GdipDisposeImage(bitmap);

    // Crop to the ink.
    int minX = width, minY = height, maxX = -1, maxY = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (pixels[static_cast<size_t>(y) * width + x]) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
    Sprite sprite;
    // No ink gives an empty sprite, which Draw skips.
    if (maxX < 0) return sprite;
    // Ink on the border may go on beyond it: the caller draws with more room.
    if (minX == 0 || minY == 0 || maxX == width - 1 || maxY == height - 1) {
        sprite.width = -1;
        return sprite;
    }
    // left and top are relative to the whole-pixel origin, so Draw adds them to the floored
    // position.
    sprite.left = sx + minX;
    sprite.top = sy + minY;
    sprite.width = maxX - minX + 1;
    sprite.height = maxY - minY + 1;
    sprite.pixels.reserve(static_cast<size_t>(sprite.width) * sprite.height);
    for (int y = minY; y <= maxY; ++y) {
        const std::uint32_t* row = &pixels[static_cast<size_t>(y) * width];
        sprite.pixels.insert(sprite.pixels.end(), row + minX, row + maxX + 1);
    }
    return sprite;
}

const OverlayCanvas::Sprite& OverlayCanvas::SpriteFor(const OverlayText& text) {
    // The picture depends on the text, its font, the frame relative to the text
    // and the fractions of the position (GDI+ rounds them when it draws).
    const int originX = static_cast<int>(std::floor(text.x));
    const int originY = static_cast<int>(std::floor(text.y));
    wchar_t shape[96];
    std::swprintf(shape, 96, L"%d %.4f %.4f %d %d %d %d %d|", text.size, text.x - originX,
                  text.y - originY, text.framed ? 1 : 0, text.frame.x - originX, text.frame.y - originY,
                  text.frame.width, text.frame.height);
    const std::wstring key = shape + text.text;
    auto found = m_sprites.find(key);
    if (found == m_sprites.end()) {
        Sprite sprite;
        for (int pad = kFirstPad; pad <= kLastPad; pad *= 2) {
            sprite = Render(text, originX, originY, pad);
            if (sprite.width >= 0) break;
        }
        // Still touching at 512: an empty sprite is cached, so the text is not drawn and not
        // rendered again while it stays in every frame.
        if (sprite.width < 0) sprite = Sprite();
        found = m_sprites.emplace(key, std::move(sprite)).first;
    }
    // Marks it kept by this frame's eviction pass in Draw.
    found->second.used = true;
    return found->second;
}

void OverlayCanvas::Composite(const Placement& p, const RECT& clip) {
    const Sprite& s = *p.sprite;
    RECT at = {p.x, p.y, p.x + s.width, p.y + s.height}, part;
    // Only the part inside clip is written, so pixels outside the dirty rectangle are left as they
    // were.
    if (!Intersect(at, clip, part)) return;
    for (int y = part.top; y < part.bottom; ++y) {
        const std::uint32_t* src = &s.pixels[static_cast<size_t>(y - p.y) * s.width + (part.left - p.x)];
        std::uint32_t* dst = m_pixels + static_cast<size_t>(y) * m_width + part.left;
        for (int x = part.left; x < part.right; ++x, ++src, ++dst) {
            const std::uint32_t sp = *src;
            // Transparent source pixels are skipped; onto an empty pixel or from an opaque one the
            // source is copied, otherwise blended.
            if (!sp) continue;
            *dst = (*dst == 0 || (sp >> 24) == 255) ? sp : Over(sp, *dst);
        }
    }
}

RECT OverlayCanvas::Draw(const std::vector<OverlayText>& scene) {
    RECT dirty = {0, 0, 0, 0};
    // No surface until Resize succeeds: nothing drawn, empty rectangle.
    if (!m_pixels) return dirty;
    const RECT whole = {0, 0, m_width, m_height};

    std::vector<Placement> placements;
    placements.reserve(scene.size());
    for (const OverlayText& text : scene) {
        const Sprite& sprite = SpriteFor(text);
        if (sprite.pixels.empty()) continue;
        Placement p = {&sprite, static_cast<int>(std::floor(text.x)) + sprite.left,
                       static_cast<int>(std::floor(text.y)) + sprite.top};
        RECT at = {p.x, p.y, p.x + sprite.width, p.y + sprite.height}, visible;
        // Pictures wholly off the surface are neither composited nor compared.
        if (Intersect(at, whole, visible)) placements.push_back(p);
    }

    // What changed: the pictures that came, went or moved since the last frame.
    if (m_redrawAll) {
        dirty = whole;
    } else {
        // A picture in only one of the two frames is dirty, a moved one twice, at its old and its
        // new place.
        std::vector<Placement> now(placements), before(m_lastPlacements), changed;
        std::sort(now.begin(), now.end());
        std::sort(before.begin(), before.end());
        std::set_symmetric_difference(now.begin(), now.end(), before.begin(), before.end(),
                                      std::back_inserter(changed));
        for (const Placement& p : changed) {
            RECT at = {p.x, p.y, p.x + p.sprite->width, p.y + p.sprite->height}, visible;
            if (Intersect(at, whole, visible)) Unite(dirty, visible);
        }
    }

    if (!IsRectEmpty(&dirty)) {
        for (int y = dirty.top; y < dirty.bottom; ++y)
            std::fill_n(m_pixels + static_cast<size_t>(y) * m_width + dirty.left, dirty.right - dirty.left, 0u);
        // Every placement is composited clipped to the cleared area, so unchanged pictures
        // overlapping it are painted again.
        for (const Placement& p : placements) Composite(p, dirty);
    }
    m_redrawAll = false;
    m_lastPlacements.swap(placements);

    // Pictures not shown in this frame are made again should their text return.
    for (auto it = m_sprites.begin(); it != m_sprites.end();) {
        // Every sprite m_lastPlacements now refers to was used this frame, so none of them is
        // erased here.
        if (!it->second.used) {
            it = m_sprites.erase(it);
        } else {
            it->second.used = false;
            ++it;
        }
    }
    // The caller need only update this rectangle on screen; it is empty when nothing changed.
    return dirty;
}

}  // namespace sunvale
