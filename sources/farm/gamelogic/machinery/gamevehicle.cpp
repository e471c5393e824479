// Game vehicles: the record, its class, and the operations that put a vehicle into a defined
// state (shop item, reset, activation, placement, appearance, the active list).
#include "farm/gamelogic/machinery/gamevehicle.h"

#include <cstring>

#include "core/system/log.h"
#include "engine/render/mesh.h"
#include "engine/render/prop.h"
#include "engine/render/skeleton.h"
#include "farm/gamelogic/audio/soundplayer.h"
#include "farm/gamelogic/gameframe.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamerecords.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/machinery/proxy.h"
#include "farm/gamelogic/syncobject.h"
#include "ogame/particles/particles.h"
#include "farm/gamelogic/vehicle2.h"

float TGameVehicle::ResetHoldTime = 0.0f;
float TGameVehicle::ResetCooldown = 0.0f;

const float kCruiseSpeeds[4] = {0.0f, 5.0f, 10.0f, 15.0f};

namespace
{
enum
{
    kClassNode = 18,
    kClassInputAction = 23,
    kClassProp = 32,
    kClassMesh = 43,
    kClassSkeleton = 53,
    kClassDynamicsBody = 80,
    // Track decals belong to a system whose class is not registered yet: their references are
    // declared as references to any class.
    kClassTrackDecal = 0,
    kClassOrbitCamera = 136,
    kClassVehicleProxy = 138,
    kClassVehicle2 = 142,
    kClassVehicleConnector = 148,
    kClassMachineAction = 155,
};

// Constructing the one static object of this type registers the vehicle's references. For the
// arrays that store a count first, the offset is moved on by 4 so that it points at the first
// reference and not at the count.
struct TVehicleMembers
{
    TVehicleMembers()
    {
        TClassInfo* info = TGameVehicle::GetClassInfo();
        auto add = [info](size_t offset, int target, int count, const char* name) {
            info->AddMember(kClusterMemberReference, uint32_t(offset), uint32_t(target), uint32_t(count), name);
        };
        // Fixed-capacity arrays: the references follow the count.
        add(ONDA_RECORD_OFFSET(TGameVehicle, node) + 4, kClassNode, 1, "TNodeObject::pNode");
        add(ONDA_RECORD_OFFSET(TGameVehicle, pBody), kClassDynamicsBody, 1, "pBody");
        add(ONDA_RECORD_OFFSET(TGameVehicle, pVehicle), kClassVehicle2, 1, "pVehicle");
        add(ONDA_RECORD_OFFSET(TGameVehicle, aCamera), kClassOrbitCamera, kVehicleCameras, "aCamera");
        add(ONDA_RECORD_OFFSET(TGameVehicle, pSkeleton), kClassSkeleton, 1, "pSkeleton");
        add(ONDA_RECORD_OFFSET(TGameVehicle, aInputAction), kClassInputAction, kVehicleInputActions, "aInputAction");
        add(ONDA_RECORD_OFFSET(TGameVehicle, aPaintMesh) + 4, kClassMesh, 8, "aPaintMesh");
        add(ONDA_RECORD_OFFSET(TGameVehicle, aDoubleTireProp), kClassProp, 4, "aDoubleTireProp");
        add(ONDA_RECORD_OFFSET(TGameVehicle, pDriver), kClassProp, 1, "pDriver");
        add(ONDA_RECORD_OFFSET(TGameVehicle, pAIDriver), kClassProp, 1, "pAIDriver");
        add(ONDA_RECORD_OFFSET(TGameVehicle, aTrackDecal), kClassTrackDecal, kVehicleWheels, "aTrackDecal");
        add(ONDA_RECORD_OFFSET(TGameVehicle, aWheelBody), kClassDynamicsBody, kVehicleWheels, "aWheelBody");
        add(ONDA_RECORD_OFFSET(TGameVehicle, aParticleEffect) + 4, kClassParticleNodeSystem, kVehicleParticleEffects,
            "aParticleEffect");
        add(ONDA_RECORD_OFFSET(TGameVehicle, aParticleEffectEngine) + 4, kClassParticleNodeSystem,
            kVehicleParticleEffects, "aParticleEffectEngine");
        add(ONDA_RECORD_OFFSET(TGameVehicle, aLightNode), kClassNode, kVehicleLightNodes, "aLightNode");
        add(ONDA_RECORD_OFFSET(TGameVehicle, pProxy), kClassVehicleProxy, 1, "pProxy");
        add(ONDA_RECORD_OFFSET(TGameVehicle, pMPTagNode), kClassNode, 1, "pMPTagNode");
        add(ONDA_RECORD_OFFSET(TGameVehicle, pShowRoomNode), kClassNode, 1, "pShowRoomNode");
        add(ONDA_RECORD_OFFSET(TGameVehicle, aVehicleConnector) + 4, kClassVehicleConnector, kVehicleConnectors,
            "aVehicleConnector");
        add(ONDA_RECORD_OFFSET(TGameVehicle, aMachineAction) + 4, kClassMachineAction, kMachineActions,
            "aMachineAction");
    }
} sVehicleMembers;

const TName kVehicleClass = TName::FromText("TGameVehicle");
const TName kPropClass = TName::FromText("TProp");

void ShowProp(TProp* prop, int show)
{
    if (prop && prop->pNode)
        prop->pNode->SetVisible(show ? 1 : 0, 0);
}

void UpdatePoseTwice(TSkeleton* skeleton)
{
    if (!skeleton)
        return;
    skeleton->UpdatePose();
    skeleton->UpdatePose();
}
}  // namespace

