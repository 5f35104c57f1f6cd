#include "player/app/update_check.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "player/net/http_transfer.h"
#include "wingui/text.h"

namespace sunvale {

const double kPlayerVersion = 1.0;
const char kPlayerVersionText[] = " 1.0";

namespace {
// A version text is a few characters; anything longer is no version.
const size_t kVersionTextLimit = 4096;
// How long the version text may take once the server answered: the window waits for it.
const DWORD kVersionReplyMs = 10000;
}

bool IsNewerThanPlayer(const std::string& versionText) {
    std::string text = versionText.substr(0, versionText.find('\0'));
    return std::atof(text.c_str()) > kPlayerVersion;
}

std::string UpdaterCommandLine(const std::string& updaterPath) {
    return "\"" + updaterPath + "\"" + kPlayerVersionText;
}

bool CheckForUpdate(const std::string& appDir, const std::string& updateServer) {
    MemorySink body(kVersionTextLimit);
    std::u16string url = wingui::AnsiToWide(updateServer + "/sunvale/reelmax/update/version.txt");
    DownloadOptions options;
    // The window waits for this: a server trickling the text must not hold it.
    options.replyBoundMs = kVersionReplyMs;
    DownloadResult reply = DownloadUrl(std::wstring(url.begin(), url.end()), body, options);
    // An error page is no version, whatever its text says; without a length
    // the reply is not taken as a version either.
    if (!reply.ok || reply.statusCode != 200 || reply.contentLength < 0 || !body.Complete() ||
        !IsNewerThanPlayer(body.Body()))
        return false;

    std::string application = appDir + "Updater.exe";
    std::string commandLine = UpdaterCommandLine(application);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION process = {};
    std::string mutableLine = commandLine;
    if (CreateProcessA(application.c_str(), &mutableLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                       appDir.c_str(), &startup, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return true;
    }
    char error[32];
    std::snprintf(error, sizeof error, "error:%lu", static_cast<unsigned long>(GetLastError()));
    MessageBoxA(nullptr, error, nullptr, MB_OK);
    MessageBoxA(nullptr, application.c_str(), nullptr, MB_OK);
    MessageBoxA(nullptr, commandLine.c_str(), nullptr, MB_OK);
    return false;
}

}  // namespace sunvale
