/*
 * Keeps managers in the ordered lists of a named system and calls them through start-up, frames
 * and shutdown. Update advances the shared rate clocks, has the worker lists run inline or on
 * threads, walks the main update list, applies a requested system switch and starts the next
 * worker pass. That pass overlaps Render and is joined at the start of the next Update. The
 * threads are driven by a shared start event, a shared end event and one completion event each. A
 * system has to be active before the lifecycle calls, which abort otherwise.
 */
#include "engine/system/manager.h"
#include "engine/system/storedwords.h"
#include "engine/system/workerpass.h"

#include <cmath>
#include <cstring>

#include "core/system/core.h"
#include "core/system/log.h"
#include "core/system/namemanager.h"
#include "core/system/timer.h"

namespace
{
// One record of render counters per constructed manager.
TManagerStatistics sStatistics[kManagerMaxManagers];
// Only grows: a destroyed manager does not give its record back, so the limit counts
// constructions, not live managers.
int32_t sStatisticsUsed = 0;

// A class steps by 1 / rate, so class 2 steps by 0.05. Class 0 has no rate and runs once a frame
// with the frame's own dt.
const int32_t kRates[kManagerRateClasses] = {0, 5, 20, 50, 100};
// Upper bound of the calls due in one frame (a pathological time step must not overflow the count).
const float kMaxDueCalls = 1000000.0f;

// Stays 0 until the first _RequireActiveSystem call sets it; times measured before that come out
// as 0.
double sMillisecondsPerCycle = 0.0;

inline uint64_t Ticks()
{
    return TCycleTimer::ReadTimeStamp();
}

inline float Milliseconds(uint64_t start)
{
    return static_cast<float>(static_cast<double>(TCycleTimer::ReadTimeStamp() - start) * sMillisecondsPerCycle);
}

// Number of whole steps in an accumulated time (bounded).
inline int DueSteps(float accumulated, float step)
{
    // An accumulated 0.17 with step 0.05 gives 3.4, so 3 steps. The negated test below also turns
    // a NaN into 0.
    float n = std::floor(accumulated / step);
    if (!(n > 0.0f))
        return 0;
    // The bound is applied while the value is still a float, because converting a float beyond the
    // int range is undefined.
    return n > kMaxDueCalls ? static_cast<int>(kMaxDueCalls) : static_cast<int>(n);
}

// Lower priority numbers are constructed first and objects without one come last, so ordinary
// static objects find this one already constructed.
TManagerManager sManagerManager __attribute__((init_priority(110)));
}  // namespace

// An address constant, so the pointer is valid before any constructor runs.
TManagerManager* gManagerManager = &sManagerManager;

// ---------------------------------------------------------------------------
// TManager

TManager::TManager()
    : name(),
      implementationName(),
      ownAccumulator(0.0f),
      rateClass(2),
      workerNumber(0),
      assignedWorker(0),
      updateFlags(kUpdateSkipZeroStep),
      renderCount(0),
      updateCount(0),
      initializationTime(0.0f),
      renderTime(0.0f),
      lastUpdateTime(0.0f),
      lastWorkerUpdateTime(0.0f),
      totalRenderTime(0.0f),
      totalUpdateTime(0.0f),
      totalWorkerUpdateTime(0.0f),
      stepIndex(0),
      stepCount(0),
      currentValue(0),
      statistics(nullptr)
{
    if (sStatisticsUsed >= kManagerMaxManagers)
        __Abort("TManager::TManager", __FILE__, __LINE__, "count too big");
    statistics = &sStatistics[sStatisticsUsed++];
}

TManager::~TManager() {}

const char* TManager::GetName()
{
    return name.GetString();
}

int TManager::InitializeManager()
{
    // A nonzero result from an override is logged by Initialize, which still goes on with the next
    // manager.
    return 0;
}

void TManager::FinalizeManager() {}

void TManager::BeginManager() {}

void TManager::EndManager() {}

