// The achievements menu (classes, completion, tiles and their stages), the details pop-up and the
// award display's queue, over achievements of the tests.

#include <deque>
#include <map>
#include <memory>

#include "../menus/menu_fixture.h"
#include "achievement_fakes.h"
#include "farm/gamelogic/achievementsmenu/achievementsmenu.h"
#include "farm/gamelogic/menus/simplestacker.h"
#include "ux/controls/ux.control.scroller.h"

using namespace menutest;
using achievementstest::TFakeSource;

namespace
{
// Drives the achievements menu, the details pop-up and the award display without a built layout:
// SetUp makes the controls in code and binds them to the slots the three parts look them up by.
// The records come from a fake source, which the tests fill before showing the form or adding
// awards. Tests then act through Show, Click, ShowStage, Add and Update, and read the results back
// from control flags, texts and offsets. The order in SetUp matters: source, then UI object, then
// controls and bindings, then layout, and OnInitialize last.
class AchievementsTest : public MenuTest
{
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        SetAchievementSource(&source);
        const bool closed = gUXManager->registrationClosed;
        // With registration closed the UI object takes no UX instance number. The former state is
        // put back straight after construction, so instances made later are not affected by this
        // test.
        gUXManager->registrationClosed = true;
        ui = std::make_unique<TUIAchievements>();
        gUXManager->registrationClosed = closed;
        auto& m = ui->menu;
        auto* form = Make<UX::TForm>("Achievements", 0, 0, 1920, 1200, screen);
        Bind(m, 0, form);
        Bind(m, TUIAchievementsMenu::kPoints, Make<UX::TLabel>("Points", 0, 0, 100, 30, form));
        Bind(m, TUIAchievementsMenu::kBack, Make<UX::TButton>("Back", 0, 1100, 100, 40, form));
        auto* classes = Make<UX::TSimpleStacker>("Classes", 0, 100, 300, 1000, form);
        Bind(m, TUIAchievementsMenu::kClassStacker, classes);
        for (int i = 0; i < kAchievementClassButtons; ++i)
            Bind(m, TUIAchievementsMenu::kFirstClassButton + i, Make<UX::TButton>("Class", 0, 0, 300, 40, classes));
        Bind(m, TUIAchievementsMenu::kTileScroll, Make("TileScroll", 1800, 100, 20, 900, form));
        auto* tiles = Make<UX::TSimpleStacker>("Tiles", 400, 100, 1200, 1000, form);
        Bind(m, TUIAchievementsMenu::kTileStacker, tiles);
        for (int i = 0; i < kAchievementTiles; ++i)
        {
            // The tile finds its parts through its own pointers, not through menu slots, so each
            // part is assigned by hand here; only the tile itself is bound to the menu.
            auto* tile = Make<UX::TAchievementButton>("Tile", 0, 0, 1200, 93, tiles);
            tile->pContainer = Make<UX::TPictureBox>("Container", 0, 0, 1200, 93, tile);
            tile->pIcon = Make<UX::TPictureBox>("Icon", 0, 0, 64, 64, tile);
            tile->pDescription = Make<UX::TLabel>("Description", 100, 0, 600, 30, tile);
            tile->pScore = Make<UX::TLabel>("Score", 800, 0, 100, 30, tile);
            tile->pDate = Make<UX::TLabel>("Date", 900, 0, 100, 30, tile);
            tile->pConditions = Make<UX::TLabel>("Conditions", 1000, 0, 100, 30, tile);
            tile->pConditionsIcon = Make<UX::TPictureBox>("ConditionsIcon", 1100, 0, 30, 30, tile);
            // The details panel starts at y 93, right under the closed tile, and is 97 high: 93 +
            // 97 = 190, the height expected of a tile opened with its stage buttons.
            tile->pDetails = Make<UX::TPictureBox>("Details", 0, 93, 1200, 97, tile);
            tile->pProgress = Make<UX::TSlider>("Progress", 0, 0, 600, 20, tile->pDetails);
            tile->pProgressText = Make<UX::TLabel>("ProgressText", 600, 0, 200, 20, tile->pDetails);
            for (int k = 0; k < UX::kAchievementDetailButtons; ++k)
                tile->pDetailButton[k] = Make<UX::TButton>("Stage", 60.0f * k, 40, 50, 50, tile->pDetails);
            Bind(m, TUIAchievementsMenu::kFirstTile + i, tile);
        }
        auto* summary = Make("Summary", 400, 100, 1200, 1000, form);
        Bind(m, TUIAchievementsMenu::kSummaryPanel, summary);
        Bind(m, TUIAchievementsMenu::kOverallProgress, Make<UX::TSlider>("Overall", 0, 0, 600, 20, summary));
        Bind(m, TUIAchievementsMenu::kOverallPercent, Make<UX::TLabel>("OverallPercent", 600, 0, 100, 20, summary));
        for (int r = 0; r < kAchievementSummaryRows; ++r)
        {
            Bind(m, TUIAchievementsMenu::kFirstClassProgress + r, Make<UX::TSlider>("Bar", 0, 30.0f * r, 600, 20, summary));
            Bind(m, TUIAchievementsMenu::kFirstClassName + r, Make<UX::TLabel>("Name", 0, 30.0f * r, 100, 20, summary));
            Bind(m, TUIAchievementsMenu::kFirstClassPercent + r, Make<UX::TLabel>("Pct", 0, 30.0f * r, 100, 20, summary));
        }
        for (int k = 0; k < kAchievementRecentTiles; ++k)
            Bind(m, TUIAchievementsMenu::kFirstRecentTile + k, Make<UX::TPictureBox>("Recent", 100.0f * k, 600, 80, 80, summary));
        // Bar values are percentages, so the summary bars run to 100. Sliders() reads the bars
        // from the menu's slots, so this has to come after the overall and class bars are bound.
        for (UX::TSlider* bar : Sliders())
            bar->maximum = 100;
        // The details pop-up and the award display.
        auto* popup = Make<UX::TForm>("Popup", 0, 0, 400, 200, screen);
        Bind(ui->details, 0, popup);
        for (int i = 1; i <= 6; ++i)
            Bind(ui->details, i, Make<UX::TLabel>("Field", 0, 30.0f * i, 300, 30, popup));
        // The pop-up, the award form and the menu form start hidden, so a later Visible() result
        // comes from the code under test and not from how the controls were made.
        popup->Hide(1);
        auto* awardForm = Make<UX::TForm>("Award", 0, 0, 600, 150, screen);
        Bind(ui->award, 0, awardForm);
        Bind(ui->award, TUIAchievementAward::kIcon, Make<UX::TPictureBox>("Icon", 0, 0, 64, 64, awardForm));
        Bind(ui->award, TUIAchievementAward::kTitle, Make<UX::TLabel>("Title", 70, 0, 400, 30, awardForm));
        Bind(ui->award, TUIAchievementAward::kText, Make<UX::TLabel>("Text", 70, 40, 400, 30, awardForm));
        Bind(ui->award, TUIAchievementAward::kClose, Make<UX::TButton>("Close", 550, 0, 40, 40, awardForm));
        awardForm->Hide(1);
        form->Hide(1);
        screen->UpdateLayout(1);
        // Initialised only now, with the slots bound and the screen laid out. The source is still
        // empty at this point, so what a test sees of its records is filled in later.
        ui->menu.OnInitialize();
        ui->award.OnInitialize();
    }
    void TearDown() override
    {
        // The UI goes first, while the source and the controls it was bound to still exist;
        // MenuTest::TearDown comes last.
        ui.reset();
        // The source is a member of the fixture and dies with it, so the global pointer to it must
        // not outlive the test.
        SetAchievementSource(nullptr);
        MenuTest::TearDown();
    }
    // The overall bar, then one bar per summary row. It works only once those slots are bound, as
    // it looks each one up in the menu.
    std::vector<UX::TSlider*> Sliders()
    {
        std::vector<UX::TSlider*> bars{ui->menu.Control<UX::TSlider>(TUIAchievementsMenu::kOverallProgress)};
        for (int r = 0; r < kAchievementSummaryRows; ++r)
            bars.push_back(ui->menu.Control<UX::TSlider>(TUIAchievementsMenu::kFirstClassProgress + r));
        return bars;
    }
    // Fires the click handlers directly, with no mouse position, hit test or check of the enabled
    // flag, so it also reaches a control that is covered or hidden.
    static void Click(UX::TControl* c) { c->ClickEvent.Fire(c, nullptr); }
    // A control that is still on its way to hidden counts as not visible, and null gives false.
    // Only the control's own flags are read: a label inside a hidden panel can still give true, so
    // check the panel itself where that matters.
    static bool Visible(UX::TControl* c) { return c && (c->Flags & UX::kVisible) && !(c->Flags & UX::kHiding); }
    // The cast is unchecked, so pass only labels or controls derived from them. A label without
    // text gives an empty string instead of null.
    static std::u16string Text(UX::TControl* c)
    {
        const char16_t* t = static_cast<UX::TLabel*>(c)->text.GetText();
        return t ? t : u"";
    }
    UX::TControl* C(int ref) { return ui->menu.Control(ref); }
    // Counts over the whole tile pool, so a tile left showing from an earlier page would raise the
    // number.
    int VisibleTiles()
    {
        int n = 0;
        for (int i = 0; i < kAchievementTiles; ++i)
            n += Visible(ui->menu.Tile(i));
        return n;
    }

