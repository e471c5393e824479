/*
 * Turns a camera round a pivot node and pulls it in front of obstacles. OnInput changes
 * CameraAngle and the zoom target; Update limits the angles, divides the pitch between the pivot
 * and the camera node, eases the zoom and shortens the distance where a ray hits. The offsets pass
 * through a short history whose mean places the camera node. The kOrbitRotated flag links the two
 * methods: OnInput sets it and the next Update uses and clears it, so input has to come before the
 * Update it should affect. The manager updates the active camera and creates the input actions.
 */
#include "farm/gamelogic/orbitcamera.h"

#include <cmath>
#include <cstring>

#include "core/math/matrix.h"
#include "core/system/core.h"
#include "core/system/timer.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/system/command.h"
#include "farm/gamelogic/ground.h"
#include "farm/gamelogic/screen.h"

// Update reads this on each call: 0 lets the pivot turn with its parent's heading if the camera's
// flags ask for it, 2 makes the camera trail behind the pivot.
ONDA_VARIABLE(camera_mode, TVariableValue::Int(0), 0, "set camera mode") {}
ONDA_VARIABLE(player_debug, TVariableValue::Int(0), 0, "Print basic player info") {}

namespace
{
enum
{
    kClassNode = 18,
    kClassInputAction = 23,
    kClassCamera = 48,
};

// Indices into aInputAction. An entry may be null; Value, Pressed and Down then give 0 or false.
enum
{
    kSlotRotateLeft = 4,
    kSlotRotateRight = 5,
    kSlotRotateForward = 6,
    kSlotRotateBackward = 7,
    kSlotCameraRotate = 8,
    kSlotZoomIn = 9,
    kSlotZoomOut = 10,
    kSlotJoyLeft = 11,
    kSlotJoyRight = 12,
    kSlotJoyForward = 13,
    kSlotJoyBackward = 14,
    kSlotJoyZoomIn = 15,
    kSlotJoyZoomOut = 16,
};

// Walked by OnResourceNotice1 to create the actions. A name's place here is not its slot: zoomin
// is at index 8, whereas OnInput reads zooming in from slot 9.
const char* const kActionNames[kOrbitCameraActions] = {
    "moveleft",   "moveright", "moveup",       "movedown",           "rotateleft",           "rotateright",
    "rotateforward", "rotatebackward", "zoomin", "zoomout",         "camerarotate",         "JoyCameraRotateLeft",
    "JoyCameraRotateRight", "JoyCameraRotateForward", "JoyCameraRotateBackward", "JoyCameraZoomIn",
    "JoyCameraZoomOut"};

const TName kCameraReason("OrbitCamera");

TDeferredVariable sCameraMode("camera_mode");
TDeferredVariable sMouseSensitivity("device_mouse_sensitivity");
TDeferredVariable sInvertAxis("device_invert_axis");
TDeferredVariable sJoyHorizontal("joystick_rotation_sensitivity_horizontal");
TDeferredVariable sJoyVertical("joystick_rotation_sensitivity_vertical");

float Value(TInputAction* action)
{
    return __ActionValue(action);
}
bool Pressed(TInputAction* action)
{
    return action && action->IsPressed();
}
bool Down(TInputAction* action)
{
    return action && action->IsDown();
}

// The rows orthonormalised, the x axis kept.
void Orthonormalize(TMatrix& m)
{
    TVector x = m.GetRow(0).GetNormalized();
    TVector y = m.GetRow(1);
    // z is perpendicular to both rows, and y is then rebuilt from z and x. As these are
    // perpendicular unit vectors, y needs no normalising.
    TVector z = x.Cross(y).GetNormalized();
    y = z.Cross(x);
    m.SetRow(0, TVector(x.x, x.y, x.z, 0.0f));
    m.SetRow(1, TVector(y.x, y.y, y.z, 0.0f));
    m.SetRow(2, TVector(z.x, z.y, z.z, 0.0f));
}

TClusterClass<TOrbitCamera, "TOrbitCamera"> sOrbitCameraInfo(TOrbitCamera::GetPrototype());

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Its constructor registers the members during static initialisation. It has to stay below
// sOrbitCameraInfo, because objects in one source file are initialised in the order of their
// definition.
struct TOrbitCameraMembers
{
    TOrbitCameraMembers()
    {
        sOrbitCameraInfo.AddMember(kClusterMemberReference, 4, kClassNode, 1, "TNodeObject::pNode");
        sOrbitCameraInfo.AddMember(kClusterMemberReference, offsetof(TOrbitCamera, pCameraNode), kClassNode, 1,
                                   "pCameraNode");
        sOrbitCameraInfo.AddMember(kClusterMemberReference, offsetof(TOrbitCamera, pCamera), kClassCamera, 1,
                                   "pCamera");
        sOrbitCameraInfo.AddMember(kClusterMemberReference, offsetof(TOrbitCamera, pCollisionIgnoreNode), kClassNode,
                                   1, "pCollisionIgnoreNode");
        sOrbitCameraInfo.AddMember(kClusterMemberReference, offsetof(TOrbitCamera, aInputAction), kClassInputAction,
                                   kOrbitCameraActions, "aInputAction");
    }
} sOrbitCameraMembers;
#pragma GCC diagnostic pop
}  // namespace

