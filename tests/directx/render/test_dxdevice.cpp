// The device manager: listeners, creation with its fallbacks, resets and re-creations, the main loop and its
// messages, on the headless back end.
#include "device_fixture.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <malloc.h>

#include "directx/render/dxfont.h"
#include "engine/render/renderscene.h"

// Drives the device manager through a headless back end and compares what its listeners, log and
// counters record. A typical test calls Init, adds a recording listener so that creation stays out
// of its event list, provokes a change through the fake window, a variable or an injected fault,
// and applies it with RunFrames. Tests of creation itself set their variables, hooks and failure
// counts before initialization. Fatal paths run in death tests, whose child process keeps the
// damage away from the manager used by the following lines.
gfx::HeadlessConfig DeviceTest::config;
gfx::HeadlessBackend* DeviceTest::fake = nullptr;
// How many device creations fail from the start. It must be set before initialization: 1 lets the
// first fallback succeed, 3 uses up the retries and ends in the fatal error.
uint32_t DeviceTest::failCreations = 0;

using Events = std::vector<std::string>;

// Removal returns the index the listener had and closes the gap: b leaves index 1, and c moves
// from 2 to 1. A repeated add leaves the list unchanged, hence three entries after four calls.
TEST_F(DeviceTest, ListenersKeepOrderAndRefuseDuplicates)
{
    Events events;
    TRecordingListener a(&events, "a"), b(&events, "b"), c(&events, "c");
    EXPECT_EQ(dm->AddMethod(&a), 0);
    EXPECT_EQ(dm->AddMethod(&a), 1);
    dm->AddMethod(&b);
    dm->AddMethod(&c);
    EXPECT_EQ(dm->GetMethodCount(), 3);
    EXPECT_EQ(dm->RemoveMethod(&b), 1);
    ASSERT_EQ(dm->GetMethodCount(), 2);
    EXPECT_EQ(dm->GetMethod(0), &a);
    EXPECT_EQ(dm->GetMethod(1), &c);
    EXPECT_EQ(dm->RemoveMethod(&b), 2);   // not listed: the count

    // Messages: the first handler consumes them.
    a.handles = 0;
    EXPECT_EQ(dm->__NotifyMessage(0x100, 1, 2), 0);
    EXPECT_EQ(a.messages.size(), 1u);
    EXPECT_TRUE(c.messages.empty());
    // A result of -1 means not handled, so the walk goes on to c. With no taker the caller gets -1
    // back, and c ends up with one of the two messages.
    a.handles = -1;
    EXPECT_EQ(dm->__NotifyMessage(0x100, 1, 2), -1);
    EXPECT_EQ(c.messages.size(), 1u);

    dm->__SystemCrash();
    EXPECT_EQ(events, (Events{"aCrash", "cCrash"}));
    // Empties the list directly, so no later notification can reach a and c, whose storage ends
    // with this test.
    dm->methods.count = 0;
}

TEST_F(DeviceTest, ListenerListIsBoundedAndLocked)
{
    static TRecordingListener many[33] = {
#define L TRecordingListener(nullptr)
        L, L, L, L, L, L, L, L, L, L, L, L, L, L, L, L, L, L, L, L, L, L, L, L, L, L, L, L, L, L, L, L, L};
#undef L
    // The 33 adds run in the child process, so the overflow proves that at most 32 fit while the
    // list in this process stays as it was.
    EXPECT_DEATH(
        {
            for (auto& l : many)
                dm->AddMethod(&l);
        },
        "count too big");
    // The lock state has to be set before both death tests so that their children see it. Adding
    // and removing are refused alike.
    registry->lockState = kManagerLocked;
    EXPECT_DEATH(dm->AddMethod(&many[0]), "manager system 'initialize' is locked");
    EXPECT_DEATH(dm->RemoveMethod(&many[0]), "manager system 'initialize' is locked");
    registry->lockState = kManagerInitialized;
}

