// Implements: the record, its class, its states, its frame update, the worker slots, and the
// paint of machine meshes that vehicles and implements share.
#include "farm/gamelogic/machinery/extension.h"

#include "engine/render/mesh.h"
#include "engine/render/prop.h"
#include "engine/render/skeleton.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamerecords.h"
#include "farm/gamelogic/machinery/forklifter.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/machinery/proxy.h"

// SetShopItem hands over VehicleColor as a writable array and takes a true result as the sign that
// the machine must be painted again.
bool __ApplyShopOptions(const TMachineShopItem& item, TColor colors[4], TMachineAction* const* actions, int actionCount);

namespace
{
// Class ids that the member table below gives as the target of each reference. A reference field
// added to the record needs its id here and an entry in that table.
enum
{
    kClassNode = 18,
    kClassMesh = 43,
    kClassSkeleton = 53,
    kClassDynamicsBody = 80,
    // Track decals belong to a system whose class is not registered yet: declared as any class.
    kClassTrackDecal = 0,
    kClassExtensionProxy = 140,
    kClassVehicleConnector = 148,
    kClassExtensionAttachment = 149,
    kClassMachineAction = 155,
    kClassForkLifter = 190,
};

// The one static instance registers the record's reference fields from its constructor, so the
// table is filled during static initialisation and needs no call from the game.
struct TExtensionMembers
{
    TExtensionMembers()
    {
        TClassInfo* info = TGameVehicleExtension::GetClassInfo();
        auto add = [info](size_t offset, int target, int count, const char* name) {
            info->AddMember(kClusterMemberReference, uint32_t(offset), uint32_t(target), uint32_t(count), name);
        };
        using T = TGameVehicleExtension;
        // The offset must land on the first pointer itself. Here and for the arrays that carry a
        // count it lies four bytes into the field; the plain arrays, such as aBody and aMesh, are
        // registered at their start.
        add(ONDA_RECORD_OFFSET(T, node) + 4, kClassNode, 1, "TNodeObject::pNode");
        add(ONDA_RECORD_OFFSET(T, pSkeleton), kClassSkeleton, 1, "pSkeleton");
        add(ONDA_RECORD_OFFSET(T, pBody), kClassDynamicsBody, 1, "pBody");
        add(ONDA_RECORD_OFFSET(T, aBody), kClassDynamicsBody, 12, "aBody");
        add(ONDA_RECORD_OFFSET(T, aMesh), kClassMesh, 12, "aMesh");
        add(ONDA_RECORD_OFFSET(T, aTrackDecal), kClassTrackDecal, 6, "aTrackDecal");
        add(ONDA_RECORD_OFFSET(T, aPaintMesh) + 4, kClassMesh, 2, "aPaintMesh");
        add(ONDA_RECORD_OFFSET(T, aPaintWheelNode), kClassNode, 4, "aPaintWheelNode");
        add(ONDA_RECORD_OFFSET(T, aLightNode), kClassNode, kExtensionLightGroups, "aLightNode");
        add(ONDA_RECORD_OFFSET(T, pProxy), kClassExtensionProxy, 1, "pProxy");
        add(ONDA_RECORD_OFFSET(T, pShowRoomNode), kClassNode, 1, "pShowRoomNode");
        add(ONDA_RECORD_OFFSET(T, aMachineAction) + 4, kClassMachineAction, kMachineActions, "aMachineAction");
        add(ONDA_RECORD_OFFSET(T, aExtensionAttachment) + 4, kClassExtensionAttachment, kExtensionAttachments,
            "aExtensionAttachment");
        add(ONDA_RECORD_OFFSET(T, aVehicleConnector) + 4, kClassVehicleConnector, kVehicleConnectors,
            "aVehicleConnector");
        add(ONDA_RECORD_OFFSET(T, pForkLifterControl), kClassForkLifter, 1, "pForkLifterControl");
        add(ONDA_RECORD_OFFSET(T, AI.aMachineAction), kClassMachineAction, kWorkerSlots, "AI.aMachineAction");
    }
} sExtensionMembers;

const TName kExtensionClass = TName::FromText("TGameVehicleExtension");
const TName kRenderObjectClass = TName::FromText("TRenderObject");
const TName kMeshType = TName::FromText("TMesh");
const TName kPropClass = TName::FromText("TProp");

void SetColorVector(TVector& v, const TColor& c, float alpha)
{
    v = TVector(c.r, c.g, c.b, alpha);
}

// Spreads the four colours over the shader vectors: colour 0 goes to vector 4, colours 1 to 3 go
// to vectors 0 to 2, and vector 3 carries dirt in x and the variant in y. The z and w of vector 3
// keep what they held.
void PaintSettings(TMeshSettings& s, float dirt, float variant, const TColor colors[4])
{
    SetColorVector(s.vector[4], colors[0], colors[0].a);
    // The index shifts down by one: colour 1 lands in vector 0 and colour 3 in vector 2, which
    // leaves vector 3 free for the dirt.
    for (int k = 1; k < 4; ++k)
        SetColorVector(s.vector[k - 1], colors[k], colors[k].a);
    s.vector[3].x = dirt;
    s.vector[3].y = variant;
}
}  // namespace