// ---------------------------------------------------------------------------
// Shared helpers

float TInterpolatedFloat::Get(float now) const
{
    // A span of 0.0001 s or less yields the start value, which avoids a division by zero.
    // Otherwise the value runs on past the end for a while: from 0 to 10 over 1.0 to 1.5 s gives 5
    // at 1.25 s and 20 at 2.0 s, but never more than 30, since the factor stops at 3.
    float span = t1 - t0;
    float f = 0.0f;
    if (span > 0.0001f)
    {
        f = (now - t0) / span;
        f = f < -2.0f ? -2.0f : f > 3.0f ? 3.0f : f;
    }
    return from + (to - from) * f;
}

void TInterpolatedFloat::Set(float value, float period, float now)
{
    // The new ramp starts at the value reached now, so there is no jump. Get must run before the
    // other fields change, because it still needs the old ramp.
    from = Get(now);
    to = value;
    t0 = now;
    t1 = now + period;
}

TGameSettings* __LevelSettings()
{
    return gGameLogicManager ? gGameLogicManager->GetSettings() : nullptr;
}

void __MoveMachine(TNode* root, TDynamicsBody* body, const TMatrix& target, uint32_t flags)
{
    // A machine without a root, a body or a body node stays where it is, and the caller is not
    // told.
    if (!root || !body || !body->pNode || !gNxDynamicsManager)
        return;
    // The body's present pose and its target together describe the move, which is applied to the
    // whole tree under the root.
    gNxDynamicsManager->TransformNode(root, body->pNode->GetWorldMatrix(), target, flags);
}

// The option loop of a shop item over a machine's colours and actions (vehicles and implements):
// a selected colour option sets the four colours; any other selected option enables its action's
// option bit and switches the action on, an unselected one switches it off. True when a colour was set.
bool __ApplyShopOptions(const TMachineShopItem& item, TColor colors[4], TMachineAction* const* actions, int actionCount)
{
    bool colored = false;
    for (int i = 0; i < item.GetUsedOptions(); ++i)
    {
        const TMachineShopOption& o = item.options[i];
        if (o.kind == kShopOptionColor)
        {
            // An unselected colour option changes nothing. If several are selected, the last one
            // in the list wins.
            if (o.selected)
            {
                __UnpackColors(o.colors, colors);
                colored = true;
            }
            continue;
        }
        for (int a = 0; a < actionCount; ++a)
        {
            TMachineAction* action = actions[a];
            if (!action || action->name != o.action)
                continue;
            // The option bit is set before Control runs. An unselected option leaves the bit as it
            // was and only switches the action off.
            if (o.selected)
                action->flags |= kActionOptionEnabled;
            action->Control(o.selected ? 1 : 0, 2, nullptr, 0);
            // Only the first action with the option's name is handled; a later one of the same
            // name is not reached.
            break;
        }
    }
    return colored;
}

// ---------------------------------------------------------------------------
// Record

