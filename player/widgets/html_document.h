// An HTML page as a tree of elements and text, built the forgiving way
// browsers build it from the markup pages are really written in, within
// bounds a hostile page cannot push the player past.
#pragma once
#include <string>
#include <vector>

#include "player/widgets/html_markup.h"

namespace sunvale {

struct HtmlNode {
    std::string tag;  // lower case; empty for a run of text
    std::vector<Attribute> attributes;
    std::wstring text;  // a text node's text, references decoded, white space as written
    int parent = -1;
    std::vector<int> children;

    const std::string* Find(const char* attribute) const;
};

struct HtmlLimits {
    size_t maxElements = 20000;  // text between them is not counted
    size_t maxDepth = 512;
};

struct HtmlDocument {
    std::vector<HtmlNode> nodes;  // nodes[0] is the body, with the attributes of <html> and <body>
    std::string styleSheet;       // the text of every <style>, in page order
    std::string baseUrl;          // a <base href> as written, empty without one
    // The page had more elements than the limit (the rest is cut) or nested
    // deeper (deeper elements add their text to the deepest one kept).
    bool cut = false;
};

// `html` is UTF-8.
HtmlDocument ParseHtml(const std::string& html, const HtmlLimits& limits = HtmlLimits());

}  // namespace sunvale
