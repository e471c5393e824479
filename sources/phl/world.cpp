// The world: Bullet objects, the sub-step loop, filtering, the pre-solve pass and events.
#include "phl/internal.h"

#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>

#include <algorithm>
#include <chrono>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace phl {

// Wraps a Bullet world in fixed sub-steps with its own filtering, contact changes and events.
// Simulate turns elapsed time into whole sub-steps; SubStep applies forces, runs the wheels, steps
// Bullet and compares contacts, overlaps and sleep states with the previous sub-step to buffer
// events, which Deliver hands to the sink at the end. Filtering runs from whole objects down to
// shape pairs, and the setters of pair and group collision flags raise collisionVersion so that
// skipped sleeping pairs are searched again. PreSolve leaves treatments keyed by contact point,
// which Solver then applies to its rows.
btTransform ToBt(const Pose& p) {
  btMatrix3x3 m(p.r[0][0], p.r[1][0], p.r[2][0], p.r[0][1], p.r[1][1], p.r[2][1], p.r[0][2], p.r[1][2], p.r[2][2]);
  return btTransform(m, ToBt(p.t));
}

// The inverse of ToBt: r[i] holds axis i, which is column i of Bullet's matrix, hence the swapped
// indices.
Pose FromBt(const btTransform& t) {
  Pose p;
  const btMatrix3x3& m = t.getBasis();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) p.r[i][j] = float(m[j][i]);
  p.t = FromBt(t.getOrigin());
  return p;
}

// Compares exactly, without a tolerance, so the slightest move counts as a change for Unchanged.
bool SamePose(const btTransform& a, const btTransform& b) {
  for (int i = 0; i < 3; ++i)
    if (a.getBasis()[i] != b.getBasis()[i]) return false;
  return a.getOrigin() == b.getOrigin();
}

// Everything is reset first and the kind written after it, or the reset would wipe the kind. A
// kind without a case keeps the plain ShapeDesc values.
void ShapeDesc::SetToDefault(ShapeKind k) {
  *this = ShapeDesc();
  kind = uint32_t(k);
  switch (k) {
    case ShapeKind::Box:
      boxDimensions = {1, 1, 1};
      break;
    case ShapeKind::Sphere:
      sphereRadius = 1;
      break;
    case ShapeKind::Capsule:
      capsule.radius = 1;
      capsule.height = 1;
      break;
    case ShapeKind::Wheel:
      wheel.radius = 1;
      wheel.suspensionTravel = 1;
      wheel.suspension = Spring();
      wheel.longitudinal = TireFn();
      wheel.lateral = TireFn();
      wheel.inverseWheelMass = 1;
      wheel.wheelFlags = 0;
      wheel.motorTorque = wheel.brakeTorque = wheel.steerAngle = 0;
      wheel.contactModify = 0;
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Filtering

namespace {

void NearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info);

// Carries the world pointer, because Bullet's near callback is a plain function that gets nothing
// but the dispatcher. The callback's downcast holds because it is installed here, in this type's
// constructor.
struct Dispatcher : btCollisionDispatcher {
  Dispatcher(WorldImpl* w, btCollisionConfiguration* c) : btCollisionDispatcher(c), world(w) {
    setNearCallback(NearCallback);
  }
  WorldImpl* world;
};

// Empties the contacts a pair found earlier but keeps its algorithm. Without this, a pair filtered
// out while touching would go on being solved and reported.
void ClearPair(btBroadphasePair& pair) {
  if (!pair.m_algorithm) return;
  btManifoldArray manifolds;
  pair.m_algorithm->getAllContactManifolds(manifolds);
  for (int i = 0; i < manifolds.size(); ++i) manifolds[i]->clearManifold();
}

void NearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info) {
  auto* o0 = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject);
  auto* o1 = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject);
  if (!dispatcher.needsCollision(o0, o1)) return;  // both asleep: Bullet would skip the pair too
  // A pair without an algorithm has never been searched, so it must go on; the test comes first so
  // that Unchanged isn't even asked about it.
  if (pair.m_algorithm && static_cast<Dispatcher&>(dispatcher).world->Unchanged(o0, o1)) return;
  if (!static_cast<Dispatcher&>(dispatcher).world->ObjectsMayCollide(o0, o1)) {
    ClearPair(pair);
    return;
  }
  btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
}

// Bullet calls this with two child shapes and no world, so the world is found through the first
// shape's actor. Shapes that carry no ShapeImpl, or whose first has no actor, are let through.
bool ChildPairCallback(const btCollisionShape* a, const btCollisionShape* b) {
  auto* sa = static_cast<ShapeImpl*>(a->getUserPointer());
  auto* sb = static_cast<ShapeImpl*>(b->getUserPointer());
  if (!sa || !sb || !sa->actor) return true;
  return sa->actor->world->ShapesMayCollide(sa, sb);
}

// A manifold point's child index on a side: compounds report their child, single shapes -1.
int PointIndex(const btManifoldPoint& p, int side) { return side == 0 ? p.m_index0 : p.m_index1; }

}  // namespace

// The user index tells what the user pointer is: an ActorImpl for actor objects, a ShapeImpl for
// triggers. Read it before casting.
ActorImpl* WorldImpl::ActorOf(const btCollisionObject* o) {
  if (!o) return nullptr;
  if (o->getUserIndex() == OBJ_ACTOR) return static_cast<ActorImpl*>(o->getUserPointer());
  if (o->getUserIndex() == OBJ_TRIGGER) return static_cast<ShapeImpl*>(o->getUserPointer())->actor;
  return nullptr;
}

ShapeImpl* WorldImpl::ShapeOf(const btCollisionObject* o, int index) {
  if (!o) return nullptr;
  if (o->getUserIndex() == OBJ_TRIGGER) return static_cast<ShapeImpl*>(o->getUserPointer());
  if (o->getUserIndex() != OBJ_ACTOR) return nullptr;
  auto* a = static_cast<ActorImpl*>(o->getUserPointer());
  const btCollisionShape* root = o->getCollisionShape();
  // In a compound the child index picks the shape, and an index outside the list gives null. A
  // single root shape ignores the index, so the -1 reported for it does no harm.
  if (root && root->isCompound()) {
    auto* c = static_cast<const btCompoundShape*>(root);
    if (index < 0 || index >= c->getNumChildShapes()) return nullptr;
    return static_cast<ShapeImpl*>(c->getChildShape(index)->getUserPointer());
  }
  return root ? static_cast<ShapeImpl*>(root->getUserPointer()) : nullptr;
  (void)a;
}

