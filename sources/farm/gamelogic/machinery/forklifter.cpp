// The fork lifter of a bale fork: bales caught by the tines' trigger pins, fastened with joints
// while the fork is lifted and released when it is lowered.
#include "farm/gamelogic/machinery/forklifter.h"

#include "farm/gamelogic/gamerecords.h"

namespace
{
enum
{
    kClassNode = 18,
    kClassDynamicsGeometry = 79,
    kClassDynamicsBody = 80,
    kClassDynamicsJoint = 82,
};

// The one static object of this type registers the fork lifter's references while the program's
// static objects are constructed. Each tine gets its own set of entries: a TForkSide takes 36
// bytes, so an entry of tine 1 lies 36 above the same entry of tine 0.
struct TForkLifterMembers
{
    TForkLifterMembers()
    {
        TClassInfo* info = TForkLifterControl::GetClassInfo();
        info->AddMember(kClusterMemberReference, 8, kClassNode, 1, "TNodeObject::pNode");
        for (int k = 0; k < kForkSides; ++k)
        {
            const uint32_t side = uint32_t(ONDA_RECORD_OFFSET(TForkLifterControl, aSide) + k * sizeof(TForkSide));
            info->AddMember(kClusterMemberReference, side + offsetof(TForkSide, aBaleJoint), kClassDynamicsJoint, 3,
                            "aBaleJoint");
            info->AddMember(kClusterMemberReference, side + offsetof(TForkSide, aPin), kClassDynamicsGeometry, 2,
                            "aPin");
            info->AddMember(kClusterMemberReference, side + offsetof(TForkSide, pCollision), kClassDynamicsGeometry,
                            1, "pCollision");
            info->AddMember(kClusterMemberReference, side + offsetof(TForkSide, pForkPin), kClassDynamicsBody, 1,
                            "pForkPin");
        }
    }
} sForkLifterMembers;

const TName kForkLifterClass = TName::FromText("TForkLifterControl");
const TName kGeometryClass = TName::FromText("TDynamicsGeometry");
const TName kBodyClass = TName::FromText("TDynamicsBody");
const TName kBaleNames[] = {TName::FromText("BigBaleBody"), TName::FromText("BigBaleBody1"),
                            TName::FromText("BigBaleBody2")};

float Clamp(float v, float low, float high)
{
    return v < low ? low : v > high ? high : v;
}

void ShowNodeOf(TNodeObject* object, int show)
{
    if (object && object->pNode)
        object->pNode->SetVisible(show, 0);
}

// The body of the object that touched a pin: a geometry's body, or the body itself.
TDynamicsBody* BodyOf(TNodeObject* object)
{
    if (object->GetClassName() == kGeometryClass)
        return static_cast<TDynamicsGeometry*>(object)->GetBody();
    if (object->GetClassName() == kBodyClass)
        return static_cast<TDynamicsBody*>(object);
    // An object of any other class gives null, and Fasten then returns without touching the joint
    // or the collision shape.
    return nullptr;
}
}  // namespace

TForkLifterControl::TForkLifterControl() : aSide(), heldCount(0), unused92()
{
    node.className = kForkLifterClass;
}

TClassInfo* TForkLifterControl::GetClassInfo()
{
    return __DefineGameRecordClass<kForkLifterClassId>(GetPrototype());
}

// The joint node's visibility is the only record of a held bale. A missing joint, or one without a
// node, counts as free, so Release leaves it alone.
bool TForkLifterControl::IsFastened(const TDynamicsJoint* joint)
{
    return joint && joint->pNode && joint->pNode->IsVisible();
}

void TForkLifterControl::Release(TForkSide& side, int index)
{
    TDynamicsJoint* joint = side.aBaleJoint[index];
    if (IsFastened(joint))
    {
        joint->pNode->SetVisible(0, 0);
        joint->SetBodyB(nullptr, TMatrix::cIdentity);
    }
    // The tine's collision shape returns only when joint 0 is free. Releasing joint 1 alone, as on
    // lowering, keeps it hidden because the bale still sits on the tine.
    if (!IsFastened(side.aBaleJoint[0]))
        ShowNodeOf(side.pCollision, 1);
}

void TForkLifterControl::Fasten(TForkSide& side, TDynamicsBody* body, int index)
{
    TDynamicsJoint* joint = side.aBaleJoint[index];
    // A joint that already holds a bale keeps it, so repeated trigger events neither swap the body
    // nor move the frames.
    if (!joint || !joint->pNode || IsFastened(joint) || !body || !body->pNode)
        return;
    ShowNodeOf(side.pCollision, 0);
    joint->SetBodyB(body, body->pNode->GetWorldMatrix());
    // Both frames are taken from the joint node's present pose relative to each body, so the bale
    // is held where it was caught instead of being pulled to a preset place.
    const TMatrix& at = joint->pNode->GetWorldMatrix();
    TMatrix frame;
    if (TDynamicsBody* a = joint->GetBodyA(); a && a->pNode)
    {
        frame.SetProductInverse(at, a->pNode->GetWorldMatrix());
        joint->SetBodyAFrame(frame);
    }
    frame.SetProductInverse(at, body->pNode->GetWorldMatrix());
    joint->SetBodyBFrame(frame);
    // Showing the node comes last, since this is what makes IsFastened true.
    joint->pNode->SetVisible(1, 0);
}