    // Declared before the UI so that it is also destroyed after it, members going in reverse
    // order.
    TFakeSource source;
    std::unique_ptr<TUIAchievements> ui;
};

TEST_F(AchievementsTest, SummaryShowsClassCompletion)
{
    // Only the first of the two stages is reached, so a1 gives 10 of its 40 points. With a2's 60
    // unreached points the class stands at 10 of 100.
    source.Add("a1", "locFarming", {10, 30}, 1);
    source.Add("a2", "locFarming", {60}, 0);
    source.Add("b1", "locTrading", {0}, 1);  // no points: 0 %
    source.Add("c1", "", {5}, 1);            // no class: counted overall only
    C(0)->Show(0);
    EXPECT_EQ(Text(C(TUIAchievementsMenu::kFirstClassName)), u"locFarming");
    EXPECT_EQ(Text(C(TUIAchievementsMenu::kFirstClassPercent)), u"10%") << "10 of 100 points";
    EXPECT_EQ(Text(C(TUIAchievementsMenu::kFirstClassPercent + 1)), u"0%");
    EXPECT_FALSE(Visible(C(TUIAchievementsMenu::kFirstClassName + 2)));
    // Overall adds a1's 10 and c1's 5 for 15 reached, out of 40 + 60 + 0 + 5 = 105 points; 15 /
    // 105 is 14.28 %, shown as 14.
    EXPECT_EQ(Text(C(TUIAchievementsMenu::kOverallPercent)), u"14%") << "15 of 105";
    EXPECT_EQ(Text(C(TUIAchievementsMenu::kPoints)), u"15");
    EXPECT_EQ(ui->menu.ClassButton(0)->UserData, TUIAchievementsMenu::kSummaryTag);
    EXPECT_EQ(ui->menu.ClassButton(1)->UserData, 0);
    // The value matches the position of the class's first achievement in the source, not the
    // number of the class: locFarming starts at a1 (0) and locTrading at b1 (2). The classless c1
    // gets no button, so button 3 is unused.
    EXPECT_EQ(ui->menu.ClassButton(2)->UserData, 2);
    EXPECT_EQ(ui->menu.ClassButton(3)->UserData, TUIAchievementsMenu::kUnusedTag);
    EXPECT_FALSE(Visible(ui->menu.ClassButton(3)));
    EXPECT_TRUE(Visible(C(TUIAchievementsMenu::kSummaryPanel))) << "the summary is selected";
    EXPECT_FALSE(Visible(C(TUIAchievementsMenu::kTileScroll)));
}

