#include "updater/update_lists.h"

namespace updater {
namespace {

bool IsLeadByte(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// Offsets at which the characters of `text` begin.
std::vector<size_t> CharacterStarts(const std::string& text) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); i += IsLeadByte(text[i]) ? 2 : 1) starts.push_back(i);
    return starts;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::string BodyText(const std::string& bytes) {
    return bytes.substr(0, bytes.find('\0'));
}

std::string CutBlanks(const std::string& text) {
    std::vector<size_t> starts = CharacterStarts(text);
    auto isBlank = [&](size_t k) {
        size_t at = starts[k];
        size_t end = k + 1 < starts.size() ? starts[k + 1] : text.size();
        std::string c = text.substr(at, end - at);
        return c == " " || c == "\xA1\xA1";
    };
    size_t first = 0, last = starts.size();
    while (first < last && isBlank(first)) ++first;
    while (last > first && isBlank(last - 1)) --last;
    if (first == last) return std::string();
    size_t end = last < starts.size() ? starts[last] : text.size();
    return text.substr(starts[first], end - starts[first]);
}

std::vector<std::string> SplitText(const std::string& text, const std::string& separator) {
    std::vector<std::string> pieces;
    std::string piece;
    size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, separator.size(), separator) == 0) {
            pieces.push_back(piece);
            piece.clear();
            i += separator.size();
            continue;
        }
        size_t n = IsLeadByte(text[i]) && i + 1 < text.size() ? 2 : 1;
        piece.append(text, i, n);
        i += n;
    }
    if (!piece.empty()) pieces.push_back(piece);
    return pieces;
}

std::string AsciiLower(const std::string& text) {
    std::string out = text;
    for (size_t i = 0; i < out.size(); ++i) {
        if (IsLeadByte(out[i])) { ++i; continue; }
        if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
    }
    return out;
}

bool IsSafeRelativePath(const std::string& path) {
    if (path.empty() || path[0] == '\\' || path[0] == '/') return false;
    std::string step;
    auto stepIsBad = [&] { return step.empty() || step == ".."; };
    for (size_t i = 0; i < path.size(); ++i) {
        char c = path[i];
        if (IsLeadByte(c) && i + 1 < path.size()) {
            step.append(path, i, 2);
            ++i;
            continue;
        }
        if (c == ':') return false;
        if (c == '\\' || c == '/') {
            if (stepIsBad()) return false;
            step.clear();
            continue;
        }
        step += c;
    }
    return !stepIsBad();
}

UpdateList ParseUpdateList(const std::string& text) {
    UpdateList list;
    for (const std::string& line : SplitText(CutBlanks(text), "\r\n")) {
        std::vector<std::string> fields = SplitText(line, "|");
        if (fields.size() != 2) continue;
        const std::string& path = fields[0];
        const std::string& md5 = fields[1];
        if (!IsSafeRelativePath(path)) {
            list.error = "unsafe path in the update list: " + path;
            list.entries.clear();
            return list;
        }
        bool hex = md5.size() == 32;
        for (char c : md5) hex = hex && IsHexDigit(c);
        if (!hex) {
            list.error = "no MD5 digest for " + path + ": " + md5;
            list.entries.clear();
            return list;
        }
        list.entries.push_back({path, AsciiLower(md5)});
    }
    return list;
}

DeleteList ParseDeleteList(const std::string& text) {
    DeleteList list;
    for (const std::string& line : SplitText(CutBlanks(text), "\r\n")) {
        if (line.empty()) continue;
        if (!IsSafeRelativePath(line)) {
            list.error = "unsafe path in the delete list: " + line;
            list.paths.clear();
            return list;
        }
        list.paths.push_back(line);
    }
    return list;
}

}  // namespace updater
