// The page cache: which page a request finds, the idle sweep on the game clock, a full pool, and
// pages whose stored bytes cannot be read.
#include <fstream>
#include <iterator>

#include "terrain_fixture.h"

namespace
{
class TerrainPages : public TerrainTest
{
};

TEST_F(TerrainPages, RequestsFindThePageThatHoldsTheSample)
{
    TDynamicTerrain* t = MakeTerrain();
    const int side = t->GetPageSide();
    ASSERT_EQ(side, 256);
    TPage* first = t->GetPage(0, 0, 0);
    EXPECT_EQ(t->GetPage(-1, 0, 0), first);
    EXPECT_EQ(t->GetPage(-1, -1, 0), first);
    TPage* second = t->GetPage(side, 0, 0);
    EXPECT_EQ(second, t->GetPageEntry(1));
    EXPECT_EQ(second->originColumn, side - 1);
    // The first page holds that column in its border, the same value.
    ASSERT_NE(first->SampleAt(side, 5, side), nullptr);
    EXPECT_EQ(memcmp(first->SampleAt(side, 5, side), second->SampleAt(side, 5, side), 16), 0);
    // Its block runs from one column before its square to two after it.
    EXPECT_NE(first->SampleAt(side + 1, 5, side), nullptr);
    EXPECT_EQ(first->SampleAt(side + 2, 5, side), nullptr);
    EXPECT_EQ(first->SampleAt(-2, 5, side), nullptr);
    // Beyond the last page the edge page answers.
    EXPECT_EQ(t->GetPage(100000, 100000, 0), t->GetPageEntry(3));
    EXPECT_EQ(t->GetPage(3, 3, 1), t->GetPageEntry(4));
    EXPECT_EQ(t->GetPage(0, 0, 9), nullptr);
}

TEST_F(TerrainPages, IdlePagesGoAfterFiveSecondsUnlessChanged)
{
    TDynamicTerrain* t = MakeTerrain();
    SetClock(100.0f);
    manager->UpdateManager(0.0f);
    TPage* busy = t->GetPage(10, 10, 0);
    TPage* idle = t->GetPage(300, 10, 0);
    TPage* changed = t->GetPage(10, 300, 0);
    changed->RaiseFlags(kPageChanged);
    for (int second = 1; second <= 8; ++second)
    {
        SetClock(100.0f + float(second));
        manager->UpdateManager(1.0f);
        t->GetPage(10, 10, 0);
    }
    EXPECT_TRUE(busy->IsLoaded());
    EXPECT_FALSE(idle->IsLoaded());
    EXPECT_TRUE(changed->IsLoaded());
    // Unloading twice does nothing the second time.
    const int unloads = manager->statistics[kTerrainStatPageUnloads];
    busy->Unload(t);
    busy->Unload(t);
    EXPECT_EQ(manager->statistics[kTerrainStatPageUnloads], unloads + 1);
}

// The clock counts the steps of the manager's frames, not the wall clock: a page idles for five
// seconds of frames however long they take to compute, and a paused game's zero steps count none.
TEST_F(TerrainPages, PagesIdleOnTheStepsOfTheFrames)
{
    TDynamicTerrain* t = MakeTerrain();
    SetClock(10.0f);
    TPage* idle = t->GetPage(300, 10, 0);
    for (int frame = 0; frame < 10; ++frame)
        manager->UpdateManager(0.0f);
    for (int frame = 0; frame < 49; ++frame)
        manager->UpdateManager(0.1f);
    EXPECT_NEAR(__TerrainNow(), 14.9f, 1e-3f);
    EXPECT_TRUE(idle->IsLoaded()) << "4.9 s of frames";
    manager->UpdateManager(0.1f);
    manager->UpdateManager(0.1f);
    EXPECT_FALSE(idle->IsLoaded()) << "5.1 s of frames";
}

TEST_F(TerrainPages, APageWithAPendingChangeStaysWhileItIsIdle)
{
    TDynamicTerrain* t = MakeTerrain();
    TFieldSampleId* r = t->GetUpdateSample(At(t, 20, 20), kUpdateTagAny, 0);
    ASSERT_NE(r, nullptr);
    r->duration = 60.0f;
    SetClock(50.0f);
    manager->UpdateManager(0.0f);
    EXPECT_TRUE(Loaded(t, 20, 20));
}

TEST_F(TerrainPages, ASampleOutsideTheTerrainIsEmptyAndMarksNothing)
{
    TDynamicTerrain* t = MakeTerrain();
    const TFieldSampleId id = t->GetSample(t->columns, 0, 1);
    EXPECT_TRUE(id.IsEmpty());
    EXPECT_EQ(id.x, -1);
    EXPECT_EQ(id.radius, 2.0f);
    EXPECT_EQ(gEditMarks.count, 0);
    const TFieldSampleId inside = t->GetSample(t->columns - 1, 0, 1);
    EXPECT_FALSE(inside.IsEmpty());
    EXPECT_EQ(gEditMarks.count, 1);
}

TEST_F(TerrainPages, AFullPoolGivesUpTheOldestIdleCleanPageElseNothing)
{
    TDynamicTerrain* t = MakeTerrain();
    SetClock(10.0f);
    manager->UpdateManager(0.0f);
    TPage* a = t->GetPage(10, 10, 0);
    TPage* b = t->GetPage(300, 10, 0);
    b->RaiseFlags(kPageChanged);
    // Every other record is taken.
    t->pagePool.SetCount(kTerrainMaxLoadedPages);
    SetClock(20.0f);
    TPage* c = t->GetPage(10, 300, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(a->IsLoaded());
    EXPECT_TRUE(b->IsLoaded());
    TLogCapture log;
    EXPECT_EQ(t->GetPage(300, 300, 0), nullptr);
    EXPECT_TRUE(log.Contains("all 1024 page records are in use"));
}

TEST_F(TerrainPages, APageThatCannotBeReadHoldsZeros)
{
    TDynamicTerrain* t = MakeTerrain(128, 128, 4, [](void*, int, int) { return 3.0f; });
    const std::string name = t->name.GetString();
    const TPage entry = *t->GetPageEntry(0);
    manager->terrains.DeleteAndFree();
    {
        std::fstream f(name, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(std::streamoff(entry.GetOffset() + 4));
        f.write("garbage!", 8);
    }
    TDynamicTerrain* again = manager->terrains.Add();
    again->name.Set(name.c_str());
    ASSERT_EQ(again->Load(), 0);
    TLogCapture log;
    TPage* p = again->GetPage(100, 100, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(log.Contains("cannot be read"));
    for (int i = 0; i < again->GetPageSamples(); i += 997)
        EXPECT_EQ(p->data->samples[i].GetRawHeight(), 0);
    // The other pages read as written.
    EXPECT_NEAR(again->GetSample(100, 300, 0).GetHeight(), 3.0f, 0.002f);
}
}  // namespace
