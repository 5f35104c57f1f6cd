/*
 * Recognises records by their extension and prepares the WorkSpace folder that the game reads.
 * Paths are passed through ExtendedWidePath before file calls. EmptyWorkSpace and
 * PreparePlainRecord both rely on RemoveContents, which expects a folder path ending in a
 * backslash. PreparePlainRecord deletes settings.ini before copying, so a later ReadRecordAuthor
 * finds no author for a plain record.
 */
#include "player/records/record_file.h"

#include <windows.h>

#include "player/records/long_path.h"
#include "wingui/profile_text.h"
#include "wingui/text.h"

namespace sunvale {

std::wstring RecordExtension(const std::wstring& path)
{
    // The last dot anywhere counts, even one in a folder name: "C:\v1.2\game" gives "2\game".
    const std::wstring::size_type dot = path.rfind(L'.');
    if (dot == std::wstring::npos)
        return path;
    return path.substr(dot + 1);
}

RecordKind ClassifyRecordPath(const std::wstring& path)
{
    const std::wstring ext = RecordExtension(path);
    if (ext == L"mhw")
        return RecordKind::Plain;
    if (ext == L"dmhw")
        return RecordKind::Package;
    return RecordKind::NotARecord;
}

namespace {

// Deletes what the folder holds, depth first; the folder itself stays.
void RemoveContents(const std::wstring& folder)
{
    WIN32_FIND_DATAW found;
    // The folder must end in a backslash, because the search pattern is the folder followed by
    // "*".
    HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::wstring path = folder + name;
        // Cleared first, because Windows refuses to delete a read-only file or folder.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        // A link to a folder is removed as a link: what it points at is not ours.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            RemoveContents(path + L"\\");
            // Emptied first, since RemoveDirectoryW removes only an empty folder.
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

bool RecordFileExists(const std::wstring& path)
{
    const std::wstring wide = ExtendedWidePath(path);
    // An empty converted path counts as no file.
    if (wide.empty())
        return false;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void EmptyWorkSpace(const std::wstring& workSpaceDir)
{
    RemoveContents(ExtendedWidePath(workSpaceDir));
}

bool PreparePlainRecord(const std::wstring& recordPath, const std::wstring& workSpaceDir)
{
    // A failed delete, such as for a missing file, is ignored.
    DeleteFileW(ExtendedWidePath(workSpaceDir + L"settings.ini").c_str());
    const std::wstring target = ExtendedWidePath(workSpaceDir + L"main.mhw");
    const DWORD attributes = GetFileAttributesW(target.c_str());
    // CopyFileW cannot replace a folder, so a folder named main.mhw is emptied and removed first.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
        RemoveContents(target + L"\\");
        RemoveDirectoryW(target.c_str());
    }
    // FALSE lets the copy overwrite an existing main.mhw.
    return CopyFileW(ExtendedWidePath(recordPath).c_str(), target.c_str(), FALSE) != FALSE;
}

std::wstring ReadRecordAuthor(const std::wstring& workSpaceDir)
{
    // Packers write the name in GBK; one saved in another form reads as well.
    // The name was always read into a buffer of 199 bytes.
    const std::wstring author = wingui::ReadProfileValue(ExtendedWidePath(workSpaceDir + L"settings.ini"),
                                                         L"RecordInfo", L"Author", L"");
    // 198 leaves the 199th byte of that buffer for its terminator.
    return wingui::TruncateToGbkBytes(author, 198);
}

}  // namespace sunvale
