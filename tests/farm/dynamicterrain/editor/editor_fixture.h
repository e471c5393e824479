// Test world of the terrain editor: the terrain tests' world with the editor's undo queue behind the
// terrain's editor seam and a recording vegetation manager.
#pragma once

#include <string>
#include <vector>

#include "farm/dynamicterrain/editor/undoqueue.h"
#include "farm/dynamicterrain/terrain_fixture.h"

struct TRecordingPlants : TEditorVegetationSeam
{
    void RemoveNear(const TVector& p, float radius, TEditorPlantFilter keep, void* user,
                    DArray<TEditorPlant, 0>* removed) override
    {
        for (size_t i = 0; i < plants.size();)
        {
            const float dx = plants[i].position.x - p.x, dz = plants[i].position.z - p.z;
            if (dx * dx + dz * dz <= radius * radius && !(keep && keep(user, plants[i])))
            {
                removed->Add(plants[i]);
                plants.erase(plants.begin() + long(i));
            }
            else
                ++i;
        }
    }
    void Place(const TEditorPlant& plant) override { plants.push_back(plant); }
    int FindKind(const char* name) override
    {
        const std::string n = name;
        return n == "oak" ? 4 : n == "fern" ? 7 : -1;
    }
    std::vector<TEditorPlant> plants;
};

class EditorTest : public ::testing::Test, protected TTerrainWorld
{
protected:
    void SetUp() override
    {
        Open();
        gTerrainSeams.editor = &undoSeam;
        gEditorVegetation = &plants;
    }
    void TearDown() override
    {
        queue.Clear();
        gEditorVegetation = savedPlants;
        Close();
    }
    // The height of a level-0 sample.
    float HeightAt(TDynamicTerrain* t, int column, int row) { return t->GetSample(column, row, 0).GetHeight(); }

    TEditorUndoQueue queue;
    TEditorUndoTerrainSeam undoSeam{&queue};
    TRecordingPlants plants;
    TEditorVegetationSeam* savedPlants = gEditorVegetation;
};
