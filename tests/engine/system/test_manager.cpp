/*
 * Drives the manager registry through frames, lifecycle calls, worker threads and script commands,
 * and checks what the recording managers and the captured logs have seen. A case takes managers
 * with Use(), sets their rate class, flags or worker number, adds them to lists of the active
 * system, and then calls Update, Render or the lifecycle methods. Settings that decide how workers
 * share the managers must be in place before __SetProcessorCount, which reads the update list of
 * the active system. Steps are compared with a tolerance, because the accumulators add up floats.
 */
#include <cstring>

#include "command_fixture.h"
#include "manager_fixture.h"

pthread_t TRecordingManager::mainThread;

// The function-local static is built on the first call and lives until the program ends, so every
// caller gets the same eight objects and a manager keeps its address between tests. The index is
// not checked here and has to be 0 to 7.
TRecordingManager& RecordingManager(int index)
{
    static TRecordingManager pool[8];
    return pool[index];
}

// ---------------------------------------------------------------------------
// Rate classes

TEST_F(ManagerTest, ClassOneCarriesTheRemainderToTheNextFrame)
{
    TRecordingManager& m = Use(0);
    m.rateClass = 1;
    registry->AddUpdateManager(&m, 0);

    // Class 1 has a step of 0.2 s. The first frame leaves 0.12 s waiting and makes no call; the
    // second brings the sum to 0.22 s, which pays for one step and leaves 0.02 s. Dropping the
    // remainder would make the class run slower than its rate.
    registry->Update(0.12f);
    EXPECT_TRUE(m.updates.empty());
    EXPECT_NEAR(registry->clock[1].accumulator, 0.12f, 1e-6f);

    registry->Update(0.1f);
    ASSERT_EQ(m.updates.size(), 1u);
    EXPECT_NEAR(m.updates[0], 0.2f, 1e-6f);
    EXPECT_NEAR(registry->clock[1].accumulator, 0.02f, 1e-5f);
    EXPECT_EQ(m.updateCount, 1);
}

TEST_F(ManagerTest, SixtyFramesPerSecond)
{
    TRecordingManager& fixed = Use(0);
    TRecordingManager& every = Use(1);
    fixed.rateClass = 2;
    every.rateClass = 0;
    registry->AddUpdateManager(&fixed, 0);
    registry->AddUpdateManager(&every, 0);
    const float dt = 1.0f / 60.0f;
    for (int frame = 0; frame < 600; ++frame)
    {
        size_t before = fixed.updates.size();
        registry->Update(dt);
        // A frame of 1/60 s is shorter than the 0.05 s step, so two steps can't fall due in the
        // same frame.
        EXPECT_LE(fixed.updates.size() - before, 1u);
    }
    // 600 frames are 10 s, which holds 200 steps of 0.05 s. The margin of one covers float
    // rounding, which can push the last step past the final frame.
    EXPECT_NEAR(static_cast<double>(fixed.updates.size()), 200.0, 1.0);
    for (float s : fixed.updates)
        EXPECT_NEAR(s, 0.05f, 1e-6f);
    ASSERT_EQ(every.updates.size(), 600u);
    EXPECT_FLOAT_EQ(every.updates[0], dt);
}

// Three managers of the same class see the same 0.055 s frame and differ only in their flags. With
// both flags the five steps are merged into one call of 0.05 s; with the once-per-frame flag alone
// there is one call of a single 0.01 s step; with neither flag each step is its own call.
TEST_F(ManagerTest, OneCallForAllDueStepsWithFlagsTwoAndFour)
{
    TRecordingManager& whole = Use(0);
    TRecordingManager& once = Use(1);
    TRecordingManager& plain = Use(2);
    whole.rateClass = once.rateClass = plain.rateClass = 4;
    whole.updateFlags = kUpdateSkipZeroStep | kUpdateOncePerFrame | kUpdateWholeTime;
    once.updateFlags = kUpdateSkipZeroStep | kUpdateOncePerFrame;
    registry->AddUpdateManager(&whole, 0);
    registry->AddUpdateManager(&once, 0);
    registry->AddUpdateManager(&plain, 0);

    registry->Update(0.055f);  // five steps of 0.01 s are due
    ASSERT_EQ(whole.updates.size(), 1u);
    EXPECT_NEAR(whole.updates[0], 0.05f, 1e-6f);
    ASSERT_EQ(once.updates.size(), 1u);
    EXPECT_NEAR(once.updates[0], 0.01f, 1e-6f);
    EXPECT_EQ(plain.updates.size(), 5u);
}

