// The small dialogs, the hyperlink and the owner-drawn button, driven for real:
// a helper thread works each modal dialog as a user would while the test's
// thread runs its modal loop.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "player/game/set_path_dialog.h"
#include "player/res/resource.h"
#include "player/widgets/hyperlink.h"
#include "player/widgets/image_button.h"
#include "player/widgets/retry_dialog.h"
#include "player/widgets/set_name_dialog.h"
#include "player/widgets/set_round_dialog.h"
#include "tests/support/files.h"
#include "tests/support/message_boxes.h"
#include "wingui/dialog.h"
#include "wingui/handles.h"
#include "wingui/text.h"

using namespace sunvale;

namespace {

using testsupport::MessageBoxText;
using testsupport::PressButton;
using testsupport::WaitForMessageBox;
using testsupport::WaitUntilClosed;

// Upper bound in milliseconds for every wait in this file: how long to wait for a dialog to
// appear, for a condition to come true, for a message box and for a window to close.
const int kWaitMs = 5000;

// Polls `done` every 10 ms and returns false once more than kWaitMs has passed. The check runs
// once more after each sleep, so a condition that comes true just before the deadline still
// counts.
bool WaitUntil(const std::function<bool()>& done) {
    DWORD start = GetTickCount();
    while (!done()) {
        // Unsigned subtraction keeps the elapsed time right across a tick-count wraparound. For
        // example, start 0xFFFFFF00 and now 0x100 give 0x200, which is 512 ms and not a huge
        // negative value.
        if (GetTickCount() - start > static_cast<DWORD>(kWaitMs)) return false;
        Sleep(10);
    }
    return true;
}

// Runs a function on a Win32 thread of its own; joins it when destroyed.
class Helper {
public:
    // The thread starts at once and runs fn_ with `this`. The object must therefore outlive the
    // thread, and the destructor ensures that by joining.
    explicit Helper(std::function<void()> fn)
        : fn_(std::move(fn)), thread_(CreateThread(nullptr, 0, Run, this, 0, nullptr)) {}
    // The join also keeps every capture of fn_ alive. RunModal relies on this so that nothing
    // returns while the driver still touches `dialog` or the test's locals.
    ~Helper() { WaitForSingleObject(thread_.Get(), INFINITE); }

private:
    // A static trampoline, because CreateThread takes a plain function pointer. The Helper arrives
    // as the thread parameter.
    static DWORD WINAPI Run(void* self) {
        static_cast<Helper*>(self)->fn_();
        return 0;
    }
    std::function<void()> fn_;
    wingui::UniqueHandle thread_;
};

// Shared between WaitForDialog and the EnumWindows callback through the LPARAM. `found` stays null
// until a match is seen.
struct DialogSearch {
    const wingui::Dialog* dialog;
    HWND found;
};

// Other programs on the same display may show dialogs too; the property that
// names a dialog's object means something only inside this process.
BOOL CALLBACK FindDialogWindow(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<DialogSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    // Returning TRUE makes EnumWindows go on to the next top-level window. FALSE stops the
    // enumeration at the first match.
    if (pid != GetCurrentProcessId()) return TRUE;
    // Windows that are not yet visible are skipped. The driver only starts once the dialog is
    // actually shown and ready for input.
    if (wingui::Dialog::FromHandle(hwnd) != search->dialog || !IsWindowVisible(hwnd)) return TRUE;
    search->found = hwnd;
    return FALSE;
}

// Returns null if no visible top-level window of this process belongs to `dialog` within kWaitMs.
HWND WaitForDialog(const wingui::Dialog& dialog) {
    DialogSearch search = {&dialog, nullptr};
    WaitUntil([&] {
        EnumWindows(FindDialogWindow, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
    });
    return search.found;
}

// Shows `dialog` modally while `drive` works it from another thread. Whatever
// the driver leaves open afterwards is closed, so a failed step cannot hang.
INT_PTR RunModal(wingui::Dialog& dialog, const std::function<void(HWND)>& drive) {
    INT_PTR result = 0;
    {
        // The helper is built before DoModal, so its thread first waits for the window that
        // DoModal is about to create. The inner scope makes the helper's destructor join before
        // `result` is returned.
        Helper helper([&] {
            HWND hwnd = WaitForDialog(dialog);
            if (!hwnd) {
                ADD_FAILURE() << "the dialog did not appear";
                return;
            }
            drive(hwnd);
            // With a zero wait, this drains any message boxes the driver left open. Each one is
            // reported as a failure and dismissed, so the dialog can be closed behind it.
            while (HWND box = WaitForMessageBox(hwnd, 0)) {
                ADD_FAILURE() << "unexpected message box: " << MessageBoxText(box);
                PressButton(box, IDOK);
                WaitUntilClosed(box, kWaitMs);
            }
            // This is the fallback close. Posting to a window that has already ended just fails,
            // so drivers that close the dialog themselves are unaffected.
            PostMessageA(hwnd, WM_CLOSE, 0, 0);
        });
        // Runs the modal loop on the test's own thread and blocks until the dialog ends. Its
        // result is what each test checks.
        result = dialog.DoModal(nullptr);
    }
    return result;
}

std::string Gbk(const std::wstring& text) { return wingui::WideToGbk(text); }
std::wstring Wide(const std::string& gbk) { return wingui::GbkToWide(gbk); }

// Sends each byte as WM_CHAR with a repeat count of 1, so the edit sees typing rather than a set
// text and applies its own input rules. The BYTE cast keeps bytes above 127 from sign-extending
// into a negative WPARAM.
void Type(HWND edit, const std::string& chars) {
    for (char c : chars) SendMessageA(edit, WM_CHAR, static_cast<BYTE>(c), 1);
}

// Presses OK on the message box that `owner` shows next and returns its text.
std::string AnswerMessageBox(HWND owner) {
    HWND box = WaitForMessageBox(owner, kWaitMs);
    // The sentinel text makes a missing box show up as a failed string comparison rather than as a
    // null handle.
    if (!box) return "<no message box>";
    std::string text = MessageBoxText(box);
    PressButton(box, IDOK);
    WaitUntilClosed(box, kWaitMs);
    return text;
}

// True when the modal dialog is still running: a message sent to it is only
// handled once its loop waits again, which it does only when it did not end.
bool StillOpen(HWND dialog) {
    // SendMessage blocks until the dialog's thread has handled the message. By the time IsWindow
    // runs, an ending dialog has already been destroyed.
    SendMessageA(dialog, WM_NULL, 0, 0);
    return IsWindow(dialog) != FALSE;
}

// ---------------------------------------------------------------- round dialog

TEST(SetRoundDialog, ReadsTheTypedRoundDigitsOnly) {
    // `typed` is what is sent as keystrokes, `shown` is what the edit then holds, and `round` is
    // what the dialog reports after OK. An empty field reads back as -1.
    struct Case {
        const char* typed;
        const char* shown;
        int round;
    } cases[] = {
        {"", "", -1},
        {"12", "12", 12},
        {"-7", "7", 7},  // the field takes digits only: no negative round
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        CSetRoundDlg dlg;
        std::string shown;
        INT_PTR result = RunModal(dlg, [&](HWND hwnd) {
            // Typing goes through WM_CHAR, so characters the field refuses never reach its text.
            // This is why "-7" shows as "7".
            Type(GetDlgItem(hwnd, IDC_DLG_EDIT), c.typed);
            shown = Gbk(wingui::WindowText(GetDlgItem(hwnd, IDC_DLG_EDIT)));
            PressButton(hwnd, IDOK);
        });
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(dlg.m_nRound, c.round);
    }
}

// ----------------------------------------------------------------- name dialog

TEST(SetNameDialog, KeepsAtMostTwentyBytesAndShowsTheNameAgain) {
    CSetNameDlg dlg;

    EXPECT_EQ(RunModal(dlg, [](HWND hwnd) {
                  // 25 characters are typed, but only the first 20 stay.
                  Type(GetDlgItem(hwnd, IDC_DLG_EDIT), std::string(25, 'a'));
                  PressButton(hwnd, IDOK);
              }),
              IDOK);
    EXPECT_EQ(Gbk(dlg.GetName()), std::string(20, 'a'));

    // A second showing starts from the kept name; cancelling keeps it.
    std::string shown;
    EXPECT_EQ(RunModal(dlg, [&](HWND hwnd) {
                  shown = Gbk(wingui::WindowText(GetDlgItem(hwnd, IDC_DLG_EDIT)));
                  // The edit is changed before closing, so the check below shows that cancel
                  // throws the changed text away.
                  SetDlgItemTextA(hwnd, IDC_DLG_EDIT, "other");
                  PostMessageA(hwnd, WM_CLOSE, 0, 0);
              }),
              IDCANCEL);
    EXPECT_EQ(shown, std::string(20, 'a'));
    EXPECT_EQ(Gbk(dlg.GetName()), std::string(20, 'a'));

    // Chinese characters typed through an input method take two bytes each.
    EXPECT_EQ(RunModal(dlg, [](HWND hwnd) {
                  HWND edit = GetDlgItem(hwnd, IDC_DLG_EDIT);
                  SetWindowTextA(edit, "");
                  // Sends fifteen U+4E2D characters as wide WM_CHAR messages. At two bytes each
                  // that is 30 bytes, and only the first ten characters fit in the 20-byte limit.
                  for (int i = 0; i < 15; ++i) SendMessageW(edit, WM_CHAR, 0x4E2D, 1);
                  PressButton(hwnd, IDOK);
              }),
              IDOK);
    EXPECT_EQ(Gbk(dlg.GetName()), "中中中中中中中中中中");
}

// ---------------------------------------------------------------- retry dialog

TEST(RetryDialog, OnlyTheRetryButtonChoosesRetry) {
    struct Case {
        const char* how;
        // `end` is how the driver finishes the showing, and `retry` is what RetryChosen must
        // report afterwards.
        std::function<void(HWND)> end;
        bool retry;
    } cases[] = {
        {"retry button", [](HWND h) { PressButton(h, IDC_RETRY); }, true},
        {"cancel button", [](HWND h) { PressButton(h, IDC_RETRY_CANCEL); }, false},
        {"retry again", [](HWND h) { PressButton(h, IDC_RETRY); }, true},
        {"closed", [](HWND h) { PostMessageA(h, WM_CLOSE, 0, 0); }, false},
        {"escape", [](HWND h) { PressButton(h, IDCANCEL); }, false},
    };
    // One object throughout: every showing starts from "not chosen".
    CRetryDlg dlg;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        bool ended = false;
        RunModal(dlg, [&](HWND hwnd) {
            c.end(hwnd);
            // Confirms the driver's own action ended the dialog, not RunModal's fallback WM_CLOSE.
            ended = WaitUntilClosed(hwnd, kWaitMs);
        });
        EXPECT_TRUE(ended);
        EXPECT_EQ(dlg.RetryChosen(), c.retry);
    }
}

// ------------------------------------------------------------- game directory

class TempFolder {
public:
    TempFolder() {
        char base[MAX_PATH] = {0};
        GetTempPathA(MAX_PATH, base);
        // The process id in the name keeps concurrent test runs from sharing or deleting each
        // other's folder.
        path_ = std::string(base) + "sunvale_widgets_" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    // my.exe may have been created as a file or, in one test, as a directory. Both removals are
    // tried, and the folder itself is removed only once it is empty.
    ~TempFolder() {
        DeleteFileA(File("my.exe").c_str());
        RemoveDirectoryA(File("my.exe").c_str());
        RemoveDirectoryA(path_.c_str());
    }
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "\\" + name; }
    // CREATE_ALWAYS makes an empty file, replacing any existing one. The handle closes when the
    // local goes out of scope, before the dialog checks for the file.
    void Put(const std::string& name) const {
        wingui::UniqueHandle file(CreateFileA(File(name).c_str(), GENERIC_WRITE, 0, nullptr,
                                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    }

private:
    std::string path_;
};

// Set by Pick to the answer the browse step should give in these tests: a folder path, or
// "<cancel>" for a cancelled browse. TearDown clears it so no answer leaks into the next test.
const char kPickFolder[] = "SUNVALE_TEST_PICK_FOLDER";
const std::string kInvalidFolder = "无效目录，请重新选择";

// The tests pass the folder with a trailing backslash, because that is how the dialog reports it.
std::string MissingGameMessage(const std::string& folder) {
    return "在设置目录 " + folder + " 中，找不到《Sunvale》主程序 my.exe";
}

class SetPathDialog : public ::testing::Test {
protected:
    void TearDown() override { SetEnvironmentVariableA(kPickFolder, nullptr); }
    static void Pick(const std::string& answer) { SetEnvironmentVariableA(kPickFolder, answer.c_str()); }
    static std::string Shown(HWND hwnd) { return Gbk(wingui::WindowText(GetDlgItem(hwnd, IDC_DLG_EDIT))); }
    TempFolder folder_;
};

TEST_F(SetPathDialog, StaysOpenUntilTheChosenFolderHoldsTheGame) {
    // Each browse in this test returns the temp folder, which has no my.exe yet.
    Pick(folder_.path());
    CSetPathDlg dlg;
    std::string shown, message;
    bool openAfterMessage = false;
    INT_PTR result = RunModal(dlg, [&](HWND hwnd) {
        PressButton(hwnd, IDC_BROWSE);
        // Browsing fills the edit without blocking the press. The driver waits for the path to
        // appear before reading it.
        WaitUntil([&] { return Shown(hwnd) == folder_.path(); });
        shown = Shown(hwnd);
        PressButton(hwnd, IDOK);
        message = AnswerMessageBox(hwnd);
        // The missing game must not end the dialog. The file is created only after this check, and
        // then the same OK is pressed again.
        openAfterMessage = StillOpen(hwnd);
        folder_.Put("my.exe");
        PressButton(hwnd, IDOK);
        WaitUntilClosed(hwnd, kWaitMs);
    });
    EXPECT_EQ(shown, folder_.path());
    EXPECT_EQ(message, MissingGameMessage(folder_.path() + "\\"));
    EXPECT_TRUE(openAfterMessage);
    EXPECT_EQ(result, IDOK);
    // The result is the full path of the game, not the folder.
    EXPECT_EQ(Gbk(dlg.Result()), folder_.File("my.exe"));
}

TEST_F(SetPathDialog, CancelledBrowsingKeepsTheEarlierChoice) {
    // The game is in place from the start, so any refusal in this test comes only from the folder
    // choice.
    folder_.Put("my.exe");
    CSetPathDlg dlg;
    std::vector<std::string> messages;
    std::string shownAfterCancel;
    INT_PTR result = RunModal(dlg, [&](HWND hwnd) {
        Pick("<cancel>");
        PressButton(hwnd, IDC_BROWSE);
        messages.push_back(AnswerMessageBox(hwnd));
        PressButton(hwnd, IDOK);  // nothing chosen yet
        messages.push_back(AnswerMessageBox(hwnd));

        Pick(folder_.path());
        PressButton(hwnd, IDC_BROWSE);
        WaitUntil([&] { return Shown(hwnd) == folder_.path(); });
        // A cancelled browse after a good choice still reports an invalid folder. The check below
        // shows that the edit keeps the earlier path, so the final OK accepts it.
        Pick("<cancel>");
        PressButton(hwnd, IDC_BROWSE);
        messages.push_back(AnswerMessageBox(hwnd));
        shownAfterCancel = Shown(hwnd);
        PressButton(hwnd, IDOK);
        WaitUntilClosed(hwnd, kWaitMs);
    });
    EXPECT_EQ(messages, (std::vector<std::string>{kInvalidFolder, kInvalidFolder, kInvalidFolder}));
    EXPECT_EQ(shownAfterCancel, folder_.path());
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(Gbk(dlg.Result()), folder_.File("my.exe"));
}

TEST_F(SetPathDialog, TypedFolderIsCheckedLikeABrowsedOne) {
    // A folder name with a space and Chinese characters, holding its own my.exe, for the accepted
    // cases.
    const std::string chinese = folder_.path() + "\\游戏 目录";
    CreateDirectoryA(chinese.c_str(), nullptr);
    const std::string game = chinese + "\\my.exe";
    { wingui::UniqueHandle created(CreateFileA(game.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr)); }
    struct Case {
        std::string typed;
        std::string message;  // empty: accepted
    };
    // Each typed form is checked alone. Empty and quotes-only text count as invalid, the bare temp
    // folder lacks the game, and the last three all reach the same game path once quotes, blanks,
    // a trailing backslash and a "." segment are dealt with.
    const Case cases[] = {
        {"", kInvalidFolder},
        {"  \"\"  ", kInvalidFolder},
        {folder_.path(), MissingGameMessage(folder_.path() + "\\")},
        {chinese, ""},
        {"  \"" + chinese + "\\\" ", ""},   // pasted with quotes, blanks and a trailing backslash
        {chinese + "\\.\\", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        CSetPathDlg dlg;
        std::string message;
        INT_PTR result = RunModal(dlg, [&](HWND hwnd) {
            // Set as wide text, so the Chinese folder name reaches the edit as the characters it
            // names.
            SetDlgItemTextW(hwnd, IDC_DLG_EDIT, wingui::GbkToWide(c.typed).c_str());
            PressButton(hwnd, IDOK);
            if (!c.message.empty()) {
                message = AnswerMessageBox(hwnd);
                // A refused folder leaves the dialog open. Closing it ends with IDCANCEL, and the
                // result then stays empty.
                PostMessageA(hwnd, WM_CLOSE, 0, 0);
            }
            WaitUntilClosed(hwnd, kWaitMs);
        });
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(result, c.message.empty() ? IDOK : IDCANCEL);
        EXPECT_EQ(Gbk(dlg.Result()), c.message.empty() ? game : "");
    }
    DeleteFileA(game.c_str());
    RemoveDirectoryA(chinese.c_str());
}

TEST_F(SetPathDialog, ClosingEndsWithCancelAndAFolderNamedMyExeIsNoGame) {
    // A directory named my.exe sits where the game should be. It is refused with the same message
    // as a missing game.
    CreateDirectoryA(folder_.File("my.exe").c_str(), nullptr);
    Pick(folder_.path());
    CSetPathDlg dlg;
    std::string message;
    INT_PTR result = RunModal(dlg, [&](HWND hwnd) {
        PressButton(hwnd, IDC_BROWSE);
        WaitUntil([&] { return Shown(hwnd) == folder_.path(); });
        PressButton(hwnd, IDOK);
        message = AnswerMessageBox(hwnd);
        PostMessageA(hwnd, WM_CLOSE, 0, 0);
        WaitUntilClosed(hwnd, kWaitMs);
    });
    EXPECT_EQ(message, MissingGameMessage(folder_.path() + "\\"));
    EXPECT_EQ(result, IDCANCEL);
}

// ------------------------------------------------------------------- hyperlink

TEST(LinkText, PrefersTheSetTextElseCutsTheWindowText) {
    // Longer than the 31-byte window-text cut, to show that a preferred text is never cut.
    std::string longUrl(200, 'u');
    struct Case {
        std::string preferred, windowText, expected;
    } cases[] = {
        {"http://a/", "window", "http://a/"},
        {longUrl, "window", longUrl},
        {"", "window", "window"},
        {"", std::string(40, 'w'), std::string(31, 'w')},
        // 29 ASCII bytes then Chinese: the character at bytes 31-32 is left out whole.
        {"", std::string(29, 'w') + "中文", std::string(29, 'w') + "中"},
        {"", std::string(30, 'w') + "中", std::string(30, 'w')},
    };
    // Both texts go in as wide strings, and the result is compared in GBK bytes. In the last case,
    // 30 w's plus a two-byte character would need 32 bytes, so the character is dropped and 30
    // bytes remain.
    for (const Case& c : cases) EXPECT_EQ(Gbk(LinkText(Wide(c.preferred), Wide(c.windowText))), c.expected) << c.windowText;
}

TEST(TruncateToGbkBytes, NeverEndsInsideACharacter) {
    struct Case {
        const wchar_t* text;
        size_t bytes;
        const wchar_t* kept;
    } cases[] = {
        {L"中文ab", 3, L"中"},
        {L"中文ab", 5, L"中文a"},
        {L"ab", 20, L"ab"},
        // Without a GBK form a character counts two bytes, a surrogate pair too.
        {L"한국어", 5, L"한국"},
        {L"a\U0001F600b", 2, L"a"},
        {L"a\U0001F600b", 3, L"a\U0001F600"},
    };
    // Keeps whole characters while their GBK byte total stays within `bytes`. For L"中文ab" with 5,
    // this gives 2+2+1 = 5 bytes and stops before "b".
    for (const Case& c : cases)
        EXPECT_TRUE(wingui::TruncateToGbkBytes(c.text, c.bytes) == c.kept) << c.bytes;
}

// A visible dialog with one static text control to turn into a link.
class HyperLinkTest : public ::testing::Test {
protected:
    // The host is the round dialog's template, used only as a visible parent. SW_SHOWNOACTIVATE
    // shows it without taking focus from the test runner.
    void SetUp() override {
        ASSERT_TRUE(host_.Create(nullptr));
        // The label overlaps the host's own controls, whose themed frames
        // (common controls 6) would show in the pixels read under it.
        for (HWND child = GetWindow(host_.hwnd(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            ShowWindow(child, SW_HIDE);
        ShowWindow(host_.hwnd(), SW_SHOWNOACTIVATE);
        label_ = NewLabel("IIII Sunvale IIII");
    }
    HWND NewLabel(const char* text) {
        return CreateWindowA("STATIC", text, WS_CHILD | WS_VISIBLE | SS_LEFT, 4, 4, 160, 16,
                             host_.hwnd(), nullptr, GetModuleHandleA(nullptr), nullptr);
    }
    // A dialog made from IDD_SET_ROUND. Its own controls are hidden in SetUp, and the label is
    // laid over them.
    wingui::Dialog host_{IDD_SET_ROUND};
    HWND label_ = nullptr;
};

TEST_F(HyperLinkTest, AttachesToOneControlOnce) {
    CHyperLink link;
    WNDPROC original = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(label_, GWLP_WNDPROC));
    // A null control is refused and leaves the link unattached.
    EXPECT_FALSE(link.AttachLink(nullptr));
    EXPECT_FALSE(link.IsAttached());
    ASSERT_TRUE(link.AttachLink(label_));
    EXPECT_TRUE(link.IsAttached());
    // A static control sends click notifications only with SS_NOTIFY, so attaching must add it.
    // The procedure check below shows that the control was subclassed.
    EXPECT_TRUE(GetWindowLongPtrA(label_, GWL_STYLE) & SS_NOTIFY);
    EXPECT_NE(reinterpret_cast<WNDPROC>(GetWindowLongPtrA(label_, GWLP_WNDPROC)), original);

    HWND other = NewLabel("other");
    WNDPROC otherProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(other, GWLP_WNDPROC));
    // Once attached, the link refuses any second control, even the same one, and leaves the other
    // control's procedure untouched.
    EXPECT_FALSE(link.AttachLink(other));
    EXPECT_FALSE(link.AttachLink(label_));
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrA(other, GWLP_WNDPROC)), otherProc);
}

TEST_F(HyperLinkTest, SetLinkRefusesOverlongTextsAndKeepsTheOldOnes) {
    CHyperLink link;
    ASSERT_TRUE(link.AttachLink(label_));
    ASSERT_TRUE(link.SetLink(L"http://home/", L"home"));
    struct Case {
        size_t urlBytes, captionBytes;
        bool accepted;
    } cases[] = {
        {1023, 31, true}, {1024, 5, false}, {10, 32, false}, {1023, 0, true}, {0, 31, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.urlBytes << " / " << c.captionBytes);
        std::string url(c.urlBytes, 'u'), caption(c.captionBytes, 'c');
        std::string oldUrl = Gbk(link.Url()), oldCaption = Gbk(link.Caption());
        EXPECT_EQ(link.SetLink(Wide(url), Wide(caption)), c.accepted);
        EXPECT_EQ(Gbk(link.Url()), c.accepted ? url : oldUrl);
        EXPECT_EQ(Gbk(link.Caption()), c.accepted ? caption : oldCaption);
    }
}

TEST_F(HyperLinkTest, ShowsTheHandCursor) {
    CHyperLink link;
    ASSERT_TRUE(link.AttachLink(label_));
    // Starting from the arrow makes the check show a change that the link made.
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    // A result of 1 means the link handled WM_SETCURSOR itself, rather than leaving the cursor to
    // the default handling.
    EXPECT_EQ(SendMessageA(label_, WM_SETCURSOR, reinterpret_cast<WPARAM>(label_),
                           MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)),
              1);
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_HAND));
}