TEST_F(DeviceTest, InitializationLogsCapsAndMakesTheTargets)
{
    Events events;
    TRecordingListener listener(&events);
    // Added before Init, unlike in most tests here, because the events of the creation are what is
    // checked. The log capture has to exist by then for the same reason.
    dm->AddMethod(&listener);
    TLogCapture log;
    Init();
    EXPECT_EQ(log.Count("TDxDeviceManager::InitializeManager(): maxRTs 4, ps 3.0, res 1111"), 1);
    EXPECT_EQ(log.Count("TDxDeviceManager::InitializeManager(): Direct 3D version 9.0 SDK version 32"), 1);
    EXPECT_EQ(log.Count("TDxDeviceManager::InitializeManager(): texture max "), 1);
    EXPECT_EQ(log.Count("TDxDeviceManager::InitializeManager(): complete"), 1);
    // The first creation: no Create, no Destroy.
    EXPECT_EQ(events, (Events{"Changing", "Ready", "Ready", "Restored"}));
    TRenderTarget* back = dm->GetBackBufferTarget();
    TRenderTarget* depth = dm->GetDepthStencilTarget();
    EXPECT_EQ(back->GetName(), TName(".backbuffer"));
    EXPECT_EQ(depth->GetName(), TName(".depthstencil"));
    EXPECT_EQ(back->width, 64);
    EXPECT_EQ(back->height, 48);
    EXPECT_EQ(depth->format, 0x204);
    EXPECT_EQ(depth->depth, 1u);
    // One 64 x 48 surface of 32 bits takes 32 * 64 * 48 / 8 = 12288 bytes. Entry 0 holds two of
    // them, 24576 bytes, and entry 1 holds one.
    EXPECT_EQ(dm->GetVideoMemoryUsage()[0], 32 * 64 * 48 / 8 * 2);
    EXPECT_EQ(dm->GetVideoMemoryUsage()[1], 32 * 64 * 48 / 8);
    EXPECT_EQ(dm->GetWidth(), 64);
    EXPECT_TRUE(dm->IsWindowReady());
    // Every back buffer was cleared and presented once (count + 1).
    EXPECT_EQ(fake->PresentCount(), 3u);
    // The device counts its state changes into the frame's render counters.
    dm->GetDevice()->SetTexture(0, nullptr);
    const int32_t textures = gRenderSceneManager->counters[kRenderCounterTextures];
    gfx::Texture* texture = nullptr;
    ASSERT_EQ(dm->GetDevice()->CreateTexture(4, 4, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed, &texture),
              gfx::Result::Ok);
    dm->GetDevice()->SetTexture(0, texture);
    dm->GetDevice()->SetTexture(0, nullptr);
    texture->Release();
    EXPECT_EQ(gRenderSceneManager->counters[kRenderCounterTextures], textures + 2);
}

// A resize keeps the device object, so the listener sees Lost and Reset instead of Destroy and
// Create. The whole sequence fits into the single frame that picks up the new size.
TEST_F(DeviceTest, ResizeResetsWithTheListenerOrder)
{
    Events events;
    TRecordingListener listener(&events);
    Init();
    dm->AddMethod(&listener);
    fake->UserResize(80, 60);
    RunFrames(1);
    EXPECT_EQ(events, (Events{"Changing", "Lost", "Reset", "Ready", "Restored"}));
    EXPECT_EQ(dm->GetBackBufferTarget()->width, 80);
    EXPECT_EQ(dm->GetHeight(), 60);
    EXPECT_EQ(dm->GetRenderWidth(), 80);
}

TEST_F(DeviceTest, SettingsChangesResetOrRecreateOnce)
{
    Events events;
    TRecordingListener listener(&events);
    Init();
    dm->AddMethod(&listener);

    // Same adapter, type and flags, not forced: a reset inside the change.
    dm->_ScheduleChange(0);
    RunFrames(1);
    EXPECT_EQ(events, (Events{"Changing", "Lost", "Reset", "Ready", "Ready", "Restored"}));

    // Two forced changes in one frame: one re-creation.
    events.clear();
    TLogCapture log;
    // Requests of one frame are merged and the strongest wins: the unforced one that follows does
    // not turn the forced re-creation back into a reset.
    dm->SetVerticalSync(1);
    dm->SetVerticalSync(1);
    dm->_ScheduleChange(0);
    EXPECT_EQ(Var("device.verticalsyn")->value.GetInt(), 1);
    EXPECT_TRUE(Var("device.verticalsyn")->flags & kVariableModified);
    // The second frame adds no events, which shows that the first one used up the whole pending
    // change.
    RunFrames(2);
    EXPECT_EQ(events, (Events{"Changing", "Destroy", "Create", "Ready", "Ready", "Restored"}));
    EXPECT_EQ(dm->GetSettings().presentation.interval, gfx::PresentInterval::One);
    EXPECT_EQ(log.Count("resources unreleased"), 0);
    EXPECT_EQ(dm->GetPendingCount(), 0);
}

