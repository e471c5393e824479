// Scene queries: rays (closest, all, queued), overlaps of spheres, boxes and capsules, and the
// triangles of a mesh shape inside a box.
#include "phl/internal.h"

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>

#include <algorithm>
#include <cmath>

namespace phl {

namespace {

// Gate shared by the scene queries, run before any geometry test. Solid shapes of a live actor
// pass; triggers, wheels and shapes whose actor is already released do not. The ray argument adds
// the raycast flag to the test, so a shape can be hidden from rays and still be found by overlaps.
bool Passes(const ShapeImpl* s, const QueryFilter& f, bool ray) {
  if (!s || !s->bt || s->IsTrigger() || s->IsWheel() || s->actor->released) return false;
  uint32_t flags = s->desc.shapeFlags;
  if ((flags & SF_DISABLE_SCENE_QUERIES) || (ray && (flags & SF_DISABLE_RAYCASTING))) return false;
  // The group selects one of 32 bits, so groups 32 apart share a bit: group 3 and group 35 both
  // test 0x8.
  if (!(f.activeGroups & (1u << (s->desc.group & 31)))) return false;
  if (f.useGroupsMask && !(s->desc.groupsMask[0] & f.groupsMask)) return false;
  return true;
}

// The solid shapes of an actor's object with their world transforms.
template <class F>
void ForShapes(const btCollisionObject* o, F&& fn) {
  // Objects with another user index are skipped first, because the user pointers below are cast to
  // ShapeImpl without further checks. The callback can still be handed a null ShapeImpl from a
  // compound child and must test for it, as Passes does.
  if (o->getUserIndex() != OBJ_ACTOR) return;
  const btCollisionShape* root = o->getCollisionShape();
  if (!root) return;
  const btTransform& t = o->getWorldTransform();
  if (root->isCompound()) {
    // Child transforms are relative to the compound, so each is multiplied by the object's
    // transform to give fn a world transform.
    auto* c = static_cast<const btCompoundShape*>(root);
    for (int i = 0; i < c->getNumChildShapes(); ++i)
      fn(static_cast<ShapeImpl*>(c->getChildShape(i)->getUserPointer()), c->getChildShape(i), t * c->getChildTransform(i));
  } else if (root->getUserPointer()) {
    fn(static_cast<ShapeImpl*>(root->getUserPointer()), root, t);
  }
}

// A working list that keeps its capacity on this thread between calls, so a steady stream of
// queries (decals, tool contacts, the player's and the machines' rays) does not allocate. A query
// made inside another's callback takes a list of its own.
template <class T>
class ThreadList {
 public:
  // Takes the thread's spare buffer and leaves an empty vector in its place, so a nested list of
  // the same type starts from that empty one and never shares storage with the outer list. The
  // clear is needed because the destructor hands buffers back with their old contents.
  ThreadList() {
    items.swap(Spare());
    items.clear();
  }
  ~ThreadList() {
    // Of the two buffers the larger is kept. When nested lists end, the inner one returns its
    // buffer first and the outer one replaces it only if its own is bigger.
    if (items.capacity() > Spare().capacity()) items.swap(Spare());
  }
  ThreadList(const ThreadList&) = delete;
  ThreadList& operator=(const ThreadList&) = delete;
  std::vector<T> items;

