/*
 * Builds the service's JSON replies by hand. AppendJsonString writes one escaped string literal,
 * and the three public functions wrap it to produce a lone literal, the comments array and a flat
 * object of string members.
 */
#include "services/comment_service/json_text.h"

namespace sunvale::service {

namespace {

void AppendJsonString(std::string& out, const std::string& utf8) {
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    for (char c : utf8) {
        // The unsigned copy stops bytes 0x80 and above, which are negative where char is signed,
        // from falling into the control-byte branch.
        unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
}

}  // namespace

std::string JsonString(const std::string& utf8) {
    std::string out;
    AppendJsonString(out, utf8);
    return out;
}

std::string CommentsJson(const std::vector<StoredComment>& comments) {
    std::string out = "[";
    // Only an estimate: 2 bytes for the brackets and 48 per comment for the keys and numbers.
    // Escaping can exceed it, and the string then simply grows.
    size_t room = 2;
    for (const StoredComment& comment : comments) room += comment.text.size() + 48;
    out.reserve(room);
    for (size_t i = 0; i < comments.size(); ++i) {
        if (i) out += ',';
        out += "{\"text\":";
        AppendJsonString(out, comments[i].text);
        out += ",\"second\":\"";
        out += std::to_string(comments[i].second);
        out += "\",\"round\":\"";
        out += std::to_string(comments[i].round);
        out += "\"}";
    }
    out += ']';
    return out;
}

std::string StringObjectJson(const std::vector<std::pair<std::string, std::string>>& members) {
    std::string out = "{";
    for (size_t i = 0; i < members.size(); ++i) {
        if (i) out += ",";
        out += JsonString(members[i].first) + ":" + JsonString(members[i].second);
    }
    out += "}";
    return out;
}

}  // namespace sunvale::service
