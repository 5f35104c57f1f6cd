/*
 * Turns a parsed HTML document into one ElementStyle per node, approximating a browser's cascade
 * for a small set of properties. ComputeStyles parses the document's style sheet once into rules
 * sorted by specificity, then visits nodes in index order. Each node copies its parent's inherited
 * fields, then gets tag defaults, presentational attributes, every matching sheet rule and its
 * style attribute, and each step can overwrite the one before. A node reads its parent's finished
 * style, so parents must come before their children in doc.nodes. One comparison budget is shared
 * by all selector matching across the document.
 */
#include "player/widgets/page_style.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <initializer_list>

#include "wingui/text.h"

namespace sunvale {

namespace {

std::string Lower(std::string text) {
    // Casts to unsigned char first, because passing a negative char such as a UTF-8 byte to
    // tolower is undefined.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(const std::string& text) {
    // Only ASCII whitespace is trimmed; empty or all-whitespace text gives an empty string.
    size_t b = text.find_first_not_of(" \t\r\n\f");
    if (b == std::string::npos) return std::string();
    size_t e = text.find_last_not_of(" \t\r\n\f");
    return text.substr(b, e - b + 1);
}

// Splits at every separator and trims each piece, keeping empty pieces. "a,,b" gives "a", "", "b",
// and empty text gives one empty piece, so index 0 always exists.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        parts.push_back(Trim(text.substr(start, end == std::string::npos ? std::string::npos : end - start)));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    int depth = 0;  // "rgb(1, 2, 3)" is one word
    for (char c : text) {
        // Spaces and commas inside parentheses stay in the word. A stray ')' at depth 0 is kept as
        // a character and never makes the depth negative.
        if (c == '(') ++depth;
        if (c == ')' && depth > 0) --depth;
        if (depth == 0 && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    // Flushes the last word, which has no trailing space to end it.
    if (!word.empty()) words.push_back(word);
    return words;
}

bool OneOf(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

struct NamedColour {
    const char* name;
    COLORREF colour;
};
// Matched exactly against text that is already lowercased, so spelling variants such as gray and
// grey each need their own entry.
const NamedColour kColours[] = {
    {"black", RGB(0, 0, 0)},         {"white", RGB(255, 255, 255)},   {"red", RGB(255, 0, 0)},
    {"green", RGB(0, 128, 0)},       {"blue", RGB(0, 0, 255)},        {"gray", RGB(128, 128, 128)},
    {"grey", RGB(128, 128, 128)},    {"silver", RGB(192, 192, 192)},  {"maroon", RGB(128, 0, 0)},
    {"navy", RGB(0, 0, 128)},        {"yellow", RGB(255, 255, 0)},    {"orange", RGB(255, 165, 0)},
    {"purple", RGB(128, 0, 128)},    {"teal", RGB(0, 128, 128)},      {"olive", RGB(128, 128, 0)},
    {"lime", RGB(0, 255, 0)},        {"aqua", RGB(0, 255, 255)},      {"fuchsia", RGB(255, 0, 255)},
    {"brown", RGB(165, 42, 42)},     {"gold", RGB(255, 215, 0)},      {"darkred", RGB(139, 0, 0)},
    {"darkblue", RGB(0, 0, 139)},    {"lightgray", RGB(211, 211, 211)}, {"lightgrey", RGB(211, 211, 211)},
    {"darkgray", RGB(169, 169, 169)}, {"whitesmoke", RGB(245, 245, 245)},
};

// A length in pixels: px, pt, em (of `em`), a bare number; false otherwise.
bool ParseLength(const std::string& text, int em, int& out) {
    std::string t = Lower(Trim(text));
    if (t.empty()) return false;
    char* end = nullptr;
    // strtod reads the number and leaves end at the unit; text with no leading number fails.
    double value = std::strtod(t.c_str(), &end);
    if (end == t.c_str()) return false;
    std::string unit = Trim(end);
    // A bare number counts as pixels. Points convert at 4/3, so 12pt becomes 16. Both em and rem
    // scale by `em`, so 1.5em with em 16 becomes 24. Any other unit, including %, fails and leaves
    // out untouched.
    if (unit.empty() || unit == "px")
        ;
    else if (unit == "pt")
        value = value * 4 / 3;
    else if (unit == "em" || unit == "rem")
        value *= em;
    else
        return false;
    // Bounded, so a page cannot ask for boxes larger than arithmetic holds.
    out = static_cast<int>(std::max(-10000.0, std::min(10000.0, value)));
    return true;
}

int FontSizeOfFontTag(const std::string& size, int parent) {
    // The seven HTML font sizes in pixels, for sizes 1 to 7.
    static const int kSizes[] = {10, 13, 16, 18, 24, 32, 48};
    if (size.empty()) return parent;
    int n = std::atoi(size.c_str());
    // A signed size is relative to the default size 3, so "+1" gives 4 and 18 pixels and "-2"
    // gives 1 and 10 pixels. Unsigned sizes are absolute. Results are clamped to 1..7, so "9"
    // gives 48 and unparseable text, read as 0, gives 10.
    if (size[0] == '+' || size[0] == '-') n += 3;
    return kSizes[std::max(1, std::min(7, n)) - 1];
}

void SetEdges(Edges& edges, const std::string& value, int em) {
    // Words that are neither a length nor "auto" are dropped before counting, so "4px bogus 8px"
    // acts as the two-value form.
    std::vector<std::string> words = Words(value);
    std::vector<int> v;
    for (const std::string& w : words) {
        int px = 0;
        // "auto" centres a box in browsers; here it is no margin.
        if (Lower(w) == "auto" || ParseLength(w, em, px)) v.push_back(px);
    }
    if (v.empty()) return;
    // Values follow the CSS shorthand order top, right, bottom, left. One value sets all sides;
    // two set vertical then horizontal; three set top, horizontal and bottom. Values past the
    // fourth are ignored.
    if (v.size() == 1) edges = {v[0], v[0], v[0], v[0]};
    if (v.size() == 2) edges = {v[0], v[1], v[0], v[1]};
    if (v.size() == 3) edges = {v[0], v[1], v[2], v[1]};
    if (v.size() >= 4) edges = {v[0], v[1], v[2], v[3]};
}

std::wstring FirstFamily(const std::string& value) {
    // Only the first family in the list is kept; its fallbacks are not tried.
    std::string first = Trim(Split(value, ',')[0]);
    // One quote is stripped from each end independently.
    if (!first.empty() && (first[0] == '"' || first[0] == '\'')) first = first.substr(1);
    if (!first.empty() && (first.back() == '"' || first.back() == '\'')) first.pop_back();
    std::string lower = Lower(first);
    if (OneOf(lower, {"monospace", "courier", "courier new"})) return L"Courier New";
    // Generic families and an empty name map to an empty family, which means the program's own
    // default.
    if (OneOf(lower, {"serif", "sans-serif", "inherit", ""})) return std::wstring();
    // Keeps the page's original case; only the comparisons above ignore case.
    return wingui::Utf8ToWide(first);
}

void ApplyBorder(ElementStyle& s, const std::string& value, int em) {
    // Each word is tried as a colour first, then as a length, then as a keyword. Words such as
    // "solid" or "dashed" change nothing, and a later word overrides an earlier one of the same
    // kind.
    for (const std::string& w : Words(value)) {
        int px = 0;
        COLORREF colour = ParseColour(w);
        if (colour != kNoColour)
            s.borderColour = colour;
        else if (ParseLength(w, em, px))
            s.border = {px, px, px, px};
        else if (Lower(w) == "none" || Lower(w) == "hidden")
            s.border = Edges();
        else if (Lower(w) == "thin")
            s.border = {1, 1, 1, 1};
    }
    // This applies only when no digit appears anywhere and "none" is absent, so "solid red" ends
    // with a 1-pixel border while "0 solid" keeps zero.
    if (s.border.top == 0 && value.find_first_of("0123456789") == std::string::npos &&
        Lower(value).find("none") == std::string::npos)
        s.border = {1, 1, 1, 1};  // "solid red": a medium border, drawn thin here
}

void ApplyDeclaration(ElementStyle& s, const ElementStyle& parent, const std::string& property,
                      const std::string& rawValue) {
    std::string value = Trim(rawValue);
    // !important is cut off and otherwise ignored, so it gives the declaration no priority over
    // later ones.
    size_t important = Lower(value).find("!important");
    if (important != std::string::npos) value = Trim(value.substr(0, important));
    // Keywords are compared lowercased, but colours and font-family get the trimmed original
    // value.
    std::string lower = Lower(value);
    int px = 0;
    if (property == "color") {
        COLORREF c = ParseColour(value);
        if (c != kNoColour) s.color = c;
    } else if (property == "background-color" || property == "background") {
        // For the background shorthand every word is tried as a colour and the last one that
        // parses wins; image and position words are ignored.
        for (const std::string& w : Words(value)) {
            COLORREF c = ParseColour(w);
            if (c != kNoColour) s.background = c;
        }
    } else if (property == "font-size") {
        // A percentage scales the parent's size, so 150% of 16 gives 24. Keywords map to fixed
        // sizes, and em lengths are taken relative to the parent's size rather than the element's
        // own.
        if (!lower.empty() && lower.back() == '%')
            s.fontSize = parent.fontSize * std::atoi(lower.c_str()) / 100;
        else if (lower == "small" || lower == "smaller")
            s.fontSize = 13;
        else if (lower == "large" || lower == "larger")
            s.fontSize = 18;
        else if (ParseLength(value, parent.fontSize, px))
            s.fontSize = px;
        // The clamp runs even when the value did not parse, keeping an inherited size within
        // 6..200.
        s.fontSize = std::max(6, std::min(200, s.fontSize));
    } else if (property == "font-weight") {
        // "normal" and "lighter" give false; numeric weights from 600 up, such as 700, give bold.
        s.bold = lower == "bold" || lower == "bolder" || std::atoi(lower.c_str()) >= 600;
    } else if (property == "font-style") {
        s.italic = lower == "italic" || lower == "oblique";
    } else if (property == "font-family") {
        s.family = FirstFamily(value);
    } else if (property == "text-decoration") {
        // Any value without the word, including "none", clears underline, even one inherited from
        // a link.
        s.underline = lower.find("underline") != std::string::npos;
    } else if (property == "text-align") {
        // Any value other than center or right, such as justify, gives left.
        s.align = lower == "center" ? TextAlign::Center : lower == "right" ? TextAlign::Right : TextAlign::Left;
    } else if (property == "display") {
        // Unknown values, including table display types, leave the display as the tag defaults set
        // it.
        if (lower == "none") s.display = Display::None;
        if (lower == "block") s.display = Display::Block;
        if (lower == "inline" || lower == "inline-block") s.display = Display::Inline;
        if (lower == "list-item") s.display = Display::ListItem;
    } else if (property == "margin") {
        // em lengths here and below use the element's own font size as set so far, so a font-size
        // earlier in the same block changes them.
        SetEdges(s.margin, value, s.fontSize);
    } else if (property == "padding") {
        SetEdges(s.padding, value, s.fontSize);
    } else if (property == "margin-top" || property == "margin-bottom" || property == "margin-left" ||
               property == "margin-right" || property == "padding-top" || property == "padding-bottom" ||
               property == "padding-left" || property == "padding-right") {
        // An unparseable value leaves the side untouched.
        if (!ParseLength(value, s.fontSize, px)) return;
        // The first letter picks margin or padding, and the text after the hyphen picks the side,
        // with right as the fallthrough.
        Edges& e = property[0] == 'm' ? s.margin : s.padding;
        std::string side = property.substr(property.find('-') + 1);
        (side == "top" ? e.top : side == "bottom" ? e.bottom : side == "left" ? e.left : e.right) = px;
    } else if (property == "border") {
        ApplyBorder(s, value, s.fontSize);
    } else if (property == "border-color") {
        COLORREF c = ParseColour(value);
        if (c != kNoColour) s.borderColour = c;
    } else if (property == "border-width") {
        SetEdges(s.border, value, s.fontSize);
    } else if (property == "width" || property == "height") {
        // Only width accepts a percentage, clamped to 0..100. A percentage height fails
        // ParseLength and is ignored, as is any negative length.
        if (!lower.empty() && lower.back() == '%' && property == "width")
            s.widthPercent = std::max(0, std::min(100, std::atoi(lower.c_str())));
        else if (ParseLength(value, s.fontSize, px) && px >= 0)
            (property == "width" ? s.width : s.height) = px;
    } else if (property == "white-space") {
        // Values such as nowrap or pre-line give false.
        s.preserveSpace = lower == "pre" || lower == "pre-wrap";
    } else if (property == "list-style-type" || property == "list-style") {
        // Any value that doesn't contain "decimal", including "none" or "square", counts as a
        // bullet list.
        s.bulletList = lower.find("decimal") == std::string::npos;
    }
}

void ApplyDeclarations(ElementStyle& s, const ElementStyle& parent, const std::string& block) {
    // Declarations without a colon are skipped. Property names are trimmed and lowercased before
    // matching, and values are passed raw.
    for (const std::string& declaration : Split(block, ';')) {
        size_t colon = declaration.find(':');
        if (colon == std::string::npos) continue;
        ApplyDeclaration(s, parent, Lower(Trim(declaration.substr(0, colon))), declaration.substr(colon + 1));
    }
}

// One compound selector: element name, id and classes, each optional.
struct Compound {
    // Names are stored lowercased; an empty tag matches any element.
    std::string tag, id;
    std::vector<std::string> classes;
};

// Limits the rules kept from one sheet; selectors past it are dropped.
const size_t kMaxRules = 500;
// Total element comparisons allowed for all selector matching in one document.
const size_t kMatchBudget = 20000000;

struct Rule {
    std::vector<Compound> path;  // descendant selector, outermost first
    // Ids count 100, classes 10 and tags 1, summed over the path, so "div.note #x" scores 1 + 10 +
    // 100 = 111.
    int specificity = 0;
    // The rule's position among kept rules at parse time.
    size_t order = 0;
    std::string declarations;
};

bool ParseCompound(const std::string& text, Compound& out) {
    size_t i = 0;
    auto name = [&] {
        size_t start = i;
        while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '-' || text[i] == '_'))
            ++i;
        return Lower(text.substr(start, i - start));
    };
    // A leading * is skipped, so "*" alone gives a compound with no constraints.
    if (i < text.size() && text[i] == '*') ++i;
    out.tag = name();
    while (i < text.size()) {
        char c = text[i++];
        // Class and id markers may appear in any order and repeat; a later id replaces an earlier
        // one.
        if (c == '.')
            out.classes.push_back(name());
        else if (c == '#')
            out.id = name();
        else
            return false;  // attribute selectors, pseudo-classes: not ours to match
    }
    return true;
}

std::vector<Rule> ParseSheet(const std::string& sheet) {
    std::string text;
    for (size_t i = 0; i < sheet.size();) {
        // Comments are removed before anything else; a comment without an end swallows the rest of
        // the sheet.
        if (sheet.compare(i, 2, "/*") == 0) {
            size_t end = sheet.find("*/", i + 2);
            i = end == std::string::npos ? sheet.size() : end + 2;
        } else {
            text += sheet[i++];
        }
    }
    std::vector<Rule> rules;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t open = text.find('{', pos);
        if (open == std::string::npos) break;
        // Everything from the previous block's end to the next { is the selector list.
        std::string selectors = Trim(text.substr(pos, open - pos));
        // The block ends at the first }, so nested braces inside an ordinary rule are not
        // understood. A missing } runs the block to the end of the sheet.
        size_t close = text.find('}', open);
        if (close == std::string::npos) close = text.size();
        if (!selectors.empty() && selectors[0] == '@') {
            // An at-rule's block holds rules of its own: skip it whole.
            int depth = 0;
            size_t i = open;
            // Without a matching }, i reaches the end and pos moves past it, which ends the parse.
            for (; i < text.size(); ++i) {
                if (text[i] == '{') ++depth;
                if (text[i] == '}' && --depth == 0) break;
            }
            pos = i + 1;
            continue;
        }
        std::string block = text.substr(open + 1, close - open - 1);
        // A comma-separated list yields one rule per selector, and each rule shares the same
        // declaration block.
        for (const std::string& selector : Split(selectors, ',')) {
            Rule rule;
            bool usable = !selector.empty();
            for (const std::string& part : Words(selector)) {
                Compound compound;
                // A child combinator or any compound with unsupported syntax discards the whole
                // selector, not only that part.
                if (part == ">" || !ParseCompound(part, compound)) {
                    usable = false;
                    break;
                }
                rule.specificity += (compound.id.empty() ? 0 : 100) + 10 * static_cast<int>(compound.classes.size()) +
                                    (compound.tag.empty() ? 0 : 1);
                rule.path.push_back(std::move(compound));
            }
            if (!usable || rule.path.empty()) continue;
            // Each rule is tried on every element: a sheet of thousands would
            // cost a hostile page's worth of time.
            if (rules.size() >= kMaxRules) break;
            rule.order = rules.size();
            rule.declarations = block;
            rules.push_back(std::move(rule));
        }
        pos = close + 1;
    }
    // Sorted stably by specificity alone, so equal scores keep sheet order. Rules are applied in
    // this order, so higher specificity lands last and wins, and among equal weights the later
    // rule in the sheet wins.
    std::stable_sort(rules.begin(), rules.end(),
                     [](const Rule& a, const Rule& b) { return a.specificity < b.specificity; });
    return rules;
}

bool Matches(const HtmlNode& node, const Compound& c) {
    // The tag is compared exactly as stored on the node, while id and class values are lowercased
    // before comparing.
    if (!c.tag.empty() && node.tag != c.tag) return false;
    if (!c.id.empty()) {
        const std::string* id = node.Find("id");
        if (!id || Lower(*id) != c.id) return false;
    }
    if (!c.classes.empty()) {
        const std::string* cls = node.Find("class");
        if (!cls) return false;
        // Every wanted class must be among the element's space-separated classes; extra classes
        // don't matter.
        std::vector<std::string> own = Words(Lower(*cls));
        for (const std::string& wanted : c.classes)
            if (std::find(own.begin(), own.end(), wanted) == own.end()) return false;
    }
    return true;
}

// `budget` counts the elements compared; at 0 nothing matches any more.
bool Matches(const HtmlDocument& doc, int index, const Rule& rule, size_t& budget) {
    if (budget == 0) return false;
    --budget;
    // The last compound must match the element itself.
    if (!Matches(doc.nodes[static_cast<size_t>(index)], rule.path.back())) return false;
    int ancestor = doc.nodes[static_cast<size_t>(index)].parent;
    // Walks the remaining compounds right to left, each time climbing to the nearest ancestor that
    // matches and then continuing above it. For "ul li a" on an a element, it finds the nearest li
    // above it, then a ul above that li. Taking the nearest ancestor never misses a match that a
    // farther one would give.
    for (size_t k = rule.path.size() - 1; k-- > 0;) {
        while (ancestor >= 0 && budget > 0 && !Matches(doc.nodes[static_cast<size_t>(ancestor)], rule.path[k])) {
            ancestor = doc.nodes[static_cast<size_t>(ancestor)].parent;
            --budget;
        }
        // Running out mid-walk counts as no match. Because the budget is shared, every later rule
        // and element then gets no sheet styles.
        if (budget == 0) return false;
        if (ancestor < 0) return false;
        ancestor = doc.nodes[static_cast<size_t>(ancestor)].parent;
    }
    return true;
}

void ApplyTagDefaults(ElementStyle& s, const ElementStyle& parent, const std::string& tag) {
    // Taken before headings change fontSize, so p, ul and pre margins use the inherited size.
    const int em = s.fontSize;
    // Elements not listed keep display Inline, the ElementStyle default, because display is not
    // copied from the parent.
    if (OneOf(tag, {"body", "div", "p", "ul", "ol", "dl", "dt", "dd", "h1", "h2", "h3", "h4", "h5", "h6", "pre", "blockquote",
                    "center", "form", "address", "section", "article", "header", "footer", "nav", "aside", "figure",
                    "hr", "thead", "tbody", "tfoot", "caption", "main"}))
        s.display = Display::Block;
    if (tag == "li") s.display = Display::ListItem;
    if (tag == "table") s.display = Display::Table;
    if (tag == "tr") s.display = Display::TableRow;
    if (tag == "td" || tag == "th") s.display = Display::TableCell;
    static const struct {
        const char* tag;
        int percent;  // of the parent's size
        int marginPercent;  // of the heading's own size
    } kHeadings[] = {{"h1", 200, 67}, {"h2", 150, 83}, {"h3", 117, 100},
                     {"h4", 100, 133}, {"h5", 83, 167}, {"h6", 67, 233}};
    for (const auto& h : kHeadings) {
        if (tag != h.tag) continue;
        // For h1 under a 16-pixel parent this gives size 32 and vertical margins of 32 * 67 / 100
        // = 21.
        s.fontSize = parent.fontSize * h.percent / 100;
        s.bold = true;
        int m = s.fontSize * h.marginPercent / 100;
        s.margin = {m, 0, m, 0};
    }
    if (tag == "p" || tag == "dl") s.margin = {em, 0, em, 0};
    if (tag == "ul" || tag == "ol") {
        // A list directly inside a list item gets no vertical margin.
        bool nested = parent.display == Display::ListItem;
        s.margin = nested ? Edges() : Edges{em, 0, em, 0};
        // Left padding of 40 pixels makes room for the markers.
        s.padding.left = 40;
        s.bulletList = tag == "ul";
    }
    if (tag == "dd") s.margin.left = 40;
    if (tag == "blockquote") s.margin = {em, 40, em, 40};
    if (tag == "pre") {
        s.preserveSpace = true;
        s.family = L"Courier New";
        s.margin = {em, 0, em, 0};
    }
    if (OneOf(tag, {"code", "tt", "kbd", "samp"})) s.family = L"Courier New";
    if (OneOf(tag, {"b", "strong", "th"})) s.bold = true;
    if (OneOf(tag, {"i", "em", "cite", "var", "address"})) s.italic = true;
    if (OneOf(tag, {"u", "ins"})) s.underline = true;
    if (tag == "th" || tag == "center" || tag == "caption") s.align = TextAlign::Center;
    // Sized relative to the parent like headings, so under 16 pixels small gives 13 and big gives
    // 19.
    if (tag == "small") s.fontSize = parent.fontSize * 83 / 100;
    if (tag == "big") s.fontSize = parent.fontSize * 120 / 100;
    if (tag == "hr") {
        s.border = {1, 1, 1, 1};
        s.margin = {em / 2, 0, em / 2, 0};
    }
}

void ApplyAttributes(ElementStyle& s, const ElementStyle& parent, const HtmlNode& node) {
    // Runs after tag defaults, so attributes override them, and before sheet rules, which override
    // attributes.
    const std::string& tag = node.tag;
    if (const std::string* v = node.Find("bgcolor")) {
        COLORREF c = ParseColour(*v);
        if (c != kNoColour) s.background = c;
    }
    if (tag == "body") {
        if (const std::string* v = node.Find("text")) {
            COLORREF c = ParseColour(*v);
            if (c != kNoColour) s.color = c;
        }
        // The body's 8-pixel margin is fixed here and replaces any tag default.
        s.margin = {8, 8, 8, 8};
    }
    // Only anchors with an href are coloured and underlined; named anchors keep the inherited
    // look.
    if (tag == "a" && node.Find("href")) {
        s.color = RGB(0, 0, 0xEE);
        s.underline = true;
    }
    if (tag == "font") {
        if (const std::string* v = node.Find("color")) {
            COLORREF c = ParseColour(*v);
            if (c != kNoColour) s.color = c;
        }
        // The parent's size matters only for an empty value; see FontSizeOfFontTag.
        if (const std::string* v = node.Find("size")) s.fontSize = FontSizeOfFontTag(*v, parent.fontSize);
        if (const std::string* v = node.Find("face")) s.family = FirstFamily(*v);
    }
    if (const std::string* v = node.Find("align")) {
        std::string a = Lower(*v);
        // On img and table, align does not set text alignment.
        if (tag != "img" && tag != "table")
            s.align = a == "center" ? TextAlign::Center : a == "right" ? TextAlign::Right : TextAlign::Left;
    }
    if (OneOf(tag, {"table", "td", "th", "img", "col"})) {
        int px = 0;
        if (const std::string* v = node.Find("width")) {
            // A trailing % gives a percentage width clamped to 0..100; otherwise the value is read
            // as a length and negatives are ignored.
            if (!v->empty() && v->back() == '%')
                s.widthPercent = std::max(0, std::min(100, std::atoi(v->c_str())));
            else if (ParseLength(*v, s.fontSize, px) && px >= 0)
                s.width = px;
        }
        if (const std::string* v = node.Find("height"))
            if (ParseLength(*v, s.fontSize, px) && px >= 0) s.height = px;
    }
    if (tag == "table") {
        int px = 0;
        // Tables default to 2 pixels of spacing and 1 of padding when the attributes are absent;
        // given values are clamped to 0..100.
        s.cellSpacing = 2;
        s.cellPadding = 1;
        if (const std::string* v = node.Find("cellspacing"))
            if (ParseLength(*v, s.fontSize, px)) s.cellSpacing = std::max(0, std::min(100, px));
        if (const std::string* v = node.Find("cellpadding"))
            if (ParseLength(*v, s.fontSize, px)) s.cellPadding = std::max(0, std::min(100, px));
        if (const std::string* v = node.Find("border")) {
            // A bare border attribute means 1 pixel. Numbers are clamped to 0..20, and non-numbers
            // read as 0.
            int width = v->empty() ? 1 : std::max(0, std::min(20, std::atoi(v->c_str())));
            s.border = {width, width, width, width};
        }
    }
    if (tag == "img")
        if (const std::string* v = node.Find("border")) {
            int width = std::max(0, std::min(20, std::atoi(v->c_str())));
            s.border = {width, width, width, width};
        }
    // The hidden attribute overrides tag defaults, but a later display declaration in the sheet or
    // style attribute can still show the element.
    if (node.Find("hidden")) s.display = Display::None;
}

}  // namespace

