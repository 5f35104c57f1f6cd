#include "player/records/record_package.h"

#include <windows.h>

#include <new>
#include <vector>

#include "player/records/zip_archive.h"
#include "wingui/handles.h"

namespace sunvale {

namespace {

const char kPackagePassword[] = "kwdrmp417zu";
const std::size_t kExtractBufferSize = 65536;

// Splits at both kinds of slash. A backslash byte that trails a double-byte
// character is part of that character, as the file system reads it.
std::vector<std::string> SplitEntryPath(const std::string& name)
{
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (IsDBCSLeadByte(static_cast<BYTE>(c)) && i + 1 < name.size()) {
            parts.back() += c;
            parts.back() += name[++i];
        } else if (c == '/' || c == '\\') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

// The file system drops trailing dots and blanks, so "..." and ".. " climb like "..".
bool ClimbsUp(const std::string& part)
{
    if (part.empty() || part == ".")
        return false;
    return part.find_last_not_of(". ") == std::string::npos;
}

// CON, NUL, COM1 and the like open a device in every folder, whatever the extension.
bool NamesDevice(const std::string& part)
{
    std::string base = part.substr(0, part.find('.'));
    base.erase(base.find_last_not_of(' ') + 1);
    CharUpperBuffA(&base[0], static_cast<DWORD>(base.size()));
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : devices)
        if (base == device)
            return true;
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
           base[3] >= '1' && base[3] <= '9';
}

void EmptyFolder(const std::string& folder)
{
    WIN32_FIND_DATAA found;
    wingui::FindHandle search(FindFirstFileA((folder + "*").c_str(), &found));
    if (!search)
        return;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        const std::string path = folder + found.cFileName;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
    } while (FindNextFileA(search.Get(), &found));
}

void WriteZipSignature(const std::string& path)
{
    wingui::UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return;
    DWORD written = 0;
    WriteFile(file.Get(), "PK", 2, &written, nullptr);
}

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& bytes)
{
    wingui::UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size;
    if (!file || !GetFileSizeEx(file.Get(), &size) || size.QuadPart > 0x7FFFFFFF)
        return false;
    try {
        bytes.resize(static_cast<std::size_t>(size.QuadPart));
    } catch (const std::bad_alloc&) {
        return false;
    }
    DWORD read = 0;
    return bytes.empty() ||
           (ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) &&
            read == bytes.size());
}

// Creates the folders of an entry below WorkSpace and extracts it; a name
// ending in a slash is a folder entry.
bool ExtractEntry(const ZipArchive& archive, std::int64_t index, const std::string& workSpaceDir)
{
    const std::string name = archive.EntryName(index);
    if (!IsSafeEntryName(name))
        return false;
    const std::vector<std::string> parts = SplitEntryPath(name);
    std::string path = workSpaceDir;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i].empty() || parts[i] == ".")
            continue;
        path += parts[i];
        if (!CreateDirectoryA(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
        path += '\\';
    }
    if (parts.back().empty())
        return true;
    return archive.ExtractTo(index, path + parts.back(), kExtractBufferSize);
}

}  // namespace

bool IsSafeEntryName(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return false;
    if (name.find(':') != std::string::npos)
        return false;
    const std::vector<std::string> parts = SplitEntryPath(name);
    for (const std::string& part : parts)
        if (ClimbsUp(part) || NamesDevice(part))
            return false;
    // Nothing but slashes and dots would name WorkSpace itself.
    for (const std::string& part : parts)
        if (!part.empty() && part != ".")
            return true;
    return false;
}

PackageResult PreparePackage(const std::string& packagePath, const std::string& workSpaceDir)
{
    PackageResult result;
    EmptyFolder(workSpaceDir);
    WriteZipSignature(packagePath);

    std::vector<unsigned char> bytes;
    ZipArchive archive;
    if (!ReadWholeFile(packagePath, bytes) || !archive.Open(std::move(bytes)))
        return result;
    result.opened = true;
    archive.SetPassword(kPackagePassword);
    result.entries = archive.EntryCount();
    for (std::int64_t i = 0; i < result.entries; ++i) {
        if (!ExtractEntry(archive, i, workSpaceDir)) {
            result.stoppedOnFailure = true;
            break;
        }
        ++result.extracted;
    }
    return result;
}

}  // namespace sunvale
