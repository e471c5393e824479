/*
 * Owns the window, the graphics device and the main loop that drives the managers. The device
 * variables hand their values to setters on the manager; setters that need another device only
 * fill one pending settings record, and the main loop applies that record at the start of the next
 * active frame. From there a change goes through _CreateDevice, which either resets the existing
 * device or releases and rebuilds it, telling listeners and loaded resources on the way. After
 * each creation or reset the real sizes and modes are read back from the device into the settings
 * and the variables. InitializeManager has to run before __Run, because the loop uses the backend
 * and device without creating them.
 */
#include "directx/render/dxdevice.h"

#include "directx/render/dxeffectstatefilter.h"
#include "directx/render/dxviewport.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/system/core.h"
#include "core/system/fatal.h"
#include "core/system/log.h"
#include "core/system/memory.h"
#include "core/system/sysinfo.h"
#include "core/system/text.h"
#include "core/system/timer.h"
#include "engine/render/camera.h"
#include "engine/render/canvas.h"
#include "engine/render/rendermanager.h"
#include "engine/render/renderscene.h"
#include "engine/system/command.h"
#include "engine/system/devicecontrol.h"
#include "engine/system/resourcemanager.h"

TAutoSettingsCheck gAutoSettingsCheck = nullptr;
// The two flags are kept as opposites by __InitializeDirectX. gDxUseExtended picks the creation
// call, the device test in __Run, the frame latency step and whether a full-screen mode record is
// filled in.
int32_t gDxUseExtended = 0;
int32_t gDxXpCompatible = 1;

namespace
{
// Tries for a real window first unless the program runs headless. A failed window is only a
// warning: the headless backend then takes its place with the requested client size, so the rest
// of the start-up takes the same path.
std::unique_ptr<gfx::Backend> DefaultBackend(const char* title, uint32_t width, uint32_t height)
{
    if (!__IsHeadless())
    {
        std::string error;
        std::unique_ptr<gfx::Backend> window = gfx::CreateSdlBackend(title, width, height, &error);
        if (window)
            return window;
        LogWarning("TDxDeviceManager::InitializeManager", "no window (%s): running headless", error.c_str());
    }
    gfx::HeadlessConfig config;
    config.clientWidth = width;
    config.clientHeight = height;
    return gfx::CreateHeadlessBackend(config);
}

// The engine's log receives the render layer's lines.
class TGfxLogSink : public gfx::LogSink
{
public:
    void Write(int level, const char* method, const char* text) override
    {
        // Levels from 90 up are marked as errors and 50 to 89 as warnings, so level 60 prints
        // "warning: " and level 10 prints no mark. Lines that arrive while gLog is null are
        // dropped.
        if (gLog)
            gLog->Print(level, "", "%s(): %s%s", method, level >= 90 ? "error: " : level >= 50 ? "warning: " : "",
                        text);
    }
};
// The render layer keeps a pointer to this object, which is why it has static lifetime.
// InitializeManager installs it and FinalizeManager takes it out again.
TGfxLogSink sGfxLogSink;

// A window title for the window system: the name's text is code page 1252 (at most 255 characters),
// the window system takes UTF-8.
std::string WindowTitle(TName title)
{
    char16_t wide[256];
    __Cp1252ToUtf16(wide, 256, title.IsEmpty() ? "" : title.GetString());
    // One UTF-16 unit becomes at most 3 bytes of UTF-8, so 256 units and the end mark fit in 769
    // bytes and the conversion does not have to cut a title.
    char text[256 * 3 + 1];
    __Utf16ToUtf8(text, int(sizeof(text)), wide);
    return text;
}

// Set by RequestQuit from any thread, read by the main loop between frames.
std::atomic<int> sQuitRequested{0};
// An atomic built on a lock could hang when a signal interrupts the thread that holds the lock, so
// such a platform fails to compile.
static_assert(std::atomic<int>::is_always_lock_free, "RequestQuit must be safe in a signal handler");
}  // namespace

void TDxDeviceManager::RequestQuit()
{
    // Relaxed order is enough because the flag carries no other data with it. Nothing here sets it
    // back to 0: after a request the running loop ends at its next check and a later __Run returns
    // at once.
    sQuitRequested.store(1, std::memory_order_relaxed);
}

// InitializeManager calls through this pointer, so another factory has to be put here before that.
// A factory that returns null makes InitializeManager fail with 1.
TDxBackendFactory gDxBackendFactory = &DefaultBackend;

// ---------------------------------------------------------------------------
// Variables of the device unit. Handlers act only once the window exists; before that the values wait
// for InitializeManager, which reads them.

namespace
{
bool HasWindow()
{
    return gDxDeviceManager && gDxDeviceManager->GetWindowHandle();
}

// Stores a value without its change handler.
void Store(TVariable& variable, const TVariableValue& value, bool modified)
{
    // Writing the value directly keeps the change handler from running. The setters below use this
    // to record a result, and going through the handler would call the same setter again. Passing
    // false for modified leaves a flag that is already set as it is.
    variable.value = value;
    if (modified)
        variable.flags |= kVariableModified;
}

// Fractions are cut toward zero, so 59.9 gives 59, and a four-part value gives its first part.
// Other types, names among them, give 0, which callers read as "off" or as adapter 0.
int IntOf(const TVariableValue& v)
{
    switch (v.type)
    {
    case kValueInt:
    case kValueHex:
        return v.scalar.i;
    case kValueInt64:
        return static_cast<int>(v.area.i64);
    case kValueFloat:
        return static_cast<int>(v.scalar.f);
    case kValueFloat4:
        return static_cast<int>(v.area.f4[0]);
    default:
        return 0;
    }
}
}  // namespace

// Takes effect only in full-screen mode: SetAdapter returns without a change while device_windowed
// holds a non-zero number.
ONDA_VARIABLE(device_adapter, TVariableValue::Int(0), kVariableStartup, "Device adapter.")
{
    if (HasWindow())
        gDxDeviceManager->SetAdapter(IntOf(value));
}

ONDA_VARIABLE(device_pos, TVariableValue::Float4(50, 50, 0, 1), kVariableStartup, "Window position.")
{
    if (HasWindow() && value.type == kValueFloat4)
        gDxDeviceManager->SetWindowPosition(static_cast<int>(value.area.f4[0]), static_cast<int>(value.area.f4[1]));
}

// For a windowed device this resizes the window at once; in full-screen, or with a switch to
// full-screen already waiting, SetSize schedules a device change for the next frame.
ONDA_VARIABLE(device_size, TVariableValue::Float4(1280, 800, 0, 1), kVariableStartup, "Window size.")
{
    if (HasWindow() && value.type == kValueFloat4)
        gDxDeviceManager->SetSize(static_cast<int>(value.area.f4[0]), static_cast<int>(value.area.f4[1]));
}

ONDA_VARIABLE(device_windowed, TVariableValue::Int(1), kVariableStartup, "Is application windowed or fullscreen.")
{
    if (!HasWindow())
        return;
    if (IntOf(value))
        gDxDeviceManager->SetWindowed();
    else
        gDxDeviceManager->SetFullscreen();
}

ONDA_VARIABLE(device_verticalsyn, TVariableValue::Int(0), kVariableStartup, "Device vertical sync.")
{
    if (HasWindow())
        gDxDeviceManager->SetVerticalSync(IntOf(value));
}

ONDA_VARIABLE(device_refreshrate, TVariableValue::Int(60), kVariableStartup, "Device refresh rate.")
{
    if (HasWindow())
        gDxDeviceManager->SetRefreshRate(IntOf(value));
}

// _CreateDeviceInt shows the window of a windowed device only while this is 0; another value makes
// it hide the window at that step.
ONDA_VARIABLE(device_ctor, TVariableValue::Int(0), kVariableStartup, "Device constructor mode (internal).") {}

// Read when the window loses its activation. With a non-zero value __MsgProc leaves the timer
// running and the manager active, as if the focus had not gone.
ONDA_VARIABLE(disable_deactivate, TVariableValue::Int(0), 0, "Disable window deactivation.") {}

ONDA_VARIABLE(window_title, TVariableValue::Name("ondarine"), 0, "Window title.")
{
    if (HasWindow())
        gDxDeviceManager->SetWindowTitle(value.type == kValueName ? value.name : TName());
}

ONDA_VARIABLE(device_cursor_show, TVariableValue::Int(0), kVariableStartup, "Cursor visibility.")
{
    if (HasWindow())
        gDxDeviceManager->SetCursorVisible(IntOf(value));
}

ONDA_VARIABLE(device_cursor_clip, TVariableValue::Int(1), kVariableStartup, "Cursor clipping.")
{
    if (HasWindow())
        gDxDeviceManager->SetCursorClip(IntOf(value));
}

ONDA_VARIABLE(device_present_flush, TVariableValue::Int(1), kVariableStartup,
              "Enable flushing of the GPU command buffer on each frame.")
{
    // The window test is not needed here because __CreateFlushQueries returns by itself without a
    // device. Setting the variable to 0 keeps existing queries; EndFrame just stops using them.
    if (gDxDeviceManager && IntOf(value))
        gDxDeviceManager->__CreateFlushQueries();
}

// EndFrame reads this every frame, so no handler is needed. Non-zero makes it end one query and
// ask for the other, which was ended the frame before.
ONDA_VARIABLE(device_present_interleave_flush, TVariableValue::Int(0), kVariableStartup,
              "Flush previous frame's command buffer instead of current frame's.")
{
}

// Read only while a device is being created, where it is limited to 1 to 32. A new value therefore
// waits for the next full creation; a plain reset does not apply it.
ONDA_VARIABLE(device_frame_latency, TVariableValue::Int(1), kVariableStartup, "Maximum frame latency (Vista+ only).") {}

ONDA_VARIABLE(device_video_aspectratio, TVariableValue::Int(1), kVariableStartup, "") {}

ONDA_VARIABLE(device_gamma, TVariableValue::Float(1.0f), kVariableStartup, "Device gamma correction.")
{
    float gamma = -1.0f;
    if (value.type == kValueFloat)
        gamma = value.scalar.f;
    else if (value.type == kValueInt)
        gamma = static_cast<float>(value.scalar.i);
    else if (value.type == kValueInt64)
        gamma = static_cast<float>(value.area.i64);
    // SetGamma gives 3 without a device and 1 when the adapter reports no full-screen gamma. A
    // missing manager is treated like a missing device, so any of these prints the error.
    const int result = gDxDeviceManager ? gDxDeviceManager->SetGamma(gamma) : 3;
    if (result != 0)
        gCommandManager->PrintError("Gamma correction not supported.");
}

ONDA_VARIABLE(game_gamma, TVariableValue::Int(5), 0, "Game gamma setting.")
{
    // The setting maps to the exponent of the ramp: 5 gives 1.5 - 0.5 = 1.0, a straight ramp, 0
    // gives 1.5 and a darker picture, 10 gives 0.5 and a brighter one. The result is not looked
    // at, so unlike device_gamma an unsupported adapter prints no error.
    if (gDxDeviceManager)
        gDxDeviceManager->SetGamma(1.5f - 0.1f * static_cast<float>(value.GetInt()));
}

ONDA_VARIABLE(screenshot_name, TVariableValue::Name("ondarine"), 0, "screen shot name") {}

