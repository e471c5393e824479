#pragma once
// The device manager of the render device layer: the window, the device with its creation
// fallbacks, resets and re-creations, the main loop, the display settings and their variables,
// gamma, screenshots and the device report.

#include <cstdint>
#include <memory>

#include "directx/render/dxrendertarget.h"
#include "directx/render/dxrenderquery.h"
#include "engine/render/device.h"
#include "gfx/gfx.h"

enum
{
    kDxMaxDisplayModes = 256,
    kDxVideoMemoryCounters = 10,
    kDxBehaviourFlags = 0x52,
    kDxDeviceTypeHal = 1,
    kDxMaxPumpedMessages = 512,
};

// Deflate expands its input at most about 1,032 times: stored data that declares more inflated bytes
// than that is refused before a buffer of the declared size is made.
constexpr uint64_t kDxMaxInflateRatio = 1032;

// Direct3D-style codes of the device test.
enum : uint32_t
{
    kDxStatusOccluded = 0x08760878,
    kDxStatusModeChanged = 0x08760877,
    kDxStatusLost = 0x88760868,
    kDxStatusNotReset = 0x88760869,
};

struct TDxDeviceSettings
{
    int32_t adapter;
    int32_t deviceType;
    int32_t adapterFormat;
    uint32_t behaviourFlags;
    gfx::PresentParams presentation;
    uint32_t monitor;
    gfx::DisplayMode fullscreenMode;
};

// The game's hardware check, installed by the program before the manager system initialises (null:
// none, as in a program without the game).
using TAutoSettingsCheck = int (*)(const char* adapterDescription, TRenderCaps* caps);
extern TAutoSettingsCheck gAutoSettingsCheck;

// Support checks of the forward and the deferred renderer (the renderers' own checks; null:
// supported). Non-zero = supported.
using TRendererSupportCheck = int (*)(const TRenderCaps* caps);
extern TRendererSupportCheck gForwardRendererSupport;
extern TRendererSupportCheck gDeferredRendererSupport;

// Makes the window system the device uses: an SDL2 window, or the headless EGL back end when no
// display exists. Tests install their own (a configured headless back end).
using TDxBackendFactory = std::unique_ptr<gfx::Backend> (*)(const char* title, uint32_t width, uint32_t height);
extern TDxBackendFactory gDxBackendFactory;

// Interfaces in use: 1 for the extended ("Vista") path, else 0; the xp-compatible flag is its negation.
extern int32_t gDxUseExtended;
extern int32_t gDxXpCompatible;
// Chooses the interfaces (run once by static initialisation; tests may run it again).
int InitializeDirectX();

// The object through which the engine creates and releases the device.
class TDxDeviceInt
{
public:
    gfx::DeviceStatus TestCooperativeLevel(gfx::Device* device);
    gfx::Result CreateDevice(gfx::System* system, int adapter, int deviceType, uint32_t behaviourFlags,
                             const gfx::PresentParams& parameters, const gfx::DisplayMode* fullscreenMode,
                             gfx::Device** out);
    // Releases the device; logs and returns the count of objects that are still alive.
    int ReleaseDevice(gfx::Device* device);
};

// The frame-statistics record of the main loop (milliseconds).
struct TFrameStatistics
{
    int32_t frame;
    float messageTime;
    float updateTime;
    float endFrameTime;
    float renderTime;
    float presentTime;
    float messageTotal;
    float updateTotal;
    float endFrameTotal;
    float renderTotal;
    float presentTotal;
};

class TDxDeviceManager : public TDeviceManager
{
public:
    TDxDeviceManager();
    ~TDxDeviceManager() override;

    // TManager
    int InitializeManager() override;
    void FinalizeManager() override;
    void EndManager() override;

    // TDeviceManager
    int BeginScene() override;
    int EndScene() override;
    void SetBackBufferTarget(int withDepth) override;
    void Clear(uint32_t flags, uint32_t color, float depth, uint32_t stencil) override;
    void Present() override;
    TRenderTarget* GetBackBufferTarget() override { return &backBufferTarget; }
    TRenderTarget* GetDepthStencilTarget() override { return &depthStencilTarget; }
    TRenderQuery* CreateRenderQuery(int type, int creationMode) override;
    void ReleaseRenderQuery(TRenderQuery* query) override;
    int OnWindowEmpty() override { return 0; }
    int OnWindowMaximize() override;
    int OnWindowRestore() override { return 0; }
    void SetWindowTitle(TName title) override;
    TName GetWindowTitle() override;
    void GetWindowPosition(int* x, int* y) override;
    void SetWindowPosition(int x, int y) override;
    void SetSize(int width, int height) override;
    void SetResolution(int width, int height, int fullscreenFlag) override;
    void EnableScissorTest(int enabled) override;
    int IsScissorTestEnabled() override { return scissorEnabled; }
    void GetScissorRect(int32_t* rect) override;
    void SetScissorRect(int left, int top, int right, int bottom) override;
    const uint8_t* CaptureWindow() override;
    int SetWindowed() override;
    int SetFullscreen() override;
    int GetWidth() override;
    int GetHeight() override;
    int GetRenderWidth() override { return renderWidth; }
    int GetRenderHeight() override { return renderHeight; }
    void SetRenderSize(int width, int height) override
    {
        renderWidth = width;
        renderHeight = height;
    }
    int GetDisplayModeCount() override { return displayModeCount; }
    const float* GetDisplayMode(int index) override { return displayModes[index]; }
    void SetGraphicsPerformance(int score) override { graphicsPerformance = score; }
    int GetGraphicsPerformance() override { return graphicsPerformance; }
    void SetCursorVisible(int visible) override;
    void SetCursorClip(int clip) override;
    int _PumpMessages() override;
    int isActive() override { return deviceUsable; }
    int IsWindowReady() override { return windowReady; }
    void SetActive(int active) override { deviceUsable = active; }
    int IsDeactivationAllowed() override { return deactivationAllowed; }
    void AllowDeactivation(int allowed) override;
    int SetGamma(float gamma) override;
    int PauseTimer() override;
    int ResumeTimer() override;
    int GetPauseCount() override { return timerPauseCount; }
    void Quit() override { quit = 1; }
    // Asks the main loop to end at its next frame boundary, as closing the window does. It only sets a
    // flag, so a signal handler may call it on any thread.
    static void RequestQuit();
    int __Run() override;
    int IsWindowActive() override { return active; }
    void DrawBitmap(int x, int y, int width, int height, const uint32_t* pixels, int unused) override;
    void EndFrame() override;
    int32_t* GetVideoMemoryUsage() override { return videoMemory; }
    const void* GetRawInput(int32_t handle) override { return backend ? backend->GetRawInput(handle) : nullptr; }

