// Record paths may be longer than MAX_PATH (deep download folders, long names):
// such paths reach the file system only through the wide calls in their
// "\\?\" form, which this gives.
#pragma once
#include <string>

namespace sunvale {

// The UTF-16 path to hand to the wide file calls: unchanged below MAX_PATH,
// else made absolute and given the "\\?\" (or "\\?\UNC\") prefix. Empty when
// the path is.
std::wstring ExtendedWidePath(const std::wstring& path);

}  // namespace sunvale
