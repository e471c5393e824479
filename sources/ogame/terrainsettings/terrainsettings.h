#pragma once
// Terrain render settings ("Terrain"): the level's block of 48 four-float constants for the terrain
// shaders. The cluster data carries it as the manager's data section 43; the shader-parameter plugin
// TTerrainSettingsShd hands it to the shaders. Before any level is loaded the block is all zeros.

#include <cstdint>

#include "core/math/vector.h"
#include "engine/system/manager.h"

enum : int32_t
{
    kTerrainSettingsSection = 43,
    kTerrainSettingsVectors = 48,
    kTerrainSettingsSize = kTerrainSettingsVectors * 16,
};

class TTerrainManager : public TManager
{
public:
    TTerrainManager();
    ~TTerrainManager() override;

    int GetSectionCount() override { return 1; }
    int GetSectionsSize() override { return kTerrainSettingsSize; }
    int GetSection(int index, void** data, int* size) override;
    // Only a whole block of 768 bytes replaces the settings; anything else is refused and logged.
    int SetSection(int index, void* data, int size) override;

    TVector settings[kTerrainSettingsVectors];
};
static_assert(sizeof(TVector[kTerrainSettingsVectors]) == kTerrainSettingsSize);

extern TTerrainManager* gTerrainManager;
