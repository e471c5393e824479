// File streams: open flags, modes, the file-system lock, positions and sizes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/stream/stream.h"
#include "core/system/core.h"
#include "core/system/file.h"
#include "core_test_util.h"
#include "platform_test_util.h"

namespace
{
// Gives each test a scratch folder and an unlocked file system. A root of "." releases the lock
// for the test, and TearDown puts the empty root back, which locks it again for whatever test
// follows.
class FileStreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes the framework skip the test body, so no test goes on to
        // use a null manager.
        ASSERT_NE(gFileStreamManager, nullptr);
        gFileStreamManager->SetRoot(".");
    }
    void TearDown() override { gFileStreamManager->SetRoot(""); }

    TScratchFolder scratch;
};

TEST_F(FileStreamTest, WriteCreatesAndTruncatesReadReads)
{
    TFileStream out;
    ASSERT_EQ(out.Open("a.bin", kStreamWrite), 1);
    EXPECT_TRUE(out.IsOpen());
    EXPECT_EQ(out.GetName(), TName("a.bin", 0));
    EXPECT_STREQ(out.GetName().GetString(), "a.bin");
    EXPECT_EQ(out.Write("hello world", 11), 11);
    EXPECT_EQ(out.WriteString("!"), 1);
    EXPECT_EQ(out.GetPosition(), 12);
    // Close returns 0 when it closed a file and 1 when there was none open, so a second call is
    // harmless but can be told apart.
    EXPECT_EQ(out.Close(), 0);
    EXPECT_EQ(out.Close(), 1);
    EXPECT_EQ(TScratchFolder::ReadFile("a.bin"), "hello world!");

    TFileStream in("a.bin", kStreamRead);
    ASSERT_TRUE(in.IsOpen());
    EXPECT_EQ(in.GetSize(), 12);
    char buffer[16] = {};
    EXPECT_EQ(in.Seek(6, kSeekStart), 0);
    EXPECT_EQ(in.Read(buffer, 5), 5);
    EXPECT_STREQ(buffer, "world");
    EXPECT_EQ(in.GetPosition(), 11);
    EXPECT_EQ(in.GetSize(), 12);  // does not move the position
    EXPECT_EQ(in.GetPosition(), 11);
    EXPECT_EQ(in.Seek(-3, kSeekEnd), 0);
    EXPECT_EQ(in.GetPosition64(), 9);
    in.Close();

    // Opening for writing empties an existing file at once, even when nothing is written
    // afterwards.
    ASSERT_EQ(out.Open("a.bin", kStreamWrite), 1);  // truncates
    out.Close();
    EXPECT_EQ(TScratchFolder::ReadFile("a.bin"), "");
}

TEST_F(FileStreamTest, ReadWriteAppendAndInvalidModes)
{
    TScratchFolder::WriteFile("f.txt", "abcdef");
    TFileStream s;
    ASSERT_EQ(s.Open("f.txt", kStreamReadWrite), 1);
    char c[3] = {};
    EXPECT_EQ(s.Read(c, 2), 2);
    // C requires a repositioning call between reading and writing on an update stream. A seek by 0
    // satisfies that and leaves the position at 2, so XY replaces cd.
    s.Seek(0, kSeekCurrent);
    EXPECT_EQ(s.Write("XY", 2), 2);
    s.Close();
    EXPECT_EQ(TScratchFolder::ReadFile("f.txt"), "abXYef");

    ASSERT_EQ(s.Open("f.txt", kStreamAppend), 1);
    s.Seek(0, kSeekStart);
    s.Write("++", 2);  // appends whatever the position
    s.Close();
    EXPECT_EQ(TScratchFolder::ReadFile("f.txt"), "abXYef++");

    ASSERT_EQ(s.Open("g.txt", kStreamAppendRead), 1);  // creates
    s.Write("12", 2);
    // Reading back what was just written needs the position moved to the start; the append rule
    // applies to writes, not to reads.
    s.Seek(0, kSeekStart);
    EXPECT_EQ(s.Read(c, 2), 2);
    EXPECT_EQ(std::string(c, 2), "12");
    s.Close();

    TLogRecorder log;
    EXPECT_EQ(s.Open("missing.txt", kStreamReadWrite), 0);  // "rb+" needs an existing file
    EXPECT_TRUE(log.Contains("TFileStream::Open(): error: error opening file 'missing.txt'"));
    EXPECT_FALSE(TScratchFolder::Exists("missing.txt"));
    // These values select no usable mode. The open is refused with 0 and the stream stays closed.
    for (uint32_t mode : {0u, 4u, 5u})
    {
        EXPECT_EQ(s.Open("f.txt", mode), 0) << mode;
        EXPECT_FALSE(s.IsOpen());
    }
    // A closed stream answers with zero counts, whereas an open stream used against its mode
    // aborts, as the death tests below show.
    EXPECT_EQ(s.Read(c, 1), 0);  // closed: nothing, no fatal error
    EXPECT_EQ(s.Write(c, 1), 0);
    EXPECT_EQ(s.GetPosition(), 0);

    ASSERT_EQ(__DirectoryCreate("folder", 0), 0);
    // On Linux, fopen can open a folder for reading, so refusing one takes a check of its own.
    EXPECT_EQ(s.Open("folder", kStreamRead), 0);  // a folder is no file
}