TEST_F(DeviceTest, FontsLeaveARecreatedDeviceAndMeasureOnTheNewOne)
{
    Init();
    TDxFontManager fonts;   // not the registered one: it works on the device manager's device
    fonts.BeginManager();
    TDxFontData* arial = fonts.GetFont("Arial", 16);
    ASSERT_NE(arial, nullptr);
    const int width = arial->GetTextWidthW(u"Hay", 3);
    ASSERT_GT(width, 0);

    TLogCapture log;
    // Changing the vertical sync forces a re-creation. The unforced request alone would only reset
    // the device, and the fonts would never have to let go of it.
    dm->SetVerticalSync(1);
    dm->_ScheduleChange(0);
    RunFrames(2);
    EXPECT_EQ(log.Count("resources unreleased"), 0);
    // The pointer was obtained before the re-creation, so the font data must outlive the device
    // and give the same width on the new one.
    EXPECT_EQ(arial->GetTextWidthW(u"Hay", 3), width);
    fonts.EndManager();
    fonts.FinalizeManager();
}

TEST_F(DeviceTest, WindowedFailuresFallBackTo800x600)
{
    failCreations = 1;
    TLogCapture log;
    Init();
    EXPECT_EQ(log.Count("unable to create DirectX device (mitigate - windowed 800x600)"), 1);
    // The closing bracket keeps the two messages apart: this text does not match the 800x600 line,
    // so a count of 0 shows that the fullscreen fallback was not taken.
    EXPECT_EQ(log.Count("(mitigate - windowed)"), 0);
    EXPECT_EQ(dm->GetBackBufferTarget()->width, 800);
    EXPECT_EQ(dm->GetBackBufferTarget()->height, 600);
    const TVariableValue& pos = Var("device.pos")->value;
    EXPECT_EQ(pos.area.f4[0], 0.0f);
    EXPECT_EQ(pos.area.f4[1], 0.0f);
    EXPECT_EQ(dm->failureCount, 0);   // a success clears the counter
}

// The fallback must also write device.windowed back to 1. Otherwise the variable would still ask
// for fullscreen while the device runs in a window.
TEST_F(DeviceTest, FullscreenFailureRetriesWindowedAt60Hz)
{
    failCreations = 1;
    Set("device.windowed", TVariableValue::Int(0));
    Set("device.size", TVariableValue::Float4(640, 480, 0, 1));
    TLogCapture log;
    Init();
    EXPECT_EQ(log.Count("unable to create DirectX device (mitigate - windowed)"), 1);
    EXPECT_TRUE(dm->GetSettings().presentation.windowed);
    EXPECT_EQ(dm->GetSettings().presentation.refresh, 60u);
    EXPECT_EQ(Var("device.windowed")->value.GetInt(), 1);
}

TEST_F(DeviceTest, FailedChangeRestoresThePreviousDevice)
{
    Events events;
    TRecordingListener listener(&events);
    Init();
    dm->AddMethod(&listener);
    // Set after Init, so the first device exists and only the next creation fails. The one after
    // that, which restores the old settings, succeeds.
    dm->GetSystem()->faults().failCreateDevice = 1;
    TCommandCapture output;
    TLogCapture log;
    dm->SetVerticalSync(1);
    RunFrames(1);
    EXPECT_EQ(log.Count("unable to create DirectX device (restoring previous device)"), 1);
    ASSERT_EQ(output.errors.size(), 1u);
    // The same sequence as a successful re-creation: the failed attempt in between sends no events
    // of its own, and listeners cannot tell the outcome from them.
    EXPECT_EQ(events, (Events{"Changing", "Destroy", "Create", "Ready", "Ready", "Restored"}));
    // Vertical sync asked for One; the interval in force before the change is back.
    EXPECT_EQ(dm->GetSettings().presentation.interval, gfx::PresentInterval::Immediate);
    EXPECT_NE(dm->GetDevice(), nullptr);
}

TEST_F(DeviceTest, ThreeFailuresAreFatal)
{
    failCreations = 3;
    EXPECT_DEATH(dm->InitializeManager(), "Unable to create DirectX device.");
}

