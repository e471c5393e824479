#pragma once
// Coupling: the parts by which implements hang on tractors and on each other. A tractor's (or an
// implement's) side is a vehicle connector (class 148) with its three-point hydraulics and up to
// eight hooks (class 150); an implement's side is an extension attachment (class 149) with its
// power shaft, hoses, support wheels and an optional hook hitch (class 151). Coupling parts are
// named inside their machine by two-byte coupling references. Everything runs on the main thread
// in the game logic update; on a multiplayer client every change is asked of the host, which
// performs it and tells the clients what became of it.

#include <cmath>
#include <cstdint>

#include "ageia/dynamics.h"
#include "core/math/quaternion.h"
#include "core/system/templates/sarray.h"
#include "engine/system/prototype.h"
#include "core/system/link.h"
#include "farm/gamelogic/machinery/extension.h"

class THook;
class THookHitch;
class TTradeStorage;
class TGameSaveContext;
struct TConnectionHelper;

enum
{
    kVehicleConnectorClassId = 148,
    kExtensionAttachmentClassId = 149,
    kHookClassId = 150,
    kHookHitchClassId = 151,
    kConnectorHooks = 8,
    kAttachmentWheels = 4,
};

// ---------------------------------------------------------------------------
// Coupling references

enum : uint8_t
{
    kRefConnector = 1,
    kRefAttachment = 2,
    kRefHook = 3,
    kRefHookHitch = 4,
};

// A machine as coupling references and messages name it: a vehicle or an implement.
struct TMachine
{
    TGameVehicle* vehicle = nullptr;
    TGameVehicleExtension* extension = nullptr;

    bool IsEmpty() const { return !vehicle && !extension; }
    // The machine's connectors (vehicles and implements both have them).
    SArray<TVehicleConnector*, kVehicleConnectors>* Connectors() const;
};

// The two-byte reference to a coupling part inside its machine: the kind, then the slot (bits
// 0-2 the index of the connector or attachment, bits 3-7 the sub-index, the hook of a connector).
// A reference whose kind does not match, or whose index or sub-index lies outside the machine's
// arrays, resolves to none.
struct TCouplingRef
{
    uint8_t kind;
    uint8_t slot;

    static TCouplingRef Make(uint8_t kind, int index, int sub = 0)
    {
        return TCouplingRef{kind, uint8_t((index & 7) | (sub << 3))};
    }
    int Index() const { return slot & 7; }
    int Sub() const { return slot >> 3; }
    uint16_t Packed() const { return uint16_t(kind | (slot << 8)); }
    static TCouplingRef Unpack(uint16_t v) { return TCouplingRef{uint8_t(v & 0xFF), uint8_t(v >> 8)}; }
    bool operator==(const TCouplingRef& o) const { return kind == o.kind && slot == o.slot; }

    TVehicleConnector* GetVehicleConnector(const TMachine& machine) const;
    THook* GetHook(const TMachine& machine) const;
    TExtensionAttachment* GetExtensionAttachment(const TMachine& machine) const;
    THookHitch* GetHookHitch(const TMachine& machine) const;
};
static_assert(sizeof(TCouplingRef) == 2);

// ---------------------------------------------------------------------------
// Codes

// Connection states of a connector.
enum : int32_t
{
    mcsDisconnected = 0,
    mcsConnectingWaitBefore = 1,
    mcsConnecting = 2,
    mcsConnectingWaitAfter = 3,
    mcsConnected = 4,
    mcsDisconnectingWaitBefore = 5,
    mcsDisconnecting = 6,
    mcsDisconnectingWaitAfter = 7,
};

// Coupling notifications to machine actions.
enum : int32_t
{
    scNone = 0,
    scOnConnect = 1,
    scOnDisconnect = 2,
    scOnConnecting = 3,
    scOnShaftConnect = 4,
    scOnShaftDisconnect = 5,
    scOnHydraulicsUp = 6,
    scOnHydraulicsDown = 7,
    scOnHydraulicsNotUp = 8,
    scOnHydraulicsNotDown = 9,
};

// Lift motion.
enum : int32_t
{
    msDown = 0,
    msMovingUp = 1,
    msUp = 2,
    msMovingDown = 3,
};

// Attachment status.
enum : int32_t
{
    kAttachmentFree = 0,
    kAttachmentPulling = 2,
    kAttachmentCoupled = 4,
};

