/*
 * Collects each a-with-href as text plus an absolute address in one pass over MarkupScanner's
 * tokens, without building a tree. A link opens at a start tag with href. The close lambda
 * finishes it at the next a tag of either kind, or at the end of input. Text runs, image alt text
 * and blanks for other tags accumulate in between. The first base with an href changes what later
 * links resolve against.
 */
#include "player/widgets/html_links.h"

#include "player/widgets/html_markup.h"
#include "player/widgets/web_address.h"

namespace sunvale {

std::vector<PageLink> ExtractLinks(const std::string& html, const std::string& pageUrl) {
    std::vector<PageLink> links;
    std::string base = pageUrl;
    bool baseSet = false;
    bool inLink = false;
    std::string href, text, run;
    // Resolves against the base in force when the link ends, not when it started.
    auto close = [&] {
        PageLink link;
        link.url = ResolveUrl(base, href);
        link.text = CollapseText(text);
        if (link.text.empty()) link.text = link.url;
        links.push_back(std::move(link));
        inLink = false;
    };
    MarkupScanner scanner(html);
    bool isTag = false;
    Tag tag;
    while (scanner.Next(isTag, run, tag)) {
        if (!isTag) {
            if (inLink) text += run;
            continue;
        }
        if (tag.name == "a") {
            if (inLink) close();
            // An end tag or an a without href closes the current link and opens none.
            const std::string* target = tag.closing ? nullptr : tag.Find("href");
            if (target) {
                inLink = true;
                href = *target;
                text.clear();
            }
        } else if (tag.name == "base" && !baseSet) {
            if (const std::string* target = tag.Find("href")) {
                // The base itself resolves against the page address, so a relative base works.
                base = ResolveUrl(pageUrl, *target);
                baseSet = true;
            }
        } else if (inLink) {
            if (tag.name == "img" && !tag.closing) {
                if (const std::string* alt = tag.Find("alt")) text += " " + *alt + " ";
            } else {
                // Tags that break lines (br, div, p ...) separate words.
                text += ' ';
            }
        }
    }
    if (inLink) close();
    return links;
}

}  // namespace sunvale