TViewSettings __GetViewSettings()
{
    // The variables are read afresh on each call, so a changed setting acts at the next input.
    return {__MouseRotationFactor(sMouseSensitivity.GetValue()), sJoyHorizontal.GetValue().GetFloat(),
            sJoyVertical.GetValue().GetFloat(), sInvertAxis.GetValue().GetInt() != 0};
}

float __ActionValue(TInputAction* action)
{
    return action ? action->GetValue() : 0.0f;
}

// Maps a sensitivity s to (2s + 3) / 13: 5 gives 1 and 0 gives about 0.23. A value of another type
// leaves s at -1, which gives about 0.08, so the mouse still turns the camera.
float __MouseRotationFactor(const TVariableValue& sensitivity)
{
    float s = -1.0f;
    if (sensitivity.type == kValueInt)
        s = float(sensitivity.scalar.i);
    else if (sensitivity.type == kValueInt64)
        s = float(sensitivity.area.i64);
    else if (sensitivity.type == kValueFloat)
        s = sensitivity.scalar.f;
    return (s * 2.0f + 3.0f) * 0.07692308f;
}

// ---------------------------------------------------------------------------
// Offset history

void TOffsetHistory::Push(const TVector& offset)
{
    // head is the next free entry, tail the oldest. One entry stays unused so that head meets tail
    // only when the ring is empty. With a ring of 4, the fourth push finds next equal to tail,
    // drops the oldest and leaves count at 3.
    int next = (head + 1) % kOrbitCameraHistory;
    if (next == tail)
    {
        tail = (tail + 1) % kOrbitCameraHistory;
        --count;
    }
    ++count;
    entries[head] = offset;
    head = next;
}

TVector TOffsetHistory::Mean() const
{
    if (count <= 0)
        return TVector(0, 0, 0, 0);
    TVector sum(0, 0, 0, 0);
    for (int i = 1; i <= count; ++i)
    {
        // Walks back from the newest entry. Adding the ring size keeps the index from going
        // negative: with head 0 and a ring of 4, i = 1 reads entry 3.
        const TVector& e = entries[(head - i + kOrbitCameraHistory) % kOrbitCameraHistory];
        sum.x += e.x;
        sum.y += e.y;
        sum.z += e.z;
    }
    float inv = 1.0f / float(count);
    // The newest w is kept instead of a mean, as Update writes it into m[3][3] of the camera
    // matrix.
    return TVector(sum.x * inv, sum.y * inv, sum.z * inv,
                   entries[(head - 1 + kOrbitCameraHistory) % kOrbitCameraHistory].w);
}

// ---------------------------------------------------------------------------
// TOrbitCamera

TOrbitCamera::TOrbitCamera()
    : CameraAngle(0, 0, 0, 0), pCameraNode(nullptr), pCamera(nullptr), lastCameraPosition(0, 0, 0, 0), aInputAction(),
      history(), pCollisionIgnoreNode(nullptr), flags(0), yawLimits(), pitchLimits(), zoomidx(0), zoomdistance(0.0f),
      stopCount(0), aZoomStop(), ZoomDirection(0, 0, 0, 0), smoothing(0.2f), freeZoomStep(1.0f), freeZoomOffset(),
      reserved(0)
{
    className = TName("TOrbitCamera");
    // Wipes the capacity too, so that has to be set afterwards.
    memset(static_cast<void*>(&history), 0, sizeof(history));
    history.capacity = kOrbitCameraHistory;
    for (TVector& stop : aZoomStop)
        stop = TVector(0, 0, 0, 0);
    // stopCount is 0 here, so zoom input does nothing until there are stops. The angle limits
    // start out equal, which Update takes as no limit.
    freeZoomOffset = aZoomStop[zoomidx];
}

TClassInfo* TOrbitCamera::GetClassInfo()
{
    return &sOrbitCameraInfo;
}

