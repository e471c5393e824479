// Jobs on the kinematic bicycle over many frames: a worker drives the roads to a 60 m x 40 m field,
// prepares and lowers its implement, works its first trail on the row line and takes the next one
// the other way (with and without the headland turn); a full storage, two workers meeting head-on,
// the turning manoeuvre, and repeatability.
#include <cmath>
#include <string>
#include <vector>

#include "farm/gamelogic/workers/aisystem.h"
#include "farm/gamelogic/workers/bicycle_fixture.h"

namespace
{
constexpr float kJobStep = 1.0f / 60.0f;

struct TTrace
{
    std::vector<float> values;
    bool operator==(const TTrace& o) const { return values == o.values; }
};

struct JobTest : ::testing::Test
{
    DayClock services;
    TBicycleMachines machines;
    TBicycle tractor;
    TImplement cultivator;
    TAIField* field = nullptr;
    TAIAgent* worker = nullptr;
    std::vector<int> trailDirections;
    float worstOffset = 0.0f;  // from the row line, 10 m into each trail
    int frames = 0;

    void SetUp() override
    {
        gAISystem->Reset();
        machines.vehicles = {&tractor};
        machines.implements = {&cultivator};
        tractor.connectors = {{&cultivator, 4}};
        tractor.hydraulics = 2;
        tractor.wheelbase = 2.5f;
        tractor.limit = 45.0f;
        cultivator.free = 0;
        // A 3 m cultivator: work 0 on the hydraulics with a lowering and a raising slot action.
        TImplementWorkerSettings& ai = cultivator.ai;
        SetCultivatorSettings(ai);
        cultivator.slotState[1] = cultivator.slotState[2] = cultivator.slotState[3] = 0;
        cultivator.switchFrames = 20;
        // Two roads from the yard towards the field's corner, bending gently (the steering point
        // looks ahead past a path point, so a sharp corner would be cut by more than the reach radius).
        const TVector roadA[2] = {TVector(-60, 0, -40, 1), TVector(-32, 0, -12, 1)};
        const TVector roadB[2] = {TVector(-32, 0, -12, 1), TVector(-14, 0, 0, 1)};
        gAISystem->network.roads.count = 0;
        gAISystem->network.AddRoad(kRoadKindRoad, 2, roadA);
        gAISystem->network.AddRoad(kRoadKindRoad, 2, roadB);
        gAISystem->network.LinkEnds();
        field = gAISystem->AddField();
        SetCorners(*field, {{0, 0}, {60, 0}, {60, 40}, {0, 40}});
        ASSERT_EQ(field->BuildRows(), 0);
        gAISystem->TakeSlot();
        worker = gAISystem->AgentAt(0);
        worker->aid = 1;
        worker->Name = TName("Hans");
        tractor.Place(-62, -42, 45);
        ASSERT_EQ(worker->TakeVehicle(&tractor, 0), 0);
        worker->Vehicle.pExtension = &cultivator;
        worker->SetField(field);
    }
    void TearDown() override { gAISystem->Reset(); }

    // Frames until the worker's path is empty or it has held the number of trails (at most the
    // limit), tracing the tractor.
    void Run(int limit, TTrace* trace = nullptr, size_t trails = 1000)
    {
        int lastTrail = -1;
        TVector trailStart(0, 0, 0, 1), trailDir(1, 0, 0, 0);
        for (frames = 0; frames < limit; ++frames)
        {
            gAISystem->Update(kJobStep);
            machines.Step(kJobStep);
            if (trace)
            {
                trace->values.push_back(tractor.x);
                trace->values.push_back(tractor.z);
            }
            // A trail slot is reused for the next trail: a trail is its slot, first row and direction.
            const int key = worker->tid < 0 ? -1
                                            : (worker->tid * kFieldRows + field->aTrail[worker->tid].firstRow) * 2 +
                                                  (field->aTrail[worker->tid].direction > 0);
            if (key != lastTrail && key >= 0)
            {
                const TAITrail& t = field->aTrail[worker->tid];
                trailDirections.push_back(t.direction);
                trailStart = t.startPoint;
                trailDir = t.directionVector;
            }
            lastTrail = key;
            if (trailDirections.size() >= trails)
                break;
            if (worker->status == 1 && worker->tid >= 0)
            {
                // The tractor's distance from the trail line, past its first 10 m.
                const float along = (tractor.x - trailStart.x) * trailDir.x + (tractor.z - trailStart.z) * trailDir.z;
                const float across =
                    (tractor.x - trailStart.x) * -trailDir.z + (tractor.z - trailStart.z) * trailDir.x;
                if (along > 10.0f)
                    worstOffset = std::fmax(worstOffset, std::fabs(across));
            }
            if (worker->aPath.count == 0 && frames > 0)
                break;
        }
    }
    bool FieldDone(int work) const
    {
        for (int r = 0; r < field->RowCount(); ++r)
            if (field->aRow[r].progress[work] < field->aRow[r].length)
                return false;
        return true;
    }
};
}  // namespace