 private:
  static std::vector<T>& Spare() {
    static thread_local std::vector<T> spare;
    return spare;
  }
};

// Gathers the objects whose broadphase bounds the ray may cross. These are candidates in no useful
// order; the exact test comes later in RayShape. The out pointer must be set before the callback
// is used.
struct RayCandidates : btBroadphaseRayCallback {
  std::vector<const btCollisionObject*>* out;
  bool process(const btBroadphaseProxy* p) override {
    out->push_back(static_cast<const btCollisionObject*>(p->m_clientObject));
    return true;
  }
};

// Fills in the ray fields that Bullet's broadphase reads from the callback: inverse direction,
// signs and maximum distance. They must agree with each other, so a change to one needs a look at
// the rest.
void CollectRay(const WorldImpl& w, const btVector3& from, const btVector3& to,
                std::vector<const btCollisionObject*>& out) {
  RayCandidates cb;
  cb.out = &out;
  btVector3 dir = to - from;
  btScalar len = dir.length();
  if (len > 0) dir /= len;
  for (int i = 0; i < 3; ++i) {
    // A zero component gets a huge inverse in place of a division by zero. For direction (0, -1,
    // 0) the y inverse is -1 and its sign entry is 1, while x and z get BT_LARGE_FLOAT and sign 0.
    cb.m_rayDirectionInverse[i] = dir[i] == btScalar(0) ? btScalar(BT_LARGE_FLOAT) : btScalar(1) / dir[i];
    cb.m_signs[i] = cb.m_rayDirectionInverse[i] < 0;
  }
  // The direction was normalised above, so the limit along it is the plain length in metres.
  cb.m_lambda_max = len;
  w.broadphase->rayTest(from, to, cb);
}

struct AabbCandidates : btBroadphaseAabbCallback {
  std::vector<const btCollisionObject*>* out;
  bool process(const btBroadphaseProxy* p) override {
    out->push_back(static_cast<const btCollisionObject*>(p->m_clientObject));
    return true;
  }
};

// Ray against one shape: fraction below maxFraction, world normal, triangle index.
struct ShapeRay : btCollisionWorld::RayResultCallback {
  btVector3 normal{0, 1, 0};
  int triangle = -1;
  btMatrix3x3 basis;
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool worldNormal) override {
    // Storing the fraction and returning it makes Bullet reject farther triangles of the same
    // shape, so the last result kept is the nearest one.
    m_closestHitFraction = r.m_hitFraction;
    m_collisionObject = r.m_collisionObject;
    // Bullet says through worldNormal which space the normal is in; a local one is rotated by the
    // shape's basis, which RayShape must therefore set before the cast.
    normal = worldNormal ? r.m_hitNormalLocal : basis * r.m_hitNormalLocal;
    // Shape info is absent for shapes that have no triangles, hence the -1.
    triangle = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
    return r.m_hitFraction;
  }
};

// A hit with its sort keys. Equal fractions fall back to actor id and then shape id, so the result
// does not depend on the order in which the broadphase delivers objects.
struct Found {
  float fraction;
  uint32_t actor, shape;
  RayHit hit;
  bool operator<(const Found& o) const {
    if (fraction != o.fraction) return fraction < o.fraction;
    return actor != o.actor ? actor < o.actor : shape < o.shape;
  }
};

// Solves p = a + u (b - a) + v (c - a) by dot products. With a = (0,0,0), b = (1,0,0), c = (0,1,0)
// and p = (0.25,0.5,0) the denominator is 1, giving u = 0.25 and v = 0.5. A triangle without area
// has a zero denominator and answers 0, 0.
void Barycentric(const btVector3& p, const btVector3& a, const btVector3& b, const btVector3& c, float& u, float& v) {
  btVector3 e0 = b - a, e1 = c - a, d = p - a;
  btScalar d00 = e0.dot(e0), d01 = e0.dot(e1), d11 = e1.dot(e1), d20 = d.dot(e0), d21 = d.dot(e1);
  btScalar den = d00 * d11 - d01 * d01;
  if (den == 0) {
    u = v = 0;
    return;
  }
  u = float((d11 * d20 - d01 * d21) / den);
  v = float((d00 * d21 - d01 * d20) / den);
}

// Tests one shape; fills found and answers true on a hit nearer than maxFraction.
bool RayShape(ShapeImpl* s, const btCollisionShape* shape, const btTransform& t, const btCollisionObject* o,
              const btVector3& from, const btVector3& to, float length, float maxFraction, Found& found) {
  RayHit& h = found.hit;
  if (s->IsHeightField()) {
    // Height fields are cast in the shape's own frame by RayHeightField. A rigid transform keeps
    // fractions along the segment unchanged, so only the normal has to be rotated back.
    btTransform inv = t.inverse();
    FieldHit fh;
    fh.fraction = maxFraction;
    if (!RayHeightField(s, inv * from, inv * to, fh)) return false;
    found.fraction = fh.fraction;
    h.normal = FromBt(t.getBasis() * fh.normal);
    h.u = fh.u;
    h.v = fh.v;
    h.face = fh.face;
  } else {
    ShapeRay cb;
    cb.m_closestHitFraction = maxFraction;
    cb.basis = t.getBasis();
    btTransform a(btMatrix3x3::getIdentity(), from), b(btMatrix3x3::getIdentity(), to);
    btCollisionWorld::rayTestSingle(a, b, const_cast<btCollisionObject*>(o), shape, t, cb);
    // The comparison is strict, so a hit exactly at maxFraction is refused; callers that want ties
    // must pass a slightly larger limit.
    if (!cb.hasHit() || !(cb.m_closestHitFraction < maxFraction)) return false;
    found.fraction = float(cb.m_closestHitFraction);
    h.normal = FromBt(cb.normal.normalized());
    h.face = -1;
    h.u = h.v = 0;
    if (s->refKind == ShapeImpl::Ref::Triangles && cb.triangle >= 0) {
      auto* mesh = static_cast<TriangleMesh*>(s->desc.mesh);
      if (cb.triangle < mesh->TriangleCount()) {
        h.face = cb.triangle;
        const uint32_t* tri = mesh->Triangles() + size_t(cb.triangle) * 3;
        const float* v = mesh->Vertices();
        btVector3 p = from.lerp(to, cb.m_closestHitFraction);
        btVector3 w[3];
        // The hit point is in world space, so the triangle's corners are moved there as well
        // before u and v are computed.
        for (int k = 0; k < 3; ++k) w[k] = t * btVector3(v[tri[k] * 3], v[tri[k] * 3 + 1], v[tri[k] * 3 + 2]);
        Barycentric(p, w[0], w[1], w[2], h.u, h.v);
      }
    }
  }
  btVector3 p = from.lerp(to, found.fraction);
  h.point = FromBt(p);
  h.distance = found.fraction * length;
  h.shape = &s->pub;
  found.actor = s->actor->id;
  found.shape = s->id;
  return true;
}

// Every hit along the ray, or only the nearest (closest: later shapes are tested below the best).
void CastRay(const WorldImpl& w, Vec3 origin, Vec3 dir, float length, const QueryFilter& f, bool closest,
             std::vector<Found>& out) {
  // Written as a negated comparison so that a NaN length is refused along with zero and negative
  // ones. Infinity is refused too, since the end point must be finite.
  if (!(length > 0) || !std::isfinite(length)) return;
  btVector3 from = ToBt(origin), d = ToBt(dir);
  if (d.length2() == 0) return;
  btVector3 to = from + d.normalized() * length;
  ThreadList<const btCollisionObject*> objects;
  CollectRay(w, from, to, objects.items);
  float best = 1;
  for (const btCollisionObject* o : objects.items)
    ForShapes(o, [&](ShapeImpl* s, const btCollisionShape* shape, const btTransform& t) {
      if (!Passes(s, f, true)) return;
      Found found;
      // Once a hit is held, the limit is the next float above its fraction, which lets a shape at
      // exactly the same distance through. Found's ordering then settles the tie by id; with best
      // itself as the limit, the first shape visited would win.
      float limit = closest && !out.empty() ? std::nextafter(best, 2.0f) : 1.0f;
      if (!RayShape(s, shape, t, o, from, to, length, limit, found)) return;
      if (closest) {
        if (out.empty()) out.push_back(found);
        else if (found < out[0]) out[0] = found;
        // The limit shrinks with the best hit, so later shapes lying behind it are rejected early.
        best = out[0].fraction;
      } else {
        out.push_back(found);
      }
    });
  std::sort(out.begin(), out.end());
}

// Whether the segment from -> to meets the box (slab test).
bool SegmentMeetsBox(const btVector3& from, const btVector3& to, const btVector3& lo, const btVector3& hi) {
  // t0 and t1 bound the part of the segment inside the slabs seen so far. From x = 0 to x = 10
  // against a box spanning 4 to 6, the range becomes 0.4 to 0.6; another axis giving 0.7 to 0.9
  // would empty it and end the test.
  btScalar t0 = 0, t1 = 1;
  for (int i = 0; i < 3; ++i) {
    const btScalar d = to[i] - from[i];
    // A segment parallel to this slab has no crossing to divide for: it is either between the
    // faces for its whole length or misses the box.
    if (d == 0) {
      if (from[i] < lo[i] || from[i] > hi[i]) return false;
      continue;
    }
    btScalar a = (lo[i] - from[i]) / d, b = (hi[i] - from[i]) / d;
    if (a > b) std::swap(a, b);
    t0 = std::max(t0, a);
    t1 = std::min(t1, b);
    if (t0 > t1) return false;
  }
  return true;
}

// Turns Bullet's contact output into a yes or no. The base addContactPoint is not called, so no
// manifold is needed. Bullet's depth is a signed distance, negative in penetration, so touching at
// exactly 0 counts and a mere near point does not.
struct Overlap : btManifoldResult {
  bool hit = false;
  Overlap(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b) : btManifoldResult(a, b) {}
  void addContactPoint(const btVector3&, const btVector3&, btScalar depth) override {
    if (depth <= 0) hit = true;
  }
};

// Shapes overlapping the query shape at t, sorted by (actor id, shape id), at most max (0: any one).
int OverlapShapes(const WorldImpl& w, btCollisionShape* query, const btTransform& t, const QueryFilter& f,
                  bool accurate, Shape** out, int max) {
  btVector3 lo, hi;
  query->getAabb(t, lo, hi);
  ThreadList<const btCollisionObject*> candidates;
  ThreadList<std::pair<std::pair<uint32_t, uint32_t>, Shape*>> overlapping;
  std::vector<const btCollisionObject*>& objects = candidates.items;
  std::vector<std::pair<std::pair<uint32_t, uint32_t>, Shape*>>& found = overlapping.items;
  AabbCandidates cb;
  cb.out = &objects;
  w.broadphase->aabbTest(lo, hi, cb);
  // A temporary object that is never added to the world; Bullet's collision algorithms need one
  // behind the query shape's wrapper.
  btCollisionObject qobj;
  qobj.setCollisionShape(query);
  qobj.setWorldTransform(t);
  btCollisionObjectWrapper qa(nullptr, query, &qobj, t, -1, -1);
  for (const btCollisionObject* o : objects)
    ForShapes(o, [&](ShapeImpl* s, const btCollisionShape* shape, const btTransform& st) {
      if (!Passes(s, f, false)) return;
      btVector3 slo, shi;
      shape->getAabb(st, slo, shi);
      // The broadphase compares whole objects, so each child of a compound gets its own bounds
      // test here. With accurate false this is the final answer.
      if (!TestAabbAgainstAabb2(lo, hi, slo, shi)) return;
      if (accurate) {
        btCollisionObjectWrapper sb(nullptr, shape, o, st, -1, s->child);
        // No manifold is passed, and the closest-point kind of algorithm is requested because the
        // result goes to Overlap and not into persistent contacts.
        btCollisionAlgorithm* algo = w.dispatcher->findAlgorithm(&qa, &sb, nullptr, BT_CLOSEST_POINT_ALGORITHMS);
        if (!algo) return;
        Overlap result(&qa, &sb);
        algo->processCollision(&qa, &sb, w.dyn->getDispatchInfo(), &result);
        // The algorithm lives in memory owned by the dispatcher, so it is destroyed by hand and
        // its block given back; a plain delete would be wrong here.
        algo->~btCollisionAlgorithm();
        w.dispatcher->freeCollisionAlgorithm(algo);
        if (!result.hit) return;
      }
      found.push_back({{s->actor->id, s->id}, &s->pub});
    });
  // Sorting precedes the cut at max, so a short output buffer receives the lowest ids and not
  // whichever shapes the broadphase found first.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  int n = 0;
  for (auto& e : found) {
    if (n >= max) break;
    // A null out is allowed and merely counts, which is how the Check functions call this.
    if (out) out[n] = e.second;
    ++n;
  }
  return n;
}

// Builds the frame of a Y-aligned Bullet capsule from its two end centres. The height is the
// distance between those centres, without the round caps: (0,0,0) to (0,0,2) gives height 2,
// origin (0,0,1) and a rotation taking Y onto Z. Coincident ends give height 0 and no rotation,
// avoiding a division by zero.
btTransform CapsuleFrame(Vec3 p0, Vec3 p1, float& height) {
  btVector3 a = ToBt(p0), b = ToBt(p1);
  btVector3 axis = b - a;
  height = float(axis.length());
  btTransform t;
  t.setOrigin((a + b) * 0.5f);
  if (height > 0) {
    btVector3 y = axis / height;
    // A named variable is needed, because shortestArcQuatNormalize2 takes both vectors by
    // non-const reference and normalises them in place.
    btVector3 from(0, 1, 0);
    btQuaternion q = shortestArcQuatNormalize2(from, y);
    t.setRotation(q);
  } else {
    t.setBasis(btMatrix3x3::getIdentity());
  }
  return t;
}

// Triangle against a box (separating axes); the box is centre c, half extents e.
bool TriangleBox(const btVector3 v[3], const btVector3& c, const btVector3& e) {
  // Moving the box centre to the origin reduces each axis test to comparing the triangle's
  // projected interval with plus or minus one radius. The tests are the three box axes, the
  // triangle's plane and the nine edge cross products; one gap proves separation, and touching
  // counts as overlap.
  btVector3 a = v[0] - c, b = v[1] - c, d = v[2] - c;
  for (int i = 0; i < 3; ++i) {
    btScalar lo = std::min({a[i], b[i], d[i]}), hi = std::max({a[i], b[i], d[i]});
    if (lo > e[i] || hi < -e[i]) return false;
  }
  btVector3 f[3] = {b - a, d - b, a - d};
  btVector3 n = f[0].cross(f[1]);
  btScalar r = e.x() * std::fabs(n.x()) + e.y() * std::fabs(n.y()) + e.z() * std::fabs(n.z());
  if (std::fabs(n.dot(a)) > r) return false;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      btVector3 axis = btVector3(i == 0, i == 1, i == 2).cross(f[j]);
      // An edge almost parallel to the box axis gives a cross product near zero, which cannot
      // separate anything reliably.
      if (axis.length2() < 1e-12f) continue;
      btScalar p0 = axis.dot(a), p1 = axis.dot(b), p2 = axis.dot(d);
      btScalar rr = e.x() * std::fabs(axis.x()) + e.y() * std::fabs(axis.y()) + e.z() * std::fabs(axis.z());
      if (std::min({p0, p1, p2}) > rr || std::max({p0, p1, p2}) < -rr) return false;
    }
  return true;
}

