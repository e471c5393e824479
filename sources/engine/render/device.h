#pragma once
// The render device manager ("Device"): the abstract layer that the backend (TDxDeviceManager)
// implements, the device listeners, the process-wide device lock and the `device.run` command.

#include <cstdint>

#include "engine/system/manager.h"

class TRenderTarget;
class TRenderQuery;

enum
{
    kDeviceMaxListeners = 32,
};

// Clear flags of TDeviceManager::Clear.
enum : uint32_t
{
    kClearColor = 1,
    kClearDepth = 2,
    kClearStencil = 4,
};

// Hardware capabilities handed to the renderers' support checks and to the hardware-check hook.
struct TRenderCaps
{
    int32_t maxRenderTargets;
    // Pixel-shader version as major x 1000 + minor (2.0 = 2000).
    int32_t pixelShaderVersion;
    // 1 when every float-format test passed.
    int32_t floatFormats;
};

// Listener of the device manager: every notification goes to all listeners in registration order,
// except window messages, which the first handler consumes.
class TDeviceMethods
{
public:
    virtual ~TDeviceMethods() {}
    virtual void OnDeviceActivate() {}
    virtual void OnDeviceDeactivate() {}
    virtual void OnDeviceRestored() {}
    virtual void OnDeviceChanging() {}
    virtual void OnDeviceLost() {}
    virtual void OnDeviceReset() {}
    virtual void OnDeviceReady() {}
    virtual void OnDeviceCreate() {}
    virtual void OnDeviceDestroy() {}
    virtual void OnRenderPipelineChange() {}
    // -1: not handled.
    virtual int OnDeviceMessage(uint32_t message, uint32_t wparam, int32_t lparam) { return -1; }
    virtual int OnSystemCrash() { return -1; }
};

// A render query (event, occlusion, timestamp...), made by the device manager's pool.
class TRenderQuery
{
public:
    virtual ~TRenderQuery() {}
    virtual int GetType() = 0;
    virtual int NeedsBegin() = 0;
    virtual int IsCreated() = 0;
    virtual void Begin() = 0;
    virtual int End() = 0;
    virtual int GetDataSize() = 0;
    virtual int GetData(void* buffer, uint32_t size, int wait) = 0;
};

class TDeviceManager : public TManager
{
public:
    TDeviceManager();
    ~TDeviceManager() override;

    // Listeners: 0 when appended, 1 when already listed / the index where it was found (the count
    // when not listed). Both are fatal while the manager registry is locked.
    int AddMethod(TDeviceMethods* method);
    int RemoveMethod(TDeviceMethods* method);
    int GetMethodCount() const { return methods.GetCount(); }
    TDeviceMethods* GetMethod(int index) const { return methods[index]; }

    void __NotifyRestored();
    void __NotifyChanging();
    void __NotifyReady();
    void __NotifyCreate();
    void __NotifyDestroy();
    void __NotifyLost();
    void __NotifyReset();
    void __NotifyActivate();
    void __NotifyDeactivate();
    void __NotifyRenderPipelineChange();
    // Offers a window message to the listeners in order; the first result other than -1 ends the offer.
    int __NotifyMessage(uint32_t message, uint32_t wparam, int32_t lparam);
    // Logs the crash and its track, dumps the call stack and tells every listener.
    void __SystemCrash();

    // The device lock: one process-wide critical section around the creation of device objects.
    static void Lock();
    static void Unlock();

    void SetScissorRectFromVector(const float* vector);
    void ResetScissorRect();

    // The last frame's five phase times of the main loop in milliseconds: messages, update, render,
    // present and frame end (zeros without a main loop).
    virtual void GetPhaseTimes(float times[5])
    {
        for (int i = 0; i < 5; ++i)
            times[i] = 0.0f;
    }

    // Device operations (the backend's).
    virtual int BeginScene() = 0;
    virtual int EndScene() = 0;
    virtual void SetBackBufferTarget(int withDepth) = 0;
    virtual void Clear(uint32_t flags, uint32_t color, float depth, uint32_t stencil) = 0;
    virtual void Present() = 0;
    virtual TRenderTarget* GetBackBufferTarget() = 0;
    virtual TRenderTarget* GetDepthStencilTarget() = 0;
    virtual TRenderQuery* CreateRenderQuery(int type, int creationMode) = 0;
    virtual void ReleaseRenderQuery(TRenderQuery* query) = 0;
    virtual int OnWindowEmpty() = 0;
    virtual int OnWindowMaximize() = 0;
    virtual int OnWindowRestore() = 0;
    virtual void SetWindowTitle(TName title) = 0;
    virtual TName GetWindowTitle() = 0;
    virtual void GetWindowPosition(int* x, int* y) = 0;
    virtual void SetWindowPosition(int x, int y) = 0;
    virtual void SetSize(int width, int height) = 0;
    virtual void SetResolution(int width, int height, int fullscreen) = 0;
    virtual void EnableScissorTest(int enabled) = 0;
    virtual int IsScissorTestEnabled() = 0;
    virtual void GetScissorRect(int32_t* rect) = 0;
    virtual void SetScissorRect(int left, int top, int right, int bottom) = 0;
    virtual const uint8_t* CaptureWindow() = 0;
    virtual int SetWindowed() = 0;
    virtual int SetFullscreen() = 0;
    virtual int GetWidth() = 0;
    virtual int GetHeight() = 0;
    virtual int GetRenderWidth() = 0;
    virtual int GetRenderHeight() = 0;
    virtual void SetRenderSize(int width, int height) = 0;
    virtual int GetDisplayModeCount() = 0;
    virtual const float* GetDisplayMode(int index) = 0;
    virtual void SetGraphicsPerformance(int score) = 0;
    virtual int GetGraphicsPerformance() = 0;
    virtual void SetCursorVisible(int visible) = 0;
    virtual void SetCursorClip(int clip) = 0;
    virtual int _PumpMessages() = 0;
    virtual int isActive() = 0;
    virtual int IsWindowReady() = 0;
    virtual void SetActive(int active) = 0;
    virtual int IsDeactivationAllowed() = 0;
    virtual void AllowDeactivation(int allowed) = 0;
    virtual int SetGamma(float gamma) = 0;
    virtual int PauseTimer() = 0;
    virtual int ResumeTimer() = 0;
    virtual int GetPauseCount() = 0;
    virtual void Quit() = 0;
    virtual int __Run() = 0;
    virtual int IsWindowActive() = 0;
    virtual void DrawBitmap(int x, int y, int width, int height, const uint32_t* pixels, int unused) = 0;
    virtual void EndFrame() = 0;
    virtual int32_t* GetVideoMemoryUsage() = 0;
    // The raw record (the window system's event) of an input message's handle; null once it is gone.
    virtual const void* GetRawInput(int32_t handle) { return nullptr; }

public:
    // 1 while the device is full-screen.
    int32_t fullscreen;
    // Not changed by the engine; tested on a restored window size.
    int32_t mode;
    TMethodList<TDeviceMethods, kDeviceMaxListeners> methods;
};

// The device manager (registered as "Device"; null until a backend is constructed).
extern TDeviceManager* gDeviceManager;

// True while a device creation or re-creation with new settings runs (process-wide).
extern int32_t gDeviceRecreating;