void TManager::RenderManager()
{
    // Reached when a manager in the render list has no override. It takes itself out of the list,
    // so the warning does not repeat every frame; Render notices that the slot has changed.
    LogWarning("TManager::RenderManager", "manager '%s' removed from render queue", name.GetString());
    gManagerManager->RemoveManager(kManagerListRender, this);
}

void TManager::ThreadUpdateManager(float step) {}

void TManager::UpdateManager(float step)
{
    // Same scheme as in RenderManager: the entry is dropped during the walk, and Update checks the
    // slot after each call.
    LogWarning("TManager::UpdateManager", "manager '%s' removed from update queue", name.GetString());
    gManagerManager->RemoveManager(kManagerListUpdate, this);
}

// ---------------------------------------------------------------------------
// TManagerUpdateThread

TManagerUpdateThread::TManagerUpdateThread() : index(-1), lastPassTime(0.0f), list(), owner(nullptr) {}

TManagerUpdateThread::~TManagerUpdateThread()
{
    // OnThread works on this object, so the thread has to end before the object does.
    if (IsRunning())
        TerminateAndWait();
}

int TManagerUpdateThread::OnThread()
{
    TManagerManager* mm = owner;
    TEvent& done = mm->completion[index];
    for (;;)
    {
        // A cycle signals completion twice: here when the worker is ready to start, which
        // _StartWorkers waits for, and again after the pass, which _JoinWorkers waits for.
        done.Set();
        mm->startEvent.Wait();
        // Termination is tested only after the start wait, which is why _StopWorkers sets
        // startEvent to let idle threads leave.
        if (IsTerminated())
            return 0;
        mm->__UpdateWorkerList(this);
        done.Set();
        mm->endEvent.Wait();
    }
}

// ---------------------------------------------------------------------------
// TManagerManager

TManagerManager::TManagerManager()
    : managers(),
      systems(),
      pendingSystem(),
      activeSystem(nullptr),
      lockState(kManagerLocked),
      workersRunning(0),
      workerCount(1),
      workers(),
      completion(),
      workerPhaseTime(0.0f),
      mainListTime(0.0f),
      startEvent(0, 1),
      endEvent(0, 1),
      frameRenderTime(0.0f),
      renderCounters(nullptr),
      lastRenderCounters(nullptr),
      timer(nullptr)
{
    for (int k = 0; k < kManagerRateClasses; ++k)
    {
        clock[k].rate = kRates[k];
        clock[k].step = 0.0f;
        clock[k].accumulator = 0.0f;
        clock[k].count = 0;
    }
    memset(frameTotals, 0, sizeof(frameTotals));
    // One worker slot exists even without threads, because Update then runs workers[0].list
    // inline.
    workers.SetCount(1);
    completion.SetCount(1);
    workers[0].index = 0;
    workers[0].owner = this;
}

TManagerManager::~TManagerManager()
{
    // The threads use the elements of both arrays, so they are stopped before the arrays are
    // emptied.
    _StopWorkers();
    workers.SetCount(0);
    completion.SetCount(0);
}

TTimer* TManagerManager::_GetTimer()
{
    return timer ? timer : gTimer;
}

int TManagerManager::AddManager(const char* text, const char* implementationText, TManager* manager)
{
    manager->name.Set(text);
    manager->implementationName.Set(implementationText);
    if (gNameManager)
    {
        gNameManager->AddStaticName(manager->name);
        gNameManager->AddStaticName(manager->implementationName);
    }
    TMapKey<TName, TManager*> entry{manager->name, manager};
    managers.Insert(entry);
    return 0;
}

TManager* TManagerManager::FindManager(TName managerName)
{
    int i = managers.Find(managerName);
    return i < 0 ? nullptr : managers[i].value;
}

TManagerSystem* TManagerManager::__CreateSystem(TName systemName)
{
    if (systems.IsFull())
    {
        LogError("TManagerManager::__CreateSystem", "too many manager systems (max %d)", kManagerMaxSystems);
        return nullptr;
    }
    TManagerSystem& system = systems.Add();
    // Zeroes the lists too, so each one starts with count 0.
    memset(static_cast<void*>(&system), 0, sizeof(system));
    system.name = systemName;
    system.listCount = kManagerListCount;
    return &system;
}