void TOrbitCamera::_MoveFreeZoom(const TVector& stop)
{
    TVector difference = stop - freeZoomOffset;
    float length = difference.Length();
    // The step is cut to the distance left, so the offset lands on the stop and does not swing
    // past it: 2.5 away with a step of 1, it moves 1, 1 and 0.5.
    float step = freeZoomStep < length ? freeZoomStep : length;
    TVector direction = difference.GetNormalized();
    freeZoomOffset.x += direction.x * step;
    freeZoomOffset.y += direction.y * step;
    freeZoomOffset.z += direction.z * step;
}

void TOrbitCamera::OnInput()
{
    if (!pCameraNode)
        return;
    TInputAction** a = aInputAction;

    // 1. Zoom.
    if (stopCount > 0)
    {
        // Zooming in heads for stop 0, zooming out for the last one. The index stays within 0 to
        // stopCount - 1, and at a middle stop pressing both cancels out.
        bool in = Pressed(a[kSlotZoomIn]) || Pressed(a[kSlotJoyZoomIn]);
        bool out = Pressed(a[kSlotZoomOut]) || Pressed(a[kSlotJoyZoomOut]);
        if (flags & kOrbitFreeZoom)
        {
            if (in)
                _MoveFreeZoom(aZoomStop[0]);
            if (out)
                _MoveFreeZoom(aZoomStop[stopCount - 1]);
        }
        else
        {
            if (in && zoomidx != 0)
                --zoomidx;
            if (out && zoomidx != stopCount - 1)
                ++zoomidx;
        }
    }

    // 2, 3. Mouse (while held or with free look) and joystick.
    float yaw = 0.0f;
    float pitch = 0.0f;
    const TViewSettings view = __GetViewSettings();
    // The mouse counts only in free look or while the rotate action is down; the joystick is added
    // below without either condition.
    if ((flags & kOrbitFreeLook) || Down(a[kSlotCameraRotate]))
    {
        yaw = (Value(a[kSlotRotateLeft]) - Value(a[kSlotRotateRight])) * view.mouse;
        pitch = (Value(a[kSlotRotateForward]) - Value(a[kSlotRotateBackward])) * view.mouse;
    }
    yaw += view.joystickHorizontal * (Value(a[kSlotJoyLeft]) - Value(a[kSlotJoyRight]));
    pitch += view.joystickVertical * (Value(a[kSlotJoyForward]) - Value(a[kSlotJoyBackward]));

    // 4.
    if (yaw == 0.0f && pitch == 0.0f)
        return;
    // Set only for a real turn, so that in mode 2 Update goes on trailing while the input is at
    // rest.
    flags |= kOrbitRotated;
    // Comes after both sources are summed, so the inversion holds for mouse and joystick alike.
    if (view.inverted)
        pitch = -pitch;
    float factor = gTimer ? gTimer->GetTimeFactor() : 1.0f;
    CameraAngle.y += factor * yaw;
    CameraAngle.x += factor * pitch;
}

