// Joints (class 82): node objects whose record keeps the layer joint's descriptor, created in the
// world while their node is shown and body A has an actor.
#include <cmath>
#include <cstring>

#include "ageia/dynamics.h"
#include "core/system/fatal.h"
#include "core/system/log.h"
#include "core/system/random.h"

namespace {

// Turns degrees into radians for SetAngularLimits; GetAngle goes the other way with kDegrees.
constexpr float kRadians = 0.017453292f;
constexpr float kDegrees = 57.29578f;
// The update reason that makes OnNodeUpdate rebuild a joint from its rest matrix.
const TName sSkeletonReason("TSkeleton");

TVector ToVector(const phl::Vec3& v)
{
    return TVector(v.x, v.y, v.z, 1.0f);
}

phl::Vec3 ToVec3(const TVector& v)
{
    return {v.x, v.y, v.z};
}

// Rows 0 to 2 of a node matrix are its axes and row 3 is its position, which is how the callers
// here use it.
phl::Vec3 RowOf(const TMatrix& m, int r)
{
    return {m.m[r][0], m.m[r][1], m.m[r][2]};
}

// A direction in the axes of a frame (dot products with its rows), normalised.
phl::Vec3 InFrame(const phl::Vec3& d, const TMatrix& f)
{
    phl::Vec3 v;
    float* out[3] = {&v.x, &v.y, &v.z};
    for (int r = 0; r < 3; ++r)
        *out[r] = d.x * f.m[r][0] + d.y * f.m[r][1] + d.z * f.m[r][2];
    float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A vector this short is returned unnormalised, which avoids a division by zero.
    if (len > 1e-30f)
        v = {v.x / len, v.y / len, v.z / len};
    return v;
}

bool NodeShown(const TNode* n)
{
    return n && n->IsVisible();
}

// Without a node the frame is the world's own, so a relative matrix built from it is simply
// relative to the world origin.
const TMatrix& NodeWorld(const TNode* n)
{
    return n ? n->GetWorldMatrix() : TMatrix::cIdentity;
}

}  // namespace

TDynamicsJoint::TDynamicsJoint()
    : joint(nullptr), pBodyA(nullptr), pBodyB(nullptr), type(0), limitPoint{}, limitPointOnB(0), limitPlaneCount(0),
      limitPlanes{}, broken(0), restMatrix(TMatrix::cIdentity), desc(), bodyAFrame(TMatrix::cIdentity),
      bodyBFrame(TMatrix::cIdentity), reserved772{}, pPrev(nullptr), pNext(nullptr), pPrev2(nullptr), pNext2(nullptr)
{
    className = TName("TDynamicsJoint");
}

TDynamicsJoint::~TDynamicsJoint() {}

// ---------------------------------------------------------------------------
// Body lists