// ---------------------------------------------------------------------------
// Paint

void __PaintMesh(TMesh* mesh, float dirt, float variant, const TColor colors[4])
{
    if (!mesh)
        return;
    PaintSettings(mesh->settings, dirt, variant, colors);
    // Each detail level has settings of its own, so painting the mesh alone would leave the old
    // colours on its other levels. The loop is bounded by the array size as well as by the count,
    // and empty levels are skipped.
    for (int k = 0; k < mesh->lodCount && k < kMeshLodLevels; ++k)
        if (mesh->aMeshLod[k])
            PaintSettings(mesh->aMeshLod[k]->settings, dirt, variant, colors);
}

// Wheels take a single colour, with the caller's alpha in place of the colour's own, and vector 0
// is set to opaque white. The other vectors are left alone, so no dirt value is written here.
void __PaintWheelMeshes(TNode* root, const TColor& color, float alpha)
{
    __ForEachObjectBelow(root, [&](TNodeObject* o) {
        // The class name only proves a render object; the type name must also say mesh before the
        // cast to TMesh below is valid.
        if (o->GetClassName() != kRenderObjectClass || static_cast<TRenderObject*>(o)->typeName != kMeshType)
            return;
        TMeshSettings& s = static_cast<TMesh*>(o)->settings;
        SetColorVector(s.vector[4], color, alpha);
        SetColorVector(s.vector[0], TColor::cWhite, 1.0f);
    });
}

// ---------------------------------------------------------------------------
// Record

TGameVehicleExtension::TGameVehicleExtension()
    : pSkeleton(nullptr), pBody(nullptr), aBody(), aMesh(), aTrackDecal(), aPaintMesh(), aPaintWheelNode(),
      aLightNode(), pProxy(nullptr), pShowRoomNode(nullptr), aMachineAction(), aExtensionAttachment(),
      aVehicleConnector(), pForkLifterControl(nullptr), SlotIndex(-1), Flags(0), StateSave(),
      BodyOffset(TMatrix::cIdentity), dirt(0.0f), DirtParam1(0.2f), DirtParam2(0.0f), Active(1),
      Velocity(0, 0, 0, 0), pTowingVehicle(nullptr), ShopItem(),
      VehicleColor{TColor::cWhite, TColor::cWhite, TColor::cWhite, TColor::cWhite}, TowedTime(0.0f), Working(0), AI(),
      pPrev(nullptr), pNext(nullptr), reserved()
{
    node.className = kExtensionClass;
}

TClassInfo* TGameVehicleExtension::GetClassInfo()
{
    return __DefineGameRecordClass<kGameVehicleExtensionClassId>(GetPrototype());
}

TVector TGameVehicleExtension::GetPosition() const
{
    return __MachinePosition(GetNode(), pBody);
}

TSyncObject* TGameVehicleExtension::GetSyncObject() const
{
    return pProxy;
}

// ---------------------------------------------------------------------------
// State

void TGameVehicleExtension::SetShopItem(const TMachineShopItem& item)
{
    // The item is copied first because the options are applied from the stored copy. A hydraulics
    // strength of 0 means the item sets none, and otherwise only the first attachment receives it.
    ShopItem = item;
    if (item.hydraulicsStrength != 0.0f && aExtensionAttachment.count > 0 && aExtensionAttachment[0])
        aExtensionAttachment[0]->SetHydraulicsStrength(item.hydraulicsStrength);
    // The reset must come before the options: it resets the same machine actions that the options
    // are then applied to. It also paints with the colours held so far, so a second paint is
    // needed only when the options report a change.
    ResetState();
    if (__ApplyShopOptions(ShopItem, VehicleColor, aMachineAction.GetData(), aMachineAction.count))
        UpdateAppearance();
}

