// The registry over its text store, the clipboard and system information.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/system/clipboard.h"
#include "core/system/fatal.h"
#include "core/system/file.h"
#include "core/system/registry.h"
#include "platform_test_util.h"

namespace
{
// Checks a registry emulation that reads keys and values from a text store, then the clipboard,
// message boxes, sleep and system queries that need no video. Each fixture test starts with a
// newly written store in a scratch folder, found through XDG_CONFIG_HOME, so a key goes from text
// through Open to the typed getters. The getters work on the key that was opened last and report a
// closed key differently from a missing value. The plain tests do without the fixture's store, and
// the clipboard ones share text that lasts as long as the process.
class RegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folders leading to the store have to exist first, because the next statement writes
        // a file at this very path.
        ASSERT_EQ(__DirectoryCreate(__GetRegistryStorePath(), 1), 0);
        // The text covers each stored type once, plus one malformed number. Strings are UTF-8 with
        // backslash escapes, so after C++ unescaping the Name line still holds \"one\" with its
        // backslashes, and the reader has to remove them.
        TScratchFolder::WriteFile(__GetRegistryStorePath(),
                                  "; test store\n"
                                  "[HKEY_CURRENT_USER\\Software\\Maker\\Game]\n"
                                  "\"Name\"=sz:Caf\xc3\xa9 \\\"one\\\"\n"
                                  "\"Count\"=dword:0x2A\n"
                                  "\"Big\"=dword_be:1\n"
                                  "\"SecurityToken\"=qword:-1234567890123\n"
                                  "\"Blob\"=hex:01 02 ff\n"
                                  "\"List\"=multi_sz:a\\0b\n"
                                  "\"Path\"=expand_sz:%HOME%/x\n"
                                  "\"Nothing\"=none:\n"
                                  "\"Broken\"=dword:zz\n"
                                  "[HKEY_CURRENT_USER\\Software\\Maker\\Game\\Sub]\n"
                                  "\"Inner\"=sz:inside\n"
                                  "[HKEY_LOCAL_MACHINE\\Software\\Maker]\n"
                                  "\"Machine\"=dword:7\n");
    }
    TScratchFolder scratch;
    // Members are initialised in declaration order, so scratch must stay above this line, which
    // uses its path. Both exist before SetUp runs, so the store path is already redirected when
    // SetUp asks for it.
    TScopedEnvironment config{"XDG_CONFIG_HOME", scratch.path};
};

TEST_F(RegistryTest, ValuesByType)
{
    TRegistryKey key;
    ASSERT_NE(key.Open(&TRegistryKey::CurrentUser, "Software\\Maker\\Game", 0), nullptr);
    EXPECT_STREQ(key.GetPath(), "Software\\Maker\\Game");
    EXPECT_EQ(key.root, &TRegistryKey::CurrentUser);

    EXPECT_STREQ(key.GetString("Name", "default"), "Caf\xe9 \"one\"");  // code page 1252 text
    EXPECT_EQ(key.value.type, kRegistryString);
    EXPECT_EQ(key.GetInt("Count"), 42);
    EXPECT_EQ(key.GetInt("count"), 42);  // names compare without case
    // The number 1 stored big-endian is the bytes 00 00 00 01; read as a little-endian integer
    // they give 0x01000000.
    EXPECT_EQ(key.GetInt("Big"), 0x01000000);  // the big-endian bytes read as the engine's integer
    // The call passes no value name; the expected number is the one stored under SecurityToken.
    EXPECT_EQ(key.GetInt64(), -1234567890123ll);

    uint8_t blob[8];
    // On input size is the room in the buffer: 2 bytes cannot take the 3 of Blob, which gives
    // result 2. It is set again before the next call, and on success it returns the stored length,
    // 3.
    int32_t size = 2;
    EXPECT_EQ(key.GetBinary("Blob", blob, &size), 2);  // buffer too small
    size = sizeof(blob);
    EXPECT_EQ(key.GetBinary("Blob", blob, &size), 0);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(blob[2], 0xFF);
    EXPECT_EQ(key.GetBinary("Missing", blob, &size), 1);

    const TRegistryValue* list = key.GetValue("List");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->type, kRegistryMultiString);
    // Five bytes are 'a', 0, 'b', 0 and a final 0: every string keeps its terminator and one more
    // ends the list.
    EXPECT_EQ(list->size, 5);
    EXPECT_EQ(memcmp(list->data, "a\0b\0\0", 5), 0);
    EXPECT_EQ(key.GetValue("Path")->type, kRegistryOther);
    EXPECT_EQ(key.GetValue("Nothing")->type, kRegistryNone);
    // A value whose number cannot be parsed (zz) is reported as absent, not as 0.
    EXPECT_EQ(key.GetValue("Broken"), nullptr);
    // Result 2 means that the key is open but has no such value; a key that is not open gives 1.
    EXPECT_EQ(key.QueryValue("Missing"), 2);

    // A string read as an integer, an integer read as a string.
    EXPECT_EQ(key.GetInt("Name"), 0);
    // A type mismatch counts like a missing value, so the caller's default comes back and the
    // number is not turned into text.
    EXPECT_STREQ(key.GetString("Count", "fallback"), "fallback");
}

