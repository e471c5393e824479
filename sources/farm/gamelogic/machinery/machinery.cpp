// The machines as the game core reaches them: the classes of the machinery's records, registered
// when the program starts; the active lists of vehicles and implements rebuilt at every
// cluster load; and the main-thread listener that hands trigger events to the fork lifters.
#include "farm/gamelogic/machinery/machinery.h"

#include "core/system/log.h"
#include "engine/render/prop.h"
#include "farm/gamelogic/vehicle2.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/couplingicons.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/forklifter.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/machinery/machinerysystem.h"
#include "farm/gamelogic/machinery/proxy.h"
#include "farm/gamelogic/machinery/dirtclods.h"

namespace
{
// Trigger events of the dynamics manager, delivered on the main thread.
class TForkTriggers : public TDynamicsMethods
{
public:
    void OnTrigger(TNodeObject* a, TNodeObject* b, int status) override
    {
        if (!gGameLogicManager)
            return;
        for (int i = 0; i < gGameLogicManager->aForkLifterControl.count; ++i)
        {
            auto* fork = reinterpret_cast<TForkLifterControl*>(gGameLogicManager->aForkLifterControl[i]);
            if (fork->node.pNode && fork->node.pNode->IsVisible())
                fork->OnTrigger(a, b, status);
        }
    }
} sForkTriggers;

// The classes of the records the game logic manager holds for the machines, registered as the program
// starts.
struct TMachineryClasses
{
    TMachineryClasses()
    {
        TGameVehicle::GetClassInfo();
        TGameVehicleExtension::GetClassInfo();
        TForkLifterControl::GetClassInfo();
        TVehicleConnector::GetClassInfo();
        TExtensionAttachment::GetClassInfo();
        THook::GetClassInfo();
        THookHitch::GetClassInfo();
        TMachineAction::GetClassInfo();
        TMachineActionTerrainScanner::GetClassInfo();
        TGameVehicleProxy::GetClassInfo();
        TGameVehicleExtensionProxy::GetClassInfo();
        __ShopItemClass();
        TCreateMachinery::GetClassInfo();
    }
} sMachineryClasses;
}  // namespace

TDynamicsMethods* __ForkTriggerListener()
{
    return &sForkTriggers;
}

void __ResetMachineInteraction()
{
    // No pick and no parts of a pending coupling (the images stay).
    gCouplingPick.Clear();
    gCouplingPick.hoverCode = 0;
    gCouplingPick.pendingConnector = nullptr;
    gCouplingPick.pendingAttachment = nullptr;
    gCouplingPick.pendingHitch = nullptr;
    gCouplingPick.pendingHook = nullptr;
}

void __MachineryClusterLoad()
{
    // The trigger listener, once for the dynamics manager's life: main-thread delivery.
    if (gNxDynamicsManager)
    {
        bool listed = false;
        for (int i = 0; i < gNxDynamicsManager->GetMethodCount() && !listed; ++i)
            listed = gNxDynamicsManager->GetMethod(i) == &sForkTriggers;
        if (!listed)
            gNxDynamicsManager->AddMethod(&sForkTriggers, 1);
    }
    __ProxiesClusterLoad();
    MachinerySystem.Initialize();
    // The HUD is set up with the interface: the coupling icons take its icon set.
    gCouplingPick.LoadIconSet();
    if (!gGameLogicManager)
        return;
    // Items offered as stored are offered in the showroom.
    for (int i = 0; i < gGameLogicManager->aMachineShopItem.count; ++i)
    {
        auto* item = reinterpret_cast<TMachineShopItem*>(gGameLogicManager->aMachineShopItem[i]);
        item->flags = (item->flags & ~uint32_t(kShopItemInShowroom)) | ((item->flags & kShopItemOffered) << 1);
    }
    __CouplingClusterLoad();
    __MachineActionsClusterLoad();
    for (int i = 0; i < gGameLogicManager->aForkLifterControl.count; ++i)
    {
        auto* fork = reinterpret_cast<TForkLifterControl*>(gGameLogicManager->aForkLifterControl[i]);
        fork->heldCount = 0;
        for (TForkSide& side : fork->aSide)
            side.releaseTime = 0.0f;
    }
}

