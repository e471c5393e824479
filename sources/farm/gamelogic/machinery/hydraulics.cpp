// Connector hydraulics: the three-point lift commanded by height, the lock that holds it still, the
// top link and draw bar, the sequences that lower onto an implement, pull it in, lift it and put it
// down before letting go, and the debug text.
#include <cmath>
#include <cstdio>

#include "ageia/collision.h"
#include "core/system/log.h"
#include "engine/render/skeleton.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/machineaction.h"

// Turns a wanted lift height into a hinge angle, runs the hinge motor until the angle is reached
// and then swaps the hinge for a fixed joint that holds the lift still. Coupling is a state
// machine: StartConnecting and StartDisconnecting set a target height and a first status, and
// UpdateHydraulics carries the sequence on from there once the lift rests. The lift angle is kept
// in degrees, positive upwards, and is the negative of the hinge's own angle, so the sign turns
// where the two meet. Commands, sequences and display all work on the state in Hydraulics.
void __ReleaseJoint(TDynamicsJoint* joint);

namespace
{
constexpr float kDegreesPerRadian = 57.29578f;
// A moving lift has arrived once it is this many degrees short of its target angle.
constexpr float kArrivalDegrees = 1.0f;

// Indexed directly by _Status, as kMovingNames is by MovingState, so the order must follow the
// enum values; a new state needs its name at the same position.
const char* const kStatusNames[] = {"mcsDisconnected",  "mcsConnectingWaitBefore",    "mcsConnecting",
                                    "mcsConnectingWaitAfter", "mcsConnected",    "mcsDisconnectingWaitBefore",
                                    "mcsDisconnecting", "mcsDisconnectingWaitAfter"};
const char* const kMovingNames[] = {"msDown", "msMovingUp", "msUp", "msMovingDown"};

float Clamp(float v, float lo, float hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// A joint counts as active while its scene node is visible. Lock switches between hinge and fixed
// joint through that same visibility.
bool Active(TDynamicsJoint* joint)
{
    return joint && joint->pNode && joint->pNode->IsVisible();
}

void SetShown(TDynamicsJoint* joint, int on)
{
    if (joint && joint->pNode)
        joint->pNode->SetVisible(on, 0);
}

// msUp and msDown are the resting states; the coupling sequences wait for one of them before they
// go on.
bool Moving(int state)
{
    return state == msMovingUp || state == msMovingDown;
}

const char* MachineName(TNode* node)
{
    return node ? node->name.GetString() : "";
}

// The lift's commands name their maximum forces for a light load. What hangs on the lift (the arm and
// an implement it holds) weighs on the hinge with the horizontal distance of each body from it; the
// forces grow by the factor by which that weight, with a margin to raise it, exceeds the hold force,
// so that the lift raises and holds a real implement at the same speeds.
constexpr float kHoldForce = 10.0f;
constexpr float kLoadMargin = 2.0f;

// Sums mass times gravity times horizontal distance from the hinge for the arm and the held
// implement. A body of 500 kg one metre away gives a load of 4905 and a factor of 2 * 4905 / 10 =
// 981, so a hold force of 10 becomes 9810, twice the load.
float LoadFactor(const TVehicleConnectorHydraulics& h)
{
    TDynamicsJoint* hinge = h.pHydMainJoint;
    if (!hinge)
        return 1.0f;
    const float g = gNxDynamicsManager ? std::fabs(gNxDynamicsManager->GetGravity().y) : 9.81f;
    const TVector pivot = hinge->GetGlobalAnchor();
    float load = 0.0f;
    auto add = [&](TDynamicsBody* body) {
        if (!body || !body->pNode)
            return;
        const TVector at = body->pNode->GetWorldMatrix().GetTranslation();
        load += body->GetMass() * g * std::hypot(at.x - pivot.x, at.z - pivot.z);
    };
    add(hinge->GetBodyB());
    // The fixed joint is asked only when the coupling joint holds nothing, so an implement is
    // weighed once whichever joint carries it.
    TDynamicsBody* held = h.pHydConJoint ? h.pHydConJoint->GetBodyB() : nullptr;
    if (!held && h.pHydraulicsFixedJoint)
        held = h.pHydraulicsFixedJoint->GetBodyB();
    add(held);
    const float factor = kLoadMargin * load / kHoldForce;
    // The factor never falls below 1, so an unloaded lift keeps the force its command names; a sum
    // that is not finite also gives 1 and does not reach the motor.
    return std::isfinite(factor) && factor > 1.0f ? factor : 1.0f;
}

// The joint's SDK attachment of body B where that body stands now.
void AttachInPlace(TDynamicsJoint* joint, TDynamicsBody* body)
{
    // The cast is unchecked: the joint must really be a TNxDynamicsJoint and not null. Both
    // callers test the pointer first.
    static_cast<TNxDynamicsJoint*>(joint)->AttachToBody(body);
}
}  // namespace

// ---------------------------------------------------------------------------
// Commands

void TVehicleConnector::_Command(float velocity, float force)
{
    if (TDynamicsJoint* j = Hydraulics.pHydMainJoint)
    {
        // Clearing the spring leaves the motor alone in charge of the hinge. A caller that wants a
        // spring has to set it after the command, as Stop does.
        j->SetSpring(0, 0, 0, 0);
        j->SetMotor(velocity, force * LoadFactor(Hydraulics), 0);
    }
}

// A motor asked for zero velocity resists movement up to its load-scaled force, which keeps the
// lift where it is.
void TVehicleConnector::_Hold()
{
    _Command(0.0f, kHoldForce);
}

// Pushes gently downwards with a small force that is not scaled by the load, so the ground can
// carry the implement and lift the arm. The hinge has to stay unlocked for this.
void TVehicleConnector::_Float()
{
    if (TDynamicsJoint* j = Hydraulics.pHydMainJoint)
    {
        j->SetSpring(0, 0, 0, 0);
        j->SetMotor(0.2f, 0.5f, 0);
    }
}

// Exactly one of the two joints is meant to act: the fixed joint while locked, the hinge while
// free. Unlocking also renews the hinge limits from the height range.
void TVehicleConnector::Lock(int on)
{
    TVehicleConnectorHydraulics& h = Hydraulics;
    SetShown(h.pMainFixJoint, on);
    SetShown(h.pHydMainJoint, !on);
    if (!on && h.pHydMainJoint && h.armLength > 0.0f)
    {
        // The signs and ends swap because the hinge turns against the lift angle: the greatest
        // height gives the lower limit. With the pivot at 0.5, an arm of 1 and heights from 0 to
        // 1, the limits are -30 and 30 degrees.
        const float low = -std::asin(Clamp((h.maxHeight - h.pivotHeight) / h.armLength, -1, 1)) * kDegreesPerRadian;
        const float high = -std::asin(Clamp((h.minHeight - h.pivotHeight) / h.armLength, -1, 1)) * kDegreesPerRadian;
        h.pHydMainJoint->SetAngularLimits(low, high, 50000.0f, 100.0f);
    }
}

// Sent only in an active session and only from a resting state, so callers set MovingState before
// calling. The second value is 0 for up and 1 for down.
void TVehicleConnector::_LiftStopMessage()
{
    const int state = Hydraulics.MovingState;
    if (!gSession->IsActive() || (state != msUp && state != msDown))
        return;
    TPlayerMessage m{};
    m.id = kPlayerMessageId;
    m.size = sizeof(TPlayerMessage);
    m.player = gSession->GetLocalPlayerId();
    m.kind = kPlayerMessageLiftStop;
    m.value1 = OwnerSyncId();
    m.value2 = state == msUp ? 0 : 1;
    gMachineSession->SendPlayerMessage(m);
}

// Setting the same state again does nothing, so each change notifies once: first that the old
// resting state is left, then that the new one is reached.
void TVehicleConnector::SetMovingState(int state)
{
    TVehicleConnectorHydraulics& h = Hydraulics;
    if (state == h.MovingState)
        return;
    if (h.MovingState == msUp)
        Notify(scOnHydraulicsNotUp);
    else if (h.MovingState == msDown)
        Notify(scOnHydraulicsNotDown);
    h.MovingState = state;
    if (state == msUp)
        Notify(scOnHydraulicsUp);
    else if (state == msDown)
        Notify(scOnHydraulicsDown);
    else if (state == msMovingUp && h.connected)
        h.groundFollow = 0;
    else if (state == msMovingDown && h.connected)
        h.groundFollow = 1;
}

// Ends a movement at the present angle, whether or not the target was reached. Without force a
// resting lift is left alone; with force the hold, the lock and the message are issued again.
void TVehicleConnector::Stop(int force)
{
    TVehicleConnectorHydraulics& h = Hydraulics;
    if (!force && !Moving(h.MovingState))
        return;
    if (h.MovingState == msMovingUp)
        SetMovingState(msUp);
    else if (h.MovingState == msMovingDown)
        SetMovingState(msDown);
    // The hold command clears the hinge's spring: the spring's target at the current angle is set
    // after it, so that it stays.
    _Hold();
    if (h.pHydMainJoint)
        h.pHydMainJoint->SetSpring(0, 0, -h.angle / kDegreesPerRadian, 0);
    Lock(1);
    _LiftStopMessage();
}

void TVehicleConnector::StartMovingUp(int force)
{
    TVehicleConnectorHydraulics& h = Hydraulics;
    // A lift already on its way up is not started again; SetTargetHeight has stored the new target
    // by then, and the running movement simply goes on to it.
    if (!force && (h.MovingState == msMovingUp || (h.MovingState == msUp && h.angle == h.targetangle)))
        return;
    SetMovingState(msMovingUp);
    Lock(0);
    // Touchdowns counted before this movement are dropped, so that an old ground contact cannot
    // end or alter it.
    if (pExtAttachment)
        pExtAttachment->touchdownCount = 0;
    _Command(-0.2f, kHoldForce);
}

void TVehicleConnector::StartMovingDown(int force)
{
    TVehicleConnectorHydraulics& h = Hydraulics;
    if (!force && (h.MovingState == msMovingDown || (h.MovingState == msDown && h.angle == h.targetangle)))
        return;
    SetMovingState(msMovingDown);
    Lock(0);
    if (pExtAttachment)
        pExtAttachment->touchdownCount = 0;
    _Command(0.2f, kHoldForce);
}

// Clamps the height, first to the implement's range while coupled and then, less the offset, to
// the lift's own, and converts it to an angle. With the pivot at 0.5, an arm of 1 and a height of
// 1, the ratio 0.5 gives 30 degrees. An arm length of zero gives angle 0.
void TVehicleConnector::SetTargetHeight(float height, int immediate)
{
    TVehicleConnectorHydraulics& h = Hydraulics;
    if (h.connected && pExtAttachment)
        height = Clamp(height, pExtAttachment->minHeight, pExtAttachment->maxHeight);
    height = Clamp(height - h.heightOffset, h.minHeight, h.maxHeight);
    const float ratio = h.armLength > 0.0f ? (height - h.pivotHeight) / h.armLength : 0.0f;
    h.targetangle = std::asin(Clamp(ratio, -1, 1)) * kDegreesPerRadian;
    if (immediate)
    {
        const int final = h.angle >= 0.0f ? msUp : msDown;
        // The opposite resting state is set first so that SetMovingState below sees a change;
        // otherwise it would return early and send no notifications.
        h.MovingState = final == msUp ? msDown : msUp;
        Stop(1);
        SetMovingState(final);
        _ArmDisplay();
        return;
    }
    // A lift standing up, where its last raise stopped short of this target, stays locked there: moved
    // again, a load its motor cannot quite raise would keep it moving up.
    const bool staysUp = h.MovingState == msUp && h.targetangle > h.angle && h.angle >= h.targetangle - kArrivalDegrees;
    if (std::fabs(h.targetangle - h.angle) < 0.0015f || staysUp)
        Stop(1);
    else if (h.targetangle > h.angle)
        StartMovingUp(0);
    else
        StartMovingDown(0);
}

// Sends the lift to the top or bottom of the range, taken from the implement when there is one.
// Nothing happens on a connector without a lift, or while the connector it is attached with holds
// a body on its connection joint.
void TVehicleConnector::Move(int up)
{
    TVehicleConnectorHydraulics& h = Hydraulics;
    if (!(flags & kConnectorLift))
        return;
    if (pAttachedWith && pAttachedWith->pConnectionJoint && pAttachedWith->pConnectionJoint->GetBodyB())
        return;
    // The hinge is read only while it is active; a locked lift keeps the angle it was stopped at.
    if (Active(h.pHydMainJoint))
        h.angle = -h.pHydMainJoint->GetAngle();
    float height;
    if (pExtAttachment)
        height = up ? pExtAttachment->maxHeight : pExtAttachment->minHeight;
    else
        height = up ? h.maxHeight : h.minHeight;
    SetTargetHeight(height, 0);
}

// Either joint may carry the implement, but without a coupling joint the answer is 0 even if the
// fixed joint holds a body.
int TVehicleConnector::Holding()
{
    TVehicleConnectorHydraulics& h = Hydraulics;
    if (!h.pHydConJoint)
        return 0;
    if (h.pHydConJoint->GetBodyB())
        return 1;
    return h.pHydraulicsFixedJoint && h.pHydraulicsFixedJoint->GetBodyB() ? 1 : 0;
}

// Gives the coupling joint's height in the skeleton's own frame, so a tilted or moved vehicle does
// not change it. A missing node gives -1.
float TVehicleConnector::GetHeight()
{
    TVehicleConnectorHydraulics& h = Hydraulics;
    if (!h.pHydConJoint || !h.pHydConJoint->pNode || !pSkeleton || !pSkeleton->pNode)
        return -1.0f;
    TMatrix local;
    local.SetProductInverse(h.pHydConJoint->pNode->GetWorldMatrix(), pSkeleton->pNode->GetWorldMatrix());
    return local.m[3][1];
}

void TVehicleConnector::_ArmDisplay()
{
    TVehicleConnectorHydraulics& h = Hydraulics;
    if (h.armJoint < 0 || !pSkeleton)
        return;
    TMatrix m = TMatrix::cIdentity;
    m.SetRotationX(h.angle * h.armFactor);
    pSkeleton->SetJointTransform(h.armJoint, m);
}

// ---------------------------------------------------------------------------
// Top link and draw bar

void TVehicleConnector::SetTopLinkVisible(int on)
{
    TVehicleConnectorHydraulics::TTopLink& t = Hydraulics.TopLink;
    // An unchanged visibility must return early: hiding twice would overwrite the saved transform
    // with the zero matrix, and the link could not be shown again.
    if (t.aJoint[0] < 0 || !pSkeleton || (t.visible != 0) == (on != 0))
        return;
    if (on)
        pSkeleton->SetJointTransform(t.aJoint[0], t.mtxbackup);
    else
    {
        pSkeleton->GetJointTransform(t.aJoint[0], t.mtxbackup);
        TMatrix zero{};
        pSkeleton->SetJointTransform(t.aJoint[0], zero);
    }
    t.visible = on ? 1 : 0;
}

void TVehicleConnector::ReleaseTopLink()
{
    TVehicleConnectorHydraulics::TTopLink& t = Hydraulics.TopLink;
    if (Active(t.pEndJoint))
        __ReleaseJoint(t.pEndJoint);
    // With its far end free, the link is drawn back to its rest angle by a spring;
    // _TopLinkCoupling clears this spring when an implement takes the link.
    if (t.pMainJoint)
        t.pMainJoint->SetSpring(1000, 300, 0, 0);
}

void TVehicleConnector::SetDrawBarVisible(int on)
{
    TVehicleConnectorHydraulics::TDrawBar& d = Hydraulics.DrawBar;
    d.visible = on ? 1 : 0;
    // The flag is kept even when there is no joint to draw. A hidden bar gets an all-zero matrix,
    // a shown one its fixed offset without rotation.
    if (d.joint < 0 || !pSkeleton)
        return;
    TMatrix m{};
    if (on)
    {
        m = TMatrix::cIdentity;
        m.SetTranslation(d.offset);
    }
    pSkeleton->SetJointTransform(d.joint, m);
}

void TVehicleConnector::_DrawBarFollow()
{
    TVehicleConnectorHydraulics& h = Hydraulics;
    THookHitch* hitch = pAttachedWith ? pAttachedWith->pHookHitchAttached : nullptr;
    if (!hitch || h.DrawBar.joint < 0 || !h.DrawBar.visible || !pSkeleton)
        return;
    TMatrix bar = TMatrix::cIdentity;
    bar.SetTranslation(h.DrawBar.offset);
    // Without following, or without a drag body, the bar keeps its plain offset. Otherwise the
    // drag body's position is brought into the hinge's frame, since the bar's joint transform is
    // relative to that frame.
    if (h.DrawBar.follow && hitch->pDragBody && hitch->pDragBody->pNode && pSkeleton->pNode &&
        h.drawBarHingeJoint >= 0)
    {
        // The bar turns within the hinge's frame so that it faces the drag body.
        TMatrix hinge = TMatrix::cIdentity;
        pSkeleton->GetJointTransform(h.drawBarHingeJoint, hinge);
        TMatrix hingeWorld;
        hingeWorld.SetProduct(hinge, pSkeleton->pNode->GetWorldMatrix());
        TMatrix toHinge;
        toHinge.SetInverse(hingeWorld);
        const TVector target = toHinge.TransformPoint(hitch->pDragBody->pNode->GetWorldMatrix().GetTranslation());
        const TVector from = h.DrawBar.offset;
        TVector dir(target.x - from.x, target.y - from.y, target.z - from.z, 0);
        // A drag body standing at the bar's own origin gives no direction, so the unturned bar is
        // kept.
        if (dir.x * dir.x + dir.y * dir.y + dir.z * dir.z > 1e-8f)
        {
            bar.SetOrientation(dir, TVector(0, 1, 0, 0), TMatrix::cOrientNormalize | TMatrix::cOrientKeepZ);
            bar.SetTranslation(from);
        }
    }
    pSkeleton->SetJointTransform(h.DrawBar.joint, bar);
}

void TVehicleConnector::_TopLinkCoupling(TExtensionAttachment* a)
{
    TVehicleConnectorHydraulics::TTopLink& t = Hydraulics.TopLink;
    if ((a->flags & (kAttachmentHoses | kAttachmentAuxiliary)) || !a->Hydraulics.pHighNode)
        return;
    // The link has to be shown before its transforms are read: while hidden, joint A holds the
    // zero matrix, and the anchor would come out at the origin.
    if (flags & kConnectorTopLink)
        SetTopLinkVisible(1);
    if (t.pMainJoint)
        t.pMainJoint->SetSpring(0, 0, 0, 0);
    if (t.aJoint[0] >= 0 && t.aJoint[1] >= 0 && pSkeleton && pSkeleton->pNode)
    {
        const TMatrix& skeletonWorld = pSkeleton->pNode->GetWorldMatrix();
        TMatrix toSkeleton;
        toSkeleton.SetInverse(skeletonWorld);
        TMatrix jointA = TMatrix::cIdentity, jointB = TMatrix::cIdentity;
        pSkeleton->GetJointTransform(t.aJoint[0], jointA);
        pSkeleton->GetJointTransform(t.aJoint[1], jointB);
        const TVector anchor = jointA.GetTranslation();
        const TVector high = toSkeleton.TransformPoint(a->Hydraulics.pHighNode->GetWorldMatrix().GetTranslation());
        TVector dir(high.x - anchor.x, high.y - anchor.y, high.z - anchor.z, 0);
        const float reach = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
        if (reach > 1e-4f)
        {
            // Joint A is turned to point at the high node, with the world's up direction brought
            // into the skeleton's frame so that the link does not roll when the vehicle leans.
            jointA.SetOrientation(dir, toSkeleton.TransformDirection(TVector(0, 1, 0, 0)),
                                  TMatrix::cOrientNormalize | TMatrix::cOrientKeepZ);
            pSkeleton->SetJointTransform(t.aJoint[0], jointA);
            if (t.pBodyTopLink && t.pBodyTopLink->pNode)
            {
                TMatrix linkWorld;
                linkWorld.SetProduct(jointA, skeletonWorld);
                t.pBodyTopLink->pNode->SetWorldMatrix(linkWorld, TName());
            }
            // Joint B slides along the link so that its end lands on the high node.
            const TVector b = jointB.GetTranslation();
            const float length = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
            // Scales joint B's offset to the distance needed: an offset of 0.5 and a reach of 0.75
            // give a factor of 1.5. An offset near zero has no direction to scale and is left as
            // it is.
            const float k = length > 1e-4f ? reach / length : 1.0f;
            jointB.SetTranslation(TVector(b.x * k, b.y * k, b.z * k, 1));
            pSkeleton->SetJointTransform(t.aJoint[1], jointB);
            if (t.pEndJoint && t.pEndJoint->pNode)
            {
                TMatrix end;
                end.SetProduct(jointB, jointA);
                TMatrix endWorld;
                endWorld.SetProduct(end, skeletonWorld);
                t.pEndJoint->pNode->SetWorldMatrix(endWorld, TName());
            }
        }
    }
    if (!(a->flags & kAttachmentHoses) && t.pEndJoint)
    {
        // The end joint is switched off while its body changes and back on afterwards. It is
        // attached where the bodies stand now, so its node has to be moved to the link's end
        // first.
        SetShown(t.pEndJoint, 0);
        AttachInPlace(t.pEndJoint, a->pBody);
        SetShown(t.pEndJoint, 1);
    }
}

// ---------------------------------------------------------------------------
// Sequences

void TVehicleConnector::StartConnecting()
{
    // The time limit in UpdateHydraulics counts from here, so a new attempt does not inherit the
    // time of an earlier one.
    Hydraulics.connectionTime = 0.0f;
    SetDrawBarVisible(0);
    if (pExtAttachment)
        SetTargetHeight(pExtAttachment->couplingHeight, 0);
    _Status = mcsConnectingWaitBefore;
    if (pExtAttachment)
        pExtAttachment->Status = kAttachmentPulling;
}

void TVehicleConnector::StartDisconnecting()
{
    if (pExtAttachment)
        SetTargetHeight(pExtAttachment->couplingHeight, 0);
    // Must follow SetTargetHeight, because starting to lower a coupled implement switches ground
    // following on. Cleared here, the lift locks at the end instead of floating.
    if (Hydraulics.connected)
        Hydraulics.groundFollow = 0;
    _Status = mcsDisconnectingWaitBefore;
}

// Moves the implement one frame closer to the coupling joint and returns true once it is in place.
// If a body or node needed for the placement is missing, it also returns true, so the sequence
// goes on without moving anything.
bool TVehicleConnector::_Pull(TExtensionAttachment* a, float dt)
{
    TDynamicsJoint* con = Hydraulics.pHydConJoint;
    TDynamicsBody* body = a->pBody;
    if (!body || !body->pNode || !a->Hydraulics.pLowNode || !con || !con->pNode)
        return true;
    // The body's placement relative to its low coupling point, put onto the turned coupling joint.
    TMatrix bodyFromLow;
    bodyFromLow.SetProductInverse(body->pNode->GetWorldMatrix(), a->Hydraulics.pLowNode->GetWorldMatrix());
    TMatrix pitch = TMatrix::cIdentity;
    pitch.SetRotationX(a->couplingPitch + Hydraulics.pitchOffset);
    TMatrix lowTarget;
    lowTarget.SetProduct(pitch, con->pNode->GetWorldMatrix());
    TMatrix target;
    target.SetProduct(bodyFromLow, lowTarget);
    const TMatrix current = body->pNode->GetWorldMatrix();
    const float d = __CouplingDistance(current.GetTranslation(), target.GetTranslation());
    if (d > 0.01f)
    {
        // The rate rises as the gap closes. At a distance of 1 and a frame of 0.02 s the step is
        // 2.5 * 0.02 = 5 percent of the way; the clamp keeps a long frame from overshooting.
        const float speed = d < 0.5f ? 5.0f : d < 2.0f ? 2.5f : 1.5f;
        // The body is taken out of the simulation while it is placed by hand. It stays so between
        // frames, so whoever gives up the pull has to make it dynamic again.
        body->SetDynamic(0);
        TMatrix next;
        TMatrix::Interpolate(next, Clamp(speed * dt, 0, 1), current, target);
        body->pNode->SetWorldMatrix(next, TName());
        if (__CouplingDistance(next.GetTranslation(), target.GetTranslation()) >= 0.02f)
            return false;
    }
    body->SetDynamic(1);
    body->pNode->SetWorldMatrix(target, TName());
    return true;
}

void TVehicleConnector::HydraulicsConnected(TExtensionAttachment* a)
{
    if (__IsCouplingHost())
        __SendCoupling(kDoneHydraulicConnect, OwnerSyncId(), a->SyncId(), Id, a->Id);
    _Status = mcsConnectingWaitAfter;
    a->Status = kAttachmentCoupled;
    a->pVehConnector = this;
    Notify(scOnConnecting, a);
    __OnConnect(a);
    _WorkerShaftRule(a);
    // Comes after __OnConnect, which sets connected; the raise is then also clamped to the
    // implement's height range.
    Move(1);
}

void TVehicleConnector::__OnConnect(TExtensionAttachment* a)
{
    TVehicleConnectorHydraulics& h = Hydraulics;
    LogMessage("TVehicleConnectorHydraulics::__OnConnect", "%s to %s", MachineName(OwnerNode()),
               MachineName(a->pExtension ? a->pExtension->GetNode() : nullptr));
    // An auxiliary attachment needs an auxiliary connector, and any other attachment needs a lift.
    // A refusal logs and returns before a joint is attached or connected is set.
    if ((a->flags & kAttachmentAuxiliary) && !(flags & kConnectorAuxiliary))
        return __CouplingLog("locaLogMsgUnableToConnectExtensionIncompatible");
    if (!(flags & kConnectorLift) && !(a->flags & kAttachmentAuxiliary))
        return __CouplingLog("locaLogMsgUnableToConnectExtensionIncompatible");
    if (a->flags & kAttachmentThreePoint)
        SetDrawBarVisible(0);
    TDynamicsJoint* joint = h.pHydConJoint;
    // Hoses and rigid attachments go onto the fixed joint, others onto the coupling joint.
    if (a->flags & (kAttachmentHoses | kAttachmentRigid))
    {
        joint = h.pHydraulicsFixedJoint;
        SetTopLinkVisible(0);
    }
    if ((a->flags & kAttachmentAuxiliary) && a->Hydraulics.pAuxNode)
        AuxiliaryConnect(a);
    if (flags & kConnectorTopLink)
        _TopLinkCoupling(a);
    if (joint)
    {
        SetShown(joint, 0);
        AttachInPlace(joint, a->pBody);
        SetShown(joint, 1);
    }
    Notify(scOnConnect, a);
    a->OnConnected();
    h.connected = 1;
}

void TVehicleConnector::HydraulicsDisconnect()
{
    TVehicleConnectorHydraulics& h = Hydraulics;
    if (__IsCouplingHost())
        __SendCoupling(kDoneHydraulicDisconnect, OwnerSyncId(), -1, Id, TCouplingRef{0, 0});
    __ReleaseJoint(h.TopLink.pEndJoint);
    __ReleaseJoint(h.pHydConJoint);
    __ReleaseJoint(h.pHydraulicsFixedJoint);
    ReleaseTopLink();
    SetTopLinkVisible(0);
    SetDrawBarVisible(0);
    // Cleared before the raise, so the empty lift is no longer held to the implement's height
    // range.
    h.connected = 0;
    Move(1);
}

void TVehicleConnector::HydraulicsReset()
{
    TVehicleConnectorHydraulics& h = Hydraulics;
    HydraulicsDisconnect();
    if (h.connected)
        h.groundFollow = 0;
    SetTopLinkVisible(1);
    h.MovingState = msDown;
    SetTargetHeight(h.minHeight, 1);
    Stop(1);
    _Hold();
    ReleaseTopLink();
    // Makes the next frame update stop and lock the lift again and redraw the arm.
    h.initialised = 0;
}

float TVehicleConnector::_ConnectionLimit() const
{
    return __ConnectionTimeLimit();
}

// ---------------------------------------------------------------------------
// Frame

void TVehicleConnector::UpdateHydraulics(float dt)
{
    TVehicleConnectorHydraulics& h = Hydraulics;
    if (!h.pHydConJoint)
        return;
    _DrawBarFollow();
    TExtensionAttachment* a = pExtAttachment;
    switch (_Status)
    {
    case mcsConnectingWaitBefore:
        // The pull starts only when the lift rests, so the coupling joint it aims at no longer
        // moves.
        if (!Moving(h.MovingState))
            _Status = mcsConnecting;
        break;
    case mcsConnecting:
        if (!a)
            break;
        if (_Pull(a, dt))
            HydraulicsConnected(a);
        else
        {
            h.connectionTime += dt;
            // An implement that cannot be brought into place in time is let go. _Pull has left its
            // body out of the simulation, so it is made dynamic again before the disconnect.
            if (h.connectionTime > _ConnectionLimit())
            {
                h.connectionTime = 0.0f;
                if (a->pBody)
                    a->pBody->SetDynamic(1);
                Disconnect(0);
                _Status = mcsDisconnected;
            }
        }
        break;
    case mcsConnectingWaitAfter:
        _Status = mcsConnected;
        break;
    case mcsDisconnectingWaitBefore:
        // The implement is put down to its coupling height, which may lie below the ground it comes
        // to rest on: its touchdown ends the lowering where it stands.
        if (h.MovingState == msMovingDown && a && a->touchdownCount)
        {
            Stop(0);
            a->touchdownCount = 0;
        }
        if (!Moving(h.MovingState))
        {
            _Status = mcsDisconnecting;
            Notify(scOnDisconnect);
        }
        break;
    case mcsDisconnecting: {
        // Letting go waits until the implement's actions all stand at sOn or sOff; one that is
        // waiting, moving or in the middle holds it back. Without an implement nothing is waited
        // for.
        bool settled = true;
        TGameVehicleExtension* e = a ? a->pExtension : nullptr;
        for (int i = 0; e && settled && i < e->aMachineAction.count && i < kMachineActions; ++i)
            if (e->aMachineAction[i])
                settled = e->aMachineAction[i]->State == sOff || e->aMachineAction[i]->State == sOn;
        if (settled)
        {
            Disconnect(0);
            _Status = mcsDisconnected;
        }
        break;
    }
    default:
        break;
    }
    if (!h.initialised)
    {
        if (h.pHydMainJoint)
            h.pHydMainJoint->SetSpring(50000.0f, h.holdDamping, -h.angle / kDegreesPerRadian, 0);
        Stop(1);
        _ArmDisplay();
        h.initialised = 1;
    }
    if (Moving(h.MovingState))
    {
        if (h.pHydMainJoint)
            h.angle = -h.pHydMainJoint->GetAngle();
        // Arrival allows one degree: with a target of 30 a raise ends at 29 or more, and a
        // lowering to -10 ends at -9 or less.
        if (h.MovingState == msMovingUp && h.angle >= h.targetangle - kArrivalDegrees)
        {
            SetMovingState(msUp);
            _Hold();
            Lock(1);
            _LiftStopMessage();
        }
        else if (h.MovingState == msMovingDown && h.angle <= h.targetangle + kArrivalDegrees)
        {
            SetMovingState(msDown);
            // A lift that follows the ground stays unlocked and floats; otherwise it is held and
            // locked at its height.
            if (h.groundFollow)
                _Float();
            else
            {
                _Hold();
                Lock(1);
                _LiftStopMessage();
            }
        }
        else if (h.MovingState == msMovingUp)
            _Command(-0.2f, kHoldForce);
        else
            _Command(0.2f, kHoldForce);
        _ArmDisplay();
    }
    // Read again because the sequence above may have disconnected the implement.
    a = pExtAttachment;
    // First ground contact ends a lowering early and lets the lift float. The count is then
    // cleared, so a later contact triggers this again.
    if (_Status == mcsConnected && h.groundFollow && a && a->touchdownCount)
    {
        if (h.MovingState == msMovingDown)
            SetMovingState(msDown);
        _Float();
        a->touchdownCount = 0;
    }
}

// ---------------------------------------------------------------------------
// Debug text

int __HydraulicsDebugLines(TVehicleConnector* c, char lines[7][64])
{
    const TVehicleConnectorHydraulics& h = c->Hydraulics;
    // A value outside the table shows the first name instead of reading past the array.
    const int status = c->_Status >= 0 && c->_Status <= 7 ? c->_Status : 0;
    const int moving = h.MovingState >= 0 && h.MovingState <= 3 ? h.MovingState : 0;
    snprintf(lines[0], 64, "connected=%s", h.connected ? "yes" : "no");
    snprintf(lines[1], 64, "contime=%.1f", h.connectionTime);
    snprintf(lines[2], 64, "State=%s", kStatusNames[status]);
    snprintf(lines[3], 64, "MovingState=%s", kMovingNames[moving]);
    snprintf(lines[4], 64, "angle=%.2f -> %.2f", h.angle, h.targetangle);
    snprintf(lines[5], 64, "scanner=%s", h.groundFollow ? "on" : "off");
    snprintf(lines[6], 64, "height=%.2fm", c->GetHeight());
    return 7;
}

void TVehicleConnector::DrawDebugText()
{
    // Drawn only when debugging is on, the connector is visible and it has a fixed joint; a
    // position that cannot be projected draws nothing.
    if (!__HydraulicsDebug() || !gDebugCanvas || !pNode || !pNode->IsVisible() || !Hydraulics.pMainFixJoint)
        return;
    float x = 0, y = 0;
    if (!gDebugCanvas->Project(pNode->GetWorldMatrix().GetTranslation(), &x, &y))
        return;
    char lines[7][64];
    const int n = __HydraulicsDebugLines(this, lines);
    for (int i = 0; i < n; ++i)
        gDebugCanvas->ScreenText(x, y + 15.0f * i, 0xFFFFFFFF, lines[i]);
}
