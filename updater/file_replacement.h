// Putting new program files in place so that a run either changes the
// installation as the list says or leaves it exactly as it was. Each file is
// first written whole to a temporary file in its target's folder; only when
// every one is ready are they moved over the old files, one by one, after a
// copy of every old file was taken. A move that fails puts every file already
// replaced back from its copy.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "updater/file_download.h"

namespace updater {

// Folders made for new files, removed again (when still empty) unless kept.
class NewFolders {
public:
    NewFolders() = default;
    ~NewFolders();
    NewFolders(const NewFolders&) = delete;
    NewFolders& operator=(const NewFolders&) = delete;
    // Makes every missing folder of `folder` (a path ending in a backslash).
    bool Make(const std::wstring& folder);
    // The run succeeded: the folders belong to the installation now.
    void Keep() { made_.clear(); }
private:
    std::vector<std::wstring> made_;  // in the order made
};

// A new file's content being written beside its target. Removed when the
// object goes unless it was moved into place.
class StagedFile : public DownloadSink {
public:
    StagedFile() = default;
    ~StagedFile() override;
    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&& other) noexcept;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Creates an empty temporary file in the target's folder, which must exist.
    bool Create(const std::wstring& target);
    bool Write(const char* data, size_t size) override;
    // Empties the file again for another attempt.
    bool Rewind();
    // Flushes the content to disk and closes the file.
    bool Finish();
    // The file was moved over its target: nothing of it is left to remove.
    void Placed() { temporary_.clear(); }

    const std::wstring& target() const { return target_; }
    const std::wstring& temporary() const { return temporary_; }

private:
    void Discard();
    std::wstring target_;
    std::wstring temporary_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
};

// The steps a replacement takes on the file system, so that the plan and its
// undo can be driven without a disk.
class FileSystem {
public:
    virtual ~FileSystem() = default;
    virtual bool Exists(const std::wstring& path) = 0;
    // A copy of `path` under a new name in its folder; empty when none could be made.
    virtual std::wstring Backup(const std::wstring& path) = 0;
    // Moves `from` over `to` in one step. `relativePath` names the program
    // that may hold `to`.
    virtual bool Replace(const std::wstring& from, const std::wstring& to,
                         const std::wstring& relativePath) = 0;
    // True when `path` is gone, also when it was never there.
    virtual bool Remove(const std::wstring& path) = 0;
};

struct Replacement {
    std::wstring staged;        // the new content
    std::wstring target;        // the file it replaces or becomes
    std::wstring relativePath;  // as the list names it
};

// Moves every staged file over its target, in order. True when all were
// moved. Otherwise every target already replaced holds its old content again
// (a target that was new is removed) and the staged files not moved are left
// to their owner. A copy that cannot be put back stays on disk, so no old
// content is ever lost; every other copy is removed.
bool ReplaceAll(const std::vector<Replacement>& files, FileSystem& fs);

// The real file system. A target held by a running program named as the
// file's path and started from the target (the player) has that program
// terminated and the move tried again, at most 30 times with 200 ms pauses.
class WindowsFileSystem : public FileSystem {
public:
    bool Exists(const std::wstring& path) override;
    std::wstring Backup(const std::wstring& path) override;
    bool Replace(const std::wstring& from, const std::wstring& to,
                 const std::wstring& relativePath) override;
    bool Remove(const std::wstring& path) override;
};

}  // namespace updater