TManagerSystem* TManagerManager::__FindSystem(TName systemName)
{
    for (int i = 0; i < systems.GetCount(); ++i)
        if (systems[i].name == systemName)
            return &systems[i];
    return nullptr;
}

void TManagerManager::__ActivateSystem(TName systemName)
{
    LogMessage("TManagerManager::__ActivateSystem", "%s", systemName.GetString());
    activeSystem = nullptr;
    activeSystem = __FindSystem(systemName);
    // After an unknown name activeSystem stays null, and the next lifecycle call aborts in
    // _RequireActiveSystem.
    if (!activeSystem)
        LogError("TManagerManager::__ActivateSystem", "'%s' not found", systemName.GetString());
}

void TManagerManager::ActivateSystem(TName systemName)
{
    // Only noted here. Update switches after its main list has been walked, and a second request
    // in the same frame replaces the first.
    pendingSystem = systemName;
}

void TManagerManager::_AddEntry(int list, const char* method, TManager* manager, int value)
{
    if (!activeSystem)
    {
        LogError(method, "active manager system is not set");
        return;
    }
    TManagerList& target = activeSystem->list[list];
    if (target.count >= kManagerMaxListEntries)
    {
        LogError(method, "manager '%s' not added: the list is full (max %d)", manager->name.GetString(),
                 kManagerMaxListEntries);
        return;
    }
    // Duplicates are not checked, so a manager can be listed twice with different values; the
    // value is copied to currentValue before each call.
    target.entry[target.count].manager = manager;
    target.entry[target.count].value = value;
    ++target.count;
}

void TManagerManager::AddInitializeManager(TManager* manager, int value)
{
    _AddEntry(kManagerListInitialize, "TManagerManager::AddInitializeManager", manager, value);
}

void TManagerManager::AddFinalizeManager(TManager* manager, int value)
{
    _AddEntry(kManagerListFinalize, "TManagerManager::AddFinalizeManager", manager, value);
}

void TManagerManager::AddRenderManager(TManager* manager, int value)
{
    _AddEntry(kManagerListRender, "TManagerManager::AddRenderManager", manager, value);
}

void TManagerManager::AddUpdateManager(TManager* manager, int value)
{
    _AddEntry(kManagerListUpdate, "TManagerManager::AddUpdateManager", manager, value);
}

void TManagerManager::InheritRenderManagers(TManagerSystem* system)
{
    if (!activeSystem)
    {
        LogError("TManagerManager::AddRenderManager", "active manager system is not set");
        return;
    }
    // Copied first: the other system may be the active one.
    const TManagerList source = system->list[kManagerListRender];
    for (int i = 0; i < source.count; ++i)
        AddRenderManager(source.entry[i].manager, source.entry[i].value);
}

void TManagerManager::RemoveManager(int list, TManager* manager)
{
    if (!activeSystem)
        return;
    TManagerList& target = activeSystem->list[list];
    for (int i = 0; i < target.count; ++i)
        if (target.entry[i].manager == manager)
        {
            // Closing the gap keeps the order and puts the next manager in slot i, which the loops
            // in Update and Render rely on. Only the first matching entry goes.
            for (int j = i; j + 1 < target.count; ++j)
                target.entry[j] = target.entry[j + 1];
            --target.count;
            return;
        }
}

// ---------------------------------------------------------------------------
// Lifecycle

void TManagerManager::_RequireActiveSystem(const char* method, int line)
{
    if (!activeSystem)
        __Abort(method, __FILE__, line, "active system not set");
    if (sMillisecondsPerCycle == 0.0)
        sMillisecondsPerCycle = 1.0 / TCycleTimer::GetCyclesPerMillisecond();
}

template <class F>
void TManagerManager::_CallList(int list, int phase, F call)
{
    // The count is read again on each turn, so a manager appended to this list during the walk is
    // still called.
    TManagerList& entries = activeSystem->list[list];
    for (int i = 0; i < entries.count; ++i)
    {
        if (phase)
            __TrackStep(phase, i);
        TManager* manager = entries.entry[i].manager;
        manager->currentValue = entries.entry[i].value;
        call(manager);
    }
}

