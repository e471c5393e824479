#pragma once
// Machine actions: the switchable functions of a machine (unfold a boom, lower a tool, start a
// rotor, turn the power shaft). An action is asked to switch by its keys, the machine-actions
// window, hired workers, coupling notifications, the fill state of a trade storage or other
// actions; it waits, runs its transition (skeleton animations, a joint moved between ends or along
// steps, a joint shown or hidden, or a coupling operation of a connector) and ends on or off.
// Everything runs on the main thread.

#include <cstdint>

#include "core/math/matrix.h"
#include "core/system/name.h"
#include "core/system/templates/sarray.h"
#include "engine/system/node.h"
#include "engine/system/prototype.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/gamevehicle.h"

class TAnimation;
class TSkeleton;
class TDynamicsGeometry;
class TTradeStorage;
class TGameSaveContext;
class TSyncObject;
class TVehicleConnector;
class TExtensionAttachment;
struct TInputAction;
class TMachineAction;

enum
{
    kMachineActionClassId = 155,
    kTerrainScannerClassId = 156,
    kActionLinks = 4,
    kActionNodes = 6,
};

// Action states.
enum : int32_t
{
    sOff = 0,
    sWaitingForOn = 1,
    sTransitionForOn = 2,
    sOn = 3,
    sWaitingForOff = 4,
    sTransitionForOff = 5,
    sMiddle = 6,
};

// Action types.
enum : int32_t
{
    kActionNone = 0,
    kActionAnimation = 1,
    kActionJointManipulation = 2,
    kActionJointSwitch = 3,
    kActionVehicleControl = 4,
};

// Action flags.
enum : uint32_t
{
    kActionOptionEnabled = 0x1,
    kActionNeedsDriver = 0x2,
    kActionNeedsOnFoot = 0x4,
    kActionNeedsCoupled = 0x8,
    kActionNeedsUncoupled = 0x10,
    kActionNeedsShaft = 0x20,
    kActionSwapInputs = 0x80,
    kActionShaftPowerOn = 0x100,
    kActionShaftPowerOff = 0x200,
};

// Animation types and states.
enum : int32_t
{
    tOnOff = 0,
    tLoopable = 1,
    tSequence = 2,
    tSequenceLoop = 3,
    tOnOffReverse = 4,
    tOnOffBackwards = 5,

    asStopped = 0,
    asPlaying1 = 1,
    asPlaying2 = 2,
    asAccelerating = 3,
    asPlayingLoop = 4,
    asDecelerating = 5,
};

// Vehicle control kinds.
enum : int32_t
{
    kControlLift = 0,
    kControlShaftCoupling = 1,
    kControlShaftPower = 2,
};

// Names of the states, animation types and animation states (log lines, debug text).
const char* __ActionStateName(int state);
const char* __AnimationTypeName(int type);
const char* __AnimationStateName(int state);

// The ground probe of a joint manipulation: six rays straight down around its node.
class TMachineActionTerrainScanner : public TNodeObject
{
public:
    TMachineActionTerrainScanner();
    ONDA_PROTOTYPE_GETTER(TMachineActionTerrainScanner)
    static TClassInfo* GetClassInfo();

    // The shortest distance from a ray start to its hit, or a negative value when no ray hit.
    float Scan();

    TMachineAction* pMachineAction;
    int32_t direction;
    int32_t step;
    uint32_t unused24;
    float halfWidth;
    uint32_t unused32;
    float halfLength;
    uint32_t unused40;
};
ONDA_STORED_LAYOUT(TMachineActionTerrainScanner, 44, pMachineAction, 12, direction, 16, step, 20, halfWidth, 28,
                   halfLength, 36);

// The skeleton animations of an animation action.
struct TMachineActionAnimation
{
    int32_t type;
    TAnimation* aAnimation[2];
    float accelerationTime;
    float decelerationTime;
    float speed;
    int32_t configuredSlot;
    int32_t slot;
    float speedFactor;
    TDynamicsGeometry* pWheel;
    int32_t AnimationState;
    int32_t stopping;
    float time;

    bool IsAvailable(TMachineAction* action, int control) const;
    void Control(TMachineAction* action, int control);
    void Update(TMachineAction* action, float dt);
    void Reset(TMachineAction* action, int32_t* slotCounter);
    void Apply(TMachineAction* action);
    // Puts an animation into the skeleton: its whole animation (slot -1) or the slot's entry.
    void Place(TMachineAction* action, TAnimation* animation);
    int OnSaveGame(TGameSaveContext* context);
    int OnLoadGame(TGameSaveContext* context, TMachineAction* action);
};
ONDA_STORED_LAYOUT(TMachineActionAnimation, 52, aAnimation, 4, speed, 20, slot, 28, pWheel, 36, AnimationState, 40,
                   time, 48);

// One skeleton joint moved between two ends or along steps.
struct TJointManipulation
{
    int32_t axis;
    float minimum;
    float maximum;
    int32_t steps;
    float acceleration;
    float deceleration;
    float maxSpeed;
    float maxReverseSpeed;
    float slowZone;
    uint32_t flags;
    TMachineAction* pModifier;
    float modifierOffset;
    float modifierFactor;
    float modifierBias;
    float reserved;
    float speed;
    float pos;
    float time;
    int32_t currentstep;
    int32_t nextstep;
    int32_t moveaction;
    float initialPosition;

