// Both worker updates at once on three workers over one terrain: tool contacts and wheels working the
// ground, the terrain's update pass, and animals probing the ground through the terrain's ray cast.
// The terrain's locks check their order on every entry (a wrong order is fatal).
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "ageia/dynamics.h"
#include "farm/dynamicterrain/toolcontacts/soil_fixture.h"
#include "farm/gamelogic/animals/animal.h"

namespace
{
// A spinning wheel standing still on the ground.
TToolWheel Still(int index)
{
    TToolWheel out;
    out.pose = TMatrix::cIdentity;
    out.pose.SetTranslation(TVector(30.0f + float(index), 0, 30.0f, 1));
    out.velocity = TVector(0, 0, 0, 0);
    out.width = 0.4f;
    out.radius = 0.6f;
    out.rolling = 10.0f;
    out.load = 1200.0f;
    out.contact = 1;
    out.driven = 1;
    return out;
}

TEST_F(SoilTerrain, BothWorkerUpdatesRunBesideTheUpdatePass)
{
    std::vector<TNode> nodes(8);
    std::vector<TDynamicTerrainTool> tools(8);
    for (int i = 0; i < 8; ++i)
    {
        nodes[size_t(i)].flags = kNodeVisible | kNodeVisibleInherited;
        tools[size_t(i)].pNode = &nodes[size_t(i)];
        tools[size_t(i)].kind = i % 2 ? kToolCultivator : kToolMarker;
        tools[size_t(i)].toolStep = 0.05f;
        tools[size_t(i)].box = Box(3.0f);
    }
    // No physics scene: the animals' rays reach the terrain only. Their bodies stand at the middle.
    std::vector<TAnimalControl> animals(50);
    std::vector<TNode> probes(50), bodyNodes(50);
    std::vector<std::unique_ptr<TNxDynamicsBody>> bodies;
    for (size_t k = 0; k < animals.size(); ++k)
    {
        TMatrix m = TMatrix::cIdentity;
        m.SetTranslation(TVector(20.0f + float(k), 1.0f, 50.0f, 1));
        probes[k].world = m;
        m.SetTranslation(TVector(64, 0.5f, 64, 1));
        bodyNodes[k].world = m;
        bodies.push_back(std::make_unique<TNxDynamicsBody>());
        bodies.back()->pNode = &bodyNodes[k];
        animals[k].pBody = bodies.back().get();
        animals[k].aNode[0] = animals[k].aNode[2] = &probes[k];
        animals[k].currstate = kAnimalMoveRandom;
    }

    std::atomic<bool> stop{false};
    std::atomic<int> passes{0};
    std::thread tools_([&] {
        for (int frame = 0; frame < 60; ++frame)
        {
            TDynamicTerrain::MarkAreaStart(1);
            for (int w = 0; w < 4; ++w)
                gToolContacts.SweepWheel(t, Still(w), w);
            TDynamicTerrain::MarkAreaEnd();
            for (int i = 0; i < 8; ++i)
            {
                TMatrix m = TMatrix::cIdentity;
                m.SetTranslation(TVector(10.0f + 12.0f * float(i), 0, 10.0f + 0.4f * float(frame), 1));
                nodes[size_t(i)].world = m;
                nodes[size_t(i)].velocity = TVector(0, 0, 12, 0);
                tools[size_t(i)].Update(1.0f / 30.0f);
            }
        }
        stop = true;
    });
    std::thread update([&] {
        while (!stop)
        {
            t->ThreadUpdate(1.0f / 30.0f);
            ++passes;
        }
    });
    std::thread herd([&] {
        while (!stop)
            for (TAnimalControl& a : animals)
                a.ThreadUpdate(1.0f / 30.0f);
    });
    tools_.join();
    update.join();
    herd.join();
    t->CompletePendingChanges();
    for (size_t k = 0; k < animals.size(); ++k)
        bodies[k]->pNode = nullptr;

    EXPECT_GT(passes.load(), 0);
    // The markers' lanes carry tool values; the animals stand on the ground they measured.
    int marked = 0;
    for (int row = 40; row < 140; ++row)
        marked += Sample(40, row)->GetToolValue() > 0;
    EXPECT_GT(marked, 50) << Sample(40, 48)->GetToolValue();
    EXPECT_NEAR(animals[0].groundHeight, Height(20.0f, 50.0f), 0.05f);
}
}  // namespace
