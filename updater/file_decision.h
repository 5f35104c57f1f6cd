// Which entries of the update list the updater fetches.
#pragma once
#include <string>
#include <vector>

#include "updater/update_lists.h"

namespace updater {

// In list order (a path listed twice comes twice): every entry whose file
// appDir + path is missing or has another MD5, except the updater's own
// executable (ownExeName, lower case), which never replaces itself.
std::vector<UpdateEntry> DecideFiles(const std::vector<UpdateEntry>& entries,
                                     const std::wstring& appDir, const std::wstring& ownExeName);

}  // namespace updater