// From the yard over the roads to the field; the first trail prepared, lowered, worked on its line,
// raised beyond its end, its rows booked, and the next trail taken the other way.
TEST_F(JobTest, DrivesTheRouteAndWorksTheFirstTrail)
{
    for (float turnwidth : {6.0f, 0.0f})
    {
        SCOPED_TRACE(turnwidth);
        cultivator.ai.turnwidth = turnwidth;
        field->ResetProgress();
        for (int r = 0; r < field->RowCount(); ++r)
            field->aRow[r].progress[0] = 0;
        trailDirections.clear();
        worstOffset = 0.0f;
        tractor.Place(-62, -42, 45);
        tractor.actions.clear();
        cultivator.controls.clear();
        worker->World = tractor.World();
        ASSERT_EQ(worker->StartImplementWork(), 0);
        ASSERT_GT(worker->aPath.count, 0);
        // Routed over the roads first.
        EXPECT_LT(worker->aPath[0].position.x, -30.0f);
        ASSERT_GE(worker->tid, 0);
        const TAITrail first = field->aTrail[worker->tid];
        Run(60 * 60 * 5, nullptr, 2);
        ASSERT_EQ(trailDirections.size(), 2u) << "frames " << frames;
        EXPECT_EQ(trailDirections[0], 1);
        EXPECT_EQ(trailDirections[1], -1);
        EXPECT_LT(worstOffset, 0.3f);
        for (int r = first.firstRow; r <= first.lastRow; ++r)
            EXPECT_EQ(field->aRow[r].progress[0], field->aRow[r].length) << r;
        // Prepared, lowered, raised; the hydraulics lowered for the trail and raised after it.
        EXPECT_EQ(cultivator.controls,
                  (std::vector<std::string>{"0/1/0", "1/1/0", "2/0/0", "3/0/0"}));
        ASSERT_GE(tractor.actions.size(), 3u);
        EXPECT_EQ(tractor.actions[tractor.actions.size() - 2], (std::pair<std::string, int>{"Hydraulics", 0}));
        EXPECT_EQ(tractor.actions.back(), (std::pair<std::string, int>{"Hydraulics", 1}));
        // The next trail's lowering point is on the path.
        bool lowering = false;
        for (int i = 0; i < worker->aPath.count; ++i)
            lowering |= worker->aPath[i].kind == 2;
        EXPECT_TRUE(lowering);
        worker->Stop();
    }
}

TEST_F(JobTest, AFullStorageStopsTheJob)
{
    for (int r = 0; r < field->RowCount(); ++r)
        field->aRow[r].progress[0] = field->aRow[r].length;
    cultivator.ai.flags = 0x400000 | 0x400;  // work 4
    tractor.storageFull = 0;
    worker->World = tractor.World();
    ASSERT_EQ(worker->StartImplementWork(), 0);
    for (int i = 0; i < 600; ++i)
    {
        gAISystem->Update(kJobStep);
        machines.Step(kJobStep);
    }
    EXPECT_GT(worker->aPath.count, 0);
    tractor.storageFull = 1;
    gAISystem->Update(kJobStep);
    EXPECT_EQ(services.Messages(), std::vector<std::string>{"Hans locaMsgFullAIStorage"});
    EXPECT_EQ(worker->aPath.count, 0);
    EXPECT_EQ(worker->Work, kWorkNone);
    EXPECT_EQ(worker->tid, -1);
}

