/*
 * Turns camera settings and node positions into the matrices used for drawing, culling and
 * picking. UpdateProjection builds the projection from the camera's fields, and Update then
 * combines it with the node's world matrix, so the two must run in that order before WorldToScreen
 * or TestBox is used. The manager keeps pointers to an active and a render camera, makes a private
 * pass camera on demand, and copies the active camera for worker threads. The device size is
 * shared by all cameras and must be set before any method that needs it.
 */
#include "engine/render/camera.h"

#include <cmath>
#include <cstring>

#include "core/system/fatal.h"
#include "engine/system/prototype.h"

TCameraManager* gCameraManager = nullptr;

namespace {

int sDeviceWidth = 0;
int sDeviceHeight = 0;

// With these two factors, 90 degrees becomes pi / 4 for the tangent, and atan(1) = pi / 4 becomes
// 90 degrees again.
const double kHalfAngle = 3.14159265358979323846 / 360.0;  // degrees to half-angle radians
const double kFullAngle = 360.0 / 3.14159265358979323846;  // 2 atan(x) in degrees

// The class name's text, for the name manager.
const TName sCameraClassName("TCamera");

// Built on first use: the camera owner of the device layer registers its array with it during static
// initialisation.
TClusterClass<TCamera, "TCamera">& CameraInfo()
{
    static TClusterClass<TCamera, "TCamera"> info(TCamera::GetPrototype());
    return info;
}

struct TCameraClassMembers
{
    // Byte 4 lies in the TNodeObject part, ahead of the camera's own fields, which start at byte
    // 12.
    TCameraClassMembers() { CameraInfo().AddMember(kClusterMemberReference, 4, kClassNode, 1, "TNodeObject::pNode"); }
} sCameraClassMembers;

// The projection matrix of explicit angles (degrees); the x axis is mirrored: the world is right-handed
// (y up, z forward), so the camera's x axis points to the left of the picture.
void SetPerspective(TMatrix& p, double horizontal, double vertical, float n, float f)
{
    // For row vectors, m[2][3] = 1 copies the depth into w. With n = 1 and f = 101, m[2][2] is
    // 1.01 and m[3][2] is -1.01, so depth 1 gives 0 and depth 101 gives 101 / 101 = 1. The
    // distances must differ and the angles must not be 0, or the divisions break down.
    std::memset(&p, 0, sizeof(p));
    p.m[0][0] = static_cast<float>(-1.0 / std::tan(horizontal * kHalfAngle));
    p.m[1][1] = static_cast<float>(1.0 / std::tan(vertical * kHalfAngle));
    p.m[2][2] = f / (f - n);
    p.m[2][3] = 1.0f;
    p.m[3][2] = -n * f / (f - n);
}

// The device size for the method that needs it; fatal while the device layer has set none.
void GetDeviceSize(const char* method, int* width, int* height)
{
    if (sDeviceWidth <= 0 || sDeviceHeight <= 0)
        __Abort(method, __FILE__, __LINE__, "no device size");
    *width = sDeviceWidth;
    *height = sDeviceHeight;
}

}  // namespace

TClassInfo* GetCameraClassInfo()
{
    return &CameraInfo();
}

// Angles that SetFieldOfView derived from an earlier size are not recomputed; the new size counts
// from the next call on.
void __SetCameraDeviceSize(int width, int height)
{
    sDeviceWidth = width;
    sDeviceHeight = height;
}


// ---------------------------------------------------------------------------
// TCamera

TCamera::TCamera()
    : flags(0), focalLength(0), apertureWidth(0), apertureHeight(0), mode(0), fovHorizontal(0), fovVertical(0),
      nearDistance(0), farDistance(0), orthoHalfSize(0)
{
    // The matrices start as zeros, so UpdateProjection and Update must run before they are used.
    // Mode 0 is kProjectionFill: a new camera is a film camera until told otherwise.
    className = TName::FromText("TCamera");
    std::memset(&projection, 0, sizeof(projection));
    std::memset(&worldMatrix, 0, sizeof(worldMatrix));
    std::memset(&view, 0, sizeof(view));
    std::memset(&viewProjection, 0, sizeof(viewProjection));
}

TCamera::~TCamera() {}

// Only stores the settings; the projection stays as it was until UpdateProjection runs.
void TCamera::SetFieldOfView(float vertical, float horizontal, float nearValue, float farValue)
{
    flags &= ~kCameraOrthographic;
    fovVertical = vertical;
    fovHorizontal = horizontal;
    // The device size is asked for only when an angle is missing, so two given angles work before
    // any device exists. At least one angle must be real, since each is derived from the other.
    if (fovVertical == -1.0f || fovHorizontal == -1.0f)
    {
        int width, height;
        GetDeviceSize("TCamera::SetFieldOfView", &width, &height);
        // The angle itself is scaled, not its tangent: 90 degrees horizontal on 1920 x 1080 gives
        // 90 x 1080 / 1920 = 50.625 vertical.
        if (fovVertical == -1.0f)
            fovVertical = fovHorizontal * static_cast<float>(height) / static_cast<float>(width);
        if (fovHorizontal == -1.0f)
            fovHorizontal = fovVertical * static_cast<float>(width) / static_cast<float>(height);
    }
    focalLength = -1.0f;
    apertureWidth = -1.0f;
    apertureHeight = -1.0f;
    nearDistance = nearValue;
    farDistance = farValue;
    mode = kProjectionExplicit;
}

