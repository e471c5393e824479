// Field preparation runners on a real worked field and terrain: the works marked done, the soil worked
// 40 passes (2 m) a frame on every second line, a line levelled a frame, 20 m sown a frame; a runner
// ends with its field, and every runner with the hired workers' reset.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "farm/dynamicterrain/fields/fields.h"
#include "farm/dynamicterrain/terrain_fixture.h"
#include "farm/gamelogic/workers/aisystem.h"
#include "farm/gamelogic/workers/fieldpreparation.h"

namespace
{
const TName kWheat("plantproduct.grain.wheat");

// Ground 5 m high, worked-ready soil (no layer weights, no tool value, surface kind 3: every spot grows).
float FiveMetres(void*, int, int)
{
    return 5.0f;
}

void ReadySoil(void*, int, int, TFieldSample* s)
{
    s->SetToolValue(0);
    s->SetSurfaceKind(3);
}

class FieldPreparationTest : public ::testing::Test, protected TTerrainWorld
{
protected:
    void SetUp() override
    {
        Open();
        TDynamicTerrain* t = manager->terrains.Add();
        t->name.Set("prepared.data.terrain");
        TBoundingBox area;
        area.Set(TVector(0, 0, 0, 1), TVector(64, 100, 64, 1));
        ASSERT_EQ(t->CreateTerrainFile(TMatrix::cIdentity, area, 4, FiveMetres, nullptr, ReadySoil, nullptr), 0);
        ASSERT_EQ(t->Load(), 0);
        terrain = t;
        savedTypes = gCropManager->types;
        savedRandom = gCropManager->random;
        gCropManager->random = [] { return 0.5f; };
        TCropTypeTable& types = gCropManager->types;
        types = TCropTypeTable{};
        types.count = 4;
        for (int s = 0; s < 4; ++s)
            types.entries[s] = {0, s ? TName("crop.wheat.stage") : kWheat, 10 + s, 0};
    }
    void TearDown() override
    {
        TFieldPreparation::EndAll();
        gAISystem->Reset();
        gCropManager->Clear();
        gCropManager->types = savedTypes;
        gCropManager->random = savedRandom;
        Close();
    }
    // A field of the hired workers: a rectangle `length` m along x and `width` m along z at (10, 10).
    TAIField* Field(float length, float width = 0.75f)
    {
        TAIField* f = gAISystem->AddField();
        for (const auto& [x, z] : {std::pair{0.0f, 0.0f}, std::pair{length, 0.0f}, std::pair{length, width},
                                   std::pair{0.0f, width}})
            f->aPoint.Add(TVector(10.0f + x, 5.0f, 10.0f + z, 1.0f));
        EXPECT_EQ(f->BuildRows(), 0);
        return f;
    }
    int Plants()
    {
        int n = 0;
        for (TCropCluster* c : gCropManager->clusters)
            n += int(c->cells.size());
        return n;
    }
    TFieldSample* Sample(float x, float z) { return terrain->GetSampleAt(TVector(x, 0, z, 1), 0).sample; }

    TDynamicTerrain* terrain = nullptr;
    TCropTypeTable savedTypes;
    std::function<float()> savedRandom;
};
}  // namespace

TEST_F(FieldPreparationTest, LastWorkZeroPloughsTheSoilOnlyTwoMetresAFrame)
{
    TAIField* field = Field(2.99f);
    TFieldPreparation::Start(field, 0, 0, kWheat, 0);
    for (int i = 0; i < field->aRow.count; ++i)
        EXPECT_EQ(field->aRow[i].progress[0], field->aRow[i].length) << "work 0 marked done";
    EXPECT_EQ(field->aRow[0].progress[1], 0);
    // The first line is worked from its second point back, 40 passes of 5 cm a frame.
    TFieldPreparation::UpdateAll();
    ASSERT_EQ(TFieldPreparation::Runners().size(), 1u);
    EXPECT_NEAR(TFieldPreparation::Runners()[0].distance, 2.0f, 0.01f);
    EXPECT_EQ(TFieldPreparation::Runners()[0].index, 0);
    for (int frame = 0; frame < 8 && !TFieldPreparation::Runners().empty(); ++frame)
        TFieldPreparation::UpdateAll();
    EXPECT_TRUE(TFieldPreparation::Runners().empty());
    terrain->CompletePendingChanges();
    // The plough's furrow: ploughed soil (surface kind 1) along the line, nothing sown.
    int ploughed = 0;
    for (float x = 10.5f; x < 12.5f; x += 0.25f)
        ploughed += Sample(x, 10.1f)->GetSurfaceKind() == 1 || Sample(x, 9.9f)->GetSurfaceKind() == 1;
    EXPECT_GT(ploughed, 4);
    EXPECT_EQ(Plants(), 0);
}

