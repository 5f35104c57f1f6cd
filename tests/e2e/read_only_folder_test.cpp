// A program folder the user cannot write (Program Files without rights): the
// player says so once and keeps its settings, WorkSpace and log in a per-user
// data folder, from which records play and to which hand-offs go.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "player/settings/config.h"
#include "tests/support/button_looks.h"
#include "tests/support/frozen_folder.h"
#include "tests/support/game_harness.h"
#include "tests/support/message_boxes.h"
#include "tests/support/player_harness.h"
#include "tests/support/silent_commentary.h"
#include "wingui/gdiplus_session.h"
#include "wingui/handles.h"
#include "wingui/profile_text.h"
#include "wingui/text.h"

using namespace testsupport;

namespace {

const int kLaunchMs = 30000;

std::wstring W(const std::string& gbk) { return wingui::GbkToWide(gbk); }
std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A throw-away %LOCALAPPDATA% for the players this test starts, and a folder
// of records outside the installation, as a user's downloads are.
class UserFolders {
public:
    UserFolders()
        : base_(TempFolder("local app data")),
          records_(TempFolder("录像")),
          localAppData_("LOCALAPPDATA", base_.substr(0, base_.size() - 1)) {}
    ~UserFolders() {
        RemoveTree(base_);
        RemoveTree(records_);
    }
    std::string LocalAppData() const { return base_; }
    std::string DataDir() const { return base_ + "SunvalePlayer\\"; }
    std::string Record(const std::string& name, const std::string& bytes) const {
        WriteFileBytes(records_ + name, bytes);
        return records_ + name;
    }

private:
    static std::string TempFolder(const std::string& name) {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        std::string dir = std::string(temp) + name + "-" + std::to_string(GetCurrentProcessId()) + "\\";
        RemoveTree(dir);
        CreateDirectoryA(dir.c_str(), nullptr);
        return dir;
    }
    std::string base_;
    std::string records_;
    ScopedEnvironment localAppData_;
};

class ReadOnlyProgramFolder : public ::testing::Test {
protected:
    std::string DataConfigIni() const { return user.DataDir() + "config.ini"; }
    std::string DataWorkSpaceRecord() const { return user.DataDir() + "WorkSpace\\main.mhw"; }

    // Every file of the installation stays where it was; nothing new joins.
    std::vector<std::string> ConfigFiles() const {
        std::vector<std::string> names;
        WIN32_FIND_DATAA fd;
        wingui::FindHandle search(FindFirstFileA((install.ConfigDir() + "*").c_str(), &fd));
        if (!search) return names;
        do names.push_back(fd.cFileName);
        while (FindNextFileA(search.Get(), &fd));
        return names;
    }

    GameFolder game;
    UserFolders user;
    PlayerInstall install{game.GamePath()};
    // As an installation copied from read-only media leaves it: its copy must
    // still take the player's writes.
    bool readOnlyConfig = SetFileAttributesA(install.ConfigIni().c_str(), FILE_ATTRIBUTE_READONLY) != FALSE;
    // Declared last: thawed first, before the installation is removed.
    FrozenFolder programFolder{W(install.dir())};
    FrozenFolder configFolder{W(install.ConfigDir())};
};

}  // namespace

