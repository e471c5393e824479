// The drive model on real joints, as the physics tests build it: a chassis on four spheres driven by
// revolute motors, the front ones hung from knuckles that six-axis joints steer. Forward is +z.
#pragma once

#include <gtest/gtest.h>

#include "ageia/dynamics.h"
#include "farm/gamelogic/vehicle2.h"

constexpr float kDriveWheelRadius = 0.5f;

// A body with one geometry of the size given on a node, created in the world.
inline TDynamicsBody* SolidBody(TNxDynamicsManager* m, TNode* n, float mass, int type, float a, float b, float c,
                                uint32_t mask)
{
    TDynamicsBody* body = m->CreateBody(n);
    body->SetMass(mass);
    body->desc.solverIterationCount = 16;
    body->SetMaxAngularVelocity(100.0f);
    TDynamicsGeometry* g = body->__CreateGeometry(n, type);
    g->SetSize(a, b, c, 0);
    g->SetGroupsMask(mask);
    body->__Create();
    return body;
}

// Joins two bodies where they stand; the joint's node is hidden.
inline void JoinInPlace(TDynamicsJoint* joint, TDynamicsBody* a, TDynamicsBody* b)
{
    joint->SetBodyA(a);
    static_cast<TNxDynamicsJoint*>(joint)->SetBodyBInPlace(b);
    joint->pNode->SetVisible(0, 0);
    joint->pNode->SetVisible(1, 0);
    ASSERT_NE(joint->joint, nullptr);
}

// Turns a node about its own place: by yaw degrees about y, or by roll degrees about z where roll is given.
inline void TurnInPlace(TNode* n, float yaw, float roll = 0.0f)
{
    TMatrix r = TMatrix::cIdentity;
    if (roll != 0.0f)
        r.SetRotationZ(roll);
    else
        r.SetRotationY(yaw);
    r.SetTranslation(n->local.GetTranslation());
    n->local = r;
    n->UpdateWorldMatrix(TName());
}

// The drive model on a chassis: steering 30 degrees at 60 degrees a second, one gear whose limits and
// forces the caller sets on the gear returned.
inline TVehicle2Gear& SetUpDriveModel(TVehicle2& model, TNode* chassisNode, TDynamicsBody* chassis)
{
    model.pNode = chassisNode;
    model.pBody = chassis;
    model.steerLimit = 30.0f;
    model.steerRate.Set(60.0f, 60.0f, 0.0f, 100.0f);
    model.steerAcceleration = 200.0f;
    model.returnAcceleration = 200.0f;
    model.rampRate[0] = 4.0f;
    model.rampRate[1] = 20.0f;
    model.gearbox.gearCount = 1;
    TVehicle2Gear& g = model.gearbox.aGear[0];
    g.upshiftSpeed = 1000.0f;
    g.fixedDriveForce = -1.0f;
    g.driveTime = 0.5f;
    g.releaseTime = 1.0f;
    g.releaseTime2 = 0.5f;
    g.riseTime = 0.2f;
    g.decayTime = 0.5f;
    return g;
}

// The masses of a wheel and of a front wheel's knuckle, in kilograms. A knuckle much lighter than
// the chassis it hangs from makes a poorly conditioned joint chain: with 10 kg under a 1500 kg
// chassis the front wheels of a rolling vehicle spin up to their angular velocity limit and the
// steering shimmies by about a degree, so the front wheels skid and hardly steer.
struct TDriveWheelMasses
{
    float wheel = 40.0f, knuckle = 10.0f;
};

// The four wheels on their joints: 0, 1 in front (left, right), steered; 2, 3 behind; all four
// driven, 3.2 m across and 3 m apart. node(name, x, y, z) makes a node at that place in the
// chassis's frame; the wheels' and knuckles' geometries take the groups masks given.
template <class MakeNode>
void AddDriveWheels(TNxDynamicsManager* m, TVehicle2& model, TDynamicsBody* chassis, MakeNode node,
                    uint32_t wheelMask, uint32_t knuckleMask, float driveShare, TDriveWheelMasses masses = {})
{
    model.wheelCount = 4;
    const float x[4] = {-1.6f, 1.6f, -1.6f, 1.6f};
    const float z[4] = {1.5f, 1.5f, -1.5f, -1.5f};
    for (int i = 0; i < 4; ++i)
    {
        TVehicle2Wheel& w = model.aWheel[i];
        w.pBody = SolidBody(m, node("Wheel", x[i], kDriveWheelRadius, z[i]), masses.wheel, kGeometrySphere,
                            kDriveWheelRadius, 0.0f, 0.0f, wheelMask);
        w.radius = kDriveWheelRadius;
        w.brakeFactor = 1.0f;
        w.parkingFactor = 1.0f;
        TDynamicsBody* holder = chassis;
        if (i < 2)
        {
            // The knuckle turns about the vertical (the six-axis joint's x axis).
            TDynamicsBody* knuckle = SolidBody(m, node("Knuckle", x[i], kDriveWheelRadius, z[i]), masses.knuckle,
                                               kGeometryBox,
                                               0.1f, 0.1f, 0.1f, knuckleMask);
            TNode* steerNode = node("Steer", x[i], kDriveWheelRadius, z[i]);
            TurnInPlace(steerNode, 0.0f, 90.0f);
            TDynamicsJoint* steer = m->CreateJoint(steerNode, int(phl::JointKind::D6));
            phl::D6Part& d6 = steer->desc.d6;
            d6.twistMotion = phl::MOTION_FREE;
            d6.swing1Motion = d6.swing2Motion = phl::MOTION_LOCKED;
            d6.twistDrive.driveType = phl::DRIVE_POSITION;
            d6.twistDrive.spring = 2e5f;
            d6.twistDrive.damping = 2e4f;
            JoinInPlace(steer, chassis, knuckle);
            w.pJointSteer = steer;
            w.steerFactor = 1.0f;
            holder = knuckle;
        }
        // The axle: a revolute about the node's z axis, turned across the vehicle.
        TNode* axleNode = node("Axle", x[i], kDriveWheelRadius, z[i]);
        TurnInPlace(axleNode, 90.0f);
        TDynamicsJoint* axle = m->CreateJoint(axleNode, int(phl::JointKind::Revolute));
        axle->desc.revolute.flags |= phl::REVOLUTE_MOTOR;
        JoinInPlace(axle, holder, w.pBody);
        w.pJointDrive = axle;
        w.driveShare = driveShare;
    }
}
