// Sub-step counts, force modes, damping, sleep, defaults and repeatability.
#include "phl_fixture.h"

#include <cmath>
#include <cstring>

using namespace phltest;

// Steps small worlds by chosen time spans and checks how a span becomes whole sub-steps, what
// force modes, damping and the spin limit do within them, when a resting body sleeps, and that a
// run repeats exactly. Where a velocity is compared with a formula, gravity is off, so the applied
// input alone explains it. Those formulas rely on NewWorld's default sub-step of 1/120 s.
TEST(PhlStepping, SubStepCountsFollowTheAccumulator) {
  WorldPtr w(NewWorld(1.0f / 120, 8));
  std::vector<int> counts;
  for (float dt : {0.1f, 0.1f, 0.1f, 0.05f, 0.0f}) {
    w->Simulate(dt);
    counts.push_back(w->Stats().subSteps);
  }
  // A 0.1 s call holds 12 sub-steps, so the cap of 8 cuts it. The rest is dropped, not carried
  // over, or the 0.05 s call would run 8 instead of its own 6.
  EXPECT_EQ(counts, (std::vector<int>{8, 8, 8, 6, 0}));
  // At 1/60 a 0.1 s chunk is six whole steps, not five.
  WorldPtr w60(NewWorld(1.0f / 60, 12));
  // As floats, six times 1/60 is a hair more than 0.1, so a strict comparison would miss the sixth
  // step.
  w60->Simulate(0.1f);
  EXPECT_EQ(w60->Stats().subSteps, 6);
}

TEST(PhlStepping, ForcesWaitForTheNextSubStep) {
  WorldPtr w(NewWorld());
  w->SetGravity({0, 0, 0});
  BodyDesc b = Body(2);
  Actor* a = Make(w, Sphere(0.5f), Pose::At(0, 0, 0), &b);
  w->Simulate(0.001f);
  ASSERT_EQ(w->Stats().subSteps, 0);
  a->AddForce({10, 0, 0});
  w->Simulate(0.001f);  // still short of a step: the force stays queued
  ASSERT_EQ(w->Stats().subSteps, 0);
  w->Simulate(1.0f / 120);
  ASSERT_EQ(w->Stats().subSteps, 1);
  // 10 / 2 / 120 = 0.0417 m/s; zero would mean that a call without a sub-step had discarded the
  // force.
  EXPECT_NEAR(a->GetLinearVelocity().x, 10.0f / 2 / 120, 1e-5f);
  w->Simulate(1.0f / 120);  // and is gone afterwards
  EXPECT_NEAR(a->GetLinearVelocity().x, 10.0f / 2 / 120, 1e-5f);
}

// Force and Acceleration act in both sub-steps, as in 160 / 80 * 2 / 120 = 0.033 m/s; the other
// modes give a total free of the step length, as in 280 / 80 = 3.5 m/s.
TEST(PhlStepping, ForceModes) {
  const float m = 80, h = 1.0f / 120;
  struct Case {
    ForceMode mode;
    float amount, expectVelocity;  // after one Simulate(1/60) of two sub-steps
  } cases[] = {
      {ForceMode::Force, 160, 160 / m * 2 * h},
      {ForceMode::Acceleration, 3, 3 * 2 * h},
      {ForceMode::Impulse, 280, 3.5f},
      {ForceMode::VelocityChange, 1.5f, 1.5f},
      {ForceMode::SmoothImpulse, 280, 3.5f},
      {ForceMode::SmoothVelocityChange, 1.5f, 1.5f},
  };
  for (const Case& c : cases) {
    WorldPtr w(NewWorld());
    w->SetGravity({0, 0, 0});
    BodyDesc b = Body(m);
    Actor* a = Make(w, Sphere(0.5f), Pose::At(0, 0, 0), &b);
    a->AddForce({c.amount, 0, 0}, c.mode);
    w->Simulate(1.0f / 60);
    EXPECT_NEAR(a->GetLinearVelocity().x, c.expectVelocity, 1e-4f) << "mode " << int(c.mode);
  }
}

