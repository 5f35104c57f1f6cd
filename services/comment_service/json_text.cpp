#include "services/comment_service/json_text.h"

namespace sunvale::service {

std::string JsonString(const std::string& utf8) {
    static const char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char c : utf8) {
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
    return out;
}

std::string CommentsJson(const std::vector<StoredComment>& comments) {
    std::string out = "[";
    for (size_t i = 0; i < comments.size(); ++i) {
        if (i) out += ",";
        out += "{\"text\":" + JsonString(comments[i].text) + ",\"second\":\"" +
               std::to_string(comments[i].second) + "\",\"round\":\"" +
               std::to_string(comments[i].round) + "\"}";
    }
    out += "]";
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
