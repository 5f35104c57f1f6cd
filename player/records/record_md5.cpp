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

// Reads the file on a thread of its own into two buffers in turn, so that the
// next block is read while the last one is hashed.
class ReadAhead {
public:
    explicit ReadAhead(HANDLE file) : m_file(file)
    {
        for (int i = 0; i < 2; ++i) {
            m_blocks[i].resize(kReadBlock);
            m_filled[i].Reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
            m_emptied[i].Reset(CreateEventA(nullptr, FALSE, TRUE, nullptr));
        }
        if (m_filled[0] && m_filled[1] && m_emptied[0] && m_emptied[1])
            m_thread.Reset(CreateThread(nullptr, 0, &ReadAhead::Run, this, 0, nullptr));
    }
    ~ReadAhead()
    {
        // The reader ends by itself at the end of the file or a failed read,
        // the only ways the hashing stops before it.
        if (m_thread)
            WaitForSingleObject(m_thread.Get(), INFINITE);
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    bool Started() const { return static_cast<bool>(m_thread); }

    // The next block: false on a failed read; `size` 0 at the end.
    bool Next(const unsigned char*& data, DWORD& size)
    {
        if (m_taken >= 0)
            SetEvent(m_emptied[m_taken % 2].Get());
        ++m_taken;
        const int slot = m_taken % 2;
        WaitForSingleObject(m_filled[slot].Get(), INFINITE);
        data = m_blocks[slot].data();
        size = m_sizes[slot];
        return m_ok[slot];
    }

private:
    static DWORD WINAPI Run(LPVOID self)
    {
        auto* me = static_cast<ReadAhead*>(self);
        for (int slot = 0;; slot = 1 - slot) {
            WaitForSingleObject(me->m_emptied[slot].Get(), INFINITE);
            DWORD read = 0;
            me->m_ok[slot] = ReadFile(me->m_file, me->m_blocks[slot].data(),
                                      static_cast<DWORD>(kReadBlock), &read, nullptr) != FALSE;
            me->m_sizes[slot] = read;
            SetEvent(me->m_filled[slot].Get());
            if (!me->m_ok[slot] || read == 0)
                return 0;
        }
    }

    HANDLE m_file;
    std::vector<unsigned char> m_blocks[2];
    DWORD m_sizes[2] = {0, 0};
    bool m_ok[2] = {false, false};
    wingui::UniqueHandle m_filled[2], m_emptied[2];
    wingui::UniqueHandle m_thread;
    int m_taken = -1;
};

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
    // Large reads, made ahead of the hashing: a record of hundreds of
    // megabytes is hashed at the speed of the hash rather than of a system
    // call per kilobyte.
    ReadAhead reader(file.Get());
    if (!reader.Started())
        return std::string();
    for (;;) {
        const unsigned char* data = nullptr;
        DWORD read = 0;
        if (!reader.Next(data, read))
            return std::string();
        if (read == 0)
            break;
        md5.update(&context, data, read);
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