// A frame of no length still reaches managers that don't ask to skip zero steps, with a step of
// exactly 0, in a fixed-rate class as well as in class 0. Such a manager must therefore cope with
// a step of 0, for example when it divides by it.
TEST_F(ManagerTest, ZeroStepCallsOnlyManagersWithoutFlagOne)
{
    TRecordingManager& noFlag = Use(0);
    TRecordingManager& flagged = Use(1);
    TRecordingManager& everyFrame = Use(2);
    noFlag.updateFlags = 0;
    everyFrame.updateFlags = 0;
    everyFrame.rateClass = 0;
    registry->AddUpdateManager(&noFlag, 0);
    registry->AddUpdateManager(&flagged, 0);
    registry->AddUpdateManager(&everyFrame, 0);

    registry->Update(0.0f);
    ASSERT_EQ(noFlag.updates.size(), 1u);
    EXPECT_EQ(noFlag.updates[0], 0.0f);
    EXPECT_TRUE(flagged.updates.empty());
    ASSERT_EQ(everyFrame.updates.size(), 1u);
    EXPECT_EQ(everyFrame.updates[0], 0.0f);
}

TEST_F(ManagerTest, OwnAccumulatorFollowsTheTimeScale)
{
    TRecordingManager& own = Use(0);
    TRecordingManager& atLeastOnce = Use(1);
    own.updateFlags = kUpdateSkipZeroStep | kUpdateOwnAccumulator;
    atLeastOnce.updateFlags = kUpdateOwnAccumulator;
    registry->AddUpdateManager(&own, 0);
    registry->AddUpdateManager(&atLeastOnce, 0);
    timer->timeFactor = 0.5f;  // class 2: steps of 0.5 / 20 = 0.025 s

    // The time factor shortens the step, not the frame time passed in: 0.06 s holds two steps of
    // 0.025 s and leaves 0.01 s. Had the frame been scaled as well, 0.03 s would give only one
    // step.
    registry->Update(0.06f);
    ASSERT_EQ(own.updates.size(), 2u);
    EXPECT_NEAR(own.updates[0], 0.025f, 1e-6f);
    EXPECT_NEAR(own.ownAccumulator, 0.01f, 1e-5f);

    own.updates.clear();
    atLeastOnce.updates.clear();
    // Starting again from zero makes sure that 0.01 s stays below the 0.025 s step, so the one
    // call comes from the missing flag and not from a due step. The other manager keeps its 0.01 s
    // and reaches 0.02 s, which is also too little.
    atLeastOnce.ownAccumulator = 0.0f;
    registry->Update(0.01f);  // no step due: skipped with flag 1, called once without it
    EXPECT_TRUE(own.updates.empty());
    EXPECT_EQ(atLeastOnce.updates.size(), 1u);
}

// One manager may stand in a list several times, each entry with its own value. The registry sets
// the value before each call, so the manager can tell which entry it is being called for.
TEST_F(ManagerTest, EntryValueIsTheCurrentValue)
{
    TRecordingManager& m = Use(0);
    m.rateClass = 0;
    registry->AddUpdateManager(&m, 7);
    registry->AddUpdateManager(&m, 9);
    registry->Update(0.01f);
    EXPECT_EQ(m.values, (std::vector<int>{7, 9}));
}

// ---------------------------------------------------------------------------
// Lists

