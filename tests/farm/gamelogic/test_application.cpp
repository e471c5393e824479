// The program's start and its crash log: a second instance, crash entries in child processes, the
// default user folder, the version text and the crash auto-save after the entry.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "core/system/core.h"
#include "core/system/sync.h"
#include "core/stream/stream.h"
#include "farm/gamelogic/application.h"
#include "farm/gamelogic/gamelogic.h"
#include "engine/render/device.h"
#include "engine/system/command.h"
#include "farm/gamelogic/game_links.h"
#include "farm/gamelogic/gamelogic_test_util.h"
#include "farm/gamelogic/playerprofile.h"
#include "farm/gamelogic/savedgame.h"
#include "program_child.h"

namespace
{
// A file that cannot be opened gives an empty list, so the line counts in the tests also show
// whether the file exists. Binary mode keeps the bytes before each newline unchanged.
std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Gives each test its own temporary folder and a way to crash safely out of process. Crash()
// forks, so the signal ends the child while the test goes on. Nothing the child changes in memory
// reaches the parent, so the tests judge a crash by the files it leaves under the root.
class ApplicationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array.
        char pattern[] = "/tmp/onda-gamelogic-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override
    {
        // The root is still empty when mkdtemp failed, and then there is nothing to remove.
        if (!root.empty())
            system(("rm -rf '" + root + "'").c_str());
    }

    // Runs `prepare` in a child that then crashes with SIGSEGV; true when it died of that signal.
    bool Crash(const std::function<void()>& prepare)
    {
        pid_t child = fork();
        if (child == 0)
        {
            __SetHeadless(1);
            // Moves the default user folder under the test's root, so a child that sets no folder
            // of its own still writes inside it.
            setenv("XDG_DATA_HOME", (root + "/home").c_str(), 1);
            __SetApplicationName("furrowdale2013", "");
            __SetUserDirectory("");
            // Runs after the default settings, so it can replace them, and before the crash log is
            // prepared, so the log follows its choice of folder.
            prepare();
            __PrepareCrashLog();
            AddExceptionHandlerCallback(WinCrashCallback);
            // Volatile keeps the compiler from dropping the write through null. The address 0 is
            // what the log entry reports as 0x00000000.
            volatile int* nowhere = nullptr;
            *nowhere = 1;
            // Reached only if the write did not kill the child. The normal exit then makes Crash()
            // return false, and _exit skips the exit handlers inherited from the test program.
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // Dying of the signal is required: a handler that wrote the entry and then exited normally
        // would fail here.
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV;
    }

    std::string root;
};

TEST_F(ApplicationTest, CrashesAppendTwoLinesEach)
{
    const std::string folder = root + "/user";
    auto prepare = [&] { __SetUserDirectory(folder.c_str()); };
    ASSERT_TRUE(Crash(prepare));
    std::vector<std::string> lines = Lines(folder + "/furrowdale2013.crash.log");
    ASSERT_EQ(lines.size(), 2u);
    const std::regex first(
        R"(\d{4}\.\d{2}\.\d{2} \d{2}:\d{2}:\d{2} \(v0\.0\.0\.0\) SIGSEGV \(address not mapped\) operation at 0x00000000, instruction 0x[0-9A-F]{8} \(trace -?\d+:-?\d+\))");
    EXPECT_TRUE(std::regex_match(lines[0], first)) << lines[0];
    // The faulting instruction is in this test's own code, so the module named is the test
    // program.
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(   in module: /.*test_farm_gamelogic)"))) << lines[1];

    ASSERT_TRUE(Crash(prepare));
    lines = Lines(folder + "/furrowdale2013.crash.log");
    ASSERT_EQ(lines.size(), 4u) << "the crash log is appended to";
    EXPECT_TRUE(std::regex_match(lines[2], first)) << lines[2];
}

TEST_F(ApplicationTest, CrashBeforeTheUserFolderIsSet)
{
    ASSERT_TRUE(Crash([] {}));
    // With nothing prepared, the entry goes to the default folder below XDG_DATA_HOME.
    EXPECT_EQ(Lines(root + "/home/My Games/Quellmark/furrowdale2013.crash.log").size(), 2u);
}

// The device's crash report tells the game logic manager, whose crash save writes the selected
// profile's "CrashAutoSave"; a listener after it sees the entry written, the cursor released and the
// defaults in place.
class TCrashObserver : public TDeviceMethods
{
public:
    std::string log;
    std::string marker;
    int OnSystemCrash() override
    {
        TPlayerProfile* profile = gPlayerProfileManager->GetSelectedProfile();
        const auto* saved = profile && profile->GetSavedGameCount() > 0
                                ? static_cast<TFarmPlayerSavedGame*>(profile->GetSavedGame(0))
                                : nullptr;
        std::ofstream out(marker);
        // Writes one line with the log's line count, the cursor variable, the lock state, the user
        // folder and the save's name. The parent cannot see the child's objects and reads this
        // file instead.
        out << Lines(log).size() << " " << TDeferredVariable("device_cursor_show").GetValue().GetInt() << " "
            << (gFileStreamManager->IsLocked() ? "locked" : "open") << " " << __GetUserDirectoryText() << " "
            << (saved ? Narrow(saved->name.GetString()) : "unsaved") << "\n";
        return -1;
    }
};

TEST_F(ApplicationTest, CrashSaveRunsAfterTheEntry)
{
    ASSERT_TRUE(Crash([&] {
        // Static because the crash comes after this lambda has returned, and the device manager
        // still holds the observer's address then.
        static TCrashObserver observer;
        observer.log = root + "/home/My Games/Quellmark/furrowdale2013.crash.log";
        observer.marker = root + "/saved";
        InstallCoreLinks();
        gFileStreamManager->SetRoot(".");
        // The storage root is lower case: the temporary folder's name may not be.
        const std::string save = "/tmp/onda-crashsave-" + std::to_string(getppid());
        gCommandManager->FindVariable(TName("save.directory"))->SetName(TName(save.c_str()));
        gPlayerProfileManager->Initialize(14);
        gPlayerProfileManager->AddProfile(new TFarmPlayerProfile(u"farmer"));
        // The file system locked as the program's start leaves it until the user folder is known.
        gFileStreamManager->SetRoot("");
        // Switched off so that the 1 in the marker line can come only from the crash handling.
        TDeferredVariable("device_cursor_show").SetInt(0);
        // Listeners join while the managers initialise, as the game logic manager's does.
        gManagerManager->lockState = kManagerInitialized;
        gDeviceManager->AddMethod(&gGameLogicManager->deviceListener);
        gDeviceManager->AddMethod(&observer);
    }));
    std::vector<std::string> saved = Lines(root + "/saved");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], "2 1 open " + root + "/home/My Games/Quellmark CrashAutoSave");
    system(("rm -rf /tmp/onda-crashsave-" + std::to_string(getpid())).c_str());
}

