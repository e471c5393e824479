// The joint-driven vehicle on a height field: capsule wheels on revolute motors and steering D6
// joints drive, run straight and brake on the terrain patch's triangles as on a box.
#include "field_fixture.h"
#include "phl_fixture.h"

#include "phl/joint.h"

#include <cmath>
#include <cstring>

using namespace phltest;

namespace {

constexpr float kFieldDeg = 3.14159265f / 180;

// A flat patch 600 m along x and 40 m across, its corner at (-50, 0, -20).
struct FieldVehicle {
  static constexpr float kWheelbase = 3, kRadius = 0.6f;
  WorldPtr w{NewWorld()};
  std::vector<uint32_t> samples;
  Actor* chassis;
  Actor* wheel[4];
  Joint* joint[4];

  FieldVehicle() {
    w->GetMaterial(0)->SetStaticFriction(0.8f);
    w->GetMaterial(0)->SetDynamicFriction(0.8f);
    const int rows = 601, columns = 41;
    samples.assign(size_t(rows) * columns, FieldSample(0, true));
    EXPECT_TRUE(MakeField(w, rows, columns, samples.data(), ScalesFor(rows, columns, 601, 100, 41),
                          Pose::At(-50, 0, -20), 0x5C03));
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
    const float lateral[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    std::memcpy(tyre.localPose.r, lateral, sizeof(lateral));
    for (int i = 0; i < 4; ++i) {
      float x = i < 2 ? kWheelbase / 2 : -kWheelbase / 2, z = (i % 2) ? 1.2f : -1.2f;
      wheel[i] = Make(w, tyre, Pose::At(x, kRadius, z), &wb);
      JointDesc d;
      d.actor[0] = chassis;
      d.actor[1] = wheel[i];
      d.SetToDefault(i < 2 ? JointKind::D6 : JointKind::Revolute);
      d.SetGlobalAnchor({x, kRadius, z});
      d.SetGlobalAxis({0, 0, -1});
      if (i < 2) {
        d.localNormal[0] = d.localNormal[1] = {0, 1, 0};
        d.d6.swing2Motion = MOTION_LOCKED;
        d.d6.swingDrive = {DRIVE_POSITION, 2e5f, 2e4f, 3.4e38f};
      } else {
        d.revolute.flags = REVOLUTE_MOTOR;
      }
      joint[i] = w->CreateJoint(d);
    }
  }
  void Drive(float speed, float torque) {
    for (int i = 0; i < 4; ++i) {
      if (i >= 2) {
        joint[i]->SetMotor({speed, torque, 0});
      } else if (torque > 0 && speed == 0) {
        JointDesc d;
        joint[i]->SaveToDesc(d);
        d.d6.twistDrive = {DRIVE_VELOCITY, 0, 1e6f, torque};
        d.d6.driveAngularVelocity.x = 0;
        joint[i]->LoadFromDesc(d);
      }
    }
  }
  void Run(float seconds) {
    for (int i = 0, n = int(std::lround(seconds * 60)); i < n; ++i) w->Simulate(1.0f / 60);
  }
  float Speed() const { return chassis->GetLinearVelocity().x; }
  Pose At() const { return chassis->GetGlobalPose(); }
};

TEST(PhlHeightField, JointDrivenVehicleDrivesRunsStraightAndBrakesOnAPatch) {
  FieldVehicle v;
  v.Drive(16.7f, 3000);
  v.Run(2);
  EXPECT_GT(v.Speed(), 5);
  EXPECT_LT(v.Speed(), 9.5f);
  float worstDrift = 0, worstHeading = 0;
  for (int i = 0; i < 60 * 20 && v.At().t.x < 50; ++i) {
    v.w->Simulate(1.0f / 60);
    Pose p = v.At();
    worstDrift = std::max(worstDrift, std::fabs(p.t.z));
    worstHeading = std::max(worstHeading, std::fabs(std::atan2(-p.r[0][2], p.r[0][0])));
  }
  EXPECT_GE(v.At().t.x, 50);
  EXPECT_LT(worstDrift, 0.2f);
  EXPECT_LT(worstHeading / kFieldDeg, 1);
  v.Run(3);
  ASSERT_NEAR(v.Speed(), 10, 0.5f);
  EXPECT_NEAR(v.At().t.y, 1, 0.1f);
  float start = v.At().t.x;
  v.Drive(0, 5000);
  v.Run(4);
  EXPECT_LT(std::fabs(v.Speed()), 0.05f);
  EXPECT_GT(v.At().t.x - start, 4);
  EXPECT_LT(v.At().t.x - start, 12);
}

}  // namespace