// Copies the window's client area into a 32-bit top-down DIB and returns it row by row as COLORREF
// values.
std::vector<COLORREF> ClientPixels(HWND hwnd) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = rc.right;
    // A negative height makes the DIB top-down, so index 0 is the top-left pixel.
    bi.bmiHeader.biHeight = -rc.bottom;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    wingui::WindowDC dc(hwnd);
    wingui::MemoryDC mem(dc.Get());
    wingui::GdiObject<HBITMAP> bitmap(CreateDIBSection(dc.Get(), &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
    {
        // The guard deselects the bitmap before the pixels are read.
        wingui::SelectGuard select(mem.Get(), bitmap.Get());
        BitBlt(mem.Get(), 0, 0, rc.right, rc.bottom, dc.Get(), 0, 0, SRCCOPY);
    }
    // Waits for GDI to finish writing into the DIB before the CPU reads its bits.
    GdiFlush();
    std::vector<COLORREF> pixels;
    const DWORD* p = static_cast<const DWORD*>(bits);
    // DIB pixels hold blue in the low byte, but COLORREF holds red there, so the bytes are
    // swapped. A DWORD of 0x00D7C676 becomes RGB(215, 198, 118).
    for (int i = 0; i < rc.right * rc.bottom; ++i)
        pixels.push_back(RGB((p[i] >> 16) & 0xFF, (p[i] >> 8) & 0xFF, p[i] & 0xFF));
    return pixels;
}

TEST_F(HyperLinkTest, PaintsItsTextInTheLinkColour) {
    CHyperLink link;
    ASSERT_TRUE(link.AttachLink(label_));
    ASSERT_TRUE(link.SetLink(L"", L"IIII LINK IIII"));
    // The pixels are read off the screen: no other program's window may cover them.
    SetWindowPos(host_.hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    RedrawWindow(host_.hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    std::vector<COLORREF> pixels = ClientPixels(label_);
    size_t linkColoured = 0, black = 0;
    for (COLORREF c : pixels) {
        // Only exact matches count. Smoothed edge pixels in blended shades are in neither tally.
        linkColoured += c == RGB(215, 198, 118);
        black += c == RGB(0, 0, 0);
    }
    EXPECT_GT(linkColoured, 0u);
    EXPECT_EQ(black, 0u) << "the static control drew its own text";
}

// What the link draws is its caption, not the control's own text: the same
// pixels as a link over a control whose text is that caption.
TEST_F(HyperLinkTest, DrawsItsCaptionNotTheControlText) {
    auto label = [&](const char* text, int y) {
        return CreateWindowA("STATIC", text, WS_CHILD | WS_VISIBLE | SS_LEFT, 4, y, 160, 16, host_.hwnd(), nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    };
    // One label holds the caption as its own text, and another holds different text. Both get
    // links without SetLink, so they draw their control text.
    HWND byText = label("IIII LINK IIII", 24), other = label("IIII Sunvale IIII", 44);
    CHyperLink captioned, plain, otherPlain;
    ASSERT_TRUE(captioned.AttachLink(label_));
    ASSERT_TRUE(captioned.SetLink(L"http://a/", L"IIII LINK IIII"));
    ASSERT_TRUE(plain.AttachLink(byText));
    ASSERT_TRUE(otherPlain.AttachLink(other));
    // The host's own controls must not cover the labels being compared.
    for (HWND child = GetWindow(host_.hwnd(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (child != label_ && child != byText && child != other) ShowWindow(child, SW_HIDE);
    SetWindowPos(host_.hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    RedrawWindow(host_.hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    std::vector<COLORREF> drawn = ClientPixels(label_);
    // The link drawing its caption over "IIII Sunvale IIII" must match, pixel for pixel, a plain
    // link over a control whose text is that caption.
    EXPECT_EQ(drawn, ClientPixels(byText));
    EXPECT_NE(drawn, ClientPixels(other)) << "the two texts must draw differently for the check to mean anything";
}

// A click opens the URL, not the caption; a link without a URL opens its
// control's text. Tests see the opened address in the file the environment names.
TEST_F(HyperLinkTest, AClickOpensTheUrlNotTheCaption) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string opened = std::string(temp) + "sunvale-opened-urls.txt";
    DeleteFileA(opened.c_str());
    // The link appends each opened address to this file, one per line, in click order. The file is
    // deleted first, so only this test's clicks are in it.
    SetEnvironmentVariableA("SUNVALE_TEST_OPENED_URLS", opened.c_str());
    CHyperLink link, bare;
    ASSERT_TRUE(link.AttachLink(label_));
    ASSERT_TRUE(link.SetLink(L"https://sunvale.example/submit?id=7", L"投稿"));
    ASSERT_TRUE(bare.AttachLink(NewLabel("http://text.example/")));
    // A full press and release on the captioned link.
    SendMessageA(label_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    SendMessageA(label_, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    // The bare link gets only a button-up, and that alone opens its control's text.
    SendMessageA(FindWindowExA(host_.hwnd(), nullptr, "STATIC", "http://text.example/"), WM_LBUTTONUP, 0, 0);
    // Cleared before reading, so links in later tests do not write to the file.
    SetEnvironmentVariableA("SUNVALE_TEST_OPENED_URLS", nullptr);
    EXPECT_EQ(testsupport::ReadFileBytes(opened), "https://sunvale.example/submit?id=7\nhttp://text.example/\n");
    DeleteFileA(opened.c_str());
}

TEST_F(HyperLinkTest, LetsGoOfAControlBeingDestroyed) {
    CHyperLink link;
    ASSERT_TRUE(link.AttachLink(label_));
    // Destroying the control while attached must detach the link, so the same object can take a
    // new control.
    DestroyWindow(label_);
    EXPECT_FALSE(link.IsAttached());
    EXPECT_TRUE(link.AttachLink(NewLabel("again")));
}

TEST_F(HyperLinkTest, GivesTheControlBackWhenDestroyedFirst) {
    WNDPROC original = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(label_, GWLP_WNDPROC));
    {
        CHyperLink link;
        ASSERT_TRUE(link.AttachLink(label_));
    }
    // Destroying the link first must restore the control's procedure and clear its user data.
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrA(label_, GWLP_WNDPROC)), original);
    EXPECT_EQ(GetWindowLongPtrA(label_, GWLP_USERDATA), 0);
    // Paints through the restored procedure after the link object is gone.
    RedrawWindow(label_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

// ---------------------------------------------------------------- image button

// A visible dialog holding one button; it forwards drawing to the CGdipButton
// and counts the clicks the button reports.
class ButtonHost : public wingui::Dialog {
public:
    // Hosts the button on the round dialog's template and keeps a reference to the button that is
    // drawn. The button must outlive the host.
    explicit ButtonHost(CGdipButton& button) : wingui::Dialog(IDD_SET_ROUND), button_(button) {}
    int clicks = 0;

protected:
    // Claims only commands from its own button. Every BN_CLICKED that the button reports adds one
    // to `clicks`.
    bool OnCommand(int id, int notifyCode, HWND) override {
        if (id != kButtonId) return false;
        if (notifyCode == BN_CLICKED) ++clicks;
        return true;
    }
    // Only WM_DRAWITEM is handled, by passing the item to the button. A dialog returns TRUE for a
    // WM_DRAWITEM it has drawn; everything else is left unhandled.
    LRESULT OnMessage(UINT msg, WPARAM, LPARAM l, bool& handled) override {
        handled = msg == WM_DRAWITEM;
        if (handled) button_.DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(l));
        return handled ? TRUE : 0;
    }

public:
    // The control id given to the button in ImageButtonTest, used here to recognise its commands.
    static const int kButtonId = 4321;

private:
    CGdipButton& button_;
};

class ImageButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host_.Create(nullptr));
        ShowWindow(host_.hwnd(), SW_SHOWNOACTIVATE);
        HWND hwnd = CreateWindowA("BUTTON", "Play", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 4, 4, 40, 20,
                                  host_.hwnd(), reinterpret_cast<HMENU>(ButtonHost::kButtonId),
                                  GetModuleHandleA(nullptr), nullptr);
        // Attach turns this ordinary push button into the owner-drawn button under test.
        ASSERT_TRUE(button_.Attach(hwnd));
    }
    // The message is a parameter so that DoubleClick can send WM_LBUTTONDBLCLK in place of the
    // second button-down, as Windows does for a double click.
    void Down(UINT msg = WM_LBUTTONDOWN) { SendMessageA(button_.hwnd(), msg, MK_LBUTTON, MAKELPARAM(2, 2)); }
    void Up() { SendMessageA(button_.hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(2, 2)); }
    void Click() { Down(); Up(); }
    void DoubleClick() { Click(); Down(WM_LBUTTONDBLCLK); Up(); }

    CGdipButton button_;
    // Declared after button_, so it is built with a reference to an existing button and destroyed
    // first.
    ButtonHost host_{button_};
};

TEST_F(ImageButtonTest, IsOwnerDrawnAndAttachedOnce) {
    // The push style set at creation has been replaced by BS_OWNERDRAW.
    EXPECT_EQ(GetWindowLongPtrA(button_.hwnd(), GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);
    EXPECT_FALSE(button_.Attach(button_.hwnd()));
}

TEST_F(ImageButtonTest, PlainButtonClicksOnEveryPressAndNeverToggles) {
    Click();
    EXPECT_EQ(host_.clicks, 1);
    DoubleClick();
    // A double click counts as two presses, so 1 + 2 = 3 clicks. Without an alternate image the
    // toggle state stays 0.
    EXPECT_EQ(host_.clicks, 3);
    EXPECT_EQ(button_.GetToggleState(), 0);
}

TEST_F(ImageButtonTest, ToggleFlipsOncePerPress) {
    // Loading the alternate image is what makes the button toggle.
    button_.LoadAlternateImage(IDB_PAUSE, L"PNG");
    Click();
    EXPECT_EQ(host_.clicks, 1);
    EXPECT_EQ(button_.GetToggleState(), 1);

    // Repainting a held button is not another press.
    Down();
    // A repaint between down and up must not flip the state a second time. The release alone takes
    // it from 1 back to 0.
    RedrawWindow(button_.hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    Up();
    EXPECT_EQ(button_.GetToggleState(), 0);

    // A double-click is two presses: back in the first state.
    DoubleClick();
    EXPECT_EQ(host_.clicks, 4);
    // Four clicks in all. The two presses of the double click flip 0 to 1 and back to 0.
    EXPECT_EQ(button_.GetToggleState(), 0);

    // The owner undoes a press that did not happen.
    Click();
    // The owner resets the state after the press. The next press then flips from 0 to 1, not from
    // 1 to 0.
    button_.SetToggleState(0);
    Click();
    EXPECT_EQ(button_.GetToggleState(), 1);
}

// Reads back the text of tool id 1 on the button from the tooltip control. The result is cut to
// the 80-byte buffer.
std::string ToolText(HWND tooltip, HWND button) {
    char text[80] = {0};
    TOOLINFOA ti = {};
    // The version-2 size is the one the ANSI structure here is filled for.
    ti.cbSize = TTTOOLINFOA_V2_SIZE;
    ti.hwnd = button;
    ti.uId = 1;
    ti.lpszText = text;
    SendMessageA(tooltip, TTM_GETTEXTA, sizeof(text), reinterpret_cast<LPARAM>(&ti));
    return text;
}

TEST_F(ImageButtonTest, TooltipKeepsOneToolWithTheLatestText) {
    // An empty text with no tooltip yet creates no tooltip window.
    button_.SetTooltip(L"", true);
    EXPECT_EQ(button_.TooltipWindow(), nullptr);

    button_.SetTooltip(L"播放/暂停", true);
    HWND tooltip = button_.TooltipWindow();
    ASSERT_NE(tooltip, nullptr);
    EXPECT_EQ(ToolText(tooltip, button_.hwnd()), "播放/暂停");
    // The initial delay is 2000 ms.
    EXPECT_EQ(SendMessageA(tooltip, TTM_GETDELAYTIME, TTDT_INITIAL, 0), 2000);

    // A new text replaces the old one in the same tooltip. The following empty text leaves both
    // the window and the "停止" text as they are, with only one tool.
    button_.SetTooltip(L"停止", true);
    button_.SetTooltip(L"", true);
    EXPECT_EQ(button_.TooltipWindow(), tooltip);
    EXPECT_EQ(SendMessageA(tooltip, TTM_GETTOOLCOUNT, 0, 0), 1);
    EXPECT_EQ(ToolText(tooltip, button_.hwnd()), "停止");
}

TEST_F(ImageButtonTest, TooltipKeptForTheFirstHoverIsBuiltThenWithItsText) {
    // A hover tooltip is not built when its text is set.
    button_.SetTooltipOnHover(L"回合跳转");
    EXPECT_EQ(button_.TooltipWindow(), nullptr);

    // The first WM_MOUSEHOVER builds the tooltip with the text kept earlier, one tool and the same
    // 2000 ms delay.
    SendMessageA(button_.hwnd(), WM_MOUSEHOVER, 0, MAKELPARAM(2, 2));
    HWND tooltip = button_.TooltipWindow();
    ASSERT_NE(tooltip, nullptr);
    EXPECT_EQ(SendMessageA(tooltip, TTM_GETTOOLCOUNT, 0, 0), 1);
    EXPECT_EQ(ToolText(tooltip, button_.hwnd()), "回合跳转");
    EXPECT_EQ(SendMessageA(tooltip, TTM_GETDELAYTIME, TTDT_INITIAL, 0), 2000);
}

}  // namespace