// Receives mesh triangles in local space from the BVH, keeps those that truly touch the world box
// and passes their indices on in batches. The batch array is reused after each call, so onBatch
// must copy what it wants to keep.
struct TriangleCollector : btTriangleCallback {
  btTransform t;
  btVector3 centre, half;
  const std::function<bool(const uint32_t*, int)>* onBatch;
  uint32_t batch[64];
  int count = 0;
  bool stopped = false;
  std::vector<uint32_t> seen;
  void processTriangle(btVector3* tri, int, int index) override {
    // The BVH walk itself cannot be ended from here, so after a stop the remaining triangles are
    // merely ignored.
    if (stopped) return;
    btVector3 w[3] = {t * tri[0], t * tri[1], t * tri[2]};
    if (!TriangleBox(w, centre, half)) return;
    batch[count++] = uint32_t(index);
    if (count == 64) Flush();
  }
  void Flush() {
    if (count == 0 || stopped) return;
    if (!(*onBatch)(batch, count)) stopped = true;
    count = 0;
  }
};

}  // namespace

// Height-field hits for the wheels' rays (which Bullet's ray path must not answer).
bool RayFields(const WorldImpl& w, const btVector3& from, const btVector3& to,
               const std::function<bool(const btCollisionObject*)>& accept, float& fraction, btVector3& normal,
               const btCollisionObject*& object, ShapeImpl*& shape) {
  ThreadList<const btCollisionObject*> objects;
  CollectRay(w, from, to, objects.items);
  bool any = false;
  for (const btCollisionObject* o : objects.items) {
    // Objects are filtered by the caller's accept alone; group and mask filters from Passes are
    // not applied here.
    if (!accept(o)) continue;
    ForShapes(o, [&](ShapeImpl* s, const btCollisionShape*, const btTransform& t) {
      if (!s || !s->IsHeightField() || (s->desc.shapeFlags & SF_DISABLE_RAYCASTING)) return;
      btTransform inv = t.inverse();
      FieldHit fh;
      // The caller's fraction is both the starting limit and the result, so it must be set
      // beforehand. On a miss it and the other outputs stay untouched.
      fh.fraction = fraction;
      if (!RayHeightField(s, inv * from, inv * to, fh)) return;
      fraction = fh.fraction;
      normal = t.getBasis() * fh.normal;
      object = o;
      shape = s;
      any = true;
    });
  }
  return any;
}

