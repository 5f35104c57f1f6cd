#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "player/app/file_association.h"

using namespace sunvale;

namespace {

TEST(FileAssociationTest, IconComesFromTheGameDirectory)
{
    struct Case {
        const char* gamePath;
        const char* icon;
    };
    const Case cases[] = {
        {"D:\\Games\\Sunvale\\my.exe", "D:\\Games\\Sunvale\\sunvaleplayer2.exe,0"},
        {"D:\\游戏\\梦幻\\my.exe", "D:\\游戏\\梦幻\\sunvaleplayer2.exe,0"},
        // The last byte of 乗 is a backslash byte, yet no separator.
        {"D:\\游戏\\乗", "D:\\游戏\\sunvaleplayer2.exe,0"},
        {"D:\\Games\\", "D:\\Games\\sunvaleplayer2.exe,0"},
        {"my.exe", "sunvaleplayer2.exe,0"},
        {"", "sunvaleplayer2.exe,0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileTypeValues(c.gamePath, "P.exe")[2].data, c.icon) << c.gamePath;
}

TEST(FileAssociationTest, BothTypesOpenWithThePlayerAsOneQuotedArgument)
{
    const std::vector<FileTypeValue> values =
        FileTypeValues("C:\\Game\\my.exe", "C:\\Program Files\\Sunvale\\player.exe");
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0].key, ".mhw");
    EXPECT_EQ(values[1].key, ".dmhw");
    EXPECT_EQ(values[2].key, "MHRFile\\DefaultIcon");
    EXPECT_EQ(values[3].key, "MHRFile\\shell\\open\\command");
    EXPECT_EQ(values[0].type, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_EQ(values[1].type, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_EQ(values[2].type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(values[3].type, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_EQ(values[0].data, "MHRFile");
    EXPECT_EQ(values[1].data, "MHRFile");
    EXPECT_EQ(values[3].data, "C:\\Program Files\\Sunvale\\player.exe  \"%1\"");
}

struct StoredValue {
    DWORD type = 0;
    std::string bytes;  // as stored, terminating zero included
};

StoredValue ReadDefaultValue(const std::string& key)
{
    StoredValue value;
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS)
        return value;
    char data[1024];
    DWORD size = sizeof(data);
    if (RegQueryValueExA(handle, nullptr, nullptr, &value.type, reinterpret_cast<BYTE*>(data),
                         &size) == ERROR_SUCCESS)
        value.bytes.assign(data, size);
    RegCloseKey(handle);
    return value;
}

TEST(FileAssociationTest, RegistrationWritesTheValuesWithTheirTerminatingZero)
{
    char player[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, player, MAX_PATH);

    RegisterFileTypes("D:\\Games\\Sunvale\\my.exe");

    for (const FileTypeValue& expected : FileTypeValues("D:\\Games\\Sunvale\\my.exe", player)) {
        const StoredValue stored = ReadDefaultValue(expected.key);
        EXPECT_EQ(stored.type, expected.type) << expected.key;
        EXPECT_EQ(stored.bytes, expected.data + '\0') << expected.key;
    }
    EXPECT_EQ(ReadDefaultValue("MHRFile\\shell\\open\\command").bytes,
              std::string(player) + "  \"%1\"" + '\0');
}

}  // namespace
