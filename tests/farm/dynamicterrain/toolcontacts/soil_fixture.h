// A generated terrain of plain field soil (noise heights, no tool values, density 4, every layer
// weight 0) in the terrain tests' world, with helpers to pose a tool and read its samples.
#pragma once

#include <algorithm>
#include <cmath>

#include "farm/dynamicterrain/terrain_fixture.h"
#include "farm/dynamicterrain/toolcontacts/toolcontact.h"

// Plain field soil: no tool value, density 4, every layer weight 0.
inline void Soil(void*, int, int, TFieldSample* s)
{
    s->SetToolValue(0);
    s->SetDensity(4);
}

class SoilTerrain : public TerrainTest
{
protected:
    void SetUp() override
    {
        TerrainTest::SetUp();
        origin = TVector(0, 0, 0, 1);
        t = manager->terrains.Add();
        t->name.Set("sweeps.data.terrain");
        TBoundingBox area;
        area.Set(TVector(0, 0, 0, 1), TVector(128, 100, 128, 1));
        ASSERT_EQ(t->CreateTerrainFile(TMatrix::cIdentity, area, 4, __TerrainNoiseHeight, &origin, Soil, nullptr), 0);
        ASSERT_EQ(t->Load(), 0);
    }

    // A pose facing +z with its across axis +x, at ground height.
    TMatrix Pose(float x, float z, float up = 1.0f) const
    {
        TMatrix m = TMatrix::cIdentity;
        m.m[1][1] = up;
        m.m[1][2] = std::sqrt(std::max(0.0f, 1.0f - up * up));
        m.SetTranslation(TVector(x, Height(x, z), z, 1));
        return m;
    }
    float Height(float x, float z) const { return t->GetSampleAt(TVector(x, 0, z, 1), 0).GetHeight(); }
    TFieldSample* Sample(int column, int row) { return t->GetSample(column, row, 0).sample; }
    TFieldSampleId* Change(int column, int row)
    {
        const int found = t->changes.Find(Sample(column, row));
        return found >= 0 ? &t->changes[found].value : nullptr;
    }
    static TBoundingBox Box(float width)
    {
        TBoundingBox b;
        b.Set(TVector(-width / 2, -0.5f, -0.5f, 1), TVector(width / 2, 0.5f, 0.5f, 1));
        return b;
    }
    float Layer(int column, int row, int layer) { return float(Sample(column, row)->GetLayerValue(layer)) / 31.0f; }
    void SetLayer(int column, int row, int layer, float value)
    {
        float w[5];
        Sample(column, row)->GetLayerWeights(w);
        w[layer] = value;
        Sample(column, row)->SetLayerWeights(w);
    }

    TVector origin;
    TDynamicTerrain* t = nullptr;
};