TEST_F(DeviceTest, MainLoopEndsOnQuitFlagQuitMessageAndClose)
{
    Init();
    const int32_t frame = dm->GetFrameStatistics().frame;
    dm->Quit();
    EXPECT_EQ(dm->__Run(), 0);
    EXPECT_EQ(dm->GetFrameStatistics().frame, frame);   // returned at once
    // The flag outlives the loop, and a later __Run would return at once without a frame if it
    // stayed set.
    dm->quit = 0;

    // The quit message still lets its frame finish, hence frame + 1. It leaves the quit flag
    // clear: the close test below runs a frame without resetting it first.
    fake->PostMessage({gfx::kMsgQuit, 0, 0});
    EXPECT_EQ(dm->__Run(), 0);
    EXPECT_EQ(dm->GetFrameStatistics().frame, frame + 1);

    const uint32_t presents = fake->PresentCount();
    fake->PostMessage({gfx::kMsgClose, 0, 0});
    EXPECT_EQ(dm->__Run(), 0);   // WM_CLOSE: the frame runs, then the loop ends
    EXPECT_EQ(fake->PresentCount(), presents + 1);
    dm->quit = 0;

    RunFrames(4);
    // One present for the frame of the close message and four for the frames just run, 1 + 4 = 5.
    EXPECT_EQ(fake->PresentCount(), presents + 5);
}

TEST_F(DeviceTest, MessagesReachListenersInOrderAndActivationSwitchesSystems)
{
    Events events;
    TRecordingListener a(&events, "a"), b(&events, "b");
    Init();
    dm->AddMethod(&a);
    dm->AddMethod(&b);
    fake->PostMessage({gfx::kMsgMove, 0, 0});
    fake->PostMessage({0x0100, 65, 0});
    RunFrames(1);
    EXPECT_EQ(a.messages, b.messages);
    ASSERT_GE(a.messages.size(), 2u);
    // Compared from the end, because the list may begin with messages that were queued before the
    // two posted here.
    EXPECT_EQ(a.messages[a.messages.size() - 2], gfx::kMsgMove);
    EXPECT_EQ(a.messages.back(), 0x0100u);

    // Deactivation also raises the pause count and switches the active system. The activation
    // below has to undo both, bringing the count from 1 back to 0.
    fake->UserActivate(false);
    RunFrames(1);
    EXPECT_EQ(events, (Events{"aDeactivate", "bDeactivate"}));
    EXPECT_FALSE(dm->IsWindowActive());
    EXPECT_EQ(dm->GetPauseCount(), 1);
    EXPECT_EQ(registry->GetActiveSystem()->name, TName("Inactive"));   // applied by the update

    events.clear();
    fake->UserActivate(true);
    RunFrames(1);
    EXPECT_EQ(events, (Events{"aActivate", "bActivate"}));
    EXPECT_EQ(dm->GetPauseCount(), 0);
    EXPECT_EQ(registry->GetActiveSystem()->name, TName("Normal"));

    // Deactivation refused: by the variable, and while a load disallows it (logged).
    events.clear();
    Set("disable.deactivate", TVariableValue::Int(1));
    fake->UserActivate(false);
    RunFrames(1);
    EXPECT_TRUE(dm->IsWindowActive());
    Set("disable.deactivate", TVariableValue::Int(0));
    TLogCapture log;
    dm->AllowDeactivation(0);
    fake->UserActivate(false);
    RunFrames(1);
    EXPECT_TRUE(dm->IsWindowActive());
    EXPECT_GE(log.Count("deactivate skipped"), 1);
    // The list was cleared before the first refusal, so this covers both: a refused deactivation
    // reaches no listener.
    EXPECT_TRUE(events.empty());
    dm->AllowDeactivation(1);
}

// The close command is taken from the queue but neither counted nor delivered. That is why the 600
// messages behind it split into exactly 512 and 88; if it counted, the second call would return
// 89.
TEST_F(DeviceTest, PumpDispatchesAtMost512AndDropsSystemClose)
{
    Init();
    TRecordingListener counter(nullptr);
    dm->AddMethod(&counter);
    fake->PostMessage({0x0112, 0xF060, 0});   // WM_SYSCOMMAND SC_CLOSE
    for (int i = 0; i < 600; ++i)
        fake->PostMessage({0x0100, uint32_t(i), 0});
    EXPECT_EQ(dm->_PumpMessages(), 512);
    EXPECT_EQ(counter.messages.size(), 512u);
    EXPECT_EQ(dm->_PumpMessages(), 88);
    // Unlike kMsgClose, the system command must not end the main loop.
    EXPECT_FALSE(dm->quit);
}

