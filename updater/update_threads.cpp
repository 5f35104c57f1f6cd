#include "updater/update_threads.h"

#include <vector>

#include "updater/file_decision.h"
#include "updater/file_digest.h"
#include "updater/file_download.h"
#include "updater/file_replacement.h"
#include "updater/server_fetch.h"
#include "updater/update_lists.h"
#include "updater/update_server.h"
#include "updater/version_rules.h"

namespace updater {
namespace {

// Names no part of the system writes any more; a run clears what an older
// updater may have left in the temporary folder.
const wchar_t* const kOldTemporaryNames[] = {L"TarvoSunvalePlayerVersion.txt",
                                             L"TarvoSunvalePlayerUpdateList.txt",
                                             L"TarvoSunvalePlayerDelList.txt"};

void DeleteOldTemporaryFiles() {
    wchar_t temp[MAX_PATH + 1] = {0};
    if (!GetTempPathW(MAX_PATH, temp)) return;
    for (const wchar_t* name : kOldTemporaryNames) {
        std::wstring path = std::wstring(temp) + name;
        if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) DeleteFileW(path.c_str());
    }
}

void Send(const UpdateSettings& s, UINT message, WPARAM w, LPARAM l = 0) {
    SendMessageW(s.window, message, w, l);
}

bool IsFolder(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The long form of an existing path, so that a short (8.3) name in a list
// cannot reach a protected file under another spelling.
std::wstring LongPath(const std::wstring& path) {
    DWORD n = GetLongPathNameW(path.c_str(), nullptr, 0);
    if (n == 0) return path;
    std::wstring out(n, L'\0');
    n = GetLongPathNameW(path.c_str(), &out[0], n);
    out.resize(n);
    return out;
}

bool MayDelete(const UpdateSettings& s, const std::wstring& path) {
    if (IsProtectedFromDeletion(path, s.ownExeName)) return false;
    const std::wstring dir = LongPath(s.appDir);
    const std::wstring file = LongPath(s.appDir + path);
    if (file.size() <= dir.size() ||
        CompareStringOrdinal(file.c_str(), static_cast<int>(dir.size()), dir.c_str(),
                             static_cast<int>(dir.size()), TRUE) != CSTR_EQUAL)
        return true;
    return !IsProtectedFromDeletion(file.substr(dir.size()), s.ownExeName);
}

// What the run learnt from the server before any file is touched.
struct ServerLists {
    std::wstring version;
    UpdateList updates;
    DeleteList deletions;
};

// The version and the lists, before any file is touched. COM lives only for
// these fetches; the program files come over WinInet.
bool FetchLists(const UpdateSettings& s, ServerLists& lists) {
    ComThread com;
    ServerFileRequest request;
    lists.version = s.serverVersion;
    if (lists.version.empty()) {
        std::string bytes;
        if (!request.Fetch(ServerFileUrl(s.server, L"version.txt"), bytes)) {
            Send(s, s.messages.error, kNoVersion);
            return false;
        }
        lists.version = VersionText(ServerText(bytes));
    }
    if (!IsNewerVersion(lists.version, s.currentVersion)) {
        Send(s, s.messages.updateDone, kNothingToUpdate);
        return false;
    }
    PostMessageW(s.window, s.messages.getList, 0, 0);

    std::string bytes;
    if (!request.Fetch(VersionFileUrl(s.server, lists.version, L"updatelist.txt"), bytes) ||
        CutBlanks(ServerText(bytes)).empty()) {
        Send(s, s.messages.error, kNoList);
        return false;
    }
    lists.updates = ParseUpdateList(ServerText(bytes));
    // A missing delete list deletes nothing; a bad one stops the run like a bad update list.
    if (request.Fetch(VersionFileUrl(s.server, lists.version, L"dellist.txt"), bytes))
        lists.deletions = ParseDeleteList(ServerText(bytes));
    bool usable = lists.updates.error.empty() && lists.deletions.error.empty();
    // A folder is no file: neither replaced nor deleted.
    for (const UpdateEntry& entry : lists.updates.entries)
        usable = usable && !IsFolder(s.appDir + entry.path);
    for (const std::wstring& path : lists.deletions.paths)
        usable = usable && !IsFolder(s.appDir + path);
    if (!usable) {
        Send(s, s.messages.error, kNoList);
        return false;
    }
    return true;
}

// Writes the body to its staged file and checks it against the list as it goes.
class VerifyingSink : public DownloadSink {
public:
    explicit VerifyingSink(StagedFile& file) : file_(file) {}
    bool Write(const char* data, size_t size) override {
        md5_.Add(data, size);
        return file_.Write(data, size);
    }
    std::string Digest() { return md5_.Finish(); }
private:
    StagedFile& file_;
    Md5 md5_;
};

// Up to 3 attempts into `staged`; the error to report, or 0 when the file
// arrived as listed. `cancelled` when the window closed meanwhile.
WPARAM FetchInto(const UpdateSettings& s, const std::wstring& url, const UpdateEntry& entry,
                 StagedFile& staged, bool& cancelled) {
    cancelled = false;
    WPARAM failure = kDownloadFailed;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0 && !staged.Rewind()) return kCannotWrite;
        VerifyingSink sink(staged);
        switch (DownloadFile(url, s.window, s.messages.downloadFile, sink, &s.control->cancel)) {
        case DownloadOutcome::Complete:
            if (sink.Digest() == entry.md5) return 0;
            failure = kDigestMismatch;
            break;
        case DownloadOutcome::NetworkFailed:
            failure = kDownloadFailed;
            break;
        case DownloadOutcome::SinkFailed:
            return kCannotWrite;
        case DownloadOutcome::Cancelled:
            cancelled = true;
            return kDownloadFailed;
        }
    }
    return failure;
}

