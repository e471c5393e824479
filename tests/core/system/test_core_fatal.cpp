// Fatal errors: the abort report (log, call stack, message text, exit code), termination, the
// crash path for fatal signals, and the call-stack dump.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <string>
#include <vector>

#include "core/stream/stream.h"
#include "core/system/callstack.h"
#include "core/system/core.h"
#include "core/system/fatal.h"
#include "core/system/log.h"
#include "core/system/memory.h"
#include "core_test_util.h"

// Exported frames with known names for the call-stack checks.
__attribute__((noinline)) void OndaTestAbortHere(int door)
{
    __Abort("TBarn::Open", "sources/farm/barn.cpp", 42, "door %d stuck", door);
}

__attribute__((noinline)) int OndaTestDumpHere()
{
    // The result is kept in a variable and returned after the empty asm statement, so the call
    // cannot become a tail call. A tail call would remove this function's frame, which the tests
    // expect to find first.
    int r = _DumpCallStack();
    asm volatile("" ::: "memory");
    return r;
}

__attribute__((noinline)) int OndaTestCaptureHere(TCallStackFrame* frames)
{
    int n = __CaptureCallStack(frames);
    asm volatile("" ::: "memory");
    return n;
}

namespace
{
// Makes a new folder and returns its path; the caller has to remove it.
std::string TempDir()
{
    // A writable array, because mkdtemp puts the chosen name over the X characters.
    char pattern[] = "/tmp/onda_fatal_XXXXXX";
    EXPECT_NE(mkdtemp(pattern), nullptr);
    return pattern;
}

TEST(FatalDeathTest, AbortReport)
{
    // The parent reads the log that the child wrote, so both must use the same folder name.
    std::string dir = TempDir();
    std::string path = dir + "/abort.log";
    // The child writes its report to a log of its own; stderr carries the message text (headless).
    EXPECT_EXIT(
        {
            __SetHeadless(1);
            gFileStreamManager->SetRoot(".");
            __SetUserDirectory(dir.c_str());
            gLog = New<TLog>(path.c_str(), "System", "Main system log", 0x11);
            OndaTestAbortHere(7);
        },
        ::testing::ExitedWithCode(1),
        "^Ondarine engine: Terminal error: 'door 7 stuck'\n\nCall stack:\n\n +OndaTestAbortHere\\(int\\) +\t[^ ]+ @ \\(0\\)\n");
    std::vector<std::string> lines = ReadLines(path);
    // Three heading lines and at least two stack frames.
    ASSERT_GE(lines.size(), 5u);
    // Group 1 is the message itself, after the leading 100 and a number with three decimals.
    std::regex fatal("^100 \\| +\\d+\\.\\d{3} \\| (.*)$");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, fatal));
    EXPECT_EQ(m[1], "=== ABORT: ");
    ASSERT_TRUE(std::regex_match(lines[1], m, fatal));
    EXPECT_EQ(m[1], "sources/farm/barn.cpp(42) : abort in TBarn::Open: door 7 stuck");
    ASSERT_TRUE(std::regex_match(lines[2], m, fatal));
    EXPECT_EQ(m[1], "callstack");
    // Frame lines "    %s(%d) : %s+%d (%s)": the first after __Abort is the caller; the listing ends at main.
    std::regex frame("^100 \\| +\\d+\\.\\d{3} \\|     (.*)\\((\\d+)\\) : (.*)\\+(\\d+) \\((.*)\\)$");
    // Group 3 is the function name. The first frame must be the helper that called __Abort, not
    // __Abort itself.
    ASSERT_TRUE(std::regex_match(lines[3], m, frame)) << lines[3];
    EXPECT_EQ(m[3], "OndaTestAbortHere(int)");
    EXPECT_FALSE(m[5].str().empty());
    std::string last = lines.back();
    ASSERT_TRUE(std::regex_match(last, m, frame)) << last;
    // A deep stack may be cut before main is reached; the log then holds its 3 heading lines and
    // 15 frames, 18 lines in all.
    EXPECT_TRUE(m[3] == "main" || lines.size() == 3u + 15u) << last;
    std::string command = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(command.c_str()), 0);
}