void TManagerManager::Initialize()
{
    _RequireActiveSystem("TManagerManager::Initialize", __LINE__);
    lockState = kManagerInitializing;
    _CallList(kManagerListInitialize, kTrackInitialize, [](TManager* manager) {
        uint64_t start = Ticks();
        int result = manager->InitializeManager();
        manager->initializationTime = Milliseconds(start);
        if (result != 0)
            LogError("TManagerManager::Initialize", "manager '%s' initialization error %d", manager->name.GetString(),
                     result);
    });
    lockState = kManagerInitialized;
}

void TManagerManager::Begin()
{
    _RequireActiveSystem("TManagerManager::Begin", __LINE__);
    // Begin follows the order of the initialize list, while End and Finalize follow the finalize
    // list.
    _CallList(kManagerListInitialize, kTrackBegin, [](TManager* manager) { manager->BeginManager(); });
}

void TManagerManager::End()
{
    _RequireActiveSystem("TManagerManager::End", __LINE__);
    _CallList(kManagerListFinalize, 0, [](TManager* manager) { manager->EndManager(); });
}

void TManagerManager::Finalize()
{
    _RequireActiveSystem("TManagerManager::Finalize", __LINE__);
    // Workers call into managers, so they stop before any manager is finalized. workerCount is
    // kept, which lets a later Update start the threads again.
    if (workerCount > 1)
        _StopWorkers();
    _CallList(kManagerListFinalize, kTrackFinalize, [](TManager* manager) { manager->FinalizeManager(); });
    if (gCluster)
        gCluster->FreeArrays();
    lockState = kManagerLocked;
}

void TManagerManager::_WaitForWorkers()
{
    const int m = workers.GetCount();
    // Large enough because __SetProcessorCount limits the number of workers to kManagerMaxWorkers.
    TEvent* events[kManagerMaxWorkers];
    for (int i = 0; i < m; ++i)
        events[i] = &completion[i];
    __WaitForObjects(m, events, 0.0f);
}

namespace
{
TWorkerPassMethods* sWorkerPassMethods[kWorkerPassMaxMethods];
int sWorkerPassMethodCount = 0;
}  // namespace

void __AddWorkerPassMethod(TWorkerPassMethods* method)
{
    // Adding the same method again changes nothing, so it is notified once per pass.
    for (int i = 0; i < sWorkerPassMethodCount; ++i)
        if (sWorkerPassMethods[i] == method)
            return;
    if (sWorkerPassMethodCount >= kWorkerPassMaxMethods)
        __Abort("__AddWorkerPassMethod", __FILE__, __LINE__, "count too big");
    sWorkerPassMethods[sWorkerPassMethodCount++] = method;
}

void __NotifyWorkerPassStart()
{
    for (int i = 0; i < sWorkerPassMethodCount; ++i)
        sWorkerPassMethods[i]->OnWorkerPassStart();
}

void TManagerManager::_StartWorkers()
{
    // Called before startEvent is set, so the notified methods finish before any worker begins its
    // list.
    __NotifyWorkerPassStart();
    // Threads stopped by Finalize are started again when the frame loop goes on.
    for (int i = 0; i < workers.GetCount(); ++i)
        if (!workers[i].IsRunning())
        {
            workers[i].Start(5, 1024);
            // Worker i is bound to processor i: worker 2 gets mask 4.
            workers[i].SetAffinityMask(1u << i);
        }
    // Waits for the ready signal that each thread gives at the top of its loop.
    _WaitForWorkers();
    workersRunning = 1;
    // The end gate has to close before the start gate opens. Otherwise a quick worker could pass
    // the wait after its list, find startEvent still set and run the list a second time.
    endEvent.Reset();
    startEvent.Set();
}

void TManagerManager::_JoinWorkers()
{
    _WaitForWorkers();
    workersRunning = 0;
    // The reverse order of _StartWorkers for the same reason: with startEvent still set, a worker
    // released by endEvent would begin another pass at once.
    startEvent.Reset();
    endEvent.Set();
}

