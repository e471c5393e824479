// Trails on a worked field: bands, prerequisites, booking and the search orders.
#include "farm/gamelogic/workers/workers_fixture.h"

namespace
{
// 100 m x 20 m: 81 rows of 50 units.
void Rectangle(TAIField& field)
{
    SetCorners(field, {{0, 0}, {100, 0}, {100, 20}, {0, 20}});
    ASSERT_EQ(field.BuildRows(), 0);
    ASSERT_EQ(field.RowCount(), 81);
}
}  // namespace

TEST(Trails, CreateAtRow)
{
    TRecordingServices services;
    struct Case
    {
        const char* name;
        int work, direction, row;
        float width;
        int result, first, last;
        int setWork, setValue, setRows;  // rows from `row` given progress beforehand
    } cases[] = {
        {"width 3: 13 rows", 0, 1, 10, 3.0f, 0, 10, 22, -1, 0, 0},
        {"direction -1 reaches down", 0, -1, 30, 3.0f, 0, 18, 30, -1, 0, 0},
        {"below row 0", 0, -1, 5, 3.0f, -1, 0, 0, -1, 0, 0},
        {"cut at the last row", 0, 1, 75, 3.0f, 0, 75, 80, -1, 0, 0},
        {"3 rows done tolerated", 0, 1, 10, 3.0f, 0, 10, 22, 0, 50, 3},
        {"4 rows done", 0, 1, 10, 3.0f, -3, 0, 0, 0, 50, 4},
        {"work 2 without work 1: 13 bad", 2, 1, 10, 3.0f, -3, 0, 0, -1, 0, 0},
        {"work 2, work 1 at half on all", 2, 1, 10, 3.0f, 0, 10, 22, 1, 25, 13},
        {"work 2, work 1 below half on 4", 2, 1, 10, 3.0f, -3, 0, 0, 1, 25, 9},
    };
    for (const Case& c : cases)
    {
        TAIField field;
        Rectangle(field);
        for (int r = 0; r < c.setRows; ++r)
            field.aRow[c.row + r].progress[c.setWork] = uint8_t(c.setValue);
        const int slot = field.CreateTrailAtRow(7, c.work, c.direction, c.row, 0.0f, c.width);
        EXPECT_EQ(slot, c.result) << c.name;
        if (slot < 0)
        {
            for (int r = 0; r < field.RowCount(); ++r)
                EXPECT_LT(field.aRow[r].owner, 0) << c.name;
            continue;
        }
        const TAITrail& t = field.aTrail[slot];
        EXPECT_EQ(t.firstRow, c.first) << c.name;
        EXPECT_EQ(t.lastRow, c.last) << c.name;
        EXPECT_EQ(t.owner, 7);
        EXPECT_FLOAT_EQ(t.rowLength, 100.0f);
        EXPECT_FLOAT_EQ(t.startDistance, c.first * 0.25f);
        for (int r = 0; r < field.RowCount(); ++r)
            EXPECT_EQ(field.aRow[r].owner, r >= c.first && r <= c.last ? slot : -1) << c.name << " row " << r;
        // The trail runs in its direction along the base line.
        EXPECT_FLOAT_EQ(t.directionVector.x, float(c.direction));
        EXPECT_FLOAT_EQ(t.startPoint.x, c.direction > 0 ? 0.0f : 100.0f);
    }
}

TEST(Trails, HeldRowsAndSlots)
{
    TRecordingServices services;
    TAIField field;
    Rectangle(field);
    EXPECT_EQ(field.CreateTrailAtRow(1, 0, 1, 0, 0, 1.0f), 0);
    EXPECT_EQ(field.CreateTrailAtRow(2, 0, 1, 10, 0, 1.0f), 1);
    EXPECT_EQ(field.CreateTrailAtRow(3, 0, 1, 20, 0, 1.0f), 2);
    // A band over rows another slot holds.
    EXPECT_EQ(field.CreateTrailAtRow(4, 0, 1, 8, 0, 1.0f), -2);
    // Owner 2 reuses its own slot before the free slot 3.
    EXPECT_EQ(field.CreateTrailAtRow(2, 0, 1, 30, 0, 1.0f), 1);
    for (int owner = 10; owner < 23; ++owner)
        field.CreateTrailAtRow(owner, 0, 1, 35 + 3 * (owner - 10), 0, 0.25f);
    EXPECT_EQ(field.CreateTrailAtRow(99, 0, 1, 78, 0, 0.25f), -1);  // all 16 slots held
    TAIField empty;
    EXPECT_EQ(empty.CreateTrailAtRow(1, 0, 1, 0, 0, 1.0f), 0);
}

