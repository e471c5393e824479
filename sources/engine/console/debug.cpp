// The debug manager: its variables and command, the spectator camera and the frame of the pages.

#include "engine/console/debug.h"

#include <cmath>
#include <cstring>

#include "core/math/vector.h"
#include "core/system/core.h"
#include "core/system/log.h"
#include "core/system/timer.h"
#include "engine/console/multiplayerinfo.h"
#include "engine/console/overlaycanvas.h"
#include "engine/render/camera.h"
#include "engine/render/shader.h"
#include "engine/system/node.h"

// Lets the user fly a spectator camera and draws the switched-on debug pages over the frame.
// Variables with an empty handler are polled by RenderManager or ProcessInput, while the others
// act at once on pipeline recording, shader defines or the camera. BeginManager hooks the manager
// up and looks up the modifier keys; OnClusterLoad creates the camera actions and registers the
// input focus, whose Update runs ProcessInput. CameraEnable decides which camera is current, and
// that is the one ProcessInput moves. The hooks in gOverlayLink are optional, so each is tested
// for null before its call.
TMultiPlayerInfo* gMultiPlayerInfo = nullptr;

namespace
{
TDebugManager sDebugManager;

// Any non-zero integer counts as on, so a switch can carry a mode as well: skeleton_debug at 2 is
// on and also asks for names.
bool On(const TVariable& variable)
{
    return variable.value.GetInt() != 0;
}

// The order is a contract with ProcessInput, which reads the actions by index in opposing pairs: 0
// minus 1 is yaw, 2 minus 3 pitch, 4 minus 5 strafe and 6 minus 7 forward.
const char* const kCameraActions[kDebugCameraActions] = {"rotateleft", "rotateright", "rotateforward",
                                                         "rotatebackward", "moveleft", "moveright",
                                                         "moveup", "movedown"};

// The action pointers are null until OnClusterLoad fills them; a null one reads as no input.
float ActionValue(TInputAction* action)
{
    return action ? action->GetValue() : 0.0f;
}

// The argument order sets the sign: (0,1,0) with (0,0,1) gives (1,0,0), and swapping them gives
// (-1,0,0). ProcessInput relies on this to get right and up pointing the proper way.
TVector Cross(const TVector& a, const TVector& b)
{
    return TVector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f);
}

// Writes three components and leaves the fourth of the row as it was.
void SetRow(TMatrix& m, int row, const TVector& v)
{
    m.m[row][0] = v.x;
    m.m[row][1] = v.y;
    m.m[row][2] = v.z;
}
}  // namespace

// Works on x, y and z only: (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8). The length test
// keeps a zero vector from being divided by zero.
TVector __DebugNormalised(const TVector& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? TVector(v.x / length, v.y / length, v.z / length, 0.0f) : v;
}

// An address constant, so it is set before any constructor runs; the handlers and the manager
// registration can use it during static initialisation.
TDebugManager* gDebugManager = &sDebugManager;

// ---------------------------------------------------------------------------
// Command and variables

ONDA_COMMAND(info_reset, "reset information", "Reset information internal counters.", 0)
{
    // A non-zero flag, or no multiplayer info object yet, leaves the counters untouched.
    if (flag || !gMultiPlayerInfo)
        return 0;
    for (TMultiPlayerMessageRecord& record : gMultiPlayerInfo->messages)
    {
        // The averages are cleared together with the accumulators and rates behind them, so no old
        // traffic is left in the record.
        record.received = record.receivedBytes = record.sent = record.sentBytes = 0.0f;
        memset(record.accumulator, 0, sizeof(record.accumulator));
        memset(record.rate, 0, sizeof(record.rate));
    }
    return 0;
}

// The handler body is empty because nothing has to happen on a change: RenderManager looks at the
// values again each time it runs. The macro supplies the braces, so its uses take no semicolon.
#define DEBUG_SWITCH(var, description) \
    ONDA_VARIABLE(var, TVariableValue::Int(0), 0, description) {}

