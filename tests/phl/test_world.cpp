// World stepping, resting contact, sleep and contact reports.
#include "phl_fixture.h"

#include <cmath>

using namespace phltest;

TEST(PhlWorld, FreeFallMatchesTheSemiImplicitSum) {
  WorldPtr w(NewWorld());
  BodyDesc b = Body(2);
  Actor* a = Make(w, Sphere(0.5f), Pose::At(0, 100, 0), &b);
  const double h = 1.0 / 120;
  int n = 0;
  for (int frame = 0; frame < 60; ++frame) {
    w->Simulate(1.0f / 60);
    n += w->Stats().subSteps;
    double expect = 100 - 9.81 * h * h * n * (n + 1) / 2;
    ASSERT_NEAR(a->GetGlobalPose().t.y, expect, 1e-4) << "after " << n << " sub-steps";
  }
  EXPECT_EQ(n, 120);
}

TEST(PhlWorld, BoxRestsOnStaticBoxThenSleeps) {
  WorldPtr w(NewWorld());
  Recorder rec;
  w->SetEventSink(&rec);
  Ground(w);
  BodyDesc b = Body(10);
  Actor* box = Make(w, Box(0.5f, 0.5f, 0.5f), Pose::At(0, 3, 0), &b);
  for (int i = 0; i < 180; ++i) w->Simulate(1.0f / 60);
  EXPECT_NEAR(box->GetGlobalPose().t.y, 0.5f, 0.02f);
  for (int i = 0; i < 180 && rec.slept.empty(); ++i) w->Simulate(1.0f / 60);
  ASSERT_EQ(rec.slept.size(), 1u);
  EXPECT_EQ(rec.slept[0], box);
  EXPECT_TRUE(box->IsSleeping());
  EXPECT_EQ(rec.woken.size(), 1u);  // the first sub-step reports the new awake body
}
