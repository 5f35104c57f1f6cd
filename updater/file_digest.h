// MD5 (RFC 1321) from the system's Cryptdll.dll, as 32 lower-case hexadecimal
// digits.
#pragma once
#include <cstddef>
#include <string>

namespace updater {

// A digest fed piece by piece, so a file is checked as it arrives and never
// has to be held whole.
class Md5 {
public:
    Md5();
    void Add(const void* data, size_t size);
    // The digest of everything added; the object starts afresh afterwards.
    std::string Finish();

private:
    // The layout Cryptdll.dll works on: 2 counting words, 4 state words, the
    // input buffer and the digest (unsigned long is 32 bits on Windows).
    struct Context {
        unsigned long count[2];
        unsigned long state[4];
        unsigned char buffer[64];
        unsigned char digest[16];
    };
    Context context_;
};

std::string Md5Hex(const std::string& bytes);
// The digest of the whole file, read in chunks of at most 8 MiB, shared with
// every other opener; a file that cannot be opened counts as empty.
std::string FileMd5Hex(const std::wstring& path);

}  // namespace updater
