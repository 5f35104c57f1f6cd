// Profile files ("[section]" lines and "key=value" lines) read and written by
// the programs themselves. The system's profile calls convert a file without
// a UTF-16 byte-order mark with the system's ANSI code page, so a GBK file
// reads garbled on any other system, and a UTF-8 one (Notepad's default)
// garbled on every system. Here the bytes are decoded the way DecodeUserText
// does (GBK, UTF-8 with or without a byte-order mark, UTF-16 LE with one) and
// written back in GBK, the form the files had always had; only when some text
// of the file has no GBK form (a path with Hangul) is the whole file written
// as UTF-16 LE with a byte-order mark, which the system's profile calls read
// too.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace wingui {

class ProfileText {
public:
    ProfileText() = default;
    static ProfileText Parse(std::string_view bytes);

    // As the system's profile calls find a value: section and key names in any
    // case, blanks around the key and the value ignored, one pair of enclosing
    // quotes (double or single) stripped. False when the key is absent.
    bool Find(std::wstring_view section, std::wstring_view key, std::wstring& value) const;
    std::wstring Get(std::wstring_view section, std::wstring_view key, std::wstring_view fallback) const;
    // Replaces the key's line (keeping the key's own spelling), or adds it at
    // the end of its section, or adds the section at the end of the file.
    // Every other line stays as it was.
    void Set(std::wstring_view section, std::wstring_view key, std::wstring_view value);

    // GBK with "\r\n" line ends; UTF-16 LE with a byte-order mark when any
    // character has no GBK form.
    std::string Serialise() const;

private:
    // Index of the section's header line, or lines_.size() when absent.
    size_t FindSection(std::wstring_view section) const;
    // Index of the key's line in the section starting at `header`, or npos.
    size_t FindKey(size_t header, std::wstring_view key) const;

    std::vector<std::wstring> lines_;
};

// The file's text; an empty profile when the file is missing or unreadable.
ProfileText ReadProfileFile(const std::wstring& path);
// Replaces the file whole (a temporary file beside it, then a rename), so a
// reader meets the old file or the new one, never part of either.
bool WriteProfileFile(const std::wstring& path, const ProfileText& text);

// One value read, or one value written back with the rest of the file kept.
std::wstring ReadProfileValue(const std::wstring& path, std::wstring_view section,
                              std::wstring_view key, std::wstring_view fallback);
bool WriteProfileValue(const std::wstring& path, std::wstring_view section, std::wstring_view key,
                       std::wstring_view value);

// The file's bytes; false when it cannot be read. Empty for a missing file.
bool ReadFileBytes(const std::wstring& path, std::string& bytes);
// Writes a temporary file beside `path` and renames it over `path`.
bool ReplaceFileBytes(const std::wstring& path, std::string_view bytes);

}  // namespace wingui