namespace {

// One of a body's two joint lists, with the joint's link fields for it.
struct TJointList
{
    // Pointers to members let Link, Unlink and Linked serve both lists with the same code. The A
    // and B link fields are separate, so a joint can stand in body A's list and body B's list at
    // the same time.
    TDynamicsBody* TDynamicsJoint::*body;
    TDynamicsJoint* TDynamicsJoint::*prev;
    TDynamicsJoint* TDynamicsJoint::*next;
    TDynamicsJoint* TDynamicsBody::*first;
    TDynamicsJoint* TDynamicsBody::*last;
};
constexpr TJointList kListA = {&TDynamicsJoint::pBodyA, &TDynamicsJoint::pPrev, &TDynamicsJoint::pNext,
                               &TDynamicsBody::jointAFirst, &TDynamicsBody::jointALast};
constexpr TJointList kListB = {&TDynamicsJoint::pBodyB, &TDynamicsJoint::pPrev2, &TDynamicsJoint::pNext2,
                               &TDynamicsBody::jointBFirst, &TDynamicsBody::jointBLast};

// A joint that is alone in its list has no neighbours, so the null links prove nothing by
// themselves. The test against the body's first entry catches that case.
bool Linked(const TDynamicsJoint* j, const TJointList& l)
{
    TDynamicsBody* b = j->*l.body;
    return j->*l.prev || j->*l.next || (b && b->*l.first == j);
}

// Appends at the tail of the list owned by the joint's current body, so the body pointer must be
// set before the call. A joint without a body, or one already linked, is left alone, which makes
// repeated calls harmless.
void Link(TDynamicsJoint* j, const TJointList& l)
{
    TDynamicsBody* b = j->*l.body;
    if (!b || Linked(j, l))
        return;
    j->*l.prev = b->*l.last;
    j->*l.next = nullptr;
    // With an empty list the old tail is null, so the joint becomes both first and last.
    if (j->*l.prev)
        j->*l.prev->*l.next = j;
    else
        b->*l.first = j;
    b->*l.last = j;
}

// Finds the list through the joint's body pointer, so it has to run before that pointer is
// changed. The neighbours, or the body's first and last pointers at either end, are joined around
// the joint.
void Unlink(TDynamicsJoint* j, const TJointList& l)
{
    TDynamicsBody* b = j->*l.body;
    if (!b || !Linked(j, l))
        return;
    if (j->*l.prev)
        j->*l.prev->*l.next = j->*l.next;
    else
        b->*l.first = j->*l.next;
    if (j->*l.next)
        j->*l.next->*l.prev = j->*l.prev;
    else
        b->*l.last = j->*l.prev;
    // Linked reads these fields, so they must be null for a later Link to accept the joint again.
    j->*l.prev = j->*l.next = nullptr;
}

}  // namespace

bool TDynamicsJoint::_LinkedA() const
{
    return Linked(this, kListA);
}

bool TDynamicsJoint::_LinkedB() const
{
    return Linked(this, kListB);
}

void TDynamicsJoint::_LinkA()
{
    Link(this, kListA);
}

void TDynamicsJoint::_UnlinkA()
{
    Unlink(this, kListA);
}

void TDynamicsJoint::_LinkB()
{
    Link(this, kListB);
}

void TDynamicsJoint::_UnlinkB()
{
    Unlink(this, kListB);
}

// ---------------------------------------------------------------------------
// Node object

void TDynamicsJoint::OnVisibilityChanged(int visible)
{
    // Hiding takes the joint out of both lists and out of the world but keeps the body pointers,
    // so that showing the node can link and create it again. __Delete saves the live settings into
    // the record for that purpose.
    if (!visible)
    {
        _UnlinkA();
        _UnlinkB();
        __Delete();
        return;
    }
    _LinkA();
    _LinkB();
    // The lists are joined above even when body A has no actor yet; in that case no layer joint is
    // made here.
    if (!joint && pBodyA && pBodyA->actor)
        __Create();
}

void TDynamicsJoint::OnNodeUpdate(TName reason)
{
    // Moves made while the manager's synchronizing flag is set are ignored, as are moves of a
    // joint that is not live.
    if (gDynamics.synchronizing || !joint || !pNode)
        return;
    // Without body B the joint hangs on the world, so its anchor and axis follow the node:
    // position from row 3, axis from row 2. With a body B a plain node move leaves the live joint
    // as it is.
    if (!pBodyB)
    {
        const TMatrix& w = pNode->GetWorldMatrix();
        joint->SetGlobalAnchor(RowOf(w, 3));
        joint->SetGlobalAxis(RowOf(w, 2));
    }
    // A skeleton update rebuilds the joint. It is released first, the node goes back to its rest
    // matrix, SetBodyA measures body A's frame from that pose, and __Create makes the joint anew.
    // While the joint pointer is null, an OnNodeUpdate raised by the matrix change returns at
    // once.
    if (reason == sSkeletonReason && pBodyA)
    {
        __Delete();
        pNode->SetLocalMatrix(restMatrix, TName());
        SetBodyA(pBodyA);
        __Create();
    }
}

TDynamicsBody* TDynamicsJoint::GetBodyA()
{
    return pBodyA;
}

