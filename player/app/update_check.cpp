#include "player/app/update_check.h"

#include <windows.h>

#include <cstdlib>
#include <vector>

#include "player/net/http_transfer.h"
#include "wingui/text.h"

namespace sunvale {

const double kPlayerVersion = 1.0;
const wchar_t kPlayerVersionText[] = L" 1.0";
const wchar_t kUpdateCheckedVariable[] = L"SUNVALE_UPDATE_CHECKED";

namespace {

// A version text is a few characters; anything longer is no version.
const size_t kVersionTextLimit = 4096;

std::wstring ProgramFolder() {
    std::vector<wchar_t> path(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    std::wstring module(path.data(), n);
    return module.substr(0, module.find_last_of(L'\\') + 1);
}

// How long the version text may take once the server answered: the window waits for it.
const DWORD kVersionReplyMs = 10000;

}  // namespace

bool IsNewerThanPlayer(const std::string& versionText) {
    std::string text = versionText.substr(0, versionText.find('\0'));
    return std::atof(text.c_str()) > kPlayerVersion;
}

std::wstring UpdaterCommandLine(const std::wstring& updaterPath) {
    return L"\"" + updaterPath + L"\"" + kPlayerVersionText;
}

bool TakeUpdateCheckedMark() {
    if (GetEnvironmentVariableW(kUpdateCheckedVariable, nullptr, 0) == 0) return false;
    SetEnvironmentVariableW(kUpdateCheckedVariable, nullptr);
    return true;
}

bool CheckForUpdate(const std::string& updateServer) {
    if (TakeUpdateCheckedMark()) return false;
    MemorySink body(kVersionTextLimit);
    const std::wstring url = wingui::Utf8ToWide(updateServer + "/sunvale/reelmax/update/version.txt");
    DownloadOptions options;
    // The window waits for this: a server trickling the text must not hold it.
    options.replyBoundMs = kVersionReplyMs;
    DownloadResult reply = DownloadUrl(url, body, options);
    // An error page is no version, whatever its text says; without a length
    // the reply is not taken as a version either.
    if (!reply.ok || reply.statusCode != 200 || reply.contentLength < 0 || !body.Complete() ||
        !IsNewerThanPlayer(body.Body()))
        return false;

    const std::wstring folder = ProgramFolder();
    const std::wstring application = folder + L"Updater.exe";
    const std::wstring commandLine = UpdaterCommandLine(application);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION process = {};
    std::wstring mutableLine = commandLine;
    if (CreateProcessW(application.c_str(), &mutableLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                       folder.c_str(), &startup, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return true;
    }
    const std::wstring error = L"error:" + std::to_wstring(GetLastError());
    MessageBoxW(nullptr, error.c_str(), nullptr, MB_OK);
    MessageBoxW(nullptr, application.c_str(), nullptr, MB_OK);
    MessageBoxW(nullptr, commandLine.c_str(), nullptr, MB_OK);
    return false;
}

}  // namespace sunvale
