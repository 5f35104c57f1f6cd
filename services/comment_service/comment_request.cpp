/*
 * Validates the player's comment requests. SplitQuery cuts the raw query into name/value pairs
 * that are still encoded. ParsePostComment or ParseGetComments then check each field they need,
 * and both share ParseRecordRound for md5 and round. Only the comment text goes through FormDecode
 * and IsValidUtf8, so an escaped md5, round or second fails its check. On a refusal the first
 * failing field sets the message in `error` and the function returns nullopt.
 */
#include "services/comment_service/comment_request.h"

namespace sunvale::service {

namespace {

// Gives the value of one hexadecimal digit in either case, or -1 for any other character; callers
// treat -1 as a refusal.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decimal digits only, as "%d" writes a non-negative number: no sign, no
// blank, at most `maxDigits` digits so that nothing overflows.
std::optional<int> ParseNumber(const std::string& text, size_t maxDigits, int maxValue) {
    if (text.empty() || text.size() > maxDigits) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Leading zeros are accepted: "0042" with maxDigits 4 gives 42.
        value = value * 10 + (c - '0');
    }
    if (value > maxValue) return std::nullopt;
    return value;
}

std::optional<std::string> ParseMd5(const std::string& text) {
    if (text.size() != 32) return std::nullopt;
    std::string md5;
    for (char c : text) {
        if (HexValue(c) < 0) return std::nullopt;
        // Upper-case digits are folded to lower case, so one record written in either case gives
        // one md5 string.
        md5 += static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    }
    return md5;
}

const std::string* Find(const std::map<std::string, std::string>& params, const char* name) {
    auto it = params.find(name);
    return it == params.end() ? nullptr : &it->second;
}

// The md5 and round both requests carry; false with `error` set when either is bad.
bool ParseRecordRound(const std::map<std::string, std::string>& params, std::string& md5,
                      int& round, std::string& error) {
    const std::string* md5Text = Find(params, "md5");
    const std::string* roundText = Find(params, "round");
    std::optional<std::string> parsedMd5;
    // A missing md5 and a malformed one both leave parsedMd5 empty and get the same message.
    if (md5Text) parsedMd5 = ParseMd5(*md5Text);
    if (!parsedMd5) {
        error = "md5 must be 32 hexadecimal digits";
        return false;
    }
    std::optional<int> parsedRound;
    // round is looked at only after md5 passes, so a request with both wrong reports md5.
    if (roundText) parsedRound = ParseNumber(*roundText, 4, 9999);
    if (!parsedRound) {
        error = "round must be a number from 0 to 9999";
        return false;
    }
    // The outputs are written only when both fields pass; on failure md5 and round keep what they
    // held.
    md5 = *parsedMd5;
    round = *parsedRound;
    return true;
}

}  // namespace

std::optional<std::map<std::string, std::string>> SplitQuery(const std::string& query) {
    std::map<std::string, std::string> params;
    size_t start = 0;
    // The <= lets a final empty piece be visited, so an empty query or one ending in "&" still
    // ends cleanly. "a=1&&b=2" yields the pieces "a=1", "" and "b=2", and the empty one is
    // skipped.
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        std::string piece = query.substr(start, end - start);
        if (!piece.empty()) {
            size_t eq = piece.find('=');
            // A piece without "=" becomes a name with an empty value; "=x" gives the empty name.
            std::string name = piece.substr(0, eq);
            std::string value = eq == std::string::npos ? std::string() : piece.substr(eq + 1);
            // emplace keeps the first value and reports false for a repeat, which refuses the
            // whole query.
            if (!params.emplace(name, value).second) return std::nullopt;
        }
        start = end + 1;
    }
    return params;
}

std::optional<std::string> FormDecode(const std::string& encoded) {
    std::string out;
    out.reserve(encoded.size());
    for (size_t i = 0; i < encoded.size(); ++i) {
        char c = encoded[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // Two characters must follow "%": for "%4" at the end, i + 2 equals the size and
            // decoding fails.
            if (i + 2 >= encoded.size()) return std::nullopt;
            int high = HexValue(encoded[i + 1]);
            int low = HexValue(encoded[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

bool IsValidUtf8(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        size_t length;
        unsigned int codePoint;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            codePoint = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            codePoint = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            codePoint = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the input is refused before any byte past the string is
        // read.
        if (i + length > bytes.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC gives 0x2 << 12 | 0x02 << 6 | 0x2C =
            // 0x20AC.
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Overlong forms, UTF-16 surrogates and values past U+10FFFF are not UTF-8.
        if ((length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000) ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF)
            return false;
        i += length;
    }
    return true;
}

std::optional<PostedComment> ParsePostComment(const std::map<std::string, std::string>& params,
                                              std::string& error) {
    PostedComment comment;
    // md5 and round are checked first; second and text are examined only when those pass.
    if (!ParseRecordRound(params, comment.md5, comment.round, error)) return std::nullopt;
    const std::string* secondText = Find(params, "second");
    std::optional<int> second;
    if (secondText) second = ParseNumber(*secondText, 4, 3599);
    if (!second) {
        error = "second must be a number from 0 to 3599";
        return std::nullopt;
    }
    comment.second = *second;
    const std::string* encoded = Find(params, "text");
    std::optional<std::string> text;
    if (encoded) text = FormDecode(*encoded);
    if (!text) {
        error = "text is missing or badly escaped";
        return std::nullopt;
    }
    // The limit counts decoded bytes, not characters: 256 bytes may hold as few as 64 four-byte
    // characters.
    if (text->empty() || text->size() > kMaxCommentBytes) {
        error = "text must hold 1 to 256 bytes of UTF-8";
        return std::nullopt;
    }
    // The player carries a comment as a zero-terminated string: a zero byte
    // would cut it short on every screen that shows it.
    if (!IsValidUtf8(*text) || text->find('\0') != std::string::npos) {
        error = "text is not valid UTF-8";
        return std::nullopt;
    }
    comment.text = *text;
    return comment;
}

std::optional<CommentQuery> ParseGetComments(const std::map<std::string, std::string>& params,
                                             std::string& error) {
    CommentQuery query;
    // A read request needs only md5 and round; any other parameter, action included, is ignored
    // here.
    if (!ParseRecordRound(params, query.md5, query.round, error)) return std::nullopt;
    return query;
}

}  // namespace sunvale::service
