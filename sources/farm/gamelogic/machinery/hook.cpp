// Hooks and hook hitches: drawbar implements are dragged to a hook of the tractor's connector by a
// temporary kinematic drag link from the game's pool, then held by the hook's connection joint;
// instant hitches jump onto the hook, lifting hooks raise the lift first.
#include <cmath>

#include "core/system/core.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/coupling.h"

namespace
{
const TName kHookClass = TName::FromText("THook");
const TName kHitchClass = TName::FromText("THookHitch");

void SetShown(TNode* node, int on)
{
    if (node)
        node->SetVisible(on, 0);
}

// Returns a reference, so the fallback for a missing body or node is the shared static identity
// rather than a temporary that would die on return.
const TMatrix& WorldOf(TDynamicsBody* body)
{
    return body && body->pNode ? body->pNode->GetWorldMatrix() : TMatrix::cIdentity;
}

TExtensionAttachment* AttachmentOf(THookHitch* hitch)
{
    return hitch ? hitch->pAttachment : nullptr;
}

// -1 stands for "no implement" in the coupling messages, used when the hitch is null or has no
// attachment.
int32_t ImplementSyncId(THookHitch* hitch)
{
    TExtensionAttachment* a = AttachmentOf(hitch);
    return a ? a->SyncId() : -1;
}

// Seconds of game time when the failure sound last played.
float sLastFailSound = -1000.0f;
}  // namespace

// ---------------------------------------------------------------------------
// Hook

THook::THook()
    : Id{kRefHook, 0}, unused14(0), pConnector(nullptr), pSkeleton(nullptr), type(kHookDrawbar), hitchKind(0),
      pConnectionJoint(nullptr), timer(0.0f), pHookHitchAttached(nullptr), reserved()
{
    className = kHookClass;
}

// Pure test without side effects: connector free, same hitchKind, both nodes present, hitch within
// 5 units of the connection joint, and headings that roughly agree.
int THook::CoupleCheck(THookHitch* hitch)
{
    // A connector that holds or is taking anything else is refused, not only a coupled one.
    if (!pConnector || !hitch || pConnector->_Status != mcsDisconnected)
        return 0;
    if (hitch->hitchKind != hitchKind || !pConnectionJoint || !pConnectionJoint->pNode || !hitch->pNode)
        return 0;
    const TMatrix& a = pConnectionJoint->pNode->GetWorldMatrix();
    const TMatrix& b = hitch->pNode->GetWorldMatrix();
    if (__CouplingDistance(a.GetTranslation(), b.GetTranslation()) > 5.0f)
        return 0;
    // Row 2 of each matrix is its local z axis, so this is their dot product. For unit axes -0.2
    // admits angles up to about 101 degrees: side by side at 90 degrees (0) passes, head-on at 180
    // degrees (-1) fails.
    return a.m[2][0] * b.m[2][0] + a.m[2][1] * b.m[2][1] + a.m[2][2] * b.m[2][2] >= -0.2f;
}

