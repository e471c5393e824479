// Worked fields: rows, row ends, the outline and the save chunk.
#include <cmath>

#include "core/stream/stream.h"
#include "farm/gamelogic/savecontext.h"
#include "farm/gamelogic/workers/workers_fixture.h"

// Exercises one TAIField without the worker system around it. The corners go in first; BuildRows
// turns them into rows parallel to the edge from corner 0 to corner 1, and row lookups and trails
// use those rows, while BuildOutline needs only the corners. The TRecordingServices in each test
// supplies the ground height and records awards. The last two tests pass a built field through a
// save context and a memory stream, first intact and then with altered bytes. BuildRows,
// FindRowEnds and the save calls report success as 0.
TEST(AIField, RectangleRowsFollowTheBaseLine)
{
    TRecordingServices services;
    TAIField field;
    SetCorners(field, {{0, 0}, {100, 0}, {100, 20}, {0, 20}});
    ASSERT_EQ(field.BuildRows(), 0);
    // Rows lie 0.25 m apart and both long edges carry one: 20 / 0.25 + 1 = 81.
    ASSERT_EQ(field.RowCount(), 81);
    for (int i = 0; i < field.RowCount(); ++i)
    {
        // Length counts 2 m steps, so a 100 m row has 50.
        EXPECT_EQ(field.aRow[i].length, 50) << i;
        // A negative owner marks a row that no trail has claimed.
        EXPECT_LT(field.aRow[i].owner, 0);
    }
    EXPECT_EQ(field.totallength, 81 * 50);
    EXPECT_FLOAT_EQ(field.BaseLineDirection.x, 1.0f);
    EXPECT_FLOAT_EQ(field.Line2.z, 1.0f);  // into the field
    EXPECT_FLOAT_EQ(field.area, 2000.0f);
}

TEST(AIField, ReversedWindingKeepsTheBaseEdge)
{
    TRecordingServices services;
    TAIField field;
    SetCorners(field, {{0, 0}, {100, 0}, {100, -20}, {0, -20}});
    ASSERT_EQ(field.BuildRows(), 0);
    // The corner order is turned round but the base edge stays first: its two ends swap, and so do
    // corners 2 and 3. The field then runs (100, 0), (0, 0), (0, -20), (100, -20), and Line2 still
    // points from the base edge into the field, here towards negative z.
    EXPECT_FLOAT_EQ(field.aPoint[0].x, 100.0f);
    EXPECT_FLOAT_EQ(field.aPoint[1].x, 0.0f);
    EXPECT_FLOAT_EQ(field.aPoint[2].z, -20.0f);
    EXPECT_FLOAT_EQ(field.aPoint[2].x, 0.0f);
    EXPECT_FLOAT_EQ(field.aPoint[3].x, 100.0f);
    EXPECT_FLOAT_EQ(field.Line2.z, -1.0f);
}

TEST(AIField, BuildResults)
{
    // The cases sit on both sides of each limit. A 510 m row is 255 steps long and passes, while
    // half a metre more gives result 2. A depth of 499.5 m gives 499.5 / 0.25 + 1 = 1999 rows and
    // passes; 499.75 m would give 2000 and is refused. In the U shape, row lines deeper than 10 m
    // cut both arms, so they have no single pair of ends.
    struct Case
    {
        const char* name;
        std::initializer_list<std::pair<float, float>> corners;
        int result;
    } cases[] = {
        {"510 m rows", {{0, 0}, {510, 0}, {510, 1}, {0, 1}}, 0},
        {"510.5 m rows", {{0, 0}, {510.5f, 0}, {510.5f, 1}, {0, 1}}, 2},
        {"three corners", {{0, 0}, {10, 0}, {0, 10}}, 1},
        {"U shape: lines cross four edges", {{0, 0}, {30, 0}, {30, 20}, {20, 20}, {20, 10}, {10, 10}, {10, 20}, {0, 20}}, 1},
        {"1999 rows", {{0, 0}, {10, 0}, {10, 499.5f}, {0, 499.5f}}, 0},
        {"2000 rows", {{0, 0}, {10, 0}, {10, 499.75f}, {0, 499.75f}}, 1},
        // Sides along the axes at coordinates a float does not hold exactly still cross every row.
        {"odd rectangle", {{10, 10}, {12.99f, 10}, {12.99f, 10.75f}, {10, 10.75f}}, 0},
    };
    for (const Case& c : cases)
    {
        TRecordingServices services;
        TAIField field;
        field.aPoint.count = 0;
        for (const auto& p : c.corners)
            field.aPoint.Add(TVector(p.first, 0, p.second, 1));
        EXPECT_EQ(field.BuildRows(), c.result) << c.name;
    }
    TRecordingServices services;
    TAIField field;
    SetCorners(field, {{0, 0}, {510, 0}, {510, 1}, {0, 1}});
    ASSERT_EQ(field.BuildRows(), 0);
    EXPECT_EQ(field.aRow[0].length, 255);
}

