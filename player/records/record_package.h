// Record packages (".dmhw"): password-protected zip archives whose first two
// bytes are not the zip signature. Unpacked into WorkSpace, they give main.mhw
// and settings.ini.
#pragma once
#include <cstdint>
#include <string>

namespace sunvale {

struct PackageResult {
    bool opened = false;            // the package could be read as a zip archive
    std::int64_t entries = 0;       // entries the archive holds
    std::int64_t extracted = 0;     // entries unpacked, in index order
    // An entry failed (or was refused) and ended the extraction, or WorkSpace
    // could not be replaced by what was unpacked.
    bool stoppedOnFailure = false;
    bool overLimit = false;         // too many entries or bytes
    // Read, within the limits, every entry out and main.mhw among them: only
    // then is there a record to play and to key comments and sounds by.
    bool holdsRecord = false;
};

// Records are megabytes: these leave a wide margin and still stop a package
// made to fill the disk or the folder.
struct PackageLimits {
    std::int64_t entries = 1000;
    std::uint64_t bytes = 512ull << 20;
};

// An entry name may be written into WorkSpace only when it stays inside it:
// not absolute, no drive or stream colon, no component that climbs up, no
// device name.
bool IsSafeEntryName(const std::wstring& name);

// Where a package is unpacked before it replaces WorkSpace: "WorkSpace.new\"
// beside it, on the same volume, so that the swap is a rename.
std::wstring StagingFolderFor(const std::wstring& workSpaceDir);

// Extracts every entry in index order into the staging folder (emptied of
// any leftover first), stopping at the first that fails; only a package that
// unpacked whole and holds a record then replaces WorkSpace. Anything else
// (unreadable, damaged, past a limit, no record, a swap that failed) leaves
// WorkSpace as it was, a record playing from it included, and no staging
// folder behind. The package is read as if its first two bytes were "PK" and
// is never written. workSpaceDir ends with a backslash.
PackageResult PreparePackage(const std::wstring& packagePath, const std::wstring& workSpaceDir,
                             const PackageLimits& limits = PackageLimits());

}  // namespace sunvale
