#include "player/records/record_md5.h"

#include <windows.h>

#include <vector>

#include "player/records/md5_digest.h"
#include "wingui/handles.h"

namespace sunvale {

namespace {

const size_t kReadBlock = 1 << 20;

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
    wingui::UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return std::string();

    // Large reads, made ahead of the hashing: a record of hundreds of
    // megabytes is hashed at the speed of the hash rather than of a system
    // call per kilobyte.
    ReadAhead reader(file.Get());
    if (!reader.Started())
        return std::string();
    Md5Digest md5;
    for (;;) {
        const unsigned char* data = nullptr;
        DWORD read = 0;
        if (!reader.Next(data, read))
            return std::string();
        if (read == 0)
            break;
        md5.Update(data, read);
    }
    return md5.FinishHex();
}

}  // namespace sunvale