TDynamicsBody* TDynamicsJoint::GetBodyB()
{
    return pBodyB;
}

void TDynamicsJoint::SetBodyA(TDynamicsBody* body)
{
    // The old list is left before the pointer changes and the new one is joined after, because
    // Link and Unlink find the list through the pointer.
    if (body != pBodyA)
    {
        _UnlinkA();
        pBodyA = body;
        _LinkA();
    }
    // Measured again even when the body stays the same, which the skeleton path in OnNodeUpdate
    // relies on. The frame is the body's placement relative to the joint node: with the node at x
    // = 10 and the body at x = 12, unrotated, it holds an offset of 2. A null body leaves the old
    // frame.
    if (body)
        bodyAFrame.SetProductInverse(NodeWorld(body->pNode), NodeWorld(pNode));
}

// The caller supplies body B's world matrix, so the recorded frame can describe a placement other
// than the one the body has now.
void TDynamicsJoint::SetBodyB(TDynamicsBody* body, const TMatrix& bodyMatrix)
{
    if (body != pBodyB)
    {
        _UnlinkB();
        pBodyB = body;
        _LinkB();
    }
    if (body)
        bodyBFrame.SetProductInverse(bodyMatrix, NodeWorld(pNode));
    if (joint && type == int(phl::JointKind::Fixed))
    {
        phl::JointDesc d;
        joint->SaveToDesc(d);
        joint->LoadFromDesc(d);
    }
}

void TNxDynamicsJoint::SetBodyBInPlace(TDynamicsBody* body)
{
    // The identity passed for a null body has no effect, since SetBodyB writes the frame only when
    // there is a body.
    SetBodyB(body, body ? NodeWorld(body->pNode) : TMatrix::cIdentity);
}

int TDynamicsJoint::GetState()
{
    return joint ? joint->GetState() : 0;
}

int TDynamicsJoint::GetType()
{
    return type;
}

// Acts on the live joint alone. __Create takes anchor and axis from the node's world matrix again,
// so a value set here lasts until the joint is next recreated.
void TDynamicsJoint::SetGlobalAnchor(const TVector& p)
{
    if (joint)
        joint->SetGlobalAnchor(ToVec3(p));
}

void TDynamicsJoint::SetGlobalAxis(const TVector& d)
{
    if (joint)
        joint->SetGlobalAxis(ToVec3(d));
}

TVector TDynamicsJoint::GetGlobalAnchor()
{
    // The w component tells the cases apart: ToVector gives 1 for a live joint, and the fallback
    // has 0. GetGlobalAxis does the same.
    return joint ? ToVector(joint->GetGlobalAnchor()) : TVector(0, 0, 0, 0);
}

TVector TDynamicsJoint::GetGlobalAxis()
{
    return joint ? ToVector(joint->GetGlobalAxis()) : TVector(0, 0, 0, 0);
}

// Read by __Create for joints that are not fixed, so a live joint is not changed by it. A later
// SetBodyA with a body overwrites it.
void TDynamicsJoint::SetBodyAFrame(const TMatrix& m)
{
    bodyAFrame = m;
}

void TDynamicsJoint::SetBodyBFrame(const TMatrix& m)
{
    bodyBFrame = m;
}

void TDynamicsJoint::SetBreakable(float maxForce, float maxTorque)
{
    if (joint)
        joint->SetBreakable(maxForce, maxTorque);
}

void TDynamicsJoint::GetBreakable(float* maxForce, float* maxTorque)
{
    *maxForce = *maxTorque = 0;
    // Both results are already zero here, so a caller gets defined values without a live joint.
    if (joint)
        joint->GetBreakable(*maxForce, *maxTorque);
}

bool TDynamicsJoint::IsBreakable()
{
    if (!joint)
        return false;
    float f, t;
    joint->GetBreakable(f, t);
    return f > 0 || t > 0;
}

// Set by __JointBreak when a break is accepted and cleared by __Create. It is kept in the record,
// so it can be read after the layer joint is gone.
int TDynamicsJoint::IsBroken()
{
    return broken;
}