COLORREF ParseColour(const std::string& raw) {
    std::string text = Lower(Trim(raw));
    if (text.empty()) return kNoColour;
    // The # is optional, so "f00" also parses as hex.
    if (text[0] == '#') text = text.substr(1);
    bool hex = (text.size() == 3 || text.size() == 6) &&
               text.find_first_not_of("0123456789abcdef") == std::string::npos;
    if (hex) {
        unsigned long v = std::strtoul(text.c_str(), nullptr, 16);
        if (text.size() == 3)
            return RGB(((v >> 8) & 0xF) * 17, ((v >> 4) & 0xF) * 17, (v & 0xF) * 17);
        return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    }
    if (text.compare(0, 4, "rgb(") == 0 || text.compare(0, 5, "rgba(") == 0) {
        // The first three comma-separated parts are read with atoi and clamped to 0..255. An alpha
        // part is ignored, and "50%" reads as 50. Fewer than three parts gives kNoColour.
        std::string inside = text.substr(text.find('(') + 1);
        std::vector<std::string> parts = Split(inside.substr(0, inside.find(')')), ',');
        if (parts.size() < 3) return kNoColour;
        int c[3];
        for (int i = 0; i < 3; ++i) c[i] = std::max(0, std::min(255, std::atoi(parts[static_cast<size_t>(i)].c_str())));
        return RGB(c[0], c[1], c[2]);
    }
    // Text that is not hex, rgb() or a listed name gives kNoColour.
    for (const NamedColour& n : kColours)
        if (text == n.name) return n.colour;
    return kNoColour;
}

