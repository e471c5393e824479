// The forage heaps with scripted random numbers and a recording drawing: laying and animating, the
// daily drying and rotting, picking up, the limits, the drawing height and the saved heaps.
#include <cstring>
#include <limits>
#include <deque>
#include <vector>

#include <gtest/gtest.h>

#include "core/stream/stream.h"
#include "engine/render/renderscene.h"
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/gamelogic/savecontext.h"

namespace
{
const TName kGrass("plantproduct.cut.grass");
const TName kHay("plantproduct.cut.hay");
const TName kStraw("plantproduct.cut.straw");
const TVector kWhite(1, 1, 1, 1);

std::deque<float> sScript;
float sValue = 0.0f;
float Scripted()
{
    if (sScript.empty())
        return sValue;
    const float r = sScript.front();
    sScript.pop_front();
    return r;
}

class TRecordingDraw : public TForageSeam
{
public:
    void DrawHeap(const TMatrix& world, const TVector& colour, TShader*, const TRenderQueue* queue) override
    {
        drawn.push_back(world);
        colours.push_back(colour);
        queues.push_back(queue);
    }
    std::vector<TMatrix> drawn;
    std::vector<TVector> colours;
    std::vector<const TRenderQueue*> queues;
};

class ForageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved = gForageSystem->random;
        gForageSystem->random = Scripted;
        gForageSystem->Clear();
        previousSeam = gForageSeam;
        gForageSeam = &draw;
        Random(0.0f);
    }
    void TearDown() override
    {
        gForageSystem->Clear();
        gForageSystem->random = saved;
        gForageSeam = previousSeam;
    }
    // Every draw gives `value` after the scripted ones (yaw, age / 32, time before deletion).
    static void Random(float value, std::deque<float> script = {})
    {
        sValue = value;
        sScript = std::move(script);
    }
    // A lying heap: laid with its initial age and grown in.
    TForage* Lay(TName type, float amount, float ageHours, TVector at = TVector(5, 1, 5, 1))
    {
        Random(0.0f, {0.0f, ageHours / 32.0f});
        TForage* f = gForageSystem->CreateForage(at, type, amount, kWhite);
        gForageSystem->Update(0.6f);
        return f;
    }
    // Day changes until the heap changes type or is gone; the number of day changes.
    int DaysUntil(TForage* f, TName type)
    {
        for (int day = 1; day <= 10; ++day)
        {
            gForageSystem->AdvanceDay();
            gForageSystem->Update(0.6f);
            if (f->Type == type)
                return day;
        }
        return -1;
    }
    float (*saved)();
    TForageSeam* previousSeam = nullptr;
    TRecordingDraw draw;
};
}  // namespace

TEST_F(ForageTest, AHeapGrowsInHalfASecondAndIsDrawnHalfItsAmountUp)
{
    struct
    {
        float amount, lift;
    } rows[] = {{0.8f, 0.4f}, {1.0f, 0.5f}, {3.0f, 0.5f}};
    for (const auto& row : rows)
    {
        gForageSystem->Clear();
        draw.drawn.clear();
        Random(0.25f);  // yaw 90
        TForage* f = gForageSystem->CreateForage(TVector(5, 1, 5, 1), kGrass, row.amount, kWhite);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->State, kForageGrowing);
        gForageSystem->Update(0.3f);
        EXPECT_NEAR(f->amount, row.amount * 0.6f, 1e-5f);
        gForageSystem->Update(0.3f);  // only the 0.2 s left count
        EXPECT_NEAR(f->amount, row.amount, 1e-5f);
        EXPECT_EQ(f->State, kForageLying);
        EXPECT_EQ(gForageSystem->activeFirst, kForageNone);
        gForageSystem->RenderCluster(f->cluster);
        ASSERT_EQ(draw.drawn.size(), 1u);
        EXPECT_NEAR(draw.drawn[0].m[3][1], 1.0f + row.lift, 1e-5f);
        EXPECT_NEAR(draw.drawn[0].m[0][2], -1.0f, 1e-5f);  // turned 90 degrees about y
        EXPECT_EQ(draw.colours[0].x, 0.0f);                // grass
    }
}

