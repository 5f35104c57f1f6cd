/*
 * Tokenizes HTML in one forward pass and provides the text helpers built on it.
 * MarkupScanner::Next keeps a position in the borrowed input and returns one text run or one tag
 * per call, skipping comments and declarations. ParseAttributes and TakeRawText advance that same
 * position past a tag's attributes and past raw content. DecodeReference and AppendUtf8 turn
 * character references into UTF-8 for DecodeHtmlEntities, which attribute parsing and CollapseText
 * use. The charset helpers read a meta declaration near the top of a page or a header value.
 */
#include "player/widgets/html_markup.h"

#include <cctype>
#include <cstring>
#include <utility>

namespace sunvale {

namespace {

// Cast to unsigned char first, because tolower on a negative char, such as a UTF-8 byte, is
// undefined.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
// HTML white space only: no vertical tab and no locale, unlike isspace.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsAlpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// One to four bytes by range. Example: 0x4E2D is below 0x10000, so it takes the three-byte branch
// and gives E4 B8 AD.
void AppendUtf8(std::string& out, unsigned long cp) {
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

struct NamedEntity {
    const char* name;
    unsigned long codePoint;
};
// Only these names are recognised; any other name is left as written.
const NamedEntity kEntities[] = {
    {"amp", '&'},      {"lt", '<'},       {"gt", '>'},       {"quot", '"'},
    {"apos", '\''},    {"nbsp", 0xA0},    {"copy", 0xA9},    {"reg", 0xAE},
    {"middot", 0xB7},  {"laquo", 0xAB},   {"raquo", 0xBB},   {"times", 0xD7},
    {"yen", 0xA5},     {"ndash", 0x2013}, {"mdash", 0x2014}, {"lsquo", 0x2018},
    {"rsquo", 0x2019}, {"ldquo", 0x201C}, {"rdquo", 0x201D}, {"hellip", 0x2026},
};

// One character reference at text[pos] ("&..."): its length, 0 when none.
size_t DecodeReference(const std::string& text, size_t pos, std::string& out) {
    size_t i = pos + 1;
    // Numeric form: decimal digits, or hex digits after x or X.
    if (i < text.size() && text[i] == '#') {
        ++i;
        bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
        if (hex) ++i;
        size_t digits = i;
        unsigned long value = 0;
        while (i < text.size() &&
               (hex ? std::isxdigit(static_cast<unsigned char>(text[i])) != 0
                    : std::isdigit(static_cast<unsigned char>(text[i])) != 0)) {
            char c = Lower(text[i]);
            int d = c <= '9' ? c - '0' : c - 'a' + 10;
            // Once value passes 0x10FFFF it stops growing, so a long digit run cannot overflow;
            // AppendUtf8 then writes U+FFFD.
            if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + static_cast<unsigned long>(d);
            ++i;
        }
        // With no digits this is no reference, and the "&" stays literal.
        if (i == digits) return 0;
        // The semicolon is optional here: "&#65x" gives "A" followed by "x", and consumes 4 bytes.
        if (i < text.size() && text[i] == ';') ++i;
        AppendUtf8(out, value);
        return i - pos;
    }
    // Named form: at most 8 alphanumerics followed by a required semicolon. "&amp" without one, or
    // a longer name, is left as written.
    size_t end = i;
    while (end < text.size() && end - i < 8 && std::isalnum(static_cast<unsigned char>(text[end]))) ++end;
    if (end >= text.size() || text[end] != ';') return 0;
    std::string name = text.substr(i, end - i);
    for (const NamedEntity& e : kEntities) {
        if (name == e.name) {
            AppendUtf8(out, e.codePoint);
            return end + 1 - pos;
        }
    }
    return 0;
}

// Lengths must match before the per-character ASCII comparison.
bool EqualsNoCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// Trims blanks and quotes, which CharsetParameter leaves in place, as in "'gbk'" from a content
// value.
bool IsGbkName(std::string charset) {
    while (!charset.empty() && (IsSpace(charset.back()) || charset.back() == '"' || charset.back() == '\''))
        charset.pop_back();
    while (!charset.empty() && (IsSpace(charset[0]) || charset[0] == '"' || charset[0] == '\''))
        charset.erase(0, 1);
    return EqualsNoCase(charset, "gbk") || EqualsNoCase(charset, "gb2312") ||
           EqualsNoCase(charset, "gb18030") || EqualsNoCase(charset, "x-gbk");
}

// Any name that is not GBK maps to UTF-8.
PageCharset CharsetByName(std::string name) {
    return IsGbkName(std::move(name)) ? PageCharset::Gbk : PageCharset::Utf8;
}

// The charset parameter of a Content-Type or meta content value, lower case,
// up to the next parameter; empty when there is none.
std::string CharsetParameter(const std::string& value) {
    // The value is lowered so "Charset=GBK" is found. The name is not trimmed: "text/html;
    // charset=gbk ; x" gives "gbk ".
    std::string lower;
    for (char c : value) lower += Lower(c);
    size_t at = lower.find("charset=");
    if (at == std::string::npos) return std::string();
    std::string name = lower.substr(at + 8);
    size_t end = name.find(';');
    if (end != std::string::npos) name.resize(end);
    return name;
}

}  // namespace

const std::string* Tag::Find(const char* attribute) const {
    for (const Attribute& a : attributes)
        if (a.name == attribute) return &a.value;
    return nullptr;
}

// The tag argument is reused across calls. Each pass either returns one token or skips a comment
// or declaration and loops.
bool MarkupScanner::Next(bool& isTag, std::string& text, Tag& tag) {
    const size_t n = html_.size();
    // A loop, not a call per comment: a page of nothing but comments must not
    // use up the stack.
    for (;;) {
        if (pos_ >= n) return false;
        size_t lt = html_.find('<', pos_);
        if (lt != pos_) {
            if (lt == std::string::npos) lt = n;
            isTag = false;
            text.assign(html_, pos_, lt - pos_);
            pos_ = lt;
            return true;
        }
        // An unterminated comment swallows the rest of the input.
        if (html_.compare(pos_, 4, "<!--") == 0) {
            size_t end = html_.find("-->", pos_ + 4);
            pos_ = end == std::string::npos ? n : end + 3;
            continue;
        }
        size_t i = pos_ + 1;
        bool closing = i < n && html_[i] == '/';
        if (closing) ++i;
        // Covers "<!DOCTYPE ...>", "<![CDATA[...]]>" and "<?xml ...?>", each skipped up to the
        // first ">".
        if (i < n && !closing && (html_[i] == '!' || html_[i] == '?')) {
            size_t end = html_.find('>', i);
            pos_ = end == std::string::npos ? n : end + 1;
            continue;
        }
        // Example: "1 <2" gives the runs "1 ", "<" and "2".
        if (i >= n || !IsAlpha(html_[i])) {
            // A "<" that opens no tag is text.
            isTag = false;
            text = "<";
            ++pos_;
            return true;
        }
        isTag = true;
        tag.name.clear();
        tag.closing = closing;
        tag.attributes.clear();
        tag.rawText.clear();
        while (i < n && !IsSpace(html_[i]) && html_[i] != '>' && html_[i] != '/') tag.name += Lower(html_[i++]);
        // This also moves pos_ past the tag's ">".
        ParseAttributes(i, tag);
        // Only for start tags: their content comes back in rawText, never as text runs or tags.
        if (!closing && (tag.name == "script" || tag.name == "style" || tag.name == "title" ||
                         tag.name == "textarea"))
            TakeRawText(tag);
        return true;
    }
}

void MarkupScanner::ParseAttributes(size_t i, Tag& tag) {
    const size_t n = html_.size();
    while (i < n) {
        while (i < n && (IsSpace(html_[i]) || html_[i] == '/')) ++i;
        if (i >= n) break;
        if (html_[i] == '>') {
            ++i;
            break;
        }
        Attribute a;
        while (i < n && !IsSpace(html_[i]) && html_[i] != '=' && html_[i] != '>') a.name += Lower(html_[i++]);
        while (i < n && IsSpace(html_[i])) ++i;
        // With no "=" the value stays empty, as for "disabled".
        if (i < n && html_[i] == '=') {
            ++i;
            while (i < n && IsSpace(html_[i])) ++i;
            if (i < n && (html_[i] == '"' || html_[i] == '\'')) {
                char quote = html_[i++];
                size_t end = html_.find(quote, i);
                // An unclosed quote ends at the tag's end instead of eating the page.
                if (end == std::string::npos) end = html_.find('>', i);
                if (end == std::string::npos) end = n;
                a.value.assign(html_, i, end - i);
                // The closing quote is skipped only when one was found; when the value ended at
                // ">", the loop sees that ">" next.
                i = end < n && html_[end] == quote ? end + 1 : end;
            } else {
                // An unquoted value ends only at a blank or ">", so in "<a href=x/>" the value is
                // "x/".
                size_t start = i;
                while (i < n && !IsSpace(html_[i]) && html_[i] != '>') ++i;
                a.value.assign(html_, start, i - start);
            }
            a.value = DecodeHtmlEntities(a.value);
        }
        // A bare "=" gives an empty name; its value is parsed and then dropped.
        if (!a.name.empty()) tag.attributes.push_back(std::move(a));
    }
    // Just past ">", or at the end of input for an unclosed tag.
    pos_ = i;
}

void MarkupScanner::TakeRawText(Tag& tag) {
    const std::string& name = tag.name;
    size_t i = pos_;
    while ((i = html_.find("</", i)) != std::string::npos) {
        size_t k = 0;
        while (k < name.size() && i + 2 + k < html_.size() && Lower(html_[i + 2 + k]) == name[k]) ++k;
        if (k == name.size()) break;
        i += 2;
    }
    // Without an end tag the content runs to the end of input. pos_ stays on "</", so the next
    // Next call returns the end tag as a closing tag.
    size_t end = i == std::string::npos ? html_.size() : i;
    tag.rawText.assign(html_, pos_, end - pos_);
    pos_ = end;
}

// Entities decoded, runs of white space (a no-break space included) as one
// blank, none at either end.
std::string CollapseText(const std::string& raw) {
    // Decoding comes first, so a no-break space reference becomes the C2 A0 pair the loop tests
    // for. A blank is written only before a later character and only once out is non-empty: "  a
    // \n b  " gives "a b".
    std::string decoded = DecodeHtmlEntities(raw);
    std::string out;
    bool pendingBlank = false;
    for (size_t i = 0; i < decoded.size(); ++i) {
        bool nbsp = static_cast<unsigned char>(decoded[i]) == 0xC2 && i + 1 < decoded.size() &&
                    static_cast<unsigned char>(decoded[i + 1]) == 0xA0;
        if (IsSpace(decoded[i]) || nbsp) {
            if (nbsp) ++i;
            pendingBlank = !out.empty();
            continue;
        }
        if (pendingBlank) out += ' ';
        pendingBlank = false;
        out += decoded[i];
    }
    return out;
}


// A single pass: "&amp;lt;" becomes "&lt;", not "<", and "a & b" stays as written.
std::string DecodeHtmlEntities(const std::string& text) {
    if (text.find('&') == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '&') {
            size_t used = DecodeReference(text, i, out);
            if (used) {
                i += used;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

PageCharset DetectPageCharset(const std::string& html) {
    // Browsers look for the declaration in the first kilobytes only.
    const std::string head = html.substr(0, 8192);
    MarkupScanner scanner(head);
    bool isTag = false;
    std::string run;
    Tag tag;
    while (scanner.Next(isTag, run, tag)) {
        if (!isTag || tag.closing || tag.name != "meta") continue;
        // A charset attribute wins over http-equiv in the same tag, and the first meta that names
        // a charset decides.
        if (const std::string* charset = tag.Find("charset")) return CharsetByName(*charset);
        const std::string* equiv = tag.Find("http-equiv");
        const std::string* content = tag.Find("content");
        if (equiv && content && EqualsNoCase(*equiv, "content-type")) {
            std::string name = CharsetParameter(*content);
            // A Content-Type meta with no charset is passed over, and the scan continues.
            if (name.empty()) continue;
            return CharsetByName(name);
        }
    }
    return PageCharset::Unstated;
}

PageCharset CharsetOfContentType(const std::string& contentType) {
    // Example: "text/html; charset=\"UTF-8\"" gives utf-8 once lowered and trimmed below.
    std::string name = CharsetParameter(contentType);
    while (!name.empty() && (IsSpace(name.back()) || name.back() == '"' || name.back() == '\'')) name.pop_back();
    while (!name.empty() && (IsSpace(name[0]) || name[0] == '"' || name[0] == '\'')) name.erase(0, 1);
    if (name.empty()) return PageCharset::Unstated;
    if (IsGbkName(name)) return PageCharset::Gbk;
    // A server's label is only trusted for what the community's pages use.
    return (name == "utf-8" || name == "utf8") ? PageCharset::Utf8 : PageCharset::Unstated;
}


bool LooksLikeHtml(const std::string& body) {
    // A leading UTF-8 byte order mark is skipped, then blanks.
    size_t i = body.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (i < body.size() && IsSpace(body[i])) ++i;
    // An empty or all-blank body is not a page. find returns npos, which exceeds 4096, when there
    // is no zero byte, and a zero byte at offset 4096 or later still passes.
    if (i >= body.size() || body[i] != '<') return false;
    // Text has no zero bytes; a binary file that happens to start with "<" does.
    return body.find('\0') >= 4096;
}

}  // namespace sunvale
