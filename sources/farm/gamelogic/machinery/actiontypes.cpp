// The transitions of the machine action types: skeleton animations, joint manipulation (between
// two ends or along steps, optionally following the ground), and vehicle control (the lift, the
// power shaft's coupling and its power). Each answers whether a control may run, starts it,
// advances it every frame, and puts the pose back after a reset or a load.
#include <algorithm>
#include <cmath>

#include "core/system/log.h"
#include "engine/render/animation.h"
#include "engine/render/skeleton.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/savecontext.h"

namespace
{
// A missing animation counts as stopped, so a transition that waits for it ends at the next update
// instead of hanging.
bool Stopped(const TAnimation* a)
{
    return !a || a->state == kAnimationStopped;
}

// These types move between two resting states, off and on, and can therefore be controlled only
// from the matching state.
bool OnOffType(int type)
{
    return type == tOnOff || type == tOnOffReverse || type == tOnOffBackwards;
}

// The slow-zone factor of a move over [low, high] at pos, at least dt x 0.1.
float SlowFactor(float speed, float low, float high, float pos, float slowZone, float dt)
{
    float factor = 1.0f;
    if (slowZone > 0.0f && high > low)
    {
        const float t = std::clamp((pos - low) / (high - low), 0.0f, 1.0f);
        // The slow zone becomes a share of the whole way. Over 0 to 10 with a zone of 2, a forward
        // move at 9 has t 0.9 and r 0.2, which gives a factor of 0.5.
        const float r = slowZone / (high - low);
        if (speed > 0.0f && t > 1.0f - r)
            factor = (1.0f - t) / r;
        else if (speed < 0.0f && t < r)
            factor = t / r;
    }
    // At the very end the factor would be 0 and the move would not arrive; the lower limit, 0.002
    // at a dt of 0.02, keeps it creeping on.
    return std::max(factor, dt * 0.1f);
}

// Axes 3 to 5 are translations and go into the last row, so axis 4 with value 2 sets m[3][1] to 2.
// The other axes are rotations with the value in degrees.
TMatrix JointMatrix(int axis, float value)
{
    TMatrix m = TMatrix::cIdentity;
    if (axis >= 3 && axis <= 5)
    {
        m.m[3][axis - 3] = value;
        return m;
    }
    const float r = value * 3.14159265358979f / 180.0f, c = std::cos(r), s = std::sin(r);
    // Rows are the rotated axes (row vectors).
    const int a = axis == 0 ? 1 : axis == 1 ? 2 : 0;  // the two axes the rotation turns
    const int b = axis == 0 ? 2 : axis == 1 ? 0 : 1;
    // For axis 2 the turned pair is 0 and 1, so at 90 degrees row 0 becomes (0, 1, 0) and row 1
    // becomes (-1, 0, 0).
    m.m[a][a] = c;
    m.m[a][b] = s;
    m.m[b][a] = -s;
    m.m[b][b] = c;
    return m;
}
}  // namespace

// ---------------------------------------------------------------------------
// Animation

void TMachineActionAnimation::Place(TMachineAction* action, TAnimation* animation)
{
    TSkeleton* skeleton = action->pSkeleton;
    if (!skeleton || !animation)
        return;
    // A negative slot gives the whole skeleton to the animation; otherwise it fills one slot of
    // the skeleton's function, so several actions can move one skeleton. A slot past the limit is
    // ignored.
    if (slot < 0)
        skeleton->SetAnimation(animation);
    else if (slot < kAnimationMaxOperations)
        skeleton->function.aAnimation[slot] = animation;
}

// On/off types accept a control only at rest and from the matching state or the transition already
// entered for it. The other types start only when stopped, and refuse a stop only while they speed
// up or slow down.
bool TMachineActionAnimation::IsAvailable(TMachineAction* action, int control) const
{
    const bool stopped = AnimationState == asStopped;
    if (control)
        return OnOffType(type) ? stopped && (action->State == sOff || action->State == sTransitionForOn) : stopped;
    if (OnOffType(type))
        return stopped && (action->State == sOn || action->State == sTransitionForOff);
    return AnimationState != asAccelerating && AnimationState != asDecelerating;
}