// Edits a copy of the live descriptor and loads it back. The value -1 means keep the present one,
// so -1 itself cannot be set. What value stands for depends on the part: a spring's target, a
// limit's position or a drive's force limit.
void TDynamicsJoint::SetSpring(float spring, float damping, float value, int selector)
{
    if (!joint)
        return;
    phl::JointDesc d;
    joint->SaveToDesc(d);
    auto spr = [&](phl::Spring& s) {
        s.spring = spring;
        s.damper = damping;
        if (value != -1.0f)
            s.target = value;
    };
    auto limit = [&](phl::JointLimit& l) {
        l.spring = spring;
        l.damping = damping;
        if (value != -1.0f)
            l.value = value;
    };
    auto drive = [&](phl::JointDrive& r) {
        r.spring = spring;
        r.damping = damping;
        if (value != -1.0f)
            r.forceLimit = value;
    };
    switch (joint->Kind())
    {
    case phl::JointKind::Revolute:
        spr(d.revolute.spring);
        break;
    case phl::JointKind::Spherical:
        spr(d.spherical.jointSpring);
        break;
    case phl::JointKind::Distance:
        spr(d.distance.spring);
        break;
    case phl::JointKind::D6:
        // The selector matters for D6 joints alone: 0 to 4 pick a limit, 10 to 12 a linear drive
        // and 20 to 22 an angular drive. Another number changes no field, and the descriptor is
        // loaded back as it was.
        switch (selector)
        {
        case 0: limit(d.d6.linearLimit); break;
        case 1: limit(d.d6.swing1Limit); break;
        case 2: limit(d.d6.swing2Limit); break;
        case 3: limit(d.d6.twistHigh); break;
        case 4: limit(d.d6.twistLow); break;
        case 10: drive(d.d6.xDrive); break;
        case 11: drive(d.d6.yDrive); break;
        case 12: drive(d.d6.zDrive); break;
        case 20: drive(d.d6.twistDrive); break;
        case 21: drive(d.d6.swingDrive); break;
        case 22: drive(d.d6.slerpDrive); break;
        default: break;
        }
        break;
    // Kinds without a spring handled here leave before the descriptor is loaded back.
    default:
        return;
    }
    joint->LoadFromDesc(d);
}

void TDynamicsJoint::SetLinearLimits(float low, float high)
{
    // A live joint is changed directly. Without one, the limits go into the record for __Create to
    // use.
    if (joint)
    {
        if (joint->Kind() == phl::JointKind::Distance)
        {
            phl::JointDesc d;
            joint->SaveToDesc(d);
            d.distance.minDistance = low;
            d.distance.maxDistance = high;
            joint->LoadFromDesc(d);
        }
        else if (joint->Kind() == phl::JointKind::Prismatic)
        {
            // The old planes go first, so the two added below replace them instead of narrowing
            // the range further.
            joint->PurgeLimitPlanes();
            phl::Vec3 axis = joint->GetGlobalAxis(), anchor = joint->GetGlobalAnchor();
            // The limit point and both planes are built from this same shifted anchor, so the
            // shift does not alter their distances along the axis.
            anchor.y += 0.01f * gRandom.GetFloat();
            joint->SetLimitPoint(anchor, true);
            // The two normals face each other and the range lies between them. With axis (0, 0,
            // 1), anchor at the origin, low -1 and high 2, the planes pass through z = -1 facing
            // up and z = 2 facing down. The anchor is on the front side of both while low <= 0 <=
            // high.
            joint->AddLimitPlane(axis, {anchor.x + axis.x * low, anchor.y + axis.y * low, anchor.z + axis.z * low}, 0);
            joint->AddLimitPlane({-axis.x, -axis.y, -axis.z},
                                 {anchor.x + axis.x * high, anchor.y + axis.y * high, anchor.z + axis.z * high}, 0);
        }
        return;
    }
    if (type == int(phl::JointKind::Distance))
    {
        desc.distance.minDistance = low;
        desc.distance.maxDistance = high;
    }
    else if (type == int(phl::JointKind::Prismatic))
    {
        limitPlaneCount = 0;
        limitPoint[0] = limitPoint[1] = limitPoint[2] = 0;
        limitPointOnB = 1.0f;
        // Recorded planes are in node space, where the axis of a prismatic joint is z, the row 2
        // that __Create uses. __Create moves them into the world with the node's matrix.
        limitPlanes[0] = {{0, 0, 1}, 0, {0, 0, low}, 1.0f};
        limitPlanes[1] = {{0, 0, -1}, 0, {0, 0, high}, 1.0f};
        limitPlaneCount = 2;
    }
}

