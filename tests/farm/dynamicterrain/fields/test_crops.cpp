// The crop manager against a recording ground and scripted random numbers: sowing rows, growth by
// day changes, harvesting, the near plants' lists and the saved clusters.
#include <cmath>
#include <deque>
#include <limits>
#include <map>

#include <gtest/gtest.h>

#include "core/stream/stream.h"
#include "directx/render/dxshader.h"
#include "engine/render/mesh.h"
#include "engine/system/log_capture.h"
#include "farm/dynamicterrain/fields/fields.h"
#include "ogame/vegetation/vegetation.h"
#include "prop_draws.h"
#include "farm/dynamicterrain/terrain_fixture.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/game_environment.h"
#include "farm/gamelogic/savecontext.h"

namespace
{
// The sowing counters reach the store platform through the game core.
::testing::Environment* const sGame = ::testing::AddGlobalTestEnvironment(new TGameEnvironment);

// Ground 5 m high.
float FiveMetres(void*, int, int)
{
    return 5.0f;
}

const TName kWheat("plantproduct.grain.wheat");
const TName kCorn("plantproduct.grain.corn");
const TName kBarley("plantproduct.grain.barley");

// The crops on a terrain 5 m high from x -64 to 192 and z -64 to 64; the sowing counters as a level's
// achievements register them.
class CropTest : public ::testing::Test, protected TTerrainWorld
{
protected:
    // The crop manager is a global, so its random source and type table are put aside here and
    // given back in TearDown. Otherwise the scripted draws and the test table would stay in place
    // for whichever test runs next.
    void SetUp() override
    {
        Open();
        terrain = manager->terrains.Add();
        terrain->name.Set("crops.data.terrain");
        TMatrix at = TMatrix::cIdentity;
        // The move by -64 turns the area's 0 to 256 and 0 to 128 into x -64 to 192 and z -64 to
        // 64.
        at.SetTranslation(TVector(-64, 0, -64, 1));
        TBoundingBox area;
        area.Set(TVector(0, 0, 0, 1), TVector(256, 100, 128, 1));
        ASSERT_EQ(terrain->CreateTerrainFile(at, area, 2, FiveMetres, nullptr), 0);
        ASSERT_EQ(terrain->Load(), 0);
        // The tests expect wheat to be sown on kind 3 even at a draw of 0.99, so it is the ground
        // to start from. A test that needs another kind sets it after this.
        SetKind(3);
        for (const char* counter : kCounters)
            gAchievementSystem.counters.Insert(TAchievementCounter{TName(counter), 0.0f});
        // Must come before the table and the random source are replaced below, or TearDown would
        // give back the test's own values.
        saved.random = gCropManager->random;
        saved.types = gCropManager->types;
        TCropTypeTable& t = gCropManager->types;
        t = TCropTypeTable{};
        t.count = 12;
        // Each crop takes four entries in a row, one a stage, and the first carries the seed's
        // name. The third value is the stage's texture: wheat shows 10 to 13 and barley 20 to 23.
        // Corn has -1 in all four, and the sowing test expects it to be refused.
        for (int s = 0; s < 4; ++s)
        {
            t.entries[s] = {0, s ? TName("crop.wheat.stage") : kWheat, 10 + s, 0};
            t.entries[4 + s] = {0, s ? TName("crop.barley.stage") : kBarley, 20 + s, 0};
            t.entries[8 + s] = {0, s ? TName("crop.corn.stage") : kCorn, -1, 0};
        }
        Random(0.5f);
    }
    void TearDown() override
    {
        // The plants go while the terrain and the test's type table are still there; Close comes
        // last.
        gCropManager->Clear();
        gCropManager->random = saved.random;
        gCropManager->types = saved.types;
        for (const char* counter : kCounters)
            gAchievementSystem.counters.Remove(TName(counter));
        Close();
    }
    // The surface kind of the ground where the tests sow (x 10 to 82, z -1 to 1).
    void SetKind(int kind)
    {
        // Steps of 0.5 m have an exact float value, so both loops reach their end values of 82 and
        // 1. The strip covers the rows at x 16, 40 and 80; a new row beyond 82 would need a longer
        // strip.
        for (float x = 10.0f; x <= 82.0f; x += 0.5f)
            for (float z = -1.0f; z <= 1.0f; z += 0.5f)
                terrain->GetSampleAt(TVector(x, 0, z, 1), 0).sample->SetSurfaceKind(kind);
    }
    // The plants of a seed counted since the last call (its crop's counter, and the one of all sowing).
    int Counted(TName seed)
    {
        const float before = gAchievementSystem.GetCounter(TName("farming.crop.seed"));
        const float beforeCrop = seed == kWheat ? gAchievementSystem.GetCounter(TName("farming.crop.seedwheat")) : 0.0f;
        gCropManager->CountSown();
        const int all = int(gAchievementSystem.GetCounter(TName("farming.crop.seed")) - before);
        // Wheat has a counter of its own, which must rise by the same number as the one of all
        // sowing. Other seeds have none registered here.
        if (seed == kWheat)
            EXPECT_EQ(int(gAchievementSystem.GetCounter(TName("farming.crop.seedwheat")) - beforeCrop), all);
        return all;
    }
    static constexpr const char* kCounters[] = {"farming.crop.seed", "farming.crop.seedwheat"};
    // Every draw gives `value` after the scripted ones.
    void Random(float value, std::deque<float> script = {})
    {
        // The lambda holds its own copy of the script and takes a number off it at each draw, so
        // it has to be mutable.
        gCropManager->random = [value, script]() mutable {
            if (script.empty())
                return value;
            const float r = script.front();
            script.pop_front();
            return r;
        };
    }
    // The row lies along x and is centred on the tool, with width / step spots. At x 16, a width
    // of 3 and a step of 0.25 give 12 spots from 14.5 to 17.25. A width equal to the step gives
    // one spot, half a step left of x.
    int SowRow(float width, float step, TName seed = kWheat, int startAge = 0, float x = 16.0f)
    {
        TMatrix tool = TMatrix::cIdentity;
        tool.SetTranslation(TVector(x, 5, 0, 1));
        return gCropManager->Sow(tool, width, step, TVector(0, 0, 0, 0), 1.0f, seed, startAge);
    }
    // A harvester 0.4 m wide across x at (x, 5, 0): the plants taken.
    int HarvestAt(float x)
    {
        TName name;
        TMatrix tool = TMatrix::cIdentity;
        tool.SetTranslation(TVector(x, 5, 0, 1));
        TBoundingBox box;
        // 0.2 m to each side is less than the 0.25 m step of the rows, so a tool placed on a plant
        // takes that one and not its neighbours.
        box.Set(TVector(-0.2f, -1, -1, 1), TVector(0.2f, 1, 1, 1));
        return gCropManager->Harvest(tool, box, &name);
    }
    // A copy in cluster order, so it can be kept and compared after the clusters are cleared or
    // loaded again.
    std::vector<TCropCell> Records()
    {
        std::vector<TCropCell> all;
        for (TCropCluster* c : gCropManager->clusters)
            all.insert(all.end(), c->records.begin(), c->records.end());
        return all;
    }
    // The size check does not stop the test. With no cluster the result is null, and with several
    // it is the first.
    TCropCluster* Only()
    {
        EXPECT_EQ(gCropManager->clusters.size(), 1u);
        return gCropManager->clusters.empty() ? nullptr : gCropManager->clusters[0];
    }