TEST_F(DeviceTest, UploadsFromALoadingThreadReachTheDeviceWhileFramesRun)
{
    Init();
    gfx::Device* device = dm->GetDevice();
    constexpr int kTextures = 16;
    // Only the loader writes this array, and this thread reads it only after the join, so the
    // array itself needs no lock.
    gfx::Texture* textures[kTextures] = {};
    std::atomic<bool> done{false};
    std::thread loader([&] {
        for (int i = 0; i < kTextures; ++i)
        {
            // The manager's lock is held for the creation only. Filling and unlocking the texture
            // run while the main thread renders, which is the overlap under test.
            TDeviceManager::Lock();
            device->CreateTexture(64, 64, 1, gfx::UsageNone, gfx::Format::A8R8G8B8, gfx::Pool::Managed, &textures[i]);
            TDeviceManager::Unlock();
            gfx::LockedRect locked;
            ASSERT_EQ(textures[i]->LockRect(0, 0, &locked, nullptr, 0), gfx::Result::Ok);
            // Each row gets a value of its own, and the pitch is in bytes, so it is divided by 4
            // to count texels. Texture 3, row 5 holds 3 * 16 + 5 = 53, that is 0xFF000035.
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x)
                    static_cast<uint32_t*>(locked.bits)[y * locked.pitch / 4 + x] = 0xFF000000u | uint32_t(i * 16 + y);
            textures[i]->UnlockRect(0, 0);
        }
        done = true;
    });
    while (!done)
        RunFrames(1);
    loader.join();
    // The flag may be set while the last frame of the loop is still under way. This frame is sure
    // to start after the last upload.
    RunFrames(1);
    for (int i = 0; i < kTextures; ++i)
    {
        gfx::LockedRect locked;
        ASSERT_EQ(textures[i]->LockRect(0, 0, &locked, nullptr, gfx::LockReadOnly), gfx::Result::Ok);
        EXPECT_EQ(static_cast<uint32_t*>(locked.bits)[5 * locked.pitch / 4 + 7], 0xFF000000u | uint32_t(i * 16 + 5));
        textures[i]->UnlockRect(0, 0);
        textures[i]->Release();
    }
}

// A waiting GetData gives up after its polls (4); a busy rasteriser may need several calls.
static int WaitForData(TRenderQuery* query, void* buffer, uint32_t size)
{
    // The deadline turns a query that never completes into a failed comparison instead of a hang:
    // after 60 seconds the last result, 4, is returned.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int result;
    do
        result = query->GetData(buffer, size, 1);
    while (result == 4 && std::chrono::steady_clock::now() < until);
    return result;
}

TEST_F(DeviceTest, PresentFlushQueriesFollowTheVariable)
{
    Set("device.present.flush", TVariableValue::Int(0));
    Init();
    RunFrames(2);
    EXPECT_EQ(dm->queryPool.GetActiveCount(), 0);
    EXPECT_EQ(dm->flushQuery[0], nullptr);
    // The variable acts at once: both queries exist before another frame runs.
    Var("device.present.flush")->SetInt(1);
    EXPECT_EQ(dm->queryPool.GetActiveCount(), 2);
    Set("device.present.interleave.flush", TVariableValue::Int(1));
    RunFrames(2);
    EXPECT_EQ(dm->flushIndex, 0);   // two frames: current, other, current
    EXPECT_EQ(WaitForData(dm->flushQuery[0], nullptr, 0), 0);
}

