// Furrowdale 2013: the program entry.

#include <atomic>
#include <csignal>

#include "ageia/collision.h"
#include "core/system/sync.h"
#include "directx/render/dxdevice.h"
#include "engine/console/overlaycanvas.h"
#include "farm/gamelogic/application.h"
#include "farm/gamelogic/ui/ui.h"

namespace
{
// One game per user at a time: the lock is taken by static initialisation and held until exit.
TMutex gSingleInstance("Global\\Quellmark.Furrowdale 2013");

// The location page's pick: the closest shape the ray hits, through the collision manager.
int OverlayRayCast(const TVector& origin, const TVector& direction, float length, TVector* hit)
{
    if (!gCollisionManager)
        return 0;
    TRay ray{origin, {direction.x, direction.y, direction.z}, length};
    TCollisionResult result{};
    result.mask = 0xFFFFFFFFu;
    if (!gCollisionManager->Raycast(ray, &result))
        return 0;
    *hit = TVector(result.point[0], result.point[1], result.point[2], 1.0f);
    return 1;
}

// Stop signals received so far.
std::atomic<int> sStopSignals{0};

// SIGINT and SIGTERM: the first asks the main loop to end at its next frame, which then shuts down as
// closing the window does; one during that shutdown ends the process at once, as the signal's default
// would. Only async-signal-safe steps here: nothing is drawn or locked on the signal's thread.
void OnStopSignal(int signal)
{
    if (sStopSignals.fetch_add(1) == 0)
    {
        TDxDeviceManager::RequestQuit();
        return;
    }
    ::signal(signal, SIG_DFL);
    raise(signal);
}

// Installed before anything starts the window system, which then leaves its own handlers out. A stop
// signal that the starting process ignores (a background job) stays ignored.
void InstallStopHandlers()
{
    for (int stop : {SIGINT, SIGTERM})
    {
        struct sigaction current;
        if (sigaction(stop, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler = &OnStopSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(stop, &action, nullptr);
    }
}
}  // namespace

// The entry reads none of its arguments: the engine reads the command line.
int WinMain(void* instance, void* previousInstance, char* commandLine, int show)
{
    InstallStopHandlers();
    gOverlayLink.rayCast = &OverlayRayCast;
    // The interface objects take their instance numbers before any repository loads; the game's
    // awards go to the award display.
    __CreateUI()->achievements.Install();
    return __GameMain(&gSingleInstance);
}

int main()
{
    return WinMain(nullptr, nullptr, nullptr, 0);
}
