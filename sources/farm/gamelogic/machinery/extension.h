#pragma once
// Implements (class 139): ploughs, trailers, loaders, balers. Like a vehicle, an implement is the
// game object of a machine's root node; it is towed through its attachments, carries dirt and
// light groups that follow the towing vehicle, runs its fork lifter when it has one, and is in the
// game's list of active implements exactly while its root node is shown.

#include <cstdint>

#include "farm/gamelogic/machinery/gamevehicle.h"

class TExtensionAttachment;
class TForkLifterControl;
class TGameVehicleExtensionProxy;

enum
{
    kGameVehicleExtensionClassId = 139,
    kExtensionLightGroups = 5,
    kExtensionAttachments = 2,
    kWorkerSlots = 6,
};

// Implement flags.
enum : uint32_t
{
    kExtensionClientControlled = 0x2,
    kExtensionPoseOnPlace = 0x10,
};

// The implement's settings for hired workers (read by the workers) and its six standard slots.
struct TImplementWorkerSettings
{
    uint32_t flags;
    float transportspeed;
    float workspeed;
    float offset;
    float width;
    float offset2;
    float width2;
    float lowerdistance;
    float raisedistance;
    float turnwidth;
    int32_t searchmode;
    TMachineAction* aMachineAction[kWorkerSlots];
    int32_t aState[kWorkerSlots];
};
static_assert(sizeof(TImplementWorkerSettings) == 92);

class TGameVehicleExtension
{
public:
    struct TInfoPart : TLeadingPart<TGameVehicleExtension, 0, TMachineInfoMethods>
    {
        void GetInfo(TMachineInfo* info) override { GetOwner()->GetInfo(info); }
        TGameVehicleExtension* GetExtension() override { return GetOwner(); }
    };
    struct TNodePart : TLeadingPart<TGameVehicleExtension, 4, TNodeObject>
    {
        void OnVisibilityChanged(int visible) override { GetOwner()->OnVisible(visible); }
    };

    TGameVehicleExtension();
    ONDA_PROTOTYPE_GETTER(TGameVehicleExtension)
    static TClassInfo* GetClassInfo();
    static TGameVehicleExtension* From(void* object) { return static_cast<TGameVehicleExtension*>(object); }

    TNode* GetNode() const { return node.pNode; }
    TVector GetPosition() const;
    // The proxy as the multiplayer manager's synchronised object, or null.
    TSyncObject* GetSyncObject() const;

    void SetShopItem(const TMachineShopItem& item);
    void ResetState();
    void SetActive(int on);
    void Reset(const TMatrix& matrix, int moveOnly, int keepKinematic);
    void UpdateAppearance();
    void SetLightGroup(int group, int on);
    void ToggleLightGroup(int group);
    void HideLights();
    void CopyLightsFrom(const TGameVehicle* vehicle);
    TName GetLocaName() const;
    void OnVisible(int visible);
    void GetInfo(TMachineInfo* info);
    void Update(float dt);
    void ControlSlotAction(int slot, int argument, int toggle);
    // Every connector disconnects (1 at once, 0 the normal way) and every attachment lets go.
    void DisconnectAll(int immediate);

public:
    TInfoPart info;
    TNodePart node;

    // Cluster references.
    TSkeleton* pSkeleton;
    TDynamicsBody* pBody;
    TDynamicsBody* aBody[12];
    TMesh* aMesh[12];
    TNodeObject* aTrackDecal[6];  // TTrackDecal
    SArray<TMesh*, 2> aPaintMesh;
    TNode* aPaintWheelNode[4];
    TNode* aLightNode[kExtensionLightGroups];
    TGameVehicleExtensionProxy* pProxy;
    TNode* pShowRoomNode;
    SArray<TMachineAction*, kMachineActions> aMachineAction;
    SArray<TExtensionAttachment*, kExtensionAttachments> aExtensionAttachment;
    SArray<TVehicleConnector*, kVehicleConnectors> aVehicleConnector;
    TForkLifterControl* pForkLifterControl;

    // Values.
    int32_t SlotIndex;
    uint32_t Flags;
    TDynamicsStateSave StateSave;
    TMatrix BodyOffset;
    float dirt;
    float DirtParam1;
    float DirtParam2;
    int32_t Active;
    TVector Velocity;
    TGameVehicle* pTowingVehicle;
    TMachineShopItem ShopItem;
    TColor VehicleColor[4];
    float TowedTime;
    int32_t Working;
    TImplementWorkerSettings AI;
    TGameVehicleExtension* pPrev;
    TGameVehicleExtension* pNext;
    uint32_t reserved[224];
};

template <>
struct TRecordLeadingParts<TGameVehicleExtension>
{
    static constexpr size_t kOffsets[] = {ONDA_LEADING_PART(TGameVehicleExtension, info),
                                          ONDA_LEADING_PART(TGameVehicleExtension, node)};
};

// Paint of a machine's meshes: the dirt, the paint variant and the four colours of a paint mesh and
// its levels of detail; one colour with an alpha (and white as the second) for a wheel mesh. The
// colours go where the shaders read them: colour 0 into the colour multiplier (vector 4), colours
// 1-3 into vectors 0-2, dirt and variant into vector 3's x and y.
void __PaintMesh(TMesh* mesh, float dirt, float variant, const TColor colors[4]);
void __PaintWheelMeshes(TNode* root, const TColor& color, float alpha);
// Every node object of a node and of the nodes below it, handed to the function.
template <class F>
void __ForEachObjectBelow(TNode* root, F&& f)
{
    if (!root)
        return;
    for (int i = 0; i < root->GetObjectCount(); ++i)
        if (TNodeObject* o = root->GetObject(i))
            f(o);
    for (int i = 0; i < root->GetChildCount(); ++i)
        __ForEachObjectBelow(root->GetChild(i), f);
}
// Moves a machine's root tree so that `body` lands at `target`, with the TransformNode flags.
void __MoveMachine(TNode* root, TDynamicsBody* body, const TMatrix& target, uint32_t flags);
