#pragma once
// The physics calls of the player on foot, the drive model and the cheat commands: one narrow
// interface over the dynamics service (bodies, joints, ray casts, node-tree moves, contact
// listeners). The default binds it to managers "Dynamics" and "Collision"; tests install a
// recording fake in gGameDynamics.

#include <cstdint>

#include "core/math/matrix.h"
#include "core/math/vector.h"

class TNode;
class TDynamicsBody;
class TDynamicsGeometry;
class TDynamicsJoint;
class TDynamicsMethods;
class TCollisionMesh;

// Drive kinds a joint answers (GetDriveKind).
enum
{
    kDriveKindNone = 0,
    kDriveKindAngularVelocity = 1,
};

// TDynamicsBody::AddForce's force mode of the walking force.
enum
{
    kForceModeVelocityChange = 3,
};

// What a ray hit: the point, and the body its shape belongs to (null for collision meshes and the
// ground).
struct TGameRayHit
{
    TVector point;
    TDynamicsBody* body;
    TDynamicsGeometry* geometry;
};

class TGameDynamics
{
public:
    virtual ~TGameDynamics() {}

    // ---- bodies ----
    virtual int IsDynamic(TDynamicsBody* body);
    // 0 kinematic; nonzero simulated with its velocities cleared; 2 also wakes it.
    virtual void SetDynamic(TDynamicsBody* body, int mode);
    virtual TVector GetLinearVelocity(TDynamicsBody* body);
    virtual void SetLinearVelocity(TDynamicsBody* body, const TVector& velocity);
    virtual void AddForce(TDynamicsBody* body, const TVector& force, int mode, int wake);
    // The body's own contact listener (null: none).
    virtual void SetContactListener(TDynamicsBody* body, TDynamicsMethods* listener);

    // ---- joints ----
    // Attaches the joint's second side to the body at that world matrix (null: to nothing).
    virtual void Attach(TDynamicsJoint* joint, TDynamicsBody* body, const TMatrix& bodyMatrix);
    // Attaches the joint to the body at the body's node world matrix, or to nothing at the
    // identity.
    virtual void AttachToBody(TDynamicsJoint* joint, TDynamicsBody* body);
    virtual int GetDriveKind(TDynamicsJoint* joint);
    // Spring towards an angle in radians.
    virtual void SetDrive(TDynamicsJoint* joint, float spring, float damping, float angle, int reserved);
    // The drive's orientation: a turn about the axis (of the joint's frame) by the angle in degrees.
    virtual void SetDriveOrientation(TDynamicsJoint* joint, const TVector& axis, float degrees);
    virtual void SetDriveAngularVelocity(TDynamicsJoint* joint, const TVector& velocity);
    virtual void SetMotor(TDynamicsJoint* joint, float velocity, float maxForce, int freeSpin);

    // ---- queries and moves ----
    // The nearest shape along the segment from `from` along the unit direction for `length`, whose
    // groups meet the mask, skipping shapes on the ignored node or below it: nonzero on a hit.
    virtual int RayCast(const TVector& from, const TVector& direction, float length, uint32_t mask, TNode* ignore,
                        TGameRayHit* hit);
    // Moves the node tree with its bodies by the change between two orthonormal matrices.
    virtual void TransformNode(TNode* root, const TMatrix& from, const TMatrix& to, uint32_t flags);
    // The collision mesh's flags word (bit 4: a surface the player on foot can climb).
    virtual uint32_t GetMeshFlags(TCollisionMesh* mesh);
};

extern TGameDynamics* gGameDynamics;

// The physics binding back in place (tests that installed a fake).
void __ResetGameDynamics();
