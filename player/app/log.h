// The process-wide log: every entry is appended to one buffer and the whole
// buffer is rewritten to "config\ Log.txt" after each entry.
#pragma once
#include <windows.h>
#include <string>

#include "wingui/handles.h"

namespace sunvale {

// "\r\n" + "%4d-%2d-%2d %2d:%2d:%2d" (blank-padded) + full-width colon + message.
std::string FormatLogEntry(const SYSTEMTIME& time, const std::string& message);

// The serialised-string length prefix: 1 byte below 255, 0xFF + 16-bit below
// 0xFFFE, else 0xFF 0xFFFF + 32-bit (little-endian).
std::string EncodeLengthPrefix(size_t length);

class Logger {
public:
    explicit Logger(std::string filePath) : path_(std::move(filePath)) {}
    // Appends one entry and rewrites the file. Returns 0, or 1 when the file could
    // not be written (the entry stays in memory and reaches the file next time).
    // Any thread may call it.
    int Log(const std::string& message);
    void SetErrorOwner(HWND owner) { errorOwner_ = owner; }
    const std::string& path() const { return path_; }

private:
    // Writes the prefix and the whole buffer; the caller holds the lock.
    DWORD RewriteFile() const;

    wingui::CriticalSection lock_;
    std::string path_;
    std::string buffer_;
    HWND errorOwner_ = nullptr;
};

}  // namespace sunvale
