#pragma once
// Orbit cameras (class 136): a render camera kept at a distance from a pivot node of a machine,
// turned by mouse or joystick, stepped between authored zoom stops (or zoomed freely between the
// first and the last), pulled in when something comes between pivot and camera, and smoothed over
// the last frames; and their manager ("OrbitCamera"), which keeps one of them active.

#include <cstdint>

#include "core/cluster/cluster.h"
#include "core/math/geometry.h"
#include "core/math/vector.h"
#include "core/system/templates/marray.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "engine/system/prototype.h"
#include "engine/system/resourcemanager.h"

class TCamera;
struct TInputAction;

// The mouse rotation factor of a sensitivity value ((s x 2 + 3) / 13; a value that is not an int,
// an int64 or a float counts as -1).
float __MouseRotationFactor(const struct TVariableValue& sensitivity);

// The view settings the orbit cameras and the player on foot turn by: the mouse factor of
// device.mouse.sensitivity, the joystick sensitivities and device.invert.axis.
struct TViewSettings
{
    float mouse;
    float joystickHorizontal;
    float joystickVertical;
    bool inverted;
};
TViewSettings __GetViewSettings();
// An action's value (0 without an action).
float __ActionValue(TInputAction* action);

enum
{
    kOrbitCameraClassId = 136,
    kOrbitCameraActions = 17,
    kOrbitCameraHistory = 16,
    kOrbitCameraStops = 4,

    kOrbitHeadingFollow = 0x2,
    kOrbitFreeLook = 0x4,
    kOrbitFreeZoom = 0x10,
    kOrbitRotated = 0x8000,

    // The hit mask of the obstruction ray.
    kOrbitRayMask = 0x404,
};

// The newest offsets of the camera node (at most capacity - 1 of them).
struct TOffsetHistory
{
    int32_t capacity;
    TVector entries[kOrbitCameraHistory];
    int32_t head;
    int32_t tail;
    int32_t count;

    void Clear() { head = tail = count = 0; }
    void Push(const TVector& offset);
    // The mean of x, y, z of the count newest entries; w of the newest.
    TVector Mean() const;
};

class TOrbitCamera : public TNodeObject
{
public:
    TOrbitCamera();
    ONDA_PROTOTYPE_GETTER(TOrbitCamera)
    static TClassInfo* GetClassInfo();

    // One frame of player input.
    void OnInput();
    // Places the pivot and the camera node (the step is not used: smoothing is per call).
    void Update(float dt);

public:
    TVector CameraAngle;  // x pitch, y yaw (degrees)
    TNode* pCameraNode;
    TCamera* pCamera;
    TVector lastCameraPosition;  // w 0 until the first update
    TInputAction* aInputAction[kOrbitCameraActions];
    TOffsetHistory history;
    TNode* pCollisionIgnoreNode;
    uint32_t flags;
    float yawLimits[2];
    float pitchLimits[2];
    int32_t zoomidx;
    float zoomdistance;
    int32_t stopCount;
    TVector aZoomStop[kOrbitCameraStops];
    TVector ZoomDirection;
    float smoothing;
    float freeZoomStep;
    TVector freeZoomOffset;
    uint32_t reserved;

private:
    void _MoveFreeZoom(const TVector& stop);
};

ONDA_STORED_LAYOUT(TOrbitCamera, 536, CameraAngle, 12, pCameraNode, 28, pCamera, 32, lastCameraPosition, 36,
                   aInputAction, 52, history, 120, pCollisionIgnoreNode, 392, flags, 396, zoomidx, 416,
                   aZoomStop, 428, ZoomDirection, 492, freeZoomOffset, 516);

// The obstruction query: the physics (ignoring a node) and the terrain, the nearer hit kept; the
// hit point in `hit`. Non-zero when anything was hit.
int RayCastNearest(const TVector& from, const TVector& to, uint32_t mask, TNode* ignore, TVector* hit);

class TOrbitCameraManager : public TManager, public TResourceMethods
{
public:
    TOrbitCameraManager();
    ~TOrbitCameraManager() override;

    void BeginManager() override;
    void UpdateManager(float dt) override;
    // Creates the cameras' 17 input actions (a notification the resource manager never sends).
    void OnResourceNotice1(void* argument) override;

    // Makes a camera active and hands its render camera on; a null camera does nothing.
    void Activate(TOrbitCamera* camera);
    TOrbitCamera* GetActive() const
    {
        return activeIndex >= 0 && activeIndex < aOrbitCamera.count ? aOrbitCamera[activeIndex] : nullptr;
    }

public:
    MArray<TOrbitCamera> aOrbitCamera;
    int32_t activeIndex;
};

extern TOrbitCameraManager* gOrbitCameraManager;