// A pair of a static object and a sleeping body whose contacts were found before: when neither the
// body's pose nor anything the contacts depend on (shapes, their poses, the filters) has changed
// since, the search would find them again, so it is left out. The farm's many sleeping bodies on
// its terrain are most of a step's collision work otherwise.
bool WorldImpl::Unchanged(const btCollisionObject* o0, const btCollisionObject* o1) {
  // The side that isn't static. Two bodies that can both move give null, and their pair is
  // searched as usual.
  const btCollisionObject* body = o0->isStaticObject() ? o1 : o1->isStaticObject() ? o0 : nullptr;
  if (!body || body->isActive() || body->getUserIndex() != OBJ_ACTOR) return false;
  ActorImpl* a = static_cast<ActorImpl*>(body->getUserPointer());
  // The first pair of a body records the pose, so without this test its second pair would look
  // unchanged in the same sub-step and be skipped. With a body resting on two statics, both pairs
  // are searched in sub-step 100 and both can be skipped from 101 on.
  if (a->searchedVersion == collisionVersion && a->searchedStep == stats.totalSubSteps + subStepIndex)
    return false;  // searched in this sub-step already: the other pairs of the body are searched too
  if (a->searchedVersion == collisionVersion && SamePose(a->searchedPose, body->getWorldTransform())) return true;
  a->searchedVersion = collisionVersion;
  a->searchedPose = body->getWorldTransform();
  // The total grows after the loop in Simulate, so total plus index names one sub-step: with a
  // total of 100 and three sub-steps it gives 100, 101 and 102, and the next call starts at 103.
  a->searchedStep = stats.totalSubSteps + subStepIndex;
  return false;
}

// Asked in the near callback and again in PreSolve. A true result for a compound isn't final,
// since its children are still checked one by one.
bool WorldImpl::ObjectsMayCollide(const btCollisionObject* o0, const btCollisionObject* o1) const {
  ActorImpl* a = ActorOf(o0);
  ActorImpl* b = ActorOf(o1);
  if (!a || !b) return true;  // not ours
  if (a == b || a->released || b->released) return false;
  bool t0 = o0->getUserIndex() == OBJ_TRIGGER, t1 = o1->getUserIndex() == OBJ_TRIGGER;
  if (t0 && t1) return false;
  // One side at least must be Simulated, and that goes for triggers too: a trigger doesn't notice
  // an actor if neither of the two is.
  if (!a->Simulated() && !b->Simulated()) return false;
  if ((a->actorFlags | b->actorFlags) & AF_DISABLE_COLLISION) return false;
  auto it = actorPairFlags.find(MakeKey(a->id, b->id));
  if (it != actorPairFlags.end() && (it->second & CP_IGNORE_PAIR)) return false;
  // Objects of one shape are filtered here; compound children by the child callbacks.
  const btCollisionShape* r0 = o0->getCollisionShape();
  const btCollisionShape* r1 = o1->getCollisionShape();
  if (!r0->isCompound() && !r1->isCompound()) {
    auto* s0 = static_cast<ShapeImpl*>(r0->getUserPointer());
    auto* s1 = static_cast<ShapeImpl*>(r1->getUserPointer());
    if (s0 && s1 && !ShapesMayCollide(s0, s1)) return false;
  }
  return true;
}

// Symmetric in its tests on flags, triggers and masks; for the group table it reads just one row
// and relies on the setter writing both.
bool WorldImpl::ShapesMayCollide(const ShapeImpl* a, const ShapeImpl* b) const {
  if ((a->desc.shapeFlags | b->desc.shapeFlags) & SF_DISABLE_COLLISION) return false;
  if (a->IsTrigger() && b->IsTrigger()) return false;
  // The table has 32 bits per row. A group of 32 or more skips it and is decided by the other
  // tests, and the range checks also keep the shift valid.
  if (a->desc.group < 32 && b->desc.group < 32 && !(groupCollision[a->desc.group] & (1u << b->desc.group)))
    return false;
  // The masks need a common bit, so a shape with mask 0 meets nothing.
  if ((a->desc.groupsMask[0] & b->desc.groupsMask[0]) == 0) return false;
  if (!shapePairFlags.empty()) {
    auto it = shapePairFlags.find(MakeKey(a->id, b->id));
    if (it != shapePairFlags.end() && (it->second & CP_IGNORE_PAIR)) return false;
  }
  return true;
}

// An index that is out of range or whose material was released falls back to material 0, which the
// constructor creates and ReleaseMaterial refuses to free.
const MaterialDesc& WorldImpl::MaterialOf(uint16_t index) const {
  if (index < materials.size() && materials[index]) return materials[index]->desc_;
  return materials[0]->desc_;
}

// Joins what both actors, their pair and their groups ask for. The ignore bit is taken out at the
// end because it is a filter setting, not an event.
uint32_t WorldImpl::PairReportFlags(ActorImpl* a, ActorImpl* b) const {
  uint32_t f = a->reportFlags | b->reportFlags;
  if (!actorPairFlags.empty()) {
    auto it = actorPairFlags.find(MakeKey(a->id, b->id));
    if (it != actorPairFlags.end()) f |= it->second;
  }
  if (!groupPairFlags.empty()) {
    uint16_t g0 = std::min(a->group, b->group), g1 = std::max(a->group, b->group);
    // The smaller group goes in the high half, as in SetActorGroupPairFlags, so the order of the
    // actors doesn't matter: groups 5 and 2 give 2 << 16 | 5 = 131077.
    auto it = groupPairFlags.find(uint32_t(g0) << 16 | g1);
    if (it != groupPairFlags.end()) f |= it->second;
  }
  return f & ~CP_IGNORE_PAIR;
}

// Sets zero[i] for the side that must not be moved by the contact, and returns whether there is
// one. A factor counts just when it is exactly 0; other values act like 1.
bool WorldImpl::Dominance(ActorImpl* a, ActorImpl* b, bool zero[2]) const {
  if (!anyDominance || !a->Simulated() || !b->Simulated()) return false;
  if (a->dominanceGroup >= 32 || b->dominanceGroup >= 32) return false;
  const float* d = dominance[a->dominanceGroup][b->dominanceGroup];
  zero[0] = d[0] == 0.0f;
  zero[1] = d[1] == 0.0f;
  // If both sides were immovable nothing could separate them, so the pair is solved normally.
  if (zero[0] && zero[1]) zero[0] = zero[1] = false;
  return zero[0] || zero[1];
}

// ---------------------------------------------------------------------------------------------
// Pre-solve pass: filter, material combine, contact-modify hook, dominance.

namespace {

// For 0.2 and 0.8: mode 1 gives 0.2, mode 2 gives 0.16, mode 3 gives 0.8 and any other mode the
// average, 0.5.
float Combine(uint32_t mode, float a, float b) {
  switch (mode) {
    case 1: return std::min(a, b);
    case 2: return a * b;
    case 3: return std::max(a, b);
    default: return 0.5f * (a + b);
  }
}

Quat IdentityQuat() { return Quat(); }

}  // namespace

