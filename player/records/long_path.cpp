#include "player/records/long_path.h"

#include <windows.h>

#include <vector>

namespace sunvale {

std::wstring ExtendedWidePath(const std::wstring& path)
{
    if (path.empty())
        return std::wstring();
    // Folders get 8.3 names and files a little room: stay well below the limit.
    if (path.size() < MAX_PATH - 12 || path.compare(0, 4, L"\\\\?\\") == 0)
        return path;
    // The prefix turns off the usual clean-up of the path, so do it first.
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return std::wstring();
    std::vector<wchar_t> full(needed + 1);
    const DWORD got = GetFullPathNameW(path.c_str(), needed + 1, full.data(), nullptr);
    if (got == 0 || got > needed)
        return std::wstring();
    std::wstring absolute(full.data(), got);
    if (absolute.compare(0, 2, L"\\\\") == 0)
        return L"\\\\?\\UNC\\" + absolute.substr(2);
    return L"\\\\?\\" + absolute;
}

}  // namespace sunvale