TEST_F(FileStreamTest, CreateFoldersTemporaryAndGamesPrefixes)
{
    TFileStream s;
    // Without the create flag a missing parent folder makes the open fail; the same call with the
    // flag succeeds.
    EXPECT_EQ(s.Open("deep/er/file.txt", kStreamWrite), 0);
    ASSERT_EQ(s.Open("deep/er/file.txt", kStreamWrite | kStreamCreateFolders), 1);
    s.Close();
    EXPECT_TRUE(TScratchFolder::Exists("deep/er/file.txt"));

    TScratchFolder::WriteFile("blocker", "");
    // A plain file stands where the folder would have to be, so creating it fails. The result is
    // 2, not 0, so callers must compare with 1 rather than test for non-zero.
    EXPECT_EQ(s.Open("blocker/file.txt", kStreamWrite | kStreamCreateFolders), 2);

    setenv("TMPDIR", (scratch.path + "/tmp").c_str(), 1);
    ASSERT_EQ(s.Open("t.txt", kStreamWrite | kStreamTemporary | kStreamCreateFolders), 1);
    // The stream's name is the full path with the temporary folder in front, not the name that was
    // passed in.
    EXPECT_STREQ(s.GetName().GetString(), (scratch.path + "/tmp/t.txt").c_str());
    s.Close();
    EXPECT_TRUE(TScratchFolder::Exists("tmp/t.txt"));
    // The variable belongs to the whole process, so it is cleared before later tests can pick it
    // up.
    unsetenv("TMPDIR");

    setenv("XDG_DATA_HOME", scratch.path.c_str(), 1);
    ASSERT_EQ(s.Open("/Maker/settings.txt", kStreamWrite | kStreamGames | kStreamCreateFolders), 1);
    s.Close();
    EXPECT_TRUE(TScratchFolder::Exists("My Games/Maker/settings.txt"));
    // A prefix beginning with "." is left out.
    setenv("XDG_DATA_HOME", ".", 1);
    ASSERT_EQ(s.Open("local.txt", kStreamWrite | kStreamGames), 1);
    s.Close();
    EXPECT_TRUE(TScratchFolder::Exists("local.txt"));
    unsetenv("XDG_DATA_HOME");
}

TEST_F(FileStreamTest, ExclusiveOpenersShutOthersOut)
{
    TScratchFolder::WriteFile("x.dat", "keep");
    TFileStream first, second;
    ASSERT_EQ(first.Open("x.dat", kStreamRead | kStreamExclusive), 1);
    EXPECT_EQ(second.Open("x.dat", kStreamRead), 0);
    // A write open normally truncates, so the exclusive claim has to be checked before the file is
    // emptied.
    EXPECT_EQ(second.Open("x.dat", kStreamWrite), 0);
    EXPECT_EQ(TScratchFolder::ReadFile("x.dat"), "keep");  // the refused write did not truncate
    first.Close();
    ASSERT_EQ(first.Open("x.dat", kStreamRead), 1);
    EXPECT_EQ(second.Open("x.dat", kStreamRead), 1);  // shared readers
    TFileStream third;
    // Exclusive access is refused while shared readers hold the file; the claim works in both
    // directions.
    EXPECT_EQ(third.Open("x.dat", kStreamRead | kStreamExclusive), 0);
}

