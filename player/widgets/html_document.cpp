/*
 * Builds an HtmlDocument's flat node vector from the stream of tokens that MarkupScanner yields,
 * repairing unclosed markup roughly the way browsers do. ParseHtml hands each text run, start tag
 * and end tag to a TreeBuilder. The builder keeps a stack of open element indices, with the body
 * at index 0 always at the bottom, and appends every new node under the element on top. Before a
 * start tag is added, it implicitly closes paragraphs, list items, cells, rows and links that
 * cannot hold it, and each of these searches stops at a table or cell boundary. The element and
 * depth limits set doc.cut, and reaching the element limit stops parsing.
 */
#include "player/widgets/html_document.h"

#include <initializer_list>

#include "wingui/text.h"

namespace sunvale {

namespace {

// Exact comparison with each entry; callers pass names the scanner has already lowered.
bool OneOf(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

// Elements with no content: they are appended but never pushed, so text after a br goes to the
// br's parent.
bool IsVoid(const std::string& name) {
    return OneOf(name, {"br", "img", "hr", "meta", "link", "input", "base", "col", "area", "wbr", "source",
                        "param", "embed", "track"});
}

// Elements whose start ends an open paragraph, as in browsers.
bool ClosesParagraph(const std::string& name) {
    return OneOf(name, {"p", "div", "ul", "ol", "dl", "li", "dt", "dd", "table", "h1", "h2", "h3", "h4", "h5", "h6",
                        "pre", "blockquote", "hr", "center", "form", "address", "section", "article", "header",
                        "footer", "nav", "aside", "figure"});
}

class TreeBuilder {
public:
    TreeBuilder(HtmlDocument& doc, const HtmlLimits& limits) : doc_(doc), limits_(limits) {
        // The body is the root: every page has one, written or not.
        doc_.nodes.emplace_back();
        doc_.nodes[0].tag = "body";
        // Close and CloseWithin stop above this entry, so open_ is never empty and open_.back() is
        // always valid.
        open_.push_back(0);
    }

    void Text(const std::string& raw) {
        if (raw.empty()) return;
        int current = open_.back();
        HtmlNode& parent = doc_.nodes[static_cast<size_t>(current)];
        std::wstring text = wingui::Utf8ToWide(DecodeHtmlEntities(raw));
        // Runs split by a skipped tag or a stray "<" merge into the previous text node. Example:
        // "a < b" scans as "a ", "<", " b" and becomes one node "a < b".
        if (!parent.children.empty()) {
            HtmlNode& last = doc_.nodes[static_cast<size_t>(parent.children.back())];
            if (last.tag.empty()) {
                last.text += text;
                return;
            }
        }
        // Text is no element: runs of it stand between elements, so they are
        // bounded by the elements' bound.
        HtmlNode node;
        node.text = std::move(text);
        Append(std::move(node));
    }

    bool Open(Tag& tag) {
        const std::string& name = tag.name;
        // Style content arrives in rawText, not as a text run. Style is also in the skip list
        // below, so it adds to the sheet but makes no node.
        if (name == "style") doc_.styleSheet += tag.rawText + "\n";
        // Only the first base that has an href counts.
        if (name == "base" && doc_.baseUrl.empty())
            if (const std::string* href = tag.Find("href")) doc_.baseUrl = *href;
        if (name == "body" || name == "html") {
            // Their attributes (colours, style) are the root's.
            std::vector<Attribute>& root = doc_.nodes[0].attributes;
            // A name already on the root is kept, so the first one written wins; html comes before
            // body in page order.
            for (Attribute& a : tag.attributes)
                if (!doc_.nodes[0].Find(a.name.c_str())) root.push_back(std::move(a));
            return true;
        }
        // These make no node. Because they are never pushed, their end tags find no match in Close
        // and are ignored.
        if (OneOf(name, {"script", "style", "title", "textarea", "meta", "link", "base", "head", "template",
                         "noscript"}))
            return true;
        // Example: in "<p>a<ul>" the ul closes the p and becomes its sibling. In
        // "<p><table><tr><td><div>" the search meets td first, so the outer p stays open.
        if (ClosesParagraph(name)) CloseWithin("p", {"table", "td", "th", "li", "div", "blockquote"});
        if (name == "li") CloseWithin("li", {"ul", "ol", "table"});
        if (name == "dt" || name == "dd") {
            CloseWithin("dt", {"dl", "table"});
            CloseWithin("dd", {"dl", "table"});
        }
        if (name == "tr") {
            CloseWithin("td", {"table", "tr"});
            CloseWithin("th", {"table", "tr"});
            CloseWithin("tr", {"table"});
        }
        if (name == "td" || name == "th") {
            CloseWithin("td", {"table", "tr"});
            CloseWithin("th", {"table", "tr"});
        }
        // A new a ends an unclosed one, so links do not nest within the same table cell.
        if (name == "a") CloseWithin("a", {"table", "td", "th"});
        if (OneOf(name, {"thead", "tbody", "tfoot"})) {
            CloseWithin("tr", {"table"});
            for (const char* section : {"thead", "tbody", "tfoot"}) CloseWithin(section, {"table"});
        }
        // Checked after the implicit closes, and only for elements that make a node. When the
        // limit is full, false ends ParseHtml's loop.
        if (!Room()) return false;
        HtmlNode node;
        node.tag = name;
        node.attributes = std::move(tag.attributes);
        int index = Append(std::move(node));
        ++elements_;
        // open_ counts the body, so it can reach maxDepth + 1 entries before nested elements stop
        // being pushed.
        if (!IsVoid(name)) {
            if (open_.size() > limits_.maxDepth)
                doc_.cut = true;  // its content goes to the deepest element kept
            else
                open_.push_back(index);
        }
        return true;
    }

    void Close(const std::string& name) {
        // The nearest open element of that name, not past the table or cell
        // it sits in: a stray end tag inside a cell cannot end the table.
        for (size_t i = open_.size(); i-- > 1;) {
            const std::string& open = doc_.nodes[static_cast<size_t>(open_[i])].tag;
            if (open == name) {
                open_.resize(i);
                return;
            }
            if (OneOf(open, {"table", "td", "th"}) && name != "table") return;
        }
    }

private:
    bool Room() {
        if (elements_ < limits_.maxElements) return true;
        doc_.cut = true;
        return false;
    }

    // push_back may reallocate nodes, so no HtmlNode reference taken before this call is valid
    // after it.
    int Append(HtmlNode node) {
        int parent = open_.back();
        node.parent = parent;
        int index = static_cast<int>(doc_.nodes.size());
        doc_.nodes.push_back(std::move(node));
        doc_.nodes[static_cast<size_t>(parent)].children.push_back(index);
        return index;
    }

    // Closes the nearest open `name` unless one of `boundaries` comes first.
    void CloseWithin(const char* name, std::initializer_list<const char*> boundaries) {
        // The name is tested before the boundaries, so a boundary element can itself be the one
        // closed, as for a tr inside a table.
        for (size_t i = open_.size(); i-- > 1;) {
            const std::string& open = doc_.nodes[static_cast<size_t>(open_[i])].tag;
            if (open == name) {
                open_.resize(i);
                return;
            }
            if (OneOf(open, boundaries)) return;
        }
    }

    HtmlDocument& doc_;
    const HtmlLimits& limits_;
    // Indices into doc_.nodes, outermost first.
    std::vector<int> open_;
    // Counts element nodes only; text nodes are not counted.
    size_t elements_ = 0;
};

}  // namespace

// With a repeated name the first one wins; `attribute` must be lower case to match.
const std::string* HtmlNode::Find(const char* attribute) const {
    for (const Attribute& a : attributes)
        if (a.name == attribute) return &a.value;
    return nullptr;
}

// The builder holds a reference to doc, so it must not outlive this call. When the element limit
// is reached the loop ends early, and the tree built so far is returned with cut set.
HtmlDocument ParseHtml(const std::string& html, const HtmlLimits& limits) {
    HtmlDocument doc;
    TreeBuilder builder(doc, limits);
    MarkupScanner scanner(html);
    bool isTag = false;
    std::string text;
    Tag tag;
    while (scanner.Next(isTag, text, tag)) {
        bool more = true;
        if (!isTag)
            builder.Text(text);
        else if (tag.closing)
            builder.Close(tag.name);
        else
            more = builder.Open(tag);
        if (!more) break;
    }
    return doc;
}

}  // namespace sunvale
