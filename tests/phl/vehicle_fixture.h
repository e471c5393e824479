#pragma once
// The joint-driven vehicle of the joint and height-field tests: 2000 kg chassis, four 80 kg
// capsule wheels of radius 0.6, rear wheels on revolute motors, front wheels on D6 joints steered
// by an orientation drive. x is forward. The ground is made by the caller.

#include "phl_fixture.h"

#include "phl/joint.h"

#include <cmath>
#include <cstring>
#include <functional>

namespace phltest {

struct JointVehicle {
  static constexpr float kWheelbase = 3, kRadius = 0.6f;
  WorldPtr w{NewWorld()};
  Actor* chassis;
  Actor* wheel[4];  // front left, front right, rear left, rear right
  Joint* joint[4];

  explicit JointVehicle(const std::function<void(const WorldPtr&)>& makeGround) {
    w->GetMaterial(0)->SetStaticFriction(0.8f);
    w->GetMaterial(0)->SetDynamicFriction(0.8f);
    makeGround(w);
    BodyDesc cb = Body(2000);
    cb.solverIterationCount = 16;
    chassis = Make(w, Box(2, 0.3f, 1), Pose::At(0, 1, 0), &cb);
    BodyDesc wb = Body(80);
    wb.solverIterationCount = 16;
    ShapeDesc tyre;
    tyre.SetToDefault(ShapeKind::Capsule);
    tyre.capsule.radius = kRadius;
    tyre.capsule.height = 0.2f;
    tyre.groupsMask[0] = 1;
    const float lateral[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};  // capsule axis along z
    std::memcpy(tyre.localPose.r, lateral, sizeof(lateral));
    for (int i = 0; i < 4; ++i) {
      float x = i < 2 ? kWheelbase / 2 : -kWheelbase / 2, z = (i % 2) ? 1.2f : -1.2f;
      wheel[i] = Make(w, tyre, Pose::At(x, kRadius, z), &wb);
      // Axis -z: a positive joint speed rolls forward.
      JointDesc d;
      d.actor[0] = chassis;
      d.actor[1] = wheel[i];
      d.SetToDefault(i < 2 ? JointKind::D6 : JointKind::Revolute);
      d.SetGlobalAnchor({x, kRadius, z});
      d.SetGlobalAxis({0, 0, -1});
      if (i < 2) {
        d.localNormal[0] = d.localNormal[1] = {0, 1, 0};  // steering about the vertical (swing1)
        d.d6.swing2Motion = MOTION_LOCKED;
        d.d6.swingDrive = {DRIVE_POSITION, 2e5f, 2e4f, 3.4e38f};
      } else {
        d.revolute.flags = REVOLUTE_MOTOR;
      }
      joint[i] = w->CreateJoint(d);
    }
  }
  void Drive(float speed, float torque, int freeSpin = 0) {
    for (int i = 0; i < 4; ++i) {
      if (i >= 2) {
        joint[i]->SetMotor({speed, torque, freeSpin});
      } else if (torque > 0 && speed == 0) {
        JointDesc d;
        joint[i]->SaveToDesc(d);
        d.d6.twistDrive = {DRIVE_VELOCITY, 0, 1e6f, torque};
        d.d6.driveAngularVelocity.x = 0;
        joint[i]->LoadFromDesc(d);
      }
    }
  }
  void Steer(float degrees) {
    float h = degrees * (3.14159265f / 180) / 2;
    for (int i = 0; i < 2; ++i) joint[i]->SetDriveOrientation({0, std::sin(h), 0, std::cos(h)});
  }
  void Run(float seconds) {
    for (int i = 0, n = int(std::lround(seconds * 60)); i < n; ++i) w->Simulate(1.0f / 60);
  }
  // Path radius of the rear axle's middle while turning at a steady pace: steered by the given
  // angle, rear motors on free spin (no locked axle), 3 s to settle, then averaged over 2 s.
  float TurnRadius(float steerDegrees) {
    Steer(steerDegrees);
    Drive(5, 3000, 1);
    Run(3);
    float speed = 0, yawRate = 0;
    for (int i = 0; i < 120; ++i) {
      w->Simulate(1.0f / 60);
      Pose p = At();
      Vec3 vel = chassis->GetLinearVelocity(), wv = chassis->GetAngularVelocity();
      // Rear axle point: chassis centre minus half the wheelbase along the chassis x axis.
      Vec3 r = {-p.r[0][0] * kWheelbase / 2, 0, -p.r[0][2] * kWheelbase / 2};
      Vec3 pv = {vel.x + wv.y * r.z - wv.z * r.y, 0, vel.z + wv.x * r.y - wv.y * r.x};
      speed += std::sqrt(pv.x * pv.x + pv.z * pv.z);
      yawRate += std::fabs(wv.y);
    }
    return speed / yawRate;
  }
  float Speed() const { return chassis->GetLinearVelocity().x; }
  Pose At() const { return chassis->GetGlobalPose(); }
  float Heading() const {
    Pose p = At();
    return std::atan2(-p.r[0][2], p.r[0][0]);
  }
};

}  // namespace phltest
