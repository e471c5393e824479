// Furrowdale 2013: the program entry (WinMain), shared by the game program and the programs that
// measure it.

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <thread>

#include "core/system/sync.h"
#include "directx/render/dxdevice.h"
#include "farm/gamelogic/application.h"
#include "farm/gamelogic/ui/ui.h"
#include "farm/furrowdale/compose.h"
#include "farm/furrowdale/entry.h"

namespace
{
// One game per user at a time: the lock is taken by static initialisation and held until exit.
TMutex gSingleInstance("Global\\Quellmark.Furrowdale 2013");

// Stop signals received so far.
std::atomic<int> sStopSignals{0};

// SIGINT and SIGTERM: the first asks the main loop to end at its next frame, which then shuts down as
// closing the window does; one during that shutdown ends the process at once, as the signal's default
// would. The signals are blocked in every thread and taken by a thread of their own with sigwait, so no
// handler ever interrupts the game's threads: under an emulated 32-bit processor a handler's return can
// leave the interrupted thread with another thread's thread-local storage.
void WaitForStopSignals(sigset_t signals)
{
    for (;;)
    {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0)
            continue;
        if (sStopSignals.fetch_add(1) == 0)
        {
            TDxDeviceManager::RequestQuit();
            continue;
        }
        ::signal(signal, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, signal);
        pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        raise(signal);
    }
}

// Called first, before any thread starts (threads inherit the blocked set). A stop signal that the
// starting process ignores (a background job) stays ignored.
void InstallStopHandlers()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (int stop : {SIGINT, SIGTERM})
    {
        struct sigaction current;
        if (sigaction(stop, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;
        sigaddset(&signals, stop);
    }
    if (sigismember(&signals, SIGINT) != 1 && sigismember(&signals, SIGTERM) != 1)
        return;
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread(WaitForStopSignals, signals).detach();
}
}  // namespace

// The entry reads none of its arguments: the engine reads the command line.
int WinMain(void* instance, void* previousInstance, char* commandLine, int show)
{
    InstallStopHandlers();
    ComposeGame();
    return __GameMain(&gSingleInstance);
}