DEBUG_SWITCH(shadow_debug, "Shadow debug render (debug information).")
DEBUG_SWITCH(deferredrendering_debug, "Deferred rendering debug (debug information).")
DEBUG_SWITCH(skeleton_debug, "Show skeleton (debug information).")
DEBUG_SWITCH(lights_debug, "Render lights (debug information).")
DEBUG_SWITCH(info_fps, "Show frame rate.")
DEBUG_SWITCH(info_render, "Show render info.")
DEBUG_SWITCH(info_performance, "Show performance timings info.")
DEBUG_SWITCH(info_prop, "Show prop info.")
DEBUG_SWITCH(info_resources, "Show resources.")
DEBUG_SWITCH(info_objects, "Show objects info.")
DEBUG_SWITCH(info_mesh, "Show mesh info.")
DEBUG_SWITCH(info_multiplayer_traffic, "Show multiplayer traffic info.")
DEBUG_SWITCH(info_multiplayer_object, "Show multiplayer object info.")
DEBUG_SWITCH(info_sound, "Show sound info.")
DEBUG_SWITCH(info_location, "Show location data.")
DEBUG_SWITCH(grid, "Draw grid.")
DEBUG_SWITCH(render_debug, "Debug render.")
ONDA_VARIABLE(camera_mouse_sensitivity, TVariableValue::Float(1.0f), 0, "Debug camera mouse sensitivity.") {}
// ProcessInput writes this one back when it runs, so the plus and minus keys and the console
// change the same value.
ONDA_VARIABLE(camera_speed, TVariableValue::Float(1.0f), 0, "Debug camera speed.") {}
// Multiplies camera_speed without being altered by the keys: a speed of 1.5 and a modifier of 2
// give 3, or 6 with shift held.
ONDA_VARIABLE(camera_speedmod, TVariableValue::Float(1.0f), 0, "Debug camera speed modifier.") {}

ONDA_VARIABLE(renderpipeline_debug, TVariableValue::Int(0), 0, "Render pipeline debug (debug information).")
{
    const int on = value.GetInt();
    if (gOverlayLink.setPipelineRecording)
        gOverlayLink.setPipelineRecording(on);
    // The view is released after recording has been told to stop. RenderManager also asks whether
    // recording is active before it draws the view.
    if (on == 0 && gOverlayLink.releasePipelineView)
        gOverlayLink.releasePipelineView();
}

ONDA_VARIABLE(render_wireframe, TVariableValue::Int(0), 0, "Set wireframe render mode.")
{
    const bool on = value.GetInt() != 0;
    // The shaders' names carry the prefix their effects give them.
    for (const char* name : {"Shader_deferredrendering_gbuffer", "Shader_forwardrendering_light_directional"})
    {
        // The handler can run with no shader manager, or with a shader that is not loaded; such a
        // name is skipped and the other is still handled.
        TShader* shader = gShaderManager ? gShaderManager->FindShader(TName(name)) : nullptr;
        if (!shader)
            continue;
        // The define is removed rather than set to 0 when switching off, so the shader goes back
        // to having no Wireframe define at all.
        if (on)
            shader->SetDefine(TName("Wireframe"), TName("1"));
        else
            shader->RemoveDefine(TName("Wireframe"));
    }
    if (on && gOverlayLink.setFrameClearFlags)
        gOverlayLink.setFrameClearFlags(7);
}

ONDA_VARIABLE(camera_enable, TVariableValue::Int(0), kVariableNeverSaved, "Enable debug camera.")
{
    gDebugManager->CameraEnable(value.GetInt());
}

// ---------------------------------------------------------------------------
// The manager

TDebugManager::TDebugManager()
    : actions(), inputCtrl(nullptr), inputShift(nullptr), inputPlus(nullptr), inputMinus(nullptr), cameraEnabled(0),
      savedCamera(nullptr), trafficUpdateTime(0.0f), resourceRefreshTime(0.0f), resourceRows(), managerDeadline(),
      objectOrder(), objectOrderSet(0), meshFirst(0), meshSelected(0), meshDirection(1), meshKeys(), meshKeysFound(0)
{
    rateClass = 0;
    // Runs during static initialisation, since the manager is a static object, so gManagerManager
    // must already point to a manager by then.
    gManagerManager->AddManager("Debug", "", &gDebugManager, this);
}

TDebugManager::~TDebugManager() {}

int TDebugManager::InitializeManager()
{
    return 0;
}

void TDebugManager::BeginManager()
{
    cameraEnabled = 0;
    // The device, resource and scene managers may be absent and are skipped then; the cluster and
    // the input manager are required. Each cast picks the base class whose callbacks are being
    // registered.
    if (gDeviceManager)
        gDeviceManager->AddMethod(static_cast<TDeviceMethods*>(this));
    gCluster->AddMethod(static_cast<TClusterMethods*>(this));
    if (gResourceManager)
        gResourceManager->AddMethod(static_cast<TResourceMethods*>(this));
    if (gRenderSceneManager)
        gRenderSceneManager->AddMethod(static_cast<TRenderSceneMethods*>(this));
    // A key that is not found stays null; ProcessInput tests each of the four before reading it.
    inputShift = gInputManager->FindInput(TName("LShift"));
    inputPlus = gInputManager->FindInput(TName("NumPadPlus"));
    inputMinus = gInputManager->FindInput(TName("NumPadMinus"));
    inputCtrl = gInputManager->FindInput(TName("LCtrl"));
}