bool World::RaycastClosest(Vec3 origin, Vec3 dir, float length, const QueryFilter& f, RayHit& hit) const {
  ThreadList<Found> found;
  CastRay(*impl_, origin, dir, length, f, true, found.items);
  // On a miss the caller's hit is left as it was.
  if (found.items.empty()) return false;
  hit = found.items[0].hit;
  return true;
}

bool World::RaycastStatic(Vec3 origin, Vec3 dir, float length, const QueryFilter& f, RayHit& hit) const {
  if (!(length > 0) || !std::isfinite(length)) return false;
  btVector3 from = ToBt(origin), d = ToBt(dir);
  if (d.length2() == 0) return false;
  btVector3 to = from + d.normalized() * length;
  WorldImpl& w = *impl_;
  // The static actors' own list, not the broadphase the step rebuilds: this runs beside a step.
  std::lock_guard<std::mutex> guard(w.staticLock);
  Found best;
  bool any = false;
  for (const ActorImpl* a : w.statics) {
    const btCollisionObject* o = a->obj.get();
    if (!o || !o->getCollisionShape()) continue;
    btVector3 lo, hi;
    o->getCollisionShape()->getAabb(o->getWorldTransform(), lo, hi);
    // With no broadphase to narrow the list, this cheap bounds test spares most distant actors the
    // exact cast.
    if (!SegmentMeetsBox(from, to, lo, hi)) continue;
    ForShapes(o, [&](ShapeImpl* s, const btCollisionShape* shape, const btTransform& t) {
      if (!Passes(s, f, true)) return;
      Found found;
      // Same tie rule as in CastRay: one float step above the best lets equal distances reach the
      // id comparison.
      const float limit = any ? std::nextafter(best.fraction, 2.0f) : 1.0f;
      if (!RayShape(s, shape, t, o, from, to, length, limit, found)) return;
      if (!any || found < best) best = found;
      any = true;
    });
  }
  if (any) hit = best.hit;
  return any;
}

