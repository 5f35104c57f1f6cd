#include "tests/support/overlay_harness.h"

#include <cstdio>
#include <cstring>

#include "player/overlay/srt_dialog.h"
#include "tests/support/record_packages.h"
#include "tests/support/silent_commentary.h"

using namespace sunvale;

namespace testsupport {

namespace {

const int kLaunchTimeoutMs = 20000;

}  // namespace

PlaybackRig::PlaybackRig(const std::string& record, const std::string& author, bool withCommentary)
    : recordPath_(folder_.dir() + (author.empty() ? "battle record.mhw" : "battle record.dmhw")),
      install_(folder_.GamePath()) {
    if (!withCommentary) CacheSilentCommentary(install_.ConfigDir(), record);
    // The commentator's name comes with a package only.
    WriteFileBytes(recordPath_, author.empty() ? record
                                               : Disguised(MakeZip({{"main.mhw", record},
                                                                    {"settings.ini", "[RecordInfo]\r\nAuthor=" +
                                                                                         author + "\r\n"}},
                                                                   kPackagePassword)));
}

bool PlaybackRig::Start() {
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
    if (!WaitFor([&] { return SameRect(overlay, game); }, 5000)) {
        failure = "the overlay does not cover the game";
        return false;
    }
    return true;
}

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

bool PlaybackRig::JournalHas(const std::string& line) const {
    for (const std::string& l : folder_.Journal())
        if (l == line) return true;
    return false;
}

void PlaybackRig::Press(int controlId) const {
    DWORD_PTR result = 0;
    SendMessageTimeoutA(main, WM_COMMAND, MAKEWPARAM(controlId, BN_CLICKED),
                        reinterpret_cast<LPARAM>(GetDlgItem(main, controlId)), SMTO_NORMAL, 30000,
                        &result);
}

void PlaybackRig::PressLater(int controlId) const {
    PostMessageA(main, WM_COMMAND, MAKEWPARAM(controlId, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(main, controlId)));
}

int PlaybackRig::OverlayRound() const {
    DWORD_PTR round = 0;
    if (!SendMessageTimeoutA(overlay, sunvale::WM_SRT_GET_ROUND, 0, 0, SMTO_NORMAL, 5000, &round))
        return -1;
    return static_cast<int>(round);
}

bool PlaybackRig::Snapshot(OverlayFrame& frame) const {
    std::string path = folder_.dir() + "overlay frame.bmp";
    DeleteFileA(path.c_str());
    COPYDATASTRUCT request = {sunvale::kSrtSnapshotCopyData, static_cast<DWORD>(path.size() + 1),
                              const_cast<char*>(path.c_str())};
    DWORD_PTR written = 0;
    if (!SendMessageTimeoutA(overlay, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&request), SMTO_NORMAL,
                             5000, &written) ||
        written != 1)
        return false;
    std::string bmp = ReadFileBytes(path);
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

bool SameRect(HWND a, HWND b) {
    RECT ra, rb;
    return GetWindowRect(a, &ra) && GetWindowRect(b, &rb) && EqualRect(&ra, &rb);
}

}  // namespace testsupport