TEST_F(AchievementsTest, TwelveClassesFillElevenRows)
{
    // Thirty classes are more than either the summary rows or the class buttons can hold, so both
    // lists must stop at their own limits.
    for (int i = 0; i < 30; ++i)
        source.Add(("a" + std::to_string(i)).c_str(), ("class" + std::to_string(i)).c_str(), {1}, 0);
    C(0)->Show(0);
    for (int r = 0; r < kAchievementSummaryRows; ++r)
        EXPECT_TRUE(Visible(C(TUIAchievementsMenu::kFirstClassName + r))) << r;
    EXPECT_TRUE(Visible(ui->menu.ClassButton(23))) << "23 classes have buttons";
    // Button 0 is the summary, so class n sits on button n + 1 and button 23 carries class22.
    EXPECT_EQ(Text(ui->menu.ClassButton(23)), u"class22");
}

TEST_F(AchievementsTest, ClassPageListsReachedThenUnopenedTiles)
{
    source.Add("open", "locFarming", {5}, 0);
    source.Add("secret", "locFarming", {5}, 0);
    source.Add("done", "locFarming", {5, 7, 9}, 2);
    source.Add("other", "locTrading", {5}, 1);
    // Hidden flags are keyed by the record's address; index 1 is "secret" because it was added
    // second, so keep the order of the Add calls.
    source.hidden[source.list[1].get()] = 1;
    C(0)->Show(0);
    Click(ui->menu.ClassButton(1));
    EXPECT_FALSE(Visible(C(TUIAchievementsMenu::kSummaryPanel)));
    EXPECT_TRUE(Visible(C(TUIAchievementsMenu::kTileScroll)));
    ASSERT_EQ(VisibleTiles(), 2) << "a hidden unreached achievement has no tile";
    UX::TAchievementButton* first = ui->menu.Tile(0);
    // "done" was added third yet takes tile 0, so the order comes from sorting reached before
    // unreached and not from the source.
    EXPECT_EQ(first->pAchievement->name, TName("done")) << "reached ones first";
    // Two of three stages are reached: 5 + 7 = 12, without the 9 of the open stage.
    EXPECT_EQ(Text(first->pScore), u"12");
    EXPECT_TRUE(Visible(first->pConditions));
    EXPECT_EQ(Text(first->pConditions), u"3") << "stage 3 of 3";
    EXPECT_EQ(first->StyleName, TName("DefaultAchievementButton"));
    UX::TAchievementButton* second = ui->menu.Tile(1);
    EXPECT_EQ(second->pAchievement->name, TName("open"));
    EXPECT_FALSE(Visible(second->pScore));
    EXPECT_FALSE(Visible(second->pConditions)) << "one stage: no conditions";
    EXPECT_FALSE(second->pContainer->Flags & UX::kEnabled);
    EXPECT_EQ(second->StyleName, TName("UnopenedAchievementButton"));
}

