/*
 * Exercises props that share a limited pool of copies: how a prop gets one, waits for one, loses
 * it to a nearer prop and gives it back. The worker pass works out keys from the recorded camera
 * and sorts the pool's lists, and UpdateManager hands copies to the waiting props on the main
 * thread, smallest key first. The fixture swaps the global camera manager and render features for
 * its own and builds one pool with no copies, so a test chooses how scarce they are. The prop
 * manager is global too, so teardown empties it and restores what was swapped.
 */
#include <atomic>
#include <set>
#include <thread>

#include "core/system/random.h"
#include "engine/render/camera.h"
#include "engine/render/prop.h"
#include "engine/system/log_capture.h"
#include "skeleton_fixture.h"

namespace
{

// Holds at most one camera, so the index is ignored.
class TPropTestCameras : public TCameraManager
{
public:
    TCamera* GetDefaultCamera() override { return camera; }
    int GetCameraCount() override { return camera ? 1 : 0; }
    TCamera* GetCameraAt(int) override { return camera; }
    TCamera* camera = nullptr;
};

// Imposters that are visible while their fade is above 0; counts what props ask of the features.
class TPropTestFeatures : public TPropRenderFeatures
{
public:
    // Keeps the last fade for the tests; a result of 1 tells the prop that its imposter shows.
    int SetImposterFade(TImposter* imposter, float fade, float) override
    {
        lastFade = fade;
        return fade > 0.0f ? 1 : 0;
    }
    void SetImposterLodValue(TImposter*, float value) override { lastLod = value; }
    void LinkImposterInstance(TImposter*, TNode* root) override { linked = root; }
    void PlaceImposter(TImposter*, const TMatrix&) override {}
    void InvalidateShadows() override { ++invalidations; }
    // Counts up for on and down for off, so a balanced pair leaves the total where it was.
    void SetParticleActivation(int value, int) override { particles += value ? 1 : -1; }
    // Fades and level values start at -1, a value that shows they were not set yet.
    float lastFade = -1.0f;
    float lastLod = -1.0f;
    TNode* linked = nullptr;
    int invalidations = 0;
    int particles = 0;
};

// Records the order of what a prop's own interface and its proxy are told.
struct TPropTestLog
{
    // The methods and the proxy write to one list, so their order relative to each other can be
    // checked.
    std::vector<std::string> events;
};
class TPropTestMethods : public TPropMethods
{
public:
    // The name goes in front of each event and tells the registered interface from the prop's own.
    explicit TPropTestMethods(TPropTestLog* l, const char* n) : log(l), name(n) {}
    void OnPropInstantiate(TProp*, TPropData*) override { log->events.push_back(name + ".instantiate"); }
    void OnPropRelease(TProp*, TPropData*) override { log->events.push_back(name + ".release"); }
    TPropTestLog* log;
    std::string name;
};
class TPropTestProxy : public TPropProxy
{
public:
    explicit TPropTestProxy(TPropTestLog* l) : log(l) {}
    void BeforeShow(TPropData*) override { log->events.push_back("proxy.before"); }
    void AfterShow(TPropData*) override { log->events.push_back("proxy.after"); }
    void AfterRelease(TPropData*) override { log->events.push_back("proxy.release"); }
    TPropTestLog* log;
};

class PropTest : public NodeTest
{
public:
    void SetUp() override
    {
        NodeTest::SetUp();
        __SetCameraDeviceSize(1280, 720);
        // Saved before the swap, because teardown has to put the previous manager back.
        savedCameras = gCameraManager;
        gCameraManager = &cameras;
        gPropRenderFeatures = &features;
        cameraNode = MakeNode("camera", true);
        cameraNode->AddObject(&camera);
        camera.SetFieldOfView(-1.0f, 90.0f, 1.0f, 100000.0f);
        camera.UpdateProjection(1280, 720);
        camera.Update();
        cameras.camera = &camera;
        cameras.SetCamera(&camera);
        // A last camera this far away makes the first worker pass look like a camera jump, so it
        // recomputes every key.
        manager().lastCamera = TVector(-1000000.0f, -1000000.0f, -1000000.0f);
        manager().cursor = 0;
        pool = manager().CreatePool(TName("crate"));
        pool->box.Set(TVector(-1, -1, -1), TVector(1, 1, 1));
    }
    void TearDown() override
    {
        // Props come off their nodes while both still exist; the arrays are emptied only
        // afterwards.
        for (int i = 0; i < manager().props.GetCount(); ++i)
            if (TProp* p = manager().props[i]; p->pNode)
                p->pNode->DeleteObject(p);
        manager().props.SetCount(0);
        manager().copies.SetCount(0);
        manager().pools.SetCount(0);
        // Registered interfaces are locals of a test, so the global manager must forget them
        // before the next one.
        manager().methods.count = 0;
        camera.pNode->DeleteObject(&camera);
        // The replacement manager is a member of the fixture, and the global must not point at it
        // once the fixture is gone.
        gCameraManager = savedCameras;
        gPropRenderFeatures = nullptr;
        NodeTest::TearDown();
    }
    static TPropManager& manager() { return *gPropManager; }
    void Copies(int n)
    {
        for (int i = 0; i < n; ++i)
            manager().CreatePropData(pool, MakeNode("copy", true));
    }
    // A prop on its own node at (0, 0, z) in front of the camera.
    TProp* Prop(float z, uint32_t flags = 0)
    {
        TNode* node = MakeNode("prop", true);
        node->SetWorldMatrix(Translation(0, 0, z), gNodeForceUpdate);
        TProp* p = manager().CreateProp(pool, node);
        // This overwrites the whole word, so a prop made with the default argument starts with no
        // flags at all.
        p->flags = flags;
        return p;
    }
    // A worker pass as the frame runs it: the camera is recorded first.
    void WorkerPass()
    {
        cameras.RecordFrameCamera();
        manager().ThreadUpdateManager(0.0f);
    }
    void MoveCamera(float x, float y, float z)
    {
        // Moving the node is not enough: Update carries the new place into the camera's own
        // matrices.
        cameraNode->SetWorldMatrix(Translation(x, y, z), gNodeForceUpdate);
        camera.Update();
    }
    // Every copy is free or held by exactly one prop that holds it back; the free stack names each
    // free copy once.
    void ExpectCopiesConsistent()
    {
        // Inserting into a set reports a repeat, which shows a copy that was pushed on the free
        // stack twice.
        std::set<int> free;
        for (int i = 0; i < pool->freeCount; ++i)
            EXPECT_TRUE(free.insert(pool->freeStack[i]).second) << "copy " << pool->freeStack[i] << " free twice";
        std::set<TPropData*> held;
        for (int i = 0; i < manager().props.GetCount(); ++i)
            if (TPropData* copy = manager().props[i]->pPropData)
            {
                EXPECT_TRUE(held.insert(copy).second) << "copy " << copy->index << " held twice";
                EXPECT_EQ(copy->pProp, manager().props[i]);
                EXPECT_EQ(free.count(copy->index), 0u) << "copy " << copy->index << " held and free";
            }
        // Neither list may lose a copy, so the two sizes add up to the total. This counts the
        // manager's copies and holds only because the fixture makes a single pool.
        EXPECT_EQ(free.size() + held.size(), size_t(manager().copies.GetCount()));
    }
    std::vector<TProp*> Holders() const
    {
        // Holders are linked through pNext and waiting props through pNext2, so the two lists do
        // not share a link.
        std::vector<TProp*> out;
        for (TProp* p = pool->lProp.pFirst; p; p = p->pNext)
            out.push_back(p);
        return out;
    }