    struct TSaved
    {
        std::function<float()> random;
        TCropTypeTable types;
    } saved;
    TDynamicTerrain* terrain = nullptr;
};
}  // namespace

// The draws close in on each kind's chance. Wheat on kind 1 is sown at 0.69 and not at 0.71, so
// its chance lies between them; on kind 0 it is sown at 0.04, and on kind 5 not at 0.06.
TEST_F(CropTest, SowingFollowsTheGroundKindAndTheSeed)
{
    // Every random draw gives `r`: the density test passes, the kind's chance decides.
    struct
    {
        int kind;
        float r;
        TName seed;
        // 0 means the seed is known but no plant was sown, as for barley on kind 3. -1 means it
        // cannot be sown at all: rye is not in the table, and corn is there with texture -1.
        int expected;
    } rows[] = {
        {3, 0.99f, kWheat, 12}, {2, 0.5f, kWheat, 0}, {1, 0.69f, kWheat, 12}, {1, 0.71f, kWheat, 0},
        {0, 0.04f, kWheat, 12}, {5, 0.06f, kWheat, 0}, {3, 0.5f, kBarley, 0}, {3, 0.5f, kCorn, -1},
        {3, 0.5f, TName("plantproduct.grain.rye"), -1},
    };
    for (const auto& row : rows)
    {
        // Names the failing row as one number: kind 1 with a draw of 0.69 shows as 169.
        SCOPED_TRACE(row.kind * 100 + row.r * 100);
        gCropManager->Clear();
        // Takes the plants of the row before out of the count, so the check at the end of the loop
        // sees this row's alone.
        Counted(row.seed);
        SetKind(row.kind);
        Random(row.r);
        EXPECT_EQ(SowRow(3.0f, 0.25f, row.seed), row.expected);
        EXPECT_EQ(int(Records().size()), std::max(row.expected, 0));
        EXPECT_EQ(Counted(row.seed), std::max(row.expected, 0));
    }
}

// A level whose achievements count all sowing but not the crop's own: the plants count there, and
// the missing counter is no error.
TEST_F(CropTest, ALevelWithoutTheCropsCounterCountsAllSowingOnly)
{
    gAchievementSystem.counters.Remove(TName("farming.crop.seedwheat"));
    SetKind(3);
    Random(0.99f);
    const float before = gAchievementSystem.GetCounter(TName("farming.crop.seed"));
    // Set up before the sowing and the counting, so a message from either would be caught.
    TLogCapture log;
    ASSERT_EQ(SowRow(3.0f, 0.25f), 12);
    gCropManager->CountSown();
    EXPECT_EQ(gAchievementSystem.GetCounter(TName("farming.crop.seed")) - before, 12.0f);
    EXPECT_FALSE(log.Contains("undefined achievement counter"));
    // Puts the counters back as SetUp left them, since TearDown removes both.
    gAchievementSystem.counters.Insert(TAchievementCounter{TName("farming.crop.seedwheat"), 0.0f});
}

