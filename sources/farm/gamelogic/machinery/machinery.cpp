// The machines as the game core reaches them: the game frame's and the game logic manager's seams
// of the machinery, installed when the program starts; the active lists of vehicles and implements
// rebuilt at every cluster load; and the main-thread listener that hands trigger events to the
// fork lifters.
#include "farm/gamelogic/machinery/machinery.h"

#include "engine/render/prop.h"
#include "farm/gamelogic/driveseam.h"
#include "farm/gamelogic/frameseams.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gameseams.h"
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
TGameVehicle* Vehicle(void* v)
{
    return TGameVehicle::From(v);
}

TGameVehicleExtension* Extension(void* e)
{
    return TGameVehicleExtension::From(e);
}

class TMachineFrameSeam : public TFrameMachinerySeam
{
public:
    void* ActiveNext(int list, void* item) override
    {
        if (list == kActiveVehicles)
            return item ? Vehicle(item)->pNext : nullptr;
        if (list == kActiveExtensions)
            return item ? Extension(item)->pNext : nullptr;
        if (list == kActiveConnectors)
            return item ? static_cast<TVehicleConnector*>(item)->pNext : nullptr;
        if (list == kActiveAttachments)
            return item ? static_cast<TExtensionAttachment*>(item)->pNext : nullptr;
        if (list == kActiveMachineActions)
            return item ? static_cast<TMachineAction*>(item)->pNext : nullptr;
        return TFrameMachinerySeam::ActiveNext(list, item);
    }
    void Activate(void* vehicle, int flag) override { Vehicle(vehicle)->Activate(flag); }
    int Deactivate(void* vehicle, int flag) override
    {
        Vehicle(vehicle)->Deactivate();
        return 0;
    }
    void Update(void* vehicle, float dt, int flag) override { Vehicle(vehicle)->Update(dt, flag); }
    // The vehicle's own update already ran its common part this frame: a second run would wash,
    // turn the beacons and count the appearance frames twice.
    void UpdateIdle(void* vehicle, float dt) override {}
    void MachinerySystemUpdate(float dt) override
    {
        MachinerySystem.UpdateRefresh();
        __ThrowQueuedDirtClods();
    }
    void MachinerySystemResetAll() override { MachinerySystem.ReleaseAll(); }
    void CreateStartMachinery(void* preset) override
    {
        MachinerySystem.CreateStartMachine(static_cast<TCreateMachinery*>(preset));
    }
    void OnInput(void* vehicle, float dt) override { Vehicle(vehicle)->OnInput(dt); }
    void SetHandbrake(void* vehicle, int flag) override { Vehicle(vehicle)->SetHandbrake(flag); }
    void ReleaseControls(void* vehicle) override { gDriveModelSeam->ReleaseControls(Vehicle(vehicle)->pVehicle); }
    void UpdateAppearance(void* extension) override { Extension(extension)->UpdateAppearance(); }
    TSyncObject* GetSyncObject(void* vehicle) override { return Vehicle(vehicle)->GetSyncObject(); }
    void* ProxyVehicle(void* proxy) override { return proxy ? TGameVehicleProxy::OfRecord(proxy)->pVehicle : nullptr; }
    void* ExtensionProxyVehicle(void* proxy) override
    {
        return proxy ? TGameVehicleExtensionProxy::OfRecord(proxy)->pVehicleExtension : nullptr;
    }
    // The prop is made now (not left to its imposter): its vehicle is bound as it is shown.
    void ProxyActivateProp(void* proxy) override
    {
        TGameVehicleProxy* p = proxy ? TGameVehicleProxy::OfRecord(proxy) : nullptr;
        if (p && p->pProp)
            p->pProp->Activate(2);
    }
    TNode* GetNode(void* vehicle) override { return Vehicle(vehicle)->GetNode(); }
    TVector GetPosition(void* vehicle) override { return Vehicle(vehicle)->GetPosition(); }
    TVector GetVelocity(void* vehicle) override { return Vehicle(vehicle)->Velocity; }
    TMatrix GetBodyWorld(void* vehicle) override
    {
        TGameVehicle* v = Vehicle(vehicle);
        return v->pBody && v->pBody->pNode ? v->pBody->pNode->GetWorldMatrix() : TMatrix::cIdentity;
    }
    TVector GetWheelPosition(void* vehicle, int wheel) override
    {
        TGameVehicle* v = Vehicle(vehicle);
        TDynamicsBody* body = wheel >= 0 && wheel < kVehicleWheels ? v->aWheelBody[wheel] : nullptr;
        return body && body->pNode ? body->pNode->GetWorldMatrix().GetTranslation() : v->GetPosition();
    }
    void ExtensionUpdate(void* extension, float dt) override { Extension(extension)->Update(dt); }
    int ConnectorIsVisibleActive(void* connector) override
    {
        TNode* n = static_cast<TVehicleConnector*>(connector)->pNode;
        return n && n->IsVisible();
    }
    void ConnectorUpdate(void* connector, float dt) override { static_cast<TVehicleConnector*>(connector)->Update(dt); }
    void ConnectorRender(void* connector) override { static_cast<TVehicleConnector*>(connector)->DrawDebugText(); }
    void AttachmentUpdate(void* attachment, float dt) override
    {
        static_cast<TExtensionAttachment*>(attachment)->Update(dt);
    }
    void MachineActionUpdate(void* action, float dt) override { static_cast<TMachineAction*>(action)->Update(dt); }
    void InteractionExecute(void* interaction) override
    {
        gCouplingPick.Execute(static_cast<TVehicleInteraction*>(interaction));
    }
    // The coupling icons, while the local player is on foot.
    void InteractionRender(void* interaction) override
    {
        if (gGameLogicManager && gGameLogicManager->pPlayer && !gGameLogicManager->pVehicle)
            gCouplingPick.Render(static_cast<TVehicleInteraction*>(interaction));
    }
};


