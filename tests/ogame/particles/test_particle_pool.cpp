// The effect pool and the manager's frame: taking and reusing slots, sub-effects, releases in the frame,
// the live counter, ofx.enable, state saves and the main-thread rule.
#include <thread>

#include "engine/render/prop.h"
#include "engine/system/command.h"
#include "ogame/imposter/imposter.h"
#include "ogame/particles/particle_fixture.h"

namespace
{
// Effects are taken from the manager's pool until it is full, marked finished by writing their
// state, and released by the next UpdateManager, which is the only step that frees them here. The
// tests then read the pool's own bookkeeping: the active count, the packed list of active slots
// and the position of each slot in that list. Node systems, state saves and console variables act
// on the same pool.
class ParticlePoolTest : public ParticleTest
{
protected:
    TParticleSystem* Effect(TParticleEmitterData* data)
    {
        // The result is null when the pool is full, so tests that fill it must check before use.
        return manager->CreateEffect(data, nullptr, nullptr, nullptr, TMatrix::cIdentity, nullptr);
    }
    int SlotOf(TParticleSystem* s) const { return manager->SlotOfSystem(s); }
};

TEST_F(ParticlePoolTest, The513thEffectIsNullAndTheLastFreedSlotIsReusedFirst)
{
    TParticleEmitterData* data = MakeData();
    std::vector<TParticleSystem*> effects;
    for (int i = 0; i < kParticlePoolSize; ++i)
        effects.push_back(Effect(data));
    EXPECT_EQ(Effect(data), nullptr);
    EXPECT_EQ(manager->pool.activeCount, kParticlePoolSize);

    // The slot numbers are read while the effects still hold them.
    const int a = SlotOf(effects[10]), b = SlotOf(effects[20]);
    effects[10]->state = kParticleSystemFinished;
    effects[20]->state = kParticleSystemFinished;
    // Both are released in one update, a before b, and the free slots work as a stack, so b comes
    // back first and then a.
    manager->UpdateManager(0.01f);
    EXPECT_EQ(manager->pool.activeCount, kParticlePoolSize - 2);
    EXPECT_EQ(SlotOf(Effect(data)), b);
    EXPECT_EQ(SlotOf(Effect(data)), a);
    EXPECT_EQ(Effect(data), nullptr);
}

TEST_F(ParticlePoolTest, SubEffectsTakeSlotsAndAFullPoolLeavesANullEntry)
{
    TParticleEmitterData* data = MakeData("parent");
    // Each entry gets data of its own, so all three are separate sub-effects.
    for (int i = 0; i < 3; ++i)
        data->aSubEmitter[i] = MakeData("sub");
    data->subEmitterCount = 3;
    // Three slots stay free: the parent takes one and the first two sub-effects the others, so the
    // third finds none.
    for (int i = 0; i < kParticlePoolSize - 3; ++i)
        Effect(MakeData("filler"));
    TParticleSystem* parent = Effect(data);
    ASSERT_NE(parent, nullptr);
    // The count stays 3 although the last entry is null, so code that walks aSubSystem has to test
    // each pointer.
    ASSERT_EQ(parent->subSystemCount, 3);
    EXPECT_NE(parent->aSubSystem[0], nullptr);
    EXPECT_NE(parent->aSubSystem[1], nullptr);
    EXPECT_EQ(parent->aSubSystem[2], nullptr);
    // The sub-effects' nodes hang below the parent's.
    EXPECT_EQ(parent->aSubSystem[0]->GetEmitter()->GetNode()->GetParent(), parent->GetEmitter()->GetNode());
    manager->UpdateManager(0.01f);  // a null entry is skipped
    EXPECT_EQ(manager->pool.activeCount, kParticlePoolSize);
}

TEST_F(ParticlePoolTest, ReleasingAParentReleasesItsSubEffectsFirst)
{
    TParticleEmitterData* data = MakeData("parent");
    data->aSubEmitter[0] = MakeData("sub");
    data->subEmitterCount = 1;
    TParticleSystem* parent = Effect(data);
    TParticleSystem* sub = parent->aSubSystem[0];
    TParticleSystem* other = Effect(MakeData("other"));
    // The parent, its sub-effect and the unrelated effect hold one slot each.
    ASSERT_EQ(manager->pool.activeCount, 3);
    parent->state = kParticleSystemFinished;
    manager->UpdateManager(0.01f);
    // Only the parent was marked finished, yet its sub-effect's slot is free as well.
    EXPECT_EQ(manager->pool.activeCount, 1);
    // The active list stays packed, and positions leads back from a slot to its place in it:
    // positions[active[i]] is i. The survivor has moved to place 0.
    EXPECT_EQ(manager->pool.slots[manager->pool.active[0]].system, other);
    EXPECT_EQ(manager->pool.positions[manager->pool.active[0]], 0);
    (void)sub;
    // A cycle of sub-emitters stops at the data met again.
    TParticleEmitterData* a = MakeData("a");
    TParticleEmitterData* b = MakeData("b");
    // Here a leads to b and b back to a. The effect for a and the one for b are made, and the
    // second a is not, so the count goes from 1 to 3.
    a->aSubEmitter[0] = b;
    a->subEmitterCount = 1;
    b->aSubEmitter[0] = a;
    b->subEmitterCount = 1;
    ASSERT_NE(Effect(a), nullptr);
    EXPECT_EQ(manager->pool.activeCount, 3);
}

TEST_F(ParticlePoolTest, ReleasingPositionZeroProcessesTheOthersInTheSameFrame)
{
    TParticleEmitterData* data = MakeData();
    TParticleSystem* e[3];
    for (auto& s : e)
        s = Effect(data);
    for (auto& s : e)
        s->state = kParticleSystemFinished;
    // Each release takes an entry out of the list being walked. If the walk stepped over the entry
    // that moved into its place, a finished effect would survive this frame.
    manager->UpdateManager(0.01f);
    EXPECT_EQ(manager->pool.activeCount, 0);
    // A slot that is not in use has this marker as its position, so a stale lookup cannot be taken
    // for a valid index.
    for (int i = 0; i < kParticlePoolSize; ++i)
        EXPECT_EQ(manager->pool.positions[i], int32_t(0xDEADBEEF));
}

TEST_F(ParticlePoolTest, AnEffectWhoseParticlesRanOutIsReleased)
{
    TParticleEmitterData* data = MakeData();
    // Without a rate, the three burst particles are all the effect will ever have.
    data->rate = {0, 0};
    data->burst = {3, 1};  // three particles of one second
    TParticleSystem* effect = Effect(data);
    EXPECT_EQ(Live(effect), 3);
    // This stop lets the living particles run on; the effect keeps its slot until they are gone.
    effect->Stop(0);
    manager->UpdateManager(0.5f);
    EXPECT_EQ(manager->pool.activeCount, 1);
    // 0.5 and 0.6 seconds make 1.1, past the one-second life, so the same update ends the
    // particles and releases the effect.
    manager->UpdateManager(0.6f);
    EXPECT_EQ(manager->pool.activeCount, 0);
}

TEST_F(ParticlePoolTest, LiveCounter)
{
    const struct
    {
        int start, value, absolute, counter, live;
    } cases[] = {{5, 2, 1, 0, 0}, {0, 1, 1, 1, 1}, {1, 0, 0, 0, 0}, {1, 1, 0, 2, 1}, {0, 0, 0, -1, 0}};
    for (auto c : cases)
    {
        manager->liveCounter = c.start;
        manager->SetLive(c.value, c.absolute);
        EXPECT_EQ(manager->liveCounter, c.counter) << c.start << " " << c.value << " " << c.absolute;
        EXPECT_EQ(manager->IsLive(), c.live);
    }
    // The last case left -1, so a result of 1 shows that loading a cluster sets the counter and
    // does not add to it.
    manager->OnClusterLoad();
    EXPECT_EQ(manager->liveCounter, 1);
}

TEST_F(ParticlePoolTest, DisabledTheManagerReleasesAndStartsNothing)
{
    TVariable* enable = gCommandManager->FindVariable(TName("ofx.enable"));
    ASSERT_NE(enable, nullptr);
    enable->value = TVariableValue::Int(0);
    // As the value is written directly, its change handler has to be called for the manager to see
    // it.
    enable->OnChange();
    EXPECT_EQ(manager->enabled, 0);

    // Effects can still be created while the manager is disabled; it is the update that does
    // nothing.
    TParticleSystem* effect = Effect(MakeData());
    effect->state = kParticleSystemFinished;
    TNode* node = NewNode(TVector(0, 0, 0, 1));
    TNode* driver = NewNode(TVector(0, 0, 0, 1));
    TParticleNodeSystem* ns = manager->CreateNodeSystem(node, MakeData("shown"), texture);
    // The update watches this second node and starts the effect when it is visible, without a
    // change of visibility on the system's own node.
    ns->pVisibilityDriver = driver;
    manager->UpdateManager(0.1f);
    EXPECT_EQ(manager->pool.activeCount, 1);
    EXPECT_EQ(ns->pParticleSystem, nullptr);

    enable->value = TVariableValue::Int(1);
    enable->OnChange();
    manager->UpdateManager(0.1f);
    EXPECT_NE(ns->pParticleSystem, nullptr);  // the visible driver started it; the finished effect is gone
    // The count is 1 both times, but for different effects: the finished one left and the node
    // system's came in.
    EXPECT_EQ(manager->pool.activeCount, 1);
}

TEST_F(ParticlePoolTest, AStateSaveOrLoadReleasesOnlyPooledEffects)
{
    // This system is made outside the pool, so releasing the pool must not touch it.
    TParticleSystem* standalone = MakeSystem(MakeData());
    standalone->Start();
    // The first pass goes through the save, the second through the load.
    for (int pass : {0, 1})
    {
        Effect(MakeData());
        Effect(MakeData());
        // With a first argument of 1 the save keeps the effects; only the call with 0 releases
        // them.
        EXPECT_EQ(manager->OnStateSave(1, nullptr), 0);
        EXPECT_EQ(manager->pool.activeCount, 2);
        EXPECT_EQ(pass ? manager->OnStateLoad(0, nullptr) : manager->OnStateSave(0, nullptr), 0);
        EXPECT_EQ(manager->pool.activeCount, 0);
        EXPECT_TRUE(standalone->IsActive());
    }
}

TEST_F(ParticlePoolTest, TheUpdateRefusesAWorkerThread)
{
    TParticleSystem* effect = Effect(MakeData());
    effect->state = kParticleSystemFinished;
    std::thread worker([this] { manager->ThreadUpdateManager(0.1f); });
    // The join comes before the checks, so the worker's writes are finished and visible here.
    worker.join();
    // The refused update left the finished effect in place and only counted the refusal.
    EXPECT_EQ(manager->pool.activeCount, 1);
    EXPECT_EQ(manager->workerRefused, 1);
    // The deliberate refusal is taken back out of the count before the update on this thread.
    manager->workerRefused = 0;
    manager->UpdateManager(0.1f);
    EXPECT_EQ(manager->pool.activeCount, 0);
}

TEST_F(ParticlePoolTest, ListPrintsTheStandaloneSystemsNames)
{
    struct TOutput : TCommandMethods
    {
        void OnCommandOutput(const char* text, int level) override { lines.push_back(text); }
        std::vector<std::string> lines;
    } out;
    // The listener lives on this test's stack, so the previous one must be put back before the
    // test returns.
    TCommandMethods* previous = gCommandManager->GetListener();
    gCommandManager->SetListener(&out);
    gCommandManager->ExecuteLine("ofx.list");
    EXPECT_TRUE(out.lines.empty());
    MakeSystem(MakeData())->name = TName("smoke");
    gCommandManager->ExecuteLine("ofx.list");
    // This stands before the assertion, which would leave the test early with the dead listener
    // still set.
    gCommandManager->SetListener(previous);
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_NE(out.lines[0].find("smoke"), std::string::npos);
}
TEST_F(ParticlePoolTest, PropsSwitchTheLiveCounterThroughTheirRenderFeatures)
{
    ASSERT_NE(gImposterManager, nullptr);
    ASSERT_NE(gPropRenderFeatures, nullptr);
    // The counter starts at exactly 1, so a single switch-off brings it to 0 and a single
    // switch-on makes it live again.
    manager->SetLive(1, 1);
    gPropRenderFeatures->SetParticleActivation(0, 0);
    EXPECT_EQ(manager->IsLive(), 0);
    gPropRenderFeatures->SetParticleActivation(1, 0);
    EXPECT_EQ(manager->IsLive(), 1);
}
}  // namespace

