// Actors and shapes: Bullet objects built from descriptors, mass frames, flags, forces and sleep.
#include "phl/internal.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace phl {

namespace {

bool IsIdentity(const btTransform& t) {
  return SamePose(t, btTransform::getIdentity());
}

// Guards CreateActor and CreateShape before anything is built. The helper refuses NaN, infinity,
// zero and negative sizes; a capsule height or suspension travel may be zero. A kind without a
// case here is refused.
bool ValidShape(const ShapeDesc& d) {
  auto pos = [](float v) { return std::isfinite(v) && v > 0; };
  switch (d.Kind()) {
    case ShapeKind::Box:
      return pos(d.boxDimensions.x) && pos(d.boxDimensions.y) && pos(d.boxDimensions.z);
    case ShapeKind::Sphere:
      return pos(d.sphereRadius);
    case ShapeKind::Capsule:
      return pos(d.capsule.radius) && std::isfinite(d.capsule.height) && d.capsule.height >= 0;
    case ShapeKind::Wheel:
      return pos(d.wheel.radius) && std::isfinite(d.wheel.suspensionTravel) && d.wheel.suspensionTravel >= 0;
    case ShapeKind::Convex:
    case ShapeKind::TriMesh:
      return ValidMeshShape(d);
    case ShapeKind::HeightField:
      return ValidHeightFieldShape(d);
    default:
      return false;
  }
}

// Volume of a primitive, for sharing a body's mass among its shapes.
float Volume(const ShapeDesc& d) {
  // Box dimensions are half extents, hence the factor 8: half extents 1, 2 and 3 give a volume of
  // 48.
  switch (d.Kind()) {
    case ShapeKind::Box:
      return 8 * d.boxDimensions.x * d.boxDimensions.y * d.boxDimensions.z;
    case ShapeKind::Sphere:
      return 4.18879f * d.sphereRadius * d.sphereRadius * d.sphereRadius;
    case ShapeKind::Capsule:
      // A cylinder plus the two half-sphere caps. Radius 1 and height 2 give 3.1416 * 3.3333,
      // about 10.47; height 0 leaves the volume of a sphere.
      return 3.14159265f * d.capsule.radius * d.capsule.radius * (d.capsule.height + 1.33333f * d.capsule.radius);
    default:
      // Meshes, height fields and wheels report no volume, so ApplyMassProps gives them no share
      // of the body's mass. They count there only if they are solid and carry a mass of their own.
      return 0;
  }
}

}  // namespace

// Frees the old Bullet shape first, so no collision object or compound may still be used with it
// when this runs again; Resized detaches them beforehand.
void ShapeImpl::BuildCollisionShape() {
  bt.reset();
  switch (desc.Kind()) {
    case ShapeKind::Box:
      bt = std::make_unique<btBoxShape>(ToBt(desc.boxDimensions));
      // The margin never exceeds the smallest half extent: a skin of 0.05 on a box with a half
      // extent of 0.02 gives a margin of 0.02. A skin of zero or less keeps Bullet's default
      // margin.
      if (desc.skinWidth > 0) bt->setMargin(std::min({desc.skinWidth, desc.boxDimensions.x, desc.boxDimensions.y,
                                                      desc.boxDimensions.z}));
      break;
    case ShapeKind::Sphere:
      bt = std::make_unique<btSphereShape>(desc.sphereRadius);
      break;
    case ShapeKind::Capsule:
      bt = std::make_unique<btCapsuleShape>(desc.capsule.radius, desc.capsule.height);
      break;
    case ShapeKind::Convex:
    case ShapeKind::TriMesh:
      BuildMeshShape();
      break;
    case ShapeKind::HeightField:
      BuildHeightFieldShape();
      break;
    default:
      // A wheel ends here with a null shape, so the line after the switch must not be reached.
      // Code that uses bt has to allow for that.
      return;
  }
  // Leads from a Bullet shape, such as a compound's child, back to its ShapeImpl.
  bt->setUserPointer(this);
}

// ---------------------------------------------------------------------------------------------
// ActorImpl

btVector3 ActorImpl::PointVelocity(const btVector3& p) const {
  // An actor without a body has no velocity at any point.
  if (!hasBody) return btVector3(0, 0, 0);
  // Bullet wants the offset from the centre of mass in world axes. The object's origin is that
  // centre, because its frame is the mass frame and not the actor's frame.
  return body()->getVelocityInLocalPoint(p - obj->getWorldTransform().getOrigin());
}

// The mass that a push along dir at world point p meets: 1 / (1/m + rn . I^-1 rn). A push through
// the centre of a 2 kg body has rn = 0 and gives 2; off centre the result is smaller, since the
// body also turns. dir must have unit length. Zero stands for a body that cannot be pushed.
float ActorImpl::EffectiveMass(const btVector3& p, const btVector3& dir) const {
  if (!Simulated()) return 0;
  btRigidBody* b = body();
  btVector3 r = p - obj->getWorldTransform().getOrigin();
  btVector3 rn = r.cross(dir);
  btScalar k = b->getInvMass() + rn.dot(b->getInvInertiaTensorWorld() * rn);
  return k > 0 ? float(1 / k) : 0.0f;
}

// Bullet does not integrate a sleeping body, so the body is woken before the impulse changes its
// velocity. Actors that are not simulated ignore the call.
void ActorImpl::ApplyImpulse(const btVector3& impulse, const btVector3& p) {
  if (!Simulated()) return;
  if (!body()->isActive()) body()->activate(true);
  body()->applyImpulse(impulse, p - obj->getWorldTransform().getOrigin());
}

// Trigger objects are separate from the actor's object and must be moved after it. The local poses
// are relative to the actor frame, so the mass frame is left out here. Broadphase boxes are not
// refreshed; SetGlobalPose does that itself.
void ActorImpl::UpdateTriggers() {
  btTransform pose = ActorPose();
  for (auto& s : shapes)
    if (s->trigger) s->trigger->setWorldTransform(pose * ToBt(s->desc.localPose));
}