TEST(FatalDeathTest, AbortForcesTheFileSystemOpen)
{
    // The log lines are matched as one run of text, so the warning must come directly before the
    // abort report.
    EXPECT_EXIT(
        {
            PrepareDeathChild();
            gFileStreamManager->SetRoot("");
            __Abort("TTest::Locked", "x.cpp", 1, "%s", "late");
        },
        ::testing::ExitedWithCode(1),
        "LOG: __Abort\\(\\): warning: file system forcefully unlocked\nLOG: === ABORT: \nLOG: x.cpp\\(1\\) : abort in "
        "TTest::Locked: late\nLOG: callstack\n");
}

TEST(FatalDeathTest, TerminateCallsTheListener)
{
    // The listener receives the text already formatted, and the process still ends with code 1.
    EXPECT_EXIT(
        {
            PrepareDeathChild();
            __SetTerminationListener([](const char* message) { fprintf(stderr, "listener: '%s'\n", message); });
            __TerminateApplication("quit %d", 5);
        },
        ::testing::ExitedWithCode(1), "listener: 'quit 5'");
}

TEST(FatalDeathTest, MessageTooLongIsCut)
{
    // The message is 3001 characters long, 3000 letters and the exclamation mark. Exactly 1023
    // letters may stand between the quotes, so the end is lost.
    EXPECT_EXIT(
        {
            PrepareDeathChild();
            std::string text(3000, 'm');
            __Abort("TTest::Long", "x.cpp", 1, "%s!", text.c_str());
        },
        ::testing::ExitedWithCode(1), "Terminal error: 'm{1023}'");
}

// Leaves a line on stderr that shows the callback ran and which signal number it was given.
void CrashCallback(int signal)
{
    fprintf(stderr, "crash callback %d\n", signal);
}

// Each fatal signal goes through the crash path and ends with the signal itself.
TEST(FatalDeathTest, CrashPath)
{
    // The crash is a plain function pointer, so the lambdas in the table must not capture
    // anything.
    struct TCase
    {
        int signal;
        const char* name;
        void (*crash)();
    };
    TCase cases[] = {
        {SIGSEGV, "SIGSEGV", [] {
             // Volatile keeps the compiler from seeing a constant address and treating the write
             // as undefined behaviour it may drop.
             volatile uintptr_t address = 0x10;
             *reinterpret_cast<volatile int*>(address) = 1;
         }},
        {SIGFPE, "SIGFPE",
         [] {
             // Volatile again, so that the division happens at run time.
             volatile int zero = 0;
             volatile int r = 1 / zero;
             (void)r;
             // Reached only on processors where an integer division by zero does not trap, such as
             // ARM; the case then still ends with SIGFPE.
             raise(SIGFPE);
         }},
        {SIGILL, "SIGILL", [] { __builtin_trap(); }},
        {SIGABRT, "SIGABRT", [] { abort(); }},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The parts must appear in this order: the crash line, the same line in the log, the call
        // stack between its two markers, then the callback. The 4.17 comes from the phase and
        // index that the child sets before it crashes. Other output may stand between the log
        // parts.
        std::string expected = std::string("system crash: ") + c.name + " \\(" + std::to_string(c.signal) +
                               "\\) at 0x[0-9A-F]+, track 4\\.17(.|\n)*LOG: system crash: " + c.name +
                               "(.|\n)*LOG: _DumpCallStack\\(\\): \\*\\*\\*\\* start callstack(.|\n)*LOG: _DumpCallStack\\(\\): "
                               "\\*\\*\\*\\* end call stack\ncrash callback " + std::to_string(c.signal);
        EXPECT_EXIT(
            {
                PrepareDeathChild();
                __AddCrashCallback(CrashCallback);
                gCrashTrack.phase = 4;
                gCrashTrack.index = 17;
                c.crash();
            },
            ::testing::KilledBySignal(c.signal), expected);
    }
}

