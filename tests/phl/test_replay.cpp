// The step's results, bit for bit: a scene with sleeping and awake stacks, a driven wheel-shape car,
// a jointed vehicle, a kinematic platform, a trigger and contact reports is stepped, and a digest of
// every body's pose, velocities and sleep state and of every event is compared with the one this
// layer gave when the digest was taken. Work taken out of the step must leave the digest unchanged.
#include "phl_fixture.h"
#include "field_fixture.h"
#include "vehicle_fixture.h"

#include <algorithm>
#include <cstring>

using namespace phltest;

namespace {

// FNV-1a over the bits of what it is fed.
struct Digest {
  uint64_t h = 1469598103934665603ull;
  void Bytes(const void* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const unsigned char*>(p)[i]) * 1099511628211ull;
  }
  void Add(float f) { Bytes(&f, sizeof f); }
  void Add(uint32_t v) { Bytes(&v, sizeof v); }
  void Add(Vec3 v) { Add(v.x), Add(v.y), Add(v.z); }
  void Add(const Pose& p) { Bytes(&p, sizeof p); }
};

// Records the events as actor ids, so the digest does not depend on addresses.
struct IdRecorder : EventSink {
  Digest* d;
  int contacts = 0, triggers = 0, wakes = 0, sleeps = 0;
  explicit IdRecorder(Digest* digest) : d(digest) {}
  void OnContact(const ContactPair& p, uint32_t events) override {
    ++contacts;
    d->Add(0xC0u), d->Add(p.actor[0]->Id()), d->Add(p.actor[1]->Id()), d->Add(events);
    d->Add(p.normalForce), d->Add(p.frictionForce);
    d->Add(uint32_t(p.pointCount));
  }
  void OnTrigger(Shape* t, Shape* o, uint32_t s) override {
    ++triggers;
    d->Add(0x70u), d->Add(t->Id()), d->Add(o->Id()), d->Add(s);
  }
  void OnWake(Actor* const* a, int n) override {
    ++wakes;
    d->Add(0x3Au);
    for (int i = 0; i < n; ++i) d->Add(a[i]->Id());
  }
  void OnSleep(Actor* const* a, int n) override {
    ++sleeps;
    d->Add(0x51u);
    for (int i = 0; i < n; ++i) d->Add(a[i]->Id());
  }
};

struct ReplayScene {
  Digest digest, eventDigest;
  IdRecorder rec{&eventDigest};
  JointVehicle jv{[](const WorldPtr& w) { Ground(w); }};
  World* w = jv.w;
  std::vector<Actor*> bodies;
  Actor* car = nullptr;
  Actor* platform = nullptr;
  Actor* ball = nullptr;
  Actor* crate = nullptr;  // a compound on the height field that settles, sleeps and is pushed again
  std::vector<uint32_t> samples;