TGameVehicle::TGameVehicle()
    : pBody(nullptr), pVehicle(nullptr), aCamera(), pSkeleton(nullptr), aInputAction(), aPaintMesh(),
      aDoubleTireProp(), pDriver(nullptr), pAIDriver(nullptr), aWheelBody(), aParticleEffect(),
      aParticleEffectEngine(), aLightNode(), pProxy(nullptr), pMPTagNode(nullptr), pShowRoomNode(nullptr),
      aVehicleConnector(), aMachineAction(), SlotIndex(-1), PaintVariant(0), Flags(0), TyreClass(0), StateSave(),
      CameraIndex(-1), InputState(), BodyOffset(TMatrix::cIdentity), aSteeringJoint{-1, -1, -1}, SteerInterp(),
      SteerLimitInterp(), aRotatingJoint{-1, -1, -1, -1}, aRotatingSpeed(), aRotatingAngle(), CruiseLevel(0),
      MaxSpeedField(50.0f), MaxSpeedRoad(50.0f), MaxSpeedReverse(15.0f), Power(100.0f), Active(1), Washing(0),
      aTrackDecal(), aWheelSurfacePrev(), aWheelSurface{kSurfaceNoContact, kSurfaceNoContact, kSurfaceNoContact,
                                                         kSurfaceNoContact},
      aWheelDirt(), LightMode(0), vehicledirt(0.0f), Fuel(100.0f), FuelCapacity(503.0f), Velocity(0, 0, 0, 0),
      AppearanceFrames(0), VehicleColor{TColor::cWhite, TColor::cWhite, TColor::cWhite, TColor::cWhite}, ShopItem(),
      LandTimer(0.0f), LandTimer2(0.0f), CurrentField(nullptr), LastPosition(0, 0, 0, 1), DriveDistance(0.0f),
      CoupledDistance(0.0f), DriveTime(0.0f), CleanDistance(0.0f), CurrentLand(nullptr), FineTimer(0.0f),
      pPrev(nullptr), pNext(nullptr), reserved()
{
    node.className = kVehicleClass;
}

TClassInfo* TGameVehicle::GetClassInfo()
{
    return __DefineGameRecordClass<kGameVehicleClassId>(GetPrototype());
}

// ---------------------------------------------------------------------------
// Queries

bool TGameVehicle::IsLocallyDriven() const
{
    // This compares addresses only, so it asks whether this very record is the manager's current
    // vehicle.
    return gGameLogicManager && static_cast<const void*>(gGameLogicManager->pVehicle) == this;
}

TSyncObject* TGameVehicle::GetSyncObject() const
{
    return pProxy;
}

bool TGameVehicle::IsControlledLocally() const
{
    // Outside a multiplayer session every vehicle counts as local. Within one, the proxy must name
    // the local player as its controller, and a vehicle without a proxy counts as not local.
    if (!gSession->IsActive())
        return true;
    TSyncObject* sync = GetSyncObject();
    return sync && sync->controlPlayerId == gSession->GetLocalPlayerId();
}

float TGameVehicle::GetSpeed() const
{
    return TVector(Velocity.x, Velocity.y, Velocity.z, 0.0f).Length();
}

TVector TGameVehicle::GetPosition() const
{
    return __MachinePosition(GetNode(), pBody);
}

TVector __MachinePosition(const TNode* root, const TDynamicsBody* body)
{
    // Where the machine is: its main body's node. A machine's root only moves with it when the
    // root carries the body; a machine in a slot keeps its root at the slot's node.
    if (body && body->pNode)
        return body->pNode->GetWorldMatrix().GetTranslation();
    return root ? root->GetWorldMatrix().GetTranslation() : TVector::cZero;
}

// This is the inverse of the step in Teleport, where the body's pose is BodyOffset times the
// root's. With an offset of 1 up and a body at (10, 1, 5), the root comes out at (10, 0, 5). The
// offset may hold rotation and translation but no scale, as the inverse used is the orthonormal
// one.
TMatrix __RootOfBody(const TMatrix& bodyOffset, const TDynamicsBody* body)
{
    TMatrix inverse;
    inverse.SetInverseOrthonormal(bodyOffset);
    TMatrix root;
    root.SetProduct(inverse, body && body->pNode ? body->pNode->GetWorldMatrix() : TMatrix::cIdentity);
    return root;
}

TMatrix TGameVehicle::GetRootMatrix() const
{
    return __RootOfBody(BodyOffset, pBody);
}

