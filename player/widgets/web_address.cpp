/*
 * Resolves links against a page address and escapes or unescapes addresses byte by byte, on UTF-8
 * strings. Split breaks an address into scheme, authority, path, query and fragment, each keeping
 * its leading delimiter, so the parts concatenate back into an address. ResolveUrl mixes the parts
 * of base and reference and normalises the path with RemoveDotSegments.
 */
#include "player/widgets/web_address.h"

#include <cctype>
#include <vector>

namespace sunvale {

namespace {

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Called only after IsHex accepted c, so any non-digit is a letter a-f or A-F; 'C' gives 12.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return (std::tolower(static_cast<unsigned char>(c)) - 'a') + 10;
}

// Length of the scheme including its ":", 0 when `url` starts with none.
size_t SchemeLength(const std::string& url) {
    // A scheme must begin with a letter and end at the first ':'; "/a:b" has none.
    if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return 0;
    for (size_t i = 1; i < url.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        if (c == ':') return i + 1;
        // Any other byte before the colon, such as '/' in "a/b:c", makes the colon part of the
        // path.
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return 0;
    }
    return 0;
}

struct Parts {
    std::string scheme;     // with ":"
    std::string authority;  // with "//", empty when none
    std::string path, query, fragment;  // query with "?", fragment with "#"
};

Parts Split(const std::string& url) {
    Parts p;
    size_t pos = SchemeLength(url);
    p.scheme = url.substr(0, pos);
    if (url.compare(pos, 2, "//") == 0) {
        size_t end = url.find_first_of("/?#", pos + 2);
        if (end == std::string::npos) end = url.size();
        p.authority = url.substr(pos, end - pos);
        pos = end;
    }
    // The fragment is cut first, so a '?' after the '#' stays in the fragment.
    size_t hash = url.find('#', pos);
    if (hash != std::string::npos) p.fragment = url.substr(hash);
    std::string rest = url.substr(pos, hash == std::string::npos ? std::string::npos : hash - pos);
    size_t question = rest.find('?');
    if (question != std::string::npos) {
        p.query = rest.substr(question);
        rest.resize(question);
    }
    p.path = rest;
    return p;
}

// A stack of segments: ".." pops (never above the root, so "/../a" gives "/a"), "." is dropped,
// and a final dot segment leaves a trailing slash: "/a/b/.." gives "/a/".
std::string RemoveDotSegments(const std::string& path) {
    std::vector<std::string> out;
    bool absolute = !path.empty() && path[0] == '/';
    size_t start = absolute ? 1 : 0;
    bool trailingSlash = false;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string segment = path.substr(start, end - start);
        bool last = end == path.size();
        if (segment == ".") {
            trailingSlash = last;
        } else if (segment == "..") {
            if (!out.empty()) out.pop_back();
            trailingSlash = last;
        } else {
            out.push_back(segment);
            trailingSlash = false;
        }
        start = end + 1;
    }
    std::string result = absolute ? "/" : "";
    for (size_t i = 0; i < out.size(); ++i) {
        if (i) result += '/';
        result += out[i];
    }
    if (trailingSlash && (result.empty() || result.back() != '/')) result += '/';
    return result;
}

std::string Clean(const std::string& reference) {
    size_t begin = 0, end = reference.size();
    // Every byte up to 0x20, controls included, is blank at the ends; inside, only tabs and line
    // breaks go, so inner spaces stay.
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (begin < end && blank(reference[begin])) ++begin;
    while (end > begin && blank(reference[end - 1])) --end;
    std::string out;
    out.reserve(end - begin);
    for (size_t i = begin; i < end; ++i)
        if (reference[i] != '\t' && reference[i] != '\n' && reference[i] != '\r') out += reference[i];
    return out;
}

}  // namespace

std::string UrlScheme(const std::string& url) {
    size_t length = SchemeLength(url);
    std::string scheme = url.substr(0, length ? length - 1 : 0);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

std::string ResolveUrl(const std::string& base, const std::string& reference) {
    std::string ref = Clean(reference);
    Parts b = Split(base);
    Parts r = Split(ref);
    Parts t;
    // A reference with its own scheme stands alone; one starting "//" borrows only the base's
    // scheme.
    if (!r.scheme.empty()) {
        t = r;
        t.path = RemoveDotSegments(r.path);
    } else if (!r.authority.empty()) {
        t = r;
        t.scheme = b.scheme;
        t.path = RemoveDotSegments(r.path);
    } else {
        t.scheme = b.scheme;
        t.authority = b.authority;
        t.fragment = r.fragment;
        // An empty path ("?q" or "#f") keeps the base's path, and its query too unless the
        // reference brings one.
        if (r.path.empty()) {
            t.path = b.path;
            t.query = r.query.empty() ? b.query : r.query;
        } else {
            t.query = r.query;
            if (r.path[0] == '/') {
                t.path = RemoveDotSegments(r.path);
            } else {
                std::string merged;
                if (!b.authority.empty() && b.path.empty()) {
                    merged = "/" + r.path;
                } else {
                    size_t slash = b.path.rfind('/');
                    merged = (slash == std::string::npos ? "" : b.path.substr(0, slash + 1)) + r.path;
                }
                t.path = RemoveDotSegments(merged);
            }
        }
    }
    if (!t.authority.empty() && t.path.empty()) t.path = "/";
    return t.scheme + t.authority + t.path + t.query + t.fragment;
}

std::string EncodeRequestUrl(const std::string& url) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(url.size());
    for (size_t i = 0; i < url.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        // A '%' with two hex digits passes unchanged; "a b%zz" becomes "a%20b%25zz".
        if (c == '%' && i + 2 < url.size() && IsHex(url[i + 1]) && IsHex(url[i + 2])) {
            out += url.substr(i, 3);
            i += 2;
        } else if (c <= 0x20 || c >= 0x7F || c == '%') {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string PercentDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Only complete escapes decode; "%4" at the end is copied as it stands, and a decoded byte
        // may be 0.
        if (text[i] == '%' && i + 2 < text.size() && IsHex(text[i + 1]) && IsHex(text[i + 2])) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace sunvale