TEST_F(ManagerTest, BaseUpdateRemovesTheManagerAndTheListGoesOn)
{
    TLogCapture log;
    TRecordingManager& leaving = Use(0);
    TRecordingManager& next = Use(1);
    leaving.baseUpdate = true;
    leaving.rateClass = next.rateClass = 0;
    registry->AddUpdateManager(&leaving, 0);
    registry->AddUpdateManager(&next, 0);

    // The first entry is taken out while the list is being walked. The following manager must
    // still get its call in this same frame, neither skipped nor called twice.
    registry->Update(0.01f);
    EXPECT_EQ(next.updates.size(), 1u);
    EXPECT_EQ(registry->GetActiveSystem()->list[kManagerListUpdate].count, 1);
    EXPECT_EQ(log.Count("TManager::UpdateManager(): warning: manager 'TestA' removed from update queue"), 1);

    registry->Update(0.01f);
    EXPECT_EQ(next.updates.size(), 2u);
    // The count covers the log since the start of the case, so a total of one after two frames
    // shows that the removed manager was not called and reported again.
    EXPECT_EQ(log.Count("removed from update queue"), 1);
}

TEST_F(ManagerTest, RenderCountsAndRemovesBaseRenderers)
{
    TLogCapture log;
    int32_t counters[kManagerRenderCounters] = {};
    int32_t last[kManagerRenderCounters] = {};
    registry->SetRenderCounters(counters, last);
    TRecordingManager& leaving = Use(0);
    TRecordingManager& drawing = Use(1);
    leaving.baseRender = true;
    drawing.counters = counters;
    drawing.renderCounterAdd = 3;
    registry->AddRenderManager(&leaving, 0);
    registry->AddRenderManager(&drawing, 0);
    registry->AddRenderManager(&drawing, 1);

    // The drawing manager has two entries and adds 3 in each call, so its own statistics and the
    // shared counter both reach 6. The total is also copied to the second array, which therefore
    // has to stay alive as long as the registry renders with it. Two of three entries remain once
    // the base renderer is removed.
    registry->Render();
    EXPECT_EQ(log.Count("TManager::RenderManager(): warning: manager 'TestA' removed from render queue"), 1);
    EXPECT_EQ(drawing.renderCount, 2);
    EXPECT_EQ(drawing.statistics->counter[0], 6);
    EXPECT_EQ(counters[0], 6);
    EXPECT_EQ(last[0], 6);
    EXPECT_EQ(registry->GetActiveSystem()->list[kManagerListRender].count, 2);
}

TEST_F(ManagerTest, ListsNeedAnActiveSystem)
{
    TLogCapture log;
    TRecordingManager& m = Use(0);
    // Activating an unknown name does not keep the previous system: the active system becomes
    // null. Adding to a list is then only logged as an error, while running a frame in this state
    // ends the program, as the next case shows.
    registry->__ActivateSystem(TName("Missing"));
    EXPECT_EQ(registry->GetActiveSystem(), nullptr);
    EXPECT_EQ(log.Count("TManagerManager::__ActivateSystem(): error: 'Missing' not found"), 1);
    registry->AddUpdateManager(&m, 0);
    registry->AddInitializeManager(&m, 0);
    EXPECT_EQ(log.Count("TManagerManager::AddUpdateManager(): error: active manager system is not set"), 1);
    EXPECT_EQ(log.Count("TManagerManager::AddInitializeManager(): error: active manager system is not set"), 1);
}

TEST_F(ManagerTest, UpdateWithoutActiveSystemIsFatal)
{
    // The threadsafe style runs the test again in a new process up to the death statement instead
    // of continuing in a plain fork, which is unreliable once other threads exist. The statement
    // dies in that child, so the registry here is unchanged.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    registry->__ActivateSystem(TName("Missing"));
    EXPECT_DEATH(registry->Update(0.01f), "active system not set");
    EXPECT_DEATH(registry->Initialize(), "active system not set");
    EXPECT_DEATH(registry->__SetProcessorCount(2), "active system not set");
}