TEST_F(ForageTest, GrassDriesToHayAndOldHayRotsAway)
{
    struct
    {
        float amount, age;
        int day;
    } rows[] = {{1.0f, 10.0f, 4}, {1.0f, 0.0f, 5}, {0.4f, 10.0f, 2}};
    for (const auto& row : rows)
    {
        gForageSystem->Clear();
        TForage* f = Lay(kGrass, row.amount, row.age);
        EXPECT_EQ(DaysUntil(f, kHay), row.day) << row.amount << " " << row.age;
        EXPECT_EQ(f->age, 0.0f);
        EXPECT_EQ(f->colour.x, 0.5f);
        EXPECT_NEAR(f->amount, std::min(1.0f, row.amount * 1.2f), 1e-5f);
    }

    gForageSystem->Clear();
    TForage* hay = Lay(kHay, 0.5f, 0.0f);
    std::vector<float> amounts;
    for (int day = 1; day <= 7; ++day)
    {
        gForageSystem->AdvanceDay();
        gForageSystem->Update(0.6f);
        amounts.push_back(hay->State == kForageFree ? -1.0f : hay->amount);
    }
    const float expected[] = {0.5f, 0.5f, 0.5f, 0.5f, 0.3f, 0.1f, -1.0f};
    for (int d = 0; d < 7; ++d)
        EXPECT_NEAR(amounts[d], expected[d], 1e-5f) << "day " << d + 1;
    EXPECT_EQ(gForageSystem->FindCluster(TVector(5, 1, 5, 1)), kForageNone);  // its emptied cluster went too

    // Straw loses 0.1 a day from its seventh day.
    gForageSystem->Clear();
    TForage* straw = Lay(kStraw, 0.5f, 0.0f);
    for (int day = 1; day <= 7; ++day)
    {
        gForageSystem->AdvanceDay();
        gForageSystem->Update(0.6f);
    }
    EXPECT_NEAR(straw->amount, 0.4f, 1e-5f);
}

TEST_F(ForageTest, APickUpSearchesTheCellsAroundAndTakesOneType)
{
    // x 19.5 with radius 1 reaches the cell from x 20 and the cell below z 0.
    TForage* east = Lay(kGrass, 1.0f, 0.0f, TVector(20.2f, 0, 0.5f, 1));
    TForage* south = Lay(kGrass, 0.5f, 0.0f, TVector(19.5f, 0, -0.3f, 1));
    TForage* far = Lay(kGrass, 0.5f, 0.0f, TVector(21.0f, 0, 0.5f, 1));
    TForage* hay = Lay(kHay, 0.5f, 0.0f, TVector(19.4f, 0, 0.5f, 1));
    const int32_t cells = gForageSystem->cellCount;
    EXPECT_EQ(cells, 3);
    TName type;
    EXPECT_NEAR(gForageSystem->PickUp(TVector(19.5f, 0, 0.5f, 1), 1.0f, 0, nullptr, &type), 0.5f, 1e-5f);
    EXPECT_EQ(type, kHay);  // the first heap found sets the type: the others are left
    EXPECT_EQ(hay->State, kForageShrinkingAway);
    EXPECT_EQ(east->State, kForageLying);

    // A class list takes only its classes; the type stays once set.
    type = TName();
    const TName hayOnly[] = {kHay};
    EXPECT_EQ(gForageSystem->PickUp(TVector(19.5f, 0, 0.5f, 1), 1.0f, 1, hayOnly, &type), 0.0f);
    EXPECT_TRUE(type.IsEmpty());
    const TName grassOnly[] = {kGrass};
    EXPECT_NEAR(gForageSystem->PickUp(TVector(19.5f, 0, 0.5f, 1), 1.0f, 1, grassOnly, &type), 1.5f, 1e-5f);
    EXPECT_EQ(type, kGrass);
    EXPECT_EQ(south->State, kForageShrinkingAway);
    EXPECT_EQ(far->State, kForageLying);  // 1.5 m away

    // They shrink away in half a second; emptied clusters go.
    gForageSystem->Update(0.6f);
    EXPECT_EQ(east->State, kForageFree);
    EXPECT_EQ(gForageSystem->cellCount, 1);
    EXPECT_EQ(gForageSystem->freeHeapCount, 3);
    // A freed slot is reused first.
    EXPECT_EQ(gForageSystem->CreateForage(TVector(0, 0, 0, 1), kGrass, 1.0f, kWhite), south);
}