  ReplayScene() {
    w->SetEventSink(&rec);
    bodies = {jv.chassis, jv.wheel[0], jv.wheel[1], jv.wheel[2], jv.wheel[3]};
    // Stacks at rest: two created asleep, one awake; the awake one reports its contacts.
    for (int s = 0; s < 3; ++s)
      for (int l = 0; l < 4; ++l)
        for (int x = 0; x < 2; ++x) {
          BodyDesc b = Body(10);
          if (s < 2) b.wakeUpCounter = 0;
          bodies.push_back(Make(w, Box(0.5f, 0.5f, 0.5f), Pose::At(-20 + s * 6 + x * 1.02f, 0.5f + l, 10), &b,
                                s == 2 ? uint32_t(CP_START | CP_TOUCH | CP_END | CP_FORCES) : 0u));
        }
    // Dropped on the first sleeping stack later, to wake it.
    BodyDesc bb = Body(40);
    ball = Make(w, Sphere(0.5f), Pose::At(-19.5f, 30, 10), &bb, CP_START | CP_END);
    bodies.push_back(ball);
    ball->PutToSleep();
    // A car on four wheel shapes.
    ShapeDesc hull = Box(1, 0.3f, 2);
    ShapeDesc wd[4];
    const ShapeDesc* list[5] = {&hull};
    const float at[4][2] = {{0.8f, 1.4f}, {-0.8f, 1.4f}, {0.8f, -1.4f}, {-0.8f, -1.4f}};
    for (int i = 0; i < 4; ++i) {
      wd[i] = WheelShape({at[i][0], -0.2f, at[i][1]}, 0.35f, 0.3f, 35000, {0, 0.2f, 1.0f, 0.8f, 0.7f, 1},
                         {0, 0.3f, 1.0f, 1.0f, 0.8f, 1});
      list[i + 1] = &wd[i];
    }
    BodyDesc cb = Body(1200);
    cb.angularDamping = 0.05f;
    car = MakeOf(w, list, 5, Pose::At(10, 0.8f, -10), &cb);
    bodies.push_back(car);
    // A bumpy height field with a compound body on it.
    const int n = 21;
    samples = PatchSamples(n, [](int r, int c) {
      return FieldSample(int16_t(2000 * std::sin(r * 0.7) * std::cos(c * 0.5)), (r + c) % 2 == 0);
    });
    MakeField(w, n, n, samples.data(), ScalesFor(n, n, 20, 2, 20), Pose::At(20, 0, -30), 1);
    ShapeDesc part[2] = {Box(1, 0.3f, 0.5f), Box(0.3f, 0.3f, 0.3f)};
    part[1].localPose.t = {0.6f, 0.5f, 0};
    const ShapeDesc* parts[2] = {&part[0], &part[1]};
    BodyDesc crb = Body(300);
    crate = MakeOf(w, parts, 2, Pose::At(30, 1.5f, -20), &crb);
    bodies.push_back(crate);
    // A kinematic platform that sweeps a trigger across the awake stack.
    ShapeDesc gate = Box(1, 1, 1);
    gate.shapeFlags = SF_TRIGGER;
    BodyDesc kb = Body(1);
    kb.flags |= BF_KINEMATIC;
    platform = Make(w, gate, Pose::At(-12, 1.5f, 10), &kb);
    bodies.push_back(platform);
  }

  void Frame(int i) {
    if (i == 30) jv.Drive(3, 3000);
    if (i == 60) jv.Steer(15);
    if (i >= 30 && i < 200) {
      car->GetShape(3)->SetMotorTorque(400);
      car->GetShape(4)->SetMotorTorque(400);
    }
    if (i == 200) car->GetShape(3)->SetBrakeTorque(2000), car->GetShape(4)->SetBrakeTorque(2000);
    if (i == 90) ball->WakeUp();
    if (i == 330) crate->AddForce({2, 0, 1}, ForceMode::VelocityChange);
    if (i < 240) platform->MoveGlobalPose(Pose::At(-12 + i * 0.05f, 1.5f, 10));
    w->Simulate(1.0f / 60);
    if (i % 10 == 9)
      for (Actor* a : bodies) {
        digest.Add(a->GetGlobalPose());
        digest.Add(a->GetLinearVelocity());
        digest.Add(a->GetAngularVelocity());
        digest.Add(uint32_t(a->IsSleeping()));
      }
  }
};

}  // namespace

// The digests of this scene, of the bodies and of the events; they change only when the simulation's
// results change.
TEST(PhlReplay, TheSceneSteppedGivesTheSameBitsAsBefore) {
  ReplayScene s;
  int asleep = 0;
  for (int i = 0; i < 480; ++i) {
    s.Frame(i);
    if (i == 320) EXPECT_TRUE(s.crate->IsSleeping());
    if (i == 10) asleep = int(std::count_if(s.bodies.begin(), s.bodies.end(), [](Actor* a) { return a->IsSleeping(); }));
  }
  EXPECT_GE(asleep, 16);  // the two stacks created asleep
  EXPECT_FALSE(s.jv.chassis->IsSleeping());
  EXPECT_LT(s.crate->GetGlobalPose().t.y, 1.4f);  // it came to rest on the field
  // Every kind of event went into the digest.
  EXPECT_GT(s.rec.contacts, 0);
  EXPECT_GT(s.rec.triggers, 0);
  EXPECT_GT(s.rec.wakes, 0);
  EXPECT_GT(s.rec.sleeps, 0);
  EXPECT_EQ(s.digest.h, 16267715076825958535ull);
  EXPECT_EQ(s.eventDigest.h, 13100855318716470598ull);
}