void TManagerManager::_StopWorkers()
{
    // A pass started after the last update is finished first.
    if (workersRunning)
        _JoinWorkers();
    const int m = workers.GetCount();
    int started = 0;
    for (int i = 0; i < m; ++i)
        if (workers[i].IsRunning())
        {
            // First every thread is marked, then all are woken together, and only then is each one
            // waited for.
            workers[i].Terminate();
            ++started;
        }
    if (started)
    {
        // Both gates open, so a thread leaves whether it waits for a start or at the end of a
        // pass.
        startEvent.Set();
        endEvent.Set();
        for (int i = 0; i < m; ++i)
            if (workers[i].IsRunning())
                workers[i].TerminateAndWait();
    }
    startEvent.Reset();
    endEvent.Reset();
    workersRunning = 0;
}

void TManagerManager::__SetProcessorCount(int n)
{
    _RequireActiveSystem("TManagerManager::__SetProcessorCount", __LINE__);
    // Counts 0 and 1 both mean no threads: one worker slot is kept and its list runs on the main
    // thread.
    if (n < 0)
        n = 0;
    if (n > kManagerMaxWorkers)
    {
        LogWarning("TManagerManager::__SetProcessorCount", "%d worker threads asked, %d used", n, kManagerMaxWorkers);
        n = kManagerMaxWorkers;
    }
    // The lists are rebuilt also when the count stays the same (setting the same value again takes the
    // update list as it is now); only the threads are kept then. A pass still running is finished first.
    if (workersRunning)
        _JoinWorkers();
    if (n != workerCount)
    {
        _StopWorkers();
        workerCount = n;
        workers.SetCount(0);
        completion.SetCount(0);
        const int created = n > 1 ? n : 1;
        workers.SetCount(created);
        completion.SetCount(created);
    }
    const int m = workers.GetCount();
    for (int i = 0; i < m; ++i)
    {
        workers[i].index = i;
        workers[i].owner = this;
        workers[i].list.Clear();
    }

    // The worker lists are copies of the active update list as it is now. Managers added or
    // removed later do not change them until this method runs again.
    TManagerList& list = activeSystem->list[kManagerListUpdate];
    for (int i = 0; i < list.count; ++i)
    {
        TManager* manager = list.entry[i].manager;
        int w = manager->workerNumber;
        // Worker number 0 means the manager is updated by the main list alone.
        if (w == 0)
            continue;
        // Numbers wrap around the workers: with m = 3, worker number 4 gives k = 0. The remainder
        // of a negative number is negative in C++, so -1 gives -2, which the correction turns into
        // 1.
        int k = (w - 1) % m;
        if (k < 0)
            k += m;
        manager->assignedWorker = k;
        workers[k].list.Add(list.entry[i]);
    }

    if (n > 1)
        for (int k = 0; k < m; ++k)
        {
            workers[k].SetName("UpdateWorker");
            // A new thread only reports that it is ready and waits; its first pass comes with the
            // next Update.
            if (!workers[k].IsRunning())
                workers[k].Start(5, 1024);
            workers[k].SetAffinityMask(1u << k);
        }
}

int TManagerManager::_DueCalls(TManager* manager, float advance, float* step)
{
    // Gives the number of calls due and writes the step only when that number is not 0. A class
    // out of range falls back to 2, the constructor's default.
    int k = manager->rateClass;
    if (k < 0 || k >= kManagerRateClasses)
        k = 2;
    int n = clock[k].count;
    float s = clock[k].step;
    const uint32_t flags = manager->updateFlags;
    if (flags & kUpdateOwnAccumulator)
    {
        TTimer* frameTimer = _GetTimer();
        const float scale = frameTimer ? frameTimer->GetTimeFactor() : 1.0f;
        // Every-frame managers step by the frame's scaled time.
        s = clock[k].rate > 0 ? scale / static_cast<float>(clock[k].rate) : clock[0].step * scale;
        // With rate 20 and time factor 0.5 the step is 0.025: an accumulated 0.06 gives 2 calls
        // and leaves 0.01 for later frames.
        manager->ownAccumulator += advance;
        n = s > 0.0f ? DueSteps(manager->ownAccumulator, s) : 0;
        manager->ownAccumulator -= static_cast<float>(n) * s;
        // The forced call comes after the subtraction, so it takes no time from the accumulator.
        if (n == 0 && !(flags & kUpdateSkipZeroStep))
            n = 1;
    }
    if (n == 0)
        return 0;
    if (flags & kUpdateOncePerFrame)
    {
        // With 3 steps of 0.05 due, the single call gets 0.15 with kUpdateWholeTime and 0.05
        // without it.
        if (flags & kUpdateWholeTime)
            s = static_cast<float>(n) * s;
        n = 1;
    }
    *step = s;
    return n;
}