// A connector with an implement hanging on it (mcsConnected).
enum : int32_t
{
    kConnectorConnected = 4,
};

// Shaft states.
enum : int32_t
{
    kShaftParked = 0,
    kShaftReturning = 1,
    kShaftCoupled = 2,
    kShaftConnecting = 3,
};

// Connector flags.
enum : uint32_t
{
    kConnectorLift = 0x2,
    kConnectorPowerTakeOff = 0x4,
    kConnectorTopLink = 0x8,
    kConnectorAuxiliary = 0x80,
    kConnectorFront = 0x200,
    kConnectorReducedState = 0x100000,
};

// Attachment flags.
enum : uint32_t
{
    kAttachmentThreePoint = 0x2,
    kAttachmentShaft = 0x4,
    kAttachmentHoses = 0x40,
    kAttachmentAuxiliary = 0x80,
    kAttachmentRigid = 0x100,
    kAttachmentReducedState = 0x100000,
};

// Hook types.
enum : int32_t
{
    kHookDrawbar = 0,
    kHookPlain = 1,
    kHookLifting = 2,
};

// Coupling message types: the requests a client sends (the pending coupling actions) and the
// completions the host sends.
enum : int32_t
{
    kRequestHook = 10,
    kRequestShaft = 11,
    kRequestThreePoint = 12,
    kRequestAuxiliary = 13,
    kRequestUncouple = 14,
    kRequestShaftUncouple = 15,
    kDoneHookDisconnect = 18,
    kDoneHookCouple = 19,
    kDoneHydraulicConnect = 20,
    kDoneHydraulicDisconnect = 21,
    kDoneShaftConnect = 22,
    kDoneShaftPark = 23,
};

// ---------------------------------------------------------------------------
// Records

// A node object of the coupling parts with the operation they add: whether it is an extension
// attachment (hooks and hitches answer 0).
class TCouplingNodeObject : public TNodeObject
{
public:
    virtual int IsAttachment() { return 0; }
};

// The three-point linkage of a connector: the lift arm on a motorised hinge, locked by a fixed
// joint while it stands still, the top link, the draw bar, and the joints that hold an implement.
struct TVehicleConnectorHydraulics
{
    struct TTopLink
    {
        int32_t aJoint[2];  // skeleton joint records A and B, -1 none
        int32_t visible;
        TDynamicsJoint* pEndJoint;
        TDynamicsJoint* pMainJoint;
        TDynamicsBody* pBodyTopLink;
        TMatrix mtxbackup;
    } TopLink;
    struct TDrawBar
    {
        int32_t joint;
        int32_t visible;
        int32_t follow;
        TVector offset;
    } DrawBar;
    TDynamicsJoint* pHydConJoint;
    TDynamicsJoint* pHydMainJoint;
    TDynamicsJoint* pMainFixJoint;
    TDynamicsJoint* pHydraulicsFixedJoint;
    int32_t drawBarHingeJoint;
    float armFactor;
    int32_t armJoint;
    float armLength;
    float pivotHeight;
    float minHeight;
    float maxHeight;
    float heightOffset;
    float pitchOffset;
    float angle;
    float targetangle;
    float holdDamping;
    int32_t connected;
    int32_t MovingState;
    float connectionTime;
    int32_t groundFollow;
    int32_t initialised;
};
ONDA_STORED_LAYOUT(TVehicleConnectorHydraulics, 200, TopLink, 0, DrawBar, 88, pHydConJoint, 116, drawBarHingeJoint, 132,
                   angle, 168, MovingState, 184, initialised, 196);

class TVehicleConnector : public TNodeObject
{
public:
    static TName sSaveMarker;

    TVehicleConnector();
    ONDA_PROTOTYPE_GETTER(TVehicleConnector)
    static TClassInfo* GetClassInfo();
    // TNodeObject: the list of shown connectors.
    void OnVisibilityChanged(int visible) override;