// Sets the phase and starts the animation for it; the phase changes that depend on time or on an
// animation's end happen in Update. A nonzero control starts the action and zero ends it.
void TMachineActionAnimation::Control(TMachineAction* action, int control)
{
    TAnimation* first = aAnimation[0];
    TAnimation* second = aAnimation[1];
    if (control)
    {
        stopping = 0;
        time = 0.0f;
        if (type == tLoopable)
        {
            AnimationState = asAccelerating;
            // The loop starts at speed 0, and Update raises it to the full speed during
            // accelerationTime.
            if (first)
                first->speed = 0.0f;
            Place(action, first);
            if (first)
                first->Play(1, kPlayKeepTime);
        }
        else if (type == tOnOffBackwards)
        {
            AnimationState = asPlaying1;
            if (first)
                first->speed = 1.0f;
            Place(action, first);
            if (first)
                first->Play(0, kPlayResetSpeed | kPlayBackwards);
        }
        else
        {
            AnimationState = asPlaying1;
            if (first)
                first->speed = 1.0f;
            Place(action, first);
            if (first)
                first->Play(0, 0);
        }
        return;
    }
    // A repeated stop must not reset the clock, or a deceleration in progress would begin again.
    if (!stopping)
    {
        stopping = 1;
        time = 0.0f;
    }
    switch (type)
    {
    case tOnOff:
    case tOnOffBackwards:
        // The way back is the second animation. Without one there is nothing to wait for, so the
        // action is off at once.
        if (second)
        {
            AnimationState = asPlaying2;
            Place(action, second);
            second->Play(0, kPlayResetSpeed);
        }
        else
        {
            stopping = 0;
            action->EnterOff();
        }
        break;
    case tLoopable:
        // The loop goes on playing; Update slows it and stops it after decelerationTime.
        AnimationState = asDecelerating;
        break;
    case tOnOffReverse:
        AnimationState = asPlaying2;
        Place(action, second);
        if (second)
            second->Play(0, kPlayResetSpeed | kPlayBackwards);
        break;
    default:
        break;
    }
}

// Advances the phase by one frame. The two playing phases wait for their animation to stop, the
// accelerating and decelerating ones count time, and asPlayingLoop stays until Control ends it.
void TMachineActionAnimation::Update(TMachineAction* action, float dt)
{
    TAnimation* first = aAnimation[0];
    TAnimation* second = aAnimation[1];
    // The wheel sets the first animation's speed before the switch, so during acceleration and
    // deceleration the speed written there takes precedence.
    if (pWheel && first)
        first->speed = pWheel->GetWheelValue(3) * speedFactor * speed;
    switch (AnimationState)
    {
    case asPlaying1:
        if (!Stopped(first))
            break;
        if (OnOffType(type))
        {
            AnimationState = asStopped;
            if (first)
                first->Stop();
            stopping = 0;
            action->HideTransitionNodes();
            action->EnterOn();
            // Without a second animation the action runs once: it passes through on and falls
            // straight back to off.
            if (!second)
                action->EnterOff();
        }
        else if (type == tSequence)
        {
            // A sequence is on only after both animations have run, so the first one's end just
            // starts the second.
            if (second)
            {
                AnimationState = asPlaying2;
                Place(action, second);
                second->speed = 1.0f;
                second->Play(-1, 0);
            }
            else
            {
                AnimationState = asStopped;
                if (first)
                    first->Stop();
                action->HideTransitionNodes();
                action->EnterOn();
            }
        }
        else if (type == tSequenceLoop)
        {
            AnimationState = asPlayingLoop;
            Place(action, second);
            if (second)
            {
                second->speed = 1.0f;
                second->Play(1, 0);
            }
        }
        break;
    case asPlaying2:
        if (!Stopped(second))
            break;
        if (OnOffType(type) || type == tSequence)
        {
            AnimationState = asStopped;
            if (second)
                second->Stop();
            stopping = 0;
            action->HideTransitionNodes();
            if (type == tSequence)
                action->EnterOn();
            else
                action->EnterOff();
        }
        break;
    case asAccelerating:
        time += dt;
        if (time > accelerationTime)
        {
            if (first)
                first->speed = speed;
            AnimationState = asPlayingLoop;
            time = 0.0f;
            action->HideTransitionNodes();
            action->EnterOn();
        }
        else if (first)
            first->speed = speed * time / accelerationTime;
        break;
    case asDecelerating:
        time += dt;
        if (time > decelerationTime)
        {
            if (TAnimation* a = type == tLoopable ? first : second)
                a->Stop();
            stopping = 0;
            AnimationState = asStopped;
        }
        else if (first)
            first->speed = 1.0f - speed * time / decelerationTime;
        break;
    default:
        break;
    }
    // The decelerating phase stops the animation without entering off, so its transition is
    // completed here as soon as the phase is asStopped.
    if (AnimationState == asStopped && action->State == sTransitionForOff)
    {
        action->HideTransitionNodes();
        action->EnterOff();
    }
}