TEST_F(RegistryTest, SubKeysAndRoots)
{
    TRegistryKey game, sub, machine;
    // Forward slashes are accepted as separators, and GetPath of the sub-key below shows them
    // turned into backslashes.
    ASSERT_NE(game.Open(&TRegistryKey::CurrentUser, "Software/Maker/Game", 0), nullptr);
    ASSERT_NE(sub.Open(&game, "Sub", 0), nullptr);
    EXPECT_STREQ(sub.GetPath(), "Software\\Maker\\Game\\Sub");
    EXPECT_STREQ(sub.GetString("Inner", ""), "inside");
    EXPECT_EQ(sub.GetInt("Count"), 0);  // values belong to their own key

    // A key that only has sub-keys exists too.
    TRegistryKey software;
    // The store has no section for Software itself; it exists only as the start of longer paths,
    // and it is matched here in another case.
    EXPECT_NE(software.Open(&TRegistryKey::CurrentUser, "SOFTWARE", 0), nullptr);
    ASSERT_NE(machine.Open(&TRegistryKey::LocalMachine, "Software\\Maker", 0), nullptr);
    EXPECT_EQ(machine.GetInt("Machine"), 7);
    TRegistryKey wrongRoot;
    // The same path exists under two other roots, so a null result shows that the root takes part
    // in the lookup.
    EXPECT_EQ(wrongRoot.Open(&TRegistryKey::Users, "Software\\Maker", 0), nullptr);
}

TEST_F(RegistryTest, MissingKeyLeavesEveryGetterAtItsDefault)
{
    TRegistryKey key;
    EXPECT_EQ(key.Open(&TRegistryKey::CurrentUser, "Software\\Nobody", 0), nullptr);
    EXPECT_FALSE(key.IsOpen());
    EXPECT_EQ(key.QueryValue("Count"), 1);
    EXPECT_EQ(key.GetInt("Count"), 0);
    EXPECT_EQ(key.GetInt64(), 0);
    EXPECT_STREQ(key.GetString("Name", "dflt"), "dflt");
    EXPECT_EQ(key.GetValue("Name"), nullptr);
    int32_t size = 4;
    uint8_t buffer[4];
    EXPECT_EQ(key.GetBinary("Blob", buffer, &size), 1);

    // Opening an open key on a missing one closes it.
    ASSERT_NE(key.Open(&TRegistryKey::CurrentUser, "Software\\Maker\\Game", 0), nullptr);
    // A failed Open does not keep the earlier key, so a caller cannot go on reading values from
    // the wrong place.
    EXPECT_EQ(key.Open(&TRegistryKey::CurrentUser, "Software\\Nobody", 0), nullptr);
    EXPECT_FALSE(key.IsOpen());
}

TEST_F(RegistryTest, CreateFlagMakesTheKey)
{
    TRegistryKey key;
    ASSERT_NE(key.Open(&TRegistryKey::CurrentUser, "Software\\New\\Key", 1), nullptr);
    EXPECT_EQ(key.QueryValue("Anything"), 2);
    key.Close();
    TRegistryKey again;
    EXPECT_NE(again.Open(&TRegistryKey::CurrentUser, "Software\\New\\Key", 0), nullptr);
    // Reading the file itself proves that the new key reached the store, and not just a copy in
    // memory that the second Open could have found.
    EXPECT_NE(TScratchFolder::ReadFile(__GetRegistryStorePath()).find("[HKEY_CURRENT_USER\\Software\\New\\Key]"),
              std::string::npos);
}

