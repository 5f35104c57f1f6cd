/*
 * Lays out a parsed HTML document for a given view width into a flat list of positioned items
 * (fills, text runs, pictures), plus link areas and boxes for ids. Layout computes DPI-scaled
 * styles once, then walks the tree from the body. Children groups inline children into runs that
 * become lines of atoms and hands block children to Box, which lays tables out through Rows,
 * Columns and Table. Table and cell widths come from Measure, which caches each node's narrowest
 * and widest content width. Fonts, their metrics and word widths are cached for the whole run.
 */
#include "player/widgets/page_layout.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <tuple>
#include <unordered_map>

#include "player/widgets/web_address.h"
#include "wingui/dpi.h"
#include "wingui/text.h"

namespace sunvale {

namespace {

// Caps both a table's column count and any colspan.
const int kMaxColumns = 100;
// Longer words break anywhere: a page-wide run of letters must neither run
// off the view nor cost one enormous text run.
const size_t kMaxWordLength = 24;

void ScaleEdges(Edges& e, UINT dpi) {
    e.top = wingui::ScaleForDpi(e.top, dpi);
    e.right = wingui::ScaleForDpi(e.right, dpi);
    e.bottom = wingui::ScaleForDpi(e.bottom, dpi);
    e.left = wingui::ScaleForDpi(e.left, dpi);
}

// A length left unset (-1) stays unset.
int ScaleSet(int value, UINT dpi) { return value < 0 ? value : wingui::ScaleForDpi(value, dpi); }

std::vector<ElementStyle> StylesForDpi(const HtmlDocument& doc, UINT dpi) {
    std::vector<ElementStyle> styles = ComputeStyles(doc);
    if (dpi == wingui::kBaseDpi) return styles;
    for (ElementStyle& s : styles) {
        s.fontSize = wingui::ScaleForDpi(s.fontSize, dpi);
        ScaleEdges(s.margin, dpi);
        ScaleEdges(s.padding, dpi);
        ScaleEdges(s.border, dpi);
        s.width = ScaleSet(s.width, dpi);
        s.height = ScaleSet(s.height, dpi);
        s.cellPadding = ScaleSet(s.cellPadding, dpi);
        s.cellSpacing = ScaleSet(s.cellSpacing, dpi);
    }
    return styles;
}

// The no-break space is treated as a blank here and collapses like one.
bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\f' || c == 0xA0; }

// Scripts written without blanks between words may break between any two
// characters.
bool BreaksAnywhere(wchar_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x3000 && c <= 0x303F);
}

// The smallest unit Lines places. A Text atom is one word, or a single character of a script that
// breaks anywhere; an Image atom is one picture with its border; a Break forces a new line. The
// widths and heights come from the font or the picture, and `rect` is set by Lines.
struct Atom {
    enum class Kind { Text, Image, Break };
    Kind kind = Kind::Text;
    std::wstring text;
    int font = -1;
    COLORREF colour = 0;
    int link = -1;
    int image = -1;
    int frame = 0;  // a picture's border
    bool blankBefore = false;  // a collapsed blank stands between it and the one before
    int width = 0, ascent = 0, height = 0, blankWidth = 0;
    RECT rect = {};  // once placed
};

// An element with an id and the range of atoms its content produced; RecordSpans unions their
// rectangles.
struct Span {
    int node;
    size_t first, last;  // atoms [first, last)
};

// `min` is the widest piece that cannot be broken; `max` is the width of the content laid on one
// line.
struct Extent {
    int min = 0, max = 0;
};

// Used once per LayOutPage and writes straight into `out_`. Items are appended in drawing order: a
// box's background placeholder first, then its content, then its frame.
class Layout {
public:
    // `rule_` is one pixel scaled to the DPI. The three per-node vectors are indexed by node, and
    // `hasBlock_` starts at -1, meaning not yet known.
    Layout(const HtmlDocument& doc, const std::string& pageUrl, TextMetrics& metrics, const ImageSizes& sizes,
           UINT dpi, PageLayout& out)
        : doc_(doc), styles_(StylesForDpi(doc, dpi)), metrics_(metrics), sizes_(sizes), out_(out), dpi_(dpi),
          rule_(wingui::ScaleForDpi(1, dpi)),
          extents_(doc.nodes.size()), measured_(doc.nodes.size(), false), hasBlock_(doc.nodes.size(), -1) {
        base_ = doc.baseUrl.empty() ? pageUrl : ResolveUrl(pageUrl, doc.baseUrl);
    }

    // Lays the body's children inside its margins, never narrower than zero. For a width of 800
    // and margins of 8, the content is 784 wide and starts at (8,8). The total height includes the
    // top and bottom margins.
    void Run(int width) {
        out_.width = width;
        // The body's background is the whole view's, as in browsers.
        const ElementStyle& body = Style(0);
        out_.background = body.background == kNoColour ? RGB(255, 255, 255) : body.background;
        const Edges& m = body.margin;
        int height = Children(0, m.left, m.top, std::max(0, width - m.left - m.right), -1);
        out_.height = height + m.top + m.bottom;
    }

private:
    const ElementStyle& Style(int node) const { return styles_[static_cast<size_t>(node)]; }
    const HtmlNode& Node(int node) const { return doc_.nodes[static_cast<size_t>(node)]; }