// Starts a coupling and returns 1 if it is under way or already complete. An instant hitch
// finishes within this call; any other leaves the connector in mcsConnecting, and Update drags the
// implement in over the following frames.
int THook::Connect(THookHitch* hitch)
{
    TVehicleConnector* c = pConnector;
    if (!c || !hitch)
        return 0;
    if (__IsCouplingClient())
    {
        // A client changes nothing locally: it sends the request and returns 0, so 0 here does not
        // mean the hitch was refused.
        __SendCoupling(gPendingCouplingAction, c->OwnerSyncId(), ImplementSyncId(hitch), Id, hitch->Id);
        return 0;
    }
    // A refused hitch leaves the connector as it was.
    if (!CoupleCheck(hitch))
        return 0;
    c->_Status = mcsConnecting;
    TExtensionAttachment* a = AttachmentOf(hitch);
    c->Notify(scOnConnecting, a);
    pHookHitchAttached = hitch;
    if (a)
        a->BrakeWheels(0);
    c->pAttachedWith = this;
    if (type == kHookLifting)
    {
        // The hitch's own liftHeight wins. With 0 the lift is only raised to a minimum of 0.45: a
        // lift at 0.3 goes up to 0.45, one at 0.6 stays where it is.
        if (hitch->liftHeight != 0.0f)
            c->SetTargetHeight(hitch->liftHeight, 0);
        else if (c->GetHeight() < 0.45f)
            c->SetTargetHeight(0.45f, 0);
    }
    if (pConnectionJoint && (type == kHookLifting || type == kHookDrawbar))
        static_cast<TNxDynamicsJoint*>(pConnectionJoint)->AttachToBody(hitch->pDragBody);
    if (type == kHookLifting)
        c->SetDrawBarVisible(1);
    else if (type == kHookDrawbar)
        c->SetDrawBarVisible(0);
    // The joint's node is brought back to the hook first, because its position is the target for
    // both PlaceBodies and _DragStep.
    if (pConnectionJoint && pConnectionJoint->pNode && pNode)
        pConnectionJoint->pNode->SetWorldMatrix(pNode->GetWorldMatrix(), TName());
    if (hitch->instant)
    {
        // Must be set before PlaceBodies, which finds the connection joint through pHookAttached
        // and does nothing while it is null.
        hitch->pHookAttached = this;
        hitch->PlaceBodies();
        c->_Status = mcsConnected;
        c->Notify(scOnConnect, a);
    }
    if (c->_Status == mcsConnected)
    {
        c->Notify(scOnConnecting, a);
        CoupleCompletion(hitch);
        return 1;
    }
    return c->_Status == mcsConnecting ? 1 : 0;
}

// Common end of both routes, the instant jump from Connect and the finished drag from _DragStep.
// The connection joint takes hold of the drag body before Coupled gives up the drag link, so the
// implement is never without a joint between the two.
void THook::CoupleCompletion(THookHitch* hitch)
{
    TVehicleConnector* c = pConnector;
    if (!c || !hitch)
        return;
    if (__IsCouplingHost())
        __SendCoupling(kDoneHookCouple, c->OwnerSyncId(), ImplementSyncId(hitch), Id, hitch->Id);
    if (TDynamicsJoint* j = pConnectionJoint)
    {
        j->SetBodyA(j->GetBodyA());
        j->SetBodyB(hitch->pDragBody, WorldOf(hitch->pDragBody));
        SetShown(j->pNode, 1);
    }
    TExtensionAttachment* a = AttachmentOf(hitch);
    c->pExtAttachment = a;
    hitch->Coupled(this);
    pHookHitchAttached = hitch;
    c->pAttachedWith = this;
    c->_Status = mcsConnected;
    c->Lock(1);
    c->Notify(scOnConnect, a);
    gCouplingServices->PlaySound(TName("ExtensionConnect"), pNode);
    c->_WorkerShaftRule(a);
}

// Serves a coupled implement as well as an attempt that Update gives up on. The hitch pointer is
// kept in a local because the notification and Uncoupled need it before the fields are cleared.
void THook::Disconnect()
{
    TVehicleConnector* c = pConnector;
    if (!c)
        return;
    // The message identifies the hook alone; the implement is sent as -1 with a zero reference.
    if (__IsCouplingHost())
        __SendCoupling(kDoneHookDisconnect, c->OwnerSyncId(), -1, Id, TCouplingRef{0, 0});
    THookHitch* hitch = pHookHitchAttached;
    c->Notify(scOnDisconnect, AttachmentOf(hitch));
    if (hitch)
        hitch->Uncoupled();
    if (c->Hydraulics.pHydConJoint)
        SetShown(c->Hydraulics.pHydConJoint->pNode, 0);
    if (pConnectionJoint)
    {
        pConnectionJoint->SetBodyB(nullptr, TMatrix::cIdentity);
        SetShown(pConnectionJoint->pNode, 0);
    }
    c->pAttachedWith = nullptr;
    pHookHitchAttached = nullptr;
    timer = 0.0f;
    const float now = gTimer ? gTimer->gameTime : 0.0f;
    // The time is shared by all hooks, so the sound plays at most once per second overall. The
    // second test covers a game clock that has gone back: with the last sound at 500 and now at 3,
    // the difference is negative, yet the sound plays.
    if (now - sLastFailSound >= 1.0f || now < sLastFailSound)
    {
        sLastFailSound = now;
        gCouplingServices->PlaySound(TName("ExtensionConnectFail"), pNode);
    }
    c->_Status = mcsDisconnected;
    c->SetDrawBarVisible(0);
}