TName TGameVehicle::GetLocaName() const
{
    return ShopItem.GetLocaName();
}

TGameVehicleExtension* TGameVehicle::GetCoupledExtension(int connector)
{
    // Only the upper end is tested, so the index must be 0 or more. Null also comes back for an
    // attachment that is present but not yet in the coupled state.
    if (connector >= aVehicleConnector.count || !aVehicleConnector[connector])
        return nullptr;
    TExtensionAttachment* a = aVehicleConnector[connector]->pExtAttachment;
    if (!a || a->Status != kAttachmentCoupled)
        return nullptr;
    return a->pExtension;
}

void TGameVehicle::GetInfo(TMachineInfo* out)
{
    out->value[0] = SlotIndex;
    out->value[1] = 1;
    // Only connector 0 is asked; an implement on another connector does not show up here.
    out->value[2] = GetCoupledExtension(0) ? 1 : 0;
    out->value[3] = 1;
    out->value[4] = 0;
    out->value[5] = 0;
}

// ---------------------------------------------------------------------------
// Figures, lights and the parking brake

void TGameVehicle::SetHandbrake(int on)
{
    if (pVehicle)
        pVehicle->SetHandbrake(on);
}

void TGameVehicle::ShowDriver(int show)
{
    if (!show)
    {
        ShowProp(pDriver, 0);
        ShowProp(pAIDriver, 0);
        return;
    }
    // At most one of the two figures is visible. The choice is made at the moment of the call, so
    // a change of the worker flag shows only after ShowDriver is called again.
    const int worker = (Flags & kVehicleWorkerDrives) != 0;
    ShowProp(pDriver, !worker);
    ShowProp(pAIDriver, worker);
}

void TGameVehicle::SetLightVisible(int index, int on)
{
    if (index >= 0 && index < kVehicleLightNodes && aLightNode[index])
        aLightNode[index]->SetVisible(on ? 1 : 0, 0);
}

void TGameVehicle::HideLights()
{
    for (int i = 0; i < kVehicleLightNodes; ++i)
        SetLightVisible(i, 0);
}

void TGameVehicle::_SetPropsInUse(int inUse)
{
    __ForEachObjectBelow(GetNode(), [inUse](TNodeObject* o) {
        // The class name is compared before the cast because the walk meets node objects of many
        // classes, and only a TProp has the flags changed below.
        if (o->GetClassName() != kPropClass)
            return;
        TProp* prop = static_cast<TProp*>(o);
        prop->flags = inUse ? (prop->flags | kPropProtected) : (prop->flags & ~uint32_t(kPropProtected));
    });
}

namespace
{
void SwitchParticles(TParticleNodeSystem* system, int on)
{
    if (!system)
        return;
    if (on)
        system->Start();
    else
        system->Stop(0);
}
}  // namespace

void TGameVehicle::_SetParticles(int on, int engineOnly)
{
    for (int i = 0; i < aParticleEffectEngine.count; ++i)
        SwitchParticles(aParticleEffectEngine[i], on);
    // With engineOnly the other effects keep their present state, whether the engine effects are
    // being started or stopped.
    if (engineOnly)
        return;
    for (int i = 0; i < aParticleEffect.count; ++i)
        SwitchParticles(aParticleEffect[i], on);
}

void TGameVehicle::DisconnectAll(int immediate)
{
    for (int i = 0; i < aVehicleConnector.count; ++i)
        if (aVehicleConnector[i])
            aVehicleConnector[i]->Disconnect(immediate);
}

// ---------------------------------------------------------------------------
// Shop item and state

void TGameVehicle::SetShopItem(const TMachineShopItem& item)
{
    // The item is stored first because ApplyShopItem reads it from the record and not from the
    // parameter.
    ShopItem = item;
    Power = item.power;
    // A strength of 0 means the item sets none, and the connectors keep what they have.
    if (item.hydraulicsStrength != 0.0f)
        for (int i = 0; i < aVehicleConnector.count; ++i)
            if (aVehicleConnector[i])
                aVehicleConnector[i]->SetHydraulicsStrength(item.hydraulicsStrength);
    // The reset has to come before the item is applied, as it resets the machine actions that the
    // item's selected options then switch on.
    ResetState();
    ApplyShopItem();
}

