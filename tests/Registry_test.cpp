#include "vcl/Registry.h"

#include "tests/support/RegistryValues.h"
#include "vcl/Exception.h"

#include <gtest/gtest.h>

#include <winternl.h>

#include <string>
#include <string_view>

// These tests run against the real registry of the Wine prefix that each run
// gets for itself; every test works below one key of its own.
namespace {

const char* const TestKey = "Software\\VeltoRegistryTest";

class TRegistryTest : public testing::Test {
protected:
    void SetUp() override
    {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, TestKey);
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, TestKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                  nullptr, &Key, nullptr),
                  ERROR_SUCCESS);
        Reg.SetRootKey(HKEY_LOCAL_MACHINE);
    }
    void TearDown() override
    {
        Reg.CloseKey();
        RegCloseKey(Key);
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, TestKey);
    }

    static bool HandleIsOpen(HKEY K)
    {
        return RegQueryInfoKeyA(K, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr) == ERROR_SUCCESS;
    }
    // Stores V as the test key's value Name.
    static void Put(const char* Name, const TStored& V) { Store(TestKey, Name, V); }
    // The test key's value Name as stored; a missing value fails the test.
    static TStored Get(const char* Name)
    {
        const std::optional<TStored> v = ReadStored(TestKey, Name);
        EXPECT_TRUE(v.has_value()) << Name;
        return v.value_or(TStored{REG_NONE, ""});
    }
    // Opens the test key in Reg, failing the test when that fails.
    void OpenTestKey() { ASSERT_TRUE(Reg.OpenKey(TestKey, false)); }

    HKEY Key = nullptr;
    TRegistry Reg;
};

// Runs F and gives the message of the Exception it raises, or "" for none.
template <class F> std::string Raised(F&& Call)
{
    try {
        Call();
    } catch (const Exception& e) {
        return e.Message;
    }
    return std::string();
}

// The access that the handle was granted when it was opened.
ACCESS_MASK GrantedAccess(HKEY K)
{
    using Query = decltype(&::NtQueryObject);
    const Query query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryObject")));
    PUBLIC_OBJECT_BASIC_INFORMATION info{};
    ULONG length = 0;
    if (query == nullptr || query(K, ObjectBasicInformation, &info, sizeof info, &length) != 0) return 0;
    return info.GrantedAccess;
}

} // namespace

TEST(TRegistryRoot, StartsAtTheCurrentUserAndChangingItClosesTheKey)
{
    TRegistry reg;
    EXPECT_EQ(reg.RootKey(), HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey("Software", false));
    reg.SetRootKey(HKEY_CURRENT_USER);
    EXPECT_NE(reg.CurrentKey(), nullptr);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(reg.RootKey(), HKEY_LOCAL_MACHINE);
    EXPECT_EQ(reg.CurrentKey(), nullptr);
}

TEST_F(TRegistryTest, OpenKeyWithoutCreatingLeavesAMissingKeyAlone)
{
    OpenTestKey();
    const HKEY before = Reg.CurrentKey();
    EXPECT_FALSE(Reg.OpenKey("\\Software\\VeltoRegistryTest\\Missing", false));
    EXPECT_FALSE(Reg.OpenKey("Missing\\Deeper", false));
    EXPECT_FALSE(KeyExists(std::string(TestKey) + "\\Missing"));
    // The key open before is still the open one.
    EXPECT_EQ(Reg.CurrentKey(), before);
    EXPECT_TRUE(HandleIsOpen(before));
}

TEST_F(TRegistryTest, OpenKeyCreatingMakesMissingParents)
{
    const std::string path = std::string(TestKey) + "\\A\\B\\C";
    ASSERT_TRUE(Reg.OpenKey(path.c_str(), true));
    EXPECT_TRUE(KeyExists(path));
    Reg.WriteInteger("Here", 1);
    HKEY c;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &c), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExA(c, "Here", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    RegCloseKey(c);
    // Opening it again, creating when missing, finds the existing key.
    Reg.CloseKey();
    EXPECT_TRUE(Reg.OpenKey(path.c_str(), true));
    EXPECT_TRUE(Reg.ValueExists("Here"));
}

