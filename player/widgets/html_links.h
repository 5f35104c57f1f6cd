// What the record page shows of an HTML page: its links, in page order.
#pragma once
#include <string>
#include <vector>

namespace sunvale {

struct PageLink {
    std::string text;  // UTF-8, entities decoded, white space collapsed
    std::string url;   // absolute, resolved against the page (or its <base>)
};

// Every <a href> of `html` (UTF-8) in page order. Markup as broken as pages
// are met with: unclosed links end at the next link or the page's end,
// comments and the insides of script, style and title are no
// text. A link with no
// text shows its address.
std::vector<PageLink> ExtractLinks(const std::string& html, const std::string& pageUrl);

// Character references (&amp; &#20013; &#x4E2D; and the common names) turned
// into UTF-8; anything that is not one is left as written.
std::string DecodeHtmlEntities(const std::string& text);

enum class PageCharset { Utf8, Gbk };

// GBK when a <meta> near the top names GBK, GB2312 or GB18030 (the page's
// reply header is not available to the view); UTF-8 otherwise.
PageCharset DetectPageCharset(const std::string& html);

// A body a browser would show as a page: text whose first non-blank character
// opens markup. Records and other files are left alone.
bool LooksLikeHtml(const std::string& body);

}  // namespace sunvale
