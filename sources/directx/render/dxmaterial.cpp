#include "directx/render/dxmaterial.h"

#include "core/system/log.h"
#include "engine/render/texture.h"

namespace
{
TClusterClass<TDxMaterial, "TMaterial"> sMaterialInfo(TDxMaterial::GetPrototype());

struct TMaterialClassMembers
{
    TMaterialClassMembers()
    {
        TResource::DescribeClass(&sMaterialInfo);
        sMaterialInfo.AddMember(kClusterMemberReference, 68, kShaderClassId, 1, "pShader");
        sMaterialInfo.AddMember(kClusterMemberReference, 72, kTextureClassId, kShaderSlotCount, "aTexture");
    }
} sMaterialClassMembers;

TDxMaterialManager sDxMaterialManager;
}  // namespace

TDxMaterialManager* gDxMaterialManager = &sDxMaterialManager;

TDxMaterialManager::TDxMaterialManager()
{
    gMaterialManager = this;
    gDxMaterialManager = this;
    AddArray(materials, &sMaterialInfo);
    gCluster->AddMethod(static_cast<TClusterMethods*>(this));
    gManagerManager->AddManager("Material", "Dx", &gDxMaterialManager, this);
}

TDxMaterialManager::~TDxMaterialManager() {}

bool TDxMaterial::_CheckRecord()
{
    uint32_t mask = 0;
    for (int slot = 0; slot < kShaderSlotCount; ++slot)
        if (aTexture[slot])
            mask |= 1u << slot;
    bool good = true;
    if (!pShader)
    {
        LogError("TDxMaterial::_CheckRecord", "'%s': material without shader", name.GetString());
        good = false;
    }
    if (mask != textureMask)
    {
        LogError("TDxMaterial::_CheckRecord", "'%s': texture mask 0x%x does not match its textures (0x%x)",
                 name.GetString(), textureMask, mask);
        textureMask = mask;
        good = false;
    }
    return good;
}

void TDxMaterialManager::OnClusterLoad()
{
    for (int i = 0; i < materials.GetCount(); ++i)
        materials[i]->_CheckRecord();
}

TMaterial* TDxMaterialManager::CreateMaterial(TName materialName)
{
    TDxMaterial* m = materials.Add();
    m->name = materialName;
    return m;
}

TMaterial* TDxMaterialManager::FindMaterial(TName materialName)
{
    for (int i = 0; i < materials.GetCount(); ++i)
        if (materials[i]->name == materialName)
            return materials[i];
    return nullptr;
}