// Frames the main loop runs before it quits by itself (0: until the program quits). The environment
// variable ONDA_RUN_FRAMES gives its starting value.
ONDA_VARIABLE(device_run_frames, TVariableValue::Int(getenv("ONDA_RUN_FRAMES") ? atoi(getenv("ONDA_RUN_FRAMES")) : 0),
              kVariableNeverSaved, "Frames the main loop runs before it quits (0: until quit).")
{
}

// The screen shot saved when the frame count of device.run.frames runs out (empty: none). The
// environment variable ONDA_RUN_SCREENSHOT gives its starting value.
ONDA_VARIABLE(device_run_screenshot,
              TVariableValue::Name(getenv("ONDA_RUN_SCREENSHOT") ? getenv("ONDA_RUN_SCREENSHOT") : ""),
              kVariableNeverSaved, "Screen shot saved when the frame count of the main loop runs out.")
{
}

// Whether the device draws the picture. With 0 the main loop runs every update and every render pass
// as always, and the device keeps every resource and every call, but draws nothing into the back buffer
// and the picture's targets and presents nothing: for runs that look at the game's state, not at its
// picture. The environment variable ONDA_RUN_DRAW gives its starting value.
ONDA_VARIABLE(device_run_draw, TVariableValue::Int(getenv("ONDA_RUN_DRAW") ? atoi(getenv("ONDA_RUN_DRAW")) : 1),
              kVariableNeverSaved, "Draw the picture (0: run every frame without drawing or presenting it).")
{
    // Changes the current device at once. A device made later gets the value in _CreateDeviceInt,
    // so the choice outlives a re-creation.
    if (gDxDeviceManager && gDxDeviceManager->GetDevice())
        gDxDeviceManager->GetDevice()->SetPictureDrawing(IntOf(value) != 0);
}

// Seconds every frame of the main loop advances the clocks by (0: the measured time): frames that are the
// same on every run, whatever the machine's speed. The environment variable ONDA_RUN_STEP gives its
// starting value.
ONDA_VARIABLE(device_run_step, TVariableValue::Float(getenv("ONDA_RUN_STEP") ? float(atof(getenv("ONDA_RUN_STEP"))) : 0.0f),
              kVariableNeverSaved, "Seconds each frame advances the clocks by (0: the measured time).")
{
}

// ---------------------------------------------------------------------------
// Interfaces

int __InitializeDirectX(int major, int minor, int build)
{
    // Major version 6 and above selects the extended interfaces, so 6.1 sets gDxUseExtended to 1
    // and 5.1 sets it to 0.
    gDxUseExtended = major >= 6 ? 1 : 0;
    gDxXpCompatible = gDxUseExtended ? 0 : 1;
    LogMessage("InitializeDirectX", "OS Version: %d.%d.%d. Using %s compatible interfaces.", major, minor, build,
               gDxUseExtended ? "Vista" : "XP");
    return 0;
}

// The platform reports the version of the interfaces it provides: the extended ones.
int InitializeDirectX()
{
    return __InitializeDirectX(6, 1, 7601);
}

namespace
{
// The initializer runs during static initialization. Being defined above sDxDeviceManager in the
// same unit, it has set the interface flags before the manager is constructed.
[[maybe_unused]] int sDirectXInitialized = InitializeDirectX();
}

gfx::DeviceStatus TDxDeviceInt::TestCooperativeLevel(gfx::Device* device)
{
    return device->CheckStatus();
}

gfx::Result TDxDeviceInt::CreateDevice(gfx::System* sys, int adapter, int deviceType, uint32_t behaviourFlags,
                                       const gfx::PresentParams& parameters, const gfx::DisplayMode* fullscreenMode,
                                       gfx::Device** out)
{
    // Only the extended call receives the full-screen mode; the plain one gets null and works from
    // the presentation parameters. The device type and behaviour flags are not passed on, but
    // _CreateDeviceInt still compares them to decide between a reset and a new device.
    if (gDxUseExtended)
        return sys->CreateDeviceEx(static_cast<uint32_t>(adapter), parameters, fullscreenMode, out);
    return sys->CreateDevice(static_cast<uint32_t>(adapter), parameters, nullptr, out);
}

int TDxDeviceInt::ReleaseDevice(gfx::Device* device)
{
    if (!device)
        return 0;
    // Release returns the references still held, so anything above 0 means some object was not
    // given up before the device. Null is accepted and returns 0, which lets FinalizeManager call
    // this even when no device was made.
    const int remaining = static_cast<int>(device->Release());
    if (remaining > 0)
        LogError("TDxDeviceInt::ReleaseDevice", "%d resources unreleased", remaining);
    return remaining;
}

// Null until the first device exists. A re-creation replaces the device, so fetch the pointer
// again and do not keep it across frames.
gfx::Device* __GetDxDevice()
{
    return gDxDeviceManager ? gDxDeviceManager->GetDevice() : nullptr;
}

// ---------------------------------------------------------------------------
// The manager

namespace
{
// The constructor of this object registers it through gManagerManager, so that pointer has to be
// valid by the time the static objects of this unit are built.
TDxDeviceManager sDxDeviceManager;

// These wrappers fit the plain function pointers of gDeviceControl and gResourceDeviceLink, which
// cannot hold a member function. They read gDxDeviceManager at the time of the call and do not
// test it for null.
void ControlQuit()
{
    gDxDeviceManager->Quit();
}
int ControlPause()
{
    return gDxDeviceManager->PauseTimer();
}
int ControlResume()
{
    return gDxDeviceManager->ResumeTimer();
}
void LinkLost()
{
    gDxDeviceManager->__NotifyLost();
}
void LinkReset()
{
    gDxDeviceManager->__NotifyReset();
}
void LinkFocus(int enabled)
{
    gDxDeviceManager->AllowDeactivation(enabled);
}

// The resource manager's device-lost and device-reset steps (the listeners alone without it).
void ResourcesLost()
{
    if (gResourceManager)
        gResourceManager->__DeviceLost();
    else
        gDxDeviceManager->__NotifyLost();
}
void ResourcesReset()
{
    if (gResourceManager)
        gResourceManager->__DeviceReset();
    else
        gDxDeviceManager->__NotifyReset();
}
// Before the device is released for re-creation every loaded resource gives up its device data: the
// device resources unload; the others that hold device objects all the same (render targets, dynamic
// mesh data) release them through their device-lost step.
void ResourcesUnloadDevice()
{
    if (!gResourceManager)
        return;
    // An unload can take other resources off the list (its dependencies), which moves later entries
    // to places already passed: the passes repeat until one unloads nothing.
    for (bool unloaded = true; unloaded;)
    {
        unloaded = false;
        for (int i = 0; i < gResourceManager->resources.count;)
        {
            TResource* resource = gResourceManager->resources[i];
            if (resource->GetDeviceFlag() && resource->state != kResourceUnloaded)
            {
                // Unload has to leave the resource in the unloaded state or take it off the list.
                // A flagged resource that stayed loaded would set the flag in every pass and the
                // outer loop would not end.
                resource->Unload();
                unloaded = true;
            }
            // The index moves on only if the same resource still stands at it. If the unload
            // removed the entry, another one may have taken its place and is looked at next.
            if (i < gResourceManager->resources.count && gResourceManager->resources[i] == resource)
                ++i;
        }
    }
    // A target unloads itself here and leaves the list: the entry moved into its place is taken next.
    for (int i = 0; i < gResourceManager->resources.count;)
    {
        TResource* resource = gResourceManager->resources[i];
        resource->OnDeviceLost();
        if (i < gResourceManager->resources.count && gResourceManager->resources[i] == resource)
            ++i;
    }
}

// After a re-creation the resources still loaded make their device objects again on the new device.
void ResourcesRestoreDevice()
{
    if (!gResourceManager)
        return;
    for (int i = 0; i < gResourceManager->resources.count; ++i)
        gResourceManager->resources[i]->OnDeviceReset();
}

void InitSettings(TDxDeviceSettings* s)
{
    *s = TDxDeviceSettings{};
    s->deviceType = kDxDeviceTypeHal;
    s->behaviourFlags = kDxBehaviourFlags;
    s->presentation = gfx::PresentParams();
}

// A variable of another type reads as 0. For the window size that leads to the 640 by 480 fallback
// in InitializeManager.
float Vector(TVariable& v, int i)
{
    return v.value.type == kValueFloat4 ? v.value.area.f4[i] : 0.0f;
}

// The Direct3D code of a device status.
uint32_t StatusCode(gfx::DeviceStatus status)
{
    // Serves the log line in __Run. A value outside the listed cases falls through to the code for
    // a lost device.
    switch (status)
    {
    case gfx::DeviceStatus::Ok:
        return 0;
    case gfx::DeviceStatus::Occluded:
        return kDxStatusOccluded;
    case gfx::DeviceStatus::ModeChanged:
        return kDxStatusModeChanged;
    case gfx::DeviceStatus::Lost:
        return kDxStatusLost;
    case gfx::DeviceStatus::NotReset:
        return kDxStatusNotReset;
    }
    return kDxStatusLost;
}

const char* kIncompatibleCaption = "Graphics Hardware compatibility error (%s)";
const char* kPixelShaderText =
    "We apologize but Ondarine Engine(tm) is unable to run on this hardware configuration.\n\nCause:\n   Adapter %d "
    "on %s appears to be incompatible with Ondarine Engine(tm).\n   Ondarine Engine(tm) requires at least pixel "
    "shader 2.0 supported on graphics card.\n\nPlease contact support for more information.";
const char* kVideoMemoryText =
    "We apologize but Ondarine Engine(tm) is unable to run on this hardware configuration.\n\nCause:\n   Adapter %d "
    "on %s appears to be incompatible with Ondarine Engine(tm).\n   Ondarine Engine(tm) requires at least 128 MB "
    "of dedicated video memory.\n   Adapter %d on %s report only %d MB of available video memory.\n\nPlease contact "
    "support for more information.";

// Does not come back: InitializeManager relies on that and goes on after its calls without a check
// of its own. The caption buffer cuts off an overlong adapter description.
[[noreturn]] void Incompatible(const char* description, const char* text)
{
    char caption[700];
    snprintf(caption, sizeof(caption), kIncompatibleCaption, description);
    __MessageBox(caption, text, kMessageBoxError);
    exit(1);
}
}  // namespace

TDxDeviceManager* gDxDeviceManager = &sDxDeviceManager;

// Starts with no device and no window, but counts as active and usable so that the first frame
// runs. The global pointers are set before the control and link callbacks are installed, because
// those callbacks go through gDxDeviceManager.
TDxDeviceManager::TDxDeviceManager()
    : pendingCount(0),
      pendingForce(0),
      renderWidth(0),
      renderHeight(0),
      texturePow2(0),
      textureMaxSize(0),
      inSizeMove(0),
      timerPauseCount(0),
      active(1),
      lastActivation(1),
      deactivationAllowed(1),
      deviceUsable(1),
      windowReady(0),
      windowCreated(0),
      quit(0),
      graphicsPerformance(0),
      scissorEnabled(0),
      flushQuery{nullptr, nullptr},
      flushIndex(0),
      backBufferSurface(nullptr),
      depthStencilSurface(nullptr),
      displayModeCount(0),
      createdOnce(0),
      failureCount(0),
      restoring(0),
      frameExtraWidth(0),
      frameExtraHeight(0),
      frameStatistics(),
      system(nullptr),
      device(nullptr),
      deviceInt(nullptr),
      captureBuffer(nullptr),
      captureSize(0),
      bitmapTexture(nullptr)
{
    InitSettings(&pendingSettings);
    InitSettings(&settings);
    InitSettings(&previousSettings);
    memset(displayModes, 0, sizeof(displayModes));
    memset(videoMemory, 0, sizeof(videoMemory));
    gDxDeviceManager = this;
    gDeviceManager = this;
    gManagerManager->AddManager("Device", "Dx", &gDxDeviceManager, this);
    TName("Normal");
    TName("Inactive");
    gDeviceControl.quit = &ControlQuit;
    gDeviceControl.pauseTimer = &ControlPause;
    gDeviceControl.resumeTimer = &ControlResume;
    gResourceDeviceLink.notifyLost = &LinkLost;
    gResourceDeviceLink.notifyReset = &LinkReset;
    gResourceDeviceLink.setWindowFocus = &LinkFocus;
}

