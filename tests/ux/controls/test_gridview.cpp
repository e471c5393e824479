// Data sets and the grid view: binding the visible rows, selection and scrolling, cells by type,
// and clicks inside row controls.

#include <cstdlib>
#include <ctime>
#include <string>

#include "composite_fixture.h"
#include "core/system/date.h"

using namespace UX;
using namespace uxtest;

namespace
{
// Records the row and control of the grid's row and selection events.
struct TRowLog
{
    int Record(TControl* sender, TGridView::TRowClickArgs* args)
    {
        rows.push_back(args->row);
        controls.push_back(args->control);
        return 0;
    }
    std::vector<int> rows;
    std::vector<TControl*> controls;
};

TEST_F(CompositeTest, FewerRowsThanRowControlsHideTheRestAndTheScroller)
{
    MakeGrid(4, 2);
    EXPECT_EQ(grid->aBoundRow[0], 1000);
    EXPECT_EQ(grid->aBoundRow[1], 1001);
    EXPECT_EQ(Text(Cell(1, "value")), u"10");
    EXPECT_EQ(Text(Cell(1, "name")), u"row");
    for (int i = 2; i < 4; ++i)
    {
        EXPECT_EQ(grid->aBoundRow[i], -1);
        EXPECT_FALSE(grid->aDetail[i]->Flags & kVisible);
    }
    EXPECT_TRUE(Hidden(grid->pVScroller));
    // More rows than fit: the scroller shows, covering the data set.
    data.resize(10);
    dataSet.rowCount = 10;
    grid->Update(nullptr, 0, 0);
    EXPECT_FALSE(Hidden(grid->pVScroller));
    EXPECT_EQ(grid->pVScroller->total, 10);
    EXPECT_EQ(grid->pVScroller->visible, 4);
    EXPECT_EQ(grid->aBoundRow[3], 1003);
}

TEST_F(CompositeTest, SelectingMovesTheFirstRowToShowTheSelection)
{
    MakeGrid(4, 10);
    TEventLog changes;
    grid->SelectionChangedEvent.Add(&changes, &TEventLog::Record);
    struct TCase
    {
        int select, selected, first;
    };
    const TCase cases[] = {
        {3, 3, 0},     // the last visible row: no scroll
        {4, 4, 1},     // below the last visible row: one row
        {100, 9, 6},   // limited to the last row
        {-3, 0, 0},    // limited to the first row, above the first visible row
    };
    for (const TCase& c : cases)
    {
        grid->SetSelectedIndex(c.select);
        EXPECT_EQ(grid->selectedRow, c.selected) << c.select;
        EXPECT_EQ(grid->firstRow, c.first) << c.select;
        EXPECT_EQ(grid->aBoundRow[0], 1000 + c.first) << c.select;
    }
    EXPECT_EQ(changes.Count(), 4);
    grid->SetSelectedIndex(0);  // unchanged
    EXPECT_EQ(changes.Count(), 4);
    // Row 0 while the first row is 5 scrolls back to 0; the highlighted row control is pressed.
    grid->SetFirstRow(5);
    EXPECT_EQ(grid->selectedRow, 5);  // pulled into view
    grid->SetSelectedIndex(0);
    EXPECT_EQ(grid->firstRow, 0);
    EXPECT_TRUE(grid->aDetail[0]->Flags & kPressed);
    EXPECT_FALSE(grid->aDetail[1]->Flags & kPressed);
    EXPECT_EQ(grid->highlighted, 0);
}

TEST_F(CompositeTest, TheScrollerPullsTheSelectionIntoView)
{
    MakeGrid(4, 10);
    grid->SetSelectedIndex(1);
    TRowLog changes;
    grid->SelectionChangedEvent.Add(&changes, &TRowLog::Record);
    grid->pVScroller->SetPosition(5);
    EXPECT_EQ(grid->firstRow, 5);
    EXPECT_EQ(grid->selectedRow, 5);
    ASSERT_EQ(changes.rows.size(), 1u);
    EXPECT_EQ(changes.rows[0], 5);
    EXPECT_EQ(changes.controls[0], grid);
    EXPECT_EQ(grid->aBoundRow[0], 1005);
    // "ScrollDown" only over the grid: it moves the selection, or in scroll mode the first row.
    EXPECT_EQ(grid->ExecuteAction(grid, TName("ScrollDown"), 0), 1);
    grid->Flags |= kChildHovered;
    EXPECT_EQ(grid->ExecuteAction(grid, TName("ScrollDown"), 0), 0);
    EXPECT_EQ(grid->selectedRow, 6);
    grid->options |= kGridScrollMode;
    grid->ExecuteAction(grid, TName("ScrollUp"), 0);
    EXPECT_EQ(grid->firstRow, 4);
    EXPECT_EQ(grid->selectedRow, 6);
}

// A row object that answers its own values.
class TObjectRow : public TDataRow
{
public:
    void GetValue(int row, const TDataColumn& column, void* output, int type) override
    {
        auto* value = static_cast<TDataValue*>(output);
        if (type == kValueInt)
            value->integer = 40 + row;
        else if (type == kValueKey)
            memcpy(&value->key, &key, 4);
        else if (type == kValueFloat)
            value->single = 1.5f;
    }
    TName key = TName("locaWheat");
};

TEST_F(CompositeTest, CellsTakeTheirValueByType)
{
    MakeGrid(1, 1);
    const TDateTime stored{2013, 1, 0, 2, 3, 4, 5, 0};  // 2 January 2013, 03:04:05 as stored
    data[0].when = stored.GetFileTime().ticks;
    auto* when = Make<TLabel>("when", 0, 0, 100, 75, grid->aDetail[0]);
    auto* slider = Make<TSlider>("value", 0, 0, 100, 20, grid->aDetail[0]);
    slider->maximum = 100;
    grid->Invalidate();
    EXPECT_EQ(Text(when), u"2.1.2013 03:04:05");
    EXPECT_EQ(slider->value, 0);  // the first row's value is 0
    data[0].value = 70;
    grid->Invalidate();
    EXPECT_EQ(slider->value, 70);
    EXPECT_EQ(Text(Cell(0, "value")), u"70");

    // Objects that answer their values: numbers and keys.
    TObjectRow object;
    TObjectRow* rows[1] = {&object};
    TDataDescription description{};
    description.count = 3;
    description.columns[0] = {TName("value"), kValueInt, -1, 0};
    description.columns[1] = {TName("name"), kValueKey, -1, 0};
    description.columns[2] = {TName("when"), kValueFloat, -1, 0};
    TDataSet objects;
    objects.Assign(rows, 1, description, 1);
    grid->SetDataSet(&objects);
    EXPECT_EQ(Text(Cell(0, "value")), u"40");
    EXPECT_EQ(Cell(0, "name")->text.key, TName("locaWheat"));
    EXPECT_EQ(Text(when), u"1.500000");
    EXPECT_EQ(slider->value, 40);
}

// Rows keep local wall-clock file times, as the game stores them: a cell shows the time as it was
// on the clock where it was made, whatever the zone.
TEST_F(CompositeTest, FileTimeCellsShowTheLocalWallClockInEveryZone)
{
    struct TCase
    {
        const char* zone;
        const char16_t* shown;
    };
    // 2 January 2013, 03:04:05 UTC, made in UTC, Tokyo and New York (POSIX rules, so no zone files
    // are needed).
    const TCase cases[] = {
        {"UTC0", u"2.1.2013 03:04:05"},
        {"JST-9", u"2.1.2013 12:04:05"},
        {"EST5EDT,M3.2.0,M11.1.0", u"1.1.2013 22:04:05"},
    };
    const char* saved = getenv("TZ");
    const std::string before = saved ? saved : "";
    MakeGrid(1, 1);
    auto* when = Make<TLabel>("when", 0, 0, 100, 75, grid->aDetail[0]);
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.zone);
        setenv("TZ", c.zone, 1);
        tzset();
        data[0].when = __LocalFileTimeFromUnix(1357095845, 0).ticks;
        grid->Invalidate();
        EXPECT_EQ(Text(when), c.shown);
    }
    if (saved)
        setenv("TZ", before.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// An adapter that only counts its rows: the grid shows the rows but has no columns to bind.
struct TCountingAdapter : TDataAdapter
{
    int GetRowCount() override { return 2; }
    void GetValue(int, int, void*, int, TDataSet*) override { ++asked; }
    int asked = 0;
};

TEST_F(CompositeTest, AnAdapterThatIsNotADataSetIsLoggedAndBindsNoCell)
{
    MakeGrid(3, 1);
    TCountingAdapter adapter;
    TLogCapture log;
    grid->SetDataSet(&adapter);
    EXPECT_EQ(log.Count("UX::TGridView::SetDataSet(): error: 'Grid': the data adapter is not a data set, its cells "
                        "are not bound"),
              1);
    EXPECT_TRUE(grid->aDetail[1]->Flags & kVisible) << "its rows are shown";
    EXPECT_FALSE(grid->aDetail[2]->Flags & kVisible);
    EXPECT_EQ(adapter.asked, 0);
    grid->SetDataSet(&dataSet);
    EXPECT_EQ(log.Count("UX::TGridView::SetDataSet(): error: 'Grid': the data adapter is not a data set, its cells "
                        "are not bound"),
              1)
        << "data sets are not logged";
}

TEST_F(CompositeTest, RecordTextsAreCutToTheirCapacity)
{
    MakeGrid(1, 1);
    data[0].name.count = 5000;  // a damaged count
    for (char16_t& c : data[0].name.text)
        c = u'x';
    grid->Invalidate();
    EXPECT_EQ(Text(Cell(0, "name")), std::u16string(32, u'x'));
}

TEST_F(CompositeTest, InvalidateBindsEveryVisibleRowAgain)
{
    MakeGrid(4, 10);
    TEventLog bound;
    grid->RowDataBoundEvent.Add(&bound, &TEventLog::Record);
    grid->Update(nullptr, 0, 0);
    EXPECT_EQ(bound.Count(), 0);  // nothing changed
    data[2].value = 99;
    grid->Invalidate();
    EXPECT_EQ(bound.Count(), 4);
    EXPECT_EQ(Text(Cell(2, "value")), u"99");
}

TEST_F(CompositeTest, AClickInsideARowControlSelectsItsRow)
{
    MakeGrid(4, 20);
    grid->SetFirstRow(10);
    TRowLog clicks;
    grid->RowClickedEvent.Add(&clicks, &TRowLog::Record);
    TLabel* label = Cell(2, "name");
    TMouse mouse = Mouse(150, 180, kMouseLeftReleased);
    label->ClickEvent.Fire(label, &mouse);
    EXPECT_EQ(grid->selectedRow, 12);
    ASSERT_EQ(clicks.rows.size(), 1u);
    EXPECT_EQ(clicks.rows[0], 12);
    EXPECT_EQ(clicks.controls[0], label);
}

TEST_F(CompositeTest, RowControlsArePlacedOneRowHeightApart)
{
    MakeGrid(4, 10);
    grid->rowSpacing = 5;
    grid->rowHeight = 70;
    grid->UpdateLayout(1);
    EXPECT_FLOAT_EQ(grid->aDetail[2]->Current.Offset.y, 150);
    EXPECT_FLOAT_EQ(grid->aDetail[2]->Current.Offset.height, 70);
    EXPECT_EQ(grid->GetRowsThatFit(), 4);
}

TEST_F(CompositeTest, ItemCollectionsShowTheirNames)
{
    struct TCollection
    {
        int32_t count = 2;
        char pad[1028] = {};
        TLocalization names[2];
    } items;
    static_assert(offsetof(TCollection, names) == TItemCollectionDataSet::kNamesOffset);
    items.names[0].AssignText(u"Wheat");
    items.names[1].AssignId(TName("locaBarley"));
    TItemCollectionDataSet set(&items);
    EXPECT_EQ(set.GetRowCount(), 2);
    TDataValue value{};
    set.GetValue(0, 0, &value, kValueText32, &set);
    EXPECT_EQ(std::u16string(value.text.text, value.text.count), u"Wheat");
    value.integer = 7;
    set.GetValue(0, 0, &value, kValueInt, &set);
    EXPECT_EQ(value.integer, 7);  // other types untouched
    items.count = 100000;
    EXPECT_EQ(set.GetRowCount(), 256);
}

TEST_F(CompositeTest, LoadedGridsKeep64RowControls)
{
    MakeGrid(2, 2);
    TLogCapture log;
    grid->rowControlCount = 90;
    grid->pDataSet = &dataSet;
    grid->aDetail[1] = reinterpret_cast<TControl*>(uintptr_t(0x1000));
    grid->_CheckRecord();
    EXPECT_EQ(grid->rowControlCount, 64);
    EXPECT_EQ(grid->pDataSet, nullptr);
    EXPECT_EQ(grid->aDetail[1], nullptr);
    EXPECT_TRUE(log.Contains("'Grid': 90 row controls, at most 64 are kept"));
}
}  // namespace
