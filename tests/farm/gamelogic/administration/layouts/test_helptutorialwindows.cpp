// The help window and the tutorial window on the built UI repository: the help point in reach shows
// its texts across the top of the screen; a tutorial's stages show in the tutorial window and its
// "next" button steps them.
#include <gtest/gtest.h>

#include <string>

#include "core/cluster/cluster.h"
#include "engine/system/repository.h"
#include "engine/system/resourcemanager.h"
#include "farm/gamelogic/flowmenus/flow_fixture.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/help/helpwindow.h"
#include "farm/gamelogic/tutorial/tutorialwindow.h"
#include "measure_canvas.h"
#include "ux/ux.texture.h"

// Drives the help message system and the tutorial manager through their global instances and
// checks what their windows in gUI then show, looking the controls up by name. The fixture puts a
// measuring canvas in place once the base flow fixture is up. Control runs from a game call
// (FindNearby and Update, StartTutorial, or a button click) to the window's frame and labels. The
// systems outlive a test, so each test empties the lists it filled before it ends.
class HelpTutorialWindowTest : public flowtest::FlowTest
{
protected:
    void SetUp() override
    {
        FlowTest::SetUp();
        UX::SetCanvas(&canvas);
    }
    void TearDown() override
    {
        // The canvas is a member of the fixture and dies with it, so the global pointer is cleared
        // first and the base teardown runs without it.
        UX::SetCanvas(nullptr);
        FlowTest::TearDown();
    }
    static UX::TLabel* Label(const char* name) { return Named<UX::TLabel>("TLabel", name); }

    TMeasureCanvas canvas;
};

TEST_F(HelpTutorialWindowTest, HelpPointInReachShowsItsTextsAcrossTheScreen)
{
    // The system reaches its window through this static pointer; if it pointed elsewhere, the
    // checks on gUI's window below would say nothing about the system.
    ASSERT_EQ(THelpMessageSystem::pWindow, &gUI->helpWindow);
    THelpMessageSystem& help = *HelpMessageSystem;
    help.aHelpMessage.clear();
    help.Add(TVector(10.0f, 0.0f, 0.0f, 1.0f), TName("Silo"));
    // The point lies at x = 10 and the position at 5.01, so they are 4.99 apart.
    help.FindNearby(TVector(5.01f, 0.0f, 0.0f, 1.0f));
    help.Update(0.016f);
    UX::TControl* frame = gUI->helpWindow.Form();
    EXPECT_TRUE(Shown(frame));
    // The label keys are built from the point's name: "Silo" gives locaHelpTitle_Silo and
    // locaHelpText_Silo.
    EXPECT_EQ(Label("lblHelpTitle")->text.key, TName("locaHelpTitle_Silo"));
    EXPECT_EQ(Label("lblHelpText")->text.key, TName("locaHelpText_Silo"));
    EXPECT_FLOAT_EQ(frame->Layout.Offset.x, -5.0f);
    EXPECT_FLOAT_EQ(frame->Layout.Offset.y, 50.0f);
    // With x at -5 and a width of 1930 the frame ends at 1925, so it overhangs the 1920 screen by
    // 5 on both sides.
    EXPECT_FLOAT_EQ(frame->Layout.Offset.width, 1920.0f + 10.0f);
    EXPECT_GE(frame->Layout.Offset.height, 120.0f);

    // Left behind: the window closes and the point is done.
    help.FindNearby(TVector(100.0f, 0.0f, 0.0f, 1.0f));
    help.Update(0.016f);
    EXPECT_FALSE(Shown(frame));
    EXPECT_EQ(help.Get(0).done, 1);
    help.aHelpMessage.clear();
}

TEST_F(HelpTutorialWindowTest, TutorialStagesShowInTheWindowAndTheNextButtonStepsThem)
{
    ASSERT_EQ(TTutorialManager::pWindow, &gUI->tutorialWindow);
    // The tutorials' level is the loaded one.
    constexpr int32_t kKey = int32_t(0x80000021u);
    TRepository level;
    level.id = uint32_t(kKey);
    level.name = TName(kTutorialLevel);
    // The resource manager gets the address of a local variable, so the entry has to be removed
    // before this function returns.
    gResourceManager->repositories.Insert(TMapKey<int32_t, TRepository*>{kKey, &level});
    TTutorialManager* m = gTutorialManager;
    m->aTutorial.SetCount(1);
    m->aTutorialStage.SetCount(3);
    TTutorial* t = m->aTutorial[0];
    *t = TTutorial{};
    t->name = TName("locaTutorialFirstSteps");
    t->stageCount = 3;
    t->stepTotal = 3;
    // -1 stands for no stage begun; starting the tutorial brings up stage 0, and the first click
    // then leads to 1.
    t->currentStageIndex = -1;
    const char* texts[3] = {"locaTutorialWelcomeText", "locaTutorialSiloText", "locaTutorialDoneText"};
    for (int i = 0; i < 3; ++i)
    {
        TTutorialStage* stage = m->aTutorialStage[i];
        stage->type = kStageNext;
        stage->text = TName(texts[i]);
        // The tutorial refers to the manager's own stage entries, which is why the stage array
        // gets its size before these pointers are taken.
        t->aStage[i] = stage;
    }

    m->StartTutorial(0);
    UX::TControl* frame = gUI->tutorialWindow.Form();
    EXPECT_TRUE(Shown(frame));
    EXPECT_FLOAT_EQ(frame->Layout.Offset.x, (1920.0f - frame->Layout.Offset.width) * 0.5f) << "centred";
    EXPECT_EQ(Label("lblTutorialTitle")->text.key, TName("locaTutorialFirstSteps"));
    EXPECT_EQ(Label("lblTutorialText")->text.key, TName("locaTutorialWelcomeText"));
    EXPECT_EQ(Label("lblTutorialNext")->text.key, TName("lblNext"));
    // Tutorial 0's picture is the repository's image "Image_tutorial00".
    UX::TControl* picture = Named<UX::TControl>("TPictureBox", "picTutorial");
    EXPECT_TRUE(Shown(picture));
    const auto* image = static_cast<const UX::TImage*>(gCluster->FindUserIdObject(TName("Image_tutorial00")));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(picture->BackgroundImage.pTexture, image->pTexture);
    // Two null textures would also compare equal above, so this check gives that comparison its
    // meaning.
    EXPECT_NE(image->pTexture, nullptr);
    UX::TButton* next = Button("btnTutorialNext");
    EXPECT_TRUE(Shown(next));

    Click(next);
    EXPECT_EQ(t->currentStageIndex, 1);
    EXPECT_EQ(Label("lblTutorialText")->text.key, TName("locaTutorialSiloText"));
    Click(next);
    EXPECT_EQ(t->currentStageIndex, 2);
    EXPECT_EQ(Label("lblTutorialNext")->text.key, TName("lblFinishTutorial")) << "the last tutorial's last stage";

    m->Cleanup();
    EXPECT_FALSE(Shown(frame));
    EXPECT_FALSE(Shown(next));
    m->aTutorial.SetCount(0);
    m->aTutorialStage.SetCount(0);
    m->progress = 0;
    // Takes the local level out of the global table while it still exists.
    gResourceManager->repositories.Remove(kKey);
    gGame.request = kGameRequestNone;
    gGame.state = kGameStateNone;
}
