// Coupling over a stepping physics scene: 32 tractors with three connectors each (a lift on a
// motorised hinge with its lock and coupling joint, a power take-off, eight hooks), a three-point
// implement with a powered shaft on every first connector, updated as the game logic update runs
// them (every connector, then every attachment). Reported: microseconds per connector per frame
// (the physics step is not timed; the counter per_connector), and milliseconds per physics
// simulation step while a 5-t implement hangs on a lift (per_simulate).

#include <benchmark/benchmark.h>

#include <vector>

#include "../bench_machine_world.h"
#include "../bench_nodes.h"
#include "ageia/dynamics.h"
#include "core/system/core.h"
#include "engine/render/skeleton.h"
#include "engine/system/manager.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/coupling.h"

namespace
{
constexpr int kTractors = 32;
constexpr int kConnectorsEach = 3;
// The step given to the physics world, the game clock and the connector and attachment updates
// alike, so 600 frames of waiting are 10 s of game time.
constexpr float kDt = 1.0f / 60;

// Makes a box body on the node. Mass, the static switch and the geometry are all set before
// __Create.
TDynamicsBody* Body(TNode* node, float sx, float sy, float sz, float mass, bool dynamic = true, uint16_t mask = 1)
{
    TDynamicsBody* b = gNxDynamicsManager->CreateBody(node);
    b->SetMass(mass);
    if (!dynamic)
        b->SetDynamic(0);
    TDynamicsGeometry* g = b->__CreateGeometry(node, kGeometryBox);
    g->SetSize(sx, sy, sz, 0);
    g->SetGroupsMask(mask);
    b->__Create();
    return b;
}

// Joins a to b, or leaves the joint with body a alone when b is null. The node is hidden first and
// shown again only on request, so a joint made with shown false starts out hidden.
TDynamicsJoint* Joint(TNode* node, int type, TDynamicsBody* a, TDynamicsBody* b, bool shown)
{
    TDynamicsJoint* j = gNxDynamicsManager->CreateJoint(node, type);
    j->SetBodyA(a);
    if (b)
        static_cast<TNxDynamicsJoint*>(j)->AttachToBody(b);
    node->SetVisible(0, 0);
    if (shown)
        node->SetVisible(1, 0);
    return j;
}

// A skeleton of plain joints (the power take-off and the implement's shaft ends).
struct TBenchSkeleton
{
    // Data, pose and skeleton point at one another inside this object, so it must stay at one
    // address: the scene keeps it on the heap and stores a pointer. The pose is loaded last, once
    // the links and the joints it reads are in place; Release unloads it.
    explicit TBenchSkeleton(TNode* node)
    {
        data.jointCount = pose.jointCount = pose.controllerCount = 2;
        for (int j = 0; j < 2; ++j)
        {
            // Both joints are roots, so neither hangs on the other: the tractor places joint 0 for
            // its power take-off, the implement joint 1 for its shaft end.
            data.joints[j].parent = -1;
            data.joints[j].inverseBind = data.joints[j].rest = TMatrix::cIdentity;
            pose.controllers[j].joint = j;
        }
        skeleton.pSkeletonData = &data;
        skeleton.pSkeletonPose = &pose;
        pose.pSkeleton = &skeleton;
        node->AddObject(&skeleton);
        pose.Load();
    }
    TSkeletonData data;
    TSkeletonPose pose;
    TSkeleton skeleton;
};

struct TScene
{
    std::vector<TVehicleConnector*> connectors;
    std::vector<TExtensionAttachment*> attachments;
    std::vector<TBenchSkeleton*> skeletons;
    TExtensionAttachment* heavy = nullptr;
};

TNxDynamicsManager* Physics()
{
    return BenchMachineWorld(kDt, -9.81f);
}

// The clock moves first, then the simulation step, then the manager's own update.
// BM_SimulateWithHeavyImplement writes out the same three calls to time a part of them, so a
// change of order here belongs there too.
void Step(TNxDynamicsManager* m)
{
    gTimer->gameTime += kDt;
    m->ThreadUpdateManager(kDt);
    m->UpdateManager(kDt);
}

// Tractor i at its place in a grid: a parked chassis, three connectors, an implement coupled to the
// first one (coupled through the connector's own sequence).
void AddTractor(TScene& s, int i, float implementMass)
{
    TGameLogicManager* g = gGameLogicManager;
    // Add gives the slot in the manager's array and the object is constructed in it, so the array
    // holds the vehicle; the connectors, hooks, extension and attachment are made the same way.
    TGameVehicle* v = new (g->aGameVehicle.Add()) TGameVehicle();
    // Eight tractors to a row, 14 m apart: tractor 9 stands at x 1 * 14 - 56 = -42 and z 1 * 14 =
    // 14.
    TNode* root = BenchNode(nullptr, float(i % 8) * 14.0f - 56.0f, 0, float(i / 8) * 14.0f);
    root->AddObject(&v->node);
    // The chassis is not dynamic, so the weight on its lifts cannot tip or drag it.
    v->pBody = Body(BenchNode(root, 0, 1.2f, 0), 1.0f, 0.4f, 1.8f, 4000, false);
    s.skeletons.push_back(new TBenchSkeleton(root));
    TSkeleton* skeleton = &s.skeletons.back()->skeleton;
    TMatrix pto = TMatrix::cIdentity;
    pto.SetTranslation(TVector(0, 0.8f, -2.4f, 1));
    skeleton->SetJointTransform(0, pto);
    for (int k = 0; k < kConnectorsEach; ++k)
    {
        // The connectors sit side by side at x -3, 0 and 3; the implement below is placed for the
        // one at -3.
        const float x = float(k - 1) * 3.0f;
        auto* c = new (g->aVehicleConnector.Add()) TVehicleConnector();
        BenchNode(root, x, 0.6f, -2.5f)->AddObject(c);
        c->pVehicle = v;
        c->pSkeleton = skeleton;
        c->ptoJoint = 0;
        c->flags = kConnectorLift | kConnectorPowerTakeOff;
        c->Hydraulics.holdDamping = 100;
        c->Id = TCouplingRef::Make(kRefConnector, k);
        v->aVehicleConnector[v->aVehicleConnector.count++] = c;
        TDynamicsBody* arm = Body(BenchNode(root, x, 1.0f, -2.4f), 0.05f, 0.05f, 0.05f, 1, true, 0);
        TNode* hinge = BenchNode(root, x, 1.0f, -2.0f);
        TMatrix turned = TMatrix::cIdentity;
        // SetLocalMatrix replaces the whole local matrix, so the position given to BenchNode is
        // set again beside the turn. This is done before the joint is made on the node.
        turned.SetRotationY(-90);
        turned.SetTranslation(TVector(x, 1.0f, -2.0f, 1));
        hinge->SetLocalMatrix(turned, TName());
        // The hinge and its lock both join the chassis to the same arm. The coupling joint starts
        // hidden and without a second body, as do the hooks' joints.
        c->Hydraulics.pHydMainJoint = Joint(hinge, 8, v->pBody, arm, true);
        c->Hydraulics.pMainFixJoint = Joint(BenchNode(root, x, 1.0f, -2.2f), 3, v->pBody, arm, true);
        c->Hydraulics.pHydConJoint = Joint(BenchNode(root, x, 0.6f, -2.5f), 3, v->pBody, nullptr, false);
        for (int h = 0; h < kConnectorHooks; ++h)
        {
            auto* hook = new (g->aHook.Add()) THook();
            BenchNode(root, x + 0.1f * float(h), 0.6f, -2.9f)->AddObject(hook);
            hook->pConnector = c;
            hook->Id = TCouplingRef::Make(kRefHook, k, h);
            TNode* at = BenchNode(root, x + 0.1f * float(h), 0.6f, -2.9f);
            hook->pConnectionJoint = Joint(at, 3, v->pBody, nullptr, false);
            c->Hook.aHook[c->Hook.aHook.count++] = hook;
        }
        // Called once the joints and all eight hooks are filled in.
        c->OnVisibilityChanged(1);
        s.connectors.push_back(c);
    }
    // The implement 1.5 m behind the first connector's lower links.
    TVehicleConnector* c = v->aVehicleConnector[0];
    auto* e = new (g->aGameVehicleExtension.Add()) TGameVehicleExtension();
    // The first row of the world matrix's translation is x: a tractor at x -56 gets its implement
    // at -59, in line with its connector at -3. Along z the attachment stands at -5 + 0.9 = -4.1
    // from the tractor, behind the connector at -2.5.
    TNode* eroot = BenchNode(nullptr, root->GetWorldMatrix().m[3][0] - 3.0f, 0, root->GetWorldMatrix().m[3][2] - 5.0f);
    eroot->AddObject(&e->node);
    e->pBody = Body(BenchNode(eroot, 0, 0.6f, 0), 1.0f, 0.3f, 0.8f, implementMass);
    auto* a = new (g->aExtensionAttachment.Add()) TExtensionAttachment();
    BenchNode(eroot, 0, 0.6f, 0.9f)->AddObject(&a->node);
    a->pExtension = e;
    a->pBody = e->pBody;
    a->flags = kAttachmentThreePoint | kAttachmentShaft;
    a->couplingHeight = 0.5f;
    a->Hydraulics.pLowNode = BenchNode(e->pBody->pNode, 0, 0, 0.9f);
    s.skeletons.push_back(new TBenchSkeleton(eroot));
    a->pSkeleton = &s.skeletons.back()->skeleton;
    TMatrix root1 = TMatrix::cIdentity;
    root1.SetTranslation(TVector(0, 0.8f, 1.0f, 1));
    a->pSkeleton->SetJointTransform(1, root1);
    a->Shaft.modifier = 0;
    a->Shaft.modifierend = 1;
    a->Shaft.minLength = 0.2f;
    a->Shaft.maxLength = 3.0f;
    a->Shaft.pDisconnectedPose = BenchNode(eroot, 0, 0.5f, 1.0f);
    e->aExtensionAttachment[e->aExtensionAttachment.count++] = a;
    c->Connect(a);
    // Connect only starts the sequence; the connector's updates carry it on while the world steps.
    // Tractors added earlier are stepped along, but their connectors are not updated here. The
    // wait ends after 600 frames at the latest, whatever the status.
    for (int f = 0; f < 600 && c->_Status != mcsConnected; ++f)
    {
        Step(gNxDynamicsManager);
        c->Update(kDt);
    }
    a->ShaftConnectRequest();
    a->ShaftSetPower(1);
    s.attachments.push_back(a);
}

// The benchmark library may call a benchmark function several times with different iteration
// counts, and each call builds its scene anew. The physics objects go first, then the poses, and
// the active lists are emptied so that the next scene does not start with this one's entries.
void Release(TScene& s)
{
    TGameLogicManager* g = gGameLogicManager;
    gNxDynamicsManager->_ReleaseAll();
    for (TBenchSkeleton* k : s.skeletons)
        k->pose.Unload();
    g->active.connectors = {nullptr, nullptr};
    g->active.attachments = {nullptr, nullptr};
}

void BM_ConnectorFrame(benchmark::State& state)
{
    TNxDynamicsManager* m = Physics();
    Body(BenchNode(nullptr, 0, -0.5f, 0), 400, 0.5f, 400, 1, false);
    TScene s;
    for (int i = 0; i < kTractors; ++i)
        AddTractor(s, i, 300);
    // The attachments' time is part of the figure too, though it is divided by the connectors
    // alone.
    auto frame = [&] {
        for (TVehicleConnector* c : s.connectors)
            c->Update(kDt);
        for (TExtensionAttachment* a : s.attachments)
            a->Update(kDt);
    };
    // The lifts go up and down while measured.
    int n = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        Step(m);
        // Every 240 frames, 4 s of game time, all lifts turn round: Move(1) at frame 240, Move(0)
        // at 480. The calls fall in the untimed part, and a run of fewer than 240 iterations has
        // none.
        if (++n % 240 == 0)
            for (TVehicleConnector* c : s.connectors)
                c->Move((n / 240) % 2);
        state.ResumeTiming();
        frame();
    }
    // A rate inverted is time per item: with 96 connectors, a frame of 96 microseconds reads as 1
    // microsecond.
    state.counters["per_connector"] =
        benchmark::Counter(double(s.connectors.size()) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    Release(s);
}
BENCHMARK(BM_ConnectorFrame)->Unit(benchmark::kMicrosecond);

void BM_SimulateWithHeavyImplement(benchmark::State& state)
{
    TNxDynamicsManager* m = Physics();
    Body(BenchNode(nullptr, 0, -0.5f, 0), 400, 0.5f, 400, 1, false);
    TScene s;
    AddTractor(s, 0, 5000);
    TVehicleConnector* c = s.connectors[0];
    // Measuring should start with the implement already raised, so this waits for the lift to be
    // up, for 600 frames at most.
    for (int f = 0; f < 600 && c->Hydraulics.MovingState != msUp; ++f)
    {
        Step(m);
        c->Update(kDt);
    }
    // Only the clock and the simulation step are timed. The manager's and the connector's updates
    // still follow in every frame, so the lift goes on working between the steps.
    for (auto _ : state)
    {
        gTimer->gameTime += kDt;
        m->ThreadUpdateManager(kDt);
        state.PauseTiming();
        m->UpdateManager(kDt);
        c->Update(kDt);
        state.ResumeTiming();
    }
    // One simulation step per iteration, so the iterations alone are the count.
    state.counters["per_simulate"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    Release(s);
}
BENCHMARK(BM_SimulateWithHeavyImplement)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
