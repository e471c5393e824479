/*
 * Registers the material class with the cluster system and keeps the materials in one array. After
 * a block of materials is loaded, SetArray compares each texture mask with the textures actually
 * present; CreateMaterial and FindMaterial work on the same array by name.
 */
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
        // These positions must follow the layout of the material record.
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
    gManagerManager->AddManager("Material", "Dx", &gDxMaterialManager, this);
}

TDxMaterialManager::~TDxMaterialManager() {}

// Reports a material without a shader but keeps it.
int TDxMaterialManager::SetArray(int classId, void*, int)
{
    if (classId != kMaterialClassId)
        return 0;
    // A loaded material's mask must name exactly its textures, and it must have a shader to draw with.
    for (int i = 0; i < materials.GetCount(); ++i)
    {
        TDxMaterial* m = materials[i];
        uint32_t mask = 0;
        // Bit n stands for slot n: textures in slots 0 and 2 give 1 | 4 = 5.
        for (int slot = 0; slot < kShaderSlotCount; ++slot)
            if (m->aTexture[slot])
                mask |= 1u << slot;
        if (!m->pShader)
            LogError("TDxMaterialManager::SetArray", "'%s': material without shader", m->name.GetString());
        if (mask != m->textureMask)
        {
            LogError("TDxMaterialManager::SetArray", "'%s': texture mask 0x%x does not match its textures (0x%x)",
                     m->name.GetString(), m->textureMask, mask);
            // The textures present win over the stored mask.
            m->textureMask = mask;
        }
    }
    return 0;
}

// Names are not compared with existing ones; with duplicates, FindMaterial returns the earliest.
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