TEST_F(DeviceTest, QueryPoolReusesSlots)
{
    Init();
    TRenderQuery* a = dm->CreateRenderQuery(4, 0);
    TRenderQuery* b = dm->CreateRenderQuery(3, -1);
    TRenderQuery* c = dm->CreateRenderQuery(4, 1);
    // Counts whatever else is active in the pool besides these three, so the later check is
    // relative to it.
    const int base = dm->queryPool.GetActiveCount();
    EXPECT_FALSE(a->IsCreated());   // mode 0: created at first use
    EXPECT_TRUE(b->IsCreated());    // negative mode, no begin needed
    EXPECT_TRUE(c->IsCreated());
    EXPECT_EQ(a->End(), -1);        // a fresh occlusion query needs a begin
    EXPECT_FALSE(a->IsCreated());
    dm->ReleaseRenderQuery(a);
    EXPECT_EQ(dm->queryPool.GetActiveCount(), base - 1);
    TRenderQuery* d = dm->CreateRenderQuery(5, 0);
    // The released slot is handed out again, so a and d are the same object. It must be released
    // once more only, through d.
    EXPECT_EQ(d, a);   // the first slot again
    EXPECT_EQ(d->GetType(), 5);

    // A query whose device object went away answers 2 and is created again.
    static_cast<TDxRenderQuery*>(c)->ReleaseDeviceQuery();
    // The new device query has no result of the old one, so it needs a Begin and End of its own
    // before data can be waited for.
    EXPECT_EQ(c->GetData(nullptr, 0, 1), 2);
    EXPECT_TRUE(c->IsCreated());
    c->Begin();
    EXPECT_EQ(c->End(), 0);
    // Starts at 99 so that the expected 0 must have been written by the query. Nothing is drawn
    // between Begin and End, so no sample passes.
    uint32_t samples = 99;
    EXPECT_EQ(WaitForData(c, &samples, sizeof(samples)), 0);
    EXPECT_EQ(samples, 0u);
    dm->ReleaseRenderQuery(b);
    dm->ReleaseRenderQuery(c);
    dm->ReleaseRenderQuery(d);
    EXPECT_DEATH(dm->CreateRenderQuery(1, 0), "invalid query type");
}

// The pool holds 256 queries at a time: the 257th is the fatal error of a full fixed array.
TEST_F(DeviceTest, TheQueryBeyondThePoolIsFatal)
{
    Init();
    std::vector<TRenderQuery*> queries;
    // Fills up to the pool's own count, not to 256 pushes, because queries already active take up
    // slots too.
    while (dm->queryPool.GetActiveCount() < 256)
        queries.push_back(dm->CreateRenderQuery(3, 0));
    EXPECT_DEATH(dm->CreateRenderQuery(3, 0), "count too big");
    // A released slot takes the next one.
    dm->ReleaseRenderQuery(queries.back());
    // The same pointer comes back, so the vector still lists each query once and the loop below
    // releases none twice.
    EXPECT_EQ(dm->CreateRenderQuery(3, 0), queries.back());
    for (TRenderQuery* q : queries)
        dm->ReleaseRenderQuery(q);
}

TEST_F(DeviceTest, DeviceTestsOfBothInterfaces)
{
    Events events;
    TRecordingListener listener(&events);
    Init();
    dm->AddMethod(&listener);
    // This reference belongs to the current device. It stays valid through the test because the
    // device is reset each time and never re-created.
    gfx::FaultInjection& faults = dm->GetDevice()->faults();
    const uint32_t presents = fake->PresentCount();

    // Extended: a lost device is reset and the frame goes on.
    TLogCapture log;
    faults.forcedStatus = gfx::DeviceStatus::Lost;
    faults.forcedStatusFrames = 1;
    RunFrames(1);
    EXPECT_EQ(log.Count("TDxDeviceManager::__Run(): CheckDeviceState error 88760868 (reseting device)"), 1);
    EXPECT_EQ(events, (Events{"Changing", "Lost", "Reset", "Ready", "Restored"}));
    EXPECT_EQ(fake->PresentCount(), presents + 1);

    // The other interfaces: a lost device skips frames until it can be reset; then reset, frame skipped.
    events.clear();
    __InitializeDirectX(5, 1, 2600);
    EXPECT_EQ(log.Count("InitializeDirectX(): OS Version: 5.1.2600. Using XP compatible interfaces."), 1);
    EXPECT_EQ(gDxXpCompatible, 1);
    faults.forcedStatus = gfx::DeviceStatus::Lost;
    // Three passes are skipped and the fourth renders, so RunFrames(1) adds one present and the
    // listener hears nothing.
    faults.forcedStatusFrames = 3;
    RunFrames(1);   // the limit counts rendered frames only
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(fake->PresentCount(), presents + 2);
    faults.forcedStatus = gfx::DeviceStatus::NotReset;
    // The first pass resets the device and skips its frame, and the second renders: again one
    // present, but with the full reset sequence.
    faults.forcedStatusFrames = 1;
    RunFrames(1);
    EXPECT_EQ(events, (Events{"Changing", "Lost", "Reset", "Ready", "Restored"}));
    EXPECT_EQ(fake->PresentCount(), presents + 3);
    // The choice of interfaces is global, so it is made again here; otherwise the XP setting would
    // stay in force after this test.
    InitializeDirectX();
    EXPECT_EQ(gDxUseExtended, 1);
}

