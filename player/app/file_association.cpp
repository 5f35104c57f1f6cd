#include "player/app/file_association.h"

namespace sunvale {

namespace {

class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey() { if (key_) RegCloseKey(key_); }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    HKEY* Receive() { return &key_; }
    HKEY Get() const { return key_; }
private:
    HKEY key_ = nullptr;
};

}  // namespace

std::string GameDirectoryOf(const std::string& gamePath)
{
    // A backslash byte that trails a double-byte character is no separator.
    std::string::size_type end = 0;
    for (std::string::size_type i = 0; i < gamePath.size(); ++i) {
        if (IsDBCSLeadByte(static_cast<BYTE>(gamePath[i])))
            ++i;
        else if (gamePath[i] == '\\')
            end = i + 1;
    }
    return gamePath.substr(0, end);
}

std::vector<FileTypeValue> FileTypeValues(const std::string& gamePath,
                                          const std::string& playerPath)
{
    return {
        {".mhw", REG_EXPAND_SZ, "MHRFile"},
        {".dmhw", REG_EXPAND_SZ, "MHRFile"},
        {"MHRFile\\DefaultIcon", REG_SZ, GameDirectoryOf(gamePath) + "sunvaleplayer2.exe,0"},
        // Unquoted program path; the quoted "%1" keeps a record path with blanks in one argument.
        {"MHRFile\\shell\\open\\command", REG_EXPAND_SZ, playerPath + "  \"%1\""},
    };
}

void RegisterFileTypes(const std::string& gamePath)
{
    char playerPath[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, playerPath, MAX_PATH);
    for (const FileTypeValue& value : FileTypeValues(gamePath, playerPath)) {
        RegistryKey key;
        if (RegCreateKeyA(HKEY_CLASSES_ROOT, value.key.c_str(), key.Receive()) != ERROR_SUCCESS)
            continue;
        RegSetValueExA(key.Get(), nullptr, 0, value.type,
                       reinterpret_cast<const BYTE*>(value.data.c_str()),
                       static_cast<DWORD>(value.data.size() + 1));
    }
}

}  // namespace sunvale
