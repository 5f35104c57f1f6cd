/*
 * Tests the registry values that link the .mhw and .dmhw types to the player. FileTypeValues
 * builds four key, type and data entries from the game path and the player path, and
 * RegisterFileTypes writes them under HKEY_CLASSES_ROOT, where ReadDefaultValue reads them back
 * for comparison.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "player/app/file_association.h"
#include "wingui/text.h"

using namespace sunvale;

namespace {

// The icon is sunvaleplayer2.exe in the game's directory, with index 0. A path without a directory
// gives the bare name.
TEST(FileAssociationTest, IconComesFromTheGameDirectory)
{
    struct Case {
        const wchar_t* gamePath;
        const wchar_t* icon;
    };
    const Case cases[] = {
        {L"D:\\Games\\Sunvale\\my.exe", L"D:\\Games\\Sunvale\\sunvaleplayer2.exe,0"},
        {L"D:\\游戏\\梦幻\\my.exe", L"D:\\游戏\\梦幻\\sunvaleplayer2.exe,0"},
        // The last byte of 乗 in GBK is a backslash byte, yet no separator.
        {L"D:\\游戏\\乗", L"D:\\游戏\\sunvaleplayer2.exe,0"},
        {L"D:\\Games\\", L"D:\\Games\\sunvaleplayer2.exe,0"},
        {L"my.exe", L"sunvaleplayer2.exe,0"},
        {L"", L"sunvaleplayer2.exe,0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileTypeValues(c.gamePath, L"P.exe")[2].data, c.icon) << wingui::WideToGbk(c.gamePath);
}

TEST(FileAssociationTest, BothTypesOpenWithThePlayerAsOneQuotedArgument)
{
    const std::vector<FileTypeValue> values =
        FileTypeValues(L"C:\\Game\\my.exe", L"C:\\Program Files\\Sunvale\\player.exe");
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0].key, L".mhw");
    EXPECT_EQ(values[1].key, L".dmhw");
    EXPECT_EQ(values[2].key, L"MHRFile\\DefaultIcon");
    EXPECT_EQ(values[3].key, L"MHRFile\\shell\\open\\command");
    EXPECT_EQ(values[0].type, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_EQ(values[1].type, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_EQ(values[2].type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(values[3].type, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_EQ(values[0].data, L"MHRFile");
    EXPECT_EQ(values[1].data, L"MHRFile");
    // The player path is followed by two spaces and the quoted %1.
    EXPECT_EQ(values[3].data, L"C:\\Program Files\\Sunvale\\player.exe  \"%1\"");
}

struct StoredValue {
    DWORD type = 0;
    // Holds the registry value type, or 0 if the key could not be opened.
    std::wstring text;  // as stored, terminating zero included
};

// Returns an empty value of type 0 when the key cannot be opened. The byte count is converted to
// characters, so the stored terminator stays in text.
StoredValue ReadDefaultValue(const std::wstring& key)
{
    StoredValue value;
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS)
        return value;
    wchar_t data[1024];
    DWORD size = sizeof(data);
    if (RegQueryValueExW(handle, nullptr, nullptr, &value.type, reinterpret_cast<BYTE*>(data),
                         &size) == ERROR_SUCCESS)
        value.text.assign(data, size / sizeof(wchar_t));
    RegCloseKey(handle);
    return value;
}

TEST(FileAssociationTest, RegistrationWritesTheValuesWithTheirTerminatingZero)
{
    // The test executable's own path is the player path the registration is expected to use.
    wchar_t player[MAX_PATH + 1] = {};
    GetModuleFileNameW(nullptr, player, MAX_PATH);

    // Writes to the real HKEY_CLASSES_ROOT of the account running the test.
    RegisterFileTypes(L"D:\\Games\\Sunvale\\my.exe");

    for (const FileTypeValue& expected : FileTypeValues(L"D:\\Games\\Sunvale\\my.exe", player)) {
        const StoredValue stored = ReadDefaultValue(expected.key);
        EXPECT_EQ(stored.type, expected.type) << wingui::WideToGbk(expected.key);
        // The stored data carries its terminating zero, so the expected data is compared with one
        // appended.
        EXPECT_EQ(stored.text, expected.data + L'\0') << wingui::WideToGbk(expected.key);
    }
    EXPECT_EQ(ReadDefaultValue(L"MHRFile\\shell\\open\\command").text,
              std::wstring(player) + L"  \"%1\"" + L'\0');
}

}  // namespace