void TMachineActionAnimation::Reset(TMachineAction* action, int32_t* slotCounter)
{
    // A configured slot wins, then the next number from the counter, else -1 for the whole
    // skeleton. A counter at 2 gives slot 2 and moves on to 3.
    slot = configuredSlot >= 0 ? configuredSlot : slotCounter ? (*slotCounter)++ : -1;
    TSkeleton* skeleton = action->pSkeleton;
    if (slot >= 0 && skeleton)
    {
        // Slot 0 empties the list of operations before it adds its own, so the action with slot 0
        // has to be reset before the others on the same skeleton.
        if (slot == 0)
            skeleton->function.count = 0;
        skeleton->AddAnimationOp(' ', slot);
        if (slot < kAnimationMaxOperations)
            skeleton->function.aAnimation[slot] = aAnimation[0];
    }
    AnimationState = asStopped;
    stopping = 0;
    time = 0.0f;
    for (TAnimation* a : aAnimation)
        if (a)
            a->Stop();
    // The backwards type plays its first animation from the end to the start, so its off pose is
    // the last frame.
    if (TAnimation* first = aAnimation[0])
        first->SetTime(type == tOnOffBackwards ? float(first->GetLength()) : 0.0f);
    if (action->State == sOn || !Stopped(aAnimation[0]))
        Place(action, aAnimation[0]);
    else if (!Stopped(aAnimation[1]))
        Place(action, aAnimation[1]);
}

// Puts the pose back from the stored state. A running phase goes through Update with no time
// passed, which can still finish a phase whose animation has already stopped.
void TMachineActionAnimation::Apply(TMachineAction* action)
{
    if (AnimationState != asStopped)
    {
        Update(action, 0.0f);
        return;
    }
    if (action->State != sOff)
    {
        if (TAnimation* first = aAnimation[0])
        {
            // This is the pose the first animation ends in: the last frame if it was played
            // forwards, the first frame for the backwards type.
            first->SetTime(type == tOnOff || type == tOnOffReverse ? float(first->GetLength()) : 0.0f);
            Place(action, first);
        }
    }
    else if (configuredSlot < 0)
    {
        if (TAnimation* second = aAnimation[1])
        {
            // The off pose follows the same rule for the second animation: tOnOff and
            // tOnOffBackwards play it forwards to its end, tOnOffReverse backwards to 0.
            second->SetTime(type == tOnOff || type == tOnOffBackwards ? float(second->GetLength()) : 0.0f);
            Place(action, second);
        }
    }
}

int TMachineActionAnimation::OnSaveGame(TGameSaveContext* context)
{
    TCouplingChunkIo io{context, "TMachineActionAnimation::OnSaveGame"};
    if (io.Put(&AnimationState, 4, "AnimationState") || io.Put(&stopping, 4, "stopping") || io.Put(&time, 4, "time"))
        return 1;
    // Only animations that exist are written, with no mark for a missing one, so loading needs the
    // same ones to be set. OnLoadGame reads in this same order.
    for (TAnimation* a : aAnimation)
    {
        if (!a)
            continue;
        const int32_t status = a->state == kAnimationPlaying ? 1 : 0;
        if (io.Put(&status, 4, "status") || io.Put(&a->time, 4, "frame") || io.Put(&a->speed, 4, "speed"))
            return 1;
    }
    return 0;
}

int TMachineActionAnimation::OnLoadGame(TGameSaveContext* context, TMachineAction* action)
{
    TCouplingChunkIo io{context, "TMachineActionAnimation::OnLoadGame"};
    int32_t state = 0, stop = 0;
    float t = 0.0f;
    if (io.Get(&state, 4, "AnimationState") || io.Get(&stop, 4, "stopping") || io.Get(&t, 4, "time"))
        return 1;
    // Everything is read and the phase is checked before any member changes, so a failed load
    // leaves the action as it was.
    struct
    {
        int32_t status;
        float frame;
        float speed;
    } loaded[2] = {};
    for (int i = 0; i < 2; ++i)
        if (aAnimation[i] && (io.Get(&loaded[i].status, 4, "status") || io.Get(&loaded[i].frame, 4, "frame") ||
                              io.Get(&loaded[i].speed, 4, "speed")))
            return 1;
    if (state < asStopped || state > asDecelerating)
        return io.Fail("AnimationState");
    AnimationState = state;
    stopping = stop;
    time = t;
    for (int i = 0; i < 2; ++i)
        if (TAnimation* a = aAnimation[i])
        {
            if (loaded[i].status == 1)
                a->Play(-1, 0);
            else
                a->Stop();
            // Time and speed come after Play or Stop, so the saved values are the last ones
            // written.
            a->SetTime(loaded[i].frame);
            a->speed = loaded[i].speed;
        }
    if (action->State == sOn || !Stopped(aAnimation[0]))
        Place(action, aAnimation[0]);
    else if (!Stopped(aAnimation[1]))
        Place(action, aAnimation[1]);
    return 0;
}