TEST_F(JobTest, HeadOnPairResolves)
{
    TBicycle other;
    other.hydraulics = 2;
    machines.vehicles = {&tractor, &other};
    gAISystem->TakeSlot();
    TAIAgent* second = gAISystem->AgentAt(1);
    second->aid = 2;
    second->Name = TName("Jens");
    ASSERT_EQ(second->TakeVehicle(&other, 0), 0);
    worker->SetField(nullptr);
    worker->Vehicle.pExtension = nullptr;
    tractor.Place(-62, -42, 45);
    other.Place(-40, 20, 180);
    worker->AppendPath(TVector(-40, 0, 30, 1), 0, 4, 0.0f);
    second->AppendPath(TVector(-40, 0, -40, 1), 0, 4, 0.0f);
    int waited = 0;
    for (int i = 0; i < 60 * 60 && (worker->aPath.count || second->aPath.count); ++i)
    {
        gAISystem->Update(kJobStep);
        machines.Step(kJobStep);
        waited += other.last.handbrake;
    }
    EXPECT_EQ(worker->aPath.count, 0);
    EXPECT_EQ(second->aPath.count, 0);
    EXPECT_GT(waited, 0);  // the higher id waited for the other to pass
    EXPECT_EQ(services.Messages().size(), 2u);
}

// A target on the centre of the turning circle: reverse and forward points, at most twice.
TEST_F(JobTest, TargetBesideNeedsAtMostTwoManoeuvres)
{
    worker->SetField(nullptr);
    worker->Vehicle.pExtension = nullptr;
    // R = 2.5 / sin 45 degrees, the centres R + 0.5 aside.
    const float centre = 2.5f / std::sin(45.0f * 3.14159265f / 180.0f) + 0.5f;
    for (float side : {1.0f, -1.0f})
    {
        tractor.Place(0, 0, 0);
        tractor.steer = 0;
        for (float& h : worker->headingError)
            h = 0;
        worker->AppendPath(TVector(centre * side, 0, 0.3f, 1), 0, 4, 0.0f);
        int insertions = 0, previous = worker->aPath.count;
        for (int i = 0; i < 60 * 60 && worker->aPath.count; ++i)
        {
            gAISystem->Update(kJobStep);
            machines.Step(kJobStep);
            if (worker->aPath.count > previous && worker->aPath[0].wait > 0.0f)
                ++insertions;
            previous = worker->aPath.count;
        }
        EXPECT_EQ(worker->aPath.count, 0) << side;
        EXPECT_GE(insertions, 1) << side;
        EXPECT_LE(insertions, 2) << side;
    }
}

TEST_F(JobTest, TwoRunsGiveIdenticalTraces)
{
    TTrace traces[2];
    for (TTrace& trace : traces)
    {
        field->ResetProgress();
        tractor = TBicycle();
        tractor.connectors = {{&cultivator, 4}};
        tractor.hydraulics = 2;
        tractor.flags = kVehicleFlagWorkerDriven;
        tractor.Place(-62, -42, 45);
        for (int& s : cultivator.slotState)
            s = s >= 0 ? 0 : -1;
        TAIAgent fresh;
        fresh.aid = 1;
        fresh.Name = TName("Hans");
        fresh.Vehicle.pVehicle = &tractor;
        fresh.Vehicle.pExtension = &cultivator;
        fresh.pField = field;
        fresh.World = tractor.World();
        *worker = fresh;
        worker->MeasureVehicle(1);
        ASSERT_EQ(worker->StartImplementWork(), 0);
        Run(60 * 60 * 40, &trace);
        EXPECT_EQ(worker->aPath.count, 0);
    }
    EXPECT_TRUE(traces[0] == traces[1]);
    EXPECT_GT(traces[0].values.size(), 1000u);
}

// A whole job: every trail worked, alternating, each row's progress at its length, then the message.
// The next segment after each raise point turns back sharply; the tractor cuts that corner beside
// the point and must still count it as reached.
TEST_F(JobTest, WorksTheWholeField)
{
    for (float turnwidth : {6.0f, 0.0f})
    {
        SCOPED_TRACE(turnwidth);
        cultivator.ai.turnwidth = turnwidth;
        for (int r = 0; r < field->RowCount(); ++r)
            field->aRow[r].progress[0] = 0;
        trailDirections.clear();
        worstOffset = 0.0f;
        services.ClearMessages();
        tractor.Place(-62, -42, 45);
        worker->World = tractor.World();
        ASSERT_EQ(worker->StartImplementWork(), 0);
        Run(60 * 60 * 40);
        EXPECT_EQ(worker->aPath.count, 0) << "frames " << frames << " at " << tractor.x << "," << tractor.z;
        EXPECT_TRUE(FieldDone(0));
        ASSERT_GT(trailDirections.size(), 2u);
        for (size_t i = 1; i < trailDirections.size(); ++i)
            EXPECT_EQ(trailDirections[i], -trailDirections[i - 1]) << i;
        EXPECT_LT(worstOffset, 0.3f);
        EXPECT_EQ(services.Messages(), std::vector<std::string>{"Hans locaMsgWorkerDestinationReached"});
    }
}