    bool IsBlockLevel(int node) const {
        Display d = Style(node).display;
        return d == Display::Block || d == Display::ListItem || d == Display::Table || d == Display::TableRow ||
               d == Display::TableCell;
    }

    // An inline element holding a block (a link around a division) is laid
    // out as a block itself.
    bool ActsAsBlock(int node) {
        if (Node(node).tag.empty()) return false;
        if (IsBlockLevel(node)) return true;
        int& known = hasBlock_[static_cast<size_t>(node)];
        if (known < 0) {
            known = 0;
            for (int child : Node(node).children)
                if (Style(child).display != Display::None && ActsAsBlock(child)) known = 1;
        }
        return known == 1;
    }

    // Each `<a>` with an href adds a new link entry, even for a repeated address. Without an href,
    // or for any other tag, the enclosing link stays in effect.
    int LinkOf(int node, int link) {
        const HtmlNode& n = Node(node);
        if (n.tag != "a") return link;
        const std::string* href = n.Find("href");
        if (!href) return link;
        PageLinkArea area;
        area.url = EncodeRequestUrl(ResolveUrl(base_, *href));
        out_.links.push_back(std::move(area));
        return static_cast<int>(out_.links.size()) - 1;
    }

    // Fonts, fontHeights_ and widths_ share one index. A new font has its ascent, height and blank
    // width measured once and gets an empty word-width cache.
    int FontIndex(const ElementStyle& s) {
        // Runs of text mostly share the font of the run before.
        if (lastFont_ >= 0) {
            const FontSpec& last = out_.fonts[static_cast<size_t>(lastFont_)];
            if (last.size == s.fontSize && last.bold == s.bold && last.italic == s.italic &&
                last.underline == s.underline && last.family == s.family)
                return lastFont_;
        }
        FontSpec font;
        font.family = s.family;
        font.size = s.fontSize;
        font.bold = s.bold;
        font.italic = s.italic;
        font.underline = s.underline;
        auto found = fontIndex_.find(font);
        if (found != fontIndex_.end()) return lastFont_ = found->second;
        int index = static_cast<int>(out_.fonts.size());
        out_.fonts.push_back(font);
        fontIndex_[font] = index;
        int ascent = 0, height = 0;
        metrics_.Heights(font, ascent, height);
        fontHeights_.push_back({ascent, height, metrics_.Width(font, L" ")});
        widths_.emplace_back();
        return lastFont_ = index;
    }

    // Caches the width of each word per font. Past 100000 entries for one font, new words are
    // measured every time instead of being stored.
    int WordWidth(int font, const std::wstring& word) {
        std::unordered_map<std::wstring, int>& widths = widths_[static_cast<size_t>(font)];
        auto found = widths.find(word);
        if (found != widths.end()) return found->second;
        int w = metrics_.Width(out_.fonts[static_cast<size_t>(font)], word);
        // A page of nothing but distinct words must not grow the cache without end.
        if (widths.size() < 100000) widths.emplace(word, w);
        return w;
    }

    void AddWord(std::vector<Atom>& atoms, const std::wstring& word, int font, COLORREF colour, int link,
                 bool blankBefore) {
        Atom a;
        a.text = word;
        a.font = font;
        a.colour = colour;
        a.link = link;
        a.blankBefore = blankBefore;
        a.width = WordWidth(font, word);
        a.ascent = fontHeights_[static_cast<size_t>(font)].ascent;
        a.height = fontHeights_[static_cast<size_t>(font)].height;
        a.blankWidth = fontHeights_[static_cast<size_t>(font)].blank;
        atoms.push_back(std::move(a));
    }

    // Splits text into word atoms. `pendingBlank` carries a collapsed blank across text nodes, so
    // "a <b>b</b>" keeps its blank, while blanks before the first atom of a run are dropped. With
    // preserved spaces, newlines become breaks and spaces stay inside the words.
    void TextAtoms(std::vector<Atom>& atoms, const std::wstring& text, const ElementStyle& s, int link,
                   bool& pendingBlank) {
        int font = FontIndex(s);
        std::wstring word;
        auto flush = [&] {
            if (word.empty()) return;
            AddWord(atoms, word, font, s.color, link, pendingBlank);
            pendingBlank = false;
            word.clear();
        };
        for (wchar_t c : text) {
            if (s.preserveSpace && c == L'\n') {
                flush();
                Atom br;
                br.kind = Atom::Kind::Break;
                atoms.push_back(br);
                continue;
            }
            if (!s.preserveSpace && IsBlank(c)) {
                flush();
                if (!atoms.empty() || !word.empty()) pendingBlank = true;
                continue;
            }
            // Only reached for CR and tab when spaces are preserved; they become spaces inside the
            // word.
            if (c == L'\r' || c == L'\t') c = L' ';
            // Each such character becomes an atom of its own, so Lines may break before any of
            // them; a pending blank attaches to that character.
            if (BreaksAnywhere(c)) {
                flush();
                word = c;
                flush();
                continue;
            }
            word += c;
            // Cuts long words into pieces with no blank between them, so lines can break inside
            // them; a run of 60 letters gives pieces of 24, 24 and 12.
            if (word.size() >= kMaxWordLength) {
                AddWord(atoms, word, font, s.color, link, pendingBlank);
                pendingBlank = false;
                word.clear();
            }
        }
        flush();
    }

