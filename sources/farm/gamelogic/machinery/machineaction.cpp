// Machine actions: availability, requests, the wait before a transition, the storage and shaft
// rules, keys and coupling signals, reset and the save chunk. The transitions of the action types
// are in actiontypes.cpp.
#include "farm/gamelogic/machinery/machineaction.h"

#include <algorithm>
#include <cmath>

#include "core/system/core.h"
#include "core/system/log.h"
#include "engine/input/input.h"
#include "engine/render/skeleton.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gamedynamics.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamerecords.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/savecontext.h"
#include "farm/gamelogic/tutorial/tutorial.h"
#include "farm/gamelogic/syncobject.h"

namespace
{
// Class ids handed to the registration below as the class each reference points to. An id has to
// agree with the pointer type of its member.
enum
{
    kClassNode = 18,
    kClassInputAction = 23,
    kClassSkeleton = 53,
    kClassAnimation = 56,
    kClassDynamicsGeometry = 79,
    kClassGameVehicle = 137,
    kClassTradeStorage = 163,
};

// Both names are defined above sActionMembers on purpose of order: static objects in one source
// file are built from top to bottom, and the constructors copy these names into className.
const TName kActionClass = TName::FromText("TMachineAction");
const TName kScannerClass = TName::FromText("TMachineActionTerrainScanner");

struct TActionMembers
{
    // Runs once during static initialisation and registers the pointer members of both classes by
    // offset, element count and target class. A new pointer member that data should fill needs an
    // entry here.
    TActionMembers()
    {
        {
            using T = TMachineAction;
            TClassInfo* info = T::GetClassInfo();
            auto add = [info](size_t offset, int target, int count, const char* name) {
                __AddReferenceMember(info, offset, target, count, name);
            };
            add(ONDA_RECORD_OFFSET(T, pNode), kClassNode, 1, "TNodeObject::pNode");
            add(ONDA_RECORD_OFFSET(T, aInputAction), kClassInputAction, 2, "aInputAction");
            add(ONDA_RECORD_OFFSET(T, pStorage), kClassTradeStorage, 1, "pStorage");
            // The link lists begin with their count, so the offset is moved 4 bytes on to the
            // first pointer. Plain arrays such as aNode are registered without it.
            add(ONDA_RECORD_OFFSET(T, aMachineAction) + 4, kMachineActionClassId, kActionLinks, "aMachineAction");
            add(ONDA_RECORD_OFFSET(T, aMachineIndAction) + 4, kMachineActionClassId, kActionLinks, "aMachineIndAction");
            add(ONDA_RECORD_OFFSET(T, aMachineActionOn) + 4, kMachineActionClassId, kActionLinks, "aMachineActionOn");
            add(ONDA_RECORD_OFFSET(T, aMachineActionOff) + 4, kMachineActionClassId, kActionLinks, "aMachineActionOff");
            add(ONDA_RECORD_OFFSET(T, pSkeleton), kClassSkeleton, 1, "pSkeleton");
            add(ONDA_RECORD_OFFSET(T, pTerrainScanner), kTerrainScannerClassId, 1, "pTerrainScanner");
            add(ONDA_RECORD_OFFSET(T, aNode), kClassNode, kActionNodes, "aNode");
            add(ONDA_RECORD_OFFSET(T, Animation.aAnimation), kClassAnimation, 2, "Animation.aAnimation");
            add(ONDA_RECORD_OFFSET(T, Animation.pWheel), kClassDynamicsGeometry, 1, "Animation.pWheel");
            add(ONDA_RECORD_OFFSET(T, JointManipulation.pModifier), kMachineActionClassId, 1,
                "JointManipulation.pModifier");
            add(ONDA_RECORD_OFFSET(T, VehicleControl.pVehicleConnector), kVehicleConnectorClassId, 1,
                "VehicleControl.pVehicleConnector");
            add(ONDA_RECORD_OFFSET(T, VehicleControl.pExtensionAttachment), kExtensionAttachmentClassId, 1,
                "VehicleControl.pExtensionAttachment");
        }
        {
            using T = TMachineActionTerrainScanner;
            TClassInfo* info = T::GetClassInfo();
            __AddReferenceMember(info, ONDA_RECORD_OFFSET(T, pNode), kClassNode, 1, "TNodeObject::pNode");
            __AddReferenceMember(info, ONDA_RECORD_OFFSET(T, pMachineAction), kMachineActionClassId, 1, "pMachineAction");
        }
    }
} sActionMembers;

// A switched-off joint collapses to nothing.
constexpr TMatrix kZeroMatrix{{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}};

void Show(TNode* node, int on)
{
    if (node)
        node->SetVisible(on, 0);
}

// The entries of a link list (a count from data never reaches beyond its room).
int Count(const SArray<TMachineAction*, kActionLinks>& list)
{
    return std::clamp(list.count, 0, int(kActionLinks));
}

// Empty entries are passed over, and an empty list counts as fulfilled, so an action without such
// links is not held back.
bool AllIn(const SArray<TMachineAction*, kActionLinks>& list, int state)
{
    for (int i = 0; i < Count(list); ++i)
        if (list[i] && list[i]->State != state)
            return false;
    return true;
}

// Nested sub-actions are followed this deep at most, so that a loop in the data ends.
int sDepth = 0;
// Counts one level for as long as it lives, on every way out of the block. The outermost action
// stands at 1; an action at level 9 no longer looks at its sub-actions. Availability checks and
// updates share the counter.
struct TDepth
{
    TDepth() { ++sDepth; }
    ~TDepth() { --sDepth; }
    bool Deep() const { return sDepth > 8; }
};
}  // namespace