TEST_F(AchievementsTest, ExpandedTileShowsItsStages)
{
    TAchievement* one = source.Add("one", "locFarming", {5}, 1);
    TAchievement* three = source.Add("three", "locFarming", {5, 7, 9}, 1);
    // A counter value between the first two thresholds, 10 and 20, which leaves the second stage
    // partly done.
    source.counters[TName("count").GetValue()] = 15.0f;
    C(0)->Show(0);
    Click(ui->menu.ClassButton(1));
    // Both achievements are reached, so the test does not rely on which comes first and finds each
    // tile by the record it holds.
    UX::TAchievementButton* tileOne = ui->menu.Tile(0)->pAchievement == one ? ui->menu.Tile(0) : ui->menu.Tile(1);
    UX::TAchievementButton* tileThree = tileOne == ui->menu.Tile(0) ? ui->menu.Tile(1) : ui->menu.Tile(0);
    ASSERT_EQ(tileThree->pAchievement, three);

    Click(tileOne);
    // A single stage needs no row of stage buttons, so the tile opens to 130 instead of the 190 of
    // one with several stages.
    EXPECT_EQ(tileOne->Layout.Offset.height, 130.0f);
    EXPECT_TRUE(Visible(tileOne->pDetails));
    for (UX::TButton* button : tileOne->pDetailButton)
        EXPECT_FALSE(Visible(button));

    Click(tileThree);
    EXPECT_EQ(tileOne->Layout.Offset.height, 93.0f) << "the former tile closes";
    EXPECT_FALSE(Visible(tileOne->pDetails));
    EXPECT_EQ(tileThree->Layout.Offset.height, 190.0f);
    EXPECT_TRUE(Visible(tileThree->pDetailButton[2]));
    EXPECT_FALSE(Visible(tileThree->pDetailButton[3]));
    EXPECT_EQ(Text(tileThree->pDetailButton[1]), u"20");
    EXPECT_TRUE(tileThree->pDetailButton[0]->Flags & UX::kEnabled);
    EXPECT_FALSE(tileThree->pDetailButton[1]->Flags & UX::kEnabled) << "not reached";
    // Progress is measured from zero and not from the previous stage's threshold: 15 / 20 is 75 %,
    // where counting from 10 would give 50 %.
    EXPECT_EQ(tileThree->pProgress->value, 75) << "15 of the second stage's 20";
    EXPECT_EQ(Text(tileThree->pProgressText), u"15 / 20");
}

