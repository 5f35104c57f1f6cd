#include <gtest/gtest.h>

#include <windows.h>
#include <gdiplus.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "player/overlay/comment_timeline.h"
#include "player/overlay/overlay_canvas.h"
#include "wingui/text.h"

using namespace sunvale;

namespace {

namespace gp = Gdiplus::DllExports;

using Pixels = std::vector<std::uint32_t>;

class GdiplusSession {
public:
    GdiplusSession() {
        Gdiplus::GdiplusStartupInput input = {};
        input.GdiplusVersion = 1;
        Gdiplus::GdiplusStartup(&token_, &input, nullptr);
    }
    ~GdiplusSession() { Gdiplus::GdiplusShutdown(token_); }

private:
    ULONG_PTR token_ = 0;
};

// A frame as the overlay defines it: a fresh transparent surface, every text
// drawn on it with GDI+ in order, with fresh fonts, brush and pen.
Pixels ReferenceFrame(const std::vector<OverlayText>& scene, int width, int height) {
    Pixels pixels(static_cast<size_t>(width) * height, 0);
    Gdiplus::GpBitmap* bitmap = nullptr;
    Gdiplus::GpGraphics* g = nullptr;
    gp::GdipCreateBitmapFromScan0(width, height, width * 4, PixelFormat32bppPARGB,
                                  reinterpret_cast<BYTE*>(pixels.data()), &bitmap);
    gp::GdipGetImageGraphicsContext(bitmap, &g);
    gp::GdipSetTextRenderingHint(g, Gdiplus::TextRenderingHintAntiAliasGridFit);
    Gdiplus::GpFontFamily* family = nullptr;
    if (gp::GdipCreateFontFamilyFromName(reinterpret_cast<const WCHAR*>(u"微软雅黑"), nullptr, &family) !=
            Gdiplus::Ok &&
        gp::GdipCreateFontFamilyFromName(reinterpret_cast<const WCHAR*>(u"黑体"), nullptr, &family) != Gdiplus::Ok)
        gp::GdipGetGenericFontFamilySansSerif(&family);
    Gdiplus::GpSolidFill* brush = nullptr;
    gp::GdipCreateSolidFill(0xFEFFFFFF, &brush);
    Gdiplus::GpPen* pen = nullptr;
    gp::GdipCreatePen1(0xFFFFFF00, 2.0f, Gdiplus::UnitPixel, &pen);
    for (const OverlayText& text : scene) {
        Gdiplus::GpFont* font = nullptr;
        gp::GdipCreateFont(family, static_cast<float>(text.size), Gdiplus::FontStyleRegular, Gdiplus::UnitPixel,
                           &font);
        Gdiplus::RectF at = {text.x, text.y, 0, 0};
        gp::GdipDrawString(g, text.text.c_str(), static_cast<INT>(text.text.size()), font, &at, nullptr, brush);
        if (text.framed)
            gp::GdipDrawRectangleI(g, pen, text.frame.x, text.frame.y, text.frame.width, text.frame.height);
        gp::GdipDeleteFont(font);
    }
    gp::GdipDeletePen(pen);
    gp::GdipDeleteBrush(brush);
    gp::GdipDeleteFontFamily(family);
    gp::GdipFlush(g, Gdiplus::FlushIntentionSync);
    gp::GdipDeleteGraphics(g);
    gp::GdipDisposeImage(bitmap);
    return pixels;
}

Pixels CanvasPixels(const OverlayCanvas& canvas) {
    return Pixels(canvas.Pixels(), canvas.Pixels() + static_cast<size_t>(canvas.Width()) * canvas.Height());
}

int ChannelDifference(std::uint32_t a, std::uint32_t b) {
    int most = 0;
    for (int shift = 0; shift < 32; shift += 8)
        most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return most;
}

// Where the anti-aliased edges of two texts overlap, the canvas blends the
// later over the earlier itself. GDI+ blends through unpremultiplied colours,
// and how it rounds differs between GDI+ implementations, so such a pixel may
// differ by up to 2 per channel; every other pixel must be identical.
const int kBlendRounding = 2;

struct FrameCheck {
    int mismatched = 0;    // beyond the allowance, or not identical where only one text drew
    int outsideDirty = 0;  // changed since the last frame but not reported
    int inked = 0;
    int blended = 0;       // identical within the allowance where texts overlap
};

FrameCheck Compare(const Pixels& canvas, const std::vector<OverlayText>& scene, int width, int height,
                   const Pixels& previous, const RECT& dirty, Pixels& reference) {
    FrameCheck check;
    reference = ReferenceFrame(scene, width, height);
    std::vector<int> texts;  // texts inking each pixel, counted when needed
    for (size_t i = 0; i < canvas.size(); ++i) {
        if (reference[i]) ++check.inked;
        POINT at = {static_cast<LONG>(i % width), static_cast<LONG>(i / width)};
        if (!previous.empty() && previous[i] != reference[i] && !PtInRect(&dirty, at)) ++check.outsideDirty;
        const int diff = ChannelDifference(canvas[i], reference[i]);
        if (diff == 0) continue;
        if (texts.empty()) {
            texts.assign(canvas.size(), 0);
            for (const OverlayText& text : scene) {
                Pixels alone = ReferenceFrame({text}, width, height);
                for (size_t j = 0; j < alone.size(); ++j) texts[j] += alone[j] != 0;
            }
        }
        if (diff > kBlendRounding || texts[i] < 2) ++check.mismatched;
        else ++check.blended;
    }
    return check;
}

std::vector<CommentLine> Step(CommentTimeline& timeline, int frame, int width, bool fallback) {
    FrameStepParams params;
    params.frame = frame;
    params.speedStep = 6;
    params.overlayWidth = width;
    params.fallbackFont = fallback;
    std::vector<CommentLine> lines;
    timeline.FrameStep(params, [&](const CommentLine& line) { lines.push_back(line); });
    return lines;
}

}  // namespace

