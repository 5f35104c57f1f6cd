#include "updater/update_threads.h"

#include <memory>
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
const char* const kOldTemporaryNames[] = {"TarvoSunvalePlayerVersion.txt",
                                          "TarvoSunvalePlayerUpdateList.txt",
                                          "TarvoSunvalePlayerDelList.txt"};

void DeleteOldTemporaryFiles() {
    char temp[MAX_PATH + 1] = {0};
    if (!GetTempPathA(MAX_PATH, temp)) return;
    for (const char* name : kOldTemporaryNames) {
        std::string path = std::string(temp) + name;
        if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) DeleteFileA(path.c_str());
    }
}

void Send(const UpdateSettings& s, UINT message, WPARAM w, LPARAM l = 0) {
    SendMessageA(s.window, message, w, l);
}

// What the run learnt from the server before any file is touched.
struct ServerLists {
    std::string version;
    UpdateList updates;
    DeleteList deletions;
};

// Steps 1-6: COM lives only for these fetches; the program files come over WinInet.
bool FetchLists(const UpdateSettings& s, ServerLists& lists) {
    ComThread com;
    ServerFileRequest request;
    lists.version = s.serverVersion;
    if (lists.version.empty()) {
        std::string bytes;
        if (!request.Fetch(ServerFileUrl(s.server, "version.txt"), bytes)) {
            Send(s, s.messages.error, kNoVersion);
            return false;
        }
        lists.version = BodyText(bytes);
    }
    if (!IsNewerVersion(lists.version, s.currentVersion)) {
        Send(s, s.messages.updateDone, kNothingToUpdate);
        return false;
    }
    PostMessageA(s.window, s.messages.getList, 0, 0);

    std::string bytes;
    if (!request.Fetch(VersionFileUrl(s.server, lists.version, "updatelist.txt"), bytes) ||
        CutBlanks(BodyText(bytes)).empty()) {
        Send(s, s.messages.error, kNoList);
        return false;
    }
    lists.updates = ParseUpdateList(BodyText(bytes));
    // A missing delete list deletes nothing; a bad one stops the run like a bad update list.
    if (request.Fetch(VersionFileUrl(s.server, lists.version, "dellist.txt"), bytes))
        lists.deletions = ParseDeleteList(BodyText(bytes));
    if (!lists.updates.error.empty() || !lists.deletions.error.empty()) {
        Send(s, s.messages.error, kNoList);
        return false;
    }
    return true;
}

DWORD WINAPI UpdateLogThread(LPVOID param) {
    std::unique_ptr<UpdateSettings> s(static_cast<UpdateSettings*>(param));
    ComThread com;
    ServerFileRequest request;
    std::string bytes;
    if (request.Fetch(ServerFileUrl(s->server, "updatelog.txt"), bytes))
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

bool StartDetached(LPTHREAD_START_ROUTINE routine, const UpdateSettings& settings) {
    auto* copy = new UpdateSettings(settings);
    HANDLE thread = CreateThread(nullptr, 0, routine, copy, 0, nullptr);
    if (!thread) {
        delete copy;
        return false;
    }
    // Nothing waits for the workers: closing the window ends the process.
    CloseHandle(thread);
    return true;
}

}  // namespace

void RunUpdate(const UpdateSettings& s) {
    DeleteOldTemporaryFiles();
    ServerLists lists;
    if (!FetchLists(s, lists)) return;

    std::vector<UpdateEntry> files = DecideFiles(lists.updates.entries, s.appDir, s.ownExeName);
    if (files.empty()) {
        Send(s, s.messages.updateDone, kNothingToUpdate);
        return;
    }
    const WPARAM total = files.size();
    Send(s, s.messages.downloadStart, total);

    // Every file arrives and is checked before the first old file is touched,
    // so a failed run leaves the installed program as it was.
    std::vector<StagedFile> staged(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        const UpdateEntry& entry = files[i];
        std::string url = VersionFileUrl(s.server, lists.version, entry.path);
        std::string bytes;
        bool arrived = false;
        for (int attempt = 0; attempt < 3 && !arrived; ++attempt)
            arrived = DownloadFileBytes(url, s.window, s.messages.downloadFile, bytes) &&
                      Md5Hex(bytes) == entry.md5;
        if (!arrived) {
            Send(s, s.messages.error, kDownloadFailed);
            return;
        }
        if (!staged[i].Stage(s.appDir + entry.path, bytes)) {
            Send(s, s.messages.error, kCannotWrite);
            return;
        }
        Send(s, s.messages.downloadFileAll, i + 1, static_cast<LPARAM>(total));
    }
    for (size_t i = 0; i < files.size(); ++i) {
        if (!ReplaceStopping(staged[i], files[i].path)) {
            Send(s, s.messages.error, kCannotWrite);
            return;
        }
    }
    for (const std::string& path : lists.deletions.paths) {
        std::string local = s.appDir + path;
        if (GetFileAttributesA(local.c_str()) != INVALID_FILE_ATTRIBUTES) DeleteFileA(local.c_str());
    }
    Send(s, s.messages.updateDone, kUpdated);
}

bool StartUpdateLogThread(const UpdateSettings& settings) {
    return StartDetached(UpdateLogThread, settings);
}

bool StartUpdateThread(const UpdateSettings& settings) {
    return StartDetached(UpdateThread, settings);
}

}  // namespace updater