    // ---- coupling ----
    // 1 started or done (also for no attachment); 0 refused or asked of the host.
    int Connect(TExtensionAttachment* attachment);
    void Disconnect(int immediate);
    void Reset();
    void AuxiliaryConnect(TExtensionAttachment* attachment);
    // The connect rules: 0 allowed, else the refusal (its message is in the game log).
    int CheckConnect(TExtensionAttachment* attachment);
    void Notify(int code, TExtensionAttachment* attachment = nullptr);
    int IsShaftCoupled() const;
    // The hydraulics hold the implement, the connector is connected and the lift is down: the
    // implement's tool works the ground.
    int HoldsLowered();
    // The shop item's hydraulics strength (0: none given).
    void SetHydraulicsStrength(float strength) { hydraulicsStrength = strength; }
    void ConnectShaft();
    void DisconnectShaft();
    TMatrix GetPowerTakeOffMatrix() const;
    void SetState(int value) { _Status = value; }
    // Machine creation: a tractor with a proxy has its node tree's state collected (flags 0xF0).
    void PrepareStateSave();
    void Update(float dt);
    // The hired worker's shaft: coupled with the implement when a worker drives the tractor.
    void _WorkerShaftRule(TExtensionAttachment* attachment);
    // The machine that owns the connector, and its synchronised object's index (-1 none).
    TMachine Owner() const;
    int32_t OwnerSyncId() const;
    TNode* OwnerNode() const;

    // ---- hydraulics ----
    void SetTargetHeight(float height, int immediate);
    void Move(int up);
    void Lock(int on);
    void SetMovingState(int state);
    int Holding();
    void Stop(int force);
    void StartMovingUp(int force);
    void StartMovingDown(int force);
    void StartConnecting();
    void StartDisconnecting();
    void HydraulicsConnected(TExtensionAttachment* attachment);
    void __OnConnect(TExtensionAttachment* attachment);
    void HydraulicsDisconnect();
    void HydraulicsReset();
    float GetHeight();
    void SetTopLinkVisible(int on);
    void ReleaseTopLink();
    void SetDrawBarVisible(int on);
    void UpdateHydraulics(float dt);
    void DrawDebugText();
    // The pull of the implement into the linkage: true when it is in place.
    bool _Pull(TExtensionAttachment* attachment, float dt);
    void _ArmDisplay();
    // A motor command of the lift: its force grows with what hangs on the lift.
    void _Command(float velocity, float force);
    void _Hold();
    // The float command: the implement rests on the ground with its own weight, whatever it weighs.
    void _Float();
    void _LiftStopMessage();
    void _TopLinkCoupling(TExtensionAttachment* attachment);
    void _DrawBarFollow();
    float _ConnectionLimit() const;

    // ---- save game ----
    int OnSaveGame(TGameSaveContext* context);
    int OnLoadGame(TGameSaveContext* context);

public:
    TCouplingRef Id;
    uint16_t unused14;
    int32_t ptoJoint;
    TVehicleConnectorHydraulics Hydraulics;
    struct TAuxConnector
    {
        TNode* pAuxConNode1;
        TNode* pAuxConNode2;
        TDynamicsJoint* pAuxFixJoint;
        TVehicleConnector* pSharedAuxCon;
    } AuxConnector;
    TGameVehicle* pVehicle;
    TGameVehicleExtension* pExtension;
    uint32_t flags;
    TSkeleton* pSkeleton;
    int32_t _Status;
    struct THooks
    {
        SArray<THook*, kConnectorHooks> aHook;
    } Hook;
    THook* pAttachedWith;
    TExtensionAttachment* pExtAttachment;
    TDynamicsStateSave SaveState;
    TTradeStorage* pTradeStorage;
    int32_t side;
    int32_t kind;
    TVehicleConnector* pPrev;
    TVehicleConnector* pNext;
    // Run time: the hydraulics' strength from the machine's shop item.
    float hydraulicsStrength;
    uint32_t reserved[19];
};
ONDA_STORED_LAYOUT(TVehicleConnector, 2596, Id, 12, ptoJoint, 16, Hydraulics, 20, AuxConnector, 220, pVehicle, 236,
                   pExtension, 240, flags, 244, pSkeleton, 248, _Status, 252, Hook, 256, pAttachedWith, 292,
                   pExtAttachment, 296, SaveState, 300, pTradeStorage, 2496, side, 2500, kind, 2504, pPrev, 2508,
                   pNext, 2512);

// Two poses of a shaft joint received from the host, with their times: a packed rotation and a
// position each; the pose between them (extrapolated up to the factors -2 and 3) drives the joint
// on a client.
struct TShaftMotion
{
    struct TKey
    {
        TPackedQuaternion rotation;
        int16_t unused6;
        float position[3];
        float time;
    } key[2];