TEST_F(ManagerTest, PendingSystemSwitchesAtTheEndOfTheUpdate)
{
    TRecordingManager& m = Use(0);
    m.rateClass = 0;
    registry->AddUpdateManager(&m, 0);
    TManagerSystem* test = registry->GetActiveSystem();
    TManagerSystem* other = registry->__CreateSystem(TName("Other"));
    // The switch is only noted here. The running frame finishes with the old system's lists, so
    // the manager still gets its update, and the new system takes over when Update ends. Clearing
    // the pending name keeps the switch from being repeated in the next frame.
    registry->ActivateSystem(TName("Other"));
    EXPECT_EQ(registry->GetActiveSystem(), test);
    registry->Update(0.01f);
    EXPECT_EQ(m.updates.size(), 1u);
    EXPECT_EQ(registry->GetActiveSystem(), other);
    EXPECT_TRUE(registry->pendingSystem.IsEmpty());
}

TEST_F(ManagerTest, RenderListInheritance)
{
    TRecordingManager& a = Use(0);
    TRecordingManager& b = Use(1);
    registry->AddRenderManager(&a, 1);
    registry->AddRenderManager(&b, 2);
    registry->__CreateSystem(TName("Other"));
    registry->__ActivateSystem(TName("Other"));
    registry->AddRenderManager(&b, 5);
    // Inherited entries are appended behind the system's own, in their old order and with their
    // old values. Duplicates are kept: the second manager ends up with value 5 at index 0 and
    // value 2 at index 2.
    registry->InheritRenderManagers(registry->__FindSystem(TName("Test")));
    const TManagerList& list = registry->GetActiveSystem()->list[kManagerListRender];
    ASSERT_EQ(list.count, 3);
    EXPECT_EQ(list.entry[1].manager, &a);
    EXPECT_EQ(list.entry[1].value, 1);
    EXPECT_EQ(list.entry[2].value, 2);
}

// ---------------------------------------------------------------------------
// Lifecycle

TEST_F(ManagerTest, LifecycleOrderLockStateAndCrashTrack)
{
    TLogCapture log;
    std::vector<std::string> events;
    TRecordingManager& a = Use(0);
    TRecordingManager& b = Use(1);
    a.events = b.events = &events;
    // A result other than zero is logged but does not stop the lifecycle; the manager still gets
    // its begin, end and finalize calls.
    b.initResult = 7;
    registry->AddInitializeManager(&a, 0);
    registry->AddInitializeManager(&b, 0);
    registry->AddFinalizeManager(&b, 0);
    registry->AddFinalizeManager(&a, 0);

    EXPECT_TRUE(registry->IsLocked());
    registry->Initialize();
    EXPECT_EQ(registry->GetLockState(), kManagerInitialized);
    EXPECT_EQ(b.trackPhase, kTrackInitialize);
    EXPECT_EQ(b.trackIndex, 1);
    EXPECT_EQ(log.Count("TManagerManager::Initialize(): error: manager 'TestB' initialization error 7"), 1);
    registry->Begin();
    registry->End();
    registry->Finalize();
    EXPECT_TRUE(registry->IsLocked());
    // Begin and end have no lists of their own: begin follows the initialize list, and end walks
    // it backwards. Finalize uses its own list in the order of adding, so whoever fills that list
    // decides the order of shutdown.
    EXPECT_EQ(events, (std::vector<std::string>{"TestA:init", "TestB:init", "TestA:begin", "TestB:begin", "TestB:end",
                                                "TestA:end", "TestB:finalize", "TestA:finalize"}));
    // The crash track still points at the last call after Finalize has returned: index 1 is the
    // second entry of the finalize list.
    EXPECT_EQ(gCrashTrack.phase, kTrackFinalize);
    EXPECT_EQ(gCrashTrack.index, 1);
}