void TDynamicsJoint::GetGlobalFrame(TMatrix* out)
{
    *out = TMatrix::cIdentity;
    if (!joint)
        return;
    // The joint gives one direction; the other comes from the fixed (0, 1, 0). A turn about the
    // joint's own axis therefore does not show in this frame.
    out->SetAxes(ToVector(joint->GetGlobalAxis()), TVector(0, 1, 0, 0));
    phl::Vec3 a = joint->GetGlobalAnchor();
    out->SetTranslation(TVector(a.x, a.y, a.z, 1.0f));
}

void TDynamicsJoint::SetDrivePosition(const TVector& p)
{
    // The layer gets the target with each sign flipped: (1, 0, -2) is passed on as (-1, 0, 2).
    if (joint)
        joint->SetDrivePosition({-p.x, -p.y, -p.z});
}

void TDynamicsJoint::SetDriveOrientation(const TVector& axisAngle)
{
    if (!joint)
        return;
    // Takes an axis in x, y, z and an angle in degrees in w. The axis need not have unit length; a
    // zero axis skips the division.
    float len = std::sqrt(axisAngle.x * axisAngle.x + axisAngle.y * axisAngle.y + axisAngle.z * axisAngle.z);
    float x = axisAngle.x, y = axisAngle.y, z = axisAngle.z;
    if (len > 0)
        x /= len, y /= len, z /= len;
    // The factor is pi / 360, which turns degrees into half the angle in radians, as a quaternion
    // needs. For axis (0, 2, 0) and w = 90, h is 0.785 and the result is about (0, 0.707, 0,
    // 0.707).
    float h = axisAngle.w * 0.008726646f, s = std::sin(h);
    joint->SetDriveOrientation({x * s, y * s, z * s, std::cos(h)});
}

void TDynamicsJoint::SetDriveLinearVelocity(const TVector& v)
{
    if (joint)
        joint->SetDriveLinearVelocity(ToVec3(v));
}

void TDynamicsJoint::SetDriveAngularVelocity(const TVector& v)
{
    if (joint)
        joint->SetDriveAngularVelocity(ToVec3(v));
}

// Limits come in degrees and are stored in radians, so 45 becomes about 0.785. Only a live joint
// of type D6 or Revolute is changed.
void TDynamicsJoint::SetAngularLimits(float low, float high, float spring, float damping)
{
    if (!joint)
        return;
    phl::JointDesc d;
    joint->SaveToDesc(d);
    if (type == int(phl::JointKind::D6))
    {
        d.d6.twistMotion = phl::MOTION_LIMITED;
        // Each limit is replaced as a whole, so its present restitution is copied over to survive.
        // The revolute branch writes just the two values and the flag, and does not use spring and
        // damping.
        d.d6.twistLow = {low * kRadians, d.d6.twistLow.restitution, spring, damping};
        d.d6.twistHigh = {high * kRadians, d.d6.twistHigh.restitution, spring, damping};
    }
    else if (type == int(phl::JointKind::Revolute))
    {
        d.revolute.flags |= phl::REVOLUTE_LIMIT;
        d.revolute.low.value = low * kRadians;
        d.revolute.high.value = high * kRadians;
    }
    else
    {
        return;
    }
    joint->LoadFromDesc(d);
}