// ---------------------------------------------------------------------------
// Joint manipulation

bool __JointSpeedStep(float& speed, int direction, float maximum, float low, float high, float& pos,
                      float maximumReverse, float slowZone, float acceleration, float deceleration, float dt)
{
    // A direction speeds the joint up to its limit for that way: speed 5 with acceleration 10 and
    // dt 0.1 would be 6, but a maximum of 5.5 holds it there. Direction 0 brakes.
    if (direction > 0)
        speed = std::min(speed + acceleration * dt, maximum);
    else if (direction < 0)
        speed = std::max(speed - acceleration * dt, -maximumReverse);
    else
    {
        const float step = deceleration * dt;
        // Braking ends exactly at 0, so the joint does not swing over into the opposite direction.
        if (speed > 0.0f)
            speed = speed - step <= 0.0f ? 0.0f : speed - step;
        else if (speed < 0.0f)
            speed = speed + step >= 0.0f ? 0.0f : speed + step;
        // True means the joint is at rest and pos was left alone; false means pos has been moved
        // and clamped to the range.
        if (speed == 0.0f)
            return true;
    }
    if (speed == 0.0f)
        return true;
    pos += speed * SlowFactor(speed, low, high, pos, slowZone, dt) * dt;
    pos = std::clamp(pos, low, high);
    return false;
}

float TJointManipulation::StepPosition(int step) const
{
    // Steps divide the range evenly: from 10 to 50 with 4 steps, step 3 lies at 40. Without steps
    // the answer is the minimum.
    return steps > 0 ? minimum + (maximum - minimum) * float(step) / float(steps) : minimum;
}

// Adds the influence of another action's joint to pos. A modifier total of 20 with offset -5,
// factor 2 and bias 1 adds 31.
float TJointManipulation::Total(int depth) const
{
    float total = pos;
    // A loop of modifiers in the data ends after a few rounds.
    if (pModifier && depth < 8)
        total += (pModifier->JointManipulation.Total(depth + 1) + modifierOffset) * modifierFactor + modifierBias;
    return total;
}

// A stepped joint takes no new control during a move unless bit 0 of flags is set, and none beyond
// its last step in that direction. A stepless one just needs room left to move.
bool TJointManipulation::IsAvailable(const TMachineAction*, int control) const
{
    if (steps > 0)
        return (nextstep == -1 || (flags & 1)) && (control ? currentstep != steps : currentstep != 0);
    return control ? pos < maximum : pos > minimum;
}

// Requests a movement and leaves the moving to Update. Returns 1 when the request is accepted, 0
// otherwise.
int TJointManipulation::Control(TMachineAction* action, int control, int source)
{
    if (!IsAvailable(action, control))
        return 0;
    if (steps <= 0)
    {
        moveaction = control ? 1 : -1;
        return 1;
    }
    // Stepping with bit 0 needs a fresh press.
    if ((flags & 1) && !(source & 2))
        return 0;
    action->EnterTransition(control);
    // Counting from the pending target lets quick presses add up: at step 1 on the way to 2,
    // another press upwards aims at 3.
    const int from = nextstep != -1 ? nextstep : currentstep;
    nextstep = control ? std::min(steps, from + 1) : std::max(0, from - 1);
    return 1;
}

