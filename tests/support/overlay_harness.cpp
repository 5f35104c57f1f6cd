/*
 * Builds the frames a test compares and runs one playback of a record from outside the player.
 * RenderOverlayText draws reference text into a zeroed premultiplied buffer. SnapshotOverlay asks
 * the overlay window to write its last frame as a BMP, and DecodeFrameBmp reads that BMP back into
 * the same OverlayFrame form, so CountDifferent can compare the two. PlaybackRig writes the
 * record, plain or packaged, in its constructor. Start must succeed before Press, OverlayRound or
 * Snapshot, because it fills in the window handles they use.
 */
#include "tests/support/overlay_harness.h"

#include "wingui/gdiplus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "player/overlay/srt_dialog.h"
#include "tests/support/record_packages.h"
#include "tests/support/silent_commentary.h"
#include "wingui/gdiplus_session.h"
#include "wingui/text.h"

using namespace sunvale;

namespace testsupport {

namespace {

// Bounds both the wait for the overlay dialog and the wait for the game window in Start; the
// rectangle check after them has its own 5-second bound.
const int kLaunchTimeoutMs = 20000;

}  // namespace

// GDI+ draws straight into frame.argb through a bitmap created over that buffer, so nothing is
// copied back. If any step fails (no session, no bitmap, no font), the frame keeps the requested
// size and stays fully transparent.
OverlayFrame RenderOverlayText(int width, int height, const std::string& text, float x, float y) {
    namespace gp = Gdiplus::DllExports;
    OverlayFrame frame;
    frame.width = width;
    frame.height = height;
    // Zero is transparent black in premultiplied ARGB, the surface the text is drawn on.
    frame.argb.assign(static_cast<size_t>(width) * height, 0);
    wingui::GdiplusSession gdiplus;
    if (!gdiplus.Started()) return frame;
    Gdiplus::GpBitmap* canvas = nullptr;
    Gdiplus::GpGraphics* g = nullptr;
    Gdiplus::GpFontFamily* family = nullptr;
    Gdiplus::GpFont* font = nullptr;
    Gdiplus::GpSolidFill* brush = nullptr;
    // The stride is width * 4 because each pixel is one 32-bit word; the premultiplied format
    // matches the form the overlay's snapshot has.
    gp::GdipCreateBitmapFromScan0(width, height, width * 4, PixelFormat32bppPARGB,
                                  reinterpret_cast<BYTE*>(frame.argb.data()), &canvas);
    if (canvas) gp::GdipGetImageGraphicsContext(canvas, &g);
    // The second family name is tried only when the first cannot be created.
    if (gp::GdipCreateFontFamilyFromName(reinterpret_cast<const WCHAR*>(u"微软雅黑"), nullptr, &family) != Gdiplus::Ok)
        gp::GdipCreateFontFamilyFromName(reinterpret_cast<const WCHAR*>(u"黑体"), nullptr, &family);
    if (family) gp::GdipCreateFont(family, 20, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel, &font);
    // The colour is in ARGB order: alpha 0xFE, then full red, green and blue.
    gp::GdipCreateSolidFill(0xFEFFFFFF, &brush);
    if (g && font && brush) {
        gp::GdipSetTextRenderingHint(g, Gdiplus::TextRenderingHintAntiAliasGridFit);
        std::u16string wide = wingui::AnsiToWide(text);
        // A zero width and height leave the layout rectangle unbounded, so the text is drawn from
        // (x, y) without wrapping or clipping.
        Gdiplus::RectF at = {x, y, 0, 0};
        gp::GdipDrawString(g, reinterpret_cast<const WCHAR*>(wide.c_str()), static_cast<INT>(wide.size()), font, &at,
                           nullptr, brush);
        // A synchronous flush makes every pending draw land in frame.argb before the objects are
        // deleted and the buffer is returned.
        gp::GdipFlush(g, Gdiplus::FlushIntentionSync);
    }
    // Released in reverse order of creation; each release is guarded because any creation above
    // may have failed.
    if (brush) gp::GdipDeleteBrush(brush);
    if (font) gp::GdipDeleteFont(font);
    if (family) gp::GdipDeleteFontFamily(family);
    if (g) gp::GdipDeleteGraphics(g);
    if (canvas) gp::GdipDisposeImage(canvas);
    return frame;
}

// The inclusive rectangle is cut down to the overlap of both frames. A pixel counts once when any
// of its four bytes differs by more than 8, and the break keeps it from being counted again for
// another byte. Example: 0x80FFFFFF against 0x78FFFFFF differs by 8 in alpha only and is not
// counted, while 0x77FFFFFF would be.
int CountDifferent(const OverlayFrame& a, const OverlayFrame& b, int left, int top, int right, int bottom) {
    int n = 0;
    for (int y = std::max(top, 0); y <= std::min({bottom, a.height - 1, b.height - 1}); ++y)
        for (int x = std::max(left, 0); x <= std::min({right, a.width - 1, b.width - 1}); ++x)
            for (int shift : {0, 8, 16, 24})
                if (std::abs(static_cast<int>((a.At(x, y) >> shift) & 0xFF) -
                             static_cast<int>((b.At(x, y) >> shift) & 0xFF)) > 8) {
                    ++n;
                    break;
                }
    return n;
}

// A plain record is written as .mhw and a package as .dmhw. Both initializers read folder_, which
// the member order in the header constructs first.
PlaybackRig::PlaybackRig(const std::string& record, const std::string& author, bool withCommentary)
    : recordPath_(folder_.dir() + (author.empty() ? "battle record.mhw" : "battle record.dmhw")),
      install_(folder_.GamePath()) {
    // Done before the player starts, so the silent sounds are in place from its first round.
    if (!withCommentary) CacheSilentCommentary(install_.ConfigDir(), record);
    if (author.empty()) {
        WriteFileBytes(recordPath_, record);
        return;
    }
    // The commentator's name comes with a package only.
    const std::string settings = "[RecordInfo]\r\nAuthor=" + author + "\r\n";
    WriteFileBytes(recordPath_,
                   Disguised(MakeZip({{"main.mhw", record}, {"settings.ini", settings}}, kPackagePassword)));
}

bool PlaybackRig::Start() {
    // The path is quoted because its file name contains a blank.
    playerPid = install_.Start("\"" + recordPath_ + "\"");
    if (!playerPid) {
        failure = "the player did not start";
        return false;
    }
    main = install_.WaitForMainWindow(playerPid);
    if (!main) {
        failure = "no main window";
        return false;
    }
    // The lambda assigns overlay as a side effect, so the handle from the poll that succeeded is
    // the one kept.
    if (!WaitFor([&] { return (overlay = FindProcessWindow(playerPid, "#32770", "Dialog")) != nullptr; },
                 kLaunchTimeoutMs)) {
        failure = "no visible overlay";
        return false;
    }
    game = folder_.WaitForGameWindow(kLaunchTimeoutMs);
    if (!game) {
        failure = "no game window";
        return false;
    }
    // Checked only once both windows exist; a mismatch is waited out for up to 5 seconds.
    if (!WaitFor([&] { return SameRect(overlay, game); }, 5000)) {
        failure = "the overlay does not cover the game";
        return false;
    }
    return true;
}

// Lines that do not yield both fields are dropped. Example: "control wparam=513 lparam=-1" gives
// "513,-1".
std::vector<std::string> PlaybackRig::ControlMessages() const {
    std::vector<std::string> messages;
    for (const std::string& line : folder_.JournalLines("control ")) {
        unsigned long long w = 0;
        long long l = 0;
        if (sscanf(line.c_str(), "control wparam=%llu lparam=%lld", &w, &l) == 2)
            messages.push_back(std::to_string(w) + "," + std::to_string(l));
    }
    return messages;
}

// Only whole-line equality matches; a journal line that merely contains `line` does not.
bool PlaybackRig::JournalHas(const std::string& line) const {
    for (const std::string& l : folder_.Journal())
        if (l == line) return true;
    return false;
}

// Blocks until the main window's thread has handled the command, for up to 30 seconds; the result
// and any timeout are ignored. lParam carries the button's handle, as the notification of a real
// click does.
void PlaybackRig::Press(int controlId) const {
    DWORD_PTR result = 0;
    SendMessageTimeoutA(main, WM_COMMAND, MAKEWPARAM(controlId, BN_CLICKED),
                        reinterpret_cast<LPARAM>(GetDlgItem(main, controlId)), SMTO_NORMAL, 30000,
                        &result);
}

// Posted, so a command that enters a modal loop cannot hold up the test; the test then looks for
// the dialog itself.
void PlaybackRig::PressLater(int controlId) const {
    PostMessageA(main, WM_COMMAND, MAKEWPARAM(controlId, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(main, controlId)));
}

// Returns -1 when the overlay does not answer within 5 seconds; otherwise its reply is truncated
// to int.
int PlaybackRig::OverlayRound() const {
    DWORD_PTR round = 0;
    if (!SendMessageTimeoutA(overlay, sunvale::WM_SRT_GET_ROUND, 0, 0, SMTO_NORMAL, 5000, &round))
        return -1;
    return static_cast<int>(round);
}

// Every snapshot goes to the same file in the game folder, replaced on each call.
bool PlaybackRig::Snapshot(OverlayFrame& frame) const {
    return SnapshotOverlay(overlay, folder_.dir() + "overlay frame.bmp", frame);
}

bool SnapshotOverlay(HWND overlay, const std::string& path, OverlayFrame& frame) {
    // The old file is deleted first, so a frame from an earlier call cannot be read back as this
    // one's.
    DeleteFileA(path.c_str());
    // The path is sent with its terminating NUL (size + 1). The file is read only when the overlay
    // replies exactly 1 within 5 seconds.
    COPYDATASTRUCT request = {sunvale::kSrtSnapshotCopyData, static_cast<DWORD>(path.size() + 1),
                              const_cast<char*>(path.c_str())};
    DWORD_PTR written = 0;
    if (!SendMessageTimeoutA(overlay, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&request), SMTO_NORMAL,
                             5000, &written) ||
        written != 1)
        return false;
    return DecodeFrameBmp(ReadFileBytes(path), frame);
}