TEST(AIField, AreaAwards)
{
    // The awards exclude each other: 900 square metres earns neither, 1600 only the big one, and
    // 2500 only the large one.
    struct Case
    {
        float side;
        bool big, large;
    } cases[] = {{30, false, false}, {40, true, false}, {50, false, true}};
    for (const Case& c : cases)
    {
        // Made anew for each size, so an award from one case can't show up in the next.
        TRecordingServices services;
        TAIField field;
        SetCorners(field, {{0, 0}, {c.side, 0}, {c.side, c.side}, {0, c.side}});
        ASSERT_EQ(field.BuildRows(), 0);
        EXPECT_EQ(services.Awarded("locaFarmingFieldCreateBig"), c.big) << c.side;
        EXPECT_EQ(services.Awarded("locaFarmingFieldCreateLarge"), c.large) << c.side;
    }
}

TEST(AIField, RowEndsTakeTheTerrainHeight)
{
    TRecordingServices services;
    services.Ground([](float x, float) { return 0.1f * x + 2.0f; });
    TAIField field;
    SetCorners(field, {{0, 0}, {100, 0}, {100, 20}, {0, 20}});
    ASSERT_EQ(field.BuildRows(), 0);
    TVector a, b;
    // The first argument is the distance in metres from the base edge, not a row index. With the
    // base edge on z = 0, distance 5 gives z = 5.
    ASSERT_EQ(field.FindRowEnds(5.0f, &a, &b), 0);
    // The order of the two ends is left open, so the test compares the smaller and the larger x.
    EXPECT_FLOAT_EQ(std::fmin(a.x, b.x), 0.0f);
    EXPECT_FLOAT_EQ(std::fmax(a.x, b.x), 100.0f);
    EXPECT_FLOAT_EQ(a.z, 5.0f);
    EXPECT_NEAR(a.y, 0.1f * a.x + 2.0f, 0.01f);
    EXPECT_NEAR(b.y, 0.1f * b.x + 2.0f, 0.01f);
    // 30 m lies beyond the 20 m depth, so there is no row to find; a field without built rows
    // gives the same result.
    EXPECT_EQ(field.FindRowEnds(30.0f, &a, &b), 1);
    TAIField unbuilt;
    EXPECT_EQ(unbuilt.FindRowEnds(1.0f, &a, &b), 1);
}

// Points every 10 m along long edges; on flat ground the straight runs merge into their ends.
TEST(AIField, OutlineSamplesAndMergesStraightRuns)
{
    TRecordingServices services;
    TAIField field;
    SetCorners(field, {{0, 0}, {100, 0}, {100, 20}, {0, 20}});
    field.BuildOutline();
    const std::vector<std::pair<float, float>> expected = {{0, 0}, {10, 0}, {100, 0}, {100, 20}, {0, 20}};
    ASSERT_EQ(field.outline.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_NEAR(field.outline[i].x, expected[i].first, 1e-3f) << i;
        EXPECT_NEAR(field.outline[i].z, expected[i].second, 1e-3f) << i;
    }
    // Rolling ground keeps every sample of the long edges.
    services.Ground([](float x, float) { return 3.0f * std::sin(x * 0.3f); });
    // The height varies with x only, so the 100 m edges roll while the 20 m sides stay level. The
    // second call replaces the earlier outline instead of adding to it.
    field.BuildOutline();
    EXPECT_EQ(field.outline.size(), 2u + 8u + 8u + 2u);
    // Off the terrain the points keep the corners' heights.
    services.Ground(nullptr);
    for (TVector& c : field.aPoint)
        c.y = 4.0f;
    field.BuildOutline();
    ASSERT_EQ(field.outline.size(), 5u);
    EXPECT_FLOAT_EQ(field.outline[1].y, 4.0f);
}