// Lets the terrain scanner correct the joint first, then moves it towards its next step or in the
// requested direction, and finally writes the transform if needed.
void TJointManipulation::Update(TMachineAction* action, float dt)
{
    const float before = pos;
    bool scannerActed = false;
    TMachineActionTerrainScanner* scanner = action->pTerrainScanner;
    if (scanner && scanner->pNode && scanner->pNode->IsVisible())
    {
        const float clearance = scanner->Scan();
        if (clearance >= 0.0f)
        {
            // The scanner corrects a stepped joint only in the step it is meant for, whether the
            // joint rests there or is on its way there.
            const bool matching =
                (scanner->step == currentstep && nextstep == -1) || (nextstep != -1 && scanner->step == nextstep);
            int direction = 0;
            // Between 0.3 and 0.35 no direction is chosen, which keeps the joint from swinging to
            // and fro around one height.
            if (clearance < 0.3f)
                direction = 1;
            else if (clearance > 0.35f)
                direction = -1;
            if (direction != 0)
            {
                if (steps <= 0)
                    moveaction = direction;
                else if (matching)
                {
                    __JointSpeedStep(speed, -direction * scanner->direction, 15.0f, minimum, maximum, pos, 15.0f,
                                     1.0f, 100.0f, 100.0f, dt);
                    scannerActed = true;
                }
            }
        }
    }
    if (steps > 0)
    {
        // Completes a move. currentstep takes the target before nextstep is cleared, and the end
        // test uses the new step: the top step going up is on, step 0 going down is off, and the
        // rest are middle.
        auto arrive = [&](bool up) {
            currentstep = nextstep;
            nextstep = -1;
            action->HideTransitionNodes();
            if (up ? currentstep == steps : currentstep == 0)
                up ? action->EnterOn() : action->EnterOff();
            else
                action->EnterMiddle();
        };
        // There is no way left to go, for example after a press up and one down again before the
        // next update. A transition still open is closed here, as arrive will not run.
        if (nextstep == -1 || nextstep == currentstep)
        {
            nextstep = -1;
            if (action->State == sTransitionForOn)
            {
                action->HideTransitionNodes();
                action->EnterOn();
            }
            else if (action->State == sTransitionForOff)
            {
                action->HideTransitionNodes();
                action->EnterOff();
            }
        }
        else if (currentstep < nextstep)
        {
            // The target serves as the upper end of the range, so the joint slows down before each
            // step and not just before its maximum.
            const float target = StepPosition(nextstep);
            speed = std::min(speed + acceleration * dt, maxSpeed);
            if (speed != 0.0f)
                pos = std::clamp(pos + speed * SlowFactor(speed, minimum, target, pos, slowZone, dt) * dt, minimum,
                                 target);
            // A correction by the scanner in this frame counts as arrival, since the ground
            // decides the height and the target position may not be reached.
            if (scannerActed && scanner->step == 1)
                arrive(true);
            else if (pos >= target)
            {
                pos = target;
                speed = 0.0f;
                arrive(true);
            }
        }
        else
        {
            const float target = StepPosition(nextstep);
            // The target is passed as the lower limit, so the clamp stops the joint there and the
            // test below detects the arrival.
            __JointSpeedStep(speed, -1, maxSpeed, target, maximum, pos, maxReverseSpeed, slowZone, acceleration,
                             deceleration, dt);
            if (scannerActed && scanner->step == 0)
                arrive(false);
            else if (pos <= target)
            {
                pos = target;
                speed = 0.0f;
                arrive(false);
            }
        }
    }
    else
    {
        __JointSpeedStep(speed, moveaction, maxSpeed, minimum, maximum, pos, maxReverseSpeed, slowZone, acceleration,
                         deceleration, dt);
        // A request lasts for one update. Once the repeats stop, the joint brakes with its
        // deceleration.
        moveaction = 0;
    }
    // With a modifier the transform can change while pos stays the same, so it is written at each
    // update.
    if (pos != before || pModifier)
        Apply(action);
}

void TJointManipulation::Reset(TMachineAction* action)
{
    speed = 0.0f;
    moveaction = 0;
    nextstep = -1;
    if (steps > 0)
    {
        // For a stepped joint initialPosition is a step number and not a position: 2 of 4 steps
        // starts halfway, in the middle state.
        currentstep = std::clamp(int(initialPosition), 0, steps);
        pos = StepPosition(currentstep);
        action->State = currentstep == 0 ? sOff : currentstep == steps ? sOn : sMiddle;
    }
    else
    {
        pos = initialPosition;
        action->State = pos <= minimum ? sOff : pos >= maximum ? sOn : sMiddle;
    }
    Apply(action);
}

void TJointManipulation::Apply(TMachineAction* action)
{
    // The transform uses Total and not pos, so the modifier's part is in the pose while limits and
    // steps go by the joint's own position.
    action->SetJointTransform(JointMatrix(axis, Total()));
}

