/*
 * Turns log messages into GBK entries and keeps the log file equal to its length prefix plus the
 * whole in-memory buffer. Log appends an entry under the lock, then calls WriteFile. WriteFile
 * appends only the unwritten tail and then rewrites the prefix. It falls back to RewriteFile when
 * the prefix would change width, when the file's state is unknown, or when the file's size is not
 * what was last written. Write failures are reported once per run, either directly or posted to
 * the owner window's thread.
 */
#include "player/app/log.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "wingui/dialog.h"
#include "wingui/text.h"

namespace sunvale {

std::string FormatLogEntry(const SYSTEMTIME& t, const std::string& gbkMessage) {
    char stamp[64];
    snprintf(stamp, sizeof stamp, "%4d-%2d-%2d %2d:%2d:%2d", t.wYear, t.wMonth, t.wDay, t.wHour,
             t.wMinute, t.wSecond);
    // The full-width colon in GBK.
    return std::string("\r\n") + stamp + "\xA3\xBA" + gbkMessage;
}

std::string EncodeLengthPrefix(size_t length) {
    std::string out;
    auto put = [&out](uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    // 0xFF in the first byte and 0xFFFF in the 16-bit field serve as escapes, so lengths equal to
    // them move to the next form. For example, 254 gives FE, 255 gives FF FF 00, and 0xFFFE gives
    // FF FF FF followed by 4 bytes.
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

DWORD WriteAll(HANDLE file, const char* data, size_t size) {
    // Written through a 4096-byte buffer, as a buffered file stream would.
    const size_t kChunk = 4096;
    for (size_t at = 0; at < size; at += kChunk) {
        DWORD n = static_cast<DWORD>(std::min(kChunk, size - at));
        DWORD written = 0;
        // Stops at the first failing chunk, so part of the data may already be in the file.
        if (!::WriteFile(file, data + at, n, &written, nullptr)) return GetLastError();
        if (written != n) return ERROR_WRITE_FAULT;
    }
    return ERROR_SUCCESS;
}

}  // namespace

void Logger::SetErrorOwner(HWND owner) {
    errorOwner_ = owner;
    // With no owner the thread id is 0, and Log then reports on whichever thread failed.
    ownerThread_ = owner ? GetWindowThreadProcessId(owner, nullptr) : 0;
}

void Logger::ReportFileError(DWORD error) const {
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = path_ + L"\r\n" + (text ? text : L"");
    if (text) LocalFree(text);
    wingui::ShowMessage(errorOwner_, message, MB_OK | MB_ICONEXCLAMATION);
}

int Logger::Log(const std::wstring& message) { return Log(wingui::WideToGbk(message)); }

int Logger::Log(const std::string& gbkMessage) {
    DWORD error;
    {
        wingui::Lock guard(lock_);
        SYSTEMTIME now;
        GetLocalTime(&now);
        // The entry stays in the buffer even if the write below fails.
        buffer_ += FormatLogEntry(now, gbkMessage);
        error = WriteFile();
    }
    if (error == ERROR_SUCCESS) return 0;
    // A full disk fails every entry: the user hears of it once. The box is
    // shown outside the lock, and only by the owner's thread, so that playback
    // threads never stall behind it.
    if (InterlockedExchange(&reported_, 1) == 0) {
        if (GetCurrentThreadId() == ownerThread_ || !errorOwner_)
            ReportFileError(error);
        else
            PostMessageW(errorOwner_, WM_LOG_FILE_ERROR, error, 0);
    }
    return 1;
}

DWORD Logger::WriteFile() {
    const std::string prefix = EncodeLengthPrefix(buffer_.size());
    // The prefix's width is the offset of every logged byte. For example, growing from 250 to 260
    // bytes widens the prefix from 1 to 3 bytes, so the whole file must be laid out again.
    if (!fileKnown_ || prefix.size() != EncodeLengthPrefix(written_).size()) return RewriteFile();
    wingui::UniqueHandle file(CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size = {}, end = {};
    // The prefix width equals the width of the one already in the file, since a change was sent to
    // RewriteFile above.
    end.QuadPart = static_cast<LONGLONG>(prefix.size() + written_);
    // Someone else changed the file: write it whole again.
    if (!file || !GetFileSizeEx(file.Get(), &size) || size.QuadPart != end.QuadPart) {
        file.Reset();
        return RewriteFile();
    }
    // The new bytes first, then the prefix that counts them: a reader never
    // meets a prefix longer than the file.
    DWORD error = SetFilePointerEx(file.Get(), end, nullptr, FILE_BEGIN)
                      ? WriteAll(file.Get(), buffer_.data() + written_, buffer_.size() - written_)
                      : GetLastError();
    if (error == ERROR_SUCCESS) {
        LARGE_INTEGER zero = {};
        error = SetFilePointerEx(file.Get(), zero, nullptr, FILE_BEGIN)
                    ? WriteAll(file.Get(), prefix.data(), prefix.size())
                    : GetLastError();
    }
    if (error != ERROR_SUCCESS) {
        // A write cut midway leaves contents no one can vouch for, so the next call rewrites the
        // whole file.
        fileKnown_ = false;
        return error;
    }
    written_ = buffer_.size();
    return ERROR_SUCCESS;
}

DWORD Logger::RewriteFile() {
    // Cleared first, so a failure at any later step makes the next write start over.
    fileKnown_ = false;
    wingui::UniqueHandle file(CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return GetLastError();
    std::string bytes = EncodeLengthPrefix(buffer_.size());
    bytes += buffer_;
    DWORD error = WriteAll(file.Get(), bytes.data(), bytes.size());
    if (error != ERROR_SUCCESS) return error;
    fileKnown_ = true;
    written_ = buffer_.size();
    return ERROR_SUCCESS;
}

}  // namespace sunvale