TEST_F(CropTest, ARowVisitsItsSpotsAcrossTheToolAndSkipsBadSteps)
{
    EXPECT_EQ(SowRow(3.0f, 0.25f), 12);
    // A billboard's first corner stands for its plant. Rounding to hundredths takes away the float
    // error of the stored position, so the exact comparisons below hold.
    std::vector<float> xs;
    for (const TCropBillboard& b : Only()->cells)
        xs.push_back(std::round(b.v[0].GetPosition().x * 100.0f) / 100.0f);
    EXPECT_EQ(xs.front(), 14.5f);
    EXPECT_EQ(xs.back(), 17.2f);  // 17.25 quantised to 0.1 m steps
    // A step of 0 or below, or more than 10,000 spots, sows nothing instead of looping.
    gCropManager->Clear();
    EXPECT_EQ(SowRow(3.0f, 0.0f), 0);
    EXPECT_EQ(SowRow(3.0f, -1.0f), 0);
    // 3 / 0.0002 is 15,000 spots, above the limit.
    EXPECT_EQ(SowRow(3.0f, 0.0002f), 0);
    EXPECT_TRUE(Records().empty());
    // No ground: the spots are skipped.
    EXPECT_EQ(SowRow(3.0f, 0.25f, kWheat, 0, 500.0f), 0);
}

TEST_F(CropTest, APlantComesUpGrowsThroughItsStagesAndGoes)
{
    // One spot; the age offset draw gives int(6 x 0.5) = 3.
    ASSERT_EQ(SowRow(0.25f, 0.25f), 1);
    TCropCluster* c = Only();
    EXPECT_EQ(c->records[0].age, 3);
    // Until it comes up, a plant is kept 100 m below its spot: 5 - 100 = -95. The tolerance of
    // 0.11 allows for heights stored in steps of 0.1 m.
    EXPECT_NEAR(c->cells[0].v[0].GetPosition().y, -95.0f, 0.11f);
    // Passes one day, then checks the plant's age and all six corners of its billboard, so a
    // corner left behind when the plant moves or changes texture is found.
    const auto day = [&](int expectAge, float expectY, int expectTexture) {
        gCropManager->AdvanceGrowth(1);
        ASSERT_EQ(c->records.size(), 1u);
        EXPECT_EQ(c->records[0].age, expectAge);
        for (int k = 0; k < 6; ++k)
        {
            EXPECT_NEAR(c->cells[0].v[k].GetPosition().y, expectY, 0.11f) << expectAge;
            EXPECT_EQ(c->cells[0].v[k].dataIndex, expectTexture) << expectAge;
        }
    };
    for (int age = 4; age <= 7; ++age)
        day(age, -95.0f, 10);
    day(8, 5.0f, 10);  // the fifth day change: up, stage 0
    for (int age = 9; age <= 11; ++age)
        day(age, 5.0f, 10);
    // Texture 11 shows from age 12 to 15, 12 from 16 to 19, and 13 from 20 to 29.
    for (int age = 12; age <= 29; ++age)
        day(age, 5.0f, age >= 20 ? 13 : age >= 16 ? 12 : 11);
    // 29 + 1 = 30 is the age at which a plant goes, and its record and its billboard must go
    // together.
    gCropManager->AdvanceGrowth(1);
    EXPECT_TRUE(c->records.empty());
    EXPECT_TRUE(c->cells.empty());
}

TEST_F(CropTest, NoDaysRewritesTheStageTexturesAndRemovalKeepsTheOthers)
{
    // Start ages beyond the last day are clamped to 29.
    Random(0.0f);
    // A draw of 0 gives an age offset of int(6 x 0) = 0, so the ages are the start ages
    // themselves: 40 cut to 29, then 14 and 21.
    ASSERT_EQ(SowRow(0.25f, 0.25f, kWheat, 40), 1);
    ASSERT_EQ(SowRow(0.25f, 0.25f, kWheat, 14), 1);
    ASSERT_EQ(SowRow(0.25f, 0.25f, kWheat, 21), 1);
    TCropCluster* c = Only();
    // Wipes the textures, so the values found afterwards can only come from AdvanceGrowth.
    for (TCropBillboard& b : c->cells)
        for (TImposterVertex& v : b.v)
            v.dataIndex = 0;
    gCropManager->AdvanceGrowth(0);
    ASSERT_EQ(c->records.size(), 3u);
    EXPECT_EQ(c->records[0].age, 29);
    EXPECT_EQ(c->cells[0].v[5].dataIndex, 13);
    EXPECT_EQ(c->cells[1].v[5].dataIndex, 11);
    // The 29-day plant goes; the last one takes its place and is aged too.
    gCropManager->AdvanceGrowth(1);
    // The plant of 21 days moves from the end into slot 0 and must still get its day, making 22. A
    // loop that stepped past the filled slot would leave it at 21. The plant of 14 becomes 15 in
    // its own slot.
    ASSERT_EQ(c->records.size(), 2u);
    EXPECT_EQ(c->records[0].age, 22);
    EXPECT_EQ(c->records[1].age, 15);
    // A plant past 30 by a long jump goes as well.
    gCropManager->AdvanceGrowth(20);
    EXPECT_TRUE(c->records.empty());
}

