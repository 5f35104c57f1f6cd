#include "player/records/record_package.h"

#include <windows.h>

#include <vector>

#include "player/records/long_path.h"
#include "player/records/record_file.h"
#include "player/records/zip_archive.h"

namespace sunvale {

namespace {

const char kPackagePassword[] = "kwdrmp417zu";
const std::size_t kExtractBufferSize = 65536;

// Splits at both kinds of slash.
std::vector<std::wstring> SplitEntryPath(const std::wstring& name)
{
    std::vector<std::wstring> parts(1);
    for (const wchar_t c : name) {
        if (c == L'/' || c == L'\\')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

// The file system drops trailing dots and blanks, so "..." and ".. " climb like "..".
bool ClimbsUp(const std::wstring& part)
{
    if (part.empty() || part == L".")
        return false;
    return part.find_last_not_of(L". ") == std::wstring::npos;
}

// CON, NUL, COM1 and the like open a device in every folder, whatever the extension.
bool NamesDevice(const std::wstring& part)
{
    std::wstring base = part.substr(0, part.find(L'.'));
    base.erase(base.find_last_not_of(L' ') + 1);
    for (wchar_t& c : base)
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    static const wchar_t* const devices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const wchar_t* device : devices)
        if (base == device)
            return true;
    return base.size() == 4 && (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0) &&
           base[3] >= L'1' && base[3] <= L'9';
}

// Creates the folders of an entry below WorkSpace and extracts it; a name
// ending in a slash is a folder entry.
ZipArchive::Extraction ExtractEntry(const ZipArchive& archive, std::int64_t index,
                                    const std::wstring& workSpaceDir, std::uint64_t& written,
                                    std::uint64_t limit)
{
    const std::wstring name = archive.EntryName(index);
    if (!IsSafeEntryName(name))
        return ZipArchive::Extraction::Failed;
    const std::vector<std::wstring> parts = SplitEntryPath(name);
    std::wstring path = workSpaceDir;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i].empty() || parts[i] == L".")
            continue;
        path += parts[i];
        if (!CreateDirectoryW(ExtendedWidePath(path).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return ZipArchive::Extraction::Failed;
        path += L'\\';
    }
    if (parts.back().empty())
        return ZipArchive::Extraction::Done;
    return archive.ExtractTo(index, path + parts.back(), kExtractBufferSize, written, limit);
}

// Without its closing backslash: the form a folder is renamed by.
std::wstring WithoutSlash(const std::wstring& folder)
{
    return folder.substr(0, folder.size() - 1);
}

// The folder and all below it, whatever a crashed or refused extraction left.
void RemoveFolder(const std::wstring& folder)
{
    const std::wstring wide = ExtendedWidePath(WithoutSlash(folder));
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(wide.c_str());
        return;
    }
    // A link is removed as a link: what it points at is not ours.
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        EmptyWorkSpace(folder);
    RemoveDirectoryW(wide.c_str());
}

// The old WorkSpace is set aside rather than emptied first, so that a rename
// that fails can put it back as it was.
bool ReplaceWorkSpace(const std::wstring& staging, const std::wstring& workSpaceDir)
{
    const std::wstring current = ExtendedWidePath(WithoutSlash(workSpaceDir));
    const std::wstring asideDir = WithoutSlash(workSpaceDir) + L".old\\";
    const std::wstring aside = ExtendedWidePath(WithoutSlash(asideDir));
    RemoveFolder(asideDir);
    const bool hadWorkSpace = GetFileAttributesW(current.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (hadWorkSpace && !MoveFileExW(current.c_str(), aside.c_str(), 0))
        return false;
    if (!MoveFileExW(ExtendedWidePath(WithoutSlash(staging)).c_str(), current.c_str(), 0)) {
        if (hadWorkSpace)
            MoveFileExW(aside.c_str(), current.c_str(), 0);
        return false;
    }
    RemoveFolder(asideDir);
    return true;
}

}  // namespace

bool IsSafeEntryName(const std::wstring& name)
{
    if (name.empty() || name[0] == L'/' || name[0] == L'\\')
        return false;
    if (name.find(L':') != std::wstring::npos)
        return false;
    const std::vector<std::wstring> parts = SplitEntryPath(name);
    for (const std::wstring& part : parts)
        if (ClimbsUp(part) || NamesDevice(part))
            return false;
    // Nothing but slashes and dots would name WorkSpace itself.
    for (const std::wstring& part : parts)
        if (!part.empty() && part != L".")
            return true;
    return false;
}

std::wstring StagingFolderFor(const std::wstring& workSpaceDir)
{
    return workSpaceDir.substr(0, workSpaceDir.size() - 1) + L".new\\";
}

PackageResult PreparePackage(const std::wstring& packagePath, const std::wstring& workSpaceDir,
                             const PackageLimits& limits)
{
    PackageResult result;
    const std::wstring staging = StagingFolderFor(workSpaceDir);
    RemoveFolder(staging);

    ZipArchive archive;
    if (!archive.Open(packagePath, ZipArchive::Signature::PresentAsZip))
        return result;
    result.opened = true;
    archive.SetPassword(kPackagePassword);
    result.entries = archive.EntryCount();
    if (result.entries > limits.entries) {
        result.overLimit = true;
        return result;
    }
    if (!CreateDirectoryW(ExtendedWidePath(staging).c_str(), nullptr)) {
        result.stoppedOnFailure = true;
        return result;
    }
    std::uint64_t written = 0;
    for (std::int64_t i = 0; i < result.entries; ++i) {
        const ZipArchive::Extraction outcome = ExtractEntry(archive, i, staging, written, limits.bytes);
        if (outcome == ZipArchive::Extraction::OverLimit) {
            // A package that unpacks past the limit is no record: nothing of it counts.
            result.overLimit = true;
            result.extracted = 0;
            break;
        }
        if (outcome == ZipArchive::Extraction::Failed) {
            result.stoppedOnFailure = true;
            break;
        }
        ++result.extracted;
    }
    const bool complete = !result.overLimit && !result.stoppedOnFailure &&
                          RecordFileExists(staging + L"main.mhw");
    if (!complete) {
        RemoveFolder(staging);
        return result;
    }
    if (!ReplaceWorkSpace(staging, workSpaceDir)) {
        result.stoppedOnFailure = true;
        RemoveFolder(staging);
        return result;
    }
    result.holdsRecord = true;
    return result;
}

}  // namespace sunvale
