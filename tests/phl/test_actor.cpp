// Actors: kinematic targets and switches, mass frames, inertia, frozen axes and live resizing.
#include "phl_fixture.h"

#include <cmath>

using namespace phltest;

TEST(PhlActor, KinematicPlatformCarriesABox) {
  WorldPtr w(NewWorld());
  BodyDesc k = Body(1);
  k.flags |= BF_KINEMATIC;
  Actor* platform = Make(w, Box(3, 0.25f, 3), Pose::At(0, 0, 0), &k);
  BodyDesc b = Body(10);
  Actor* box = Make(w, Box(0.5f, 0.5f, 0.5f), Pose::At(0, 0.75f, 0), &b);
  for (int i = 0; i < 30; ++i) w->Simulate(1.0f / 60);
  ASSERT_NEAR(box->GetGlobalPose().t.y, 0.75f, 0.02f);
  const float speed = 1.0f;  // m/s along x
  float x = 0, boxStart = 0;
  for (int i = 0; i < 180; ++i) {
    if (i == 60) boxStart = box->GetGlobalPose().t.x;  // after the start, where friction pulls it up to speed
    x += speed / 60;
    platform->MoveGlobalPose(Pose::At(x, 0, 0));
    w->Simulate(1.0f / 60);
  }
  EXPECT_FLOAT_EQ(platform->GetGlobalPose().t.x, x);
  EXPECT_NEAR(box->GetGlobalPose().t.x - boxStart, 2 * speed, 0.02f * 2 * speed);
  EXPECT_NEAR(box->GetLinearVelocity().x, speed, 0.02f * speed);
  EXPECT_NEAR(box->GetGlobalPose().t.y, 0.75f, 0.02f);
}

TEST(PhlActor, KinematicSwitchStopsAndRestartsTheBody) {
  WorldPtr w(NewWorld());
  BodyDesc b = Body(1);
  Actor* a = Make(w, Sphere(0.5f), Pose::At(0, 10, 0), &b);
  w->Simulate(1.0f / 60);
  a->RaiseBodyFlag(BF_KINEMATIC);
  EXPECT_TRUE(a->IsKinematic());
  float y = a->GetGlobalPose().t.y;
  for (int i = 0; i < 10; ++i) w->Simulate(1.0f / 60);
  EXPECT_FLOAT_EQ(a->GetGlobalPose().t.y, y);
  a->ClearBodyFlag(BF_KINEMATIC);
  for (int i = 0; i < 10; ++i) w->Simulate(1.0f / 60);
  EXPECT_LT(a->GetGlobalPose().t.y, y - 0.1f);
}

TEST(PhlActor, FrozenAxesAndGravityFlag) {
  struct Case {
    uint32_t flags;
    bool falls;
  } cases[] = {{0, true}, {BF_FROZEN_POS_Y, false}, {BF_FROZEN, false}, {BF_FROZEN_POS_X, true}, {BF_DISABLE_GRAVITY, false}};
  for (const Case& c : cases) {
    WorldPtr w(NewWorld());
    BodyDesc b = Body(1);
    b.flags |= c.flags;
    Actor* a = Make(w, Sphere(0.5f), Pose::At(0, 10, 0), &b);
    for (int i = 0; i < 10; ++i) w->Simulate(1.0f / 60);
    EXPECT_EQ(a->GetGlobalPose().t.y < 9.9f, c.falls) << "flags " << c.flags;
  }
}

TEST(PhlActor, InertiaFromShapesAboutTheMassFrame) {
  WorldPtr w(NewWorld());
  BodyDesc b = Body(12);
  Actor* a = Make(w, Box(0.5f, 1.0f, 1.5f), Pose::At(0, 0, 0), &b);
  Vec3 i = a->GetMassSpaceInertia();
  EXPECT_NEAR(i.x, 12.0f / 12 * (4 + 9), 1e-3f);
  EXPECT_NEAR(i.y, 12.0f / 12 * (1 + 9), 1e-3f);
  EXPECT_NEAR(i.z, 12.0f / 12 * (1 + 4), 1e-3f);
  // Moving the mass frame keeps the actor where it is and adds the parallel-axis term.
  a->SetCMassOffsetLocalPosition({0, 1, 0});
  EXPECT_NEAR(a->GetGlobalPose().t.y, 0, 1e-6f);
  EXPECT_NEAR(a->GetCMassGlobalPosition().y, 1, 1e-6f);
  i = a->GetMassSpaceInertia();
  EXPECT_NEAR(i.x, 13 + 12, 1e-3f);
  EXPECT_NEAR(i.y, 10, 1e-3f);
  // Record inertia wins over the shapes.
  a->SetMassSpaceInertia({2, 3, 4});
  i = a->GetMassSpaceInertia();
  EXPECT_NEAR(i.z, 4, 1e-4f);
}