    // Window and device.
    void* GetWindowHandle() { return windowCreated ? backend.get() : nullptr; }
    gfx::Device* GetDevice() { return device; }
    gfx::System* GetSystem() { return system; }
    gfx::Backend* GetBackend() { return backend.get(); }
    const TDxDeviceSettings& GetSettings() const { return settings; }
    const TFrameStatistics& GetFrameStatistics() const { return frameStatistics; }
    void GetPhaseTimes(float times[5]) override
    {
        times[0] = frameStatistics.messageTime;
        times[1] = frameStatistics.updateTime;
        times[2] = frameStatistics.renderTime;
        times[3] = frameStatistics.presentTime;
        times[4] = frameStatistics.endFrameTime;
    }

    int _CreateDevice(TDxDeviceSettings newSettings, int force);
    int _CreateDeviceInt(TDxDeviceSettings newSettings, int force);
    int __Reset();
    // The device's handling of a window message: -1 when not handled.
    int __MsgProc(uint32_t message, uint32_t wparam, int32_t lparam);
    // The window procedure: -1 passes the message on to the default handling.
    int WindowProc(uint32_t message, uint32_t wparam, int32_t lparam);
    // Offers one message of the window to the window procedure.
    void _DispatchMessage(const gfx::WindowMessage& message);

    // Display settings.
    void SetAdapter(int adapter);
    void SetVerticalSync(int enabled);
    void SetRefreshRate(int rate);
    void _SetDeviceSize(int width, int height);
    // Pending display change: the settings to change (the current ones copied in first).
    TDxDeviceSettings* _ScheduleChange(int force);
    int GetPendingCount() const { return pendingCount; }
    void _ChooseDisplayMode(TDxDeviceSettings* target);
    void _BuildDisplayModes(int adapter);
    int _FindDisplayMode(const float* vector);
    int _AdapterOfMonitor(uint32_t monitor);
    gfx::MonitorRect _GetMonitorRect(int adapter);
    int _ClampWindowPosition(int* x, int* y, int adapter);
    void _CheckWindowChangingMonitors();
    void _ApplyWindowGeometry();
    void _SetFullscreenWindowStyle();
    void _ShowSystemCursor(int visible);
    void _ClipCursor(int clip);
    void _CreateBackBufferTargets();
    void _ReleaseBackBufferTargets();
    void __CreateFlushQueries();

    // Screenshots: the file name that `screenshot` uses without an argument.
    static void __ScreenshotName(char* buffer, int size);
    int SaveScreenshot(const char* path);
    // At the end of a counted run: the screen shot that device.run.screenshot names, if any.
    void _SaveRunScreenshot();
    int PrintDeviceInfo();

public:
    int32_t pendingCount;
    int32_t pendingForce;
    TDxDeviceSettings pendingSettings;
    int32_t renderWidth;
    int32_t renderHeight;
    int32_t texturePow2;
    int32_t textureMaxSize;
    int32_t inSizeMove;
    int32_t timerPauseCount;
    int32_t active;
    int32_t lastActivation;
    int32_t deactivationAllowed;
    int32_t deviceUsable;
    int32_t windowReady;
    int32_t windowCreated;
    int32_t quit;
    int32_t graphicsPerformance;
    int32_t scissorEnabled;
    TDxRenderQuery* flushQuery[2];
    int32_t flushIndex;
    TDxRenderQueryPool queryPool;
    TDxDeviceSettings settings;
    gfx::Surface* backBufferSurface;
    gfx::Surface* depthStencilSurface;
    TDxRenderTarget backBufferTarget;
    TDxRenderTarget depthStencilTarget;
    int32_t displayModeCount;
    float displayModes[kDxMaxDisplayModes][4];
    int32_t videoMemory[kDxVideoMemoryCounters];

    // Creation bookkeeping.
    int32_t createdOnce;
    int32_t failureCount;
    int32_t restoring;
    TDxDeviceSettings previousSettings;
    uint32_t frameExtraWidth;
    uint32_t frameExtraHeight;

    TFrameStatistics frameStatistics;

    std::unique_ptr<gfx::Backend> backend;
    gfx::System* system;
    gfx::Device* device;
    TDxDeviceInt* deviceInt;

    // The capture buffer and the bitmap texture (kept for the process).
    uint8_t* captureBuffer;
    uint32_t captureSize;
    gfx::Texture* bitmapTexture;
};

extern TDxDeviceManager* gDxDeviceManager;

// The gamma ramp of a gamma value: 256 entries of (i / 256)^gamma x 65535, rounded and clamped.
void __GammaRamp(float gamma, uint16_t* ramp);
// Chooses the interfaces as for an operating system of the given version.
int __InitializeDirectX(int major, int minor, int build);
