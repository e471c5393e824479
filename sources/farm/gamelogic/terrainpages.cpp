// The page table of a game without a terrain.
#include "farm/gamelogic/terrainpages.h"

#include "core/system/log.h"

namespace
{
TTerrainPageTable sNoTerrain;
}

TTerrainPageTable* gTerrainPageTable = &sNoTerrain;

int TTerrainPageTable::WritePage(int index, TStream*)
{
    LogError("TTerrainPageTable::WritePage", "page %d: no terrain holds pages", index);
    return 1;
}

int TTerrainPageTable::ReadPage(TStream*)
{
    LogError("TTerrainPageTable::ReadPage", "no terrain takes pages");
    return 1;
}
