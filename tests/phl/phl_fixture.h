// Small builders for the physics layer tests.
#pragma once

#include "phl/phl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace phltest {

using namespace phl;

struct Log : LogSink {
  std::vector<std::string> lines;
  // Each message becomes one entry, level first: level 2 with text "x" is stored as "2 x". Tests
  // count refusals by the size of the list.
  void Message(int level, const char* text) override { lines.push_back(std::to_string(level) + " " + text); }
};

// Records every event in arrival order.
struct Recorder : EventSink {
  struct Contact {
    Actor* a[2];
    uint32_t events;
    Vec3 normalForce;
  };
  std::vector<Contact> contacts;
  std::vector<std::tuple<Shape*, Shape*, uint32_t>> triggers;
  // Batches are flattened here while the call counters count batches: one wake call with three
  // actors adds three entries and raises wakeCalls by one.
  std::vector<Actor*> woken, slept;
  int wakeCalls = 0, sleepCalls = 0;
  void OnContact(const ContactPair& p, uint32_t events) override {
    contacts.push_back({{p.actor[0], p.actor[1]}, events, p.normalForce});
  }
  void OnTrigger(Shape* t, Shape* o, uint32_t s) override { triggers.emplace_back(t, o, s); }
  void OnWake(Actor* const* a, int n) override {
    ++wakeCalls;
    woken.insert(woken.end(), a, a + n);
  }
  void OnSleep(Actor* const* a, int n) override {
    ++sleepCalls;
    slept.insert(slept.end(), a, a + n);
  }
};

// The sizes are half extents: a box of hy 0.5 resting on y 0 has its centre at 0.5. The mask fills
// only the first word of groupsMask.
inline ShapeDesc Box(float hx, float hy, float hz, uint32_t mask = 1) {
  ShapeDesc d;
  d.SetToDefault(ShapeKind::Box);
  d.boxDimensions = {hx, hy, hz};
  d.groupsMask[0] = mask;
  return d;
}

inline ShapeDesc Sphere(float r, uint32_t mask = 1) {
  ShapeDesc d;
  d.SetToDefault(ShapeKind::Sphere);
  d.sphereRadius = r;
  d.groupsMask[0] = mask;
  return d;
}

// A wheel shape at a point of its actor: suspension damper 4000, 20 kg of wheel.
inline ShapeDesc WheelShape(Vec3 at, float radius, float travel, float spring, const TireFn& lon, const TireFn& lat) {
  ShapeDesc d;
  d.SetToDefault(ShapeKind::Wheel);
  d.groupsMask[0] = 1;
  d.localPose.t = at;
  WheelDesc& wh = d.wheel;
  wh.radius = radius;
  wh.suspensionTravel = travel;
  wh.suspension = {spring, 4000, 0};
  wh.longitudinal = lon;
  wh.lateral = lat;
  wh.inverseWheelMass = 1.0f / 20;
  return d;
}

// Zero angular damping and a limit of 100 leave a test's spin almost untouched. CreateActor
// refuses a body of mass 0.
inline BodyDesc Body(float mass) {
  BodyDesc b;
  b.mass = mass;
  b.angularDamping = 0;
  b.maxAngularVelocity = 100;
  return b;
}

// One actor of a list of shapes; body null makes it static.
inline Actor* MakeOf(World* w, const ShapeDesc* const* list, int count, const Pose& pose, const BodyDesc* body,
                     uint32_t report = 0) {
  ActorDesc d;
  d.pose = pose;
  d.body = body;
  d.shapes = list;
  d.shapeCount = count;
  d.reportFlags = report;
  return w->CreateActor(d);
}

// One actor of one shape; body null makes it static.
inline Actor* Make(World* w, const ShapeDesc& s, const Pose& pose, const BodyDesc* body, uint32_t report = 0) {
  // The array lives on this stack frame, so the shape list is valid only until the call returns.
  const ShapeDesc* list[] = {&s};
  return MakeOf(w, list, 1, pose, body, report);
}

// The slab is 1 thick and centred half a unit below topY, so its upper face lies exactly at topY:
// for 0 it spans -1 to 0.
inline Actor* Ground(World* w, float topY = 0) { return Make(w, Box(50, 0.5f, 50), Pose::At(0, topY - 0.5f, 0), nullptr); }

// A test that passes a log declares it before the world, so that the sink outlives it.
inline World* NewWorld(float step = 1.0f / 120, int maxIter = 8, LogSink* log = nullptr) {
  World* w = World::Create(log);
  w->SetGravity({0, -9.81f, 0});
  w->SetTiming(step, maxIter);
  return w;
}

// Holds the reference World::Create gave and releases it at scope end, also when a failed ASSERT
// leaves the test early.
struct WorldPtr {
  World* w;
  explicit WorldPtr(World* p) : w(p) {}
  ~WorldPtr() { w->Release(); }
  World* operator->() const { return w; }
  operator World*() const { return w; }
};

}  // namespace phltest
