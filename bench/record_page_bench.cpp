// What showing a record page costs: a page of 10 000 record links read into
// a tree, laid out at the control's width and its first view painted, against
// reading the same page's links as a plain list (what the control did before
// it drew pages). Median of several runs each; prints figures only.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "player/widgets/html_document.h"
#include "player/widgets/html_links.h"
#include "player/widgets/page_layout.h"
#include "player/widgets/page_painter.h"
#include "player/widgets/web_address.h"
#include "wingui/gdiplus.h"

using namespace sunvale;

namespace {

const char kPageUrl[] = "http://127.0.0.1:8080/recplayer/index.html";
// The control's size in the main window.
const int kViewWidth = 205, kViewHeight = 155;

// A page as a record site writes it: a line per record with its players and
// date, two elements a record, as many as the page's bound of 20 000 holds.
std::string Page(int links) {
    std::string html = u8"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>录像</title>"
                       u8"<style>a { color: #9b1c1c }</style></head><body>\n";
    for (int i = 0; i < links; ++i)
        html += u8"<a href=\"records/第" + std::to_string(i) + u8"场 决赛.dmhw\" title=\"x &amp; y\">第" +
                std::to_string(i) + u8"场 决赛</a> 甲 vs 乙 &middot; 2026-12-01<br>\n";
    return html + "</body></html>";
}

double ReadLinks(const std::string& html) {
    bench::Stopwatch watch;
    std::vector<PageLink> found = ExtractLinks(html, kPageUrl);
    size_t escaped = 0;
    for (const PageLink& link : found) escaped += EncodeRequestUrl(link.url).size();
    double ms = watch.ElapsedMs();
    if (escaped == 0) std::printf("no links read\n");
    return ms;
}

double LayOutAndPaint(const std::string& html, size_t& links) {
    bench::Stopwatch watch;
    HtmlDocument doc = ParseHtml(html);
    PageFonts fonts;
    PageLayout page = LayOutPage(doc, kPageUrl, kViewWidth, fonts, ImageSizes());
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, kViewWidth, kViewHeight);
    HGDIOBJ old = SelectObject(memory, bitmap);
    RECT view = {0, 0, kViewWidth, kViewHeight};
    PaintPage(memory, page, PageImages(), fonts, view, 0);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    links = page.links.size();
    return watch.ElapsedMs();
}

}  // namespace

int main() {
    Gdiplus::GdiplusStartupInput input = {};
    input.GdiplusVersion = 1;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
    const std::string html = Page(10000);
    std::vector<double> read, drawn;
    size_t links = 0;
    for (int run = 0; run < 5; ++run) {
        read.push_back(ReadLinks(html));
        drawn.push_back(LayOutAndPaint(html, links));
    }
    std::printf("10 000 record links, %zu bytes: links read %.2f ms; laid out and painted %.2f ms (%zu links)\n",
                html.size(), bench::Median(read), bench::Median(drawn), links);
    bench::Result("record_page_10k_links", bench::Median(drawn), "ms", bench::Median(read), 5.0);
    Gdiplus::GdiplusShutdown(token);
    return 0;
}