// A maxForce or freeSpin of -1 keeps the present setting. Revolute joints have a motor call of
// their own, while Pulley and D6 go through the descriptor. freeSpin is not used for D6.
void TDynamicsJoint::SetMotor(float velocity, float maxForce, int freeSpin)
{
    if (!joint)
        return;
    auto change = [&](phl::JointMotor& m) {
        m.velTarget = velocity;
        if (maxForce != -1.0f)
            m.maxForce = maxForce;
        if (freeSpin != -1)
            m.freeSpin = freeSpin;
    };
    phl::JointDesc d;
    switch (joint->Kind())
    {
    case phl::JointKind::Revolute: {
        phl::JointMotor m = joint->GetMotor();
        change(m);
        joint->SetMotor(m);
        return;
    }
    case phl::JointKind::Pulley:
        joint->SaveToDesc(d);
        change(d.pulley.motor);
        joint->LoadFromDesc(d);
        return;
    case phl::JointKind::D6:
        // The twist drive becomes a velocity drive; the layer's twist component is x.
        joint->SaveToDesc(d);
        d.d6.twistDrive.driveType = phl::DRIVE_VELOCITY;
        d.d6.twistDrive.spring = 0;
        if (maxForce != -1.0f)
            d.d6.twistDrive.forceLimit = maxForce;
        // Just x is written, so the angular velocity targets about the other two axes stay as they
        // were.
        d.d6.driveAngularVelocity.x = velocity;
        joint->LoadFromDesc(d);
        return;
    default:
        return;
    }
}

float TDynamicsJoint::GetAngle()
{
    // Converted to degrees, unlike GetVelocity, which hands on the layer's value unchanged. Both
    // give 0 for a kind other than Revolute.
    return joint && joint->Kind() == phl::JointKind::Revolute ? joint->GetAngle() * kDegrees : 0.0f;
}

float TDynamicsJoint::GetVelocity()
{
    return joint && joint->Kind() == phl::JointKind::Revolute ? joint->GetVelocity() : 0.0f;
}

int TDynamicsJoint::GetDriveKind()
{
    if (type != int(phl::JointKind::D6))
        return 0;
    // The live descriptor is preferred because changes such as SetMotor go there and reach the
    // record when __Delete saves it.
    const phl::JointDesc* d = &desc;
    phl::JointDesc live;
    if (joint)
    {
        joint->SaveToDesc(live);
        d = &live;
    }
    uint32_t t = d->d6.twistDrive.driveType;
    // 1 is a velocity drive, 2 a position drive and 0 neither. Velocity is tested first, so it
    // wins if both bits are set.
    return (t & phl::DRIVE_VELOCITY) ? 1 : (t & phl::DRIVE_POSITION) ? 2 : 0;
}

void TDynamicsJoint::SetDrive(float spring, float damping, float angle, int)
{
    if (!joint)
        return;
    if (joint->Kind() == phl::JointKind::Revolute)
    {
        phl::JointDesc d;
        joint->SaveToDesc(d);
        d.revolute.flags |= phl::REVOLUTE_SPRING;
        d.revolute.spring = {spring, damping, angle};
        joint->LoadFromDesc(d);
    }
    else if (joint->Kind() == phl::JointKind::D6)
    {
        phl::JointDesc d;
        joint->SaveToDesc(d);
        d.d6.twistDrive.driveType = phl::DRIVE_POSITION;
        d.d6.twistDrive.spring = spring;
        d.d6.twistDrive.damping = damping;
        // A turn about x, the twist axis, written as a quaternion from the half angle. The angle
        // is in radians here, unlike in SetAngularLimits: 1.5708 gives about (0.707, 0, 0, 0.707).
        d.d6.driveOrientation = {std::sin(angle / 2), 0, 0, std::cos(angle / 2)};
        joint->LoadFromDesc(d);
    }
}

// ---------------------------------------------------------------------------
// Creation and release