    TPropTestCameras cameras;
    TCameraManager* savedCameras = nullptr;
    TPropTestFeatures features;
    TCamera camera;
    TNode* cameraNode = nullptr;
    TPropDataPool* pool = nullptr;
};

TEST_F(PropTest, InstantiationHangsTheCopyUnderThePropAndReleaseParksIt)
{
    Copies(1);
    TProp* p = Prop(5);
    TPropData* copy = manager().copies[0];
    TRecordingScript activate;
    copy->pScriptActivate = &activate;
    TPropTestLog log;
    TPropTestMethods registered(&log, "registered"), own(&log, "own");
    TPropTestProxy proxy(&log);
    manager().AddMethod(&registered);
    // Adding the same interface a second time changes nothing, so its events are not doubled.
    manager().AddMethod(&registered);
    EXPECT_EQ(manager().methods.count, 1);
    p->pMethods = &own;
    p->pProxy = &proxy;
    p->flags |= kPropNotify;
    // An offset is set so that the reset to the identity under the prop can be seen.
    copy->pNode->SetLocalMatrix(Translation(3, 3, 3), gNodeForceUpdate);

    // Mode 1 takes a copy on the spot, without a worker pass or an update, and returns 0.
    EXPECT_EQ(p->Activate(1), 0);
    ASSERT_EQ(p->pPropData, copy);
    EXPECT_EQ(copy->pProp, p);
    EXPECT_EQ(p->pNode->GetChild(0), copy->pNode);
    EXPECT_EQ(copy->pNode->GetParent(), p->pNode);
    ExpectMatrixNear(copy->pNode->GetLocalMatrix(), TMatrix::cIdentity);
    EXPECT_TRUE(copy->pNode->IsVisible());
    EXPECT_EQ(pool->freeCount, 0);
    EXPECT_EQ(Holders(), std::vector<TProp*>{p});
    EXPECT_EQ(p->flags & (kPropImposterForced | kPropWanted | kPropQueued), 0u);
    ASSERT_EQ(activate.calls.size(), 1u);
    // The activation script gets the handle of the prop, not of the copy.
    TClusterHandle handle;
    handle.SetObject(p);
    EXPECT_EQ(activate.calls[0], handle.value);
    EXPECT_EQ(features.particles, 0);  // lowered and raised again
    EXPECT_EQ(features.invalidations, 1);
    EXPECT_EQ(log.events, (std::vector<std::string>{"proxy.before", "registered.instantiate", "own.instantiate",
                                                    "proxy.after"}));
    // A second child shows whether the slots move when the copy leaves slot 0.
    TNode* other = MakeNode("other child");
    p->pNode->AttachChild(other, 1);

    // A copy without a deactivation script goes back without running any script.
    log.events.clear();
    p->Deactivate(0);
    EXPECT_EQ(p->pPropData, nullptr);
    EXPECT_EQ(copy->pProp, nullptr);
    EXPECT_EQ(copy->frame, -1);
    EXPECT_EQ(copy->pNode->GetParent(), nullptr);
    EXPECT_NE(p->pNode->GetChild(0), copy->pNode);  // a placeholder keeps the first slot
    EXPECT_EQ(p->pNode->GetChild(1), other);
    EXPECT_FALSE(copy->pNode->IsVisible());
    // The exact parking place is left open: each coordinate only has to lie from -1000 up to, but
    // not including, 1000.
    const TVector parked = copy->pNode->GetLocalMatrix().GetTranslation();
    for (float v : {parked.x, parked.y, parked.z})
    {
        EXPECT_GE(v, -1000.0f);
        EXPECT_LT(v, 1000.0f);
    }
    // Still one call: releasing does not run the activation script again.
    EXPECT_EQ(activate.calls.size(), 1u);
    EXPECT_EQ(pool->freeCount, 1);
    EXPECT_EQ(pool->freeStack[0], 0);
    EXPECT_TRUE(Holders().empty());
    EXPECT_EQ(log.events, (std::vector<std::string>{"registered.release", "own.release", "proxy.release"}));

    // The next holder reuses the same first slot; a deactivation script runs on release.
    TRecordingScript deactivate;
    copy->pScriptDeactivate = &deactivate;
    EXPECT_EQ(p->Activate(1), 0);
    EXPECT_EQ(p->pNode->GetChild(0), copy->pNode);
    // The count stays at 2 because the copy takes the placeholder's slot instead of adding one.
    EXPECT_EQ(p->pNode->GetChildCount(), 2);
    p->Deactivate(0);
    EXPECT_EQ(deactivate.calls.size(), 1u);
    // Both objects are locals of this test, while the prop lives on until teardown.
    p->pMethods = nullptr;
    p->pProxy = nullptr;
}

TEST_F(PropTest, ActivationWaitsUnlessInstantAndHidingReleases)
{
    Copies(1);
    TProp* waiting = Prop(5);
    // A free copy exists, yet mode 0 only queues the prop, and 1 reports that it is waiting.
    EXPECT_EQ(waiting->Activate(0), 1);
    EXPECT_EQ(waiting->flags & (kPropWanted | kPropQueued), kPropWanted | kPropQueued);
    EXPECT_EQ(pool->lPropUpdate.pFirst, waiting);
    WorkerPass();
    manager().UpdateManager(0.0f);
    EXPECT_NE(waiting->pPropData, nullptr);

    // Hiding gives the copy back unless the prop is protected.
    waiting->pNode->SetVisible(0, 0);
    EXPECT_EQ(waiting->pPropData, nullptr);
    waiting->pNode->SetVisible(1, 0);
    EXPECT_TRUE(waiting->flags & kPropWanted);
    // No worker pass runs in between: showing the node queued the prop again, and the update alone
    // serves it.
    manager().UpdateManager(0.0f);
    ASSERT_NE(waiting->pPropData, nullptr);
    waiting->flags |= kPropProtected;
    waiting->pNode->SetVisible(0, 0);
    EXPECT_NE(waiting->pPropData, nullptr);

    // A hidden prop does not activate in mode 0.
    TProp* hidden = Prop(6, kPropInstantNow);
    hidden->pNode->SetVisible(0, 0);
    // The result 0 here does not mean that a copy was given, only that nothing is waiting.
    EXPECT_EQ(hidden->Activate(0), 0);
    EXPECT_EQ(hidden->flags & kPropQueued, 0u);
}

TEST_F(PropTest, ProtectedHoldersAreNotRobbed)
{
    Copies(2);
    TProp* far1 = Prop(50, kPropProtected);
    TProp* far2 = Prop(60, kPropProtected);
    ASSERT_EQ(far1->Activate(1), 0);
    ASSERT_EQ(far2->Activate(1), 0);
    WorkerPass();
    // Any non-null address will do, because the test's features do not read through the imposter.
    TImposter* imposter = reinterpret_cast<TImposter*>(0x1000);
    TProp* near = Prop(10);
    near->pImposter = imposter;
    WorkerPass();
    // The nearer prop has the smaller key and would win on that alone, so the refusal below comes
    // from the protection.
    EXPECT_LT(near->key, far1->key);
    EXPECT_EQ(near->_Instantiate(), 1);
    EXPECT_TRUE(near->flags & kPropImposterForced);
    // Activation falls back to the imposter.
    EXPECT_EQ(near->Activate(1), 2);
    // Distance 10 is short of the default start of the fade at 50, so the full fade comes from the
    // forced flag.
    EXPECT_EQ(features.lastFade, 1.0f);
    EXPECT_NE(far1->pPropData, nullptr);
    EXPECT_NE(far2->pPropData, nullptr);
    ExpectCopiesConsistent();
}

TEST_F(PropTest, RobbingNeedsAStrictlyGreaterKey)
{
    Copies(1);
    TProp* holder = Prop(20);
    ASSERT_EQ(holder->Activate(1), 0);
    // Keys are written by hand and no worker pass follows that would recompute them.
    holder->key = 10.0f;
    TProp* equal = Prop(20);
    equal->key = 10.0f;
    // A tie leaves the copy where it is; otherwise two equal props could take it from each other
    // in turn.
    EXPECT_EQ(equal->_Instantiate(), 1);
    EXPECT_EQ(holder->pPropData, manager().copies[0]);

    TProp* nearer = Prop(5);
    nearer->key = 9.0f;
    EXPECT_EQ(nearer->_Instantiate(), 0);
    EXPECT_EQ(nearer->pPropData, manager().copies[0]);
    EXPECT_EQ(holder->pPropData, nullptr);
    // The robbed prop shows its imposter meanwhile and is queued at once to get a copy back.
    EXPECT_TRUE(holder->flags & kPropImposterForced);
    EXPECT_TRUE(holder->flags & kPropWanted);
    EXPECT_TRUE(holder->flags & kPropQueued);
    EXPECT_EQ(Holders(), std::vector<TProp*>{nearer});
    ExpectCopiesConsistent();

    // A mode 2 activation takes the nearest place of all for the attempt.
    TProp* urgent = Prop(90);
    urgent->flags |= kPropInstantNow;
    EXPECT_EQ(urgent->Activate(2), 0);
    EXPECT_EQ(urgent->pPropData, manager().copies[0]);
    // The key drops to 0 so that even a prop at distance 90 beats the holder's 9, and it is still
    // 0 after the call.
    EXPECT_EQ(urgent->key, 0.0f);
    ExpectCopiesConsistent();
}

TEST_F(PropTest, KeysFollowDistancePriorityAndView)
{
    Copies(1);
    TProp* front = Prop(30);
    TProp* behind = Prop(-30);
    TProp* urgent = Prop(30);
    urgent->priority = 2;
    WorkerPass();
    // The key is priority * 5000 + distance, so the default priority 5 gives 25030 at distance 30.
    // One priority step weighs as much as 5000 units of distance.
    EXPECT_FLOAT_EQ(front->key, 5 * 5000 + 30.0f);
    EXPECT_FLOAT_EQ(front->lastDistance, 30.0f);
    EXPECT_TRUE(front->flags & kPropInView);
    // Outside the view: 100000 behind the visible prop of the same priority.
    EXPECT_FLOAT_EQ(behind->key, front->key + 100000.0f);
    EXPECT_FALSE(behind->flags & kPropInView);
    // Priority 2 gives 10030, ahead of the prop at the same place with priority 5.
    EXPECT_FLOAT_EQ(urgent->key, 2 * 5000 + 30.0f);
    EXPECT_EQ(pool->inViewCount, 2);

    // A holder with an imposter beyond the imposter distance is kept just behind it.
    ASSERT_EQ(front->Activate(1), 0);
    front->pImposter = reinterpret_cast<TImposter*>(0x1000);
    // The real distance becomes 499.5, but the result is held at 100.1, just past the default
    // imposter distance of 50 + 50 = 100.
    front->pNode->SetWorldMatrix(Translation(0, 0, 500), gNodeForceUpdate);
    MoveCamera(0, 0, 0.5f);
    // The small camera move gives a partial pass, which starts at the cursor; 0 makes sure that it
    // reaches this prop.
    manager().cursor = 0;
    WorkerPass();
    EXPECT_FLOAT_EQ(front->lastDistance, 100.1f);
    front->pImposter = nullptr;
}

TEST_F(PropTest, CameraJumpRecomputesEveryKeySmallMovesRefreshFiveThousand)
{
    // More props than one partial pass refreshes, so the cut after 5000 can be seen.
    const int n = 6000;
    std::vector<TProp*> props;
    for (int i = 0; i < n; ++i)
        props.push_back(Prop(float(10 + i % 100)));
    WorkerPass();  // first pass: full
    EXPECT_EQ(manager().fullPass, 1);
    // Real distances are not negative, so -1 marks a prop that the next pass did not touch.
    for (TProp* p : props)
        p->lastDistance = -1.0f;
    MoveCamera(0, 0, 1);  // a small move
    WorkerPass();
    EXPECT_EQ(manager().fullPass, 0);
    int refreshed = 0;
    for (TProp* p : props)
        refreshed += p->lastDistance >= 0.0f;
    EXPECT_EQ(refreshed, 5000);
    // The cursor stood at 0 after the full pass, so the first partial pass covers 0 to 4999 and
    // leaves 5000 for the next.
    EXPECT_GE(props[4999]->lastDistance, 0.0f);
    EXPECT_LT(props[5000]->lastDistance, 0.0f);
    WorkerPass();  // the rest, then the cursor starts again
    EXPECT_GE(props[5999]->lastDistance, 0.0f);
    EXPECT_EQ(manager().cursor, 0);

    for (TProp* p : props)
        p->lastDistance = -1.0f;
    // From z = 1 to z = 20 is 19 units, which counts as a jump, while the single unit above did
    // not.
    MoveCamera(0, 0, 20);  // a jump
    WorkerPass();
    EXPECT_EQ(manager().fullPass, 1);
    for (TProp* p : props)
        ASSERT_GE(p->lastDistance, 0.0f);
}

TEST_F(PropTest, ListsAreSortedByKey)
{
    Copies(8);
    std::vector<TProp*> props;
    for (int i = 0; i < 8; ++i)
    {
        // Props are made from far to near, 100 down to 30, so the sorted list has to be the
        // reverse of the order of creation.
        props.push_back(Prop(float(100 - i * 10)));
        props.back()->Activate(0);
    }
    WorkerPass();  // full pass: merge sort
    float last = -1.0f;
    int count = 0;
    for (TProp* p = pool->lPropUpdate.pFirst; p; p = p->pNext2, ++count)
    {
        EXPECT_GE(p->key, last);
        last = p->key;
    }
    EXPECT_EQ(count, 8);
    EXPECT_EQ(pool->lPropUpdate.pLast, props[0]);
    // Equal keys keep their order, in a sweep and in a full sort.
    for (TProp* p : props)
        p->pNode->SetWorldMatrix(Translation(0, 0, 50), gNodeForceUpdate);
    // The camera has not moved, so this is a partial pass. Every distance is now 50 and the
    // earlier order stays, with the last prop made still in front.
    WorkerPass();
    EXPECT_EQ(manager().fullPass, 0);
    EXPECT_EQ(pool->lPropUpdate.pFirst, props[7]);
    // Every distance becomes 70, again a tie, but this time the full sort has to keep the order.
    MoveCamera(0, 0, -20);
    WorkerPass();
    EXPECT_EQ(manager().fullPass, 1);
    EXPECT_EQ(pool->lPropUpdate.pFirst, props[7]);
    EXPECT_EQ(pool->lPropUpdate.pLast, props[0]);
    // The update hands out copies nearest first and empties the list.
    manager().UpdateManager(0.0f);
    for (TProp* p : props)
        EXPECT_NE(p->pPropData, nullptr);
    std::vector<TProp*> holders = Holders();
    ASSERT_EQ(holders.size(), 8u);
    // Holders are kept in order of key as well, so the prop with the greatest key stands last.
    for (size_t i = 1; i < holders.size(); ++i)
        EXPECT_LE(holders[i - 1]->key, holders[i]->key);
    EXPECT_EQ(pool->lPropUpdate.pFirst, nullptr);
}

TEST_F(PropTest, ImposterDistanceVariable)
{
    TDeferredVariable variable("imposter.distance");
    ASSERT_NE(variable.GetVariable(), nullptr);
    float d[4];
    __GetImposterDistance(d);
    EXPECT_EQ(d[0], 50.0f);
    // The third value is the end of the fade, the start plus the ramp: 50 + 50.
    EXPECT_EQ(d[2], 100.0f);
    variable.GetVariable()->SetFloat4(60, 0, 0, 1);
    __GetImposterDistance(d);
    EXPECT_EQ(d[0], 60.0f);
    EXPECT_EQ(d[1], 0.0f);
    // A ramp of 0 counts as one as long as the start: 60 + 60 = 120. A ramp that is given is
    // simply added, as in 10 + 20 = 30 below.
    EXPECT_EQ(d[2], 120.0f);
    EXPECT_EQ(d[3], 1.0f);
    variable.GetVariable()->SetFloat4(10, 20, 0, 1);
    __GetImposterDistance(d);
    EXPECT_EQ(d[2], 30.0f);

    // The imposter test fades in from x to x + y and gives the copy back past the ramp.
    Copies(1);
    TProp* p = Prop(20);
    p->pImposter = reinterpret_cast<TImposter*>(0x1000);
    EXPECT_EQ(p->_TestImposterDistance(0), 1);
    // The ramp runs from 10 to 30, so distance 20 gives (20 - 10) / 20 = 0.5. Within it the prop
    // holds a copy and shows the imposter at once.
    EXPECT_FLOAT_EQ(features.lastFade, 0.5f);
    ASSERT_NE(p->pPropData, nullptr);
    EXPECT_FLOAT_EQ(features.lastLod, 1.0f - (20.0f - 19.6f) / 20.0f);
    EXPECT_EQ(features.linked, manager().copies[0]->pNode);
    // Distance 45 is past the end at 30, so the imposter stands alone and the copy goes back.
    p->pNode->SetWorldMatrix(Translation(0, 0, 45), gNodeForceUpdate);
    EXPECT_EQ(p->_TestImposterDistance(0), 1);
    EXPECT_EQ(p->pPropData, nullptr);
    EXPECT_EQ(p->pNode->GetChild(0)->GetParent(), nullptr);  // the placeholder
    variable.GetVariable()->SetInt(3);
    __GetImposterDistance(d);
    // An integer in the variable is not taken as a distance: the start reads 0, not 3.
    EXPECT_EQ(d[0], 0.0f);
    EXPECT_EQ(d[3], 1.0f);
    // The variable outlives the test, so the defaults go back in, and the made-up imposter is
    // cleared before teardown.
    variable.GetVariable()->SetFloat4(50, 50, 0, 1);
    p->pImposter = nullptr;
}

TEST_F(PropTest, SortRunsOnItsWorkerWhileTheMainThreadHandsOutCopies)
{
    // Six copies for forty props keep them competing for the whole run.
    Copies(6);
    std::vector<TProp*> props;
    for (int i = 0; i < 40; ++i)
        props.push_back(Prop(float(5 + i)));
    for (TProp* p : props)
        p->Activate(0);
    std::atomic<bool> stop(false);
    std::atomic<int> passes(0);
    std::thread worker([&] {
        while (!stop.load())
        {
            WorkerPass();
            passes.fetch_add(1);
        }
    });
    // The worker sorts at least once while the main thread still hands out copies.
    while (passes.load() == 0)
        std::this_thread::yield();
    // The fixed seed repeats the same choices on every run; only the interleaving with the worker
    // varies.
    TRandom rng(7);
    int handedOut = 0;
    for (int round = 0; round < 2000; ++round)
    {
        TProp* p = props[rng.GetInt(39)];
        switch (rng.GetInt(3))
        {
        case 0:
            // Both conditions are needed, because Activate can return 0 without a copy, as it does
            // for a hidden prop.
            handedOut += p->Activate(1 + int(rng.GetInt(1))) == 0 && p->pPropData;
            break;
        case 1:
            p->Deactivate(int(rng.GetInt(1)));
            break;
        case 2:
            manager().UpdateManager(0.0f);
            break;
        default:
            // New priorities under the lock: the worker's sort has something to reorder.
            TPropManager::Lock(1);
            p->priority = int(rng.GetInt(9));
            TPropManager::Lock(0);
            break;
        }
        // The check compares the pool, the props and the copies with each other, so the worker is
        // kept out until it has read them all.
        TPropManager::Lock(1);
        ExpectCopiesConsistent();
        TPropManager::Lock(0);
        // One broken state would fail every later round too. The loop is left with a break, not a
        // return, so that the worker is still joined; destroying a running std::thread would end
        // the program.
        if (HasFailure())
            break;
    }
    stop = true;
    worker.join();
    EXPECT_GT(handedOut, 0);
    EXPECT_GT(passes.load(), 0);
    // The worker has ended, so this last check needs no lock.
    ExpectCopiesConsistent();
}

TEST_F(PropTest, ClusterNoticesAndBadPools)
{
    Copies(1);
    TProp* p = Prop(5);
    p->Activate(0);
    // The notice drops wishes as well as queue entries, so nothing still waits for a copy.
    manager().OnResourceNotice4(nullptr);
    EXPECT_EQ(p->flags & (kPropQueued | kPropWanted | kPropImposterForced), 0u);
    EXPECT_EQ(pool->lPropUpdate.pFirst, nullptr);
    manager().OnClusterLoad();  // wishes rebuilt from visibility, then one update
    EXPECT_NE(p->pPropData, nullptr);
    manager().OnClusterClear();
    EXPECT_EQ(pool->lProp.pFirst, nullptr);

    // A free stack naming a copy that does not exist hands out nothing.
    TLogCapture log;
    TProp* q = Prop(4);
    // The only copy is number 0, so the stack now claims a free copy 7.
    pool->freeCount = 1;
    pool->freeStack[0] = 7;
    EXPECT_EQ(q->_Instantiate(), 1);
    EXPECT_TRUE(log.Contains("copy 7 does not exist"));
    // With one copy in existence 5000 cannot be free, and SetArray resets the count to 0.
    pool->freeCount = 5000;
    manager().SetArray(kPropDataPoolClassId, nullptr, 0);
    EXPECT_EQ(pool->freeCount, 0);

    // The value map: two sorted entries, a static zero for missing keys.
    q->SetValue(9, 90);
    // Key 3 is added after 9 but ends up first, and setting 9 again replaces 90 with 91 without
    // using another entry.
    q->SetValue(3, 30);
    q->SetValue(9, 91);
    EXPECT_EQ(q->mapCount, 2);
    EXPECT_EQ(q->map[0].key, 3);
    EXPECT_EQ(*q->GetValue(9), 91u);
    // A missing key still gives a valid pointer, so the result can be read without a null check.
    EXPECT_EQ(*q->GetValue(4), 0u);
    // A third key finds both entries taken and is refused with a log line.
    q->SetValue(5, 50);
    EXPECT_TRUE(log.Contains("no room"));
}

}  // namespace
