// Where the player writes: the installation's config folder when it can be
// written, else a per-user data folder, %LOCALAPPDATA%\SunvalePlayer\ (a
// program under Program Files without rights gets no write redirection, so
// every write there fails). What the installation only brings and the player
// only reads (background.png) stays in the program folder either way.
#pragma once
#include <string>

#include "player/app/app_paths.h"

namespace sunvale {

// What the user is to be told about the choice.
enum class FolderNotice {
    None,
    MovedToDataFolder,  // the data folder was made now, with a copy of config.ini
    NothingWritable,    // neither folder takes a file: nothing will be kept
};

struct FolderPlan {
    bool useDataFolder;
    bool seedConfig;  // copy the installation's config.ini into the data folder
    FolderNotice notice;
};

// The choice itself. programWritable: the installation's config folder took a
// file; dataWritable: the data folder is there (or was made) and took one;
// dataHasConfig: it holds a config.ini already.
FolderPlan PlanFolders(bool programWritable, bool dataWritable, bool dataHasConfig);

// A file could be created in `dir` (with a trailing backslash) and deleted
// again. Attributes tell nothing: a folder's read-only flag is ignored by the
// system, and rights, policies, mounts and media refuse writes without one.
bool IsFolderWritable(const std::wstring& dir);

// %LOCALAPPDATA%\SunvalePlayer\; empty when the system names no such folder.
std::wstring PerUserDataFolder();

struct SettledFolders {
    AppPaths paths;
    FolderNotice notice;
    std::wstring dataDir;  // the per-user folder considered (empty when none)
};

// Probes the folders, makes and seeds the data folder when it is needed and
// new, and gives the folders to use. A second instance may settle otherwise
// than the running player (see MarkConfigFolder in single_instance.h).
SettledFolders SettleFolders(const std::wstring& modulePath);

// The text of the notice; empty for FolderNotice::None.
std::wstring FolderNoticeText(const SettledFolders& folders);

}  // namespace sunvale
