// Putting new program files in place without ever leaving a half-written one:
// each file is first written whole to a temporary file in its own folder, and
// only when every file is ready are they moved over the old ones, one by one.
#pragma once
#include <string>

namespace updater {

// A new file's content waiting beside its target. Removed when the object goes
// unless it was moved into place.
class StagedFile {
public:
    StagedFile() = default;
    ~StagedFile();
    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&& other) noexcept;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Creates the target's folders and writes `bytes` to a new temporary file
    // beside it, flushed to disk. False when any step failed.
    bool Stage(const std::string& target, const std::string& bytes);
    // Moves the temporary file over the target in one step (replace-existing,
    // write-through). False when the target cannot be replaced.
    bool MoveIntoPlace();

    const std::string& target() const { return target_; }
    const std::string& temporary() const { return temporary_; }

private:
    void Discard();
    std::string target_;
    std::string temporary_;
};

// Replaces the target with its staged file. While the target is held, a
// running program named as the file's path and started from the target (the
// player) is terminated and the move tried again, at most 30 times with 200 ms
// pauses.
bool ReplaceStopping(StagedFile& staged, const std::string& relativePath);

}  // namespace updater