namespace
{
// The particle manager on the device manager's listener list, over a device with no render targets of its
// own, so that the window can be resized and the device made again.
class ParticleDeviceTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        // The base goes first because it makes the device manager that the listener is added to.
        DeviceTest::SetUp();
        Init();
        manager = gParticleManager;
        manager->enabled = 1;
        manager->OnClusterLoad();
        // The result is kept so that teardown removes the listener only if it was really added.
        added = dm->AddMethod(static_cast<TDeviceMethods*>(manager)) == 0;
    }
    void TearDown() override
    {
        // The listener goes first, while both sides exist. Effects follow, then the node systems,
        // then the emitter data they were made from, and the device last.
        if (added)
            dm->RemoveMethod(static_cast<TDeviceMethods*>(manager));
        manager->ClearEffects();
        chimney.DeleteObject(smoke);
        manager->nodeSystems.DeleteAndFree();
        manager->emitterData.DeleteAndFree();
        manager->OnClusterClear();
        DeviceTest::TearDown();
    }
    // A visible chimney whose smoke (twenty one-second particles a second) takes its effect.
    void LightTheChimney()
    {
        TParticleEmitterData* d = manager->CreateEmitterData(TName("smoke"));
        // Twenty a second with a one-second life means about twenty alive at once, well below the
        // limit of 100.
        d->rate = {20.0f, 0.0f};
        d->life = {1.0f, 0.0f};
        d->particleLimit = 100;
        chimney.flags &= ~kNodeDeferredUpdate;
        chimney.SetWorldMatrix(TMatrix::cIdentity, TName());
        // The chimney starts hidden, so showing it after the node system is made is a change that
        // takes an effect.
        chimney.SetVisible(0, 0);
        smoke = manager->CreateNodeSystem(&chimney, d, nullptr);
        chimney.SetVisible(1, 0);
    }
    TParticleManager* manager = nullptr;
    bool added = false;
    // The node is a member, so it is still there when TearDown deletes the smoke from it.
    TNode chimney;
    TParticleNodeSystem* smoke = nullptr;
};