TEST_F(CropTest, HarvestTakesThePlantsInsideTheToolOnce)
{
    // Start age 10 and the offset of 3 make 13 days, so the plants stand above ground, within the
    // tool's reach.
    ASSERT_EQ(SowRow(3.0f, 0.25f, kWheat, 10), 12);
    TBoundingBox box;
    box.Set(TVector(-0.6f, -1, -1, 1), TVector(0.6f, 1, 1, 1));
    TMatrix tool = TMatrix::cIdentity;
    tool.SetTranslation(TVector(16, 5, 0, 1));
    TName name;
    EXPECT_EQ(gCropManager->Harvest(tool, box, &name), 5);  // 15.5 .. 16.5
    EXPECT_EQ(name, kWheat);
    // Harvesting changes colours in the cells, so the cluster's buffer has to be marked for
    // building again.
    EXPECT_TRUE(Only()->bufferStale);
    int hidden = 0;
    for (const TCropBillboard& b : Only()->cells)
        for (const TImposterVertex& v : b.v)
            hidden += v.color[3] == 0;
    // A harvested plant keeps its cell, and all six corners get alpha 0. That is why the cluster
    // still holds 12 cells at the end of this test.
    EXPECT_EQ(hidden, 5 * 6);
    // A name left over from before shows that a harvest which takes nothing clears it.
    name = kCorn;
    EXPECT_EQ(gCropManager->Harvest(tool, box, &name), 0);
    EXPECT_EQ(name.value, 0);
    // Far from every cluster.
    tool.SetTranslation(TVector(300, 5, 0, 1));
    EXPECT_EQ(gCropManager->Harvest(tool, box, &name), 0);
    EXPECT_EQ(Only()->cells.size(), 12u);
}

TEST(CropCells, KeysAndTheNearFade)
{
    struct
    {
        float x;
        int column;
    } columns[] = {{-1024.0f, 0}, {-1024.5f, -1}, {-992.0f, 1}, {0.0f, 32}, {-993.0f, 0}};
    // Columns are 32 m wide and column 0 starts at -1024, so 0 gives 1024 / 32 = 32. The division
    // rounds down and not towards zero: -1024.5 belongs to column -1, while -993 is still in
    // column 0.
    for (const auto& c : columns)
        EXPECT_EQ(__CropCellColumn(c.x), c.column) << c.x;
    // One column on, in row 0, the key is 65536, so the column sits above the low 16 bits.
    EXPECT_EQ(__CropCellKey(-992.0f, -1024.0f), 65536);
    struct
    {
        float distance, fade;
    } fades[] = {{12.0f, 1.0f}, {13.7f, 1.0f}, {16.0f, 0.55f}, {18.75f, 0.0f}, {25.0f, 0.0f}};
    // With range 10 the fade falls over 5 m and is 0 from 18.75 m on: at 16 m it is (18.75 - 16) /
    // 5 = 0.55. Nearer than 13.75 m it is held at 1.
    for (const auto& f : fades)
        EXPECT_NEAR(__CropFade(f.distance, 10.0f), f.fade, 1e-5f) << f.distance;
}

TEST_F(CropTest, ClustersAreFoundByCellAndMadeOnce)
{
    TCropCluster* a = gCropManager->GetCluster(TVector(-1000, 3, 5, 1));
    // x -1000 and -993 share column 0, and z 5 and 31 share a row, so the same cluster comes back.
    // Its height stays that of the first call, 3 to 5, although this point is at 0.
    EXPECT_EQ(gCropManager->GetCluster(TVector(-993, 0, 31, 1)), a);
    EXPECT_NE(gCropManager->GetCluster(TVector(-1024.5f, 0, 5, 1)), a);
    EXPECT_EQ(a->world.m[3][0], -1024.0f);
    EXPECT_EQ(a->world.m[3][2], 0.0f);
    EXPECT_EQ(a->box.GetMin().y, 3.0f);
    EXPECT_EQ(a->box.GetMax().y, 5.0f);
    EXPECT_EQ(a->bounds.GetMin().x, -1024.0f);
    EXPECT_EQ(gCropManager->clusters.size(), 2u);
}

TEST_F(CropTest, NearPlantsAreListedFadedAndCapped)
{
    // Plants 12 m, 16 m and 20 m from the camera along x.
    for (float x : {12.0f, 16.0f, 20.0f})
        ASSERT_EQ(SowRow(0.25f, 0.25f, kWheat, 10, x + 0.125f), 1);
    Records();
    TCropCluster* c = Only();
    // The plant at 12 m is taken first, to show that a harvested plant still gets an entry.
    ASSERT_EQ(HarvestAt(12.0f), 1);
    const TVector camera(0, 5, 0, 1);
    gCropManager->ListNearCluster(c, camera, 10.0f);
    // The second call must not enter the cluster again; the count of 1 below proves it.
    gCropManager->ListNearCluster(c, camera, 10.0f);
    EXPECT_EQ(gCropManager->DrawnList().nearCount, 1);
    gCropManager->SwapRenderLists();  // the listed clusters go to the worker
    // Listing fills the drawn list and building reads the back one, so a swap has to come between
    // them. Without it the worker would find no clusters.
    gCropManager->BuildNearPlants(camera, 10.0f);
    TCropRenderList& built = gCropManager->BackList();
    // The plants at 12 m and 16 m are entered. The one at 20 m is past 18.75 m, where the fade is
    // 0, and is left out.
    ASSERT_EQ(built.count, 2);
    EXPECT_EQ(built.first, c);
    EXPECT_EQ(built.entries[built.head].colour >> 24, 0u);  // harvested: drawn with alpha 0
    EXPECT_EQ(built.entries[built.head].next, 1);
    // The top byte of the colour is the alpha. At 16 m the fade of 0.55 gives about 140 of 255,
    // and the tolerance covers the rounding to a byte.
    EXPECT_NEAR((built.entries[1].colour >> 24) / 255.0f, 0.55f, 0.01f);
    EXPECT_EQ(built.entries[1].colour & 0xFFFFFF, 0xFFFFFFu);
    gCropManager->SwapRenderLists();
    EXPECT_EQ(gCropManager->DrawnList().count, 2);
    // The swap brings the built plants to the front with the near clusters emptied, ready for this
    // frame's listing. The list now at the back starts with no plants.
    EXPECT_EQ(gCropManager->DrawnList().nearCount, 0);
    EXPECT_EQ(gCropManager->BackList().count, 0);

    // At most 8000 plants a frame.
    c->cells.resize(9000, c->cells[1]);
    // Cells and records run side by side by index, so both must grow to the same length. The
    // copies are of the plant at 16 m, which is near enough to be entered.
    c->records.resize(9000, c->records[1]);
    gCropManager->ListNearCluster(c, camera, 10.0f);
    gCropManager->SwapRenderLists();
    gCropManager->BuildNearPlants(camera, 10.0f);
    EXPECT_EQ(gCropManager->BackList().count, kCropMaxPlantEntries);
}

