// A read-only zip archive read from its file as entries are extracted: a
// package is never held in memory whole.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// libzip's archive handle.
struct zip;

namespace sunvale {

class ZipArchive {
public:
    ZipArchive() = default;
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // PresentAsZip reads the file as if its first two bytes were "PK", the
    // file itself untouched.
    enum class Signature { AsStored, PresentAsZip };
    // Opens the file (long paths included);
    // false when it cannot be read or is not a zip archive.
    bool Open(const std::wstring& path, Signature signature = Signature::AsStored);
    void Close();
    bool IsOpen() const { return zip_ != nullptr; }

    // Used for every encrypted entry read afterwards.
    void SetPassword(const std::string& password);

    std::int64_t EntryCount() const;

    // The stored name: flagged as UTF-8, or else in GBK, as the packing
    // programs of records write it. Empty when the name cannot be read.
    std::wstring EntryName(std::int64_t index) const;

    enum class Extraction { Done, Failed, OverLimit };
    // Writes the entry's content to destination, replacing a file there, and
    // adds the bytes written to `written`. Ends with OverLimit as soon as
    // `written` would pass `limit`, whatever size the archive states for the
    // entry. Unless Done (wrong password, damaged data, unwritable file,
    // limit), no file is left at destination.
    Extraction ExtractTo(std::int64_t index, const std::wstring& destination,
                         std::size_t bufferSize, std::uint64_t& written,
                         std::uint64_t limit) const;

private:
    ::zip* zip_ = nullptr;
};

}  // namespace sunvale