// Resizing the window keeps the chimney's effect and its particles; a device made again releases the
// effect, and the next update gives the chimney a new one.
TEST_F(ParticleDeviceTest, SmokeOutlivesResizesAndReturnsWhenTheDeviceIsMadeAgain)
{
    LightTheChimney();
    TParticleSystem* effect = smoke->pParticleSystem;
    ASSERT_NE(effect, nullptr);
    // Half a second gives the effect particles before the window changes.
    manager->UpdateManager(0.5f);

    // The two widths differ, so each pass is a real resize.
    for (int width : {80, 96})
    {
        fake->UserResize(width, 60);
        RunFrames(1);
        // This shows that the resize took place; otherwise the checks below would prove nothing.
        EXPECT_EQ(dm->GetBackBufferTarget()->width, width);
        manager->UpdateManager(0.1f);
        EXPECT_EQ(smoke->pParticleSystem, effect) << width;
        EXPECT_EQ(effect->state, kParticleSystemRunning) << width;
        EXPECT_TRUE(effect->IsActive()) << width;
    }

    dm->SetVerticalSync(1);
    // A changed sync setting with a scheduled change has the device made again within the next
    // frames, unlike a resize.
    dm->_ScheduleChange(0);
    RunFrames(2);
    EXPECT_EQ(manager->pool.activeCount, 0);
    EXPECT_EQ(smoke->pParticleSystem, nullptr);
    // The release left the node system without an effect, and it is this update that gives it
    // another.
    manager->UpdateManager(0.5f);
    ASSERT_NE(smoke->pParticleSystem, nullptr);
    EXPECT_EQ(smoke->pParticleSystem->GetEmitter()->GetNode()->GetParent(), &chimney);
    EXPECT_TRUE(smoke->pParticleSystem->IsActive());
}

