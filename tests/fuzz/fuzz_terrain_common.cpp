/*
 * Creates the base terrain's file through a temporary terrain object that takes its heights from a
 * callback.
 */
#include "fuzz_terrain.h"

namespace
{
float BaseHeight(void*, int column, int row)
{
    // The upper bounds are exclusive, so 20 by 30 samples are raised.
    return column >= 100 && column < 120 && row >= 60 && row < 90 ? 3.0f : 1.0f;
}
}  // namespace

int FuzzWriteBaseTerrain(const char* name)
{
    TDynamicTerrain* t = New<TDynamicTerrain>();
    t->name.Set(name);
    TBoundingBox box;
    box.Set(TVector(0, 0, 0, 1), TVector(64, 100, 64, 1));
    const int failed = t->CreateTerrainFile(TMatrix::cIdentity, box, 4, BaseHeight, nullptr);
    Delete(t);
    return failed;
}
