// What reading a record page costs on the user-interface thread: the links of
// pages of 1 000 to 100 000 links, as the view extracts and escapes them when
// a page arrives. Prints figures only.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "player/widgets/html_links.h"
#include "player/widgets/web_address.h"

using namespace sunvale;

namespace {

// A page as a record site writes it: a list of links with markup inside.
std::string Page(int links) {
    std::string html = u8"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>录像</title></head><body><ul>\n";
    for (int i = 0; i < links; ++i)
        html += u8"<li class=\"rec\"><a href=\"records/第" + std::to_string(i) + u8"场 决赛.dmhw\" title=\"x &amp; y\">"
                u8"<b>第" + std::to_string(i) + u8"场</b> 决赛 &middot; 六回合</a></li>\n";
    return html + "</ul></body></html>";
}

double Milliseconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to, const LARGE_INTEGER& frequency) {
    return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int main() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    for (int links : {1000, 10000, 100000}) {
        std::string html = Page(links);
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        std::vector<PageLink> found = ExtractLinks(html, "http://127.0.0.1:8080/recplayer/index.html");
        size_t escaped = 0;
        for (const PageLink& link : found) escaped += EncodeRequestUrl(link.url).size();
        QueryPerformanceCounter(&end);
        std::printf("%6d links, %8zu bytes: %8.2f ms (%zu links read, %zu address bytes)\n", links, html.size(),
                    Milliseconds(start, end, frequency), found.size(), escaped);
    }
    return 0;
}