class TMachineGameSeam : public TMachinerySeam
{
public:
    void OnClusterLoad() override { __MachineryClusterLoad(); }
    void BuildActiveLists(TGameLogicManager* manager) override { __BuildMachineLists(manager); }
    // A new level: no pick and no parts of a pending coupling (the images stay).
    void ResetInteraction() override
    {
        gCouplingPick.Clear();
        gCouplingPick.hoverCode = 0;
        gCouplingPick.pendingConnector = nullptr;
        gCouplingPick.pendingAttachment = nullptr;
        gCouplingPick.pendingHitch = nullptr;
        gCouplingPick.pendingHook = nullptr;
    }
};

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

TMachineFrameSeam sFrameSeam;
TMachineGameSeam sGameSeam;
TMachineRecordsSeam sMachineRecords;

struct TInstall
{
    TInstall()
    {
        // The classes of the records the game logic manager holds for the machines.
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
        __InstallMachinerySeams();
        __InstallTutorialMachines();
    }
} sInstall;
}  // namespace

void __InstallMachinerySeams()
{
    gFrameSeams.machinery = &sFrameSeam;
    gGameSeams.machinery = &sGameSeam;
    gCouplingSeam = &sMachineRecords;
    __InstallMachinerySave();
}

TDynamicsMethods* __ForkTriggerListener()
{
    return &sForkTriggers;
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

void __BuildMachineLists(TGameLogicManager* m)
{
    // Run-time links and lookups of the loaded records mean nothing yet.
    for (int i = 0; i < m->aGameVehicle.count; ++i)
    {
        TGameVehicle* v = Vehicle(m->aGameVehicle[i]);
        v->pPrev = v->pNext = nullptr;
        v->CurrentField = nullptr;
        v->CurrentLand = nullptr;
    }
    for (int i = 0; i < m->aGameVehicleExtension.count; ++i)
    {
        TGameVehicleExtension* e = Extension(m->aGameVehicleExtension[i]);
        e->pPrev = e->pNext = nullptr;
        e->pTowingVehicle = nullptr;
    }
    m->aActive[kActiveVehicles] = {nullptr, nullptr};
    m->aActive[kActiveExtensions] = {nullptr, nullptr};
    for (int i = 0; i < m->aGameVehicle.count; ++i)
    {
        TGameVehicle* v = Vehicle(m->aGameVehicle[i]);
        if (v->GetNode() && v->GetNode()->IsVisible())
            v->OnVisible(1);
    }
    for (int i = 0; i < m->aGameVehicleExtension.count; ++i)
    {
        TGameVehicleExtension* e = Extension(m->aGameVehicleExtension[i]);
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