TEST_F(CropTest, NearClusterListStopsAt256)
{
    std::vector<TCropCluster> many(300);
    for (TCropCluster& c : many)
    {
        c.world = TMatrix::cIdentity;
        c.box.Set(TVector(0, 0, 0, 1), TVector(32, 2, 32, 1));
        // The camera stands inside every box, so distance keeps no cluster out and the limit alone
        // decides.
        gCropManager->ListNearCluster(&c, TVector(1, 1, 1, 1), 10.0f);
    }
    EXPECT_EQ(gCropManager->DrawnList().nearCount, kCropMaxNearClusters);
    // The first cluster past the limit must not be marked as listed, since it is not in the list.
    EXPECT_EQ(many[256].listed[gCropManager->drawn], 0);
    // Each swap empties one of the two lists, so two are needed to clear every mark. They also
    // leave no pointers into `many`, which is gone after the test.
    gCropManager->SwapRenderLists();
    gCropManager->SwapRenderLists();
    for (TCropCluster& c : many)
        EXPECT_EQ(c.listed[0] + c.listed[1], 0);
}

TEST_F(CropTest, SavedClustersLoadBackAndBadChunksFail)
{
    ASSERT_EQ(SowRow(3.0f, 0.25f), 12);
    ASSERT_EQ(SowRow(3.0f, 0.25f, kWheat, 5, 40.0f), 12);
    TMemoryStream stream;
    {
        TGameSaveContext save(&stream, 14, 1);
        ASSERT_EQ(gCropManager->OnSaveGame(&save), 0);
    }
    const int size = stream.GetSize();
    // A cluster count of 4 bytes, then for each cluster 64 + 192 + 12 bytes and 98 a plant: 96 for
    // the billboard and 2 for the record. With two clusters of 12 plants that is 4 + 2 x 1444 =
    // 2892.
    EXPECT_EQ(size, 4 + 2 * (64 + 3 * 64 + 12 + 12 * 98));
    const std::vector<TCropCell> before = Records();
    const std::vector<TCropBillboard> cells = gCropManager->clusters[1]->cells;
    // A copy is needed, because each load below empties the stream and writes it anew.
    std::vector<uint8_t> bytes(stream.GetPointer(), stream.GetPointer() + size);
    // Loads the first n saved bytes.
    const auto load = [&](int n) {
        stream.SetSize(0);
        stream.Seek(0, 0);
        stream.Write(bytes.data(), n);
        stream.Seek(0, 0);
        TGameSaveContext context(&stream, 14, 0);
        const int failed = gCropManager->OnLoadGame(&context);
        // The result and the context's error must agree: a failed load reports a short read, even
        // when the cause is a bad value, and a good one reports nothing.
        EXPECT_EQ(failed ? kSaveErrorShortRead : 0, context.GetError());
        return failed;
    };
    ASSERT_EQ(load(size), 0);
    ASSERT_EQ(gCropManager->clusters.size(), 2u);
    EXPECT_EQ(0, std::memcmp(Records().data(), before.data(), before.size() * 2));
    EXPECT_EQ(0, std::memcmp(gCropManager->clusters[1]->cells.data(), cells.data(), cells.size() * 96));
    EXPECT_EQ(gCropManager->clusters[0]->bounds.GetMax().y, gCropManager->clusters[0]->bounds.GetMin().y + 30.0f);
    // Loading must also restore the lookup by cell. Otherwise this call would make a third cluster
    // on the same ground.
    EXPECT_EQ(gCropManager->GetCluster(TVector(40, 0, 0, 1)), gCropManager->clusters[1]);
    EXPECT_EQ(gCropManager->clusters.size(), 2u);

    // Cut short anywhere: a clean failure.
    for (int bytes : {0, 3, 100, 400, size - 1})
        EXPECT_EQ(load(bytes), 1) << bytes;

    // A cell count beyond the bytes left, a cluster count beyond them, a type outside the table.
    const int numOffset = 4 + 64 + 3 * 64 + 8;
    const std::vector<uint8_t> good = bytes;
    const auto patch = [&](int offset, int32_t value, int n) {
        // Starts from the saved bytes each time, so one bad value is tested at a time. load reads
        // `bytes` by reference and sees the patch.
        bytes = good;
        std::memcpy(&bytes[offset], &value, n);
        return load(size);
    };
    // This count times 98 bytes a plant does not fit in 32 bits, so a size worked out in an int
    // would wrap.
    EXPECT_EQ(patch(numOffset, 0x7FFFFFF, 4), 1);
    EXPECT_EQ(patch(numOffset, -1, 4), 1);
    EXPECT_EQ(patch(0, 100000, 4), 1);
    EXPECT_EQ(patch(numOffset + 4 + 12 * 96, 9, 1), 1);  // 9 + 3 is past the twelve entries
    // 8 + 3 = 11 is the last entry of the table, so this type is still inside it.
    EXPECT_EQ(patch(numOffset + 4 + 12 * 96, 8, 1), 0);
    // A cluster placed far outside any level, or at no number at all, fails the chunk.
    for (float x : {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(), 7.9e32f})
    {
        // patch takes an integer, so the float's bits are carried over unchanged. Byte 48 of the
        // cluster's matrix is its x position and byte 56 its z. 7.9e32 is a finite number, so a
        // test for finite values alone would let it through.
        int32_t word;
        std::memcpy(&word, &x, 4);
        EXPECT_EQ(patch(4 + 48, word, 4), 1) << x;
        EXPECT_EQ(patch(4 + 56, word, 4), 1) << x;
    }
}