// Goes over the contacts that are about to be solved and writes friction and restitution into the
// points themselves. What a point can't hold, impulse limits and dominance, goes into treatments
// for Solver::convertContacts.
void WorldImpl::PreSolve() {
  // The keys are addresses of manifold points, which Bullet reuses, so entries must not outlive
  // the sub-step.
  treatments.clear();
  int n = dispatcher->getNumManifolds();
  for (int m = 0; m < n; ++m) {
    btPersistentManifold* man = dispatcher->getManifoldByIndexInternal(m);
    const btCollisionObject* o[2] = {man->getBody0(), man->getBody1()};
    if (o[0]->getUserIndex() == OBJ_TRIGGER || o[1]->getUserIndex() == OBJ_TRIGGER) continue;
    ActorImpl* a[2] = {ActorOf(o[0]), ActorOf(o[1])};
    if (!a[0] || !a[1] || man->getNumContacts() == 0) continue;
    if (!o[0]->isActive() && !o[1]->isActive()) continue;  // a sleeping pair is not solved
    // Manifolds live on between sub-steps, so contacts found under older filter settings are
    // weeded out here.
    if (!ObjectsMayCollide(o[0], o[1])) {
      man->clearManifold();
      continue;
    }
    bool modify = ((a[0]->actorFlags | a[1]->actorFlags) & AF_CONTACT_MODIFICATION) && contactHook;
    bool zero[2] = {false, false};
    bool dom = Dominance(a[0], a[1], zero);
    // Runs backwards because removing a point moves the last one into its slot; that one has
    // already been visited.
    for (int i = man->getNumContacts() - 1; i >= 0; --i) {
      btManifoldPoint& p = man->getContactPoint(i);
      ShapeImpl* s[2] = {ShapeOf(o[0], PointIndex(p, 0)), ShapeOf(o[1], PointIndex(p, 1))};
      if (!s[0] || !s[1] || !ShapesMayCollide(s[0], s[1])) {
        man->removeContactPoint(i);
        continue;
      }
      const MaterialDesc& m0 = MaterialOf(s[0]->desc.material);
      const MaterialDesc& m1 = MaterialOf(s[1]->desc.material);
      btVector3 pos = p.getPositionWorldOnB();
      btVector3 rel = a[0]->PointVelocity(pos) - a[1]->PointVelocity(pos);
      btVector3 nrm = p.m_normalWorldOnB;
      // Sliding speed is the relative velocity without its part along the normal: (3, -4, 0) on a
      // floor with normal (0, 1, 0) slides at 3.
      float tangential = float((rel - nrm * rel.dot(nrm)).length());
      // The higher mode number wins, so average (0) against product (2) combines as a product.
      uint32_t fmode = std::max(m0.frictionCombineMode, m1.frictionCombineMode);
      uint32_t rmode = std::max(m0.restitutionCombineMode, m1.restitutionCombineMode);
      // Bullet takes one friction value per point, so static or dynamic friction is picked here by
      // how fast the surfaces slide.
      bool still = tangential < kStaticFrictionSpeed;
      float f0 = still ? m0.staticFriction : m0.dynamicFriction;
      float f1 = still ? m1.staticFriction : m1.dynamicFriction;
      float restitution = Combine(rmode, m0.restitution, m1.restitution);
      PointTreatment t;
      if (modify) {
        ContactModifyData d;
        d.minImpulse = 0;
        d.maxImpulse = FLT_MAX;
        // The distance written as a vector along the normal; it points against the normal when the
        // shapes overlap.
        d.error = FromBt(nrm * p.getDistance());
        d.target = Vec3();
        d.localPos0 = FromBt(a[0]->ActorPose().inverse() * p.getPositionWorldOnA());
        d.localPos1 = FromBt(a[1]->ActorPose().inverse() * pos);
        d.localRot0 = d.localRot1 = IdentityQuat();
        d.staticFriction0 = m0.staticFriction;
        d.staticFriction1 = m1.staticFriction;
        d.dynamicFriction0 = m0.dynamicFriction;
        d.dynamicFriction1 = m1.dynamicFriction;
        d.restitution = restitution;
        uint32_t change = 0;
        // The hook says through the change bits which fields it altered, and an altered field
        // without its bit is ignored. Returning false drops this point; the others of the manifold
        // stay.
        if (!contactHook(change, &s[0]->pub, &s[1]->pub, ~0u, ~0u, d)) {
          man->removeContactPoint(i);
          continue;
        }
        // One friction bit is enough to take both sides from d; a value the hook didn't touch
        // still holds the material's own friction.
        if (change & (CM_STATIC_FRICTION0 | CM_STATIC_FRICTION1 | CM_DYNAMIC_FRICTION0 | CM_DYNAMIC_FRICTION1)) {
          f0 = still ? d.staticFriction0 : d.dynamicFriction0;
          f1 = still ? d.staticFriction1 : d.dynamicFriction1;
        }
        if (change & CM_RESTITUTION) restitution = d.restitution;
        // Back from vector to distance: just the part of the error along the normal is used.
        if (change & CM_ERROR) p.setDistance(ToBt(d.error).dot(nrm));
        if (change & (CM_MIN_IMPULSE | CM_MAX_IMPULSE)) {
          t.limits = true;
          // A limit whose bit isn't set gets the ordinary contact range, from 0 upwards without a
          // cap.
          t.minImpulse = (change & CM_MIN_IMPULSE) ? d.minImpulse : 0.0f;
          t.maxImpulse = (change & CM_MAX_IMPULSE) ? d.maxImpulse : FLT_MAX;
        }
      }
      p.m_combinedFriction = Combine(fmode, f0, f1);
      p.m_combinedRestitution = restitution;
      if (dom) {
        t.zero[0] = zero[0];
        t.zero[1] = zero[1];
      }
      // Ordinary points get no entry, so convertContacts can stop early when the map is empty.
      if (t.limits || dom) treatments[&p] = t;
    }
  }
}

void Solver::convertContacts(btPersistentManifold** m, int n, const btContactSolverInfo& info) {
  capped_.clear();
  // Bullet builds the solver rows and applies their warm start here; the changes below need those
  // rows to exist.
  btSequentialImpulseConstraintSolver::convertContacts(m, n, info);
  if (w_->treatments.empty()) return;
  for (int i = 0; i < m_tmpSolverContactConstraintPool.size(); ++i) {
    btSolverConstraint& row = m_tmpSolverContactConstraintPool[i];
    auto it = w_->treatments.find(static_cast<const btManifoldPoint*>(row.m_originalContactPoint));
    if (it == w_->treatments.end()) continue;
    const PointTreatment& t = it->second;
    if (t.limits) {
      // The caps hold for the positional push too: no split impulse beyond them.
      row.m_lowerLimit = t.minImpulse;
      row.m_upperLimit = t.maxImpulse;
      row.m_rhsPenetration = 0;
      // Remembers rows by their index in the contact pool, for the projection after each sweep.
      capped_.push_back(i);
    }
    for (int side = 0; side < 2; ++side)
      if (t.zero[side]) ZeroSide(row, side, true);
  }
  for (int i = 0; i < m_tmpSolverContactFrictionConstraintPool.size(); ++i) {
    btSolverConstraint& row = m_tmpSolverContactFrictionConstraintPool[i];
    // A friction row names its contact row by index, and through that row its manifold point is
    // found.
    if (row.m_frictionIndex < 0 || row.m_frictionIndex >= m_tmpSolverContactConstraintPool.size()) continue;
    const btSolverConstraint& contact = m_tmpSolverContactConstraintPool[row.m_frictionIndex];
    auto it = w_->treatments.find(static_cast<const btManifoldPoint*>(contact.m_originalContactPoint));
    if (it == w_->treatments.end()) continue;
    // Friction must lose the same side as the contact, or the dominant body would still be dragged
    // along sideways.
    for (int side = 0; side < 2; ++side)
      if (it->second.zero[side]) ZeroSide(row, side, false);
  }
}

