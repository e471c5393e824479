// The achievements menu on its built layout: opened from the main menu on the summary, a class's
// tiles, a one-stage tile and a three-stage tile expanded, a stage's details pop-up through the menu
// services, and the scroll bars following the class and tile stackers.

#include <memory>

#include "../achievementsmenu/achievement_fakes.h"
#include "flow_fixture.h"
#include "farm/gamelogic/achievementsmenu/achievementsmenu.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/menus/simplestacker.h"
#include "ux/controls/ux.control.scroller.h"

using achievementstest::TFakeSource;
using namespace flowtest;

namespace
{
// Runs the achievements menu against a fake source of three achievements in two classes. SetUp
// hands the source to the game, installs the menu and opens it with a click on the main menu, so a
// test body starts on the summary. From there the tests click class buttons and tiles and read
// back what the layout shows. The source is a member that the game knows by address, so TearDown
// has to withdraw it before the fixture goes.
class AchievementsFlowTest : public FlowTest
{
protected:
    void SetUp() override
    {
        FlowTest::SetUp();
        // The braces hold the points of each stage and the last number is how many stages are
        // reached. Fields thus has 10 + 10 = 20 points reached of 10 + 10 + 20 + 1000 = 1040,
        // Animals 0 of 5.
        source.Add("locaHarvester", "locaFields", {10}, 1);
        source.Add("locaPlougher", "locaFields", {10, 20, 1000}, 1);
        source.Add("locaShepherd", "locaAnimals", {5}, 0);
        for (auto& achievement : source.list)
            for (int s = 0; s < achievement->stageCount; ++s)
            {
                // Stages get rising thresholds of 1000, 2000 and 3000, so the counter of 1500 set
                // below lies between the first and second stage of locaPlougher.
                achievement->aStage[s].threshold = float(1000 * (s + 1));
                achievement->aStage[s].money = 2500;
            }
        source.counters[TName("count").GetValue()] = 1500.0f;
        SetAchievementSource(&source);
        gUI->achievements.Install();
        Click(gUIMain.mainMenu.Control(TUIMainMenu::kAchievements));
    }
    void TearDown() override
    {
        // Must come before the fixture is destroyed, or the game would keep a pointer to a dead
        // source.
        SetAchievementSource(nullptr);
        FlowTest::TearDown();
    }
    static TUIAchievementsMenu& Menu() { return gUI->achievements.menu; }
    static UX::TControl* C(int ref) { return Menu().Control(ref); }
    // The control must be a label with a text: the cast is unchecked and a string cannot be built
    // from null.
    static std::u16string Text(UX::TControl* label) { return static_cast<UX::TLabel*>(label)->text.GetText(); }

    TFakeSource source;
};
}  // namespace

TEST_F(AchievementsFlowTest, OpensOnTheSummaryOfItsClasses)
{
    ASSERT_TRUE(Shown(Menu().Form()));
    EXPECT_FALSE(Shown(gUIMain.mainMenu.Panel()));
    // The summary has the first button, then come the classes in the order they were added. The
    // two Fields achievements share one button, so button 3 is left over and hidden.
    EXPECT_EQ(Menu().ClassButton(0)->UserData, TUIAchievementsMenu::kSummaryTag);
    EXPECT_EQ(static_cast<UX::TButton*>(Menu().ClassButton(1))->text.key, TName("locaFields"));
    EXPECT_EQ(static_cast<UX::TButton*>(Menu().ClassButton(2))->text.key, TName("locaAnimals"));
    EXPECT_FALSE(Shown(Menu().ClassButton(3)));
    EXPECT_TRUE(Shown(C(TUIAchievementsMenu::kSummaryPanel)));
    EXPECT_FALSE(Shown(C(TUIAchievementsMenu::kTileScroll)));
    // Fields: 20 of 1040 points; overall 20 of 1045; the points as the game's number text.
    EXPECT_EQ(Text(C(TUIAchievementsMenu::kFirstClassPercent)), u"1%");
    // Percentages are cut, not rounded: 20 / 1040 is 1.92 and shows as 1%. Animals has 0 of 5.
    EXPECT_EQ(Text(C(TUIAchievementsMenu::kFirstClassPercent + 1)), u"0%");
    EXPECT_FALSE(Shown(C(TUIAchievementsMenu::kFirstClassPercent + 2)));
    EXPECT_EQ(Text(C(TUIAchievementsMenu::kPoints)), u"20");

    // The class column's scroll panel takes the stacker's height.
    auto* classes = Named<UX::TPanel>("TPanel", "pnlClasses");
    auto* stacker = Named<UX::TSimpleStacker>("TSimpleStacker", "stkClasses");
    ASSERT_NE(classes, nullptr);
    // Rules out an empty stacker, for which the comparison of heights below would hold as 0 == 0.
    EXPECT_GT(stacker->Layout.Offset.height, 0.0f);
    EXPECT_FLOAT_EQ(classes->contentHeight, stacker->Layout.Offset.height * stacker->Layout.Scale[1]);

    Click(Button("btnAchievementsBack"));
    EXPECT_FALSE(Shown(Menu().Form()));
    EXPECT_TRUE(Shown(gUIMain.mainMenu.Panel()));
}

