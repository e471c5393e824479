// Shared fixture of the device manager tests: the device manager on a headless back end of the test's
// configuration, a private manager registry, recording listeners and variable helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/system/log.h"
#include "core/system/memory.h"
#include "directx/render/dxdevice.h"
#include "engine/system/command.h"
#include "engine/system/log_capture.h"

// Records the notifications it receives, in order, into a shared list.
class TRecordingListener : public TDeviceMethods
{
public:
    // The list is borrowed and must outlive the listener. Several listeners can share one list,
    // which then shows the order between them, with the tag telling them apart.
    explicit TRecordingListener(std::vector<std::string>* events, const char* tag = "") : log(events), prefix(tag) {}
    void OnDeviceActivate() override { Note("Activate"); }
    void OnDeviceDeactivate() override { Note("Deactivate"); }
    void OnDeviceRestored() override { Note("Restored"); }
    void OnDeviceChanging() override { Note("Changing"); }
    void OnDeviceLost() override { Note("Lost"); }
    void OnDeviceReset() override { Note("Reset"); }
    void OnDeviceReady() override { Note("Ready"); }
    void OnDeviceCreate() override { Note("Create"); }
    void OnDeviceDestroy() override { Note("Destroy"); }
    // Messages go to their own list, not into the shared events. The answer is whatever the test
    // put into handles, -1 unless changed.
    int OnDeviceMessage(uint32_t message, uint32_t wparam, int32_t lparam) override
    {
        messages.push_back(message);
        return handles;
    }
    int OnSystemCrash() override
    {
        Note("Crash");
        return 0;
    }
    void Note(const char* what) { log->push_back(prefix + what); }

    std::vector<std::string>* log;
    std::string prefix;
    std::vector<uint32_t> messages;
    int handles = -1;
};

// Redirects command output into two lists for as long as the object lives and then puts the
// earlier listener back. Nested captures have to end in reverse order, which scoped objects do by
// themselves.
class TCommandCapture : public TCommandMethods
{
public:
    TCommandCapture() : previous(gCommandManager->GetListener()) { gCommandManager->SetListener(this); }
    ~TCommandCapture() override { gCommandManager->SetListener(previous); }
    // Level 0 is ordinary output; any other level is stored as an error.
    void OnCommandOutput(const char* text, int level) override { (level ? errors : lines).push_back(text); }
    std::vector<std::string> lines;
    std::vector<std::string> errors;
    TCommandMethods* previous;
};

// Runs the global device manager on a headless back end with a manager registry of its own. SetUp
// saves the command variables and the registry pointer, then installs the hooks; a test adjusts
// the configuration or faults before calling Init, and TearDown finalizes the manager before
// restoring what was saved.
class DeviceTest : public ::testing::Test
{
public:
    // These are static because the hooks are plain functions without a test object; SetUp
    // therefore resets the configuration and the fault setting for each test.
    static gfx::HeadlessConfig config;
    static gfx::HeadlessBackend* fake;
    static uint32_t failCreations;
    static std::unique_ptr<gfx::Backend> MakeBackend(const char*, uint32_t, uint32_t)
    {
        std::unique_ptr<gfx::Backend> backend = gfx::CreateHeadlessBackend(config);
        // Only a borrowed view: the caller owns the back end, so the pointer is good no longer
        // than that object lives.
        fake = gfx::AsHeadless(backend.get());
        return backend;
    }
    // Runs after the interface exists and before the first device: arms the creation faults.
    static int ArmFaults(const char*, TRenderCaps*)
    {
        gDxDeviceManager->GetSystem()->faults().failCreateDevice = failCreations;
        return 0;
    }

protected:
    void SetUp() override
    {
        // The last argument 0 keeps a value that is already set in the environment.
        setenv("LP_NUM_THREADS", "2", 0);
        // Values are saved by index and restored by index, so the set of variables and their order
        // must stay the same during a test.
        for (int i = 0; i < gCommandManager->GetVariableCount(); ++i)
        {
            savedValues.push_back(gCommandManager->GetVariable(i)->value);
            savedFlags.push_back(gCommandManager->GetVariable(i)->flags);
        }
        saved = gManagerManager;
        registry = New<TManagerManager>();
        gManagerManager = registry;
        // Both systems are created before Normal is activated by name below.
        for (const char* name : {"Normal", "Inactive"})
            registry->__CreateSystem(TName(name));
        registry->__ActivateSystem(TName("Normal"));
        registry->lockState = kManagerInitialized;
        config = gfx::HeadlessConfig();
        config.clientWidth = 64;
        config.clientHeight = 48;
        failCreations = 0;
        gDxBackendFactory = &MakeBackend;
        gAutoSettingsCheck = &ArmFaults;
        dm = gDxDeviceManager;
        dm->quit = 0;
        dm->active = 1;
        // Written after the loop above has saved the variables, so TearDown brings the earlier
        // values back.
        Set("device.size", TVariableValue::Float4(64, 48, 0, 1));
        Set("device.pos", TVariableValue::Float4(10, 20, 0, 1));
        Set("device.run.frames", TVariableValue::Int(0));
    }
    void TearDown() override
    {
        dm->currentValue = 1;
        // Finalizing comes first, while the test's registry and variable values are still in
        // place.
        dm->FinalizeManager();
        dm->quit = 0;
        gAutoSettingsCheck = nullptr;
        for (int i = 0; i < gCommandManager->GetVariableCount(); ++i)
        {
            gCommandManager->GetVariable(i)->value = savedValues[i];
            gCommandManager->GetVariable(i)->flags = savedFlags[i];
        }
        // The global pointer is switched back before the registry is deleted, so it never refers
        // to a freed object.
        gManagerManager = saved;
        Delete(registry);
    }
    // The name must be that of a registered variable, since Set uses the result directly.
    static TVariable* Var(const char* dotted) { return gCommandManager->FindVariable(TName(dotted)); }
    // Stores a value without the change handler.
    static void Set(const char* dotted, const TVariableValue& value) { Var(dotted)->value = value; }
    // A failed ASSERT leaves only this helper, and the calling test continues; a test that depends
    // on the device can check HasFatalFailure.
    void Init() { ASSERT_EQ(dm->InitializeManager(), 0); }
    // Runs the main loop for n frames.
    void RunFrames(int n)
    {
        Set("device.run.frames", TVariableValue::Int(n));
        // Clearing quit before and after keeps an earlier request from ending this run and this
        // run's end from reaching later code.
        dm->quit = 0;
        dm->__Run();
        dm->quit = 0;
    }

    TDxDeviceManager* dm = nullptr;
    TManagerManager* saved = nullptr;
    TManagerManager* registry = nullptr;
    std::vector<TVariableValue> savedValues;
    std::vector<uint32_t> savedFlags;
};