// Builds the collision shape of the object from the solid shapes: the shape itself when it is
// the only one and sits at the object's frame, else a compound.
void ActorImpl::RebuildRoot() {
  // Tells holders of cached collision results that the geometry or filtering has changed; the
  // setters below that affect collision raise the same counter.
  ++world->collisionVersion;
  std::vector<ShapeImpl*> solid;
  for (auto& s : shapes) {
    // Stays -1 for a shape that is not a child of the compound. SetLocalPose relies on this to
    // choose between moving a child and rebuilding.
    s->child = -1;
    if (s->IsSolid()) solid.push_back(s.get());
  }
  btCollisionShape* root = nullptr;
  // The object still points at this compound until setCollisionShape below, so it is kept alive
  // here instead of being freed by the assignment of a new one.
  std::unique_ptr<btCompoundShape> oldCompound = std::move(compound);
  if (solid.empty()) {
    // An actor with only triggers or wheels still needs some shape on its Bullet object; the empty
    // one is made once and reused.
    if (!empty) empty = std::make_unique<btEmptyShape>();
    root = empty.get();
  } else if (solid.size() == 1 && IsIdentity(massInv * ToBt(solid[0]->desc.localPose))) {
    // The comparison is made in the mass frame. A shape at (0, 1, 0) with the centre of mass also
    // at (0, 1, 0) cancels to identity and needs no compound.
    root = solid[0]->bt.get();
  } else {
    compound = std::make_unique<btCompoundShape>(true, int(solid.size()));
    for (ShapeImpl* s : solid) {
      // The index is taken before the child is added, when the child count equals the position the
      // new child will get.
      s->child = compound->getNumChildShapes();
      compound->addChildShape(massInv * ToBt(s->desc.localPose), s->bt.get());
    }
    root = compound.get();
  }
  int cf = obj->getCollisionFlags();
  // Without solid shapes there is nothing to push with, so response is off whatever the actor flag
  // says. Both directions are written because this runs again whenever shapes or flags change.
  if (solid.empty() || (actorFlags & AF_DISABLE_RESPONSE)) cf |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  else cf &= ~btCollisionObject::CF_NO_CONTACT_RESPONSE;
  obj->setCollisionFlags(cf);
  // Replacing a compound counts as a change as well, since cached pairs may hold data for its
  // children.
  bool changed = obj->getCollisionShape() != root || oldCompound;
  obj->setCollisionShape(root);
  if (changed && obj->getBroadphaseHandle()) {
    // Cached pairs hold collision algorithms made for the old shape; using them with the new one
    // would read freed or mismatched data. They are dropped and the box is refreshed at once, not
    // at the next step.
    world->broadphase->getOverlappingPairCache()->cleanProxyFromPairs(obj->getBroadphaseHandle(),
                                                                      world->dispatcher.get());
    world->dyn->updateSingleAabb(obj.get());
  }
  for (auto& s : shapes) {
    // A trigger shape gets its own collision object the first time and keeps it. This only creates
    // the object; AddToWorld places it in the world, which is why callers that may add a trigger
    // take the actor out first and put it back after.
    if (!s->IsTrigger() || !s->bt) continue;
    if (!s->trigger) {
      s->trigger = std::make_unique<btCollisionObject>();
      s->trigger->setCollisionShape(s->bt.get());
      s->trigger->setCollisionFlags(btCollisionObject::CF_NO_CONTACT_RESPONSE);
      s->trigger->setUserIndex(OBJ_TRIGGER);
      s->trigger->setUserPointer(s.get());
      // Bullet skips a pair in which both objects sleep, so the trigger is kept awake to go on
      // noticing resting bodies.
      s->trigger->forceActivationState(DISABLE_DEACTIVATION);
    }
  }
  // The compound is released only after Bullet has let go of it.
  oldCompound.reset();
}

// Computes mass and inertia from the descriptor and the current solid shapes. It must run again
// after a change to the shapes, the mass frame or the kinematic flag.
void ActorImpl::ApplyMassProps() {
  if (!hasBody) return;
  btRigidBody* b = body();
  if (Kinematic()) {
    // Mass 0 means an infinite mass to Bullet: forces and contacts do not move a kinematic body.
    b->setMassProps(0, btVector3(0, 0, 0));
    b->updateInertiaTensor();
    return;
  }
  // Covers a body created as kinematic without a mass and later made dynamic.
  float m = bd.mass > 0 ? bd.mass : 1.0f;
  btVector3 inertia = ToBt(bd.massSpaceInertia);
  // A non-zero inertia from the descriptor is used as given; a zero vector asks for one derived
  // from the shapes.
  if (inertia.isZero()) {
    // Shapes' inertias about the mass frame; each shape takes its own mass or a share by volume.
    float volume = 0, fixedMass = 0;
    int shared = 0;
    for (auto& s : shapes)
      if (s->IsSolid()) {
        if (s->desc.mass > 0) fixedMass += s->desc.mass;
        else {
          volume += Volume(s->desc);
          ++shared;
        }
      }
    btMatrix3x3 sum(0, 0, 0, 0, 0, 0, 0, 0, 0);
    for (auto& s : shapes) {
      if (!s->IsSolid()) continue;
      // A shape's own mass wins; the others divide what is left by volume. With a body mass of 10,
      // one shape of mass 4 and two others of volumes 1 and 2, the shares are 2 and 4. If the
      // fixed masses exceed the body's mass, the rest is clamped to 0.
      float ms = s->desc.mass > 0 ? s->desc.mass
                                  : (volume > 0 ? std::max(0.0f, m - fixedMass) * Volume(s->desc) / volume : 0.0f);
      if (ms <= 0) continue;
      btVector3 local;
      s->bt->calculateLocalInertia(ms, local);
      btTransform t = massInv * ToBt(s->desc.localPose);
      const btMatrix3x3& r = t.getBasis();
      // Turns the inertia from the shape's axes into those of the mass frame: R * diag(local) *
      // R^T.
      btMatrix3x3 rotated = r.scaled(local) * r.transpose();
      btVector3 d = t.getOrigin();
      // Parallel axis term for a shape whose centre lies at d from the centre of mass. For d = (0,
      // 2, 0) and mass 3, it adds 12 about x and z and nothing about y.
      btMatrix3x3 shift(d.dot(d) - d.x() * d.x(), -d.x() * d.y(), -d.x() * d.z(), -d.y() * d.x(),
                        d.dot(d) - d.y() * d.y(), -d.y() * d.z(), -d.z() * d.x(), -d.z() * d.y(),
                        d.dot(d) - d.z() * d.z());
      for (int i = 0; i < 3; ++i) sum[i] += rotated[i] + shift[i] * ms;
    }
    // Bullet takes a diagonal inertia, so the products of inertia in the sum are not passed on.
    inertia = btVector3(sum[0][0], sum[1][1], sum[2][2]);
    // A zero component would become a zero inverse inertia and lock the rotation, so a body to
    // which no shape contributed gets a unit inertia.
    if (inertia.isZero() || shared + (fixedMass > 0) == 0) inertia = btVector3(1, 1, 1);
  }
  b->setMassProps(m, inertia);
  // Refreshes the world-space inverse inertia, which EffectiveMass and the torque and momentum
  // methods read directly, without waiting for the next step.
  b->updateInertiaTensor();
}