void TCamera::UpdateProjection(int viewportWidth, int viewportHeight)
{
    TMatrix& p = projection;
    if (flags & kCameraOrthographic)
    {
        // A half size of 10 makes m[0][0] = 2 / 20 = 0.1, so x from -10 to 10 covers -1 to 1. The
        // viewport and the near and far distances play no part, and the half size must not be 0.
        const float s = orthoHalfSize;
        const TVector minimum(-s, -s, -s), maximum(s, s, s);
        const TVector size = maximum - minimum;
        std::memset(&p, 0, sizeof(p));
        p.m[0][0] = 2.0f / size.x;
        p.m[1][1] = 2.0f / size.y;
        p.m[2][2] = -1.0f / size.z;
        p.m[3][0] = -(maximum.x + minimum.x) / size.x;
        p.m[3][1] = -(maximum.y + minimum.y) / size.y;
        p.m[3][2] = -minimum.z / size.z;
        p.m[3][3] = 1.0f;
        return;
    }
    // The angles are used as they stand; the viewport size is ignored.
    if (mode == kProjectionExplicit)
    {
        SetPerspective(p, fovHorizontal, fovVertical, nearDistance, farDistance);
        return;
    }
    // Film camera: the aperture's angles, then fitted to the viewport's aspect.
    const double focal = focalLength * 0.03937;
    // The focal length is converted to inches to match the aperture: 50 mm is 1.9685 inches, and
    // an aperture just as wide gives 2 atan(0.5), about 53 degrees. Focal length, aperture height
    // and viewport height must not be 0.
    const double h = kFullAngle * std::atan(apertureWidth / 2.0 / focal);
    const double v = kFullAngle * std::atan(apertureHeight / 2.0 / focal);
    // These fields receive the aperture's own angles, not the fitted ones that go into the matrix.
    fovHorizontal = static_cast<float>(h);
    fovVertical = static_cast<float>(v);
    const double aspect = static_cast<double>(viewportWidth) / static_cast<double>(viewportHeight);
    // Horizontal fit keeps h; vertical fit keeps v; both derive the other angle from the
    // viewport's aspect by the same tangent relation.
    const double fitV = kFullAngle * std::atan(std::tan(v * kHalfAngle) * (apertureWidth / apertureHeight) / aspect);
    const double fitH = kFullAngle * std::atan(std::tan(v * kHalfAngle) * aspect);
    int32_t fit = mode;
    // Fill takes the fit that stays inside the aperture. For an aperture ratio of 1.5, a 4:3
    // viewport keeps the height and crops the sides, while a 16:9 viewport keeps the width and
    // crops top and bottom.
    if (fit == kProjectionFill)
        fit = fitH <= h ? kProjectionVertical : kProjectionHorizontal;
    if (fit == kProjectionVertical)
        SetPerspective(p, fitH, v, nearDistance, farDistance);
    else
        SetPerspective(p, h, fitV, nearDistance, farDistance);
}

// Uses the projection as last built and reads the node afresh, so call it again after either one
// changes.
const TMatrix& TCamera::Update()
{
    worldMatrix = GetWorldMatrix();
    view.SetInverse(worldMatrix);
    viewProjection.SetProduct4x4(view, projection);
    return projection;
}

TVector TCamera::WorldToScreen(const TVector& point) const
{
    TVector c = viewProjection.Transform4(TVector(point.x, point.y, point.z, 1.0f));
    // Avoids a division by zero. A point behind a perspective camera has a negative w and is still
    // projected, so callers should look at the returned w.
    if (c.w == 0.0f)
        c.w = 1.0f;
    const float x = c.x / c.w, y = c.y / c.w, z = c.z / c.w;
    int width, height;
    GetDeviceSize("TCamera::WorldToScreen", &width, &height);
    // Integer halves: a height of 1081 gives 540. The y axis is flipped, so y = 1 lands on pixel
    // row 0.
    const float halfWidth = static_cast<float>(width / 2);
    const float halfHeight = static_cast<float>(height / 2);
    return TVector((x + 1.0f) * halfWidth, halfHeight - halfHeight * y, z, c.w);
}

