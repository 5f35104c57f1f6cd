// The record MD5: the identity of a record towards the comment service and the
// name of its sound folder.
#pragma once
#include <string>

namespace sunvale {

// 32 lower-case hex digits of the MD5 of the file's content. A missing file is
// created empty (so it hashes as empty input). Empty result when the file
// cannot be opened or read.
std::string RecordMd5(const std::wstring& path);

}  // namespace sunvale