    float StepPosition(int step) const;
    // The position with the modifiers' contributions.
    float Total(int depth = 0) const;
    bool IsAvailable(const TMachineAction* action, int control) const;
    int Control(TMachineAction* action, int control, int source);
    void Update(TMachineAction* action, float dt);
    void Reset(TMachineAction* action);
    void Apply(TMachineAction* action);
};
ONDA_STORED_LAYOUT(TJointManipulation, 88, steps, 12, flags, 36, pModifier, 40, reserved, 56, speed, 60, pos, 64,
                   currentstep, 72, nextstep, 76, moveaction, 80, initialPosition, 84);

// The speed step of a joint manipulation: speed towards the direction's limit (0: towards 0 by
// the deceleration), then the position moved by it, slowed near the range's ends. True when the
// speed is 0 (stopped).
bool __JointSpeedStep(float& speed, int direction, float maximum, float low, float high, float& pos,
                      float maximumReverse, float slowZone, float acceleration, float deceleration, float dt);

class TMachineAction : public TNodeObject
{
public:
    static TName sSaveMarker;

    TMachineAction();
    ONDA_PROTOTYPE_GETTER(TMachineAction)
    static TClassInfo* GetClassInfo();
    // Shown: linked at the head of the game's list of shown machine actions; hidden: unlinked.
    void OnVisibilityChanged(int visible) override;

    bool isControlAvailable(int control);
    // 0 requested (or sent to the host), 1 not available.
    int Control(int control, int source, TSyncObject* sender, int skipCheck);
    void _Control(int control, int source);
    void _Update(float dt);
    void Update(float dt);
    void OnInput();
    void OnCouplingSignal(int code);
    void Reset(int32_t* slotCounter);
    void ClearSkeletonAnimations();

    // A request on (1) or off (0): the wait starts anew.
    void Request(int control, int source);
    void EnterOn();
    void EnterOff();
    void EnterMiddle();
    void EnterTransition(int control);
    void HideWaitingNodes();
    void HideTransitionNodes();
    // The indicator nodes of the current state, all others hidden.
    void ShowStateNodes();
    // The skeleton joint's transform.
    void SetJointTransform(const TMatrix& m);
    // The owner's condition record (all zero without an owner).
    TMachineInfo OwnerInfo() const;

    int OnSaveGame(TGameSaveContext* context);
    int OnLoadGame(TGameSaveContext* context);

public:
    TName name;
    TInputAction* aInputAction[2];
    int32_t inputEnable[2];
    int32_t actionId;
    int32_t offSignal;
    int32_t onSignal;
    int32_t reason;
    int32_t controlMode;
    int32_t actionType;
    int32_t State;
    int32_t waitkey;
    float waitBeforeOff;
    float waitBeforeOn;
    float time;
    uint32_t flags;
    uint32_t storageFlags;
    TTradeStorage* pStorage;
    int32_t storageRule;
    SArray<TMachineAction*, kActionLinks> aMachineAction;
    SArray<TMachineAction*, kActionLinks> aMachineIndAction;
    SArray<TMachineAction*, kActionLinks> aMachineActionOn;
    SArray<TMachineAction*, kActionLinks> aMachineActionOff;
    TSkeleton* pSkeleton;
    int32_t joint;
    TMachineActionTerrainScanner* pTerrainScanner;
    TNode* aNode[kActionNodes];
    TMachineActionAnimation Animation;
    TJointManipulation JointManipulation;
    int32_t switchInitialState;
    struct TVehicleControl
    {
        int32_t kind;
        TVehicleConnector* pVehicleConnector;
        TExtensionAttachment* pExtensionAttachment;
    } VehicleControl;
    TMachineInfoMethods* pActionOwner;
    TMachineAction* pPrev;
    TMachineAction* pNext;
};
ONDA_STORED_LAYOUT(TMachineAction, 376, name, 12, aInputAction, 16, inputEnable, 24, actionId, 32, offSignal, 36,
                   reason, 44, controlMode, 48, actionType, 52, State, 56, waitkey, 60, waitBeforeOff, 64, time, 72,
                   flags, 76, storageFlags, 80, pStorage, 84, storageRule, 88, aMachineAction, 92,
                   aMachineIndAction, 112, aMachineActionOn, 132, aMachineActionOff, 152, pSkeleton, 172, joint, 176,
                   pTerrainScanner, 180, aNode, 184, Animation, 208, JointManipulation, 260, switchInitialState, 348,
                   VehicleControl, 352, pActionOwner, 364, pPrev, 368, pNext, 372);

// The reset of a machine's actions: one slot counter for all their animations.
void __ResetMachineActions(TMachineAction* const* actions, int count);
// Vehicle control: availability (the reason stored), the control and the frame step.
bool __VehicleControlAvailable(TMachineAction* action, int control);
void __VehicleControlControl(TMachineAction* action, int control);
void __VehicleControlUpdate(TMachineAction* action);
// The run-time links of the loaded actions cleared and the shown ones listed; each action of a
// machine answers to that machine's condition record.
void __MachineActionsClusterLoad();