    // Looks up the natural size by the resolved address and scales it to the DPI. An unknown
    // picture has a natural size of 0x0 and no image index, so only its frame is drawn. One set
    // dimension keeps the aspect ratio: a natural 200x100 with width 50 gives 50x25. Both sides
    // are capped at 10000, and each distinct address gets one index in `out_.images`.
    SIZE ImageSize(int node, int& image) {
        const HtmlNode& n = Node(node);
        const ElementStyle& s = Style(node);
        SIZE natural = {0, 0};
        image = -1;
        if (const std::string* src = n.Find("src")) {
            std::string url = EncodeRequestUrl(ResolveUrl(base_, *src));
            auto found = sizes_.find(url);
            if (found != sizes_.end()) {
                natural = {wingui::ScaleForDpi(found->second.cx, dpi_), wingui::ScaleForDpi(found->second.cy, dpi_)};
                auto known = imageIndex_.find(url);
                if (known == imageIndex_.end()) {
                    known = imageIndex_.emplace(url, static_cast<int>(out_.images.size())).first;
                    out_.images.push_back(url);
                }
                image = known->second;
            }
        }
        SIZE size = natural;
        if (s.width >= 0 && s.height >= 0) {
            size = {s.width, s.height};
        } else if (s.width >= 0) {
            size = {s.width, natural.cx ? static_cast<LONG>(static_cast<long long>(natural.cy) * s.width / natural.cx) : 0};
        } else if (s.height >= 0) {
            size = {natural.cy ? static_cast<LONG>(static_cast<long long>(natural.cx) * s.height / natural.cy) : 0, s.height};
        }
        size.cx = std::min<LONG>(size.cx, 10000);
        size.cy = std::min<LONG>(size.cy, 10000);
        return size;
    }

    // The atoms of inline content, depth first; spans remember which atoms
    // belong to elements with an id.
    void Atoms(int node, int link, std::vector<Atom>& atoms, std::vector<Span>& spans, bool& pendingBlank) {
        const HtmlNode& n = Node(node);
        const ElementStyle& s = Style(node);
        if (s.display == Display::None) return;
        if (n.tag.empty()) {
            TextAtoms(atoms, n.text, s, link, pendingBlank);
            return;
        }
        size_t first = atoms.size();
        link = LinkOf(node, link);
        if (n.tag == "br") {
            Atom br;
            br.kind = Atom::Kind::Break;
            atoms.push_back(br);
            // A break clears the pending blank, so the next line does not start with one.
            pendingBlank = false;
        } else if (n.tag == "img") {
            Atom a;
            a.kind = Atom::Kind::Image;
            SIZE size = ImageSize(node, a.image);
            a.width = size.cx + s.border.left + s.border.right;
            // A picture's ascent is its full height, so it sits on the baseline.
            a.height = a.ascent = size.cy + s.border.top + s.border.bottom;
            a.link = link;
            a.blankBefore = pendingBlank;
            // A bordered picture in a link is framed in the link's colour, as in browsers.
            a.colour = link >= 0 ? s.color : s.borderColour;
            // The frame uses the top border's width on all four sides.
            a.frame = s.border.top;
            pendingBlank = false;
            atoms.push_back(a);
        } else {
            for (int child : n.children) Atoms(child, link, atoms, spans, pendingBlank);
        }
        if (n.Find("id")) spans.push_back({node, first, atoms.size()});
    }

