// The game's start on the repositories of the content build, headless: the system script loads the
// engine's repository, plays its intro while the second repository loads on the loading thread, runs the
// first update meanwhile, then enters the main loop.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "program_child.h"
#include "test_text_file.h"

TEST(IntroProgram, TheIntroPlaysWhileTheSceneLoadsThenTheLoopRuns)
{
    const std::string binary = ONDA_TEST_BINARY_DIR;
    const std::string program = binary + "/sources/farm/furrowdale/furrowdale";
    ASSERT_EQ(access(program.c_str(), X_OK), 0) << program;
    char pattern[] = "/tmp/onda-intro-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    const std::string data = root + "/data";
    ASSERT_EQ(system(("mkdir -p '" + data + "' && cp -r '" + ONDA_TEST_SOURCE_DIR + "/data/system' '" + data +
                      "/' && cp '" + binary + "/data/'*.data '" + data + "/' && cp -r '" + binary + "/data/data' '" +
                      data + "/'")
                         .c_str()),
              0);
    const pid_t child = fork();
    if (child == 0)
    {
        EnterProgramFolders(data, root);
        setenv("ONDA_RUN_FRAMES", "2", 1);
        setenv("ONDA_HEADLESS", "1", 1);
        setenv("LP_NUM_THREADS", "2", 0);
        setenv("ONDA_MESSAGEBOX_ANSWER", "no", 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(201);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string log = ReadText(root + "/home/My Games/Furrowdale 2013/system.log");
    const char* order[] = {
        "TResourceManager::LoadRepository(): 'engine.data'",
        "TIntroLoading::Initialize(): initialize",
        "TResourceManager::LoadRepository(): '",   // the second repository, on the loading thread
        "TCommandintro_load::Execute(): thread loading done - starting 1st update...",
        "TLoadingManager::OnClusterLoad(): preloading shaders",
        "TLoadingManager::OnClusterLoad(): uploading video resources done",
        "TCommandintro_load::Execute(): thread loading done - 1st update done",
        "TCommandintro_load::Execute(): done",
        "WinMain(): the end",
    };
    size_t at = 0;
    for (const char* line : order)
    {
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << log;
        at = found;
    }
    EXPECT_EQ(log.find("unable to create GDI texture"), std::string::npos) << log;
    EXPECT_EQ(log.find("off the render thread"), std::string::npos) << log;
    system(("rm -rf '" + root + "'").c_str());
}
