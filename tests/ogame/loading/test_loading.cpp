// intro.load without a device window: its parameters and the load without an intro.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "engine/system/command.h"
#include "engine/system/log_capture.h"
#include "engine/system/test_resource_fixture.h"
#include "ogame/loading/loading.h"

namespace
{
// Runs the intro.load command through the command manager and checks how it refuses a wrong
// parameter count and what it loads when no intro is shown. A listener installed for the length of
// a test collects the command's errors, while the fixture swaps the loading manager's screen for
// one that only counts frames. Both the screen and the state belong to a global manager, so they
// are set before each test and put back after it.
class TLoadingOutput : public TCommandMethods
{
public:
    TLoadingOutput() : previous(gCommandManager->GetListener()) { gCommandManager->SetListener(this); }
    ~TLoadingOutput() override { gCommandManager->SetListener(previous); }
    void OnCommandOutput(const char* text, int level) override
    {
        // Output of level 0 is dropped, so a test can compare the exact number of errors.
        if (level)
            errors.push_back(text);
    }
    std::vector<std::string> errors;
    // The destructor reinstalls this listener, so nested outputs have to be destroyed in reverse
    // order.
    TCommandMethods* previous;
};

// A screen that counts what would have been drawn.
class TCountingIntroScreen : public TIntroScreen
{
public:
    void GetSize(int32_t* w, int32_t* h) override { *w = *h = 8; }
    bool OnMainThread() override { return true; }
    void Show(const TIntroBitmap&) override { ++frames; }
    void Post(const TIntroBitmap&) override { ++frames; }
    void Pump() override {}
    int frames = 0;
};

class IntroLoadTest : public ResourceTest
{
protected:
    void SetUp() override
    {
        ResourceTest::SetUp();
        saved = gLoadingManager->screen;
        gLoadingManager->screen = &screen;
        gLoadingManager->SetState(0);
    }
    void TearDown() override
    {
        // The counting screen is a member of the fixture and dies with it, so the global manager
        // must not keep its address.
        gLoadingManager->screen = saved;
        gLoadingManager->SetState(0);
        ResourceTest::TearDown();
    }
    // A repository of the given id without cluster data.
    static void Repository(const char* file, uint32_t id)
    {
        TRepositoryImage image;
        image.Header("ondarine", 1002, 0, id);
        image.Save(file);
    }
    TCountingIntroScreen screen;
    TIntroScreen* saved = nullptr;
};
}  // namespace

TEST_F(IntroLoadTest, OneParameterIsRefusedAndLoadsNothing)
{
    TLoadingOutput output;
    gCommandManager->ExecuteLine("intro.load \"first.data\"");
    ASSERT_EQ(output.errors.size(), 1u);
    EXPECT_NE(output.errors[0].find("command does not take 1 parameter (2 expected)"), std::string::npos)
        << output.errors[0];
    EXPECT_EQ(gLoadingManager->GetState(), 0);
    EXPECT_EQ(gResourceManager->GetRepositoryCount(), 0);
}

TEST_F(IntroLoadTest, WithoutAnIntroTheSecondRepositoryLoadsAtOnce)
{
    Repository("first.data", 40);
    Repository("second.data", 41);
    TLogCapture log;
    gCommandManager->ExecuteLine("intro.load \"first.data\" \"second.data\"");
    // Nothing waits between the command and this check: the load has to be finished when
    // ExecuteLine returns.
    EXPECT_EQ(gLoadingManager->GetState(), 3);
    EXPECT_NE(gResourceManager->FindRepository(41), nullptr) << "the second repository is loaded";
    EXPECT_EQ(gResourceManager->FindRepository(40), nullptr) << "and replaced the first";
    EXPECT_EQ(screen.frames, 0) << "no intro was shown";
    EXPECT_FALSE(gLoadingManager->introLoading.IsRunning());
    EXPECT_TRUE(log.Contains("done"));
}
