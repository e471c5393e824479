// Log channels: line format, buffering before the file can open, cuts, muting, threads.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/stream/stream.h"
#include "core/system/core.h"
#include "core/system/log.h"
#include "core/system/memory.h"
#include "core/system/timer.h"
#include "core_test_util.h"

namespace
{
// Drives log channels against real files and reads the result back. The fixture makes a temporary
// folder, Unlock or Lock decides whether a channel may open its file, and a test then prints,
// calls Close and compares the file through ReadAll or ReadLines. Listeners see the same messages
// in memory, which separates what was said from what reached the disk. The tests swap shared
// globals (stream root, user directory, timer, the main log's listener) and put them back.
std::string ReadAll(const std::string& path)
{
    // A file that cannot be opened yields an empty string, just like an empty file, so the muted
    // test accepts either.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test gets a folder of its own and leaves the file-system lock and user directory as found.
class LogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Saved before the assertion below, because TearDown runs even when SetUp fails and writes
        // both values back.
        savedRoot = gFileStreamManager->GetRoot();
        savedUser = __GetUserDirectory();
        // A writable array, since mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/onda_log_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        gFileStreamManager->SetRoot(savedRoot);
        __SetUserDirectory(savedUser);
        std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }
    // A channel opens its file only once both the root and the user directory are set. Relative
    // log names then land in dir, where Path finds them.
    void Unlock()
    {
        gFileStreamManager->SetRoot(".");
        __SetUserDirectory(dir.c_str());
    }
    void Lock()
    {
        gFileStreamManager->SetRoot("");
        __SetUserDirectory("");
    }
    std::string Path(const char* name) const { return dir + "/" + name; }

    TName savedRoot;
    TName savedUser;
    std::string dir;
};

TEST_F(LogTest, LineFormat)
{
    Unlock();
    TLog log(Path("format.log").c_str(), "Format", "format test", 0x10);
    log.Print(90, "TBarn::Open(): error: ", "door %d stuck", 3);
    log.Printf("plain %s", "text");
    log.PrintLevel("ignored source", 50, "TBarn::Open(): warning: ", "%s", "late");
    log.Close();
    std::vector<std::string> lines = ReadLines(Path("format.log"));
    ASSERT_EQ(lines.size(), 3u);
    // The time column is padded to 8 characters: 0.123 gets three leading spaces. Its value
    // changes from run to run, so only the shape is matched.
    std::regex timed("^(\\d{3}) \\| ( {0,4}\\d+\\.\\d{3}) \\| (.*)$");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, timed)) << lines[0];
    EXPECT_EQ(m[1], "090");
    EXPECT_EQ(m[2].length(), 8);
    EXPECT_EQ(m[3], "TBarn::Open(): error: door 3 stuck");
    ASSERT_TRUE(std::regex_match(lines[1], m, timed));
    EXPECT_EQ(m[1], "000");
    EXPECT_EQ(m[3], "plain text");
    ASSERT_TRUE(std::regex_match(lines[2], m, timed));
    EXPECT_EQ(m[1], "050");
    EXPECT_EQ(m[3], "TBarn::Open(): warning: late");
}

TEST_F(LogTest, BlankTimeColumnWithoutTimer)
{
    Unlock();
    // The channel is built while the timer still exists; gTimer is null only around the single
    // Print, so just that line tests the missing time. The expected ten blanks are the 8-character
    // column plus a space on each side.
    TLog log(Path("notimer.log").c_str(), "", "", 0);
    TTimer* timer = gTimer;
    gTimer = nullptr;
    log.Print(0, "", "before the timer");
    gTimer = timer;
    log.Close();
    EXPECT_EQ(ReadAll(Path("notimer.log")), "000 |          | before the timer\n");
}

TEST_F(LogTest, RawLinesAndUserDirectory)
{
    Unlock();
    TLog log("raw.log", "crash log", "", 0xD8);
    log.Printf("one");
    // Raw lines drop the level and time columns but keep the prefix.
    log.Print(90, "p: ", "two");
    log.Close();
    EXPECT_EQ(ReadAll(Path("raw.log")), "one\np: two\n");
    // Append mode keeps what is there.
    TLog again("raw.log", "crash log", "", 0xD8);
    again.Printf("three");
    again.Close();
    EXPECT_EQ(ReadAll(Path("raw.log")), "one\np: two\nthree\n");
}

