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

PackageResult PreparePackage(const std::wstring& packagePath, const std::wstring& workSpaceDir,
                             const PackageLimits& limits)
{
    PackageResult result;
    EmptyWorkSpace(workSpaceDir);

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
    result.holdsRecord = !result.overLimit && !result.stoppedOnFailure &&
                         RecordFileExists(workSpaceDir + L"main.mhw");
    return result;
}

}  // namespace sunvale
