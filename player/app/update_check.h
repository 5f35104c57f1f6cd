// The question asked at every start: does the update server have a version
// newer than this player? If so the updater is started and the player ends.
#pragma once
#include <string>

namespace sunvale {

// This build's version, compared as a number and passed to the updater as text.
extern const double kPlayerVersion;
extern const wchar_t kPlayerVersionText[];  // " 1.0": appended to the updater's command line

// Set by the updater in the environment of a player it starts: it has just
// asked the server itself, and a failed update must not bring the user
// straight back to it. The player's own start is the only one to skip.
extern const wchar_t kUpdateCheckedVariable[];

// True when the version text of the server's version.txt names a newer version.
bool IsNewerThanPlayer(const std::string& versionText);
// The updater's command line: its quoted path, then the player's version.
std::wstring UpdaterCommandLine(const std::wstring& updaterPath);
// True when the updater started this process; takes the mark out of the
// environment, so that it holds once and reaches no program started later.
bool TakeUpdateCheckedMark();

// Unless the updater started this player, asks updateServer +
// "/sunvale/reelmax/update/version.txt" and starts "Updater.exe" of the
// player's folder when the server's version is newer. True when the updater
// was started; false in every other case (silently when the server cannot be
// reached, with three message boxes when the updater cannot start).
bool CheckForUpdate(const std::string& updateServer);

}  // namespace sunvale
