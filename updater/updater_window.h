// The updater's main window: release notes, two progress bars, a status line,
// the Update button and the Start button, changed only by the workers' reports.
#pragma once
#include <string>

#include "updater/update_threads.h"
#include "updater/version_rules.h"
#include "wingui/dialog.h"
#include "wingui/dpi.h"
#include "wingui/handles.h"

namespace updater {

// Control ids, also read by the tests from outside.
enum UpdaterControl {
    kLogBox = 1001,
    kFileBar = 1002,
    kTotalBar = 1003,
    kStatusLabel = 1004,
    kUpdateButton = 1005,
    kStartButton = 1006,
};

// Set in the environment the player is started with from the Start button:
// the updater has just asked the server, so that start skips its own check
// once. A run that failed would otherwise bring the user straight back here.
extern const wchar_t kUpdateCheckedVariable[];

class UpdaterWindow : public wingui::Dialog {
public:
    UpdaterWindow(UpdaterArguments arguments, std::wstring appDir, std::wstring ownExeName,
                  std::wstring server);

    // Once the window has closed: stops a run that is still downloading and
    // waits (bounded) until it has removed its temporary files.
    void EndRun();

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(int id, int notifyCode, HWND control) override;
    LRESULT OnMessage(UINT msg, WPARAM w, LPARAM l, bool& handled) override;

private:
    void MakeControls();
    // The window and its controls laid out for `dpi` (see wingui::PlaceForDpi).
    void LayOut(UINT dpi, const RECT* suggested);
    void SetStatus(const std::wstring& text);
    void StartUpdate();
    void LaunchPlayer();
    UpdateSettings Settings() const;

    UpdaterArguments arguments_;
    std::wstring appDir_;
    std::wstring ownExeName_;
    std::wstring server_;
    UpdateMessages messages_;
    std::shared_ptr<RunControl> control_ = std::make_shared<RunControl>();
    wingui::UniqueHandle runThread_;
    UINT dpi_ = wingui::kBaseDpi;
    // The controls' font once the DPI changed (the template's before).
    wingui::GdiObject<HFONT> dpiFont_;
    bool runEnded_ = false;  // the outcome is shown
};

}  // namespace updater
