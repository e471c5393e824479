#pragma once
// Managers: the singletons of every engine and game service, their named systems, and the
// scheduler that initialises, updates (at fixed rates, also on "UpdateWorker" threads) and renders them.

#include <cstdint>

#include "core/cluster/cluster.h"
#include "core/system/fatal.h"
#include "core/system/name.h"
#include "core/system/sync.h"
#include "core/system/templates/darray.h"
#include "core/system/templates/sarray.h"
#include "core/system/templates/sset.h"
#include "core/system/thread.h"

class TTimer;
class TManagerManager;

enum
{
    kManagerMaxManagers = 128,
    kManagerMaxSystems = 4,
    kManagerMaxListEntries = 128,
    kManagerMaxWorkers = 8,
    kManagerRenderCounters = 12,
    kManagerRateClasses = 5,
};

// Update flags of a manager.
enum : uint32_t
{
    kUpdateSkipZeroStep = 1,     // skip a call whose step is 0 (with 8: a frame with no due step)
    kUpdateOncePerFrame = 2,     // at most one call per frame
    kUpdateWholeTime = 4,        // with 2: that call receives every due step's time
    kUpdateOwnAccumulator = 8,   // the manager keeps its own accumulator
};

// The four lists of a manager system, in their order.
enum
{
    kManagerListInitialize = 0,
    kManagerListFinalize = 1,
    kManagerListRender = 2,
    kManagerListUpdate = 3,
    kManagerListCount = 4,
};

// Lock state of the registry.
enum
{
    kManagerInitializing = 0,
    kManagerInitialized = 1,
    kManagerLocked = 2,
};

// Crash-track phases written by the scheduler.
enum
{
    kTrackInitialize = 1,
    kTrackBegin = 2,
    kTrackFinalize = 3,
    kTrackUpdate = 4,
    kTrackWorker = 5,
    kTrackRender = 6,
};

// The frame's render counters of one manager.
struct TManagerStatistics
{
    int32_t counter[kManagerRenderCounters];
};

class TManager : public TClusterManager
{
public:
    TManager();
    ~TManager() override;

    // The registered name's text (empty when unknown).
    const char* GetName() override;

    // 0 success, any other value an error code.
    virtual int InitializeManager();
    virtual void FinalizeManager();
    // Managers register their method interfaces with the services here.
    virtual void BeginManager();
    virtual void EndManager();
    // Base: warns and removes the manager from the active system's render list.
    virtual void RenderManager();
    // The part of the update that runs on a worker thread. Base: nothing.
    virtual void ThreadUpdateManager(float step);
    // Base: warns and removes the manager from the active system's update list.
    virtual void UpdateManager(float step);

public:
    TName name;
    TName implementationName;
    float ownAccumulator;
    int32_t rateClass;
    int32_t workerNumber;
    int32_t assignedWorker;
    uint32_t updateFlags;
    int32_t renderCount;
    int32_t updateCount;
    float initializationTime;
    float renderTime;
    float lastUpdateTime;
    float lastWorkerUpdateTime;
    float totalRenderTime;
    float totalUpdateTime;
    float totalWorkerUpdateTime;
    int32_t stepIndex;
    int32_t stepCount;
    int32_t currentValue;
    TManagerStatistics* statistics;
};

// One (manager, value) entry of a list.
struct TManagerEntry
{
    TManager* manager;
    int32_t value;
};
static_assert(sizeof(TManagerEntry) == 8);

struct TManagerList
{
    int32_t count;
    TManagerEntry entry[kManagerMaxListEntries];
};

struct TManagerSystem
{
    TName name;
    int32_t listCount;
    TManagerList list[kManagerListCount];
};

class TManagerUpdateThread : public TThread
{
public:
    TManagerUpdateThread();
    ~TManagerUpdateThread() override;

    int OnThread() override;

public:
    int32_t index;
    float lastPassTime;
    DArray<TManagerEntry, 0> list;
    TManagerManager* owner;
};

// Rate clock of one class: 0 every frame, then 5, 20, 50 and 100 fixed steps per second.
struct TManagerRateClock
{
    int32_t rate;
    float step;
    float accumulator;
    int32_t count;
};

class TManagerManager
{
public:
    TManagerManager();
    ~TManagerManager();
    TManagerManager(const TManagerManager&) = delete;
    TManagerManager& operator=(const TManagerManager&) = delete;

    // Registration (static initialisers): stores the manager in its global slot, names it and enters it by name.
    int AddManager(const char* name, const char* implementationName, TManager* manager);
    template <class T>
    int AddManager(const char* name, const char* implementationName, T** slot, T* manager)
    {
        *slot = manager;
        return AddManager(name, implementationName, static_cast<TManager*>(manager));
    }
    TManager* FindManager(TName name);
    int GetManagerCount() const { return managers.GetCount(); }
    TManager* GetManager(int index) { return managers[index].value; }

