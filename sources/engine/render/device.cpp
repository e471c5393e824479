/*
 * Carries the device manager's work that needs no backend. A notification runs through the
 * listener list in order, on the calling thread and without taking the device lock; a window
 * message stops at the first listener that handles it. The scissor helpers end in the backend's
 * virtual calls, and the command enters its main loop through the global pointer.
 */
#include "engine/render/device.h"

#include "core/system/fatal.h"
#include "core/system/log.h"
#include "core/system/sync.h"
#include "engine/system/command.h"

TDeviceManager* gDeviceManager = nullptr;
int32_t gDeviceRecreating = 0;

namespace
{
// Created before any manager exists and kept to process exit.
TCriticalSection& DeviceLock()
{
    static TCriticalSection lock;
    return lock;
}
// Builds the lock during static initialisation; the function-local static also covers an earlier
// call from another file's initialiser.
[[maybe_unused]] TCriticalSection& sDeviceLockAtStart = DeviceLock();

template <class F>
void ForEach(TMethodList<TDeviceMethods, kDeviceMaxListeners>& list, F call)
{
    // The count is read again each round, so a listener appended from inside a callback is reached
    // in the same pass.
    for (int i = 0; i < list.count; ++i)
        call(list.items[i]);
}
}  // namespace

TDeviceManager::TDeviceManager() : fullscreen(0), mode(0), methods() {}

TDeviceManager::~TDeviceManager()
{
    // Destroying a manager that is not the current one leaves the pointer alone.
    if (gDeviceManager == this)
        gDeviceManager = nullptr;
}

int TDeviceManager::AddMethod(TDeviceMethods* method)
{
    return methods.Add(method, "TDeviceManager::AddMethod", "sources/engine/render/device", 163);
}

int TDeviceManager::RemoveMethod(TDeviceMethods* method)
{
    return methods.Remove(method, "TDeviceManager::RemoveMethod", "sources/engine/render/device", 171);
}

void TDeviceManager::__NotifyRestored()
{
    ForEach(methods, [](TDeviceMethods* m) { m->OnDeviceRestored(); });
}

void TDeviceManager::__NotifyChanging()
{
    ForEach(methods, [](TDeviceMethods* m) { m->OnDeviceChanging(); });
}

void TDeviceManager::__NotifyReady()
{
    ForEach(methods, [](TDeviceMethods* m) { m->OnDeviceReady(); });
}

void TDeviceManager::__NotifyCreate()
{
    ForEach(methods, [](TDeviceMethods* m) { m->OnDeviceCreate(); });
}

void TDeviceManager::__NotifyDestroy()
{
    ForEach(methods, [](TDeviceMethods* m) { m->OnDeviceDestroy(); });
}

void TDeviceManager::__NotifyLost()
{
    ForEach(methods, [](TDeviceMethods* m) { m->OnDeviceLost(); });
}

void TDeviceManager::__NotifyReset()
{
    ForEach(methods, [](TDeviceMethods* m) { m->OnDeviceReset(); });
}

void TDeviceManager::__NotifyActivate()
{
    ForEach(methods, [](TDeviceMethods* m) { m->OnDeviceActivate(); });
}

void TDeviceManager::__NotifyDeactivate()
{
    ForEach(methods, [](TDeviceMethods* m) { m->OnDeviceDeactivate(); });
}

void TDeviceManager::__NotifyRenderPipelineChange()
{
    ForEach(methods, [](TDeviceMethods* m) { m->OnRenderPipelineChange(); });
}

int TDeviceManager::__NotifyMessage(uint32_t message, uint32_t wparam, int32_t lparam)
{
    // The listener's own result is dropped. If three listeners would answer -1, 5 and -1, the
    // second ends the loop, the third is not asked and the caller gets 0.
    for (int i = 0; i < methods.count; ++i)
        if (methods.items[i]->OnDeviceMessage(message, wparam, lparam) != -1)
            return 0;
    return -1;
}

void TDeviceManager::__SystemCrash()
{
    // The log lines and the call stack come before the listeners, so a listener that fails cannot
    // prevent them.
    LogError("TDeviceManager::__SystemCrash", "***** CRASH *****");
    LogError("TDeviceManager::__SystemCrash", "track %d.%d", gCrashTrack.phase, gCrashTrack.index);
    _DumpCallStack();
    ForEach(methods, [](TDeviceMethods* m) { m->OnSystemCrash(); });
}

void TDeviceManager::Lock()
{
    DeviceLock().Enter();
}

void TDeviceManager::Unlock()
{
    DeviceLock().Leave();
}

void TDeviceManager::SetScissorRectFromVector(const float* vector)
{
    // The casts cut toward zero: 10.9 becomes 10.
    SetScissorRect(static_cast<int>(vector[0]), static_cast<int>(vector[1]), static_cast<int>(vector[2]),
                   static_cast<int>(vector[3]));
}

void TDeviceManager::ResetScissorRect()
{
    // Turning the test on again later starts from the full size, not from an old rectangle.
    SetScissorRect(0, 0, GetWidth(), GetHeight());
    EnableScissorTest(0);
}

// Hands control to the main loop, which returns when the program quits.
ONDA_COMMAND(device_run, "", "", 0)
{
    if (flag || !gDeviceManager)
        return 0;
    gDeviceManager->__Run();
    return 0;
}