TEST(Registry, NoStoreAtAll)
{
    TScratchFolder scratch;
    // The folder named here is never created, so Open has to cope with a store path that leads
    // nowhere.
    TScopedEnvironment config("XDG_CONFIG_HOME", scratch.path + "/none");
    TRegistryKey key;
    EXPECT_EQ(key.Open(&TRegistryKey::CurrentUser, "Software", 0), nullptr);
}

TEST(Registry, ProcessorSpeedFromTheSystem)
{
    TRegistryKey key;
    ASSERT_NE(key.Open(&TRegistryKey::LocalMachine, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0), nullptr);
    const TRegistryValue* mhz = key.GetValue("~Mhz");
    if (!mhz)
        GTEST_SKIP() << "this system reports no processor clock";
    EXPECT_EQ(mhz->type, kRegistryInt);
    EXPECT_GT(key.GetInt("~Mhz"), 0);
}

TEST(Clipboard, InProcessWithoutVideo)
{
    // The null results need a process in which no text has been placed before, so a test that sets
    // the clipboard must not run ahead of this one.
    EXPECT_EQ(__ClipboardGetText(), nullptr);  // nothing placed yet
    EXPECT_EQ(__ClipboardGetTextW(), nullptr);
    __ClipboardSetText("price: \x80 5");  // code page 1252 euro sign
    EXPECT_STREQ(__ClipboardGetText(), "price: \x80 5");
    EXPECT_EQ(std::u16string(__ClipboardGetTextW()), u"price: \u20ac 5");
    __ClipboardSetTextW(u"\u00e9t\u00e9 \u4e2d");
    EXPECT_EQ(std::u16string(__ClipboardGetTextW()), u"\u00e9t\u00e9 \u4e2d");
    EXPECT_STREQ(__ClipboardGetText(), "\xe9t\xe9 ?");  // no such character in the code page
    // 0xDC00 is the second half of a surrogate pair without its first half, so it is no valid
    // character and becomes a question mark.
    const char16_t lone[] = {u'a', 0xDC00, u'b', 0};
    __ClipboardSetTextW(lone);
    EXPECT_EQ(std::u16string(__ClipboardGetTextW()), u"a?b");
}

TEST(SystemInformation, UserVersionMemory)
{
    EXPECT_GT(std::u16string(__GetUserName()).size(), 0u);
    char version[32];
    __GetFileVersion(version, sizeof(version));
    EXPECT_STREQ(version, "0.0.0.0");
    EXPECT_EQ(gSystemInformation.version, TName("0.0.0.0", 0));
    char small[4];
    __GetFileVersion(small, sizeof(small));
    // Four bytes hold three characters and the terminator, so the version is cut to "0.0" and
    // still ends properly.
    EXPECT_STREQ(small, "0.0");
    EXPECT_GT(__GetProcessMemoryKB(), 0u);
    EXPECT_GT(__GetAvailablePhysicalMemoryKB(), 0u);
    EXPECT_EQ(__GetKeyState(0x41), 0);  // no video: no key is down
}

TEST(SystemInformation, HeadlessMessageBoxesNeverBlock)
{
    // Headless mode must be on before the first box, or the test could wait for a click. The text
    // goes to stderr instead, which is why the capture starts before the calls.
    __SetHeadless(1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(__MessageBox("Caption", "Text of the box: 5 \x80", 1), 1);  // code page 1252 euro sign
    EXPECT_FALSE(__MessageBoxYesNo("Question", "Continue?", 3));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Caption: Text of the box: 5 \xe2\x82\xac"), std::string::npos);  // shown as UTF-8
    EXPECT_NE(err.find("Question: Continue?"), std::string::npos);
}

TEST(SystemInformation, Sleep)
{
    TFileTime before = __GetSystemFileTime();
    __Sleep(0.05f);
    // With ticks of 100 ns, 0.05 s is 500,000 ticks; the bound of 400,000 leaves a fifth for clock
    // granularity.
    EXPECT_GE(__GetSystemFileTime().ticks - before.ticks, 400000u);
    __Sleep(0.0f);
    __Sleep(-1.0f);
}
}  // namespace
