// World stepping, resting contact, sleep and contact reports.
#include "phl_fixture.h"

#include <algorithm>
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

// The engine keeps its own sleep flag from these events and starts it at awake: a body that is asleep
// at its first sub-step, created so or put to sleep at once, is reported asleep then, and only once.
TEST(PhlWorld, BodiesAsleepAtTheirFirstSubStepAreReportedAsleep) {
  WorldPtr w(NewWorld());
  Recorder rec;
  w->SetEventSink(&rec);
  Ground(w);
  BodyDesc asleep = Body(10);
  asleep.wakeUpCounter = 0;
  Actor* created = Make(w, Box(0.5f, 0.5f, 0.5f), Pose::At(0, 0.5f, 0), &asleep);
  BodyDesc b = Body(10);
  Actor* put = Make(w, Box(0.5f, 0.5f, 0.5f), Pose::At(3, 0.5f, 0), &b);
  put->PutToSleep();
  Actor* awake = Make(w, Box(0.5f, 0.5f, 0.5f), Pose::At(6, 0.5f, 0), &b);
  w->Simulate(1.0f / 60);
  EXPECT_EQ(rec.slept, (std::vector<Actor*>{created, put}));
  EXPECT_EQ(rec.woken, std::vector<Actor*>{awake});
  EXPECT_EQ(rec.sleepCalls, 1);
  for (int i = 0; i < 10; ++i) w->Simulate(1.0f / 60);
  EXPECT_EQ(rec.slept.size(), 2u);
  EXPECT_EQ(rec.woken.size(), 1u);
}

// A sleeping body's contacts with the static world are not searched again while nothing changes; a
// moved static object or a changed filter has them searched again at once.
TEST(PhlWorld, SleepingBodysContactsFollowChangesOfTheStaticWorld) {
  WorldPtr w(NewWorld());
  Recorder rec;
  w->SetEventSink(&rec);
  Actor* ground = Ground(w);
  BodyDesc b = Body(10);
  Actor* box = Make(w, Box(0.5f, 0.5f, 0.5f), Pose::At(0, 0.5f, 0), &b, CP_START | CP_END);
  for (int i = 0; i < 120 && !box->IsSleeping(); ++i) w->Simulate(1.0f / 60);
  ASSERT_TRUE(box->IsSleeping());
  auto ends = [&] {
    return std::count_if(rec.contacts.begin(), rec.contacts.end(), [](auto& c) { return (c.events & CP_END) != 0; });
  };
  w->Simulate(1.0f / 60);
  EXPECT_EQ(ends(), 0);
  for (int step = 0; step < 2; ++step) {
    if (step == 0) ground->SetGlobalPose(Pose::At(50.55f, -0.5f, 0));  // the ground slides from under it
    else ground->GetShape(0)->SetFlag(SF_DISABLE_COLLISION, true);
    w->Simulate(1.0f / 60);
    EXPECT_EQ(ends(), 1) << step;
    EXPECT_TRUE(box->IsSleeping());
    if (step == 0) {
      ground->SetGlobalPose(Pose::At(0, -0.5f, 0));  // back under the box: touching again
      w->Simulate(1.0f / 60);
      ASSERT_EQ(rec.contacts.back().events & CP_START, uint32_t(CP_START));
      rec.contacts.clear();
    }
  }
}