void ActorImpl::ApplySleepThresholds() {
  if (!hasBody) return;
  float lin = bd.sleepLinearVelocity, ang = bd.sleepAngularVelocity;
  if (bd.flags & BF_ENERGY_SLEEP_TEST) {
    float e = bd.sleepEnergyThreshold > 0 ? bd.sleepEnergyThreshold : kDefaultSleepEnergy;
    // The energy is per unit of mass: e = v^2 / 2, so a threshold of 0.005 becomes a speed of 0.1.
    // The same number then serves as the angular limit.
    lin = ang = std::sqrt(2 * e);
  }
  // Written as a negated comparison so that NaN, zero and negative values all fall back to the
  // default.
  if (!(lin > 0)) lin = kDefaultSleepLinearVelocity;
  if (!(ang > 0)) ang = kDefaultSleepAngularVelocity;
  body()->setSleepingThresholds(lin, ang);
}

// Carries bd.flags over to Bullet, then mass and sleep limits, which depend on them. It does not
// re-add the body, so a change of the kinematic flag must be wrapped in RemoveFromWorld and
// AddToWorld, as RaiseBodyFlag does.
void ActorImpl::ApplyBodyFlags() {
  if (!hasBody) return;
  btRigidBody* b = body();
  uint32_t f = bd.flags;
  // A factor of 0 cancels motion on that axis and 1 leaves it free.
  b->setLinearFactor(btVector3(f & BF_FROZEN_POS_X ? 0 : 1, f & BF_FROZEN_POS_Y ? 0 : 1, f & BF_FROZEN_POS_Z ? 0 : 1));
  b->setAngularFactor(btVector3(f & BF_FROZEN_ROT_X ? 0 : 1, f & BF_FROZEN_ROT_Y ? 0 : 1, f & BF_FROZEN_ROT_Z ? 0 : 1));
  int rf = b->getFlags();
  if (f & BF_DISABLE_GRAVITY) rf |= BT_DISABLE_WORLD_GRAVITY;
  else rf &= ~BT_DISABLE_WORLD_GRAVITY;
  b->setFlags(rf);
  int cf = b->getCollisionFlags();
  if (f & BF_KINEMATIC) cf |= btCollisionObject::CF_KINEMATIC_OBJECT;
  else cf &= ~btCollisionObject::CF_KINEMATIC_OBJECT;
  b->setCollisionFlags(cf);
  ApplyMassProps();
  ApplySleepThresholds();
}