void TDebugManager::OnClusterLoad()
{
    // Fills the array that ProcessInput reads, before the focus that triggers those reads is
    // registered.
    for (int i = 0; i < kDebugCameraActions; ++i)
        actions[i] = gInputManager->CreateAction(TName(kCameraActions[i]), 0);
    gInputManager->RegisterInputFocus(this, 2);
}

// ---------------------------------------------------------------------------
// The spectator camera

void TDebugManager::CameraEnable(int on)
{
    static const char* kMethod = "TDebugManager::CameraEnable";
    if (!on)
    {
        // Clearing the flag first ends the focus request and makes ProcessInput return early,
        // whether or not there is a camera to go back to.
        cameraEnabled = 0;
        if (savedCamera)
        {
            if (gOverlayLink.setMainViewportCamera)
                gOverlayLink.setMainViewportCamera(savedCamera);
            gCameraManager->SetRenderCamera(savedCamera);
            gCameraManager->SetCamera(savedCamera);
        }
        return;
    }
    // Without a main viewport or camera manager the call changes nothing, so cameraEnabled keeps
    // its value.
    if (!gOverlayLink.hasMainViewport || !gOverlayLink.hasMainViewport() || !gCameraManager)
        return;
    // Must be read before the spectator becomes current, because this is the camera that switching
    // off restores.
    savedCamera = gCameraManager->GetCamera();
    TCamera* spectator = gCameraManager->FindCamera(TName("spectator"));
    if (!spectator)
    {
        LogError(kMethod, "unable to find 'spectator' camera");
        return;
    }
    cameraEnabled = 1;
    // The spectator starts from the pose of the camera it replaces, so the picture does not jump;
    // with no previous camera it starts at the identity matrix.
    if (spectator->pNode)
        spectator->pNode->SetWorldMatrix(savedCamera ? savedCamera->GetWorldMatrix() : TMatrix::cIdentity,
                                         gNodeForceUpdate);
    // The viewport, the render camera and the current camera are switched together. ProcessInput
    // moves what GetCamera returns, so without the last call the keys would move the old camera.
    if (gOverlayLink.setMainViewportCamera)
        gOverlayLink.setMainViewportCamera(spectator);
    gCameraManager->SetRenderCamera(spectator);
    gCameraManager->SetCamera(spectator);
}

void TDebugManager::ProcessInput(float)
{
    if (!cameraEnabled || !gOverlayLink.hasMainViewport || !gOverlayLink.hasMainViewport() || !gCameraManager)
        return;
    TCamera* camera = gCameraManager->GetCamera();
    if (!camera || !camera->pNode)
        return;
    // Scaling by frame time makes turning and moving independent of the frame rate; with no timer
    // the step is 0 and the camera stands still.
    const float dt = gTimer ? gTimer->GetFrameTime() : 0.0f;
    const float yawInput = ActionValue(actions[0]) - ActionValue(actions[1]);
    const float pitchInput = ActionValue(actions[2]) - ActionValue(actions[3]);
    const float strafe = ActionValue(actions[4]) - ActionValue(actions[5]);
    float forward = ActionValue(actions[6]) - ActionValue(actions[7]);
    float vertical = 0.0f;
    // With ctrl held, moveup and movedown travel along the camera's up axis; without it they
    // travel along its front axis.
    if (inputCtrl && inputCtrl->GetValue() != 0.0f)
    {
        vertical = forward;
        forward = 0.0f;
    }

    // Plus and minus change the stored speed by steps of 1.5 and about 2/3, so one of each cancels
    // out: 1 becomes 1.5, then 1 again. The floor of 0.1 applies on the minus key, so 0.12 goes to
    // 0.1 instead of 0.08 and the speed cannot shrink to nothing.
    float s = sVariablecamera_speed.value.GetFloat();
    if (inputPlus && inputPlus->IsPressed())
        s *= 1.5f;
    if (inputMinus && inputMinus->IsPressed())
    {
        s *= 0.6666667f;
        if (s < 0.1f)
            s = 0.1f;
    }
    sVariablecamera_speed.SetFloat(s);
    float v = sVariablecamera_speedmod.value.GetFloat() * s;
    if (inputShift && inputShift->GetValue() != 0.0f)
        v *= 2.0f;

    const float sensitivity = sVariablecamera_mouse_sensitivity.value.GetFloat();
    // With sensitivity 1, a frame of 0.02 and an input of 0.5, the angle passed on is 0.02 * 0.5 *
    // 200 = 2.
    const float yaw = sensitivity * dt * yawInput * 200.0f;
    const float pitch = sensitivity * dt * pitchInput * 200.0f;

    const TMatrix& world = camera->pNode->GetWorldMatrix();
    TMatrix rotation;
    rotation.SetRotationXYZ(pitch, yaw, 0.0f);
    TMatrix rotated;
    rotated.SetProduct(rotation, world);
    // Row 3 holds the position. It is taken from the old matrix so that turning happens on the
    // spot and does not shift the camera.
    for (int c = 0; c < 4; ++c)
        rotated.m[3][c] = world.m[3][c];

    // No roll: the right axis stays level.
    const TVector front(rotated.m[2][0], rotated.m[2][1], rotated.m[2][2], 0.0f);
    // Crossing with world up gives (front.z, 0, -front.x) before scaling, so right has no vertical
    // part. Up is then rebuilt from front and right, which keeps the three axes perpendicular.
    const TVector right = __DebugNormalised(Cross(TVector(0.0f, 1.0f, 0.0f, 0.0f), front));
    const TVector up = __DebugNormalised(Cross(front, right));
    SetRow(rotated, 0, right);
    SetRow(rotated, 1, up);

    // At speed 1 and full input the camera covers 2 units a second: a frame of 0.02 moves it 0.04.
    // The movement follows the new axes, so it already includes this frame's turn.
    const float a = dt * v * strafe * 2.0f, b = dt * v * vertical * 2.0f, f = dt * v * forward * 2.0f;
    rotated.m[3][0] += right.x * a + up.x * b + front.x * f;
    rotated.m[3][1] += right.y * a + up.y * b + front.y * f;
    rotated.m[3][2] += right.z * a + up.z * b + front.z * f;
    // Written once, after both the turn and the move are in the matrix.
    camera->pNode->SetWorldMatrix(rotated, gNodeForceUpdate);
}

