// Wheel shapes: a ray-cast suspension with tire functions, run before each sub-step.
#include "phl/internal.h"

#include <algorithm>
#include <cmath>

namespace phl {

namespace {

// Computes the wheel forces of one vehicle for a single sub-step, in three passes over its wheels.
// The first casts a ray down the suspension, pushes the body up with a spring and damper and fills
// the wheel's contact. The second turns slip at that contact into axle speed and tire impulses.
// The third holds slow wheels that are braked or idle with friction rows. The passes hand results
// on through fields of the wheel shape, such as hasContact, contact and holdOther, so their order
// matters.
struct TireShape {
  float value, slope;  // f(s) and df/ds, stiffness included
};

// The curve is odd in the slip: the magnitude is evaluated and the sign put back at the end. One
// cubic rises from 0 to the extremum, a second blends to the asymptote, and after that the value
// is flat with slope 0. With xe = 1, ye = 2, stiffness 1 and s = 0.5, t is 0.5, the value 2 *
// (0.75 - 0.0625) = 1.375 and the slope 2 * (1.5 - 0.375) = 2.25.
TireShape Tire(const TireFn& fn, float s) {
  float sign = s < 0 ? -1.0f : 1.0f;
  float x = std::fabs(s);
  float xe = fn.extremumSlip, ye = fn.extremumValue, xa = fn.asymptoteSlip, ya = fn.asymptoteValue;
  TireShape r{0, 0};
  // Written as a negation so that NaN is refused along with zero and negative values; the division
  // by xe needs a positive one.
  if (!(xe > 0)) return r;
  if (x <= xe) {
    float t = x / xe;
    r.value = ye * (1.5f * t - 0.5f * t * t * t);
    r.slope = ye * (1.5f - 1.5f * t * t) / xe;
  } else if (xa > xe && x < xa) {
    float u = (x - xe) / (xa - xe);
    // This blend has slope 0 at both ends, as the rise has at its top, so the pieces join without
    // a kink.
    r.value = ye + (ya - ye) * (3 * u * u - 2 * u * u * u);
    r.slope = (ya - ye) * (6 * u - 6 * u * u) / (xa - xe);
  } else {
    // With no asymptote beyond the extremum there is no falling part, and the curve stays at the
    // extremum value.
    r.value = xa > xe ? ya : ye;
  }
  r.value *= sign * fn.stiffness;
  // No sign here: the slope of an odd function is the same on both sides of zero.
  r.slope *= fn.stiffness;
  return r;
}

// Both cubics run steadily between their end values, so these two values bound the whole curve.
float Peak(const TireFn& fn) { return std::max(std::fabs(fn.extremumValue), std::fabs(fn.asymptoteValue)) * fn.stiffness; }

// The wheel's ray: its own actor, triggers, shapes without raycasting and filtered pairs are skipped.
struct WheelRay : btCollisionWorld::RayResultCallback {
  WorldImpl* world;
  ShapeImpl* wheel;
  btVector3 normal{0, 1, 0};
  ShapeImpl* hitShape = nullptr;

  WheelRay(WorldImpl* w, ShapeImpl* s) : world(w), wheel(s) {}

  bool needsCollision(btBroadphaseProxy* proxy) const override {
    auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (o->getUserIndex() == OBJ_TRIGGER) return false;
    // Height fields are answered by their own ray routine (FieldRay).
    if (o->getCollisionShape() && o->getCollisionShape()->getShapeType() == TERRAIN_SHAPE_PROXYTYPE) return false;
    return Accepts(o);
  }

  // Object rules shared by the Bullet ray and FieldRay. An object without an actor is accepted and
  // later counts as ground at rest with material 0.
  bool Accepts(const btCollisionObject* o) const {
    if (o->getUserIndex() == OBJ_TRIGGER) return false;
    ActorImpl* a = WorldImpl::ActorOf(o);
    if (!a) return true;
    if (a == wheel->actor || a->released || (a->actorFlags & AF_DISABLE_COLLISION)) return false;
    auto it = world->actorPairFlags.find(MakeKey(a->id, wheel->actor->id));
    return it == world->actorPairFlags.end() || !(it->second & CP_IGNORE_PAIR);
  }

  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    int index = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
    // ShapeOf reads the index as a child number if the root is a compound, and -1 gives null
    // there. A hit without a known shape is still accepted.
    ShapeImpl* s = WorldImpl::ShapeOf(r.m_collisionObject, index);
    // Returning the old fraction leaves the ray's length as it was, so a shape behind the refused
    // one can still be hit.
    if (s && ((s->desc.shapeFlags & SF_DISABLE_RAYCASTING) || !world->ShapesMayCollide(wheel, s)))
      return m_closestHitFraction;
    m_closestHitFraction = r.m_hitFraction;
    m_collisionObject = r.m_collisionObject;
    normal = normalInWorldSpace ? r.m_hitNormalLocal
                                : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    hitShape = s;
    return r.m_hitFraction;
  }