void TOrbitCamera::Update(float)
{
    if (!pCameraNode)
        return;
    TNode* pivot = pNode;
    // In mode 2 the yaw is taken from the line between the last camera position and the pivot, so
    // the camera swings in behind a moving pivot. Free look or a turn by hand suspends this, and w
    // is 0 until a first Update has stored a position.
    int mode = sCameraMode.GetValue().GetInt();
    bool freeLook = (flags & kOrbitFreeLook) != 0;

    // 1. Trailing heading.
    if (pivot && mode == 2 && !freeLook && !(flags & kOrbitRotated) && lastCameraPosition.w != 0.0f)
        CameraAngle.y = (pivot->GetWorldMatrix().GetTranslation() - lastCameraPosition).GetAngles().y;
    // Cleared only after the test above; a turn by hand holds back the trailing for one Update.
    flags &= ~uint32_t(kOrbitRotated);

    // 2. Limits.
    if (yawLimits[1] > yawLimits[0])
        CameraAngle.y = CameraAngle.y < yawLimits[0] ? yawLimits[0] : CameraAngle.y > yawLimits[1] ? yawLimits[1] : CameraAngle.y;
    // Equal or reversed limits mean no limit, as with the yaw. With limits of -80 and 10, an angle
    // of -95 becomes -80.
    if (pitchLimits[1] > pitchLimits[0])
        CameraAngle.x = CameraAngle.x < pitchLimits[0]   ? pitchLimits[0]
                        : CameraAngle.x > pitchLimits[1] ? pitchLimits[1]
                                                         : CameraAngle.x;

    // 3. Pitch split between pivot and camera node.
    float pitch = CameraAngle.x;
    // t is the camera node's share of the pitch and the pivot takes the rest, so the sum stays the
    // same. At -30, t is 0.5 and each gets -15; at 20, t is held at 0.1 and the pivot gets 18, the
    // camera 2; from -60 down the camera node takes it all.
    float t = -pitch / 60.0f;
    t = t < 0.1f ? 0.1f : t > 1.0f ? 1.0f : t;

    TVector P = pivot ? pivot->GetWorldMatrix().GetTranslation() : TVector::cZero;
    if (pivot)
    {
        // 4. The machine's heading.
        TNode* parent = pivot->GetParent();
        // At 0 the pivot's yaw in the world is CameraAngle.y alone, whichever way the parent
        // turns.
        float h = 0.0f;
        if ((flags & kOrbitHeadingFollow) && (mode == 0 || freeLook) && parent)
        {
            const TMatrix& w = parent->GetWorldMatrix();
            // The heading of the parent's z row in degrees: a row pointing along x gives 90.
            h = std::atan2(w.m[2][0], w.m[2][2]) * 57.29578f;
        }
        // 5. The pivot's world orientation of its own.
        TMatrix rx, ry, r;
        rx.SetRotationX((1.0f - t) * pitch);
        ry.SetRotationY(CameraAngle.y + h);
        r.SetProduct(rx, ry);
        Orthonormalize(r);
        TMatrix local = r;
        // Takes the parent's world matrix out again, so that the pivot ends up with r as its world
        // orientation and does not inherit the parent's tilt.
        if (parent)
            local.SetProductInverse(r, parent->GetWorldMatrix());
        // The pivot keeps its own local position; only its rotation is replaced.
        TVector translation = pivot->GetLocalMatrix().GetTranslation();
        local.m[3][0] = translation.x;
        local.m[3][1] = translation.y;
        local.m[3][2] = translation.z;
        local.m[3][3] = 1.0f;
        pivot->SetLocalMatrix(local, kCameraReason);
    }

    // 6.
    TMatrix cameraLocal;
    cameraLocal.SetRotationX(t * pitch);

    // 7. Smoothed offset.
    TVector offset = aZoomStop[0];
    float distance = 0.0f;
    // Without stops the offset stays at aZoomStop[0], with no easing and no obstruction test.
    if (stopCount > 0)
    {
        TVector target = (flags & kOrbitFreeZoom) ? freeZoomOffset : aZoomStop[zoomidx];
        float length = target.Length();
        TVector direction = target.GetNormalized();
        // Direction and length are eased separately, so the camera swings round between stops
        // instead of cutting straight across. With a smoothing of 0.2, a length going from 0 to 10
        // passes 2, 3.6 and 4.88 in successive updates.
        ZoomDirection.x += (direction.x - ZoomDirection.x) * smoothing;
        ZoomDirection.y += (direction.y - ZoomDirection.y) * smoothing;
        ZoomDirection.z += (direction.z - ZoomDirection.z) * smoothing;
        ZoomDirection.w = direction.w;
        zoomdistance += (length - zoomdistance) * smoothing;
        distance = zoomdistance;
        offset = ZoomDirection.GetScaled(distance);

        // 8. Obstruction between pivot and camera.
        if (distance > 0.5f)
        {
            TMatrix tryLocal = cameraLocal;
            tryLocal.m[3][0] = offset.x;
            tryLocal.m[3][1] = offset.y;
            tryLocal.m[3][2] = offset.z;
            TMatrix tryWorld = tryLocal;
            // The pivot was placed above, so a camera node hanging below it is tried with this
            // update's orientation.
            if (TNode* parent = pCameraNode->GetParent())
                tryWorld.SetProduct(tryLocal, parent->GetWorldMatrix());
            TVector n = (P - tryWorld.GetTranslation()).GetNormalized();
            TVector lowered(P.x, P.y - 0.4f, P.z, 1.0f);
            // The ray runs from near the pivot out towards the camera, 0.4 below the pivot's
            // height. It starts 0.8 out and ends 1.0 past the camera: for a distance of 5 it
            // covers 0.8 to 6.
            TVector from = lowered - n.GetScaled(0.8f);
            TVector to = lowered - n.GetScaled(distance + 1.0f);
            // The node three levels above the pivot is passed as the one to ignore, or null if the
            // chain of parents is shorter.
            TNode* ignore = pivot && pivot->GetParent() && pivot->GetParent()->GetParent()
                                ? pivot->GetParent()->GetParent()->GetParent()
                                : nullptr;
            TVector hit;
            if (RayCastNearest(from, to, kOrbitRayMask, ignore, &hit))
            {
                float d = hit.Distance(lowered);
                // A hit in the last stretch beyond the camera does not lengthen the distance.
                // zoomdistance is left alone, so the full distance is back as soon as the way is
                // free.
                if (d < distance)
                    distance = d;
                // With the old offsets gone, the one pushed below is the whole mean, so the camera
                // jumps in front of the obstacle instead of easing through it.
                history.Clear();
            }
            offset = ZoomDirection.GetScaled(distance);
        }
    }

    // 9. The mean of the newest offsets places the camera node.
    history.Push(offset);
    TVector mean = history.Mean();
    cameraLocal.m[3][0] = mean.x;
    cameraLocal.m[3][1] = mean.y;
    cameraLocal.m[3][2] = mean.z;
    cameraLocal.m[3][3] = mean.w;
    pCameraNode->SetLocalMatrix(cameraLocal, kCameraReason);

    // 10.
    const TMatrix& world = pCameraNode->GetWorldMatrix();
    // The w of 1 marks the position as valid for the trailing heading of the next Update.
    lastCameraPosition = TVector(world.m[3][0], world.m[3][1], world.m[3][2], 1.0f);
}