// Completing books the first row's length + 16 m on every row, capped by each row's own length.
TEST(Trails, ProgressAndCompletion)
{
    TRecordingServices services;
    TAIField field;
    // Rows widen from 10 m at the base line by 9 m a metre.
    SetCorners(field, {{45, 0}, {55, 0}, {100, 10}, {0, 10}});
    ASSERT_EQ(field.BuildRows(), 0);
    const int slot = field.CreateTrailAtRow(3, 1, 1, 0, 0, 3.0f);
    ASSERT_EQ(slot, -3);  // work 1 needs work 0
    for (int r = 0; r < field.RowCount(); ++r)
        field.aRow[r].progress[0] = field.aRow[r].length;
    const int held = field.CreateTrailAtRow(3, 1, 1, 0, 0, 3.0f);
    ASSERT_EQ(held, 0);
    EXPECT_EQ(field.AddTrailProgress(held, 10.0f), 0);
    EXPECT_EQ(field.aRow[5].progress[1], 5);
    EXPECT_EQ(field.aProgress[1], 13 * 5);
    EXPECT_EQ(field.AddTrailProgress(held, 4.0f), 0);  // never backwards
    EXPECT_EQ(field.aProgress[1], 13 * 5);
    field.ReleaseTrail(held, 1);
    int booked = 0;
    const int limit = field.aRow[0].length + 8;
    EXPECT_LT(field.aRow[0].length, limit);
    EXPECT_GT(field.aRow[12].length, limit);
    for (int r = 0; r <= 12; ++r)
    {
        const int expected = std::min<int>(limit, field.aRow[r].length);
        EXPECT_EQ(field.aRow[r].progress[1], expected) << r;
        EXPECT_LT(field.aRow[r].owner, 0);
        booked += expected;
    }
    EXPECT_EQ(field.aProgress[1], booked);
    EXPECT_EQ(field.aTrail[held].owner, -1);
    EXPECT_EQ(field.AddTrailProgress(held, 10.0f), 0);  // a free slot

    // A short trail completes when every row reaches its length.
    TAIField flat;
    Rectangle(flat);
    const int s = flat.CreateTrailAtRow(1, 0, 1, 0, 0, 0.25f);
    EXPECT_EQ(flat.AddTrailProgress(s, 97.0f), 0);  // 49 of 50 units
    EXPECT_EQ(flat.AddTrailProgress(s, 100.0f), 1);
    AddManualProgress(&flat, 0, 300.0f);
    AddManualProgress(&flat, 0, 200.0f);
    AddManualProgress(&flat, 3, 7.0f);
    AddManualProgress(&flat, 6, 9.0f);
    AddManualProgress(nullptr, 0, 9.0f);
    EXPECT_FLOAT_EQ(WorkProgressRatio(&flat, 0), 0.25f);
    EXPECT_FLOAT_EQ(WorkProgressRatio(&flat, 3), 7.0f);
    EXPECT_FLOAT_EQ(WorkProgressRatio(nullptr, 0), 0.0f);
    // Marking works done sets the rows' progress; what trails booked stays.
    const int32_t trailsBooked = flat.aProgress[1];
    flat.MarkWorksDone(1);
    EXPECT_EQ(flat.aRow[0].progress[1], flat.aRow[0].length);
    EXPECT_EQ(flat.aProgress[1], trailsBooked);
    // A field without an area has no share worked (and no division by it).
    TAIField empty;
    AddManualProgress(&empty, 0, 5.0f);
    EXPECT_EQ(WorkProgressRatio(&empty, 0), 0.0f);
    flat.ResetProgress();
    EXPECT_EQ(flat.aRow[0].progress[0], 0);
    EXPECT_EQ(flat.aTrail[s].owner, -1);
    EXPECT_EQ(flat.aRow[0].length, 50);
}

TEST(Trails, FindTrailOrders)
{
    TRecordingServices services;
    struct Case
    {
        int direction, mode, first;
    } cases[] = {{1, 0, 0}, {-1, 0, 0}, {1, 1, 0}, {-1, 1, 40}, {-1, 2, 80}, {1, 2, 0}};
    for (const Case& c : cases)
    {
        TAIField field;
        Rectangle(field);
        const int slot = field.FindTrail(1, 0, c.direction, 0.0f, 0.0f, c.mode);
        ASSERT_GE(slot, 0);
        EXPECT_EQ(field.aTrail[slot].firstRow, c.first) << c.direction << " " << c.mode;
    }
    // Done rows are skipped; nothing left gives -1.
    TAIField field;
    Rectangle(field);
    for (int r = 0; r < 81; ++r)
        field.aRow[r].progress[0] = r < 80 ? 50 : 0;
    const int slot = field.FindTrail(1, 0, 1, 0, 0.0f, 0);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(field.aTrail[slot].firstRow, 80);
    field.aRow[80].progress[0] = 50;
    EXPECT_EQ(field.FindTrail(2, 0, 1, 0, 0.0f, 0), -1);
}