TName TMachineAction::sSaveMarker = TName::FromText("TMachineAction");

const char* __ActionStateName(int state)
{
    static const char* const kNames[] = {"sOff",   "sWaitingForOn",     "sTransitionForOn", "sOn",
                                         "sWaitingForOff", "sTransitionForOff", "sMiddle"};
    return state >= 0 && state <= sMiddle ? kNames[state] : "?";
}

const char* __AnimationTypeName(int type)
{
    static const char* const kNames[] = {"tOnOff", "tLoopable", "tSequence", "tSequenceLoop", "tOnOffReverse"};
    return type >= 0 && type <= tOnOffReverse ? kNames[type] : "?";
}

const char* __AnimationStateName(int state)
{
    static const char* const kNames[] = {"asStopped",  "asPlaying1",    "asPlaying2",
                                         "asAccelerating", "asPlayingLoop", "asDecelerating"};
    return state >= 0 && state <= asDecelerating ? kNames[state] : "?";
}

// ---------------------------------------------------------------------------
// The player on foot and the ground below a scanner

namespace
{
// The camera node's world position of the player on foot: 1, or 0 when nobody walks.
int PlayerOnFootCamera(TVector* position)
{
    TGameLogicManager* g = gGameLogicManager;
    if (!g || g->pVehicle || !g->pPlayer)
        return 0;
    TNode* camera = reinterpret_cast<TFPPlayer*>(g->pPlayer)->GetCameraNode();
    if (!camera)
        return 0;
    *position = camera->GetWorldMatrix().GetTranslation();
    return 1;
}

// A ray from a point straight down, the shapes of the ignored node tree left out (the game's ray
// query, which takes the physics lock): 1 and the distance to the hit, 0 for no hit.
int RayDown(const TVector& from, float length, TNode* ignore, float* distance)
{
    // The mask lets all shape groups take part. The distance is the drop from the start point, and
    // it is left untouched when nothing is hit.
    TGameRayHit hit{};
    if (!gGameDynamics || !gGameDynamics->RayCast(from, TVector(0, -1, 0, 0), length, 0xFFFFFFFFu, ignore, &hit))
        return 0;
    *distance = from.y - hit.point.y;
    return 1;
}
}  // namespace

// ---------------------------------------------------------------------------
// Records

TMachineActionTerrainScanner::TMachineActionTerrainScanner()
    : pMachineAction(nullptr), direction(1), step(0), unused24(0), halfWidth(0.0f), unused32(0), halfLength(0.0f),
      unused40(0)
{
    className = kScannerClass;
}

TClassInfo* TMachineActionTerrainScanner::GetClassInfo()
{
    return __DefineGameRecordClass<kTerrainScannerClassId>(GetPrototype());
}