TEST_F(ManagerTest, ListenerListsAreLockedOutsideInitialization)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct TListener
    {
    } one, two;
    TMethodList<TListener, 4> list;
    // This must come before Initialize, because the registry's lock state is what makes Add fatal,
    // and Initialize opens it.
    EXPECT_DEATH(list.Add(&one, "TTest::AddMethod", __FILE__, __LINE__), "manager system 'initialize' is locked");
    registry->Initialize();
    EXPECT_EQ(list.Add(&one, "TTest::AddMethod", __FILE__, __LINE__), 0);
    EXPECT_EQ(list.Add(&two, "TTest::AddMethod", __FILE__, __LINE__), 0);
    // Add and Remove return 0 on success and 1 when nothing was changed, here for a listener
    // already in the list and for one no longer in it. Removal closes the gap, so the second
    // listener moves down to index 0.
    EXPECT_EQ(list.Add(&one, "TTest::AddMethod", __FILE__, __LINE__), 1);
    EXPECT_EQ(list.Remove(&one, "TTest::RemoveMethod", __FILE__, __LINE__), 0);
    EXPECT_EQ(list[0], &two);
    EXPECT_EQ(list.Remove(&one, "TTest::RemoveMethod", __FILE__, __LINE__), 1);
}

// ---------------------------------------------------------------------------
// Workers

TEST_F(ManagerTest, WorkerNumbersPickWorkersWhenTheCountIsSet)
{
    TRecordingManager& w1 = Use(0);
    TRecordingManager& w2 = Use(1);
    TRecordingManager& w4 = Use(2);
    TRecordingManager& mainOnly = Use(3);
    w1.workerNumber = 1;
    w2.workerNumber = 2;
    w4.workerNumber = 4;
    for (TRecordingManager* m : {&w1, &w2, &w4, &mainOnly})
    {
        m->rateClass = 0;
        registry->AddUpdateManager(m, 0);
    }
    // A worker number n maps to worker (n - 1) modulo the count. With three workers, number 4
    // gives 3 % 3 = 0 and shares worker 0 with number 1, and worker 2 stays empty. A manager
    // without a number is in no worker's list.
    registry->__SetProcessorCount(3);
    EXPECT_EQ(w1.assignedWorker, 0);
    EXPECT_EQ(w2.assignedWorker, 1);
    EXPECT_EQ(w4.assignedWorker, 0);
    ASSERT_EQ(registry->workers.GetCount(), 3);
    EXPECT_EQ(registry->GetWorker(0)->list.GetCount(), 2);
    EXPECT_EQ(registry->GetWorker(1)->list.GetCount(), 1);
    EXPECT_EQ(registry->GetWorker(2)->list.GetCount(), 0);
    EXPECT_STREQ(registry->GetWorker(0)->GetName(), "UpdateWorker");

    // A first update starts and joins the workers at once; every update restarts them at its end, and
    // they run until they are joined at the start of the next update (or stopped by Finalize).
    registry->Update(0.01f);
    EXPECT_TRUE(registry->workersRunning);
    // The restarted run may or may not have got to this manager yet, so only a lower bound holds
    // while workers run. The fields are atomic for the same reason.
    EXPECT_GE(w1.threadCalls.load(), 1);
    registry->Update(0.01f);
    EXPECT_GE(w1.threadCalls.load(), 2);
    // A manager with a worker number has exactly one main update per frame.
    EXPECT_EQ(w1.updates.size(), 2u);
    registry->Finalize();
    // The count is exact only now that Finalize has joined the last run: one run inside the first
    // update, one started at its end, and one started at the end of the second.
    EXPECT_EQ(w1.threadCalls.load(), 3);
    EXPECT_EQ(w4.threadOffMain.load(), 3);
    EXPECT_NEAR(w2.threadStep.load(), 0.01f, 1e-6f);
    EXPECT_EQ(mainOnly.threadCalls.load(), 0);
    EXPECT_FALSE(registry->GetWorker(0)->IsRunning());
}