    void Set(const TMatrix& m0, float time0, const TMatrix& m1, float time1);
    float GetTargetTime() const { return key[1].time; }
    void GetMatrix(TMatrix& out, float time) const;
};
static_assert(sizeof(TShaftMotion) == 48);

class TExtensionAttachment
{
public:
    static TName sSaveMarker;

    struct TListenerPart : TLeadingPart<TExtensionAttachment, 0, TDynamicsMethods>
    {
        // Touchdown: every contact the physics reports of a body whose listener is this attachment.
        void OnContact(void*, void*, const phl::Vec3&, const phl::Vec3&, uint32_t, const phl::ContactPair&) override
        {
            ++GetOwner()->touchdownCount;
        }
    };
    struct TNodePart : TLeadingPart<TExtensionAttachment, 4, TCouplingNodeObject>
    {
        void OnVisibilityChanged(int visible) override { GetOwner()->OnVisible(visible); }
        int IsAttachment() override { return 1; }
    };

    TExtensionAttachment();
    ONDA_PROTOTYPE_GETTER(TExtensionAttachment)
    static TClassInfo* GetClassInfo();

    TNode* GetNode() const { return node.pNode; }
    void Disconnect();
    void OnConnected();
    void OnDisconnected();
    void BrakeWheels(int parked);
    void AddDirt(float amount);
    void OnVisible(int visible);
    void Reset();
    void PrepareStateSave();
    void Update(float dt);

    // ---- shaft ----
    void ShaftConnectRequest();
    void ShaftConnected();
    void ShaftDisconnect();
    void ShaftPark();
    void ShaftSetPower(int on) { Shaft.ispower = on; }
    int IsShaftCoupled() const { return Shaft.Status == kShaftCoupled; }
    // The shop item's hydraulics strength for the attachment's hydraulics (0: none given).
    void SetHydraulicsStrength(float strength) { hydraulicsStrength = strength; }
    void ShaftReset();
    // -5 no connector, 0 no power take-off, 1 nothing to measure, -2 outside the lengths (logged).
    int ShaftCheck();
    const TMatrix& GetLastSentMatrix(int index) const { return Shaft.aLastSent[index & 1]; }
    void SetLastSentMatrix(int index, const TMatrix& m) { Shaft.aLastSent[index & 1] = m; }
    void _UpdateShaft(float dt);
    void _HoseStep();
    // The implement skeleton's transform of a joint record (skeleton space), its world matrix, and
    // a world matrix brought into the skeleton's space.
    TMatrix _Joint(int record) const;
    void _SetJoint(int record, const TMatrix& pose);
    TMatrix _ToSkeleton(const TMatrix& world) const;
    TMatrix _ToWorld(const TMatrix& skeletonSpace) const;
    int32_t SyncId() const;

    // ---- save game ----
    int OnSaveGame(TGameSaveContext* context);
    int OnLoadGame(TGameSaveContext* context);

public:
    TListenerPart listener;
    TNodePart node;
    TCouplingRef Id;
    uint16_t unused18;
    struct TShaft
    {
        int32_t modifier;
        int32_t modifierend;
        float minLength;
        float maxLength;
        TNode* pDisconnectedPose;
        float angle;
        int32_t ispower;
        int32_t resetRequest;
        int32_t Status;
        TShaftMotion aMotion[2];
        TMatrix aLastSent[2];
    } Shaft;
    struct TCable
    {
        TNode* pDisconnectedPose;
    } Cable;
    struct THydraulicsNodes
    {
        TNode* pLowNode;
        TNode* pHighNode;
        TNode* pAuxNode;
    } Hydraulics;
    int32_t aHoseJoint[3];
    float maxHeight;
    float minHeight;
    float couplingHeight;
    float couplingPitch;
    TGameVehicleExtension* pExtension;
    uint32_t flags;
    TSkeleton* pSkeleton;
    TDynamicsBody* pBody;
    THookHitch* pHookHitch;
    TVehicleConnector* pVehConnector;
    int32_t touchdownCount;
    SArray<TDynamicsGeometry*, kAttachmentWheels> aWheel;
    SArray<TDynamicsJoint*, kAttachmentWheels> aWheelJoint;
    TTradeStorage* pTradeStorage;
    int32_t Status;
    TNodeObject* aTerrainScanner[2];  // TMachineActionTerrainScanner
    TDynamicsStateSave SaveState;
    int32_t side;
    TExtensionAttachment* pPrev;
    TExtensionAttachment* pNext;
    // Run time: the hydraulics' strength from the implement's shop item.
    float hydraulicsStrength;
    uint32_t reserved[9];
};
template <>
struct TRecordLeadingParts<TExtensionAttachment>
{
    static constexpr size_t kOffsets[] = {ONDA_LEADING_PART(TExtensionAttachment, listener),
                                          ONDA_LEADING_PART(TExtensionAttachment, node)};
};
ONDA_STORED_LAYOUT(TExtensionAttachment, 2656, Id, 16, Shaft, 20, Cable, 280, Hydraulics, 284, aHoseJoint, 296,
                   maxHeight, 308, couplingHeight, 316, pExtension, 324, flags, 328, pVehConnector, 344,
                   touchdownCount, 348, aWheel, 352, aWheelJoint, 372, pTradeStorage, 392, Status, 396,
                   aTerrainScanner, 400, SaveState, 408, side, 2604, pPrev, 2608, pNext, 2612);

