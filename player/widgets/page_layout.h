// A styled page laid out at a width: the boxes, text runs, pictures and link
// areas to draw, in page coordinates (pixels, the top left of the page at 0,0).
// A page's own lengths are CSS pixels, 96 to the inch: laid out for a DPI,
// each of them (fonts, boxes, borders, pictures) is scaled to it.
// Pure layout: text is measured through TextMetrics, so it runs on any thread.
#pragma once
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "player/widgets/html_document.h"
#include "player/widgets/page_style.h"

namespace sunvale {

struct FontSpec {
    std::wstring family;  // empty: the player's own
    int size = 16;  // device pixels
    bool bold = false, italic = false, underline = false;
    bool operator<(const FontSpec& o) const;
};

class TextMetrics {
public:
    virtual ~TextMetrics() = default;
    virtual int Width(const FontSpec& font, const std::wstring& text) = 0;
    // Above the baseline, and the whole line.
    virtual void Heights(const FontSpec& font, int& ascent, int& height) = 0;
};

struct PageItem {
    enum class Kind { Fill, Text, Image };
    Kind kind = Kind::Fill;
    RECT rect = {};
    COLORREF colour = 0;
    int font = -1;  // into PageLayout::fonts
    std::wstring text;
    int image = -1;  // into PageLayout::images
};

struct PageLinkArea {
    std::string url;  // absolute and escaped: ASCII
    std::vector<RECT> boxes;
};

struct PageLayout {
    int width = 0, height = 0;
    COLORREF background = RGB(255, 255, 255);
    std::vector<PageItem> items;  // in drawing order
    std::vector<FontSpec> fonts;
    std::vector<std::string> images;  // addresses, absolute and escaped
    std::vector<PageLinkArea> links;  // in page order
    std::map<std::string, RECT> ids;  // element id -> its box
};

// The pictures' sizes as fetched (absolute escaped address -> size); a
// picture missing here takes the size its attributes give, or none.
using ImageSizes = std::map<std::string, SIZE>;

// The addresses of the page's pictures (absolute, escaped), each once, in page order.
std::vector<std::string> PageImageAddresses(const HtmlDocument& doc, const std::string& pageUrl);

// `width` and everything laid out are in device pixels at `dpi`.
PageLayout LayOutPage(const HtmlDocument& doc, const std::string& pageUrl, int width, TextMetrics& metrics,
                      const ImageSizes& imageSizes, UINT dpi = 96);

}  // namespace sunvale