// Runs only while a connection is in progress. It first waits for the lift if the hitch asks for a
// height, then drags, and disconnects when either phase runs out of time.
void THook::Update(float dt)
{
    TVehicleConnector* c = pConnector;
    THookHitch* hitch = pHookHitchAttached;
    if (!c || !hitch || c->_Status < mcsConnectingWaitBefore || c->_Status > mcsConnectingWaitAfter)
        return;
    TExtensionAttachment* a = AttachmentOf(hitch);
    if (type == kHookLifting && hitch->liftHeight != 0.0f &&
        std::fabs(c->Hydraulics.targetangle - c->Hydraulics.angle) >= 1.0f)
    {
        // The lift gets 5 seconds to come within 1 of its target angle. The timer is not reset
        // afterwards, so 2 seconds spent lifting also count towards the connection time limit
        // below.
        if (timer < 5.0f)
            timer += dt;
        else
        {
            c->Notify(scOnDisconnect, a);
            Disconnect();
        }
        return;
    }
    // StartDragging sets the status to pulling, so it normally runs once. If it got no link, the
    // status is unchanged and the next frame tries again.
    if (a && a->Status != kAttachmentPulling)
        hitch->StartDragging(this);
    if (timer < __ConnectionTimeLimit())
    {
        timer += dt;
        _DragStep(dt);
    }
    else
    {
        c->Notify(scOnDisconnect, a);
        Disconnect();
    }
}

// Moves the link's body, not the implement: the hitch follows through the link's joint. The
// distance is therefore measured from the hitch, which may lag behind the body.
void THook::_DragStep(float dt)
{
    THookHitch* hitch = pHookHitchAttached;
    if (!hitch || !hitch->pNode || !pConnectionJoint || !pConnectionJoint->pNode)
        return;
    const TVector from = hitch->pNode->GetWorldMatrix().GetTranslation();
    const TVector to = pConnectionJoint->pNode->GetWorldMatrix().GetTranslation();
    const float d = __CouplingDistance(from, to);
    TConnectionHelper* link = hitch->pDragLink;
    auto* body = link ? static_cast<TDynamicsBody*>(link->body) : nullptr;
    if (body && body->pNode && d > 0.0f)
    {
        // Speed equals the distance, held between 0.2 and 0.5 per second, and the step never
        // exceeds the distance, which prevents overshoot. With d = 0.3 and dt = 0.02 the step is
        // 0.006, so k = 0.02 of the offset is added.
        const float speed = d < 0.2f ? 0.2f : d <= 0.5f ? d : 0.5f;
        const float step = std::fmin(speed * dt, d);
        const float k = step / d;
        body->SetDynamic(0);
        TMatrix m = body->pNode->GetWorldMatrix();
        m.m[3][0] += (to.x - from.x) * k;
        m.m[3][1] += (to.y - from.y) * k;
        m.m[3][2] += (to.z - from.z) * k;
        body->pNode->SetWorldMatrix(m, TName());
    }
    if (d < 0.003f)
    {
        if (body)
        {
            // Done before CoupleCompletion, which hands the link back to the pool.
            body->SetLinearDamping(0);
            body->SetAngularDamping(0);
            body->SetFlags(0);
        }
        CoupleCompletion(hitch);
        timer = 0.0f;
    }
}

// ---------------------------------------------------------------------------
// Hitch

THookHitch::THookHitch()
    : Id{kRefHookHitch, 0}, unused14(0), pAttachment(nullptr), pSkeleton(nullptr), hitchKind(0), liftHeight(0.0f),
      instant(0), pDragBody(nullptr), pMainBody(nullptr), pDragLink(nullptr), pHookAttached(nullptr), reserved()
{
    className = kHitchClass;
}

