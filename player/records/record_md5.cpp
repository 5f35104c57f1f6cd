#include "player/records/record_md5.h"

#include <windows.h>

#include <vector>

#include "player/records/long_path.h"
#include "player/records/md5_digest.h"
#include "wingui/handles.h"

namespace sunvale {

namespace {

// Large enough that a record of hundreds of megabytes costs a few hundred
// reads, small enough that each block is still in the cache when it is hashed.
const DWORD kReadBlock = 1 << 20;

}  // namespace

std::string RecordMd5(const std::wstring& path) {
    // The system reads ahead of a sequential scan by itself; a reader thread of
    // our own was measured slower under Wine, where every hand-over of a block
    // between threads costs more than the read it hides.
    wingui::UniqueHandle file(CreateFileW(ExtendedWidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return std::string();

    std::vector<unsigned char> block(kReadBlock);
    Md5Digest md5;
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file.Get(), block.data(), kReadBlock, &read, nullptr)) return std::string();
        if (read == 0) break;
        md5.Update(block.data(), read);
    }
    return md5.FinishHex();
}

}  // namespace sunvale