TEST_F(DeviceTest, IncompatibleHardwareEndsTheProgram)
{
    // The forward renderer reports no support.
    const TRendererSupportCheck forward = gForwardRendererSupport;
    gForwardRendererSupport = [](const TRenderCaps*) { return 0; };
    EXPECT_EXIT(dm->InitializeManager(), ::testing::ExitedWithCode(1), "requires at least pixel shader 2.0");
    // The hook is global and was replaced in this process, not in the child. Left in place it
    // would still refuse the renderer, while the next check expects the memory message.
    gForwardRendererSupport = forward;

    // Runs during initialization, when the system object already exists, and lowers the reported
    // memory before the manager compares it.
    gAutoSettingsCheck = [](const char*, TRenderCaps*) {
        gDxDeviceManager->GetSystem()->SetAvailableTextureMemMB(64);
        return 0;
    };
    EXPECT_EXIT(dm->InitializeManager(), ::testing::ExitedWithCode(1), "report only 64 MB of available video memory");
}

TEST_F(DeviceTest, HardwareCheckSeesTheCaps)
{
    // Static, so the hook can reach both without a capture. It copies the values, since its
    // arguments are only sure to be valid during the call.
    static TRenderCaps seen;
    static std::string description;
    gAutoSettingsCheck = [](const char* text, TRenderCaps* caps) {
        seen = *caps;
        description = text;
        return 0;
    };
    Init();
    EXPECT_EQ(seen.maxRenderTargets, 4);
    EXPECT_EQ(seen.pixelShaderVersion, 3000);
    EXPECT_EQ(seen.floatFormats, 1);
    // rfind from position 0 is a prefix test: whatever the driver adds after its name does not
    // matter.
    EXPECT_EQ(description.rfind("llvmpipe", 0), 0u);
}

TEST_F(DeviceTest, StagingMemoryOfLoadsStaysBoundedWhileFramesRun)
{
    Init();
    gfx::Device* device = dm->GetDevice();
    constexpr int kTextures = 96;   // 24 MB of 256 KB uploads
    static gfx::Texture* textures[kTextures];
    std::atomic<int> ready{0};
    // What the first frames allocate belongs in the baseline, not in the growth measured later.
    RunFrames(2);
    // Bytes in use in the heap (the allocator may keep freed pages: the process size is no measure).
    auto inUse = [] {
        // Large blocks may be mapped separately from the heap, and glibc reports them in hblkhd,
        // so both figures are needed. The result is in KB.
        const struct mallinfo2 m = mallinfo2();
        return (m.uordblks + m.hblkhd) / 1024;
    };
    const size_t before = inUse();
    std::thread loader([&] {
        for (int i = 0; i < kTextures; ++i)
        {
            while (i - ready.load() > 8)   // keep a few in flight
                std::this_thread::yield();
            device->CreateTexture(256, 256, 1, gfx::UsageNone, gfx::Format::A8R8G8B8, gfx::Pool::Managed, &textures[i]);
            gfx::LockedRect locked;
            if (textures[i]->LockRect(0, 0, &locked, nullptr, 0) == gfx::Result::Ok)
            {
                memset(locked.bits, i, size_t(locked.pitch) * 256);
                textures[i]->UnlockRect(0, 0);
            }
            // Published only after the unlock, so the main thread never releases a texture that is
            // still being filled.
            ready = i + 1;
        }
    });
    int released = 0;
    while (released < kTextures)
    {
        RunFrames(1);
        for (const int n = ready.load(); released < n; ++released)
            textures[released]->Release();
    }
    loader.join();
    // The loop releases after its frame, so the last textures released have had no frame behind
    // them yet.
    RunFrames(1);
    const size_t after = inUse();
    // The limit is half of the 24 MB uploaded, so keeping every copy would fail. The difference is
    // printed only on failure, when after is the larger, and cannot wrap.
    EXPECT_LT(after, before + 12 * 1024) << "staging copies were kept: " << (after - before) << " KB more";
}
