// HTML as markup: tags and text in page order, character references, and
// what a page says about itself (its code page, whether it is a page at all).
#pragma once
#include <string>
#include <vector>

namespace sunvale {

struct Attribute {
    std::string name, value;  // name in lower case; value with references decoded
};

struct Tag {
    std::string name;  // lower case
    bool closing = false;
    std::vector<Attribute> attributes;
    std::string rawText;  // the content of script, style, title and textarea, as written

    const std::string* Find(const char* attribute) const;
};

// Walks markup: text runs and tags, in order. Comments and declarations are
// skipped; script, style, title and textarea hold no tags, only raw text.
class MarkupScanner {
public:
    explicit MarkupScanner(const std::string& html) : html_(html) {}

    // Returns false at the end. Otherwise either `text` is a run of text
    // (isTag false) or `tag` holds the next tag.
    bool Next(bool& isTag, std::string& text, Tag& tag);

private:
    void ParseAttributes(size_t i, Tag& tag);
    void TakeRawText(Tag& tag);

    const std::string& html_;
    size_t pos_ = 0;
};

// Character references (&amp; &#20013; &#x4E2D; and the common names) turned
// into UTF-8; anything that is not one is left as written.
std::string DecodeHtmlEntities(const std::string& text);

// Entities decoded, runs of white space (a no-break space included) as one
// blank, none at either end.
std::string CollapseText(const std::string& raw);

enum class PageCharset { Unstated, Utf8, Gbk };

// What a <meta> near the top declares: GBK for GBK, GB2312 or GB18030,
// UTF-8 for any other name, Unstated without one.
PageCharset DetectPageCharset(const std::string& html);

// What a reply's Content-Type names ("text/html; charset=gbk"): GBK for GBK,
// GB2312 or GB18030, UTF-8 for UTF-8, Unstated for no charset or another one.
PageCharset CharsetOfContentType(const std::string& contentType);

// A body a browser would show as a page: text whose first non-blank character
// opens markup. Records and other files are left alone.
bool LooksLikeHtml(const std::string& body);

}  // namespace sunvale