void TForkLifterControl::OnTrigger(TNodeObject* a, TNodeObject* b, int status)
{
    for (TForkSide& side : aSide)
        _Trigger(side, a, b, status);
}

void TForkLifterControl::_Trigger(TForkSide& side, TNodeObject* a, TNodeObject* b, int status)
{
    TNodeObject* pin = side.aPin[0];
    // The pin may arrive as either object of the pair; an event that involves neither tine's pin
    // ends here for both sides.
    TNodeObject* other = !pin ? nullptr : a == pin ? b : b == pin ? a : nullptr;
    if (!other || !other->pNode)
        return;
    const TName name = other->pNode->GetName();
    if (name != kBaleNames[0] && name != kBaleNames[1] && name != kBaleNames[2])
        return;
    // Leaving the trigger does not drop the bale. The release time decides that in _UpdateSide.
    if (status & phl::TRIGGER_LEAVE)
        return;
    // The deadline moves even when joint 0 already holds a bale and Fasten does nothing: an event
    // at 10.0 s keeps the hold until 10.2 s, one at 10.1 s until 10.3 s.
    side.releaseTime = __MachineryTime() + 0.2f;
    Fasten(side, BodyOf(other), 0);
}

void TForkLifterControl::Update(float dt)
{
    for (TForkSide& side : aSide)
        _UpdateSide(side, dt);
}

void TForkLifterControl::_UpdateSide(TForkSide& side, float dt)
{
    // 1. Let go once nothing is carried and no trigger event renewed the release time.
    if (heldCount == 0 && __MachineryTime() > side.releaseTime)
    {
        // heldCount is shared by both tines, so while either one carries, neither is released by
        // time.
        Release(side, 0);
        Release(side, 1);
    }
    if (!side.pForkPin || !side.pForkPin->pNode)
        return;
    // 2. The lift height.
    const float x = 0.85f - side.pForkPin->pNode->GetLocalMatrix().m[3][2];
    // The height x grows as the pin's local z falls: z 0.85 gives 0, z 0.5 gives 0.35, which
    // counts as lifted.
    TDynamicsJoint* catching = side.aBaleJoint[0];
    TDynamicsJoint* carrying = side.aBaleJoint[1];
    TDynamicsJoint* tine = side.aBaleJoint[2];
    // 3. Nothing caught: the tine's drive is stiff.
    if (!IsFastened(catching))
    {
        if (tine)
        {
            tine->SetSpring(100.0f, 10.0f, 0.0f, 0);
            tine->SetSpring(1000.0f, 50.0f, 100.0f, 10);
            tine->SetSpring(1000.0f, 50.0f, 100.0f, 11);
        }
        return;
    }
    // 4. A caught bale: a soft drive, its limit tightening as the fork rises.
    if (tine)
    {
        tine->SetSpring(0.0f, 100.0f, 10.0f, 10);
        tine->SetSpring(1000.0f, 200.0f, 100.0f, 11);
        // At x = 0.05 a is 0.15 and b is 20; from x = 0.1 a is 0, and from x = 0.25 b stays at
        // 100.
        const float a = Clamp(0.3f - 3.0f * x, 0.0f, 0.2f);
        const float b = Clamp(4.0f * x, 0.0f, 1.0f) * 100.0f;
        tine->SetSpring(b, 100.0f, a, 0);
    }
    // 5.
    const float c = Clamp(0.5f - (x - 0.2f), 0.0f, 0.4f);
    // The carrying spring grows with height: x = 0.35 gives 1200, and x = 0.55 or more gives the
    // full 6000. Meanwhile c falls from 0.4 at x = 0.3 to 0.2 at x = 0.5.
    const float d = Clamp((x - 0.3f) * 4.0f, 0.0f, 1.0f) * 6000.0f;
    if (!carrying)
        return;
    // 6. Lifted: the carrying joint takes the bale too.
    if (x > 0.3f)
    {
        if (!IsFastened(carrying))
        {
            // The bale is taken from the catching joint's body B, so both joints hold the same
            // body.
            Fasten(side, catching->GetBodyB(), 1);
            heldCount = heldCount + 1 < kForkMaxHeld ? heldCount + 1 : int32_t(kForkMaxHeld);
        }
        carrying->SetSpring(d, 100.0f, c, 0);
    }
    // 7. Lowered: it lets go.
    else if (x < 0.2f && IsFastened(carrying))
    {
        carrying->SetSpring(6000.0f, 100.0f, 0.0f, 0);
        // Only the carrying joint lets go here. Joint 0 follows in a later update, once the count
        // is zero and its time has run out. Between 0.2 and 0.3 a carried bale stays carried, so
        // small movements around one height do not switch the joint back and forth.
        Release(side, 1);
        heldCount = heldCount - 1 > 0 ? heldCount - 1 : 0;
    }
    // 8.
    else if (x >= 0.2f && x <= 0.3f && IsFastened(carrying))
        carrying->SetSpring(0.0f, 100.0f, c, 0);
}