TEST(PhlStepping, SmoothImpulseSpreadsOverTheSubSteps) {
  WorldPtr w(NewWorld());
  w->SetGravity({0, 0, 0});
  BodyDesc b = Body(80);
  Actor* a = Make(w, Sphere(0.5f), Pose::At(0, 0, 0), &b);
  a->AddForce({280, 0, 0}, ForceMode::SmoothImpulse);
  w->Simulate(1.0f / 60);
  EXPECT_NEAR(a->GetLinearVelocity().x, 3.5f, 1e-4f);
  // Spread, not at once: the distance is that of a uniform acceleration over two sub-steps.
  const float h = 1.0f / 120, dv = 3.5f / 2;
  // Each sub-step moves by the velocity it ends with: 1.75 / 120 + 3.5 / 120 = 0.0438 m. The whole
  // impulse at once would give 0.0583 m.
  EXPECT_NEAR(a->GetGlobalPose().t.x, dv * h + 2 * dv * h, 1e-5f);
}

TEST(PhlStepping, OwnDampingMayExceedOne) {
  WorldPtr w(NewWorld());
  w->SetGravity({0, 0, 0});
  BodyDesc b = Body(1);
  b.linearDamping = 30;
  Actor* a = Make(w, Sphere(0.5f), Pose::At(0, 0, 0), &b);
  a->SetLinearVelocity({12, 0, 0});
  w->Simulate(1.0f / 120);
  // Damping divides: 12 / 1.25 = 9.6. Multiplying by 1 - 0.25 would give 9.
  EXPECT_NEAR(a->GetLinearVelocity().x, 12 / (1 + 30.0f / 120), 1e-4f);
}

TEST(PhlStepping, DefaultsBehindMinusOne) {
  WorldPtr w(NewWorld());
  w->SetGravity({0, 0, 0});
  BodyDesc b = Body(1);
  b.maxAngularVelocity = -1;
  Actor* a = Make(w, Sphere(0.5f), Pose::At(0, 0, 0), &b);
  a->SetAngularVelocity({0, 20, 0});
  w->Simulate(1.0f / 120);
  // The -1 resolves to a limit of 7 rad/s, which cuts the 20 set above; the getter returns the
  // resolved value, not the -1.
  EXPECT_NEAR(a->GetAngularVelocity().y, 7.0f, 1e-4f);
  EXPECT_FLOAT_EQ(a->GetMaxAngularVelocity(), 7.0f);
}

TEST(PhlStepping, WakeCounterHoldsARestingBodyAwake) {
  WorldPtr w(NewWorld());
  Recorder rec;
  w->SetEventSink(&rec);
  Ground(w);
  BodyDesc b = Body(10);
  Actor* box = Make(w, Box(0.5f, 0.5f, 0.5f), Pose::At(0, 0.5f, 0), &b);
  for (int i = 0; i < 120 && !box->IsSleeping(); ++i) w->Simulate(1.0f / 60);
  ASSERT_TRUE(box->IsSleeping());
  box->WakeUp(3.0f);
  int frames = 0;
  while (!box->IsSleeping() && frames < 600) {
    w->Simulate(1.0f / 60);
    ++frames;
  }
  EXPECT_GE(frames, 180);  // at least the counter's three seconds
  EXPECT_LE(frames, 240);
  box->PutToSleep();
  EXPECT_TRUE(box->IsSleeping());
  // One entry for the first sleep and one after the counter ran out; PutToSleep on the sleeping
  // box adds none.
  EXPECT_EQ(rec.slept.size(), 2u);
}

namespace {

std::vector<Pose> RunStack() {
  WorldPtr w(NewWorld());
  Ground(w);
  BodyDesc b = Body(5);
  std::vector<Actor*> boxes;
  // Gaps of 0.02 m and small x and z offsets make the boxes drop and settle off centre, so many
  // contacts feed the comparison.
  for (int i = 0; i < 6; ++i)
    boxes.push_back(Make(w, Box(0.5f, 0.5f, 0.5f), Pose::At(0.05f * (i % 3), 0.5f + 1.02f * i, 0.03f * i), &b));
  for (int i = 0; i < 120; ++i) w->Simulate(1.0f / 60);
  std::vector<Pose> out;
  for (Actor* a : boxes) out.push_back(a->GetGlobalPose());
  return out;
}

}  // namespace

TEST(PhlStepping, SameScenarioGivesBitIdenticalPoses) {
  auto a = RunStack();
  auto b = RunStack();
  ASSERT_EQ(a.size(), b.size());
  // Comparing bytes allows no tolerance and even tells 0 from -0.
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(Pose)), 0);
}
