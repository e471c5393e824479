// The simple stacker's column, its slides and size, and the groups that fold one.

#include "engine/system/log_capture.h"
#include "farm/gamelogic/menus/simplestacker.h"
#include "ux/ux.controlmanager.h"
#include "ux/ux_fixture.h"

namespace
{
// Counts how often the stacker reports a new arrangement, so that tests can tell a real change of
// size from a repeated pass.
struct TArranged
{
    int Note(UX::TControl*, void*)
    {
        ++count;
        return 0;
    }
    int count = 0;
};

// Holds one stacker and its rows. Stacker() is meant to be called once per test, since it appends
// to the rows and does not clear them.
class SimpleStackerTest : public uxtest::UXTest
{
protected:
    // A shown stacker with rows of the given heights (100 wide), spacing 4.
    UX::TSimpleStacker* Stacker(std::initializer_list<float> heights)
    {
        screen = Screen();
        stacker = Make<UX::TSimpleStacker>("Stacker", 10, 10, 0, 0, screen);
        stacker->spacing = 4;
        for (float h : heights)
            rows.push_back(Make("Row", 0, 0, 100, h, stacker));
        // The rows are added before Initialize() and the counter is attached after it, so an event
        // fired during setup would not be counted.
        stacker->Initialize();
        stacker->ArrangedEvent.Add(&arranged, &TArranged::Note);
        return stacker;
    }
    float Y(int row) const { return rows[size_t(row)]->Layout.Offset.y; }
    float Height() const { return stacker->Layout.Offset.height; }