void TGameVehicleExtension::ResetState()
{
    dirt = 0.0f;
    // The helper gets a bare pointer and a count, so the count is clamped to the array's capacity
    // first.
    __ResetMachineActions(aMachineAction.GetData(), std::clamp(aMachineAction.count, 0, int(kMachineActions)));
    for (int i = 0; i < aVehicleConnector.count; ++i)
        if (aVehicleConnector[i])
            aVehicleConnector[i]->Reset();
    for (int i = 0; i < aExtensionAttachment.count; ++i)
        if (aExtensionAttachment[i])
            aExtensionAttachment[i]->Reset();
    UpdateAppearance();
}

// Frees both sides: the connectors, where something may hang on this implement, and the
// attachments, by which it hangs on another machine. The immediate flag reaches the connectors
// only.
void TGameVehicleExtension::DisconnectAll(int immediate)
{
    for (int i = 0; i < aVehicleConnector.count; ++i)
        if (aVehicleConnector[i])
            aVehicleConnector[i]->Disconnect(immediate);
    for (int i = 0; i < aExtensionAttachment.count; ++i)
        if (aExtensionAttachment[i])
            aExtensionAttachment[i]->Disconnect();
}

void TGameVehicleExtension::SetActive(int on)
{
    Active = on ? 1 : 0;
    if (GetNode())
        GetNode()->SetVisible(Active, 0);
    if (!Active)
    {
        // A hidden implement must not stay coupled, so it lets go of everything before the early
        // return. Pose and paint are refreshed only on the way back to active.
        DisconnectAll(1);
        return;
    }
    if (pSkeleton)
        pSkeleton->UpdatePose();
    UpdateAppearance();
}

// Places the implement at the matrix and settles its physics state. An inactive implement is
// activated on the way, so a caller can't use this to move one and keep it hidden.
void TGameVehicleExtension::Reset(const TMatrix& matrix, int moveOnly, int keepKinematic)
{
    if ((Flags & kExtensionPoseOnPlace) && pSkeleton)
    {
        pSkeleton->UpdatePose();
        pSkeleton->UpdatePose();
    }
    if (!Active)
        SetActive(1);
    TMatrix target;
    // The body offset is combined with the requested matrix before the move; with the default
    // identity offset the target is the matrix itself.
    target.SetProduct(BodyOffset, matrix);
    __MoveMachine(GetNode(), pBody, target, moveOnly ? 5u : 3u);
    if (!pBody)
        return;
    if (keepKinematic)
    {
        // Stays kinematic and is not woken, so the simulation does not move it from the place just
        // given. The caller has to make it dynamic later.
        pBody->SetDynamic(0);
        return;
    }
    pBody->SetDynamic(1);
    pBody->WakeUp(1.0f);
    pBody->WakeUp(2.0f);
}

// ---------------------------------------------------------------------------
// Appearance and lights

void TGameVehicleExtension::UpdateAppearance()
{
    for (int i = 0; i < aPaintMesh.count; ++i)
        __PaintMesh(aPaintMesh[i], dirt, 0.0f, VehicleColor);
    // The wheels carry dirt in the colour's alpha, from 0.1 when clean to 1.0 at full dirt; a dirt
    // of 0.5 gives 0.55. Wheels use colour 3 of the machine.
    const float alpha = dirt * 0.9f + 0.1f;
    for (TNode* wheel : aPaintWheelNode)
        if (wheel)
            __PaintWheelMeshes(wheel, VehicleColor[3], alpha);
}

void TGameVehicleExtension::SetLightGroup(int group, int on)
{
    // A group out of range or without a node is ignored, so callers can switch groups that this
    // model lacks.
    if (group >= 0 && group < kExtensionLightGroups && aLightNode[group])
        aLightNode[group]->SetVisible(on ? 1 : 0, 0);
}

void TGameVehicleExtension::ToggleLightGroup(int group)
{
    // The node's own visible flag is the only record of whether a group is lit, so the toggle
    // reads it back from there.
    if (group >= 0 && group < kExtensionLightGroups && aLightNode[group])
        SetLightGroup(group, (aLightNode[group]->flags & kNodeVisible) ? 0 : 1);
}

void TGameVehicleExtension::HideLights()
{
    for (int i = 0; i < kExtensionLightGroups; ++i)
        SetLightGroup(i, 0);
}

void TGameVehicleExtension::CopyLightsFrom(const TGameVehicle* vehicle)
{
    if (!vehicle)
        return;
    // A light node the vehicle lacks counts as off. The numbering differs between the two
    // machines: vehicle lights 0, 2, 3 and 5 drive groups 0, 2, 1 and 3.
    auto shown = [vehicle](int light) { return vehicle->aLightNode[light] && vehicle->aLightNode[light]->IsVisible(); };
    SetLightGroup(0, shown(0));
    SetLightGroup(2, shown(2));
    SetLightGroup(1, shown(3));
    SetLightGroup(3, shown(5));
}