TEST_F(ApplicationTest, SecondInstanceReturnsOne)
{
    const std::string program = std::string(ONDA_TEST_BINARY_DIR) + "/sources/farm/furrowdale/furrowdale";
    // Checked first because a missing program would otherwise show up only as the child's exit
    // code 201.
    ASSERT_EQ(access(program.c_str(), X_OK), 0) << program;
    const std::string data = root + "/data";
    ASSERT_EQ(system(("mkdir -p '" + data + "' && cp -r '" + std::string(ONDA_TEST_SOURCE_DIR) + "/data/system' '" +
                      data + "/'").c_str()),
              0);
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    std::string savedRuntime = runtime ? runtime : "";
    // Points at the test's folder just while the mutex is made, so the name is not taken in the
    // real session, and is then put back.
    setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    // Stands for the first running instance. It has to stay alive until the child has exited.
    TMutex running("Global\\Quellmark.Furrowdale 2013");
    if (runtime)
        setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    ASSERT_FALSE(running.IsInvalid());

    pid_t child = fork();
    if (child == 0)
    {
        EnterProgramFolders(data, root);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails; 201 keeps that apart from the 1 a second instance
        // returns.
        _exit(201);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    struct stat info;
    // The second instance must leave before it creates its user folder, so the folder's absence
    // covers every file that would go into it.
    EXPECT_NE(stat((root + "/home").c_str(), &info), 0) << "no log, crash log or report";
}
}  // namespace