class THook : public TCouplingNodeObject
{
public:
    THook();
    ONDA_PROTOTYPE_GETTER(THook)
    static TClassInfo* GetClassInfo();

    virtual int CoupleCheck(THookHitch* hitch);
    virtual void CoupleCompletion(THookHitch* hitch);
    // 1 coupling or coupled, 0 refused or forwarded to the host.
    int Connect(THookHitch* hitch);
    void Disconnect();
    void Update(float dt);
    void _DragStep(float dt);

    TCouplingRef Id;
    uint16_t unused14;
    TVehicleConnector* pConnector;
    TSkeleton* pSkeleton;
    int32_t type;
    int32_t hitchKind;
    TDynamicsJoint* pConnectionJoint;
    float timer;
    THookHitch* pHookHitchAttached;
    uint32_t reserved[5];
};
ONDA_STORED_LAYOUT(THook, 64, Id, 12, pConnector, 16, pSkeleton, 20, type, 24, hitchKind, 28, pConnectionJoint, 32,
                   timer, 36, pHookHitchAttached, 40);

class THookHitch : public TCouplingNodeObject
{
public:
    THookHitch();
    ONDA_PROTOTYPE_GETTER(THookHitch)
    static TClassInfo* GetClassInfo();

    virtual void StartDragging(THook* hook);
    void Coupled(THook* hook);
    void Uncoupled();
    void PlaceBodies();
    void _ReturnDragLink();

    TCouplingRef Id;
    uint16_t unused14;
    TExtensionAttachment* pAttachment;
    TSkeleton* pSkeleton;
    int32_t hitchKind;
    float liftHeight;
    int32_t instant;
    TDynamicsBody* pDragBody;
    TDynamicsBody* pMainBody;
    TConnectionHelper* pDragLink;  // run time: the pool entry in use while dragged
    THook* pHookAttached;
    uint32_t reserved[2];
};
ONDA_STORED_LAYOUT(THookHitch, 60, Id, 12, pAttachment, 16, pSkeleton, 20, hitchKind, 24, liftHeight, 28, instant, 32,
                   pDragBody, 36, pMainBody, 40, pDragLink, 44, pHookAttached, 48);

// ---------------------------------------------------------------------------
// Multiplayer messages

// The coupling message (id 107): requests from a client, completions from the host.
struct TMachineCouplingMessage
{
    uint16_t id;
    uint16_t size;
    int32_t player;
    int32_t type;
    int32_t machine1;  // sync indices (-1 none)
    int32_t machine2;
    TCouplingRef ref1;
    TCouplingRef ref2;
};
ONDA_STORED_LAYOUT(TMachineCouplingMessage, 24, size, 2, player, 4, type, 8, machine1, 12, machine2, 16, ref1, 20, ref2, 22);

// The player message (id 110); kind 2 carries a lift stop: the tractor's sync index, then 0 when
// its lift stopped up, 1 when it stopped down.
struct TPlayerMessage
{
    uint16_t id;
    uint16_t size;
    int32_t player;
    int32_t kind;
    int32_t value1;
    int32_t value2;
};
ONDA_STORED_LAYOUT(TPlayerMessage, 20, size, 2, player, 4, kind, 8, value1, 12, value2, 16);