TDxDeviceManager::~TDxDeviceManager()
{
    // The buffer came from MemoryAlloc in CaptureWindow and has to go back through MemoryFree.
    // FinalizeManager does not free it, so a captured picture stays readable until the manager
    // itself is destroyed.
    if (captureBuffer)
        MemoryFree(captureBuffer);
    captureBuffer = nullptr;
}

// ---------------------------------------------------------------------------
// Initialization and finalization

int TDxDeviceManager::InitializeManager()
{
    // Returns 0 on success, 1 when there is no backend or interface and 2 when no device could be
    // made. The order matters: the interface is needed for the adapter questions, the adapter for
    // placing the window, and the window for the device.
    static const char* kMethod = "TDxDeviceManager::InitializeManager";
    LogMessage(kMethod, "start");
    // Installed before the backend and interface are made, so messages from their creation already
    // reach the engine's log.
    gfx::SetLogSink(&sGfxLogSink);
    deviceInt = New<TDxDeviceInt>();
    quit = 0;
    // The engine's full-screen passes draw through this device's screen rectangle from here on.
    gRenderScreen = &gDxRenderScreen;
    // Asks for the device at each call and stores no answer, so it stays right while a device is
    // being replaced.
    gRenderDeviceReady = [] { return gDxDeviceManager && gDxDeviceManager->GetDevice() != nullptr; };

    // 2. The interface (and the window system that holds the GL context).
    const int sizeW = static_cast<int>(Vector(sVariabledevice_size, 0));
    const int sizeH = static_cast<int>(Vector(sVariabledevice_size, 1));
    const std::string title =
        WindowTitle(sVariablewindow_title.value.type == kValueName ? sVariablewindow_title.value.name : TName());
    // Width and height fall back separately: a stored size of (0, 900) asks for 640 by 900.
    backend = gDxBackendFactory(title.c_str(), sizeW > 0 ? sizeW : 640, sizeH > 0 ? sizeH : 480);
    // The interface is built on a raw pointer to the backend. On failure both are cleared, and
    // FinalizeManager deletes the interface before it lets the backend go.
    if (!backend || gfx::System::Create(backend.get(), &system) != gfx::Result::Ok)
    {
        system = nullptr;
        backend.reset();
        LogError(kMethod, "unable to create Direct 3D interface");
        return 1;
    }
    LogMessage(kMethod, "Direct 3D version %d.%d SDK version %d", 9, 0, 32);

    // 4. The adapter.
    int adapter = sVariabledevice_adapter.value.GetInt();
    if (adapter < 0 || adapter >= static_cast<int>(system->AdapterCount()))
    {
        LogMessage(kMethod, "adapter %d out of range (reset to 0)", adapter);
        Store(sVariabledevice_adapter, TVariableValue::Int(0), false);
        adapter = 0;
    }

    // 5, 6. Capabilities, identifier and the format tests.
    const gfx::Caps caps = system->GetCaps(adapter);
    const gfx::AdapterInfo info = system->Identifier(adapter);
    const int tests[4] = {
        system->CheckFormat(adapter, gfx::Format::A8R8G8B8, gfx::UsageNone, false) ? 1 : 0,
        system->CheckFormat(adapter, gfx::Format::A16B16G16R16F, gfx::UsageNone, true) ? 1 : 0,
        system->CheckFormat(adapter, gfx::Format::R32F, gfx::UsageRenderTarget, false) ? 1 : 0,
        system->CheckFormat(adapter, gfx::Format::D24X8, gfx::UsageDepthStencil, false) ? 1 : 0,
    };
    texturePow2 = caps.pow2Only ? 2 : 0;
    // The smaller of the two limits is used, so one number holds for both directions: 8192 by 4096
    // gives 4096.
    textureMaxSize = static_cast<int32_t>(caps.maxTextureWidth < caps.maxTextureHeight ? caps.maxTextureWidth
                                                                                        : caps.maxTextureHeight);
    LogMessage(kMethod, "adapter %x '%s' ", adapter, info.description);
    LogMessage(kMethod, "driver '%s' %d.%d.%d.%d", info.driver, info.driverVersion[0], info.driverVersion[1],
               info.driverVersion[2], info.driverVersion[3]);
    // The four format tests are packed as decimal digits in the order of the array: 1111 means all
    // passed, 1101 that only the R32F target test failed. A failed first test shows as a number
    // with fewer digits, such as 111.
    LogMessage(kMethod, "maxRTs %d, ps %d.%d, res %d", caps.maxRenderTargets, caps.psMajor, caps.psMinor,
               tests[0] * 1000 + tests[1] * 100 + tests[2] * 10 + tests[3]);
    LogMessage(kMethod, "texture max %d pow2 %d", textureMaxSize, texturePow2);

    // 7 to 10. The renderers' support, the detail level and the game's hardware check.
    TRenderCaps renderCaps;
    renderCaps.maxRenderTargets = static_cast<int32_t>(caps.maxRenderTargets);
    // Major times 1000 plus minor, so shader model 3.0 becomes 3000 and 2.1 becomes 2001.
    renderCaps.pixelShaderVersion = static_cast<int32_t>(caps.psMajor * 1000 + caps.psMinor);
    renderCaps.floatFormats = tests[0] && tests[1] && tests[2] && tests[3] ? 1 : 0;
    // A renderer that installed no support check counts as supported. Missing forward support ends
    // the program, while missing deferred support only lowers device_detaillevel to 0.
    const int forward = gForwardRendererSupport ? gForwardRendererSupport(&renderCaps) : 1;
    const int deferred = gDeferredRendererSupport ? gDeferredRendererSupport(&renderCaps) : 1;
    if (!forward)
    {
        char text[1500];
        snprintf(text, sizeof(text), kPixelShaderText, adapter, info.description);
        Incompatible(info.description, text);
    }
    if (!deferred)
    {
        TDeferredVariable detail("device_detaillevel");
        if (detail.GetValue().GetInt() > 0)
            detail.SetInt(0);
    }
    if (gAutoSettingsCheck)
        gAutoSettingsCheck(info.description, &renderCaps);

    // 11. The window.
    int x = static_cast<int>(Vector(sVariabledevice_pos, 0));
    int y = static_cast<int>(Vector(sVariabledevice_pos, 1));
    // The limits come from the stored device size, not from the window's real one. The corrected
    // position is stored without the modified flag.
    if (_ClampWindowPosition(&x, &y, adapter))
        Store(sVariabledevice_pos, TVariableValue::Float4(static_cast<float>(x), static_cast<float>(y), 0, 1), false);
    backend->SetTitle(title.c_str());
    backend->SetWindowRect(x, y, static_cast<uint32_t>(sizeW > 0 ? sizeW : 640),
                           static_cast<uint32_t>(sizeH > 0 ? sizeH : 480));
    windowCreated = 1;
    uint32_t clientW = 0, clientH = 0;
    backend->GetClientSize(&clientW, &clientH);
    // The window system may give another client size than the one asked for. The real one becomes
    // device_size before the device is created.
    _SetDeviceSize(static_cast<int>(clientW), static_cast<int>(clientH));
    backend->GetFrameExtra(&frameExtraWidth, &frameExtraHeight);
    backend->Show(true);

    // 12. The first device.
    TDxDeviceSettings first;
    InitSettings(&first);
    first.adapter = adapter;
    first.presentation.bufferCount = 2;
    first.presentation.autoDepth = true;
    first.presentation.depthFormat = gfx::Format::D24S8;
    first.presentation.windowed = sVariabledevice_windowed.value.GetInt() != 0;
    first.presentation.interval =
        sVariabledevice_verticalsyn.value.GetInt() ? gfx::PresentInterval::One : gfx::PresentInterval::Immediate;
    if (!first.presentation.windowed)
    {
        first.presentation.width = static_cast<uint32_t>(Vector(sVariabledevice_size, 0));
        first.presentation.height = static_cast<uint32_t>(Vector(sVariabledevice_size, 1));
        first.presentation.format = gfx::Format::X8R8G8B8;
        first.presentation.refresh = static_cast<uint32_t>(sVariabledevice_refreshrate.value.GetInt());
    }
    else
    {
        settings.presentation.width = clientW;
        settings.presentation.height = clientH;
        SetRenderSize(static_cast<int>(clientW), static_cast<int>(clientH));
    }
    // Without a device the reset shortcut cannot apply, so this creates one even with force 0.
    // _CreateDeviceInt tries its own fallbacks first, and a non-zero result means that they failed
    // too.
    if (_CreateDevice(first, 0) != 0)
    {
        __Abort(kMethod, "sources/directx/render/dxdevice", 2434, "unable to create DirectX device");
        return 2;
    }

    // 13. Video memory.
    const int megabytes = static_cast<int>(system->AvailableTextureMemMB());
    LogMessage(kMethod, "available video memory %d MB", megabytes);
    if (megabytes < 128)
    {
        char text[2500];
        snprintf(text, sizeof(text), kVideoMemoryText, adapter, info.description, adapter, info.description, megabytes);
        Incompatible(info.description, text);
    }

    // For a windowed device _CreateDeviceInt has already set this. After a full-screen start it is
    // this line that lets __MsgProc and SetSize begin to act.
    windowReady = 1;
    LogMessage(kMethod, "complete");
    return 0;
}

void TDxDeviceManager::FinalizeManager()
{
    if (currentValue != 1)
        return;
    // Cleared first so that a message dispatched during the teardown is turned away by __MsgProc
    // and cannot start a reset.
    windowReady = 0;
    _ReleaseBackBufferTargets();
    if (flushQuery[0])
        queryPool.Release(flushQuery[0]);
    if (flushQuery[1])
        queryPool.Release(flushQuery[1]);
    flushQuery[0] = flushQuery[1] = nullptr;
    if (bitmapTexture)
        bitmapTexture->Release();
    bitmapTexture = nullptr;
    queryPool.ReleaseDeviceQueries();
    TDxEffectStateFilter::Free();
    // The resources still loaded (the resource manager finalises after this manager) give up their
    // device data while the device exists, as they do before a re-creation; reads still queued for
    // them are dropped first, which unloads their resources.
    if (device && gResourceManager)
    {
        gResourceManager->GetThread()->Cancel();
        ResourcesUnloadDevice();
    }
    // By now the targets, queries, bitmap and resource data have been given up, so a count left
    // over points to an object that somebody still holds. The interface and then the backend go
    // after the device because each was built on the next.
    if (deviceInt)
        deviceInt->ReleaseDevice(device);
    device = nullptr;
    delete system;
    system = nullptr;
    backend.reset();
    Delete(deviceInt);
    deviceInt = nullptr;
    windowCreated = 0;
    windowReady = 0;
    // The fallback state starts over, so a later InitializeManager tries its fallbacks from the
    // first step and does not try to restore settings from before.
    createdOnce = 0;
    failureCount = 0;
    restoring = 0;
    pendingCount = 0;
    pendingForce = 0;
    methods.count = 0;
    // Removes the sink only if it is still this one; a sink that someone else installed in the
    // meantime stays.
    if (gfx::GetLogSink() == &sGfxLogSink)
        gfx::SetLogSink(nullptr);
}

