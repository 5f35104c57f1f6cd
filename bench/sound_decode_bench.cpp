// Decoding speed of the commentary MP3 decoder against Debian's native mpg123
// on the same long file: our decoder under Wine (Mp3Decoder, reads of 16384
// bytes as the sound buffer makes them) and `mpg123 -t` started as a Unix
// program. Prints both times and their ratio; the best of three runs each.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "player/audio/mp3_decoder.h"
#include "player/audio/sound_ring.h"
#include "wingui/text.h"

using namespace sunvale;

namespace {

const char kUnixFile[] = SUNVALE_FIXTURE_DIR "/long_300s.mp3";
const int kRuns = 3;

std::string UnixToDos(const std::string& path) {
    std::string dos = "Z:" + path;
    for (char& c : dos)
        if (c == '/') c = '\\';
    return dos;
}

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// One full decode; -1 when the file would not decode.
double DecodeOnce(const std::string& path, size_t& bytes) {
    std::vector<unsigned char> scratch(kDecodeChunkBytes);
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    Mp3Decoder decoder;
    PcmFormat format;
    if (!decoder.Open(wingui::GbkToWide(path)) || !decoder.ReadFormat(format)) return -1;
    bytes = 0;
    size_t produced = 0;
    bool more = true;
    while (more) {
        more = decoder.Read(scratch.data(), scratch.size(), produced);
        bytes += produced;
    }
    QueryPerformanceCounter(&end);
    return decoder.AtEnd() ? Seconds(start, end) : -1;
}

// `mpg123 -t` (decode, no output) timed by the Unix shell; Wine gives no
// handle to wait on for a Unix process, so the time comes back in a file.
double NativeOnce() {
    std::string unixOut = "/tmp/sunvale-decode-bench-" + std::to_string(GetCurrentProcessId());
    std::string dosOut = UnixToDos(unixOut);
    DeleteFileA(dosOut.c_str());
    std::string script = "s=$(date +%s%N); mpg123 -t -q '" + std::string(kUnixFile) +
                         "' >/dev/null 2>&1; e=$(date +%s%N); echo $((e - s)) > " + unixOut + ".tmp && mv " +
                         unixOut + ".tmp " + unixOut;
    std::string app = "Z:\\bin\\sh";
    std::string line = "/bin/sh -c \"" + script + "\"";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(app.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    for (int waited = 0; waited < 120000; waited += 20) {
        HANDLE f = CreateFileA(dosOut.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (f != INVALID_HANDLE_VALUE) {
            char text[64] = {0};
            DWORD got = 0;
            ReadFile(f, text, sizeof text - 1, &got, nullptr);
            CloseHandle(f);
            DeleteFileA(dosOut.c_str());
            return atof(text) / 1e9;
        }
        Sleep(20);
    }
    return -1;
}

}  // namespace

int main() {
    std::string path = UnixToDos(kUnixFile);
    double ours = -1, native = -1;
    size_t bytes = 0;
    for (int i = 0; i < kRuns; ++i) {
        double t = DecodeOnce(path, bytes);
        if (t >= 0 && (ours < 0 || t < ours)) ours = t;
        double n = NativeOnce();
        if (n >= 0 && (native < 0 || n < native)) native = n;
    }
    if (ours < 0) {
        printf("sound decode: %s does not decode\n", kUnixFile);
        return 1;
    }
    double audioSeconds = static_cast<double>(bytes) / (44100.0 * 4);
    printf("sound decode: %.0f s of 44.1 kHz stereo MP3 (%zu PCM bytes)\n", audioSeconds, bytes);
    printf("  our decoder (PE under Wine): %8.3f s  (%.0f x real time)\n", ours, audioSeconds / ours);
    if (native < 0) {
        printf("  mpg123 -t (native):          not available\n");
        return 0;
    }
    printf("  mpg123 -t (native):          %8.3f s  (process start included)\n", native);
    printf("  ratio ours / native:         %8.2f\n", ours / native);
    return 0;
}