  // A height field nearer than the Bullet hit replaces it.
  void FieldRay(const btVector3& from, const btVector3& to) {
    // Starts from the Bullet hit's fraction, so this must run after rayTest.
    float fraction = float(m_closestHitFraction);
    btVector3 n;
    const btCollisionObject* o = nullptr;
    ShapeImpl* s = nullptr;
    auto accept = [this](const btCollisionObject* c) { return Accepts(c); };
    if (!RayFields(*world, from, to, accept, fraction, n, o, s) || !world->ShapesMayCollide(wheel, s)) return;
    m_closestHitFraction = fraction;
    m_collisionObject = o;
    normal = n;
    hitShape = s;
  }
};

btVector3 OtherVelocity(ActorImpl* other, const btVector3& p) {
  return other ? other->PointVelocity(p) : btVector3(0, 0, 0);
}

// Takes brake * h / inertia off the speed but stops at zero, so a brake can't turn the wheel
// backwards. With brake 10, h 0.02 and inertia 0.5 the step is 0.4: a speed of 3 becomes 2.6, and
// 0.3 becomes 0.
void Brake(float& w, float brake, float h, float inertia) {
  float dw = brake * h / inertia;
  if (std::fabs(w) <= dw) w = 0;
  else w -= w > 0 ? dw : -dw;
}

}  // namespace

float EvaluateTire(const TireFn& fn, float slip) { return Tire(fn, slip).value; }