void TGameVehicle::ApplyShopItem()
{
    MaxSpeedReverse = ShopItem.reverseSpeed;
    // The limits lie above the item's figures: a road speed of 40 allows 60, and a field speed of
    // 20 allows 22. The reverse speed is taken as it is.
    MaxSpeedRoad = ShopItem.roadSpeed * 1.5f;
    MaxSpeedField = ShopItem.fieldSpeed * 1.1f;
    PaintVariant = ShopItem.paintVariant;
    if (__ApplyShopOptions(ShopItem, VehicleColor, aMachineAction.GetData(), aMachineAction.count))
        RefreshAppearance();
}

void TGameVehicle::ResetState()
{
    // Deactivate returns early while a worker drives, but the rest of the reset still takes place.
    Deactivate();
    CurrentField = nullptr;
    vehicledirt = 0.0f;
    for (float& d : aWheelDirt)
        d = 0.0f;
    if (pVehicle)
    {
        pVehicle->steerAngle = 0.0f;
        pVehicle->inputFlags = 0;
    }
    // The count is held between 0 and the array's capacity, so the reset cannot run past the
    // stored actions.
    __ResetMachineActions(aMachineAction.GetData(), std::clamp(aMachineAction.count, 0, int(kMachineActions)));
    for (int i = 0; i < aVehicleConnector.count; ++i)
        if (aVehicleConnector[i])
            aVehicleConnector[i]->Reset();
    AppearanceFrames = 5;
    // Painting comes after the dirt has been cleared, so the meshes show the clean state at once.
    UpdateAppearance();
}

void TGameVehicle::SetActive(int on)
{
    Active = on ? 1 : 0;
    if (GetNode())
        GetNode()->SetVisible(Active, 0);
    // The engine effects stop in both directions. Switching the vehicle on does not start them;
    // Activate does that afterwards.
    for (int i = 0; i < aParticleEffectEngine.count; ++i)
        SwitchParticles(aParticleEffectEngine[i], 0);
    if (!Active)
    {
        // A hidden vehicle must not keep an implement coupled, so its connectors let go at once,
        // and painting is skipped.
        DisconnectAll(1);
        return;
    }
    AppearanceFrames = 5;
    UpdateAppearance();
}

void TGameVehicle::Activate(int inUse)
{
    CurrentLand = nullptr;
    LandTimer = 0.0f;
    LandTimer2 = 0.0f;
    if (pSkeleton && pSkeleton->pSkeletonData)
        pSkeleton->pSkeletonData->Load();
    if (!Active)
        SetActive(1);
    SelectCamera(CameraIndex);
    SetHandbrake(0);
    const int use = inUse ? 1 : 0;
    // Both sides are reduced to 0 or 1 before they are compared, since inUse may be any nonzero
    // value. The walk over the tree runs only when the state really changes.
    if (use != ((Flags & kVehiclePropsInUse) ? 1 : 0))
    {
        Flags = use ? (Flags | kVehiclePropsInUse) : (Flags & ~uint32_t(kVehiclePropsInUse));
        _SetPropsInUse(use);
    }
    // This must follow SetActive, which would stop the engine effects again.
    _SetParticles(1, 0);
    AppearanceFrames = 5;
    UpdateAppearance();
    Flags &= ~uint32_t(kVehicleActivationBits);
    // The message appears only for an empty tank when the vehicle is activated with inUse 0, no
    // worker drives it and the flag is not already set.
    if (Fuel == 0.0f && !(Flags & (kVehiclePropsInUse | kVehicleWorkerDrives | kVehicleOutOfFuelSaid)))
    {
        Flags |= kVehicleOutOfFuelSaid;
        if (gGameLogicManager)
            gGameLogicManager->status.AddLogMessage(TName("VehicleIsOutOfFuel"), TName(), 0, 0);
    }
    gSoundPlayer->AddVehicle(this);
}

void TGameVehicle::Deactivate()
{
    // A vehicle driven by a worker keeps running: its lights, effects, sound and controls stay
    // untouched.
    if (Flags & kVehicleWorkerDrives)
        return;
    if (pVehicle)
        pVehicle->ReleaseControls();
    Flags &= ~uint32_t(kVehiclePropsInUse);
    _SetPropsInUse(0);
    LightMode = 0;
    if (pVehicle)
        pVehicle->reverse = 0;
    CruiseLevel = 0;
    HideLights();
    _SetParticles(0, 0);
    SetHandbrake(1);
    ShowDriver(0);
    gSoundPlayer->RemoveVehicle(this);
    // Being assigned is a separate flag from driving. A vehicle that is assigned but not driven
    // gets this far and is handed back after it has been parked and silenced.
    if (Flags & kVehicleWorkerAssigned)
        gGamePlay->ReleaseWorkerVehicle(this);
}