void TNxDynamicsJoint::__Create()
{
    // Returns quietly when the joint cannot exist yet or already does, so callers may call it
    // without checking. Node shown, body A and its actor are all required.
    if (!pNode || !NodeShown(pNode) || !pBodyA || !pBodyA->actor || joint)
        return;
    // A missing body B means the joint is tied to the world, but a body B without an actor
    // prevents creation.
    if (pBodyB && !pBodyB->actor)
        return;
    TNxDynamicsManager* m = gNxDynamicsManager;
    if (!m || !m->world)
        return;
    // The record is checked before the type picks a layer class and the plane count bounds the
    // loop below. Types 0 to 9 and up to 4 planes are accepted.
    if (type < 0 || type > 9 || limitPlaneCount < 0 || limitPlaneCount > 4)
    {
        LogError("TNxDynamicsJoint::__Create", "'%s': joint record refused (type %d, %d limit planes)",
                 pNode->GetPath(), type, limitPlaneCount);
        return;
    }
    TCriticalSectionLock lock(&__CSInSimulation);
    broken = 0;
    pNode->flags &= ~kNodeDeferredUpdate;
    const bool fixed = type == int(phl::JointKind::Fixed);
    const TMatrix& nodeWorld = pNode->GetWorldMatrix();
    phl::Actor* actorA = pBodyA->actor;
    phl::Actor* actorB = pBodyB ? pBodyB->actor : nullptr;
    // Refreshed on each creation, because the descriptor may hold what an earlier __Delete saved
    // and the bodies may have other actors by now.
    desc.classWord = 0x4e784a00u | uint32_t(type);
    desc.kind = type;
    desc.actor[0] = actorA;
    desc.actor[1] = actorB;
    desc.name = nullptr;

    TMatrix frameA, frameB;
    phl::Pose keepA, keepB;
    // The actors are moved for a moment to where the recorded frames put them relative to the
    // node, so the joint is set up from that arrangement and not from the bodies' present poses.
    // With an offset of 2 and the node now at x = 20, body A's actor stands at 22. Fixed joints
    // skip this and bind the bodies as they are.
    if (!fixed)
    {
        frameA.SetProduct(bodyAFrame, nodeWorld);
        frameB.SetProduct(bodyBFrame, nodeWorld);
        keepA = actorA->GetGlobalPose();
        actorA->SetGlobalPose(__PoseFromMatrix(frameA));
        if (actorB)
        {
            keepB = actorB->GetGlobalPose();
            actorB->SetGlobalPose(__PoseFromMatrix(frameB));
        }
    }
    desc.SetGlobalAnchor(RowOf(nodeWorld, 3));
    bool d6 = type == int(phl::JointKind::D6);
    // D6 joints use the node's x axis with y as the normal; the other types use z with x as the
    // normal.
    phl::Vec3 axis = RowOf(nodeWorld, d6 ? 0 : 2), normal = RowOf(nodeWorld, d6 ? 1 : 0);
    desc.SetGlobalAxis(axis);
    if (!fixed)
    {
        // Each normal is expressed in its own body's frame. Without body B the second side is the
        // world, so the world direction is used as it is.
        desc.localNormal[0] = InFrame(normal, frameA);
        if (actorB)
            desc.localNormal[1] = InFrame(normal, frameB);
        else
            desc.localNormal[1] = normal;
    }
    desc.userData = this;
    joint = m->world->CreateJoint(desc);
    if (joint)
    {
        // __JointBreak finds its way from the layer joint back to this record through this
        // pointer.
        joint->user = this;
        // The recorded limit point and planes are in node space and are taken into the world here,
        // while the actors still stand in their temporary poses. Normals are transformed as
        // directions, points with the translation.
        if (limitPlaneCount > 0)
        {
            TVector p = nodeWorld.TransformPoint(TVector(limitPoint[0], limitPoint[1], limitPoint[2], 1.0f));
            joint->SetLimitPoint(ToVec3(p), limitPointOnB != 0);
            for (int i = 0; i < limitPlaneCount; ++i)
            {
                const TLimitPlane& pl = limitPlanes[i];
                TVector n = nodeWorld.TransformDirection(TVector(pl.normal[0], pl.normal[1], pl.normal[2], 0.0f));
                TVector q = nodeWorld.TransformPoint(TVector(pl.point[0], pl.point[1], pl.point[2], 1.0f));
                joint->AddLimitPlane(ToVec3(n), ToVec3(q), pl.restitution);
            }
        }
    }
    // Outside the test on the joint, so the actors get their own poses back even if the layer made
    // no joint.
    if (!fixed)
    {
        actorA->SetGlobalPose(keepA);
        if (actorB)
            actorB->SetGlobalPose(keepB);
    }
}

