#pragma once
// The terrain's offline maintenance (the developer build's console commands "dynamic_terrain_save",
// "dynamic_terrain_applychanges" and "dynamic_terrain_action"): the two ways an operation rewrites the
// terrain's files, shared by the operations of TDynamicTerrain that this library defines.

#include <string>
#include <vector>

#include "farm/dynamicterrain/dynamicterrain.h"
#include "farm/dynamicterrain/terrainmanager.h"

// A new terrain file written beside the old one: the changes saved first, the pages written into
// "<terrain>.apply.temp", which replaces the terrain file only when every byte reached it; the changes
// file is deleted only after that. Any failure leaves both files as they were.
struct TTerrainRewrite
{
    // Saves the changes into the save file and creates the temporary file: 0, or 1 (logged).
    int Begin(TDynamicTerrain* terrain, const char* operation, const char* saveName);
    // Writes a page at the end (deflated with compress) and fills its entry's place and flags.
    bool WritePage(TPage* entry, const TFieldSample* samples, int compress);
    // The table at its place, the file synced and put in place, the save files deleted and the terrain
    // loaded again: 0, or 1 (logged).
    int Finish(bool ok, const DArray<TPage, 0>& table, const char* extraSave);

    TDynamicTerrain* t = nullptr;
    const char* who = "";
    std::string base, save, temp;
    TFileStream* out = nullptr;
    TTerrainFileHeader header{};
    std::vector<TFieldSample> samples;
    std::vector<uint8_t> deflated;
};

// Work in place: the terrain file reopened for update, pages read and written back raw at their
// places. Refused (logged) for deflated pages or changes not in the terrain file.
struct TTerrainInPlace
{
    int Begin(TDynamicTerrain* terrain, const char* operation);
    // A page's samples into the buffer.
    bool Read(TPage* page);
    // The buffer (or the samples given) written at the page's place.
    bool WriteBack(TPage* page, const TFieldSample* samples = nullptr);
    // A sample of a level through the page cache (null outside it).
    TFieldSample* SampleOf(int level, int x, int y);
    // The file synced and opened for reading again: 0, or 1 (logged).
    int Finish(bool ok);

    TDynamicTerrain* t = nullptr;
    const char* who = "";
    std::vector<TFieldSample> samples;
};

// Every instance of every cluster of the vegetation manager: visit(cluster, index, position).
template <class F>
void __ForEachVegetationInstance(F visit)
{
    for (int c = 0; c < TDynamicTerrainManager::GetVegetationClusterCount(); ++c)
    {
        TVector bounds[4];
        const uint8_t* cells = nullptr;
        uint32_t count = 0;
        TDynamicTerrainManager::GetVegetationCluster(c, bounds, &cells, &count);
        for (uint32_t i = 0; i < count; ++i)
            visit(c, int(i), TDynamicTerrainManager::GetVegetationInstancePosition(c, int(i)));
    }
}
