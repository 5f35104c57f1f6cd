// Where the update tree is: the server address of this installation and the
// URLs of the files below "/sunvale/reelmax/update/".
#pragma once
#include <string>

namespace updater {

// [Servers] Update of appDir + "config\config.ini" (the file the player reads),
// else the address built into the program; no trailing "/".
std::string ReadUpdateServer(const std::string& appDir);

std::string ServerFileUrl(const std::string& server, const std::string& name);
// A file of one version's folder: a list, or a program file. Backslashes
// become "/", and every byte of the path's UTF-8 form that is not a letter,
// digit or "-_.~" a percent escape.
std::string VersionFileUrl(const std::string& server, const std::string& version,
                           const std::string& relativePath);

}  // namespace updater
