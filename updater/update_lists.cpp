/*
 * Turns the server's text files into checked lists. The helpers decode GBK, trim, split, and
 * lower-case ASCII. IsSafeRelativePath splits a path at either slash and checks each step with
 * IsSafeStep and IsDeviceName. ParseUpdateList and ParseDeleteList both trim the whole text, split
 * it at CR LF and check every path. The first bad line empties the list and sets its error.
 * IsProtectedFromDeletion compares paths after lower-casing them and turning "/" into "\".
 */
#include "updater/update_lists.h"

#include "wingui/text.h"

namespace updater {

const wchar_t kPlayerFileName[] = L"Sunvale播放器Tarvo版.exe";

namespace {

bool IsHexDigit(wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

bool IsSpace(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\x3000';
}

std::wstring CutTrailingSpace(std::wstring text) {
    while (!text.empty() && IsSpace(text.back())) text.pop_back();
    return text;
}

// Windows opens these as devices whatever folder or extension they are given.
bool IsDeviceName(const std::wstring& step) {
    // Only the part before the first dot counts, with trailing blanks cut: "Con .txt" becomes
    // "con" and is a device.
    std::wstring base = AsciiLower(step.substr(0, step.find(L'.')));
    while (!base.empty() && base.back() == L' ') base.pop_back();
    if (base == L"con" || base == L"nul" || base == L"aux" || base == L"prn" ||
        base == L"conin$" || base == L"conout$")
        return true;
    // Exactly four characters starting com or lpt: "com10" has five and is no device, and "com0"
    // fails the digit check below.
    if (base.size() != 4 || (base.compare(0, 3, L"com") != 0 && base.compare(0, 3, L"lpt") != 0))
        return false;
    wchar_t n = base[3];
    return (n >= L'1' && n <= L'9') || n == L'\xB9' || n == L'\xB2' || n == L'\xB3';
}

bool IsSafeStep(const std::wstring& step) {
    // An empty step comes from a doubled separator such as "a\\b" or from a trailing slash.
    if (step.empty()) return false;
    // This also rejects "." and "..", since both end in a dot.
    if (step.back() == L' ' || step.back() == L'.') return false;
    return !IsDeviceName(step);
}

// Folders separated by backslashes, "/" read as one too.
std::wstring Normalised(const std::wstring& path) {
    std::wstring out = AsciiLower(path);
    for (wchar_t& c : out)
        if (c == L'/') c = L'\\';
    return out;
}

}  // namespace

std::wstring ServerText(const std::string& bytes) {
    // Only the bytes before the first zero byte reach the decoder.
    return wingui::GbkToWide(bytes.substr(0, bytes.find('\0')));
}

std::wstring VersionText(const std::wstring& text) {
    size_t first = 0;
    while (first < text.size() && IsSpace(text[first])) ++first;
    return CutTrailingSpace(text.substr(first));
}

std::wstring CutBlanks(const std::wstring& text) {
    auto isBlank = [](wchar_t c) { return c == L' ' || c == L'\x3000'; };
    size_t first = 0, last = text.size();
    while (first < last && isBlank(text[first])) ++first;
    while (last > first && isBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

std::vector<std::wstring> SplitText(const std::wstring& text, const std::wstring& separator) {
    std::vector<std::wstring> pieces;
    size_t from = 0;
    // "a||b" gives "a", "", "b"; in "a|b|" the last separator leaves `from` equal to the size, so
    // no trailing empty piece is added; empty text gives no pieces.
    for (size_t at = text.find(separator); at != std::wstring::npos;
         at = text.find(separator, from)) {
        pieces.push_back(text.substr(from, at - from));
        from = at + separator.size();
    }
    if (from < text.size()) pieces.push_back(text.substr(from));
    return pieces;
}

std::wstring AsciiLower(std::wstring text) {
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

bool IsSafeRelativePath(const std::wstring& path) {
    // A leading slash would root the path at the drive instead of the program folder.
    if (path.empty() || path[0] == L'\\' || path[0] == L'/') return false;
    std::wstring step;
    for (wchar_t c : path) {
        // The colon is among the refused characters, so both "C:x" and "a:stream" fail anywhere in
        // the path.
        if (c < 0x20 || std::wstring(L":*?\"<>|").find(c) != std::wstring::npos) return false;
        if (c == L'\\' || c == L'/') {
            if (!IsSafeStep(step)) return false;
            step.clear();
            continue;
        }
        step += c;
    }
    // No separator follows the last step, so it is checked here.
    return IsSafeStep(step);
}

bool IsProtectedFromDeletion(const std::wstring& path, const std::wstring& ownExeName) {
    const std::wstring name = Normalised(path);
    // Only `path` is normalised, so `ownExeName` must already be lower case; "config/CONFIG.INI"
    // normalises to a protected name.
    return name == Normalised(kPlayerFileName) || name == ownExeName ||
           name == L"updater.exe" || name == L"config\\config.ini";
}

UpdateList ParseUpdateList(const std::wstring& text) {
    UpdateList list;
    // Only CR LF separates lines; trimming the whole text first drops outer blanks and does not
    // cut line breaks.
    for (const std::wstring& line : SplitText(CutBlanks(text), L"\r\n")) {
        std::vector<std::wstring> fields = SplitText(CutTrailingSpace(line), L"|");
        // Other lines, blank ones included, are skipped silently; "a|b|" still gives two fields
        // and counts as an entry.
        if (fields.size() != 2) continue;
        const std::wstring& path = fields[0];
        const std::wstring& md5 = fields[1];
        if (!IsSafeRelativePath(path)) {
            // One bad line also discards every entry already accepted.
            list.error = L"unsafe path in the update list: " + path;
            list.entries.clear();
            return list;
        }
        // Exactly 32 characters, all hexadecimal: a 31-character digest fails.
        bool hex = md5.size() == 32;
        for (wchar_t c : md5) hex = hex && IsHexDigit(c);
        if (!hex) {
            list.error = L"no MD5 digest for " + path + L": " + md5;
            list.entries.clear();
            return list;
        }
        // Every character was checked to be ASCII hex, so narrowing to char loses nothing;
        // upper-case digits are then lowered so each stored digest is lower case.
        list.entries.push_back({path, std::string(md5.begin(), md5.end())});
        for (char& c : list.entries.back().md5)
            if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    }
    return list;
}

DeleteList ParseDeleteList(const std::wstring& text) {
    DeleteList list;
    for (const std::wstring& raw : SplitText(CutBlanks(text), L"\r\n")) {
        std::wstring line = CutTrailingSpace(raw);
        // Lines that are empty after the trailing-space cut are skipped, not rejected.
        if (line.empty()) continue;
        if (!IsSafeRelativePath(line)) {
            list.error = L"unsafe path in the delete list: " + line;
            list.paths.clear();
            return list;
        }
        list.paths.push_back(line);
    }
    return list;
}

}  // namespace updater
