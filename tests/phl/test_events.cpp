// Contact and trigger reports, delivered per sub-step at the end of Simulate.
#include "phl_fixture.h"

#include <cmath>

using namespace phltest;

namespace {

// The box is one metre high and starts at y 0.5, already touching the ground, so a start report
// needs no fall. The default threshold is the largest float, which keeps threshold events out
// unless a test lowers it.
struct RestingBox {
  WorldPtr w{NewWorld()};
  Recorder rec;
  Actor* ground;
  Actor* box;
  explicit RestingBox(uint32_t report, float threshold = 3.4028235e38f) {
    w->SetEventSink(&rec);
    ground = Ground(w);
    BodyDesc b = Body(10);
    b.contactReportThreshold = threshold;
    box = Make(w, Box(0.5f, 0.5f, 0.5f), Pose::At(0, 0.5f, 0), &b, report);
  }
  // A report with several bits set adds to the count of each of them.
  int Count(uint32_t bit) const {
    int n = 0;
    for (auto& c : rec.contacts) n += (c.events & bit) != 0;
    return n;
  }
};

}  // namespace

TEST(PhlEvents, RestingBoxReportsItsWeightStartTouchAndEnd) {
  RestingBox s(CP_START | CP_TOUCH | CP_END | CP_FORCES);
  for (int i = 0; i < 60; ++i) s.w->Simulate(1.0f / 60);
  EXPECT_EQ(s.Count(CP_START), 1);
  EXPECT_EQ(s.Count(CP_END), 0);
  int touches = s.Count(CP_TOUCH);
  EXPECT_GE(touches, 100);  // one per sub-step (120 sub-steps, the last ones after sleep are quiet)
  // Settled: every report carries the box's weight.
  s.rec.contacts.clear();
  // A sleeping box sends no touches, so it is woken before the reports are measured.
  s.box->WakeUp(1.0f);
  s.w->Simulate(1.0f / 60);
  // One frame of 1/60 s runs two sub-steps of 1/120 s, with one report from each.
  ASSERT_EQ(s.rec.contacts.size(), 2u);
  for (auto& c : s.rec.contacts) {
    // The length makes the check independent of which way the force points. 10 kg times 9.81 gives
    // 98.1 N, and 3 % allows about 2.9 N either way.
    float f = std::sqrt(c.normalForce.x * c.normalForce.x + c.normalForce.y * c.normalForce.y +
                        c.normalForce.z * c.normalForce.z);
    EXPECT_NEAR(f, 98.1f, 98.1f * 0.03f);
  }
  // Lifted away: one end.
  s.rec.contacts.clear();
  // From 20 m up the box falls about 0.14 m in ten frames, so it cannot land again and add more
  // reports.
  s.box->SetGlobalPose(Pose::At(0, 20, 0));
  for (int i = 0; i < 10; ++i) s.w->Simulate(1.0f / 60);
  EXPECT_EQ(s.Count(CP_END), 1);
  EXPECT_EQ(s.Count(CP_TOUCH), 0);
}

TEST(PhlEvents, ReportsOnlyWhatTheFlagsAsk) {
  struct Case {
    uint32_t actorFlags, pairFlags, groupFlags;
    float threshold;
    uint32_t expectBits;  // bits that must appear; all others must not
  } cases[] = {
      {0, 0, 0, 3.4e38f, 0},
      {CP_START, 0, 0, 3.4e38f, CP_START},
      {0, CP_TOUCH, 0, 3.4e38f, CP_TOUCH},
      {0, 0, CP_START, 3.4e38f, CP_START},
      {CP_START_THRESHOLD | CP_TOUCH_THRESHOLD, 0, 0, 50, CP_START_THRESHOLD | CP_TOUCH_THRESHOLD},
      {CP_START_THRESHOLD | CP_TOUCH_THRESHOLD, 0, 0, 1000, 0},  // above the landing's spike too
  };
  for (const Case& c : cases) {
    // The flags can arrive through the actor, the actor pair or the group pair, and one route is
    // enough. The box weighs 98.1 N, so a threshold of 50 is passed and one of 1000 is not.
    RestingBox s(c.actorFlags, c.threshold);
    if (c.pairFlags) s.w->SetActorPairFlags(s.ground, s.box, c.pairFlags);
    if (c.groupFlags) s.w->SetActorGroupPairFlags(0, 0, c.groupFlags);
    for (int i = 0; i < 10; ++i) s.w->Simulate(1.0f / 60);
    uint32_t seen = 0;
    // Merging the events and comparing for equality catches unwanted bits as well as missing ones.
    for (auto& e : s.rec.contacts) seen |= e.events;
    EXPECT_EQ(seen, c.expectBits) << "flags " << c.actorFlags << "/" << c.pairFlags << "/" << c.groupFlags;
    if (c.expectBits & CP_START) {
      EXPECT_EQ(s.Count(CP_START), 1);
    }
    if (c.expectBits & CP_START_THRESHOLD) {
      EXPECT_EQ(s.Count(CP_START_THRESHOLD), 1);
    }
  }
}

TEST(PhlEvents, ReleasedActorEndsItsTouchAtOnce) {
  RestingBox s(CP_START | CP_END);
  for (int i = 0; i < 5; ++i) s.w->Simulate(1.0f / 60);
  ASSERT_EQ(s.Count(CP_START), 1);
  s.w->ReleaseActor(s.box);
  // No Simulate lies between the release and this check, so ReleaseActor itself must deliver the
  // end. The step that follows must not report it again.
  EXPECT_EQ(s.Count(CP_END), 1);
  s.w->Simulate(1.0f / 60);
  EXPECT_EQ(s.Count(CP_END), 1);
}

