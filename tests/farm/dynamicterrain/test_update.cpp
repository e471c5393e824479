// The edit marks, the change set and the update pass: timing of a change, the full set, tags, how
// marks merge, how a finished change reaches the levels and page borders, the lock order, and
// editing workers beside the update pass and the main thread's loading and sweeping.
#include <atomic>
#include <thread>

#include "core/system/random.h"
#include "terrain_fixture.h"

namespace
{
// The change record handed back belongs to the terrain's change set, so a test may go on setting
// its duration, weight or tag until a pass finishes the change.
class TerrainUpdate : public TerrainTest
{
protected:
    // The change record of a sample, created with a target.
    TFieldSampleId* Change(TDynamicTerrain* t, int column, int row, float target, int tag = kUpdateTagAny)
    {
        // The position is the middle of the cell, half a sample in from its corner, so rounding
        // cannot pick a neighbouring sample. The result is null when the request is refused, hence
        // the check before the target is set.
        TFieldSampleId* r = t->GetUpdateSample(At(t, float(column) + 0.5f, float(row) + 0.5f), tag, 1);
        if (r)
            r->target = target;
        return r;
    }
};

TEST_F(TerrainUpdate, AHalfSecondChangeLandsOnTheSixthTenthOfASecondPass)
{
    TDynamicTerrain* t = MakeTerrain();
    TFieldSampleId* r = Change(t, 100, 100, 8.0f);
    ASSERT_NE(r, nullptr);
    EXPECT_FLOAT_EQ(r->duration, 0.5f);
    EXPECT_FLOAT_EQ(r->radius, 2.0f);
    EXPECT_EQ(r->weight, 0.0f);
    const float start = r->start;
    // Each pass covers 0.1 s of 0.5 s, a fifth of the way from the start height to the target.
    // From 3 m to 8 m, for example, the second pass would leave the sample at 5 m.
    for (int pass = 1; pass <= 5; ++pass)
    {
        t->ThreadUpdate(0.1f);
        ASSERT_EQ(t->changes.GetCount(), 1) << pass;
        EXPECT_NEAR(t->GetSample(100, 100, 0).GetHeight(), start + (8.0f - start) * 0.2f * float(pass), 0.003f);
    }
    // The fifth pass has already brought the height to the target, yet the change is still pending
    // and the page unmarked. Both follow on the sixth pass, which removes the record and sets
    // kPageChanged.
    EXPECT_FALSE(t->GetPage(100, 100, 0)->LoadFlags() & kPageChanged);
    t->ThreadUpdate(0.1f);
    EXPECT_EQ(t->changes.GetCount(), 0);
    EXPECT_NEAR(t->GetSample(100, 100, 0).GetHeight(), 8.0f, 0.002f);
    EXPECT_TRUE(t->GetPage(100, 100, 0)->LoadFlags() & kPageChanged);
}

TEST_F(TerrainUpdate, SeventyPercentOfTheSetCompletesInOnePass)
{
    TDynamicTerrain* t = MakeTerrain();
    // Samples of one page, row by row: ascending addresses.
    int n = 0;
    // With 200 columns a row, 57 full rows end at row 76 and the last 69 changes go into row 77.
    // Sample (219, 76), checked below, closes the last full row.
    for (int row = 20; n < 11469; ++row)
        for (int column = 20; column < 220 && n < 11469; ++column, ++n)
            ASSERT_NE(Change(t, column, row, 2.0f), nullptr);
    ASSERT_EQ(t->changes.GetCount(), 11469);
    // The step is a tiny part of the 0.5 s duration, so it is the number of pending changes that
    // completes them here, not the time.
    t->ThreadUpdate(0.001f);
    EXPECT_EQ(t->changes.GetCount(), 0);
    EXPECT_NEAR(t->GetSample(20, 20, 0).GetHeight(), 2.0f, 0.002f);
    EXPECT_NEAR(t->GetSample(219, 76, 0).GetHeight(), 2.0f, 0.002f);
    // One below the mark moves by its step only.
    for (int i = 0; i < 11468; ++i)
        ASSERT_NE(Change(t, 20 + i % 200, 100 + i / 200, 4.0f), nullptr);
    // This is the same short step with one change fewer, so the count no longer forces completion
    // and the whole set stays pending.
    t->ThreadUpdate(0.001f);
    EXPECT_EQ(t->changes.GetCount(), 11468);
}

TEST_F(TerrainUpdate, ASecondRequestFindsThePendingChangeByItsTag)
{
    TDynamicTerrain* t = MakeTerrain();
    TFieldSampleId* r = Change(t, 50, 60, 1.0f);
    ASSERT_NE(r, nullptr);
    // Both values differ from what a new record gets, so finding them again proves that the later
    // requests return this record and do not reset it.
    r->duration = 2.0f;
    r->tag = 11;
    const TVector p = At(t, 50.5f, 60.5f);
    EXPECT_EQ(t->GetUpdateSample(p, kUpdateTagAny, 1), r);
    EXPECT_FLOAT_EQ(r->duration, 2.0f);
    EXPECT_EQ(t->GetUpdateSample(p, 11, 1), r);
    // A pending change refuses a request with another tag and also one that insists on a new
    // record. The position off the terrain is refused too, and the count below shows that no
    // refusal leaves a record behind.
    EXPECT_EQ(t->GetUpdateSample(p, 5, 1), nullptr);
    EXPECT_EQ(t->GetUpdateSample(p, kUpdateTagNew, 1), nullptr);
    EXPECT_EQ(t->GetUpdateSample(TVector(-5, 0, -5), kUpdateTagAny, 1), nullptr);
    EXPECT_EQ(t->changes.GetCount(), 1);
}

TEST_F(TerrainUpdate, MarksMergeWithinFiftySamplesAndInsideAnArea)
{
    // These two lie 60 columns apart and stay separate. The pair after the reset is 40 apart and
    // becomes one mark spanning columns 100 to 140.
    TDynamicTerrain::Mark(100, 100);
    TDynamicTerrain::Mark(160, 100);
    EXPECT_EQ(gEditMarks.count, 2);
    gEditMarks.count = 0;
    TDynamicTerrain::Mark(100, 100);
    TDynamicTerrain::Mark(140, 100);
    ASSERT_EQ(gEditMarks.count, 1);
    EXPECT_EQ(gEditMarks.mark[0].minColumn, 100);
    EXPECT_EQ(gEditMarks.mark[0].maxColumn, 140);
    EXPECT_EQ(gEditMarks.mark[0].state, 0);
    gEditMarks.count = 0;
    // Between start and end, distance does not matter: samples hundreds of columns apart share one
    // mark. Its state is 2 once the area is closed, where an ordinary mark has 0, and current goes
    // back to -1.
    TDynamicTerrain::MarkAreaStart(1);
    TDynamicTerrain::Mark(10, 10);
    TDynamicTerrain::Mark(900, 700);
    // A negative column is kept in the mark as it is, not clamped to 0.
    TDynamicTerrain::Mark(-40, 20);
    TDynamicTerrain::MarkAreaEnd();
    ASSERT_EQ(gEditMarks.count, 1);
    EXPECT_EQ(gEditMarks.mark[0].state, 2);
    EXPECT_EQ(gEditMarks.mark[0].minColumn, -40);
    EXPECT_EQ(gEditMarks.mark[0].maxRow, 700);
    EXPECT_EQ(gEditMarks.current, -1);
    // Sixteen marks: a further sample grows the nearest.
    gEditMarks.count = 0;
    for (int i = 0; i < 16; ++i)
        TDynamicTerrain::Mark(i * 100, 0);
    // The nearest mark is the last, at column 1500, but 300 rows away is too far for an ordinary
    // merge. It is stretched only because no entry is free.
    TDynamicTerrain::Mark(1505, 300);
    EXPECT_EQ(gEditMarks.count, 16);
    EXPECT_EQ(gEditMarks.mark[15].maxRow, 300);
}

TEST_F(TerrainUpdate, ThePassQueuesEachMarkOneSampleWiderAndClearsThem)
{
    TDynamicTerrain* t = MakeTerrain();
    TTerrainLevelMeshes& meshes = gTerrainLevelMeshes;
    t->ThreadUpdate(0.1f);
    EXPECT_EQ(meshes.rectCount, 0);
    EXPECT_FALSE(MeshRefreshPending());
    TDynamicTerrain::Mark(10, 20);
    // This merges with the mark before it into columns 10 to 12 and rows 20 to 25. One sample
    // wider on each side gives 9 to 13 and 19 to 26, hence width 4 and height 7: the sizes are
    // differences, not sample counts.
    TDynamicTerrain::Mark(12, 25);
    TDynamicTerrain::Mark(300, 300);
    t->ThreadUpdate(0.1f);
    // The level meshes hold the marks as the rectangles to refresh, a new batch.
    ASSERT_EQ(meshes.rectCount, 2);
    EXPECT_EQ(meshes.rects[0].x, 9);
    EXPECT_EQ(meshes.rects[0].y, 19);
    EXPECT_EQ(meshes.rects[0].width, 4);
    EXPECT_EQ(meshes.rects[0].height, 7);
    EXPECT_EQ(meshes.rects[1].x, 299);
    EXPECT_TRUE(MeshRefreshPending());
    EXPECT_EQ(gEditMarks.count, 0);
}

TEST_F(TerrainUpdate, AChangeOnThePageCornerReachesFourPagesAndTheCoarserLevels)
{
    TDynamicTerrain* t = MakeTerrain();
    const int side = t->GetPageSide();
    // Neighbouring pages both hold the samples on their common border, so this one exists in four
    // pages. If one of them were missed, the surface would no longer meet at the border.
    TFieldSampleId id = t->GetSample(side, side, 0);
    id.sample->SetHeightFaded(6.0f, side, side, t->columns, t->rows);
    // No update pass runs here. The height is written to one page's sample, and this call alone
    // carries it to the other pages and levels and marks them changed.
    id.UpdateLevels();
    for (int i = 0; i < 4; ++i)
    {
        TPage* p = t->GetPageEntry(i);
        ASSERT_TRUE(p->IsLoaded()) << i;
        EXPECT_TRUE(p->LoadFlags() & kPageChanged) << i;
        EXPECT_NEAR(p->SampleAt(side, side, side)->GetHeight(), 6.0f, 0.002f) << i;
    }
    // A sample with even coordinates is found one level up at half of them. With a side of 256 it
    // would be at 128 on level 1 and at 64 on level 2; the loop stops at the first odd coordinate.
    for (int level = 1, x = side / 2; level < t->GetLevelCount() && !(x & 1); ++level, x /= 2)
    {
        TPage* p = t->GetPage(x, x, level);
        EXPECT_TRUE(p->LoadFlags() & kPageChanged) << level;
        EXPECT_NEAR(p->SampleAt(x, x, side)->GetHeight(), 6.0f, 0.002f) << level;
    }
}

TEST_F(TerrainUpdate, AChangeAtAnOddColumnStaysAtLevelZero)
{
    TDynamicTerrain* t = MakeTerrain();
    // Half of 101 falls between two samples of level 1, so no coarser level holds this one. One
    // odd coordinate is enough, although the row is even.
    TFieldSampleId id = t->GetSample(101, 100, 0);
    id.sample->SetHeightFaded(3.0f, 101, 100, t->columns, t->rows);
    id.UpdateLevels();
    EXPECT_TRUE(t->GetPage(101, 100, 0)->LoadFlags() & kPageChanged);
    for (int level = 1; level < t->GetLevelCount(); ++level)
    {
        TPage* p = t->_PageEntry(50, 50, level);
        EXPECT_FALSE(p->LoadFlags() & kPageChanged) << level;
    }
}

TEST_F(TerrainUpdate, SmoothingPullsTheTargetTowardsTheCornerAverage)
{
    TDynamicTerrain* t = MakeTerrain();
    for (int dy : {-2, 2})
        for (int dx : {-2, 2})
            t->GetSample(60 + dx, 60 + dy, 0).sample->SetHeightFaded(4.0f, 60 + dx, 60 + dy, t->columns, t->rows);
    EXPECT_NEAR(t->GetAverageHeight(60, 60, 2), 4.0f, 0.002f);
    TFieldSampleId* r = Change(t, 60, 60, 0.0f);
    // At weight 0.5 the target of 0 m and the corner average of 4 m count equally, which gives 2
    // m. The pass of 0.2 s outlasts the 0.1 s duration, so one pass finishes the change.
    r->weight = 0.5f;
    r->duration = 0.1f;
    t->ThreadUpdate(0.2f);
    EXPECT_NEAR(t->GetSample(60, 60, 0).GetHeight(), 2.0f, 0.003f);
    // Corners beyond the page come through sample requests, a missing one as 0 m.
    t->GetSample(2, 2, 0).sample->SetRawHeight(__EncodeTerrainHeight(0.9f));
    // Only corner (2, 2) lies on the terrain. The sum is still divided by four, so the average of
    // 10 m means that this corner stands at 40 m.
    EXPECT_NEAR(t->GetAverageHeight(0, 0, 2), 10.0f, 0.002f);
}

TEST_F(TerrainUpdate, TakingALockBeforeOneThatComesEarlierIsFatal)
{
    // The death test runs its block in a child process, so the locks taken there are not held by
    // this one.
    EXPECT_DEATH(
        {
            TTerrainLock mark(kTerrainLockMark, "test");
            TTerrainLock page(kTerrainLockPage, "test");
        },
        "lock order");
    // In order, and re-entered, they are fine.
    TTerrainLock update(kTerrainLockUpdate, "test");
    TTerrainLock page(kTerrainLockPage, "test");
    TTerrainLock again(kTerrainLockPage, "test");
    TTerrainLock mark(kTerrainLockMark, "test");
}

// Three editing workers ask for changes while a fourth thread runs the update pass and the main
// thread loads pages of every level and sweeps idle ones on a clock that runs fast.
TEST_F(TerrainUpdate, EditingWorkersBesideTheUpdatePassAndTheSweep)
{
    TDynamicTerrain* t = MakeTerrain(256, 256, 2);
    std::atomic<bool> stop{false};
    std::atomic<int> edits{0};
    auto editor = [&](uint32_t seed) {
        TRandom random(seed);
        while (!stop.load())
        {
            // The lock is held until the record has been filled in. Without it the pass could
            // finish and remove the change, or another editor's request alter the set, while this
            // thread still writes through the pointer.
            TTerrainLock lock(kTerrainLockUpdate, "editor");
            const TVector p(random.GetRange(0, 256), 0, random.GetRange(0, 256));
            if (TFieldSampleId* r = t->GetUpdateSample(p, kUpdateTagAny, 1))
            {
                r->target = random.GetRange(-2, 2);
                r->duration = 0.2f;
                // Every third edit over the three workers is smoothed, so the pass also reads
                // neighbouring samples, which may lie on other pages, while the main thread
                // sweeps.
                r->weight = (edits.fetch_add(1) % 3 == 0) ? 0.5f : 0.0f;
            }
        }
    };
    std::thread workers[3] = {std::thread(editor, 1), std::thread(editor, 2), std::thread(editor, 3)};
    std::thread pass([&] {
        while (!stop.load())
            t->ThreadUpdate(0.05f);
    });
    TRandom random(9);
    for (int frame = 0; frame < 200; ++frame)
    {
        SetClock(float(frame));
        const int level = int(random.GetInt(uint32_t(t->GetLevelCount() - 1)));
        // The coordinates are drawn at level 0 scale and shifted down to the chosen level: column
        // 600 would be 150 at level 2.
        t->GetPage(int(random.GetInt(600)) >> level, int(random.GetInt(600)) >> level, level);
        t->UnloadIdlePages(1.0f);
    }
    // The threads use locals of this test by reference, and the change set is read below without a
    // lock, so they must all be joined first.
    stop = true;
    for (std::thread& w : workers)
        w.join();
    pass.join();
    EXPECT_GT(edits.load(), 100);
    // Strictly ascending keys show that the set is still sorted and that no sample has two
    // records.
    for (int i = 1; i < t->changes.GetCount(); ++i)
        ASSERT_LT(t->changes[i - 1].key, t->changes[i].key);
    for (int i = 0; i < t->changes.GetCount(); ++i)
    {
        // A pending change holds a direct pointer to its sample. Its page must therefore have
        // survived the sweep, and the pointer must still match the record's coordinates.
        const TFieldSampleId& r = t->changes[i].value;
        TPage* p = t->_PageEntry(r.x, r.y, 0);
        ASSERT_TRUE(p->IsLoaded());
        ASSERT_EQ(p->SampleAt(r.x, r.y, t->GetPageSide()), r.sample);
    }
}
}  // namespace