TEST_F(ManagerTest, OneWorkerRunsInlineAtTheStartOfTheUpdate)
{
    TRecordingManager& w = Use(0);
    w.workerNumber = 2;
    w.rateClass = 0;
    registry->AddUpdateManager(&w, 0);
    registry->__SetProcessorCount(1);
    // With a single worker no thread is started: the work is done on the calling thread before
    // Update returns, so the counts can be compared exactly without Finalize.
    registry->Update(0.02f);
    EXPECT_EQ(w.threadCalls.load(), 1);
    EXPECT_EQ(w.threadOffMain.load(), 0);
    EXPECT_FALSE(registry->GetWorker(0)->IsRunning());
}

TEST_F(ManagerTest, WorkerListFollowsTheRatesAndFlags)
{
    TRecordingManager& fixed = Use(0);
    TRecordingManager& own = Use(1);
    TRecordingManager& ownEveryFrame = Use(2);
    fixed.workerNumber = own.workerNumber = ownEveryFrame.workerNumber = 1;
    fixed.rateClass = 1;
    own.updateFlags = kUpdateOwnAccumulator;   // without flag 1: at least one call
    ownEveryFrame.rateClass = 0;
    ownEveryFrame.updateFlags = kUpdateSkipZeroStep | kUpdateOwnAccumulator;
    for (TRecordingManager* m : {&fixed, &own, &ownEveryFrame})
        registry->AddUpdateManager(m, 0);
    registry->__SetProcessorCount(0);
    timer->scaledFrameTime = 0.01f;   // less than one step of class 2

    registry->Update(0.01f);
    EXPECT_EQ(fixed.threadCalls.load(), 0);
    EXPECT_EQ(own.threadCalls.load(), 1);
    EXPECT_EQ(ownEveryFrame.threadCalls.load(), 1);
    EXPECT_NEAR(ownEveryFrame.threadStep.load(), 0.01f, 1e-6f);
    // The class 1 clock goes from 0.01 s to 0.21 s, which makes its first step due. The worker is
    // given that 0.2 s step and not the accumulated time.
    registry->Update(0.2f);
    EXPECT_EQ(fixed.threadCalls.load(), 1);
    EXPECT_NEAR(fixed.threadStep.load(), 0.2f, 1e-6f);
}

TEST_F(ManagerTest, ProcessorCountIsClampedToEight)
{
    TLogCapture log;
    registry->__SetProcessorCount(20);
    EXPECT_EQ(registry->GetWorkerCount(), kManagerMaxWorkers);
    EXPECT_EQ(registry->workers.GetCount(), kManagerMaxWorkers);
    EXPECT_EQ(registry->completion.GetCount(), kManagerMaxWorkers);
    registry->Update(0.01f);
    registry->Update(0.01f);
    // Negative counts become 0, yet one worker object remains, because managers with a worker
    // number still need a list to be run from inline. The updates before it make sure the count is
    // lowered on a registry that has already run frames.
    registry->__SetProcessorCount(-3);
    EXPECT_EQ(registry->GetWorkerCount(), 0);
    EXPECT_EQ(registry->workers.GetCount(), 1);
}

TEST_F(ManagerTest, FramesAllocateNothing)
{
    TRecordingManager& a = Use(0);
    TRecordingManager& b = Use(1);
    TRecordingManager& c = Use(2);
    a.rateClass = 0;
    b.workerNumber = 1;
    c.workerNumber = 2;
    c.rateClass = 4;
    c.updateFlags = kUpdateSkipZeroStep | kUpdateOwnAccumulator;
    for (TRecordingManager* m : {&a, &b, &c})
        registry->AddUpdateManager(m, 0);
    registry->AddRenderManager(&a, 0);
    // The recorders must not grow their update lists while allocations are counted. Two passes of
    // 103 frames with one main update per frame make 206 entries, well below 1000.
    a.updates.reserve(1000);
    b.updates.reserve(1000);
    c.updates.reserve(1000);
    for (int workers : {0, 2})
    {
        registry->__SetProcessorCount(workers);
        // Three frames go by before the count is read, so anything allocated on first use after
        // the worker count changed is left out of the comparison.
        for (int frame = 0; frame < 3; ++frame)
        {
            registry->Update(0.016f);
            registry->Render();
        }
        const int32_t before = gMemoryAllocCount.load();
        for (int frame = 0; frame < 100; ++frame)
        {
            registry->Update(0.016f);
            registry->Render();
        }
        EXPECT_EQ(gMemoryAllocCount.load(), before) << "workers " << workers;
    }
    registry->Finalize();
}