TEST_F(LogTest, LinesBufferedUntilTheFileCanOpen)
{
    Lock();
    TLog log("buffered.log", "", "", 0x50);
    log.Printf("first");
    log.Printf("second");
    // A nonzero result from access means that the file does not exist yet.
    EXPECT_NE(access(Path("buffered.log").c_str(), F_OK), 0);
    gFileStreamManager->SetRoot(".");
    log.Printf("third");  // the user directory is still unknown
    EXPECT_NE(access(Path("buffered.log").c_str(), F_OK), 0);
    // Now both conditions hold, so the next write can open the file; the lines held back must come
    // out ahead of it.
    __SetUserDirectory(dir.c_str());
    log.Printf("fourth");
    log.Printf("fifth");
    log.Close();
    std::vector<std::string> lines = ReadLines(Path("buffered.log"));
    ASSERT_EQ(lines.size(), 5u);
    const char* expected[] = {"first", "second", "third", "fourth", "fifth"};
    for (int i = 0; i < 5; ++i)
    {
        // Only the level column and the tail are compared, since the time between them varies.
        EXPECT_EQ(lines[i].substr(0, 6), "000 | ");
        EXPECT_EQ(lines[i].substr(lines[i].size() - strlen(expected[i])), expected[i]);
    }
}

TEST_F(LogTest, LongMessagesAreCut)
{
    Unlock();
    TCaptureLogListener capture;
    TLog log(Path("cut.log").c_str(), "", "", 0);
    log.SetListener(&capture);
    std::string text(5000, 'w');
    // The prefix has 18 characters, so 5018 go in. The listener and the file have separate limits:
    // 4047 characters for the message, and 1023 bytes for the whole file line.
    log.Print(0, "TField::Plough(): ", "%s", text.c_str());
    log.Close();
    ASSERT_EQ(capture.messages.size(), 1u);
    EXPECT_EQ(capture.messages[0].size(), 4047u);
    EXPECT_EQ(capture.messages[0].substr(0, 18), "TField::Plough(): ");
    std::string all = ReadAll(Path("cut.log"));
    EXPECT_EQ(all.size(), 1023u);  // prefix, level and time included, and the line break
    EXPECT_EQ(all.back(), '\n');
    // The first line break is also the last byte, so a cut line cannot run into the next one.
    EXPECT_EQ(all.find('\n'), all.size() - 1);
}

TEST_F(LogTest, MutedChannelWritesNothing)
{
    Unlock();
    TCaptureLogListener capture;
    TLog log(Path("muted.log").c_str(), "", "", 0x20);
    log.SetListener(&capture);
    log.Printf("silence");
    log.Close();
    EXPECT_TRUE(capture.messages.empty());
    EXPECT_EQ(ReadAll(Path("muted.log")), "");
}

TEST_F(LogTest, FileThatCannotBeCreatedLeavesTheChannelSilent)
{
    Unlock();
    std::string blocker = Path("blocker");
    {
        // The temporary stream is destroyed at the end of the statement, which closes the file
        // before the channel tries to use it as a folder.
        std::ofstream(blocker) << "a file, not a folder";
    }
    TCaptureLogListener capture;
    TLog log((blocker + "/sub/x.log").c_str(), "", "", 0);
    ASSERT_NE(log.storage, nullptr);
    log.SetListener(&capture);
    log.Printf("dropped");
    // A second write checks the channel after the open has already failed once.
    log.Printf("dropped too");
    EXPECT_EQ(capture.messages.size(), 2u);  // the listener still hears the messages
    log.Close();
}

// A listener that writes to its own channel: the nested write is dropped, nothing recurses.
class TEcho : public TLogListener
{
public:
    // Set after construction, because the listener and the channel each need the other.
    TLog* log = nullptr;
    int calls = 0;
    void OnLogMessage(int, const char* message) override
    {
        ++calls;
        log->Printf("echo of %s", message);
    }
};

