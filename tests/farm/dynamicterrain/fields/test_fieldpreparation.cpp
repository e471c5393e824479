// Field preparation runners against a recording field and terrain: the works marked done, the soil
// worked 40 passes a frame on every second line, a line levelled a frame, 20 m sown a frame.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "farm/dynamicterrain/fields/fieldpreparation.h"
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/gamelogic/workers/aisystem.h"

namespace
{
const TName kWheat("plantproduct.grain.wheat");

// Four row lines of `length` metres along x at the asked spacing, back and forth.
class TRecordingField : public TFieldPreparationSeam
{
public:
    void BuildRowLines(void* f, float spacing, std::vector<TVector>* points) override
    {
        points->clear();
        if (f != &field || noLines)
            return;
        for (int k = 0; k < 4; ++k)
        {
            const TVector a(0, 0, k * spacing, 1), b(length, 0, k * spacing, 1);
            points->push_back(k % 2 ? b : a);
            points->push_back(k % 2 ? a : b);
        }
    }
    void MarkWorksDone(void*, int lastWork) override { marked.push_back(lastWork); }
    void ApplyTool(const TMatrix& tool, float contact, int kind, int reversed) override
    {
        EXPECT_EQ(contact, 10.0f);
        EXPECT_EQ(kind, 0);
        EXPECT_EQ(reversed, 1);
        tools.push_back(tool);
    }
    void ApplyBox(const TMatrix&, float contact, const TBoundingBox& box, float strength, float value, int flag) override
    {
        EXPECT_EQ(contact, 10.0f);
        EXPECT_EQ(box.GetMax().x, 2.0f);
        EXPECT_EQ(box.GetMin().y, -2.0f);
        EXPECT_EQ(strength, 0.2f);
        EXPECT_EQ(value, 1.0f);
        EXPECT_EQ(flag, 0);
        ++boxes;
    }
    void UpdateChanges(float dt) override
    {
        EXPECT_EQ(dt, 0.1f);
        ++updates;
    }
    void RefreshCropCounts() override { ++refreshed; }

    int field = 0;
    float length = 2.99f;
    int noLines = 0;
    std::vector<int> marked;
    std::vector<TMatrix> tools;
    int boxes = 0, updates = 0, refreshed = 0;
};

// Ground of kind 3 at height 5: every spot grows.
class TFlatGround : public TCropSeam
{
public:
    int Ground(const TVector&, int* kind, float* height) override
    {
        *kind = 3;
        *height = 5.0f;
        return 1;
    }
    void CountSown(TName) override {}
};

class FieldPreparationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previous = gFieldPreparationSeam;
        gFieldPreparationSeam = &rec;
        previousGround = gCropSeam;
        gCropSeam = &ground;
        savedTypes = gCropManager->types;
        savedRandom = gCropManager->random;
        gCropManager->random = [] { return 0.5f; };
        TCropTypeTable& t = gCropManager->types;
        t = TCropTypeTable{};
        t.count = 4;
        for (int s = 0; s < 4; ++s)
            t.entries[s] = {0, s ? TName("crop.wheat.stage") : kWheat, 10 + s, 0};
    }
    void TearDown() override
    {
        TFieldPreparation::Runners().clear();
        gCropManager->Clear();
        gCropManager->types = savedTypes;
        gCropManager->random = savedRandom;
        gFieldPreparationSeam = previous;
        gCropSeam = previousGround;
    }
    int Plants()
    {
        int n = 0;
        for (TCropCluster* c : gCropManager->clusters)
            n += int(c->cells.size());
        return n;
    }
    // One frame: what it did (tool passes, boxes, plants).
    struct TFrame
    {
        int tools, boxes, plants;
        bool operator==(const TFrame&) const = default;
    };
    TFrame Frame()
    {
        const int t = int(rec.tools.size()), b = rec.boxes, p = Plants();
        TFieldPreparation::UpdateAll();
        return {int(rec.tools.size()) - t, rec.boxes - b, Plants() - p};
    }

    TRecordingField rec;
    TFlatGround ground;
    TFieldPreparationSeam* previous = nullptr;
    TCropSeam* previousGround = nullptr;
    TCropTypeTable savedTypes;
    std::function<float()> savedRandom;
};
}  // namespace

