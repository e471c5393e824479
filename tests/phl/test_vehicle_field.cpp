// The joint-driven vehicle on a height field: capsule wheels on revolute motors and steering D6
// joints drive, run straight, brake and turn on the terrain patch's triangles as on a box.
#include "field_fixture.h"
#include "phl_fixture.h"
#include "vehicle_fixture.h"

#include "phl/joint.h"

#include <cmath>
#include <cstring>

using namespace phltest;

namespace {

constexpr float kFieldDeg = 3.14159265f / 180;

// A flat patch 600 m along x and 40 m across, its corner at (-50, 0, -20).
struct FieldSamples {
  std::vector<uint32_t> samples;
};
struct FieldVehicle : FieldSamples, JointVehicle {
  FieldVehicle()
      : JointVehicle([this](const WorldPtr& world) {
          const int rows = 601, columns = 41;
          samples.assign(size_t(rows) * columns, FieldSample(0, true));
          EXPECT_TRUE(MakeField(world, rows, columns, samples.data(), ScalesFor(rows, columns, 601, 100, 41),
                                Pose::At(-50, 0, -20), 0x5C03));
        }) {}
};

}  // namespace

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

TEST(PhlHeightField, JointDrivenVehicleTurnsOnAPatch) {
  // The circle (about 8 m across its radius) stays inside the 40 m wide patch.
  FieldVehicle v;
  float expected = JointVehicle::kWheelbase / std::tan(20 * kFieldDeg);
  EXPECT_NEAR(v.TurnRadius(20), expected, 0.2f * expected);
  EXPECT_NEAR(v.At().t.y, 1, 0.1f);
}