// Contact rows are solved against their lower limit only; rows with a maximum impulse are
// projected back onto it after every sweep.
btScalar Solver::solveSingleIteration(int iteration, btCollisionObject** bodies, int numBodies,
                                      btPersistentManifold** manifolds, int numManifolds,
                                      btTypedConstraint** constraints, int numConstraints,
                                      const btContactSolverInfo& info, btIDebugDraw* debug) {
  btScalar r = btSequentialImpulseConstraintSolver::solveSingleIteration(
      iteration, bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info, debug);
  for (int i : capped_) {
    btSolverConstraint& row = m_tmpSolverContactConstraintPool[i];
    // With 120 applied and a maximum of 100, the excess of 20 is taken back from both bodies and
    // the row is set to 100, so the next sweep starts from the capped value.
    btScalar excess = btScalar(row.m_appliedImpulse) - row.m_upperLimit;
    if (excess <= 0) continue;
    btSolverBody& a = m_tmpSolverBodyPool[row.m_solverBodyIdA];
    btSolverBody& b = m_tmpSolverBodyPool[row.m_solverBodyIdB];
    a.internalApplyImpulse(row.m_contactNormal1 * a.internalGetInvMass(), row.m_angularComponentA, -excess);
    b.internalApplyImpulse(row.m_contactNormal2 * b.internalGetInvMass(), row.m_angularComponentB, -excess);
    row.m_appliedImpulse = row.m_upperLimit;
  }
  return r;
}

// Removes one side's Jacobian from a row, so that body acts as kinematic in this contact only.
void Solver::ZeroSide(btSolverConstraint& row, int side, bool contactRow) {
  btSolverBody& a = m_tmpSolverBodyPool[row.m_solverBodyIdA];
  btSolverBody& b = m_tmpSolverBodyPool[row.m_solverBodyIdB];
  btSolverBody& s = side == 0 ? a : b;
  // A solver body without a rigid body behind it can't be moved, so there is nothing to remove.
  if (!s.m_originalBody) return;
  btVector3& normal = side == 0 ? row.m_contactNormal1 : row.m_contactNormal2;
  btVector3& cross = side == 0 ? row.m_relpos1CrossNormal : row.m_relpos2CrossNormal;
  btVector3& angular = side == 0 ? row.m_angularComponentA : row.m_angularComponentB;
  // Take back the warm-start impulse this side received.
  btVector3 linear = contactRow ? normal * s.internalGetInvMass() : normal * s.m_originalBody->getInvMass();
  s.internalApplyImpulse(linear, angular, -btScalar(row.m_appliedImpulse));
  // One side's share of the row's denominator: inverse mass plus the angular term, or 0 for a body
  // that doesn't move.
  auto denom = [](btSolverBody& body, const btVector3& ang, const btVector3& cr) -> btScalar {
    return body.m_originalBody ? body.m_originalBody->getInvMass() + ang.dot(cr) : btScalar(0);
  };
  btScalar d0 = denom(a, row.m_angularComponentA, row.m_relpos1CrossNormal);
  btScalar d1 = denom(b, row.m_angularComponentB, row.m_relpos2CrossNormal);
  btScalar rest = side == 0 ? d1 : d0;
  // If the remaining side can't move either, the row can't be rescaled, as that would divide by
  // zero.
  if (rest <= SIMD_EPSILON || row.m_jacDiagABInv == 0) return;
  btScalar jac = 1 / rest;
  // The right-hand sides and cfm already contain the old inverse diagonal, so they are scaled to
  // the new one. With shares 0.5 and 1.5 the old inverse is 0.5; dropping the 1.5 side gives 1 /
  // 0.5 = 2, a ratio of 4.
  btScalar ratio = jac / row.m_jacDiagABInv;
  row.m_rhs *= ratio;
  row.m_rhsPenetration *= ratio;
  row.m_cfm *= ratio;
  row.m_jacDiagABInv = jac;
  // These are references into the row, so they are zeroed last, after the impulse and the
  // denominators have used them.
  normal.setZero();
  cross.setZero();
  angular.setZero();
}

// ---------------------------------------------------------------------------------------------
// World

WorldImpl::WorldImpl() {
  // All groups collide with each other until SetGroupCollisionFlag clears a bit, and factors of 1
  // mean no dominance.
  for (auto& g : groupCollision) g = ~0u;
  for (auto& r : dominance)
    for (auto& d : r) d[0] = d[1] = 1.0f;
  config = std::make_unique<btDefaultCollisionConfiguration>();
  dispatcher = std::make_unique<Dispatcher>(this, config.get());
  RegisterMeshAlgorithms(dispatcher.get());
  broadphase = std::make_unique<btDbvtBroadphase>();
  solver = std::make_unique<Solver>(this);
  dyn = std::make_unique<DynWorld>(this, dispatcher.get(), broadphase.get(), solver.get(), config.get());
  dyn->setGravity(gravity);
  // Bullet then refreshes the bounds of active objects only, which saves work for resting ones;
  // moving an inactive object needs its own bounds update.
  dyn->setForceUpdateAllAabbs(false);
  btContactSolverInfo& si = dyn->getSolverInfo();
  si.m_linearSlop = 0.01f;
  // Gives two friction rows per contact; CollectContacts adds up the impulses of both directions.
  si.m_solverMode |= SOLVER_USE_2_FRICTION_DIRECTIONS;
  // Just a starting value, as SubStep sets the iteration count again before it steps.
  si.m_numIterations = 8;
  // These callbacks and the deactivation time are Bullet globals, shared by all worlds in the
  // process. That works because ChildPairCallback finds its world through the shapes.
  gCompoundChildShapePairCallback = ChildPairCallback;
  gCompoundCompoundChildShapePairCallback = ChildPairCallback;
  gDeactivationTime = kDeactivationTime;
  // Material 0 is the fallback of MaterialOf and has to be the first entry.
  auto m0 = std::make_unique<Material>();
  m0->desc_.staticFriction = 0.5f;
  m0->desc_.dynamicFriction = 0.5f;
  materials.push_back(std::move(m0));
}

WorldImpl::~WorldImpl() {
  // Joints refer to bodies, so they go before the actors.
  ReleaseJoints();
  for (ActorImpl* a : actors) {
    a->RemoveFromWorld();
    delete a;
  }
  actors.clear();
  statics.clear();
  // The Bullet world holds raw pointers to the dispatcher, broadphase, solver and config, so it is
  // destroyed while they still exist.
  dyn.reset();
}

// Text beyond 511 characters is cut off, and without a log sink the message is dropped before any
// formatting.
void WorldImpl::Message(int level, const char* fmt, ...) {
  if (!log) return;
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  log->Message(level, text);
}

World* World::Create(LogSink* log) {
  World* w = new World();
  w->impl_ = new WorldImpl();
  w->impl_->pub = w;
  w->impl_->log = log;
  w->impl_->batch.world_ = w;
  return w;
}