// Takes a link from the pool, or reuses the one already held, and ties it to the drag body.
// Without a link it returns before touching any state.
void THookHitch::StartDragging(THook* hook)
{
    TGameLogicManager* g = gGameLogicManager;
    TConnectionHelper* link = g && !pDragLink ? g->TakeConnectionHelper() : pDragLink;
    if (!link)
        return;
    pDragLink = link;
    TDynamicsBody* body = link->body;
    TDynamicsJoint* joint = link->joint;
    const TMatrix at = pNode ? pNode->GetWorldMatrix() : TMatrix::cIdentity;
    for (TNodeObject* o : {static_cast<TNodeObject*>(body), static_cast<TNodeObject*>(joint)})
        if (o && o->pNode)
        {
            // Both nodes stay hidden while they are moved to the hitch and the joint is wired, and
            // are shown again once that is done, body first.
            SetShown(o->pNode, 0);
            o->pNode->SetWorldMatrix(at, TName());
        }
    if (joint)
    {
        joint->SetBodyA(body);
        joint->SetBodyB(pDragBody, WorldOf(pDragBody));
    }
    if (body)
        SetShown(body->pNode, 1);
    if (joint)
        SetShown(joint->pNode, 1);
    pHookAttached = hook;
    if (pAttachment)
    {
        pAttachment->Status = kAttachmentPulling;
        if (pAttachment->pExtension && hook && hook->pConnector && hook->pConnector->pVehicle)
            pAttachment->pExtension->pTowingVehicle = hook->pConnector->pVehicle;
    }
}

// May be called without a link. The joint is detached from both bodies before inUse is cleared, so
// the next taker does not inherit this implement.
void THookHitch::_ReturnDragLink()
{
    TConnectionHelper* link = pDragLink;
    if (!link)
        return;
    TDynamicsBody* body = link->body;
    TDynamicsJoint* joint = link->joint;
    if (joint)
    {
        SetShown(joint->pNode, 0);
        joint->SetBodyA(nullptr);
        joint->SetBodyB(nullptr, TMatrix::cIdentity);
    }
    if (body)
        SetShown(body->pNode, 0);
    link->inUse = 0;
    pDragLink = nullptr;
}

void THookHitch::Coupled(THook* hook)
{
    pHookAttached = hook;
    if (pAttachment)
    {
        pAttachment->Status = kAttachmentCoupled;
        pAttachment->pVehConnector = hook ? hook->pConnector : nullptr;
    }
    _ReturnDragLink();
}

void THookHitch::Uncoupled()
{
    if (pAttachment)
    {
        pAttachment->Status = kAttachmentFree;
        if (pAttachment->pExtension)
            pAttachment->pExtension->pTowingVehicle = nullptr;
    }
    _ReturnDragLink();
    pHookAttached = nullptr;
}

// Jumps the implement onto the hook while keeping the relative pose of its bodies. With the hitch
// at the origin, the drag body at z = 2 and the main body at z = 5, an unrotated joint at x = 10
// puts them at (10, 0, 2) and (10, 0, 5).
void THookHitch::PlaceBodies()
{
    TDynamicsJoint* j = pHookAttached ? pHookAttached->pConnectionJoint : nullptr;
    if (!j || !j->pNode || !pNode || !pDragBody || !pDragBody->pNode)
        return;
    // The drag body's offset from the hitch, put at the connection joint.
    TMatrix dragFromHitch;
    dragFromHitch.SetProductInverse(pDragBody->pNode->GetWorldMatrix(), pNode->GetWorldMatrix());
    TMatrix target;
    target.SetProduct(dragFromHitch, j->pNode->GetWorldMatrix());
    // A copy, because the loop moves the bodies and needs the pose from before the jump.
    const TMatrix dragWorld = pDragBody->pNode->GetWorldMatrix();
    for (TDynamicsBody* body : {pMainBody, pDragBody})
    {
        if (!body || !body->pNode)
            continue;
        TMatrix fromDrag;
        fromDrag.SetProductInverse(body->pNode->GetWorldMatrix(), dragWorld);
        TMatrix placed;
        placed.SetProduct(fromDrag, target);
        body->pNode->SetWorldMatrix(placed, TName());
        // Speed from before the jump must not carry on at the new place.
        body->SetLinearVelocity(TVector(0, 0, 0, 0));
        body->SetAngularVelocity(TVector(0, 0, 0, 0));
        // A second pass over the same body would apply the shift again, ending at x = 20 instead
        // of 10.
        if (pMainBody == pDragBody)
            break;
    }
}
