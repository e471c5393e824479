/*
 * Keeps one block of terrain shader constants in a manager that registers itself on construction.
 * Cluster data is written into settings through SetSection, and the plugin passes that same array
 * to the shader on each Set call.
 */
#include "ogame/terrainsettings/terrainsettings.h"

#include "core/cluster/cluster.h"
#include "engine/render/light.h"
#include "engine/render/shader.h"

TTerrainManager* gTerrainManager = nullptr;

namespace
{
TTerrainManager sTerrainManager;

// The terrain shaders' constant block.
class TTerrainSettingsShd : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader*, TShaderParameter* parameter, TMaterial*, const TVertexFormat*) override
    {
        static const TVector kZeros[kTerrainSettingsVectors] = {};
        // While no manager exists the shader still gets a full block of 48 vectors, all zero.
        parameter->SetVectorArray(kTerrainSettingsVectors, gTerrainManager ? gTerrainManager->settings : kZeros);
    }
};
ONDA_SHADER_PLUGIN(TTerrainSettingsShd);
}  // namespace

TTerrainManager::TTerrainManager() : settings()
{
    for (TVector& v : settings)
        v = TVector(0, 0, 0, 0);
    gTerrainManager = this;
    SetClusterId(kTerrainSettingsSection);
    gManagerManager->AddManager("Terrain", "", this);
}

TTerrainManager::~TTerrainManager()
{
    // Another instance may have taken the pointer since, so only its current holder clears it.
    if (gTerrainManager == this)
        gTerrainManager = nullptr;
}

int TTerrainManager::GetSection(int index, void** data, int* size)
{
    return __GetStateSection(index, settings, kTerrainSettingsSize, data, size);
}

int TTerrainManager::SetSection(int index, void* data, int size)
{
    return __SetStateSection("TTerrainManager::SetSection", index, settings, kTerrainSettingsSize, data, size);
}