void World::Release() {
  delete impl_;
  delete this;
}

void World::SetGravity(Vec3 g) {
  impl_->gravity = ToBt(g);
  impl_->dyn->setGravity(impl_->gravity);
  // Bullet's own setGravity passes over sleeping bodies, so the new value is also stored in each
  // body here. SubStep applies gravity from the world's member.
  for (ActorImpl* a : impl_->actors)
    if (a->hasBody && !(a->bd.flags & BF_DISABLE_GRAVITY)) a->body()->setGravity(impl_->gravity);
}
Vec3 World::GetGravity() const { return FromBt(impl_->gravity); }

void World::SetTiming(float step, int maxIter) {
  // Written as a negation so that NaN is refused as well as zero and negative steps.
  if (!(step > 0)) {
    impl_->Message(90, "SetTiming: step %g refused", double(step));
    return;
  }
  impl_->step = step;
  impl_->maxIter = std::max(1, maxIter);
  // Time left over from the old step length is dropped.
  impl_->accumulator = 0;
}
void World::GetTiming(float& step, int& maxIter) const {
  step = impl_->step;
  maxIter = impl_->maxIter;
}
const WorldStats& World::Stats() const { return impl_->stats; }
void World::SetEventSink(EventSink* s) { impl_->sink = s; }
void World::SetContactModifyHook(ContactModifyFn f) { impl_->contactHook = f; }
void World::SetWheelContactHook(WheelContactFn f) { impl_->wheelHook = f; }

Material* World::CreateMaterial(const MaterialDesc& d) {
  auto& mats = impl_->materials;
  // Takes the lowest free index from 1 up, since 0 is the fallback: with 0, 1 and 3 in use the new
  // material gets 2. An index freed by ReleaseMaterial is therefore given out again, and shapes
  // that still carry it take on the new material.
  size_t index = 1;
  while (index < mats.size() && mats[index]) ++index;
  if (index > 0xffff) {
    impl_->Message(90, "CreateMaterial: no free material index");
    return nullptr;
  }
  auto m = std::make_unique<Material>();
  m->index_ = uint16_t(index);
  m->desc_ = d;
  if (index == mats.size()) mats.push_back(nullptr);
  mats[index] = std::move(m);
  return mats[index].get();
}
Material* World::GetMaterial(uint16_t index) const {
  return index < impl_->materials.size() ? impl_->materials[index].get() : nullptr;
}
// Released materials leave empty slots, so the search runs from the end to the last one in use.
uint16_t World::GetHighestMaterialIndex() const {
  for (size_t i = impl_->materials.size(); i-- > 0;)
    if (impl_->materials[i]) return uint16_t(i);
  return 0;
}
void World::ReleaseMaterial(Material* m) {
  if (!m || m->index_ == 0 || m->index_ >= impl_->materials.size()) return;
  // The slot stays, empty, so the indices of the other materials don't shift.
  impl_->materials[m->index_].reset();
}

void World::SetActorPairFlags(Actor* a, Actor* b, uint32_t f) {
  // Replaces the pair's earlier flags rather than adding to them; 0 clears them but leaves an
  // entry.
  impl_->actorPairFlags[MakeKey(a->Id(), b->Id())] = f;
  // Makes Unchanged fail for sleeping bodies, so that the new filter takes effect on pairs that
  // are being skipped.
  ++impl_->collisionVersion;
}
uint32_t World::GetActorPairFlags(Actor* a, Actor* b) const {
  auto it = impl_->actorPairFlags.find(MakeKey(a->Id(), b->Id()));
  return it == impl_->actorPairFlags.end() ? 0 : it->second;
}
void World::SetShapePairFlags(Shape* a, Shape* b, uint32_t f) {
  impl_->shapePairFlags[MakeKey(a->Id(), b->Id())] = f;
  ++impl_->collisionVersion;
}
uint32_t World::GetShapePairFlags(Shape* a, Shape* b) const {
  auto it = impl_->shapePairFlags.find(MakeKey(a->Id(), b->Id()));
  return it == impl_->shapePairFlags.end() ? 0 : it->second;
}
void World::SetActorGroupPairFlags(uint16_t g0, uint16_t g1, uint32_t f) {
  // No new collisionVersion here: group pair flags feed PairReportFlags, not the collision
  // filters, so no contact depends on them.
  impl_->groupPairFlags[uint32_t(std::min(g0, g1)) << 16 | std::max(g0, g1)] = f;
}
uint32_t World::GetActorGroupPairFlags(uint16_t g0, uint16_t g1) const {
  auto it = impl_->groupPairFlags.find(uint32_t(std::min(g0, g1)) << 16 | std::max(g0, g1));
  return it == impl_->groupPairFlags.end() ? 0 : it->second;
}
void World::SetGroupCollisionFlag(uint16_t g0, uint16_t g1, bool on) {
  if (g0 >= 32 || g1 >= 32) {
    impl_->Message(90, "SetGroupCollisionFlag: group %u / %u out of range", g0, g1);
    return;
  }
  ++impl_->collisionVersion;
  if (on) {
    // Both rows are written because ShapesMayCollide looks at just one of them.
    impl_->groupCollision[g0] |= 1u << g1;
    impl_->groupCollision[g1] |= 1u << g0;
  } else {
    impl_->groupCollision[g0] &= ~(1u << g1);
    impl_->groupCollision[g1] &= ~(1u << g0);
  }
}
bool World::GetGroupCollisionFlag(uint16_t g0, uint16_t g1) const {
  return g0 < 32 && g1 < 32 && (impl_->groupCollision[g0] & (1u << g1));
}
void World::SetDominanceGroupPair(uint16_t g0, uint16_t g1, float d0, float d1) {
  if (g0 >= 32 || g1 >= 32 || g0 == g1) {
    impl_->Message(90, "SetDominanceGroupPair: pair %u / %u refused", g0, g1);
    return;
  }
  // Stored both ways with the factors swapped, so either order of the actors works: (1, 2, 0, 1)
  // gives {0, 1} for 1 against 2 and {1, 0} for 2 against 1.
  impl_->dominance[g0][g1][0] = d0;
  impl_->dominance[g0][g1][1] = d1;
  impl_->dominance[g1][g0][0] = d1;
  impl_->dominance[g1][g0][1] = d0;
  impl_->anyDominance = true;
}
void World::GetDominanceGroupPair(uint16_t g0, uint16_t g1, float& d0, float& d1) const {
  d0 = d1 = 1.0f;
  if (g0 < 32 && g1 < 32) {
    d0 = impl_->dominance[g0][g1][0];
    d1 = impl_->dominance[g0][g1][1];
  }
}

int World::GetActorCount() const { return int(impl_->actors.size()); }

// ---------------------------------------------------------------------------------------------
// Stepping