TEST(PhlActor, MassFrameOffsetTipsABoxOverAnEdge) {
  WorldPtr w(NewWorld());
  Ground(w);
  BodyDesc b = Body(10);
  b.massLocalPose.t = {0.8f, 0, 0};  // centre of mass beyond the box's edge
  Actor* a = Make(w, Box(0.5f, 0.5f, 0.5f), Pose::At(0, 0.5f, 0), &b);
  for (int i = 0; i < 120; ++i) w->Simulate(1.0f / 60);
  EXPECT_LT(a->GetGlobalPose().r[1][1], 0.9f);  // turned over
}

TEST(PhlActor, LiveResize) {
  WorldPtr w(NewWorld());
  Ground(w);
  BodyDesc b = Body(10);
  Actor* a = Make(w, Box(0.5f, 0.5f, 0.5f), Pose::At(0, 0.5f, 0), &b);
  for (int i = 0; i < 30; ++i) w->Simulate(1.0f / 60);
  a->GetShape(0)->SetBoxDimensions({0.5f, 1.0f, 0.5f});
  a->WakeUp(1);
  for (int i = 0; i < 90; ++i) w->Simulate(1.0f / 60);
  EXPECT_NEAR(a->GetGlobalPose().t.y, 1.0f, 0.03f);
  // Two shapes (a compound): resizing one child moves the rest height.
  ShapeDesc s0 = Sphere(0.5f), s1 = Sphere(0.5f);
  s1.localPose.t = {0, 0, 2};
  const ShapeDesc* list[] = {&s0, &s1};
  ActorDesc d;
  d.pose = Pose::At(10, 0.5f, 0);
  d.body = &b;
  d.shapes = list;
  d.shapeCount = 2;
  Actor* dumbbell = w->CreateActor(d);
  for (int i = 0; i < 30; ++i) w->Simulate(1.0f / 60);
  dumbbell->GetShape(0)->SetSphereRadius(0.8f);
  dumbbell->GetShape(1)->SetSphereRadius(0.8f);
  dumbbell->WakeUp(1);
  for (int i = 0; i < 90; ++i) w->Simulate(1.0f / 60);
  EXPECT_NEAR(dumbbell->GetGlobalPose().t.y, 0.8f, 0.03f);
}

TEST(PhlActor, RefusedDescriptors) {
  Log log;
  WorldPtr w(NewWorld(1.0f / 120, 8, &log));
  ShapeDesc bad = Box(0, 1, 1);
  BodyDesc b = Body(1);
  EXPECT_EQ(Make(w, bad, Pose(), &b), nullptr);
  BodyDesc massless = Body(0);
  EXPECT_EQ(Make(w, Box(1, 1, 1), Pose(), &massless), nullptr);
  EXPECT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(w->GetActorCount(), 0);
}

TEST(PhlActor, KinematicBodiesSleepWhenStill) {
  WorldPtr w(NewWorld());
  Recorder rec;
  w->SetEventSink(&rec);
  BodyDesc k = Body(1);
  k.flags |= BF_KINEMATIC;
  Actor* ground = Make(w, Box(20, 0.5f, 20), Pose::At(0, -0.5f, 0), &k);
  BodyDesc b = Body(10);
  Actor* box = Make(w, Box(0.5f, 0.5f, 0.5f), Pose::At(0, 2, 0), &b);
  for (int i = 0; i < 300; ++i) w->Simulate(1.0f / 60);
  EXPECT_TRUE(ground->IsSleeping());
  EXPECT_TRUE(box->IsSleeping());
  // Moving it wakes it; it sleeps again once still.
  ground->MoveGlobalPose(Pose::At(0, -0.4f, 0));
  w->Simulate(1.0f / 60);
  EXPECT_FALSE(ground->IsSleeping());
  for (int i = 0; i < 120; ++i) w->Simulate(1.0f / 60);
  EXPECT_TRUE(ground->IsSleeping());
}