namespace
{
// A list of a loaded machine record keeps at most what its record holds: a count from the level's
// data beyond that (or below zero) is brought into range, with a log line naming the machine.
template <class T, int N>
void ClampLoaded(SArray<T, N>& list, TNode* owner, const char* what)
{
    if (list.count >= 0 && list.count <= N)
        return;
    LogError("__BuildMachineLists", "'%s': %d %s, at most %d are kept",
             owner ? owner->GetName().GetString() : "", int(list.count), what, N);
    list.count = list.count < 0 ? 0 : N;
}
}  // namespace

void __BuildMachineLists(TGameLogicManager* m)
{
    for (int i = 0; i < m->aGameVehicle.count; ++i)
    {
        TGameVehicle* v = TGameVehicle::From(m->aGameVehicle[i]);
        ClampLoaded(v->aPaintMesh, v->GetNode(), "paint meshes");
        ClampLoaded(v->aParticleEffect, v->GetNode(), "particle effects");
        ClampLoaded(v->aParticleEffectEngine, v->GetNode(), "engine particle effects");
        ClampLoaded(v->aVehicleConnector, v->GetNode(), "connectors");
        ClampLoaded(v->aMachineAction, v->GetNode(), "machine actions");
        // Run-time links and lookups of the loaded records mean nothing yet.
        v->pPrev = v->pNext = nullptr;
        v->CurrentField = nullptr;
        v->CurrentLand = nullptr;
    }
    for (int i = 0; i < m->aGameVehicleExtension.count; ++i)
    {
        TGameVehicleExtension* e = TGameVehicleExtension::From(m->aGameVehicleExtension[i]);
        ClampLoaded(e->aPaintMesh, e->GetNode(), "paint meshes");
        ClampLoaded(e->aMachineAction, e->GetNode(), "machine actions");
        ClampLoaded(e->aExtensionAttachment, e->GetNode(), "attachments");
        ClampLoaded(e->aVehicleConnector, e->GetNode(), "connectors");
        e->pPrev = e->pNext = nullptr;
        e->pTowingVehicle = nullptr;
    }
    m->active.vehicles = {nullptr, nullptr};
    m->active.extensions = {nullptr, nullptr};
    for (int i = 0; i < m->aGameVehicle.count; ++i)
    {
        TGameVehicle* v = TGameVehicle::From(m->aGameVehicle[i]);
        if (v->GetNode() && v->GetNode()->IsVisible())
            v->OnVisible(1);
    }
    for (int i = 0; i < m->aGameVehicleExtension.count; ++i)
    {
        TGameVehicleExtension* e = TGameVehicleExtension::From(m->aGameVehicleExtension[i]);
        if (e->GetNode() && e->GetNode()->IsVisible())
            e->OnVisible(1);
    }
}

void SpawnDirtClod(TGameSettings* settings, const TMatrix& matrix, int left)
{
    if (!settings)
        return;
    TProp* prop = nullptr;
    for (TProp* candidate : settings->aPlowEffect)
        if (!candidate || !candidate->pNode || !candidate->pNode->IsVisible())
        {
            prop = candidate;
            break;
        }
    if (!prop || !prop->pNode)
        return;
    prop->pNode->SetVisible(1, 0);
    prop->Activate(1);
    const TVector x = matrix.GetRow(0);
    const TVector y = matrix.GetRow(1);
    const TVector z = matrix.GetRow(2);
    const float side = left ? 0.3f : -0.3f;
    TMatrix placed = matrix;
    placed.m[3][0] += z.x + 0.3f * y.x + side * x.x;
    placed.m[3][1] += z.y + 0.3f * y.y + side * x.y;
    placed.m[3][2] += z.z + 0.3f * y.z + side * x.z;
    prop->pNode->SetWorldMatrix(placed, TName());
    static const TName kLeft = TName::FromText("dirt01_move_left");
    static const TName kRight = TName::FromText("dirt01_move_right");
    __SetPropAnimation(prop, left ? kLeft : kRight, 0.0f, 1);
}
