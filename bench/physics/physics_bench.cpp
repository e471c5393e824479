// Physics layer cost: 1000 boxes in 10 stacks stepped 600 x Simulate(1/60) through phl::World and through a
// plain btDiscreteDynamicsWorld with equal objects and solver settings (ms per frame and the ratio, goal at
// most 1.15x); then 16 chassis on four wheel shapes each (microseconds per wheel per sub-step).
#include "phl/phl.h"

#include <btBulletDynamicsCommon.h>

#include "plain_world.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Steps the same stacks of boxes in a plain Bullet world and in the layer's, then a group of cars
// in the layer alone. BoxPositions feeds both box runs, so they start from identical places, and
// each run times only its stepping loop and returns the seconds for main to compare. The wheel run
// has no clock of its own: it divides the wheel time by the wheel updates, both as counted by the
// world.
const int kStacks = 10, kLayers = 10, kRowX = 5, kRowZ = 2, kFrames = 600;
const float kStep = 1.0f / 120, kFrame = 1.0f / 60;

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Box centres of the stacks.
std::vector<btVector3> BoxPositions() {
  // Each layer is 5 x 2 unit boxes with 0.01 between neighbours, and layers touch exactly, the
  // lowest resting on y = 0. A stack is 5.04 wide in x and the next begins 8 further on, so stacks
  // start almost 3 apart.
  std::vector<btVector3> out;
  for (int s = 0; s < kStacks; ++s)
    for (int l = 0; l < kLayers; ++l)
      for (int x = 0; x < kRowX; ++x)
        for (int z = 0; z < kRowZ; ++z)
          out.emplace_back(s * 8.0f + x * 1.01f, 0.5f + l * 1.0f, z * 1.01f);
  return out;
}

// The world is declared before the shapes and objects, so it is still alive when those are freed
// at the end.
double RunPlain() {
  PlainWorld plain;
  btDiscreteDynamicsWorld& world = plain.world;
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btCollisionObject>> objects;
  shapes.push_back(std::make_unique<btBoxShape>(btVector3(100, 0.5f, 100)));
  auto ground = std::make_unique<btCollisionObject>();
  ground->setCollisionShape(shapes.back().get());
  ground->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, -0.5f, 0)));
  ground->setFriction(0.70710678f);  // Bullet multiplies: 0.5 for every pair, as the layer's average of 0.5 and 0.5
  // The ground goes in the static group with a mask that leaves that group out, so static objects
  // are not paired with each other.
  world.addCollisionObject(ground.get(), btBroadphaseProxy::StaticFilter,
                           btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
  objects.push_back(std::move(ground));
  for (const btVector3& p : BoxPositions()) {
    shapes.push_back(std::make_unique<btBoxShape>(btVector3(0.5f, 0.5f, 0.5f)));
    btVector3 inertia;
    // The inertia has to be worked out from the shape and passed in; with the default of zero, the
    // box could not rotate.
    shapes.back()->calculateLocalInertia(1, inertia);
    btRigidBody::btRigidBodyConstructionInfo ci(1, nullptr, shapes.back().get(), inertia);
    // There is no motion state, so the body takes its starting place from here.
    ci.m_startWorldTransform = btTransform(btQuaternion::getIdentity(), p);
    auto body = std::make_unique<btRigidBody>(ci);
    body->setSleepingThresholds(0.1f, 0.1f);
    body->setFriction(0.70710678f);
    body->setDamping(0, 0.05f);  // the layer's default angular damping
    world.addRigidBody(body.get());
    objects.push_back(std::move(body));
  }
  auto t0 = std::chrono::steady_clock::now();
  for (int f = 0; f < kFrames; ++f) world.stepSimulation(kFrame, 8, kStep);
  double s = Seconds(t0);
  // The world holds plain pointers, so everything is taken out before the vector frees it. upcast
  // returns null for the ground, which is not a rigid body and needs the other call.
  for (auto& o : objects) {
    if (auto* b = btRigidBody::upcast(o.get())) world.removeRigidBody(b);
    else world.removeCollisionObject(o.get());
  }
  return s;
}

// Takes half sizes, as Bullet's box does: 0.5 on each axis is a unit cube.
phl::ShapeDesc Box(float hx, float hy, float hz) {
  phl::ShapeDesc d;
  d.SetToDefault(phl::ShapeKind::Box);
  d.boxDimensions = {hx, hy, hz};
  d.groupsMask[0] = 1;
  return d;
}

// The pointers are only lent for the call, and callers pass local descriptions. A null body is
// what the ground uses; boxes and cars pass one with a mass.
phl::Actor* Make(phl::World* w, const phl::ShapeDesc* const* shapes, int count, phl::Pose pose, const phl::BodyDesc* body) {
  phl::ActorDesc d;
  d.pose = pose;
  d.body = body;
  d.shapes = shapes;
  d.shapeCount = count;
  return w->CreateActor(d);
}

