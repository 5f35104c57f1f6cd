/*
 * Runs the updater's dialog. It builds the controls by hand, lays them out for each DPI, starts a
 * log thread at initialisation and an update thread on request, and turns the workers'
 * registered-message reports into progress, status and release-notes text. Both workers receive an
 * UpdateSettings copy holding this window, the registered message ids and the shared RunControl,
 * so messages_ must be registered before Settings() is first read. Once an error or done report
 * sets runEnded_, later progress reports are ignored and the Start button appears. EndRun, called
 * after the window closes, cancels through the shared RunControl and waits a bounded time for the
 * run thread.
 */
#include "updater/updater_window.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <utility>

#include "updater/file_download.h"
#include "updater/res/updater_resource.h"
#include "updater/update_lists.h"

namespace updater {

const wchar_t kUpdateCheckedVariable[] = L"SUNVALE_UPDATE_CHECKED";

namespace {

const wchar_t kTitle[] = L"Sunvale播放器Tarvo版更新程序";
const wchar_t kWelcome[] = L"欢迎使用Sunvale播放器Tarvo版更新程序";

// How long a closed window waits for its run to remove its temporary files.
const DWORD kTidyUpMs = 30000;

// Maps the code carried by an error report to its status text; any code not listed gets the
// generic failure text.
const wchar_t* ErrorText(WPARAM code) {
    switch (code) {
    case kNoVersion: return L"连接服务器失败，可能是网络繁忙。";
    case kNoList: return L"无法取得更新列表。";
    case kCannotWrite: return L"无法写出文件，请彻底退出程序后重试。";
    case kDownloadFailed: return L"下载文件失败，可能是网络繁忙。";
    case kDigestMismatch: return L"文件校验失败，服务器上的文件可能有误。";
    default: return L"未知错误，更新终止。";
    }
}

}  // namespace

// Each name yields the same id in every thread and process that registers it, so the workers and
// this window agree on the ids. A failed registration gives 0, which OnMessage never matches.
UpdateMessages UpdateMessages::Register() {
    UpdateMessages m;
    m.downloadFile = RegisterWindowMessageW(L"TarvoSunvalePlayer_DownloadFile");
    m.downloadFileAll = RegisterWindowMessageW(L"TarvoSunvalePlayer_DownloadFileAll");
    m.error = RegisterWindowMessageW(L"TarvoSunvalePlayer_Error");
    m.updateDone = RegisterWindowMessageW(L"TarvoSunvalePlayer_UpdateDone");
    m.getList = RegisterWindowMessageW(L"TarvoSunvalePlayer_GetList");
    m.downloadStart = RegisterWindowMessageW(L"TarvoSunvalePlayer_DownloadStart");
    m.getVerInfo = RegisterWindowMessageW(L"TarvoSunvalePlayer_GetVerInfo");
    return m;
}

UpdaterWindow::UpdaterWindow(UpdaterArguments arguments, std::wstring appDir,
                             std::wstring ownExeName, std::wstring server)
    : wingui::Dialog(IDD_UPDATER),
      arguments_(std::move(arguments)),
      appDir_(std::move(appDir)),
      ownExeName_(std::move(ownExeName)),
      server_(std::move(server)) {}

namespace {

// The layout, in client pixels at 96 DPI.
const int kClientWidth = 414, kClientHeight = 248;
// Each rectangle is left, top, right, bottom. The status label shares the bottom row with both
// buttons, and PlaceForDpi scales every edge.
const wingui::ControlPlace kPlaces[] = {
    {kLogBox, {9, 8, 409, 183}},         {kFileBar, {9, 189, 409, 201}},
    {kTotalBar, {9, 204, 409, 217}},     {kStatusLabel, {8, 226, 237, 242}},
    {kUpdateButton, {243, 220, 323, 244}}, {kStartButton, {329, 220, 409, 244}},
};

}  // namespace

void UpdaterWindow::MakeControls() {
    // This is the dialog template's font. If the template gives none, the controls keep the system
    // font.
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(hwnd(), WM_GETFONT, 0, 0));
    // Made without a size: LayOut places them.
    auto make = [&](DWORD exStyle, const wchar_t* cls, const wchar_t* text, DWORD style, int id) {
        HWND c = CreateWindowExW(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, hwnd(),
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr),
                                 nullptr);
        if (font) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        return c;
    };
    make(WS_EX_CLIENTEDGE, L"EDIT", L"", ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL, kLogBox);
    HWND fileBar = make(0, PROGRESS_CLASSW, L"", 0, kFileBar);
    HWND totalBar = make(0, PROGRESS_CLASSW, L"", 0, kTotalBar);
    // Both bars run from 0 to 100, so the download reports can set them as percentages.
    SendMessageW(fileBar, PBM_SETRANGE32, 0, 100);
    SendMessageW(totalBar, PBM_SETRANGE32, 0, 100);
    make(0, L"STATIC", ErrorText(kNoVersion), SS_LEFT, kStatusLabel);
    make(0, L"BUTTON", L"检查更新", BS_PUSHBUTTON | WS_TABSTOP, kUpdateButton);
    // Shown once a run has ended, well or not.
    HWND start = make(0, L"BUTTON", L"立即启动", BS_PUSHBUTTON | WS_TABSTOP, kStartButton);
    ShowWindow(start, SW_HIDE);
}

