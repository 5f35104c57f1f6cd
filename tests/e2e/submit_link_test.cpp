// The submission link follows the remote settings: a click has the shell open
// the address the settings document names, exactly.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "player/res/resource.h"
#include "tests/support/game_harness.h"
#include "tests/support/player_harness.h"
#include "tests/support/service_harness.h"

using namespace testsupport;

namespace {

// Makes `command` the shell's way to open http addresses while it lives, then
// puts the prefix's own handler back.
class HttpHandler {
public:
    explicit HttpHandler(const std::string& command) {
        if (RegCreateKeyExA(HKEY_CLASSES_ROOT, "http\\shell\\open\\command", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key_, nullptr) != ERROR_SUCCESS)
            return;
        char old[1024] = "";
        DWORD size = sizeof old, type = 0;
        hadValue_ = RegQueryValueExA(key_, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(old), &size) ==
                    ERROR_SUCCESS;
        if (hadValue_) old_.assign(old, size > 0 ? size - 1 : 0);
        set_ = RegSetValueExA(key_, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                              static_cast<DWORD>(command.size() + 1)) == ERROR_SUCCESS;
    }
    ~HttpHandler() {
        if (!key_) return;
        if (hadValue_)
            RegSetValueExA(key_, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(old_.c_str()),
                           static_cast<DWORD>(old_.size() + 1));
        else
            RegDeleteValueA(key_, nullptr);
        RegCloseKey(key_);
    }
    HttpHandler(const HttpHandler&) = delete;
    HttpHandler& operator=(const HttpHandler&) = delete;
    bool Set() const { return set_; }

private:
    HKEY key_ = nullptr;
    bool hadValue_ = false;
    bool set_ = false;
    std::string old_;
};

}  // namespace

TEST(SubmitLink, TheShellOpensExactlyTheAddressTheRemoteSettingsName) {
    // Query separators and a fragment must come through untouched.
    const std::string submit = "http://127.0.0.1:9/submit.php?kind=record&&from=player#form";
    HostServer service(HostServer::Kind::CommentService, {"--submit-url", submit});
    ASSERT_TRUE(service.Start());
    // The stand-in game takes the browser's place: its journal keeps the
    // command line the shell started it with.
    GameFolder browser;
    HttpHandler handler("\"" + browser.GamePath() + "\" \"%1\"");
    ASSERT_TRUE(handler.Set());
    PlayerInstall install;
    install.UseCommentService(service.CommentUrl());

    DWORD pid = install.Start();
    HWND main = install.WaitForMainWindow(pid);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(service.WaitForRequestLine("GET /recplayer/settings.txt HTTP/1.1", 20000));
    HWND link = GetDlgItem(main, IDC_LINK_SUBMIT);
    ASSERT_NE(link, nullptr);
    PostMessageA(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    PostMessageA(link, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    ASSERT_TRUE(browser.WaitForJournalLines("start ", 1, 20000)) << "the shell opened nothing";
    const std::string started = browser.JournalLines("start ").front();
    EXPECT_NE(started.find("\" \"" + submit + "\" cwd="), std::string::npos) << started;
}
