/*
 * Turns operator input into stored bans, applies a ban list to one poster's address and comment
 * text, and compares a presented token with the expected one. MakeBan produces the exact form that
 * IsBanned later compares against.
 */
#include "services/comment_service/moderation.h"

#include <arpa/inet.h>

#include <algorithm>

#include "services/comment_service/comment_request.h"

namespace sunvale::service {

namespace {

// Only A-Z are folded, so any other letter, including non-ASCII UTF-8, must match byte for byte.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

const char* BanKindName(BanKind kind) { return kind == BanKind::Address ? "address" : "pattern"; }

std::optional<BanKind> BanKindFromName(const std::string& name) {
    if (name == "address") return BanKind::Address;
    if (name == "pattern") return BanKind::Pattern;
    return std::nullopt;
}

std::optional<Ban> MakeBan(BanKind kind, const std::string& value, std::string& error) {
    Ban ban;
    ban.kind = kind;
    if (kind == BanKind::Address) {
        unsigned char binary[16];
        char text[INET6_ADDRSTRLEN];
        // A colon selects IPv6. Parsing with inet_pton and writing back with inet_ntop leaves one
        // textual form per address. For example, 0:0:0:0:0:0:0:1 is stored as ::1 and so matches
        // however it was typed.
        int family = value.find(':') == std::string::npos ? AF_INET : AF_INET6;
        if (inet_pton(family, value.c_str(), binary) != 1 ||
            !inet_ntop(family, binary, text, sizeof text)) {
            error = "not a numeric IPv4 or IPv6 address: " + value;
            return std::nullopt;
        }
        ban.value = text;
        return ban;
    }
    // A pattern must be non-empty, at most kMaxCommentBytes long, valid UTF-8 and free of NUL
    // bytes.
    if (value.empty() || value.size() > kMaxCommentBytes || !IsValidUtf8(value) ||
        value.find('\0') != std::string::npos) {
        error = "a pattern is 1 to 256 bytes of UTF-8";
        return std::nullopt;
    }
    ban.value = value;
    return ban;
}

// Returns at the first ban that matches; an empty list bans nothing.
bool IsBanned(const std::vector<Ban>& bans, const std::string& address, const std::string& text) {
    for (const Ban& ban : bans) {
        if (ban.kind == BanKind::Address) {
            if (ban.value == address) return true;
            continue;
        }
        auto found = std::search(text.begin(), text.end(), ban.value.begin(), ban.value.end(),
                                 [](char a, char b) { return LowerAscii(a) == LowerAscii(b); });
        if (found != text.end()) return true;
    }
    return false;
}

bool SameToken(const std::string& given, const std::string& expected) {
    // A length mismatch sets a bit before the loop starts. Indexing expected modulo its size keeps
    // every read in range for any length of given. An empty expected token never matches.
    unsigned char difference = given.size() == expected.size() ? 0 : 1;
    for (size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i % (expected.empty() ? 1 : expected.size())]);
    return difference == 0 && !expected.empty();
}

}  // namespace sunvale::service
