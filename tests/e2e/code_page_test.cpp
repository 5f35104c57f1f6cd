// The player and the Updater on a Windows set to another language: ctest runs
// this suite once under each ANSI code page (936, 1252 and 65001), each in a
// Wine prefix, locale and display of its own (scripts/env.sh). Everything is
// installed under Chinese names and read back in UTF-16, so a text or path that
// passes through the code page on its way comes back garbled. The overlay's
// drawing is compared with the pixels the 936 run saved; the version link,
// whose font follows the locale, with its caption drawn here.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "player/res/resource.h"
#include "tests/support/files.h"
#include "tests/support/message_boxes.h"
#include "tests/support/overlay_harness.h"
#include "tests/support/record_packages.h"
#include "tests/support/service_harness.h"
#include "tests/support/wide_install.h"
#include "updater/file_digest.h"
#include "wingui/handles.h"
#include "wingui/text.h"

using namespace testsupport;

namespace {

const int kLaunchMs = 60000;
const char kBattle[] = "rounds=5\nround_seconds=600\n";
const wchar_t kPlayerFile[] = L"Sunvale播放器Tarvo版.exe";

// The code page the run claims to be under (exported by scripts/env.sh).
UINT ClaimedCodePage() {
    wchar_t value[16] = {0};
    DWORD n = GetEnvironmentVariableW(L"SUNVALE_CODE_PAGE", value, 16);
    return n > 0 && n < 16 ? static_cast<UINT>(_wtoi(value)) : 936;
}

std::string PercentEscapedUtf8(const std::wstring& text) {
    std::string out;
    char hex[4];
    for (unsigned char c : wingui::WideToUtf8(text)) {
        snprintf(hex, sizeof hex, "%%%02X", c);
        out += hex;
    }
    return out;
}

std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

struct OwnedSearch {
    HWND owner;
    HWND found;
};

BOOL CALLBACK VisitOwned(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<OwnedSearch*>(param);
    if (GetWindow(hwnd, GW_OWNER) != search->owner || !IsWindowVisible(hwnd)) return TRUE;
    search->found = hwnd;
    return FALSE;
}

HWND WaitForOwnedWindow(HWND owner, int timeoutMs) {
    OwnedSearch search = {owner, nullptr};
    WaitFor([&] {
        EnumWindows(VisitOwned, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
    }, timeoutMs);
    return search.found;
}

BOOL CALLBACK CollectChildText(HWND hwnd, LPARAM param) {
    reinterpret_cast<std::vector<std::wstring>*>(param)->push_back(WindowTextW(hwnd));
    return TRUE;
}

std::vector<std::wstring> ChildTexts(HWND dialog) {
    std::vector<std::wstring> texts;
    EnumChildWindows(dialog, CollectChildText, reinterpret_cast<LPARAM>(&texts));
    return texts;
}

// The part of a frame inside the rectangle (inclusive).
OverlayFrame Crop(const OverlayFrame& frame, int left, int top, int right, int bottom) {
    OverlayFrame part;
    part.width = right - left + 1;
    part.height = bottom - top + 1;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) part.argb.push_back(frame.At(x, y));
    return part;
}

int Drawn(const OverlayFrame& frame) {
    return static_cast<int>(std::count_if(frame.argb.begin(), frame.argb.end(),
                                          [](std::uint32_t p) { return (p >> 24) != 0; }));
}

// Lane 0, where the only comment of a moment scrolls, with a margin.
const int kLaneTop = 28, kLaneBottom = 61;

// The columns of lane 0 a comment covers; empty when nothing is drawn there.
struct LaneExtent {
    int left = 0, right = -1;
};

LaneExtent CommentExtent(const OverlayFrame& frame) {
    LaneExtent e;
    e.left = frame.width;
    for (int y = kLaneTop; y <= kLaneBottom; ++y)
        for (int x = 0; x < frame.width; ++x)
            if ((frame.At(x, y) >> 24) != 0) {
                e.left = std::min(e.left, x);
                e.right = std::max(e.right, x);
            }
    return e;
}

// The comment scrolls in from the right edge: it lies whole inside the frame
// once its last ink is further from that edge than a character with its gap
// (20 pixels) could be, and its first has not reached the left edge.
bool WholeComment(const OverlayFrame& frame, OverlayFrame& comment) {
    LaneExtent e = CommentExtent(frame);
    if (e.right < 0 || e.left < 2 || e.right > frame.width - 30) return false;
    comment = Crop(frame, e.left, kLaneTop, e.right, kLaneBottom);
    return true;
}

// The pixels a window of another process shows on the screen, opaque.
OverlayFrame CaptureClient(HWND hwnd) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    OverlayFrame shot;
    shot.width = rc.right;
    shot.height = rc.bottom;
    shot.argb.assign(static_cast<size_t>(shot.width) * shot.height, 0);
    // The screen's DC: a layered window's own DC gives nothing to another process.
    POINT origin = {0, 0};
    ClientToScreen(hwnd, &origin);
    wingui::WindowDC screen(nullptr);
    wingui::MemoryDC memory(screen.Get());
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = shot.width;
    info.bmiHeader.biHeight = -shot.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    wingui::GdiObject<HBITMAP> dib(CreateDIBSection(screen.Get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!dib || !bits) return shot;
    {
        wingui::SelectGuard select(memory.Get(), dib.Get());
        BitBlt(memory.Get(), 0, 0, shot.width, shot.height, screen.Get(), origin.x, origin.y, SRCCOPY);
        GdiFlush();
    }
    memcpy(shot.argb.data(), bits, shot.argb.size() * 4);
    for (std::uint32_t& p : shot.argb) p |= 0xFF000000;
    return shot;
}

INT_PTR CALLBACK IgnoreDialogMessages(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// `text` drawn as the link draws its caption, over the link's background
// colour: in a copy of the font the player's main dialog gets from its
// template, which follows the locale (a Chinese system's dialog font is not an
// English one's), so the dialog is made here from the player's own resources.
OverlayFrame DrawnAsTheLink(const std::wstring& player, const std::wstring& text, int width, int height,
                            std::uint32_t background) {
    OverlayFrame shot;
    shot.width = width;
    shot.height = height;
    shot.argb.assign(static_cast<size_t>(width) * height, background);
    HMODULE resources = LoadLibraryExW(player.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!resources) return shot;
    HWND dialog = CreateDialogParamW(resources, MAKEINTRESOURCEW(IDD_PLAYER_DIALOG), nullptr, IgnoreDialogMessages, 0);
    LOGFONTW lf = {};
    bool haveFont = dialog && GetObjectW(reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)), sizeof lf,
                                         &lf) == sizeof lf;
    if (dialog) DestroyWindow(dialog);
    FreeLibrary(resources);
    if (!haveFont) return shot;
    wingui::GdiObject<HFONT> font(CreateFontIndirectW(&lf));
    wingui::WindowDC screen(nullptr);
    wingui::MemoryDC memory(screen.Get());
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    wingui::GdiObject<HBITMAP> dib(CreateDIBSection(screen.Get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!dib || !bits) return shot;
    memcpy(bits, shot.argb.data(), shot.argb.size() * 4);
    {
        wingui::SelectGuard select(memory.Get(), dib.Get());
        wingui::SelectGuard selectFont(memory.Get(), font.Get());
        SetTextColor(memory.Get(), RGB(215, 198, 118));
        SetBkMode(memory.Get(), TRANSPARENT);
        RECT rc = {0, 0, width, height};
        DrawTextW(memory.Get(), text.c_str(), static_cast<int>(text.size()), &rc,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        GdiFlush();
    }
    memcpy(shot.argb.data(), bits, shot.argb.size() * 4);
    for (std::uint32_t& p : shot.argb) p |= 0xFF000000;
    return shot;
}

// Pixels of another colour than the first one, the background's.
int Marked(const OverlayFrame& shot) {
    return shot.argb.empty() ? 0
                             : static_cast<int>(std::count_if(shot.argb.begin(), shot.argb.end(),
                                                              [&](std::uint32_t p) { return p != shot.argb[0]; }));
}

const char* const kReferences[] = {"comment.bmp", "commentator.bmp"};

// Where the 936 run leaves its drawing for the runs under other code pages.
std::string ReferencePath(const char* name) {
    return UnixToDos(SUNVALE_CODE_PAGE_REFERENCE_DIR) + "\\" + name;
}

std::string Describe(const OverlayFrame& frame) {
    return std::to_string(frame.width) + "x" + std::to_string(frame.height) + ", " +
           std::to_string(Drawn(frame)) + " pixels drawn";
}

// Under 936 saves `drawn` as the reference; under another code page expects
// exactly the reference's pixels.
void SaveOrCompare(const char* name, const OverlayFrame& drawn) {
    const std::string path = ReferencePath(name);
    if (GetACP() == 936) {
        CreateDirectoryA(UnixToDos(SUNVALE_CODE_PAGE_REFERENCE_DIR).c_str(), nullptr);
        ASSERT_TRUE(WriteFileBytes(path, EncodeFrameBmp(drawn))) << path;
        return;
    }
    OverlayFrame reference;
    ASSERT_TRUE(DecodeFrameBmp(ReadFileBytes(path), reference))
        << path << " is left by the 936 run (ctest -R e2e_cp936) before this one";
    ASSERT_EQ(Describe(drawn), Describe(reference)) << name;
    EXPECT_EQ(CountDifferent(drawn, reference, 0, 0, drawn.width - 1, drawn.height - 1), 0) << name;
}

class CodePage : public ::testing::Test {
protected:
    // A 936 run starts afresh: drawing left by an earlier build must not pass
    // for this one's.
    static void SetUpTestSuite() {
        if (GetACP() != 936) return;
        for (const char* name : kReferences) DeleteFileA(ReferencePath(name).c_str());
    }
    void SetUp() override {
        ASSERT_EQ(GetACP(), ClaimedCodePage()) << "the run is not under the code page it claims";
    }
    void TearDown() override {
        // Players and Updaters started by others (the shell, the Updater, the player).
        EndAllNamed(L"Updater.exe");
        EndAllNamed(kPlayerFile);
    }
};

}  // namespace

TEST_F(CodePage, WindowTextsAndAMessageBoxReadBackExactly) {
    WidePlayerInstall install;
    DWORD pid = install.Start();
    HWND main = install.WaitForMainWindow(pid);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(WindowTextW(main), L"ReelmaxSunvale播放器");
    // The link draws its caption itself and holds no window text: its pixels are
    // read from the screen, the pointer kept off it, once two reads agree.
    SetCursorPos(0, 0);
    HWND link = GetDlgItem(main, IDC_LINK_HOME);
    OverlayFrame shown, again;
    EXPECT_TRUE(WaitFor([&] {
        shown = again;
        again = CaptureClient(link);
        return Marked(again) > 20 && again.argb == shown.argb;
    }, kLaunchMs)) << Marked(again) << " pixels marked";
    const OverlayFrame expected = DrawnAsTheLink(install.ModulePath(), L"Tarvo版录像播放器v1.1", shown.width,
                                                 shown.height, shown.argb.empty() ? 0 : shown.argb[0]);
    EXPECT_EQ(CountDifferent(shown, expected, 0, 0, shown.width - 1, shown.height - 1), 0)
        << "the version link does not show its caption";

    PostMessageW(main, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    HWND about = WaitForOwnedWindow(main, kLaunchMs);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(WindowTextW(about), L"关于 SunvalePlayer");
    std::vector<std::wstring> texts = ChildTexts(about);
    EXPECT_NE(std::find(texts.begin(), texts.end(), L"SunvalePlayer，1.0 版"), texts.end());
    PressButton(about, IDOK);
    ASSERT_TRUE(WaitUntilClosed(about, kLaunchMs));

    PressButton(main, IDC_STOP);  // with no record open
    HWND box = WaitForMessageBox(main, kLaunchMs);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(ItemTextW(box, 0xFFFF), L"请打开录像");
    PressButton(box, IDOK);
}

TEST_F(CodePage, RecordAtAChinesePathOpensByCommandLineHandOffAndAssociation) {
    WideGameFolder game;
    WidePlayerInstall install(game.GamePath());
    const std::wstring records = game.dir() + L"对战 录像\\";
    CreateDirectoryW(records.c_str(), nullptr);
    enum class Way { CommandLine, HandOff, Association };
    struct Case {
        const char* name;
        Way way;
        std::wstring file;
    };
    const Case cases[] = {
        {"command line", Way::CommandLine, records + L"第一 场.mhw"},
        {"hand-off", Way::HandOff, records + L"第二 场.mhw"},
        {"association", Way::Association, records + L"第三 场.mhw"},
    };
    std::vector<DWORD> earlierGames;
    HWND main = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string record = std::string(kBattle) + "# " + c.name + "\n";
        ASSERT_TRUE(WriteFileBytes(c.file, record));
        install.CacheSilentCommentary(record);
        switch (c.way) {
        case Way::CommandLine: {
            DWORD pid = install.Start(Quoted(c.file));
            main = install.WaitForMainWindow(pid);
            ASSERT_NE(main, nullptr);
            break;
        }
        case Way::HandOff: {
            DWORD second = install.Start(Quoted(c.file));
            ASSERT_NE(second, 0u);
            EXPECT_TRUE(install.WaitForExit(second, kLaunchMs));
            break;
        }
        case Way::Association: {
            // What every start registers: this player's own path and the record's.
            HKEY key = nullptr;
            ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"MHRFile\\shell\\open\\command", 0, KEY_QUERY_VALUE, &key),
                      ERROR_SUCCESS);
            wchar_t command[1024] = {0};
            DWORD size = sizeof command - sizeof(wchar_t);
            LONG status = RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(command), &size);
            RegCloseKey(key);
            ASSERT_EQ(status, ERROR_SUCCESS);
            EXPECT_EQ(std::wstring(command), install.ModulePath() + L"  \"%1\"");
            // Double-clicked with no player running: the shell starts one with it.
            install.KillAll();
            game.KillGames();
            SHELLEXECUTEINFOW shell = {};
            shell.cbSize = sizeof shell;
            shell.fMask = SEE_MASK_NOCLOSEPROCESS;
            shell.lpFile = c.file.c_str();
            shell.nShow = SW_SHOWNORMAL;
            ASSERT_TRUE(ShellExecuteExW(&shell)) << GetLastError();
            ASSERT_NE(shell.hProcess, nullptr);
            wingui::UniqueHandle started(shell.hProcess);
            ASSERT_NE(install.WaitForMainWindow(GetProcessId(started.Get())), nullptr);
            break;
        }
        }
        EXPECT_TRUE(WaitFor([&] { return ReadFileBytes(install.WorkSpace() + L"main.mhw") == record; }, kLaunchMs))
            << ReadFileBytes(install.WorkSpace() + L"main.mhw");
        HWND gameWindow = game.WaitForGameWindow(kLaunchMs, earlierGames);
        EXPECT_NE(gameWindow, nullptr) << "the game plays the record";
        earlierGames = game.GameProcesses();
    }
}