TEST_F(AchievementsTest, DetailsPopupOfAStage)
{
    TAchievement* a = source.Add("three", "locFarming", {5, 7, 9}, 1);
    // Only stage 1 carries money, so the same record covers a stage with a money reward that is
    // not reached and a reached stage without one.
    a->aStage[1].money = 500;
    UX::TControl* popup = ui->details.Form();
    // The record has stages 0 to 2, so 5 is out of range and the pop-up must stay closed.
    ui->details.ShowStage(a, 5, 100, 200);
    EXPECT_FALSE(Visible(popup)) << "an invalid stage shows nothing";
    ui->details.ShowStage(a, 1, 100, 200);
    EXPECT_TRUE(Visible(popup));
    // The pop-up is placed relative to the point passed in: 10 to the left and 90 up, so (100,
    // 200) becomes (90, 110).
    EXPECT_EQ(popup->Layout.Offset.x, 90.0f);
    EXPECT_EQ(popup->Layout.Offset.y, 110.0f);
    EXPECT_EQ(Text(ui->details.Control(TUIAchievementsDetails::kRewardValue)), u"7");
    EXPECT_FALSE(Visible(ui->details.Control(TUIAchievementsDetails::kRewarded))) << "not reached yet";
    EXPECT_TRUE(Visible(ui->details.Control(TUIAchievementsDetails::kReward)));
    // The money reward of an unreached stage is shown but disabled, as a preview.
    EXPECT_FALSE(ui->details.Control(TUIAchievementsDetails::kReward)->Flags & UX::kEnabled);
    ui->details.ShowStage(a, 0, 100, 200);
    EXPECT_TRUE(Visible(ui->details.Control(TUIAchievementsDetails::kRewarded)));
    EXPECT_FALSE(Visible(ui->details.Control(TUIAchievementsDetails::kReward))) << "no money";
}

TEST(AchievementTexts, AreTheGamesNumberMoneyAndDateTexts)
{
    // A plain TAchievementSource stands in for the fixture's fake, so the texts come from its own
    // formatting and no controls are needed.
    TAchievementSource game;
    char16_t text[64];
    game.NumberText(1234567, text, 64);
    EXPECT_EQ(std::u16string(text), u"1,234,567");
    game.MoneyText(2500, text, 64);
    EXPECT_EQ(std::u16string(text), u"2,500\u20ac") << "the euro sign of code page 1252 in UTF-16";
    game.DateText(130315824000000000ll, text, 64);  // 15 December 2013, noon
    EXPECT_EQ(std::u16string(text), u"15/12/03");
    game.NumberText(5, text, 3);
    EXPECT_EQ(std::u16string(text), u"5") << "cut to the buffer";
}

TEST_F(AchievementsTest, AwardsShowInTurn)
{
    source.Add("first", "c", {5}, 1);
    source.Add("second", "c", {5, 10}, 2);
    source.Add("third", "c", {3}, 1);
    UX::TControl* form = ui->award.Form();
    ui->award.Add(TName("first"), 0);
    ui->award.Add(TName("second"), 1);
    ui->award.Add(TName("third"), 0);
    EXPECT_TRUE(Visible(form));
    // (1920 - 600) / 2 = 660 across, and 1200 - 150 - 100 = 950 down.
    EXPECT_EQ(form->Layout.Offset.x, 660.0f) << "centred";
    EXPECT_EQ(form->Layout.Offset.y, 950.0f) << "100 above the bottom";
    // The first award went straight to the display, so only the other two wait; queueCount leaves
    // out the one being shown.
    EXPECT_EQ(ui->award.queueCount, 2);
    ui->award.Update(3.9f);
    EXPECT_EQ(ui->award.queueCount, 2) << "still the first";
    // The display time adds up over updates: 3.9 was too short, and 3.9 + 0.2 = 4.1 seconds brings
    // up the next award.
    ui->award.Update(0.2f);
    EXPECT_EQ(ui->award.queueCount, 1);
    EXPECT_EQ(Text(ui->award.Control(TUIAchievementAward::kText)), u"10") << "the second's stage";
    EXPECT_EQ(Text(ui->award.Control(TUIAchievementAward::kTitle)), u"second 2") << "name and stage number";
    // Closing does not wait for the time to run out: the next award takes over within the click
    // itself.
    Click(ui->award.Control(TUIAchievementAward::kClose));
    EXPECT_EQ(ui->award.queueCount, 0);
    EXPECT_EQ(Text(ui->award.Control(TUIAchievementAward::kText)), u"3");
    // With nothing left in the queue, the end of the third award's time also ends the display.
    ui->award.Update(4.5f);
    EXPECT_EQ(ui->award.showing, 0);
}

