// The record page's rules: HTML read into a tree within bounds, styled and
// laid out, pictures checked before decoding, links read from HTML,
// addresses resolved and made fit to send, the page's code page, and which
// links are records kept under which name.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "player/records/record_link.h"
#include "player/widgets/html_document.h"
#include "player/widgets/html_links.h"
#include "player/widgets/html_markup.h"
#include "player/widgets/page_content.h"
#include "player/widgets/page_layout.h"
#include "player/widgets/page_style.h"
#include "player/widgets/web_address.h"
#include "tests/support/solid_png.h"
#include "wingui/gdiplus.h"
#include "wingui/text.h"

using namespace sunvale;

namespace {

// Widens each byte to one wchar_t of the same value, so it is only meaningful for ASCII input; a
// UTF-8 byte would become a wrong character rather than be decoded.
std::wstring Wide(const char* ascii) { return std::wstring(ascii, ascii + strlen(ascii)); }

// Concatenates text the given number of times; zero or a negative count gives an empty string.
std::wstring Repeat(const std::wstring& text, int times) {
    std::wstring out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// The base for resolution tests carries a port, a directory, a file name and a query, so each case
// can show which of these a reference keeps and which it replaces.
const char kPage[] = "http://rec.example:8080/list/page.html?sort=new";

// Gathers the link texts in page order, so a whole expected list can be compared in one assertion.
std::vector<std::string> Texts(const std::vector<PageLink>& links) {
    std::vector<std::string> out;
    for (const PageLink& l : links) out.push_back(l.text);
    return out;
}

std::vector<std::string> Urls(const std::vector<PageLink>& links) {
    std::vector<std::string> out;
    for (const PageLink& l : links) out.push_back(l.url);
    return out;
}

// Worked example: "../up/a.mhw" against /list/page.html starts from the directory /list/, ".."
// climbs to /, giving /up/a.mhw. Extra ".." past the root stays at the root. A scheme-relative
// reference keeps only the page's scheme and so drops the port. A query replaces the page's query
// but keeps its path, while a fragment keeps both. Surrounding blanks are trimmed, inner tabs and
// newlines removed, inner spaces kept.
TEST(ResolveUrl, ResolvesReferencesAgainstThePage) {
    struct Case {
        const char* reference;
        const char* expected;
    } cases[] = {
        {"a.dmhw", "http://rec.example:8080/list/a.dmhw"},
        {"./sub/a.mhw", "http://rec.example:8080/list/sub/a.mhw"},
        {"../up/a.mhw", "http://rec.example:8080/up/a.mhw"},
        {"../../../a.mhw", "http://rec.example:8080/a.mhw"},
        {"/root/a.mhw", "http://rec.example:8080/root/a.mhw"},
        {"//other.example/x/a.mhw", "http://other.example/x/a.mhw"},
        {"https://sec.example/a/../b.mhw", "https://sec.example/b.mhw"},
        {"HTTP://Up.Example", "HTTP://Up.Example/"},
        {"?page=2", "http://rec.example:8080/list/page.html?page=2"},
        {"#top", "http://rec.example:8080/list/page.html?sort=new#top"},
        {"", "http://rec.example:8080/list/page.html?sort=new"},
        {"  a b.mhw \n", "http://rec.example:8080/list/a b.mhw"},
        {"pa\tge\n2.html", "http://rec.example:8080/list/page2.html"},
        {"dir/", "http://rec.example:8080/list/dir/"},
        {"mailto:x@y.z", "mailto:x@y.z"},
    };
    // Streaming the reference names the failing input, since every case shares one loop.
    for (const Case& c : cases) EXPECT_EQ(c.expected, ResolveUrl(kPage, c.reference)) << c.reference;
    // A base with no path at all resolves as if its path were "/".
    EXPECT_EQ("http://h/a.mhw", ResolveUrl("http://h", "a.mhw"));
}

// Spaces, control bytes, non-ASCII bytes and a "%" not followed by two hex digits are escaped with
// upper-case hex. Escapes already present are kept as written, including lower-case ones such as
// "%2f".
TEST(EncodeRequestUrl, EscapesWhatAnAddressMayNotHoldAndKeepsExistingEscapes) {
    struct Case {
        const char* url;
        const char* expected;
    } cases[] = {
        {"http://h/a b.mhw", "http://h/a%20b.mhw"},
        {"http://h/a%20b.mhw", "http://h/a%20b.mhw"},
        {"http://h/a%2fb%E4%B8%AD.mhw", "http://h/a%2fb%E4%B8%AD.mhw"},
        {"http://h/a+b-c_d.mhw?x=1&y=2", "http://h/a+b-c_d.mhw?x=1&y=2"},
        {"http://h/100%.mhw", "http://h/100%25.mhw"},
        {"http://h/%4.mhw", "http://h/%254.mhw"},
        {"http://h/a\x7f\x01.mhw", "http://h/a%7F%01.mhw"},
        {u8"http://h/中 文.dmhw", "http://h/%E4%B8%AD%20%E6%96%87.dmhw"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, EncodeRequestUrl(c.url)) << c.url;
        // Encoding twice must equal encoding once: "%20" must not turn into "%2520", so an address
        // may pass through the encoder more than once.
        EXPECT_EQ(c.expected, EncodeRequestUrl(EncodeRequestUrl(c.url))) << "twice: " << c.url;
    }
}

// Escapes in either hex case are decoded, "+" stays a plus rather than becoming a blank, and a "%"
// without a valid pair stays as written.
TEST(PercentDecode, DecodesEscapesOnly) {
    EXPECT_EQ(u8"中 文+x%.mhw", PercentDecode("%E4%B8%AD%20%e6%96%87+x%.mhw"));
    // "%G1" fails because G is not hex, and "%4" because the page ends after one digit.
    EXPECT_EQ("%G1%4", PercentDecode("%G1%4"));
}

// Named, decimal and hex references are decoded, with "x" or "X" for hex. A code point of zero, a
// surrogate or one beyond Unicode becomes U+FFFD. Unknown names and empty numeric references stay
// as written. A numeric reference needs no semicolon ("&#65" gives A), but a named one does
// ("&amp" stays).
TEST(DecodeHtmlEntities, DecodesReferencesAndLeavesTheRest) {
    struct Case {
        const char* html;
        const char* expected;
    } cases[] = {
        {"a &amp; b &lt;c&gt; &quot;d&quot; &apos;e&#39;", "a & b <c> \"d\" 'e'"},
        {"&#20013;&#x6587;&#X6587;", u8"中文文"},
        {"&#128512;", u8"\U0001F600"},
        {"&#0; &#xD800; &#99999999;", u8"\uFFFD \uFFFD \uFFFD"},
        {"&copy;&nbsp;&hellip;", u8"\u00A9\u00A0\u2026"},
        {"AT&T &unknown; & &#; &#x; &amp", "AT&T &unknown; & &#; &#x; &amp"},
        {"&#65&#66;", "AB"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, DecodeHtmlEntities(c.html)) << c.html;
}

// Links inside the title, script, style or a comment are skipped, and tag names match in any case.
// Link text has its inner tags dropped, entities decoded, and blanks collapsed and trimmed, "<br>"
// and "&nbsp;" counting as blanks. An anchor without href yields nothing. Empty text falls back to
// an image's alt, then to the resolved address. A ">" inside a quoted attribute does not end the
// tag.
TEST(ExtractLinks, TakesEachLinkInPageOrderWithItsText) {
    const std::string html =
        "<!DOCTYPE html><html><head><title>录像 <a href=x>not a link</a></title>"
        "<script>var s = '<a href=\"/js\">js</a>';</script>"
        "<style>a{}</style></head><body>\n"
        "<!-- <a href=\"/commented\">old</a> -->"
        "<A HREF=\"first.dmhw\">  First\n\t record </A>"
        "<a name=anchor>no href</a>"
        "<a href='/two.mhw?id=1&amp;x=2'><b>Two</b> <i>&amp;</i><span>more</span></a>"
        "<p><a class=x href=three.html title=\"a > b\">Three &lt;3&gt;</a></p>"
        "<a href=\"four.mhw\"><img src=i.png alt=\"Four\"></a>"
        "<a href=\"five.mhw\"></a>"
        "<a href=\"six.mhw\">line<br>break&nbsp;&nbsp;here</a>"
        "</body></html>";
    std::vector<PageLink> links = ExtractLinks(html, kPage);
    EXPECT_EQ((std::vector<std::string>{"First record", "Two & more", "Three <3>", "Four",
                                        "http://rec.example:8080/list/five.mhw", "line break here"}),
              Texts(links));
    // The href's "&amp;" is decoded before resolving, so the second address holds a plain "&".
    EXPECT_EQ((std::vector<std::string>{
                  "http://rec.example:8080/list/first.dmhw", "http://rec.example:8080/two.mhw?id=1&x=2",
                  "http://rec.example:8080/list/three.html", "http://rec.example:8080/list/four.mhw",
                  "http://rec.example:8080/list/five.mhw", "http://rec.example:8080/list/six.mhw"}),
              Urls(links));
}

TEST(ExtractLinks, SurvivesBrokenMarkup) {
    struct Case {
        const char* html;
        std::vector<std::string> texts;
        std::vector<std::string> urls;
    } cases[] = {
        // An unclosed link ends where the next begins, or with the page.
        {"<a href=a.mhw>A<a href=b.mhw>B", {"A", "B"}, {"http://h/d/a.mhw", "http://h/d/b.mhw"}},
        // An unclosed quote ends at the tag's end.
        {"<a href=\"a.mhw>A</a><a href=b.mhw>B</a>", {"A", "B"}, {"http://h/d/a.mhw", "http://h/d/b.mhw"}},
        // Stray "<" and ">" are text; an unclosed comment hides the rest.
        {"<a href=a.mhw>1 < 2 > 0</a><!-- <a href=b.mhw>B</a>", {"1 < 2 > 0"}, {"http://h/d/a.mhw"}},
        // A tag cut off by the page's end.
        {"<a href=a.mhw>A</a><a hr", {"A"}, {"http://h/d/a.mhw"}},
        // Unclosed script hides the rest; a closing tag with no link is ignored.
        {"</a><a href=a.mhw>A</a><script><a href=b.mhw>", {"A"}, {"http://h/d/a.mhw"}},
        // A <base> sets the address links resolve against.
        {"<base href=\"/r/\"><a href=a.mhw>A</a>", {"A"}, {"http://h/r/a.mhw"}},
        // UTF-8 text and addresses pass through untouched.
        {u8"<a href=\"中文.dmhw\">中文 录像</a>", {u8"中文 录像"}, {u8"http://h/d/中文.dmhw"}},
        {"", {}, {}},
    };
    for (const Case& c : cases) {
        // Every case resolves against /d/page.html, so relative references land under /d/.
        std::vector<PageLink> links = ExtractLinks(c.html, "http://h/d/page.html");
        EXPECT_EQ(c.texts, Texts(links)) << c.html;
        EXPECT_EQ(c.urls, Urls(links)) << c.html;
    }
}

// With 10000 links, the count and both ends are checked so that nothing is dropped or reordered at
// scale, and the bold tag inside each text is removed.
TEST(ExtractLinks, ReadsAPageOfTenThousandLinks) {
    std::string html = "<html><body><ul>";
    for (int i = 0; i < 10000; ++i)
        html += "<li><a href=\"r/" + std::to_string(i) + ".dmhw\">Record <b>" + std::to_string(i) + "</b></a></li>\n";
    html += "</ul></body></html>";
    std::vector<PageLink> links = ExtractLinks(html, "http://h/");
    ASSERT_EQ(10000u, links.size());
    EXPECT_EQ("Record 0", links[0].text);
    EXPECT_EQ("http://h/r/9999.dmhw", links[9999].url);
    EXPECT_EQ("Record 9999", links[9999].text);
}

// GB2312, GB18030 and GBK all name the one Gbk code page. The declaration may be a charset
// attribute or an http-equiv Content-Type content, in any case and with any quoting. "charset=" in
// some other meta's content, or in a commented-out meta, does not count.
TEST(DetectPageCharset, NamesWhatAMetaDeclares) {
    struct Case {
        const char* html;
        PageCharset expected;
    } cases[] = {
        {"<html><head><meta charset=\"gbk\"></head>", PageCharset::Gbk},
        {"<meta charset=GB2312>", PageCharset::Gbk},
        {"<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=GB18030\">", PageCharset::Gbk},
        {"<meta http-equiv=content-type content='text/html;charset=gbk'>", PageCharset::Gbk},
        {"<meta charset=\"utf-8\">", PageCharset::Utf8},
        {"<meta name=description content=\"charset=gbk\">", PageCharset::Unstated},
        {"<!-- <meta charset=gbk> --><p>", PageCharset::Unstated},
        {"<html><body>no declaration</body></html>", PageCharset::Unstated},
        {"", PageCharset::Unstated},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, DetectPageCharset(c.html)) << c.html;
    // Only a leading window of the page is searched, so a meta after 9000 blanks is not seen.
    EXPECT_EQ(PageCharset::Unstated, DetectPageCharset(std::string(9000, ' ') + "<meta charset=gbk>"))
        << "a declaration beyond the first kilobytes";
}

TEST(PageTextAsUtf8, ReadsThePageInItsCodePage) {
    const std::string gbkWord = "\xC2\xBC\xCF\xF1";  // "录像" in GBK
    struct Case {
        std::string body;
        std::string expected;
    } cases[] = {
        {"<meta charset=gbk><p>" + gbkWord, u8"<meta charset=gbk><p>录像"},
        // Undeclared bytes that are no UTF-8 are the community's GBK.
        {"<p>" + gbkWord, u8"<p>录像"},
        {u8"<p>录像", u8"<p>录像"},
        {u8"<meta charset=utf-8><p>录像", u8"<meta charset=utf-8><p>录像"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, PageTextAsUtf8(c.body)) << c.body;
}

// A charset in the reply's Content-Type decides first. Only when it is missing, or names a code
// page outside the set handled, does the page's own meta or byte sniffing decide.
TEST(PageTextAsUtf8, TheReplysContentTypeComesBeforeTheMeta) {
    const std::string gbkWord = "\xC2\xBC\xCF\xF1";  // "录像" in GBK
    struct Case {
        std::string body;
        std::string contentType;
        std::string expected;
    } cases[] = {
        {"<p>" + gbkWord, "text/html;charset=\"gb2312\"", u8"<p>录像"},
        {u8"<meta charset=gbk><p>录像", "text/html; charset=utf-8", u8"<meta charset=gbk><p>录像"},
        // No charset, or one the community's pages never use: the page decides.
        {"<meta charset=gbk><p>" + gbkWord, "text/html", u8"<meta charset=gbk><p>录像"},
        {"<p>" + gbkWord, "text/html; charset=koi8-r", u8"<p>录像"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, PageTextAsUtf8(c.body, c.contentType)) << c.contentType;
    // Bytes that read as UTF-8 too ("é") are taken as the GBK the server names.
    const std::string both = "<p>\xC3\xA9";
    // The expected text is built the way a GBK page is converted: GBK to wide, then wide to UTF-8.
    EXPECT_EQ(wingui::WideToUtf8(wingui::GbkToWide(both)), PageTextAsUtf8(both, "text/html; charset=GBK"));
    // The inequality guards against the bytes coming back unchanged, which would mean they were
    // read as UTF-8.
    EXPECT_NE(both, PageTextAsUtf8(both, "text/html; charset=GBK"));
    // The charset is found among other parameters and maps GB18030 to Gbk; an empty header states
    // nothing.
    EXPECT_EQ(PageCharset::Gbk, CharsetOfContentType("text/html; charset=GB18030; x=y"));
    EXPECT_EQ(PageCharset::Unstated, CharsetOfContentType(""));
}

// A UTF-8 byte order mark and leading whitespace are skipped before the "<" is looked for. A "<"
// followed by control bytes, a zip signature, plain text and empty input are all refused.
TEST(LooksLikeHtml, TellsPagesFromFiles) {
    EXPECT_TRUE(LooksLikeHtml("<!DOCTYPE html><html>"));
    EXPECT_TRUE(LooksLikeHtml("\xEF\xBB\xBF \r\n<html>"));
    EXPECT_FALSE(LooksLikeHtml("PK\x03\x04 zip"));
    // The explicit length 4 keeps the embedded NUL, which a plain C string would cut at.
    EXPECT_FALSE(LooksLikeHtml(std::string("<\0\1\2", 4)));
    EXPECT_FALSE(LooksLikeHtml("plain text"));
    EXPECT_FALSE(LooksLikeHtml(""));
}

// Only an address whose very last characters are ".mhw" or ".dmhw" in lower case counts. A query
// or fragment after it, upper case, an escaped dot or a missing dot all refuse the link.
TEST(RecordLink, OnlyAddressesEndingInALowerCaseRecordExtension) {
    struct Case {
        const char* url;
        bool record;
    } cases[] = {
        {"http://h/a.mhw", true},          {"http://h/a.dmhw", true},
        {"http://h/a.MHW", false},         {"http://h/a.Dmhw", false},
        {"http://h/a.mhw?x=1", false},     {"http://h/a.dmhw#top", false},
        {"http://h/a.mhw.html", false},    {"http://h/amhw", false},
        {"http://h/a%2Emhw", false},       {"http://h/page.html", false},
    };
    // The check takes a wide string, so each ASCII case is widened first.
    for (const Case& c : cases) EXPECT_EQ(c.record, IsRecordLink(Wide(c.url))) << c.url;
}

// The name is the percent-decoded text after the last "/". Decoded text may hold "..\\" or "/",
// which is why the local-name check below exists.
TEST(RecordLink, TheFileNameIsTheDecodedTextAfterTheLastSlash) {
    EXPECT_EQ(L"a.dmhw", RecordLinkFileName(L"http://h/x/y/a.dmhw"));
    EXPECT_EQ(L"中 文+1.mhw", RecordLinkFileName(L"http://h/x/%E4%B8%AD%20%E6%96%87+1.mhw"));
    // Escapes of GBK bytes, as pages made for the old player wrote them.
    EXPECT_EQ(L"中文.mhw", RecordLinkFileName(L"http://h/x/%D6%D0%CE%C4.mhw"));
    EXPECT_EQ(L"..\\evil.mhw", RecordLinkFileName(L"http://h/x/..%5Cevil.mhw"));
    EXPECT_EQ(L"a/b.mhw", RecordLinkFileName(L"http://h/x/a%2Fb.mhw"));
}

// A short name is returned unchanged. A long one is cut to at most 200 UTF-16 units and 200 UTF-8
// bytes, keeping its extension. Example: 100 copies of '中' are 100 units but 300 bytes, and 80
// emoji are 160 units but 320 bytes, so the byte bound is what forces the cut in both.
TEST(RecordLink, ALongNameIsShortenedTheSameWayEveryTime) {
    EXPECT_EQ(LocalRecordName(L"第1场.mhw"), L"第1场.mhw");
    struct Case {
        std::wstring name, extension;
    } cases[] = {
        {std::wstring(300, L'r') + L".mhw", L".mhw"},
        {std::wstring(100, L'中') + L".dmhw", L".dmhw"},
        {Repeat(L"\U0001F600", 80) + L".mhw", L".mhw"},
    };
    for (const Case& c : cases) {
        std::wstring local = LocalRecordName(c.name);
        // Calling twice on the same name must give the same result, so a record shortened once is
        // found again under that name.
        EXPECT_EQ(local, LocalRecordName(c.name));
        EXPECT_LE(local.size(), 200u);
        EXPECT_LE(wingui::WideToUtf8(local).size(), 200u);
        // The extension is compared as the last characters of the shortened name.
        EXPECT_EQ(local.substr(local.size() - c.extension.size()), c.extension);
        EXPECT_TRUE(IsSafeLocalFileName(local)) << c.name.size();
    }
    // Names that differ only beyond the kept part do not share a file.
    std::wstring a = std::wstring(300, L'r') + L"a.mhw", b = std::wstring(300, L'r') + L"b.mhw";
    // Both names share their first 300 characters, so the shortened name must depend on the
    // dropped text as well, or the two records would share one file.
    EXPECT_NE(LocalRecordName(a), LocalRecordName(b));
}

// Names arrive as GBK bytes and go through GbkToWide, as a page's text would. Device names are
// refused in any case, with or without an extension, and with a blank before the dot. A longer
// stem such as "con_test" or "COM10" is allowed. Separators, "..", a drive colon, wildcard and
// reserved characters, control bytes, a leading blank, a trailing dot and the empty name are all
// refused.
TEST(RecordLink, LocalNamesThatLeaveTheFolderOrNameADeviceAreRefused) {
    struct Case {
        const char* name;
        bool safe;
    } cases[] = {
        {"a.dmhw", true},
        {"第1场 决赛.mhw", true},          // GBK; a trail byte of 0x5C must not count as "\\"
        {"\x95\x5C.mhw", true},
        {"a\x7F.mhw", false},
        {"con_test.mhw", true},
        {"COM10.mhw", true},
        {"", false},
        {"..\\evil.mhw", false},
        {"..mhw", false},
        {"a..b.mhw", false},
        {"a\\b.mhw", false},
        {"a/b.mhw", false},
        {"C:evil.mhw", false},
        {"a?.mhw", false},
        {"a*.mhw", false},
        {"a|b.mhw", false},
        {"a\"b.mhw", false},
        {"a<b>.mhw", false},
        {"a\tb.mhw", false},
        {"nul.mhw", false},
        {"CON.dmhw", false},
        {"Aux.mhw", false},
        {"com1.mhw", false},
        {"LPT9.dmhw", false},
        {"nul .mhw", false},
        {"prn", false},
        {" lead.mhw", false},
        {"trail.mhw.", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.safe, IsSafeLocalFileName(wingui::GbkToWide(c.name))) << c.name;
}

}  // namespace

namespace {

// The tree as "tag(child child)" with text as 'text'.
std::string Shape(const HtmlDocument& doc, int node = 0) {
    // Node 0 is the root, and children are indices into doc.nodes, so the text is built by
    // recursion on those indices.
    const HtmlNode& n = doc.nodes[static_cast<size_t>(node)];
    // An empty tag marks a text node, printed quoted.
    if (n.tag.empty()) return "'" + wingui::WideToUtf8(n.text) + "'";
    std::string out = n.tag;
    // An element without children prints as its bare tag, as "br" does.
    if (n.children.empty()) return out;
    out += "(";
    // Each child but the first is preceded by one blank.
    for (size_t i = 0; i < n.children.size(); ++i) out += (i ? " " : "") + Shape(doc, n.children[i]);
    return out + ")";
}

// Counts, for every node, the parent links up to the root, whose parent is negative, and keeps the
// largest count.
int Depth(const HtmlDocument& doc) {
    int deepest = 0;
    for (const HtmlNode& n : doc.nodes) {
        int depth = 0;
        for (int p = n.parent; p >= 0; p = doc.nodes[static_cast<size_t>(p)].parent) ++depth;
        deepest = std::max(deepest, depth);
    }
    return deepest;
}

std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

}  // namespace

// Browser-like recovery: a new p, div or li closes an open p or li, td and tr close implicitly,
// and a new a closes the previous one. Stray end tags are dropped, and a misnested </b> closes
// both b and i. The html and body wrappers merge into the root body, and comments and scripts
// vanish. Adjacent text joins ("a" and "b" become 'ab'), and a "<" followed by a blank is text.
TEST(ParseHtml, BuildsTheTreeBrowsersBuildFromBrokenMarkup) {
    struct Case {
        const char* html;
        const char* shape;
    } cases[] = {
        {"<p>a<p>b", "body(p('a') p('b'))"},
        {"<ul><li>a<li>b</ul>c", "body(ul(li('a') li('b')) 'c')"},
        {"<table><tr><td>a<td>b<tr><td>c</table>", "body(table(tr(td('a') td('b')) tr(td('c'))))"},
        {"<p>a<div>b</div>", "body(p('a') div('b'))"},
        {"<a href=x>a<a href=y>b", "body(a('a') a('b'))"},
        // A stray end tag inside a cell cannot end the table around it.
        {"<table><tr><td>a</div></table>b", "body(table(tr(td('a'))) 'b')"},
        {"</b>a</p>b<br>c", "body('ab' br 'c')"},
        {"<b>a<i>b</b>c", "body(b('a' i('b')) 'c')"},
        {"<html><body bgcolor=red><!-- x --><script>if (a<b) {}</script>t</body></html>", "body('t')"},
        {"x &amp; 1 < 2", "body('x & 1 < 2')"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.shape, Shape(ParseHtml(c.html))) << c.html;
    HtmlDocument doc = ParseHtml("<body bgcolor=red text=blue>");
    // Attributes of a body tag land on root node 0; Find gives null for an absent attribute, hence
    // the assertion before dereferencing.
    ASSERT_NE(nullptr, doc.nodes[0].Find("bgcolor"));
    EXPECT_EQ("red", *doc.nodes[0].Find("bgcolor"));
}

TEST(ParseHtml, HostilePagesAreCutToTheBounds) {
    // 5000 nested divs are cut so that no node lies more than 513 parent links from the root, and
    // the flag records the cut.
    HtmlDocument deep = ParseHtml(Repeat("<div>", 5000) + "deep");
    EXPECT_TRUE(deep.cut);
    EXPECT_LE(Depth(deep), 513);
    // The text's node is the last one built, so its text shows the contents of dropped elements
    // are kept.
    EXPECT_EQ(L"deep", deep.nodes.back().text) << "the text of the cut elements still shows";

    // 100000 links are cut to 20000 elements; the expected 20001 adds the root body.
    HtmlDocument many = ParseHtml(Repeat("<a href=x>link</a>", 100000));
    EXPECT_TRUE(many.cut);
    size_t elements = 0;
    for (const HtmlNode& n : many.nodes) elements += !n.tag.empty();
    EXPECT_EQ(elements, 20001u) << "the limit, and the body";

    // A page of comments and nothing else uses no stack per comment.
    EXPECT_EQ("body('x')", Shape(ParseHtml(Repeat("<!-- -->", 200000) + "x")));

    // A small page must not set the cut flag, so the flag marks bounded pages only.
    HtmlDocument plain = ParseHtml("<p>a</p>");
    EXPECT_FALSE(plain.cut);
}

// "#F80" doubles each digit, so 8 becomes 0x88, that is 136. A bare six-digit hex value and colour
// names in any case are read. rgb() components are clamped, so 300 becomes 255. Five digits,
// unknown words and the empty string give kNoColour.
TEST(ParseColour, ReadsTheWaysPagesWriteColours) {
    struct Case {
        const char* text;
        COLORREF expected;
    } cases[] = {
        {"#ff8000", RGB(255, 128, 0)}, {"#F80", RGB(255, 136, 0)}, {"ff8000", RGB(255, 128, 0)},
        {"Red", RGB(255, 0, 0)},       {"rgb(1, 2, 300)", RGB(1, 2, 255)}, {"#12345", kNoColour},
        {"nonsense", kNoColour},       {"", kNoColour},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, ParseColour(c.text)) << c.text;
}

// h1 gets the sheet's colour but keeps its default bold and 32 px size. "@media print" rules are
// not applied, since h1 stays 010203 rather than red. "td.a" and the descendant ".rec td" both
// match the first cell. The second cell's style attribute wins over a sheet rule marked
// !important. A font of size 7 becomes 48 px.
TEST(ComputeStyles, SheetAttributesAndStyleAttributeEachTakeTheirTurn) {
    HtmlDocument doc = ParseHtml(
        "<style>/* c */ h1 { color: #010203 } .rec td { background: #0a0b0c } #x { color: blue !important }"
        "@media print { h1 { color: red } } td.a { font-weight: bold }</style>"
        "<h1>t</h1><table class=rec><tr><td class=a>c<td id=x style='color:#00ff00'>d</table>"
        "<font color=red size=7>f</font><td>outside");
    std::vector<ElementStyle> styles = ComputeStyles(doc);
    // Finds the nth element with the tag in node order; styles is indexed in step with doc.nodes.
    // A missing element records a failure and returns a default style, so the test goes on.
    auto styleOf = [&](const char* tag, int nth) -> const ElementStyle& {
        for (size_t i = 0; i < doc.nodes.size(); ++i)
            if (doc.nodes[i].tag == tag && nth-- == 0) return styles[i];
        static ElementStyle none;
        ADD_FAILURE() << tag;
        return none;
    };
    EXPECT_EQ(RGB(1, 2, 3), styleOf("h1", 0).color);
    EXPECT_TRUE(styleOf("h1", 0).bold);
    EXPECT_EQ(32, styleOf("h1", 0).fontSize);
    EXPECT_EQ(RGB(10, 11, 12), styleOf("td", 0).background);
    EXPECT_TRUE(styleOf("td", 0).bold);
    EXPECT_EQ(RGB(0, 255, 0), styleOf("td", 1).color) << "the style attribute comes last";
    EXPECT_EQ(kNoColour, styleOf("td", 2).background) << "a cell outside the table of that class";
    EXPECT_EQ(RGB(255, 0, 0), styleOf("font", 0).color);
    EXPECT_EQ(48, styleOf("font", 0).fontSize);
}

// The body contains 500 rules, 500 nested divs and 19000 spans, so unbounded matching would need
// about 500 × 19000 × 500 steps.
TEST(ComputeStyles, AHostileSheetOverDeepNestingStopsApplying) {
    // Each rule walks the 500 ancestors of every span to the <x> around
    // them all: billions of steps, unless the matching is bounded.
    HtmlDocument doc = ParseHtml("<style>" + Repeat("x span { color: red }\n", 500) + "</style><x>" +
                                 Repeat("<div>", 500) + Repeat("<span>a</span>", 19000));
    std::vector<ElementStyle> styles = ComputeStyles(doc);
    std::vector<COLORREF> spans;
    for (size_t i = 0; i < doc.nodes.size(); ++i)
        if (doc.nodes[i].tag == "span") spans.push_back(styles[i].color);
    ASSERT_EQ(19000u, spans.size());
    // The first span is red and the last is still black, which shows the rules applied until the
    // matching work reached its bound and then stopped.
    EXPECT_EQ(RGB(255, 0, 0), spans.front()) << "the sheet applies until its bound";
    EXPECT_EQ(RGB(0, 0, 0), spans.back()) << "and then no more";
}

namespace {

// Every character 8 pixels wide; lines 16 high, 12 above the baseline.
class FixedMetrics : public TextMetrics {
public:
    // The width ignores the font and counts wchar_t units, so every layout number below is a
    // multiple of 8.
    int Width(const FontSpec&, const std::wstring& text) override { return 8 * static_cast<int>(text.size()); }
    void Heights(const FontSpec&, int& ascent, int& height) override {
        ascent = 12;
        height = 16;
    }
};

// Collects only the text items, in the order the layout emitted them.
std::vector<std::wstring> Texts(const PageLayout& page) {
    std::vector<std::wstring> out;
    for (const PageItem& item : page.items)
        if (item.kind == PageItem::Kind::Text) out.push_back(item.text);
    return out;
}

// Returns the first text item with exactly this text, or null when there is none.
const PageItem* TextItem(const PageLayout& page, const std::wstring& text) {
    for (const PageItem& item : page.items)
        if (item.kind == PageItem::Kind::Text && item.text == text) return &item;
    return nullptr;
}

// Every layout resolves against /d/page.html and uses fixed metrics; with no sizes given, every
// picture counts as failed.
PageLayout Lay(const std::string& html, int width, const ImageSizes& sizes = ImageSizes()) {
    FixedMetrics metrics;
    return LayOutPage(ParseHtml(html), "http://h/d/page.html", width, metrics, sizes);
}

}  // namespace

TEST(LayOutPage, WrapsWordsInTheWidthAndGivesLinksTheirBoxes) {
    // 100 pixels less the body's 8 on each side: 84, ten characters a line.
    PageLayout page = Lay("<p>aaaa bbbb cccc <a href='r/x y.dmhw'>dd ee</a></p>", 100);
    // Words side by side in one look make one run; the link's words another.
    ASSERT_EQ((std::vector<std::wstring>{L"aaaa bbbb", L"cccc", L"dd ee"}), Texts(page));
    // Worked numbers: "aaaa bbbb cccc" is 14 characters, that is 112 pixels, over the 84
    // available, so cccc wraps. "cccc dd ee" is 10 characters, 80 pixels, and fits on one line.
    const PageItem* a = TextItem(page, L"aaaa bbbb");
    const PageItem* c = TextItem(page, L"cccc");
    EXPECT_EQ(8, a->rect.left);
    EXPECT_EQ(24, a->rect.top) << "the body's margin and the paragraph's 1em";
    EXPECT_EQ(8 + 72, a->rect.right) << "one blank of 8 between";
    EXPECT_EQ(a->rect.top + 16, c->rect.top);
    // The link's run must be drawn in another colour than plain text.
    EXPECT_NE(c->colour, TextItem(page, L"dd ee")->colour);
    ASSERT_EQ(1u, page.links.size());
    // The space in the href is escaped in the link's address.
    EXPECT_EQ("http://h/d/r/x%20y.dmhw", page.links[0].url);
    ASSERT_EQ(1u, page.links[0].boxes.size()) << "one box for the words of a line";
    EXPECT_EQ(48, page.links[0].boxes[0].left) << "after cccc and a blank";
    EXPECT_EQ(48 + 40, page.links[0].boxes[0].right);
    EXPECT_EQ(c->rect.top, page.links[0].boxes[0].top);
    // 24 down to the first line, two lines of 16, the paragraph's 16 bottom margin and the body's
    // 8 give 80.
    EXPECT_EQ(24 + 2 * 16 + 16 + 8, page.height) << "two lines, the margins below";
}

// page.ids maps each element id to its box; all five must be present before the map is indexed.
TEST(LayOutPage, TableColumnsTakeTheirContentAndSitSideBySide) {
    PageLayout page = Lay("<table border=1 cellspacing=0 cellpadding=2>"
                          "<tr><td id=a>aa<td id=b>bbbbbb<td id=c>c"
                          "<tr><td>x<td colspan=2 id=d>y</table><p id=after>z",
                          400);
    ASSERT_EQ(5u, page.ids.count("a") + page.ids.count("b") + page.ids.count("c") + page.ids.count("d") +
                      page.ids.count("after"));
    RECT a = page.ids["a"], b = page.ids["b"], c = page.ids["c"], d = page.ids["d"];
    EXPECT_EQ(8 + 1, a.left) << "inside the table's border";
    // "aa" is 16 pixels, padding 2 on each side adds 4, and a border of 1 on each side adds 2,
    // giving 22.
    EXPECT_EQ(a.left + 2 * 8 + 2 * 2 + 2, a.right) << "text, padding and the cell's border";
    EXPECT_EQ(a.right, b.left);
    EXPECT_EQ(b.left + 6 * 8 + 6, b.right);
    EXPECT_EQ(b.right, c.left);
    EXPECT_EQ(b.left, d.left);
    EXPECT_EQ(c.right, d.right) << "a cell spanning two columns";
    // With cellspacing 0, the second row starts exactly where the first ends.
    EXPECT_EQ(a.bottom, d.top);
    EXPECT_GE(page.ids["after"].top, d.bottom);
}

// The sizes map holds only ok.png, so gone.png counts as failed.
TEST(LayOutPage, PicturesTakeTheirSizeAndAFailedOneTakesNone) {
    ImageSizes sizes = {{"http://h/d/ok.png", {30, 20}}};
    PageLayout page = Lay("<img id=ok src=ok.png><img id=half src=ok.png width=15>"
                          "<img id=gone src=gone.png><img id=fixed src=gone.png width=10 height=5>",
                          400, sizes);
    EXPECT_EQ(30, page.ids["ok"].right - page.ids["ok"].left);
    EXPECT_EQ(20, page.ids["ok"].bottom - page.ids["ok"].top);
    EXPECT_EQ(15, page.ids["half"].right - page.ids["half"].left);
    // 15 of 30 is half the width, so the height is half of 20, that is 10.
    EXPECT_EQ(10, page.ids["half"].bottom - page.ids["half"].top) << "the height follows the width";
    EXPECT_EQ(page.ids["gone"].left, page.ids["gone"].right);
    // Given width and height still reserve a box for a failed picture.
    EXPECT_EQ(10, page.ids["fixed"].right - page.ids["fixed"].left);
    int drawn = 0;
    for (const PageItem& item : page.items) drawn += item.kind == PageItem::Kind::Image;
    EXPECT_EQ(2, drawn) << "a picture that failed draws nothing";
    // page.images lists only pictures that have a size. PageImageAddresses lists every resolved
    // src once, in first-seen order, whether it loads or not.
    EXPECT_EQ((std::vector<std::string>{"http://h/d/ok.png"}), page.images);
    EXPECT_EQ((std::vector<std::string>{"http://h/d/ok.png", "http://h/d/gone.png"}),
              PageImageAddresses(ParseHtml("<img src=ok.png><img src=gone.png><img src=ok.png>"),
                                 "http://h/d/page.html"));
}

// Each hostile page must still yield a positive height.
TEST(LayOutPage, HostilePagesLayOutWithinBounds) {
    struct Case {
        const char* what;
        std::string html;
    } cases[] = {
        {"deep nesting", Repeat("<div>", 5000) + "x"},
        {"deep tables", Repeat("<table><tr><td>", 2000) + "x"},
        {"a wide table", "<table><tr>" + Repeat("<td>x", 5000) + "</table>"},
        {"one long word", std::string(1 << 20, 'a')},
        {"many links", Repeat("<a href=x>l</a> ", 100000)},
    };
    for (const Case& c : cases) EXPECT_GT(Lay(c.html, 200).height, 0) << c.what;
    // A word longer than the view breaks instead of running off it.
    for (const PageItem& item : Lay(std::string(5000, 'a'), 200).items) {
        if (item.kind == PageItem::Kind::Text) {
            ASSERT_LE(item.rect.right, 200) << "one long word";
        }
    }
}

namespace {

// Text that grows with its font: each character half the font's size wide,
// lines the font's size high, three quarters of it above the baseline.
class ProportionalMetrics : public TextMetrics {
public:
    int Width(const FontSpec& font, const std::wstring& text) override {
        // The halving happens first in integer division, so a font of 24 gives 12 per character
        // and 36 gives 18, exactly 1.5 times as wide.
        return font.size / 2 * static_cast<int>(text.size());
    }
    void Heights(const FontSpec& font, int& ascent, int& height) override {
        ascent = font.size * 3 / 4;
        height = font.size;
    }
};

}  // namespace

TEST(LayOutPage, AtAHigherDpiEveryLengthOfThePageGrowsWithIt) {
    // Lengths that 150 % scales exactly, so every place must be 1.5 times its place at 96 DPI.
    const std::string html =
        "<div id=box style='width:100px;height:40px;border:2px solid red;padding:4px'>aa bb</div>"
        "<p id=para style='font-size:24px'>cc <a href=next.html>dd <img id=pic src=p.png></a> ee</p>"
        "<ul><li id=item>ff</li></ul>"
        "<table id=table cellspacing=4 cellpadding=2><tr><td id=cell>gg<td width=40>hh</table>"
        "<p id=last style='margin-left:10px'><img src=p.png width=60>";
    const ImageSizes sizes = {{"http://h/d/p.png", {30, 20}}};
    // The view width grows with the DPI as well, 400 to 600, so the same words fit on each line.
    PageLayout pages[2];
    const UINT dpis[2] = {96, 144};
    for (int i = 0; i < 2; ++i) {
        ProportionalMetrics metrics;
        pages[i] = LayOutPage(ParseHtml(html), "http://h/d/page.html", i ? 600 : 400, metrics, sizes, dpis[i]);
    }
    const PageLayout &at96 = pages[0], &at144 = pages[1];
    // Comparing 2 × large with 3 × small checks exact 1.5 scaling in integers, with no rounding to
    // hide an error.
    auto expectScaled = [](const RECT& small, const RECT& large, const std::string& what) {
        EXPECT_TRUE(large.left * 2 == small.left * 3 && large.top * 2 == small.top * 3 &&
                    large.right * 2 == small.right * 3 && large.bottom * 2 == small.bottom * 3)
            << what << ": " << small.left << "," << small.top << "," << small.right << "," << small.bottom
            << " became " << large.left << "," << large.top << "," << large.right << "," << large.bottom;
    };
    // The seven ids are box, para, pic, item, table, cell and last; scaling is checked for each.
    ASSERT_EQ(at96.ids.size(), 7u);
    ASSERT_EQ(at144.ids.size(), at96.ids.size());
    for (const auto& id : at96.ids) expectScaled(id.second, at144.ids.at(id.first), id.first);
    // A width of 100 becomes 150, padding of 4 becomes 6 on each side, and a border of 2 becomes 3
    // on each side: 168.
    EXPECT_EQ(150 + 2 * 6 + 2 * 3, at144.ids.at("box").right - at144.ids.at("box").left);
    EXPECT_EQ(20 * 3 / 2, at144.ids.at("pic").bottom - at144.ids.at("pic").top) << "the picture's own size";
    ASSERT_EQ(at96.items.size(), at144.items.size());
    for (size_t i = 0; i < at96.items.size(); ++i)
        expectScaled(at96.items[i].rect, at144.items[i].rect, "item " + std::to_string(i));
    ASSERT_EQ(at96.fonts.size(), at144.fonts.size());
    // Font sizes scale too, which is what scales the text through the proportional metrics.
    for (size_t i = 0; i < at96.fonts.size(); ++i) EXPECT_EQ(at96.fonts[i].size * 3 / 2, at144.fonts[i].size);
    ASSERT_EQ(1u, at144.links.size());
    ASSERT_EQ(at96.links[0].boxes.size(), at144.links[0].boxes.size());
    for (size_t i = 0; i < at96.links[0].boxes.size(); ++i)
        expectScaled(at96.links[0].boxes[i], at144.links[0].boxes[i], "the link's box");
    EXPECT_EQ(at96.height * 3 / 2, at144.height);
}

// A known header reports its size. A PNG cut short, a BMP, a JPEG without a frame header and empty
// input all report false.
TEST(ImageDimensions, ReadsTheHeaderOfPngGifAndJpeg) {
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\x02\0\0\0\x03", 24);
    std::string gif("GIF89a\x10\x00\x20\x00", 10);
    std::string jpeg("\xFF\xD8\xFF\xE0\x00\x04\x00\x00\xFF\xC0\x00\x11\x08\x00\x30\x00\x40", 17);
    struct Case {
        const char* what;
        std::string bytes;
        bool known;
        int width, height;
    } cases[] = {
        {"png", png, true, 258, 3},      {"gif", gif, true, 16, 32},     {"jpeg", jpeg, true, 64, 48},
        {"short png", png.substr(0, 20), false, 0, 0}, {"bmp", "BM\0\0\0\0", false, 0, 0},
        {"jpeg without a frame", "\xFF\xD8\xFF\xE0\x00\x02", false, 0, 0}, {"nothing", "", false, 0, 0},
    };
    for (const Case& c : cases) {
        // The sizes are checked only when the header is known, since nothing is promised about
        // them on failure.
        int w = 0, h = 0;
        EXPECT_EQ(c.known, ImageDimensions(c.bytes, w, h)) << c.what;
        if (c.known) {
            EXPECT_EQ(std::make_pair(c.width, c.height), std::make_pair(w, h)) << c.what;
        }
    }
}

// GDI+ must be started before decoding. The inner block releases every decoded bitmap before
// GdiplusShutdown runs.
TEST(DecodeImage, DecodesPicturesUpToTheBoundsAndRefusesLargerOnes) {
    Gdiplus::GdiplusStartupInput input = {};
    input.GdiplusVersion = 1;
    ULONG_PTR token = 0;
    ASSERT_EQ(Gdiplus::Ok, Gdiplus::GdiplusStartup(&token, &input, nullptr));
    {
        using testsupport::SolidPng;
        std::shared_ptr<CGdiPlusBitmap> image = DecodeImage(SolidPng(20, 10, 0x12, 0x34, 0x56));
        ASSERT_NE(nullptr, image);
        EXPECT_EQ(20u, image->Width());
        Gdiplus::ARGB pixel = 0;
        Gdiplus::DllExports::GdipBitmapGetPixel(image->Bitmap(), 5, 5, &pixel);
        // The colour given to SolidPng comes back as an opaque ARGB pixel.
        EXPECT_EQ(0xFF123456u, pixel);
        // 4096 pixels along a side is the largest allowed; 4097 along either side is refused.
        EXPECT_NE(nullptr, DecodeImage(SolidPng(4096, 1, 0, 0, 0)));
        EXPECT_EQ(nullptr, DecodeImage(SolidPng(4097, 1, 0, 0, 0))) << "wider than the bounds";
        EXPECT_EQ(nullptr, DecodeImage(SolidPng(1, 4097, 0, 0, 0))) << "taller than the bounds";
        // A PNG cut to 40 bytes is refused rather than partly decoded.
        EXPECT_EQ(nullptr, DecodeImage(SolidPng(20, 10, 0, 0, 0).substr(0, 40))) << "a cut picture";
        EXPECT_EQ(nullptr, DecodeImage("<html>"));
    }
    Gdiplus::GdiplusShutdown(token);
}