int World::RaycastAll(Vec3 origin, Vec3 dir, float length, const QueryFilter& f,
                      const std::function<bool(const RayHit&)>& onHit) const {
  ThreadList<Found> found;
  CastRay(*impl_, origin, dir, length, f, false, found.items);
  int n = 0;
  // The hits are gathered and sorted before the first callback, so stopping early saves callbacks
  // but not casting. The hit on which onHit answers false is included in the count.
  for (const Found& e : found.items) {
    ++n;
    if (!onHit(e.hit)) break;
  }
  return n;
}

int World::OverlapSphere(Vec3 centre, float radius, const QueryFilter& f, bool accurate, Shape** out, int max) const {
  if (!(radius > 0)) return 0;
  btSphereShape sphere(radius);
  return OverlapShapes(*impl_, &sphere, btTransform(btMatrix3x3::getIdentity(), ToBt(centre)), f, accurate, out, max);
}

int World::OverlapOBB(const Pose& box, Vec3 half, const QueryFilter& f, bool accurate, Shape** out, int max) const {
  if (!(half.x > 0 && half.y > 0 && half.z > 0)) return 0;
  btBoxShape shape(ToBt(half));
  // Bullet rounds a box's corners by its collision margin; a zero margin keeps the query box
  // sharp.
  shape.setMargin(0);
  return OverlapShapes(*impl_, &shape, ToBt(box), f, accurate, out, max);
}

