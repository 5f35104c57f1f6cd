/*
 * Stages new files beside their targets and swaps them in with rollback. NewFolders records each
 * folder it creates and removes them in reverse on destruction unless Keep was called. StagedFile
 * owns a temporary file, serves as a download sink, and deletes that file on destruction unless
 * Placed cleared its name. ReplaceAll copies every existing target through a FileSystem, moves the
 * staged files over in order, and on failure walks back the ones already moved. WindowsFileSystem
 * carries these steps out on disk.
 */
#include "updater/file_replacement.h"

#include <utility>

#include "updater/process_control.h"

namespace updater {
namespace {

std::wstring FolderOf(const std::wstring& path) {
    // A path with no backslash yields an empty folder, which makes Create fail.
    size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

bool IsFolder(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

NewFolders::~NewFolders() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) RemoveDirectoryW(it->c_str());
}

bool NewFolders::Make(const std::wstring& folder) {
    // Each step from the top, so that every folder made is known.
    for (size_t slash = folder.find(L'\\'); slash != std::wstring::npos;
         slash = folder.find(L'\\', slash + 1)) {
        std::wstring step = folder.substr(0, slash);
        if (step.empty() || step.back() == L':' || IsFolder(step)) continue;
        // On failure, the folders already made stay in made_, so the destructor still removes
        // them.
        if (!CreateDirectoryW(step.c_str(), nullptr)) return false;
        made_.push_back(step);
    }
    return true;
}

StagedFile::~StagedFile() { Discard(); }

StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      file_(other.file_) {
    // Clearing the source's name and handle keeps its destructor from deleting the file now owned
    // here.
    other.temporary_.clear();
    other.file_ = INVALID_HANDLE_VALUE;
}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
    if (this != &other) {
        Discard();
        target_ = std::move(other.target_);
        temporary_ = std::move(other.temporary_);
        file_ = other.file_;
        other.temporary_.clear();
        other.file_ = INVALID_HANDLE_VALUE;
    }
    return *this;
}

void StagedFile::Discard() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    if (!temporary_.empty()) DeleteFileW(temporary_.c_str());
    temporary_.clear();
}

bool StagedFile::Create(const std::wstring& target) {
    Discard();
    target_ = target;
    std::wstring folder = FolderOf(target);
    wchar_t name[MAX_PATH] = {0};
    // With 0 as its unique number, GetTempFileNameW creates the empty file itself, which is why
    // the handle is opened with TRUNCATE_EXISTING.
    if (folder.empty() || !GetTempFileNameW(folder.c_str(), L"upd", 0, name)) return false;
    temporary_ = name;
    file_ = CreateFileW(name, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
    return file_ != INVALID_HANDLE_VALUE;
}

bool StagedFile::Write(const char* data, size_t size) {
    if (file_ == INVALID_HANDLE_VALUE) return false;
    while (size > 0) {
        DWORD chunk = size > (1u << 20) ? (1u << 20) : static_cast<DWORD>(size);
        DWORD written = 0;
        // A write that succeeds with zero bytes would loop forever, so it counts as a failure.
        if (!WriteFile(file_, data, chunk, &written, nullptr) || written == 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

bool StagedFile::Rewind() {
    if (file_ == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER start = {};
    // Truncating at offset 0 drops whatever an earlier failed attempt had written.
    return SetFilePointerEx(file_, start, nullptr, FILE_BEGIN) && SetEndOfFile(file_);
}

bool StagedFile::Finish() {
    if (file_ == INVALID_HANDLE_VALUE) return false;
    // Both steps run even when the flush fails, so the handle is closed either way.
    bool flushed = FlushFileBuffers(file_) != FALSE;
    bool closed = CloseHandle(file_) != FALSE;
    file_ = INVALID_HANDLE_VALUE;
    return flushed && closed;
}

bool ReplaceAll(const std::vector<Replacement>& files, FileSystem& fs) {
    // Every copy is taken before the first move: the old content of a file
    // listed twice is the content it had before the run.
    std::vector<std::wstring> backups(files.size());
    bool copied = true;
    for (size_t i = 0; i < files.size() && copied; ++i) {
        if (!fs.Exists(files[i].target)) continue;
        backups[i] = fs.Backup(files[i].target);
        // A target that exists but cannot be copied stops further copies and prevents any move.
        copied = !backups[i].empty();
    }
    size_t moved = 0;
    // Moves stop at the first failure, so moved then counts exactly the targets already replaced,
    // and only those are undone.
    while (copied && moved < files.size() &&
           fs.Replace(files[moved].staged, files[moved].target, files[moved].relativePath))
        ++moved;
    const bool done = copied && moved == files.size();
    if (!done) {
        for (size_t i = moved; i-- > 0;) {
            // An empty copy name here means the target did not exist before the run, so the new
            // file is removed instead of restored.
            if (backups[i].empty()) {
                fs.Remove(files[i].target);
                continue;
            }
            // A copy that cannot be put back keeps the old content under its own name.
            fs.Replace(backups[i], files[i].target, files[i].relativePath);
            // Clearing the name keeps the final sweep from deleting it: after a successful move
            // back it is gone already, and after a failed one it must stay.
            backups[i].clear();
        }
    }
    // What remains are copies that are no longer needed: all of them after success, and those of
    // targets never moved after failure.
    for (const std::wstring& backup : backups)
        if (!backup.empty()) fs.Remove(backup);
    return done;
}

bool WindowsFileSystem::Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring WindowsFileSystem::Backup(const std::wstring& path) {
    wchar_t name[MAX_PATH] = {0};
    if (!GetTempFileNameW(FolderOf(path).c_str(), L"upb", 0, name)) return std::wstring();
    if (!CopyFileW(path.c_str(), name, FALSE)) {
        DeleteFileW(name);
        return std::wstring();
    }
    return name;
}

bool WindowsFileSystem::Replace(const std::wstring& from, const std::wstring& to,
                                const std::wstring& relativePath) {
    auto move = [&] {
        return MoveFileExW(from.c_str(), to.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
    };
    for (int attempt = 0; attempt < 30; ++attempt) {
        if (move()) return true;
        long pid = FindProcessByName(relativePath, to);
        // -1 means no matching process holds the target, so retrying would fail the same way; the
        // loop ends early.
        if (pid == -1) break;
        KillProcess(static_cast<DWORD>(pid));
        Sleep(200);
    }
    // One last attempt covers the case where the thirtieth termination freed the file.
    return move();
}

bool WindowsFileSystem::Remove(const std::wstring& path) {
    // A file that is already missing counts as removed, so undoing the creation of a new target
    // succeeds either way.
    return DeleteFileW(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

}  // namespace updater