TEST_F(ForageTest, HeapAndClusterLimits)
{
    for (int i = 0; i < kForageMaxHeaps; ++i)
        ASSERT_NE(gForageSystem->CreateForage(TVector(1, 0, 1, 1), kGrass, 1.0f, kWhite), nullptr) << i;
    EXPECT_EQ(gForageSystem->CreateForage(TVector(1, 0, 1, 1), kGrass, 1.0f, kWhite), nullptr);
    EXPECT_EQ(gForageSystem->CreateForageAt(TVector(1, 0, 1, 1), kGrass, 1.0f, kWhite), 1);

    gForageSystem->Clear();
    for (int i = 0; i < kForageMaxClusters; ++i)
        ASSERT_EQ(gForageSystem->CreateForageAt(TVector(i * 20.0f, 0, 0, 1), kGrass, 1.0f, kWhite), 0) << i;
    EXPECT_EQ(gForageSystem->CreateForage(TVector(-20.0f, 0, 0, 1), kGrass, 1.0f, kWhite), nullptr);
    EXPECT_NE(gForageSystem->CreateForage(TVector(10.0f, 0, 0, 1), kGrass, 1.0f, kWhite), nullptr);  // a known cell
    EXPECT_EQ(gForageSystem->FindCluster(TVector(-0.5f, 0, 0, 1)), kForageNone);
    EXPECT_EQ(__ForageCellKey(-0.5f, -0.5f), -10001);
}

TEST_F(ForageTest, HeapsWithoutTimeLeftGoWhenDrawn)
{
    TForage* a = Lay(kGrass, 1.0f, 0.0f);
    TForage* b = Lay(kGrass, 1.0f, 0.0f);
    a->timebeforedelete = 0;
    gForageSystem->RenderCluster(a->cluster);
    EXPECT_EQ(draw.drawn.size(), 2u);  // drawn once more, then removed
    EXPECT_EQ(a->State, kForageFree);
    EXPECT_EQ(b->State, kForageLying);
}

TEST_F(ForageTest, SavedHeapsLoadBackAndBadChunksFail)
{
    Lay(kGrass, 0.8f, 10.0f);
    TForage* gone = Lay(kStraw, 1.0f, 3.0f, TVector(7, 1, 7, 1));
    gForageSystem->RemoveForage(int32_t(gone - gForageSystem->heaps));
    TForage* moving = gForageSystem->CreateForage(TVector(50, 2, 50, 1), kHay, 0.5f, kWhite);
    ASSERT_EQ(moving, gone);  // the freed slot, saved in slot order
    TMemoryStream stream;
    {
        TGameSaveContext save(&stream, 5, 1);
        ASSERT_EQ(gForageSystem->OnSaveGame(&save), 0);
    }
    const int size = stream.GetSize();
    EXPECT_EQ(size, 4 + 2 * 44);
    std::vector<uint8_t> bytes(stream.GetPointer(), stream.GetPointer() + size);
    const auto load = [&](int n, int version, const std::vector<uint8_t>& from) {
        stream.SetSize(0);
        stream.Seek(0, 0);
        stream.Write(from.data(), n);
        stream.Seek(0, 0);
        TGameSaveContext context(&stream, version, 0);
        Random(0.5f);
        const int failed = gForageSystem->OnLoadGame(&context);
        return failed;
    };
    int32_t count = 0;
    std::memcpy(&count, bytes.data(), 4);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(load(size, 5, bytes), 0);
    ASSERT_EQ(gForageSystem->heapCount, 2);
    const TForage& grass = gForageSystem->heaps[0];
    const TForage& hay = gForageSystem->heaps[1];
    EXPECT_EQ(grass.Type, kGrass);
    EXPECT_EQ(grass.State, kForageLying);
    EXPECT_NEAR(grass.amount, 0.8f, 1e-5f);
    EXPECT_NEAR(grass.age, 10.0f, 1e-4f);
    EXPECT_EQ(grass.Pos.w, 180.0f);  // the yaw is drawn anew
    EXPECT_EQ(grass.colour.x, 0.0f);
    EXPECT_EQ(hay.State, kForageGrowing);
    EXPECT_EQ(hay.colour.x, 0.5f);
    EXPECT_NEAR(hay.time, 0.5f, 1e-6f);
    gForageSystem->Update(0.6f);  // the resting ones leave the active list, the growing one finishes
    EXPECT_NEAR(hay.amount, 0.5f, 1e-5f);

    // Version 4 has no ages: the heaps keep their random ones.
    std::vector<uint8_t> version4(bytes.begin(), bytes.begin() + 4);
    for (int h = 0; h < 2; ++h)
        version4.insert(version4.end(), bytes.begin() + 4 + h * 44, bytes.begin() + 4 + h * 44 + 40);
    ASSERT_EQ(load(int(version4.size()), 4, version4), 0);
    EXPECT_EQ(gForageSystem->heapCount, 2);
    EXPECT_NEAR(gForageSystem->heaps[0].age, 16.0f, 1e-4f);

    for (int n : {0, 2, 20, 50, size - 1})
        EXPECT_EQ(load(n, 5, bytes), 1) << n;
    const std::vector<uint8_t> good = bytes;
    const auto patch = [&](int offset, int32_t value) {
        bytes = good;
        std::memcpy(&bytes[offset], &value, 4);
        return load(size, 5, bytes);
    };
    EXPECT_EQ(patch(0, kForageMaxHeaps + 1), 1);
    EXPECT_EQ(patch(0, -1), 1);
    EXPECT_EQ(patch(4 + 20, 0), 1);  // state 0
    EXPECT_EQ(patch(4 + 20, 6), 1);
    EXPECT_EQ(patch(4 + 20, 5), 0);
    // A heap far outside any level, or at no number at all, fails the chunk.
    for (float x : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 7.9e32f})
    {
        int32_t bits;
        std::memcpy(&bits, &x, 4);
        EXPECT_EQ(patch(4, bits), 1) << x;
        EXPECT_EQ(patch(4 + 8, bits), 1) << x;
    }
}

