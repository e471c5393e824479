// The game's composite controls: rows whose caption follows the inner control's focus, the track
// bar's arrows and range, the key rows while one captures, the date lists, the value label's
// clipboard copy, the achievement tile and the classes' registration.

#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/menus/gamecontrols.h"
#include "core/system/clipboard.h"
#include "farm/gamelogic/achievementsmenu/achievementsmenu.h"
#include "menu_fixture.h"
#include "ux/ux.controlmanager.h"

using namespace menutest;

namespace
{
// Adds a row builder and a hover helper to the menu fixture. The tests build a row from bare
// controls, hang the inner controls on its pointers by hand and call Initialize() last, because
// that call binds the inner controls' events to the row.
class GameControlsTest : public MenuTest
{
protected:
    template <class Row>
    Row* MakeRow(const char* name, float y = 0)
    {
        // The row starts with just its caption label. The caller still has to attach the inner
        // controls and call Initialize() on it. Rows are 40 high, so tests that need several place
        // them 50 apart.
        Row* row = Make<Row>(name, 0, y, 600, 40, screen);
        row->Flags |= UX::kTabStop;
        row->pLabel = Make<UX::TLabel>("Caption", 0, 0, 200, 40, row);
        return row;
    }
    // Looks at the flag on the caption label itself. The caption never holds the real focus, which
    // is read from state.GetFocus(), so the tests compare the two separately.
    static bool Selected(const UX::TControl* label) { return label->Flags & UX::kFocused; }
    // kVisible can still be set while a control is on its way out, so a control with kHiding
    // counts as gone.
    static bool Shown(const UX::TControl* c) { return (c->Flags & UX::kVisible) && !(c->Flags & UX::kHiding); }
    void Enter(UX::TControl* control)
    {
        // The point lies one unit inside the control's top left corner. The tests run
        // UpdateLayout(1) first, so that FrameRect holds the laid-out position. The event is fired
        // directly on the control, without any hit test.
        UX::TMouse mouse = Mouse(control->FrameRect.x + 1, control->FrameRect.y + 1);
        control->MouseEnterEvent.Fire(control, &mouse);
    }
};

// Check box, selector and track bar rows: hovering gives the inner control the focus, the caption
// follows it, and the row passes its own focus on.
TEST_F(GameControlsTest, CaptionFollowsTheInnerControlsFocus)
{
    auto* check = MakeRow<UX::TExtendedCheckBox>("Check");
    check->pCheckBox = Make<UX::TCheckBox>("Box", 300, 0, 40, 40, check);
    auto* selector = MakeRow<UX::TExtendedSelector>("Selector", 50);
    selector->pSelector = Make<UX::TSelector>("Choice", 300, 0, 200, 40, selector);
    auto* track = MakeRow<UX::TExtendedTrackBar>("Track", 100);
    track->pTrackbar = Make<UX::TTrackBar>("Bar", 300, 0, 200, 40, track);
    struct TCase
    {
        UX::TCaptionedControl* row;
        UX::TControl* inner;
    };
    // The three row classes are reached through their common base and paired with their inner
    // control, so one loop makes the same checks for each of them.
    const TCase cases[] = {{check, check->pCheckBox}, {selector, selector->pSelector}, {track, track->pTrackbar}};
    for (const TCase& c : cases)
    {
        c.inner->Flags |= UX::kTabStop;
        c.row->Initialize();
    }
    screen->UpdateLayout(1);
    for (const TCase& c : cases)
    {
        Enter(c.inner);
        EXPECT_EQ(state.GetFocus(), c.inner) << c.row->Name.GetString();
        EXPECT_TRUE(Selected(c.row->pLabel)) << c.row->Name.GetString();
    }
    // The loop hovered the track bar last, so the check box and selector captions must have been
    // deselected on the way, each when the next control took the focus.
    EXPECT_FALSE(Selected(check->pLabel)) << "the focus moved on: deselected";
    EXPECT_FALSE(Selected(selector->pLabel));
    // The focus is on the track bar here. Activating the check box row must move it to the box and
    // switch both captions in the same call, with no mouse event involved.
    check->OnActivate();
    EXPECT_EQ(state.GetFocus(), check->pCheckBox) << "the row passes its focus to the inner control";
    EXPECT_TRUE(Selected(check->pLabel));
    EXPECT_FALSE(Selected(track->pLabel));
}

// A text box differs from the other inner controls: hovering must not take the focus, or the keys
// typed into another control would suddenly go elsewhere. The caption still follows the focus when
// the box gets it in another way.
TEST_F(GameControlsTest, TextRowKeepsTheFocusWhereItIsOnHover)
{
    auto* text = MakeRow<UX::TExtendedTextBox>("Name");
    text->pTextBox = Make<UX::TTextBox>("Box", 300, 0, 200, 40, text);
    auto* other = Make<UX::TButton>("Other", 0, 100, 100, 40, screen);
    text->Initialize();
    screen->UpdateLayout(1);
    // The focus is parked on a button outside the row, so a hover that moved it would be noticed.
    other->SetFocus();
    Enter(text->pTextBox);
    EXPECT_EQ(state.GetFocus(), other) << "typing elsewhere is not interrupted";
    text->pTextBox->SetFocus();
    EXPECT_TRUE(Selected(text->pLabel));
    other->SetFocus();
    EXPECT_FALSE(Selected(text->pLabel));
}

// A checked button marks its row as waiting for a key. Until it is unchecked, hovering the other
// row neither moves the focus nor selects that row's caption, so the captured key still belongs to
// the first row.
TEST_F(GameControlsTest, KeyRowsLeaveTheFocusWhileAnotherRowCaptures)
{
    UX::TExtendedKeyInput* rows[2];
    for (int i = 0; i < 2; ++i)
    {
        rows[i] = MakeRow<UX::TExtendedKeyInput>("Key", float(i) * 50);
        rows[i]->pButtonPrimary = Make<UX::TCheckBox>("Primary", 300, 0, 100, 40, rows[i]);
        rows[i]->pButtonSecondary = Make<UX::TCheckBox>("Secondary", 450, 0, 100, 40, rows[i]);
        rows[i]->pButtonPrimary->Flags |= UX::kTabStop;
        rows[i]->pButtonSecondary->Flags |= UX::kTabStop;
        rows[i]->Initialize();
    }
    screen->UpdateLayout(1);
    Enter(rows[0]->pButtonSecondary);
    EXPECT_EQ(state.GetFocus(), rows[0]->pButtonSecondary);
    EXPECT_TRUE(Selected(rows[0]->pLabel));
    rows[0]->pButtonSecondary->SetChecked(1, 1);  // waits for a key
    Enter(rows[1]->pButtonPrimary);
    EXPECT_EQ(state.GetFocus(), rows[0]->pButtonSecondary) << "hovering another row changes nothing";
    EXPECT_FALSE(Selected(rows[1]->pLabel));
    // With the capture over, the same hover that was ignored above moves the focus to the other
    // row.
    rows[0]->pButtonSecondary->SetChecked(0, 1);
    Enter(rows[1]->pButtonPrimary);
    EXPECT_EQ(state.GetFocus(), rows[1]->pButtonPrimary);
}

// Follows one track bar through arrow clicks, SetValue() and SetRange(). An arrow is hidden
// exactly when a step in its direction would leave the range.
TEST_F(GameControlsTest, TrackBarArrowsHideAtTheEndsOfTheRange)
{
    auto* row = MakeRow<UX::TExtendedTrackBar>("Volume");
    row->pLeft = Make<UX::TButton>("Left", 250, 0, 40, 40, row);
    row->pRight = Make<UX::TButton>("Right", 510, 0, 40, 40, row);
    row->pTrackbar = Make<UX::TTrackBar>("Bar", 300, 0, 200, 40, row);
    // The range and value are written straight into the fields before Initialize(), so the refresh
    // done at binding already sees 0 at the bottom of 0 to 10 and hides the left arrow.
    row->pTrackbar->minimum = 0;
    row->pTrackbar->maximum = 10;
    row->pTrackbar->value = 0;
    uxtest::TEventLog changes;
    row->pTrackbar->ValueChangedEvent.Add(&changes, &uxtest::TEventLog::Record);
    row->Initialize();
    EXPECT_FALSE(Shown(row->pLeft)) << "refreshed once at binding: at the minimum";
    EXPECT_TRUE(Shown(row->pRight));
    row->pRight->ClickEvent.Fire(row->pRight, nullptr);
    EXPECT_EQ(row->pTrackbar->value, 1);
    EXPECT_TRUE(Shown(row->pLeft)) << "one step up shows it again";
    row->pLeft->ClickEvent.Fire(row->pLeft, nullptr);
    EXPECT_EQ(row->pTrackbar->value, 0);
    EXPECT_FALSE(Shown(row->pLeft));
    row->SetValue(10);
    EXPECT_FALSE(Shown(row->pRight));
    EXPECT_TRUE(Shown(row->pLeft));
    row->SetValue(12);
    EXPECT_EQ(row->pTrackbar->value, 10) << "clamped";
    // Clicks and SetValue() have already fired events, so the checks below count from this number
    // and not from zero.
    const int fired = changes.Count();

    // Neither 5 to 5 nor 7 to 3 has a minimum below its maximum. Such a call must return before it
    // writes either bound, touches the value or fires the event.
    row->SetRange(5, 5);
    row->SetRange(7, 3);
    EXPECT_EQ(row->pTrackbar->minimum, 0) << "an empty range changes nothing";
    EXPECT_EQ(row->pTrackbar->maximum, 10);
    EXPECT_EQ(changes.Count(), fired);
    // The value 10 lies above the new range 2 to 4 and is pulled down to 4. That fires one event,
    // and since 4 is now the maximum the right arrow is hidden.
    row->SetRange(2, 4);
    EXPECT_EQ(row->pTrackbar->value, 4) << "the value comes into the range";
    EXPECT_EQ(changes.Count(), fired + 1);
    EXPECT_FALSE(Shown(row->pRight)) << "the value change refreshed the arrows";
    // The value 4 also fits 0 to 8, so no event is fired. The right arrow must come back all the
    // same, as 4 is below 8, so SetRange() cannot leave the arrows to the value event alone.
    row->SetRange(0, 8);
    EXPECT_EQ(changes.Count(), fired + 1) << "an unchanged value fires nothing";
    EXPECT_TRUE(Shown(row->pRight));
}

// The lists map by position: the year index is the current year minus the year, while month and
// day use their number minus one. Each part of a date is checked only against its own list.
TEST_F(GameControlsTest, DateListsHundredYearsTwelveMonthsAndAlwaysThirtyOneDays)
{
    const int year = CurrentYear();
    auto* date = MakeRow<UX::TDateControl>("Birthday");
    date->pYear = Make<UX::TComboBox>("Year", 200, 0, 100, 40, date);
    date->pMonth = Make<UX::TComboBox>("Month", 300, 0, 100, 40, date);
    date->pDay = Make<UX::TComboBox>("Day", 400, 0, 100, 40, date);
    // Pretends that the list holds three old entries. If Initialize() appended instead of
    // clearing, the count would be 103.
    date->pYear->entries.count = 3;  // cleared first
    date->Initialize();
    ASSERT_EQ(date->pYear->entries.count, 100);
    // Decimal digits are plain ASCII, so widening them one by one gives the UTF-16 text that the
    // entries hold.
    auto wide = [](int n) {
        const std::string digits = std::to_string(n);
        return std::u16string(digits.begin(), digits.end());
    };
    EXPECT_EQ(std::u16string(date->pYear->entries.aText[0].GetText()), wide(year)) << "the current year first";
    EXPECT_EQ(std::u16string(date->pYear->entries.aText[99].GetText()), wide(year - 99));
    EXPECT_EQ(date->pMonth->entries.count, 12);
    EXPECT_EQ(std::u16string(date->pMonth->entries.aText[11].GetText()), u"12");
    EXPECT_EQ(date->pDay->entries.count, 31);
    EXPECT_EQ(std::u16string(date->pDay->entries.aText[30].GetText()), u"31");

    // 26 years back is index 26, month 2 is index 1 and day 31 is index 30, although February has
    // no such day.
    date->SetDate(year - 26, 2, 31);
    EXPECT_EQ(date->pYear->selected, 26);
    EXPECT_EQ(date->pMonth->selected, 1);
    EXPECT_EQ(date->pDay->selected, 30) << "no month-length check";
    EXPECT_EQ(date->GetYear(), year - 26);
    // The indexes would be 126, 12 and -1, each outside its list, so all three selections keep
    // their former values.
    date->SetDate(year - 126, 13, 0);
    EXPECT_EQ(date->pYear->selected, 26) << "outside its list: skipped";
    EXPECT_EQ(date->pMonth->selected, 1);
    EXPECT_EQ(date->pDay->selected, 30);
    // A bad part does not reject the others: the future year would be index -4 and is skipped,
    // while month 12 and day 1 are still selected as 11 and 0.
    date->SetDate(year + 4, 12, 1);
    EXPECT_EQ(date->pYear->selected, 26);
    EXPECT_EQ(date->pMonth->selected, 11);
    EXPECT_EQ(date->pDay->selected, 0);
}

// Initialize() binds the click to the value label, and the copy takes the text the label holds
// then, not the caption's.
TEST_F(GameControlsTest, ValueLabelClickCopiesItsText)
{
    auto* row = MakeRow<UX::TExtendedLabel>("Server");
    row->pValue = Make<UX::TLabel>("Address", 300, 0, 200, 40, row);
    row->pValue->text.AssignText(u"192.168.0.7:7000");
    row->Initialize();
    row->pValue->ClickEvent.Fire(row->pValue, nullptr);
    EXPECT_EQ(std::u16string(__ClipboardGetTextW()), u"192.168.0.7:7000");
}

TEST_F(GameControlsTest, SelectorRefreshesWithItsRow)
{
    auto* row = MakeRow<UX::TExtendedSelector>("Quality");
    auto* selector = row->pSelector = Make<UX::TSelector>("Choice", 300, 0, 200, 40, row);
    selector->pLabel = Make<UX::TLabel>("Value", 40, 0, 120, 40, selector);
    // The entries are filled by hand, so both counters have to be set along with the texts.
    selector->entries.count = selector->entries.textCount = 2;
    selector->entries.aText[0].AssignText(u"Low");
    selector->entries.aText[1].AssignText(u"High");
    selector->selected = 1;
    row->Refresh();
    EXPECT_EQ(TextOf(selector->pLabel), u"High");
    // Changing the selection alone does not touch the label. The hidden row skips its refresh, so
    // the label keeps the text of index 1.
    selector->selected = 0;
    row->Hide(1);
    row->Refresh();
    EXPECT_EQ(TextOf(selector->pLabel), u"High") << "not while hidden";
}

// The stage buttons react to the mouse entering and leaving, not to clicks. The pop-up is reached
// through the global gAchievementDetails, so the test installs its own and has to take it out
// again.
TEST_F(GameControlsTest, AchievementTileOpensTheDetailsOfAStage)
{
    UX::TAchievementButton fresh;
    EXPECT_TRUE(fresh.Flags & UX::kTabStop);
    EXPECT_EQ(fresh.pAchievement, nullptr);
    EXPECT_EQ(fresh.pDetailButton[9], nullptr);

    // The achievements menu's details pop-up: its form and its name label.
    static TUIAchievementsDetails* details = [] {
        // The flag is raised only while the object is constructed and then gets its former value
        // back, so classes created later see no change. The object is static and therefore built
        // just once per process.
        const bool closed = gUXManager->registrationClosed;
        gUXManager->registrationClosed = true;
        static TUIAchievementsDetails object;
        gUXManager->registrationClosed = closed;
        return &object;
    }();
    UX::TControl* popup = Make<UX::TForm>("Details", 0, 0, 300, 120, screen);
    details->aControl[TUIAchievementsDetails::kForm].pControl = popup;
    details->aControl[TUIAchievementsDetails::kName].pControl = Make<UX::TLabel>("Name", 10, 10, 280, 30, popup);
    // Hidden at the start, so that kVisible below can come only from the hover.
    popup->Hide(1);
    gAchievementDetails.Install(details);

    auto* tile = Make<UX::TAchievementButton>("Tile", 300, 200, 400, 100, screen);
    TAchievement achievement{};
    achievement.name = TName("achFirstHarvest");
    achievement.stageCount = 4;
    tile->pAchievement = &achievement;
    for (int i = 0; i < 3; ++i)
    {
        tile->pDetailButton[i] = Make<UX::TButton>("Stage", float(i) * 40, 60, 30, 30, tile);
        // UserData carries the stage number, which counts from 1, so button index 2 stands for
        // stage 3. The achievement has four stages but only three buttons are attached; the
        // remaining pointers stay null.
        tile->pDetailButton[i]->UserData = i + 1;
    }
    tile->Initialize();
    screen->UpdateLayout(1);
    tile->pDetailButton[2]->ClickEvent.Fire(tile->pDetailButton[2], nullptr);
    EXPECT_FALSE(popup->Flags & UX::kVisible) << "a click does nothing";
    // Stage 3's details by the tile's corner (the pop-up moved by -10, -90).
    Enter(tile->pDetailButton[2]);
    EXPECT_TRUE(popup->Flags & UX::kVisible);
    // The tile stands at 300, 200, which gives 300 - 10 = 290 and 200 - 90 = 110.
    EXPECT_FLOAT_EQ(popup->Layout.Offset.x, 290.0f);
    EXPECT_FLOAT_EQ(popup->Layout.Offset.y, 110.0f);
    EXPECT_EQ(static_cast<UX::TLabel*>(details->Control(TUIAchievementsDetails::kName))->text.key,
              TName("achFirstHarvest"));
    UX::TMouse mouse = Mouse(0, 0);
    tile->pDetailButton[2]->MouseLeaveEvent.Fire(tile->pDetailButton[2], &mouse);
    // Leaving may hide the pop-up at once or start to hide it, and both are accepted.
    EXPECT_TRUE(!(popup->Flags & UX::kVisible) || (popup->Flags & UX::kHiding));
    // The details object is static and outlives this test, while the controls in its slots belong
    // to the test's screen. Uninstalling it and clearing the slots keeps stale pointers from
    // reaching later tests.
    gAchievementDetails.Install(nullptr);
    for (UX::TControlSlot& slot : details->aControl)
        slot.pControl = nullptr;
}

// Managers are found by the class name without its namespace, while the class info reports the
// full name with "UX::".
TEST(GameControlClasses, ManagersByShortNameAndNoCloning)
{
    for (const char* name : {"TExtendedCheckBox", "TExtendedSelector", "TExtendedTextBox", "TExtendedKeyInput",
                             "TExtendedTrackBar", "TExtendedLabel", "TDateControl", "TAchievementButton", "TVideo"})
    {
        UX::TControlManager* manager = UX::TControlManager::Find(TName(name));
        ASSERT_NE(manager, nullptr) << name;
        EXPECT_EQ(std::string(manager->classInfo->GetName()), std::string("UX::") + name);
    }
    EXPECT_EQ(UX::TExtendedTrackBar::GetClassInfo()->GetClassId(), 170);
    EXPECT_EQ(UX::TDateControl::GetClassInfo()->GetClassId(), 216);
    // The fatal error names the class in the log.
    struct TStderrLog : TLogCapture
    {
        // A death test matches its pattern against the child process's stderr, so the captured
        // message has to be passed on there.
        void OnLogMessage(int, const char* message) override { fprintf(stderr, "%s\n", message); }
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The log object is created inside the statement, so it exists in the child process before
    // OnClone() reports its error.
    EXPECT_DEATH(
        {
            TStderrLog log;
            UX::TExtendedTrackBar().OnClone(nullptr);
        },
        "abort in UX::TExtendedTrackBar::OnClone: unimplemented");
    EXPECT_DEATH(
        {
            TStderrLog log;
            UX::TVideo().OnClone(nullptr);
        },
        "abort in UX::TVideo::OnClone: unimplemented");
}
}  // namespace
