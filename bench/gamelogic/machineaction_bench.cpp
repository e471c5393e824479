// Machine actions and machine sync records. BM_ActionFrame: 128 machines with 16 actions each
// (joint manipulations that keep moving between their ends, and plain actions switching on and
// off), every action's frame step as the game logic update runs it; reported: microseconds per
// action (per_action). BM_SyncRecord: the host's full records of a tractor and its three
// implements (16 actions and one shaft each; a chassis with four wheels, a frame with two)
// written and read back; reported: microseconds per record set and its bytes (bytes).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "../bench_machine_world.h"
#include "../bench_nodes.h"
#include "ageia/dynamics.h"
#include "core/stream/stream.h"
#include "core/system/core.h"
#include "core/system/timer.h"
#include "engine/render/skeleton.h"
#include "engine/system/manager.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/machinery/proxy.h"
#include "farm/gamelogic/savecontext.h"
#include "network/multiplayer/multiplayer.h"

namespace
{
constexpr int kMachines = 128;
constexpr float kDt = 1.0f / 60;

void BM_ActionFrame(benchmark::State& state)
{
    gManagerManager->lockState = kManagerInitialized;
    // The machines ask the multiplayer session (no game runs) whose input they take.
    gSession.Install(&__GameSession());
    std::vector<std::unique_ptr<TMachineAction>> actions;
    TNode* root = BenchNode(nullptr, 0, 0, 0);
    for (int m = 0; m < kMachines; ++m)
        for (int i = 0; i < kMachineActions; ++i)
        {
            actions.push_back(std::make_unique<TMachineAction>());
            TMachineAction* a = actions.back().get();
            BenchNode(root, 0, 0, 0)->AddObject(a);
            if (i % 2 == 0)
            {
                a->actionType = kActionJointManipulation;
                a->JointManipulation.maximum = 1.0f;
                a->JointManipulation.acceleration = 2.0f;
                a->JointManipulation.deceleration = 2.0f;
                a->JointManipulation.maxSpeed = a->JointManipulation.maxReverseSpeed = 0.5f;
                a->JointManipulation.slowZone = 0.1f;
            }
            a->Reset(nullptr);
        }
    int frame = 0;
    for (auto _ : state)
    {
        ++frame;
        for (auto& a : actions)
        {
            if (a->actionType == kActionJointManipulation)
                a->JointManipulation.moveaction = (frame / 120) % 2 ? -1 : 1;
            else if (frame % 30 == 0)
                a->Control(a->State == sOn ? 0 : 1, 2, nullptr, 0);
            a->Update(kDt);
        }
    }
    state.counters["per_action"] = benchmark::Counter(double(actions.size()) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ActionFrame)->Unit(benchmark::kMicrosecond);

TDynamicsBody* Body(TNode* node, int wheels)
{
    TDynamicsBody* b = gNxDynamicsManager->CreateBody(node);
    b->SetMass(500);
    TDynamicsGeometry* g = b->__CreateGeometry(node, kGeometryBox);
    g->SetSize(1, 0.5f, 2, 0);
    for (int w = 0; w < wheels; ++w)
        b->__CreateGeometry(BenchNode(node, w % 2 ? 1.0f : -1.0f, -0.5f, w < 2 ? 1.0f : -1.0f), 7);
    b->__Create();
    return b;
}

void BM_SyncRecord(benchmark::State& state)
{
    TNxDynamicsManager* m = BenchMachineWorld(kDt);

    TGameVehicle vehicle;
    TNode* vroot = BenchNode(nullptr, 0, 0, 0);
    vehicle.pBody = Body(BenchNode(vroot, 0, 1, 0), 4);
    vehicle.Active = 1;
    TGameVehicleProxy vproxy;
    vproxy.pVehicle = &vehicle;
    TGameVehicleProxy vreader;
    vreader.pVehicle = &vehicle;

    struct TImplement
    {
        TGameVehicleExtension e;
        TExtensionAttachment a;
        TMachineAction actions[kMachineActions];
        TGameVehicleExtensionProxy writer, reader;
    };
    std::vector<std::unique_ptr<TImplement>> implements;
    for (int i = 0; i < 3; ++i)
    {
        implements.push_back(std::make_unique<TImplement>());
        TImplement& t = *implements.back();
        TNode* eroot = BenchNode(nullptr, 0, 0, -5.0f * float(i + 1));
        t.e.pBody = Body(BenchNode(eroot, 0, 0.6f, 0), 2);
        t.e.Active = 1;
        for (TMachineAction& a : t.actions)
            t.e.aMachineAction.Add(&a);
        t.a.Shaft.modifier = -1;
        t.e.aExtensionAttachment.Add(&t.a);
        t.writer.pVehicleExtension = &t.e;
        t.reader.pVehicleExtension = &t.e;
    }
    TMemoryStream stream;
    TGameSyncContext sync(&stream);
    int bytes = 0;
    for (auto _ : state)
    {
        stream.Seek(0, kSeekStart);
        vproxy.OnSaveSync(&sync);
        for (auto& t : implements)
            t->writer.OnSaveSync(&sync);
        bytes = stream.GetPosition();
        stream.Seek(0, kSeekStart);
        vreader.OnLoadSync(&sync);
        for (auto& t : implements)
            t->reader.OnLoadSync(&sync);
    }
    state.counters["bytes"] = bytes;
    for (auto& t : implements)
        t->e.pBody->SetInterpolated(nullptr);
    vehicle.pBody->SetInterpolated(nullptr);
    m->_ReleaseAll();
}
BENCHMARK(BM_SyncRecord)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