TEST_F(CodePage, OverlayDrawsAChineseCommentAndTheCommentatorAsUnder936) {
    const std::wstring comment = L"好球！加油，必胜";
    HostServer service;
    ASSERT_TRUE(service.Start());
    DWORD status = 0;
    std::string body;
    ASSERT_TRUE(HttpGet(service.CommentUrl() + "?action=postcomment&&md5=" + updater::Md5Hex(kBattle) +
                            "&&round=1&&second=1&&text=" + PercentEscapedUtf8(comment),
                        status, body));
    ASSERT_EQ(status, 200u) << body;

    WideGameFolder game;
    WidePlayerInstall install(game.GamePath());
    install.UseCommentService(service.CommentUrl());
    install.CacheSilentCommentary(kBattle);
    const std::wstring package = game.dir() + L"解说 录像.dmhw";
    const std::string settings = "[RecordInfo]\r\nAuthor=" + wingui::WideToGbk(L"演示解说") + "\r\n";
    ASSERT_TRUE(WriteFileBytes(package, Disguised(MakeZip({{"main.mhw", kBattle}, {"settings.ini", settings}},
                                                          kPackagePassword))));
    DWORD pid = install.Start(Quoted(package));
    ASSERT_NE(install.WaitForMainWindow(pid), nullptr);
    HWND overlay = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (overlay = FindProcessWindowW(pid, L"#32770", L"Dialog")) != nullptr; },
                        kLaunchMs));

    char temp[MAX_PATH] = {0};
    GetTempPathA(MAX_PATH, temp);
    const std::string snapshot = std::string(temp) + "sunvale-frame-" + std::to_string(GetCurrentProcessId()) + ".bmp";
    OverlayFrame frame, drawnComment;
    ASSERT_TRUE(WaitFor([&] { return SnapshotOverlay(overlay, snapshot, frame) && WholeComment(frame, drawnComment); },
                        60000))
        << "the comment never lay whole on lane 0";
    DeleteFileA(snapshot.c_str());
    // "解说：演示解说" ends 40 pixels from the right, near the bottom.
    OverlayFrame commentator = Crop(frame, frame.width - 300, frame.height - 60, frame.width - 1, frame.height - 1);
    if (GetACP() == 936) {
        // Eight characters of about 20 pixels: question marks would be half as wide.
        EXPECT_GT(drawnComment.width, 8 * 17) << Describe(drawnComment);
        EXPECT_GT(Drawn(commentator), 40) << Describe(commentator);
    }
    SaveOrCompare("comment.bmp", drawnComment);
    SaveOrCompare("commentator.bmp", commentator);
}

