// The updater's main window: release notes, two progress bars, a status line,
// the Update button and the Start button, changed only by the workers' reports.
#pragma once
#include <string>

#include "updater/update_threads.h"
#include "updater/version_rules.h"
#include "wingui/dialog.h"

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

extern const char kPlayerFileName[];  // the program the Start button starts

class UpdaterWindow : public wingui::Dialog {
public:
    UpdaterWindow(UpdaterArguments arguments, std::string appDir, std::string ownExeName,
                  std::string server);

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(int id, int notifyCode, HWND control) override;
    LRESULT OnMessage(UINT msg, WPARAM w, LPARAM l, bool& handled) override;

private:
    void MakeControls();
    void SetStatus(const std::string& text);
    void StartUpdate();
    void LaunchPlayer();
    UpdateSettings Settings() const;

    UpdaterArguments arguments_;
    std::string appDir_;
    std::string ownExeName_;
    std::string server_;
    UpdateMessages messages_;
    HFONT font_ = nullptr;
    bool runEnded_ = false;  // the outcome is shown
};

}  // namespace updater