void TDxDeviceManager::EndManager() {}

// ---------------------------------------------------------------------------
// Device creation, re-creation and reset

int TDxDeviceManager::_CreateDevice(TDxDeviceSettings newSettings, int force)
{
    // While the flag is set __Reset leaves out its own changing and restored notices, so listeners
    // get one pair for the whole change even if it turns into a reset. The ready notice is sent by
    // the inner steps as well as here, so its listeners have to cope with repeats.
    gDeviceRecreating = 1;
    __NotifyChanging();
    const int result = _CreateDeviceInt(newSettings, force);
    __NotifyReady();
    __NotifyRestored();
    gDeviceRecreating = 0;
    return result;
}

// The settings are taken by value because the restore step passes previousSettings, a member that
// this method writes again on success. The method calls itself for its fallbacks, and the
// innermost successful call does the finishing steps.
int TDxDeviceManager::_CreateDeviceInt(TDxDeviceSettings s, int force)
{
    static const char* kMethod = "TDxDeviceManager::_CreateDeviceInt";
    // 1. The same adapter, type and flags: a reset.
    if (!force && device && s.adapter == settings.adapter && s.deviceType == settings.deviceType &&
        s.behaviourFlags == settings.behaviourFlags)
    {
        // No new window style and no new mode is chosen on this path. A change that needs either
        // has to pass force, or put the finished mode into the settings beforehand.
        settings = s;
        __Reset();
        return 0;
    }

    // 2. The device goes.
    int sendCreate = restoring;
    settings = s;
    if (device)
    {
        // Everything that refers to the device goes before the device: the back-buffer targets,
        // then the listeners' objects, then the resources, then the bitmap. The count that
        // ReleaseDevice logs is only meaningful in this order.
        _ReleaseBackBufferTargets();
        __NotifyDestroy();
        ResourcesUnloadDevice();
        if (bitmapTexture)
            bitmapTexture->Release();
        bitmapTexture = nullptr;
        deviceInt->ReleaseDevice(device);
        device = nullptr;
        sendCreate = 1;
    }

    // 3. The window of a windowed device.
    if (settings.presentation.windowed)
    {
        // With the flag down, a size message that reaches __MsgProc during the window change is
        // answered with -1. Otherwise it could call __Reset while there is no device.
        windowReady = 0;
        backend->SetFullscreen(false, nullptr);
        backend->SetWindowRect(static_cast<int32_t>(Vector(sVariabledevice_pos, 0)),
                               static_cast<int32_t>(Vector(sVariabledevice_pos, 1)),
                               static_cast<uint32_t>(Vector(sVariabledevice_size, 0)),
                               static_cast<uint32_t>(Vector(sVariabledevice_size, 1)));
        backend->Show(sVariabledevice_ctor.value.GetInt() == 0);
        windowReady = 1;
    }

    // 4, 5. The adapter and its modes.
    if (settings.adapter < 0 || settings.adapter >= static_cast<int>(system->AdapterCount()))
    {
        LogError(kMethod, "invalid adapter %d (defaulting to adapter 0)", settings.adapter);
        settings.adapter = 0;
    }
    _BuildDisplayModes(settings.adapter);
    // Full-screen settings are moved to a mode the adapter really lists. A windowed device keeps
    // its presentation size as it was passed in.
    if (!settings.presentation.windowed)
        _ChooseDisplayMode(&settings);

    // 6. The device.
    gfx::Device* created = nullptr;
    // A windowed device is created on adapter 0 whatever settings.adapter says, and without a mode
    // record.
    const gfx::Result result = deviceInt->CreateDevice(
        system, settings.presentation.windowed ? 0 : settings.adapter, settings.deviceType, settings.behaviourFlags,
        settings.presentation, settings.presentation.windowed ? nullptr : &settings.fullscreenMode, &created);

    // 7. The fallbacks.
    if (result != gfx::Result::Ok || !created)
    {
        // Reached when an earlier device worked. The flag is cleared before the nested call so
        // that a second failure goes on to the windowed fallbacks instead of trying the same
        // settings again.
        if (createdOnce)
        {
            LogError(kMethod, "unable to create DirectX device (restoring previous device)");
            gCommandManager->PrintError("unable to create DirectX device (restoring previous device)");
            createdOnce = 0;
            // The old device is already gone, so the nested call would not notice that objects
            // have to be restored. This flag tells it to, and it stays set through further
            // fallbacks until one succeeds.
            restoring = 1;
            _SetDeviceSize(static_cast<int>(previousSettings.presentation.width),
                           static_cast<int>(previousSettings.presentation.height));
            return _CreateDeviceInt(previousSettings, 0);
        }
        // Counts the failures in a row. A full-screen start goes 1, the same settings in a window,
        // 2, the small window, 3, abort. A windowed start has no first step, so its count jumps
        // from 1 to 2 and it tries the small window at once.
        ++failureCount;
        if (failureCount == 1)
        {
            if (!s.presentation.windowed)
            {
                LogError(kMethod, "unable to create DirectX device (mitigate - windowed)");
                TDxDeviceSettings windowed = s;
                windowed.presentation.windowed = true;
                windowed.presentation.refresh = 60;
                return _CreateDeviceInt(windowed, 0);
            }
            failureCount = 2;
        }
        if (failureCount == 2)
        {
            LogError(kMethod, "unable to create DirectX device (mitigate - windowed 800x600)");
            Store(sVariabledevice_pos, TVariableValue::Float4(0, 0, 0, 1), false);
            // Writes 800 by 600 into device_size because the windowed step of the nested call
            // takes the window rectangle from the variables, not from the settings.
            _SetDeviceSize(800, 600);
            TDxDeviceSettings small;
            InitSettings(&small);
            small.presentation.bufferCount = 2;
            small.presentation.windowed = true;
            small.presentation.autoDepth = true;
            small.presentation.depthFormat = gfx::Format::D24S8;
            small.presentation.interval = gfx::PresentInterval::Default;
            return _CreateDeviceInt(small, 0);
        }
        LogError(kMethod, "unable to create DirectX device");
        __Abort(kMethod, "sources/directx/render/dxdevice", 842, "Unable to create DirectX device.");
        return 1;
    }
    device = created;
    device->SetPictureDrawing(IntOf(sVariabledevice_run_draw.value) != 0);
    // Objects the device frees leave the state filter's caches.
    device->SetReleaseObserver(&TDxEffectStateFilter::OnRelease);
    // The device counts its state changes into the frame's render counters.
    if (gRenderSceneManager)
        device->SetChangeCounters(gRenderSceneManager->counters + kRenderCounterTargetChanges);

    // 8. Success.
    previousSettings = settings;
    // A success ends the run of failures, so the next problem gets the complete set of fallbacks
    // again.
    failureCount = 0;
    restoring = 0;
    createdOnce = 1;
    if (!settings.presentation.windowed)
        _SetFullscreenWindowStyle();
    else
        backend->SetWindowRect(static_cast<int32_t>(Vector(sVariabledevice_pos, 0)),
                               static_cast<int32_t>(Vector(sVariabledevice_pos, 1)),
                               static_cast<uint32_t>(Vector(sVariabledevice_size, 0)),
                               static_cast<uint32_t>(Vector(sVariabledevice_size, 1)));

    // 9, 10. Filter caches, flush queries, frame latency, the back-buffer targets.
    TDxEffectStateFilter::Get()->Reset();
    __CreateFlushQueries();
    if (gDxUseExtended)
    {
        // Values outside 1 to 32 are moved to the nearest end: 0 becomes 1 and 50 becomes 32.
        int latency = sVariabledevice_frame_latency.value.GetInt();
        latency = latency < 1 ? 1 : latency > 32 ? 32 : latency;
        device->SetMaxFrameLatency(static_cast<uint32_t>(latency));
    }
    _CreateBackBufferTargets();

    // 11 to 13.
    if (sendCreate)
    {
        // Resources rebuild their device objects before listeners hear of the new device, so a
        // listener can already use them. A first device skips both steps, since nothing was
        // released for it.
        ResourcesRestoreDevice();
        __NotifyCreate();
    }
    // Clears and presents once more than the buffer count, three times for two buffers, so that
    // old contents of the chain are not shown before the first real frame.
    for (uint32_t i = 0; i <= settings.presentation.bufferCount; ++i)
    {
        Clear(kClearColor, 0, 0.0f, 0);
        Present();
    }
    __NotifyReady();
    return 0;
}

// Keeps the same device object. References to the back buffer, the bitmap and the resources'
// device data are given up before the device resets, and the targets are made again before the
// resources hear of it. The changing and restored notices are sent here only when _CreateDevice is
// not already sending them.
int TDxDeviceManager::__Reset()
{
    if (!gDeviceRecreating)
        __NotifyChanging();
    _ReleaseBackBufferTargets();
    if (bitmapTexture)
        bitmapTexture->Release();
    bitmapTexture = nullptr;
    ResourcesLost();
    device->Reset(settings.presentation, settings.presentation.windowed ? nullptr : &settings.fullscreenMode);
    _CreateBackBufferTargets();
    ResourcesReset();
    TDxEffectStateFilter::Get()->Reset();
    __CreateFlushQueries();
    __NotifyReady();
    if (!gDeviceRecreating)
        __NotifyRestored();
    return 0;
}

// ---------------------------------------------------------------------------
// Back-buffer targets