void World::Simulate(float dt) {
  WorldImpl& w = *impl_;
  w.stats.subSteps = 0;
  if (dt > 0) w.accumulator += dt;
  // The small addition makes up for rounding: three steps' worth that comes out as 2.9999999 still
  // counts as 3.
  double whole = std::floor(w.accumulator / w.step + 1e-6);
  // Held forces and kinematic targets are kept, and nothing is delivered.
  if (whole < 1) return;  // forces stay queued for the next sub-step
  // All whole steps are taken off, also those beyond maxIter, so a slow frame loses time instead
  // of piling it up. With step 0.02, dt 0.2 and maxIter 4, ten steps are taken off, four run, and
  // 0.12 s is dropped. The max guards against the small addition above leaving a negative rest.
  w.accumulator = std::max(0.0, w.accumulator - whole * w.step);
  int n = int(std::min<double>(whole, w.maxIter));
  w.subStepCount = n;
  btScalar nh = btScalar(n) * w.step;
  for (ActorImpl* a : w.actors) {
    if (a->Kinematic() && a->hasTarget) {
      btVector3 lin, ang;
      // One velocity for the whole call, chosen so that the body covers the way from moveFrom to
      // moveTo in n sub-steps; contacts then see a moving surface instead of a jump.
      btTransformUtil::calculateVelocity(a->moveFrom, a->moveTo, nh, lin, ang);
      a->body()->setLinearVelocity(lin);
      a->body()->setAngularVelocity(ang);
      // Keeps Bullet from putting the body to sleep on its way.
      a->body()->forceActivationState(DISABLE_DEACTIVATION);
    }
  }
  for (w.subStepIndex = 0; w.subStepIndex < n; ++w.subStepIndex) w.SubStep();
  w.stats.subSteps = n;
  // Added after the loop, since Unchanged numbers the sub-steps by total plus index.
  w.stats.totalSubSteps += n;
  w.dyn->clearForces();
  for (ActorImpl* a : w.actors) {
    // Forces last for all sub-steps of one call and are then spent.
    a->heldForce.setZero();
    a->heldTorque.setZero();
    a->smoothForce.setZero();
    a->smoothTorque.setZero();
    if (a->Kinematic() && a->hasTarget) {
      a->hasTarget = false;
      // Ends the move exactly on the target, then stops the body and gives it back its normal
      // sleep handling with a fresh timer.
      a->obj->setWorldTransform(a->moveTo);
      a->obj->setInterpolationWorldTransform(a->moveTo);
      a->body()->setLinearVelocity(btVector3(0, 0, 0));
      a->body()->setAngularVelocity(btVector3(0, 0, 0));
      a->body()->forceActivationState(ACTIVE_TAG);
      a->body()->setDeactivationTime(0);
      a->UpdateTriggers();
    }
  }
  // Comes last, so forces and targets that a callback sets aren't wiped by the clearing above but
  // wait for the next call.
  w.Deliver();
}

// Works in a fixed order: forces and wheels first, then Bullet's step, then joints and the spin
// limit, and events at the end, when the manifolds hold the impulses just applied.
void WorldImpl::SubStep() {
  const btScalar h = step;
  const btScalar nh = btScalar(subStepCount) * step;
  int iterations = 8;
  for (ActorImpl* a : actors) {
    if (!a->hasBody) continue;
    btRigidBody* b = a->body();
    if (a->wakeTimer > 0) {
      a->wakeTimer -= h;
      // When the wake time runs out, the body may doze again, unless it is kinematic with a target
      // and must stay awake until it arrives.
      if (a->wakeTimer <= 0 && b->getActivationState() == DISABLE_DEACTIVATION && !a->hasTarget) {
        b->forceActivationState(ACTIVE_TAG);
        b->setDeactivationTime(0);
      }
    }
    if (a->Kinematic()) {
      if (a->hasTarget) {
        btTransform t;
        // Integrated from moveFrom by the time elapsed, not from the last pose, so errors don't
        // add up. The last sub-step takes the target itself.
        btTransformUtil::integrateTransform(a->moveFrom, b->getLinearVelocity(), b->getAngularVelocity(),
                                            btScalar(subStepIndex + 1) * h, t);
        if (subStepIndex + 1 == subStepCount) t = a->moveTo;
        b->setWorldTransform(t);
        b->setInterpolationWorldTransform(t);
      }
      a->UpdateTriggers();
      continue;
    }
    a->UpdateTriggers();
    // A sleeping body gets no forces, wheels or damping.
    if (!b->isActive()) continue;
    // The totals are built anew in each sub-step, because gravity and the held force would
    // otherwise add up.
    b->clearForces();
    if (!(a->bd.flags & BF_DISABLE_GRAVITY)) b->applyCentralForce(gravity * btScalar(a->bd.mass));
    // heldForce acts in full in each sub-step, while smoothForce is an impulse spread over the
    // call. With 12, four sub-steps and step 0.02 it becomes a force of 150, which gives 3 per
    // sub-step and 12 in all.
    b->applyCentralForce(a->heldForce + a->smoothForce / nh);
    b->applyTorque(a->heldTorque + a->smoothTorque / nh);
    if (!a->wheels.empty()) {
      auto t0 = std::chrono::steady_clock::now();
      RunWheels(a);
      stats.wheelSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      stats.wheelUpdates += static_cast<long long>(a->wheels.size());
    }
    // This form slows the body but can't reverse it, however large the damping: 0.5 at h = 0.02
    // gives a factor of 1 / 1.01.
    if (a->bd.linearDamping > 0) b->setLinearVelocity(b->getLinearVelocity() * (1 / (1 + a->bd.linearDamping * h)));
    if (a->bd.angularDamping > 0)
      b->setAngularVelocity(b->getAngularVelocity() * (1 / (1 + a->bd.angularDamping * h)));
    iterations = std::max(iterations, int(a->bd.solverIterationCount));
  }
  // The most demanding awake body sets the count for the whole world, from 8 up to 32.
  dyn->getSolverInfo().m_numIterations = std::min(iterations, 32);
  dyn->SingleStep(h);
  JointsAfterSubStep();
  for (ActorImpl* a : actors) {
    if (a->Kinematic()) {
      // Kinematic bodies sleep once they have had no target for the calm time.
      btRigidBody* b = a->body();
      // A target, a running wake timer or any state but plain active starts the calm time over.
      if (a->hasTarget || a->wakeTimer > 0 || b->getActivationState() != ACTIVE_TAG) {
        a->calm = 0;
      } else if ((a->calm += h) > kDeactivationTime) {
        b->setLinearVelocity(btVector3(0, 0, 0));
        b->setAngularVelocity(btVector3(0, 0, 0));
        b->forceActivationState(ISLAND_SLEEPING);
        a->calm = 0;
      }
      continue;
    }
    if (!a->Simulated() || !a->body()->isActive()) continue;
    // A limit of 0 or less means the default one.
    float maxW = a->bd.maxAngularVelocity > 0 ? a->bd.maxAngularVelocity : kDefaultMaxAngularVelocity;
    btVector3 av = a->body()->getAngularVelocity();
    btScalar len = av.length();
    // Scales the spin down but keeps its axis: a length of 14 under a limit of 7 is halved.
    if (len > maxW) a->body()->setAngularVelocity(av * (maxW / len));
  }
  CollectContacts();
  CollectTriggers();
  CollectSleep();
}

// ---------------------------------------------------------------------------------------------
// Events

