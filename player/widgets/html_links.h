// The links of an HTML page as a plain list, in page order: what the record
// page showed before it drew pages, kept as the yardstick its drawing is
// measured against.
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
// comments and the insides of script, style and title are no text. A link
// with no text shows its address.
std::vector<PageLink> ExtractLinks(const std::string& html, const std::string& pageUrl);

}  // namespace sunvale