// An award shown over the menu screen (a form shown comes to the front of its layer) took the menu's
// clicks: under the menu screen the display holds, and the awards follow in turn once the game shows
// again.
TEST_F(AchievementsTest, AwardsWaitUnderTheMenuScreen)
{
    source.Add("first", "c", {5}, 1);
    source.Add("second", "c", {10}, 1);
    source.Add("third", "c", {3}, 1);
    UX::TControl* award = ui->award.Form();
    uxtest::TEventLog shows;
    // Recorded before the first Add, so the single show expected below is that of the first award.
    award->ShowEvent.Add(&shows, &uxtest::TEventLog::Record);
    ui->award.Add(TName("first"), 0);
    ui->award.Add(TName("second"), 0);
    source.menuScreen = 1;
    // Ten seconds would be enough to end the first award in the game; under the menu screen it
    // must neither change nor leave the display.
    ui->award.Update(10.0f);
    ui->award.Add(TName("third"), 0);
    EXPECT_EQ(shows.Count(), 1) << "no award comes up over the menu screen";
    EXPECT_EQ(Text(ui->award.Control(TUIAchievementAward::kText)), u"5") << "still the first";
    EXPECT_EQ(ui->award.queueCount, 2);

    source.menuScreen = 0;
    // Each update of 4.5 seconds outlasts one award, so the three follow one update at a time, in
    // the order they were added.
    ui->award.Update(4.5f);
    EXPECT_EQ(Text(ui->award.Control(TUIAchievementAward::kText)), u"10");
    ui->award.Update(4.5f);
    EXPECT_EQ(Text(ui->award.Control(TUIAchievementAward::kText)), u"3") << "the award that came under the menu";
    ui->award.Update(4.5f);
    EXPECT_EQ(ui->award.showing, 0);

    // One that comes under the menu screen with none showing waits for the game too.
    source.menuScreen = 1;
    ui->award.Add(TName("first"), 0);
    // The award stays queued while the menu is up, and the first update after menuScreen clears
    // shows it without another Add.
    ui->award.Update(0.1f);
    EXPECT_EQ(ui->award.showing, 0);
    EXPECT_FALSE(Visible(award));
    source.menuScreen = 0;
    ui->award.Update(0.1f);
    EXPECT_TRUE(Visible(award));
    EXPECT_EQ(Text(ui->award.Control(TUIAchievementAward::kText)), u"5");
}

TEST_F(AchievementsTest, NinthPendingAwardIsDropped)
{
    TLogCapture log;
    source.Add("a", "c", {5}, 1);
    // The first of the ten goes on display and the others fill the queue up to kAwardQueue; what
    // no longer fits is logged and dropped instead of pushing out an older one.
    for (int i = 0; i < 10; ++i)
        ui->award.Add(TName("a"), 0);
    EXPECT_EQ(ui->award.queueCount, kAwardQueue);
    EXPECT_TRUE(log.Contains("dropped"));
    ui->award.Add(TName("missing"), 0);  // queued, then skipped when its turn comes
    ui->award.Next();
    EXPECT_EQ(ui->award.showing, 1);
}

TEST(AchievementCompletion, Percentages)
{
    // A total of zero gives 0 instead of a division by zero. Results outside the range are held to
    // 0 and 100: 5 of 3 would be 166 % and -5 of 3 negative.
    EXPECT_EQ(CompletionPercent(0, 0), 0);
    EXPECT_EQ(CompletionPercent(1, 3), 33);
    EXPECT_EQ(CompletionPercent(5, 3), 100);
    EXPECT_EQ(CompletionPercent(-5, 3), 0);
}
}  // namespace
