/*
 * Start-up checks for the game: the configured game path, asking once for it and storing it when
 * unset, and a retry loop until no game window remains.
 */
#include "player/game/game_directory.h"

#include "player/settings/config.h"
#include "player/game/game_window.h"
#include "player/game/set_path_dialog.h"
#include "player/widgets/retry_dialog.h"

namespace sunvale {

int CheckGamePath(HWND owner, const std::wstring& configIni, std::wstring& gamePath) {
    gamePath = ReadGamePath(configIni);
    // Any value other than kBlank is taken as it stands, without checking the path.
    if (gamePath != kBlank) return 0;
    CSetPathDlg dialog;
    if (dialog.DoModal(owner) != IDOK) return 1;
    gamePath = dialog.Result();
    WriteGamePath(configIni, gamePath);
    return 0;
}

bool WaitForNoOtherGameWindows(HWND owner) {
    while (FindGameWindow()) {
        CRetryDlg dialog;
        dialog.DoModal(owner);
        if (!dialog.RetryChosen()) return false;
    }
    return true;
}

}  // namespace sunvale
