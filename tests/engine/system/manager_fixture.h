#pragma once
// Shared helpers of the manager framework tests: a pool of recording managers, a private registry
// swapped in for gManagerManager, and a capture of main-log messages.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include <pthread.h>

#include "core/system/log.h"
#include "core/system/memory.h"
#include "core/system/timer.h"
#include "engine/system/manager.h"
#include "engine/system/log_capture.h"

// A manager that records its calls. The pool is static: every constructed manager takes one of the
// registry's 128 statistics records for the life of the process.
class TRecordingManager : public TManager
{
public:
    void Reset()
    {
        rateClass = 2;
        workerNumber = 0;
        assignedWorker = 0;
        updateFlags = kUpdateSkipZeroStep;
        ownAccumulator = 0.0f;
        updateCount = renderCount = 0;
        baseUpdate = baseRender = false;
        initResult = 0;
        renderCounterAdd = 0;
        updates.clear();
        values.clear();
        events = nullptr;
        threadCalls = 0;
        threadOffMain = 0;
        threadStep = 0.0f;
    }
    int InitializeManager() override
    {
        Note("init");
        trackPhase = gCrashTrack.phase;
        trackIndex = gCrashTrack.index;
        return initResult;
    }
    void BeginManager() override { Note("begin"); }
    void EndManager() override { Note("end"); }
    void FinalizeManager() override { Note("finalize"); }
    void UpdateManager(float step) override
    {
        if (baseUpdate)
        {
            TManager::UpdateManager(step);
            return;
        }
        updates.push_back(step);
        values.push_back(currentValue);
    }
    void RenderManager() override
    {
        if (baseRender)
        {
            TManager::RenderManager();
            return;
        }
        if (counters)
            counters[0] += renderCounterAdd;
        Note("render");
    }
    void ThreadUpdateManager(float step) override
    {
        threadCalls.fetch_add(1);
        threadStep = step;
        if (!pthread_equal(pthread_self(), mainThread))
            threadOffMain.fetch_add(1);
    }
    void Note(const char* what)
    {
        if (events)
            events->push_back(std::string(name.GetString()) + ":" + what);
    }

    bool baseUpdate = false;
    bool baseRender = false;
    int initResult = 0;
    int renderCounterAdd = 0;
    int trackPhase = 0;
    int trackIndex = 0;
    int32_t* counters = nullptr;
    std::vector<float> updates;
    std::vector<int> values;
    std::vector<std::string>* events = nullptr;
    std::atomic<int> threadCalls{0};
    std::atomic<int> threadOffMain{0};
    std::atomic<float> threadStep{0.0f};
    static pthread_t mainThread;
};

TRecordingManager& RecordingManager(int index);

// A private registry with one active system "Test", swapped in for gManagerManager.
class ManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TRecordingManager::mainThread = pthread_self();
        saved = gManagerManager;
        registry = New<TManagerManager>();
        gManagerManager = registry;
        timer = New<TTimer>();
        registry->SetTimer(timer);
        registry->__CreateSystem(TName("Test"));
        registry->__ActivateSystem(TName("Test"));
    }
    void TearDown() override
    {
        Delete(registry);
        Delete(timer);
        gManagerManager = saved;
    }
    // Manager i of the pool, reset and registered under "Test<letter>".
    TRecordingManager& Use(int i)
    {
        TRecordingManager& m = RecordingManager(i);
        m.Reset();
        char text[16] = "TestA";
        text[4] = static_cast<char>('A' + i);
        registry->AddManager(text, text, &m);
        return m;
    }

    TManagerManager* saved = nullptr;
    TManagerManager* registry = nullptr;
    TTimer* timer = nullptr;
};
