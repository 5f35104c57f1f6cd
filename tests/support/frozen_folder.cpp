#include "tests/support/frozen_folder.h"

#include <windows.h>

#include "tests/support/wait_for.h"
#include "tests/support/wide_install.h"
#include "wingui/text.h"

namespace testsupport {

namespace {

// Wine's own export: the Unix path (UTF-8) of a DOS path.
std::string UnixPath(const std::wstring& dos) {
    typedef char*(CDECL * UnixFileName)(LPCWSTR);
    auto convert = reinterpret_cast<UnixFileName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* unix = convert ? convert(dos.c_str()) : nullptr;
    if (!unix) return std::string();
    std::string path = unix;
    HeapFree(GetProcessHeap(), 0, unix);
    return path;
}

std::string ShellWord(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs `chattr <flag>` on the folder as a Unix process and reports whether it
// succeeded. Wine gives no waitable handle for a Unix process: it reports its
// status through a file, renamed into place last.
bool Chattr(const std::string& flag, const std::string& unixDir) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    static int counter = 0;
    const std::wstring status = std::wstring(temp) + L"chattr-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                std::to_wstring(++counter);
    const std::string unixStatus = UnixPath(status);
    if (unixStatus.empty()) return false;
    const std::string script = "chattr " + flag + " " + ShellWord(unixDir) + "; echo $? > " +
                               ShellWord(unixStatus + ".tmp") + " && mv " + ShellWord(unixStatus + ".tmp") +
                               " " + ShellWord(unixStatus);
    // The command line in UTF-16: the folder's name is Chinese, and Wine
    // hands it to the Unix program in the Unix locale's UTF-8.
    std::wstring line = L"/bin/sh -c \"" + wingui::Utf8ToWide(script) + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(L"Z:\\bin\\sh", &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    std::string result;
    WaitFor([&] { return !(result = ReadFileBytes(status)).empty(); }, 30000);
    DeleteFileW(status.c_str());
    return result == "0\n";
}

}  // namespace

FrozenFolder::FrozenFolder(const std::wstring& dir) : unixDir_(UnixPath(dir)) {
    frozen_ = !unixDir_.empty() && Chattr("+i", unixDir_);
}

FrozenFolder::~FrozenFolder() { Thaw(); }

bool FrozenFolder::Thaw() {
    if (unixDir_.empty()) return true;
    frozen_ = !Chattr("-i", unixDir_);
    if (!frozen_) unixDir_.clear();
    return !frozen_;
}

}  // namespace testsupport
