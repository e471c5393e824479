// Test world of the terrain editor: the terrain tests' world, whose terrain works through the editor
// manager's undo queue, with the vegetation manager's instances as the editor's plants. The kinds
// "oak" and "fern" are the imposter entries 4 and 7 of prop data pools of those names.
#pragma once

#include <string>
#include <vector>

#include "engine/render/prop.h"
#include "farm/dynamicterrain/editor/undoqueue.h"
#include "farm/dynamicterrain/terrain_fixture.h"
#include "ogame/imposter/imposter.h"

// The vegetation manager's instances, each as the editor describes a plant.
inline std::vector<TEditorPlant> VegetationPlants()
{
    std::vector<TEditorPlant> out;
    for (int c = 0; c < gVegetationManager->clusters.GetCount(); ++c)
    {
        const TVegetationCluster* cluster = gVegetationManager->clusters[c];
        for (int i = 0; cluster->instances.data && i < cluster->instances.count; ++i)
        {
            const TImposterVertex& v = cluster->instances[i].vertex[0];
            // Hidden instances (moved far down) are not plants any more.
            if (v.GetPosition().y < -9000.0f)
                continue;
            out.push_back({v.GetPosition(), v.dataIndex, float(v.yaw) * 360.0f / 255.0f, float(v.scale) * 0.02f,
                           0xFF000000u | uint32_t(v.color[0]) | uint32_t(v.color[1]) << 8 |
                               uint32_t(v.color[2]) << 16});
        }
    }
    return out;
}

// The vegetation kinds of the tests: imposter entries with prop data pools of their names.
struct TVegetationKinds
{
    void Make()
    {
        while (gImposterManager->data.GetCount() < 8)
            gImposterManager->data.Add();
        gPropManager->CreatePool(TName("oak"))->pImposterData = gImposterManager->data[4];
        gPropManager->CreatePool(TName("fern"))->pImposterData = gImposterManager->data[7];
    }
    void Drop()
    {
        gPropManager->pools.SetCount(0);
        gImposterManager->data.DeleteAndFree();
    }
};

class EditorTest : public ::testing::Test, protected TTerrainWorld
{
protected:
    void SetUp() override
    {
        Open();
        gVegetationManager->OnClusterClear();
        kinds.Make();
    }
    void TearDown() override
    {
        queue.Clear();
        kinds.Drop();
        Close();
    }
    // The height of a level-0 sample.
    float HeightAt(TDynamicTerrain* t, int column, int row) { return t->GetSample(column, row, 0).GetHeight(); }

    TEditorUndoQueue& queue = gDynamicTerrainEditorManager->GetUndoQueue();
    TVegetationKinds kinds;
};