TEST_F(CropTest, TheTypeTableSectionTakesOnlyAWholeTableOfAtMost32Entries)
{
    void* data = nullptr;
    int size = 0;
    ASSERT_EQ(gCropManager->GetSection(0, &data, &size), 0);
    // The section hands out the live table itself, not a copy.
    EXPECT_EQ(data, &gCropManager->types);
    EXPECT_EQ(size, 580);
    EXPECT_EQ(gCropManager->GetSection(1, &data, &size), 1);

    TCropTypeTable incoming{};
    incoming.count = 4;
    incoming.entries[0] = {0, kCorn, 7, 0};
    TCropTypeTable tooMany = incoming;
    tooMany.count = 33;
    TCropTypeTable negative = incoming;
    negative.count = -1;
    EXPECT_EQ(gCropManager->SetSection(0, &tooMany, 580), 1);
    EXPECT_EQ(gCropManager->SetSection(0, &negative, 580), 1);
    EXPECT_EQ(gCropManager->SetSection(0, &incoming, 579), 1);
    EXPECT_EQ(gCropManager->SetSection(1, &incoming, 580), 1);
    // None of the four refused calls may have changed the table, not even in part.
    EXPECT_EQ(gCropManager->types.count, 12);

    ASSERT_EQ(gCropManager->SetSection(0, &incoming, 580), 0);
    EXPECT_EQ(gCropManager->types.count, 4);
    // Corn could not be sown with the table of SetUp. Now its first entry has texture 7, so this
    // shows that sowing uses the new table.
    EXPECT_GT(SowRow(3.0f, 0.25f, kCorn), 0);
}

TEST_F(CropTest, TheFrameUpdatesBuildNearPlantsFromTheCameraAndSwap)
{
    ASSERT_EQ(SowRow(0.25f, 0.25f, kWheat, 10, 12.125f), 1);
    const TCropCameraSource savedCamera = gCropCameraSource;
    // Static, so that the lambda can read it without a capture.
    static int haveCamera;
    gCropCameraSource = [](TVector* p) {
        *p = TVector(0, 5, 0, 1);
        return haveCamera != 0;
    };
    gCropManager->ListNearCluster(Only(), TVector(0, 5, 0, 1), __CropRange());
    // Swaps the lists, so the cluster listed above is at the back for the worker.
    gCropManager->UpdateManager(0.02f);
    haveCamera = 0;
    gCropManager->ThreadUpdateManager(0.02f);
    EXPECT_EQ(gCropManager->BackList().count, 0);
    haveCamera = 1;
    // The update without a camera built nothing but left the listed cluster in place, so this one
    // can still build from it.
    gCropManager->ThreadUpdateManager(0.02f);
    EXPECT_EQ(gCropManager->BackList().count, 1);
    gCropManager->UpdateManager(0.02f);
    EXPECT_EQ(gCropManager->DrawnList().count, 1);
    EXPECT_EQ(gCropManager->DrawnList().first, Only());
    gCropCameraSource = savedCamera;
}

