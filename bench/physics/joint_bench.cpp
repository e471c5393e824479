// Joint cost: 20 tractor chains (a tractor and four implements, mass ratios down to 1:50, coupled by
// ball joints) dragged over the ground for 600 x Simulate(1/60) at 120 Hz, through phl::World's own
// joint rows and through a plain btDiscreteDynamicsWorld with btGeneric6DofSpring2Constraint joints
// (linear axes locked, angular axes free) and equal bodies and solver settings: ms per frame,
// microseconds per joint per sub-step and the ratio (goal at most 1.3x).
#include "phl/joint.h"
#include "phl/phl.h"

#include <btBulletDynamicsCommon.h>

#include "plain_world.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Lays out the same chains of boxes twice, once for each engine, and pulls them with the same
// force for the same number of frames. Layout supplies the body centres and coupling points to
// both runs, which keeps the two scenes alike. Each run builds its world first, times only the
// loop that applies the forces and steps, and returns the seconds. The layer's run also hands back
// its sub-step count, which main needs for the cost per joint.
const int kChains = 20, kLinks = 5, kFrames = 600;
// A frame is exactly two steps long, well under the limit of 8 sub-steps given to both worlds.
const float kStep = 1.0f / 120, kFrame = 1.0f / 60;
// Indexed by link like kHalf, with the tractor first; each entry needs its partner there.
const float kMass[kLinks] = {5000, 2000, 800, 300, 100};
const float kHalf[kLinks][3] = {{1.5f, 1, 1}, {1.2f, 0.6f, 1.2f}, {1, 0.5f, 1}, {0.8f, 0.4f, 0.8f}, {0.5f, 0.3f, 0.5f}};
const float kPull = 30000;  // forward force on each tractor

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Body centres and the coupling points between link k-1 and link k (behind the previous link).
void Layout(int chain, float centre[kLinks][3], float pivot[kLinks][3]) {
  // Links trail towards negative x with a 0.6 gap and the coupling in its middle. The tractor sits
  // at 0 with half length 1.5, so the first coupling is at -1.8 and the next centre at -1.8 - 0.3
  // - 1.2 = -3.3. pivot[0] is never written, and callers must not read it.
  float x = 0;
  for (int k = 0; k < kLinks; ++k) {
    if (k > 0) {
      x -= kHalf[k - 1][0] + 0.3f;
      pivot[k][0] = x;
      pivot[k][1] = kHalf[k][1];
      pivot[k][2] = chain * 6.0f;
      x -= 0.3f + kHalf[k][0];
    }
    centre[k][0] = x;
    // The ground's top is at y = 0, so a centre at half the height rests the box on it.
    centre[k][1] = kHalf[k][1];
    centre[k][2] = chain * 6.0f;
  }
}

// Returns the seconds of the stepping loop and sets subSteps to the world's total.
double RunLayer(long long& subSteps) {
  phl::World* w = phl::World::Create();
  w->SetGravity({0, -9.81f, 0});
  w->SetTiming(kStep, 8);
  phl::ShapeDesc ground;
  ground.SetToDefault(phl::ShapeKind::Box);
  ground.boxDimensions = {500, 0.5f, 500};
  ground.groupsMask[0] = 1;
  const phl::ShapeDesc* gl[] = {&ground};
  phl::ActorDesc gd;
  gd.pose = phl::Pose::At(0, -0.5f, 0);
  gd.shapes = gl;
  gd.shapeCount = 1;
  w->CreateActor(gd);
  std::vector<phl::Actor*> tractors;
  for (int c = 0; c < kChains; ++c) {
    float centre[kLinks][3], pivot[kLinks][3];
    Layout(c, centre, pivot);
    phl::Actor* prev = nullptr;
    for (int k = 0; k < kLinks; ++k) {
      phl::ShapeDesc s;
      s.SetToDefault(phl::ShapeKind::Box);
      s.boxDimensions = {kHalf[k][0], kHalf[k][1], kHalf[k][2]};
      s.groupsMask[0] = 1;
      phl::BodyDesc b;
      b.mass = kMass[k];
      b.maxAngularVelocity = 100;
      const phl::ShapeDesc* sl[] = {&s};
      phl::ActorDesc ad;
      ad.pose = phl::Pose::At(centre[k][0], centre[k][1], centre[k][2]);
      ad.body = &b;
      ad.shapes = sl;
      ad.shapeCount = 1;
      phl::Actor* a = w->CreateActor(ad);
      // The first link has nothing ahead of it and is kept as the one to pull; each later link is
      // joined to the one before.
      if (prev) {
        phl::JointDesc j;
        j.actor[0] = prev;
        j.actor[1] = a;
        j.SetToDefault(phl::JointKind::Spherical);
        // Anchor and axis are in world coordinates, and both actors are already named in the
        // description and stand at their starting poses.
        j.SetGlobalAnchor({pivot[k][0], pivot[k][1], pivot[k][2]});
        j.SetGlobalAxis({1, 0, 0});
        w->CreateJoint(j);
      } else {
        tractors.push_back(a);
      }
      prev = a;
    }
  }
  auto t0 = std::chrono::steady_clock::now();
  for (int f = 0; f < kFrames; ++f) {
    for (phl::Actor* t : tractors) t->AddForce({kPull, 0, 0});
    w->Simulate(kFrame);
  }
  double s = Seconds(t0);
  // Read before Release, since the statistics belong to the world.
  subSteps = w->Stats().totalSubSteps;
  w->Release();
  return s;
}

