/*
 * Keeps a profile file as a vector of its lines, decoded to UTF-16, so that a lookup or an edit
 * touches only the lines it must and every other line is written back unchanged. Parse splits the
 * decoded text into lines. Find, Get and Set locate a section header and then a key line through
 * FindSection and FindKey, which read each line with SectionName and KeyLine. Serialise joins the
 * lines again. The free functions add file I/O: ReadFileBytes feeds Parse, and ReplaceFileBytes
 * writes Serialise's bytes to a per-process temporary file and renames it over the target, with
 * WriteProfileValue doing read, set and replace in that order.
 */
#include "wingui/profile_text.h"

#include <windows.h>

#include <cwctype>

#include "wingui/handles.h"
#include "wingui/text.h"

namespace wingui {

namespace {

// Up to two seconds for readers of the file to let go of it.
const int kRenameAttempts = 100;
// 100 attempts of 20 ms each make the 2000 ms.
const DWORD kRenameRetryMs = 20;

// Only space and tab are blanks; Parse has already removed a line's "\r", and any other whitespace
// stays part of names and values.
bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

std::wstring_view Trim(std::wstring_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Lengths must match first, then each code unit is compared after towupper, so "Path" matches
// "PATH".
bool SameName(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towupper(a[i]) != std::towupper(b[i])) return false;
    return true;
}

// The name of a "[name]" line (up to its first "]"), or false for other lines.
bool SectionName(std::wstring_view line, std::wstring_view& name) {
    // A header may be indented, and "[ Main ]" gives "Main"; a line with "[" but no "]" still
    // counts as a header named up to its end, so "[Main" opens section "Main".
    line = Trim(line);
    if (line.empty() || line.front() != L'[') return false;
    line.remove_prefix(1);
    size_t close = line.find(L']');
    name = Trim(close == std::wstring_view::npos ? line : line.substr(0, close));
    return true;
}

// Key and raw value of a "key=value" line; false for comments and lines
// without "=".
bool KeyLine(std::wstring_view line, std::wstring_view& key, std::wstring_view& value) {
    std::wstring_view trimmed = Trim(line);
    // A line starting with ";" is a comment even when it holds "="; "=x" still counts as a key
    // line with an empty key.
    if (trimmed.empty() || trimmed.front() == L';') return false;
    size_t equals = trimmed.find(L'=');
    if (equals == std::wstring_view::npos) return false;
    key = Trim(trimmed.substr(0, equals));
    value = Trim(trimmed.substr(equals + 1));
    return true;
}

}  // namespace

ProfileText ProfileText::Parse(std::string_view bytes) {
    ProfileText text;
    const std::wstring all = DecodeUserText(bytes);
    size_t at = 0;
    // "a\r\nb" gives "a" and "b". A final "\n" ends the loop without adding an empty line, so
    // "a\n" is one line, and empty input gives none.
    while (at < all.size()) {
        size_t end = all.find(L'\n', at);
        if (end == std::wstring::npos) end = all.size();
        std::wstring line = all.substr(at, end - at);
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        text.lines_.push_back(std::move(line));
        at = end + 1;
    }
    return text;
}

size_t ProfileText::FindSection(std::wstring_view section) const {
    // When a section appears twice, only the first header is ever found.
    for (size_t i = 0; i < lines_.size(); ++i) {
        std::wstring_view name;
        if (SectionName(lines_[i], name) && SameName(name, section)) return i;
    }
    return lines_.size();
}

size_t ProfileText::FindKey(size_t header, std::wstring_view key) const {
    // The scan stops at the next header, and the first matching key line wins.
    for (size_t i = header + 1; i < lines_.size(); ++i) {
        std::wstring_view name, value;
        if (SectionName(lines_[i], name)) break;
        if (KeyLine(lines_[i], name, value) && SameName(name, key)) return i;
    }
    // Not-found here is npos, while FindSection signals it with lines_.size(), so each caller
    // checks its own sentinel.
    return std::wstring::npos;
}

bool ProfileText::Find(std::wstring_view section, std::wstring_view key, std::wstring& value) const {
    const size_t header = FindSection(section);
    if (header == lines_.size()) return false;
    const size_t line = FindKey(header, key);
    if (line == std::wstring::npos) return false;
    std::wstring_view name, raw;
    // The result is not checked because FindKey has just matched this line as a key line.
    KeyLine(lines_[line], name, raw);
    // Quotes go only when both ends carry the same one: "\"a b\"" gives a b, while "'x\"" and a
    // lone "\"" stay as they are.
    if (raw.size() >= 2 && (raw.front() == L'"' || raw.front() == L'\'') && raw.back() == raw.front())
        raw = raw.substr(1, raw.size() - 2);
    value.assign(raw);
    return true;
}

std::wstring ProfileText::Get(std::wstring_view section, std::wstring_view key,
                              std::wstring_view fallback) const {
    std::wstring value;
    // A key present with an empty value gives an empty string, not the fallback.
    return Find(section, key, value) ? value : std::wstring(fallback);
}

void ProfileText::Set(std::wstring_view section, std::wstring_view key, std::wstring_view value) {
    const size_t header = FindSection(section);
    // The section is written with the name as passed and the value raw, so a value with leading
    // blanks or enclosing quotes reads back without them.
    if (header == lines_.size()) {
        lines_.push_back(L"[" + std::wstring(section) + L"]");
        lines_.push_back(std::wstring(key) + L"=" + std::wstring(value));
        return;
    }
    const size_t line = FindKey(header, key);
    if (line != std::wstring::npos) {
        std::wstring_view name, old;
        KeyLine(lines_[line], name, old);
        // The line is rebuilt from the trimmed key, so "  Path = a" becomes "Path=new", dropping
        // its indent and blanks.
        lines_[line] = std::wstring(name) + L"=" + std::wstring(value);
        return;
    }
    // After the section's last line that holds anything: blank lines before
    // the next section stay where they are.
    size_t insertAt = header + 1;
    // Example: header at 3, then "x=1" at 4, a blank line at 5 and "[Next]" at 6. insertAt becomes
    // 5, so the new key lands at 5 and the blank line moves to 6. Comment lines count as holding
    // something; a section of blanks alone gets the key right after its header.
    for (size_t i = header + 1; i < lines_.size(); ++i) {
        std::wstring_view name;
        if (SectionName(lines_[i], name)) break;
        if (!Trim(lines_[i]).empty()) insertAt = i + 1;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt),
                  std::wstring(key) + L"=" + std::wstring(value));
}