void TDxDeviceManager::_CreateBackBufferTargets()
{
    videoMemory[5] = 0;
    videoMemory[7] = 0;
    settings.monitor = system->AdapterMonitor(static_cast<uint32_t>(settings.adapter));
    backBufferSurface = device->BackBuffer();
    depthStencilSurface = device->AutoDepthStencil();
    if (backBufferSurface)
    {
        const gfx::FormatInfo* fi = gfx::GetFormatInfo(backBufferSurface->format());
        // A format without an entry is counted as 32 bits, which only affects the memory figure.
        const int bits = fi ? static_cast<int>(fi->bitsPerPixel) : 32;
        backBufferTarget.InitFromSurface(".backbuffer", static_cast<int>(backBufferSurface->width()),
                                         static_cast<int>(backBufferSurface->height()),
                                         static_cast<int>(backBufferSurface->format()), backBufferSurface);
        // The size in bytes is doubled: at 1280 by 800 and 32 bits that is 4096000 times 2, or
        // 8192000. The depth surface below is counted once.
        videoMemory[0] = bits * backBufferTarget.width * backBufferTarget.height / 8 * 2;
    }
    // The depth surface gives the size when there is one, otherwise the back buffer does. With
    // neither, the settings keep their old size.
    gfx::Surface* sizeSource = depthStencilSurface ? depthStencilSurface : backBufferSurface;
    if (depthStencilSurface)
    {
        const gfx::FormatInfo* fi = gfx::GetFormatInfo(depthStencilSurface->format());
        const int bits = fi ? static_cast<int>(fi->bitsPerPixel) : 32;
        depthStencilTarget.InitFromSurface(".depthstencil", static_cast<int>(depthStencilSurface->width()),
                                           static_cast<int>(depthStencilSurface->height()),
                                           static_cast<int>(depthStencilSurface->format()), depthStencilSurface);
        videoMemory[1] = bits * depthStencilTarget.width * depthStencilTarget.height / 8;
    }
    if (sizeSource)
    {
        // The surface's real size replaces the one that was asked for. _ApplyWindowGeometry and
        // SetWindowed ask for 0 by 0 and depend on this to get real numbers back.
        settings.presentation.width = sizeSource->width();
        settings.presentation.height = sizeSource->height();
    }
    Store(sVariabledevice_windowed, TVariableValue::Int(settings.presentation.windowed ? 1 : 0), false);
    Store(sVariabledevice_adapter, TVariableValue::Int(settings.adapter), false);
    _SetDeviceSize(static_cast<int>(settings.presentation.width), static_cast<int>(settings.presentation.height));
    Store(sVariabledevice_refreshrate, TVariableValue::Int(static_cast<int>(settings.presentation.refresh)), false);
    // Saved after the sizes have been read back, because the restore fallback also writes this
    // width and height into device_size.
    previousSettings = settings;
    createdOnce = 1;
    fullscreen = settings.presentation.windowed ? 0 : 1;
    // Both cursor settings are applied again here. The clip rectangle depends on the window or
    // monitor, which the change may have moved or resized.
    SetCursorVisible(sVariabledevice_cursor_show.value.GetInt());
    SetCursorClip(sVariabledevice_cursor_clip.value.GetInt());
    Store(sVariabledevice_windowed, TVariableValue::Int(settings.presentation.windowed ? 1 : 0), false);
    __SetCameraDeviceSize(static_cast<int>(settings.presentation.width), static_cast<int>(settings.presentation.height));
}

void TDxDeviceManager::_ReleaseBackBufferTargets()
{
    // Gives up the two wrapped surfaces and clears the raw pointers, then lets the query pool drop
    // what it holds on the device. Both the reset and the release of a device start with this.
    backBufferTarget.OnResourceUnload();
    depthStencilTarget.OnResourceUnload();
    backBufferSurface = nullptr;
    depthStencilSurface = nullptr;
    queryPool.ReleaseDeviceQueries();
}

// ---------------------------------------------------------------------------
// Scenes, targets, presenting

int TDxDeviceManager::BeginScene()
{
    // Follows the convention of this class: 0 is success, 1 is failure, and a missing device
    // counts as failure.
    return device && device->BeginScene() == gfx::Result::Ok ? 0 : 1;
}

int TDxDeviceManager::EndScene()
{
    return device && device->EndScene() == gfx::Result::Ok ? 0 : 1;
}

void TDxDeviceManager::SetBackBufferTarget(int withDepth)
{
    if (!device)
        return;
    backBufferTarget.Bind(withDepth ? &depthStencilTarget : nullptr);
}

void TDxDeviceManager::Clear(uint32_t flags, uint32_t color, float depth, uint32_t stencil)
{
    // Only the low three flag bits reach the device, so other bits in the caller's value are
    // ignored.
    if (device)
        device->Clear(flags & 7, color, depth, stencil);
}

void TDxDeviceManager::Present()
{
    if (device)
        device->Present();
}

TRenderQuery* TDxDeviceManager::CreateRenderQuery(int type, int creationMode)
{
    return queryPool.Create(type, creationMode);
}

void TDxDeviceManager::ReleaseRenderQuery(TRenderQuery* query)
{
    // Forgets a flush query that is released through the public call, so EndFrame does not use a
    // query that is gone.
    if (query == flushQuery[0])
        flushQuery[0] = nullptr;
    if (query == flushQuery[1])
        flushQuery[1] = nullptr;
    queryPool.Release(query);
}

void TDxDeviceManager::__CreateFlushQueries()
{
    // Safe to call in every frame: once the first query exists, or while flushing is off, nothing
    // happens. This lets EndFrame create the queries late when the variable is switched on during
    // the run.
    if (!device || sVariabledevice_present_flush.value.GetInt() == 0 || flushQuery[0])
        return;
    LogMessage("TDxDeviceManager::__CreateFlushQueries", "Creating present event query.");
    flushQuery[0] = queryPool.Create(3, -1);
    flushQuery[1] = queryPool.Create(3, -1);
    // Each query is ended once at creation, so in the first interleaved frame the query that
    // EndFrame asks for has already been issued.
    flushQuery[0]->End();
    flushQuery[1]->End();
    flushIndex = 0;
}

void TDxDeviceManager::EndFrame()
{
    __CreateFlushQueries();
    if (sVariabledevice_present_flush.value.GetInt() == 0 || !flushQuery[0] || !flushQuery[1])
        return;
    // Without interleaving the index stays put and the query just ended is asked for. With it,
    // frame 1 ends query 0 and asks for query 1, and frame 2 ends query 1 and asks for query 0,
    // which frame 1 ended. No result is fetched; the call is made for the flush.
    flushQuery[flushIndex]->End();
    if (sVariabledevice_present_interleave_flush.value.GetInt() != 0)
        flushIndex ^= 1;
    flushQuery[flushIndex]->GetData(nullptr, 0, 1);
}

// ---------------------------------------------------------------------------
// Timer

int TDxDeviceManager::PauseTimer()
{
    // Pauses nest. If the window is deactivated during a size-move the count is 2, and the end of
    // the size-move brings it to 1, so the clock stays stopped until the window is active again.
    ++timerPauseCount;
    if (gTimer)
        gTimer->SetPause(1);
    return timerPauseCount;
}

int TDxDeviceManager::ResumeTimer()
{
    // A resume without a pause leaves the count at 0, so it cannot cancel a pause that comes
    // later.
    if (timerPauseCount == 0)
        return 0;
    if (--timerPauseCount == 0 && gTimer)
        gTimer->SetPause(0);
    return timerPauseCount;
}

// ---------------------------------------------------------------------------
// Messages and the main loop

int TDxDeviceManager::__MsgProc(uint32_t message, uint32_t wparam, int32_t lparam)
{
    static const char* kMethod = "TDxDeviceManager::__MsgProc";
    // Before the window is ready, and while it is being rebuilt, messages are refused with -1 and
    // listeners do not see them. Afterwards a message that gets here is first handled and then
    // passed to the listeners, whose answer is returned.
    if (!windowReady)
        return -1;
    switch (message)
    {
    case gfx::kMsgSize:
        if (wparam != gfx::kSizeMinimized && settings.presentation.windowed)
        {
            uint32_t w = 0, h = 0;
            backend->GetClientSize(&w, &h);
            if (h == 0)
                OnWindowEmpty();
            if (wparam == gfx::kSizeMaximized)
                OnWindowMaximize();
            else if (wparam == gfx::kSizeRestored)
            {
                if (mode == 1 || mode == 2)
                    OnWindowRestore();
                else if (!inSizeMove)
                {
                    // Inside a drag this step is left out and done once at the end of the
                    // size-move, so a drag does not reset the device at every intermediate size.
                    _CheckWindowChangingMonitors();
                    _ApplyWindowGeometry();
                }
            }
        }
        break;
    case gfx::kMsgActivate:
    case gfx::kMsgActivateApp:
        lastActivation = static_cast<int32_t>(wparam);
        if (wparam)
        {
            LogMessage(kMethod, "activate");
            // Two message kinds lead here, and both can arrive for one change of focus. Testing
            // the state makes the second one do nothing, which keeps PauseTimer and ResumeTimer
            // paired.
            if (!active)
            {
                ResumeTimer();
                active = 1;
                __NotifyActivate();
                if (!settings.presentation.windowed)
                    _SetFullscreenWindowStyle();
                _ClipCursor(sVariabledevice_cursor_clip.value.GetInt());
                _ShowSystemCursor(sVariabledevice_cursor_show.value.GetInt());
                gManagerManager->ActivateSystem(TName("Normal"));
            }
        }
        else
        {
            LogMessage(kMethod, "deactivate");
            if (!deactivationAllowed)
                LogMessage(kMethod, "deactivate skipped");
            else if (active && sVariabledisable_deactivate.value.GetInt() == 0)
            {
                PauseTimer();
                active = 0;
                __NotifyDeactivate();
                // Uses the helpers that do not store anything. device_cursor_clip and
                // device_cursor_show keep the wanted values, and the activation branch above
                // applies them again.
                _ClipCursor(0);
                _ShowSystemCursor(1);
                gManagerManager->ActivateSystem(TName("Inactive"));
            }
        }
        break;
    case gfx::kMsgEnterSizeMove:
        inSizeMove = 1;
        PauseTimer();
        break;
    case gfx::kMsgExitSizeMove:
        inSizeMove = 0;
        ResumeTimer();
        _ApplyWindowGeometry();
        _CheckWindowChangingMonitors();
        break;
    case gfx::kMsgMove:
        // A window system that drags windows itself (SDL's) sends its moves without a size-move around
        // them: each one is a finished move, as the end of a size-move is.
        if (!inSizeMove && settings.presentation.windowed)
        {
            _ApplyWindowGeometry();
            _CheckWindowChangingMonitors();
        }
        break;
    default:
        break;
    }
    return __NotifyMessage(message, wparam, lparam);
}

// Takes out the messages that must not reach the listeners. Closing the window only asks the
// manager to quit, and a destroyed window posts the quit message that __Run looks for.
int TDxDeviceManager::WindowProc(uint32_t message, uint32_t wparam, int32_t lparam)
{
    switch (message)
    {
    case 0x0002:   // WM_DESTROY
        backend->PostMessage({gfx::kMsgQuit, 0, 0});
        return 0;
    case 0x000F:   // WM_PAINT
        return 0;
    case gfx::kMsgClose:
        Quit();
        return 0;
    default:
        return __MsgProc(message, wparam, lparam);
    }
}

void TDxDeviceManager::_DispatchMessage(const gfx::WindowMessage& message)
{
    WindowProc(message.message, message.wparam, message.lparam);
}

int TDxDeviceManager::_PumpMessages()
{
    // Lets code outside the main loop keep the window responsive. Jobs and frames posted by other
    // threads are handled first, and the number of messages is capped so that a steady stream
    // cannot hold the caller.
    if (!backend)
        return 0;
    if (device)
    {
        device->DrainJobs();
        device->PresentPosted();
    }
    int dispatched = 0;
    gfx::WindowMessage message;
    while (dispatched < kDxMaxPumpedMessages && backend->PollMessage(&message))
    {
        // The system uses the low four bits of the command itself, so they are masked off before
        // the comparison. A dropped close command does not count toward the cap.
        if (message.message == 0x0112 && (message.wparam & 0xFFF0) == 0xF060)   // WM_SYSCOMMAND, SC_CLOSE
            continue;
        _DispatchMessage(message);
        ++dispatched;
    }
    return dispatched;
}

