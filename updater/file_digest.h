// MD5 (RFC 1321) from the system's Cryptdll.dll, as 32 lower-case hexadecimal
// digits.
#pragma once
#include <string>

namespace updater {

std::string Md5Hex(const std::string& bytes);
// The digest of the whole file, read in chunks of at most 8 MiB, shared with
// every other opener; a file that cannot be opened counts as empty.
std::string FileMd5Hex(const std::string& path);

}  // namespace updater