namespace {

// Sums up one pair of actors over all its manifolds, as two compound actors can touch in several
// places.
struct PairAccum {
  ActorImpl* actor[2];
  ContactPair pair;
  btVector3 normal{0, 0, 0}, friction{0, 0, 0};
  uint32_t flags;
};

}  // namespace

namespace {

// The larger of the two actors' report thresholds; static actors have none.
float Threshold(const ActorImpl* a, const ActorImpl* b) {
  float t = 0;
  bool any = false;
  for (const ActorImpl* x : {a, b})
    if (x->hasBody) {
      t = any ? std::max(t, x->bd.contactReportThreshold) : x->bd.contactReportThreshold;
      any = true;
    }
  // Without a body on either side the threshold can't be reached, so no threshold events arise.
  return any ? t : FLT_MAX;
}

}  // namespace

// Collects the pairs touching now and compares them with touching, the pairs of the last sub-step:
// new ones start, missing ones end. The map is brought up to date after both comparisons.
void WorldImpl::CollectContacts() {
  std::map<PairKey, PairAccum> now;
  const btScalar h = step;
  int n = dispatcher->getNumManifolds();
  for (int m = 0; m < n; ++m) {
    btPersistentManifold* man = dispatcher->getManifoldByIndexInternal(m);
    const btCollisionObject* o[2] = {man->getBody0(), man->getBody1()};
    if (o[0]->getUserIndex() != OBJ_ACTOR || o[1]->getUserIndex() != OBJ_ACTOR) continue;
    ActorImpl* a[2] = {ActorOf(o[0]), ActorOf(o[1])};
    if (a[0]->released || a[1]->released) continue;
    uint32_t flags = PairReportFlags(a[0], a[1]);
    // A pair nobody asks about isn't tracked. If its flags are set while it already touches, it is
    // new to touching and reports a start then.
    if (!(flags & (CP_EVENTS | CP_FORCES))) continue;
    PairKey key = MakeKey(a[0]->id, a[1]->id);
    bool swapped = a[0]->id > a[1]->id;  // the pair's actor 0 is the older actor
    PairAccum* acc = nullptr;
    for (int i = 0; i < man->getNumContacts(); ++i) {
      const btManifoldPoint& p = man->getContactPoint(i);
      // Bullet also keeps points for shapes that are merely close. The pair's entry is made at the
      // first point near enough, so a pair without one counts as apart.
      if (p.getDistance() > kTouchDistance) continue;
      if (!acc) {
        auto it = now.find(key);
        if (it == now.end()) {
          PairAccum fresh;
          fresh.actor[0] = swapped ? a[1] : a[0];
          fresh.actor[1] = swapped ? a[0] : a[1];
          fresh.pair.actor[0] = &fresh.actor[0]->pub;
          fresh.pair.actor[1] = &fresh.actor[1]->pub;
          fresh.flags = flags;
          it = now.emplace(key, fresh).first;
        }
        acc = &it->second;
      }
      btScalar sign = swapped ? -1 : 1;
      // Impulse over time gives force: 4 in a step of 0.02 is 200. The sign turns the vector round
      // when the pair's order differs from Bullet's body order.
      acc->normal += p.m_normalWorldOnB * (p.getAppliedImpulse() * sign / h);
      acc->friction += (p.m_lateralFrictionDir1 * p.m_appliedImpulseLateral1 +
                        p.m_lateralFrictionDir2 * p.m_appliedImpulseLateral2) * (sign / h);
      ContactPair& cp = acc->pair;
      // The first touching point stands for the pair's shapes and normal.
      if (cp.pointCount == 0) {
        ShapeImpl* s0 = ShapeOf(o[0], PointIndex(p, 0));
        ShapeImpl* s1 = ShapeOf(o[1], PointIndex(p, 1));
        cp.shape[swapped ? 1 : 0] = s0 ? &s0->pub : nullptr;
        cp.shape[swapped ? 0 : 1] = s1 ? &s1->pub : nullptr;
        cp.normal = FromBt(p.m_normalWorldOnB * sign);
      }
      // Four points at most are passed on, but the forces above include the rest too.
      if (cp.pointCount < 4) {
        cp.point[cp.pointCount] = FromBt(p.getPositionWorldOnB());
        cp.separation[cp.pointCount] = float(p.getDistance());
        ++cp.pointCount;
      }
    }
  }
  // Starts, touches and threshold variants.
  for (auto& [key, acc] : now) {
    acc.pair.normalForce = FromBt(acc.normal);
    acc.pair.frictionForce = FromBt(acc.friction);
    bool above = float(acc.normal.length()) > Threshold(acc.actor[0], acc.actor[1]);
    auto prev = touching.find(key);
    // Gathers all that holds for the pair, then masks it with what was asked for. A known pair
    // that rises over its threshold gets touch, touch-threshold and start-threshold; one that
    // falls back gets touch and end-threshold.
    uint32_t ev = CP_TOUCH;
    if (prev == touching.end()) ev |= CP_START;
    bool wasAbove = prev != touching.end() && prev->second.above;
    if (above) ev |= CP_TOUCH_THRESHOLD | (wasAbove ? 0u : uint32_t(CP_START_THRESHOLD));
    else if (wasAbove) ev |= CP_END_THRESHOLD;
    ev &= acc.flags;
    if (ev) {
      BufferedEvent e(BufferedEvent::Contact);
      e.events = ev;
      e.pair = acc.pair;
      events.push_back(e);
    }
  }
  // Ends.
  for (auto it = touching.begin(); it != touching.end();) {
    if (now.count(it->first)) {
      ++it;
      continue;
    }
    ActorImpl* a0 = it->second.actor[0];
    ActorImpl* a1 = it->second.actor[1];
    // A pair that parts while above its threshold ends both states in one event. The event names
    // the actors but carries no points or forces.
    uint32_t ev = (CP_END | (it->second.above ? uint32_t(CP_END_THRESHOLD) : 0u)) & PairReportFlags(a0, a1);
    if (ev) {
      BufferedEvent e(BufferedEvent::Contact);
      e.events = ev;
      e.pair.actor[0] = &a0->pub;
      e.pair.actor[1] = &a1->pub;
      events.push_back(e);
    }
    it = touching.erase(it);
  }
  for (auto& [key, acc] : now) {
    ContactState& s = touching[key];
    s.actor[0] = acc.actor[0];
    s.actor[1] = acc.actor[1];
    // Remembered so that the next sub-step can tell a crossing from a lasting state.
    s.above = float(acc.normal.length()) > Threshold(acc.actor[0], acc.actor[1]);
  }
}