TEST_F(ReadOnlyProgramFolder, ToldOnceThenRecordsPlayAndHandOffsArriveFromTheDataFolder) {
    ASSERT_TRUE(readOnlyConfig && programFolder.frozen() && configFolder.frozen());
    // Root ignores rights; the immutable folder refuses even root.
    ASSERT_FALSE(WriteFileBytes(install.ConfigDir() + "probe.txt", "x"));
    const std::vector<std::string> installed = ConfigFiles();
    const std::string installedConfig = ReadFileBytes(install.ConfigIni());

    const char kFirst[] = "rounds=4\nround_seconds=30\n";
    const char kSecond[] = "rounds=2\nround_seconds=15\n";
    // The sound cache is the data folder's too: were it looked for in the
    // program folder, a download would report the unreachable sound server.
    CreateDirectoryA(user.DataDir().c_str(), nullptr);
    CacheSilentCommentary(user.DataDir(), kFirst);
    CacheSilentCommentary(user.DataDir(), kSecond);
    const std::string first = user.Record("第一局.mhw", kFirst);
    DWORD player = install.Start(Quoted(first));
    HWND box = WaitForMessageBox(player, kLaunchMs);
    ASSERT_NE(box, nullptr);
    const std::string notice = MessageBoxText(box);
    EXPECT_TRUE(Contains(notice, install.ConfigDir())) << notice;
    EXPECT_TRUE(Contains(notice, user.DataDir())) << notice;
    EXPECT_TRUE(Contains(notice, "重新安装")) << notice;
    PressButton(box, IDOK);
    ASSERT_TRUE(WaitUntilClosed(box, 5000));
    HWND main = install.WaitForMainWindow(player, kLaunchMs);
    ASSERT_NE(main, nullptr);

    // The record reached the game through the data folder's WorkSpace.
    ASSERT_TRUE(game.WaitForJournalLines("battle ", 1, kLaunchMs));
    EXPECT_EQ(game.JournalLines("start ")[0],
              "start cmdline=my.exe " + DataWorkSpaceRecord() + " cwd=" + game.dir().substr(0, game.dir().size() - 1));
    EXPECT_EQ(game.JournalLines("battle "), std::vector<std::string>{"battle rounds=4 round_seconds=30 default=0"});
    // The installation's settings came along: its servers, its game.
    const std::wstring dataIni = W(DataConfigIni());
    // Root writes over a read-only file here; Windows refuses anyone.
    EXPECT_EQ(GetFileAttributesA(DataConfigIni().c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(sunvale::ReadGamePath(dataIni), W(game.GamePath()));
    EXPECT_EQ(wingui::ReadProfileValue(dataIni, L"Servers", L"Comment", L"none"),
              wingui::ReadProfileValue(W(install.ConfigIni()), L"Servers", L"Comment", L"none"));
    EXPECT_TRUE(WaitFor([&] { return Contains(ReadFileBytes(user.DataDir() + " Log.txt"), "OnInitDialog end"); },
                        kLaunchMs));

    // A second start hands its record over through the data folder's config.ini.
    const std::string second = user.Record("第二局.mhw", kSecond);
    const std::string line = Quoted(install.ModulePath()) + "  " + Quoted(second);
    DWORD handing = install.StartWithCommandLine(line);
    EXPECT_TRUE(install.WaitForExit(handing, kLaunchMs));
    EXPECT_EQ(sunvale::ReadBootFromCmd(dataIni), W(line));
    EXPECT_TRUE(game.WaitForJournalLines("battle ", 2, kLaunchMs));
    EXPECT_EQ(game.JournalLines("battle ").back(), "battle rounds=2 round_seconds=15 default=0");
    EXPECT_EQ(ReadFileBytes(DataWorkSpaceRecord()), kSecond);
    // No file error, no download, no other word: the notice was the only box.
    HWND other = WaitForMessageBox(player, 1000);
    EXPECT_EQ(other, nullptr) << MessageBoxText(other);

    // The next start says nothing: its window comes up with no box to answer.
    install.KillAll();
    game.KillGames();
    DWORD again = install.Start();
    main = install.WaitForMainWindow(again, kLaunchMs);
    ASSERT_NE(main, nullptr);
    // The skin is the installation's: the data folder has none.
    wingui::GdiplusSession gdiplus;
    const Pixels background = ReadPng(std::string(SUNVALE_SOURCE_DIR) + "/player/res/background.png");
    ASSERT_GT(background.width, 0);
    POINT body = {10, 135};
    ClientToScreen(main, &body);
    EXPECT_TRUE(WaitFor([&] { return Near(ReadScreen({body.x, body.y, body.x + 1, body.y + 1}).At(0, 0),
                                          background.At(10, 135)); }, kLaunchMs));

    // Rights granted while the player runs: a new start would settle in the
    // program folder, but its hand-off goes where the running player reads.
    ASSERT_TRUE(configFolder.Thaw() && programFolder.Thaw());
    const char kThird[] = "rounds=3\nround_seconds=15\n";
    CacheSilentCommentary(user.DataDir(), kThird);
    DWORD late = install.Start(Quoted(user.Record("第三局.mhw", kThird)));
    EXPECT_TRUE(install.WaitForExit(late, kLaunchMs));
    EXPECT_TRUE(game.WaitForJournalLines("battle ", 3, kLaunchMs));
    EXPECT_EQ(game.JournalLines("battle ").back(), "battle rounds=3 round_seconds=15 default=0");

    EXPECT_EQ(ConfigFiles(), installed);
    EXPECT_EQ(ReadFileBytes(install.ConfigIni()), installedConfig);
}

TEST_F(ReadOnlyProgramFolder, WithNowhereToWriteEveryStartSaysSoAndAHandOffIsReportedNotLost) {
    FrozenFolder localAppData{W(user.LocalAppData())};
    ASSERT_TRUE(programFolder.frozen() && configFolder.frozen() && localAppData.frozen());
    const std::string first = user.Record("第一局.mhw", "rounds=2\n");
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start" : "next start, with a record");
        // A record that cannot reach WorkSpace is reported, and no game plays
        // its own default battle in its place.
        const bool withRecord = start == 1;
        DWORD player = install.Start(withRecord ? Quoted(first) : "");
        // The notice first; the log's own failure follows it, naming its file.
        std::vector<std::string> texts;
        auto said = [&](const std::string& part) {
            for (const std::string& text : texts)
                if (Contains(text, part)) return true;
            return false;
        };
        EXPECT_TRUE(WaitFor([&] {
            if (install.WaitForMainWindow(player, 0) && (!withRecord || said("拷贝失败"))) return true;
            HWND box = WaitForMessageBox(player, 0);
            if (box) {
                texts.push_back(MessageBoxText(box));
                PressButton(box, IDOK);
                WaitUntilClosed(box, 5000);
            }
            return false;
        }, kLaunchMs));
        ASSERT_FALSE(texts.empty());
        EXPECT_TRUE(Contains(texts[0], install.ConfigDir())) << texts[0];
        EXPECT_TRUE(Contains(texts[0], user.DataDir())) << texts[0];
        EXPECT_TRUE(Contains(texts[0], "无法保存")) << texts[0];
        if (start == 0) install.KillAll();
    }

    // The key cannot be written: sent anyway, the message would open whatever
    // record the key named before.
    const std::string record = user.Record("第三局.mhw", "rounds=2\n");
    DWORD handing = install.Start(Quoted(record));
    HWND failure = WaitForMessageBox(handing, kLaunchMs);
    ASSERT_NE(failure, nullptr);
    const std::string text = MessageBoxText(failure);
    EXPECT_TRUE(Contains(text, "无法把录像交给正在运行的播放器")) << text;
    EXPECT_TRUE(Contains(text, install.ConfigIni())) << text;
    PressButton(failure, IDOK);
    EXPECT_TRUE(install.WaitForExit(handing, kLaunchMs));
    EXPECT_EQ(game.JournalLines("start "), std::vector<std::string>());
}
