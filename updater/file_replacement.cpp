#include "updater/file_replacement.h"

#include <windows.h>
#include <imagehlp.h>

#include <utility>

#include "updater/process_control.h"
#include "wingui/handles.h"

namespace updater {

StagedFile::~StagedFile() { Discard(); }

StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)), temporary_(std::move(other.temporary_)) {
    other.temporary_.clear();
}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
    if (this != &other) {
        Discard();
        target_ = std::move(other.target_);
        temporary_ = std::move(other.temporary_);
        other.temporary_.clear();
    }
    return *this;
}

void StagedFile::Discard() {
    if (!temporary_.empty()) DeleteFileA(temporary_.c_str());
    temporary_.clear();
}

bool StagedFile::Stage(const std::string& target, const std::string& bytes) {
    Discard();
    target_ = target;
    size_t slash = target.find_last_of('\\');
    std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    if (folder.empty() || !MakeSureDirectoryPathExists(folder.c_str())) return false;
    char name[MAX_PATH] = {0};
    if (!GetTempFileNameA(folder.c_str(), "upd", 0, name)) return false;
    temporary_ = name;
    wingui::UniqueHandle file(CreateFileA(name, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD chunk = static_cast<DWORD>(bytes.size() - done > (1u << 20) ? (1u << 20)
                                                                           : bytes.size() - done);
        DWORD written = 0;
        if (!WriteFile(file.Get(), bytes.data() + done, chunk, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return FlushFileBuffers(file.Get()) != FALSE;
}

bool StagedFile::MoveIntoPlace() {
    if (temporary_.empty()) return false;
    if (!MoveFileExA(temporary_.c_str(), target_.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return false;
    temporary_.clear();
    return true;
}

bool ReplaceStopping(StagedFile& staged, const std::string& relativePath) {
    for (int attempt = 0; attempt < 30; ++attempt) {
        if (staged.MoveIntoPlace()) return true;
        long pid = FindProcessByName(relativePath, staged.target());
        if (pid == -1) break;
        KillProcess(static_cast<DWORD>(pid));
        Sleep(200);
    }
    return staged.MoveIntoPlace();
}

}  // namespace updater