namespace {

// The ball of radius 0.25 flies along x at 3 m/s from -3 through a gate of radius 1. They overlap
// while its centre is between -1.25 and 1.25, from about 0.6 s to 1.4 s. Gravity is off and the
// sleep settings are eased so that it keeps moving.
struct TriggerScene {
  WorldPtr w{NewWorld()};
  Recorder rec;
  Actor* gate;
  Actor* ball;
  explicit TriggerScene(uint32_t triggerFlags) {
    w->SetGravity({0, 0, 0});
    w->SetEventSink(&rec);
    ShapeDesc t = Sphere(1.0f);
    t.shapeFlags = triggerFlags;
    BodyDesc k = Body(1);
    k.flags |= BF_KINEMATIC;
    gate = Make(w, t, Pose::At(0, 0, 0), &k);
    BodyDesc b = Body(1);
    b.sleepLinearVelocity = 0.01f;
    b.flags &= ~BF_ENERGY_SLEEP_TEST;
    ball = Make(w, Sphere(0.25f), Pose::At(-3, 0, 0), &b);
    ball->SetLinearVelocity({3, 0, 0});
  }
  std::vector<uint32_t> Statuses() const {
    std::vector<uint32_t> out;
    for (auto& [t, o, s] : rec.triggers) {
      EXPECT_EQ(t, gate->GetShape(0));
      EXPECT_EQ(o, ball->GetShape(0));
      out.push_back(s);
    }
    return out;
  }
};

}  // namespace

TEST(PhlEvents, TriggerEnterStayLeaveInOrder) {
  for (uint32_t flags : {uint32_t(SF_TRIGGER_ON_ENTER | SF_TRIGGER_ON_LEAVE), uint32_t(SF_TRIGGER)}) {
    TriggerScene s(flags);
    for (int i = 0; i < 150; ++i) s.w->Simulate(1.0f / 60);
    EXPECT_GT(s.ball->GetGlobalPose().t.x, 3.0f);  // the trigger does not stop the ball
    auto st = s.Statuses();
    ASSERT_GE(st.size(), 2u);
    EXPECT_EQ(st.front(), TRIGGER_ENTER);
    EXPECT_EQ(st.back(), TRIGGER_LEAVE);
    size_t stays = std::count(st.begin(), st.end(), uint32_t(TRIGGER_STAY));
    EXPECT_EQ(st.size(), stays + 2);
    // Crossing 2.5 m at 3 m/s takes about 0.83 s, or 100 sub-steps, so 50 stays is a loose lower
    // bound.
    if (flags & SF_TRIGGER_ON_STAY) EXPECT_GT(stays, 50u);
    else EXPECT_EQ(stays, 0u);
  }
}

TEST(PhlEvents, ReleasingTheVisitorInsideGivesALeave) {
  TriggerScene s(SF_TRIGGER_ON_ENTER | SF_TRIGGER_ON_LEAVE);
  for (int i = 0; i < 60; ++i) s.w->Simulate(1.0f / 60);
  ASSERT_EQ(s.Statuses(), std::vector<uint32_t>{TRIGGER_ENTER});
  // Taken before the release because the ball cannot be asked for its shape afterwards; the
  // pointer is just compared.
  Shape* ballShape = s.ball->GetShape(0);
  s.w->ReleaseActor(s.ball);
  ASSERT_EQ(s.rec.triggers.size(), 2u);
  EXPECT_EQ(std::get<1>(s.rec.triggers[1]), ballShape);
  EXPECT_EQ(std::get<2>(s.rec.triggers[1]), uint32_t(TRIGGER_LEAVE));
}

namespace {

// A listener that releases actors while events are delivered.
struct Releaser : Recorder {
  World* w = nullptr;
  Actor* victim = nullptr;
  void OnContact(const ContactPair& p, uint32_t e) override {
    Recorder::OnContact(p, e);
    if (victim) {
      w->ReleaseActor(victim);
      victim = nullptr;
    }
  }
};

}  // namespace

TEST(PhlEvents, ListenerMayReleaseActorsDuringDelivery) {
  WorldPtr w(NewWorld());
  Releaser rel;
  rel.w = w;
  w->SetEventSink(&rel);
  Ground(w);
  BodyDesc b = Body(1);
  Actor* a = Make(w, Box(0.5f, 0.5f, 0.5f), Pose::At(0, 0.5f, 0), &b, CP_TOUCH);
  Make(w, Box(0.5f, 0.5f, 0.5f), Pose::At(3, 0.5f, 0), &b, CP_TOUCH);
  rel.victim = a;
  w->Simulate(1.0f / 60);  // two sub-steps of touches; the first report releases a
  ASSERT_FALSE(rel.contacts.empty());
  // Report 0 triggers the release and may still name a. Those after it must not, even where the
  // touch happened in the same Simulate call.
  for (size_t i = 1; i < rel.contacts.size(); ++i)
    EXPECT_TRUE(rel.contacts[i].a[0] != a && rel.contacts[i].a[1] != a);
  EXPECT_EQ(w->GetActorCount(), 2);
  w->Simulate(1.0f / 60);
}