TEST_F(AchievementsFlowTest, TilesExpandToTheirStagesAndTheScrollBarFollows)
{
    // Button 1 is Fields, whose two achievements fill tiles 0 and 1.
    Click(Menu().ClassButton(1));
    EXPECT_FALSE(Shown(C(TUIAchievementsMenu::kSummaryPanel)));
    EXPECT_TRUE(Shown(C(TUIAchievementsMenu::kTileScroll)));
    UX::TAchievementButton* single = Menu().Tile(0);
    UX::TAchievementButton* staged = Menu().Tile(1);
    ASSERT_TRUE(Shown(single));
    ASSERT_TRUE(Shown(staged));
    EXPECT_FALSE(Shown(Menu().Tile(2)));
    EXPECT_EQ(single->pAchievement, source.list[0].get());
    EXPECT_FALSE(Shown(single->pConditions)) << "one stage: no conditions";
    EXPECT_TRUE(Shown(staged->pConditions));

    auto* tiles = Named<UX::TPanel>("TPanel", "pnlTiles");
    auto* stacker = Named<UX::TSimpleStacker>("TSimpleStacker", "stkTiles");
    Click(single);
    // An open tile without stage buttons is 130 high; closed it is 93, as checked after the next
    // click.
    EXPECT_FLOAT_EQ(single->Layout.Offset.height, 130.0f);
    EXPECT_TRUE(Shown(single->pDetails));
    EXPECT_FALSE(Shown(single->pDetailButton[0]));

    Click(staged);
    EXPECT_FLOAT_EQ(single->Layout.Offset.height, 93.0f) << "one tile open at a time";
    EXPECT_FLOAT_EQ(staged->Layout.Offset.height, 190.0f);
    // The tile has four stage buttons and this achievement three stages, so the last one stays
    // hidden.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(Shown(staged->pDetailButton[k]), k < 3) << "stage button " << k;
    // Only the reached stage's button is enabled; the second stage needs 2000 and the counter
    // stands at 1500.
    EXPECT_TRUE(Enabled(staged->pDetailButton[0]));
    EXPECT_FALSE(Enabled(staged->pDetailButton[1]));
    // A stage button shows its threshold without grouping, while the progress text groups
    // thousands and counts towards the next stage not yet reached, here the second.
    EXPECT_EQ(std::u16string(staged->pDetailButton[2]->text.GetText()), u"3000");
    EXPECT_EQ(std::u16string(staged->pProgressText->text.GetText()), u"1,500 / 2,000");
    EXPECT_FLOAT_EQ(stacker->Layout.Offset.height, 93.0f + 190.0f) << "the class's two tiles";
    EXPECT_FLOAT_EQ(tiles->contentHeight, stacker->Layout.Offset.height * stacker->Layout.Scale[1]);
    // The scroll bar counts in whole units, so the panel's height is cut to an integer before
    // comparing.
    EXPECT_EQ(Named<UX::TVScroller>("TVScroller", "pnlTilesScroll")->total, int(tiles->contentHeight));

    // Pointing at a stage opens its details through the menu services; leaving it closes them.
    TUIAchievementsDetails& details = gUI->achievements.details;
    // The event is fired directly with the button as sender, so no pointer has to be moved over
    // the layout.
    staged->pDetailButton[0]->MouseEnterEvent.Fire(staged->pDetailButton[0], nullptr);
    ASSERT_TRUE(Shown(details.Form()));
    EXPECT_EQ(static_cast<UX::TLabel*>(details.Control(TUIAchievementsDetails::kName))->text.key, TName("locaPlougher"));
    EXPECT_TRUE(Shown(details.Control(TUIAchievementsDetails::kRewarded))) << "a reached stage";
    staged->pDetailButton[0]->MouseLeaveEvent.Fire(staged->pDetailButton[0], nullptr);
    EXPECT_FALSE(Shown(details.Form()));
}

namespace
{
// A connected store client (outside the game) shows its own overlay.
struct TOverlayStore : TStoreMethods
{
    // Reads a field so that one store object can play both the connected and the disconnected
    // client within a test.
    int IsActive() override { return active; }
    int AchievementGet(const char*) override { return 0; }
    float StatsGet(const char*) override { return 0.0f; }
    void StatsSet(const char*, float) override {}
    int AchievementSet(const char*) override { return 0; }
    void ShowAchievementsOverlay() override { ++overlays; }
    int active = 1;
    int overlays = 0;
};
}  // namespace

// Uses the plain fixture: the choice between overlay and menu is made on the main menu's click and
// needs no achievements.
TEST_F(FlowTest, WithTheStoreClientConnectedAchievementsShowsItsOverlay)
{
    TOverlayStore store;
    // The store is global and the replacement lives on this test's stack, so the old one is put
    // back at the end. Keep the checks in between as EXPECT: a failing ASSERT would return before
    // the restore.
    TStoreMethods* saved = gStore.Get();
    gStore.Install(&store);
    Click(gUIMain.mainMenu.Control(TUIMainMenu::kAchievements));
    EXPECT_EQ(store.overlays, 1);
    EXPECT_FALSE(Shown(gUI->achievements.menu.Form()));
    EXPECT_TRUE(Shown(gUIMain.mainMenu.Panel()));
    // Without it the game's own menu opens.
    store.active = 0;
    Click(gUIMain.mainMenu.Control(TUIMainMenu::kAchievements));
    // Still 1 from the first click, so the second one did not reach the overlay.
    EXPECT_EQ(store.overlays, 1);
    EXPECT_TRUE(Shown(gUI->achievements.menu.Form()));
    gStore.Install(saved);
}