int World::OverlapCapsule(Vec3 p0, Vec3 p1, float radius, const QueryFilter& f, bool accurate, Shape** out,
                          int max) const {
  if (!(radius > 0)) return 0;
  float height;
  btTransform t = CapsuleFrame(p0, p1, height);
  btCapsuleShape capsule(radius, height);
  return OverlapShapes(*impl_, &capsule, t, f, accurate, out, max);
}

bool World::CheckSphere(Vec3 centre, float radius, const QueryFilter& f) const {
  // One result is enough for the answer, but the candidates are still tested and sorted in full
  // before the count is cut to 1.
  return OverlapSphere(centre, radius, f, true, nullptr, 1) > 0;
}
bool World::CheckOBB(const Pose& box, Vec3 half, const QueryFilter& f) const {
  return OverlapOBB(box, half, f, true, nullptr, 1) > 0;
}
bool World::CheckCapsule(Vec3 p0, Vec3 p1, float radius, const QueryFilter& f) const {
  return OverlapCapsule(p0, p1, radius, f, true, nullptr, 1) > 0;
}

bool World::OverlapAABBTriangles(const Shape* shape, Vec3 min, Vec3 max,
                                 const std::function<bool(const uint32_t*, int)>& onBatch) const {
  ShapeImpl* s = shape ? shape->impl() : nullptr;
  // No shape, or one without triangles, answers true: nothing was reported and nobody stopped the
  // walk.
  if (!s || s->refKind != ShapeImpl::Ref::Triangles) return true;
  auto* mesh = static_cast<TriangleMeshImpl*>(s->ref);
  btTransform t = s->actor->ActorPose() * ToBt(s->desc.localPose);
  btTransform inv = t.inverse();
  btVector3 lo = ToBt(min), hi = ToBt(max);
  btVector3 llo(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT), lhi = -llo;
  for (int i = 0; i < 8; ++i) {
    // The bits of i pick each corner: i = 5 takes high x, low y and high z. Under rotation the
    // local bounds enclose more than the world box, which is why TriangleCollector tests each
    // triangle again.
    btVector3 p = inv * btVector3(i & 1 ? hi.x() : lo.x(), i & 2 ? hi.y() : lo.y(), i & 4 ? hi.z() : lo.z());
    llo.setMin(p);
    lhi.setMax(p);
  }
  TriangleCollector cb;
  cb.t = t;
  cb.centre = (lo + hi) * 0.5f;
  cb.half = (hi - lo) * 0.5f;
  cb.onBatch = &onBatch;
  mesh->bvh->processAllTriangles(&cb, llo, lhi);
  // Delivers the last partial batch: 150 touching triangles arrive as 64, 64 and 22. After a stop
  // this does nothing.
  cb.Flush();
  return !cb.stopped;
}

RayBatch& World::Queries() { return impl_->batch; }

void RayBatch::Queue(Vec3 origin, Vec3 dir, float length, const QueryFilter& f, RayHit* out, int* hitFlag) {
  // The out and hitFlag pointers are stored as given, so their targets must stay alive until
  // Execute has run. Either may be null.
  rays_.push_back({origin, dir, length, f, out, hitFlag});
}

void RayBatch::Execute() {
  std::vector<Ray> rays;
  // Taking the queue away first leaves rays_ empty, so each ray runs once and Pending reads 0 from
  // here on.
  rays.swap(rays_);
  for (const Ray& r : rays) {
    RayHit hit;
    bool got = world_->RaycastClosest(r.origin, r.dir, r.length, r.filter, hit);
    // The flag is written for hits and misses alike, while out is written only on a hit; callers
    // must read the flag before trusting out.
    if (r.hitFlag) *r.hitFlag = got ? 1 : 0;
    if (got && r.out) *r.out = hit;
  }
}

// Reports whether the queue is empty and runs no rays itself; the queue is emptied by Execute.
bool RayBatch::Finish(bool) { return rays_.empty(); }

}  // namespace phl
