// Wheel shapes: suspension rest, drive, brake, parking, the contact hook and the tire slips.
#include "phl_fixture.h"

#include <cmath>

using namespace phltest;

namespace {

// Puts a 1200 kg car on four wheel shapes and checks the suspension and tire results against
// hand-computed values. Each test builds its own WheelVehicle, lets it settle, sets torques,
// brakes or speeds on the wheels, steps the world and then reads the wheel contacts or the car's
// motion. The contact position is the distance from the wheel's mount to the ground, so it shrinks
// as the spring is compressed. The expected forces rest on the friction of 1 and the two tire
// curves defined here.
const float kRadius = 0.35f, kTravel = 0.3f;

// Grip peaks at slip 0.2 and falls to 0.7 of the load from slip 0.8 on, so a locked or spinning
// wheel pulls less than one just below the peak.
TireFn LongTire() {
  TireFn t;
  t.extremumSlip = 0.2f;
  t.extremumValue = 1.0f;
  t.asymptoteSlip = 0.8f;
  t.asymptoteValue = 0.7f;
  t.stiffness = 1;
  return t;
}
// The slip here is an angle in radians, not a ratio; the sideways case below expects atan(-2 / 5)
// = -0.38.
TireFn LatTire() {
  TireFn t;
  t.extremumSlip = 0.3f;
  t.extremumValue = 1.0f;
  t.asymptoteSlip = 1.0f;
  t.asymptoteValue = 0.8f;
  t.stiffness = 1;
  return t;
}

// 1200 kg chassis on four wheel shapes; wheels 0, 1 front (+z), 2, 3 rear.
struct WheelVehicle {
  WorldPtr w{NewWorld()};
  Actor* car = nullptr;
  Shape* wheel[4] = {};
  float spring;

  explicit WheelVehicle(float slopeDeg = 0, float springRate = 35000, bool hook = false) : spring(springRate) {
    MaterialDesc m;
    m.staticFriction = m.dynamicFriction = 1.0f;
    w->CreateMaterial(m);
    const float a = slopeDeg * 3.14159265f / 180;
    Pose tilt;  // about X: the car faces down the slope
    // The rows are the local axes in world space. At 10 degrees the forward row is (0, -0.17,
    // 0.98), so +z points downhill.
    tilt.r[1][1] = std::cos(a);
    tilt.r[1][2] = std::sin(a);
    tilt.r[2][1] = -std::sin(a);
    tilt.r[2][2] = std::cos(a);
    ShapeDesc g = Box(60, 0.5f, 60);
    // Index 1 is the material just created; index 0 is the world's default.
    g.material = 1;
    Pose gp = tilt;
    gp.t = {0, -0.5f * std::cos(a), 0.5f * std::sin(a)};
    Make(w, g, gp, nullptr);
    ShapeDesc body = Box(1, 0.3f, 2);
    ShapeDesc wd[4];
    const ShapeDesc* list[5] = {&body};
    const float at[4][2] = {{0.8f, 1.4f}, {-0.8f, 1.4f}, {0.8f, -1.4f}, {-0.8f, -1.4f}};
    for (int i = 0; i < 4; ++i) {
      wd[i] = WheelShape({at[i][0], -0.2f, at[i][1]}, kRadius, kTravel, spring, LongTire(), LatTire());
      wd[i].wheel.contactModify = hook ? 1 : 0;
      list[i + 1] = &wd[i];
    }
    BodyDesc b = Body(1200);
    b.angularDamping = 0.05f;
    b.maxAngularVelocity = 50;
    ActorDesc d;
    d.pose = tilt;
    // On flat ground the mounts start at 0.8 - 0.2 = 0.6 m, within the wheels' reach of 0.65 m, so
    // the car starts on its springs instead of falling.
    d.pose.t = {0, 0.8f, 0};
    d.body = &b;
    d.shapes = list;
    d.shapeCount = 5;
    car = w->CreateActor(d);
    // Shape 0 is the chassis box, hence the offset of one.
    for (int i = 0; i < 4; ++i) wheel[i] = car->GetShape(i + 1);
  }
  void Run(float seconds) {
    for (int i = 0, n = int(seconds * 60 + 0.5f); i < n; ++i) w->Simulate(1.0f / 60);
  }
  float Speed() const { return car->GetLinearVelocity().z; }
  WheelContact Contact(int i) const {
    WheelContact c;
    // A missing contact fails the test but does not stop it; the caller still gets c.
    EXPECT_TRUE(wheel[i]->GetContact(c));
    return c;
  }
};

}  // namespace