TEST_F(FileStreamTest, ShortReadIsLogged)
{
    TScratchFolder::WriteFile("s.txt", "abc");
    TFileStream s("s.txt", kStreamRead);
    TLogRecorder log;
    char buffer[10];
    EXPECT_EQ(s.Read(buffer, 10), 3);
    EXPECT_EQ(log.Count("TFileStream::Read(): error: unable to read 10 bytes from 's.txt' (only 3 read) err: "), 1);
}

TEST_F(FileStreamTest, SizesBuffersAndSeeking)
{
    TFileStream s;
    ASSERT_EQ(s.Open("z.bin", kStreamWrite), 1);
    // C allows the buffer of a stream to be set only before any other operation on it, hence
    // directly after the open.
    EXPECT_EQ(s.SetBuffer(0, nullptr), 0);  // unbuffered
    s.Write("0123456789", 10);
    EXPECT_EQ(s.SetSize(4), 0);
    EXPECT_EQ(s.GetSize(), 4);
    // Cutting to 4 drops 456789, and growing to 8 appends four zero bytes rather than bringing the
    // old digits back.
    EXPECT_EQ(s.SetSize(8), 0);  // extends with zeros
    EXPECT_EQ(s.GetSize(), 8);
    EXPECT_EQ(s.Flush(), 0);
    TLogRecorder log;
    EXPECT_NE(s.Seek(-100, kSeekStart), 0);
    EXPECT_TRUE(log.Contains("TFileStream::Seek(): error: failed."));
    // 5 x 2^32 does not fit in an int, which is why the 64-bit calls exist. Seeking past the end
    // writes nothing, so the file still has 8 bytes when it is read back below.
    EXPECT_EQ(s.Seek64(int64_t(5) << 32, kSeekStart), 0);  // large files
    EXPECT_EQ(s.GetPosition64(), int64_t(5) << 32);
    s.Close();
    EXPECT_EQ(s.SetSize(1), 1);
    EXPECT_EQ(TScratchFolder::ReadFile("z.bin"), std::string("0123\0\0\0\0", 8));
}

TEST_F(FileStreamTest, WidePaths)
{
    TFileStream s;
    // The path arrives as UTF-16 and is stored as UTF-8, where each accented letter takes two
    // bytes; the folder is created under the converted name too.
    ASSERT_EQ(s.OpenW(u"d\u00e9j\u00e0/caf\u00e9.txt", kStreamWrite | kStreamCreateFolders), 1);
    EXPECT_STREQ(s.GetName().GetString(), "d\xc3\xa9j\xc3\xa0/caf\xc3\xa9.txt");  // UTF-8 name
    s.Write("w", 1);
    s.Close();
    EXPECT_EQ(TScratchFolder::ReadFile("d\xc3\xa9j\xc3\xa0/caf\xc3\xa9.txt"), "w");
    ASSERT_EQ(s.OpenW(u"d\u00e9j\u00e0/caf\u00e9.txt", kStreamAppend), 1);
    s.Seek(0, kSeekStart);
    s.Write("x", 1);
    s.Close();
    EXPECT_EQ(TScratchFolder::ReadFile("d\xc3\xa9j\xc3\xa0/caf\xc3\xa9.txt"), "wx");
    EXPECT_EQ(s.OpenW(u"d\u00e9j\u00e0/caf\u00e9.txt", kStreamAppendRead), 0);  // narrow opens only

    const std::u16string tooLong(1024, u'a');
    EXPECT_EQ(s.OpenW(tooLong.c_str(), kStreamWrite), 0);
    // A path too long to convert is an ordinary failure that leaves the name empty, unlike the
    // narrow Open, which aborts on an overlong path.
    EXPECT_TRUE(s.GetName().IsEmpty());
}

