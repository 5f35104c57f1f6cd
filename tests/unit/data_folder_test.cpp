// Where the player writes: the choice between the installation's config folder
// and the per-user data folder, the folders each gives, and the probe.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "player/app/app_paths.h"
#include "player/app/data_folder.h"
#include "tests/support/files.h"
#include "wingui/text.h"

using namespace sunvale;

namespace {

// Paths are compared as GBK narrow strings.
std::string N(const std::wstring& text) { return wingui::WideToGbk(text); }

// Gives each notice a name so EXPECT_STREQ shows a readable mismatch. "?" covers any value outside
// the three listed.
const char* Describe(FolderNotice notice) {
    switch (notice) {
    case FolderNotice::None: return "none";
    case FolderNotice::MovedToDataFolder: return "moved";
    case FolderNotice::NothingWritable: return "nothing writable";
    }
    return "?";
}

// A throw-away folder (trailing backslash) and %LOCALAPPDATA% pointing into
// it for as long as the object lives.
class FolderSettling : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // The Chinese name and the process id put the test on a non-ASCII path of its own.
        // RemoveTree clears anything left by an earlier run.
        root_ = std::wstring(temp) + L"数据 folder-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
        testsupport::RemoveTree(N(root_));
        CreateDirectoryW(root_.c_str(), nullptr);
        CreateDirectoryW((root_ + L"local").c_str(), nullptr);
        wchar_t previous[MAX_PATH] = L"";
        // Records whether the variable existed, so TearDown can remove it by passing nullptr
        // instead of setting it to an empty string.
        hadLocalAppData_ = GetEnvironmentVariableW(L"LOCALAPPDATA", previous, MAX_PATH) > 0;
        previous_ = previous;
        SetEnvironmentVariableW(L"LOCALAPPDATA", (root_ + L"local").c_str());
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"LOCALAPPDATA", hadLocalAppData_ ? previous_.c_str() : nullptr);
        testsupport::RemoveTree(N(root_));
    }
    // Where the data folder lands under the redirected %LOCALAPPDATA%.
    std::wstring DataDir() const { return root_ + L"local\\SunvalePlayer\\"; }

    std::wstring root_;
    std::wstring previous_;
    bool hadLocalAppData_ = false;
};

}  // namespace

TEST(FolderPlan, OnlyAnUnwritableInstallationMovesAndOnlyTheStartThatMakesTheDataFolderTells) {
    struct Case {
        bool programWritable, dataWritable, dataHasConfig;
        bool useDataFolder, seedConfig;
        FolderNotice notice;
    };
    const Case cases[] = {
        // A writable installation keeps everything, whatever the data folder holds.
        {true, true, false, false, false, FolderNotice::None},
        {true, true, true, false, false, FolderNotice::None},
        {true, false, false, false, false, FolderNotice::None},
        // The first fall-back makes the folder, copies the settings and says so.
        {false, true, false, true, true, FolderNotice::MovedToDataFolder},
        // Every later one goes on quietly with what is there.
        {false, true, true, true, false, FolderNotice::None},
        // Nowhere to write: said at every start.
        {false, false, false, false, false, FolderNotice::NothingWritable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "program " << c.programWritable << ", data " << c.dataWritable
                                          << ", data config " << c.dataHasConfig);
        // For example, an unwritable program folder with a writable data folder that holds no
        // config gives useDataFolder and seedConfig, with the moved notice.
        const FolderPlan plan = PlanFolders(c.programWritable, c.dataWritable, c.dataHasConfig);
        EXPECT_EQ(plan.useDataFolder, c.useDataFolder);
        EXPECT_EQ(plan.seedConfig, c.seedConfig);
        EXPECT_STREQ(Describe(plan.notice), Describe(c.notice));
    }
}

TEST(FolderPlan, TheDataFolderTakesEveryWriteAndTheInstallationKeepsWhatIsOnlyRead) {
    const std::wstring module = L"C:\\Program Files\\Sunvale\\Sunvale播放器Tarvo版.exe";
    const std::wstring data = L"C:\\Users\\甲\\AppData\\Local\\SunvalePlayer\\";
    // The installed layout keeps config files in a config folder beside the executable.
    const AppPaths installed = AppPaths::FromModulePath(module);
    EXPECT_EQ(N(installed.ConfigIni()), N(L"C:\\Program Files\\Sunvale\\config\\config.ini"));
    EXPECT_EQ(N(installed.BackgroundFile()), N(L"C:\\Program Files\\Sunvale\\config\\background.png"));

    // The data folder takes the config, log, workspace and temp folders, while the module path,
    // the application folder and the read-only background stay with the installation.
    const AppPaths moved = AppPaths::WithDataFolder(module, data);
    EXPECT_EQ(N(moved.modulePath), N(module));
    EXPECT_EQ(N(moved.appDir), N(L"C:\\Program Files\\Sunvale\\"));
    EXPECT_EQ(N(moved.ConfigIni()), N(data + L"config.ini"));
    EXPECT_EQ(N(moved.LogFile()), N(data + L" Log.txt"));
    EXPECT_EQ(N(moved.workSpaceDir), N(data + L"WorkSpace\\"));
    EXPECT_EQ(N(moved.TempRecordDir()), N(data + L"tempRecordFile\\"));
    EXPECT_EQ(N(moved.TempSoundDir()), N(data + L"tempSoundFile\\"));
    EXPECT_EQ(N(moved.BackgroundFile()), N(installed.BackgroundFile()));
}

