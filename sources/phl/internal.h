// Inside of the physics layer: the implementation records behind World, Actor and Shape.
#pragma once

#include "phl/phl.h"

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace phl {

inline btVector3 ToBt(Vec3 v) { return btVector3(v.x, v.y, v.z); }
inline Vec3 FromBt(const btVector3& v) { return {float(v.x()), float(v.y()), float(v.z())}; }
// The pose's axis rows become the columns of the rotation.
btTransform ToBt(const Pose& p);
Pose FromBt(const btTransform& t);
bool SamePose(const btTransform& a, const btTransform& b);

// Validity of mesh and height-field descriptors (cook.cpp, heightfield.cpp).
bool ValidMeshShape(const ShapeDesc& d);
bool ValidHeightFieldShape(const ShapeDesc& d);
// Registers the algorithms mesh shapes need with a dispatcher (cook.cpp).
void RegisterMeshAlgorithms(btCollisionDispatcher* d);

struct TriangleMeshImpl {
  TriangleMesh pub;
  int refs = 1;
  std::vector<float> vertices;
  std::vector<uint32_t> triangles;
  std::unique_ptr<btTriangleIndexVertexArray> array;
  std::unique_ptr<btBvhTriangleMeshShape> bvh;
  void Drop() {
    if (--refs == 0) delete this;
  }
};
struct HeightFieldImpl;
// Closest hit of a local ray (from, to in the shape's frame) on a height-field shape: fraction,
// local face normal, barycentric u, v and triangle index (heightfield.cpp).
struct FieldHit {
  float fraction = 1, u = 0, v = 0;
  btVector3 normal{0, 1, 0};
  int face = -1;
};
bool RayHeightField(const ShapeImpl* s, const btVector3& from, const btVector3& to, FieldHit& hit);

enum ObjectKind : int { OBJ_ACTOR = 1, OBJ_TRIGGER = 2 };

// Layer defaults behind -1 (listed in phl.h).
constexpr float kDefaultMaxAngularVelocity = 7.0f;
constexpr float kDefaultSleepLinearVelocity = 0.15f;
constexpr float kDefaultSleepAngularVelocity = 0.14f;
constexpr float kDefaultSleepEnergy = 0.005f;
constexpr float kDeactivationTime = 0.4f;
constexpr float kStaticFrictionSpeed = 0.1f;
constexpr float kTouchDistance = 0.005f;

struct ActorImpl;
struct WorldImpl;
struct JointImpl;

struct ShapeImpl {
  ~ShapeImpl();
  Shape pub;
  ActorImpl* actor = nullptr;
  uint32_t id = 0;
  ShapeDesc desc;                            // kept image; the pose is the local pose in the actor frame
  std::unique_ptr<btCollisionShape> bt;      // box, sphere, capsule
  int child = -1;                            // index in the actor's compound, -1 when not a child
  std::unique_ptr<btCollisionObject> trigger;  // response-less object of a trigger shape
  // Wheel state.
  float axleSpeed = 0;
  bool hasContact = false;
  WheelContact contact;
  bool holding = false;
  btVector3 holdPoint, holdDir[2];
  float holdBound = 0, holdAccum[2] = {0, 0};
  ActorImpl* holdOther = nullptr;

  bool IsWheel() const { return desc.Kind() == ShapeKind::Wheel; }
  bool IsTrigger() const { return (desc.shapeFlags & SF_TRIGGER) != 0; }
  bool IsSolid() const { return bt && !IsTrigger() && !IsWheel(); }
  bool IsHeightField() const { return desc.Kind() == ShapeKind::HeightField; }
  void BuildCollisionShape();
  // Mesh and height-field shapes (cook.cpp, heightfield.cpp): the Bullet shape over the shared
  // data, and the reference it holds.
  void BuildMeshShape();
  void BuildHeightFieldShape();
  void ReleaseDataRef();
  enum class Ref : uint8_t { None, Convex, Triangles, HeightField } refKind = Ref::None;
  void* ref = nullptr;
};

struct ActorImpl {
  Actor pub;
  WorldImpl* world = nullptr;
  uint32_t id = 0;
  bool hasBody = false;
  bool released = false;
  bool releasing = false;  // inside ReleaseActor, before it is released
  std::unique_ptr<btCollisionObject> obj;  // btRigidBody when hasBody
  std::unique_ptr<btCompoundShape> compound;
  std::unique_ptr<btEmptyShape> empty;
  BodyDesc bd;
  uint32_t actorFlags = 0, reportFlags = 0;
  uint16_t group = 0, dominanceGroup = 0;
  btTransform mass = btTransform::getIdentity(), massInv = btTransform::getIdentity();
  std::vector<std::unique_ptr<ShapeImpl>> shapes;
  std::vector<ShapeImpl*> wheels;
  // Forces held over the sub-steps of the next Simulate: plain and smooth (divided by n x step).
  btVector3 heldForce{0, 0, 0}, heldTorque{0, 0, 0}, smoothForce{0, 0, 0}, smoothTorque{0, 0, 0};
  // Kinematic target.
  bool hasTarget = false;
  btTransform moveFrom, moveTo;
  float wakeTimer = 0;
  float calm = 0;  // kinematic: time without a target
  bool reported = false;  // a wake or sleep event has been sent
  bool reportedAwake = false;
  // When a sleeping body's pairs with static objects were last searched (see WorldImpl::Unchanged).
  uint32_t searchedVersion = 0;
  long long searchedStep = -1;
  btTransform searchedPose = btTransform::getIdentity();

  btRigidBody* body() const { return hasBody ? static_cast<btRigidBody*>(obj.get()) : nullptr; }
  bool Kinematic() const { return hasBody && (bd.flags & BF_KINEMATIC); }
  bool Simulated() const { return hasBody && !(bd.flags & BF_KINEMATIC); }
  btTransform ActorPose() const { return obj->getWorldTransform() * massInv; }
  bool Awake() const;
  void RebuildRoot();
  void ApplyMassProps();
  void ApplyBodyFlags();
  void ApplySleepThresholds();
  void AddToWorld();
  void RemoveFromWorld();
  void UpdateTriggers();
  void Wake(float counter);
  btVector3 PointVelocity(const btVector3& p) const;
  float EffectiveMass(const btVector3& p, const btVector3& dir) const;
  void ApplyImpulse(const btVector3& impulse, const btVector3& p);
};

class DynWorld;
class Solver;

// Height-field hits along a world segment among the objects accept lets through; fraction comes
// in as the limit and goes out as the nearest hit's (query.cpp).
bool RayFields(const WorldImpl& w, const btVector3& from, const btVector3& to,
               const std::function<bool(const btCollisionObject*)>& accept, float& fraction, btVector3& normal,
               const btCollisionObject*& object, ShapeImpl*& shape);

struct PointTreatment {
  float minImpulse = 0, maxImpulse = 0;
  bool limits = false;
  bool zero[2] = {false, false};  // side acts as kinematic in this contact
};

struct PairKey {
  uint32_t a, b;
  bool operator<(const PairKey& o) const { return a != o.a ? a < o.a : b < o.b; }
  bool operator==(const PairKey& o) const { return a == o.a && b == o.b; }
};
inline PairKey MakeKey(uint32_t a, uint32_t b) { return a < b ? PairKey{a, b} : PairKey{b, a}; }
struct PairKeyHash {
  size_t operator()(const PairKey& k) const { return size_t(k.a) * 2654435761u ^ k.b; }
};

struct ContactState {
  ActorImpl* actor[2] = {};
  bool above = false;
};
struct TriggerState {
  ShapeImpl* trigger = nullptr;
  ShapeImpl* other = nullptr;
};

struct BufferedEvent {
  enum Type : uint8_t { Contact, Trigger, Wake, Sleep } type;
  explicit BufferedEvent(Type t) : type(t) {}
  uint32_t events = 0;
  ContactPair pair;
  ShapeImpl* trigger = nullptr;
  ShapeImpl* other = nullptr;
  int first = 0, count = 0;  // Wake / Sleep: range in WorldImpl::eventActors
};

struct WorldImpl {
  World* pub = nullptr;
  LogSink* log = nullptr;
  EventSink* sink = nullptr;
  ContactModifyFn contactHook = nullptr;
  WheelContactFn wheelHook = nullptr;

  std::unique_ptr<btDefaultCollisionConfiguration> config;
  std::unique_ptr<btCollisionDispatcher> dispatcher;
  std::unique_ptr<btDbvtBroadphase> broadphase;
  std::unique_ptr<Solver> solver;
  std::unique_ptr<DynWorld> dyn;

  float step = 1.0f / 60.0f;
  int maxIter = 8;
  double accumulator = 0;
  int subStepIndex = 0, subStepCount = 0;
  WorldStats stats;
  btVector3 gravity{0, -9.8f, 0};

  uint32_t nextId = 1;
  // Counts the changes of shapes, their poses and the filters, which change the contacts found.
  uint32_t collisionVersion = 1;
  std::vector<ActorImpl*> actors;  // creation order
  // The static actors (no body), for the queries that run beside a step: the step neither moves nor
  // reshapes them, and this list has its own lock, which a release during the step's events takes too.
  std::mutex staticLock;
  std::vector<ActorImpl*> statics;
  std::vector<std::unique_ptr<Material>> materials;  // by index; null where released
  std::unordered_map<PairKey, uint32_t, PairKeyHash> actorPairFlags, shapePairFlags;
  std::unordered_map<uint32_t, uint32_t> groupPairFlags;
  uint32_t groupCollision[32];
  float dominance[32][32][2];
  bool anyDominance = false;

  std::unordered_map<const btManifoldPoint*, PointTreatment> treatments;
  std::map<PairKey, ContactState> touching;
  std::map<PairKey, TriggerState> triggers;
  std::vector<BufferedEvent> events;
  std::vector<Actor*> eventActors;
  bool delivering = false;
  std::vector<ActorImpl*> graveyard;
  RayBatch batch;
  std::vector<JointImpl*> joints;  // creation order

  // Joints: break test and projection after each sub-step; unbinding when an actor goes.
  void JointsAfterSubStep();
  void UnbindJoints(ActorImpl* a);
  void ReleaseJoints();

  WorldImpl();
  ~WorldImpl();
  void Message(int level, const char* fmt, ...);
  bool ObjectsMayCollide(const btCollisionObject* a, const btCollisionObject* b) const;
  bool ShapesMayCollide(const ShapeImpl* a, const ShapeImpl* b) const;
  bool Unchanged(const btCollisionObject* a, const btCollisionObject* b);
  static ActorImpl* ActorOf(const btCollisionObject* o);
  static ShapeImpl* ShapeOf(const btCollisionObject* o, int index);
  const MaterialDesc& MaterialOf(uint16_t index) const;
  void PreSolve();
  void SubStep();
  void CollectContacts();
  void CollectTriggers();
  void CollectSleep();
  void Deliver();
  void EndPairsOf(ActorImpl* a);
  void RunWheels(ActorImpl* a);
  uint32_t PairReportFlags(ActorImpl* a, ActorImpl* b) const;
  bool Dominance(ActorImpl* a, ActorImpl* b, bool zero[2]) const;
};

class DynWorld : public btDiscreteDynamicsWorld {
 public:
  DynWorld(WorldImpl* w, btDispatcher* d, btBroadphaseInterface* b, btConstraintSolver* s, btCollisionConfiguration* c)
      : btDiscreteDynamicsWorld(d, b, s, c), w_(w) {}
  void SingleStep(btScalar h) { internalSingleStepSimulation(h); }
  void solveConstraints(btContactSolverInfo& info) override {
    w_->PreSolve();
    btDiscreteDynamicsWorld::solveConstraints(info);
  }

 private:
  WorldImpl* w_;
};

class Solver : public btSequentialImpulseConstraintSolver {
 public:
  explicit Solver(WorldImpl* w) : w_(w) {}

 protected:
  void convertContacts(btPersistentManifold** m, int n, const btContactSolverInfo& info) override;
  // Joint rows (joint.cpp): implicit springs get their proper Gauss-Seidel step, and every row
  // starts from its impulse of the last sub-step.
  void convertJoints(btTypedConstraint** c, int n, const btContactSolverInfo& info) override;
  btScalar solveGroupCacheFriendlyFinish(btCollisionObject** bodies, int n, const btContactSolverInfo& info) override;
  btScalar solveSingleIteration(int iteration, btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds,
                                int numManifolds, btTypedConstraint** constraints, int numConstraints,
                                const btContactSolverInfo& info, btIDebugDraw* debug) override;

 private:
  std::vector<int> capped_;
  void ZeroSide(btSolverConstraint& row, int side, bool contactRow);
  WorldImpl* w_;
};

}  // namespace phl
