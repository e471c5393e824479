#pragma once
// Materials: plain data resources that name the shader a surface is drawn with and override some of
// its texture slots; the material manager ("Material"). The record is stored raw in repositories.

#include <cstdint>

#include "engine/render/shader.h"
#include "engine/system/manager.h"
#include "engine/system/resource.h"

enum : int32_t
{
    kMaterialClassId = 39,
    kMaterialRecordSize = 164,
};

class TMaterial : public TResource
{
public:
    TMaterial();
    ~TMaterial() override;

    int GetDeviceFlag() override { return 0; }
    // Ready once its shader and textures (its dependencies) are.
    void OnResourceLoad() override;
    void OnResourceUnload() override {}
    void OnDeviceLost() override {}
    void OnDeviceReset() override {}
    void OnResourceData(int, int) override {}

    // Begins and ends the material's shader with this material.
    void Begin(TRenderObject* renderObject, const TVertexFormat* layout);
    void End();

public:
    TShader* pShader;
    TTexture* aTexture[kShaderSlotCount];
    uint32_t textureMask;
};
ONDA_STORED_LAYOUT(TMaterial, kMaterialRecordSize, pShader, 68, aTexture, 72, textureMask, 160);

class TMaterialManager : public TManager
{
public:
    TMaterialManager();
    ~TMaterialManager() override;

    virtual int GetMaterialCount() = 0;
    virtual TMaterial* GetMaterial(int index) = 0;
    virtual TMaterial* CreateMaterial(TName materialName) = 0;
    virtual TMaterial* FindMaterial(TName materialName) = 0;
};

// The material manager (registered as "Material"; null until a backend is constructed).
extern TMaterialManager* gMaterialManager;
