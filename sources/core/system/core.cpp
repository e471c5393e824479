/*
 * Creates the core services behind the global pointers and frees them again, and keeps the
 * application name, the user directory and the main thread id. The constructor of gCoreStart calls
 * __CoreInitialize ahead of ordinary static initialisers; TCoreNames follows among those and
 * resets the names. gCoreStarted turns a repeated start into a no-op until __CoreFinalize clears
 * it.
 */
#include "core/system/core.h"

#include <pthread.h>

#include "core/cluster/cluster.h"
#include "core/stream/stream.h"
#include "core/system/fatal.h"
#include "core/system/log.h"
#include "core/system/memory.h"
#include "core/system/namemanager.h"
#include "core/system/plugin.h"
#include "core/system/timer.h"

// Null is a constant initialiser, set before any constructor runs, so the pointers that gCoreStart
// fills in early are not overwritten by later static initialisation.
TTimer* gTimer = nullptr;
TCluster* gCluster = nullptr;
TPluginManager* gPluginManager = nullptr;
TFileStreamManager* gFileStreamManager = nullptr;

namespace
{
int gCoreStarted = 0;
TName gApplicationName;
TName gApplicationVariant;
TName gUserDirectory;
char gUserDirectoryText[1024];

// Keeps at most 1023 characters plus the terminator; a null text gives an empty string.
void KeepUserDirectoryText(const char* text)
{
    size_t n = 0;
    for (; text && text[n] && n < sizeof(gUserDirectoryText) - 1; ++n)
        gUserDirectoryText[n] = text[n];
    gUserDirectoryText[n] = 0;
}
pthread_t gMainThread;

// Core start runs before every ordinary static initialiser of the program.
struct TCoreStart
{
    int result;
    TCoreStart() : result(__CoreInitialize()) {}
};
// Priorities up to 100 are reserved for the implementation, which makes 101 the earliest one open
// to a program.
__attribute__((init_priority(101))) TCoreStart gCoreStart;

// Ordinary static initialisers of this module.
struct TCoreNames
{
    TCoreNames()
    {
        gApplicationName.Reset();
        gApplicationVariant.Reset();
        gUserDirectory.Reset();
        TName name("NameManager");
        (void)name;
        gMainThread = pthread_self();
    }
};
// Must stay below the three names: objects in one file are constructed in order of definition, and
// this constructor uses them.
TCoreNames gCoreNames;
}  // namespace

int __CoreInitialize()
{
    if (gCoreStarted)
        return 0;
    gMainThread = pthread_self();
    gTimer = New<TTimer>();
    gCluster = New<TCluster>();
    gNameManager = New<TNameManager>();
    gPluginManager = New<TPluginManager>();
    gFileStreamManager = New<TFileStreamManager>();
    if (gFileStreamManager)
    {
        gFileStreamManager->locked = 1;
        gFileStreamManager->root.Reset();
    }
    gLog = New<TLog>("system.log", "System", "Main system log", 0x51);
    __InstallCrashHandler();
    gCoreStarted = 1;
    return 0;
}

int __CoreFinalize()
{
    // Comes before the started test, so it also runs when the core is not up; the null test covers
    // a repeated stop.
    if (gCluster)
        gCluster->FreeArrays();
    if (!gCoreStarted)
        return 0;
    Delete(gTimer);
    gTimer = nullptr;
    Delete(gCluster);
    gCluster = nullptr;
    Delete(gNameManager);
    gNameManager = nullptr;
    Delete(gPluginManager);
    gPluginManager = nullptr;
    Delete(gFileStreamManager);
    gFileStreamManager = nullptr;
    gCoreStarted = 0;
    return 0;
}

int __IsCoreStarted()
{
    return gCoreStarted;
}

void __SetApplicationName(TName name, TName variant)
{
    gApplicationName = name;
    gApplicationVariant = variant;
}

void __SetApplicationName(const char* name, const char* variant)
{
    __SetApplicationName(TName(name ? name : ""), TName(variant ? variant : ""));
}

TName __GetApplicationName()
{
    return gApplicationName;
}

TName __GetApplicationVariant()
{
    return gApplicationVariant;
}

void __SetUserDirectory(TName directory)
{
    gUserDirectory = directory;
    KeepUserDirectoryText(directory.GetString());
}

void __SetUserDirectory(const char* directory)
{
    gUserDirectory = TName(directory ? directory : "");
    KeepUserDirectoryText(directory);
}

const char* __GetUserDirectoryText()
{
    return gUserDirectoryText;
}

TName __GetUserDirectory()
{
    return gUserDirectory;
}

uint64_t __GetMainThreadId()
{
    return static_cast<uint64_t>(gMainThread);
}

int __IsMainThread()
{
    return pthread_equal(pthread_self(), gMainThread) ? 1 : 0;
}