// Casts six rays, at the middle of both ends and at the four corners, and returns the shortest
// distance, which is the highest ground. Rays start 0.3 above the node's plane and reach 0.6, so
// level ground at the node gives 0.3, ground 0.1 lower gives 0.4, and no hit gives -1.
float TMachineActionTerrainScanner::Scan()
{
    if (!pNode)
        return -1.0f;
    static const int kRays[6][2] = {{0, 1}, {0, -1}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
    const TMatrix& m = pNode->GetWorldMatrix();
    const TVector x = m.GetRow(0), z = m.GetRow(2), at = m.GetTranslation();
    // The machine's own shapes are not ground.
    TNode* machine = pNode;
    // Climbs to the ancestor just below the scene's root, so that the whole machine is left out of
    // the rays and not just the scanner's own node.
    while (machine->GetParent() && machine->GetParent()->GetParent())
        machine = machine->GetParent();
    float best = -1.0f;
    for (const auto& r : kRays)
    {
        const float a = float(r[0]) * halfWidth, b = float(r[1]) * halfLength;
        const TVector start(at.x + x.x * a + z.x * b, at.y + x.y * a + z.y * b + 0.3f, at.z + x.z * a + z.z * b, 1.0f);
        float d = 0.0f;
        if (RayDown(start, 0.6f, machine, &d) && d >= 0.0f && d <= 0.6f && (best < 0.0f || d < best))
            best = d;
    }
    return best;
}

TMachineAction::TMachineAction()
    : name(), aInputAction(), inputEnable{2, 2}, actionId(-1), offSignal(0), onSignal(0), reason(0), controlMode(0),
      actionType(kActionNone), State(sOff), waitkey(0), waitBeforeOff(0.0f), waitBeforeOn(0.0f), time(0.0f), flags(0),
      storageFlags(0), pStorage(nullptr), storageRule(0), aMachineAction(), aMachineIndAction(), aMachineActionOn(),
      aMachineActionOff(), pSkeleton(nullptr), joint(-1), pTerrainScanner(nullptr), aNode(),
      Animation{tOnOff, {nullptr, nullptr}, 0.0f, 0.0f, 1.0f, -1, -1, 1.0f, nullptr, asStopped, 0, 0.0f},
      JointManipulation{0,    0.0f, 1.0f, 0,    0.0f,    0.0f, 0.0f, 0.0f, 0.0f, 0, nullptr,
                        0.0f, 1.0f, 0.0f, 1.0f, 0.0f,    0.0f, 0.0f, 0,    -1,   0, 0.0f},
      switchInitialState(0), VehicleControl{kControlLift, nullptr, nullptr}, pActionOwner(nullptr), pPrev(nullptr),
      pNext(nullptr)
{
    className = kActionClass;
}

TClassInfo* TMachineAction::GetClassInfo()
{
    return __DefineGameRecordClass<kMachineActionClassId>(GetPrototype());
}

// Keeps the manager's list of active actions in step with visibility; an action is linked in when
// shown and taken out when hidden.
void TMachineAction::OnVisibilityChanged(int visible)
{
    if (TGameLogicManager* g = gGameLogicManager)
        __SetActiveLinked(g->active.machineActions, this, visible);
}

TMachineInfo TMachineAction::OwnerInfo() const
{
    // Without an owner the info stays all zero.
    TMachineInfo info{};
    if (pActionOwner)
        pActionOwner->GetInfo(&info);
    return info;
}

// ---------------------------------------------------------------------------
// Availability and requests

bool TMachineAction::isControlAvailable(int control)
{
    // Conditions are tested in a fixed order and the first that fails sets reason and returns,
    // through the comma operator. The reason is cleared at the start, so it tells about the latest
    // check only.
    reason = 0;
    if (pActionOwner)
    {
        const TMachineInfo info = OwnerInfo();
        if ((flags & kActionNeedsDriver) && info.value[3] == 0)
            return reason = 1, false;
        if (flags & kActionNeedsOnFoot)
        {
            if (info.value[4] == 0)
                return reason = 2, false;
            TVector camera;
            // The player's camera must be within 3 units of the action's node; without a node the
            // distance is measured from the world's origin.
            const TVector at = pNode ? pNode->GetWorldMatrix().GetTranslation() : TVector::cZero;
            if (!PlayerOnFootCamera(&camera) || camera.Distance(at) > 3.0f)
                return reason = 12, false;
        }
        if ((flags & kActionNeedsCoupled) && info.value[2] == 0)
            return reason = 3, false;
        if ((flags & kActionNeedsUncoupled) && info.value[2] != 0)
            return reason = 4, false;
        if ((flags & kActionNeedsShaft) && info.value[5] == 0)
            return reason = 5, false;
    }
    // These links count for both directions: while one of them stands wrong, switching off is
    // refused as well. _Update therefore uses Request, which does not check, to switch off when a
    // link breaks.
    if (!AllIn(aMachineActionOn, sOn))
        return reason = 11, false;
    if (!AllIn(aMachineActionOff, sOff))
        return reason = 10, false;
    if (flags & kActionShaftPowerOn)
    {
        if (!VehicleControl.pExtensionAttachment)
            return reason = 14, false;
        if (VehicleControl.pExtensionAttachment->Status != kAttachmentCoupled)
            return reason = 5, false;
    }
    bool subs = true;
    {
        TDepth depth;
        // The loop does not stop at the first refusal, so with several refusing sub-actions the
        // reason of the last one remains.
        for (int i = 0; !depth.Deep() && i < Count(aMachineAction); ++i)
            if (TMachineAction* sub = aMachineAction[i]; sub && !sub->isControlAvailable(control))
            {
                reason = sub->reason;
                subs = false;
            }
    }
    bool typed = true;
    switch (actionType)
    {
    case kActionNone:
        break;
    case kActionAnimation:
        typed = Animation.IsAvailable(this, control);
        break;
    case kActionJointManipulation:
        typed = JointManipulation.IsAvailable(this, control);
        break;
    case kActionJointSwitch:
        // A joint switch goes on only from off and off only from on; it has no state in between to
        // turn round from.
        typed = control ? State == sOff : State == sOn;
        break;
    case kActionVehicleControl:
        typed = __VehicleControlAvailable(this, control);
        break;
    default:
        LogError("TMachineAction::isControlAvailable", "invalid ActionType");
        reason = 13;
        typed = false;
        break;
    }
    return typed && subs;
}

// Starts the wait without any check, from whatever state the action is in. The time starts at
// zero, so asking again restarts the wait; callers that ask each frame must first test the state.
void TMachineAction::Request(int control, int source)
{
    waitkey = source;
    time = 0.0f;
    State = control ? sWaitingForOn : sWaitingForOff;
    // A request while waiting turns the wait round: one waiting node at a time.
    Show(aNode[control ? 2 : 3], 0);
    Show(aNode[control ? 3 : 2], 1);
    if (gTutorialManager)
        gTutorialManager->FilterControl(name, control);
}

// Returns 1 when refused and 0 when accepted. With a sender on a client the request goes over the
// session and the local state stays as it is; otherwise the wait starts here.
int TMachineAction::Control(int control, int source, TSyncObject* sender, int skipCheck)
{
    if (!skipCheck && !isControlAvailable(control))
        return 1;
    if (sender && __IsCouplingClient())
    {
        gMachineSession->SendAction(sender->GetSyncIndex(), actionId, control, source);
        return 0;
    }
    Request(control, source);
    return 0;
}

void TMachineAction::EnterOn()
{
    State = sOn;
    Show(aNode[1], 1);
    Show(aNode[0], 0);
    // Reaching the on state empties the storage when bit 0 of storageFlags is set.
    if ((storageFlags & 1) && pStorage)
        pStorage->Clear();
}

void TMachineAction::EnterOff()
{
    State = sOff;
    Show(aNode[0], 1);
    Show(aNode[1], 0);
}

void TMachineAction::EnterMiddle()
{
    State = sMiddle;
    Show(aNode[0], 0);
    Show(aNode[1], 0);
}

void TMachineAction::EnterTransition(int control)
{
    time = 0.0f;
    State = control ? sTransitionForOn : sTransitionForOff;
    Show(aNode[control ? 5 : 4], 1);
}

void TMachineAction::HideWaitingNodes()
{
    // Besides hiding the nodes this sets the time back to zero, so a transition counts from its
    // own start and not from the start of the wait.
    time = 0.0f;
    Show(aNode[3], 0);
    Show(aNode[2], 0);
}

void TMachineAction::HideTransitionNodes()
{
    Show(aNode[5], 0);
    Show(aNode[4], 0);
}

void TMachineAction::ShowStateNodes()
{
    // Position is the state, value is the node: off shows node 0, on 1, the waits 3 and 2, the
    // transitions 5 and 4. The middle state has -1 and hides them all.
    static const int kNodeOfState[] = {0, 3, 5, 1, 2, 4, -1};
    const int shown = State >= 0 && State <= sMiddle ? kNodeOfState[State] : -1;
    for (int i = 0; i < kActionNodes; ++i)
        Show(aNode[i], i == shown);
}

void TMachineAction::SetJointTransform(const TMatrix& m)
{
    if (pSkeleton && joint >= 0)
        pSkeleton->SetJointTransform(joint, m);
}

// ---------------------------------------------------------------------------
// The frame

void TMachineAction::Update(float dt)
{
    // A hidden action stands still: its waits and transitions do not advance, and its sub-actions
    // get no update through it.
    if (!pNode || !pNode->IsVisible())
        return;
    // The shaft rule.
    if (State == sOn && (flags & kActionNeedsShaft) && OwnerInfo().value[5] == 0)
        Control(0, 2, nullptr, 1);
    // The storage rule: on / off ask from any other state, "from" forms only from the end state.
    if (pStorage)
    {
        const bool e = pStorage->isEmpty(nullptr);
        const bool f = pStorage->isFull(nullptr);
        // An action already on its way to the asked state is left to get there: asking again each
        // frame would start its wait over and over.
        auto onAny = [this] {
            if (State != sOn && State != sWaitingForOn && State != sTransitionForOn && isControlAvailable(1))
                Request(1, 2);
        };
        auto offAny = [this] {
            if (State != sOff && State != sWaitingForOff && State != sTransitionForOff && isControlAvailable(0))
                Request(0, 2);
        };
        auto onFromOff = [this] {
            if (State == sOff && isControlAvailable(1))
                Request(1, 2);
        };
        auto offFromOn = [this] {
            if (State == sOn && isControlAvailable(0))
                Request(0, 2);
        };
        // Rules 0-7 ask on or off under one condition (empty, full, not empty, not full); rules
        // 8-15 do the same and switch back from the end state while the condition does not hold.
        const bool conditions[4] = {e, f, !e, !f};
        // Bit 0 picks off over on, bits 1 and 2 pick the condition, bit 3 adds the way back. Rule
        // 11 has bits 0, 1 and 3: a full storage asks off, and while it is not full an action
        // standing at off is asked on. Values outside 0 to 15 do nothing.
        const int rule = storageRule;
        if (rule >= 0 && rule < 16)
        {
            const bool off = (rule & 1) != 0;
            if (conditions[(rule & 7) / 2])
                off ? offAny() : onAny();
            else if (rule >= 8)
                off ? onFromOff() : offFromOn();
        }
    }
    if (State == sWaitingForOn)
    {
        time += dt;
        // The comparison is strict, so with no wait set the transition starts in the first update
        // with a time step above zero, even in the same update in which a storage rule made the
        // request.
        if (time > waitBeforeOn)
        {
            HideWaitingNodes();
            State = sTransitionForOn;
            Show(aNode[5], 1);
            // The state is set before _Control, since the type's own handling may replace it: a
            // joint switch goes straight on to its end state.
            _Control(1, waitkey);
        }
    }
    else if (State == sWaitingForOff)
    {
        time += dt;
        if (time > waitBeforeOff)
        {
            HideWaitingNodes();
            State = sTransitionForOff;
            Show(aNode[4], 1);
            _Control(0, waitkey);
        }
    }
    _Update(dt);
}

void TMachineAction::_Control(int control, int source)
{
    TExtensionAttachment* a = VehicleControl.pExtensionAttachment;
    // Shaft power is switched when the transition begins, not when the wait is requested.
    if (a && control == 1 && (flags & kActionShaftPowerOn))
        a->ShaftSetPower(1);
    if (a && control == 0 && (flags & kActionShaftPowerOff))
        a->ShaftSetPower(0);
    // Both lists receive the request if their own check allows it, and then go through their own
    // waits. The difference lies elsewhere: entries of aMachineAction also count in
    // isControlAvailable and are updated from _Update, those of aMachineIndAction are not.
    for (auto* list : {&aMachineAction, &aMachineIndAction})
        for (int i = 0; i < Count(*list); ++i)
            if (TMachineAction* other = (*list)[i]; other && other != this && other->isControlAvailable(control))
                other->Request(control, source);
    switch (actionType)
    {
    case kActionNone:
        break;
    case kActionAnimation:
        Animation.Control(this, control);
        break;
    case kActionJointManipulation:
        JointManipulation.Control(this, control, source);
        break;
    case kActionJointSwitch:
        if (control)
            EnterOn();
        else
            EnterOff();
        SetJointTransform(control ? TMatrix::cIdentity : kZeroMatrix);
        break;
    case kActionVehicleControl:
        __VehicleControlControl(this, control);
        break;
    default:
        LogError("TMachineAction::_Control", "invalid ActionType");
        break;
    }
}

// Sub-actions are updated before the action itself, so a type's update sees their state of this
// frame.
void TMachineAction::_Update(float dt)
{
    {
        TDepth depth;
        for (int i = 0; !depth.Deep() && i < Count(aMachineAction); ++i)
            if (TMachineAction* sub = aMachineAction[i]; sub && sub != this)
                sub->Update(dt);
    }
    // Watches the links of an action that is on. Request moves the state to waiting for off, so
    // this fires once and does not restart the wait in later frames.
    if (State == sOn)
    {
        if (!AllIn(aMachineActionOn, sOn))
            Request(0, 2);
        if (!AllIn(aMachineActionOff, sOff))
            Request(0, 2);
    }
    switch (actionType)
    {
    case kActionNone:
        // An action without a type has nothing to play. Update calls this right after _Control, so
        // it passes through the transition within one update.
        if (State == sTransitionForOn)
        {
            HideTransitionNodes();
            EnterOn();
        }
        else if (State == sTransitionForOff)
        {
            HideTransitionNodes();
            EnterOff();
        }
        break;
    case kActionAnimation:
        Animation.Update(this, dt);
        break;
    case kActionJointManipulation:
        JointManipulation.Update(this, dt);
        break;
    case kActionJointSwitch:
        break;
    case kActionVehicleControl:
        __VehicleControlUpdate(this);
        break;
    default:
        LogError("TMachineAction::_Update", "invalid ActionType");
        break;
    }
}

// ---------------------------------------------------------------------------
// Keys and signals

void TMachineAction::OnInput()
{
    // Keys are ignored while a tutorial runs.
    if (gTutorialManager && gTutorialManager->IsRunning())
        return;
    // Index 0 is the off key and 1 the on key; the swap flag exchanges the keys together with
    // their enable values, so the two stay paired.
    const int swap = (flags & kActionSwapInputs) ? 1 : 0;
    TInputAction* inputs[2] = {aInputAction[swap], aInputAction[1 - swap]};
    const int32_t enabled[2] = {inputEnable[swap], inputEnable[1 - swap]};
    const char* kMethod = "TMachineAction::OnInput";
    if (controlMode == 0)
    {
        if (!inputs[0] || !enabled[0] || !inputs[0]->IsPressed())
            return;
        LogMessage(kMethod, "'%s': toggle with '%s'", name.GetString(), inputs[0]->name.GetString());
        // After a request the state is a waiting one, so the second test cannot undo the first on
        // the same press. A toggle during a wait or transition has no effect.
        if (State == sOn && isControlAvailable(0))
            Request(0, 2);
        if (State == sOff && isControlAvailable(1))
            Request(1, 2);
        return;
    }
    for (int control = 0; control < 2; ++control)
    {
        TInputAction* input = inputs[control];
        if (!input || !enabled[control] || !input->IsDown())
            continue;
        LogMessage(kMethod, "'%s': control %d with '%s'", name.GetString(), control, input->name.GetString());
        // Tells the action how the key stands: 2 on the frame it goes down, 0 while held, 4 added
        // on release. The value is kept in waitkey and reaches the type's control after the wait.
        const int source = (input->IsReleased() ? 4 : 0) + (input->IsPressed() ? 2 : 0);
        if (isControlAvailable(control))
            Request(control, source);
    }
}

void TMachineAction::OnCouplingSignal(int code)
{
    // Code 0 stands for no signal; without this test it would match the default value of both
    // signals.
    if (code == 0)
        return;
    // Switching off on a signal is not checked, so conditions such as a missing driver cannot
    // prevent it; switching on is checked.
    if (code == offSignal && State != sOff)
        Request(0, 2);
    if (code == onSignal && State != sOn && isControlAvailable(1))
        Request(1, 2);
}

// ---------------------------------------------------------------------------
// Reset

void TMachineAction::ClearSkeletonAnimations()
{
    if (pSkeleton)
        pSkeleton->function.count = 0;
}

// Puts the action straight into its starting state, without waits or notifications to linked
// actions. A joint switch may start on; the nodes are set after the type's reset because that can
// change State.
void TMachineAction::Reset(int32_t* slotCounter)
{
    State = sOff;
    time = 0.0f;
    reason = 0;
    switch (actionType)
    {
    case kActionAnimation:
        Animation.Reset(this, slotCounter);
        break;
    case kActionJointManipulation:
        JointManipulation.Reset(this);
        break;
    case kActionJointSwitch:
        State = switchInitialState ? sOn : sOff;
        SetJointTransform(State == sOn ? TMatrix::cIdentity : kZeroMatrix);
        break;
    case kActionVehicleControl:
        State = sOff;
        if (VehicleControl.pVehicleConnector)
            VehicleControl.pVehicleConnector->Reset();
        break;
    default:
        break;
    }
    ShowStateNodes();
    if (pStorage)
        pStorage->Clear();
}

void __ResetMachineActions(TMachineAction* const* actions, int count)
{
    // Skeletons may be shared between actions, so their lists are emptied in a pass of their own;
    // clearing within the second loop could wipe what an earlier action's reset had put there.
    for (int i = 0; i < count; ++i)
        if (actions[i])
            actions[i]->ClearSkeletonAnimations();
    // One counter runs through the resets of the whole list, so it must not start again for each
    // action.
    int32_t slot = 0;
    for (int i = 0; i < count; ++i)
        if (actions[i])
            actions[i]->Reset(&slot);
}

// ---------------------------------------------------------------------------
// Save chunk

int TMachineAction::OnSaveGame(TGameSaveContext* context)
{
    TCouplingChunkIo io{context, "TMachineAction::OnSaveGame"};
    TJointManipulation& j = JointManipulation;
    // The order and the sizes here are the format: OnLoadGame reads the same fields in the same
    // order, and each failure ends the save with 1.
    if (io.Put(&State, 4, "State") || io.Put(&time, 4, "time"))
        return 1;
    if (Animation.OnSaveGame(context))
        return 1;
    if (io.Put(&j.currentstep, 4, "JointManipulation.currentstep") ||
        io.Put(&j.nextstep, 4, "JointManipulation.nextstep") || io.Put(&j.speed, 4, "JointManipulation.speed") ||
        io.Put(&j.pos, 4, "JointManipulation.pos") || io.Put(&j.time, 4, "JointManipulation.time") ||
        io.Put(&j.moveaction, 4, "JointManipulation.moveaction"))
        return 1;
    return 0;
}

int TMachineAction::OnLoadGame(TGameSaveContext* context)
{
    TCouplingChunkIo io{context, "TMachineAction::OnLoadGame"};
    int32_t state = 0;
    float waited = 0.0f;
    if (io.Get(&state, 4, "State") || io.Get(&waited, 4, "time"))
        return 1;
    // Checked before it is used, because State later selects nodes and joint transforms.
    if (state < sOff || state > sMiddle)
        return io.Fail("State");
    // Chunks before version 11 hold three plain animation values at this place; later ones are
    // read by the animation itself. The old state value is clamped into the enum's range.
    if (context->GetVersion() < 11)
    {
        int32_t animationState = 0, stopping = 0;
        float t = 0.0f;
        if (io.Get(&animationState, 4, "Animation.AnimationState") || io.Get(&stopping, 4, "Animation.stopping") ||
            io.Get(&t, 4, "Animation.time"))
            return 1;
        Animation.AnimationState = std::clamp(animationState, int32_t(asStopped), int32_t(asDecelerating));
        Animation.stopping = stopping;
        Animation.time = t;
    }
    else
    {
        // The animation places itself by the loaded state.
        const int32_t previous = State;
        // State carries the loaded value just for this call and is put back before the result is
        // tested, so a failed load leaves the action in its former state.
        State = state;
        const int failed = Animation.OnLoadGame(context, this);
        State = previous;
        if (failed)
            return 1;
    }
    // Read into a copy, so a failure halfway does not leave a mixture; the copy also keeps the
    // settings that are not part of the chunk.
    TJointManipulation loaded = JointManipulation;
    if (io.Get(&loaded.currentstep, 4, "JointManipulation.currentstep") ||
        io.Get(&loaded.nextstep, 4, "JointManipulation.nextstep") ||
        io.Get(&loaded.speed, 4, "JointManipulation.speed") || io.Get(&loaded.pos, 4, "JointManipulation.pos") ||
        io.Get(&loaded.time, 4, "JointManipulation.time") ||
        io.Get(&loaded.moveaction, 4, "JointManipulation.moveaction"))
        return 1;
    State = state;
    time = waited;
    JointManipulation = loaded;
    // Only now is everything read: nodes and joints are set from the loaded state without running
    // a transition.
    ShowStateNodes();
    switch (actionType)
    {
    case kActionAnimation:
        Animation.Apply(this);
        break;
    case kActionJointManipulation:
        JointManipulation.Apply(this);
        break;
    case kActionJointSwitch:
        SetJointTransform(State == sOn ? TMatrix::cIdentity : kZeroMatrix);
        break;
    default:
        break;
    }
    if (pSkeleton)
        for (int i = 0; i < 4; ++i)
            pSkeleton->UpdatePose();
    return 0;
}

void __MachineActionsClusterLoad()
{
    TGameLogicManager* g = gGameLogicManager;
    if (!g)
        return;
    // The list head and the links of every action are cleared together before anything is linked
    // in; a link left from before would lead into the old list.
    g->active.machineActions = {nullptr, nullptr};
    for (int i = 0; i < g->aMachineAction.count; ++i)
    {
        auto* a = reinterpret_cast<TMachineAction*>(g->aMachineAction[i]);
        a->pPrev = a->pNext = nullptr;
        a->pActionOwner = nullptr;
    }
    // Gives each action the info of the machine that lists it; an action that no machine lists
    // keeps a null owner and skips the owner's conditions in isControlAvailable.
    auto own = [](SArray<TMachineAction*, kMachineActions>& actions, TMachineInfoMethods* owner) {
        for (int i = 0; i < std::clamp(actions.count, 0, int(kMachineActions)); ++i)
            if (actions[i])
                actions[i]->pActionOwner = owner;
    };
    for (int i = 0; i < g->aGameVehicle.count; ++i)
    {
        TGameVehicle* v = TGameVehicle::From(g->aGameVehicle[i]);
        own(v->aMachineAction, &v->info);
    }
    for (int i = 0; i < g->aGameVehicleExtension.count; ++i)
    {
        TGameVehicleExtension* e = TGameVehicleExtension::From(g->aGameVehicleExtension[i]);
        own(e->aMachineAction, &e->info);
    }
    for (int i = 0; i < g->aMachineAction.count; ++i)
    {
        auto* a = reinterpret_cast<TMachineAction*>(g->aMachineAction[i]);
        // Actions already visible are linked in by hand here, after the owners are set, because
        // the list was emptied above.
        if (a->pNode && a->pNode->IsVisible())
            a->OnVisibilityChanged(1);
    }
}