namespace
{
// The imposter manager's batch as the device would draw it: each draw's shader and vertices.
struct TBatchMesh : TDynamicMeshData
{
    int IsCreated() override { return 1; }
    void Setup(int, int, const TVertexFormat*, TShader*) override {}
    void Release() override {}
    void* AppendIndices(int) override { return nullptr; }
    void* AppendVertices(int n) override
    {
        // Growing the vector may move it, so a pointer from an earlier call is no longer valid.
        // The vertices have to be written before the next append.
        pending.resize(pending.size() + size_t(n));
        return pending.data() + pending.size() - size_t(n);
    }
    void UnlockAll() override {}
    void Reset() override { pending.clear(); }
    void* LockVertices(int, int) override { return nullptr; }
    void UnlockVertices() override {}
    void* LockIndices(int, int) override { return nullptr; }
    void UnlockIndices() override {}
    void Draw(int vertices, int, int) override
    {
        // Takes the drawn vertices off the front and keeps a copy with the shader set at that
        // moment. Those left over stay for the next draw.
        draws.push_back({shader, std::vector<TImposterVertex>(pending.begin(), pending.begin() + vertices)});
        pending.erase(pending.begin(), pending.begin() + vertices);
    }
    std::vector<TImposterVertex> pending;
    std::vector<std::pair<TShader*, std::vector<TImposterVertex>>> draws;
};

// The imposter manager drawing into the batch mesh.
struct TImposterBatch
{
    TImposterBatch()
    {
        saved = gImposterManager->buffer;
        gImposterManager->buffer = &mesh;
    }
    ~TImposterBatch()
    {
        // Flushed while the batch mesh is still in place, so what is left goes there and not into
        // the real buffer. The shader and texture are then cleared, so the next batch does not
        // start from the test's ones.
        gImposterManager->FlushBatch();
        gImposterManager->buffer = saved;
        gImposterManager->batchShader = nullptr;
        gImposterManager->batchTexture = nullptr;
    }
    TBatchMesh mesh;
    TDynamicMeshData* saved = nullptr;
};

// A queue pass over the crop proxies of one pass flag: those whose cluster starts left of `hiddenFrom`
// are in view.
void DrawProxies(int pass = kCropNormalPass, float hiddenFrom = 1e9f)
{
    for (TCropClusterProxy* proxy : gCropManager->proxies)
        if ((proxy->flags & pass) && proxy->GetBoundingBox().GetMin().x < hiddenFrom)
            proxy->RenderWithShader(nullptr);
}

// The crops' three shaders and a pass's own.
TShader* FakeShader(int k)
{
    // Static, so each number keeps its address from call to call; the tests tell the shaders apart
    // by address alone.
    static TDxShader shaders[6];
    return &shaders[k];
}
}  // namespace

TEST_F(CropTest, EachImposterPassDrawsTheClustersInViewThroughItsCropShader)
{
    TImposterBatch batch;
    std::vector<std::pair<TShader*, std::vector<TImposterVertex>>>& draws = batch.mesh.draws;
    TShaderLink* const links[3] = {&gCropManager->deferredShader, &gCropManager->forwardShader,
                                   &gCropManager->shadowShader};
    for (int k = 0; k < 3; ++k)
        links[k]->shader = FakeShader(k);
    // The imposter manager's deferred and forward pass shaders.
    __ImposterPassShader(0).shader = FakeShader(4);
    __ImposterPassShader(1).shader = FakeShader(5);
    ASSERT_EQ(SowRow(3.0f, 0.25f, kWheat, 10, 16.0f), 12);
    // This row's cluster starts at x 64, which is not left of the 40 given to DrawProxies. The row
    // at 16 is in the cluster that starts at 0.
    ASSERT_EQ(SowRow(3.0f, 0.25f, kWheat, 10, 80.0f), 12);  // another cluster, out of view
    ASSERT_EQ(HarvestAt(16.0f), 1);
    TMatrix tool = TMatrix::cIdentity;

    struct
    {
        TShader* pass;
        int shadowPass;
        TShader* expected;
    } rows[] = {{FakeShader(4), 0, FakeShader(0)}, {FakeShader(5), 0, FakeShader(1)}, {FakeShader(3), 1, FakeShader(2)},
                {FakeShader(3), 0, FakeShader(3)}};
    for (const auto& row : rows)
    {
        draws.clear();
        DrawProxies(kCropNormalPass, 40.0f);
        DrawProxies(kCropAlphaPass, 40.0f);  // listed once
        // The pass shader picks the crop shader: 4 gives the deferred one and 5 the forward one,
        // and the shadow flag gives the shadow one. A shader that is neither, without the flag, is
        // used as it is.
        gCropManager->RenderImposters(row.pass, row.shadowPass);
        ASSERT_EQ(draws.size(), 1u) << row.shadowPass;
        EXPECT_EQ(draws[0].first, row.expected);
        const std::vector<TImposterVertex>& v = draws[0].second;
        // 12 plants of 6 corners. Were the cluster listed by both of its proxies, there would be
        // 144.
        ASSERT_EQ(v.size(), 72u);
        int hidden = 0;
        for (const TImposterVertex& x : v)
            hidden += x.color[3] == 0;
        EXPECT_EQ(hidden, 6);  // the harvested plant's billboard
        EXPECT_TRUE(gCropManager->imposterList.empty());
    }
    // Without crop shadows the shadow pass draws none.
    gCropManager->shadow = 0;
    draws.clear();
    DrawProxies();
    gCropManager->RenderImposters(FakeShader(3), 1);
    EXPECT_TRUE(draws.empty());
    // The list is emptied even when nothing is drawn, so the clusters do not carry over into the
    // next pass.
    EXPECT_TRUE(gCropManager->imposterList.empty());
    gCropManager->shadow = 1;
    EXPECT_EQ(__CropFadeParameters()[0].x, __CropRange() - 2.0f);
    EXPECT_EQ(__CropFadeParameters()[0].y, __CropRange() + 3.0f);

    // A plant sown since: the buffer is built again before the next draw.
    tool.SetTranslation(TVector(20, 5, 0, 1));
    // The single spot at 19.875 lies in the same cluster as the first row, so its buffer grows to
    // 13 x 6 = 78 vertices.
    ASSERT_EQ(gCropManager->Sow(tool, 0.25f, 0.25f, TVector(0, 0, 0, 0), 1.0f, kWheat, 10), 1);
    draws.clear();
    DrawProxies(kCropNormalPass, 40.0f);
    gCropManager->RenderImposters(FakeShader(3), 0);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].second.size(), 78u);

    for (TShaderLink* link : links)
        link->shader = nullptr;
    __ImposterPassShader(0).shader = __ImposterPassShader(1).shader = nullptr;
}