std::vector<ElementStyle> ComputeStyles(const HtmlDocument& doc) {
    // Parsed once per document; the same sorted rules are tried on every element.
    std::vector<Rule> rules = ParseSheet(doc.styleSheet);
    // Descendant selectors over deep nesting cost rules x elements x depth: a
    // hostile page's sheet stops applying once this many comparisons are spent.
    size_t budget = kMatchBudget;
    std::vector<ElementStyle> styles(doc.nodes.size());
    // Root nodes inherit from a default ElementStyle: black text, 16 pixels and no family.
    const ElementStyle initial;
    for (size_t i = 0; i < doc.nodes.size(); ++i) {
        const HtmlNode& node = doc.nodes[i];
        const ElementStyle& parent = node.parent >= 0 ? styles[static_cast<size_t>(node.parent)] : initial;
        ElementStyle& s = styles[i];
        // Only the inherited fields are copied. Background, margins, borders, sizes and display
        // start from ElementStyle's defaults for every node.
        s.color = parent.color;
        s.fontSize = parent.fontSize;
        s.bold = parent.bold;
        s.italic = parent.italic;
        s.underline = parent.underline;
        s.family = parent.family;
        s.align = parent.align;
        s.preserveSpace = parent.preserveSpace;
        s.bulletList = parent.bulletList;
        if (node.tag.empty()) continue;  // text: all it has is inherited
        ApplyTagDefaults(s, parent, node.tag);
        ApplyAttributes(s, parent, node);
        // Rules run in ascending specificity, so each matching rule can overwrite what an earlier
        // one set.
        for (const Rule& rule : rules)
            if (Matches(doc, static_cast<int>(i), rule, budget)) ApplyDeclarations(s, parent, rule.declarations);
        // The style attribute is applied last and overrides everything above. The parent's style
        // is passed so percentage font sizes can scale it.
        if (const std::string* inline_ = node.Find("style")) ApplyDeclarations(s, parent, *inline_);
    }
    return styles;
}

}  // namespace sunvale
