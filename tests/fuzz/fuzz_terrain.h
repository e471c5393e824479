#pragma once
// The terrain targets' world: the data root in the scratch folder, the terrain manager, and a base
// terrain that the changes-file and page targets load (the seed generator makes the same one).

#include "farm/dynamicterrain/dynamicterrain.h"
#include "farm/dynamicterrain/terrainmanager.h"

// The base terrain's file: 64 x 64 m at 4 samples per metre (one page at level 0, eight levels), a
// ground of 1 m with a raised square, written as "name" in the current folder. 0, or 1.
int FuzzWriteBaseTerrain(const char* name);

// Opens the files (fuzz_engine.cpp) and gives the terrain targets a record of the manager: its
// first terrain, empty (no file, no pages).
TDynamicTerrain* FuzzTerrainRecord();

// The base terrain, written once and loaded with no changes file open.
TDynamicTerrain* FuzzBaseTerrain();