    // Lays out atoms in lines from y; returns the height used.
    int Lines(std::vector<Atom>& atoms, int x, int y, int width, TextAlign align) {
        size_t i = 0;
        int top = y;
        while (i < atoms.size()) {
            size_t start = i;
            int used = 0;
            for (; i < atoms.size(); ++i) {
                const Atom& a = atoms[i];
                if (a.kind == Atom::Kind::Break) break;
                int blank = i > start && a.blankBefore ? a.blankWidth : 0;
                if (i > start && used + blank + a.width > width) break;
                used += blank + a.width;
            }
            size_t end = i;
            int ascent = 0, descent = 0;
            for (size_t k = start; k < end; ++k) {
                ascent = std::max(ascent, atoms[k].ascent);
                descent = std::max(descent, atoms[k].height - atoms[k].ascent);
            }
            // A line holding only a break takes the first font's height, or 16 over 4 scaled to
            // the DPI when no font exists yet.
            if (end == start && i < atoms.size() && atoms[i].kind == Atom::Kind::Break) {
                // An empty line still takes the height of a line.
                ascent = fontHeights_.empty() ? wingui::ScaleForDpi(16, dpi_) : fontHeights_[0].ascent;
                descent = fontHeights_.empty() ? wingui::ScaleForDpi(4, dpi_)
                                               : fontHeights_[0].height - fontHeights_[0].ascent;
            }
            int lineX = x;
            // Centring shifts by half the unused width: a width of 300 with 200 used starts 50
            // further right.
            if (align == TextAlign::Center) lineX += std::max(0, (width - used) / 2);
            if (align == TextAlign::Right) lineX += std::max(0, width - used);
            int baseline = y + ascent;
            for (size_t k = start; k < end; ++k) {
                Atom& a = atoms[k];
                if (k > start && a.blankBefore) lineX += a.blankWidth;
                a.rect = {lineX, baseline - a.ascent, lineX + a.width, baseline - a.ascent + a.height};
                lineX += a.width;
            }
            y += ascent + descent;
            // Consumes the break so the next pass starts on a new line.
            if (i < atoms.size() && atoms[i].kind == Atom::Kind::Break) ++i;
        }
        return y - top;
    }

    // Joins a word to the previous text item only when that item ended with the previous atom, in
    // the same font, colour and line, and the word starts exactly where the item ends plus any
    // blank. A picture's frame is filled first, then the picture item is inset by the frame's
    // width.
    void EmitAtoms(const std::vector<Atom>& atoms) {
        lastTextAtom_ = static_cast<size_t>(-1);
        for (size_t k = 0; k < atoms.size(); ++k) {
            const Atom& a = atoms[k];
            if (a.kind == Atom::Kind::Break) continue;
            if (a.kind == Atom::Kind::Text) {
                // Words side by side in one font and colour are drawn as one run.
                PageItem* last = out_.items.empty() ? nullptr : &out_.items.back();
                bool joins = k > 0 && lastTextAtom_ == k - 1 && last && last->kind == PageItem::Kind::Text &&
                             last->font == a.font && last->colour == a.colour && last->rect.top == a.rect.top &&
                             last->rect.bottom == a.rect.bottom;
                if (joins && (a.blankBefore ? last->rect.right + a.blankWidth : last->rect.right) == a.rect.left) {
                    if (a.blankBefore) last->text += L' ';
                    last->text += a.text;
                    last->rect.right = a.rect.right;
                } else {
                    PageItem item;
                    item.kind = PageItem::Kind::Text;
                    item.rect = a.rect;
                    item.colour = a.colour;
                    item.font = a.font;
                    item.text = a.text;
                    out_.items.push_back(std::move(item));
                }
                lastTextAtom_ = k;
            } else {
                lastTextAtom_ = static_cast<size_t>(-1);
                int frame = a.frame;
                if (frame > 0) Frame(a.rect, {frame, frame, frame, frame}, a.colour);
                if (a.image >= 0) {
                    PageItem item;
                    item.kind = PageItem::Kind::Image;
                    item.rect = {a.rect.left + frame, a.rect.top + frame, a.rect.right - frame, a.rect.bottom - frame};
                    item.image = a.image;
                    out_.items.push_back(item);
                }
            }
            if (a.link < 0) continue;
            std::vector<RECT>& boxes = out_.links[static_cast<size_t>(a.link)].boxes;
            // Words of one link on one line make one area, blanks included.
            if (k > 0 && atoms[k - 1].link == a.link && atoms[k - 1].kind != Atom::Kind::Break && !boxes.empty() &&
                boxes.back().top == a.rect.top && boxes.back().right <= a.rect.left) {
                boxes.back().right = a.rect.right;
                boxes.back().bottom = std::max(boxes.back().bottom, a.rect.bottom);
            } else {
                boxes.push_back(a.rect);
            }
        }
    }

    // The box is seeded with the first atom's rectangle before the union. A span holding only
    // breaks records no box.
    void RecordSpans(const std::vector<Atom>& atoms, const std::vector<Span>& spans) {
        for (const Span& span : spans) {
            RECT box = {0, 0, 0, 0};
            bool any = false;
            for (size_t k = span.first; k < span.last; ++k) {
                if (atoms[k].kind == Atom::Kind::Break) continue;
                if (!any) box = atoms[k].rect;
                UnionRect(&box, &box, &atoms[k].rect);
                any = true;
            }
            if (any) out_.ids.emplace(*Node(span.node).Find("id"), box);
        }
    }