void WorldImpl::CollectTriggers() {
  std::map<PairKey, TriggerState> now;
  int n = dispatcher->getNumManifolds();
  for (int m = 0; m < n; ++m) {
    btPersistentManifold* man = dispatcher->getManifoldByIndexInternal(m);
    const btCollisionObject* o[2] = {man->getBody0(), man->getBody1()};
    // Finds which body of the manifold is the trigger; the other one is looked up as 1 - side.
    int side = o[0]->getUserIndex() == OBJ_TRIGGER ? 0 : o[1]->getUserIndex() == OBJ_TRIGGER ? 1 : -1;
    if (side < 0) continue;
    auto* trig = static_cast<ShapeImpl*>(o[side]->getUserPointer());
    if (trig->actor->released || !ActorOf(o[1 - side]) || ActorOf(o[1 - side])->released) continue;
    for (int i = 0; i < man->getNumContacts(); ++i) {
      const btManifoldPoint& p = man->getContactPoint(i);
      // Needs real overlap, unlike contacts, which have a touch distance.
      if (p.getDistance() > 0) continue;
      ShapeImpl* other = ShapeOf(o[1 - side], PointIndex(p, 1 - side));
      if (!other || !ShapesMayCollide(trig, other)) continue;
      // The key puts the trigger first and the other shape second, and several points of one pair
      // fall together into one entry.
      now[PairKey{trig->id, other->id}] = TriggerState{trig, other};
    }
  }
  for (auto& [key, st] : now) {
    bool known = triggers.count(key) != 0;
    uint32_t status = known ? TRIGGER_STAY : TRIGGER_ENTER;
    // The status values are also bits of the trigger's shape flags, so a shape hears just of the
    // kinds it asked for.
    if (st.trigger->desc.shapeFlags & status) {
      BufferedEvent e(BufferedEvent::Trigger);
      e.trigger = st.trigger;
      e.other = st.other;
      e.events = status;
      events.push_back(e);
    }
  }
  for (auto& [key, st] : triggers) {
    if (now.count(key) || !(st.trigger->desc.shapeFlags & TRIGGER_LEAVE)) continue;
    BufferedEvent e(BufferedEvent::Trigger);
    e.trigger = st.trigger;
    e.other = st.other;
    e.events = TRIGGER_LEAVE;
    events.push_back(e);
  }
  // Overlaps are stored whether or not an event went out; otherwise a lasting overlap would count
  // as new in the next sub-step.
  triggers.swap(now);
}

bool ActorImpl::Awake() const {
  return hasBody && obj->isActive();
}

// A body's first sub-step reports the state it is in, asleep as well as awake: a body created
// asleep, or put to sleep before it was ever stepped, is told so like any other.
void WorldImpl::CollectSleep() {
  // Wake and sleep events don't hold actors but a range in eventActors, which grows over all
  // sub-steps of the call. If it holds 3 actors, and 2 wake and 1 falls asleep, the wake event
  // covers 2 from index 3 and the sleep event 1 from index 5.
  int wakeFirst = int(eventActors.size());
  for (ActorImpl* a : actors)
    if (a->hasBody && a->Awake() && !a->reportedAwake) {
      a->reported = a->reportedAwake = true;
      eventActors.push_back(&a->pub);
    }
  int sleepFirst = int(eventActors.size());
  // A sleeper is told of if it was last reported awake or hasn't been reported at all.
  for (ActorImpl* a : actors)
    if (a->hasBody && !a->Awake() && (a->reportedAwake || !a->reported)) {
      a->reported = true;
      a->reportedAwake = false;
      eventActors.push_back(&a->pub);
    }
  int end = int(eventActors.size());
  if (sleepFirst > wakeFirst) {
    BufferedEvent e(BufferedEvent::Wake);
    e.first = wakeFirst;
    e.count = sleepFirst - wakeFirst;
    events.push_back(e);
  }
  if (end > sleepFirst) {
    BufferedEvent e(BufferedEvent::Sleep);
    e.first = sleepFirst;
    e.count = end - sleepFirst;
    events.push_back(e);
  }
}

void WorldImpl::Deliver() {
  if (events.empty()) return;
  std::vector<BufferedEvent> todo;
  // Works on local copies, so a callback that adds events can't disturb the loop; such events wait
  // for the next delivery.
  todo.swap(events);
  std::vector<Actor*> list;
  list.swap(eventActors);
  delivering = true;
  // An earlier callback may have released an actor that a later event names, so this is checked
  // right before each contact, wake or sleep call.
  auto gone = [](Actor* a) { return !a || a->impl()->released; };
  for (const BufferedEvent& e : todo) {
    // Without a sink the events are dropped, but the graveyard below is still emptied.
    if (!sink) break;
    switch (e.type) {
      case BufferedEvent::Contact:
        if (gone(e.pair.actor[0]) || gone(e.pair.actor[1])) break;
        sink->OnContact(e.pair, e.events);
        break;
      case BufferedEvent::Trigger:
        if (e.trigger->actor->released || e.other->actor->released) break;
        sink->OnTrigger(&e.trigger->pub, &e.other->pub, e.events);
        break;
      case BufferedEvent::Wake:
      case BufferedEvent::Sleep: {
        // The released actors are taken out of the list, and if nobody is left there is no call.
        std::vector<Actor*> alive;
        for (int i = 0; i < e.count; ++i)
          if (!gone(list[e.first + i])) alive.push_back(list[e.first + i]);
        if (alive.empty()) break;
        if (e.type == BufferedEvent::Wake) sink->OnWake(alive.data(), int(alive.size()));
        else sink->OnSleep(alive.data(), int(alive.size()));
        break;
      }
    }
  }
  delivering = false;
  // Actors are freed just here, after the last event that may point to them.
  for (ActorImpl* a : graveyard) delete a;
  graveyard.clear();
}

// Ends the touches and trigger overlaps of an actor that leaves the world, at once.
void WorldImpl::EndPairsOf(ActorImpl* gone) {
  // Events are gathered first and sent after both maps are cleaned, because a callback may come
  // back into the world and change the maps during the loops.
  std::vector<BufferedEvent> out;
  for (auto it = touching.begin(); it != touching.end();) {
    if (it->second.actor[0] != gone && it->second.actor[1] != gone) {
      ++it;
      continue;
    }
    uint32_t ev = (CP_END | (it->second.above ? uint32_t(CP_END_THRESHOLD) : 0u)) &
                  PairReportFlags(it->second.actor[0], it->second.actor[1]);
    if (ev) {
      BufferedEvent e(BufferedEvent::Contact);
      e.events = ev;
      e.pair.actor[0] = &it->second.actor[0]->pub;
      e.pair.actor[1] = &it->second.actor[1]->pub;
      out.push_back(e);
    }
    it = touching.erase(it);
  }
  for (auto it = triggers.begin(); it != triggers.end();) {
    // The actor can own either the trigger or the shape inside it; both cases end the overlap.
    if (it->second.trigger->actor != gone && it->second.other->actor != gone) {
      ++it;
      continue;
    }
    if (it->second.trigger->desc.shapeFlags & TRIGGER_LEAVE) {
      BufferedEvent e(BufferedEvent::Trigger);
      e.trigger = it->second.trigger;
      e.other = it->second.other;
      e.events = TRIGGER_LEAVE;
      out.push_back(e);
    }
    it = triggers.erase(it);
  }
  // Events still buffered for this actor are dropped by Deliver; these go out now.
  if (!sink) return;
  for (const BufferedEvent& e : out) {
    if (e.type == BufferedEvent::Contact) sink->OnContact(e.pair, e.events);
    else sink->OnTrigger(&e.trigger->pub, &e.other->pub, e.events);
  }
}

}  // namespace phl