// ---------------------------------------------------------------------------
// Vehicle control

namespace
{
// Both ends of a coupling as seen by one action, looked up again at each use because the coupled
// machine can change.
struct TControlled
{
    TVehicleConnector* connector;
    TExtensionAttachment* attachment;
    bool coupled;
};

TControlled Controlled(const TMachineAction* action)
{
    TControlled c{action->VehicleControl.pVehicleConnector, action->VehicleControl.pExtensionAttachment, false};
    // An action on the connector's side takes whichever attachment is there now; one on the
    // attachment's side takes the connector it hangs on. Each side judges the coupling by its own
    // status field.
    if (c.connector)
    {
        c.attachment = c.connector->pExtAttachment;
        c.coupled = c.connector->_Status == mcsConnected;
    }
    else if (c.attachment)
    {
        c.connector = c.attachment->pVehConnector;
        c.coupled = c.attachment->Status == kAttachmentCoupled;
    }
    return c;
}
}  // namespace

// Tells whether a control may run now. On refusal it stores a number in the action's reason, which
// can end up in the error text of TMachineButton::Refresh. The lift has no condition and leaves
// reason unchanged.
bool __VehicleControlAvailable(TMachineAction* action, int control)
{
    const int kind = action->VehicleControl.kind;
    if (kind == kControlLift)
        return true;
    const TControlled c = Controlled(action);
    // The comma expression stores the reason and then returns false.
    if (!c.coupled || !c.attachment)
        return action->reason = 3, false;
    if (kind == kControlShaftCoupling)
    {
        if (control && c.attachment->ShaftCheck() == 0)
            return action->reason = 14, false;
        if (!control && c.attachment->Shaft.Status != kShaftCoupled)
            return action->reason = 3, false;
        return true;
    }
    // Power needs a coupled shaft, and a control that asks for the state the shaft already has is
    // refused, with reason 7 for off and 8 for on.
    if (c.attachment->Shaft.Status != kShaftCoupled)
        return action->reason = 5, false;
    if (!control && !c.attachment->Shaft.ispower)
        return action->reason = 7, false;
    if (control && c.attachment->Shaft.ispower)
        return action->reason = 8, false;
    return true;
}

// Checks the availability again, which guarantees an attachment for the two shaft kinds; the lift
// has no such guarantee and tests its connector itself.
void __VehicleControlControl(TMachineAction* action, int control)
{
    if (!__VehicleControlAvailable(action, control))
        return;
    const TControlled c = Controlled(action);
    switch (action->VehicleControl.kind)
    {
    case kControlLift:
        if (c.connector)
            c.connector->Move(control);
        action->EnterTransition(control);
        break;
    case kControlShaftCoupling:
        // The transition is entered before the request and stays open until __VehicleControlUpdate
        // sees the shaft coupled or parked.
        action->EnterTransition(control);
        if (control)
            c.attachment->ShaftConnectRequest();
        else
            c.attachment->ShaftDisconnect();
        break;
    case kControlShaftPower:
        // Power has no transition: the state changes at once, and __VehicleControlUpdate has
        // nothing to finish for this kind.
        if (control)
            action->EnterOn();
        else
            action->EnterOff();
        c.attachment->ShaftSetPower(control);
        break;
    default:
        break;
    }
}

// Closes open transitions once the hardware has arrived; it starts nothing itself.
void __VehicleControlUpdate(TMachineAction* action)
{
    const TControlled c = Controlled(action);
    const int kind = action->VehicleControl.kind;
    bool on = false, off = false;
    if (kind == kControlLift)
    {
        // A missing connector counts as lowered, so the transition ends instead of staying open.
        const int moving = c.connector ? c.connector->Hydraulics.MovingState : msDown;
        if (moving == msMovingUp || moving == msMovingDown)
            return;
        // At rest both flags are set, and the transition that is open decides between on and off.
        on = off = true;
    }
    else if (kind == kControlShaftCoupling && c.attachment)
    {
        // While the shaft is neither coupled nor parked both flags stay false and the transition
        // goes on.
        on = c.attachment->Shaft.Status == kShaftCoupled;
        off = c.attachment->Shaft.Status == kShaftParked;
    }
    if (on && action->State == sTransitionForOn)
    {
        action->HideTransitionNodes();
        action->EnterOn();
    }
    else if (off && action->State == sTransitionForOff)
    {
        action->HideTransitionNodes();
        action->EnterOff();
    }
}