TEST_F(FieldPreparationTest, LastWorkZeroWorksTheSoilOnly)
{
    TFieldPreparation::Start(&rec.field, 0, 0, kWheat, 0);
    EXPECT_EQ(rec.marked, std::vector<int>{0});
    // Lines of 2.99 m take 60 passes: 40, then 20; lines 0 and 2 only.
    const TFrame expected[] = {{40, 0, 0}, {20, 0, 0}, {40, 0, 0}, {20, 0, 0}};
    for (const TFrame& f : expected)
        EXPECT_EQ(Frame(), f);
    EXPECT_TRUE(TFieldPreparation::Runners().empty());
    EXPECT_EQ(rec.refreshed, 1);
    EXPECT_EQ(Frame(), (TFrame{0, 0, 0}));
    EXPECT_EQ(rec.refreshed, 1);

    // Worked from the line's second point back, on the ground, 5 cm apart, the tool facing along.
    const TMatrix& first = rec.tools[0];
    EXPECT_NEAR(first.m[3][0], 2.99f, 0.021f);
    EXPECT_NEAR(first.m[3][2], 0.0f, 0.021f);
    EXPECT_EQ(first.m[3][1], 5.0f);
    EXPECT_NEAR(first.m[2][0], -1.0f, 1e-5f);
    EXPECT_NEAR(first.m[1][1], 1.0f, 1e-5f);
    EXPECT_NEAR(rec.tools[1].m[3][0], 2.94f, 0.041f);
    EXPECT_NEAR(rec.tools[60].m[3][2], 0.5f, 0.021f);  // the third line, 0.5 m on
}

TEST_F(FieldPreparationTest, AllThreeWorksLevelALineAFrameThenSow)
{
    TFieldPreparation::Start(&rec.field, 0, 2, kWheat, 10);
    EXPECT_EQ(rec.marked, std::vector<int>{2});
    for (int k = 0; k < 4; ++k)
        Frame();
    // Levelling: 30 boxes a line, each followed by a change update; every second line.
    EXPECT_EQ(Frame(), (TFrame{0, 30, 0}));
    EXPECT_EQ(Frame(), (TFrame{0, 30, 0}));
    EXPECT_EQ(rec.updates, 60);
    // Sowing: a line a frame, 5 rows of 4 plants (2 m wide in 0.6 m steps).
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(Frame(), (TFrame{0, 0, 20})) << k;
    EXPECT_TRUE(TFieldPreparation::Runners().empty());
    EXPECT_EQ(rec.refreshed, 1);
    // Start age 10 + 3: the growth refresh after sowing shows stage 1 (entry 1's texture).
    EXPECT_EQ(gCropManager->clusters[0]->cells[0].v[0].dataIndex, 11);
}

TEST_F(FieldPreparationTest, TheTutorialStartsAtSowingAndSows20MetresAFrame)
{
    rec.length = 29.9f;
    TFieldPreparation::Start(&rec.field, 2, 2, kWheat, 0);
    EXPECT_EQ(rec.marked, std::vector<int>{2});
    EXPECT_EQ(Frame(), (TFrame{0, 0, 34 * 4}));  // 20.4 m
    EXPECT_EQ(Frame(), (TFrame{0, 0, 16 * 4}));  // the rest of the line
    EXPECT_EQ(Frame(), (TFrame{0, 0, 34 * 4}));  // the next line
}

TEST_F(FieldPreparationTest, OddStartsEndCleanly)
{
    // Nothing below work 0; works past 5 are taken as 5.
    TFieldPreparation::Start(&rec.field, 0, -1, kWheat, 0);
    EXPECT_TRUE(TFieldPreparation::Runners().empty());
    TFieldPreparation::Start(&rec.field, 0, 9, kWheat, 0);
    EXPECT_EQ(rec.marked, std::vector<int>{5});
    EXPECT_EQ(TFieldPreparation::Runners()[0].lastPhase, 5);
    TFieldPreparation::Runners().clear();

    // Without a crop work 2 ends at once.
    TFieldPreparation::Start(&rec.field, 2, 2, TName(), 0);
    EXPECT_EQ(Frame(), (TFrame{0, 0, 0}));
    EXPECT_TRUE(TFieldPreparation::Runners().empty());

    // A field without row lines moves through its works without working.
    rec.noLines = 1;
    TFieldPreparation::Start(&rec.field, 0, 2, kWheat, 0);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(Frame(), (TFrame{0, 0, 0}));
    EXPECT_TRUE(TFieldPreparation::Runners().empty());
    rec.noLines = 0;

    // A field that goes ends its runners; the others go on.
    int other = 0;
    TFieldPreparation::Start(&rec.field, 0, 0, kWheat, 0);
    TFieldPreparation::Start(&other, 0, 0, kWheat, 0);
    TFieldPreparation::EndField(&rec.field);
    ASSERT_EQ(TFieldPreparation::Runners().size(), 1u);
    EXPECT_EQ(TFieldPreparation::Runners()[0].field, &other);
}

TEST_F(FieldPreparationTest, TheFrameReachesTheRunners)
{
    TFieldPreparation::Start(&rec.field, 0, 1, kWheat, 0);
    ASSERT_EQ(TFieldPreparation::Runners().size(), 1u);
    EXPECT_EQ(TFieldPreparation::Runners()[0].phase, 0);
    EXPECT_EQ(TFieldPreparation::Runners()[0].lastPhase, 1);
    gAISystem->UpdateJobs();
    EXPECT_EQ(rec.tools.size(), 40u);
}
