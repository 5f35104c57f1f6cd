/*
 * Returns the update entries whose local copy is absent or has a different MD5 from the list,
 * skipping the updater's own executable.
 */
#include "updater/file_decision.h"

#include <windows.h>

#include "updater/file_digest.h"

namespace updater {

std::vector<UpdateEntry> DecideFiles(const std::vector<UpdateEntry>& entries,
                                     const std::wstring& appDir, const std::wstring& ownExeName) {
    std::vector<UpdateEntry> chosen;
    for (const UpdateEntry& entry : entries) {
        // Only the entry path is lowered here, so the match is case-blind only if ownExeName
        // arrives already lower case.
        if (AsciiLower(entry.path) == ownExeName) continue;
        std::wstring local = appDir + entry.path;
        if (GetFileAttributesW(local.c_str()) == INVALID_FILE_ATTRIBUTES ||
            FileMd5Hex(local) != entry.md5)
            chosen.push_back(entry);
    }
    return chosen;
}

}  // namespace updater