    // Systems and lists.
    TManagerSystem* __CreateSystem(TName name);
    TManagerSystem* __FindSystem(TName name);
    void __ActivateSystem(TName name);
    void ActivateSystem(TName name);
    TManagerSystem* GetActiveSystem() { return activeSystem; }
    void AddInitializeManager(TManager* manager, int value);
    void AddFinalizeManager(TManager* manager, int value);
    void AddRenderManager(TManager* manager, int value);
    void AddUpdateManager(TManager* manager, int value);
    // Appends the render list of another system to the active system's.
    void InheritRenderManagers(TManagerSystem* system);
    // Removes the manager's first entry from a list of the active system (later entries move up).
    void RemoveManager(int list, TManager* manager);

    // Lifecycle.
    void Initialize();
    void Begin();
    void End();
    void Finalize();
    void Update(float step);
    void Render();
    void __SetProcessorCount(int n);
    // Runs one worker's list (on its thread, or inline).
    void __UpdateWorkerList(TManagerUpdateThread* worker);

    int GetLockState() const { return lockState; }
    // True while services must refuse registration (before Initialize and after Finalize).
    bool IsLocked() const { return lockState == kManagerLocked; }
    int GetWorkerCount() const { return workerCount; }
    TManagerUpdateThread* GetWorker(int index) { return &workers[index]; }

    // The render scene manager's twelve counters of the current frame and of the last frame
    // (null until that manager installs them).
    void SetRenderCounters(int32_t* current, int32_t* last)
    {
        renderCounters = current;
        lastRenderCounters = last;
    }
    // The frame clock read by managers with their own accumulator (the core timer when null).
    void SetTimer(TTimer* t) { timer = t; }

public:
    SSet<TMapKey<TName, TManager*>, kManagerMaxManagers, TName, 0> managers;
    SArray<TManagerSystem, kManagerMaxSystems, 0> systems;
    TName pendingSystem;
    TManagerSystem* activeSystem;
    int32_t lockState;
    int32_t workersRunning;
    int32_t workerCount;
    TManagerRateClock clock[kManagerRateClasses];
    SArray<TManagerUpdateThread, kManagerMaxWorkers, 1> workers;
    SArray<TEvent, kManagerMaxWorkers, 1> completion;
    float workerPhaseTime;
    float mainListTime;
    TEvent startEvent;
    TEvent endEvent;
    float frameRenderTime;
    int32_t frameTotals[kManagerRenderCounters];
    int32_t* renderCounters;
    int32_t* lastRenderCounters;
    TTimer* timer;

private:
    void _AddEntry(int list, const char* method, TManager* manager, int value);
    // The fatal error "active system not set" of the named operation when no system is active.
    void _RequireActiveSystem(const char* method, int line);
    // Calls one operation of every manager of a list of the active system (crash track phase, when
    // not 0, and the entry's value set first).
    template <class F>
    void _CallList(int list, int phase, F call);
    // Calls due this frame for a manager (0: none) and their step; advance is what its own
    // accumulator gains (update flag 8).
    int _DueCalls(TManager* manager, float advance, float* step);
    void _WaitForWorkers();
    void _StartWorkers();
    void _JoinWorkers();
    void _StopWorkers();
    TTimer* _GetTimer();
};

// The registry (the static object; tests may point it at an instance of their own).
extern TManagerManager* gManagerManager;

// Listener list of a service: registration order, removal moves the last listener into the freed place,
// and both operations are refused while the manager registry is locked.
template <class T, int N>
class TMethodList
{
public:
    TMethodList() : count(0) {}

    // 0 when appended, 1 when already listed.
    int Add(T* method, const char* caller, const char* file, int line)
    {
        _CheckLock(caller, file, line);
        for (int i = 0; i < count; ++i)
            if (items[i] == method)
                return 1;
        if (count >= N)
            __Abort(caller, file, line, "count too big");
        items[count++] = method;
        return 0;
    }
    // The index where the listener was found, or the count when it was not listed.
    int Remove(T* method, const char* caller, const char* file, int line)
    {
        _CheckLock(caller, file, line);
        for (int i = 0; i < count; ++i)
            if (items[i] == method)
            {
                items[i] = items[--count];
                return i;
            }
        return count;
    }
    int GetCount() const { return count; }
    T* operator[](int index) const { return items[index]; }

    int32_t count;
    T* items[N];

private:
    static void _CheckLock(const char* caller, const char* file, int line)
    {
        if (gManagerManager && gManagerManager->IsLocked())
            __Abort(caller, file, line, "manager system 'initialize' is locked");
    }
};
