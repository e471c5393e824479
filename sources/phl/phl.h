// Physics layer over Bullet: scenes, actors, shapes, materials, filtering, events and wheels.
// The engine's dynamics classes talk to this layer only; nothing outside sources/phl includes Bullet.
//
// Conventions: metres, seconds, kilograms, radians. A Pose keeps the engine's row convention (rows
// 0..2 are the X, Y, Z axes, t the translation). A World is single-threaded: its caller holds the
// physics lock around every call. Events are collected per sub-step and delivered at the end of
// World::Simulate, in sub-step order, on the calling thread.
//
// Layer defaults behind a value of -1 (and other values the descriptors leave open):
//   maximum angular velocity             7 rad/s
//   sleep linear / angular velocity      0.15 m/s / 0.14 rad/s
//   sleep energy threshold               0.005 (per unit mass; v = sqrt(2 E) with body flag 0x800)
//   time calm before an island sleeps    0.4 s
//   solver iterations                    maximum over the awake bodies' counts, clamped to 8..32
//   contact skin (linear slop)           0.01 m
//   shape mass -1                        the body's mass shared by shape volume
//   material combine modes               0 average, 1 min, 2 multiply, 3 max; the higher mode wins
//   static / dynamic friction            static below 0.1 m/s tangential speed, dynamic above
//   dominance pairs                      (1, 1) for every pair until set
//   wheel spring flag 0x8                no effect (springs are never scaled)
//   wheel tire friction                  the ground shape's material dynamic friction
//   contact-pair flag bits               0x1 ignore pair, 0x2 start, 0x4 end, 0x8 touch, 0x80 forces,
//                                        0x100 / 0x200 / 0x400 start / end / touch above threshold,
//                                        0x10000 contact modification
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace phl {

struct Vec3 {
  float x = 0, y = 0, z = 0;
};
struct Quat {
  float x = 0, y = 0, z = 0, w = 1;
};
// Rows are the axes (engine convention); t is the translation.
struct Pose {
  float r[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  Vec3 t;
  static Pose Identity() { return Pose(); }
  static Pose At(float x, float y, float z) {
    Pose p;
    p.t = {x, y, z};
    return p;
  }
};
static_assert(sizeof(Pose) == 48);

// Shape kinds carry the engine's geometry type codes.
enum class ShapeKind : uint32_t { Box = 0, Capsule = 1, Convex = 2, Sphere = 5, TriMesh = 6, Wheel = 7, HeightField = 8 };
enum class ForceMode : int { Force = 0, Impulse = 1, VelocityChange = 2, SmoothImpulse = 3, SmoothVelocityChange = 4, Acceleration = 5 };

// Body flags (BodyDesc::flags).
enum : uint32_t {
  BF_DISABLE_GRAVITY = 0x1,
  BF_FROZEN_POS_X = 0x2, BF_FROZEN_POS_Y = 0x4, BF_FROZEN_POS_Z = 0x8,
  BF_FROZEN_ROT_X = 0x10, BF_FROZEN_ROT_Y = 0x20, BF_FROZEN_ROT_Z = 0x40,
  BF_FROZEN_POS = 0x0e, BF_FROZEN_ROT = 0x70, BF_FROZEN = 0x7e,
  BF_KINEMATIC = 0x80,
  BF_VISUALIZATION = 0x100,  // kept for the record's image; the layer draws nothing
  BF_FILTER_SLEEP_VEL = 0x400,
  BF_ENERGY_SLEEP_TEST = 0x800,
};
// Actor flags.
enum : uint32_t {
  AF_DISABLE_COLLISION = 0x1, AF_DISABLE_RESPONSE = 0x2, AF_CONTACT_MODIFICATION = 0x10,
  AF_FORCE_CONE_FRICTION = 0x20, AF_USER_ACTOR_PAIR_FILTERING = 0x40,
};
// Shape flags.
enum : uint32_t {
  SF_TRIGGER_ON_ENTER = 0x1, SF_TRIGGER_ON_LEAVE = 0x2, SF_TRIGGER_ON_STAY = 0x4, SF_TRIGGER = 0x7,
  SF_DISABLE_COLLISION = 0x10, SF_DISABLE_RAYCASTING = 0x40, SF_DISABLE_SCENE_QUERIES = 0x4000,
};
// Contact-pair flags (actor, actor-pair, group-pair report flags) and event bits.
enum : uint32_t {
  CP_IGNORE_PAIR = 0x1, CP_START = 0x2, CP_END = 0x4, CP_TOUCH = 0x8, CP_FORCES = 0x80,
  CP_START_THRESHOLD = 0x100, CP_END_THRESHOLD = 0x200, CP_TOUCH_THRESHOLD = 0x400,
  CP_CONTACT_MODIFICATION = 0x10000,
  CP_EVENTS = CP_START | CP_END | CP_TOUCH | CP_START_THRESHOLD | CP_END_THRESHOLD | CP_TOUCH_THRESHOLD,
};
// Wheel flags.
enum : uint32_t {
  WF_AXLE_CONTACT_NORMAL = 0x1, WF_LAT_SLIP_VELOCITY = 0x2, WF_LONG_SLIP_VELOCITY = 0x4,
  WF_UNSCALED_SPRING = 0x8, WF_AXLE_SPEED_OVERRIDE = 0x10, WF_CLAMPED_FRICTION = 0x40,
};
// Trigger status.
enum : uint32_t { TRIGGER_ENTER = 1, TRIGGER_LEAVE = 2, TRIGGER_STAY = 4 };
// Change flags of the contact-modify hook.
enum : uint32_t {
  CM_MIN_IMPULSE = 0x1, CM_MAX_IMPULSE = 0x2, CM_ERROR = 0x4, CM_TARGET = 0x8,
  CM_LOCAL_POSITION0 = 0x10, CM_LOCAL_POSITION1 = 0x20, CM_STATIC_FRICTION0 = 0x100,
  CM_STATIC_FRICTION1 = 0x200, CM_DYNAMIC_FRICTION0 = 0x400, CM_DYNAMIC_FRICTION1 = 0x800,
  CM_RESTITUTION = 0x1000,
};

struct TireFn {
  uint32_t kind = 0;
  float extremumSlip = 1.0f, extremumValue = 0.02f, asymptoteSlip = 2.0f, asymptoteValue = 0.01f, stiffness = 1.0f;
};
struct Spring {
  float spring = 0, damper = 0, target = 0;
};

// Rigid-body descriptor: the image the engine's body record keeps at its offsets 316..451.
struct BodyDesc {
  Pose massLocalPose;                      // 0
  Vec3 massSpaceInertia;                   // 48 (0: computed from the shapes)
  float mass = 0;                          // 60
  Vec3 linearVelocity;                     // 64
  Vec3 angularVelocity;                    // 76
  float wakeUpCounter = 0.4f;              // 88
  float linearDamping = 0;                 // 92
  float angularDamping = 0.05f;            // 96
  float maxAngularVelocity = -1;           // 100
  float ccdMotionThreshold = 0;            // 104
  uint32_t flags = BF_VISUALIZATION | BF_ENERGY_SLEEP_TEST;  // 108
  float sleepLinearVelocity = -1;          // 112
  float sleepAngularVelocity = -1;         // 116
  uint32_t solverIterationCount = 4;       // 120
  float sleepEnergyThreshold = -1;         // 124
  float sleepDamping = 0;                  // 128
  float contactReportThreshold = 3.4028235e38f;  // 132
};
static_assert(sizeof(BodyDesc) == 136);
static_assert(offsetof(BodyDesc, massSpaceInertia) == 48 && offsetof(BodyDesc, mass) == 60);
static_assert(offsetof(BodyDesc, wakeUpCounter) == 88 && offsetof(BodyDesc, flags) == 108);
static_assert(offsetof(BodyDesc, solverIterationCount) == 120 && offsetof(BodyDesc, contactReportThreshold) == 132);

struct WheelDesc {
  float radius;            // 108
  float suspensionTravel;  // 112
  Spring suspension;       // 116
  TireFn longitudinal;     // 128
  TireFn lateral;          // 152
  float inverseWheelMass;  // 176
  uint32_t wheelFlags;     // 180
  float motorTorque;       // 184
  float brakeTorque;       // 188
  float steerAngle;        // 192 (radians)
  uint32_t contactModify;  // 196: non-zero asks the wheel-contact hook
};

class HeightField;

// Height-field shapes: vertex (r, c) lies at (r x rowScale, height x heightScale, c x columnScale)
// in the shape's frame; triangles whose material is the hole material are holes.
struct HeightFieldShapeDesc {
  HeightField* field;           // 108
  float heightScale;            // 112
  float rowScale;               // 116
  float columnScale;            // 120
  uint16_t materialIndexHighBits;  // 124
  uint16_t holeMaterial;        // 126
  uint32_t meshFlags;           // 128
};

// Shape descriptor: the 256-byte image the engine's geometry record keeps at its offset 148.
struct ShapeDesc {
  uint32_t kind = 0;            // 0: ShapeKind
  uint32_t reserved4 = 0;
  Pose localPose;               // 8
  uint32_t shapeFlags = 0;      // 56
  uint16_t group = 0;           // 60
  uint16_t material = 0;        // 62
  uint32_t reserved64[2] = {};
  float mass = -1;              // 72
  float skinWidth = -1;         // 76
  void* userData = nullptr;     // 80
  uint32_t reserved84 = 0;
  uint32_t groupsMask[4] = {};  // 88
  uint32_t reserved104 = 0;
  union {                       // 108
    Vec3 boxDimensions;         // half extents
    float sphereRadius;
    struct {
      float radius, height;
    } capsule;
    void* mesh;                 // convex: ConvexMesh*, triangle mesh: TriangleMesh*
    HeightFieldShapeDesc heightField;
    WheelDesc wheel;
    uint8_t typeData[148];
  };
  ShapeDesc() : typeData{} {}
  // The SDK's defaults for one kind (box 1 x 1 x 1 half extents, radius 1, wheel defaults).
  void SetToDefault(ShapeKind kind);
  ShapeKind Kind() const { return ShapeKind(kind); }
};
static_assert(sizeof(ShapeDesc) == 256);
static_assert(offsetof(ShapeDesc, localPose) == 8 && offsetof(ShapeDesc, shapeFlags) == 56);
static_assert(offsetof(ShapeDesc, group) == 60 && offsetof(ShapeDesc, material) == 62);
static_assert(offsetof(ShapeDesc, mass) == 72 && offsetof(ShapeDesc, skinWidth) == 76);
static_assert(offsetof(ShapeDesc, userData) == 80 && offsetof(ShapeDesc, groupsMask) == 88);
static_assert(offsetof(ShapeDesc, boxDimensions) == 108);
static_assert(offsetof(ShapeDesc, wheel) + offsetof(WheelDesc, suspension) == 116);
static_assert(offsetof(ShapeDesc, wheel) + offsetof(WheelDesc, longitudinal) == 128);
static_assert(offsetof(ShapeDesc, wheel) + offsetof(WheelDesc, lateral) == 152);
static_assert(offsetof(ShapeDesc, wheel) + offsetof(WheelDesc, inverseWheelMass) == 176);
static_assert(offsetof(ShapeDesc, wheel) + offsetof(WheelDesc, wheelFlags) == 180);
static_assert(offsetof(ShapeDesc, wheel) + offsetof(WheelDesc, steerAngle) == 192);
static_assert(offsetof(ShapeDesc, wheel) + offsetof(WheelDesc, contactModify) == 196);

// Material descriptor: the image the engine's material record keeps at its offsets 16..63.
struct MaterialDesc {
  float dynamicFriction = 0;        // 0
  float staticFriction = 0;         // 4
  float restitution = 0;            // 8
  float dynamicFrictionV = 0;       // 12
  float staticFrictionV = 0;        // 16
  Vec3 dirOfAnisotropy = {1, 0, 0};  // 20
  uint32_t flags = 0;               // 32
  uint32_t frictionCombineMode = 0;  // 36
  uint32_t restitutionCombineMode = 0;  // 40
  uint32_t spring = 0;              // 44
};
static_assert(sizeof(MaterialDesc) == 48);

class Actor;
class Shape;
class Material;
class World;
class Joint;
struct JointDesc;

struct ActorDesc {
  Pose pose;
  const BodyDesc* body = nullptr;  // null: static actor
  uint32_t actorFlags = 0, reportFlags = 0;
  uint16_t group = 0, dominanceGroup = 0;
  const ShapeDesc* const* shapes = nullptr;
  int shapeCount = 0;
  void* user = nullptr;
};

struct ContactModifyData {
  float minImpulse, maxImpulse;
  Vec3 error, target, localPos0, localPos1;
  Quat localRot0, localRot1;
  float staticFriction0, staticFriction1, dynamicFriction0, dynamicFriction1, restitution;
};
struct ContactPair {
  Actor* actor[2] = {};
  Shape* shape[2] = {};
  Vec3 normalForce, frictionForce;
  int pointCount = 0;
  Vec3 point[4];
  Vec3 normal;
  float separation[4] = {};
};
struct WheelContact {
  Vec3 point, normal, longDir, latDir;
  float force = 0, longSlip = 0, latSlip = 0, longImpulse = 0, latImpulse = 0, position = 0;
  Shape* other = nullptr;
  uint16_t otherMaterial = 0;
};

// Answers false to drop the contact point.
using ContactModifyFn = bool (*)(uint32_t& change, Shape* s0, Shape* s1, uint32_t f0, uint32_t f1, ContactModifyData&);
// Answers false to drop the wheel's contact.
using WheelContactFn = bool (*)(Shape* wheel, Vec3& point, Vec3& normal, float& position, float& force, Shape* other,
                                uint16_t otherMaterial, uint32_t feature);

struct LogSink {
  virtual ~LogSink() = default;
  virtual void Message(int level, const char* text) = 0;  // 50 warning, 90 error
};

struct EventSink {
  virtual ~EventSink() = default;
  virtual void OnContact(const ContactPair&, uint32_t events) {}
  virtual void OnTrigger(Shape* trigger, Shape* other, uint32_t status) {}
  virtual void OnWake(Actor* const*, int) {}
  virtual void OnSleep(Actor* const*, int) {}
  // Asked inline, right after the sub-step in which a breakable joint went over its limits:
  // true breaks it (state 2; it leaves the simulation), false keeps it.
  virtual bool OnJointBreak(Joint*, float force, float torque) { return true; }
};

class Material {
 public:
  uint16_t Index() const { return index_; }
  void LoadFromDesc(const MaterialDesc& d) { desc_ = d; }
  void SaveToDesc(MaterialDesc& d) const { d = desc_; }
  const MaterialDesc& Desc() const { return desc_; }
  void SetDynamicFriction(float v) { desc_.dynamicFriction = v; }
  void SetStaticFriction(float v) { desc_.staticFriction = v; }
  void SetRestitution(float v) { desc_.restitution = v; }
  void SetDynamicFrictionV(float v) { desc_.dynamicFrictionV = v; }
  void SetStaticFrictionV(float v) { desc_.staticFrictionV = v; }
  void SetDirOfAnisotropy(Vec3 v) { desc_.dirOfAnisotropy = v; }
  void SetFlags(uint32_t v) { desc_.flags = v; }
  void SetFrictionCombineMode(uint32_t v) { desc_.frictionCombineMode = v; }
  void SetRestitutionCombineMode(uint32_t v) { desc_.restitutionCombineMode = v; }

 private:
  friend class World;
  friend struct WorldImpl;
  uint16_t index_ = 0;
  MaterialDesc desc_;
};

struct ActorImpl;
struct ShapeImpl;
struct WorldImpl;

class Shape {
 public:
  ShapeKind Kind() const;
  Actor* GetActor() const;
  uint32_t Id() const;
  const ShapeDesc& GetDesc() const;  // the kept descriptor (local pose, flags, kind data)
  void* user = nullptr;

  Pose GetGlobalPose() const;
  void SetGlobalPose(const Pose&);
  Pose GetLocalPose() const;
  void SetLocalPose(const Pose&);
  void SetFlag(uint32_t flag, bool on);
  bool GetFlag(uint32_t flag) const;
  uint32_t GetFlags() const;
  void SetGroup(uint16_t);
  uint16_t GetGroup() const;
  void SetGroupsMask(const uint32_t mask[4]);
  void SetMaterial(uint16_t);
  uint16_t GetMaterial() const;
  void SetSkinWidth(float);
  float GetSkinWidth() const;
  bool IsTrigger() const { return (GetFlags() & SF_TRIGGER) != 0; }

  void SetBoxDimensions(Vec3 halfExtents);
  Vec3 GetBoxDimensions() const;
  void SetSphereRadius(float);
  float GetSphereRadius() const;
  void SetCapsuleDimensions(float radius, float height);
  float GetCapsuleRadius() const;
  float GetCapsuleHeight() const;

  // Wheel shapes.
  void SetMotorTorque(float);
  float GetMotorTorque() const;
  void SetBrakeTorque(float);
  float GetBrakeTorque() const;
  void SetSteerAngle(float radians);
  float GetSteerAngle() const;
  void SetAxleSpeed(float);
  float GetAxleSpeed() const;
  void SetRadius(float);
  float GetRadius() const;
  void SetSuspensionTravel(float);
  float GetSuspensionTravel() const;
  void SetSuspension(const Spring&);
  Spring GetSuspension() const;
  void SetLongitudinalTire(const TireFn&);
  TireFn GetLongitudinalTire() const;
  void SetLateralTire(const TireFn&);
  TireFn GetLateralTire() const;
  void SetInverseWheelMass(float);
  float GetInverseWheelMass() const;
  void SetWheelFlags(uint32_t);
  uint32_t GetWheelFlags() const;
  bool GetContact(WheelContact&) const;

  ShapeImpl* impl() const { return impl_; }

 private:
  friend class World;
  friend class Actor;
  friend struct ShapeImpl;
  friend struct ActorImpl;
  friend struct WorldImpl;
  ShapeImpl* impl_ = nullptr;
};

class Actor {
 public:
  uint32_t Id() const;
  World* GetWorld() const;
  void* user = nullptr;

  Pose GetGlobalPose() const;
  void SetGlobalPose(const Pose&);
  void MoveGlobalPose(const Pose&);
  bool IsDynamic() const;  // has a body (dynamic or kinematic)
  // True while World::ReleaseActor ends the actor's touches and overlaps (their events come
  // from inside the release).
  bool IsReleasing() const;
  bool IsKinematic() const;
  void RaiseBodyFlag(uint32_t);
  void ClearBodyFlag(uint32_t);
  uint32_t GetBodyFlags() const;
  void RaiseActorFlag(uint32_t);
  void ClearActorFlag(uint32_t);
  uint32_t GetActorFlags() const;

  void SetMass(float);
  float GetMass() const;
  void SetMassSpaceInertia(Vec3);
  Vec3 GetMassSpaceInertia() const;
  void SetCMassOffsetLocalPose(const Pose&);
  void SetCMassOffsetLocalPosition(Vec3);
  Pose GetCMassLocalPose() const;
  Vec3 GetCMassGlobalPosition() const;

  void SetLinearDamping(float);
  float GetLinearDamping() const;
  void SetAngularDamping(float);
  float GetAngularDamping() const;
  void SetMaxAngularVelocity(float);
  float GetMaxAngularVelocity() const;

  void SetLinearVelocity(Vec3);
  Vec3 GetLinearVelocity() const;
  void SetAngularVelocity(Vec3);
  Vec3 GetAngularVelocity() const;
  void SetLinearMomentum(Vec3);
  Vec3 GetLinearMomentum() const;
  void SetAngularMomentum(Vec3);
  Vec3 GetAngularMomentum() const;
  Vec3 GetPointVelocity(Vec3 worldPoint) const;
  float ComputeKineticEnergy() const;

  void AddForce(Vec3, ForceMode = ForceMode::Force, bool wake = true);
  void AddForceAtPos(Vec3 force, Vec3 pos, ForceMode = ForceMode::Force, bool wake = true);
  void AddTorque(Vec3, ForceMode = ForceMode::Force, bool wake = true);

  void WakeUp(float counter = 0.4f);
  void PutToSleep();
  bool IsSleeping() const;
  bool IsGroupSleeping() const;

  void SetGroup(uint16_t);
  uint16_t GetGroup() const;
  void SetDominanceGroup(uint16_t);
  uint16_t GetDominanceGroup() const;
  void SetContactReportFlags(uint32_t);
  uint32_t GetContactReportFlags() const;
  void SetContactReportThreshold(float);
  float GetContactReportThreshold() const;
  void SetSolverIterationCount(int);
  void SetCcdMotionThreshold(float);
  void SetSleepLinearVelocity(float);
  void SetSleepAngularVelocity(float);
  void SetSleepEnergyThreshold(float);

  int GetShapeCount() const;
  Shape* GetShape(int) const;
  // Appends a shape to a live actor; null when the descriptor is refused.
  Shape* CreateShape(const ShapeDesc&);

  ActorImpl* impl() const { return impl_; }

 private:
  friend class World;
  friend struct ActorImpl;
  friend struct WorldImpl;
  ActorImpl* impl_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Cooking, meshes and height fields (cook.cpp, heightfield.cpp). Meshes and height fields belong to
// no world: shapes of any world use them, and each shape holds a reference, so Release only drops
// the caller's.

struct ByteSink {
  virtual ~ByteSink() = default;
  virtual bool Write(const void* bytes, uint32_t size) = 0;
};
struct ByteSource {
  virtual ~ByteSource() = default;
  // Bytes delivered (fewer at the end of the data).
  virtual uint32_t Read(void* bytes, uint32_t size) = 0;
};

// The cooked format ('PHLM', version 1, little-endian): a 28-byte header (magic, version, kind 1
// convex / 2 triangle mesh, flags bit 0 flipped winding, vertex count, triangle count, 0), then the
// vertices (f32 x 3) and, for triangle meshes, the triangles (u32 x 3), all in source order.
enum : uint32_t { kCookedMagic = 0x4d4c4850u, kCookedVersion = 1, kCookedConvex = 1, kCookedTriangles = 2 };
constexpr uint32_t kCookedHeaderSize = 28;

struct Cooker {
  // The convex hull of the points (stride in bytes). False for fewer than four points in general
  // position or a failed write.
  static bool CookConvex(const void* points, int count, int stride, ByteSink&);
  // Vertices and triangles in source order; flip reverses each triangle's winding.
  static bool CookTriangleMesh(const void* points, int vertexCount, int stride, const uint16_t* indices,
                               int triangleCount, bool flip, ByteSink&);
};

struct ConvexMeshImpl;
class ConvexMesh {
 public:
  // Null (with a line on the log) when the bytes are not a cooked convex mesh.
  static ConvexMesh* Create(ByteSource&, LogSink* log = nullptr);
  void Release();
  int VertexCount() const;
  const float* Vertices() const;
  ConvexMeshImpl* impl() const { return impl_; }

 private:
  friend struct ConvexMeshImpl;
  ConvexMeshImpl* impl_ = nullptr;
};

struct TriangleMeshImpl;
class TriangleMesh {
 public:
  static TriangleMesh* Create(ByteSource&, LogSink* log = nullptr);
  void Release();
  int VertexCount() const;
  const float* Vertices() const;
  int TriangleCount() const;
  const uint32_t* Triangles() const;
  TriangleMeshImpl* impl() const { return impl_; }

 private:
  friend struct TriangleMeshImpl;
  TriangleMeshImpl* impl_ = nullptr;
};

// Sample layout (4 bytes): i16 height; byte 2: material 0 (7 bits) and the tessellation flag (top
// bit); byte 3: material 1 (7 bits). Sample (r, c) is samples[r x columns + c]. A cell whose flag is
// set is split along (r+1, c)-(r, c+1), else along (r, c)-(r+1, c+1); its first triangle (the one
// holding vertex (r, c) and (r+1, c)) takes material 0, the second material 1.
struct HeightFieldDesc {
  int rows = 0, columns = 0;
  const uint32_t* samples = nullptr;
  float thickness = -100;
};
struct HeightFieldImpl;
class HeightField {
 public:
  // Copies the samples. Null (logged) for fewer than 2 x 2 samples, more than 4096 per side or no samples.
  static HeightField* Create(const HeightFieldDesc&, LogSink* log = nullptr);
  void Release();
  int Rows() const;
  int Columns() const;
  uint32_t Sample(int r, int c) const;
  float Thickness() const;
  HeightFieldImpl* impl() const { return impl_; }

 private:
  friend struct HeightFieldImpl;
  HeightFieldImpl* impl_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Queries (query.cpp). A shape counts when it is not a trigger, its flags allow the query (0x40 rays,
// 0x4000 every query) and the filter passes: the bit of its group in activeGroups, and with
// useGroupsMask also word 0 of its groups mask AND groupsMask non-zero.

struct QueryFilter {
  uint32_t activeGroups = ~0u;
  uint32_t groupsMask = 0;
  bool useGroupsMask = false;
};
struct RayHit {
  Vec3 point, normal;
  float distance = 0, u = 0, v = 0;
  int face = -1;  // triangle index of mesh and height-field hits, else -1
  Shape* shape = nullptr;
};

// Queued closest-shape rays: each keeps its own filter; results land at Execute.
class RayBatch {
 public:
  void Queue(Vec3 origin, Vec3 dir, float length, const QueryFilter&, RayHit* out, int* hitFlag);
  void Execute();
  bool Finish(bool block);  // true once the queued rays have run
  int Pending() const { return int(rays_.size()); }

 private:
  friend class World;
  struct Ray {
    Vec3 origin, dir;
    float length;
    QueryFilter filter;
    RayHit* out;
    int* hitFlag;
  };
  World* world_ = nullptr;
  std::vector<Ray> rays_;
};

struct WorldStats {
  int subSteps = 0;             // sub-steps run by the last Simulate
  long long totalSubSteps = 0;  // since creation
  double wheelSeconds = 0;      // time spent in the wheel model since creation
  long long wheelUpdates = 0;   // wheel updates (one wheel, one sub-step) since creation
};

class World {
 public:
  static World* Create(LogSink* log = nullptr);
  void Release();

  void SetGravity(Vec3);
  Vec3 GetGravity() const;
  void SetTiming(float step, int maxIter);
  void GetTiming(float& step, int& maxIter) const;
  // Runs whole sub-steps of the fixed step for dt (with the accumulator), then delivers events.
  void Simulate(float dt);
  const WorldStats& Stats() const;

  void SetEventSink(EventSink*);
  void SetContactModifyHook(ContactModifyFn);
  void SetWheelContactHook(WheelContactFn);

  // Material 0 is the default material; new materials take the next free index.
  Material* CreateMaterial(const MaterialDesc&);
  Material* GetMaterial(uint16_t index) const;  // null when absent
  uint16_t GetHighestMaterialIndex() const;
  void ReleaseMaterial(Material*);

  Actor* CreateActor(const ActorDesc&);  // null when the descriptor is refused
  void ReleaseActor(Actor*);
  int GetActorCount() const;

  // Joints (phl/joint.h): null when the descriptor is refused. Releasing an actor unbinds its joints.
  Joint* CreateJoint(const JointDesc&);
  void ReleaseJoint(Joint*);
  int GetJointCount() const;

  void SetActorPairFlags(Actor*, Actor*, uint32_t);
  uint32_t GetActorPairFlags(Actor*, Actor*) const;
  void SetShapePairFlags(Shape*, Shape*, uint32_t);
  uint32_t GetShapePairFlags(Shape*, Shape*) const;
  void SetActorGroupPairFlags(uint16_t, uint16_t, uint32_t);
  uint32_t GetActorGroupPairFlags(uint16_t, uint16_t) const;
  void SetGroupCollisionFlag(uint16_t, uint16_t, bool);
  bool GetGroupCollisionFlag(uint16_t, uint16_t) const;
  void SetDominanceGroupPair(uint16_t, uint16_t, float d0, float d1);
  void GetDominanceGroupPair(uint16_t, uint16_t, float& d0, float& d1) const;

  // Queries (query.cpp). Rays report hits nearest first (ties by actor id, then shape id).
  bool RaycastClosest(Vec3 origin, Vec3 dir, float length, const QueryFilter&, RayHit&) const;
  // The closest hit on static actors only, without the broadphase: safe beside a running Simulate
  // (static actors are neither moved, reshaped nor created by a step; their list has its own lock).
  bool RaycastStatic(Vec3 origin, Vec3 dir, float length, const QueryFilter&, RayHit&) const;
  // onHit returns false to stop; answers the number of hits delivered.
  int RaycastAll(Vec3 origin, Vec3 dir, float length, const QueryFilter&,
                 const std::function<bool(const RayHit&)>& onHit) const;
  // Shapes found, lowest (actor id, shape id) first, at most max; accurate false tests bounds only.
  int OverlapSphere(Vec3 centre, float radius, const QueryFilter&, bool accurate, Shape** out, int max) const;
  int OverlapOBB(const Pose& box, Vec3 half, const QueryFilter&, bool accurate, Shape** out, int max) const;
  int OverlapCapsule(Vec3 p0, Vec3 p1, float radius, const QueryFilter&, bool accurate, Shape** out, int max) const;
  bool CheckSphere(Vec3 centre, float radius, const QueryFilter&) const;
  bool CheckOBB(const Pose& box, Vec3 half, const QueryFilter&) const;
  bool CheckCapsule(Vec3 p0, Vec3 p1, float radius, const QueryFilter&) const;
  // Triangles of a triangle-mesh shape touching the world box, in batches of at most 64 indices;
  // onBatch returns false to stop. Answers false when stopped.
  bool OverlapAABBTriangles(const Shape*, Vec3 min, Vec3 max,
                            const std::function<bool(const uint32_t* triangles, int count)>& onBatch) const;
  RayBatch& Queries();

  WorldImpl* impl() const { return impl_; }

 private:
  World() = default;
  ~World() = default;
  friend struct WorldImpl;
  WorldImpl* impl_ = nullptr;
};

// Tire function value at a slip (odd, times the stiffness factor).
float EvaluateTire(const TireFn&, float slip);

}  // namespace phl
