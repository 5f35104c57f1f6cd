#include "player/records/record_md5.h"

#include <windows.h>

#include <vector>

#include "wingui/handles.h"

namespace sunvale {

namespace {

const size_t kReadBlock = 1 << 20;

// Layout of the context that advapi32/cryptdll's MD5Init, MD5Update and
// MD5Final work on; the SDK declares neither.
struct SystemMd5Context {
    ULONG count[2];
    ULONG state[4];
    unsigned char buffer[64];
    unsigned char digest[16];
};

using Md5InitFn = void(WINAPI*)(SystemMd5Context*);
using Md5UpdateFn = void(WINAPI*)(SystemMd5Context*, const unsigned char*, unsigned int);
using Md5FinalFn = void(WINAPI*)(SystemMd5Context*);

struct SystemMd5 {
    Md5InitFn init = nullptr;
    Md5UpdateFn update = nullptr;
    Md5FinalFn finish = nullptr;
    explicit operator bool() const { return init && update && finish; }
};

template <typename Function>
Function Export(HMODULE module, const char* name)
{
    // Through the generic function type, the compiler's accepted form of this cast.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

SystemMd5 LoadFrom(const char* dll)
{
    SystemMd5 md5;
    HMODULE module = GetModuleHandleA(dll);
    if (!module)
        module = LoadLibraryA(dll);  // stays loaded for the life of the process
    if (!module)
        return md5;
    md5.init = Export<Md5InitFn>(module, "MD5Init");
    md5.update = Export<Md5UpdateFn>(module, "MD5Update");
    md5.finish = Export<Md5FinalFn>(module, "MD5Final");
    return md5;
}

const SystemMd5& Md5Functions()
{
    static const SystemMd5 md5 = [] {
        SystemMd5 fromAdvapi = LoadFrom("advapi32.dll");
        return fromAdvapi ? fromAdvapi : LoadFrom("cryptdll.dll");
    }();
    return md5;
}

}  // namespace

std::string RecordMd5(const std::string& path)
{
    const SystemMd5& md5 = Md5Functions();
    if (!md5)
        return std::string();

    wingui::UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return std::string();

    SystemMd5Context context = {};
    md5.init(&context);
    // Large reads: a record of hundreds of megabytes is hashed at the speed of
    // the disk rather than of a system call per kilobyte.
    std::vector<unsigned char> block(kReadBlock);
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file.Get(), block.data(), static_cast<DWORD>(block.size()), &read, nullptr))
            return std::string();
        if (read == 0)
            break;
        md5.update(&context, block.data(), read);
    }
    md5.finish(&context);

    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(32);
    for (unsigned char byte : context.digest) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0F];
    }
    return hex;
}

}  // namespace sunvale
