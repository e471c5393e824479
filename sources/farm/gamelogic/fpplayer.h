#pragma once
// The player on foot (TFPPlayer, class 143): a physics body pushed by input forces, a camera node
// turned by mouse and joystick, two joints that turn the body's aim and tilt to the view, and a link
// joint that holds a carried item. Each frame it packs its action states for multiplayer key sync,
// lets the player enter the machine in front of them, looks along the view for a machine or an
// implement, walks, climbs and turns, and awards the achievements of places nearby. In a
// multiplayer game each figure is a synchronised object whose state travels as a sync record.

#include <cstdint>

#include "ageia/dynamics.h"
#include "core/cluster/cluster.h"
#include "core/math/matrix.h"
#include "core/math/vector.h"
#include "engine/input/input.h"
#include "engine/system/prototype.h"
#include "farm/gamelogic/syncobject.h"

class TCamera;
class TCollisionMesh;
class TGameVehicle;
class TGameVehicleExtension;
class TGameSyncContext;

enum
{
    kFPPlayerClassId = 143,
    kFPPlayerActions = 20,
    kFPPlayerMaxSynced = 64,
};

// The figure's place in the multiplayer session: the synchronised object that stands for it.
class TSyncEntry
{
public:
    virtual ~TSyncEntry() {}
    virtual TSyncObject* GetSyncObject() = 0;
};

class TFPPlayer
{
public:
    struct TSyncPart : TLeadingPart<TFPPlayer, 0, TSyncEntry>
    {
        TSyncObject* GetSyncObject() override;
    };
    // Contacts of the body during the physics step: only the climbing flag is written.
    struct TContactPart : TLeadingPart<TFPPlayer, 4, TDynamicsMethods>
    {
        void OnContact(void* owner, void* other, const phl::Vec3& normalForce, const phl::Vec3& frictionForce,
                       uint32_t events, const phl::ContactPair& pair) override;
    };

    TFPPlayer();
    static TClassInfo* GetClassInfo();
    static TFPPlayer* GetPrototype();

    // ---- frame ----
    void OnInput(float dt);
    void Update(float dt);

    // ---- walking, seeing, placing ----
    void Activate();
    void Deactivate();
    void ShowCamera();
    void Spawn(TVector position);
    void SetWorldMatrix(const TMatrix& matrix);
    // Rotation from a direction; a direction of length 0 changes nothing.
    void SetLookDirection(const TVector& direction);
    void LookAt(const TVector& point);
    // Moves the position onto what lies below (x, 500, z): the physics hit raised by 1.6, then the
    // terrain's point raised by 1.0. Nonzero when the terrain answered.
    int GroundProbe(TVector& position);
    // Holds an item body with the link joint (null lets go).
    void AttachItem(TDynamicsBody* item);
    // a: a body (null when the first object is none); mesh: the second object when it is a
    // collision mesh (else null).
    void OnContact(TDynamicsBody* a, TCollisionMesh* mesh);

    // ---- multiplayer ----
    TSyncObject* GetSyncObject() { return sync.GetSyncObject(); }
    // The synchronised object's raw setter: in a multiplayer game id -1 stops and hides the figure
    // and any other id activates it.
    void SetControlPlayerId(int32_t id);
    bool IsControlledLocally() const;
    // 0 written / read, 1 failed (logged).
    int OnSaveSync(TGameSyncContext* context);
    int OnLoadSync(TGameSyncContext* context);

    TNode* GetBodyNode() const;
    TNode* GetCameraNode() const;

    void _ShowBody(int visible);
    // Moves the figure, its body upright, so that its eyes stand at the point.
    void _FollowEyes(const TVector& eyes);
    // The eyes' camera, the aim and the tilt joints turned to Rotation.
    void _TurnView();
    void _Target();
    void _Walk();
    void _AwardNearby();

public:
    TSyncPart sync;
    TContactPart contact;
    int32_t controlPlayerId;
    int32_t syncIndex;
    TCamera* pCamera;
    TDynamicsBody* pBody;
    TDynamicsJoint* pLinkJoint;
    TDynamicsJoint* pAimJoint;
    TDynamicsJoint* pTiltJoint;
    TVector Rotation;  // x pitch (positive looks down), y yaw, degrees
    uint8_t active;
    uint8_t pad53[3];
    TInputAction* aInputAction[kFPPlayerActions];
    TInputActionState keyState;
    TVector InputRotate;
    TVector InputMove;
    TGameVehicle* pVehicle;              // targeted this frame
    TGameVehicleExtension* pExtension;  // targeted this frame
    float speedfactor;
    uint8_t climbing;
    uint8_t pad213[3];
};

template <>
struct TRecordLeadingParts<TFPPlayer>
{
    static constexpr size_t kOffsets[] = {ONDA_LEADING_PART(TFPPlayer, sync), ONDA_LEADING_PART(TFPPlayer, contact)};
};

ONDA_STORED_LAYOUT(TFPPlayer, 216, controlPlayerId, 8, syncIndex, 12, pCamera, 16, pBody, 20, pLinkJoint, 24, pAimJoint,
                   28, pTiltJoint, 32, Rotation, 36, active, 52, aInputAction, 56, keyState, 136, InputRotate, 168,
                   InputMove, 184, pVehicle, 200, pExtension, 204, speedfactor, 208, climbing, 212);

// The synchronised object of a figure: the figure's own control player id and sync index, its
// control changes and its sync record.
class TFPPlayerSync : public TSyncObject
{
public:
    TName GetSyncClass() override;
    int32_t GetSyncIndex() override { return player ? player->syncIndex : syncIndex; }
    void SetSyncIndex(int32_t index) override;
    int32_t GetControlPlayerId() override { return player ? player->controlPlayerId : controlPlayerId; }
    void PutControlPlayerId(int32_t id) override;
    int OnLoadSync(TGameSyncContext* context) override { return player ? player->OnLoadSync(context) : 1; }
    int OnSaveSync(TGameSyncContext* context) override { return player ? player->OnSaveSync(context) : 1; }

    TFPPlayer* player = nullptr;
};
