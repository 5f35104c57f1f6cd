// Whole-file reads and writes for tests of both programs (header-only: the
// unit program does not compile tests/support/*.cpp).
#pragma once
#include <windows.h>

#include <string>

#include "wingui/handles.h"

namespace testsupport {

// The file's bytes; empty when it cannot be opened.
inline std::string ReadFileBytes(const std::string& path) {
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return std::string();
    std::string out;
    char buf[65536];
    DWORD n = 0;
    while (ReadFile(f, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
    CloseHandle(f);
    return out;
}

inline bool WriteFileBytes(const std::string& path, const std::string& bytes) {
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD n = 0;
    bool ok = WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) &&
              n == bytes.size();
    CloseHandle(f);
    return ok;
}

inline bool FileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The DOS form Wine gives a Unix path (drive Z:).
inline std::string UnixToDos(const std::string& unixPath) {
    std::string dos = "Z:" + unixPath;
    for (char& c : dos)
        if (c == '/') c = '\\';
    return dos;
}

// Deletes a folder (with a trailing backslash) and everything in it.
inline void RemoveTree(const std::string& dir) {
    WIN32_FIND_DATAA fd;
    {
        wingui::FindHandle search(FindFirstFileA((dir + "*").c_str(), &fd));
        if (search) {
            do {
                std::string name = fd.cFileName;
                if (name == "." || name == "..") continue;
                std::string path = dir + name;
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    RemoveTree(path + "\\");
                } else {
                    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                    DeleteFileA(path.c_str());
                }
            } while (FindNextFileA(search.Get(), &fd));
        }
    }
    RemoveDirectoryA(dir.c_str());
}

}  // namespace testsupport
