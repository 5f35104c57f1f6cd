/*
 * Draws a laid-out page onto a device context and supplies the fonts its layout measures with.
 * PageFonts keeps one memory DC for measuring, a cache of created fonts keyed by font spec and by
 * whether the text is Chinese, and a cache of which families the system has. FontFor serves both
 * measuring and PaintPage, so drawn text uses the same font it was measured in. PaintPage fills
 * the background, draws each item that crosses the view shifted so the view's top-left lands at
 * 0,0, and finally frames the focused link.
 */
#include "player/widgets/page_painter.h"

#include "wingui/gdiplus.h"

namespace sunvale {

namespace {

namespace gp = Gdiplus::DllExports;

const wchar_t kChineseFamily[] = L"微软雅黑";
const wchar_t kChineseFallback[] = L"黑体";

// One code unit at or above 0x2E80 is enough to switch the whole run to the Chinese family; text
// without one keeps the page's family.
bool HasChinese(const std::wstring& text) {
    for (wchar_t c : text)
        if (c >= 0x2E80) return true;
    return false;
}

// EnumFontFamiliesExW calls this for each matching family; returning 0 ends the enumeration after
// the first hit, since only existence matters.
int CALLBACK FoundFamily(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

}  // namespace

// Created compatible with the screen and used only for measuring; PaintPage draws on the DC it is
// given.
PageFonts::PageFonts() : dc_(CreateCompatibleDC(nullptr)) {}

PageFonts::~PageFonts() {
    DeleteDC(dc_);
    // Every font created stays cached until here, so HFONTs handed out by FontFor stay valid for
    // this object's lifetime.
    for (auto& f : fonts_) DeleteObject(f.second);
}

std::wstring PageFonts::Family(const FontSpec& font, bool chinese) {
    // Asks the system once per family name and remembers the answer, found or not, in installed_.
    auto installed = [this](const std::wstring& family) {
        auto known = installed_.find(family);
        if (known != installed_.end()) return known->second;
        LOGFONTW query = {};
        query.lfCharSet = DEFAULT_CHARSET;
        lstrcpynW(query.lfFaceName, family.c_str(), LF_FACESIZE);
        bool found = false;
        EnumFontFamiliesExW(dc_, &query, FoundFamily, reinterpret_cast<LPARAM>(&found), 0);
        installed_[family] = found;
        return found;
    };
    // The page's family is used only for non-Chinese text, and only when its name fits in
    // lfFaceName without truncation; a 40-character name falls through to the Chinese choice.
    if (!chinese && !font.family.empty() && font.family.size() < LF_FACESIZE && installed(font.family))
        return font.family;
    // Prefers the first Chinese family. The fallback is chosen only when the first is missing and
    // the fallback is present. With neither installed, the first name is still returned and GDI
    // does its own substitution.
    return installed(kChineseFamily) || !installed(kChineseFallback) ? kChineseFamily : kChineseFallback;
}

HFONT PageFonts::FontFor(const FontSpec& font, const std::wstring& text) {
    bool chinese = HasChinese(text);
    auto key = std::make_pair(font, chinese);
    auto found = fonts_.find(key);
    if (found != fonts_.end()) return found->second;
    std::wstring family = Family(font, chinese);
    // A negative height asks GDI for a character height of font.size pixels rather than a cell
    // height.
    HFONT f = CreateFontW(-font.size, 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL, font.italic, font.underline, FALSE,
                          DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                          DEFAULT_PITCH, family.c_str());
    fonts_[key] = f;
    return f;
}

int PageFonts::Width(const FontSpec& font, const std::wstring& text) {
    // The font stays selected in dc_ after the call; Heights and later Width calls select their
    // own.
    SelectObject(dc_, FontFor(font, text));
    SIZE size = {};
    GetTextExtentPoint32W(dc_, text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
}

void PageFonts::Heights(const FontSpec& font, int& ascent, int& height) {
    // A line must hold Chinese text, whichever family the rest is in.
    TEXTMETRICW latin = {}, chinese = {};
    // An empty string never counts as Chinese, so this picks the page's family, while the
    // one-character string forces the Chinese family. Ascents 13 and 14 with descents 4 and 3 give
    // ascent 14 and height 18.
    SelectObject(dc_, FontFor(font, L""));
    GetTextMetricsW(dc_, &latin);
    SelectObject(dc_, FontFor(font, L"中"));
    GetTextMetricsW(dc_, &chinese);
    ascent = std::max(latin.tmAscent, chinese.tmAscent);
    height = ascent + std::max(latin.tmDescent, chinese.tmDescent);
}

void PaintPage(HDC dc, const PageLayout& page, const PageImages& images, PageFonts& fonts, const RECT& view,
               int focusedLink) {
    // The destination is the view's size at the origin, because the DC stands for the view, not
    // the whole page.
    RECT all = {0, 0, view.right - view.left, view.bottom - view.top};
    HBRUSH background = CreateSolidBrush(page.background);
    FillRect(dc, &all, background);
    DeleteObject(background);
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_LEFT | TA_TOP);
    // Created only at the first drawable image, so pages without pictures never touch GDI+. If
    // creation fails it stays null and is tried again at the next image.
    Gdiplus::GpGraphics* graphics = nullptr;
    for (const PageItem& item : page.items) {
        RECT shown;
        // Items wholly outside the view are skipped; items partly inside are drawn at full size.
        if (!IntersectRect(&shown, &item.rect, &view)) continue;
        RECT at = item.rect;
        OffsetRect(&at, -view.left, -view.top);
        switch (item.kind) {
        case PageItem::Kind::Fill: {
            // kNoColour marks a transparent box, and nothing is filled.
            if (item.colour == kNoColour) break;
            HBRUSH brush = CreateSolidBrush(item.colour);
            FillRect(dc, &at, brush);
            DeleteObject(brush);
            break;
        }
        case PageItem::Kind::Text:
            // This is the same FontFor the layout measured with, so glyph widths match the
            // computed positions.
            SelectObject(dc, fonts.FontFor(page.fonts[static_cast<size_t>(item.font)], item.text));
            SetTextColor(dc, item.colour);
            ExtTextOutW(dc, at.left, at.top, 0, nullptr, item.text.c_str(), static_cast<UINT>(item.text.size()),
                        nullptr);
            break;
        case PageItem::Kind::Image: {
            size_t index = static_cast<size_t>(item.image);
            // An index past the list, a failed load (null entry) or an empty bitmap leaves the
            // image's area showing whatever was drawn beneath it.
            if (index >= images.size() || !images[index] || images[index]->Empty()) break;
            if (!graphics && gp::GdipCreateFromHDC(dc, &graphics) != Gdiplus::Ok) graphics = nullptr;
            if (graphics)
                gp::GdipDrawImageRectI(graphics, images[index]->Bitmap(), at.left, at.top, at.right - at.left,
                                       at.bottom - at.top);
            break;
        }
        }
    }
    if (graphics) gp::GdipDeleteGraphics(graphics);
    // -1, or any index past the page's links, draws no frame.
    if (focusedLink >= 0 && static_cast<size_t>(focusedLink) < page.links.size()) {
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkColor(dc, RGB(255, 255, 255));
        for (RECT box : page.links[static_cast<size_t>(focusedLink)].boxes) {
            OffsetRect(&box, -view.left, -view.top);
            // Growing each box by one pixel on every side keeps the dotted frame off the link's
            // own text.
            InflateRect(&box, 1, 1);
            DrawFocusRect(dc, &box);
        }
    }
}

}  // namespace sunvale
