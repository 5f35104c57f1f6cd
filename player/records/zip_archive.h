// A read-only zip archive held in memory. libzip is a native library that
// cannot open DOS paths, so the caller reads the file and hands over its bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// libzip's archive handle.
struct zip;

namespace sunvale {

class ZipArchive {
public:
    ZipArchive() = default;
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Takes the archive's bytes; false when they are not a zip archive.
    bool Open(std::vector<unsigned char> bytes);
    void Close();
    bool IsOpen() const { return zip_ != nullptr; }

    // Used for every encrypted entry read afterwards.
    void SetPassword(const std::string& password);

    std::int64_t EntryCount() const;

    // The stored name in the ANSI code page: names flagged as UTF-8 are
    // converted, others are taken as the bytes the packing program wrote.
    // Empty when the name cannot be read or has no ANSI form.
    std::string EntryName(std::int64_t index) const;

    // Writes the entry's content to destination, replacing a file there.
    // On failure (wrong password, damaged data, unwritable file) no file is
    // left at destination.
    bool ExtractTo(std::int64_t index, const std::string& destination,
                   std::size_t bufferSize) const;

private:
    std::vector<unsigned char> bytes_;
    ::zip* zip_ = nullptr;
};

}  // namespace sunvale
