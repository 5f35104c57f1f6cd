/*
 * Computes MD5 digests through the MD5Init, MD5Update and MD5Final exports of Cryptdll.dll, looked
 * up once on first use and shared by every Md5 object. Each Md5 owns a context that those exports
 * update in place. Add feeds it in slices, and Finish reads the 16 digest bytes out as hex and
 * initialises the context again. When any export is missing, every call does nothing and Finish
 * returns an empty string, which matches no listed digest.
 */
#include "updater/file_digest.h"

#include <windows.h>

#include <vector>

#include "wingui/handles.h"

namespace updater {
namespace {

using Md5InitFn = void(WINAPI*)(void*);
using Md5UpdateFn = void(WINAPI*)(void*, const unsigned char*, unsigned int);
using Md5FinalFn = void(WINAPI*)(void*);

// Cryptdll.dll stays loaded for the life of the process: every worker may need it.
class Md5Functions {
public:
    Md5Functions() {
        HMODULE dll = LoadLibraryW(L"cryptdll.dll");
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
    // The function-local static is built on the first call from any thread, and C++11 guarantees
    // this happens once even under concurrent calls.
    static const Md5Functions functions;
    return functions;
}

}  // namespace

Md5::Md5() : context_() {
    if (Functions().Usable()) Functions().init(&context_);
}

void Md5::Add(const void* data, size_t size) {
    if (!Functions().Usable()) return;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        // The export takes an unsigned int length, so a larger size_t is fed in 8 MiB slices; for
        // example, 20 MiB goes in as 8, 8 and 4 MiB.
        unsigned int n = size > (8u << 20) ? (8u << 20) : static_cast<unsigned int>(size);
        Functions().update(&context_, bytes, n);
        bytes += n;
        size -= n;
    }
}

std::string Md5::Finish() {
    // Without the system's MD5 no digest matches, so nothing counts as verified.
    if (!Functions().Usable()) return std::string();
    Functions().final(&context_);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : context_.digest) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    Functions().init(&context_);
    return out;
}

std::string Md5Hex(const std::string& bytes) {
    Md5 md5;
    md5.Add(bytes.data(), bytes.size());
    return md5.Finish();
}

std::string FileMd5Hex(const std::wstring& path) {
    Md5 md5;
    wingui::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, 0, nullptr));
    if (file) {
        std::vector<unsigned char> chunk(8u << 20);
        DWORD n = 0;
        // A successful read of zero bytes marks the end of the file. A failed read also ends the
        // loop, and then the digest covers only what was read so far.
        while (ReadFile(file.Get(), chunk.data(), static_cast<DWORD>(chunk.size()), &n, nullptr) &&
               n > 0)
            md5.Add(chunk.data(), n);
    }
    return md5.Finish();
}

}  // namespace updater