    UX::TControl* screen = nullptr;
    UX::TSimpleStacker* stacker = nullptr;
    std::vector<UX::TControl*> rows;
    TArranged arranged;
};

// The first row starts at the spacing, 4. The second follows at 4 + 20 + 4 = 28, and the height is
// 28 + 30 = 58. The width is that of the widest row, 140.
TEST_F(SimpleStackerTest, ArrangedAtOnceRowsStackWithSpacingAboveAndBetween)
{
    Stacker({20, 30});
    rows[1]->Layout.Offset.width = 140;
    stacker->Arrange(1);
    EXPECT_EQ(Y(0), 4);
    EXPECT_EQ(Y(1), 28);
    EXPECT_EQ(Height(), 58) << "no gap below the last row";
    EXPECT_EQ(stacker->Layout.Offset.width, 140);
    EXPECT_EQ(arranged.count, 1);
    EXPECT_EQ(stacker->aItem.count, 2);
    EXPECT_EQ(stacker->aItem[1].state, UX::kSimpleItemPlaced);
    stacker->Arrange(1);
    EXPECT_EQ(arranged.count, 1) << "the size did not change";
}

// Before the change the third row lies at 28 + 30 + 4 = 62 and the height is 62 + 10 = 72. With
// the second row hidden its target is 28.
TEST_F(SimpleStackerTest, HidingARowSlidesTheRowsBelowAndTheHeightFollows)
{
    Stacker({20, 30, 10});
    stacker->Arrange(1);
    ASSERT_EQ(Y(2), 62);
    ASSERT_EQ(Height(), 72);
    rows[1]->Hide(1);
    EXPECT_EQ(stacker->dirtyCount, 1);
    // One update both arranges the rows and moves them. Half of the way from 62 to 28 is 17, which
    // gives 45, and the height follows the moving row: 45 + 10 = 55.
    stacker->Update(nullptr, 0.25f, 1);
    EXPECT_EQ(stacker->dirtyCount, 0);
    EXPECT_EQ(stacker->aItem[1].state, UX::kSimpleItemHidden);
    EXPECT_EQ(Y(0), 4);
    EXPECT_FLOAT_EQ(Y(2), 45) << "halfway of the 0.5 s slide from 62 to 28";
    EXPECT_FLOAT_EQ(Height(), 55);
    EXPECT_EQ(arranged.count, 2);
    stacker->Update(nullptr, 0.25f, 1);
    EXPECT_EQ(Y(2), 28);
    EXPECT_EQ(stacker->aItem[2].state, UX::kSimpleItemPlaced);
    EXPECT_EQ(Height(), 38);
}

// Showing a row of a hidden stacker does not mark the stacker as dirty, so the change is picked up
// only by an explicit Arrange() after it is shown again.
TEST_F(SimpleStackerTest, RowShownWhileTheStackerIsHiddenWaitsForTheNextArrangement)
{
    Stacker({20, 30});
    rows[1]->Hide(1);
    stacker->Arrange(1);
    EXPECT_EQ(Height(), 24);
    stacker->Hide(1);
    // The count is compared with its value at this point, not with zero, as hiding the row and the
    // stacker may have left some marks.
    const int dirty = stacker->dirtyCount;
    rows[1]->Show(0);
    EXPECT_EQ(stacker->dirtyCount, dirty);
    stacker->Update(nullptr, 0.1f, 1);
    EXPECT_EQ(Height(), 24) << "a hidden stacker does nothing";
    stacker->Show(0);
    stacker->Arrange(1);
    EXPECT_EQ(Y(1), 28);
    EXPECT_EQ(Height(), 58);
}

TEST_F(SimpleStackerTest, ZeroDurationAndResizedRows)
{
    Stacker({20, 30});
    stacker->moveDuration = 0;
    rows[1]->SetPosition(0, 500);
    // Arrange(0) only sets the targets and leaves the moving to Update(), while Arrange(1) places
    // the rows at once.
    stacker->Arrange(0);
    EXPECT_EQ(Y(1), 500) << "arranged, not moved yet";
    // Both the duration and the elapsed time are zero here. The row must land at once and not end
    // up with a division of zero by zero.
    stacker->Update(nullptr, 0.0f, 1);
    EXPECT_EQ(Y(1), 28) << "lands on the next update";
    // A row that changes its size is arranged again on the following frame.
    rows[0]->Layout.Offset.height = 40;
    // This update only notices the new height and marks the stacker as dirty; the following ones
    // arrange it. The second row then lies at 4 + 40 + 4 = 48, and the height is 48 + 30 = 78.
    stacker->Update(nullptr, 0.0f, 1);
    EXPECT_EQ(stacker->dirtyCount, 1);
    stacker->Update(nullptr, 0.0f, 1);
    stacker->Update(nullptr, 0.0f, 1);
    EXPECT_EQ(Y(1), 48);
    EXPECT_EQ(Height(), 78);
}

TEST_F(SimpleStackerTest, BeyondItsItemsTheRestIsHiddenAndLogged)
{
    TLogCapture log;
    Stacker({});
    // The rows are added after Initialize(), so Arrange() has to collect the children itself. Row
    // i lies at 4 + 5 * i, which puts the last one that fits, row 127, at 639 and makes the height
    // 640.
    for (int i = 0; i < UX::kSimpleStackerItems + 2; ++i)
        rows.push_back(Make("Row", 0, 0, 100, 1, stacker));
    stacker->Arrange(1);
    EXPECT_EQ(stacker->aItem.count, UX::kSimpleStackerItems);
    EXPECT_EQ(Y(127), 4 + 127 * 5);
    EXPECT_FALSE(rows[128]->Flags & UX::kVisible);
    EXPECT_FALSE(rows[129]->Flags & UX::kVisible);
    EXPECT_EQ(Height(), 4 + 128 * 5 - 4);
    EXPECT_EQ(log.Count("UX::TSimpleStacker::Arrange(): error: 'Stacker': 130 children"), 2);
    // The two surplus rows were hidden by the first pass, so this one no longer counts them as
    // rows that need an item.
    stacker->Arrange(1);
    EXPECT_EQ(log.Count("UX::TSimpleStacker::Arrange(): error:"), 2) << "hidden ones are not logged again";
}

// A template, because the three groups are checked through members of the same names. The numbers
// rely on a title of 200 x 30 and a stacker that is 58 high.
template <class Group>
void CheckFolding(SimpleStackerTest* test, UX::TControl* screen, UX::TSimpleStacker* stacker, Group* group,
                  UX::TButton* title)
{
    // The title and the stacker have to be set before Initialize(), which connects the title's
    // click to the folding.
    group->btnTitle = title;
    group->pStacker = stacker;
    group->Initialize();
    group->UpdateLayout(1);
    EXPECT_EQ(group->expanded, 1);
    EXPECT_EQ(group->Layout.Offset.height, 30 + 58 + 9) << "title, stacker and 9";
    EXPECT_EQ(group->Layout.Offset.width, 200);
    title->ClickEvent.Fire(title, nullptr);
    EXPECT_EQ(group->expanded, 0);
    EXPECT_FALSE(stacker->Flags & UX::kVisible) << "folded at once";
    EXPECT_EQ(group->Layout.Offset.height, 30) << "a folded group is as high as its title";
    EXPECT_EQ(group->Layout.Offset.width, 200);
    // Also leaves the stacker unfolded, as the next group's check starts with it shown.
    title->ClickEvent.Fire(title, nullptr);
    EXPECT_EQ(group->expanded, 1);
    EXPECT_TRUE(stacker->IsShown());
    EXPECT_EQ(group->Layout.Offset.height, 97);
}

TEST_F(SimpleStackerTest, GroupsFoldTheirStackerUnderTheTitle)
{
    Stacker({20, 30});
    // Gives the stacker its height of 58 before the first group adds it up: 30 + 58 + 9 = 97.
    stacker->Arrange(1);
    auto* actions = Make<UX::TMachineActions>("Actions", 0, 0, 10, 10, screen);
    // One stacker is handed from group to group. It is taken out of its old parent before each
    // AddChild(), so it is never the child of two controls.
    stacker->pParent->RemoveChild(stacker);
    actions->AddChild(stacker);
    CheckFolding(this, screen, stacker, actions, Make<UX::TButton>("Title", 0, 0, 200, 30, actions));
    auto* filters = Make<UX::TMachineFilters>("Filters", 0, 0, 10, 10, screen);
    actions->RemoveChild(stacker);
    filters->AddChild(stacker);
    CheckFolding(this, screen, stacker, filters, Make<UX::TButton>("Title", 0, 0, 200, 30, filters));
    auto* storage = Make<UX::TStorageInfo>("Storage", 0, 0, 10, 10, screen);
    filters->RemoveChild(stacker);
    storage->AddChild(stacker);
    CheckFolding(this, screen, stacker, storage, Make<UX::TButton>("Title", 0, 0, 200, 30, storage));
}

TEST(SimpleStackerClasses, RegisteredByShortNameAndRefuseCloning)
{
    EXPECT_NE(UX::TControlManager::Find(TName("TSimpleStacker")), nullptr);
    EXPECT_NE(UX::TControlManager::Find(TName("TMachineActions")), nullptr);
    EXPECT_NE(UX::TControlManager::Find(TName("TStorageInfo")), nullptr);
    EXPECT_NE(UX::TControlManager::Find(TName("TMachineFilters")), nullptr);
    UX::TSimpleStacker stacker;
    // The slide test relies on this default of 0.5 s, while the spacing of 4 in the other tests is
    // set by the fixture.
    EXPECT_EQ(stacker.moveDuration, 0.5f);
    EXPECT_EQ(stacker.spacing, 0.0f);
    EXPECT_EQ(UX::TStorageInfo().expanded, 1);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(UX::TSimpleStacker().OnClone(nullptr), "unimplemented.*UX::TSimpleStacker::OnClone");
    EXPECT_DEATH(UX::TMachineActions().OnClone(nullptr), "unimplemented.*UX::TMachineActions::OnClone");
    EXPECT_DEATH(UX::TMachineFilters().OnClone(nullptr), "unimplemented.*UX::TMachineFilters::OnClone");
    EXPECT_DEATH(UX::TStorageInfo().OnClone(nullptr), "unimplemented.*UX::TStorageInfo::OnClone");
}
}  // namespace
