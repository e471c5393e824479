// The undo queue: one kept value per sample and step, buckets, undo and redo, discarding undone
// steps, recording switched off, and vegetation steps.
#include <cmath>
#include <cstring>
#include <vector>

#include "farm/dynamicterrain/editor/editor_fixture.h"
#include "ogame/imposter/imposter.h"

namespace
{
// A changed sample: every byte differs from the flat terrain's.
void Scribble(TFieldSample* s, uint8_t seed)
{
    for (int i = 0; i < 16; ++i)
        s->bytes[i] = uint8_t(seed + i * 7);
}
}  // namespace

TEST_F(EditorTest, RepeatedPassesKeepOneRecordAndUndoRestoresAllBytes)
{
    TDynamicTerrain* t = MakeTerrain();
    TFieldSampleId id = t->GetSample(40, 42, 1);
    const TFieldSample before = *id.sample;
    TPage* coarse = t->GetPage(20, 21, 1);
    ASSERT_NE(coarse, nullptr);
    // The coarser level's copy need not hold what level 0 holds.
    coarse->SampleAt(20, 21, t->GetPageSide())->bytes[2] ^= 0x0A;
    const TFieldSample coarseBefore = *coarse->SampleAt(20, 21, t->GetPageSide());
    for (int pass = 0; pass < 10; ++pass)
    {
        const TFieldSample* kept = queue.SaveSample(id);
        if (pass == 0)
            EXPECT_EQ(kept, nullptr);
        else
        {
            ASSERT_NE(kept, nullptr);
            EXPECT_EQ(memcmp(kept, &before, 16), 0);
        }
        Scribble(id.sample, uint8_t(pass + 1));
        id.UpdateLevels();
    }
    ASSERT_EQ(queue.GetStepCount(), 1);
    EXPECT_EQ(static_cast<TEditorTerrainUndo*>(queue.GetStep(0).record)->GetRecordCount(), 1);
    EXPECT_EQ(queue.GetSavedSample(40, 42)->bytes[0], before.bytes[0]);
    queue.EndStep();
    queue.Undo();
    EXPECT_EQ(memcmp(t->GetSample(40, 42, 0).sample, &before, 16), 0);
    // The coarser level's copy of an even sample is as it was, not a copy of level 0.
    EXPECT_EQ(memcmp(coarse->SampleAt(20, 21, t->GetPageSide()), &coarseBefore, 16), 0);
    queue.Redo();
    EXPECT_EQ(memcmp(coarse->SampleAt(20, 21, t->GetPageSide()), t->GetSample(40, 42, 0).sample, 16), 0);
    EXPECT_FALSE(MeshRefreshPending());
    // Restoring marks what it wrote.
    EXPECT_GE(gEditMarks.count, 1);
}

TEST_F(EditorTest, SamplesOfOneBucketAreSortedByKey)
{
    EXPECT_EQ(TEditorTerrainUndo::BucketOf(0, 0), TEditorTerrainUndo::BucketOf(254, 0));
    EXPECT_EQ(TEditorTerrainUndo::BucketOf(253, 250), 503);
    EXPECT_EQ(TEditorTerrainUndo::BucketOf(-3, -2), 5);
    TDynamicTerrain* t = MakeTerrain(512, 64, 1);
    queue.SaveSample(t->GetSample(254, 0, 1));
    queue.SaveSample(t->GetSample(0, 0, 1));
    const TEditorTerrainUndo* step = static_cast<TEditorTerrainUndo*>(queue.GetStep(0).record);
    const auto& bucket = step->buckets[0];
    ASSERT_EQ(bucket.GetCount(), 2);
    EXPECT_EQ(bucket[0].key, 0);
    EXPECT_EQ(bucket[1].key, 254);
    EXPECT_GE(bucket.GetCapacity(), kUndoBucketReserve);
}

TEST_F(EditorTest, UndoThenNewStrokeDropsTheUndoneStep)
{
    TDynamicTerrain* t = MakeTerrain();
    auto stroke = [&](int column, uint8_t seed) {
        TFieldSampleId id = t->GetSample(column, 10, 1);
        queue.SaveSample(id);
        Scribble(id.sample, seed);
        queue.EndStep();
    };
    const TFieldSample flat = *t->GetSample(10, 10, 0).sample;
    stroke(10, 1);
    stroke(20, 2);
    queue.Undo();
    EXPECT_EQ(queue.GetUndoneCount(), 1);
    stroke(30, 3);
    EXPECT_EQ(queue.GetStepCount(), 2);
    EXPECT_EQ(queue.GetUndoneCount(), 0);
    queue.Undo();
    queue.Undo();
    EXPECT_EQ(memcmp(t->GetSample(10, 10, 0).sample, &flat, 16), 0);
    EXPECT_EQ(memcmp(t->GetSample(30, 10, 0).sample, &flat, 16), 0);
    // Nothing left: a further undo does nothing, and redo re-applies the oldest first.
    queue.Undo();
    EXPECT_EQ(queue.GetUndoneCount(), 2);
    queue.Redo();
    EXPECT_EQ(t->GetSample(10, 10, 0).sample->bytes[0], 1);
    EXPECT_EQ(memcmp(t->GetSample(30, 10, 0).sample, &flat, 16), 0);
}

