#include "player/app/log.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "wingui/dialog.h"

namespace sunvale {

std::string FormatLogEntry(const SYSTEMTIME& t, const std::string& message) {
    char stamp[64];
    snprintf(stamp, sizeof stamp, "%4d-%2d-%2d %2d:%2d:%2d", t.wYear, t.wMonth, t.wDay, t.wHour,
             t.wMinute, t.wSecond);
    return std::string("\r\n") + stamp + "：" + message;
}

std::string EncodeLengthPrefix(size_t length) {
    std::string out;
    auto put = [&out](uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    if (length < 0xFF) {
        put(length, 1);
    } else if (length < 0xFFFE) {
        put(0xFF, 1);
        put(length, 2);
    } else {
        put(0xFF, 1);
        put(0xFFFF, 2);
        put(length, 4);
    }
    return out;
}

namespace {

void ReportFileError(HWND owner, const std::string& path, DWORD error) {
    char* text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = path + "\r\n" + (text ? text : "");
    if (text) LocalFree(text);
    wingui::ShowMessage(owner, message, MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace

int Logger::Log(const std::string& message) {
    DWORD error;
    {
        wingui::Lock guard(lock_);
        SYSTEMTIME now;
        GetLocalTime(&now);
        buffer_ += FormatLogEntry(now, message);
        error = RewriteFile();
    }
    if (error == ERROR_SUCCESS) return 0;
    // Reported outside the lock: the box waits on the user-interface thread,
    // which may itself be waiting to log.
    ReportFileError(errorOwner_, path_, error);
    return 1;
}

DWORD Logger::RewriteFile() const {
    wingui::UniqueHandle file(CreateFileA(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return GetLastError();
    std::string bytes = EncodeLengthPrefix(buffer_.size());
    bytes += buffer_;
    // Written through a 4096-byte buffer, as a buffered file stream would.
    const size_t kChunk = 4096;
    for (size_t at = 0; at < bytes.size(); at += kChunk) {
        DWORD n = static_cast<DWORD>(std::min(kChunk, bytes.size() - at));
        DWORD written = 0;
        if (!WriteFile(file.Get(), bytes.data() + at, n, &written, nullptr)) return GetLastError();
        if (written != n) return ERROR_WRITE_FAULT;
    }
    return ERROR_SUCCESS;
}

}  // namespace sunvale