std::string ProfileText::Serialise() const {
    std::wstring all;
    // Every line, the last included, ends in "\r\n", whatever endings the file had.
    for (const std::wstring& line : lines_) all += line + L"\r\n";
    bool lossless = true;
    std::string gbk = WideToGbk(all, &lossless);
    if (lossless) return gbk;
    // Each wchar_t goes out as two bytes, low first, after the FF FE mark that DecodeUserText
    // recognises.
    std::string utf16 = "\xFF\xFE";
    for (wchar_t c : all) {
        utf16.push_back(static_cast<char>(c & 0xFF));
        utf16.push_back(static_cast<char>((c >> 8) & 0xFF));
    }
    return utf16;
}

bool ReadFileBytes(const std::wstring& path, std::string& bytes) {
    bytes.clear();
    // Sharing delete as well as read and write means this read does not hold off another program's
    // rename over the file.
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        // A missing file or folder counts as success with no bytes; any other failure to open
        // returns false.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    char block[4096];
    for (;;) {
        DWORD read = 0;
        // Blocks of 4096 bytes are appended until ReadFile reports zero bytes read at end of file.
        if (!ReadFile(file.Get(), block, sizeof block, &read, nullptr)) return false;
        if (read == 0) return true;
        bytes.append(block, read);
    }
}

bool ReplaceFileBytes(const std::wstring& path, std::string_view bytes) {
    // One temporary name per process: two programs replacing the same file
    // never write into each other's.
    const std::wstring temp = path + L"." + std::to_wstring(GetCurrentProcessId()) + L".new";
    {
        // Share mode 0 keeps others out of the temporary file while it is written; CREATE_ALWAYS
        // truncates one left by an earlier run with the same process id.
        UniqueHandle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return false;
        DWORD written = 0;
        // Empty bytes skip WriteFile and leave an empty file; otherwise one call must write every
        // byte.
        const bool ok = bytes.empty() || (WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                                                    &written, nullptr) &&
                                          written == bytes.size());
        if (!ok || !FlushFileBuffers(file.Get())) {
            // The handle is closed first because the file was opened without delete sharing.
            file.Reset();
            DeleteFileW(temp.c_str());
            return false;
        }
    }
    // A reader that opened the file without sharing its deletion (the system's
    // profile calls do) holds the rename off for a moment: wait for it.
    for (int attempt = 0; attempt < kRenameAttempts; ++attempt) {
        // The temporary file's handle was closed when the block above ended, which the rename
        // needs; MOVEFILE_WRITE_THROUGH returns only after the move reaches the disk.
        if (MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD error = GetLastError();
        // Only sharing and access errors are retried; any other error stops at once.
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) break;
        Sleep(kRenameRetryMs);
    }
    // Reached after any failed rename, including the hundredth retry, so the temporary file is
    // removed.
    DeleteFileW(temp.c_str());
    return false;
}

ProfileText ReadProfileFile(const std::wstring& path) {
    std::string bytes;
    // A missing file leaves bytes empty, so the profile has no lines.
    ReadFileBytes(path, bytes);
    return ProfileText::Parse(bytes);
}

bool WriteProfileFile(const std::wstring& path, const ProfileText& text) {
    // Serialise chooses GBK or UTF-16 anew, so a file read as UTF-8 is written back as GBK unless
    // some character has no GBK form.
    return ReplaceFileBytes(path, text.Serialise());
}

std::wstring ReadProfileValue(const std::wstring& path, std::wstring_view section, std::wstring_view key,
                              std::wstring_view fallback) {
    // The whole file is read and parsed for each single value.
    return ReadProfileFile(path).Get(section, key, fallback);
}

bool WriteProfileValue(const std::wstring& path, std::wstring_view section, std::wstring_view key,
                       std::wstring_view value) {
    // A file that exists but cannot be read is not replaced by one that would
    // hold this value alone.
    std::string bytes;
    // A missing file reads as success with no bytes, so the new file holds just this section and
    // key.
    if (!ReadFileBytes(path, bytes)) return false;
    ProfileText text = ProfileText::Parse(bytes);
    text.Set(section, key, value);
    return WriteProfileFile(path, text);
}

}  // namespace wingui