// Only node systems that were showing their effect at the clear take a new one from the update: not one
// whose node is hidden (it takes one when shown), nor one that was stopped.
TEST_F(ParticleDeviceTest, AClearRestartsOnlyTheSmokeThatWasShowing)
{
    LightTheChimney();
    chimney.SetVisible(0, 0);
    manager->ClearEffects();
    manager->UpdateManager(0.1f);
    EXPECT_EQ(smoke->pParticleSystem, nullptr);
    chimney.SetVisible(1, 0);
    ASSERT_NE(smoke->pParticleSystem, nullptr);

    // The node stays visible here; the explicit stop alone keeps the update from restarting the
    // smoke.
    smoke->Stop(0);
    manager->ClearEffects();
    manager->UpdateManager(0.1f);
    EXPECT_EQ(smoke->pParticleSystem, nullptr);
    smoke->Start();
    ASSERT_NE(smoke->pParticleSystem, nullptr);

    // After a state load the smoke that was showing comes back.
    EXPECT_EQ(manager->OnStateLoad(0, nullptr), 0);
    // The load itself only releases; the new effect comes with the next update.
    EXPECT_EQ(smoke->pParticleSystem, nullptr);
    manager->UpdateManager(0.1f);
    EXPECT_NE(smoke->pParticleSystem, nullptr);
}
}  // namespace