TEST(AIField, ChunkRoundTrip)
{
    TRecordingServices services;
    TAIField field;
    SetCorners(field, {{0, 0}, {100, 0}, {100, 20}, {0, 20}});
    field.SetName("A07");
    ASSERT_EQ(field.BuildRows(), 0);
    field.id = 3;
    // The trail and the manual progress give the record contents that a fresh field lacks, so the
    // comparisons after loading can't pass by default.
    const int slot = field.CreateTrailAtRow(5, 0, 1, 4, 0.5f, 3.0f);
    ASSERT_GE(slot, 0);
    field.AddTrailProgress(slot, 30.0f);
    field.aManualProgress[2] = 123.5f;

    TMemoryStream stream;
    TGameSaveContext save(&stream, kGameSaveVersion, 1);
    ASSERT_EQ(save.RecurseSave(&field), 0);
    // 8 bytes precede the field's own record; the offsets in the next test add the same 8.
    EXPECT_EQ(stream.GetSize(), 8 + kFieldChunkBytes);

    stream.Seek(0, kSeekStart);
    TGameSaveContext load(&stream, kGameSaveVersion, 0);
    TAIField back;
    ASSERT_EQ(load.RecurseLoad(&back), 0);
    EXPECT_EQ(back.id, 3);
    EXPECT_EQ(std::u16string(back.Name.items), u"A07");
    EXPECT_EQ(back.aPoint.count, 4);
    EXPECT_EQ(back.aRow.count, field.aRow.count);
    EXPECT_EQ(std::memcmp(back.aRow.items, field.aRow.items, sizeof(TAIFieldRow) * size_t(field.aRow.count)), 0);
    EXPECT_EQ(std::memcmp(back.aTrail, field.aTrail, sizeof(field.aTrail)), 0);
    EXPECT_EQ(back.aProgress[0], field.aProgress[0]);
    EXPECT_FLOAT_EQ(back.aManualProgress[2], 123.5f);
    EXPECT_EQ(back.totallength, field.totallength);
    // The test never calls BuildOutline on the loaded field, so loading itself has to leave an
    // outline.
    EXPECT_FALSE(back.outline.empty());
}

// Out-of-range counts and trail rows are refused and leave the record as it was.
TEST(AIField, ChunkWithBadCountsIsRefused)
{
    TRecordingServices services;
    TAIField field;
    SetCorners(field, {{0, 0}, {100, 0}, {100, 20}, {0, 20}});
    ASSERT_EQ(field.BuildRows(), 0);
    TMemoryStream stream;
    TGameSaveContext save(&stream, kGameSaveVersion, 1);
    ASSERT_EQ(save.RecurseSave(&field), 0);
    uint8_t* bytes = stream.GetPointer(0);
    struct Case
    {
        int offset;
        int32_t value;
    } cases[] = {
        {8 + 4, 65},                       // name count
        {8 + 140, 33},                     // corners
        {8 + 688, 2001},                   // rows
        {8 + 16744 + 80, 0},               // trail 0: held ...
    };
    for (const Case& c : cases)
    {
        // Each case alters its own copy, so only one fault is present at a time.
        std::vector<uint8_t> copy(bytes, bytes + stream.GetSize());
        std::memcpy(&copy[size_t(c.offset)], &c.value, 4);
        if (c.offset == 8 + 16744 + 80)
        {
            // The field has 81 rows, numbered 0 to 80. First row 5 is valid and last row 90 is
            // not, so the refusal must come from checking the end of the range.
            const int32_t owner = 1, first = 5, last = 90;  // ... with rows past the field's
            std::memcpy(&copy[8 + 16744], &owner, 4);
            std::memcpy(&copy[8 + 16744 + 80], &first, 4);
            std::memcpy(&copy[8 + 16744 + 84], &last, 4);
        }
        TMemoryStream in;
        in.Write(copy.data(), int(copy.size()));
        in.Seek(0, kSeekStart);
        TGameSaveContext load(&in, kGameSaveVersion, 0);
        TAIField back;
        // A name set beforehand shows whether a refused load wrote anything: the counts must be
        // checked before the record is changed.
        back.SetName("keep");
        load.RecurseLoad(&back);
        EXPECT_NE(load.error, 0) << c.offset;
        EXPECT_EQ(std::u16string(back.Name.items), u"keep") << c.offset;
        EXPECT_EQ(back.aRow.count, 0) << c.offset;
    }
}