TEST_F(TRegistryTest, CreateKeyMakesParentsAndKeepsTheOpenKey)
{
    OpenTestKey();
    const HKEY before = Reg.CurrentKey();
    Reg.CreateKey("\\Software\\VeltoRegistryTest\\X\\Y");
    Reg.CreateKey("P\\Q");
    EXPECT_TRUE(KeyExists(std::string(TestKey) + "\\X\\Y"));
    EXPECT_TRUE(KeyExists(std::string(TestKey) + "\\P\\Q"));
    EXPECT_EQ(Reg.CurrentKey(), before);
}

// A path is taken from the root when it begins with "\", or while no key is
// open; otherwise from the open key.
TEST_F(TRegistryTest, PathsAreTakenFromTheRootOrTheOpenKey)
{
    struct Case {
        bool openFirst;
        const char* path;
        const char* created;
    };
    const Case cases[] = {
        {false, "Software\\VeltoRegistryTest\\R1", "Software\\VeltoRegistryTest\\R1"},
        {false, "\\Software\\VeltoRegistryTest\\R2", "Software\\VeltoRegistryTest\\R2"},
        {true, "R3", "Software\\VeltoRegistryTest\\R3"},
        {true, "\\Software\\VeltoRegistryTest\\R4", "Software\\VeltoRegistryTest\\R4"},
        {true, "Software\\VeltoRegistryTest\\R5", "Software\\VeltoRegistryTest\\Software\\VeltoRegistryTest\\R5"},
    };
    for (const Case& c : cases) {
        for (bool viaCreateKey : {false, true}) {
            Reg.CloseKey();
            if (c.openFirst) OpenTestKey();
            if (viaCreateKey) {
                Reg.CreateKey(c.path);
            } else {
                EXPECT_TRUE(Reg.OpenKey(c.path, true)) << c.path;
            }
            EXPECT_TRUE(KeyExists(c.created)) << c.path << (viaCreateKey ? " (CreateKey)" : " (OpenKey)");
            RegDeleteTreeA(HKEY_LOCAL_MACHINE, c.created);
        }
    }
}

TEST_F(TRegistryTest, OneKeyIsOpenAtATime)
{
    OpenTestKey();
    const HKEY first = Reg.CurrentKey();
    ASSERT_TRUE(Reg.OpenKey("Second", true));
    EXPECT_NE(Reg.CurrentKey(), first);
    EXPECT_FALSE(HandleIsOpen(first));
    Reg.WriteString("Where", "second");
    EXPECT_FALSE(RegQueryValueExA(Key, "Where", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS);

    const HKEY second = Reg.CurrentKey();
    Reg.CloseKey();
    EXPECT_EQ(Reg.CurrentKey(), nullptr);
    EXPECT_FALSE(HandleIsOpen(second));
}

TEST_F(TRegistryTest, DestructorClosesTheKey)
{
    HKEY held;
    {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(TestKey, false));
        held = reg.CurrentKey();
        ASSERT_TRUE(HandleIsOpen(held));
    }
    EXPECT_FALSE(HandleIsOpen(held));
}

// Wine does not enforce a key's access list for this user, so the access
// that the handles carry is what shows it.
TEST_F(TRegistryTest, KeysAreOpenedWithFullAccess)
{
    HKEY readOnly;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, TestKey, 0, KEY_READ, &readOnly), ERROR_SUCCESS);
    EXPECT_EQ(GrantedAccess(readOnly), static_cast<ACCESS_MASK>(KEY_READ));
    RegCloseKey(readOnly);
    for (bool canCreate : {false, true}) {
        ASSERT_TRUE(Reg.OpenKey(TestKey, canCreate));
        EXPECT_EQ(GrantedAccess(Reg.CurrentKey()), static_cast<ACCESS_MASK>(KEY_ALL_ACCESS)) << canCreate;
    }
}

