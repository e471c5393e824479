// Collision filters, dominance, material combine and the contact-modify hook.
#include "phl_fixture.h"

#include <cmath>
#include <functional>

using namespace phltest;

namespace {

// Drops a box onto a static ground for one second; true when it went through.
bool FallsThrough(const std::function<void(World*, Actor* ground, Actor* box)>& setup, ShapeDesc boxShape = Box(0.5f, 0.5f, 0.5f),
                  uint32_t actorFlags = 0) {
  WorldPtr w(NewWorld());
  Actor* ground = Ground(w);
  BodyDesc b = Body(1);
  const ShapeDesc* list[] = {&boxShape};
  ActorDesc d;
  d.pose = Pose::At(0, 1, 0);
  d.body = &b;
  d.shapes = list;
  d.shapeCount = 1;
  d.actorFlags = actorFlags;
  Actor* box = w->CreateActor(d);
  // The setup runs on finished actors but before the first step, so its filter already holds when
  // the box reaches the ground.
  setup(w, ground, box);
  for (int i = 0; i < 60; ++i) w->Simulate(1.0f / 60);
  // The box starts at y 1 and rests at 0.5 if the ground holds it; a free fall of one second ends
  // near -3.9, so -1 separates the two.
  return box->GetGlobalPose().t.y < -1;
}

}  // namespace

TEST(PhlFilter, PairsThatMustNotCollide) {
  auto none = [](World*, Actor*, Actor*) {};
  // The unfiltered drop must land, or the cases below would prove nothing.
  EXPECT_FALSE(FallsThrough(none));
  EXPECT_TRUE(FallsThrough([](World* w, Actor* g, Actor* b) { w->SetActorPairFlags(g, b, CP_IGNORE_PAIR); }));
  EXPECT_TRUE(FallsThrough([](World* w, Actor* g, Actor* b) { w->SetShapePairFlags(g->GetShape(0), b->GetShape(0), CP_IGNORE_PAIR); }));
  EXPECT_TRUE(FallsThrough([](World*, Actor*, Actor* b) { b->GetShape(0)->SetFlag(SF_DISABLE_COLLISION, true); }));
  EXPECT_TRUE(FallsThrough([](World*, Actor*, Actor* b) { b->RaiseActorFlag(AF_DISABLE_COLLISION); }));
  EXPECT_TRUE(FallsThrough(none, Box(0.5f, 0.5f, 0.5f, 0x4000)));  // no groups-mask bit in common
  // Ground and box get groups 31 and 30 in both cases, so the result hangs on the collision flag
  // alone. The inner lambda copies the flag, as it outlives this call.
  auto groups = [](bool on) {
    return [on](World* w, Actor* g, Actor* b) {
      g->GetShape(0)->SetGroup(31);
      b->GetShape(0)->SetGroup(30);
      w->SetGroupCollisionFlag(30, 31, on);
    };
  };
  EXPECT_TRUE(FallsThrough(groups(false)));
  EXPECT_FALSE(FallsThrough(groups(true)));
}

TEST(PhlFilter, SwitchedOffAfterContactDropsTheContact) {
  WorldPtr w(NewWorld());
  Actor* ground = Ground(w);
  BodyDesc b = Body(1);
  Actor* box = Make(w, Box(0.5f, 0.5f, 0.5f), Pose::At(0, 0.5f, 0), &b);
  for (int i = 0; i < 20; ++i) w->Simulate(1.0f / 60);
  ASSERT_NEAR(box->GetGlobalPose().t.y, 0.5f, 0.02f);
  w->SetShapePairFlags(ground->GetShape(0), box->GetShape(0), CP_IGNORE_PAIR);
  // After 20 frames at rest the box may be asleep and would hang in place without a wake-up.
  box->WakeUp(1);
  for (int i = 0; i < 60; ++i) w->Simulate(1.0f / 60);
  EXPECT_LT(box->GetGlobalPose().t.y, -1);
}

TEST(PhlFilter, DominantBodyIsNotPushed) {
  for (bool dominance : {false, true}) {
    WorldPtr w(NewWorld());
    w->SetGravity({0, 0, 0});
    BodyDesc b = Body(1);
    Actor* still = Make(w, Box(0.5f, 0.5f, 0.5f), Pose::At(0, 0, 0), &b);
    Actor* mover = Make(w, Box(0.5f, 0.5f, 0.5f), Pose::At(-2, 0, 0), &b);
    still->SetDominanceGroup(1);
    mover->SetDominanceGroup(2);
    // The last two numbers belong to groups 1 and 2: the body in group 1 takes no push from this
    // pair, the one in group 2 takes all of it.
    if (dominance) w->SetDominanceGroupPair(1, 2, 0, 1);
    mover->SetLinearVelocity({2, 0, 0});
    for (int i = 0; i < 60; ++i) w->Simulate(1.0f / 60);
    if (dominance) {
      EXPECT_NEAR(still->GetGlobalPose().t.x, 0, 1e-3f);
      // The faces meet when the mover is at x -1, after half a second; -0.98 allows 2 cm of
      // overlap.
      EXPECT_LT(mover->GetGlobalPose().t.x, -0.98f);
    } else {
      // Equal masses sharing 2 m/s move on at 1 m/s for the other half second, about 0.5 m.
      EXPECT_GT(still->GetGlobalPose().t.x, 0.3f);
    }
  }
}