TEST_F(CodePage, UpdateWhoseFileNamesAreChineseSucceeds) {
    HostServer server;
    ASSERT_TRUE(server.Start());
    WidePlayerInstall install;
    install.SetUpdateServer(server.BaseUrl());
    ASSERT_TRUE(install.InstallUpdater());

    // Data after a program's image does not change how it runs.
    const std::string newPlayer = ReadFileBytes(install.ModulePath()) + std::string("\0version 1.1", 12);
    struct File {
        std::wstring path;
        std::string bytes;
    };
    const File files[] = {{kPlayerFile, newPlayer}, {L"插件\\新版 说明.txt", "1.1"}};
    const std::wstring root = WidenAscii(server.RootDir());
    const std::wstring tree = L"sunvale\\reelmax\\update\\";
    std::string list;
    for (const File& f : files) {
        // The list names its files in GBK, as the server's tools write it.
        list += wingui::WideToGbk(f.path) + "|" + updater::Md5Hex(f.bytes) + "\r\n";
        ASSERT_TRUE(WriteFileMakingFolders(root + tree + L"1.1\\" + f.path, f.bytes));
    }
    ASSERT_TRUE(WriteFileMakingFolders(root + tree + L"1.1\\updatelist.txt", list));
    ASSERT_TRUE(WriteFileMakingFolders(root + tree + L"version.txt", "1.1"));

    DWORD starter = install.Start();
    ASSERT_NE(starter, 0u);
    EXPECT_TRUE(install.WaitForExit(starter, 30000)) << "the player hands over to the Updater";
    HWND updater = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        updater = FindWindowW(L"#32770", L"Sunvale播放器Tarvo版更新程序");
        return updater && IsWindowVisible(updater);
    }, 30000));
    const int kStatusLabel = 1004, kStartButton = 1006;
    EXPECT_TRUE(WaitFor([&] { return ItemTextW(updater, kStatusLabel) == L"恭喜，更新成功完成！"; }, 60000))
        << wingui::WideToUtf8(ItemTextW(updater, kStatusLabel));
    for (const File& f : files) EXPECT_EQ(ReadFileBytes(install.dir() + f.path), f.bytes) << wingui::WideToUtf8(f.path);

    // The updated player starts again from the Updater, finding nothing newer.
    ASSERT_TRUE(WriteFileMakingFolders(root + tree + L"version.txt", "1.0"));
    PressButton(updater, kStartButton);
    EXPECT_TRUE(WaitUntilClosed(updater, kLaunchMs));
    EXPECT_TRUE(WaitFor([] { return FindWindowW(L"#32770", L"ReelmaxSunvale播放器") != nullptr; }, 30000));
}