void TNxDynamicsJoint::__Delete()
{
    if (!joint)
        return;
    TCriticalSectionLock lock(&__CSInSimulation);
    // Kept across SaveToDesc, so the record retains its own class word whatever the layer writes
    // there. The other saved fields carry live changes over to the next __Create.
    uint32_t classWord = desc.classWord;
    joint->SaveToDesc(desc);
    desc.classWord = classWord;
    if (gNxDynamicsManager && gNxDynamicsManager->world)
        gNxDynamicsManager->world->ReleaseJoint(joint);
    // Cleared even when there is no world left to release from, so a second call does nothing.
    joint = nullptr;
}

TDynamicsJoint* TNxDynamicsManager::CreateJoint(TNode* node, int type)
{
    if (gManagerManager && gManagerManager->IsLocked())
        __Abort("TNxDynamicsManager::CreateJoint", __FILE__, __LINE__, "manager system 'initialize' is locked");
    if (type < 0 || type > 9)
        __Abort("TNxDynamicsManager::CreateJoint", __FILE__, __LINE__, "unimplemented");
    // The record comes from the manager's own joint collection. Nothing is created in the world
    // yet: body A is still null, so SetBodyA has to come before a layer joint can be made.
    TNxDynamicsJoint* j = joints.Add();
    j->type = type;
    // Fills in the defaults for this type, so it precedes the class word and any setting the
    // caller records.
    j->desc.SetToDefault(phl::JointKind(type));
    j->desc.classWord = 0x4e784a00u | uint32_t(type);
    if (node)
        node->AddObject(j);
    return j;
}

// ---------------------------------------------------------------------------
// Break notification

int __JointBreak(phl::Joint* sdkJoint, float impulse)
{
    auto* j = static_cast<TDynamicsJoint*>(sdkJoint->user);
    if (!j)
        return 1;
    TNode* parent = j->pNode ? j->pNode->GetParent() : nullptr;
    LogMessage("TNxUserNotify::onJointBreak", "'%s:%s' PropProxy break %.2f", parent ? parent->GetName().GetString() : "",
               j->pNode ? j->pNode->GetName().GetString() : "", impulse);
    // A break is accepted unless a body's handler says otherwise. Body B is asked after body A and
    // its answer replaces the first: A returning 0 and B returning 1 gives 1. The manager's
    // handlers are told as well, but their results are not used.
    int answer = 1;
    if (j->pBodyA && j->pBodyA->pMethods)
        answer = j->pBodyA->pMethods->OnJointBreak(j, impulse);
    if (j->pBodyB && j->pBodyB->pMethods)
        answer = j->pBodyB->pMethods->OnJointBreak(j, impulse);
    TNxDynamicsManager* m = gNxDynamicsManager;
    for (int i = 0; m && i < m->methodCount; ++i)
        m->methods[i]->OnJointBreak(j, impulse);
    if (answer)
    {
        // The layer keeps the broken joint out of the simulation; the record forgets it.
        j->broken = 1;
        // Forgotten without __Delete, so the descriptor keeps what it held before. With the
        // pointer null, a later show of the node can create the joint again, and __Create then
        // clears the broken mark.
        j->joint = nullptr;
        if (m && m->world)
            m->world->ReleaseJoint(sdkJoint);
    }
    return answer;
}