void TManagerManager::__UpdateWorkerList(TManagerUpdateThread* worker)
{
    // Runs on a worker thread, or on the main thread when there are no threads. A manager with
    // nothing due keeps the times of its last pass.
    uint64_t passStart = Ticks();
    TTimer* frameTimer = _GetTimer();
    const float frameTime = frameTimer ? frameTimer->GetFrameTime() : 0.0f;
    const int count = worker->list.GetCount();
    for (int e = 0; e < count; ++e)
    {
        TManager* manager = worker->list[e].manager;
        manager->currentValue = worker->list[e].value;
        float s = 0.0f;
        const int n = _DueCalls(manager, frameTime, &s);
        if (n == 0)
            continue;
        uint64_t start = Ticks();
        for (int j = 0; j < n; ++j)
        {
            // Lets the manager tell which step of the frame it is in, for example 0, 1 and 2 of 3.
            manager->stepIndex = j;
            manager->stepCount = n;
            manager->ThreadUpdateManager(s);
        }
        float elapsed = Milliseconds(start);
        manager->lastWorkerUpdateTime = elapsed;
        manager->totalWorkerUpdateTime += elapsed;
    }
    worker->lastPassTime = Milliseconds(passStart);
}

void TManagerManager::Update(float dt)
{
    _RequireActiveSystem("TManagerManager::Update", __LINE__);

    // The pass started after the last update is joined before the clocks it reads change.
    uint64_t phaseStart = Ticks();
    __TrackStep(kTrackWorker, 0);
    // Remembers that a background pass has just been completed, so that the worker phase below
    // does not run the lists again.
    bool joined = false;
    if (workerCount > 1 && workersRunning)
    {
        _JoinWorkers();
        joined = true;
    }

    // 1-2. Rate clocks.
    workerPhaseTime = 0.0f;
    mainListTime = 0.0f;
    clock[0].count = 1;
    clock[0].step = dt;
    for (int k = 1; k < kManagerRateClasses; ++k)
    {
        TManagerRateClock& c = clock[k];
        // With no time passing, each class still gets one call of step 0 and its accumulator is
        // left alone. Managers without kUpdateSkipZeroStep thus keep being called by the main
        // list.
        if (dt == 0.0f)
        {
            c.count = 1;
            c.step = 0.0f;
            continue;
        }
        c.step = 1.0f / static_cast<float>(c.rate);
        // With step 0.05 and dt 0.03, the first frame has 0.03 and no call; the second has 0.06,
        // makes one call and carries 0.01 over.
        c.accumulator += dt;
        c.count = 0;
        if (c.accumulator >= c.step)
        {
            c.count = DueSteps(c.accumulator, c.step);
            c.accumulator -= static_cast<float>(c.count) * c.step;
        }
    }

    // 3. Worker phase: workers not started since the last update run their pass now; with one worker
    // or none the list runs inline.
    if (workerCount > 1)
    {
        if (!joined)
        {
            // No pass is pending, as in the first frame with threads, so one is started and waited
            // for before the main list runs.
            _StartWorkers();
            _JoinWorkers();
        }
    }
    else
    {
        __NotifyWorkerPassStart();
        __UpdateWorkerList(&workers[0]);
    }
    // Measured from before the join, so it includes the time the main thread waits for the
    // workers.
    workerPhaseTime = Milliseconds(phaseStart);

    // 4. Main list.
    uint64_t listStart = Ticks();
    TManagerList& list = activeSystem->list[kManagerListUpdate];
    // The index moves on only when the entry is still in place; after a removal, slot i already
    // holds the next manager.
    for (int i = 0; i < list.count;)
    {
        __TrackStep(kTrackUpdate, i);
        TManager* manager = list.entry[i].manager;
        manager->currentValue = list.entry[i].value;
        float s = 0.0f;
        int n = _DueCalls(manager, dt, &s);
        if (n == 0 || (s == 0.0f && (manager->updateFlags & kUpdateSkipZeroStep)))
        {
            ++i;
            continue;
        }
        // Managers with a worker number take their repeated steps in ThreadUpdateManager; the main
        // thread calls them once, with the length of a single step.
        if (manager->workerNumber != 0)
            n = 1;

        uint64_t start = Ticks();
        bool removed = false;
        int calls = 0;
        while (calls < n && !removed)
        {
            manager->UpdateManager(s);
            ++calls;
            // The count test covers the last entry: removing it shifts nothing, so the old pointer
            // is still in slot i and only the count shows the removal.
            removed = i >= list.count || list.entry[i].manager != manager;
        }
        // The manager is still written to after it has left the list, so UpdateManager must not
        // destroy its own object.
        manager->updateCount += calls;
        float elapsed = Milliseconds(start);
        manager->lastUpdateTime = elapsed;
        manager->totalUpdateTime += elapsed;
        if (!removed)
            ++i;
    }
    mainListTime = Milliseconds(listStart);

    // 5. System switch asked for during the frame.
    if (pendingSystem)
    {
        // The switch waits until here because the walk above holds a reference to the active
        // system's list.
        TName next = pendingSystem;
        pendingSystem.Reset();
        __ActivateSystem(next);
    }

    // 6. The workers run while the main thread renders.
    if (workerCount > 1 && !workersRunning)
        _StartWorkers();
}

