// Makes the player the program that opens records (".mhw") and record
// packages (".dmhw"), both as the one document class "MHRFile".
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace sunvale {

struct FileTypeValue {
    std::wstring key;   // below HKEY_CLASSES_ROOT
    DWORD type;        // REG_SZ or REG_EXPAND_SZ
    std::wstring data;  // the key's default value
};

// The game path cut after its last backslash (kept); empty without one.
std::wstring GameDirectoryOf(const std::wstring& gamePath);

// The four values in the order they are written.
std::vector<FileTypeValue> FileTypeValues(const std::wstring& gamePath,
                                          const std::wstring& playerPath);

// Writes FileTypeValues for the running player. Each key stands alone: one
// that cannot be created is skipped, and no failure is reported (the classes
// root often needs rights the user does not have).
void RegisterFileTypes(const std::wstring& gamePath);

}  // namespace sunvale