TName TGameVehicleExtension::GetLocaName() const
{
    // The level's shop item whose model is the data pool of the implement's prop.
    const TPropDataPool* pool = nullptr;
    // Climbs from the implement's node towards the root until a prop with a data pool turns up; a
    // prop whose pool is null does not end the search.
    for (TNode* n = GetNode(); n && !pool; n = n->GetParent())
        if (TNodeObject* o = n->FindObject(kPropClass))
            pool = static_cast<TProp*>(o)->pPropDataPool;
    if (pool && gGameLogicManager)
        for (int i = 0; i < gGameLogicManager->aMachineShopItem.count; ++i)
        {
            auto* item = reinterpret_cast<const TMachineShopItem*>(gGameLogicManager->aMachineShopItem[i]);
            // The first item whose model name equals the pool's name wins. With no match, no prop
            // or no manager the generic name below is returned.
            if (item->model == pool->name)
                return item->GetLocaName();
        }
    return TName("Extension");
}

// ---------------------------------------------------------------------------
// The active list and the machine's information

void TGameVehicleExtension::OnVisible(int visible)
{
    if (!gGameLogicManager)
        return;
    auto& list = gGameLogicManager->active.extensions;
    if (visible)
    {
        __LinkActive(list, this);
        return;
    }
    // Leaving the active list also uncouples at once, so no machine stays joined to an implement
    // that is no longer listed.
    __UnlinkActive(list, this);
    DisconnectAll(1);
}

void TGameVehicleExtension::GetInfo(TMachineInfo* out)
{
    int coupled = 0;
    int shafts = 0;
    for (int i = 0; i < aExtensionAttachment.count; ++i)
        if (TExtensionAttachment* a = aExtensionAttachment[i])
        {
            coupled += a->Status == kAttachmentCoupled ? 1 : 0;
            shafts += a->IsShaftCoupled() ? 1 : 0;
        }
    out->value[0] = SlotIndex;
    out->value[1] = 1;
    out->value[2] = coupled;
    // Relies on the towing vehicle found by the last Update. With a worker at the wheel the two
    // values are fixed at 1 and 0; otherwise they tell whether the game has a current vehicle and
    // a player.
    if (pTowingVehicle && (pTowingVehicle->Flags & kVehicleWorkerDrives))
    {
        out->value[3] = 1;
        out->value[4] = 0;
    }
    else
    {
        out->value[3] = gGameLogicManager && gGameLogicManager->pVehicle ? 1 : 0;
        out->value[4] = gGameLogicManager && gGameLogicManager->pPlayer ? 1 : 0;
    }
    out->value[5] = shafts;
}

// ---------------------------------------------------------------------------
// Frame update and the worker slots

void TGameVehicleExtension::Update(float dt)
{
    // 1.
    for (int i = 0; i < aMachineAction.count; ++i)
        if (aMachineAction[i])
            aMachineAction[i]->OnInput();
    // 2.
    if (pForkLifterControl)
        pForkLifterControl->Update(dt);
    // 3. The towing vehicle, and whether a lowered tool works the ground.
    pTowingVehicle = nullptr;
    // Both results are worked out afresh each frame, so an implement uncoupled since the last
    // update loses its towing vehicle and stops working without further notice.
    Working = 0;
    for (int i = 0; i < aExtensionAttachment.count; ++i)
    {
        TExtensionAttachment* a = aExtensionAttachment[i];
        if (!a || a->Status != kAttachmentCoupled)
            continue;
        TVehicleConnector* c = a->pVehConnector;
        if (!c)
            continue;
        pTowingVehicle = c->pVehicle;
        // The first connector that holds the tool lowered settles both results and ends the
        // search. If none does, the vehicle of the last coupled attachment remains and Working
        // stays 0.
        if (c->HoldsLowered())
        {
            Working = 1;
            break;
        }
    }
    // 4.
    UpdateAppearance();
}

// Passes a worker slot's stored state on to its machine action; an empty slot or one out of range
// does nothing.
void TGameVehicleExtension::ControlSlotAction(int slot, int argument, int toggle)
{
    if (slot < 0 || slot >= kWorkerSlots || !AI.aMachineAction[slot])
        return;
    int state = AI.aState[slot];
    // The inversion holds for this call only and is not written back: a stored 1 sends 0 with
    // toggle set, and sends 0 again next time unless the stored state changes.
    if (toggle)
        state = state ? 0 : 1;
    AI.aMachineAction[slot]->Control(state, 2, nullptr, argument);
}