    // Returns 0 when the run produced no atoms, so Children leaves a pending margin for the next
    // block.
    int InlineRun(const std::vector<int>& run, int x, int y, int width, int link, TextAlign align) {
        std::vector<Atom> atoms;
        std::vector<Span> spans;
        bool pendingBlank = false;
        for (int node : run) Atoms(node, link, atoms, spans, pendingBlank);
        if (atoms.empty()) return 0;
        int height = Lines(atoms, x, y, width, align);
        EmitAtoms(atoms);
        RecordSpans(atoms, spans);
        return height;
    }

    // Reserves the item a background is drawn from before the content is laid out, and stays
    // kNoColour until the caller fills in the rectangle and colour. A table row without an element
    // leaves its placeholder unfilled.
    size_t Placeholder() {
        out_.items.emplace_back();
        out_.items.back().colour = kNoColour;
        return out_.items.size() - 1;
    }

    // Skips having no colour and empty rectangles, so a zero-width border adds no items.
    void Fill(const RECT& rect, COLORREF colour) {
        if (colour == kNoColour || rect.right <= rect.left || rect.bottom <= rect.top) return;
        PageItem item;
        item.rect = rect;
        item.colour = colour;
        out_.items.push_back(item);
    }

    // The top and bottom edges span the full width, and the sides fit between them, so no corner
    // is filled twice.
    void Frame(const RECT& r, const Edges& e, COLORREF colour) {
        Fill({r.left, r.top, r.right, r.top + e.top}, colour);
        Fill({r.left, r.bottom - e.bottom, r.right, r.bottom}, colour);
        Fill({r.left, r.top + e.top, r.left + e.left, r.bottom - e.bottom}, colour);
        Fill({r.right - e.right, r.top + e.top, r.right, r.bottom - e.bottom}, colour);
    }

    // The children of `node` in its content area; returns their height.
    int Children(int node, int x, int y, int width, int link) {
        int top = y;
        int pendingMargin = 0;
        std::vector<int> run;
        auto flushRun = [&] {
            if (run.empty()) return;
            int h = InlineRun(run, x, y + pendingMargin, width, link, Style(node).align);
            if (h > 0) {
                y += pendingMargin + h;
                pendingMargin = 0;
            }
            run.clear();
        };
        for (int child : Node(node).children) {
            const ElementStyle& s = Style(child);
            if (s.display == Display::None) continue;
            if (!ActsAsBlock(child)) {
                run.push_back(child);
                continue;
            }
            flushRun();
            // Vertical margins of neighbours collapse into the larger.
            int gap = std::max(pendingMargin, s.margin.top);
            int h = Box(child, x, y + gap, width, LinkOf(child, link));
            y += gap + h;
            pendingMargin = s.margin.bottom;
        }
        flushRun();
        return y - top + pendingMargin;
    }

    // A set width is the content width, to which padding and border are added. A percentage
    // applies to the available width with margins ignored. A table shrinks to its preferred width,
    // never below its minimum: with a minimum of 200, a preferred width of 500 and 400 available,
    // it gets 400.
    int BoxWidth(int node, int available) {
        const ElementStyle& s = Style(node);
        int frame = s.padding.left + s.padding.right + s.border.left + s.border.right;
        if (s.width >= 0) return s.width + frame;
        if (s.widthPercent >= 0) return available * s.widthPercent / 100;
        if (s.display == Display::Table) {
            Extent e = Measure(node);
            return std::min(std::max(e.min, e.max), std::max(e.min, available - s.margin.left - s.margin.right));
        }
        return std::max(0, available - s.margin.left - s.margin.right);
    }

    // A block box; its top margin is the caller's. Returns its border-box height.
    int Box(int node, int x, int y, int available, int link) {
        const ElementStyle& s = Style(node);
        int width = BoxWidth(node, available);
        int left = x + s.margin.left;
        if (s.display == Display::Table && Node(node).Find("align") && *Node(node).Find("align") == "center")
            left = x + std::max(0, (available - width) / 2);
        size_t background = Placeholder();
        int cx = left + s.border.left + s.padding.left;
        int cy = y + s.border.top + s.padding.top;
        int cw = std::max(0, width - s.border.left - s.border.right - s.padding.left - s.padding.right);
        size_t firstItem = out_.items.size();
        int content = 0;
        if (s.display == Display::Table)
            content = Table(node, cx, cy, cw, link);
        else if (Node(node).tag == "hr")
            content = 0;
        else
            content = Children(node, cx, cy, cw, link);
        if (s.display == Display::ListItem) Marker(node, cx, cy, firstItem);
        int height = s.border.top + s.padding.top + content + s.padding.bottom + s.border.bottom;
        if (s.height >= 0) height = std::max(height, s.height);
        RECT box = {left, y, left + width, y + height};
        out_.items[background].rect = box;
        out_.items[background].colour = s.background;
        // A rule has no content; it draws only its border, in grey.
        COLORREF frameColour = Node(node).tag == "hr" ? RGB(160, 160, 160) : s.borderColour;
        Frame(box, s.border, frameColour);
        if (const std::string* id = Node(node).Find("id")) out_.ids.emplace(*id, box);
        return height;
    }

