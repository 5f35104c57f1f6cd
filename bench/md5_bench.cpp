// What the record MD5 costs on a 200 MB record, against `md5sum` on the same
// file. `md5_bench make <file>` writes the file; `md5_bench hash <file>
// <md5sum ms>` hashes it (best of three, like the baseline), prints the
// figure and the ratio, and removes the file. scripts/bench times md5sum
// between the two, with the file in the page cache for both.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "player/records/record_md5.h"
#include "wingui/text.h"

namespace {

const size_t kChunk = 1 << 20;
const int kChunks = 200;

int Make(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::printf("cannot write %s\n", path.c_str());
        return 1;
    }
    std::vector<unsigned char> chunk(kChunk);
    unsigned state = 12345;
    bool ok = true;
    for (int i = 0; i < kChunks && ok; ++i) {
        for (unsigned char& b : chunk) {
            state = state * 1103515245u + 12345u;
            b = static_cast<unsigned char>(state >> 16);
        }
        DWORD written = 0;
        ok = WriteFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &written, nullptr) &&
             written == chunk.size();
    }
    CloseHandle(file);
    return ok ? 0 : 1;
}

int Hash(const std::string& path, double md5sumMs) {
    double best = 0;
    std::string digest;
    for (int i = 0; i < 3; ++i) {
        bench::Stopwatch watch;
        digest = sunvale::RecordMd5(wingui::GbkToWide(path));
        const double ms = watch.ElapsedMs();
        if (i == 0 || ms < best) best = ms;
    }
    DeleteFileA(path.c_str());
    std::printf("record MD5 of 200 MB: %.1f ms (best of 3), md5sum %.1f ms; digest %s\n", best, md5sumMs,
                digest.c_str());
    bench::Result("record_md5_200mb", best, "ms", md5sumMs, 1.0);
    return digest.size() == 32 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "make") return Make(argv[2]);
    if (argc == 4 && std::string(argv[1]) == "hash") return Hash(argv[2], std::atof(argv[3]));
    std::printf("usage: md5_bench make <file> | md5_bench hash <file> <md5sum ms>\n");
    return 2;
}
