// Joints: one Bullet constraint whose rows are built from the joint descriptor each sub-step.
#include "phl/joint.h"
#include "phl/internal.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace phl {

namespace {

constexpr int kJointRowsMark = 0x4a524f57;  // user constraint type of our rows
constexpr int kMaxRows = 24;
constexpr float kFlt = 3.4028235e38f;
// Share of a locked row's position error removed per sub-step.
constexpr float kJointErp = 0.8f;
// A locked row and another row of one joint count as coupled when the cosine between their
// directions in the metric of the inverse mass exceeds this.
constexpr double kCoupledRows = 0.5;

btVector3 Unit(const btVector3& v, const btVector3& fallback) {
  btScalar l = v.length();
  return l > 1e-12f ? v / l : fallback;
}

btVector3 AnyPerpendicular(const btVector3& x) {
  btVector3 t = std::fabs(x.x()) < 0.9f ? btVector3(1, 0, 0) : btVector3(0, 1, 0);
  return Unit(t - x * t.dot(x), btVector3(0, 0, 1));
}

// Actor frame (pose, not mass frame); the world for a missing actor.
btTransform PoseOf(const Actor* a) { return a ? a->impl()->ActorPose() : btTransform::getIdentity(); }

btVector3 ToLocal(const btTransform& t, const btVector3& p) { return t.invXform(p); }

// An angle taken into (-pi, pi]: a drive turns the short way to its target. Targets are given in
// any turn (a view's yaw counts on past a full turn, a hinge's target may be 350 degrees for -10)
// while the joint's angles lie in (-pi, pi]; their plain difference near a half turn is almost a
// full turn, which the drive's spring would wind up the long way round.
float ShortestTurn(float a) {
  double r = std::remainder(double(a), 2 * M_PI);
  return float(r <= -M_PI ? r + 2 * M_PI : r);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Descriptor

void JointDesc::SetToDefault(JointKind k) {
  Actor* keep[2] = {actor[0], actor[1]};
  *this = JointDesc();
  kind = int32_t(k);
  actor[0] = keep[0];
  actor[1] = keep[1];
  for (int i = 0; i < 2; ++i) {
    localAxis[i] = {1, 0, 0};
    localNormal[i] = {0, 1, 0};
  }
  switch (k) {
    case JointKind::D6:
      d6 = D6Part();
      break;
    case JointKind::Revolute:
      revolute = RevolutePart();
      break;
    case JointKind::Spherical:
      spherical = SphericalPart();
      break;
    case JointKind::Distance:
      distance = DistancePart();
      break;
    case JointKind::Pulley:
      pulley = PulleyPart();
      break;
    default:
      break;
  }
}

bool JointDesc::IsValid() const {
  if (kind < 0 || kind >= kJointKindCount || !actor[0] || actor[0] == actor[1]) return false;
  bool dynamic = actor[0]->IsDynamic() || (actor[1] && actor[1]->IsDynamic());
  if (!dynamic) return false;
  for (int i = 0; i < 2; ++i)
    if (ToBt(localAxis[i]).length2() < 1e-12f) return false;
  if (!(maxForce >= 0) || !(maxTorque >= 0)) return false;
  if (Kind() == JointKind::Distance && (distance.flags & DISTANCE_MIN) && (distance.flags & DISTANCE_MAX) &&
      distance.minDistance > distance.maxDistance)
    return false;
  if (Kind() == JointKind::Pulley && !(pulley.ratio > 0)) return false;
  return true;
}

void JointDesc::SetGlobalAnchor(Vec3 anchor) {
  for (int i = 0; i < 2; ++i) localAnchor[i] = FromBt(ToLocal(PoseOf(actor[i]), ToBt(anchor)));
}

void JointDesc::SetGlobalAxis(Vec3 axis) {
  btVector3 x = Unit(ToBt(axis), btVector3(1, 0, 0));
  btVector3 n = AnyPerpendicular(x);
  for (int i = 0; i < 2; ++i) {
    btMatrix3x3 r = PoseOf(actor[i]).getBasis();
    localAxis[i] = FromBt(r.transpose() * x);
    localNormal[i] = FromBt(r.transpose() * n);
  }
}

// ---------------------------------------------------------------------------------------------
// The constraint

struct JointImpl : public btTypedConstraint {
  Joint pub;
  WorldImpl* world = nullptr;
  uint32_t id = 0;
  JointDesc desc;
  int state = JOINT_SIMULATING;
  bool inWorld = false;
  bool released = false;
  btJointFeedback feedback;

  // Limit point (local to its carrier) and planes (local to the other side).
  bool hasLimitPoint = false;
  bool pointOnB = false;
  btVector3 limitPoint{0, 0, 0};
  struct Plane {
    btVector3 normal, point;
    float restitution;
  };
  Plane planes[4];
  int planeCount = 0;

  struct Row {
    btVector3 j1l, j1a, j2l, j2a;
    btScalar ce, cfm, lo, hi;
    bool locked;
  };
  Row rows[kMaxRows];
  int rowCount = 0;
  float lastImpulse[kMaxRows] = {};  // per row, from the last sub-step (warm start)
  int lastRowCount = -1;

  // Per-step frame state.
  btScalar h = 1.0f / 60, erpH = 0.2f * 60;
  btTransform fa, fb;      // world joint frames
  btVector3 comA, comB;

  JointImpl(btRigidBody& a, btRigidBody& b) : btTypedConstraint(D6_CONSTRAINT_TYPE, a, b) {
    setUserConstraintType(kJointRowsMark);
    setJointFeedback(&feedback);
  }

  Actor* A() const { return desc.actor[0]; }
  Actor* B() const { return desc.actor[1]; }
  btRigidBody* BodyOf(Actor* a) const { return a && a->impl()->hasBody ? a->impl()->body() : nullptr; }

  btTransform LocalFrame(int i) const {
    btVector3 x = Unit(ToBt(desc.localAxis[i]), btVector3(1, 0, 0));
    btVector3 n = ToBt(desc.localNormal[i]);
    btVector3 y = n - x * n.dot(x);
    y = y.length2() > 1e-12f ? y.normalized() : AnyPerpendicular(x);
    btVector3 z = x.cross(y);
    btMatrix3x3 m(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z());
    return btTransform(m, ToBt(desc.localAnchor[i]));
  }

  void UpdateFrames() {
    fa = PoseOf(A()) * LocalFrame(0);
    fb = PoseOf(B()) * LocalFrame(1);
    btRigidBody* ba = BodyOf(A());
    btRigidBody* bb = BodyOf(B());
    comA = ba ? ba->getCenterOfMassPosition() : fa.getOrigin();
    comB = bb ? bb->getCenterOfMassPosition() : fb.getOrigin();
  }

  // Relative rotation of frame B against frame A, in frame A, with w >= 0.
  btQuaternion Relative() const {
    btQuaternion q = fa.getRotation().inverse() * fb.getRotation();
    if (q.w() < 0) q = -q;
    return q;
  }
  static float Twist(const btQuaternion& q) { return 2 * std::atan2(float(q.x()), float(q.w())); }
  // Swing angles about frame A's y and z (after the twist is taken out).
  static void Swing(const btQuaternion& q, float& s1, float& s2) {
    float tw = Twist(q);
    btQuaternion qt(std::sin(tw / 2), 0, 0, std::cos(tw / 2));
    btQuaternion qs = q * qt.inverse();
    if (qs.w() < 0) qs = -qs;
    float len = std::sqrt(float(qs.y() * qs.y() + qs.z() * qs.z()));
    if (len < 1e-9f) {
      s1 = s2 = 0;
      return;
    }
    float phi = 2 * std::atan2(len, float(qs.w()));
    s1 = phi * float(qs.y()) / len;
    s2 = phi * float(qs.z()) / len;
  }
  // Rotation that takes q to target, as a vector in frame A.
  static btVector3 RotationTo(const btQuaternion& q, const btQuaternion& target) {
    btQuaternion e = target * q.inverse();
    if (e.w() < 0) e = -e;
    btVector3 v(e.x(), e.y(), e.z());
    float len = v.length();
    if (len < 1e-9f) return btVector3(0, 0, 0);
    float angle = 2 * std::atan2(len, float(e.w()));
    return v * (angle / len);
  }

  Row& NewRow() {
    Row& r = rows[rowCount < kMaxRows ? rowCount++ : kMaxRows - 1];
    r = Row{btVector3(0, 0, 0), btVector3(0, 0, 0), btVector3(0, 0, 0), btVector3(0, 0, 0), 0, 0, -kFlt, kFlt, false};
    return r;
  }
  // Linear row: J v = d . (v_A(pA) - v_B(pB)); the coordinate d . (pB - pA) moves at -J v.
  Row& Lin(const btVector3& d, const btVector3& pA, const btVector3& pB) {
    Row& r = NewRow();
    r.j1l = d;
    r.j1a = (pA - comA).cross(d);
    r.j2l = -d;
    r.j2a = -(pB - comB).cross(d);
    return r;
  }
  // Angular row: J w = a . (w_A - w_B); the angle of B against A about a moves at -J w.
  Row& Ang(const btVector3& a) {
    Row& r = NewRow();
    r.j1a = a;
    r.j2a = -a;
    return r;
  }

  // Row kinds on a coordinate x (moving at -J v).
  void Locked(Row& r, float x) {
    r.ce = erpH * x;
    r.locked = true;
  }
  // Limits keep x above low or below high. With restitution, a coordinate that reaches its
  // limit within this sub-step leaves it at that share of its approach speed.
  void Low(Row& r, float x, float low, float restitution = 0) {
    float err = x - low;
    r.ce = err > 0 ? err / h : erpH * err;
    r.lo = -kFlt;
    r.hi = 0;
    float rate = restitution > 0 ? -RowVelocity(r) : 0;
    if (rate < 0 && err + rate * h <= 0) r.ce = std::min(r.ce, restitution * rate);
  }
  void High(Row& r, float x, float high, float restitution = 0) {
    float err = x - high;
    r.ce = err < 0 ? err / h : erpH * err;
    r.lo = 0;
    r.hi = kFlt;
    float rate = restitution > 0 ? -RowVelocity(r) : 0;
    if (rate > 0 && err + rate * h >= 0) r.ce = std::max(r.ce, restitution * rate);
  }
  // Implicit spring-damper towards (target, target velocity); false when it exerts nothing.
  bool Drive(Row& r, float x, float target, float velocity, float k, float c, float forceLimit) {
    float s = k * h + c;
    if (s <= 0) return false;
    r.ce = -(k * (target - x) + c * velocity) / s;
    r.cfm = 1 / (h * s);
    float bound = forceLimit > 0 && forceLimit < kFlt ? forceLimit * h : kFlt;
    r.lo = -bound;
    r.hi = bound;
    return true;
  }
  // Soft limit: a drive towards the limit that only pushes back.
  void SoftLimit(Row& r, float x, float limit, const JointLimit& l, bool low) {
    Drive(r, x, limit, 0, l.spring, l.damping, 0);
    if (low) r.hi = 0;
    else r.lo = 0;
  }
  // Motor on a coordinate moving at -J v: drives it at the target velocity with at most the
  // motor's force. With free spin it only pushes towards the target, never brakes a faster joint.
  void Motor(Row& r, const JointMotor& m) {
    if (!(m.velTarget < kFlt) || !(m.maxForce > 0) || (m.freeSpin && m.velTarget == 0)) {
      --rowCount;
      return;
    }
    r.ce = -m.velTarget;
    float bound = m.maxForce * h;
    r.lo = -bound;
    r.hi = bound;
    if (m.freeSpin) {
      if (m.velTarget > 0) r.hi = 0;
      else r.lo = 0;
    }
  }
  // J v of a row at the bodies' current velocities.
  float RowVelocity(const Row& r) const {
    float v = 0;
    if (btRigidBody* a = BodyOf(A())) v += float(r.j1l.dot(a->getLinearVelocity()) + r.j1a.dot(a->getAngularVelocity()));
    if (btRigidBody* b = BodyOf(B())) v += float(r.j2l.dot(b->getLinearVelocity()) + r.j2a.dot(b->getAngularVelocity()));
    return v;
  }
  void LimitRow(Row& r, float x, const JointLimit& l, bool low) {
    if (l.spring > 0 || l.damping > 0) SoftLimit(r, x, l.value, l, low);
    else if (low) Low(r, x, l.value, l.restitution);
    else High(r, x, l.value, l.restitution);
  }

  void BuildRows();
  void Decouple();
  void LinearRows(const uint32_t motion[3]);
  void AngularRows(const uint32_t motion[3]);
  void D6Rows();
  void SpecialRows();
  void PlaneRows();
  void Project();

  void getInfo1(btConstraintInfo1* info) override {
    BuildRows();
    info->m_numConstraintRows = rowCount;
    info->nub = 0;
  }
  void getInfo2(btConstraintInfo2* info) override {
    int s = info->rowskip;
    for (int i = 0; i < rowCount; ++i) {
      const Row& r = rows[i];
      for (int k = 0; k < 3; ++k) {
        info->m_J1linearAxis[i * s + k] = r.j1l[k];
        info->m_J1angularAxis[i * s + k] = r.j1a[k];
        info->m_J2linearAxis[i * s + k] = r.j2l[k];
        info->m_J2angularAxis[i * s + k] = r.j2a[k];
      }
      info->m_constraintError[i * s] = r.ce;
      info->cfm[i * s] = r.cfm;
      info->m_lowerLimit[i * s] = r.lo;
      info->m_upperLimit[i * s] = r.hi;
    }
  }
  void setParam(int, btScalar, int) override {}
  btScalar getParam(int, int) const override { return 0; }

  bool Breakable() const { return desc.maxForce < kFlt || desc.maxTorque < kFlt; }
  void WakeBodies() {
    for (Actor* a : {A(), B()})
      if (a && a->impl()->Simulated()) a->impl()->Wake(0.4f);
  }
  void AddToWorld() {
    if (inWorld) return;
    world->dyn->addConstraint(this, !(desc.jointFlags & JOINT_COLLISION_ENABLED));
    inWorld = true;
    WakeBodies();
  }
  void RemoveFromWorld() {
    if (!inWorld) return;
    world->dyn->removeConstraint(this);
    inWorld = false;
    WakeBodies();
  }
};

// Projection: body B is put back onto the joint when its error has grown past the projection
// distance (anchor) or angle (the locked angles), turning about the anchor first.
void JointImpl::Project() {
  JointKind k = desc.Kind();
  const D6Part& d = desc.d6;
  bool linearLocked = k == JointKind::Fixed || k == JointKind::Revolute || k == JointKind::Spherical ||
                      (k == JointKind::D6 && d.xMotion == MOTION_LOCKED && d.yMotion == MOTION_LOCKED &&
                       d.zMotion == MOTION_LOCKED);
  // Locked twist, swing1, swing2.
  bool locked[3] = {};
  switch (k) {
    case JointKind::Fixed:
    case JointKind::Prismatic:
      locked[0] = locked[1] = locked[2] = true;
      break;
    case JointKind::Revolute:
    case JointKind::Cylindrical:
      locked[1] = locked[2] = true;
      break;
    case JointKind::D6:
      locked[0] = d.twistMotion == MOTION_LOCKED;
      locked[1] = d.swing1Motion == MOTION_LOCKED;
      locked[2] = d.swing2Motion == MOTION_LOCKED;
      break;
    default:
      break;
  }
  btRigidBody* b = B()->impl()->body();
  auto place = [b](const btTransform& t) {
    b->setWorldTransform(t);
    b->setInterpolationWorldTransform(t);
  };
  UpdateFrames();
  if (locked[0] || locked[1] || locked[2]) {
    // The allowed rotation keeps the free angles of the current one.
    btQuaternion q = Relative();
    float tw = Twist(q), s1, s2;
    Swing(q, s1, s2);
    btQuaternion allowed = btQuaternion::getIdentity();
    btVector3 swing(0, locked[1] ? 0 : s1, locked[2] ? 0 : s2);
    if (swing.length2() > 1e-18f) allowed = btQuaternion(swing.normalized(), swing.length());
    if (!locked[0]) allowed = allowed * btQuaternion(btVector3(1, 0, 0), tw);
    btQuaternion e = allowed * q.inverse();
    if (e.w() < 0) e = -e;
    float angle = 2 * std::atan2(float(btVector3(e.x(), e.y(), e.z()).length()), float(e.w()));
    if (angle > desc.projectionAngle) {
      // Turn B about its anchor by the error, expressed in world space.
      btQuaternion turn = fa.getRotation() * e * fa.getRotation().inverse();
      btTransform t = b->getWorldTransform();
      btVector3 pivot = fb.getOrigin();
      btTransform r(turn, pivot - quatRotate(turn, pivot));
      place(r * t);
      UpdateFrames();
    }
  }
  btVector3 err = fa.getOrigin() - fb.getOrigin();
  if (linearLocked && err.length() > desc.projectionDistance) {
    btTransform t = b->getWorldTransform();
    t.setOrigin(t.getOrigin() + err);
    place(t);
  }
}

void JointImpl::BuildRows() {
  rowCount = 0;
  h = world->step;
  erpH = kJointErp / h;
  UpdateFrames();
  static const uint32_t kLocked[3] = {MOTION_LOCKED, MOTION_LOCKED, MOTION_LOCKED};
  static const uint32_t kFree[3] = {MOTION_FREE, MOTION_FREE, MOTION_FREE};
  static const uint32_t kAxisFree[3] = {MOTION_FREE, MOTION_LOCKED, MOTION_LOCKED};
  static const uint32_t kAxisLocked[3] = {MOTION_LOCKED, MOTION_FREE, MOTION_FREE};
  switch (desc.Kind()) {
    case JointKind::Fixed:
      LinearRows(kLocked);
      AngularRows(kLocked);
      break;
    case JointKind::Revolute:
      LinearRows(kLocked);
      AngularRows(kAxisFree);
      break;
    case JointKind::Spherical:
      LinearRows(kLocked);
      AngularRows(kFree);
      break;
    case JointKind::Prismatic:
      LinearRows(kAxisFree);
      AngularRows(kLocked);
      break;
    case JointKind::Cylindrical:
      LinearRows(kAxisFree);
      AngularRows(kAxisFree);
      break;
    case JointKind::PointOnLine:
      LinearRows(kAxisFree);
      break;
    case JointKind::PointInPlane:
      LinearRows(kAxisLocked);
      break;
    case JointKind::D6:
      D6Rows();
      break;
    case JointKind::Distance:
    case JointKind::Pulley:
      break;
  }
  SpecialRows();
  PlaneRows();
  Decouple();
}

// The solver takes one row at a time, each against the bodies' inverse mass. A light body on a
// long lever (a lift arm whose own inertia is a hundredth of its inertia about the hinge) makes
// the rows of one joint strongly coupled: a linear row at the anchor mostly turns the body, which
// the angular rows then undo, so a few passes leave most of the error, and the warm start and
// the position correction turn that error into energy (the arm spins up). The locked rows are
// therefore replaced by combinations that do not disturb each other (K = J M^-1 J^T becomes the
// identity: J' = L^-1 J with K = L L^T), and every other row is made blind to them (its
// direction minus its parts along them): the same constraints, solved exactly for the joint
// alone in one pass. A motor or a limit then acts about the hinge with the body's inertia there.
void JointImpl::Decouple() {
  btRigidBody* ba = BodyOf(A());
  btRigidBody* bb = BodyOf(B());
  // M^-1 J^T of a row, as the solver applies it.
  auto response = [&](const Row& r, btVector3& la, btVector3& aa, btVector3& lb, btVector3& ab) {
    la = aa = lb = ab = btVector3(0, 0, 0);
    if (ba) {
      la = r.j1l * ba->getLinearFactor() * ba->getInvMass();
      aa = (ba->getInvInertiaTensorWorld() * r.j1a) * ba->getAngularFactor();
    }
    if (bb) {
      lb = r.j2l * bb->getLinearFactor() * bb->getInvMass();
      ab = (bb->getInvInertiaTensorWorld() * r.j2a) * bb->getAngularFactor();
    }
  };
  auto dot = [&](const Row& a, const Row& b) {
    btVector3 la, aa, lb, ab;
    response(b, la, aa, lb, ab);
    return double(a.j1l.dot(la)) + double(a.j1a.dot(aa)) + double(a.j2l.dot(lb)) + double(a.j2a.dot(ab));
  };
  auto axpy = [](Row& r, const Row& o, double f) {  // r -= f o (Jacobian and target)
    btScalar k = btScalar(f);
    r.j1l -= o.j1l * k;
    r.j1a -= o.j1a * k;
    r.j2l -= o.j2l * k;
    r.j2a -= o.j2a * k;
    r.ce -= o.ce * k;
  };
  auto scale = [](Row& r, double f) {
    btScalar k = btScalar(f);
    r.j1l *= k;
    r.j1a *= k;
    r.j2l *= k;
    r.j2a *= k;
    r.ce *= k;
  };
  int locked[kMaxRows], n = 0;
  for (int i = 0; i < rowCount; ++i)
    if (rows[i].locked) locked[n++] = i;
  if (n == 0) return;
  // Rows that hardly disturb each other are solved well one at a time: they are left alone.
  // Each row's own weight is measured once: this runs for every joint at every sub-step.
  double self[kMaxRows];
  for (int i = 0; i < rowCount; ++i) self[i] = dot(rows[i], rows[i]);
  bool coupled = false;
  for (int k = 0; k < n && !coupled; ++k)
    for (int i = 0; i < rowCount && !coupled; ++i) {
      if (i == locked[k]) continue;
      double ki = dot(rows[i], rows[locked[k]]);
      coupled = ki * ki > kCoupledRows * kCoupledRows * self[locked[k]] * self[i];
    }
  if (!coupled) return;
  // Gram-Schmidt in the metric M^-1 (the Cholesky factor applied row by row). A row that is
  // (nearly) a combination of the earlier ones is left as it was, and so are the rest.
  Row saved[kMaxRows];
  for (int i = 0; i < rowCount; ++i) saved[i] = rows[i];
  for (int k = 0; k < n; ++k) {
    Row& r = rows[locked[k]];
    double before = dot(r, r);
    for (int m = 0; m < k; ++m) axpy(r, rows[locked[m]], dot(r, rows[locked[m]]));
    double left = dot(r, r);
    if (!(before > 0) || !(left > 1e-8 * before)) {
      for (int i = 0; i < rowCount; ++i) rows[i] = saved[i];
      return;
    }
    scale(r, 1 / std::sqrt(left));
  }
  for (int i = 0; i < rowCount; ++i) {
    if (rows[i].locked) continue;
    for (int m = 0; m < n; ++m) axpy(rows[i], rows[locked[m]], dot(rows[i], rows[locked[m]]));
  }
}

// Locked axes of frame A keep frame B's origin on them; all three locked use the world axes.
void JointImpl::LinearRows(const uint32_t motion[3]) {
  const btVector3 pA = fa.getOrigin(), pB = fb.getOrigin();
  const btVector3 d = pB - pA;
  bool all = motion[0] == MOTION_LOCKED && motion[1] == MOTION_LOCKED && motion[2] == MOTION_LOCKED;
  for (int i = 0; i < 3; ++i) {
    if (motion[i] != MOTION_LOCKED) continue;
    btVector3 axis = all ? btVector3(i == 0, i == 1, i == 2) : fa.getBasis().getColumn(i);
    Locked(Lin(axis, pA, pB), float(axis.dot(d)));
  }
}

// Angles of B against A: twist about x, swing about y and z.
void JointImpl::AngularRows(const uint32_t motion[3]) {
  btQuaternion q = Relative();
  float tw = Twist(q), s1, s2;
  Swing(q, s1, s2);
  const float angle[3] = {tw, s1, s2};
  for (int i = 0; i < 3; ++i)
    if (motion[i] == MOTION_LOCKED) Locked(Ang(fa.getBasis().getColumn(i)), angle[i]);
}

void JointImpl::D6Rows() {
  const D6Part& d = desc.d6;
  const btMatrix3x3& R = fa.getBasis();
  const btVector3 pA = fa.getOrigin(), pB = fb.getOrigin();
  const btVector3 dl = R.transpose() * (pB - pA);  // B's origin in frame A
  const uint32_t lin[3] = {d.xMotion, d.yMotion, d.zMotion};
  LinearRows(lin);
  // Limited linear axes: one row along the error of those axes beyond the limit radius.
  btVector3 limited(lin[0] == MOTION_LIMITED ? dl.x() : 0, lin[1] == MOTION_LIMITED ? dl.y() : 0,
                    lin[2] == MOTION_LIMITED ? dl.z() : 0);
  if (limited.length2() > 0 && (lin[0] == MOTION_LIMITED || lin[1] == MOTION_LIMITED || lin[2] == MOTION_LIMITED)) {
    float r = limited.length();
    if (r > 1e-9f) LimitRow(Lin(R * (limited / r), pA, pB), r, d.linearLimit, false);
  }
  // Linear drives.
  const JointDrive* ld[3] = {&d.xDrive, &d.yDrive, &d.zDrive};
  const float lp[3] = {d.drivePosition.x, d.drivePosition.y, d.drivePosition.z};
  const float lv[3] = {d.driveLinearVelocity.x, d.driveLinearVelocity.y, d.driveLinearVelocity.z};
  for (int i = 0; i < 3; ++i) {
    if (lin[i] == MOTION_LOCKED || !ld[i]->driveType) continue;
    float k = (ld[i]->driveType & DRIVE_POSITION) ? ld[i]->spring : 0;
    float v = (ld[i]->driveType & DRIVE_VELOCITY) ? lv[i] : 0;
    Row& r = Lin(R.getColumn(i), pA, pB);
    if (!Drive(r, float(dl[i]), lp[i], v, k, ld[i]->damping, ld[i]->forceLimit)) --rowCount;
  }

  // Angular part.
  const uint32_t ang[3] = {d.twistMotion, d.swing1Motion, d.swing2Motion};
  AngularRows(ang);
  btQuaternion q = Relative();
  float tw = Twist(q), s1, s2;
  Swing(q, s1, s2);
  if (d.twistMotion == MOTION_LIMITED) {
    LimitRow(Ang(R.getColumn(0)), tw, d.twistLow, true);
    LimitRow(Ang(R.getColumn(0)), tw, d.twistHigh, false);
  }
  bool lim1 = d.swing1Motion == MOTION_LIMITED, lim2 = d.swing2Motion == MOTION_LIMITED;
  if (lim1 && lim2) {
    // Elliptic cone: swing1 about y, swing2 about z.
    float a1 = std::max(d.swing1Limit.value, 1e-4f), a2 = std::max(d.swing2Limit.value, 1e-4f);
    float phi = std::sqrt(s1 * s1 + s2 * s2);
    if (phi > 1e-6f) {
      float uy = s1 / phi, uz = s2 / phi;
      float limit = 1 / std::sqrt((uy / a1) * (uy / a1) + (uz / a2) * (uz / a2));
      btVector3 axis = R * btVector3(0, uy, uz);
      LimitRow(Ang(axis), phi, JointLimit{limit, d.swing1Limit.restitution, d.swing1Limit.spring, d.swing1Limit.damping},
               false);
    }
  } else {
    if (lim1) {
      LimitRow(Ang(R.getColumn(1)), s1, JointLimit{-d.swing1Limit.value, d.swing1Limit.restitution, d.swing1Limit.spring, d.swing1Limit.damping}, true);
      LimitRow(Ang(R.getColumn(1)), s1, d.swing1Limit, false);
    }
    if (lim2) {
      LimitRow(Ang(R.getColumn(2)), s2, JointLimit{-d.swing2Limit.value, d.swing2Limit.restitution, d.swing2Limit.spring, d.swing2Limit.damping}, true);
      LimitRow(Ang(R.getColumn(2)), s2, d.swing2Limit, false);
    }
  }
  // Angular drives: slerp on all three axes, or twist and swing.
  btQuaternion target(d.driveOrientation.x, d.driveOrientation.y, d.driveOrientation.z, d.driveOrientation.w);
  if (target.length2() < 1e-12f) target = btQuaternion::getIdentity();
  target.normalize();
  const float av[3] = {d.driveAngularVelocity.x, d.driveAngularVelocity.y, d.driveAngularVelocity.z};
  auto angularDrive = [&](int axis, const JointDrive& drv, float error) {
    if (!drv.driveType || ang[axis] == MOTION_LOCKED) return;
    float k = (drv.driveType & DRIVE_POSITION) ? drv.spring : 0;
    float v = (drv.driveType & DRIVE_VELOCITY) ? av[axis] : 0;
    Row& r = Ang(R.getColumn(axis));
    if (!Drive(r, 0, error, v, k, drv.damping, drv.forceLimit)) --rowCount;
  };
  if (d.flags & D6_SLERP_DRIVE) {
    btVector3 e = RotationTo(q, target);
    for (int i = 0; i < 3; ++i) angularDrive(i, d.slerpDrive, float(e[i]));
  } else {
    btQuaternion tq = target.w() < 0 ? -target : target;
    float ttw = Twist(tq), ts1, ts2;
    Swing(tq, ts1, ts2);
    angularDrive(0, d.twistDrive, ShortestTurn(ttw - tw));
    angularDrive(1, d.swingDrive, ShortestTurn(ts1 - s1));
    angularDrive(2, d.swingDrive, ShortestTurn(ts2 - s2));
  }
}

void JointImpl::SpecialRows() {
  const btVector3 pA = fa.getOrigin(), pB = fb.getOrigin();
  const btVector3 x = fa.getBasis().getColumn(0);
  switch (desc.Kind()) {
    case JointKind::Revolute: {
      const RevolutePart& r = desc.revolute;
      float tw = Twist(Relative());
      if (r.flags & REVOLUTE_LIMIT) {
        LimitRow(Ang(x), tw, r.low, true);
        LimitRow(Ang(x), tw, r.high, false);
      }
      if (r.flags & REVOLUTE_SPRING) {
        Row& row = Ang(x);
        if (!Drive(row, 0, ShortestTurn(r.spring.target - tw), 0, r.spring.spring, r.spring.damper, 0)) --rowCount;
      }
      if (r.flags & REVOLUTE_MOTOR) Motor(Ang(x), r.motor);
      break;
    }
    case JointKind::Spherical: {
      const SphericalPart& s = desc.spherical;
      btQuaternion q = Relative();
      float tw = Twist(q), s1, s2;
      Swing(q, s1, s2);
      if (s.flags & SPHERICAL_TWIST_LIMIT) {
        LimitRow(Ang(x), tw, s.twistLow, true);
        LimitRow(Ang(x), tw, s.twistHigh, false);
      }
      float phi = std::sqrt(s1 * s1 + s2 * s2);
      btVector3 swingAxis = phi > 1e-6f ? fa.getBasis() * btVector3(0, s1 / phi, s2 / phi) : btVector3(0, 0, 0);
      if ((s.flags & SPHERICAL_SWING_LIMIT) && phi > 1e-6f) LimitRow(Ang(swingAxis), phi, s.swingLimit, false);
      if (s.flags & SPHERICAL_TWIST_SPRING) {
        Row& row = Ang(x);
        if (!Drive(row, 0, ShortestTurn(s.twistSpring.target - tw), 0, s.twistSpring.spring, s.twistSpring.damper, 0))
          --rowCount;
      }
      const Spring* swing = (s.flags & SPHERICAL_SWING_SPRING) ? &s.swingSpring
                            : (s.flags & SPHERICAL_JOINT_SPRING) ? &s.jointSpring
                                                                  : nullptr;
      if (swing && phi > 1e-6f) {
        Row& row = Ang(swingAxis);
        if (!Drive(row, phi, swing->target, 0, swing->spring, swing->damper, 0)) --rowCount;
      }
      break;
    }
    case JointKind::Distance: {
      const DistancePart& d = desc.distance;
      btVector3 v = pB - pA;
      float len = v.length();
      btVector3 n = len > 1e-9f ? v / len : x;
      if (d.flags & DISTANCE_MAX) High(Lin(n, pA, pB), len, d.maxDistance);
      if (d.flags & DISTANCE_MIN) Low(Lin(n, pA, pB), len, d.minDistance);
      if (d.flags & DISTANCE_SPRING) {
        Row& row = Lin(n, pA, pB);
        if (!Drive(row, len, d.spring.target, 0, d.spring.spring, d.spring.damper, 0)) --rowCount;
      }
      break;
    }
    case JointKind::Pulley: {
      // Rope over two fixed pulleys: |pA - P0| + ratio |pB - P1| stays at (or below) the length.
      const PulleyPart& p = desc.pulley;
      btVector3 ua = pA - ToBt(p.pulley[0]), ub = pB - ToBt(p.pulley[1]);
      float la = ua.length(), lb = ub.length();
      ua = la > 1e-9f ? ua / la : btVector3(0, 1, 0);
      ub = lb > 1e-9f ? ub / lb : btVector3(0, 1, 0);
      Row& r = NewRow();
      r.j1l = ua;
      r.j1a = (pA - comA).cross(ua);
      r.j2l = ub * p.ratio;
      r.j2a = (pB - comB).cross(ub) * p.ratio;
      // J v is the rate of the rope length L.
      float err = la + p.ratio * lb - p.distance;
      if (p.flags & PULLEY_RIGID) {
        r.ce = -erpH * err;
      } else {
        r.ce = err < 0 ? -err / h : -erpH * err;
        r.lo = -kFlt;
        r.hi = 0;
      }
      if (p.flags & PULLEY_MOTOR) {
        // The motor runs the rope over the pulleys: the coordinate (la - ratio lb) / 2, which
        // grows at the rate of la while the rope is tight, moves at -J v.
        Row& m = NewRow();
        m.j1l = -ua * 0.5f;
        m.j1a = -(pA - comA).cross(ua) * 0.5f;
        m.j2l = ub * (0.5f * p.ratio);
        m.j2a = (pB - comB).cross(ub) * (0.5f * p.ratio);
        Motor(m, p.motor);
      }
      break;
    }
    default:
      break;
  }
}

// The limit point stays on the positive side of every plane.
void JointImpl::PlaneRows() {
  if (!hasLimitPoint || planeCount == 0) return;
  btTransform carrier = PoseOf(pointOnB ? B() : A());
  btTransform other = PoseOf(pointOnB ? A() : B());
  btVector3 p = carrier * limitPoint;
  for (int i = 0; i < planeCount; ++i) {
    btVector3 n = other.getBasis() * planes[i].normal;
    btVector3 q = other * planes[i].point;
    float dist = float(n.dot(p - q));
    // The distance moves at -J v for a point on B, at +J v for a point on A.
    Low(Lin(pointOnB ? n : -n, p, p), dist, 0, planes[i].restitution);
  }
}

namespace {

// Walks the rows of our joints, with each row's index inside its joint.
template <class F>
void ForJointRows(btAlignedObjectArray<btSolverConstraint>& rows, F&& f) {
  btTypedConstraint* current = nullptr;
  int index = 0;
  for (int i = 0; i < rows.size(); ++i) {
    btSolverConstraint& r = rows[i];
    auto* c = static_cast<btTypedConstraint*>(r.m_originalContactPoint);
    if (!c || c->getUserConstraintType() != kJointRowsMark) continue;
    index = c == current ? index + 1 : 0;
    current = c;
    f(static_cast<JointImpl*>(c), index, r);
  }
}

constexpr float kWarmStart = 0.85f;

}  // namespace

void Solver::convertJoints(btTypedConstraint** c, int n, const btContactSolverInfo& info) {
  btSequentialImpulseConstraintSolver::convertJoints(c, n, info);
  ForJointRows(m_tmpSolverNonContactConstraintPool, [&](JointImpl* j, int index, btSolverConstraint& r) {
    if (r.m_cfm > 0 && r.m_jacDiagABInv > 0) {
      // Bullet steps a row with softness as if it had none; give it the step of (A + C) x = b.
      btScalar a = 1 / r.m_jacDiagABInv, cfm = r.m_cfm;
      r.m_rhs *= a / (a + cfm);
      r.m_jacDiagABInv = 1 / (a + cfm);
      r.m_cfm = cfm / (a + cfm);
    }
    if (j->lastRowCount != j->rowCount || index >= j->lastRowCount) return;
    btScalar p = btClamped(btScalar(j->lastImpulse[index] * kWarmStart), r.m_lowerLimit, r.m_upperLimit);
    if (p == 0) return;
    r.m_appliedImpulse = p;
    btSolverBody& a = m_tmpSolverBodyPool[r.m_solverBodyIdA];
    btSolverBody& b = m_tmpSolverBodyPool[r.m_solverBodyIdB];
    a.internalApplyImpulse(r.m_contactNormal1 * a.internalGetInvMass(), r.m_angularComponentA, p);
    b.internalApplyImpulse(r.m_contactNormal2 * b.internalGetInvMass(), r.m_angularComponentB, p);
  });
}

btScalar Solver::solveGroupCacheFriendlyFinish(btCollisionObject** bodies, int n, const btContactSolverInfo& info) {
  ForJointRows(m_tmpSolverNonContactConstraintPool, [&](JointImpl* j, int index, btSolverConstraint& r) {
    if (index < kMaxRows) j->lastImpulse[index] = float(r.m_appliedImpulse);
    j->lastRowCount = j->rowCount;
  });
  return btSequentialImpulseConstraintSolver::solveGroupCacheFriendlyFinish(bodies, n, info);
}

// ---------------------------------------------------------------------------------------------
// World side

Joint* World::CreateJoint(const JointDesc& d) {
  WorldImpl& w = *impl_;
  if (!d.IsValid()) return nullptr;
  for (Actor* a : d.actor)
    if (a && (a->impl()->released || a->impl()->world != &w)) return nullptr;
  btRigidBody* ba = d.actor[0]->impl()->hasBody ? d.actor[0]->impl()->body() : &btTypedConstraint::getFixedBody();
  btRigidBody* bb = d.actor[1] && d.actor[1]->impl()->hasBody ? d.actor[1]->impl()->body()
                                                              : &btTypedConstraint::getFixedBody();
  auto* j = new JointImpl(*ba, *bb);
  j->world = &w;
  j->id = w.nextId++;
  j->desc = d;
  j->pub.impl_ = j;
  j->pub.user = d.userData;
  w.joints.push_back(j);
  j->AddToWorld();
  return &j->pub;
}

void World::ReleaseJoint(Joint* joint) {
  if (!joint) return;
  WorldImpl& w = *impl_;
  JointImpl* j = joint->impl_;
  j->RemoveFromWorld();
  auto it = std::find(w.joints.begin(), w.joints.end(), j);
  if (it != w.joints.end()) w.joints.erase(it);
  delete j;
}

int World::GetJointCount() const { return int(impl_->joints.size()); }

void WorldImpl::ReleaseJoints() {
  for (JointImpl* j : joints) {
    j->RemoveFromWorld();
    delete j;
  }
  joints.clear();
}

void WorldImpl::UnbindJoints(ActorImpl* a) {
  for (JointImpl* j : joints)
    if ((j->A() && j->A()->impl() == a) || (j->B() && j->B()->impl() == a)) {
      j->RemoveFromWorld();
      if (j->state == JOINT_SIMULATING) j->state = JOINT_UNBOUND;
    }
}

void WorldImpl::JointsAfterSubStep() {
  if (joints.empty()) return;
  // The list may change inside the break callback (the owner releases the joint): walk a copy.
  std::vector<JointImpl*> list = joints;
  for (JointImpl* j : list) {
    if (std::find(joints.begin(), joints.end(), j) == joints.end()) continue;
    if (!j->inWorld || j->state != JOINT_SIMULATING) continue;
    if (j->Breakable()) {
      btVector3 f = j->feedback.m_appliedForceBodyA, t = j->feedback.m_appliedTorqueBodyA;
      bool onA = j->A()->impl()->hasBody;
      if (!onA) {
        f = j->feedback.m_appliedForceBodyB;
        t = j->feedback.m_appliedTorqueBodyB;
      }
      j->UpdateFrames();
      btVector3 com = onA ? j->comA : j->comB;
      btVector3 anchor = onA ? j->fa.getOrigin() : j->fb.getOrigin();
      btVector3 torque = t + (com - anchor).cross(f);
      float force = float(f.length()), tq = float(torque.length());
      if (force > j->desc.maxForce || tq > j->desc.maxTorque) {
        bool breakIt = sink ? sink->OnJointBreak(&j->pub, force, tq) : true;
        if (std::find(joints.begin(), joints.end(), j) == joints.end()) continue;  // released inside
        if (breakIt) {
          j->state = JOINT_BROKEN;
          j->RemoveFromWorld();
          continue;
        }
      }
    }
    if (j->desc.projectionMode && j->B() && j->B()->impl()->Simulated()) j->Project();
  }
  for (JointImpl* j : joints) {
    j->feedback.m_appliedForceBodyA.setZero();
    j->feedback.m_appliedForceBodyB.setZero();
    j->feedback.m_appliedTorqueBodyA.setZero();
    j->feedback.m_appliedTorqueBodyB.setZero();
  }
}

// ---------------------------------------------------------------------------------------------
// Joint

JointKind Joint::Kind() const { return impl_->desc.Kind(); }
int Joint::GetState() const { return impl_->state; }
World* Joint::GetWorld() const { return impl_->world->pub; }
Actor* Joint::GetActor(int i) const { return i == 0 || i == 1 ? impl_->desc.actor[i] : nullptr; }

void Joint::SetGlobalAnchor(Vec3 p) {
  impl_->desc.SetGlobalAnchor(p);
  impl_->WakeBodies();
}

void Joint::SetGlobalAxis(Vec3 axis) {
  JointImpl* j = impl_;
  j->UpdateFrames();
  btVector3 x = Unit(ToBt(axis), btVector3(1, 0, 0));
  btVector3 n = j->fa.getBasis().getColumn(1);
  n = n - x * n.dot(x);
  n = n.length2() > 1e-12f ? n.normalized() : AnyPerpendicular(x);
  for (int i = 0; i < 2; ++i) {
    btMatrix3x3 r = PoseOf(j->desc.actor[i]).getBasis();
    j->desc.localAxis[i] = FromBt(r.transpose() * x);
    j->desc.localNormal[i] = FromBt(r.transpose() * n);
  }
  j->WakeBodies();
}

Vec3 Joint::GetGlobalAnchor() const {
  impl_->UpdateFrames();
  return FromBt(impl_->fa.getOrigin());
}

Vec3 Joint::GetGlobalAxis() const {
  impl_->UpdateFrames();
  return FromBt(impl_->fa.getBasis().getColumn(0));
}

void Joint::SetBreakable(float maxForce, float maxTorque) {
  impl_->desc.maxForce = maxForce;
  impl_->desc.maxTorque = maxTorque;
}

void Joint::GetBreakable(float& maxForce, float& maxTorque) const {
  maxForce = impl_->desc.maxForce;
  maxTorque = impl_->desc.maxTorque;
}

void Joint::SaveToDesc(JointDesc& d) const { d = impl_->desc; }

void Joint::LoadFromDesc(const JointDesc& d) {
  JointImpl* j = impl_;
  JointDesc keep = j->desc;
  j->desc = d;
  j->desc.kind = keep.kind;
  j->desc.actor[0] = keep.actor[0];
  j->desc.actor[1] = keep.actor[1];
  if (j->inWorld && (keep.jointFlags & JOINT_COLLISION_ENABLED) != (d.jointFlags & JOINT_COLLISION_ENABLED)) {
    j->RemoveFromWorld();
    j->AddToWorld();
  }
  j->WakeBodies();
}

void Joint::SetLimitPoint(Vec3 point, bool onActor2) {
  JointImpl* j = impl_;
  j->pointOnB = onActor2;
  j->hasLimitPoint = true;
  j->limitPoint = ToLocal(PoseOf(onActor2 ? j->B() : j->A()), ToBt(point));
}

Vec3 Joint::GetLimitPoint() const {
  JointImpl* j = impl_;
  return FromBt(PoseOf(j->pointOnB ? j->B() : j->A()) * j->limitPoint);
}

bool Joint::AddLimitPlane(Vec3 normal, Vec3 point, float restitution) {
  JointImpl* j = impl_;
  if (j->planeCount >= 4 || !j->hasLimitPoint) return false;
  btTransform other = PoseOf(j->pointOnB ? j->A() : j->B());
  JointImpl::Plane& p = j->planes[j->planeCount++];
  p.normal = other.getBasis().transpose() * Unit(ToBt(normal), btVector3(0, 1, 0));
  p.point = ToLocal(other, ToBt(point));
  p.restitution = restitution;
  j->WakeBodies();
  return true;
}

void Joint::PurgeLimitPlanes() { impl_->planeCount = 0; }
int Joint::GetLimitPlaneCount() const { return impl_->planeCount; }

float Joint::GetAngle() const {
  if (Kind() != JointKind::Revolute) return 0;
  impl_->UpdateFrames();
  return JointImpl::Twist(impl_->Relative());
}

float Joint::GetVelocity() const {
  if (Kind() != JointKind::Revolute) return 0;
  JointImpl* j = impl_;
  j->UpdateFrames();
  btVector3 wa = j->BodyOf(j->A()) ? j->BodyOf(j->A())->getAngularVelocity() : btVector3(0, 0, 0);
  btVector3 wb = j->BodyOf(j->B()) ? j->BodyOf(j->B())->getAngularVelocity() : btVector3(0, 0, 0);
  return float(j->fa.getBasis().getColumn(0).dot(wb - wa));
}

void Joint::SetMotor(const JointMotor& m) {
  if (Kind() != JointKind::Revolute) return;
  impl_->desc.revolute.motor = m;
  impl_->WakeBodies();
}

JointMotor Joint::GetMotor() const { return Kind() == JointKind::Revolute ? impl_->desc.revolute.motor : JointMotor(); }

void Joint::SetSpring(const Spring& s) {
  if (Kind() != JointKind::Revolute) return;
  impl_->desc.revolute.spring = s;
  impl_->WakeBodies();
}

Spring Joint::GetSpring() const { return Kind() == JointKind::Revolute ? impl_->desc.revolute.spring : Spring(); }

void Joint::SetDrivePosition(Vec3 v) {
  if (Kind() != JointKind::D6) return;
  impl_->desc.d6.drivePosition = v;
  impl_->WakeBodies();
}

void Joint::SetDriveOrientation(Quat q) {
  if (Kind() != JointKind::D6) return;
  impl_->desc.d6.driveOrientation = q;
  impl_->WakeBodies();
}

void Joint::SetDriveLinearVelocity(Vec3 v) {
  if (Kind() != JointKind::D6) return;
  impl_->desc.d6.driveLinearVelocity = v;
  impl_->WakeBodies();
}

void Joint::SetDriveAngularVelocity(Vec3 v) {
  if (Kind() != JointKind::D6) return;
  impl_->desc.d6.driveAngularVelocity = v;
  impl_->WakeBodies();
}

}  // namespace phl
