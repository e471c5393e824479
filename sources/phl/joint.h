// Joints of the physics layer: one constraint (JointRows) for the ten joint kinds, built each
// sub-step from the joint's descriptor. The six-axis kind is the general case; the others are
// presets of it, with one special row for the distance and the pulley kinds.
//
// Frames: each actor carries the joint frame in its own frame (actor pose, not the mass frame):
// the anchor, the axis (frame x) and the normal (frame y); z = x cross y. Without a second actor
// the second frame is given in world space. Angles: the relative rotation of frame B against
// frame A is split into twist (about x) and swing (swing1 about y, swing2 about z).
//
// Drives push along a coordinate of the joint (a translation of frame B along an axis of frame A,
// or an angle): force = spring x (target - coordinate) + damping x (target velocity - rate),
// solved implicitly (stable for stiff springs), bounded by the force limit when it is above 0.
// D6 drive targets are relative to frame A: drivePosition is frame B's origin in frame A,
// driveOrientation frame B's rotation against frame A, the drive velocities B's against A's.
//
// Solver: locked rows remove 80 % of their position error per sub-step; every row starts from
// 85 % of its impulse of the last sub-step (warm start); soft rows (springs, soft limits) are
// stepped as true implicit springs. When a joint's rows disturb each other strongly (a light body on
// a long lever), its locked rows are recombined so that they no longer do, and its other rows are
// made blind to them, so that one pass solves the joint alone exactly. A coordinate that reaches a hard limit (a limit plane, an
// angular or D6 linear limit) within a sub-step leaves it at the limit's restitution times its
// approach speed. The pulley motor (PULLEY_MOTOR)
// runs the rope: it drives the rate of the rope length on actor 0's side (half the rate of
// la - ratio x lb, equal to it while the rope is tight) at velTarget, bounded by maxForce, with
// free spin as for the revolute motor. Projection (projectionMode 1) turns actor 1 about its
// anchor when its locked angles are off by more than projectionAngle, then moves it back onto
// the anchor of actor 0 when the linear error exceeds projectionDistance.
#pragma once

#include "phl/phl.h"

#include <cstddef>
#include <cstdint>

namespace phl {

// Joint kinds carry the engine's type codes.
enum class JointKind : int32_t {
  Cylindrical = 0, D6 = 1, Distance = 2, Fixed = 3, PointOnLine = 4, PointInPlane = 5,
  Prismatic = 6, Pulley = 7, Revolute = 8, Spherical = 9,
};
constexpr int kJointKindCount = 10;

// Joint states.
enum : int { JOINT_UNBOUND = 0, JOINT_SIMULATING = 1, JOINT_BROKEN = 2 };

// D6 motions.
enum : uint32_t { MOTION_LOCKED = 0, MOTION_LIMITED = 1, MOTION_FREE = 2 };
// Drive types (bits).
enum : uint32_t { DRIVE_POSITION = 1, DRIVE_VELOCITY = 2 };
// D6 flags.
enum : uint32_t { D6_SLERP_DRIVE = 0x1 };
// Revolute flags.
enum : uint32_t { REVOLUTE_LIMIT = 0x1, REVOLUTE_MOTOR = 0x2, REVOLUTE_SPRING = 0x4 };
// Spherical flags.
enum : uint32_t {
  SPHERICAL_TWIST_LIMIT = 0x1, SPHERICAL_SWING_LIMIT = 0x2, SPHERICAL_TWIST_SPRING = 0x4,
  SPHERICAL_SWING_SPRING = 0x8, SPHERICAL_JOINT_SPRING = 0x10,
};
// Distance flags.
enum : uint32_t { DISTANCE_MAX = 0x1, DISTANCE_MIN = 0x2, DISTANCE_SPRING = 0x4 };
// Pulley flags.
enum : uint32_t { PULLEY_RIGID = 0x1, PULLEY_MOTOR = 0x2 };
// Common joint flags.
enum : uint32_t { JOINT_COLLISION_ENABLED = 0x2 };

struct JointLimit {
  float value = 0, restitution = 0, spring = 0, damping = 0;
};
struct JointDrive {
  uint32_t driveType = 0;  // DRIVE_POSITION | DRIVE_VELOCITY
  float spring = 0, damping = 0;
  float forceLimit = 3.4028235e38f;
};
struct JointMotor {
  float velTarget = 3.4028235e38f, maxForce = 0;
  int32_t freeSpin = 0;
};

struct D6Part {
  uint32_t xMotion = MOTION_LOCKED, yMotion = MOTION_LOCKED, zMotion = MOTION_LOCKED;  // 120
  uint32_t swing1Motion = MOTION_FREE, swing2Motion = MOTION_FREE, twistMotion = MOTION_FREE;  // 132
  JointLimit linearLimit, swing1Limit, swing2Limit, twistLow, twistHigh;  // 144
  JointDrive xDrive, yDrive, zDrive, swingDrive, twistDrive, slerpDrive;  // 224
  Vec3 drivePosition;        // 320
  Quat driveOrientation;     // 332
  Vec3 driveLinearVelocity;  // 348
  Vec3 driveAngularVelocity;  // 360
  uint32_t flags = 0;        // 372
};
struct RevolutePart {
  JointLimit low, high;  // value = angle (radians); restitution
  JointMotor motor;
  Spring spring;
  uint32_t flags = 0;
};
struct SphericalPart {
  Vec3 swingAxis = {0, 0, 1};
  JointLimit twistLow, twistHigh, swingLimit;
  Spring twistSpring, swingSpring, jointSpring;
  uint32_t flags = 0;
};
struct DistancePart {
  float minDistance = 0, maxDistance = 0;
  Spring spring;
  uint32_t flags = 0;
};
struct PulleyPart {
  Vec3 pulley[2];
  float distance = 0, stiffness = 1, ratio = 1;
  JointMotor motor;
  uint32_t flags = 0;
};

// The joint descriptor: the layer's own layout (at most 400 bytes), kept whole by the engine.
struct JointDesc {
  uint32_t classWord = 0;       // 0: the engine's descriptor class word; not read by the layer
  int32_t kind = 0;             // 4: JointKind
  Actor* actor[2] = {};         // 8: actor[1] null joins actor 0 to the world
  Vec3 localNormal[2];          // 16
  Vec3 localAxis[2];            // 40
  Vec3 localAnchor[2];          // 64
  float maxForce = 3.4028235e38f;   // 88: break force
  float maxTorque = 3.4028235e38f;  // 92: break torque
  void* userData = nullptr;     // 96
  const char* name = nullptr;   // 100
  uint32_t jointFlags = 0;      // 104
  uint32_t projectionMode = 0;  // 108: 1 moves actor 1 back when the error exceeds the distance
  float projectionDistance = 1, projectionAngle = 0.0872f;  // 112
  union {                       // 120
    D6Part d6;
    RevolutePart revolute;
    SphericalPart spherical;
    DistancePart distance;
    PulleyPart pulley;
    uint8_t typeData[280];
  };

