// The submission link follows the remote settings: a click opens the address
// the settings document names, read from what the click hands on to be opened.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "player/res/resource.h"
#include "tests/support/game_harness.h"
#include "tests/support/player_harness.h"
#include "tests/support/service_harness.h"

using namespace testsupport;

TEST(SubmitLink, OpensExactlyTheAddressTheRemoteSettingsName) {
    // Query separators and a fragment must come through untouched.
    const std::string submit = "http://127.0.0.1:9/submit.php?kind=record&&from=player#form";
    HostServer service(HostServer::Kind::CommentService, {"--submit-url", submit});
    ASSERT_TRUE(service.Start());
    PlayerInstall install;
    install.UseCommentService(service.CommentUrl());
    const std::string opened = install.dir() + "opened urls.txt";
    ScopedEnvironment seam("SUNVALE_TEST_OPENED_URLS", opened);

    DWORD pid = install.Start();
    HWND main = install.WaitForMainWindow(pid);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(service.WaitForRequestLine("GET /recplayer/settings.txt HTTP/1.1", 20000));
    HWND link = GetDlgItem(main, IDC_LINK_SUBMIT);
    ASSERT_NE(link, nullptr);
    PostMessageA(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    PostMessageA(link, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    EXPECT_TRUE(WaitFor([&] { return ReadFileBytes(opened) == submit + "\n"; }, 10000)) << ReadFileBytes(opened);
}
