// The record page's pure rules: links read from HTML, addresses resolved and
// made fit to send, the page's code page, and which links are records kept
// under which name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "player/records/record_link.h"
#include "player/widgets/html_links.h"
#include "player/widgets/web_address.h"
#include "wingui/text.h"

using namespace sunvale;

namespace {

std::wstring Wide(const char* ascii) { return std::wstring(ascii, ascii + strlen(ascii)); }

std::wstring Repeat(const std::wstring& text, int times) {
    std::wstring out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

const char kPage[] = "http://rec.example:8080/list/page.html?sort=new";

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
    for (const Case& c : cases) EXPECT_EQ(c.expected, ResolveUrl(kPage, c.reference)) << c.reference;
    EXPECT_EQ("http://h/a.mhw", ResolveUrl("http://h", "a.mhw"));
}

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
        EXPECT_EQ(c.expected, EncodeRequestUrl(EncodeRequestUrl(c.url))) << "twice: " << c.url;
    }
}

TEST(PercentDecode, DecodesEscapesOnly) {
    EXPECT_EQ(u8"中 文+x%.mhw", PercentDecode("%E4%B8%AD%20%e6%96%87+x%.mhw"));
    EXPECT_EQ("%G1%4", PercentDecode("%G1%4"));
}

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
        std::vector<PageLink> links = ExtractLinks(c.html, "http://h/d/page.html");
        EXPECT_EQ(c.texts, Texts(links)) << c.html;
        EXPECT_EQ(c.urls, Urls(links)) << c.html;
    }
}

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

TEST(DetectPageCharset, IsUtf8UnlessAMetaNamesGbk) {
    struct Case {
        const char* html;
        PageCharset expected;
    } cases[] = {
        {"<html><head><meta charset=\"gbk\"></head>", PageCharset::Gbk},
        {"<meta charset=GB2312>", PageCharset::Gbk},
        {"<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=GB18030\">", PageCharset::Gbk},
        {"<meta http-equiv=content-type content='text/html;charset=gbk'>", PageCharset::Gbk},
        {"<meta charset=\"utf-8\">", PageCharset::Utf8},
        {"<meta name=description content=\"charset=gbk\">", PageCharset::Utf8},
        {"<!-- <meta charset=gbk> --><p>", PageCharset::Utf8},
        {"<html><body>no declaration</body></html>", PageCharset::Utf8},
        {"", PageCharset::Utf8},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, DetectPageCharset(c.html)) << c.html;
    EXPECT_EQ(PageCharset::Utf8, DetectPageCharset(std::string(9000, ' ') + "<meta charset=gbk>"))
        << "a declaration beyond the first kilobytes";
}

TEST(LooksLikeHtml, TellsPagesFromFiles) {
    EXPECT_TRUE(LooksLikeHtml("<!DOCTYPE html><html>"));
    EXPECT_TRUE(LooksLikeHtml("\xEF\xBB\xBF \r\n<html>"));
    EXPECT_FALSE(LooksLikeHtml("PK\x03\x04 zip"));
    EXPECT_FALSE(LooksLikeHtml(std::string("<\0\1\2", 4)));
    EXPECT_FALSE(LooksLikeHtml("plain text"));
    EXPECT_FALSE(LooksLikeHtml(""));
}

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
    for (const Case& c : cases) EXPECT_EQ(c.record, IsRecordLink(Wide(c.url))) << c.url;
}

TEST(RecordLink, TheFileNameIsTheDecodedTextAfterTheLastSlash) {
    EXPECT_EQ(L"a.dmhw", RecordLinkFileName(L"http://h/x/y/a.dmhw"));
    EXPECT_EQ(L"中 文+1.mhw", RecordLinkFileName(L"http://h/x/%E4%B8%AD%20%E6%96%87+1.mhw"));
    // Escapes of GBK bytes, as pages made for the old player wrote them.
    EXPECT_EQ(L"中文.mhw", RecordLinkFileName(L"http://h/x/%D6%D0%CE%C4.mhw"));
    EXPECT_EQ(L"..\\evil.mhw", RecordLinkFileName(L"http://h/x/..%5Cevil.mhw"));
    EXPECT_EQ(L"a/b.mhw", RecordLinkFileName(L"http://h/x/a%2Fb.mhw"));
}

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
        EXPECT_EQ(local, LocalRecordName(c.name));
        EXPECT_LE(local.size(), 200u);
        EXPECT_LE(wingui::WideToUtf8(local).size(), 200u);
        EXPECT_EQ(local.substr(local.size() - c.extension.size()), c.extension);
        EXPECT_TRUE(IsSafeLocalFileName(local)) << c.name.size();
    }
    // Names that differ only beyond the kept part do not share a file.
    std::wstring a = std::wstring(300, L'r') + L"a.mhw", b = std::wstring(300, L'r') + L"b.mhw";
    EXPECT_NE(LocalRecordName(a), LocalRecordName(b));
}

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
