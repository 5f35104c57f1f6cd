// The question asked at every start: does the update server have a version
// newer than this player? If so the updater is started and the player ends.
#pragma once
#include <string>

namespace sunvale {

// This build's version, compared as a number and passed to the updater as text.
extern const double kPlayerVersion;
extern const char kPlayerVersionText[];  // " 1.0": appended to the updater's command line

// True when the version text of the server's version.txt names a newer version.
bool IsNewerThanPlayer(const std::string& versionText);
// The updater's command line: its quoted path, then the player's version.
std::string UpdaterCommandLine(const std::string& updaterPath);

// Asks updateServer + "/sunvale/reelmax/update/version.txt" and starts
// appDir + "Updater.exe" when the server's version is newer. True when the
// updater was started; false in every other case (silently when the server
// cannot be reached, with three message boxes when the updater cannot start).
bool CheckForUpdate(const std::string& appDir, const std::string& updateServer);

}  // namespace sunvale