// The near plants are drawn as the vegetation prop of the kind the type table gives their stage's
// texture: its meshes take the plant's colour with its fade.
TEST_F(CropTest, TheFirstDrawnClusterDrawsTheNearPlantsAsProps)
{
    TImposterBatch batch;
    const TCropCameraSource savedCamera = gCropCameraSource;
    gCropCameraSource = [](TVector* p) {
        *p = TVector(0, 5, 0, 1);
        return true;
    };
    // Kind 7 is drawn by a prop render of the vegetation manager.
    TVegetationManager* vegetation = gVegetationManager;
    // The count before adding is the index of the new prop render, and later the length to cut the
    // list back to.
    const int renders = vegetation->propRenders.GetCount();
    TRecordingProp prop;
    *vegetation->propRenders.Add() = prop.render;
    const uint8_t savedEntry = vegetation->settings.propRender[7];
    vegetation->settings.propRender[7] = uint8_t(renders);
    // The chain to the prop runs from texture 11 to kind 7 here, and from kind 7 to the added
    // render through the settings above.
    gCropManager->types.propKind[11] = 7;
    for (float x : {12.0f, 16.0f})
        ASSERT_EQ(SowRow(0.25f, 0.25f, kWheat, 10, x + 0.125f), 1);  // age 13: stage 1, texture 11
    // No days pass, but the cells get the texture of their stage, which the prop is looked up by.
    gCropManager->AdvanceGrowth(0);
    // Frame 1 lists the cluster; the worker builds; frame 2 draws the props.
    DrawProxies();
    EXPECT_TRUE(prop.Draws().empty());
    gCropManager->UpdateManager(0.02f);
    gCropManager->ThreadUpdateManager(0.02f);
    gCropManager->UpdateManager(0.02f);
    DrawProxies();
    ASSERT_EQ(prop.Draws().size(), 2u);
    EXPECT_EQ(prop.Draws()[0].colour.x, 1.0f);
    EXPECT_EQ(prop.Draws()[0].colour.w, 1.0f);
    EXPECT_NEAR(prop.Draws()[0].world.m[3][0], 12.0f, 0.1f);
    EXPECT_NEAR(prop.Draws()[1].colour.w, 0.55f, 0.01f);

    // Plants removed since the build end the walk.
    Only()->cells.pop_back();
    Only()->records.pop_back();
    prop.Draws().clear();
    DrawProxies();
    EXPECT_EQ(prop.Draws().size(), 1u);

    gCropCameraSource = savedCamera;
    vegetation->settings.propRender[7] = savedEntry;
    vegetation->propRenders.SetCount(renders);
}

TEST_F(CropTest, EachClusterHasAProxyInTheNormalAndTheAlphaBlendQueue)
{
    ASSERT_NE(gRenderSceneManager, nullptr);
    const int scenes = gRenderSceneManager->scenes.GetCount(), queues = gRenderSceneManager->queues.GetCount();
    TRenderScene* scene = gRenderSceneManager->scenes.Add();
    // The queues are added in the opposite order to the proxies, so a proxy that took its queue by
    // position and not by name would fail below.
    for (const char* name : {"Alpha blend", "Normal"})
    {
        TRenderQueue* queue = gRenderSceneManager->queues.Add();
        queue->name = TName(name);
        scene->aRenderQueue[scene->queueCount++] = queue;
    }
    ASSERT_EQ(SowRow(3.0f, 0.25f), 12);
    TCropCluster* c = Only();
    ASSERT_EQ(gCropManager->proxies.size(), 2u);
    const struct
    {
        const char* queue;
        int32_t flags;
        uint32_t shadow;
    } rows[] = {{"Normal", kCropNormalPass, 1}, {"Alpha blend", kCropAlphaPass, 0}};
    for (size_t k = 0; k < 2; ++k)
    {
        TCropClusterProxy* p = gCropManager->proxies[k];
        EXPECT_EQ(p->pCluster, c);
        EXPECT_EQ(p->flags, rows[k].flags);
        ASSERT_NE(p->GetRenderQueue(), nullptr);
        EXPECT_EQ(p->GetRenderQueue()->name, TName(rows[k].queue));
        EXPECT_TRUE(p->IsLinked());
        EXPECT_EQ(p->GetMeshFlag(), rows[k].shadow) << rows[k].queue;
        // The addresses are compared: the proxy gives the cluster's own bounds, so it follows them
        // when they change.
        EXPECT_EQ(&p->GetBoundingBox(), &c->bounds);
    }
    gCropManager->shadow = 0;
    // The proxies already exist here, so the shadow setting must be read at each call and not kept
    // from when they were made.
    EXPECT_EQ(gCropManager->proxies[0]->GetMeshFlag(), 0u) << "crop.shadow off";
    gCropManager->shadow = 1;
    // Clearing takes the proxies out of their queues.
    TRenderQueue* normal = gCropManager->proxies[0]->GetRenderQueue();
    // The queue was fetched beforehand, because the proxies that know it are gone after this. Its
    // object list must then be empty.
    gCropManager->Clear();
    EXPECT_TRUE(gCropManager->proxies.empty());
    EXPECT_EQ(normal->lObject.pFirst, nullptr);
    gRenderSceneManager->scenes.SetCount(scenes);
    gRenderSceneManager->queues.SetCount(queues);
}
