/*
 * Declares the render device layer's material and the manager that owns all such materials in one
 * array, handing them out by index or name.
 */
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
};

class TDxMaterialManager : public TMaterialManager
{
public:
    TDxMaterialManager();
    ~TDxMaterialManager() override;

    int SetArray(int classId, void* elements, int count) override;

    int GetMaterialCount() override { return materials.GetCount(); }
    // The index is not checked; keep it below GetMaterialCount().
    TMaterial* GetMaterial(int index) override { return materials[index]; }
    TMaterial* CreateMaterial(TName materialName) override;
    TMaterial* FindMaterial(TName materialName) override;

public:
    // Registered with the cluster system by the constructor, which also fills it from loaded
    // blocks.
    MArray<TDxMaterial, 1, 1024> materials;
};

extern TDxMaterialManager* gDxMaterialManager;