double RunSpring2() {
  // Declared first so that it is destroyed last, after the joints, bodies and shapes it only
  // points to.
  PlainWorld plain;
  btDiscreteDynamicsWorld& world = plain.world;
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  std::vector<std::unique_ptr<btTypedConstraint>> joints;
  shapes.push_back(std::make_unique<btBoxShape>(btVector3(500, 0.5f, 500)));
  // Zero mass makes a static body in Bullet.
  bodies.push_back(std::make_unique<btRigidBody>(0, nullptr, shapes.back().get()));
  bodies.back()->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, -0.5f, 0)));
  // Bullet multiplies the two friction values of a pair, so 0.7071 on both sides gives 0.5.
  bodies.back()->setFriction(0.70710678f);
  world.addRigidBody(bodies.back().get());
  std::vector<btRigidBody*> tractors;
  for (int c = 0; c < kChains; ++c) {
    float centre[kLinks][3], pivot[kLinks][3];
    Layout(c, centre, pivot);
    btRigidBody* prev = nullptr;
    for (int k = 0; k < kLinks; ++k) {
      shapes.push_back(std::make_unique<btBoxShape>(btVector3(kHalf[k][0], kHalf[k][1], kHalf[k][2])));
      btVector3 inertia;
      // Bullet does not derive the inertia from the mass by itself; left at zero, the body could
      // not be turned.
      shapes.back()->calculateLocalInertia(kMass[k], inertia);
      btRigidBody::btRigidBodyConstructionInfo info(kMass[k], nullptr, shapes.back().get(), inertia);
      info.m_startWorldTransform.setIdentity();
      info.m_startWorldTransform.setOrigin(btVector3(centre[k][0], centre[k][1], centre[k][2]));
      info.m_friction = 0.70710678f;
      bodies.push_back(std::make_unique<btRigidBody>(info));
      btRigidBody* b = bodies.back().get();
      world.addRigidBody(b);
      if (prev) {
        btVector3 p(pivot[k][0], pivot[k][1], pivot[k][2]);
        // The joint wants the coupling point in each body's own frame. For the first coupling,
        // (-1.8, 0.6, 0) becomes (-1.8, -0.4, 0) on the tractor and (1.5, 0, 0) on the implement.
        btTransform fa(btQuaternion::getIdentity(), prev->getWorldTransform().invXform(p));
        btTransform fb(btQuaternion::getIdentity(), b->getWorldTransform().invXform(p));
        auto j = std::make_unique<btGeneric6DofSpring2Constraint>(*prev, *b, fa, fb);
        // Equal limits lock an axis; three locked linear axes with free angles act as a ball
        // joint.
        j->setLinearLowerLimit(btVector3(0, 0, 0));
        j->setLinearUpperLimit(btVector3(0, 0, 0));
        j->setAngularLowerLimit(btVector3(1, 1, 1));  // lower above upper: free
        j->setAngularUpperLimit(btVector3(-1, -1, -1));
        // The flag turns off collisions between the two joined bodies.
        world.addConstraint(j.get(), true);
        joints.push_back(std::move(j));
      } else {
        tractors.push_back(b);
      }
      prev = b;
    }
  }
  auto t0 = std::chrono::steady_clock::now();
  for (int f = 0; f < kFrames; ++f) {
    for (btRigidBody* t : tractors) {
      // A force does not wake a sleeping Bullet body, so the tractor is activated first.
      t->activate();
      // Bullet clears forces at the end of stepSimulation, so this is repeated each frame and acts
      // in both of its sub-steps.
      t->applyCentralForce(btVector3(kPull, 0, 0));
    }
    world.stepSimulation(kFrame, 8, kStep);
  }
  double s = Seconds(t0);
  // The world does not own these objects; joints are taken out before the bodies they refer to,
  // and all of it before the vectors free them.
  for (auto& j : joints) world.removeConstraint(j.get());
  for (auto& b : bodies) world.removeRigidBody(b.get());
  return s;
}

}  // namespace

int main() {
  const int joints = kChains * (kLinks - 1);
  long long subSteps = 0;
  double layer = RunLayer(subSteps);
  double spring2 = RunSpring2();
  std::printf("joints: %d tractor chains of %d bodies (%d ball joints), %d x Simulate(1/60) at 120 Hz\n", kChains,
              kLinks, joints, kFrames);
  std::printf("  btGeneric6DofSpring2Constraint: %.3f ms per frame\n", spring2 * 1000 / kFrames);
  // 80 joints over 1200 sub-steps would be 96 000 joint steps, so 0.96 s would print as 10 us. The
  // whole simulation time is divided, contacts included.
  std::printf("  phl joint rows:                 %.3f ms per frame, %.2f us per joint per sub-step\n",
              layer * 1000 / kFrames, subSteps > 0 ? layer * 1e6 / (double(joints) * double(subSteps)) : 0.0);
  std::printf("  ratio %.3fx (goal at most 1.3x)\n", layer / spring2);
  return 0;
}
