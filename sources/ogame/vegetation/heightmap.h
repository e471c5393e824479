#pragma once
// Vegetation height map: the shader-parameter plugin TVegetationHeightMap gives a vegetation shader an
// 8 x 8 grid of ground heights measured under the drawn object's bounding box (rows along z, columns
// along x; positive where the ground lies below the bottom of the box). Grids are measured with the
// vegetation's ground ray and kept in a process-wide cache of 256 grids keyed by the object node's
// world position, so an object at rest is measured once; the least recently used grid makes room.

#include <cstddef>
#include <cstdint>

#include "core/math/vector.h"

enum : int32_t
{
    kHeightMapSide = 8,
    kHeightMapValues = kHeightMapSide * kHeightMapSide,
    kHeightMapVectors = kHeightMapValues / 4,
    kHeightMapCacheSize = 256,
};

// One cached grid (292 bytes).
struct THeightMapEntry
{
    float key[4];         // the node's world position (x, y, z, 1)
    float time;           // game time of the last use
    uint8_t carried[16];  // carried along from the plugin
    float grid[kHeightMapValues];
};
static_assert(sizeof(THeightMapEntry) == 292);
static_assert(offsetof(THeightMapEntry, time) == 16 && offsetof(THeightMapEntry, carried) == 20 &&
              offsetof(THeightMapEntry, grid) == 36);

// The number of grids cached (for tests and statistics).
int32_t VegetationHeightMapCacheCount();