double RunLayer() {
  phl::World* w = phl::World::Create();
  w->SetGravity({0, -9.81f, 0});
  w->SetTiming(kStep, 8);
  phl::ShapeDesc ground = Box(100, 0.5f, 100);
  const phl::ShapeDesc* g[] = {&ground};
  Make(w, g, 1, phl::Pose::At(0, -0.5f, 0), nullptr);
  // One shape and one body description serve all the boxes; only the pose changes from call to
  // call.
  phl::ShapeDesc box = Box(0.5f, 0.5f, 0.5f);
  const phl::ShapeDesc* b[] = {&box};
  phl::BodyDesc body;
  body.mass = 1;
  for (const btVector3& p : BoxPositions()) Make(w, b, 1, phl::Pose::At(p.x(), p.y(), p.z()), &body);
  auto t0 = std::chrono::steady_clock::now();
  for (int f = 0; f < kFrames; ++f) w->Simulate(kFrame);
  // Taken before Release so that tearing down the world is not timed.
  double s = Seconds(t0);
  w->Release();
  return s;
}

void RunWheels() {
  phl::World* w = phl::World::Create();
  w->SetGravity({0, -9.81f, 0});
  w->SetTiming(kStep, 8);
  phl::ShapeDesc ground = Box(200, 0.5f, 200);
  const phl::ShapeDesc* g[] = {&ground};
  Make(w, g, 1, phl::Pose::At(0, -0.5f, 0), nullptr);
  std::vector<phl::Actor*> cars;
  for (int i = 0; i < 16; ++i) {
    phl::ShapeDesc chassis = Box(1, 0.3f, 2);
    phl::ShapeDesc wheels[4];
    // Slot 0 is the chassis and slots 1 to 4 point into wheels, so both must live until Make has
    // returned.
    const phl::ShapeDesc* list[5] = {&chassis};
    const float at[4][2] = {{0.8f, 1.4f}, {-0.8f, 1.4f}, {0.8f, -1.4f}, {-0.8f, -1.4f}};
    for (int k = 0; k < 4; ++k) {
      wheels[k].SetToDefault(phl::ShapeKind::Wheel);
      wheels[k].groupsMask[0] = 1;
      // Relative to the chassis: a car placed at y = 0.8 has its wheel centres at 0.6, which with
      // a radius of 0.35 leaves the wheels 0.25 above the ground at the start.
      wheels[k].localPose.t = {at[k][0], -0.2f, at[k][1]};
      wheels[k].wheel.radius = 0.35f;
      wheels[k].wheel.suspensionTravel = 0.3f;
      wheels[k].wheel.suspension = {35000, 4000, 0};
      wheels[k].wheel.longitudinal = {0, 0.2f, 1.0f, 0.8f, 0.7f, 1};
      wheels[k].wheel.lateral = {0, 0.3f, 1.0f, 1.0f, 0.8f, 1};
      wheels[k].wheel.inverseWheelMass = 0.05f;
      // Only the two wheels at z = -1.4 are driven.
      wheels[k].wheel.motorTorque = k >= 2 ? 300.0f : 0.0f;
      list[k + 1] = &wheels[k];
    }
    phl::BodyDesc body;
    body.mass = 1200;
    body.maxAngularVelocity = 50;
    // Four cars to a row, by integer division: car 6 stands at x = 12, z = 10.
    cars.push_back(Make(w, list, 5, phl::Pose::At((i % 4) * 6.0f, 0.8f, (i / 4) * 10.0f), &body));
    cars.back()->WakeUp(1000);
  }
  for (int f = 0; f < kFrames; ++f) w->Simulate(kFrame);
  // A reference into the world, so it must be used before Release. With one update per wheel in
  // each sub-step, 64 wheels over 1200 sub-steps would make 76 800.
  const phl::WorldStats& st = w->Stats();
  std::printf("wheels: 16 chassis x 4 wheel shapes, %d frames: %.2f us per wheel per sub-step (%lld wheel updates)\n",
              kFrames, st.wheelSeconds * 1e6 / double(st.wheelUpdates), st.wheelUpdates);
  w->Release();
}

}  // namespace

int main() {
  double plain = RunPlain();
  double layer = RunLayer();
  std::printf("boxes: %d boxes in %d stacks, %d x Simulate(1/60) at 120 Hz\n", kStacks * kLayers * kRowX * kRowZ,
              kStacks, kFrames);
  std::printf("  plain btDiscreteDynamicsWorld: %.3f ms per frame\n", plain * 1000 / kFrames);
  std::printf("  phl::World:                    %.3f ms per frame\n", layer * 1000 / kFrames);
  // Above 1 the layer is the slower of the two; 1.10 means 10 percent more time for the same
  // boxes.
  std::printf("  ratio %.3fx (goal at most 1.15x)\n", layer / plain);
  RunWheels();
  return 0;
}