// Returns nonzero on a hit. Without one, hit is left untouched, so the caller may read it only
// after checking the result.
int RayCastNearest(const TVector& from, const TVector& to, uint32_t mask, TNode* ignore, TVector* hit)
{
    TVector physicsHit = TVector::cZero;
    TVector terrainHit = TVector::cZero;
    int physics = __PhysicsRayCast(from, to, mask, ignore, &physicsHit);
    int terrain = __TerrainRayCast(from, to, &terrainHit);
    if (!terrain)
    {
        if (physics)
            *hit = physicsHit;
        return physics;
    }
    // Both hits are measured from the start of the ray, and at equal distance the physics hit
    // wins.
    if (physics && physicsHit.Distance(from) <= terrainHit.Distance(from))
        *hit = physicsHit;
    else
        *hit = terrainHit;
    return 1;
}

// ---------------------------------------------------------------------------
// TOrbitCameraManager

static TOrbitCameraManager sOrbitCameraManager;
TOrbitCameraManager* gOrbitCameraManager = &sOrbitCameraManager;

namespace
{
struct TOrbitCameraRegistration
{
    // Runs during static initialisation and uses gManagerManager without a test, so that has to be
    // set by then.
    TOrbitCameraRegistration()
    {
        gManagerManager->AddManager("OrbitCamera", "OrbitCamera", &gOrbitCameraManager, &sOrbitCameraManager);
    }
} sOrbitCameraRegistration;
}  // namespace

TOrbitCameraManager::TOrbitCameraManager() : aOrbitCamera(), activeIndex(-1)
{
    rateClass = 0;
    // Needs the class info defined further up, which is why the static manager has to stay below
    // it.
    AddArray(aOrbitCamera, TOrbitCamera::GetClassInfo());
}

TOrbitCameraManager::~TOrbitCameraManager()
{
    aOrbitCamera.DeleteAndFree();
    // The global is cleared only if it still points here, so destroying another manager leaves it
    // alone.
    if (gOrbitCameraManager == this)
        gOrbitCameraManager = nullptr;
}

void TOrbitCameraManager::BeginManager()
{
    // Registers the manager's TResourceMethods base, the side through which it takes part in
    // resource handling.
    gResourceManager->AddMethod(static_cast<TResourceMethods*>(this));
}

void TOrbitCameraManager::UpdateManager(float dt)
{
    // The other cameras stand still; without an active one nothing happens.
    if (TOrbitCamera* camera = GetActive())
        camera->Update(dt);
}

void TOrbitCameraManager::OnResourceNotice1(void*)
{
    // Without an input manager no actions are created.
    if (!gInputManager)
        return;
    for (const char* name : kActionNames)
        gInputManager->CreateAction(TName(name), 0);
}

void TOrbitCameraManager::Activate(TOrbitCamera* camera)
{
    if (!camera)
        return;
    // The index changes only if the camera is found in the array, while the viewport is switched
    // in either case.
    for (int i = 0; i < aOrbitCamera.count; ++i)
        if (aOrbitCamera[i] == camera)
        {
            activeIndex = i;
            break;
        }
    __SetViewportCamera(camera->pCamera);
    // The camera manager is handed only a camera that is not null, and it takes the same one for
    // both roles.
    if (gCameraManager && camera->pCamera)
    {
        gCameraManager->SetCamera(camera->pCamera);
        gCameraManager->SetRenderCamera(camera->pCamera);
    }
}
