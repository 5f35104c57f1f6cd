// One playback driven from outside: the stand-in game in its own folder, a
// player installed to use it, a record opened on the command line, and the
// windows of the playback (main window, overlay, game) found by process.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tests/support/player_harness.h"

namespace testsupport {

// The overlay's last frame as it handed it to the layered window.
struct OverlayFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;  // premultiplied, row-major from the top

    std::uint32_t At(int x, int y) const { return argb[static_cast<size_t>(y) * width + x]; }
};

// A frame holding only `text` as the overlay draws a line of its own: white,
// in its 20-pixel font, from (x, y), on a transparent surface of w x h.
OverlayFrame RenderOverlayText(int width, int height, const std::string& text, float x, float y);

// Pixels of the rectangle (inclusive) whose colour or coverage differ between
// two frames of the same size by more than a rounding step.
int CountDifferent(const OverlayFrame& a, const OverlayFrame& b, int left, int top, int right, int bottom);

class PlaybackRig {
public:
    // `record` is the text of the record the stand-in game replays; with an
    // `author` it is opened from a package that names its commentator. Unless
    // `withCommentary`, every round's sound is cached silent beforehand.
    explicit PlaybackRig(const std::string& record, const std::string& author = "",
                         bool withCommentary = false);
    PlaybackRig(const PlaybackRig&) = delete;
    PlaybackRig& operator=(const PlaybackRig&) = delete;

    // Starts the player on the record and waits until the overlay lies over the
    // game window. False (with the reason in `failure`) when something never came.
    bool Start();
    std::string failure;

    DWORD playerPid = 0;
    HWND main = nullptr;
    HWND overlay = nullptr;
    HWND game = nullptr;

    const GameFolder& gameFolder() const { return folder_; }
    // The player's program folder (its config.ini may be written before Start).
    const PlayerInstall& install() const { return install_; }
    // The record as handed to the player.
    const std::string& RecordPath() const { return recordPath_; }
    // The "control ..." lines of the game's journal, as "wparam,lparam".
    std::vector<std::string> ControlMessages() const;
    bool JournalHas(const std::string& line) const;

    // Presses a button of the main window and returns when its command is done.
    void Press(int controlId) const;
    // Presses a button whose command opens a modal dialog; returns at once.
    void PressLater(int controlId) const;
    int OverlayRound() const;
    // False when the overlay has drawn nothing yet or is gone.
    bool Snapshot(OverlayFrame& frame) const;

private:
    GameFolder folder_;
    std::string recordPath_;
    PlayerInstall install_;
};

// The overlay's last frame, which it writes as a BMP to `path` (in the ANSI
// code page: give a path of ASCII characters).
bool SnapshotOverlay(HWND overlay, const std::string& path, OverlayFrame& frame);
// The 32-bit top-down BMP form of a frame, as the overlay's snapshot has it.
bool DecodeFrameBmp(const std::string& bmp, OverlayFrame& frame);
std::string EncodeFrameBmp(const OverlayFrame& frame);

// Window rectangles compared exactly.
bool SameRect(HWND a, HWND b);

}  // namespace testsupport