// A body let go onto a static slab (top at y 0) comes to rest on top, whatever it did before: the
// frame of a trailer (a box) or of a cultivator (a compound), dropped, placed slightly inside the
// slab, or moved as a kinematic body the way the engine moves one with its node (the actor to the
// node's pose, then each shape to its node's pose) before it is switched to dynamic.
TEST(PhlActor, LetGoOntoAStaticSlabRestsOnTop) {
  enum How { Dropped, Overlapping, RaisedThenSwitched, LoweredThenSwitched };
  const struct Case {
    const char* name;
    How how;
    bool compound;
  } cases[] = {
      {"dropped", Dropped, false},
      {"placed 5 cm inside", Overlapping, false},
      {"compound placed 5 cm inside", Overlapping, true},
      {"raised 0.3 m, switched before the move", RaisedThenSwitched, false},
      {"compound raised 0.3 m, switched before the move", RaisedThenSwitched, true},
      {"lowered onto the slab, then switched", LoweredThenSwitched, false},
  };
  const float half = 0.3f;  // the frame's half height; resting, its centre is at 0.3
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorldPtr w(NewWorld());
    Make(w, Box(40, 0.5f, 40), Pose::At(0, -0.5f, 0), nullptr);
    BodyDesc b = Body(300);
    float y = c.how == Dropped ? half + 0.3f : c.how == Overlapping ? half - 0.05f : half;
    if (c.how == LoweredThenSwitched) y = half + 0.5f;
    ShapeDesc frame = Box(1.0f, half, 0.8f), tines = Box(1.0f, 0.1f, 0.1f);
    frame.localPose = Pose::At(0, 0, 0);
    tines.localPose = Pose::At(0, -half + 0.1f, -0.7f);
    const ShapeDesc* list[] = {&frame, &tines};
    ActorDesc d;
    d.pose = Pose::At(0, y, 0);
    d.body = &b;
    d.shapes = list;
    d.shapeCount = c.compound ? 2 : 1;
    Actor* a = w->CreateActor(d);
    ASSERT_NE(a, nullptr);
    // The engine's node move: the actor follows (a target while kinematic), then every shape is
    // put at its own node's pose, which moved with the actor's.
    auto follow = [&](float to) {
      a->MoveGlobalPose(Pose::At(0, to, 0));
      for (int i = 0; i < d.shapeCount; ++i)
        a->GetShape(i)->SetGlobalPose(Pose::At(0, to + list[i]->localPose.t.y, list[i]->localPose.t.z));
    };
    if (c.how == RaisedThenSwitched) {
      a->RaiseBodyFlag(BF_KINEMATIC);
      follow(half + 0.3f);
      a->ClearBodyFlag(BF_KINEMATIC);  // the target is dropped: the actor stays where it was
    } else if (c.how == LoweredThenSwitched) {
      a->RaiseBodyFlag(BF_KINEMATIC);
      for (int k = 1; k <= 10; ++k) {
        follow(y - 0.05f * k);
        w->Simulate(1.0f / 60);
      }
      a->ClearBodyFlag(BF_KINEMATIC);
    }
    for (int i = 0; i < d.shapeCount; ++i) {
      Pose expect = a->GetGlobalPose();
      expect.t.y += list[i]->localPose.t.y;
      expect.t.z += list[i]->localPose.t.z;
      EXPECT_NEAR(a->GetShape(i)->GetGlobalPose().t.y, expect.t.y, 1e-4f) << "shape " << i << " kept with the actor";
    }
    for (int i = 0; i < 180; ++i) w->Simulate(1.0f / 60);
    EXPECT_NEAR(a->GetGlobalPose().t.y, half, 0.02f) << "resting on top, within the skin";
  }
}