// Tells the window, for as long as it matters, that the run has files on disk.
class FilesOnDisk {
public:
    explicit FilesOnDisk(RunControl& control) : control_(control) { control_.holdsFiles = true; }
    ~FilesOnDisk() { control_.holdsFiles = false; }
    FilesOnDisk(const FilesOnDisk&) = delete;
    FilesOnDisk& operator=(const FilesOnDisk&) = delete;
private:
    RunControl& control_;
};

// What the run ends with; no message when the window has closed.
struct Outcome {
    UINT message;
    WPARAM code;
};

// The files of the lists, fetched, checked and put in place, then the deletions.
Outcome ApplyUpdate(const UpdateSettings& s, const ServerLists& lists) {
    std::vector<UpdateEntry> files = DecideFiles(lists.updates.entries, s.appDir, s.ownExeName);
    if (files.empty()) return {s.messages.updateDone, kNothingToUpdate};
    const WPARAM total = files.size();
    Send(s, s.messages.downloadStart, total);

    // Every file arrives and is checked before the first old file is touched;
    // whatever stops the run removes the new files and folders again.
    FilesOnDisk onDisk(*s.control);
    NewFolders folders;
    std::vector<StagedFile> staged(files.size());
    std::vector<Replacement> replacements;
    for (size_t i = 0; i < files.size(); ++i) {
        const UpdateEntry& entry = files[i];
        const std::wstring target = s.appDir + entry.path;
        if (!folders.Make(target.substr(0, target.find_last_of(L'\\') + 1)) ||
            !staged[i].Create(target))
            return {s.messages.error, kCannotWrite};
        bool cancelled = false;
        WPARAM failure = FetchInto(s, VersionFileUrl(s.server, lists.version, entry.path), entry,
                                   staged[i], cancelled);
        if (cancelled) return {0, 0};
        if (failure == 0 && !staged[i].Finish()) failure = kCannotWrite;
        if (failure != 0) return {s.messages.error, failure};
        replacements.push_back({staged[i].temporary(), target, entry.path});
        Send(s, s.messages.downloadFileAll, i + 1, static_cast<LPARAM>(total));
    }
    WindowsFileSystem fs;
    if (!ReplaceAll(replacements, fs)) return {s.messages.error, kCannotWrite};
    for (StagedFile& file : staged) file.Placed();
    folders.Keep();
    for (const std::wstring& path : lists.deletions.paths) {
        if (!MayDelete(s, path)) continue;
        std::wstring local = s.appDir + path;
        if (GetFileAttributesW(local.c_str()) != INVALID_FILE_ATTRIBUTES) DeleteFileW(local.c_str());
    }
    return {s.messages.updateDone, kUpdated};
}

DWORD WINAPI UpdateLogThread(LPVOID param) {
    std::unique_ptr<UpdateSettings> s(static_cast<UpdateSettings*>(param));
    ComThread com;
    ServerFileRequest request;
    std::string bytes;
    if (request.Fetch(ServerFileUrl(s->server, L"updatelog.txt"), bytes))
        Send(*s, s->messages.getVerInfo, reinterpret_cast<WPARAM>(bytes.c_str()),
             static_cast<LPARAM>(bytes.size()));
    else
        Send(*s, s->messages.getVerInfo, 0, 0);
    return 0;
}

DWORD WINAPI UpdateThread(LPVOID param) {
    std::unique_ptr<UpdateSettings> s(static_cast<UpdateSettings*>(param));
    RunUpdate(*s);
    return 0;
}

HANDLE StartThread(LPTHREAD_START_ROUTINE routine, const UpdateSettings& settings) {
    auto* copy = new UpdateSettings(settings);
    HANDLE thread = CreateThread(nullptr, 0, routine, copy, 0, nullptr);
    if (!thread) delete copy;
    return thread;
}

}  // namespace

void RunUpdate(const UpdateSettings& s) {
    DeleteOldTemporaryFiles();
    ServerLists lists;
    if (!FetchLists(s, lists)) return;
    // Reported once every file of the run is off the disk again.
    Outcome outcome = ApplyUpdate(s, lists);
    if (outcome.message) Send(s, outcome.message, outcome.code);
}

bool StartUpdateLogThread(const UpdateSettings& settings) {
    HANDLE thread = StartThread(UpdateLogThread, settings);
    // Nothing waits for the release notes: closing the window ends the process.
    if (thread) CloseHandle(thread);
    return thread != nullptr;
}

wingui::UniqueHandle StartUpdateThread(const UpdateSettings& settings) {
    return wingui::UniqueHandle(StartThread(UpdateThread, settings));
}

}  // namespace updater