// The higher of the two modes decides: 0 takes the mean, 1 the smaller, 2 the product, 3 the
// larger. With 0.2 and 0.6, modes 0 and 2 give 0.12, while 2 and 3 give 0.6.
TEST(PhlFilter, MaterialCombineModes) {
  struct Case {
    uint32_t mode0, mode1;
    float expect;
  } cases[] = {{0, 0, 0.4f}, {1, 0, 0.2f}, {0, 2, 0.12f}, {3, 1, 0.6f}, {2, 3, 0.6f}};
  for (const Case& c : cases) {
    WorldPtr w(NewWorld());
    MaterialDesc m0, m1;
    m0.staticFriction = 1.0f;  // static friction is not used while sliding
    m0.dynamicFriction = 0.2f;
    m0.frictionCombineMode = c.mode0;
    m1.staticFriction = 1.0f;
    m1.dynamicFriction = 0.6f;
    m1.frictionCombineMode = c.mode1;
    // A new world already has material 0, so created ones start at index 1.
    uint16_t i0 = w->CreateMaterial(m0)->Index(), i1 = w->CreateMaterial(m1)->Index();
    EXPECT_EQ(i0, 1);
    EXPECT_EQ(i1, 2);
    Actor* ground = Ground(w);
    ground->GetShape(0)->SetMaterial(i0);
    BodyDesc b = Body(1);
    ShapeDesc s = Box(0.5f, 0.5f, 0.5f);
    s.material = i1;
    Actor* box = Make(w, s, Pose::At(0, 0.5f, 0), &b);
    for (int i = 0; i < 10; ++i) w->Simulate(1.0f / 60);
    box->SetLinearVelocity({4, 0, 0});
    float x0 = box->GetGlobalPose().t.x;
    for (int i = 0; i < 12; ++i) w->Simulate(1.0f / 60);  // 0.2 s: v stays above 0.1 m/s
    float v = box->GetLinearVelocity().x;
    // On level ground deceleration over g is the friction coefficient, as long as the box is still
    // sliding. At 0.6 the speed drops from 4 to about 2.8 m/s.
    float decel = (4 - v) / 0.2f;
    EXPECT_NEAR(decel / 9.81f, c.expect, 0.02f) << c.mode0 << "/" << c.mode1;
    EXPECT_GT(box->GetGlobalPose().t.x, x0);
  }
}

TEST(PhlFilter, StaticFrictionHoldsOnASlope) {
  // A box on a 10 degree slope: static friction 0.5 holds it; 0.1 lets it slide.
  for (float mu : {0.5f, 0.1f}) {
    WorldPtr w(NewWorld());
    MaterialDesc m;
    m.staticFriction = m.dynamicFriction = mu;
    w->CreateMaterial(m);
    const float a = 10 * 3.14159265f / 180;
    Pose slope;
    slope.r[0][0] = std::cos(a);
    slope.r[0][1] = std::sin(a);
    slope.r[1][0] = -std::sin(a);
    slope.r[1][1] = std::cos(a);
    ShapeDesc g = Box(20, 0.5f, 20);
    g.material = 1;
    Make(w, g, slope, nullptr);
    Pose p = slope;
    // Half a slab plus half a box, 1 m along the slope's own up axis, puts the box exactly on the
    // surface.
    p.t = {-std::sin(a) * 1.0f, std::cos(a) * 1.0f, 0};
    ShapeDesc s = Box(0.5f, 0.5f, 0.5f);
    s.material = 1;
    BodyDesc b = Body(10);
    Actor* box = Make(w, s, p, &b);
    for (int i = 0; i < 30; ++i) w->Simulate(1.0f / 60);
    Vec3 start = box->GetGlobalPose().t;
    for (int i = 0; i < 300; ++i) w->Simulate(1.0f / 60);
    // tan 10 degrees is 0.176, between the two coefficients. At 0.1 the box gains about 0.74 m/s
    // in each second, some 9 m over the 5 s measured.
    float drift = std::fabs(box->GetGlobalPose().t.x - start.x);
    if (mu > 0.3f) EXPECT_LT(drift, 0.01f);
    else EXPECT_GT(drift, 1.0f);
  }
}

namespace {

int hookCalls = 0;
bool DropAll(uint32_t&, Shape*, Shape*, uint32_t, uint32_t, ContactModifyData&) {
  ++hookCalls;
  return false;
}
// The change bit marks maxImpulse as altered, and returning true keeps the contact. For 1 kg the
// weight's impulse is 9.81 / 120, about 0.08 per sub-step, eight times the cap.
bool CapImpulse(uint32_t& change, Shape*, Shape*, uint32_t, uint32_t, ContactModifyData& d) {
  ++hookCalls;
  d.maxImpulse = 0.01f;
  change |= CM_MAX_IMPULSE;
  return true;
}

}  // namespace

TEST(PhlFilter, ContactModifyHookDropsAndCapsContacts) {
  hookCalls = 0;
  EXPECT_FALSE(FallsThrough([](World* w, Actor*, Actor*) { w->SetContactModifyHook(DropAll); }));  // no flag: not asked
  EXPECT_EQ(hookCalls, 0);
  EXPECT_TRUE(FallsThrough([](World* w, Actor*, Actor*) { w->SetContactModifyHook(DropAll); }, Box(0.5f, 0.5f, 0.5f),
                           AF_CONTACT_MODIFICATION));
  EXPECT_GT(hookCalls, 0);
  // A cap far below the weight's impulse per sub-step lets the box sink through slowly.
  EXPECT_TRUE(FallsThrough([](World* w, Actor*, Actor*) { w->SetContactModifyHook(CapImpulse); }, Box(0.5f, 0.5f, 0.5f),
                           AF_CONTACT_MODIFICATION));
}