TEST(PhlWheel, SuspensionRestsAtWeightOverSpring) {
  WheelVehicle v;
  v.Run(3);
  for (int i = 0; i < 4; ++i) {
    WheelContact c = v.Contact(i);
    // Each wheel carries 1200 * 9.81 / 4 = 2943 N, and 2943 / 35000 = 0.084 m.
    float compression = kRadius + kTravel - c.position;
    EXPECT_NEAR(compression, 0.084f, 0.0084f) << "wheel " << i;
    EXPECT_NEAR(c.force, 1200 * 9.81f / 4, 1200 * 9.81f / 4 * 0.05f);
  }
  EXPECT_LT(std::fabs(v.Speed()), 0.01f);
}

TEST(PhlWheel, RearDriveBrakeAndAxleSpeed) {
  WheelVehicle v;
  v.Run(1);
  v.wheel[2]->SetMotorTorque(400);
  v.wheel[3]->SetMotorTorque(400);
  // The car may have fallen asleep while settling; waking it makes sure that the torque acts.
  v.car->WakeUp(1);
  v.Run(3);
  // Two wheels push with 400 / 0.35 = 1143 N each, about 1.9 m/s² for 1200 kg, so some 5.7 m/s
  // after 3 s, less what slip and wheel spin-up take.
  EXPECT_GE(v.Speed(), 4.0f);
  EXPECT_LE(v.Speed(), 7.0f);
  EXPECT_LT(std::fabs(v.car->GetLinearVelocity().x), 0.05f);  // straight ahead
  // Free front wheels roll with the ground; the driven ones turn a little faster.
  EXPECT_NEAR(v.wheel[0]->GetAxleSpeed() * kRadius, v.Speed(), 0.02f * v.Speed());
  float driven = v.wheel[2]->GetAxleSpeed() * kRadius;
  EXPECT_GT(driven, v.Speed());
  // A ratio of 1.2 is slip 0.2, the peak of the curve: the driven wheels must still be on its
  // rising side.
  EXPECT_LT(driven, 1.2f * v.Speed());
  for (int i = 0; i < 4; ++i) {
    v.wheel[i]->SetMotorTorque(0);
    v.wheel[i]->SetBrakeTorque(3000);
  }
  v.Run(4);
  EXPECT_LT(std::fabs(v.Speed()), 0.05f);
  // Exactly zero: a braked wheel locks rather than keeping a small residual spin.
  EXPECT_EQ(v.wheel[2]->GetAxleSpeed(), 0.0f);
}

TEST(PhlWheel, ParkedOnASlopeDoesNotCreep) {
  WheelVehicle v(10);
  for (int i = 0; i < 4; ++i) v.wheel[i]->SetBrakeTorque(100);
  v.Run(2);
  // Taken after 2 s, so that the settling of the suspension does not count as creep.
  Vec3 start = v.car->GetGlobalPose().t;
  v.car->WakeUp(20);  // kept awake: the holding rows alone keep it in place
  v.Run(10);
  Vec3 end = v.car->GetGlobalPose().t;
  float creep = std::sqrt((end.x - start.x) * (end.x - start.x) + (end.z - start.z) * (end.z - start.z));
  EXPECT_LT(creep, 0.02f);
}

namespace {

bool ClampHook(Shape* wheel, Vec3& point, Vec3&, float& position, float&, Shape*, uint16_t, uint32_t) {
  float limit = wheel->GetRadius() - 0.02f;
  // Moves position and point together so that they still describe one contact: 0.30 becomes 0.33,
  // with the point 0.33 below the mount along the wheel's own up axis, while 0.40 stays.
  if (limit > position) {
    Pose p = wheel->GetGlobalPose();
    position = limit;
    point = {p.t.x - p.r[1][0] * limit, p.t.y - p.r[1][1] * limit, p.t.z - p.r[1][2] * limit};
  }
  return true;
}

}  // namespace

