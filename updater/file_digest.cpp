#include "updater/file_digest.h"

#include <windows.h>

#include <vector>

#include "wingui/handles.h"

namespace updater {
namespace {

struct Md5Context {
    ULONG count[2];
    ULONG state[4];
    unsigned char buffer[64];
    unsigned char digest[16];
};

using Md5InitFn = void(WINAPI*)(Md5Context*);
using Md5UpdateFn = void(WINAPI*)(Md5Context*, const unsigned char*, unsigned int);
using Md5FinalFn = void(WINAPI*)(Md5Context*);

// Cryptdll.dll stays loaded for the life of the process: every worker may need it.
class Md5Functions {
public:
    Md5Functions() {
        HMODULE dll = LoadLibraryA("cryptdll.dll");
        if (!dll) return;
        init = reinterpret_cast<Md5InitFn>(reinterpret_cast<void*>(GetProcAddress(dll, "MD5Init")));
        update = reinterpret_cast<Md5UpdateFn>(reinterpret_cast<void*>(GetProcAddress(dll, "MD5Update")));
        final = reinterpret_cast<Md5FinalFn>(reinterpret_cast<void*>(GetProcAddress(dll, "MD5Final")));
    }
    bool Usable() const { return init && update && final; }
    Md5InitFn init = nullptr;
    Md5UpdateFn update = nullptr;
    Md5FinalFn final = nullptr;
};

const Md5Functions& Functions() {
    static const Md5Functions functions;
    return functions;
}

std::string Hex(const Md5Context& context) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : context.digest) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

}  // namespace

std::string Md5Hex(const std::string& bytes) {
    const Md5Functions& md5 = Functions();
    if (!md5.Usable()) return std::string();
    Md5Context context = {};
    md5.init(&context);
    size_t done = 0;
    while (done < bytes.size()) {
        size_t n = bytes.size() - done;
        if (n > (8u << 20)) n = 8u << 20;
        md5.update(&context, reinterpret_cast<const unsigned char*>(bytes.data()) + done,
                   static_cast<unsigned int>(n));
        done += n;
    }
    md5.final(&context);
    return Hex(context);
}

std::string FileMd5Hex(const std::string& path) {
    const Md5Functions& md5 = Functions();
    if (!md5.Usable()) return std::string();
    Md5Context context = {};
    md5.init(&context);
    wingui::UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, 0, nullptr));
    if (file) {
        std::vector<unsigned char> chunk(8u << 20);
        DWORD n = 0;
        while (ReadFile(file.Get(), chunk.data(), static_cast<DWORD>(chunk.size()), &n, nullptr) &&
               n > 0)
            md5.update(&context, chunk.data(), n);
    }
    md5.final(&context);
    return Hex(context);
}

}  // namespace updater
