// A player on the demo farm hires a worker for a strip of the owned field: the worker takes the
// farm's tractor with the cultivator in the yard, drives it to the strip's first row band and works
// it along the row line by itself, in the running game's frames, then turns on the headland and
// works the next band back along its own row line. The strip is the owned field's first 40 m: the
// same rows, the same row lines, a third of the band to drive.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "farm/dynamicterrain/dynamicterrain.h"
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/workers/aifield.h"
#include "farm/gamelogic/workers/aisystem.h"
#include "scenario_fixture.h"
#include "scenario_machines.h"

namespace
{
// The home field's first row band: its row line (z) and where its rows start (x); the strip's
// bands end at x 80.
constexpr float kRowLine = 61.5f;
constexpr float kBandStart = 40.0f;
constexpr float kBandEnd = 80.0f;

TGameVehicle* Tractor()
{
    return ShownMachine<TGameVehicle>(gGameLogicManager->aGameVehicle, "Lynx");
}
TVector NodeAt(TNode* node)
{
    return node->GetWorldMatrix().GetTranslation();
}
const TFieldSample* SampleAt(float x, float z)
{
    TDynamicTerrain* terrain = gDynamicTerrainManager ? gDynamicTerrainManager->GetTerrain() : nullptr;
    return terrain ? terrain->GetSampleAt(TVector(x, 0, z, 1), 0).sample : nullptr;
}
TAIAgent* Worker()
{
    return gAISystem->AgentCount() > 0 ? gAISystem->AgentAt(0) : nullptr;
}
}  // namespace

using FurrowdaleScenario = ScenarioTest;

