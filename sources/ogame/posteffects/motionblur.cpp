// Motion-blur objects: the rotation and motion of a render object for the object motion-blur stage.
#include <cmath>

#include "ageia/dynamics.h"
#include "core/system/core.h"
#include "core/system/timer.h"
#include "engine/render/mesh.h"
#include "ogame/posteffects/posteffects.h"

// Works out how a mesh's parent node turns and moves, and leaves the result in a shared pair of
// matrices just before the mesh is drawn. Track stores the change in position and spin since its
// previous call; ComputeMotion uses those changes only when no fixed angle, body or wheel supplies
// the motion. Both render methods draw only if ComputeMotion succeeds. The matrices are global, so
// each object overwrites them and its draw must follow at once.
TMatrix gMotionBlurMatrices[2] = {TMatrix::cIdentity, TMatrix{}};

namespace
{
constexpr float kPi = 3.14159265358979f;

// Takes degrees, whereas RotationX takes radians. Vectors are rows: 90 degrees turns the x axis to
// -z.
TMatrix RotationY(float degrees)
{
    const float a = degrees * kPi / 180.0f, c = std::cos(a), s = std::sin(a);
    return TMatrix{{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}}};
}

TMatrix RotationX(float radians)
{
    const float c = std::cos(radians), s = std::sin(radians);
    return TMatrix{{{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}}};
}

// The mesh's node and its parent, or null when either is missing (nothing is drawn or tracked then).
TNode* Parent(const TMesh* mesh)
{
    return mesh && mesh->pNode ? mesh->pNode->GetParent() : nullptr;
}
}  // namespace

TMotionBlurObject::TMotionBlurObject()
    : pMesh(nullptr), pBody(nullptr), pWheel(nullptr), pSkeleton(nullptr), unread44(-1), previousPosition(0, 0, 0, 0),
      previousSpin(0, 0, 0, 0), positionChange(0, 0, 0, 0), spinChange(0, 0, 0, 0), velocityScale(1.0f),
      rotationScale(1.0f), fixedAngle(0.0f)
{
}

TMotionBlurObject::~TMotionBlurObject() {}

// Each call replaces the stored state, so a second call with an unmoved parent yields zero
// changes. The first call measures from the zeros set in the constructor.
void TMotionBlurObject::Track()
{
    const TNode* parent = pSkeleton ? nullptr : Parent(pMesh);
    if (!parent)
        return;
    const TMatrix& m = parent->GetLocalMatrix();
    const TVector P = m.GetRow(3);
    const float spin = std::atan2(m.m[2][2], m.m[2][1]) * 180.0f / kPi;
    float wrapped = spin;
    if (wrapped < -180.0f)
        wrapped += 360.0f;
    if (wrapped > 180.0f)
        wrapped -= 360.0f;
    const float h = wrapped / 360.0f, h2 = spin / 360.0f;
    positionChange = TVector(P.x - previousPosition.x, P.y - previousPosition.y, P.z - previousPosition.z, 1.0f);
    spinChange = TVector(h - previousSpin.x, h2 - previousSpin.y, h2 - previousSpin.z, 1.0f);
    // Spin is counted in turns, so crossing the half-turn mark looks like almost a full one: from
    // 0.49 to -0.49 is -0.98, corrected to 0.02.
    if (spinChange.x >= 0.5f)
        spinChange.x -= 1.0f;
    else if (spinChange.x <= -0.5f)
        spinChange.x += 1.0f;
    previousPosition = P;
    previousSpin = TVector(h, h2, h2, 1.0f);
}

bool TMotionBlurObject::ComputeMotion()
{
    if (!Parent(pMesh) || !pMesh->pNode->IsVisible())
        return false;
    TMatrix* out = gMotionBlurMatrices;
    // The sources are tried in order: fixed angle, body, wheel, then the tracked changes.
    if (fixedAngle != 0.0f)
        out[0] = RotationY(fixedAngle);
    else if (pBody)
    {
        const TVector w = pBody->GetAngularVelocity();
        const TMatrix& axes = pBody->pNode ? pBody->pNode->GetWorldMatrix() : TMatrix::cIdentity;
        // Projects the angular velocity onto the body's own axes, so local.x is the rate about its
        // x axis however the body is turned.
        const TVector local(w.Dot(axes.GetRow(0)), w.Dot(axes.GetRow(1)), w.Dot(axes.GetRow(2)), 1.0f);
        // Without a timer the step is 0 and out[0] becomes the identity.
        const float dt = gTimer ? gTimer->GetFrameTime() : 0.0f;
        out[0] = RotationX(-(local.x * dt) * kPi / 180.0f);
        const TVector v = pBody->GetLinearVelocity();
        out[1].SetRow(0, TVector(v.x * velocityScale, v.y * velocityScale, v.z * velocityScale, v.w));
        out[1].SetRow(1, TVector(local.x * rotationScale, local.y * rotationScale, local.z * rotationScale, 1.0f));
    }
    else if (pWheel)
        out[0] = RotationY(-(pWheel->GetWheelValue(3) * 0.02f * rotationScale * velocityScale));
    else
    {
        out[0] = RotationY(-(spinChange.x * rotationScale));
        out[1].SetRow(0, TVector(positionChange.x * velocityScale, positionChange.y * velocityScale,
                                 positionChange.z * velocityScale, positionChange.w));
        out[1].SetRow(1, TVector(spinChange.x * rotationScale, spinChange.y * rotationScale,
                                 spinChange.z * rotationScale, spinChange.w));
    }
    return true;
}

void TMotionBlurObject::RenderWithShader(TShader* shader)
{
    if (ComputeMotion())
        pMesh->RenderWithShader(shader);
}

int TMotionBlurObject::Render()
{
    return ComputeMotion() ? pMesh->Render() : 0;
}

const TBoundingBox& TMotionBlurObject::GetBoundingBox()
{
    // The method returns a reference, so the fallback box has to outlive the call.
    static const TBoundingBox kEmpty{};
    return pMesh ? pMesh->GetBoundingBox() : kEmpty;
}
