// The game material manager "GameMaterial".
#include "ogame/gamematerial/gamematerial.h"

#include "core/system/log.h"
#include "engine/system/prototype.h"

namespace
{
TClusterClass<TGameMaterial, "TGameMaterial"> sMaterialInfo(nullptr);

// The particle effects and the sound data belong to services not every program registers: the
// references accept a record of any class.
struct TGameMaterialMembers
{
    TGameMaterialMembers()
    {
        sMaterialInfo.AddMember(kClusterMemberReference, 28, 0, 1, "pRicocheEffect");
        sMaterialInfo.AddMember(kClusterMemberReference, 36, 0, 1, "pRicocheSoundData");
        sMaterialInfo.AddMember(kClusterMemberReference, 40, 0, 1, "pImpactEffect");
        sMaterialInfo.AddMember(kClusterMemberReference, 48, 0, 1, "pImpactSoundData");
    }
} sGameMaterialMembers;

// Registered with the name table, so that messages can show the text.
const TName sDefaultName("Default", 1);

TGameMaterialManager sGameMaterialManager;
}  // namespace

TGameMaterialManager* gGameMaterialManager = &sGameMaterialManager;

TGameMaterialManager::TGameMaterialManager()
{
    AddArray(materials, &sMaterialInfo);
    gManagerManager->AddManager("GameMaterial", "", &gGameMaterialManager, this);
}

TGameMaterialManager::~TGameMaterialManager()
{
    if (gGameMaterialManager == this)
        gGameMaterialManager = nullptr;
}

void TGameMaterialManager::BeginManager()
{
    gCluster->AddMethod(static_cast<TClusterMethods*>(this));
}

void TGameMaterialManager::OnClusterClear()
{
    map.items.SetCount(0);
}

void TGameMaterialManager::OnClusterLoad()
{
    _BuildMap();
}

void TGameMaterialManager::_BuildMap()
{
    map.items.SetCount(0);
    const int count = materials.GetCount();
    for (const TClusterUserId& id : gCluster->userIds)
    {
        if (id.value.GetClassId() != kClassGameMaterial)
            continue;
        // Materials are loaded one after another: the handle's index is the array index.
        const int index = id.value.GetIndex();
        if (index >= count)
            continue;
        if (map.GetCount() >= kGameMaterialMapCapacity)
        {
            LogError("TGameMaterialManager::OnClusterLoad", "more than %d named materials", kGameMaterialMapCapacity);
            break;
        }
        map.Insert({id.key, index});
    }
}

TGameMaterial* TGameMaterialManager::GetMaterial(const TName* context, TName name)
{
    if (map.GetCount() == 0)
        return nullptr;
    int at = map.Find(name);
    if (at < 0)
    {
        LogMessage("TGameMaterialManager::GetMaterial", "'%s:%s' undeclared idenfifier", name.GetString(),
                   context ? context->GetString() : "");
        at = 0;
    }
    const int index = map[at].value;
    return index < materials.GetCount() ? materials[index] : nullptr;
}
