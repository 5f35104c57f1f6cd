// The look of each element of a page: the defaults browsers give HTML's
// elements, its presentational attributes (bgcolor, align, <font> ...), the
// page's style sheet (selectors by element, class and id) and style
// attributes, for the properties a record page uses.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "player/widgets/html_document.h"

namespace sunvale {

enum class Display { Inline, Block, ListItem, Table, TableRow, TableCell, None };
enum class TextAlign { Left, Center, Right };

const COLORREF kNoColour = 0xFFFFFFFF;

struct Edges {
    int top = 0, right = 0, bottom = 0, left = 0;
};

struct ElementStyle {
    Display display = Display::Inline;
    // Inherited.
    COLORREF color = RGB(0, 0, 0);
    int fontSize = 16;  // pixels
    bool bold = false, italic = false, underline = false;
    std::wstring family;  // the first family the page names; empty for ours
    TextAlign align = TextAlign::Left;
    bool preserveSpace = false;
    bool bulletList = true;  // a list item's marker: bullet or number
    // Not inherited.
    COLORREF background = kNoColour;
    Edges margin, padding, border;
    COLORREF borderColour = RGB(128, 128, 128);
    int width = -1, height = -1;  // pixels; -1 for auto
    int widthPercent = -1;
    int cellPadding = -1, cellSpacing = -1;  // a table's, for its cells
};

// Styles for every node of `doc` (text nodes get their parent's), by index.
std::vector<ElementStyle> ComputeStyles(const HtmlDocument& doc);

// A CSS or HTML colour ("#f00", "#ff0000", "red", "rgb(255,0,0)"); kNoColour
// when it is none.
COLORREF ParseColour(const std::string& text);

}  // namespace sunvale