TPickRay TCamera::_Unproject(float sx, float sy, float distance) const
{
    const TMatrix& w = pNode ? pNode->GetWorldMatrix() : TMatrix::cIdentity;
    // sx and sy run from 0 to 1 starting at the top left. Dividing by the projection's entries
    // undoes the angles and the mirrored x axis: with m[0][0] = -1, sx = 0.75 gives 0.5 / -1 =
    // -0.5.
    const float px = (2.0f * sx - 1.0f) / projection.m[0][0];
    const float py = -(2.0f * sy - 1.0f) / projection.m[1][1];
    // A direction at depth 1 is turned by the first three rows only; the position in row 3 becomes
    // the ray's origin. The picture's centre gives row 2, the forward axis.
    TVector d(w.m[0][0] * px + w.m[1][0] * py + w.m[2][0], w.m[0][1] * px + w.m[1][1] * py + w.m[2][1],
              w.m[0][2] * px + w.m[1][2] * py + w.m[2][2]);
    d = d.GetNormalized();
    TPickRay ray;
    ray.origin = w.GetRow(3);
    ray.direction[0] = d.x;
    ray.direction[1] = d.y;
    ray.direction[2] = d.z;
    ray.distance = distance;
    return ray;
}

TPickRay TCamera::ScreenToWorld(float x, float y, float distance) const
{
    int width, height;
    GetDeviceSize("TCamera::ScreenToWorld", &width, &height);
    return _Unproject(x / static_cast<float>(width), y / static_cast<float>(height), distance);
}

TPickRay TCamera::ScreenCenterToWorld(float distance) const
{
    // Works without a device size, unlike ScreenToWorld.
    return _Unproject(0.5f, 0.5f, distance);
}

int TCamera::TestBox(const TBoundingBox& box, const TMatrix& worldMatrixOfBox) const
{
    // Tests against the matrix of the last Update, so a node moved since then is not taken into
    // account.
    return __BoxClipTest(box, worldMatrixOfBox, viewProjection);
}

// ---------------------------------------------------------------------------
// TCameraManager

TCameraManager::TCameraManager() : activeCamera(nullptr), renderCamera(nullptr) {}

TCameraManager::~TCameraManager()
{
    // The camera goes first because it points to the node.
    delete passCamera;
    delete passNode;
}

TCamera* TCameraManager::GetPassCamera()
{
    if (!passCamera)
    {
        // The node carries no object list entry: nothing listens to its moves.
        passNode = new TNode();
        passNode->flags &= ~kNodeDeferredUpdate;
        passCamera = new TCamera();
        passCamera->pNode = passNode;
    }
    return passCamera;
}

void TCameraManager::RecordFrameCamera()
{
    const TCamera* live = activeCamera;
    // Without an active camera on a node the old copy stays in place, but GetFrameCamera returns
    // null.
    frameCameraValid = live && live->pNode ? 1 : 0;
    if (!frameCameraValid)
        return;
    // Fields are copied one by one to leave out the node pointer, so a new camera field that
    // workers need must be added here.
    frameCamera.flags = live->flags;
    frameCamera.focalLength = live->focalLength;
    frameCamera.apertureWidth = live->apertureWidth;
    frameCamera.apertureHeight = live->apertureHeight;
    frameCamera.mode = live->mode;
    frameCamera.fovHorizontal = live->fovHorizontal;
    frameCamera.fovVertical = live->fovVertical;
    frameCamera.nearDistance = live->nearDistance;
    frameCamera.farDistance = live->farDistance;
    frameCamera.orthoHalfSize = live->orthoHalfSize;
    frameCamera.projection = live->projection;
    // World and view come from the node as it is now, not from the last Update; the projection is
    // the one last built.
    frameCamera.worldMatrix = live->pNode->GetWorldMatrix();
    frameCamera.view.SetInverse(frameCamera.worldMatrix);
    frameCamera.viewProjection.SetProduct4x4(frameCamera.view, frameCamera.projection);
}

const TMatrix& TCameraManager::GetCameraMatrix() const
{
    if (activeCamera && activeCamera->pNode)
        return activeCamera->pNode->GetWorldMatrix();
    return TMatrix::cIdentity;
}

void TCameraManager::SetRenderCamera(TCamera* camera)
{
    // Update runs once here. If the camera's node moves later, its matrices stay behind until the
    // next Update.
    renderCamera = camera;
    if (camera)
        camera->Update();
}

const TMatrix& TCameraManager::GetRenderCameraMatrix() const
{
    if (renderCamera && renderCamera->pNode)
        return renderCamera->pNode->GetWorldMatrix();
    return TMatrix::cIdentity;
}

TCamera* TCameraManager::FindCamera(TName nodeName)
{
    const int count = GetCameraCount();
    for (int i = 0; i < count; ++i)
    {
        TCamera* camera = GetCameraAt(i);
        // Cameras are found by the name of their node; empty entries and cameras without a node
        // are skipped.
        if (camera && camera->pNode && camera->pNode->GetName() == nodeName)
            return camera;
    }
    return nullptr;
}

void TCameraManager::SetRenderCameraMatrices(const TMatrix& world, const TMatrix& projectionMatrix)
{
    TCamera* camera = GetPassCamera();
    renderCamera = camera;
    // Projection and node matrix must both be in place before Update, which multiplies them. The
    // mode is left alone, so a later UpdateProjection on this camera would replace the given
    // matrix.
    camera->projection = projectionMatrix;
    camera->pNode->SetWorldMatrix(world, gNodeForceUpdate);
    camera->Update();
}