TEST(PhlWheel, ContactHookClampsThePosition) {
  for (bool hooked : {false, true}) {
    // 2943 N on a 2000 N/m spring asks for 1.47 m, far beyond the 0.3 m of travel.
    WheelVehicle v(0, 2000, hooked);  // too soft: the suspension bottoms out
    // Set in both rounds; only wheels with contactModify are affected, which the unhooked round
    // proves.
    v.w->SetWheelContactHook(ClampHook);
    v.Run(2);
    WheelContact c = v.Contact(0);
    if (hooked) {
      EXPECT_FLOAT_EQ(c.position, kRadius - 0.02f);
      Pose p = v.wheel[0]->GetGlobalPose();
      EXPECT_NEAR(p.t.y - c.point.y, kRadius - 0.02f, 1e-4f);
    } else {
      EXPECT_LT(c.position, kRadius - 0.02f);
    }
  }
}

TEST(PhlWheel, TireForceIsTheTireFunctionAtTheMeasuredSlip) {
  struct Case {
    const char* name;
    Vec3 velocity;
    float axleSpeed, brake;
    int wheel;
    float expectLongSlip, expectLatSlip;
  } cases[] = {
      {"braked", {0, 0, 5}, 0, 1e6f, 0, -1.0f, 0.0f},
      {"spinning", {0, 0, 1}, 20, 0, 2, 6.0f, 0.0f},
      {"sliding sideways", {2, 0, 5}, 5 / kRadius, 0, 0, 0.0f, std::atan(-2.0f / 5)},
  };
  for (const Case& c : cases) {
    WheelVehicle v;
    v.Run(2);
    v.car->WakeUp(1);
    v.car->SetLinearVelocity(c.velocity);
    for (int i = 0; i < 4; ++i) {
      v.wheel[i]->SetAxleSpeed(c.axleSpeed);
      v.wheel[i]->SetBrakeTorque(c.brake);
    }
    // A single sub-step, so the car still has nearly the velocity set above when the slip is
    // measured.
    v.w->Simulate(1.0f / 120);
    WheelContact k = v.Contact(c.wheel);
    const float h = 1.0f / 120, mu = 1.0f;
    // The slip is measured at the axle speed the wheel ends the sub-step with.
    float expectLong = c.brake > 0 ? -1.0f : (v.wheel[c.wheel]->GetAxleSpeed() * kRadius - c.velocity.z) / std::max(c.velocity.z, 0.5f);
    // The table's value only picks the branch. Spinning starts at (20 * 0.35 - 1) / 1 = 6, but the
    // tire's reaction changes the axle speed within the sub-step.
    if (c.expectLongSlip != 0) EXPECT_NEAR(k.longSlip, expectLong, 0.05f * std::max(1.0f, std::fabs(expectLong))) << c.name;
    else EXPECT_NEAR(k.longSlip, 0, 0.05f) << c.name;
    EXPECT_NEAR(k.latSlip, c.expectLatSlip, 0.02f) << c.name;
    float fl = k.longImpulse / h, ft = k.latImpulse / h;
    EXPECT_NEAR(fl, EvaluateTire(LongTire(), k.longSlip) * k.force * mu, 1e-3f * k.force) << c.name;
    EXPECT_NEAR(ft, EvaluateTire(LatTire(), k.latSlip) * k.force * mu, 1e-3f * k.force) << c.name;
    // Without a real load both force checks would pass as 0 = 0.
    EXPECT_GT(k.force, 2000.0f);
  }
}

TEST(PhlWheel, TireFunctionShape) {
  TireFn t = LongTire();
  EXPECT_FLOAT_EQ(EvaluateTire(t, 0), 0);
  EXPECT_FLOAT_EQ(EvaluateTire(t, 0.2f), 1.0f);
  EXPECT_FLOAT_EQ(EvaluateTire(t, -0.2f), -1.0f);
  EXPECT_FLOAT_EQ(EvaluateTire(t, 0.8f), 0.7f);
  EXPECT_FLOAT_EQ(EvaluateTire(t, 5.0f), 0.7f);
  // A straight line to the peak would give just 0.5 here; the curve must rise above it.
  EXPECT_GT(EvaluateTire(t, 0.1f), 0.5f);
  t.stiffness = 2;
  EXPECT_FLOAT_EQ(EvaluateTire(t, 0.2f), 2.0f);
}