    // Numbers an ordered item by counting the `li` siblings before it. The marker sits to the left
    // of the content area with a scaled gap of 6, level with the top of the item's first text run,
    // or with the content top when it has none.
    void Marker(int node, int x, int y, size_t firstItem) {
        const ElementStyle& s = Style(node);
        std::wstring text = L"\x2022";
        if (!s.bulletList) {
            int number = 1;
            const HtmlNode& list = Node(Node(node).parent);
            for (int sibling : list.children) {
                if (sibling == node) break;
                if (Node(sibling).tag == "li") ++number;
            }
            text = std::to_wstring(number) + L".";
        }
        int font = FontIndex(s);
        int width = WordWidth(font, text);
        // On the baseline of the item's first line of text.
        int top = y;
        for (size_t k = firstItem; k < out_.items.size(); ++k)
            if (out_.items[k].kind == PageItem::Kind::Text) {
                top = out_.items[k].rect.top;
                break;
            }
        PageItem item;
        item.kind = PageItem::Kind::Text;
        item.font = font;
        item.colour = s.color;
        item.text = text;
        int height = fontHeights_[static_cast<size_t>(font)].height;
        int gap = wingui::ScaleForDpi(6, dpi_);
        item.rect = {x - width - gap, top, x - gap, top + height};
        out_.items.push_back(item);
    }

    // The rows of a table, each a list of cells; captions apart.
    void Rows(int table, std::vector<std::vector<int>>& rows, std::vector<int>& captions) {
        std::vector<int> loose;  // cells outside any row make one of their own
        auto endLoose = [&] {
            if (!loose.empty()) rows.push_back(loose);
            loose.clear();
        };
        for (int child : Node(table).children) {
            const std::string& tag = Node(child).tag;
            if (Style(child).display == Display::None) continue;
            if (tag == "tr") {
                endLoose();
                std::vector<int> cells;
                for (int cell : Node(child).children)
                    if ((Node(cell).tag == "td" || Node(cell).tag == "th") && Style(cell).display != Display::None)
                        cells.push_back(cell);
                rows.push_back(cells);
                rows.back().insert(rows.back().begin(), child);  // the row itself first
            } else if (tag == "thead" || tag == "tbody" || tag == "tfoot") {
                endLoose();
                Rows(child, rows, captions);
            } else if (tag == "td" || tag == "th") {
                if (loose.empty()) loose.push_back(-1);
                loose.push_back(child);
            } else if (tag == "caption") {
                captions.push_back(child);
            }
        }
        endLoose();
    }

    int ColSpan(int cell) const {
        const std::string* v = Node(cell).Find("colspan");
        // A value that is not a number gives 0 and ends up as 1; values are clamped to the column
        // cap.
        int span = v ? std::atoi(v->c_str()) : 1;
        return std::max(1, std::min(kMaxColumns, span));
    }

    // Returns -1 when the cell sets its own padding; otherwise the table's cellpadding, never
    // negative, applies to all four sides.
    int CellPadding(int table, int cell) const {
        const Edges& own = Style(cell).padding;
        if (own.top || own.left || own.right || own.bottom) return -1;
        return std::max(0, Style(table).cellPadding);
    }

    // The horizontal space a cell adds around its content. In a bordered table each side gets
    // `rule_`, whatever the cell's own border.
    int CellFrame(int table, int cell) const {
        int pad = CellPadding(table, cell);
        const ElementStyle& s = Style(cell);
        int border = Style(table).border.left > 0 ? rule_ : s.border.left;
        return 2 * border + (pad >= 0 ? 2 * pad : s.padding.left + s.padding.right);
    }

    // Minimum and preferred widths of the columns.
    void Columns(int table, const std::vector<std::vector<int>>& rows, std::vector<Extent>& columns) {
        for (const std::vector<int>& row : rows) {
            int column = 0;
            for (size_t k = 1; k < row.size() && column < kMaxColumns; ++k) {
                int cell = row[k];
                int span = ColSpan(cell);
                if (column + span > static_cast<int>(columns.size()))
                    columns.resize(static_cast<size_t>(std::min(kMaxColumns, column + span)));
                Extent e = Measure(cell);
                int frame = CellFrame(table, cell);
                e.min += frame;
                e.max += frame;
                if (Style(cell).width >= 0) e.max = std::max(e.min, Style(cell).width + frame);
                // Clamps the span where the column cap cut the table short.
                int n = std::min(span, static_cast<int>(columns.size()) - column);
                for (int c = column; c < column + n; ++c) {
                    columns[static_cast<size_t>(c)].min = std::max(columns[static_cast<size_t>(c)].min, e.min / n);
                    columns[static_cast<size_t>(c)].max = std::max(columns[static_cast<size_t>(c)].max, e.max / n);
                }
                column += span;
            }
        }
    }