// The loaded-farm test DemoFarmWorker.AHiredWorkerWorksTheHomeFieldsFirstBandAlongItsRowLine plays
// the same work in process.
TEST_F(FurrowdaleScenario, AHiredWorkerWorksTheOwnedFieldsRows)
{
    struct TRun
    {
        float from = 0.0f;
        float worst = 0.0f;
        TNode* tines = nullptr;
        float returnLine = 0.0f;
    };
    auto run = std::make_shared<TRun>();

    TPlayScript s;
    StartNewGameFromTheMenu(s);
    s.Do("the cultivator is brought behind the tractor in the yard", [run] {
        TGameVehicle* tractor = Tractor();
        TGameVehicleExtension* cultivator = Cultivator();
        ASSERT_TRUE(tractor && cultivator);
        // Held where it is put until the lift draws it in.
        TMatrix behind = TMatrix::cIdentity, place;
        behind.SetTranslation(TVector(0, 0, -4.5f, 1));
        place.SetProduct(behind, tractor->pBody->pNode->GetWorldMatrix());
        cultivator->Reset(place, 0, 0);
        cultivator->pBody->SetDynamic(0);
        run->tines = gNodeManager->FindNode(TName("CultivatorTines"));
        ASSERT_NE(run->tines, nullptr);
        ASSERT_NE(gAISystem->FindField(u"FieldHome"), nullptr) << "the new game lays out the owned field";
    });
    s.Wait(5);
    // The three-point coupling the player's icons start: the lift takes the cultivator and raises it.
    s.Do("the cultivator is coupled to the rear lift",
         [] { Tractor()->aVehicleConnector[0]->Connect(Cultivator()->aExtensionAttachment[0]); });
    s.Until(
        "the cultivator hangs on the lift",
        [] { return Tractor()->aVehicleConnector[0]->_Status == mcsConnected; }, 100);
    // The hire dialog's yes: the worker stands ready; it takes the tractor with its cultivator.
    s.Do("a worker is hired and takes the tractor", [] {
        gAISystem->OnHireAnswer(1);
        ASSERT_EQ(gAISystem->AgentCount(), 1);
        TAIAgent* worker = Worker();
        ASSERT_EQ(worker->TakeVehicle(Tractor(), 0), 0);
        EXPECT_EQ(worker->Vehicle.pExtension, static_cast<void*>(Cultivator()));
    });
    s.Do("the worker is sent to a strip of the owned field", [] {
        TAIField* strip = gAISystem->AddField();
        ASSERT_NE(strip, nullptr);
        for (const TVector& corner : {TVector(kBandStart, 0, 60, 1), TVector(kBandEnd, 0, 60, 1),
                                      TVector(kBandEnd, 0, 72, 1), TVector(kBandStart, 0, 72, 1)})
            strip->aPoint.Add(corner);
        strip->BuildOutline();
        ASSERT_EQ(strip->BuildRows(), 0);
        TAIAgent* worker = Worker();
        ASSERT_EQ(worker->SetField(strip), 0);
        ASSERT_EQ(worker->StartImplementWork(), 0);
        ASSERT_GE(worker->tid, 0) << "a row band is held";
    });
    // Where the worker stands, told when a step did not happen in time.
    const auto where = [] {
        TAIAgent* w = Worker();
        const TVector at = Tractor()->pBody->pNode->GetWorldMatrix().GetTranslation();
        const TVector v = Tractor()->pBody->GetLinearVelocity();
        char text[256];
        std::snprintf(text, sizeof(text),
                      "the tractor at (%.2f, %.2f, %.2f) moving (%.2f, %.2f, %.2f), %d path points, the next at (%.1f, "
                      "%.1f), wait %d, heading error %.1f",
                      at.x, at.y, at.z, v.x, v.y, v.z, w->aPath.count, w->aPath.count ? w->aPath.items[0].position.x : 0.0f,
                      w->aPath.count ? w->aPath.items[0].position.z : 0.0f, w->WaitType, w->headingError[0]);
        return std::string(text);
    };
    s.Until("the worker lowers the cultivator at the band's start", [] { return Worker()->status == 1; }, 600);
    s.steps.back().explain = where;
    s.Do("the work starts", [run] { run->from = NodeAt(run->tines).x; });
    s.Until(
        "the worker works 10 m along the row line",
        [run] {
            const TVector at = Tractor()->pBody->pNode->GetWorldMatrix().GetTranslation();
            if (at.x > kBandStart + 5.0f)
                run->worst = std::max(run->worst, std::fabs(at.z - kRowLine));
            return NodeAt(run->tines).x > std::max(run->from, kBandStart) + 10.0f;
        },
        400);
    s.Do("the ground along the band is cultivated", [run] {
        EXPECT_LT(run->worst, 0.3f) << "the tractor keeps to the row line";
        EXPECT_EQ(Worker()->status, 1);
        const float to = NodeAt(run->tines).x;
        int worked = 0, strip = 0;
        for (float x = std::max(run->from, kBandStart) + 3.0f; x < to - 1.0f; x += 1.0f)
            for (float dz : {-1.0f, 0.0f, 1.0f})
            {
                ++strip;
                const TFieldSample* ground = SampleAt(x, kRowLine + dz);
                worked += ground && ground->GetSurfaceKind() == 3 && ground->GetLayerValue(3) > 0;
            }
        EXPECT_GT(strip, 15);
        EXPECT_EQ(worked, strip) << "cultivated from x " << run->from << " to " << to;
        EXPECT_EQ(SampleAt(to + 3.0f, kRowLine)->GetSurfaceKind(), 1) << "ahead of the tines it is still ploughed";
        EXPECT_EQ(SampleAt((run->from + to) / 2.0f, kRowLine + 4.5f)->GetSurfaceKind(), 1) << "beside the band";
    });
    // At the band's end the worker raises the cultivator, turns on the headland and lowers it again
    // at the start of the next band, back west along its own row line.
    s.Until(
        "the worker raises the cultivator at the band's end",
        [run] {
            const TVector at = Tractor()->pBody->pNode->GetWorldMatrix().GetTranslation();
            if (Worker()->status == 1 && at.x > kBandStart + 5.0f && at.x < kBandEnd)
                run->worst = std::max(run->worst, std::fabs(at.z - kRowLine));
            return Worker()->status == 0;
        },
        1500);
    s.steps.back().explain = where;
    s.Do("it was raised at the band's end, the row line kept", [run] {
        const TVector at = Tractor()->pBody->pNode->GetWorldMatrix().GetTranslation();
        // Within the point's reach radius and a frame's way on.
        EXPECT_NEAR(at.x, kBandEnd + 1.0f, 1.0f) << "at the raise point";
        EXPECT_LT(run->worst, 0.3f) << "the tractor kept to the row line to the band's end";
        run->worst = 0.0f;
    });
    // The next band may take the first one's trail slot: it is told by its direction.
    s.Until(
        "the worker lowers the cultivator at the next band's start",
        [] {
            TAIAgent* worker = Worker();
            return worker->status == 1 && worker->tid >= 0 &&
                   worker->pField->aTrail[worker->tid].directionVector.x < 0.0f;
        },
        900);
    s.steps.back().explain = where;
    s.Do("the return band starts where its row line begins", [run] {
        const TAITrail& trail = Worker()->pField->aTrail[Worker()->tid];
        EXPECT_LT(trail.directionVector.x, -0.99f) << "back west";
        run->returnLine = trail.startPoint.z;
        const TVector at = Tractor()->pBody->pNode->GetWorldMatrix().GetTranslation();
        EXPECT_LT(std::hypot(at.x - trail.startPoint.x, at.z - trail.startPoint.z), 1.0f) << "lowered at its start";
        run->from = NodeAt(run->tines).x;
    });
    s.Until(
        "the worker works 15 m back along the next row line",
        [run] {
            const TVector at = Tractor()->pBody->pNode->GetWorldMatrix().GetTranslation();
            if (at.x < kBandEnd - 5.0f)
                run->worst = std::max(run->worst, std::fabs(at.z - run->returnLine));
            return NodeAt(run->tines).x < std::min(run->from, kBandEnd) - 15.0f;
        },
        800);
    s.Do("the return band keeps its row line and is cultivated", [run] {
        EXPECT_LT(run->worst, 0.3f) << "the tractor keeps to the return band's row line";
        EXPECT_EQ(Worker()->status, 1);
        const float to = NodeAt(run->tines).x;
        for (float x = to + 2.0f; x < std::min(run->from, kBandEnd) - 3.0f; x += 2.0f)
            EXPECT_EQ(SampleAt(x, run->returnLine)->GetSurfaceKind(), 3) << "cultivated at x " << x;
    });
    Play(s);
}