// Called by SubStep once the body's forces for this sub-step are summed, since the holding pass
// reads those totals.
void WorldImpl::RunWheels(ActorImpl* a) {
  btRigidBody* b = a->body();
  const float h = step;
  const btTransform pose = a->ActorPose();
  std::vector<ShapeImpl*> holding;

  for (ShapeImpl* s : a->wheels) {
    WheelDesc& wd = s->desc.wheel;
    // Cleared before the early exits below, because the tire pass goes by hasContact and would
    // otherwise reuse the last sub-step's contact.
    s->holding = false;
    s->hasContact = false;
    s->holdOther = nullptr;
    // Mass times radius squared, with the mass given as its inverse: radius 0.5 and inverse mass
    // 0.1 give 2.5. The floor keeps an inverse mass of 0 from dividing by zero.
    float inertia = wd.radius * wd.radius / std::max(wd.inverseWheelMass, 1e-6f);
    bool override = (wd.wheelFlags & WF_AXLE_SPEED_OVERRIDE) != 0;
    if (s->desc.shapeFlags & SF_DISABLE_COLLISION) continue;
    btTransform g = pose * ToBt(s->desc.localPose);
    btVector3 up = g.getBasis().getColumn(1).normalized();
    btVector3 o = g.getOrigin();
    float length = wd.suspensionTravel + wd.radius;
    WheelRay ray(this, s);
    dyn->rayTest(o, o - up * length, ray);
    ray.FieldRay(o, o - up * length);
    if (!ray.hasHit()) {
      // In the air just motor and brake act on the axle. An overridden axle speed is left as it
      // was set.
      if (!override) {
        s->axleSpeed += h * wd.motorTorque / inertia;
        Brake(s->axleSpeed, wd.brakeTorque, h, inertia);
      }
      continue;
    }
    ActorImpl* other = ActorOf(ray.m_collisionObject);
    // From here null means ground that stands still and takes no impulse.
    if (other && !other->Simulated()) other = nullptr;
    uint16_t otherMaterial = ray.hitShape ? ray.hitShape->desc.material : 0;
    float d = float(ray.m_closestHitFraction) * length;
    btVector3 pt = o - up * d;
    btVector3 n = ray.normal.normalized();
    // Compression x is 0 when the hit lies at the ray's end and equals the travel when it lies one
    // radius from the origin. With travel 0.3, radius 0.5, target 0, spring 20000 and position
    // 0.6, x is 0.2 and the force at rest 4000. The clamp keeps the spring from pulling the body
    // down. pt is captured by reference, so a point moved by the hook is used.
    auto suspension = [&](float position) {
      float x = wd.suspensionTravel + wd.radius - position;
      float rate = -float((a->PointVelocity(pt) - OtherVelocity(other, pt)).dot(up));
      return std::max(0.0f, wd.suspension.spring * (x - wd.suspension.target * wd.suspensionTravel) +
                                wd.suspension.damper * rate);
    };
    float force = suspension(d);
    if (wd.contactModify && wheelHook) {
      Vec3 p = FromBt(pt), nn = FromBt(n);
      float position = d, f = force;
      if (!wheelHook(&s->pub, p, nn, position, f, ray.hitShape ? &ray.hitShape->pub : nullptr, otherMaterial, ~0u)) {
        continue;
      }
      pt = ToBt(p);
      n = ToBt(nn);
      // A force set by the hook wins; if it changed just the position, the spring is evaluated
      // again there.
      if (f != force) force = f;
      else if (position != d) force = suspension(position);
      d = position;
    }
    btVector3 dir = (wd.wheelFlags & WF_AXLE_CONTACT_NORMAL) ? up : n;
    a->ApplyImpulse(dir * (force * h), pt);
    if (other) other->ApplyImpulse(-dir * (force * h), pt);
    if (d < wd.radius) {  // beyond full compression: stop the approach
      // Read after the spring impulse, so this adds just what is still needed to stop the
      // approach.
      float vn = float((a->PointVelocity(pt) - OtherVelocity(other, pt)).dot(dir));
      float m = a->EffectiveMass(pt, dir);
      if (vn < 0 && m > 0) {
        a->ApplyImpulse(dir * (-vn * m), pt);
        if (other) other->ApplyImpulse(dir * (vn * m), pt);
      }
    }
    s->hasContact = true;
    WheelContact& c = s->contact;
    // Reset in full, because the tire pass can skip this wheel and old slips and impulses would
    // remain.
    c = WheelContact();
    c.point = FromBt(pt);
    c.normal = FromBt(n);
    c.force = force;
    c.position = d;
    c.other = ray.hitShape ? &ray.hitShape->pub : nullptr;
    c.otherMaterial = otherMaterial;
    s->holdOther = other;
  }

  // Tires.
  for (ShapeImpl* s : a->wheels) {
    // A separate loop, so that tire velocities already include the suspension impulses of all
    // wheels.
    if (!s->hasContact) continue;
    WheelDesc& wd = s->desc.wheel;
    WheelContact& c = s->contact;
    ActorImpl* other = s->holdOther;
    btTransform g = pose * ToBt(s->desc.localPose);
    const btMatrix3x3& basis = g.getBasis();
    btVector3 n = ToBt(c.normal);
    // Steering turns the wheel's Z axis towards its X axis; angle 0 leaves Z.
    btVector3 fwd = basis.getColumn(0) * std::sin(wd.steerAngle) + basis.getColumn(2) * std::cos(wd.steerAngle);
    btVector3 l = fwd - n * fwd.dot(n);
    // With the heading along the normal there is no rolling direction, so the wheel keeps its
    // contact but gets no tire force.
    if (l.length2() < 1e-12f) continue;
    l.normalize();
    btVector3 t = n.cross(l);
    btVector3 pt = ToBt(c.point);
    btVector3 vrel = a->PointVelocity(pt) - OtherVelocity(other, pt);
    float vl = float(vrel.dot(l)), vt = float(vrel.dot(t));
    float mu = MaterialOf(c.otherMaterial).dynamicFriction;
    float scale = c.force * mu;
    float r = wd.radius;
    float inertia = r * r / std::max(wd.inverseWheelMass, 1e-6f);
    bool override = (wd.wheelFlags & WF_AXLE_SPEED_OVERRIDE) != 0;
    c.longDir = FromBt(l);
    c.latDir = FromBt(t);
    float speed = std::sqrt(vl * vl + vt * vt);
    bool braked = wd.brakeTorque > 0 && wd.brakeTorque >= std::fabs(wd.motorTorque);
    bool still = s->axleSpeed == 0 && wd.motorTorque == 0;
    if (speed < 0.2f && (braked || still)) {
      s->holding = true;
      s->holdPoint = pt;
      s->holdDir[0] = l;
      s->holdDir[1] = t;
      s->holdAccum[0] = s->holdAccum[1] = 0;
      // The most impulse the tire can give in one sub-step: peak 1, load 3000, friction 0.5 and h
      // 0.02 allow 30.
      s->holdBound = std::max(Peak(wd.longitudinal), Peak(wd.lateral)) * scale * h;
      // An unbraked wheel held here rolls along with the ground.
      if (!override) s->axleSpeed = braked ? 0.0f : vl / r;
      c.longSlip = c.latSlip = 0;
      holding.push_back(s);
      continue;
    }
    // The floor of 0.5 keeps slip finite near standstill. At w = 10, r = 0.5 and vl = 4 the slip
    // is (5 - 4) / 4 = 0.25.
    float denom = (wd.wheelFlags & WF_LONG_SLIP_VELOCITY) ? 1.0f : std::max(std::fabs(vl), 0.5f);
    float w = s->axleSpeed;
    float slipL = (w * r - vl) / denom;
    float slipT = (wd.wheelFlags & WF_LAT_SLIP_VELOCITY) ? -vt : std::atan(-vt / std::max(std::fabs(vl), 0.5f));
    if (!override) {
      // Spin with the tire's reaction taken implicitly, so stiff tires on light wheels stay stable;
      // the force is then the tire's at the final axle speed.
      TireShape tl = Tire(wd.longitudinal, slipL);
      float fl0 = tl.value * scale;
      float k = tl.slope * scale * r / denom;
      // From inertia * dw = h * (torque - r * (fl0 + k * dw)), solved for dw. With w = 10, h =
      // 0.02, no torque, r = 0.5, fl0 = 1000, inertia 1 and k = 2000, dw is -10 / 21 and the speed
      // 9.52; without the k term it would drop to 0 at once.
      float wNew = w + h * (wd.motorTorque - r * fl0) / (inertia + h * r * k);
      Brake(wNew, wd.brakeTorque, h, inertia);
      s->axleSpeed = wNew;
      slipL = (wNew * r - vl) / denom;
    }
    float fl = Tire(wd.longitudinal, slipL).value * scale;
    float ft = Tire(wd.lateral, slipT).value * scale;
    if (wd.wheelFlags & WF_CLAMPED_FRICTION) {
      float limit = std::max(Peak(wd.longitudinal), Peak(wd.lateral)) * scale;
      float mag = std::sqrt(fl * fl + ft * ft);
      // Shortens the combined force but keeps its direction: 3000 and 4000 under a limit of 2500
      // become 1500 and 2000.
      if (mag > limit && mag > 0) {
        fl *= limit / mag;
        ft *= limit / mag;
      }
    }
    btVector3 impulse = (l * fl + t * ft) * h;
    a->ApplyImpulse(impulse, pt);
    if (other) other->ApplyImpulse(-impulse, pt);
    c.longSlip = slipL;
    c.latSlip = slipT;
    c.longImpulse = fl * h;
    c.latImpulse = ft * h;
  }

  // Holding wheels: friction rows with target speed 0 that also take this sub-step's forces
  // (gravity among them), so a braked vehicle does not creep.
  if (holding.empty()) return;
  // Velocity the summed forces will add in the coming step; it isn't in the body's velocity yet,
  // so the rows add it themselves.
  btVector3 dvLin = b->getTotalForce() * b->getInvMass() * h;
  btVector3 dvAng = b->getInvInertiaTensorWorld() * b->getTotalTorque() * h;
  btVector3 com = b->getWorldTransform().getOrigin();
  // An impulse at one wheel changes the velocity at the others, so the rows are swept several
  // times.
  for (int iter = 0; iter < 4; ++iter) {
    for (ShapeImpl* s : holding) {
      ActorImpl* other = s->holdOther;
      btVector3 ext = dvLin + dvAng.cross(s->holdPoint - com);
      for (int k = 0; k < 2; ++k) {
        btVector3 dir = s->holdDir[k];
        float v = float((a->PointVelocity(s->holdPoint) + ext - OtherVelocity(other, s->holdPoint)).dot(dir));
        float ka = a->EffectiveMass(s->holdPoint, dir);
        float kb = other ? other->EffectiveMass(s->holdPoint, dir) : 0.0f;
        float inv = (ka > 0 ? 1 / ka : 0) + (kb > 0 ? 1 / kb : 0);
        if (inv <= 0) continue;
        float j = -v / inv;
        // The running total is clamped, not the increment, so a later sweep can take impulse back.
        // With bound 30, total 25 and j = 10, the total becomes 30 and just 5 is applied.
        float acc = std::clamp(s->holdAccum[k] + j, -s->holdBound, s->holdBound);
        float delta = acc - s->holdAccum[k];
        s->holdAccum[k] = acc;
        a->ApplyImpulse(dir * delta, s->holdPoint);
        if (other) other->ApplyImpulse(-dir * delta, s->holdPoint);
      }
    }
  }
  for (ShapeImpl* s : holding) {
    s->contact.longImpulse = s->holdAccum[0];
    s->contact.latImpulse = s->holdAccum[1];
  }
}

}  // namespace phl