TEST_F(FolderSettling, TheProbeCreatesAndRemovesAFileAndFailsWhereNoneCanBe) {
    EXPECT_TRUE(IsFolderWritable(root_ + L"local\\"));
    WIN32_FIND_DATAW fd;
    // The probe's temporary file must be gone afterwards.
    HANDLE left = FindFirstFileW((root_ + L"local\\*.tmp").c_str(), &fd);
    EXPECT_EQ(left, INVALID_HANDLE_VALUE);
    if (left != INVALID_HANDLE_VALUE) FindClose(left);
    // A folder that does not exist cannot take a file, so the probe fails.
    EXPECT_FALSE(IsFolderWritable(root_ + L"missing\\"));
}

TEST_F(FolderSettling, AWritableInstallationStaysPutAndMakesNoDataFolder) {
    const std::wstring app = root_ + L"app\\";
    CreateDirectoryW(app.c_str(), nullptr);
    CreateDirectoryW((app + L"config").c_str(), nullptr);
    // The config folder exists and can take a file, so the installation is used as it is.
    const SettledFolders settled = SettleFolders(app + L"player.exe");
    EXPECT_EQ(N(settled.paths.ConfigIni()), N(app + L"config\\config.ini"));
    EXPECT_STREQ(Describe(settled.notice), "none");
    // No data folder is made when the installation is writable.
    EXPECT_EQ(GetFileAttributesW(DataDir().c_str()), INVALID_FILE_ATTRIBUTES);
}

// An installation without a config folder cannot take a file there either.
TEST_F(FolderSettling, TheFirstFallBackMakesTheDataFolderAndSaysSoAndTheNextSaysNothing) {
    const std::wstring module = root_ + L"app\\player.exe";
    CreateDirectoryW((root_ + L"app").c_str(), nullptr);
    // The first start copies the settings into a new data folder and reports the move.
    const SettledFolders first = SettleFolders(module);
    EXPECT_STREQ(Describe(first.notice), "moved");
    EXPECT_EQ(N(first.dataDir), N(DataDir()));
    EXPECT_EQ(N(first.paths.ConfigIni()), N(DataDir() + L"config.ini"));
    EXPECT_TRUE(testsupport::FileExists(N(DataDir() + L"config.ini")));
    // The notice names the installation's config folder and the data folder, and includes the text
    // 重新安装.
    const std::string text = N(FolderNoticeText(first));
    EXPECT_NE(text.find(N(root_ + L"app\\config\\")), std::string::npos) << text;
    EXPECT_NE(text.find(N(DataDir())), std::string::npos) << text;
    EXPECT_NE(text.find(N(L"重新安装")), std::string::npos) << text;

    // The data folder now holds a config, so the next start moves quietly and has no notice text.
    const SettledFolders second = SettleFolders(module);
    EXPECT_STREQ(Describe(second.notice), "none");
    EXPECT_EQ(N(second.paths.ConfigIni()), N(DataDir() + L"config.ini"));
    EXPECT_EQ(FolderNoticeText(second), L"");
}

TEST_F(FolderSettling, WithNowhereToWriteEveryStartSaysSo) {
    const std::wstring module = root_ + L"app\\player.exe";
    CreateDirectoryW((root_ + L"app").c_str(), nullptr);
    // A file where the data folder's parent should be: nothing can be made there.
    testsupport::WriteFileBytes(N(root_ + L"blocked"), "");
    SetEnvironmentVariableW(L"LOCALAPPDATA", (root_ + L"blocked").c_str());
    for (int start = 0; start < 2; ++start) {
        // Each start falls back to the installation's config path and gives the notice again,
        // naming the data folder it could not make.
        const SettledFolders settled = SettleFolders(module);
        EXPECT_STREQ(Describe(settled.notice), "nothing writable");
        EXPECT_EQ(N(settled.paths.ConfigIni()), N(root_ + L"app\\config\\config.ini"));
        const std::string text = N(FolderNoticeText(settled));
        EXPECT_NE(text.find(N(root_ + L"blocked\\SunvalePlayer\\")), std::string::npos) << text;
    }
}