int TDxDeviceManager::__Run()
{
    static const char* kMethod = "TDxDeviceManager::__Run";
    // A quit asked for before the loop starts is respected without running a frame.
    if (quit || sQuitRequested.load(std::memory_order_relaxed))
        return 0;
    // Read once, so changing the variable while the loop runs has no effect. 0 or less means no
    // limit.
    const int frameLimit = sVariabledevice_run_frames.value.GetInt();
    int frames = 0;
    TCycleTimer stopwatch;
    do
    {
        // 1, 2. Frame counter and messages.
        ++frameStatistics.frame;
        stopwatch.startTick = TCycleTimer::ReadTimeStamp();
        bool quitMessage = false;
        gfx::WindowMessage message;
        while (backend->PollMessage(&message))
        {
            if (message.message == gfx::kMsgQuit)
            {
                // The rest of the queue is still dispatched after a quit message, and only then
                // does the loop return, without another update or frame.
                quitMessage = true;
                continue;
            }
            _DispatchMessage(message);
        }
        frameStatistics.messageTime = stopwatch.Stop();
        frameStatistics.messageTotal += frameStatistics.messageTime;
        if (quitMessage)
            return 0;

        // Work queued by other threads (uploads staged by the loading thread) and their posted frames.
        if (device)
        {
            device->DrainJobs();
            device->PresentPosted();
        }

        // 4. An unusable device.
        if (!deviceUsable)
        {
            __Sleep(1.0f);
            // In a do-while loop this jumps to the condition, so a quit request is still noticed
            // while the device is unusable. Such rounds do not count toward the frame limit.
            continue;
        }

        // 5. An inactive window: a zero-step update every 10 ms.
        if (!active)
        {
            stopwatch.startTick = TCycleTimer::ReadTimeStamp();
            gManagerManager->Update(0.0f);
            frameStatistics.updateTime = stopwatch.Stop();
            frameStatistics.updateTotal += frameStatistics.updateTime;
            // An inactive round neither renders nor presents, so these times are cleared and do
            // not keep the figures of the last active frame.
            frameStatistics.renderTime = frameStatistics.presentTime = frameStatistics.endFrameTime = 0.0f;
            __Sleep(0.01f);
        }
        else
        {
            // 6. A pending display change.
            if (pendingCount)
            {
                // The record is copied and the count cleared before the change runs. A change that
                // a listener asks for meanwhile starts a new record from the current settings and
                // is applied in the next frame.
                TDxDeviceSettings next = pendingSettings;
                const int force = pendingForce;
                pendingCount = 0;
                _CreateDevice(next, force);
            }

            // 7. The device test.
            bool skip = false;
            const gfx::DeviceStatus status = deviceInt->TestCooperativeLevel(device);
            // The extended interface resets and still draws this frame, and an occluded window is
            // treated as usable. The plain interface skips the frame after a reset and keeps
            // skipping while the device is lost.
            if (gDxUseExtended)
            {
                if (status == gfx::DeviceStatus::ModeChanged)
                {
                    LogMessage(kMethod, "Present mode changed. Should pick a pixel format to match the desktop.");
                    __Reset();
                }
                else if (status != gfx::DeviceStatus::Ok && status != gfx::DeviceStatus::Occluded)
                {
                    LogMessage(kMethod, "CheckDeviceState error %x (reseting device)", StatusCode(status));
                    __Reset();
                }
            }
            else if (status == gfx::DeviceStatus::NotReset)
            {
                __Reset();
                skip = true;
            }
            else if (status == gfx::DeviceStatus::Lost)
                skip = true;
            if (skip)
                continue;

            // 8. The frame.
            if (gTimer)
            {
                // A positive step replaces the measured time: at 0.02 fifty active frames advance
                // the clocks by one second however long they really take.
                const float step = sVariabledevice_run_step.value.GetFloat();
                if (step > 0.0f)
                    gTimer->Advance(step);
                else
                    gTimer->Update();
            }
            stopwatch.startTick = TCycleTimer::ReadTimeStamp();
            // Without a timer the managers are updated with a step of 0.
            gManagerManager->Update(gTimer ? gTimer->GetFrameTime() : 0.0f);
            frameStatistics.updateTime = stopwatch.Stop();
            stopwatch.startTick = TCycleTimer::ReadTimeStamp();
            gManagerManager->Render();
            frameStatistics.renderTime = stopwatch.Stop();
            stopwatch.startTick = TCycleTimer::ReadTimeStamp();
            Present();
            frameStatistics.presentTime = stopwatch.Stop();
            stopwatch.startTick = TCycleTimer::ReadTimeStamp();
            EndFrame();
            frameStatistics.endFrameTime = stopwatch.Stop();
            frameStatistics.updateTotal += frameStatistics.updateTime;
            frameStatistics.renderTotal += frameStatistics.renderTime;
            frameStatistics.presentTotal += frameStatistics.presentTime;
            frameStatistics.endFrameTotal += frameStatistics.endFrameTime;
        }
        // The counter moves only when there is a limit. With a limit of 3 the third round saves
        // the picture and asks to quit; inactive rounds count as well.
        if (frameLimit > 0 && ++frames >= frameLimit)
        {
            _SaveRunScreenshot();
            Quit();
        }
        // The frame boundary: a quit asked for from another thread (a stop signal) ends the loop here.
    } while (!quit && !sQuitRequested.load(std::memory_order_relaxed));
    return 0;
}

// ---------------------------------------------------------------------------
// Window and display settings

void TDxDeviceManager::SetWindowTitle(TName title)
{
    // Needs the window but no device, so the title can already change while windowReady is 0.
    if (backend && windowCreated)
    {
        backend->SetTitle(WindowTitle(title).c_str());
    }
}

TName TDxDeviceManager::GetWindowTitle()
{
    return sVariablewindow_title.value.type == kValueName ? sVariablewindow_title.value.name : TName();
}

void TDxDeviceManager::GetWindowPosition(int* x, int* y)
{
    int32_t wx = 0, wy = 0;
    if (backend)
        backend->GetWindowPos(&wx, &wy);
    *x = wx;
    *y = wy;
}

void TDxDeviceManager::SetWindowPosition(int x, int y)
{
    // The limits use the monitor of the current adapter. The variable is rewritten only when the
    // position had to be corrected.
    if (_ClampWindowPosition(&x, &y, settings.adapter))
        Store(sVariabledevice_pos, TVariableValue::Float4(static_cast<float>(x), static_cast<float>(y), 0, 1), false);
    if (windowReady)
    {
        uint32_t w = 0, h = 0;
        // The window call takes a whole rectangle, so the present client size is passed back in to
        // move the window without resizing it.
        backend->GetClientSize(&w, &h);
        backend->SetWindowRect(x, y, w, h);
    }
}

void TDxDeviceManager::_SetDeviceSize(int width, int height)
{
    // Stored without the handler: in full-screen that handler would schedule another device change
    // from inside the one being applied.
    Store(sVariabledevice_size, TVariableValue::Float4(static_cast<float>(width), static_cast<float>(height), 0, 1),
          false);
    SetRenderSize(width, height);
}

TDxDeviceSettings* TDxDeviceManager::_ScheduleChange(int force)
{
    // The first request copies the current settings and later ones edit the same record, so
    // turning on vertical sync and going full-screen in one frame leads to one re-creation. One
    // forced request makes the whole change forced. The caller writes its fields through the
    // returned pointer.
    if (pendingCount == 0)
        pendingSettings = settings;
    ++pendingCount;
    if (force)
        pendingForce = 1;
    return &pendingSettings;
}