    // Captions go above the rows. Columns get their preferred widths when those fit, stretched in
    // proportion for a table with a set width, or their minimums when even those do not fit.
    // Between the two they interpolate: minimum 50, preferred 150, sums 200 and 600 and 400
    // available give 50 + 200*100/400 = 100.
    int Table(int table, int x, int y, int width, int link) {
        const ElementStyle& ts = Style(table);
        int spacing = std::max(0, ts.cellSpacing);
        std::vector<std::vector<int>> rows;
        std::vector<int> captions;
        Rows(table, rows, captions);
        int top = y;
        for (int caption : captions) y += Box(caption, x, y, width, link);
        std::vector<Extent> columns;
        Columns(table, rows, columns);
        if (columns.empty()) return y - top;
        int n = static_cast<int>(columns.size());
        // Spacing lies between the columns and at both outer edges: n+1 gaps.
        int available = std::max(0, width - spacing * (n + 1));
        long long sumMin = 0, sumMax = 0;
        for (const Extent& e : columns) {
            sumMin += e.min;
            sumMax += std::max(e.min, e.max);
        }
        bool fixedWidth = ts.width >= 0 || ts.widthPercent >= 0;
        std::vector<int> widths(static_cast<size_t>(n));
        for (int c = 0; c < n; ++c) {
            const Extent& e = columns[static_cast<size_t>(c)];
            int mx = std::max(e.min, e.max);
            if (sumMax <= available)
                widths[static_cast<size_t>(c)] =
                    fixedWidth && sumMax > 0 ? static_cast<int>(mx + (available - sumMax) * mx / sumMax) : mx;
            else if (sumMin >= available)
                widths[static_cast<size_t>(c)] = e.min;
            else
                widths[static_cast<size_t>(c)] =
                    e.min + static_cast<int>((available - sumMin) * (mx - e.min) / std::max(1LL, sumMax - sumMin));
        }
        y += spacing;
        for (const std::vector<int>& row : rows) {
            // Reserved before the cells, so the row's background is drawn beneath theirs.
            size_t rowBackground = Placeholder();
            int rowNode = row[0];
            int rowLink = rowNode >= 0 ? LinkOf(rowNode, link) : link;
            int column = 0, cx = x + spacing, rowHeight = 0;
            struct Placed {
                int cell;
                size_t background;
                RECT box;
            };
            std::vector<Placed> placed;
            for (size_t k = 1; k < row.size() && column < n; ++k) {
                int cell = row[k];
                int span = std::min(ColSpan(cell), n - column);
                int cw = 0;
                for (int c = column; c < column + span; ++c) cw += widths[static_cast<size_t>(c)];
                cw += spacing * (span - 1);
                const ElementStyle& s = Style(cell);
                int border = ts.border.left > 0 ? rule_ : s.border.left;
                int pad = CellPadding(table, cell);
                Edges padding = pad >= 0 ? Edges{pad, pad, pad, pad} : s.padding;
                size_t background = Placeholder();
                // A cell's content is laid out before the row height is known. Its background and
                // frame are added afterwards, so every cell in the row stretches to the tallest
                // one.
                int inner = Children(cell, cx + border + padding.left, y + border + padding.top,
                                     std::max(0, cw - 2 * border - padding.left - padding.right),
                                     LinkOf(cell, rowLink));
                int h = inner + 2 * border + padding.top + padding.bottom;
                if (s.height >= 0) h = std::max(h, s.height);
                rowHeight = std::max(rowHeight, h);
                placed.push_back({cell, background, {cx, y, cx + cw, y}});
                cx += cw + spacing;
                column += span;
            }
            for (Placed& p : placed) {
                p.box.bottom = y + rowHeight;
                out_.items[p.background].rect = p.box;
                out_.items[p.background].colour = Style(p.cell).background;
                int border = ts.border.left > 0 ? rule_ : Style(p.cell).border.left;
                // A bordered table frames each cell with `rule_` in the table's border colour;
                // otherwise a cell's left border width is used on all four sides, in the cell's
                // own colour.
                if (border > 0) Frame(p.box, {border, border, border, border}, ts.border.left > 0 ? ts.borderColour : Style(p.cell).borderColour);
                if (const std::string* id = Node(p.cell).Find("id")) out_.ids.emplace(*id, p.box);
            }
            if (rowNode >= 0) {
                // A row's background spans the table's full content width, spacing included.
                out_.items[rowBackground].rect = {x, y, x + width, y + rowHeight};
                out_.items[rowBackground].colour = Style(rowNode).background;
            }
            y += rowHeight + spacing;
        }
        return y - top;
    }

