#include "player/records/long_path.h"

#include <windows.h>

#include <vector>

namespace sunvale {

std::wstring ExtendedWidePath(const std::string& ansiPath)
{
    if (ansiPath.empty())
        return std::wstring();
    const int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansiPath.data(),
                                           static_cast<int>(ansiPath.size()), nullptr, 0);
    if (length <= 0)
        return std::wstring();
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansiPath.data(), static_cast<int>(ansiPath.size()), &wide[0],
                        length);
    // Folders get 8.3 names and files a little room: stay well below the limit.
    if (wide.size() < MAX_PATH - 12 || wide.compare(0, 4, L"\\\\?\\") == 0)
        return wide;
    // The prefix turns off the usual clean-up of the path, so do it first.
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return std::wstring();
    std::vector<wchar_t> full(needed + 1);
    const DWORD got = GetFullPathNameW(wide.c_str(), needed + 1, full.data(), nullptr);
    if (got == 0 || got > needed)
        return std::wstring();
    std::wstring absolute(full.data(), got);
    if (absolute.compare(0, 2, L"\\\\") == 0)
        return L"\\\\?\\UNC\\" + absolute.substr(2);
    return L"\\\\?\\" + absolute;
}

}  // namespace sunvale