enum
{
    kCouplingMessageId = 107,
    kPlayerMessageId = 110,
    kPlayerMessageLiftStop = 2,
};

// The machines' messages to the other players of a multiplayer game: coupling requests and the
// host's completions (message 107), lift stops (the player message, 110) and machine action
// requests (108). The multiplayer session sends them; outside a session nothing is sent.
class TMachineSessionMethods
{
public:
    virtual ~TMachineSessionMethods() = default;
    virtual void SendCoupling(const TMachineCouplingMessage& message) = 0;
    virtual void SendPlayerMessage(const TPlayerMessage& message) = 0;
    virtual void SendAction(int32_t syncId, int32_t actionId, int32_t control, int32_t source) = 0;
};
extern TLink<TMachineSessionMethods> gMachineSession;

// The machine whose proxy has the synchronised object of this index (none for -1).
TMachine __FindSyncMachine(int32_t syncIndex);
// The machine in a machinery slot (vehicles 0-31, implements 32-127), or none.
TMachine __MachineInSlot(int32_t slot);
// The hired workers' collision group for a machine's node tree (1: into the workers' group, 0: out),
// under the physics lock. In the group a shape swaps its mask bits 0x2 and 0x400 for 0x4000 and
// 0x800, so that a worker's machines collide as the workers' own shapes do.
enum
{
    kWorkerCollisionGroup = 22,
};
void __SetWorkerCollision(TNode* node, int on);
// The same without the physics lock (its caller holds it).
void __WorkerCollisionOfTree(TNode* node, int on);

// A client asks the host; the host performs the request and tells the clients; on a client the
// host's completions are applied. Returns 0 when handled, 1 for a message that names no part.
int __HandleCouplingMessage(const TMachineCouplingMessage& message);
// The same for the parts a message names (null where it names none): a request (10-15) is performed
// by the host, a completion (18-23) applied as the host's. A connector without an attachment stands
// for the one it holds.
int __ApplyCoupling(int type, TVehicleConnector* connector, THook* hook, TExtensionAttachment* attachment,
                    THookHitch* hitch);
// The lift stop of a player message: the machine's first connector with a lift takes the state.
int __HandleLiftStop(int32_t syncIndex, int32_t down);
// The connector's lift takes the state (msDown or msUp) as the host's: nothing is sent on. 1 for no
// connector or another state.
int __ApplyLiftState(TVehicleConnector* connector, int state);

// The peer's role: a client (local player above 0 in a multiplayer game) or the host (player 0).
bool __IsCouplingClient();
bool __IsCouplingHost();
// Sends a coupling message when a multiplayer game runs.
void __SendCoupling(int32_t type, int32_t machine1, int32_t machine2, TCouplingRef ref1, TCouplingRef ref2);
// The synchronised object's index of a machine's proxy (-1 without one).
int32_t __MachineSyncId(const TMachine& machine);
// Clears the run-time state of the loaded coupling records (links, drag links).
void __CouplingClusterLoad();
// The two console values of coupling: seconds a coupling may take (20 while a tutorial runs), and
// the hydraulics debug text switch.
float __ConnectionTimeLimit();
int __HydraulicsDebug();
// The seven lines of a connector's hydraulics debug text; their count.
int __HydraulicsDebugLines(TVehicleConnector* connector, char lines[7][64]);
// Adds the localised text of a message key to the game log.
void __CouplingLog(const char* key);

// Adds a reference member (count entries of class `target` at the offset) to a record class.
inline void __AddReferenceMember(TClassInfo* info, size_t offset, int target, int count, const char* name)
{
    info->AddMember(kClusterMemberReference, uint32_t(offset), uint32_t(target), uint32_t(count), name);
}

// The distance of two points.
inline float __CouplingDistance(const TVector& a, const TVector& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The raw fields of the coupling save chunks, each failure logged with the field's name as
// "save context write error (...)" or "load context read error (...)"; a short read sets the
// context's error state 8.
struct TCouplingChunkIo
{
    TGameSaveContext* context;
    const char* method;

    int Fail(const char* what);
    int Put(const void* data, int n, const char* what);
    int Get(void* data, int n, const char* what);
    // The dynamics state save of a node tree: collected with the flags and written, or read,
    // checked against the tree and restored.
    int PutState(TDynamicsStateSave& state, TNode* root, uint32_t flags);
    int GetState(TDynamicsStateSave& state, TNode* root);
};
