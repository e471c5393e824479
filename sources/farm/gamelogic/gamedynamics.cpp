/*
 * Passes physics calls on to the body, joint or manager concerned and holds no state of its own. A
 * null target turns a command into no action and a query into a neutral answer such as zero, so
 * callers need no test of their own. Calls go through the gGameDynamics pointer to virtual
 * methods, which lets another object take over until __ResetGameDynamics points it back at the
 * built-in one.
 */
#include "farm/gamelogic/gamedynamics.h"

#include "ageia/collision.h"
#include "ageia/dynamics.h"

namespace
{
TGameDynamics sDynamics;
}  // namespace

TGameDynamics* gGameDynamics = &sDynamics;

void __ResetGameDynamics()
{
    gGameDynamics = &sDynamics;
}

int TGameDynamics::IsDynamic(TDynamicsBody* body)
{
    return body && body->IsDynamic() ? 1 : 0;
}

void TGameDynamics::SetDynamic(TDynamicsBody* body, int mode)
{
    if (body)
        body->SetDynamic(mode);
}

TVector TGameDynamics::GetLinearVelocity(TDynamicsBody* body)
{
    return body ? body->GetLinearVelocity() : TVector(0, 0, 0, 0);
}

void TGameDynamics::SetLinearVelocity(TDynamicsBody* body, const TVector& velocity)
{
    if (body)
        body->SetLinearVelocity(velocity);
}

void TGameDynamics::AddForce(TDynamicsBody* body, const TVector& force, int mode, int wake)
{
    if (body)
        body->AddForce(force, mode, wake);
}

void TGameDynamics::SetContactListener(TDynamicsBody* body, TDynamicsMethods* listener)
{
    if (body)
        body->pMethods = listener;
}

void TGameDynamics::Attach(TDynamicsJoint* joint, TDynamicsBody* body, const TMatrix& bodyMatrix)
{
    // Only the joint is tested, because a null body is a valid argument here and is passed on.
    if (joint)
        joint->Attach(body, bodyMatrix);
}

// The cast is not checked at run time, so a joint of any other class must not be passed in.
void TGameDynamics::AttachToBody(TDynamicsJoint* joint, TDynamicsBody* body)
{
    // Every joint of the dynamics service is of its physics implementation.
    if (joint)
        static_cast<TNxDynamicsJoint*>(joint)->AttachToBody(body);
}

int TGameDynamics::GetDriveKind(TDynamicsJoint* joint)
{
    return joint ? joint->GetDriveKind() : kDriveKindNone;
}

void TGameDynamics::SetDrive(TDynamicsJoint* joint, float spring, float damping, float angle, int reserved)
{
    if (joint)
        joint->SetDrive(spring, damping, angle, reserved);
}

void TGameDynamics::SetDriveOrientation(TDynamicsJoint* joint, const TVector& axis, float degrees)
{
    // The angle travels in w, beside the axis.
    if (joint)
        joint->SetDriveOrientation(TVector(axis.x, axis.y, axis.z, degrees));
}

void TGameDynamics::SetDriveAngularVelocity(TDynamicsJoint* joint, const TVector& velocity)
{
    if (joint)
        joint->SetDriveAngularVelocity(velocity);
}

void TGameDynamics::SetMotor(TDynamicsJoint* joint, float velocity, float maxForce, int freeSpin)
{
    if (joint)
        joint->SetMotor(velocity, maxForce, freeSpin);
}

// Without a collision manager the answer is 0, the same as a miss. In both cases *hit is left
// untouched, so callers must test the result before reading it. A null hit is allowed when only
// the answer matters.
int TGameDynamics::RayCast(const TVector& from, const TVector& direction, float length, uint32_t mask, TNode* ignore,
                           TGameRayHit* hit)
{
    if (!gCollisionManager)
        return 0;
    TRay ray;
    ray.origin = TVector(from.x, from.y, from.z, 1.0f);
    ray.direction[0] = direction.x;
    ray.direction[1] = direction.y;
    ray.direction[2] = direction.z;
    ray.length = length;
    TCollisionResult result = {};
    result.mask = mask;
    if (!gCollisionManager->Raycast(ray, &result, ignore))
        return 0;
    if (hit)
    {
        hit->point = TVector(result.point[0], result.point[1], result.point[2], 1.0f);
        hit->body = result.geometry ? result.geometry->GetBody() : nullptr;
        hit->geometry = result.geometry;
    }
    return 1;
}

// Without the manager nothing is moved, the nodes included.
void TGameDynamics::TransformNode(TNode* root, const TMatrix& from, const TMatrix& to, uint32_t flags)
{
    if (gNxDynamicsManager)
        gNxDynamicsManager->TransformNode(root, from, to, flags);
}

uint32_t TGameDynamics::GetMeshFlags(TCollisionMesh* mesh)
{
    // The mesh's flags word is its groups mask.
    return mesh ? mesh->GetGroupsMask() : 0;
}