// ---------------------------------------------------------------------------
// The manager commands of the system script

TEST_F(ManagerTest, SystemScriptCommandsBuildAndRunTheSystems)
{
    TLogCapture log;
    TOutputCapture out;
    std::vector<std::string> events;
    TRecordingManager& a = Use(0);
    TRecordingManager& b = Use(1);
    a.events = b.events = &events;
    b.workerNumber = 3;
    // Commands on the line run in order, and a failing one is reported without stopping the rest.
    // Activation takes effect at once here, so each add goes to the system named just before it.
    // "Normal" is made active again before system.cpu is set, since the workers are filled from
    // the active system's update list.
    gCommandManager->ExecuteLine(
        "manager.system.create \"Normal\"; manager.system.activate \"Normal\";"
        "manager.initialize.add TestA; manager.initialize.add TestB 4; manager.finalize.add TestB;"
        "manager.update.add TestA; manager.update.add TestB; manager.render.add TestA 20;"
        "manager.update.add Nobody; manager.render.inherit Nowhere; manager.update.add;"
        "manager.system.create \"Inactive\"; manager.system.activate \"Inactive\"; manager.render.inherit Normal;"
        "manager.system.activate \"Normal\"; set system.cpu 20");
    EXPECT_EQ(out.errors, (std::vector<std::string>{
                              "^Ierror: 'Nobody': undeclared manager",
                              "^Ierror: 'Nowhere': undeclared manager system",
                              "^Ierror: command does not take 0 parameters (at least 1 expected)"}));
    TManagerSystem* normal = registry->GetActiveSystem();
    ASSERT_NE(normal, nullptr);
    EXPECT_EQ(normal->list[kManagerListInitialize].entry[1].value, 4);
    EXPECT_EQ(normal->list[kManagerListUpdate].count, 2);
    const TManagerList& inherited = registry->__FindSystem(TName("Inactive"))->list[kManagerListRender];
    ASSERT_EQ(inherited.count, 1);
    EXPECT_EQ(inherited.entry[0].value, 20);

    // system.cpu above 8 is clamped, and the worker lists are taken from the update list.
    EXPECT_EQ(log.Count("TManagerManager::__SetProcessorCount(): warning: 20 worker threads asked, 8 used"), 1);
    EXPECT_EQ(registry->GetWorkerCount(), kManagerMaxWorkers);
    EXPECT_EQ(TestVariable("system.cpu")->value.GetInt(), kManagerMaxWorkers);
    // Worker number 3 with eight workers gives (3 - 1) % 8 = 2. With the 20 that were asked for it
    // would be the same, so the clamping is checked separately above.
    EXPECT_EQ(b.assignedWorker, 2);

    // Only the second manager was added to the finalize list, so the first has no finalize event.
    // The last command is refused for its parameter before anything runs, which is why no further
    // begin events follow.
    gCommandManager->ExecuteLine("manager.initialize; manager.begin; manager.end; manager.finalize; manager.begin 1");
    EXPECT_EQ(events, (std::vector<std::string>{"TestA:init", "TestB:init", "TestA:begin", "TestB:begin", "TestB:end",
                                                "TestB:finalize"}));
    EXPECT_EQ(b.currentValue, 0);
    EXPECT_EQ(out.errors.back(), "^Ierror: command does not take 1 parameter (0 expected)");
    gCommandManager->ExecuteLine("set system.cpu -3");
    // The variable is written back with the count really used, so a script that reads it sees 0
    // and not the -3 it set.
    EXPECT_EQ(TestVariable("system.cpu")->value.GetInt(), 0);
    gCommandManager->ExecuteLine("set system.cpu 1; reset system.cpu");
}