void UpdaterWindow::LayOut(UINT dpi, const RECT* suggested) {
    // The old DPI is kept so the font can be rescaled from the DPI it was made for.
    UINT previous = dpi_;
    dpi_ = dpi;
    // Initialisation passes a null suggested rectangle, which keeps the position; WM_DPICHANGED
    // passes the system's rectangle. The font is remade only then, and only on a real change.
    // dpiFont_.Reset deletes the earlier remade font only after RescaleWindowFont has moved every
    // control to the new one.
    wingui::PlaceForDpi(hwnd(), kClientWidth, kClientHeight, kPlaces, sizeof kPlaces / sizeof kPlaces[0], dpi,
                        suggested);
    // The dialog manager made the first font for the DPI the window opened at.
    if (suggested && dpi != previous)
        if (HFONT font = wingui::RescaleWindowFont(hwnd(), previous, dpi)) dpiFont_.Reset(font);
}

BOOL UpdaterWindow::OnInitDialog() {
    // This must come before the first LayOut, so the dialog manager does not rescale controls that
    // this window places itself.
    wingui::TakeOverDialogScaling(hwnd());
    MakeControls();
    LayOut(wingui::WindowDpi(hwnd()), nullptr);
    // Registered before Settings() is read, because both worker threads copy messages_ from it.
    messages_ = UpdateMessages::Register();
    StartUpdateLogThread(Settings());
    SetWindowTextW(hwnd(), kTitle);
    SetStatus(kWelcome);
    SetFocus(hwnd());
    // A positive version on the command line starts the run without a click.
    if (arguments_.startAtOnce) StartUpdate();
    // FALSE tells the dialog manager that focus is already set, so it does not move focus to the
    // first tab stop.
    return FALSE;
}

// A copy handed to a worker. control_ is a shared pointer, so the worker and EndRun see the same
// cancel and holdsFiles flags.
UpdateSettings UpdaterWindow::Settings() const {
    UpdateSettings s;
    s.window = hwnd();
    s.messages = messages_;
    s.server = server_;
    s.appDir = appDir_;
    s.ownExeName = ownExeName_;
    s.currentVersion = arguments_.currentVersion;
    s.serverVersion = arguments_.serverVersion;
    s.control = control_;
    return s;
}

void UpdaterWindow::SetStatus(const std::wstring& text) {
    HWND label = Item(kStatusLabel);
    SetWindowTextW(label, text.c_str());
    // The label is transparent: the window repaints what lay under the old text.
    RECT r;
    GetWindowRect(label, &r);
    // GetWindowRect gives screen coordinates. Mapping from the desktop (null) turns both corners
    // into the dialog's client coordinates for InvalidateRect.
    MapWindowPoints(nullptr, hwnd(), reinterpret_cast<POINT*>(&r), 2);
    InvalidateRect(hwnd(), &r, TRUE);
}

void UpdaterWindow::StartUpdate() {
    // One run per process: nothing enables the button again.
    EnableWindow(Item(kUpdateButton), FALSE);
    // The handle is kept so EndRun can wait on this thread.
    runThread_ = StartUpdateThread(Settings());
}

void UpdaterWindow::LaunchPlayer() {
    std::wstring player = appDir_ + kPlayerFileName;
    // The variable is set in this process's environment before ShellExecuteW, so the started
    // player inherits it.
    SetEnvironmentVariableW(kUpdateCheckedVariable, L"1");
    ShellExecuteW(nullptr, L"open", player.c_str(), L"", appDir_.c_str(), SW_SHOWNORMAL);
    EndDialog(IDOK);
}