// A heap put down grows in and lies on the frame's step; a day on it turns old grass to hay; the
// game's clean-up clears them all.
TEST_F(ForageTest, AHeapLiesAfterTheFrameAndTurnsToHayWithTheDays)
{
    ASSERT_EQ(gForageSystem->CreateForageAt(TVector(3, 0, 3, 1), kGrass, 1.0f, TVector(0.2f, 0.3f, 0.4f, 1.0f)), 0);
    ASSERT_EQ(gForageSystem->heapCount, 1);
    EXPECT_EQ(gForageSystem->heaps[0].colour.y, 0.3f);
    gForageSystem->Update(0.6f);
    EXPECT_EQ(gForageSystem->heaps[0].State, kForageLying);
    gForageSystem->heaps[0].age = 90.0f;
    gForageSystem->AdvanceDay();
    EXPECT_EQ(gForageSystem->heaps[0].Type, kHay);
    gForageSystem->Clear();
    EXPECT_EQ(gForageSystem->heapCount, 0);
}

TEST_F(ForageTest, EachClusterDrawsItsHeapsFromTheNormalQueue)
{
    ASSERT_NE(gRenderSceneManager, nullptr);
    const int scenes = gRenderSceneManager->scenes.GetCount(), queues = gRenderSceneManager->queues.GetCount();
    TRenderScene* scene = gRenderSceneManager->scenes.Add();
    TRenderQueue* normal = gRenderSceneManager->queues.Add();
    normal->name = TName("Normal");
    scene->aRenderQueue[scene->queueCount++] = normal;

    TForage* a = gForageSystem->CreateForage(TVector(5, 1, 5, 1), kGrass, 1.0f, kWhite);
    gForageSystem->CreateForage(TVector(45, 1, 5, 1), kHay, 1.0f, kWhite);
    ASSERT_NE(a, nullptr);
    TForageClusterObject& object = gForageSystem->objects[a->cluster];
    EXPECT_EQ(object.GetRenderQueue(), normal);
    EXPECT_TRUE(object.IsLinked());
    EXPECT_EQ(object.GetBoundingBox().GetMin().x, 0.0f);
    EXPECT_EQ(object.GetBoundingBox().GetMax().z, 20.0f);
    int linked = 0;
    for (TRenderObject* o = normal->lObject.pFirst; o; o = o->pNext)
        ++linked;
    EXPECT_EQ(linked, 2);
    // The queue pass draws each cluster's heaps for that queue.
    draw.drawn.clear();
    object.RenderWithShader(nullptr);
    ASSERT_EQ(draw.drawn.size(), 1u);
    EXPECT_EQ(draw.queues[0], normal);
    EXPECT_EQ(draw.drawn[0].m[3][0], 5.0f);
    // Clearing takes every cluster out of the queue.
    gForageSystem->Clear();
    EXPECT_EQ(normal->lObject.pFirst, nullptr);
    gRenderSceneManager->scenes.SetCount(scenes);
    gRenderSceneManager->queues.SetCount(queues);
}
