#pragma once
// Cameras: node objects that turn their node's world matrix into view, projection and
// view-projection matrices, the frustum test used for culling, picking rays and
// world-to-screen projection.

#include <cstddef>
#include <cstdint>

#include "core/math/geometry.h"
#include "core/math/matrix.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "engine/system/prototype.h"
#include "engine/system/workerpass.h"

enum : int
{
    kClassCamera = 48,
};

// Camera flags.
enum : uint32_t
{
    kCameraOrthographic = 0x01,
};

// Projection modes.
enum : int32_t
{
    kProjectionFill = 0,        // film camera: fit to fill
    kProjectionHorizontal = 1,  // film camera: horizontal fit
    kProjectionVertical = 2,    // film camera: vertical fit
    kProjectionExplicit = 3,    // explicit fields of view
};

// The size of the device's back buffer as the camera math reads it (integer pixels). The
// device layer sets it whenever the device is created or reset; a camera operation that needs
// it before any size was set is a fatal error ("no device size").
void __SetCameraDeviceSize(int width, int height);

// A picking ray: origin, direction (x, y, z) and the distance asked for.
struct TPickRay
{
    TVector origin;
    float direction[3];
    float distance;
};
static_assert(sizeof(TPickRay) == 32);

class TCamera : public TNodeObject
{
public:
    TCamera();
    ~TCamera() override;
    // World = the node's world matrix, view = its inverse, view-projection = view x projection.
    virtual const TMatrix& Update();

    // The class prototype (built on first call, by the class registration).
    ONDA_PROTOTYPE_GETTER(TCamera)

    // Note the order: vertical first. -1 derives an angle from the other and the device's aspect.
    void SetFieldOfView(float vertical, float horizontal, float nearDistance, float farDistance);
    void UpdateProjection(int viewportWidth, int viewportHeight);

    // Screen x, y (pixels), normalised depth z, and the clip w.
    TVector WorldToScreen(const TVector& point) const;
    TPickRay _Unproject(float sx, float sy, float distance) const;
    TPickRay ScreenToWorld(float x, float y, float distance) const;
    TPickRay ScreenCenterToWorld(float distance) const;
    // __BoxClipTest with the camera's view-projection: 0 outside, 1 inside, 2 crossing.
    int TestBox(const TBoundingBox& box, const TMatrix& worldMatrix) const;

    const TMatrix& GetProjection() const { return projection; }
    const TMatrix& GetView() const { return view; }
    const TMatrix& GetViewProjection() const { return viewProjection; }
    const TMatrix& GetCameraWorld() const { return worldMatrix; }

    // Record fields after the TNodeObject part (308 bytes in all).
    uint32_t flags;
    float focalLength;     // millimetres
    float apertureWidth;   // inches
    float apertureHeight;  // inches
    int32_t mode;
    float fovHorizontal;   // degrees
    float fovVertical;     // degrees
    float nearDistance;
    float farDistance;
    float orthoHalfSize;
    TMatrix projection;
    TMatrix worldMatrix;
    TMatrix view;
    TMatrix viewProjection;
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(TCamera) == 308);
static_assert(offsetof(TCamera, flags) == 12);
static_assert(offsetof(TCamera, mode) == 28);
static_assert(offsetof(TCamera, orthoHalfSize) == 48);
static_assert(offsetof(TCamera, projection) == 52);
static_assert(offsetof(TCamera, viewProjection) == 244);
#pragma GCC diagnostic pop

// The camera manager: the active camera (the one game code moves) and the render camera (the
// one the renderers draw with). The implementation owns the cameras.
class TCameraManager : public TManager, public TWorkerPassMethods
{
public:
    TCameraManager();
    ~TCameraManager() override;

    virtual TCamera* GetDefaultCamera() = 0;
    virtual int GetCameraCount() = 0;
    virtual TCamera* GetCameraAt(int index) = 0;

    TCamera* GetCamera() const { return activeCamera; }
    void SetCamera(TCamera* camera) { activeCamera = camera; }
    // The active camera node's world matrix (the identity without one).
    const TMatrix& GetCameraMatrix() const;
    void SetRenderCamera(TCamera* camera);
    TCamera* GetRenderCamera() const { return renderCamera; }
    const TMatrix& GetRenderCameraMatrix() const;
    TCamera* FindCamera(TName nodeName);
    // The pass camera becomes the render camera with these matrices (shadow and cube-map passes).
    void SetRenderCameraMatrices(const TMatrix& world, const TMatrix& projectionMatrix);
    // The camera the passes that look from elsewhere (lights, cube faces) draw with: the manager's
    // own, on a node of its own, so no level load replaces it and it is never the active camera.
    TCamera* GetPassCamera();

    // The active camera as it stood when the update workers were started: world, view, projection
    // and view-projection copied, no node. Workers read this one, never the live camera, which
    // the main thread may move while they run. Null until recorded with an active camera.
    void RecordFrameCamera();
    void OnWorkerPassStart() override { RecordFrameCamera(); }
    const TCamera* GetFrameCamera() const { return frameCameraValid ? &frameCamera : nullptr; }

    TCamera* activeCamera;
    TCamera* renderCamera;

private:
    TCamera frameCamera;
    int frameCameraValid = 0;
    TNode* passNode = nullptr;
    TCamera* passCamera = nullptr;
};

extern TCameraManager* gCameraManager;

// The class info of cameras (the camera owner registers its array with it).
TClassInfo* GetCameraClassInfo();
