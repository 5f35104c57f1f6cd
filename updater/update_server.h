// Where the update tree is: the server address of this installation and the
// URLs of the files below "/sunvale/reelmax/update/".
#pragma once
#include <string>

namespace updater {

// [Servers] Update of appDir + "config\config.ini" (the file the player reads),
// else the address built into the program; no trailing "/".
std::wstring ReadUpdateServer(const std::wstring& appDir);

std::wstring ServerFileUrl(const std::wstring& server, const std::wstring& name);
// A file of one version's folder: a list, or a program file. Backslashes
// become "/", and every byte of the UTF-8 form of the version and the path
// that is not a letter, digit or "-_.~" a percent escape.
std::wstring VersionFileUrl(const std::wstring& server, const std::wstring& version,
                            const std::wstring& relativePath);

}  // namespace updater
