// Post-simulation synchronisation: after the step, on the main thread, nodes follow their
// bodies, runaway bodies are caught, stopped bodies settle, remote bodies are interpolated and
// wheels are placed.
#include <cmath>

#include "ageia/dynamics.h"
#include "core/math/quaternion.h"
#include "core/system/core.h"
#include "core/system/timer.h"
#include "engine/render/skeleton.h"

namespace {

// Brings scene nodes, wheels and skeleton joints into line with the physics bodies once a step has
// finished. _Synchronize first walks the interpolated bodies, blending two stored samples into a
// node pose, then the active bodies, copying each actor's pose to its node or holding back one
// that moves too fast. Both walks end in _PlaceWheel, which turns a wheel frame, axle speed and
// steering angle into joint matrices. The shared flag gDynamics.synchronizing tells which way
// poses flow, so it must be set before a node is written.
const TName sDUpdateWheel("DUpdateWheel");
constexpr float kDegreesPerRadian = 57.29578f;

float Length3(const TVector& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

void ZeroMotion(TDynamicsBody* b)
{
    const TVector zero(0, 0, 0, 0);
    b->SetLinearVelocity(zero);
    b->SetAngularVelocity(zero);
    b->SetLinearMomentum(zero);
    b->SetAngularMomentum(zero);
}

}  // namespace

void __WriteNodeWorld(TNode* node, const TMatrix& world)
{
    // The node stores a matrix relative to its parent, so the parent's world matrix has to be
    // current before this runs.
    if (node->GetParent())
        node->local.SetProductInverse(world, node->GetParent()->GetWorldMatrix());
    else
        node->local = world;
    node->UpdateWorldMatrix(TName());
}

float __InterpolationFactor(float timeA, float timeB, float now)
{
    float d = timeB - timeA;
    // Written as a negated test so that a NaN interval also yields 0, along with samples that
    // coincide or are out of order.
    if (!(d > 0.0001f))
        return 0.0f;
    float a = (now - timeA) / d;
    // Values outside 0 to 1 extrapolate, within limits. With samples at 10.0 and 10.1 and now at
    // 10.15 the factor is 1.5, half an interval past the second sample; a long silence stops at 3.
    return a < -2.0f ? -2.0f : a > 3.0f ? 3.0f : a;
}

TMatrix __WheelFrame(const TMatrix& frame, float centreOffset)
{
    TMatrix axes = frame;
    for (int r = 0; r < 3; ++r)
    {
        float len = std::sqrt(axes.m[r][0] * axes.m[r][0] + axes.m[r][1] * axes.m[r][1] + axes.m[r][2] * axes.m[r][2]);
        // A row of nearly zero length is left as it is, which avoids dividing by zero.
        if (len >= 1e-30f)
            for (int c = 0; c < 3; ++c)
                axes.m[r][c] /= len;
    }
    // Added after the rows are normalised, so the offset is a distance in world units along the
    // frame's Y axis, whatever scale the frame carried.
    for (int c = 0; c < 3; ++c)
        axes.m[3][c] += axes.m[1][c] * centreOffset;
    return axes;
}

TMatrix __WheelMatrix(TDynamicsGeometry* g, const TMatrix& frame, float centreOffset, float steerRadians)
{
    // Rolling about X by the rolling angle, then steering about Y.
    float roll = g->rollingAngle / kDegreesPerRadian, s = steerRadians;
    TMatrix rot = TMatrix::cIdentity;
    // The product of both rotations for row vectors, rolling first. With s = 0 it reduces to the
    // roll alone: (1, 0, 0), (0, cos, sin), (0, -sin, cos).
    const float rows[3][3] = {{std::cos(s), 0, -std::sin(s)},
                              {std::sin(s) * std::sin(roll), std::cos(roll), std::cos(s) * std::sin(roll)},
                              {std::sin(s) * std::cos(roll), -std::sin(roll), std::cos(s) * std::cos(roll)}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            rot.m[r][c] = rows[r][c];
    TMatrix m;
    m.SetProduct(g->jointOffset, rot);
    m.MultiplyInPlace(__WheelFrame(frame, centreOffset));
    return m;
}

float __WheelCentreOffset(TDynamicsGeometry* g)
{
    if (g->geometryFlags & 0x1)
        return g->suspensionPosition;
    return -g->GetWheelValue(16);
}

void __WriteSkeletonJoint(TSkeleton* skeleton, int index, const TMatrix& world)
{
    // Joint indices have three ranges: 0 and up is a joint, -1 to -9 means none, and -10 and below
    // names a controller record, so -12 is record 2.
    if (!skeleton || !skeleton->pSkeletonPose || (index < 0 && index > -10))
        return;
    TSkeletonPose* pose = skeleton->pSkeletonPose;
    pose->Load();
    if (index >= 0)
        TSkeleton::SetJointMatrix(pose, skeleton, index, world, 2);
    else
        skeleton->SetJointTransform(-(index + 10), world);
}

void TDynamicsGeometry::SetJointMatrix(int selector, const TMatrix& world)
{
    const int index = selector == 0 ? primaryJoint : selector == 1 ? secondaryJoint : -1;
    // Controller references of -10 and below stop here too; only plain joints are written through
    // this method.
    if (index < 0)
        return;
    TMatrix m;
    m.SetProduct(jointOffset, world);
    __WriteSkeletonJoint(pSkeleton, index, m);
}

void TDynamicsGeometry::_FollowSteeringJoint()
{
    if (type != kGeometryWheel || !pSkeleton || secondaryJoint > -10 || !pSkeleton->pSkeletonPose)
        return;
    TSkeletonPose* pose = pSkeleton->pSkeletonPose;
    pose->Load();
    // Same encoding as in __WriteSkeletonJoint. Both the record and the joint it names are
    // range-checked before they index the pose arrays.
    const int record = -(secondaryJoint + 10);
    if (record >= kSkeletonMaxControllers || !pose->workingLocal)
        return;
    const int joint = pose->controllers[record].joint;
    if (joint < 0 || joint >= pose->jointCount)
        return;
    const TMatrix& m = pose->workingLocal[joint];
    float yaw = TVector(m.m[2][0], m.m[2][1], m.m[2][2], 0).GetAngles().y;
    // Small differences are ignored, so the wheel value is only rewritten once the joint has
    // turned by more than 0.5 from it.
    if (std::fabs(yaw - GetWheelValue(2)) > 0.5f)
        SetWheelValue(2, yaw, -1, -1, -1, -1);
}

void TDynamicsGeometry::_PlaceWheel(const TMatrix& frame, float centreOffset, float axleSpeed, float steerRadians,
                                    float dt)
{
    // The angle is kept in degrees and accumulates over calls: an axle speed of 10 over 0.02 s
    // adds 0.2 radians, about 11.46 degrees. It must advance before __WheelMatrix reads it below.
    rollingAngle += axleSpeed * dt * kDegreesPerRadian;
    // The steering part: an animated joint steers the wheel, or the wheel places the joint.
    if (secondaryJoint <= -10)
        OnNodeUpdate(sDUpdateWheel);
    else if (secondaryJoint >= 0)
        SetJointMatrix(1, __WheelFrame(frame, centreOffset));
    __WriteSkeletonJoint(pSkeleton, primaryJoint, __WheelMatrix(this, frame, centreOffset, steerRadians));
}

void TDynamicsBody::_PlaceWheelsFromNode(float dt)
{
    if (!pNode)
        return;
    const TMatrix& frame = pNode->GetWorldMatrix();
    for (int i = 0; i < geometryCount; ++i)
    {
        TDynamicsGeometry* g = aGeometry[i];
        if (!g || g->type != kGeometryWheel || !g->pSkeleton)
            continue;
        // Only a dynamic body with a shape takes its axle speed from the simulation; otherwise the
        // wheel keeps turning at the stored speed. Steering comes from the shape whenever there is
        // one.
        bool dynamic = (bodyFlags & kBodyDynamic) && g->shape;
        float axle = dynamic ? g->shape->GetAxleSpeed() : g->keptAxleSpeed;
        float steer = g->shape ? g->shape->GetSteerAngle() : g->desc.wheel.steerAngle;
        g->_PlaceWheel(frame, __WheelCentreOffset(g), axle, steer, dt);
    }
}

void TNxDynamicsManager::_Synchronize(float dt)
{
    // Interpolated bodies: the node takes the pose between the two samples; the body's node
    // handler then moves the actor.
    gDynamics.synchronizing = 0;
    float now = gTimer ? gTimer->GetGameTime() : 0.0f;
    for (TDynamicsBody* b = interpolatedFirst; b; b = b->pNext2)
    {
        // Without a second sample the node stays where it is, but its wheels are still placed
        // below.
        if (b->timeB > 0 && b->pNode)
        {
            float a = __InterpolationFactor(b->timeA, b->timeB, now);
            TQuaternion qa(b->rotationA[0], b->rotationA[1], b->rotationA[2], b->rotationA[3]);
            TQuaternion qb(b->rotationB[0], b->rotationB[1], b->rotationB[2], b->rotationB[3]);
            TMatrix m;
            TQuaternion::Slerp(qa, qb, a).GetMatrix(m);
            for (int c = 0; c < 3; ++c)
                m.m[3][c] = b->positionA[c] + (b->positionB[c] - b->positionA[c]) * a;
            m.m[3][3] = 1.0f;
            __WriteNodeWorld(b->pNode, m);
        }
        b->_PlaceWheelsFromNode(dt);
    }

    gDynamics.synchronizing = 1;
    for (TDynamicsBody* b = activeFirst, *next = nullptr; b; b = next)
    {
        // Read before the body is handled, so the walk can go on even if this turn takes the body
        // off the list.
        next = b->pNext;
        if (!(b->bodyFlags & kBodyDynamic) || !b->actor || !b->pNode)
            continue;
        if (b->bodyFlags & kBodySettling)
        {
            // After a catch resets the counter to 0, the next five steps see 0 to 4 and cancel all
            // motion; the sixth sees 5 and releases the body.
            if (b->settleCounter < 5)
                ZeroMotion(b);
            else
                b->bodyFlags &= ~kBodySettling;
        }
        ++b->settleCounter;
        if (b->bodyFlags & kBodyNodeDriven)
            continue;
        phl::Pose pose = b->actor->GetGlobalPose();
        // A body that has fallen this far is taken out of the simulation, and its node keeps its
        // last pose.
        if (pose.t.y < -1000.0f)
        {
            b->SetDynamic(0);
            continue;
        }
        TVector v = b->GetLinearVelocity();
        float speed = Length3(v), previous = Length3(b->pNode->GetVelocity());
        // A limit of 0 means ordinary motion. A speed of 120 after 115 gives 100; 15 after 2 is a
        // jump of 13 and gives 2, which also replaces the 100 when both tests hold.
        float limit = speed > 100.0f ? 100.0f : 0.0f;
        if (speed - previous > 10.0f)
            limit = 2.0f;
        if (limit == 0)
        {
            __WriteNodeWorld(b->pNode, __MatrixFromPose(pose));
            b->pNode->SetVelocity(v.x, v.y, v.z, v.w);
        }
        else
        {
            // Runaway or sudden jump: move a little along the velocity and hold still.
            b->bodyFlags |= kBodySettling;
            b->settleCounter = 0;
            if (speed >= 1e-30f)
                v = TVector(v.x * limit / speed, v.y * limit / speed, v.z * limit / speed, v.w);
            // Starts from the node's last pose, not the actor's, so the jump itself is discarded.
            // At a limit of 2 and a dt of 0.02 the node moves 0.04 units.
            TMatrix m = b->pNode->GetWorldMatrix();
            m.m[3][0] += v.x * dt;
            m.m[3][1] += v.y * dt;
            m.m[3][2] += v.z * dt;
            // Cleared for this write so that the node's pose goes to the actor, which would
            // otherwise stay at the runaway position; set again for the bodies that follow.
            gDynamics.synchronizing = 0;
            __WriteNodeWorld(b->pNode, m);
            b->pNode->SetVelocity(v.x, v.y, v.z, v.w);
            gDynamics.synchronizing = 1;
            ZeroMotion(b);
        }
        // Wheels from their shapes, and the body's own skeleton joint.
        for (int i = 0; i < b->geometryCount; ++i)
        {
            TDynamicsGeometry* g = b->aGeometry[i];
            if (!g || g->type != kGeometryWheel || !g->pSkeleton || !g->shape)
                continue;
            // The frame is the wheel shape's own pose here, whereas _PlaceWheelsFromNode starts
            // from the body's node.
            g->_PlaceWheel(__MatrixFromPose(g->shape->GetGlobalPose()), __WheelCentreOffset(g),
                           g->shape->GetAxleSpeed(), g->shape->GetSteerAngle(), dt);
        }
        if (b->pSkeleton)
            b->UpdateSkeletonJoint();
    }
    gDynamics.synchronizing = 0;
}