  JointDesc() : typeData{} {}
  // The defaults of one kind (type part reset, frames along world x / y).
  void SetToDefault(JointKind k);
  JointKind Kind() const { return JointKind(kind); }
  bool IsValid() const;
  // Frames from a world anchor and axis at the actors' current poses. The axis also sets a
  // normal perpendicular to it.
  void SetGlobalAnchor(Vec3 anchor);
  void SetGlobalAxis(Vec3 axis);
};
static_assert(sizeof(JointDesc) == 400);
static_assert(offsetof(JointDesc, localNormal) == 16 && offsetof(JointDesc, localAnchor) == 64);
static_assert(offsetof(JointDesc, maxForce) == 88 && offsetof(JointDesc, jointFlags) == 104);
static_assert(offsetof(JointDesc, d6) == 120 && sizeof(D6Part) == 256);

struct JointImpl;

class Joint {
 public:
  JointKind Kind() const;
  int GetState() const;
  World* GetWorld() const;
  Actor* GetActor(int i) const;
  void* user = nullptr;

  void SetGlobalAnchor(Vec3);
  void SetGlobalAxis(Vec3);
  Vec3 GetGlobalAnchor() const;
  Vec3 GetGlobalAxis() const;
  void SetBreakable(float maxForce, float maxTorque);
  void GetBreakable(float& maxForce, float& maxTorque) const;
  void SaveToDesc(JointDesc&) const;
  // Kind and actors stay; everything else comes from the descriptor.
  void LoadFromDesc(const JointDesc&);

  // Limit point and up to four limit planes (the point stays on the positive side of each).
  // The point rides on actor 1 when onActor2 is set (the planes on actor 0), else the reverse.
  void SetLimitPoint(Vec3 point, bool onActor2);
  Vec3 GetLimitPoint() const;
  bool AddLimitPlane(Vec3 normal, Vec3 pointInPlane, float restitution);
  void PurgeLimitPlanes();
  int GetLimitPlaneCount() const;

  // Revolute.
  float GetAngle() const;
  float GetVelocity() const;
  void SetMotor(const JointMotor&);
  JointMotor GetMotor() const;
  void SetSpring(const Spring&);
  Spring GetSpring() const;

  // D6.
  void SetDrivePosition(Vec3);
  void SetDriveOrientation(Quat);
  void SetDriveLinearVelocity(Vec3);
  void SetDriveAngularVelocity(Vec3);

  JointImpl* impl() const { return impl_; }

 private:
  friend struct JointImpl;
  friend class World;
  JointImpl* impl_ = nullptr;
};

}  // namespace phl
