#include "player/records/record_file.h"

#include <windows.h>

#include "player/records/long_path.h"

namespace sunvale {

std::string RecordExtension(const std::string& path)
{
    const std::string::size_type dot = path.rfind('.');
    if (dot == std::string::npos)
        return path;
    return path.substr(dot + 1);
}

RecordKind ClassifyRecordPath(const std::string& path)
{
    const std::string ext = RecordExtension(path);
    if (ext == "mhw")
        return RecordKind::Plain;
    if (ext == "dmhw")
        return RecordKind::Package;
    return RecordKind::NotARecord;
}

namespace {

// Deletes what the folder holds, depth first; the folder itself stays.
void RemoveContents(const std::wstring& folder)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::wstring path = folder + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        // A link to a folder is removed as a link: what it points at is not ours.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            RemoveContents(path + L"\\");
            RemoveDirectoryW(path.c_str());
        } else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            RemoveDirectoryW(path.c_str());
        } else {
            DeleteFileW(path.c_str());
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

}  // namespace

bool RecordFileExists(const std::string& path)
{
    const std::wstring wide = ExtendedWidePath(path);
    if (wide.empty())
        return false;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void EmptyWorkSpace(const std::string& workSpaceDir)
{
    RemoveContents(ExtendedWidePath(workSpaceDir));
}

bool PreparePlainRecord(const std::string& recordPath, const std::string& workSpaceDir)
{
    DeleteFileA((workSpaceDir + "settings.ini").c_str());
    const std::wstring target = ExtendedWidePath(workSpaceDir + "main.mhw");
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
        RemoveContents(target + L"\\");
        RemoveDirectoryW(target.c_str());
    }
    return CopyFileW(ExtendedWidePath(recordPath).c_str(), target.c_str(), FALSE) != FALSE;
}

std::string ReadRecordAuthor(const std::string& workSpaceDir)
{
    char author[199] = {};
    GetPrivateProfileStringA("RecordInfo", "Author", "", author, sizeof(author),
                             (workSpaceDir + "settings.ini").c_str());
    return author;
}

}  // namespace sunvale
