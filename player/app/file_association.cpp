#include "player/app/file_association.h"

#include "player/app/app_paths.h"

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

std::wstring GameDirectoryOf(const std::wstring& gamePath)
{
    const std::wstring::size_type slash = gamePath.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : gamePath.substr(0, slash + 1);
}

std::vector<FileTypeValue> FileTypeValues(const std::wstring& gamePath,
                                          const std::wstring& playerPath)
{
    return {
        {L".mhw", REG_EXPAND_SZ, L"MHRFile"},
        {L".dmhw", REG_EXPAND_SZ, L"MHRFile"},
        {L"MHRFile\\DefaultIcon", REG_SZ, GameDirectoryOf(gamePath) + L"sunvaleplayer2.exe,0"},
        // Unquoted program path; the quoted "%1" keeps a record path with blanks in one argument.
        {L"MHRFile\\shell\\open\\command", REG_EXPAND_SZ, playerPath + L"  \"%1\""},
    };
}

void RegisterFileTypes(const std::wstring& gamePath)
{
    // The command must name the player as the file system does: stored in
    // UTF-16, it holds any path on any system.
    for (const FileTypeValue& value : FileTypeValues(gamePath, ModuleFileName())) {
        RegistryKey key;
        if (RegCreateKeyW(HKEY_CLASSES_ROOT, value.key.c_str(), key.Receive()) != ERROR_SUCCESS)
            continue;
        RegSetValueExW(key.Get(), nullptr, 0, value.type,
                       reinterpret_cast<const BYTE*>(value.data.c_str()),
                       static_cast<DWORD>((value.data.size() + 1) * sizeof(wchar_t)));
    }
}

}  // namespace sunvale
