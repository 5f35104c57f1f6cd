// Drawing a laid-out page with GDI (text, boxes) and GDI+ (pictures), and the
// fonts both the layout and the drawing measure with: a page's family when
// the system has it, else the family the overlay uses for Chinese text.
#pragma once
#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "player/widgets/gdiplus_bitmap.h"
#include "player/widgets/page_layout.h"

namespace sunvale {

class PageFonts : public TextMetrics {
public:
    PageFonts();
    ~PageFonts() override;
    PageFonts(const PageFonts&) = delete;
    PageFonts& operator=(const PageFonts&) = delete;

    int Width(const FontSpec& font, const std::wstring& text) override;
    void Heights(const FontSpec& font, int& ascent, int& height) override;
    // The font that draws `text` (Chinese text always in a family that has it).
    HFONT FontFor(const FontSpec& font, const std::wstring& text);

private:
    std::wstring Family(const FontSpec& font, bool chinese);

    HDC dc_;
    std::map<std::pair<FontSpec, bool>, HFONT> fonts_;
    std::map<std::wstring, bool> installed_;
};

// The pictures of a page, by their index in PageLayout::images; null where
// one failed.
using PageImages = std::vector<std::shared_ptr<CGdiPlusBitmap>>;

// Draws the part of `page` that shows in `view` (page coordinates) onto `dc`
// at 0,0; a focus frame around link `focusedLink` unless it is -1.
void PaintPage(HDC dc, const PageLayout& page, const PageImages& images, PageFonts& fonts, const RECT& view,
               int focusedLink);

}  // namespace sunvale