void TManagerManager::Render()
{
    _RequireActiveSystem("TManagerManager::Render", __LINE__);
    TManagerList& list = activeSystem->list[kManagerListRender];
    // Zeroing has a loop of its own because the render loop adds up: a manager listed twice ends
    // with the sum of both calls.
    for (int i = 0; i < list.count; ++i)
    {
        TManager* manager = list.entry[i].manager;
        manager->renderTime = 0.0f;
        memset(manager->statistics, 0, sizeof(TManagerStatistics));
    }
    memset(frameTotals, 0, sizeof(frameTotals));
    frameRenderTime = 0.0f;
    for (int i = 0; i < list.count;)
    {
        __TrackStep(kTrackRender, i);
        // Cleared before each manager, so what the counters hold after the call belongs to that
        // manager alone.
        if (renderCounters)
            memset(renderCounters, 0, sizeof(int32_t) * kManagerRenderCounters);
        TManager* manager = list.entry[i].manager;
        manager->currentValue = list.entry[i].value;
        uint64_t start = Ticks();
        manager->RenderManager();
        float elapsed = Milliseconds(start);
        if (renderCounters)
            for (int c = 0; c < kManagerRenderCounters; ++c)
            {
                manager->statistics->counter[c] += renderCounters[c];
                frameTotals[c] += renderCounters[c];
            }
        manager->renderCount += 1;
        manager->renderTime += elapsed;
        manager->totalRenderTime += elapsed;
        frameRenderTime += elapsed;
        // The same slot test as in Update: a manager that removed itself leaves the next one at
        // index i.
        if (i < list.count && list.entry[i].manager == manager)
            ++i;
    }
    // At this point the counters hold only the last manager's share; they are replaced by the
    // frame totals for whoever reads them after Render.
    if (renderCounters)
        memcpy(renderCounters, frameTotals, sizeof(frameTotals));
    if (lastRenderCounters)
        memcpy(lastRenderCounters, frameTotals, sizeof(frameTotals));
}