void ActorImpl::AddToWorld() {
  if (hasBody) {
    // Bullet picks the collision filter here from the body's static and kinematic state, so flags
    // and mass have to be set before this call.
    world->dyn->addRigidBody(body());
  } else {
    // Static actors are filtered out against each other, which keeps pairs that can never move out
    // of the broadphase.
    world->dyn->addCollisionObject(obj.get(), btBroadphaseProxy::StaticFilter,
                                   btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
  }
  // Triggers follow their actor: those of a simulated body may meet everything, those of a static
  // or kinematic actor skip the static group.
  bool moving = Simulated();
  for (auto& s : shapes)
    if (s->trigger) {
      world->dyn->addCollisionObject(
          s->trigger.get(), moving ? btBroadphaseProxy::DefaultFilter : btBroadphaseProxy::StaticFilter,
          moving ? btBroadphaseProxy::AllFilter : btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
    }
  UpdateTriggers();
}

// A broadphase handle is the sign of being in the world, so a second call, or one for an actor
// never added, does nothing. Triggers go first and are tested one by one, as some may not have
// been added yet.
void ActorImpl::RemoveFromWorld() {
  for (auto& s : shapes)
    if (s->trigger && s->trigger->getBroadphaseHandle()) world->dyn->removeCollisionObject(s->trigger.get());
  if (!obj->getBroadphaseHandle()) return;
  if (hasBody) world->dyn->removeRigidBody(body());
  else world->dyn->removeCollisionObject(obj.get());
}

void ActorImpl::Wake(float counter) {
  if (!hasBody) return;
  btRigidBody* b = body();
  b->setDeactivationTime(0);
  // Bullet alone keeps a body awake for about kDeactivationTime. A longer request is held by
  // switching deactivation off and noting the time in wakeTimer.
  if (counter > kDeactivationTime) {
    wakeTimer = counter;
    // The forced form is needed because setActivationState does not leave the DISABLE_DEACTIVATION
    // state.
    b->forceActivationState(DISABLE_DEACTIVATION);
  } else if (b->getActivationState() != DISABLE_DEACTIVATION) {
    b->forceActivationState(ACTIVE_TAG);
  }
}

// ---------------------------------------------------------------------------------------------
// Creation and release

Actor* World::CreateActor(const ActorDesc& d) {
  WorldImpl& w = *impl_;
  // All refusals come before the first allocation, so a refused descriptor leaves the world
  // unchanged. Shape pointers are checked for null here, which the later loops depend on.
  for (int i = 0; i < d.shapeCount; ++i)
    if (!d.shapes[i] || !ValidShape(*d.shapes[i])) {
      w.Message(90, "CreateActor: shape %d refused (kind %u)", i, d.shapes[i] ? d.shapes[i]->kind : 0u);
      return nullptr;
    }
  for (int i = 0; i < d.shapeCount; ++i)
    if (d.body && d.shapes[i]->Kind() == ShapeKind::HeightField) {
      w.Message(90, "CreateActor: height field on a body refused");
      return nullptr;
    }
  // The negated comparison also refuses a NaN mass. A kinematic body may have none, since its mass
  // is not used while it is kinematic.
  if (d.body && !(d.body->mass > 0) && !(d.body->flags & BF_KINEMATIC)) {
    w.Message(90, "CreateActor: dynamic actor without mass refused");
    return nullptr;
  }
  auto* a = new ActorImpl();
  a->pub.impl_ = a;
  a->pub.user = d.user;
  a->world = &w;
  // Actors and shapes draw from one counter, so an id is unique across both.
  a->id = w.nextId++;
  a->actorFlags = d.actorFlags;
  a->reportFlags = d.reportFlags;
  a->group = d.group;
  a->dominanceGroup = d.dominanceGroup;
  a->hasBody = d.body != nullptr;
  if (d.body) {
    a->bd = *d.body;
    a->mass = ToBt(a->bd.massLocalPose);
    a->massInv = a->mass.inverse();
  }
  for (int i = 0; i < d.shapeCount; ++i) {
    auto s = std::make_unique<ShapeImpl>();
    s->pub.impl_ = s.get();
    s->pub.user = d.shapes[i]->userData;
    s->actor = a;
    s->id = w.nextId++;
    s->desc = *d.shapes[i];
    s->BuildCollisionShape();
    // A plain pointer into the list of owned shapes. It stays valid when the vector grows, because
    // the shapes live behind unique_ptr.
    if (s->IsWheel()) a->wheels.push_back(s.get());
    a->shapes.push_back(std::move(s));
  }
  // The Bullet object sits at the centre of mass. An unrotated actor at (10, 0, 0) with a mass
  // offset of (0, 1, 0) gets its object at (10, 1, 0).
  btTransform pose = ToBt(d.pose) * a->mass;
  if (a->hasBody) {
    // Placeholder mass, inertia and null shape: RebuildRoot and ApplyBodyFlags set the real ones
    // before the body enters the world.
    btRigidBody::btRigidBodyConstructionInfo ci(1, nullptr, nullptr, btVector3(1, 1, 1));
    ci.m_startWorldTransform = pose;
    a->obj = std::make_unique<btRigidBody>(ci);
  } else {
    a->obj = std::make_unique<btCollisionObject>();
    a->obj->setWorldTransform(pose);
    a->obj->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
  }
  a->obj->setUserIndex(OBJ_ACTOR);
  a->obj->setUserPointer(a);
  a->obj->setInterpolationWorldTransform(pose);
  // Has to come before AddToWorld, because the broadphase needs a shape to compute the bounding
  // box and the trigger objects are created here.
  a->RebuildRoot();
  if (a->hasBody) {
    btRigidBody* b = a->body();
    // Bullet's own damping is switched off; the descriptor's damping values stay in bd.
    b->setDamping(0, 0);
    a->ApplyBodyFlags();
    b->setLinearVelocity(ToBt(a->bd.linearVelocity));
    b->setAngularVelocity(ToBt(a->bd.angularVelocity));
    if (a->bd.ccdMotionThreshold > 0) {
      b->setCcdMotionThreshold(a->bd.ccdMotionThreshold);
      // The swept sphere has half the threshold as its radius: 0.2 gives 0.1.
      b->setCcdSweptSphereRadius(0.5f * a->bd.ccdMotionThreshold);
    }
  }
  a->AddToWorld();
  if (a->hasBody) {
    // A wake counter of zero or less starts the body asleep; otherwise it stays awake for at least
    // the given time.
    if (a->bd.wakeUpCounter <= 0) a->body()->forceActivationState(ISLAND_SLEEPING);
    else a->Wake(a->bd.wakeUpCounter);
  }
  w.actors.push_back(a);
  if (!a->hasBody) {
    // Static actors are also kept in a list of their own, which is changed only under this lock
    // here and in ReleaseActor.
    std::lock_guard<std::mutex> guard(w.staticLock);
    w.statics.push_back(a);
  }
  return &a->pub;
}

void World::ReleaseActor(Actor* actor) {
  if (!actor) return;
  WorldImpl& w = *impl_;
  ActorImpl* a = actor->impl_;
  // An actor waiting in the graveyard can be released again without effect. After it is deleted,
  // the pointer must not be used.
  if (a->released) return;
  if (!a->hasBody) {
    std::lock_guard<std::mutex> guard(w.staticLock);
    w.statics.erase(std::find(w.statics.begin(), w.statics.end(), a));
  }
  // Set before the pairs end, so that IsReleasing already answers true while that happens. Pairs
  // and joints are undone while the Bullet object is still in the world, since they refer to it.
  a->releasing = true;
  w.EndPairsOf(a);
  w.UnbindJoints(a);
  a->released = true;
  a->RemoveFromWorld();
  w.actors.erase(std::find(w.actors.begin(), w.actors.end(), a));
  // During delivery, code further up the call may still hold this actor, so its deletion is put
  // off; at other times it is freed at once.
  if (w.delivering) w.graveyard.push_back(a);
  else delete a;
}

// ---------------------------------------------------------------------------------------------
// Actor

uint32_t Actor::Id() const { return impl_->id; }
bool Actor::IsReleasing() const { return impl_->releasing; }
World* Actor::GetWorld() const { return impl_->world->pub; }
Pose Actor::GetGlobalPose() const { return FromBt(impl_->ActorPose()); }

// Teleports the actor and drops any pending kinematic target. The interpolation transform is set
// as well so that Bullet sees no leap from the old place, and the boxes are refreshed so that
// queries before the next step find the new one.
void Actor::SetGlobalPose(const Pose& p) {
  ActorImpl* a = impl_;
  ++a->world->collisionVersion;
  btTransform t = ToBt(p) * a->mass;
  a->obj->setWorldTransform(t);
  a->obj->setInterpolationWorldTransform(t);
  a->hasTarget = false;
  if (a->obj->getBroadphaseHandle()) a->world->dyn->updateSingleAabb(a->obj.get());
  a->UpdateTriggers();
  for (auto& s : a->shapes)
    if (s->trigger && s->trigger->getBroadphaseHandle()) a->world->dyn->updateSingleAabb(s->trigger.get());
}

// Only records the path from the present pose to the target; the object does not move in this
// call. An actor that is not kinematic is reported and teleported instead.
void Actor::MoveGlobalPose(const Pose& p) {
  ActorImpl* a = impl_;
  if (!a->Kinematic()) {
    a->world->Message(50, "MoveGlobalPose: actor %u is not kinematic", a->id);
    SetGlobalPose(p);
    return;
  }
  a->moveFrom = a->obj->getWorldTransform();
  a->moveTo = ToBt(p) * a->mass;
  a->hasTarget = true;
  // A sleeping body would not be carried along, so it is kept awake for the move.
  a->body()->forceActivationState(DISABLE_DEACTIVATION);
}

bool Actor::IsDynamic() const { return impl_->hasBody; }
bool Actor::IsKinematic() const { return impl_->Kinematic(); }

void Actor::RaiseBodyFlag(uint32_t f) {
  ActorImpl* a = impl_;
  if (!a->hasBody) return;
  ++a->world->collisionVersion;
  uint32_t before = a->bd.flags;
  a->bd.flags |= f;
  // Only a real change of the kinematic flag goes this way; raising it again skips the costly
  // removal. Re-adding is needed because Bullet fixes the filter group when a body is added.
  if ((before ^ a->bd.flags) & BF_KINEMATIC) {
    a->RemoveFromWorld();
    a->ApplyBodyFlags();
    // Old momentum must not remain as the velocity of a body that from now on moves only by its
    // targets.
    a->body()->setLinearVelocity(btVector3(0, 0, 0));
    a->body()->setAngularVelocity(btVector3(0, 0, 0));
    a->AddToWorld();
  } else {
    a->ApplyBodyFlags();
  }
}

void Actor::ClearBodyFlag(uint32_t f) {
  ActorImpl* a = impl_;
  if (!a->hasBody) return;
  ++a->world->collisionVersion;
  uint32_t before = a->bd.flags;
  a->bd.flags &= ~f;
  if ((before ^ a->bd.flags) & BF_KINEMATIC) {
    a->RemoveFromWorld();
    // A target left over from the kinematic time has no meaning for a simulated body.
    a->hasTarget = false;
    a->ApplyBodyFlags();
    a->AddToWorld();
    // The body may have rested without support while kinematic, so it is woken to let it fall or
    // settle.
    a->Wake(0.4f);
  } else {
    a->ApplyBodyFlags();
  }
}

uint32_t Actor::GetBodyFlags() const { return impl_->bd.flags; }

void Actor::RaiseActorFlag(uint32_t f) {
  impl_->actorFlags |= f;
  ++impl_->world->collisionVersion;
  // RebuildRoot is what turns this flag into Bullet's no-response flag; the other actor flags need
  // no rebuild.
  if (f & AF_DISABLE_RESPONSE) impl_->RebuildRoot();
}
void Actor::ClearActorFlag(uint32_t f) {
  impl_->actorFlags &= ~f;
  ++impl_->world->collisionVersion;
  if (f & AF_DISABLE_RESPONSE) impl_->RebuildRoot();
}
uint32_t Actor::GetActorFlags() const { return impl_->actorFlags; }

void Actor::SetMass(float m) {
  if (!(m > 0)) return;
  impl_->bd.mass = m;
  impl_->ApplyMassProps();
}
float Actor::GetMass() const { return impl_->Kinematic() ? 0.0f : impl_->bd.mass; }
void Actor::SetMassSpaceInertia(Vec3 v) {
  impl_->bd.massSpaceInertia = v;
  // Setting a zero vector goes back to the inertia derived from the shapes.
  impl_->ApplyMassProps();
}
Vec3 Actor::GetMassSpaceInertia() const {
  if (!impl_->Simulated()) return impl_->bd.massSpaceInertia;
  // Bullet stores only the inverse, so it is inverted back per axis. An inverse of 0, an axis that
  // cannot turn, is reported as 0 and not divided by.
  btVector3 inv = impl_->body()->getInvInertiaDiagLocal();
  return {inv.x() ? 1 / float(inv.x()) : 0, inv.y() ? 1 / float(inv.y()) : 0, inv.z() ? 1 / float(inv.z()) : 0};
}

void Actor::SetCMassOffsetLocalPose(const Pose& m) {
  ActorImpl* a = impl_;
  if (!a->hasBody) return;
  // The actor pose is read with the old mass frame, before that is replaced, so the actor stays in
  // place while only its centre of mass moves. Reversing the order would shift the actor by the
  // change in offset.
  btTransform pose = a->ActorPose();
  a->bd.massLocalPose = m;
  a->mass = ToBt(m);
  a->massInv = a->mass.inverse();
  a->obj->setWorldTransform(pose * a->mass);
  a->obj->setInterpolationWorldTransform(pose * a->mass);
  // Children of the compound are placed relative to the mass frame, so they have to be laid out
  // again, and the inertia computed about the new centre.
  a->RebuildRoot();
  a->ApplyMassProps();
}
void Actor::SetCMassOffsetLocalPosition(Vec3 p) {
  Pose m = impl_->bd.massLocalPose;
  m.t = p;
  SetCMassOffsetLocalPose(m);
}
Pose Actor::GetCMassLocalPose() const { return impl_->bd.massLocalPose; }
Vec3 Actor::GetCMassGlobalPosition() const { return FromBt(impl_->obj->getWorldTransform().getOrigin()); }

void Actor::SetLinearDamping(float v) { impl_->bd.linearDamping = v; }
float Actor::GetLinearDamping() const { return impl_->bd.linearDamping; }
void Actor::SetAngularDamping(float v) { impl_->bd.angularDamping = v; }
float Actor::GetAngularDamping() const { return impl_->bd.angularDamping; }
void Actor::SetMaxAngularVelocity(float v) { impl_->bd.maxAngularVelocity = v; }
float Actor::GetMaxAngularVelocity() const {
  return impl_->bd.maxAngularVelocity > 0 ? impl_->bd.maxAngularVelocity : kDefaultMaxAngularVelocity;
}

void Actor::SetLinearVelocity(Vec3 v) {
  if (impl_->hasBody) impl_->body()->setLinearVelocity(ToBt(v));
}
Vec3 Actor::GetLinearVelocity() const {
  return impl_->hasBody ? FromBt(impl_->body()->getLinearVelocity()) : Vec3();
}
void Actor::SetAngularVelocity(Vec3 v) {
  if (impl_->hasBody) impl_->body()->setAngularVelocity(ToBt(v));
}
Vec3 Actor::GetAngularVelocity() const {
  return impl_->hasBody ? FromBt(impl_->body()->getAngularVelocity()) : Vec3();
}
void Actor::SetLinearMomentum(Vec3 p) {
  // v = p / m: a momentum of 6 on a 2 kg body sets a speed of 3.
  if (impl_->Simulated()) impl_->body()->setLinearVelocity(ToBt(p) * impl_->body()->getInvMass());
}
Vec3 Actor::GetLinearMomentum() const {
  return impl_->Simulated() ? FromBt(impl_->body()->getLinearVelocity() * btScalar(impl_->bd.mass)) : Vec3();
}
void Actor::SetAngularMomentum(Vec3 l) {
  // The world inverse inertia belongs to the body's present orientation, so the result holds for
  // this moment only.
  if (impl_->Simulated()) impl_->body()->setAngularVelocity(impl_->body()->getInvInertiaTensorWorld() * ToBt(l));
}
Vec3 Actor::GetAngularMomentum() const {
  if (!impl_->Simulated()) return Vec3();
  btRigidBody* b = impl_->body();
  return FromBt(b->getInvInertiaTensorWorld().inverse() * b->getAngularVelocity());
}
Vec3 Actor::GetPointVelocity(Vec3 p) const { return FromBt(impl_->PointVelocity(ToBt(p))); }
float Actor::ComputeKineticEnergy() const {
  if (!impl_->Simulated()) return 0;
  btRigidBody* b = impl_->body();
  btVector3 w = b->getAngularVelocity();
  // Linear plus rotational part. A 2 kg body at speed 3 without spin gives 9.
  return float(0.5f * impl_->bd.mass * b->getLinearVelocity().length2() +
               0.5f * w.dot(b->getInvInertiaTensorWorld().inverse() * w));
}

void Actor::AddForce(Vec3 f, ForceMode mode, bool wake) {
  ActorImpl* a = impl_;
  if (!a->Simulated()) return;
  btRigidBody* b = a->body();
  if (!b->isActive()) {
    // With wake false, a force on a sleeping body is dropped, not kept for later.
    if (!wake) return;
    a->Wake(0.4f);
  }
  btVector3 v = ToBt(f);
  switch (mode) {
    // Force and the smooth modes are added up in fields of the actor, and repeated calls sum.
    // Impulse and VelocityChange act on the body's velocity at once. The acceleration-like modes
    // are multiplied by the mass first, so both sums hold forces or impulses.
    case ForceMode::Force: a->heldForce += v; break;
    case ForceMode::Acceleration: a->heldForce += v * btScalar(a->bd.mass); break;
    case ForceMode::Impulse: b->applyCentralImpulse(v); break;
    // The factor keeps frozen axes still, as setLinearVelocity does not apply it.
    case ForceMode::VelocityChange: b->setLinearVelocity(b->getLinearVelocity() + v * b->getLinearFactor()); break;
    case ForceMode::SmoothImpulse: a->smoothForce += v; break;
    case ForceMode::SmoothVelocityChange: a->smoothForce += v * btScalar(a->bd.mass); break;
  }
}

void Actor::AddTorque(Vec3 t, ForceMode mode, bool wake) {
  ActorImpl* a = impl_;
  if (!a->Simulated()) return;
  btRigidBody* b = a->body();
  if (!b->isActive()) {
    if (!wake) return;
    a->Wake(0.4f);
  }
  btVector3 v = ToBt(t);
  // Inertia in world axes, since the torque is given in them. It takes the part that the mass has
  // in AddForce.
  btMatrix3x3 inertia = b->getInvInertiaTensorWorld().inverse();
  switch (mode) {
    case ForceMode::Force: a->heldTorque += v; break;
    case ForceMode::Acceleration: a->heldTorque += inertia * v; break;
    case ForceMode::Impulse: b->applyTorqueImpulse(v); break;
    case ForceMode::VelocityChange: b->setAngularVelocity(b->getAngularVelocity() + v * b->getAngularFactor()); break;
    case ForceMode::SmoothImpulse: a->smoothTorque += v; break;
    case ForceMode::SmoothVelocityChange: a->smoothTorque += inertia * v; break;
  }
}

void Actor::AddForceAtPos(Vec3 f, Vec3 p, ForceMode mode, bool wake) {
  ActorImpl* a = impl_;
  if (!a->Simulated()) return;
  btVector3 r = ToBt(p) - a->obj->getWorldTransform().getOrigin();
  btVector3 torque = r.cross(ToBt(f));
  // An acceleration at a point cannot be split into a linear and an angular one without the mass.
  // For a 2 kg body, an acceleration of 3 becomes a force of 6 at the same point. The mode passed
  // on is never one of these three, so the recursion is one level deep.
  if (mode == ForceMode::Acceleration || mode == ForceMode::SmoothVelocityChange || mode == ForceMode::VelocityChange) {
    // Velocity modes act as the matching force modes of a mass-scaled force at the point.
    Vec3 scaled = FromBt(ToBt(f) * btScalar(a->bd.mass));
    ForceMode m = mode == ForceMode::Acceleration ? ForceMode::Force
                  : mode == ForceMode::SmoothVelocityChange ? ForceMode::SmoothImpulse : ForceMode::Impulse;
    AddForceAtPos(scaled, p, m, wake);
    return;
  }
  AddForce(f, mode, wake);
  // If the body slept and wake was false, AddForce dropped the force, and the torque must go with
  // it. If AddForce woke the body, this test passes.
  if (a->body()->isActive()) AddTorque(FromBt(torque), mode, wake);
}

void Actor::WakeUp(float counter) { impl_->Wake(counter); }

void Actor::PutToSleep() {
  ActorImpl* a = impl_;
  if (!a->hasBody) return;
  // Cleared along with the velocities, so that no earlier long wake is still pending and the body
  // does not resume its old motion when woken.
  a->wakeTimer = 0;
  a->body()->setLinearVelocity(btVector3(0, 0, 0));
  a->body()->setAngularVelocity(btVector3(0, 0, 0));
  a->body()->forceActivationState(ISLAND_SLEEPING);
}

// An actor without a body counts as asleep.
bool Actor::IsSleeping() const { return !impl_->hasBody || !impl_->obj->isActive(); }

bool Actor::IsGroupSleeping() const {
  if (!impl_->hasBody) return true;
  int island = impl_->obj->getIslandTag();
  // A negative tag means that Bullet has put the body in no island, so only its own state counts.
  if (island < 0) return IsSleeping();
  // Walks through every actor of the world, so the cost grows with the scene. One awake body with
  // the same tag is enough for false.
  for (ActorImpl* o : impl_->world->actors)
    if (o->hasBody && o->obj->getIslandTag() == island && o->obj->isActive()) return false;
  return true;
}

void Actor::SetGroup(uint16_t g) { impl_->group = g; }
uint16_t Actor::GetGroup() const { return impl_->group; }
void Actor::SetDominanceGroup(uint16_t g) { impl_->dominanceGroup = g; }
uint16_t Actor::GetDominanceGroup() const { return impl_->dominanceGroup; }
void Actor::SetContactReportFlags(uint32_t f) { impl_->reportFlags = f; }
uint32_t Actor::GetContactReportFlags() const { return impl_->reportFlags; }
void Actor::SetContactReportThreshold(float t) { impl_->bd.contactReportThreshold = t; }
float Actor::GetContactReportThreshold() const { return impl_->bd.contactReportThreshold; }
// At least one iteration is stored; zero and negative values would otherwise turn into huge
// unsigned numbers or none.
void Actor::SetSolverIterationCount(int n) { impl_->bd.solverIterationCount = uint32_t(std::max(1, n)); }
void Actor::SetCcdMotionThreshold(float t) {
  impl_->bd.ccdMotionThreshold = t;
  if (!impl_->hasBody) return;
  impl_->body()->setCcdMotionThreshold(std::max(0.0f, t));
  impl_->body()->setCcdSweptSphereRadius(std::max(0.0f, 0.5f * t));
}
void Actor::SetSleepLinearVelocity(float v) {
  impl_->bd.sleepLinearVelocity = v;
  impl_->ApplySleepThresholds();
}
void Actor::SetSleepAngularVelocity(float v) {
  impl_->bd.sleepAngularVelocity = v;
  impl_->ApplySleepThresholds();
}
void Actor::SetSleepEnergyThreshold(float v) {
  impl_->bd.sleepEnergyThreshold = v;
  impl_->ApplySleepThresholds();
}

int Actor::GetShapeCount() const { return int(impl_->shapes.size()); }
Shape* Actor::GetShape(int i) const {
  return i >= 0 && i < int(impl_->shapes.size()) ? &impl_->shapes[i]->pub : nullptr;
}

Shape* Actor::CreateShape(const ShapeDesc& d) {
  ActorImpl* a = impl_;
  if (!ValidShape(d)) {
    a->world->Message(90, "CreateShape: shape refused (kind %u)", d.kind);
    return nullptr;
  }
  // Taken out before the change because the root shape is replaced and a new trigger object may
  // need adding. AddToWorld at the end registers all of them again.
  a->RemoveFromWorld();
  auto s = std::make_unique<ShapeImpl>();
  s->pub.impl_ = s.get();
  s->pub.user = d.userData;
  s->actor = a;
  s->id = a->world->nextId++;
  s->desc = d;
  s->BuildCollisionShape();
  if (s->IsWheel()) a->wheels.push_back(s.get());
  // Taken before the move empties s. The shape itself stays at the same address, so the pointer
  // remains valid for the caller.
  Shape* out = &s->pub;
  a->shapes.push_back(std::move(s));
  a->RebuildRoot();
  a->ApplyMassProps();
  a->AddToWorld();
  return out;
}

// ---------------------------------------------------------------------------------------------
// Shape

ShapeKind Shape::Kind() const { return impl_->desc.Kind(); }
Actor* Shape::GetActor() const { return &impl_->actor->pub; }
uint32_t Shape::Id() const { return impl_->id; }
const ShapeDesc& Shape::GetDesc() const { return impl_->desc; }
Pose Shape::GetGlobalPose() const { return FromBt(impl_->actor->ActorPose() * ToBt(impl_->desc.localPose)); }
Pose Shape::GetLocalPose() const { return impl_->desc.localPose; }

// A kinematic actor with a pending target is, for its shapes, already where the target puts it:
// the node that moved the actor moves its shapes in the same breath, and a shape placed against
// the pose the actor is leaving would stay displaced by the move once the actor arrives (or once
// the target is dropped by a switch to dynamic).
void Shape::SetGlobalPose(const Pose& p) {
  const ActorImpl* a = impl_->actor;
  // moveTo is a pose of the mass frame, so massInv turns it back into an actor pose.
  btTransform base = a->Kinematic() && a->hasTarget ? a->moveTo * a->massInv : a->ActorPose();
  // With the actor at x = 10, moving to x = 11, a shape asked for at x = 12 gets the local offset
  // 1, not 2.
  SetLocalPose(FromBt(base.inverse() * ToBt(p)));
}

void Shape::SetLocalPose(const Pose& p) {
  ShapeImpl* s = impl_;
  ++s->actor->world->collisionVersion;
  s->desc.localPose = p;
  ActorImpl* a = s->actor;
  if (s->IsSolid()) {
    // A child of a compound is moved in place, which spares the rebuild. A shape used directly as
    // the root has no child index; it may no longer sit at the object's frame, so RebuildRoot
    // decides again whether a compound is needed.
    if (a->compound && s->child >= 0) {
      a->compound->updateChildTransform(s->child, a->massInv * ToBt(p), true);
      if (a->obj->getBroadphaseHandle()) a->world->dyn->updateSingleAabb(a->obj.get());
    } else {
      a->RebuildRoot();
    }
  }
  a->UpdateTriggers();
}

void Shape::SetFlag(uint32_t flag, bool on) {
  ShapeImpl* s = impl_;
  ++s->actor->world->collisionVersion;
  uint32_t before = s->desc.shapeFlags;
  if (on) s->desc.shapeFlags |= flag;
  else s->desc.shapeFlags &= ~flag;
  if (((before ^ s->desc.shapeFlags) & SF_TRIGGER) && ((before & SF_TRIGGER) == 0 || (s->desc.shapeFlags & SF_TRIGGER) == 0)) {
    // A shape becoming or ceasing to be a trigger moves between the compound and its own object.
    ActorImpl* a = s->actor;
    a->RemoveFromWorld();
    // The trigger object may be destroyed only after RemoveFromWorld has taken it out. In the
    // other direction, RebuildRoot creates it.
    if (!s->IsTrigger()) s->trigger.reset();
    a->RebuildRoot();
    // Only solid shapes carry inertia, so the body's mass properties change with the switch.
    a->ApplyMassProps();
    a->AddToWorld();
  }
}
bool Shape::GetFlag(uint32_t flag) const { return (impl_->desc.shapeFlags & flag) != 0; }
uint32_t Shape::GetFlags() const { return impl_->desc.shapeFlags; }
void Shape::SetGroup(uint16_t g) {
  impl_->desc.group = g;
  ++impl_->actor->world->collisionVersion;
}
uint16_t Shape::GetGroup() const { return impl_->desc.group; }
void Shape::SetGroupsMask(const uint32_t m[4]) {
  // Exactly four words are read from the caller's array.
  for (int i = 0; i < 4; ++i) impl_->desc.groupsMask[i] = m[i];
  ++impl_->actor->world->collisionVersion;
}
void Shape::SetMaterial(uint16_t m) { impl_->desc.material = m; }
uint16_t Shape::GetMaterial() const { return impl_->desc.material; }
void Shape::SetSkinWidth(float w) {
  impl_->desc.skinWidth = w;
  ++impl_->actor->world->collisionVersion;
  // Only boxes take the skin as their margin, with the same cap as in BuildCollisionShape.
  if (impl_->desc.Kind() == ShapeKind::Box && w > 0 && impl_->bt) {
    Vec3 d = impl_->desc.boxDimensions;
    impl_->bt->setMargin(std::min({w, d.x, d.y, d.z}));
  }
}
float Shape::GetSkinWidth() const { return impl_->desc.skinWidth; }

namespace {

// Replaces the Bullet shape of a primitive after a resize.
void Resized(ShapeImpl* s) {
  ActorImpl* a = s->actor;
  // Remembered because removal clears the handle; an actor that was outside the world is not added
  // by a resize.
  bool inWorld = a->obj->getBroadphaseHandle() != nullptr;
  if (inWorld) a->RemoveFromWorld();
  // The trigger, the compound and the object all refer to the old Bullet shape, so they let go of
  // it before BuildCollisionShape frees it. RebuildRoot then makes the trigger and the root anew.
  s->trigger.reset();
  a->compound.reset();
  a->obj->setCollisionShape(nullptr);
  s->BuildCollisionShape();
  a->RebuildRoot();
  a->ApplyMassProps();
  if (inWorld) a->AddToWorld();
}

}  // namespace

void Shape::SetBoxDimensions(Vec3 v) {
  // The comparisons are false for NaN, so such sizes are ignored like zero, negative ones and
  // shapes of another kind; the old size stays.
  if (Kind() != ShapeKind::Box || !(v.x > 0 && v.y > 0 && v.z > 0)) return;
  impl_->desc.boxDimensions = v;
  Resized(impl_);
}
Vec3 Shape::GetBoxDimensions() const { return impl_->desc.boxDimensions; }
void Shape::SetSphereRadius(float r) {
  if (Kind() != ShapeKind::Sphere || !(r > 0)) return;
  impl_->desc.sphereRadius = r;
  Resized(impl_);
}
float Shape::GetSphereRadius() const { return impl_->desc.sphereRadius; }
void Shape::SetCapsuleDimensions(float r, float h) {
  // A height of 0 is allowed, as in ValidShape, and leaves a sphere.
  if (Kind() != ShapeKind::Capsule || !(r > 0) || !(h >= 0)) return;
  impl_->desc.capsule.radius = r;
  impl_->desc.capsule.height = h;
  Resized(impl_);
}
float Shape::GetCapsuleRadius() const { return impl_->desc.capsule.radius; }
float Shape::GetCapsuleHeight() const { return impl_->desc.capsule.height; }

// Wheel parameters live in the descriptor image; the wheel model reads them each sub-step.
#define PHL_WHEEL_FIELD(Set, Get, Arg, Ret, field)                  \
  void Shape::Set(Arg v) {                                          \
    if (Kind() == ShapeKind::Wheel) impl_->desc.wheel.field = v;    \
  }                                                                 \
  Ret Shape::Get() const { return impl_->desc.wheel.field; }
// These setters do nothing on a shape that is not a wheel, while the getters return the
// descriptor's field for any kind. Nothing is rebuilt, since a wheel has no Bullet shape.
PHL_WHEEL_FIELD(SetMotorTorque, GetMotorTorque, float, float, motorTorque)
PHL_WHEEL_FIELD(SetBrakeTorque, GetBrakeTorque, float, float, brakeTorque)
PHL_WHEEL_FIELD(SetSteerAngle, GetSteerAngle, float, float, steerAngle)
PHL_WHEEL_FIELD(SetSuspensionTravel, GetSuspensionTravel, float, float, suspensionTravel)
PHL_WHEEL_FIELD(SetSuspension, GetSuspension, const Spring&, Spring, suspension)
PHL_WHEEL_FIELD(SetLongitudinalTire, GetLongitudinalTire, const TireFn&, TireFn, longitudinal)
PHL_WHEEL_FIELD(SetLateralTire, GetLateralTire, const TireFn&, TireFn, lateral)
PHL_WHEEL_FIELD(SetInverseWheelMass, GetInverseWheelMass, float, float, inverseWheelMass)
PHL_WHEEL_FIELD(SetWheelFlags, GetWheelFlags, uint32_t, uint32_t, wheelFlags)
#undef PHL_WHEEL_FIELD

void Shape::SetRadius(float r) {
  if (Kind() == ShapeKind::Wheel && r > 0) impl_->desc.wheel.radius = r;
}
float Shape::GetRadius() const { return Kind() == ShapeKind::Wheel ? impl_->desc.wheel.radius : 0.0f; }
void Shape::SetAxleSpeed(float w) { impl_->axleSpeed = w; }
float Shape::GetAxleSpeed() const { return impl_->axleSpeed; }
bool Shape::GetContact(WheelContact& c) const {
  // Without a contact, c is left untouched, so callers must check the result before reading it.
  if (!impl_->hasContact) return false;
  c = impl_->contact;
  return true;
}

}  // namespace phl
