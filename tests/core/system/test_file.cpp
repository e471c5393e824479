// Dates, single files, standard folders and text conversion.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>

#include "core/system/file.h"
#include "platform_test_util.h"

namespace
{
TEST(FileTime, SecondsAndTicks)
{
    // A tick is 100 nanoseconds, so 1.5 seconds are 15,000,000 ticks and taking off 0.5 leaves
    // 10,000,000.
    TFileTime t{0};
    t.AddSeconds(1.5f);
    EXPECT_EQ(t.ticks, 15000000u);
    EXPECT_DOUBLE_EQ(t.GetSeconds(), 1.5);
    t.AddSeconds(-0.5f);
    EXPECT_EQ(t.ticks, 10000000u);
}

TEST(DateTime, RoundTripsAndKnownValues)
{
    // 1970-01-01 00:00:00 is the Unix epoch, a Thursday.
    TDateTime epoch{1970, 1, 0, 1, 0, 0, 0, 0};
    // The third field is the day of the week. GetFileTime does not use it: the 0 given here does
    // not fit a Thursday, and the ticks still come out right. SetFileTime works it out, counting
    // from Sunday as 0.
    EXPECT_EQ(epoch.GetFileTime().ticks, kFileTimeUnixEpoch);
    TDateTime back;
    back.SetFileTime(epoch.GetFileTime());
    EXPECT_EQ(back.dayOfWeek, 4);

    // 1601-01-01 is tick 0 and a Monday.
    TDateTime origin;
    origin.SetFileTime(TFileTime{0});
    EXPECT_EQ(origin.year, 1601);
    EXPECT_EQ(origin.month, 1);
    EXPECT_EQ(origin.day, 1);
    EXPECT_EQ(origin.dayOfWeek, 1);

    // Past 2038 and a leap day, with milliseconds.
    TDateTime leap{2048, 2, 0, 29, 23, 59, 58, 999};
    TDateTime copy;
    copy.SetFileTime(leap.GetFileTime());
    EXPECT_EQ(copy.year, 2048);
    EXPECT_EQ(copy.month, 2);
    EXPECT_EQ(copy.day, 29);
    EXPECT_EQ(copy.hour, 23);
    EXPECT_EQ(copy.minute, 59);
    EXPECT_EQ(copy.second, 58);
    EXPECT_EQ(copy.milliseconds, 999);
    EXPECT_EQ(copy.dayOfWeek, 6);  // a Saturday

    TDateTime later = leap;
    later.second = 59;
    later.milliseconds = 499;
    // From 58.999 to 59.499 seconds; the sign tells which of the two is later.
    EXPECT_NEAR(leap.SecondsTo(later), 0.5, 1e-6);
    EXPECT_NEAR(later.SecondsTo(leap), -0.5, 1e-6);
}

TEST(DateTime, InvalidDatesGiveZero)
{
    // The entries go one step past a range, such as hour 24 or 1000 milliseconds, and the last is
    // the day before the origin. The 0 returned is also the value of 1601-01-01 itself, so the
    // ticks alone do not tell the two apart.
    const TDateTime invalid[] = {
        {2023, 2, 0, 29, 0, 0, 0, 0},  // no leap year
        {2023, 13, 0, 1, 0, 0, 0, 0},  {2023, 0, 0, 1, 0, 0, 0, 0},   {2023, 4, 0, 31, 0, 0, 0, 0},
        {2023, 1, 0, 1, 24, 0, 0, 0},  {2023, 1, 0, 1, 0, 60, 0, 0},  {2023, 1, 0, 1, 0, 0, 60, 0},
        {2023, 1, 0, 1, 0, 0, 0, 1000}, {1600, 12, 0, 31, 0, 0, 0, 0},
    };
    for (const TDateTime& d : invalid)
        EXPECT_EQ(d.GetFileTime().ticks, 0u) << d.year << "-" << int(d.month) << "-" << int(d.day);
}

TEST(DateTime, CurrentTimes)
{
    const int64_t now = static_cast<int64_t>(time(nullptr));
    const TFileTime system = __GetSystemFileTime();
    EXPECT_NEAR(static_cast<double>(__FileTimeToUnix(system, nullptr)), static_cast<double>(now), 2.0);
    tm local;
    time_t t = now;
    localtime_r(&t, &local);
    // Local time is kept as shifted UTC: read as Unix time it is ahead by tm_gmtoff, for example
    // 3600 seconds one hour east of Greenwich. The tolerance of 2 covers a second that ends
    // between the calls.
    EXPECT_NEAR(static_cast<double>(__FileTimeToUnix(__GetLocalFileTime(), nullptr)),
                static_cast<double>(now + local.tm_gmtoff), 2.0);
}

TEST(Files, ExistsAttributesDeleteCopyMove)
{
    TScratchFolder scratch;
    TScratchFolder::WriteFile("a.txt", "alpha");
    ASSERT_EQ(__DirectoryCreate("folder", 0), 0);

    EXPECT_TRUE(__FileExists("a.txt"));
    EXPECT_TRUE(__FileExists("folder"));
    EXPECT_FALSE(__FileExists("b.txt"));

    // 0x10 marks a folder and 0x02 a name with a leading dot, as the checks show; -1 means that
    // there is no such path.
    EXPECT_EQ(__FileGetAttributes(u"a.txt"), 0);
    EXPECT_EQ(__FileGetAttributes(u"folder"), 0x10);
    EXPECT_EQ(__FileGetAttributes(u"missing"), -1);
    TScratchFolder::WriteFile(".hidden", "");
    EXPECT_EQ(__FileGetAttributes(u".hidden"), 0x02);
    EXPECT_EQ(__FileSetAttributes(u"a.txt", 0x01), 0);
    EXPECT_EQ(__FileGetAttributes(u"a.txt"), 0x01);
    EXPECT_EQ(__FileSetAttributes(u"a.txt", 0), 0);
    EXPECT_EQ(__FileGetAttributes(u"a.txt"), 0);

    // The last argument decides about an existing target: 0 refuses and leaves it alone, 1
    // replaces it.
    EXPECT_EQ(__FileCopy("a.txt", "b.txt", 0), 0);
    EXPECT_EQ(TScratchFolder::ReadFile("b.txt"), "alpha");
    TScratchFolder::WriteFile("c.txt", "gamma");
    EXPECT_NE(__FileCopy("c.txt", "b.txt", 0), 0);
    EXPECT_EQ(TScratchFolder::ReadFile("b.txt"), "alpha");
    EXPECT_EQ(__FileCopy("c.txt", "b.txt", 1), 0);
    EXPECT_EQ(TScratchFolder::ReadFile("b.txt"), "gamma");
    EXPECT_NE(__FileCopy("missing", "d.txt", 1), 0);

    EXPECT_EQ(__FileMove("b.txt", "a.txt"), 0);  // replaces the target
    EXPECT_EQ(TScratchFolder::ReadFile("a.txt"), "gamma");
    EXPECT_FALSE(__FileExists("b.txt"));

    EXPECT_EQ(__FileDelete("a.txt"), 0);
    EXPECT_NE(__FileDelete("a.txt"), 0);
    EXPECT_EQ(__FileDeleteW(u"c.txt"), 0);
    EXPECT_FALSE(__FileExists("c.txt"));
}

// In a death-test child whose files may not grow past 64 KiB: copies that fail while writing.
// Exits with 0 when both copies failed, the existing target is still there and the new one is gone.
void CopyWithoutRoom()
{
    // By default the signal for a file that grows past the limit ends the process. When it is
    // ignored the write fails instead, and __FileCopy gets to clean up.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    // The second copy runs only if the first one failed. Each needs 256 KiB where 64 are allowed.
    const bool failed = __FileCopy("big.bin", "old.txt", 1) != 0 && __FileCopy("big.bin", "new.txt", 0) != 0;
    _exit(failed && TScratchFolder::Exists("old.txt") && !TScratchFolder::Exists("new.txt") ? 0 : 1);
}

TEST(Files, FailedCopiesRemoveOnlyWhatTheyCreated)
{
    TScratchFolder scratch;
    TScratchFolder::WriteFile("a.txt", "alpha");
    // Onto itself: refused, the data stays.
    EXPECT_NE(__FileCopy("a.txt", "a.txt", 1), 0);
    EXPECT_EQ(TScratchFolder::ReadFile("a.txt"), "alpha");
    // Onto something that is no plain file: refused, and the node stays what it was.
    ASSERT_EQ(mkfifo("pipe", 0600), 0);
    // An ordinary open of a pipe waits for the other end, so a copy that tried it would hang the
    // test.
    EXPECT_NE(__FileCopy("a.txt", "pipe", 1), 0);
    struct stat info;
    ASSERT_EQ(lstat("pipe", &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_NE(__FileCopy("pipe", "b.txt", 1), 0);  // nor is it copied from
    EXPECT_FALSE(TScratchFolder::Exists("b.txt"));

    TScratchFolder::WriteFile("big.bin", std::string(256 * 1024, 'b'));
    TScratchFolder::WriteFile("old.txt", "old");
    // In a child process, since the lowered limit would otherwise hold for the tests that follow.
    EXPECT_EXIT(CopyWithoutRoom(), ::testing::ExitedWithCode(0), "");
}

TEST(Files, TimesInTheTemporaryFolder)
{
    TScratchFolder scratch;
    TScopedEnvironment temporary("TMPDIR", scratch.path);
    TScratchFolder::WriteFile("stamp", "x");
    TDateTime date{2031, 7, 0, 14, 12, 30, 15, 0};
    EXPECT_EQ(__FileSetTime("stamp", date.GetFileTime()), 0);
    // Both calls reach the same file: argument 1 with the bare name while TMPDIR points to the
    // scratch folder, 0 with the full path.
    EXPECT_EQ(__FileGetTime("stamp", 1).ticks, date.GetFileTime().ticks);
    EXPECT_EQ(__FileGetTime((scratch.path + "/stamp").c_str(), 0).ticks, date.GetFileTime().ticks);
    EXPECT_EQ(__FileSetTime("missing", date.GetFileTime()), 2);
    EXPECT_EQ(__FileGetTime("missing", 1).ticks, 0u);
}

TEST(Folders, TemporaryAndGames)
{
    {
        // The variable cannot be read once and kept, because the next block expects another
        // answer. Backslashes become slashes and the result ends with a slash.
        TScopedEnvironment temporary("TMPDIR", "/var\\tmp");
        EXPECT_STREQ(__GetTempDirectory(), "/var/tmp/");
        EXPECT_EQ(std::u16string(__GetTempDirectoryW()), u"/var/tmp/");
    }
    {
        TScopedEnvironment temporary("TMPDIR", nullptr);
        EXPECT_STREQ(__GetTempDirectory(), "/tmp/");
    }
    {
        TScopedEnvironment data("XDG_DATA_HOME", "/somewhere/data/");
        // Unlike the temporary folder, this one comes without a slash at the end, and the slash of
        // the variable is not doubled.
        EXPECT_STREQ(__GetUserGamesDirectory(), "/somewhere/data/My Games");
    }
    TScopedEnvironment data("XDG_DATA_HOME", nullptr);
    TScopedEnvironment home("HOME", "/home/player");
    EXPECT_STREQ(__GetUserGamesDirectory(), "/home/player/.local/share/My Games");
}

TEST(TextConversion, CodePageAndUtf8)
{
    char16_t wide[16];
    // A length of -1 means up to the terminator; the result is 0 for success and 1 for failure.
    EXPECT_EQ(__AnsiToWide(wide, 16, "\x80 \xe9", -1), 0);  // euro sign and e acute in code page 1252
    EXPECT_EQ(std::u16string(wide), u"\u20ac \u00e9");
    EXPECT_EQ(__AnsiToWide(wide, 3, "abc", -1), 1);         // no room for the terminator
    EXPECT_EQ(__AnsiToWide(wide, 16, "abcdef", 2), 0);
    EXPECT_EQ(std::u16string(wide), u"ab");

    EXPECT_EQ(__Utf8ToWide(wide, 16, "\xe2\x82\xac\xf0\x9f\x98\x80", -1), 0);
    EXPECT_EQ(std::u16string(wide), u"\u20ac\U0001F600");
    char utf8[16];
    EXPECT_EQ(__WideToUtf8(utf8, 16, wide, -1), 0);
    EXPECT_STREQ(utf8, "\xe2\x82\xac\xf0\x9f\x98\x80");

    // Each text breaks the rules of UTF-8 in its own way, the first by ending in the middle of a
    // character. The conversion has to fail and not put in a substitute.
    const char* bad[] = {"\xc3", "\xc3\x28", "\xc0\xaf", "\xed\xa0\x80", "\xf8\x88\x80\x80\x80"};
    for (const char* text : bad)
        EXPECT_EQ(__Utf8ToWide(wide, 16, text, -1), 1);
    const char16_t lone[] = {u'a', 0xD800, 0};
    EXPECT_EQ(__WideToUtf8(utf8, 16, lone, -1), 1);
    // Two euro signs take six bytes and the terminator one. The first sign alone would fit into 4,
    // but a cut text counts as failure.
    EXPECT_EQ(__WideToUtf8(utf8, 4, u"\u20ac\u20ac", -1), 1);  // does not fit
}
}  // namespace