    // Narrowest and widest useful widths of a box's content plus its frame.
    Extent Measure(int node) {
        size_t i = static_cast<size_t>(node);
        if (measured_[i]) return extents_[i];
        measured_[i] = true;  // a cycle cannot happen, but a revisit must not recurse
        const ElementStyle& s = Style(node);
        Extent e;
        if (s.display == Display::Table) {
            std::vector<std::vector<int>> rows;
            std::vector<int> captions;
            Rows(node, rows, captions);
            std::vector<Extent> columns;
            Columns(node, rows, columns);
            int spacing = std::max(0, s.cellSpacing) * (static_cast<int>(columns.size()) + 1);
            for (const Extent& c : columns) {
                e.min += c.min;
                e.max += std::max(c.min, c.max);
            }
            e.min += spacing;
            e.max += spacing;
        } else {
            std::vector<int> run;
            auto flushRun = [&] {
                if (run.empty()) return;
                std::vector<Atom> atoms;
                std::vector<Span> spans;
                bool pendingBlank = false;
                size_t links = out_.links.size();
                for (int n : run) Atoms(n, -1, atoms, spans, pendingBlank);
                // Atoms appends link entries through LinkOf; truncating back keeps the link
                // indices of the real layout dense.
                out_.links.resize(links);  // measuring makes no links
                int line = 0;
                for (size_t k = 0; k < atoms.size(); ++k) {
                    const Atom& a = atoms[k];
                    if (a.kind == Atom::Kind::Break) {
                        line = 0;
                        continue;
                    }
                    e.min = std::max(e.min, a.width);
                    line += (k > 0 && a.blankBefore ? a.blankWidth : 0) + a.width;
                    e.max = std::max(e.max, line);
                }
                run.clear();
            };
            for (int child : Node(node).children) {
                const ElementStyle& cs = Style(child);
                if (cs.display == Display::None) continue;
                if (!ActsAsBlock(child)) {
                    run.push_back(child);
                    continue;
                }
                flushRun();
                Extent c = Measure(child);
                int margins = cs.margin.left + cs.margin.right;
                e.min = std::max(e.min, c.min + margins);
                e.max = std::max(e.max, c.max + margins);
            }
            flushRun();
        }
        int frame = s.padding.left + s.padding.right + s.border.left + s.border.right;
        // Columns adds a cell's frame itself through CellFrame, so it is not counted twice here.
        if (s.display == Display::TableCell) frame = 0;  // the table adds the cell's frame
        if (s.width >= 0 && s.display != Display::TableCell) e.min = e.max = s.width;
        e.min += frame;
        e.max += frame;
        extents_[i] = e;
        return e;
    }

    struct FontHeights {
        int ascent, height, blank;
    };

    const HtmlDocument& doc_;
    std::vector<ElementStyle> styles_;
    TextMetrics& metrics_;
    const ImageSizes& sizes_;
    PageLayout& out_;
    UINT dpi_;
    int rule_;  // the line a bordered table draws around each cell
    std::string base_;
    std::vector<Extent> extents_;
    std::vector<bool> measured_;
    std::vector<int> hasBlock_;
    // Maps each font spec to its index in `out_.fonts`, ordered by FontSpec::operator<.
    std::map<FontSpec, int> fontIndex_;
    std::vector<FontHeights> fontHeights_;
    std::map<std::string, int> imageIndex_;
    std::vector<std::unordered_map<std::wstring, int>> widths_;  // by font
    int lastFont_ = -1;
    size_t lastTextAtom_ = static_cast<size_t>(-1);  // the atom the last text item ends with
};

}  // namespace

// Orders specs lexicographically by family, size, bold, italic and underline, as the map needs.
bool FontSpec::operator<(const FontSpec& o) const {
    return std::tie(family, size, bold, italic, underline) < std::tie(o.family, o.size, o.bold, o.italic, o.underline);
}

// Resolves addresses exactly as ImageSize does, so sizes fetched for these addresses are found
// during layout. Duplicates are dropped, and first appearance decides the order.
std::vector<std::string> PageImageAddresses(const HtmlDocument& doc, const std::string& pageUrl) {
    std::string base = doc.baseUrl.empty() ? pageUrl : ResolveUrl(pageUrl, doc.baseUrl);
    std::vector<std::string> urls;
    for (const HtmlNode& node : doc.nodes) {
        if (node.tag != "img") continue;
        const std::string* src = node.Find("src");
        if (!src) continue;
        std::string url = EncodeRequestUrl(ResolveUrl(base, *src));
        if (std::find(urls.begin(), urls.end(), url) == urls.end()) urls.push_back(url);
    }
    return urls;
}

// Builds a fresh PageLayout for each call; the Layout object fills it and is then discarded.
PageLayout LayOutPage(const HtmlDocument& doc, const std::string& pageUrl, int width, TextMetrics& metrics,
                      const ImageSizes& imageSizes, UINT dpi) {
    PageLayout out;
    Layout layout(doc, pageUrl, metrics, imageSizes, dpi, out);
    layout.Run(width);
    return out;
}

}  // namespace sunvale