void ExceptionCallback(TExceptionHandlerInfo* info)
{
    fprintf(stderr, "exception %s operation %s module %s\n", info->exception, info->operation, info->module);
}

// Exception-handler callbacks share the crash callbacks' order and receive the record's three texts.
TEST(FatalDeathTest, ExceptionRecord)
{
    // The callbacks run in the order they were added, so the crash callback's line comes first.
    // The write to 0x10 must show up as the address 0x00000010 in the operation text.
    EXPECT_EXIT(
        {
            PrepareDeathChild();
            __AddCrashCallback(CrashCallback);
            AddExceptionHandlerCallback(ExceptionCallback);
            volatile uintptr_t address = 0x10;
            *reinterpret_cast<volatile int*>(address) = 1;
        },
        ::testing::KilledBySignal(SIGSEGV),
        "crash callback 11\nexception SIGSEGV \\(address not mapped\\) operation at 0x00000010, instruction "
        "0x[0-9A-F]+ module /[^\n]*test_core_system");
}

TEST(Fatal, DumpCallStack)
{
    TCaptureLogListener capture;
    TLogListener* saved = gLog->GetListener();
    gLog->SetListener(&capture);
    EXPECT_EQ(OndaTestDumpHere(), 0);
    // Put back before the first ASSERT, which leaves the function on failure; the log would
    // otherwise keep a pointer to a destroyed local listener.
    gLog->SetListener(saved);
    ASSERT_GE(capture.messages.size(), 3u);
    EXPECT_EQ(capture.messages.front(), "_DumpCallStack(): **** start callstack");
    EXPECT_EQ(capture.messages.back(), "_DumpCallStack(): **** end call stack");
    // The walk starts at the caller's frame.
    std::regex frame("^_DumpCallStack\\(\\):    ([^!]*)!(.*)\\(0x([0-9A-F]{8})\\)  @\\(0\\) \\+ 0x(\\d{2,})$");
    std::smatch m;
    // Message 0 is the start marker, so message 1 is the first frame.
    ASSERT_TRUE(std::regex_match(capture.messages[1], m, frame)) << capture.messages[1];
    EXPECT_EQ(m[2], "OndaTestDumpHere()");
}

TEST(Fatal, CaptureCallStack)
{
    TCallStackFrame frames[kCallStackMaxFrames];
    int n = OndaTestCaptureHere(frames);
    // At least the helper and the test body that called it.
    ASSERT_GE(n, 2);
    EXPECT_LE(n, 16);
    EXPECT_STREQ(frames[0].symbol, "OndaTestCaptureHere(TCallStackFrame*)");
    // The recorded address lies after the call instruction, so it is always some way into the
    // function.
    EXPECT_GT(frames[0].displacement, 0);
    EXPECT_NE(frames[0].module[0], 0);
    TCallStackFrame unknown;
    // No code lies at address 16: the frame keeps the address, and its symbol is empty.
    __ResolveCallStackFrame(16, &unknown);
    EXPECT_EQ(unknown.address, 16u);
    EXPECT_STREQ(unknown.symbol, "");
}

TEST(Fatal, LogWinError)
{
    TCaptureLogListener capture;
    TLogListener* saved = gLog->GetListener();
    gLog->SetListener(&capture);
    // With errno at 0 nothing is logged, so only the second call leaves a message, made of the
    // number, the given text and the system's description.
    errno = 0;
    LogWinError("nothing pending");
    errno = ENOENT;
    LogWinError("CreateFile");
    gLog->SetListener(saved);
    ASSERT_EQ(capture.messages.size(), 1u);
    EXPECT_EQ(capture.messages[0], "LogWinError(): error: 2: CreateFile: No such file or directory");
}

TEST(Fatal, HeadlessDecision)
{
    __SetHeadless(1);
    EXPECT_EQ(__IsHeadless(), 1);
    __SetHeadless(0);
    EXPECT_EQ(__IsHeadless(), 0);
    // Headless mode is left on, so that a later fatal error in this process opens no message box.
    __SetHeadless(1);
}
}  // namespace