// Moving lines (own ones framed, lanes shared back to back, lines leaving on
// the left and entering on the right), a notice at half an odd height that
// comes and goes, and the commentator line: every frame equals the reference,
// and every pixel that changed lies in the rectangle the canvas reports.
TEST(OverlayCanvas, FramesEqualDrawingEverythingAfreshAndReportEveryChange) {
    GdiplusSession gdiplus;
    const int width = 320, height = 181;
    OverlayCanvas canvas;
    ASSERT_TRUE(canvas.Resize(width, height));
    // Three lanes, so lines follow each other closely in the same lane.
    CommentTimeline timeline(50);
    const wchar_t* texts[] = {L"弹幕评论 one", L"WWW@@@", L"gyp|jq", L"再来一条评论", L"短"};
    for (int second = 0; second < 4; ++second)
        for (const wchar_t* text : texts) timeline.AddFetchedComment(text, 0, second);

    Pixels previous;
    int inked = 0, blended = 0;
    for (int frame = 0; frame < 260; ++frame) {
        SCOPED_TRACE(frame);
        if (frame % 37 == 3) timeline.AddOwnComment(L"自己的评论 mine", 0, frame);
        const std::wstring notice = frame >= 20 && frame < 70 ? L"播放速度:4" : L"";
        const std::wstring author = frame < 200 ? L"演示解说" : L"";
        std::vector<OverlayText> scene =
            OverlayScene(notice, author, Step(timeline, frame, width, canvas.FallbackFont()), width, height);
        RECT dirty = canvas.Draw(scene);
        Pixels reference;
        FrameCheck check = Compare(CanvasPixels(canvas), scene, width, height, previous, dirty, reference);
        ASSERT_EQ(check.mismatched, 0);
        ASSERT_EQ(check.outsideDirty, 0);
        inked += check.inked;
        blended += check.blended;
        previous = reference;
    }
    EXPECT_GT(inked, 0) << "the scenes drew nothing";
    EXPECT_GT(blended, 0) << "no texts overlapped: the scenes do not test blending";
}

// A frame with nothing new reports no change; a resize redraws the whole surface.
TEST(OverlayCanvas, NothingChangedReportsNothingAndResizeRedrawsAll) {
    GdiplusSession gdiplus;
    OverlayCanvas canvas;
    ASSERT_TRUE(canvas.Resize(200, 100));
    std::vector<OverlayText> scene = OverlayScene(L"", L"解说员", {}, 200, 100);
    RECT first = canvas.Draw(scene);
    EXPECT_FALSE(IsRectEmpty(&first));
    RECT again = canvas.Draw(scene);
    EXPECT_TRUE(IsRectEmpty(&again));

    ASSERT_TRUE(canvas.Resize(240, 120));
    scene = OverlayScene(L"", L"解说员", {}, 240, 120);
    RECT resized = canvas.Draw(scene);
    const RECT whole = {0, 0, 240, 120};
    EXPECT_TRUE(EqualRect(&resized, &whole));
    Pixels reference;
    FrameCheck check = Compare(CanvasPixels(canvas), scene, 240, 120, {}, resized, reference);
    EXPECT_EQ(check.mismatched + check.blended, 0);
    EXPECT_GT(check.inked, 0);

    RECT cleared = canvas.Draw(OverlayScene(L"", L"", {}, 240, 120));
    EXPECT_FALSE(IsRectEmpty(&cleared));
    for (std::uint32_t p : CanvasPixels(canvas)) ASSERT_EQ(p, 0u);
}