TEST_F(EditorTest, UndoRedoUndoLeavesTheFirstUndosTerrain)
{
    TDynamicTerrain* t = MakeTerrain();
    TFieldSampleId id = t->GetSample(12, 12, 1);
    const TFieldSample before = *id.sample;
    queue.SaveSample(id);
    Scribble(id.sample, 9);
    const TFieldSample after = *id.sample;
    queue.EndStep();
    queue.Undo();
    queue.Redo();
    EXPECT_EQ(memcmp(t->GetSample(12, 12, 0).sample, &after, 16), 0);
    EXPECT_EQ(queue.GetUndoneCount(), 0);
    queue.Redo();  // nothing undone
    queue.Undo();
    EXPECT_EQ(memcmp(t->GetSample(12, 12, 0).sample, &before, 16), 0);
}

TEST_F(EditorTest, RecordingOffKeepsNothingFurther)
{
    TDynamicTerrain* t = MakeTerrain();
    const TFieldSample flat = *t->GetSample(5, 5, 0).sample;
    TFieldSampleId a = t->GetSample(5, 5, 1), b = t->GetSample(6, 5, 1);
    queue.SaveSample(a);
    Scribble(a.sample, 1);
    queue.enabled = 0;
    EXPECT_EQ(queue.SaveSample(b), nullptr);
    queue.SaveVegetation(TVector(1, 0, 1, 1));
    Scribble(b.sample, 2);
    queue.EndStep();
    EXPECT_EQ(queue.GetStepCount(), 1);
    queue.Undo();
    EXPECT_EQ(memcmp(t->GetSample(5, 5, 0).sample, &flat, 16), 0);
    EXPECT_EQ(t->GetSample(6, 5, 0).sample->bytes[0], 2);
}

TEST_F(EditorTest, VegetationStepsUndoAndRedoThePlantsAndHideNoSamples)
{
    TDynamicTerrain* t = MakeTerrain();
    queue.SaveSample(t->GetSample(3, 3, 1));
    EXPECT_NE(queue.GetSavedSample(3, 3), nullptr);
    for (const TEditorPlant& plant : {TEditorPlant{TVector(10, 0, 10, 1), 1, 0, 1, 0},
                                      TEditorPlant{TVector(10.2f, 5, 10, 1), 2, 0, 1, 0},
                                      TEditorPlant{TVector(11, 0, 10, 1), 3, 0, 1, 0}})
        __EditorPlacePlant(plant);
    queue.SaveVegetation(TVector(10, 0, 10, 1));
    EXPECT_EQ(queue.GetStepCount(), 2);
    EXPECT_EQ(queue.GetSavedSample(3, 3), nullptr);
    queue.EndStep();
    queue.Undo();
    ASSERT_EQ(VegetationPlants().size(), 1u);
    EXPECT_EQ(VegetationPlants()[0].kind, 3);
    queue.Redo();
    EXPECT_EQ(VegetationPlants().size(), 3u);
    // Kinds without a record still count as steps.
    EXPECT_EQ(queue.BeginStep(7), nullptr);
    queue.Clear();
    EXPECT_EQ(queue.GetStepCount(), 0);
    EXPECT_EQ(queue.GetCurrent(), nullptr);
}

TEST_F(EditorTest, UndoWhileAStepIsOpenClosesIt)
{
    TDynamicTerrain* t = MakeTerrain();
    TFieldSampleId id = t->GetSample(8, 8, 1);
    queue.SaveSample(id);
    Scribble(id.sample, 4);
    queue.Undo();
    EXPECT_EQ(queue.GetCurrent(), nullptr);
    // The next change starts its own step (the undone one is dropped).
    queue.SaveSample(id);
    EXPECT_EQ(queue.GetStepCount(), 1);
    EXPECT_EQ(queue.GetUndoneCount(), 0);
}

// The editor's plants are the vegetation manager's instances: what it places comes back from a
// removal with its kind, turn, scale and colour, and a kept instance stays.
TEST_F(EditorTest, PlacedInstancesComeBackFromARemovalAndKeptOnesStay)
{
    __EditorPlacePlant(TEditorPlant{TVector(10, 2, 10, 1), 5, 90.0f, 1.5f, 0xFF204060u});
    __EditorPlacePlant(TEditorPlant{TVector(11, 2, 10, 1), 6, 0.0f, 1.0f, 0xFF000000u});
    // The instance's extent is the editor's box of 20 m.
    ASSERT_EQ(gVegetationManager->clusters.GetCount(), 1);
    EXPECT_GE(gVegetationManager->clusters[0]->bounds.box.max.x, 20.0f);

    DArray<TEditorPlant, 0> removed;
    __EditorRemovePlants(TVector(10, 0, 10, 1), 3.0f, [](void*, const TEditorPlant& p) { return p.kind == 6; },
                         nullptr, &removed);
    ASSERT_EQ(removed.GetCount(), 1);
    ASSERT_EQ(VegetationPlants().size(), 1u);
    EXPECT_EQ(VegetationPlants()[0].kind, 6);
    const TEditorPlant& p = removed[0];
    EXPECT_EQ(p.kind, 5);
    EXPECT_NEAR(p.position.x, 10.0f, 0.2f);
    EXPECT_NEAR(p.rotation, 90.0f, 1.5f);
    EXPECT_NEAR(p.scale, 1.5f, 0.02f);
    EXPECT_EQ(p.colour, 0xFF204060u);
    removed.Clear();
}