void TDxDeviceManager::SetSize(int width, int height)
{
    if (!windowReady)
        return;
    _SetDeviceSize(width, height);
    // A switch to full-screen that waits for the next frame takes the size with it (one change).
    if (settings.presentation.windowed && !(pendingCount && !pendingSettings.presentation.windowed))
    {
        int32_t x = 0, y = 0;
        backend->GetWindowPos(&x, &y);
        // Only the window changes here. The device follows when the size message arrives and
        // __MsgProc calls _ApplyWindowGeometry.
        backend->SetWindowRect(x, y, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    }
    else
    {
        TDxDeviceSettings* pending = _ScheduleChange(0);
        pending->presentation.width = static_cast<uint32_t>(width);
        pending->presentation.height = static_cast<uint32_t>(height);
        // This request is not forced, so it normally ends in the reset shortcut, which chooses no
        // mode itself. The mode that __Reset hands to the device has to be in the record already.
        if (gDxUseExtended)
            _ChooseDisplayMode(pending);
    }
}

void TDxDeviceManager::SetResolution(int width, int height, int fullscreenFlag)
{
    // Picks among four cases by the current and the wanted mode. Staying in the same mode is a
    // plain SetSize, and a switch stores the size first because SetFullscreen and the windowed
    // creation step read it from device_size.
    const bool windowed = settings.presentation.windowed;
    if (windowed && !fullscreenFlag)
        SetSize(width, height);
    else if (windowed)
    {
        _SetDeviceSize(width, height);
        SetFullscreen();
    }
    else if (fullscreenFlag)
        SetSize(width, height);
    else
    {
        // The stored size gets the frame's extra added on the way back to a window: with an extra
        // of 16 by 39, a request for 1280 by 720 stores 1296 by 759.
        _SetDeviceSize(width + static_cast<int>(frameExtraWidth), height + static_cast<int>(frameExtraHeight));
        SetWindowed();
    }
}

int TDxDeviceManager::SetWindowed()
{
    if (settings.presentation.windowed)
        return 0;
    Store(sVariabledevice_windowed, TVariableValue::Int(1), true);
    // Forced because adapter, type and flags stay the same; without it _CreateDeviceInt would only
    // reset the device and leave the window in its full-screen style.
    TDxDeviceSettings* pending = _ScheduleChange(1);
    pending->presentation.windowed = true;
    // Zero sizes and an unknown format ask for nothing in particular. The real size is read back
    // from the surfaces once the device exists.
    pending->presentation.width = 0;
    pending->presentation.height = 0;
    pending->presentation.format = gfx::Format::Unknown;
    pending->presentation.refresh = 0;
    return 0;
}

int TDxDeviceManager::SetFullscreen()
{
    if (!settings.presentation.windowed)
        return 0;
    Store(sVariabledevice_windowed, TVariableValue::Int(0), true);
    // Forced for the same reason as in SetWindowed: the reset shortcut would not give the window
    // its full-screen style.
    TDxDeviceSettings* pending = _ScheduleChange(1);
    pending->presentation.windowed = false;
    pending->presentation.width = static_cast<uint32_t>(Vector(sVariabledevice_size, 0));
    pending->presentation.height = static_cast<uint32_t>(Vector(sVariabledevice_size, 1));
    pending->presentation.format = gfx::Format::X8R8G8B8;
    pending->presentation.refresh = static_cast<uint32_t>(sVariabledevice_refreshrate.value.GetInt());
    return 0;
}

int TDxDeviceManager::OnWindowMaximize()
{
    // Maximizing the window is taken as a request for full-screen mode; if the device is already
    // full-screen nothing is scheduled.
    SetFullscreen();
    return 0;
}

void TDxDeviceManager::SetAdapter(int adapter)
{
    // Goes on only when the variable holds a number that reads as 0, which means full-screen. A
    // name or any other type is treated like a window, and the request is dropped without being
    // stored.
    const TVariableValue& w = sVariabledevice_windowed.value;
    if (w.type != kValueInt && w.type != kValueFloat && w.type != kValueName)
        return;
    if (IntOf(w) != 0 || w.type == kValueName)
        return;
    Store(sVariabledevice_adapter, TVariableValue::Int(adapter), true);
    TDxDeviceSettings* pending = _ScheduleChange(1);
    pending->adapter = adapter;
    // The adapters can list different modes, so the nearest one is looked up again for the new
    // adapter.
    _ChooseDisplayMode(pending);
}

void TDxDeviceManager::SetVerticalSync(int enabled)
{
    // Any interval other than One counts as off. After the small-window fallback, which uses the
    // default interval, turning sync off does nothing while turning it on schedules a change.
    const bool one = settings.presentation.interval == gfx::PresentInterval::One;
    if ((!enabled && !one) || (enabled && one))
        return;
    Store(sVariabledevice_verticalsyn, TVariableValue::Int(enabled), true);
    TDxDeviceSettings* pending = _ScheduleChange(1);
    pending->presentation.interval = enabled ? gfx::PresentInterval::One : gfx::PresentInterval::Immediate;
}

void TDxDeviceManager::SetRefreshRate(int rate)
{
    if (static_cast<uint32_t>(rate) == settings.presentation.refresh)
        return;
    Store(sVariabledevice_refreshrate, TVariableValue::Int(rate), true);
    // In a window the rate is only remembered, and SetFullscreen picks it up later. In full-screen
    // both the presentation and the mode record get it so that they agree.
    if (!settings.presentation.windowed)
    {
        TDxDeviceSettings* pending = _ScheduleChange(1);
        pending->presentation.refresh = static_cast<uint32_t>(rate);
        pending->fullscreenMode.refresh = static_cast<uint32_t>(rate);
    }
}

int TDxDeviceManager::GetWidth()
{
    return sVariabledevice_size.value.type == kValueFloat4 ? static_cast<int>(sVariabledevice_size.value.area.f4[0]) : 0;
}

int TDxDeviceManager::GetHeight()
{
    return sVariabledevice_size.value.type == kValueFloat4 ? static_cast<int>(sVariabledevice_size.value.area.f4[1]) : 0;
}

void TDxDeviceManager::SetCursorVisible(int visible)
{
    Store(sVariabledevice_cursor_show, TVariableValue::Int(visible), false);
    _ShowSystemCursor(visible);
}

void TDxDeviceManager::SetCursorClip(int clip)
{
    Store(sVariabledevice_cursor_clip, TVariableValue::Int(clip), false);
    _ClipCursor(clip);
}

void TDxDeviceManager::AllowDeactivation(int allowed)
{
    // While not allowed, __MsgProc logs a loss of focus and stays active. Allowing it again also
    // asks the backend to focus the window.
    deactivationAllowed = allowed;
    if (allowed && backend)
        backend->Focus();
}

void TDxDeviceManager::EnableScissorTest(int enabled)
{
    // Reduced to 0 or 1 so that the comparison with the stored state works: a caller passing 5
    // while the test is already on must not cause a flush.
    enabled = enabled ? 1 : 0;
    // Batched canvas drawing belongs to the scissor state it was made under.
    if (enabled != scissorEnabled && gCanvasManager)
        gCanvasManager->Flush();
    scissorEnabled = enabled;
    if (device)
        device->SetRenderState(gfx::RS::ScissorTestEnable, static_cast<uint32_t>(enabled));
}

void TDxDeviceManager::GetScissorRect(int32_t* rect)
{
    // Writes four numbers in the order left, top, right, bottom, all 0 without a device.
    gfx::Rect r{0, 0, 0, 0};
    if (device)
        r = device->GetScissorRect();
    rect[0] = r.left;
    rect[1] = r.top;
    rect[2] = r.right;
    rect[3] = r.bottom;
}

void TDxDeviceManager::SetScissorRect(int left, int top, int right, int bottom)
{
    if (device)
        device->SetScissorRect(gfx::Rect{left, top, right, bottom});
}

// ---------------------------------------------------------------------------
// Display modes and monitors

namespace
{
// The modes of an adapter that the enumeration reports (X8R8G8B8; the extended one also progressive).
template <class F>
void EnumerateModes(gfx::System* sys, int adapter, F visit)
{
    const uint32_t n = sys->ModeCount(static_cast<uint32_t>(adapter), gfx::Format::X8R8G8B8);
    for (uint32_t i = 0; i < n; ++i)
    {
        const gfx::DisplayMode m = sys->Mode(static_cast<uint32_t>(adapter), gfx::Format::X8R8G8B8, i);
        if (gDxUseExtended && !m.progressive)
            continue;
        // The visitor returns false to end the enumeration early and true to get the next mode.
        if (!visit(m))
            return;
    }
}
}  // namespace

int TDxDeviceManager::_FindDisplayMode(const float* vector)
{
    // Compares three parts exactly. The list keeps 0 in the third, so a vector with anything else
    // there is not found and gives -1.
    for (int i = 0; i < displayModeCount; ++i)
        if (displayModes[i][0] == vector[0] && displayModes[i][1] == vector[1] && displayModes[i][2] == vector[2])
            return i;
    return -1;
}

void TDxDeviceManager::_BuildDisplayModes(int adapter)
{
    displayModeCount = 0;
    EnumerateModes(system, adapter, [this](const gfx::DisplayMode& m) {
        // Modes narrower than 640 are left out. The refresh rate is not part of an entry, so 1920
        // by 1080 at 60 and at 144 takes one place in the list.
        if (m.width < 640)
            return true;
        const float entry[4] = {static_cast<float>(m.width), static_cast<float>(m.height), 0.0f, 1.0f};
        if (_FindDisplayMode(entry) < 0)
            memcpy(displayModes[displayModeCount++], entry, sizeof(entry));
        // Ends the enumeration when the 256th entry has been stored.
        return displayModeCount <= 255;
    });
    // Selection sort by width and then by height: 800 by 600 comes before 1280 by 720, which comes
    // before 1280 by 1024.
    for (int i = 0; i < displayModeCount; ++i)
    {
        int smallest = i;
        for (int j = i + 1; j < displayModeCount; ++j)
            if (displayModes[j][0] < displayModes[smallest][0] ||
                (displayModes[j][0] == displayModes[smallest][0] && displayModes[j][1] < displayModes[smallest][1]))
                smallest = j;
        if (smallest != i)
        {
            float swap[4];
            memcpy(swap, displayModes[i], sizeof(swap));
            memcpy(displayModes[i], displayModes[smallest], sizeof(swap));
            memcpy(displayModes[smallest], swap, sizeof(swap));
        }
    }
}

void TDxDeviceManager::_ChooseDisplayMode(TDxDeviceSettings* s)
{
    bool found = false;
    int64_t best = 0;
    gfx::DisplayMode winner{};
    EnumerateModes(system, s->adapter, [&](const gfx::DisplayMode& m) {
        // One pixel of difference weighs as much as 1000 Hz, so the rate mostly decides between
        // equal sizes. For 1280 by 720 at 60, the same size at 144 scores 84 and 1280 by 768 at 60
        // scores 48000. Widening to 64 bits keeps a smaller mode from wrapping around in unsigned
        // arithmetic. On equal scores the first mode stays.
        const int64_t score =
            (std::llabs(static_cast<int64_t>(m.width) - s->presentation.width) +
             std::llabs(static_cast<int64_t>(m.height) - s->presentation.height)) * 1000 +
            std::llabs(static_cast<int64_t>(m.refresh) - s->presentation.refresh);
        if (!found || score < best)
        {
            found = true;
            best = score;
            winner = m;
        }
        return true;
    });
    // An adapter that lists no mode leaves the settings exactly as they were asked for.
    if (!found)
        return;
    if (gDxUseExtended)
        s->fullscreenMode = winner;
    // For a windowed record the size and rate are left alone; at most its mode record has been
    // filled in above.
    if (!s->presentation.windowed)
    {
        s->presentation.width = winner.width;
        s->presentation.height = winner.height;
        s->presentation.refresh = winner.refresh;
    }
}

int TDxDeviceManager::_AdapterOfMonitor(uint32_t monitor)
{
    // Returns the first adapter that shows on the monitor, or -1 when there is none.
    const uint32_t n = system->AdapterCount();
    for (uint32_t i = 0; i < n; ++i)
    {
        system->Identifier(i);
        if (system->AdapterMonitor(i) == monitor)
            return static_cast<int>(i);
    }
    return -1;
}

gfx::MonitorRect TDxDeviceManager::_GetMonitorRect(int adapter)
{
    return system->GetMonitorRect(static_cast<uint32_t>(adapter));
}

int TDxDeviceManager::_ClampWindowPosition(int* x, int* y, int adapter)
{
    // Moves the position so that a window of the stored size lies on the adapter's monitor, and
    // returns 1 if anything changed. On a monitor from 0 to 1920 with a width of 1280, an x of 900
    // would end at 2180 and becomes 640.
    const gfx::MonitorRect m = _GetMonitorRect(adapter);
    const int w = GetWidth();
    const int h = GetHeight();
    int changed = 0;
    if (*x < m.left)
    {
        *x = m.left;
        changed = 1;
    }
    if (*x + w > m.left + m.width)
    {
        *x = m.left + m.width - w;
        changed = 1;
    }
    if (*y < m.top)
    {
        *y = m.top;
        changed = 1;
    }
    if (*y + h > m.top + m.height)
    {
        *y = m.top + m.height - h;
        changed = 1;
    }
    return changed;
}

void TDxDeviceManager::_CheckWindowChangingMonitors()
{
    // Compares with the monitor remembered when the back-buffer targets were made, so moving about
    // on one monitor schedules nothing.
    const uint32_t monitor = backend->DisplayOfWindow();
    if (monitor == settings.monitor)
        return;
    const int adapter = _AdapterOfMonitor(monitor);
    if (adapter < 0)
    {
        LogError("TDxDeviceManager::_CheckWindowChangingMonitors", "unable to find adapter monitor");
        return;
    }
    // No force is needed: an adapter other than the current one already fails the test for the
    // reset shortcut.
    _ScheduleChange(0)->adapter = adapter;
}

void TDxDeviceManager::_ApplyWindowGeometry()
{
    if (!settings.presentation.windowed)
        return;
    int32_t x = 0, y = 0;
    backend->GetWindowPos(&x, &y);
    // The window is where it is, so the variable follows without running its handler, which would
    // move the window again. This time it is marked as modified.
    if (x != static_cast<int32_t>(Vector(sVariabledevice_pos, 0)) ||
        y != static_cast<int32_t>(Vector(sVariabledevice_pos, 1)))
        Store(sVariabledevice_pos, TVariableValue::Float4(static_cast<float>(x), static_cast<float>(y), 0, 1), true);
    uint32_t w = 0, h = 0;
    backend->GetClientSize(&w, &h);
    if (w != settings.presentation.width || h != settings.presentation.height)
    {
        // Asks for no particular size and lets the reset read the real one back. When the client
        // size is unchanged this is skipped, so moving the window does not reset the device.
        settings.presentation.width = 0;
        settings.presentation.height = 0;
        __Reset();
    }
}

void TDxDeviceManager::_SetFullscreenWindowStyle()
{
    backend->SetFullscreen(true, &settings.fullscreenMode);
}

void TDxDeviceManager::_ShowSystemCursor(int visible)
{
    if (backend)
        backend->SetCursorVisible(visible != 0);
}

void TDxDeviceManager::_ClipCursor(int clip)
{
    if (!backend)
        return;
    if (!clip)
    {
        backend->SetCursorClip(nullptr);
        return;
    }
    // The rectangle is a snapshot: the client area's size at the window position, or the whole
    // monitor in full-screen. It is taken again when the targets are rebuilt and when the window
    // becomes active.
    gfx::MonitorRect rect;
    if (settings.presentation.windowed)
    {
        int32_t x = 0, y = 0;
        uint32_t w = 0, h = 0;
        backend->GetWindowPos(&x, &y);
        backend->GetClientSize(&w, &h);
        rect = {x, y, static_cast<int32_t>(w), static_cast<int32_t>(h)};
    }
    else
        rect = _GetMonitorRect(settings.adapter);
    backend->SetCursorClip(&rect);
}

// ---------------------------------------------------------------------------
// Gamma, screenshots, capture, bitmaps, device information

void __GammaRamp(float gamma, uint16_t* ramp)
{
    // Each entry is (i / 256) to the power of gamma, scaled to 16 bits and rounded by adding 0.5.
    // With gamma 1, entry 128 gives 32768 and entry 255 gives 65279, so the top value is not quite
    // reached. With gamma 0.5, entry 64 already gives 32768.
    for (int i = 0; i < 256; ++i)
    {
        // Clamped as a double: a negative gamma makes entry 0 infinite, which no integer holds (NaN: 0).
        const double v = std::pow(i * 0.00390625, static_cast<double>(gamma)) * 65535.0 + 0.5;
        ramp[i] = static_cast<uint16_t>(v > 65535.0 ? 65535.0 : v > 0.0 ? v : 0.0);
    }
}

int TDxDeviceManager::SetGamma(float gamma)
{
    // Returns 0 when the ramp was set, 1 when the adapter has no full-screen gamma and 3 without a
    // device. In a window it prints a notice but still goes on to set the ramp.
    if (!device)
        return 3;
    if (settings.presentation.windowed)
        gCommandManager->Print("gamma correction works only in full-screen mode.");
    if (!system->GetCaps(static_cast<uint32_t>(settings.adapter)).fullscreenGamma)
        return 1;
    uint16_t ramp[256];
    __GammaRamp(gamma, ramp);
    device->SetGammaRamp(ramp, ramp, ramp);
    return 0;
}

void TDxDeviceManager::__ScreenshotName(char* buffer, int size)
{
    const char* base = sVariablescreenshot_name.value.type == kValueName
                           ? sVariablescreenshot_name.value.name.GetString() : "";
    // A name is at most 127 characters.
    if (size > 128)
        size = 128;
    // Tries the numbers in turn and stops at the first name that cannot be opened for reading:
    // ondarine0000.jpg, then ondarine0001.jpg and so on. If all 1000 can be opened, the buffer
    // keeps the last one, number 0999.
    for (int n = 0; n < 1000; ++n)
    {
        snprintf(buffer, static_cast<size_t>(size), "%s%04d.jpg", base, n);
        FILE* existing = fopen(buffer, "rb");
        if (!existing)
            return;
        fclose(existing);
    }
}

int TDxDeviceManager::SaveScreenshot(const char* path)
{
    // Returns 0 when the file was written and 1 otherwise. The data is JPEG whatever ending the
    // path has.
    if (!device || !backBufferTarget.surface)
        return 1;
    return gfx::SaveSurfaceToFile(path, gfx::ImageFile::Jpeg, backBufferTarget.surface) == gfx::Result::Ok ? 0 : 1;
}

void TDxDeviceManager::_SaveRunScreenshot()
{
    static const char* kMethod = "TDxDeviceManager::_SaveRunScreenshot";
    const TVariableValue& value = sVariabledevice_run_screenshot.value;
    // A value that is not a name, or a name without text, means that no picture is wanted and is
    // not an error.
    if (value.type != kValueName || value.name.IsEmpty() || !value.name.GetString()[0])
        return;
    const char* path = value.name.GetString();
    if (SaveScreenshot(path) == 0)
        LogMessage(kMethod, "screen shot saved to '%s'", path);
    else
        LogError(kMethod, "screen shot '%s' not saved", path);
}

const uint8_t* TDxDeviceManager::CaptureWindow()
{
    if (!device)
        return nullptr;
    uint32_t w = 0, h = 0, stride = 0;
    std::vector<uint8_t> pixels = gfx::CaptureFront(device, &w, &h, &stride);
    const uint32_t size = static_cast<uint32_t>(pixels.size());
    // The buffer is kept while the size stays the same. The caller does not own the returned
    // memory: the next capture overwrites it, and one of another size frees it.
    if (size != captureSize || !captureBuffer)
    {
        if (captureBuffer)
            MemoryFree(captureBuffer);
        // Asks for at least one byte, so that an empty capture does not request a block of size 0.
        captureBuffer = static_cast<uint8_t*>(MemoryAlloc(size ? size : 1));
        captureSize = size;
    }
    if (captureBuffer && size)
        memcpy(captureBuffer, pixels.data(), size);
    return captureBuffer;
}

void TDxDeviceManager::DrawBitmap(int x, int y, int width, int height, const uint32_t* pixels, int unused)
{
    // A negative height means the rows are stored from the bottom up, as in a Windows bitmap. Null
    // pixels are the request to free the texture that is kept between calls.
    const bool bottomUp = height < 0;
    const int rows = bottomUp ? -height : height;
    if (!pixels)
    {
        if (bitmapTexture)
            bitmapTexture->Release();
        bitmapTexture = nullptr;
        return;
    }
    if (!device)
        return;
    // The back buffer belongs to the render thread: other threads hand their pictures over through the
    // device's posted-frame mailbox.
    if (!device->OnRenderThread())
    {
        LogError("TDxDeviceManager::DrawBitmap", "called off the render thread");
        return;
    }
    // The texture is reused while the picture size stays the same and dropped before a new one is
    // made for another size.
    if (bitmapTexture && (bitmapTexture->width() != static_cast<uint32_t>(width) ||
                          bitmapTexture->height() != static_cast<uint32_t>(rows)))
    {
        bitmapTexture->Release();
        bitmapTexture = nullptr;
    }
    if (width <= 0 || rows <= 0)
        return;
    // The copy stays inside the texture: a block placed at (x, y) keeps only what fits.
    if (x < 0 || y < 0 || x >= width || y >= rows)
        return;
    if (!bitmapTexture &&
        device->CreateTexture(static_cast<uint32_t>(width), static_cast<uint32_t>(rows), 1, gfx::UsageNone,
                              gfx::Format::X8R8G8B8, gfx::Pool::SystemMem, &bitmapTexture) != gfx::Result::Ok)
    {
        bitmapTexture = nullptr;
        return;
    }
    gfx::LockedRect locked;
    if (bitmapTexture->LockRect(0, 0, &locked, nullptr, 0) != gfx::Result::Ok)
        return;
    // The source is always a full width by rows picture, and the offset cuts off its right and
    // lower edge. At 100 by 50 placed at (10, 5), 45 rows of 90 pixels are copied.
    const int copyRows = rows - y;
    const int copyWidth = width - x;
    for (int r = 0; r < copyRows; ++r)
    {
        // For a bottom-up picture of 50 rows the first row shown is source row 49, the last one in
        // memory.
        const int sourceRow = bottomUp ? rows - 1 - r : r;
        memcpy(static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(y + r) * locked.pitch + x * 4,
               pixels + static_cast<size_t>(sourceRow) * width, static_cast<size_t>(copyWidth) * 4);
    }
    bitmapTexture->UnlockRect(0, 0);
    const gfx::Point origin{0, 0};
    // The whole texture goes to the top left corner of the back buffer. The offset is already part
    // of the texture's contents.
    device->UpdateSurface(bitmapTexture->level(0, 0), nullptr, backBufferTarget.surface, &origin);
}

int TDxDeviceManager::PrintDeviceInfo()
{
    if (!system || !device)
    {
        gCommandManager->PrintError("device is not ready");
        return 1;
    }
    const gfx::AdapterInfo id = system->Identifier(static_cast<uint32_t>(settings.adapter));
    gCommandManager->Print("Device settings");
    gCommandManager->Print("   adapter|200%d", settings.adapter);
    gCommandManager->Print("   device type|200%d", settings.deviceType);
    gCommandManager->Print("   format|200%d", settings.adapterFormat);
    gCommandManager->Print("   behaviout|200%x", settings.behaviourFlags);
    gCommandManager->Print("   monitor|200%x", settings.monitor);
    gCommandManager->Print("Adapter Identifier");
    gCommandManager->Print("   driver|200%s", id.driver);
    gCommandManager->Print("   description|200%s", id.description);
    gCommandManager->Print("   device name|200%s", id.deviceName);
    gCommandManager->Print("   driver version|200%d.%d.%d.%d", id.driverVersion[0], id.driverVersion[1],
                           id.driverVersion[2], id.driverVersion[3]);
    gCommandManager->Print("   vendor id|200%d", id.vendorId);
    gCommandManager->Print("   device id|200%d", id.deviceId);
    gCommandManager->Print("   subsys id|200%d", id.subSysId);
    gCommandManager->Print("   revision|200%d", id.revision);
    const uint8_t* g = id.guid;
    // The first three fields of the identifier are stored with the low byte first, so the bytes 78
    // 56 34 12 print as 12345678. The remaining eight bytes are printed in the order they are
    // stored.
    const uint32_t data1 = static_cast<uint32_t>(g[0]) | static_cast<uint32_t>(g[1]) << 8 |
                           static_cast<uint32_t>(g[2]) << 16 | static_cast<uint32_t>(g[3]) << 24;
    const uint32_t data2 = static_cast<uint32_t>(g[4]) | static_cast<uint32_t>(g[5]) << 8;
    const uint32_t data3 = static_cast<uint32_t>(g[6]) | static_cast<uint32_t>(g[7]) << 8;
    gCommandManager->Print("   device identifier|200%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", data1, data2,
                           data3, g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
    return 0;
}

ONDA_COMMAND(screenshot, "screen shot", "Save a screen shot.", 0)
{
    if (flag || !gDxDeviceManager)
        return 0;
    char name[128];
    // Exactly one parameter is used as the file name, cut to 127 characters. With any other count
    // the next free numbered name is taken.
    if (instruction->parameterCount == 1)
        snprintf(name, sizeof(name), "%s", instruction->GetText(0));
    else
        TDxDeviceManager::__ScreenshotName(name, sizeof(name));
    gDxDeviceManager->SaveScreenshot(name);
    return 0;
}

ONDA_COMMAND(device_info, "device information", "Displays DirectX device information.", 0)
{
    // The parameter count is tested before the flag, so a wrong call is reported even when the
    // flag stops the command from printing anything else.
    if (instruction->parameterCount != 0)
    {
        gCommandManager->PrintError("command does not take %d parameter (%d expected)", instruction->parameterCount, 0);
        return 0;
    }
    if (flag)
        return 0;
    if (!gDxDeviceManager)
    {
        gCommandManager->PrintError("device is not ready");
        return 0;
    }
    gDxDeviceManager->PrintDeviceInfo();
    return 0;
}
