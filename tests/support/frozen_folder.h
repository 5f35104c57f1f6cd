// A folder no process can add files to or remove files from, whatever its
// rights: the tests run as root, which ignores permission bits, so the folder
// is made immutable (chattr +i) for the life of the object.
#pragma once
#include <string>

namespace testsupport {

class FrozenFolder {
public:
    // `dir`: a DOS path with a trailing backslash.
    explicit FrozenFolder(const std::wstring& dir);
    // Thawed on every way out of a test, a failed one included: an immutable
    // folder left behind would refuse every later run's clean-up.
    ~FrozenFolder();
    FrozenFolder(const FrozenFolder&) = delete;
    FrozenFolder& operator=(const FrozenFolder&) = delete;

    // The folder is immutable now.
    bool frozen() const { return frozen_; }
    // Writable again before the object goes.
    bool Thaw();

private:
    std::string unixDir_;
    bool frozen_ = false;
};

}  // namespace testsupport