// Keys are created non-volatile, which a volatile parent refuses.
TEST_F(TRegistryTest, FailedCreationRaisesWithThePath)
{
    HKEY vol;
    ASSERT_EQ(RegCreateKeyExA(Key, "Volatile", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &vol, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(vol);
    const std::string path = std::string(TestKey) + "\\Volatile\\Child";
    EXPECT_EQ(Raised([&] { Reg.CreateKey(path.c_str()); }), "Failed to create key " + path);
    EXPECT_FALSE(Reg.OpenKey(path.c_str(), true));
    EXPECT_FALSE(KeyExists(path));
}

TEST_F(TRegistryTest, WritesStoreTheirTypesAndSizes)
{
    OpenTestKey();
    Reg.WriteString("Text", "C:\\Program Files\\Common Files\\Tessmar");
    Reg.WriteString("Empty", "");
    Reg.WriteString("Korean", "\xc5\xd7\xbd\xba\xc6\xae"); // code page 949
    Reg.WriteInteger("Count", -2);
    Put("Replaced", {REG_BINARY, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)});
    Reg.WriteInteger("Replaced", 7);

    struct Case {
        const char* name;
        TStored stored;
    };
    const Case cases[] = {
        {"Text", {REG_SZ, std::string("C:\\Program Files\\Common Files\\Tessmar", 38)}},
        {"Empty", {REG_SZ, std::string("\x00", 1)}},
        {"Korean", {REG_SZ, std::string("\xc5\xd7\xbd\xba\xc6\xae", 7)}},
        {"Count", {REG_DWORD, std::string("\xfe\xff\xff\xff", 4)}},
        {"Replaced", {REG_DWORD, std::string("\x07\x00\x00\x00", 4)}},
    };
    for (const Case& c : cases) {
        const TStored v = Get(c.name);
        EXPECT_EQ(v.Type, c.stored.Type) << c.name;
        EXPECT_EQ(v.Bytes, c.stored.Bytes) << c.name;
    }
    EXPECT_EQ(Reg.ReadString("Korean"), "\xc5\xd7\xbd\xba\xc6\xae");
    // A text far beyond any fixed buffer reads back whole.
    const std::string longText(70000, 'x');
    Reg.WriteString("Long", longText);
    EXPECT_EQ(Reg.ReadString("Long"), longText);
}

// What each read gives for a value as it is stored: the value, or the error.
TEST_F(TRegistryTest, ReadsByTypeAndSize)
{
    using namespace std::string_view_literals;
    struct Case {
        const char* name;
        DWORD type;
        std::string_view data;
        const char* text;    // ReadString, or its error
        const char* integer; // ReadInteger in decimal, or its error
    };
    const Case cases[] = {
        {"Sz", REG_SZ, "abc\0"sv, "abc", "Invalid data type for 'Sz'"},
        {"SzNoNul", REG_SZ, "abc"sv, "abc", "Invalid data type for 'SzNoNul'"},
        {"SzInnerNul", REG_SZ, "ab\0cd\0"sv, "ab", "Failed to get data for 'SzInnerNul'"},
        {"SzEmpty", REG_SZ, ""sv, "", "Invalid data type for 'SzEmpty'"},
        {"Expand", REG_EXPAND_SZ, "%SystemRoot%\\x\0"sv, "%SystemRoot%\\x", "Failed to get data for 'Expand'"},
        {"Dword", REG_DWORD, "\x00\x00\x00\x80"sv, "Invalid data type for 'Dword'", "-2147483648"},
        {"DwordMinus1", REG_DWORD, "\xff\xff\xff\xff"sv, "Invalid data type for 'DwordMinus1'", "-1"},
        {"DwordShort", REG_DWORD, "\x05\x01"sv, "Invalid data type for 'DwordShort'", "261"},
        {"DwordLong", REG_DWORD, "\x01\0\0\0\0"sv, "Invalid data type for 'DwordLong'",
         "Failed to get data for 'DwordLong'"},
        {"Qword", REG_QWORD, "\x01\0\0\0\0\0\0\0"sv, "Invalid data type for 'Qword'", "Failed to get data for 'Qword'"},
        {"Binary4", REG_BINARY, "\x01\0\0\0"sv, "Invalid data type for 'Binary4'", "Invalid data type for 'Binary4'"},
        {"BinaryEmpty", REG_BINARY, ""sv, "", "Invalid data type for 'BinaryEmpty'"},
        {"BigEndian", REG_DWORD_BIG_ENDIAN, "\0\0\0\x01"sv, "Invalid data type for 'BigEndian'",
         "Invalid data type for 'BigEndian'"},
        {"Multi", REG_MULTI_SZ, "a\0b\0\0"sv, "Invalid data type for 'Multi'", "Failed to get data for 'Multi'"},
        {"Missing", REG_NONE, ""sv, "", "Failed to get data for 'Missing'"},
    };
    for (const Case& c : cases) {
        if (std::string(c.name) != "Missing") Put(c.name, {c.type, std::string(c.data)});
    }
    OpenTestKey();
    for (const Case& c : cases) {
        std::string text;
        std::string error = Raised([&] { text = Reg.ReadString(c.name); });
        EXPECT_EQ(error.empty() ? text : error, c.text) << c.name;
        std::int32_t value = 0;
        error = Raised([&] { value = Reg.ReadInteger(c.name); });
        EXPECT_EQ(error.empty() ? std::to_string(value) : error, c.integer) << c.name;
        EXPECT_EQ(Reg.ValueExists(c.name), std::string(c.name) != "Missing") << c.name;
    }
}

TEST_F(TRegistryTest, DeleteValueReportsWithoutRaising)
{
    Put("Gone", {REG_DWORD, std::string("\x01\x00\x00\x00", 4)});
    OpenTestKey();
    EXPECT_TRUE(Reg.DeleteValue("Gone"));
    EXPECT_FALSE(Reg.ValueExists("Gone"));
    EXPECT_FALSE(Reg.DeleteValue("Gone"));
}

TEST_F(TRegistryTest, WithoutAnOpenKeyNothingIsReadOrWritten)
{
    Put("Arc", {REG_DWORD, std::string("\x03\x00\x00\x00", 4)});
    for (bool wasOpen : {false, true}) {
        if (wasOpen) {
            OpenTestKey();
            Reg.CloseKey();
        }
        EXPECT_FALSE(Reg.ValueExists("Arc"));
        EXPECT_EQ(Reg.ReadString("Arc"), "");
        EXPECT_EQ(Raised([&] { Reg.ReadInteger("Arc"); }), "Failed to get data for 'Arc'");
        EXPECT_EQ(Raised([&] { Reg.WriteString("DisplayName", "VELTO"); }), "Failed to set data for 'DisplayName'");
        EXPECT_EQ(Raised([&] { Reg.WriteInteger("Arc", 1); }), "Failed to set data for 'Arc'");
        EXPECT_FALSE(Reg.DeleteValue("Arc"));
    }
    EXPECT_EQ(Get("Arc").Bytes, std::string("\x03\0\0\0", 4));
}

// A key deleted by someone else while it is open refuses every write.
TEST_F(TRegistryTest, WriteToADeletedKeyRaises)
{
    OpenTestKey();
    ASSERT_TRUE(Reg.OpenKey("Doomed", true));
    ASSERT_EQ(RegDeleteKeyA(Key, "Doomed"), ERROR_SUCCESS);
    EXPECT_EQ(Raised([&] { Reg.WriteString("Path", "x"); }), "Failed to set data for 'Path'");
    EXPECT_EQ(Raised([&] { Reg.WriteInteger("Arc", 0); }), "Failed to set data for 'Arc'");
    EXPECT_FALSE(Reg.DeleteValue("Arc"));
}

// A key goes with its values but not with subkeys of its own; its path is
// taken as OpenKey takes it, and the open key stays open.
TEST_F(TRegistryTest, DeleteKeyRemovesOnlyALeafKey)
{
    const std::string base = std::string(TestKey) + "\\";
    for (const char* k : {"Leaf", "Other", "Parent\\Child"}) Reg.CreateKey(("\\" + base + k).c_str());
    OpenTestKey();
    Reg.WriteInteger("Arc", 1);
    struct Case {
        std::string path;
        bool deleted;
        std::string key;
    };
    const Case cases[] = {
        {"Leaf", true, base + "Leaf"},
        {"\\" + base + "Other", true, base + "Other"},
        {"Parent", false, base + "Parent"},
        {"Missing", false, base + "Missing"},
    };
    for (const Case& c : cases) {
        const bool existed = KeyExists(c.key);
        EXPECT_EQ(Reg.DeleteKey(c.path.c_str()), c.deleted) << c.path;
        EXPECT_EQ(KeyExists(c.key), existed && !c.deleted) << c.path;
    }
    EXPECT_TRUE(KeyExists(base + "Parent\\Child"));
    EXPECT_EQ(Reg.ReadInteger("Arc"), 1);
}
