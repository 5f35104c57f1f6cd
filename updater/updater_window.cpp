#include "updater/updater_window.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <utility>

#include "updater/file_download.h"
#include "updater/res/updater_resource.h"

namespace updater {

const char kPlayerFileName[] = "Sunvale播放器Tarvo版.exe";

namespace {

const char kTitle[] = "Sunvale播放器Tarvo版更新程序";
const char kWelcome[] = "欢迎使用Sunvale播放器Tarvo版更新程序";

const char* ErrorText(WPARAM code) {
    switch (code) {
    case kNoVersion: return "连接服务器失败，可能是网络繁忙。";
    case kNoList: return "无法取得更新列表。";
    case kCannotWrite: return "无法写出文件，请彻底退出程序后重试。";
    case kDownloadFailed: return "下载文件失败，可能是网络繁忙。";
    default: return "未知错误，更新终止。";
    }
}

}  // namespace

UpdateMessages UpdateMessages::Register() {
    UpdateMessages m;
    m.downloadFile = RegisterWindowMessageA("TarvoSunvalePlayer_DownloadFile");
    m.downloadFileAll = RegisterWindowMessageA("TarvoSunvalePlayer_DownloadFileAll");
    m.error = RegisterWindowMessageA("TarvoSunvalePlayer_Error");
    m.updateDone = RegisterWindowMessageA("TarvoSunvalePlayer_UpdateDone");
    m.getList = RegisterWindowMessageA("TarvoSunvalePlayer_GetList");
    m.downloadStart = RegisterWindowMessageA("TarvoSunvalePlayer_DownloadStart");
    m.getVerInfo = RegisterWindowMessageA("TarvoSunvalePlayer_GetVerInfo");
    return m;
}

UpdaterWindow::UpdaterWindow(UpdaterArguments arguments, std::string appDir,
                             std::string ownExeName, std::string server)
    : wingui::Dialog(IDD_UPDATER),
      arguments_(std::move(arguments)),
      appDir_(std::move(appDir)),
      ownExeName_(std::move(ownExeName)),
      server_(std::move(server)) {}

void UpdaterWindow::MakeControls() {
    font_ = reinterpret_cast<HFONT>(SendMessageA(hwnd(), WM_GETFONT, 0, 0));
    auto make = [&](DWORD exStyle, const char* cls, const char* text, DWORD style, int x, int y,
                    int w, int h, int id) {
        HWND c = CreateWindowExA(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h,
                                 hwnd(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 GetModuleHandleA(nullptr), nullptr);
        if (font_) SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        return c;
    };
    make(WS_EX_CLIENTEDGE, "EDIT", "",
         ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL, 9, 8, 400, 175, kLogBox);
    HWND fileBar = make(0, PROGRESS_CLASSA, "", 0, 9, 189, 400, 12, kFileBar);
    HWND totalBar = make(0, PROGRESS_CLASSA, "", 0, 9, 204, 400, 13, kTotalBar);
    SendMessageA(fileBar, PBM_SETRANGE32, 0, 100);
    SendMessageA(totalBar, PBM_SETRANGE32, 0, 100);
    make(0, "STATIC", ErrorText(kNoVersion), SS_LEFT, 8, 226, 229, 16, kStatusLabel);
    make(0, "BUTTON", "检查更新", BS_PUSHBUTTON | WS_TABSTOP, 243, 220, 80, 24, kUpdateButton);
    // Shown once a run has ended well.
    HWND start = make(0, "BUTTON", "立即启动", BS_PUSHBUTTON | WS_TABSTOP, 329, 220, 80, 24,
                      kStartButton);
    ShowWindow(start, SW_HIDE);
}

BOOL UpdaterWindow::OnInitDialog() {
    RECT window, client;
    GetWindowRect(hwnd(), &window);
    GetClientRect(hwnd(), &client);
    SetWindowPos(hwnd(), nullptr, 0, 0, (window.right - window.left) - client.right + 414,
                 (window.bottom - window.top) - client.bottom + 248,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    MakeControls();
    messages_ = UpdateMessages::Register();
    StartUpdateLogThread(Settings());
    SetWindowTextA(hwnd(), kTitle);
    SetStatus(kWelcome);
    SetFocus(hwnd());
    if (arguments_.startAtOnce) StartUpdate();
    return FALSE;
}

UpdateSettings UpdaterWindow::Settings() const {
    UpdateSettings s;
    s.window = hwnd();
    s.messages = messages_;
    s.server = server_;
    s.appDir = appDir_;
    s.ownExeName = ownExeName_;
    s.currentVersion = arguments_.currentVersion;
    s.serverVersion = arguments_.serverVersion;
    return s;
}

void UpdaterWindow::SetStatus(const std::string& text) {
    HWND label = Item(kStatusLabel);
    SetWindowTextA(label, text.c_str());
    // The label is transparent: the window repaints what lay under the old text.
    RECT r;
    GetWindowRect(label, &r);
    MapWindowPoints(nullptr, hwnd(), reinterpret_cast<POINT*>(&r), 2);
    InvalidateRect(hwnd(), &r, TRUE);
}

void UpdaterWindow::StartUpdate() {
    // One run per process: nothing enables the button again.
    EnableWindow(Item(kUpdateButton), FALSE);
    StartUpdateThread(Settings());
}

void UpdaterWindow::LaunchPlayer() {
    std::string player = appDir_ + kPlayerFileName;
    ShellExecuteA(nullptr, "open", player.c_str(), "", appDir_.c_str(), SW_SHOWNORMAL);
    EndDialog(IDOK);
}

bool UpdaterWindow::OnCommand(int id, int notifyCode, HWND) {
    if (notifyCode != BN_CLICKED) return false;
    if (id == kUpdateButton) {
        StartUpdate();
        return true;
    }
    if (id == kStartButton) {
        LaunchPlayer();
        return true;
    }
    return false;
}

LRESULT UpdaterWindow::OnMessage(UINT msg, WPARAM w, LPARAM l, bool& handled) {
    handled = true;
    HWND fileBar = Item(kFileBar);
    HWND totalBar = Item(kTotalBar);
    if (msg == WM_CTLCOLORSTATIC && reinterpret_cast<HWND>(l) == Item(kStatusLabel)) {
        SetBkMode(reinterpret_cast<HDC>(w), TRANSPARENT);
        return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
    }
    if (msg == messages_.downloadFile && msg != 0) {
        // Progress is posted and the outcome sent, so a progress report can
        // arrive after the outcome: it must not cover the final text.
        if (runEnded_) return 1;
        switch (w) {
        case kDownloadLength:
            SendMessageA(fileBar, PBM_SETPOS, 0, 0);
            break;
        case kDownloadPercent:
            SendMessageA(fileBar, PBM_SETPOS, static_cast<WPARAM>(l), 0);
            SetStatus("下载进度：" + std::to_string(l) + " %");
            break;
        case kDownloadFinished:
            SendMessageA(fileBar, PBM_SETPOS, 100, 0);
            SendMessageA(totalBar, PBM_SETPOS, SendMessageA(totalBar, PBM_GETPOS, 0, 0) + 1, 0);
            break;
        default:
            break;
        }
        return 1;
    }
    if (msg == messages_.downloadFileAll && msg != 0) {
        WPARAM percent = l > 0 ? static_cast<WPARAM>(static_cast<double>(w) / l * 100) : 0;
        SendMessageA(totalBar, PBM_SETPOS, percent, 0);
        return 1;
    }
    if (msg == messages_.error && msg != 0) {
        runEnded_ = true;
        SetStatus(ErrorText(w));
        return 1;
    }
    if (msg == messages_.updateDone && msg != 0) {
        runEnded_ = true;
        SetStatus(w == kUpdated ? "恭喜，更新成功完成！" : "没有需要更新的文件。");
        ShowWindow(Item(kStartButton), SW_SHOW);
        return 1;
    }
    if (msg == messages_.downloadStart && msg != 0) {
        SendMessageA(totalBar, PBM_SETPOS, 0, 0);
        SetStatus("开始下载更新文件……");
        return 1;
    }
    if (msg == messages_.getVerInfo && msg != 0) {
        if (w == 0) {
            SetItemText(kLogBox, "获取更新日志失败……");
        } else {
            std::string notes(reinterpret_cast<const char*>(w), static_cast<size_t>(l));
            SetItemText(kLogBox, notes.substr(0, notes.find('\0')));
        }
        return 1;
    }
    handled = false;
    return 0;
}

}  // namespace updater
