#include "player/records/record_package.h"

#include <windows.h>

#include <vector>

#include "player/records/long_path.h"
#include "player/records/record_file.h"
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

void WriteZipSignature(const std::string& path)
{
    wingui::UniqueHandle file(CreateFileW(ExtendedWidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return;
    DWORD written = 0;
    WriteFile(file.Get(), "PK", 2, &written, nullptr);
}

// Creates the folders of an entry below WorkSpace and extracts it; a name
// ending in a slash is a folder entry.
ZipArchive::Extraction ExtractEntry(const ZipArchive& archive, std::int64_t index,
                                    const std::string& workSpaceDir, std::uint64_t& written,
                                    std::uint64_t limit)
{
    const std::string name = archive.EntryName(index);
    if (!IsSafeEntryName(name))
        return ZipArchive::Extraction::Failed;
    const std::vector<std::string> parts = SplitEntryPath(name);
    std::string path = workSpaceDir;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i].empty() || parts[i] == ".")
            continue;
        path += parts[i];
        if (!CreateDirectoryA(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return ZipArchive::Extraction::Failed;
        path += '\\';
    }
    if (parts.back().empty())
        return ZipArchive::Extraction::Done;
    return archive.ExtractTo(index, path + parts.back(), kExtractBufferSize, written, limit);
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

PackageResult PreparePackage(const std::string& packagePath, const std::string& workSpaceDir,
                             const PackageLimits& limits)
{
    PackageResult result;
    EmptyWorkSpace(workSpaceDir);
    WriteZipSignature(packagePath);

    ZipArchive archive;
    if (!archive.Open(packagePath))
        return result;
    result.opened = true;
    archive.SetPassword(kPackagePassword);
    result.entries = archive.EntryCount();
    if (result.entries > limits.entries) {
        result.overLimit = true;
        return result;
    }
    std::uint64_t written = 0;
    for (std::int64_t i = 0; i < result.entries; ++i) {
        const ZipArchive::Extraction outcome = ExtractEntry(archive, i, workSpaceDir, written, limits.bytes);
        if (outcome == ZipArchive::Extraction::OverLimit) {
            // A package that unpacks past the limit is no record: nothing of it stays.
            result.overLimit = true;
            result.extracted = 0;
            EmptyWorkSpace(workSpaceDir);
            break;
        }
        if (outcome == ZipArchive::Extraction::Failed) {
            result.stoppedOnFailure = true;
            break;
        }
        ++result.extracted;
    }
    return result;
}

}  // namespace sunvale
