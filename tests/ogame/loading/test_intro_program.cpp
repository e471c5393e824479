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
    const std::string program = ProgramPath();
    ASSERT_EQ(access(program.c_str(), X_OK), 0) << program;
    const std::string root = MakeProgramDataRoot("onda-intro");
    ASSERT_FALSE(root.empty());
    AppendDeviceScript(root + "/data", kNoPictureSettings);
    EXPECT_EQ(RunHeadlessProgram(root, "2"), 0);
    const std::string log = ReadText(ProgramLogPath(root));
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
