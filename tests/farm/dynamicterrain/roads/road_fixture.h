// Test world of the roads: the editor's test world (its undo queue behind the terrain's editor
// link) with a flat 64 m terrain at 4 samples per metre and the road strokes reset.
#pragma once

#include <vector>

#include "farm/dynamicterrain/editor/editor_fixture.h"
#include "farm/dynamicterrain/roads/roads.h"

class RoadTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        gLevelRoadStroke = {};
        gEditorRoadStroke = {};
        terrain = MakeTerrain(64, 64, 4);
    }

    // A frame across x, up y, along z at the point.
    static TMatrix Frame(float x, float y, float z, TVector across = TVector(1, 0, 0, 0))
    {
        TMatrix m = TMatrix::cIdentity;
        m.SetAxes(TVector(0, 0, 1, 0), TVector(0, 1, 0, 0));
        across = across.GetNormalized();
        m.SetRow(0, TVector(across.x, across.y, across.z, 0));
        m.SetTranslation(TVector(x, y, z, 1));
        return m;
    }
    // The level-0 sample under a world point (x, z).
    TFieldSample& At(float x, float z) { return *terrain->GetSampleAt(TVector(x, 0, z, 1), 0).sample; }
    // Every level-0 sample of the square from (x0, z0) to (x1, z1) metres.
    std::vector<TFieldSample> Snapshot(float x0, float z0, float x1, float z1)
    {
        std::vector<TFieldSample> out;
        for (float z = z0; z <= z1; z += 0.25f)
            for (float x = x0; x <= x1; x += 0.25f)
                out.push_back(At(x, z));
        return out;
    }
    static bool Same(const std::vector<TFieldSample>& a, const std::vector<TFieldSample>& b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (memcmp(a[i].bytes, b[i].bytes, 16) != 0)
                return false;
        return true;
    }

    TDynamicTerrain* terrain = nullptr;
};
