#pragma once
// Materials of the render device layer and their manager.

#include "core/system/templates/marray.h"
#include "engine/render/material.h"
#include "engine/system/prototype.h"

class TDxMaterial : public TMaterial
{
public:
    TDxMaterial() {}
    ~TDxMaterial() override {}
    ONDA_PROTOTYPE_GETTER(TDxMaterial)

    // A loaded record: its mask must name exactly its textures, and it needs a shader to draw with.
    // False (logged) when it does not; the mask is then made from the textures.
    bool _CheckRecord();
};

class TDxMaterialManager : public TMaterialManager, public TClusterMethods
{
public:
    TDxMaterialManager();
    ~TDxMaterialManager() override;

    // Loaded records are checked once their references are relinked.
    void OnClusterLoad() override;

    int GetMaterialCount() override { return materials.GetCount(); }
    TMaterial* GetMaterial(int index) override { return materials[index]; }
    TMaterial* CreateMaterial(TName materialName) override;
    TMaterial* FindMaterial(TName materialName) override;

public:
    MArray<TDxMaterial, 1, 1024> materials;
};

extern TDxMaterialManager* gDxMaterialManager;