// ---------------------------------------------------------------------------
// The frame of the pages

void TDebugManager::RenderManager()
{
    // Nothing is touched, the scene target included, unless there is both a main viewport and a
    // canvas.
    if (!gOverlayLink.hasMainViewport || !gOverlayLink.hasMainViewport())
        return;
    TOverlayCanvas* canvas = gOverlayCanvas;
    if (!canvas)
        return;
    if (gOverlayLink.keepSceneTarget)
        gOverlayLink.keepSceneTarget();
    int width = 0, height = 0;
    __GetOverlayDeviceSize(&width, &height);
    // Size, font and text batch are set up before the first page, since the pages share this
    // canvas. The calls below also fix the drawing order, so later pages are issued after earlier
    // ones.
    canvas->SetCanvasSize(float(width), float(height));
    canvas->SetDefaultFont();
    canvas->BeginTextBatch();

    if (On(sVariableinfo_prop))
        _DrawProps();
    if (On(sVariableinfo_performance))
        _DrawPerformance();
    if (On(sVariableinfo_render))
        _DrawRender();
    if (On(sVariableinfo_location))
        _DrawLocation();
    if (On(sVariablegrid))
        _DrawGrid();
    // Mode 2 passes 1 for withNames; other non-zero values draw the skeletons without names.
    if (On(sVariableskeleton_debug))
        _DrawSkeletons(sVariableskeleton_debug.value.GetInt() == 2);
    if (On(sVariableinfo_fps))
        _DrawFrameRate();
    if (On(sVariabledeferredrendering_debug))
        _DrawRenderTargets();
    if (On(sVariableshadow_debug))
        _DrawShadowMaps();
    if (On(sVariableinfo_mesh))
        _DrawMeshList();
    if (On(sVariableinfo_objects))
        _DrawObjects();
    if (On(sVariableinfo_multiplayer_traffic))
        _DrawTraffic();
    if (On(sVariableinfo_multiplayer_object))
        _DrawSyncObjects();
    if (On(sVariablelights_debug))
        _DrawLights();
    if (On(sVariableinfo_resources))
        _DrawResources();
    // The pipeline view binds targets of its own: the pages' texts are drawn before it.
    canvas->EndTextBatch();
    // Needs the variable on, recording really active and a draw hook; if any is missing the view
    // is skipped and the canvas is still flushed.
    if (On(sVariablerenderpipeline_debug) && gOverlayLink.getPipelineRecording && gOverlayLink.getPipelineRecording() &&
        gOverlayLink.drawPipelineView)
        gOverlayLink.drawPipelineView();
    canvas->Flush();
}