TEST_F(LogTest, NoRecursionFromListener)
{
    Unlock();
    TLog log(Path("echo.log").c_str(), "", "", 0);
    TEcho echo;
    echo.log = &log;
    log.SetListener(&echo);
    log.Printf("once");
    log.Close();
    EXPECT_EQ(echo.calls, 1);
    EXPECT_EQ(ReadLines(Path("echo.log")).size(), 1u);
}

// A channel created and closed on a thread that is inside a log write (a crash callback opening its
// crash log while the crash happened in a write) neither waits for itself nor recurses.
class TOpener : public TLogListener
{
public:
    std::string path;
    // Points to a deleted channel for a moment inside the callback, then to the second one, which
    // the test must close and delete.
    TLog* nested = nullptr;
    // The first channel goes through its whole life inside the outer write, and its line is
    // dropped. The second is left open, to show that a channel born there works once the write is
    // over.
    void OnLogMessage(int, const char*) override
    {
        nested = New<TLog>(path.c_str(), "", "", 0);
        nested->Printf("dropped: written from inside a write");
        nested->Close();
        Delete(nested);
        nested = New<TLog>(path.c_str(), "", "", 0x08);
    }
};

TEST_F(LogTest, ChannelCreatedInsideAWrite)
{
    Unlock();
    TLog log(Path("outer.log").c_str(), "", "", 0);
    TOpener opener;
    opener.path = Path("nested.log");
    log.SetListener(&opener);
    log.Printf("outer");
    // Detached so that a further write to log cannot run the callback again and overwrite the
    // pointer to the open channel.
    log.SetListener(nullptr);
    ASSERT_NE(opener.nested, nullptr);
    opener.nested->Printf("after the write");
    opener.nested->Close();
    Delete(opener.nested);
    log.Close();
    EXPECT_EQ(ReadLines(Path("outer.log")).size(), 1u);
    std::vector<std::string> nested = ReadLines(Path("nested.log"));
    ASSERT_EQ(nested.size(), 1u);
    EXPECT_NE(nested[0].find("after the write"), std::string::npos);
}

// Writers on several threads: every line arrives whole, none is lost, each thread's order is kept.
TEST_F(LogTest, ThreadsNeitherLoseNorTearLines)
{
    Unlock();
    TLog log(Path("threads.log").c_str(), "", "", 0);
    const int kThreads = 8, kLines = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i)
                log.Print(0, "TWorker::Run(): ", "thread %d line %d %s", t, i, "abcdefghijklmnopqrstuvwxyz");
        });
    for (std::thread& t : threads)
        t.join();
    // Closed only after the joins, so no writer can still be using the channel.
    log.Close();
    std::vector<std::string> lines = ReadLines(Path("threads.log"));
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    std::regex shape("^000 \\| +\\d+\\.\\d{3} \\| TWorker::Run\\(\\): thread (\\d+) line (\\d+) abcdefghijklmnopqrstuvwxyz$");
    // Holds the line number expected next from each thread. Threads may interleave freely, but
    // thread 3 must show 0, 1, 2 and so on; together with the total of 3200 this rules out lost
    // and repeated lines.
    std::vector<int> next(kThreads, 0);
    for (const std::string& line : lines)
    {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
        int t = std::stoi(m[1]);
        EXPECT_EQ(std::stoi(m[2]), next[t]++);
    }
}

TEST(Log, MainLogHelpers)
{
    ASSERT_NE(gLog, nullptr);
    EXPECT_EQ(gLog->flags, 0x51u);
    TCaptureLogListener capture;
    // The previous listener goes back before the checks, since capture is a local object that gLog
    // must not keep.
    TLogListener* saved = gLog->GetListener();
    gLog->SetListener(&capture);
    LogMessage("TSilo::Fill", "%d tons", 12);
    LogWarning("TSilo::Fill", "almost full");
    LogError("TSilo::Fill", "overflow");
    gLog->SetListener(saved);
    EXPECT_EQ(capture.messages, (std::vector<std::string>{"TSilo::Fill(): 12 tons", "TSilo::Fill(): warning: almost full",
                                                          "TSilo::Fill(): error: overflow"}));
    EXPECT_EQ(capture.zeros, 0);  // the listener is called with (0, message)
}
}  // namespace