TEST_F(FileStreamTest, CopyStreamCopiesEverything)
{
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += static_cast<char>('a' + i % 26);
    TScratchFolder::WriteFile("src", text);
    TFileStream in("src", kStreamRead), out("dst", kStreamWrite);
    EXPECT_EQ(CopyStream(&in, &out), 3000);
    // Closing writes out what is still buffered; without it the read below could see a shorter
    // file.
    out.Close();
    EXPECT_EQ(TScratchFolder::ReadFile("dst"), text);
}

TEST(FileSystemLock, LockedExactlyWhileTheRootIsEmpty)
{
    // A separate manager, so changing its root does not touch the lock of the global one.
    TFileStreamManager lock;
    EXPECT_TRUE(lock.IsLocked());
    lock.SetRoot("data");
    EXPECT_FALSE(lock.IsLocked());
    EXPECT_EQ(lock.locked, 0);
    EXPECT_STREQ(lock.GetRoot().GetString(), "data");
    lock.SetRoot("");
    EXPECT_TRUE(lock.IsLocked());
    EXPECT_EQ(lock.locked, 1);
    lock.SetRoot(TName("."));
    EXPECT_FALSE(lock.IsLocked());
}

TEST(FileSystemLock, UnlockFlagOpensWhileLocked)
{
    TScratchFolder scratch;
    // An empty root locks the file system, so the open below can succeed only through its unlock
    // flag.
    gFileStreamManager->SetRoot("");
    ASSERT_TRUE(__IsFileSystemLocked());
    TFileStream s;
    EXPECT_EQ(s.Open("early.txt", kStreamWrite | kStreamUnlocked), 1);
}

// Runs in the child process of a death test, as do the helpers below, so the root it sets does not
// reach the other tests. The path need not exist, because the lock is checked before the file is
// opened.
void OpenWhileLocked()
{
    PrepareDeathChild();
    gFileStreamManager->SetRoot("");
    TFileStream s;
    s.Open("/tmp/anything.txt", kStreamRead);
}

void OpenWideWhileLocked()
{
    PrepareDeathChild();
    gFileStreamManager->SetRoot("");
    TFileStream s;
    s.OpenW(u"/tmp/anything.txt", kStreamRead);
}

void ReadFromWriteStream()
{
    PrepareDeathChild();
    gFileStreamManager->SetRoot(".");
    TFileStream s;
    s.Open("/tmp/onda-death-write.txt", kStreamWrite);
    char c;
    s.Read(&c, 1);
}

void WriteToReadStream()
{
    PrepareDeathChild();
    gFileStreamManager->SetRoot(".");
    TFileStream s;
    // Linux provides this file for every process, so the open works without a fixture and the
    // abort comes from the write.
    s.Open("/proc/self/status", kStreamRead);
    s.WriteString("x");
}

void OpenTooLongPath()
{
    PrepareDeathChild();
    gFileStreamManager->SetRoot(".");
    TFileStream s;
    // 300 characters do not fit the 256-character path array, so the abort comes from the array's
    // own count check.
    s.Open(std::string(300, 'p').c_str(), kStreamRead);
}

TEST(FileStreamDeathTest, FatalErrors)
{
    // The patterns are regular expressions, hence the escaped brackets. The number in them is part
    // of the expected message and has to be updated here whenever the message changes.
    EXPECT_DEATH(OpenWhileLocked(), "\\(101\\) : abort in TFileStream::Open: file system is locked");
    EXPECT_DEATH(OpenWideWhileLocked(), "\\(37\\) : abort in TFileStream::Open: file system is locked");
    EXPECT_DEATH(ReadFromWriteStream(), "\\(170\\) : abort in TFileStream::Read: invalid stream mode");
    EXPECT_DEATH(WriteToReadStream(), "\\(218\\) : abort in TFileStream::WriteString: invalid stream mode");
    EXPECT_DEATH(OpenTooLongPath(), "SArray<char,256,0>::SetCount: count too big");
}
}  // namespace
