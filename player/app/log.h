// The process-wide log: every entry is appended to one buffer, and the file
// "config\ Log.txt" always holds the whole buffer behind its length prefix.
#pragma once
#include <windows.h>
#include <string>

#include "wingui/handles.h"

namespace sunvale {

// "\r\n" + "%4d-%2d-%2d %2d:%2d:%2d" (blank-padded) + full-width colon + message.
// The file holds GBK bytes whatever the system's code page: the message is
// given in GBK already (ASCII included), or converted from UTF-16.
std::string FormatLogEntry(const SYSTEMTIME& time, const std::string& gbkMessage);

// The serialised-string length prefix: 1 byte below 255, 0xFF + 16-bit below
// 0xFFFE, else 0xFF 0xFFFF + 32-bit (little-endian).
std::string EncodeLengthPrefix(size_t length);

// Posted to the error owner when a worker thread met a log-file failure:
// wParam = the system error. The owner's thread shows it with ReportFileError.
const UINT WM_LOG_FILE_ERROR = WM_APP + 40;

class Logger {
public:
    explicit Logger(std::wstring filePath) : path_(std::move(filePath)) {}
    // Appends one entry and brings the file up to date: the new bytes are
    // appended and only the length prefix is rewritten, so an entry costs the
    // same however long the log has grown (the whole file is written only when
    // the prefix changes size, or after a failure). Returns 0, or 1 when the
    // file could not be written (the entry stays in memory and reaches the file
    // with the next successful write). Any thread may call it.
    int Log(const std::string& gbkMessage);
    int Log(const std::wstring& message);
    // The window whose thread reports a file failure, once per run: a failure
    // met on another thread is posted to it as WM_LOG_FILE_ERROR, so no worker
    // ever waits on a message box.
    void SetErrorOwner(HWND owner);
    void ReportFileError(DWORD error) const;
    const std::wstring& path() const { return path_; }

private:
    // Brings the file up to the buffer; the caller holds the lock.
    DWORD WriteFile();
    DWORD RewriteFile();

    wingui::CriticalSection lock_;
    std::wstring path_;
    std::string buffer_;
    // What the file is known to hold: the prefix of `written_` bytes and the
    // first `written_` bytes of the buffer. False after a failure.
    bool fileKnown_ = false;
    size_t written_ = 0;
    HWND errorOwner_ = nullptr;
    DWORD ownerThread_ = 0;
    LONG reported_ = 0;
};

}  // namespace sunvale