// Accepts only a "BM" 32-bit top-down image (negative biHeight), and checks that width * height
// pixels fit after bfOffBits before copying. Example: a 4x2 frame needs bfOffBits + 32 bytes.
bool DecodeFrameBmp(const std::string& bmp, OverlayFrame& frame) {
    BITMAPFILEHEADER file;
    BITMAPINFOHEADER info;
    if (bmp.size() < sizeof file + sizeof info) return false;
    memcpy(&file, bmp.data(), sizeof file);
    memcpy(&info, bmp.data() + sizeof file, sizeof info);
    if (file.bfType != 0x4D42 || info.biBitCount != 32 || info.biHeight >= 0) return false;
    frame.width = info.biWidth;
    frame.height = -info.biHeight;
    size_t count = static_cast<size_t>(frame.width) * frame.height;
    if (bmp.size() < file.bfOffBits + count * 4) return false;
    frame.argb.resize(count);
    memcpy(frame.argb.data(), bmp.data() + file.bfOffBits, count * 4);
    return true;
}

// Writes the headers DecodeFrameBmp accepts and the pixel words verbatim, so a frame survives the
// round trip unchanged; biSizeImage stays 0, which BI_RGB permits.
std::string EncodeFrameBmp(const OverlayFrame& frame) {
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER info = {};
    const size_t pixels = frame.argb.size() * 4;
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = static_cast<DWORD>(file.bfOffBits + pixels);
    info.biSize = sizeof info;
    info.biWidth = frame.width;
    info.biHeight = -frame.height;  // rows from the top, as the overlay writes them
    info.biPlanes = 1;
    info.biBitCount = 32;
    info.biCompression = BI_RGB;
    std::string bmp(reinterpret_cast<const char*>(&file), sizeof file);
    bmp.append(reinterpret_cast<const char*>(&info), sizeof info);
    bmp.append(reinterpret_cast<const char*>(frame.argb.data()), pixels);
    return bmp;
}

// False when either handle is not a window, since GetWindowRect then fails.
bool SameRect(HWND a, HWND b) {
    RECT ra, rb;
    return GetWindowRect(a, &ra) && GetWindowRect(b, &rb) && EqualRect(&ra, &rb);
}

}  // namespace testsupport
