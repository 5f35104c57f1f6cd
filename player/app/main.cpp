// The player's process entry: the update check, single instance, libraries, then the main window
// run modally; the process ends when it closes.
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>
#include "wingui/gdiplus.h"
#include <ole2.h>

#include "player/app/app_paths.h"
#include "player/app/data_folder.h"
#include "player/settings/config.h"
#include "player/app/main_dialog.h"
#include "player/app/single_instance.h"
#include "player/app/update_check.h"
#include "wingui/dialog.h"
#include "wingui/gdiplus_session.h"
#include "wingui/text.h"

namespace {

int InitInstance() {
    using namespace sunvale;
    std::wstring modulePath = ModuleFileName();
    const SettledFolders folders = SettleFolders(modulePath);
    // Said before the update check, which may hand over to the updater and
    // end: the data folder is made only once, so this is the one chance.
    if (folders.notice == FolderNotice::MovedToDataFolder)
        wingui::ShowMessage(nullptr, FolderNoticeText(folders), MB_OK | MB_ICONWARNING);
    if (CheckForUpdate(ReadServerAddresses(folders.paths.ConfigIni()).update)) return 0;
    std::wstring appName = ApplicationName(modulePath);
    InstanceSemaphore instance(appName);
    if (!instance.IsFirst()) {
        HandOffToRunningInstance(appName, GetCommandLineW(), modulePath);
        return 0;
    }
    // A second instance says this itself, if its hand-off fails.
    if (folders.notice == FolderNotice::NothingWritable)
        wingui::ShowMessage(nullptr, FolderNoticeText(folders), MB_OK | MB_ICONWARNING);

    INITCOMMONCONTROLSEX controls = {8, 0xFF};
    InitCommonControlsEx(&controls);
    wingui::GdiplusSession gdiplus;

    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
        wingui::ShowMessage(nullptr, L"Windows 套接字初始化失败。");
        return 0;
    }
    // The record page is an embedded browser control.
    OleInitialize(nullptr);
    {
        CSunvalePlayerDlg dialog;
        dialog.DoModal(nullptr);
    }
    OleUninitialize();
    WSACleanup();
    return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return InitInstance(); }
