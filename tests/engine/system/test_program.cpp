// The game program run as a separate process on a fixture data root: start-up, the system script of
// the repository's data folder, the manager lifecycle and the stop, read back from system.log.

#include <gtest/gtest.h>

#include "test_text_file.h"

#include "core/system/sync.h"
#include "program_child.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

class ProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* binary = ONDA_TEST_BINARY_DIR;
        const char* source = ONDA_TEST_SOURCE_DIR;
        program = std::string(binary) + "/sources/farm/furrowdale/furrowdale";
        ASSERT_EQ(access(program.c_str(), X_OK), 0) << "the furrowdale program is not built: " << program;
        char pattern[] = "/tmp/onda-program-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        data = root + "/data";
        ASSERT_EQ(system(("mkdir -p '" + data + "' && cp -r '" + source + "/data/system' '" + data + "/'").c_str()), 0);
        // The lifecycle runs without the repositories' load and its intro (the loading tests cover them).
        std::string script = ReadText(data + "/system/system.ocom");
        const size_t load = script.find("\nintro.load ");
        if (load != std::string::npos)
            script.erase(load + 1, script.find('\n', load + 1) - load);
        std::ofstream(data + "/system/system.ocom", std::ios::binary | std::ios::trunc) << script;
        log = root + "/home/My Games/Furrowdale 2013/system.log";
    }
    void TearDown() override
    {
        if (!root.empty())
            system(("rm -rf '" + root + "'").c_str());
    }

    // Runs the program in the data root; returns its exit code.
    int Run(const std::vector<std::string>& arguments)
    {
        pid_t child = fork();
        if (child == 0)
        {
            EnterProgramFolders(data, root);
            // The main loop runs two frames and stops.
            setenv("ONDA_RUN_FRAMES", "2", 1);
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(program.c_str()));
            for (const std::string& a : arguments)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(201);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // No warning (a manager in a list it does not serve removes itself with one) and no error but
    // the command line's variables that the headless engine does not define, the first start's
    // settings question, which the headless run answers with no, and the game frame's log window,
    // whose layout comes with the interface's repository, which this run does not load.
    static void ExpectNoErrors(const std::string& text)
    {
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
        {
            if (line.find("error") != std::string::npos || line.find("warning") != std::string::npos)
            {
                EXPECT_TRUE(line.find("TDeferredVariable::_Initialize(): error: unable to find variable") !=
                                std::string::npos ||
                            line.find("AutoSettingsCheck(): warning: auto detection canceled by user") !=
                                std::string::npos)
                    << line;
            }
        }
    }

    // Position of the first line containing text after position from (npos when missing).
    static size_t Find(const std::string& text, const std::string& line, size_t from = 0)
    {
        return text.find(line, from);
    }

    std::string program;
    std::string root;
    std::string data;
    std::string log;
};
}  // namespace

TEST_F(ProgramTest, RunsTheSystemScriptThroughTheManagerLifecycle)
{
    ASSERT_EQ(Run({"windowed=1", "nonsense"}), 0);
    std::string text = ReadText(log);

    const std::vector<std::string> order = {
        "000 |",
        "WinMain(): start",
        "TCommandManager::__SystemExecute(): 'system/system'",
        "TCommandManager::__SystemExecute(): command source file 'system/system.ocom' changed",
        "TCommandManager::__SystemExecute(): execute",
        "TManagerManager::__ActivateSystem(): Inactive",
        "TManagerManager::__ActivateSystem(): Normal",
        "TCommandManager::Execute(): command source file 'system/device.ocom' changed",
        "TCommandManager::Execute(): command source file 'system/settings.ocom' changed",
        "WinMain(): the end",
    };
    size_t at = 0;
    for (const std::string& line : order)
    {
        size_t found = Find(text, line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << text;
        at = found;
    }
    ExpectNoErrors(text);

    // The second start reuses every compiled script, and they run as they did.
    ASSERT_EQ(Run({}), 0);
    text = ReadText(log);
    ExpectNoErrors(text);
    EXPECT_EQ(text.find("changed"), std::string::npos) << text;
    EXPECT_NE(text.find("TCommandManager::__SystemExecute(): execute"), std::string::npos);
    EXPECT_NE(text.find("WinMain(): the end"), std::string::npos);

    // The compiled cache is private to the user.
    struct stat st;
    ASSERT_EQ(stat((root + "/cache/ondarine/furrowdale2013/command").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ProgramTest, TerminateEndsAtOnceWithCode1337)
{
    std::ofstream script(data + "/system/system.ocom", std::ios::trunc);
    script << "system.directory \".\"\n"
              "user.directory \"$(systemdirectoryuser)/Furrowdale 2013\"\n"
              "manager.system.create \"Normal\"\n"
              "manager.system.activate \"Normal\"\n"
              "manager.update.add Command\n"
              "set system.cpu 3\n"
              "terminate\n"
              "manager.initialize\n";
    script.close();
    const int code = Run({});
    std::string text = ReadText(log);
    EXPECT_EQ(code, 1337 & 0xFF);  // a POSIX parent sees the low eight bits
    EXPECT_NE(text.find("TCommandterminate::Execute(): terminate"), std::string::npos) << text;
    EXPECT_EQ(text.find("WinMain(): the end"), std::string::npos) << text;
}

TEST_F(ProgramTest, ASecondInstanceEndsAtOnceWithCode1)
{
    setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    TMutex running("Global\\Quellmark.Furrowdale 2013");
    unsetenv("XDG_RUNTIME_DIR");
    ASSERT_FALSE(running.IsInvalid());
    EXPECT_EQ(Run({}), 1);
    EXPECT_EQ(access(log.c_str(), F_OK), -1) << "the second instance must not start the engine";
}

namespace
{
// The names the script's manager lists hold, by list ("manager.update.add", ...).
std::map<std::string, std::set<std::string>> ScriptLists(const std::string& script)
{
    std::map<std::string, std::set<std::string>> lists;
    std::istringstream lines(script);
    std::string command, name;
    for (std::string line; std::getline(lines, line);)
    {
        std::istringstream words(line);
        if (words >> command >> name && command.rfind("manager.", 0) == 0 && command.size() > 4 &&
            command.compare(command.size() - 4, 4, ".add") == 0)
            lists[command].insert(name);
    }
    return lists;
}
}  // namespace

TEST(SystemScript, EveryManagerAnUpdateOrRenderListRunsIsBegunAndEnded)
{
    auto lists = ScriptLists(ReadText(std::string(ONDA_TEST_SOURCE_DIR) + "/data/system/system.ocom"));
    const std::set<std::string>& begun = lists["manager.initialize.add"];
    const std::set<std::string>& ended = lists["manager.finalize.add"];
    ASSERT_FALSE(begun.empty());
    for (const char* list : {"manager.update.add", "manager.render.add"})
    {
        ASSERT_FALSE(lists[list].empty()) << list;
        for (const std::string& name : lists[list])
        {
            EXPECT_TRUE(begun.count(name)) << name << " of " << list << " is never initialized";
            EXPECT_TRUE(ended.count(name)) << name << " of " << list << " is never finalized";
        }
    }
}