TEST_F(FieldPreparationTest, AllThreeWorksPloughLevelThenSow)
{
    TAIField* field = Field(2.99f);
    TFieldPreparation::Start(field, 0, 2, kWheat, 10);
    for (int i = 0; i < field->aRow.count; ++i)
        EXPECT_EQ(field->aRow[i].progress[2], field->aRow[i].length);
    for (int frame = 0; frame < 40 && !TFieldPreparation::Runners().empty(); ++frame)
        TFieldPreparation::UpdateAll();
    EXPECT_TRUE(TFieldPreparation::Runners().empty());
    terrain->CompletePendingChanges();
    // Levelled: the cultivator's soil (surface kind 3) with its tool value raised, and sown.
    EXPECT_GT(Sample(11.5f, 10.0f)->GetToolValue(), 0);
    EXPECT_GT(Plants(), 0);
    // Start age 10 + 3: the growth refresh after sowing shows stage 1 (entry 1's texture).
    EXPECT_EQ(gCropManager->clusters[0]->cells[0].v[0].dataIndex, 11);
}

TEST_F(FieldPreparationTest, TheTutorialStartsAtSowingAndSows20MetresAFrame)
{
    TAIField* field = Field(29.9f);
    TFieldPreparation::Start(field, 2, 2, kWheat, 0);
    TFieldPreparation::UpdateAll();
    ASSERT_EQ(TFieldPreparation::Runners().size(), 1u);
    EXPECT_NEAR(TFieldPreparation::Runners()[0].distance, 20.4f, 0.01f);  // 34 rows of plants
    const int first = Plants();
    EXPECT_EQ(first, 34 * 4);  // 2 m wide in 0.6 m steps
    TFieldPreparation::UpdateAll();
    EXPECT_EQ(Plants() - first, 16 * 4) << "the rest of the line";
}

TEST_F(FieldPreparationTest, OddStartsEndCleanly)
{
    TAIField* field = Field(2.99f);
    // Nothing below work 0; works past 5 are taken as 5.
    TFieldPreparation::Start(field, 0, -1, kWheat, 0);
    EXPECT_TRUE(TFieldPreparation::Runners().empty());
    TFieldPreparation::Start(field, 0, 9, kWheat, 0);
    EXPECT_EQ(TFieldPreparation::Runners()[0].lastPhase, 5);
    TFieldPreparation::EndAll();

    // Without a crop work 2 ends at once.
    TFieldPreparation::Start(field, 2, 2, TName(), 0);
    TFieldPreparation::UpdateAll();
    EXPECT_TRUE(TFieldPreparation::Runners().empty());
    EXPECT_EQ(Plants(), 0);

    // A field without row lines (two corners) moves through its works without working.
    TAIField* line = gAISystem->AddField();
    line->aPoint.Add(TVector(30, 5, 30, 1));
    line->aPoint.Add(TVector(35, 5, 30, 1));
    TFieldPreparation::Start(line, 0, 2, kWheat, 0);
    for (int k = 0; k < 3; ++k)
        TFieldPreparation::UpdateAll();
    EXPECT_TRUE(TFieldPreparation::Runners().empty());
    EXPECT_EQ(Plants(), 0);
}

// A field deleted while its runner works ends the runner (the others go on); the hired workers'
// reset (a new game) ends every runner: nothing is sown afterwards.
TEST_F(FieldPreparationTest, ARunnerEndsWithItsFieldAndWithTheReset)
{
    TAIField* field = Field(2.99f);
    TAIField* other = Field(2.99f, 1.0f);
    TFieldPreparation::Start(field, 0, 2, kWheat, 0);
    TFieldPreparation::Start(other, 2, 2, kWheat, 0);
    gAISystem->DeleteField(field);
    ASSERT_EQ(TFieldPreparation::Runners().size(), 1u);
    EXPECT_EQ(TFieldPreparation::Runners()[0].field, other);
    gAISystem->Reset();
    EXPECT_TRUE(TFieldPreparation::Runners().empty());
    TFieldPreparation::UpdateAll();
    EXPECT_EQ(Plants(), 0);
}

TEST_F(FieldPreparationTest, TheFieldCommandAndTheFrameReachTheRunners)
{
    TAIField* field = Field(2.99f);
    gAISystem->QueueFieldJob(field, 0, 1, kWheat, 0);
    ASSERT_EQ(TFieldPreparation::Runners().size(), 1u);
    EXPECT_EQ(TFieldPreparation::Runners()[0].phase, 0);
    EXPECT_EQ(TFieldPreparation::Runners()[0].lastPhase, 1);
    gAISystem->UpdateJobs();
    EXPECT_NEAR(TFieldPreparation::Runners()[0].distance, 2.0f, 0.01f);
}