void UpdaterWindow::EndRun() {
    // The flag is set even when no run was started; with no thread handle there is nothing to wait
    // for.
    control_->cancel = true;
    if (!runThread_) return;
    // A run stuck in a list fetch holds no file: the process need not wait for it.
    const DWORD start = GetTickCount();
    // Polls in 50 ms steps, so the wait ends as soon as the run clears holdsFiles or its thread
    // exits, and gives up after 30000 ms. For example, a run that removes its files after 2 s ends
    // the loop at the next poll, about 2.05 s in.
    while (control_->holdsFiles && GetTickCount() - start < kTidyUpMs &&
           WaitForSingleObject(runThread_.Get(), 50) == WAIT_TIMEOUT) {
    }
}

bool UpdaterWindow::OnCommand(int id, int notifyCode, HWND) {
    // Only clicks are handled here. Other notifications and other ids fall back to the base class,
    // which still ends the dialog on IDOK and IDCANCEL.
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
    if (msg == WM_DPICHANGED) {
        LayOut(HIWORD(w), reinterpret_cast<const RECT*>(l));
        return 0;
    }
    if (msg == WM_CTLCOLORSTATIC && reinterpret_cast<HWND>(l) == Item(kStatusLabel)) {
        SetBkMode(reinterpret_cast<HDC>(w), TRANSPARENT);
        return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
    }
    // The msg != 0 guards stop id 0 from being taken as a report. That id is WM_NULL, which
    // EndDialog posts to wake the modal loop.
    if (msg == messages_.downloadFile && msg != 0) {
        // Progress is posted and the outcome sent, so a progress report can
        // arrive after the outcome: it must not cover the final text.
        if (runEnded_) return 1;
        switch (w) {
        case kDownloadLength:
            // A new file's length report empties the file bar.
            SendMessageW(fileBar, PBM_SETPOS, 0, 0);
            break;
        case kDownloadPercent:
            SendMessageW(fileBar, PBM_SETPOS, static_cast<WPARAM>(l), 0);
            SetStatus(L"下载进度：" + std::to_wstring(l) + L" %");
            break;
        case kDownloadFinished:
            SendMessageW(fileBar, PBM_SETPOS, 100, 0);
            // Adds one step to the overall bar for each finished file; a downloadFileAll report
            // then sets the bar to a percentage directly.
            SendMessageW(totalBar, PBM_SETPOS, SendMessageW(totalBar, PBM_GETPOS, 0, 0) + 1, 0);
            break;
        default:
            break;
        }
        return 1;
    }
    if (msg == messages_.downloadFileAll && msg != 0) {
        // Gives w out of l as a percentage: w = 3 and l = 12 give 25. A zero or negative l shows 0
        // instead of dividing by it.
        WPARAM percent = l > 0 ? static_cast<WPARAM>(static_cast<double>(w) / l * 100) : 0;
        SendMessageW(totalBar, PBM_SETPOS, percent, 0);
        return 1;
    }
    if (msg == messages_.error && msg != 0) {
        runEnded_ = true;
        SetStatus(ErrorText(w));
        // A failed run must not keep the user from the player they have.
        ShowWindow(Item(kStartButton), SW_SHOW);
        return 1;
    }
    if (msg == messages_.updateDone && msg != 0) {
        runEnded_ = true;
        // Only kUpdated reports success; any other value shows that nothing needed updating.
        SetStatus(w == kUpdated ? L"恭喜，更新成功完成！" : L"没有需要更新的文件。");
        ShowWindow(Item(kStartButton), SW_SHOW);
        return 1;
    }
    if (msg == messages_.downloadStart && msg != 0) {
        SendMessageW(totalBar, PBM_SETPOS, 0, 0);
        SetStatus(L"开始下载更新文件……");
        return 1;
    }
    if (msg == messages_.getVerInfo && msg != 0) {
        // A zero w means the notes could not be fetched. Otherwise w points at l bytes of notes,
        // which are copied before ServerText converts them.
        if (w == 0) {
            SetDlgItemTextW(hwnd(), kLogBox, L"获取更新日志失败……");
        } else {
            std::string notes(reinterpret_cast<const char*>(w), static_cast<size_t>(l));
            SetDlgItemTextW(hwnd(), kLogBox, ServerText(notes).c_str());
        }
        return 1;
    }
    // Anything else goes to the dialog manager's default handling.
    handled = false;
    return 0;
}

}  // namespace updater