// ---------------------------------------------------------------------------
// Placement

void TGameVehicle::_MoveBody(const TMatrix& target, uint32_t flags, int dynamic)
{
    UpdatePoseTwice(pSkeleton);
    // The old state is copied because SetActive overwrites Active. An inactive vehicle is shown
    // just for the move and hidden again at the end, which also disconnects its connectors at
    // once.
    const int wasActive = Active;
    if (!wasActive)
        SetActive(1);
    __MoveMachine(GetNode(), pBody, target, flags);
    if (pBody)
    {
        // The body becomes dynamic only after it has reached its new place, and it is then woken.
        // With dynamic 0 it stays kinematic and is not woken.
        pBody->SetDynamic(dynamic);
        if (dynamic)
            pBody->WakeUp(2.0f);
    }
    if (!wasActive)
        SetActive(0);
}

void TGameVehicle::Teleport(const TMatrix& matrix, int moveOnly, int keepKinematic)
{
    // The matrix passed in is the pose wanted for the root, but _MoveBody aims the body, so the
    // offset is applied first. With an offset of 1 up, a root at (10, 0, 5) puts the body at (10,
    // 1, 5).
    TMatrix target;
    target.SetProduct(BodyOffset, matrix);
    _MoveBody(target, moveOnly ? 5u : 3u, keepKinematic ? 0 : 1);
}

void TGameVehicle::_PlaceUpright()
{
    // Starting from the identity drops tilt and heading alike; only the position is carried over.
    TMatrix upright = TMatrix::cIdentity;
    if (pBody && pBody->pNode)
        upright.SetTranslation(pBody->pNode->GetWorldMatrix().GetTranslation());
    TMatrix target;
    target.SetProduct(BodyOffset, upright);
    _MoveBody(target, 5u, 1);
    // The saved state is restored after the move, so it applies to the tree at its new place.
    StateSave.Restore(GetNode(), -1);
}

// ---------------------------------------------------------------------------
// Appearance

void TGameVehicle::UpdateAppearance()
{
    // Each step of the paint variant adds 225/2048, about 0.11: variant 2 gives about 0.22.
    const float variant = float(PaintVariant) * 225.0f / 2048.0f;
    for (int i = 0; i < aPaintMesh.count; ++i)
        __PaintMesh(aPaintMesh[i], vehicledirt, variant, VehicleColor);
    // Wheels show dirt through alpha, which never falls below 0.1 for dirt of 0 or more: dirt 0.5
    // gives 0.55 and dirt 1 gives 1. They take the fourth vehicle colour.
    const float alpha = vehicledirt * 0.9f + 0.1f;
    for (TDynamicsBody* wheel : aWheelBody)
        if (wheel)
            __PaintWheelMeshes(wheel->pNode, VehicleColor[3], alpha);
    for (TProp* prop : aDoubleTireProp)
        if (prop)
        {
            __PaintWheelMeshes(prop->pNode, VehicleColor[3], alpha);
            // The prop's data may have a node of its own. It is painted only if it differs from
            // the prop's node, so the same meshes are not painted twice.
            if (prop->pPropData && prop->pPropData->pNode != prop->pNode)
                __PaintWheelMeshes(prop->pPropData->pNode, VehicleColor[3], alpha);
        }
}

void TGameVehicle::RefreshAppearance()
{
    AppearanceFrames = 5;
    UpdateAppearance();
}

// ---------------------------------------------------------------------------
// The active list

void TGameVehicle::OnVisible(int visible)
{
    // Without the manager there is no list to keep, and the connectors are left alone too.
    if (!gGameLogicManager)
        return;
    auto& list = gGameLogicManager->active.vehicles;
    if (visible)
    {
        __LinkActive(list, this);
        return;
    }
    // The vehicle leaves the list before its connectors let go, so it is no longer listed while
    // they disconnect.
    __UnlinkActive(list, this);
    DisconnectAll(1);
}
