// The worker's driving on the machinery's tractor, one frame at a time: look-ahead, heading filter,
// target speed, reverse points, the turning manoeuvre, reach radii, waiting for other workers,
// lights, fetching an implement and walking on foot.
#include <cmath>

#include "farm/gamelogic/workers/tractor_fixture.h"

namespace
{
constexpr float kDt = 1.0f / 60.0f;

class DrivingTest : public WorkerMachineTest
{
protected:
    DayClock services;
    TTractor tractor;
    TAIAgent agent;
    void SetUp() override
    {
        WorkerMachineTest::SetUp();
        tractor = WorkerTractor();
        agent.Vehicle.pVehicle = tractor.v;
        tractor.v->Flags = kVehicleFlagWorkerDriven;
    }
    void TearDown() override
    {
        agent = TAIAgent();
        WorkerMachineTest::TearDown();
    }
    void Path(std::initializer_list<TVector> points, int flags = 0)
    {
        agent.aPath.count = 0;
        for (const TVector& p : points)
            agent.AppendPath(p, 0, flags, 0.0f);
    }
    // The heading error as if the worker had been steering towards the point for a while.
    void Settle(const TVector& target)
    {
        const TVector at = tractor.World().GetRow(3), f = tractor.Forward();
        const float e = std::atan2(target.x - at.x, target.z - at.z) * 180.0f / 3.14159265f -
                        std::atan2(f.x, f.z) * 180.0f / 3.14159265f;
        for (float& h : agent.headingError)
            h = std::remainder(e, 360.0f);
    }
};

TVector At(float x, float z)
{
    return TVector(x, 0, z, 1);
}
}  // namespace

TEST_F(DrivingTest, MeasuresTheTurningRadius)
{
    ASSERT_EQ(agent.MeasureVehicle(1), 0);
    EXPECT_FLOAT_EQ(agent.steering[0], 30.0f);
    EXPECT_FLOAT_EQ(agent.steering[1], 5.0f);
    EXPECT_NEAR(agent.steering[2], 1.6f, 1e-5f);
    EXPECT_NEAR(agent.steering[3], 2.5f, 1e-5f);
    EXPECT_NEAR(agent.TurningRadius(), 2.5f / 0.5f, 1e-4f);
}

// A vehicle without wheel bodies 0-2 or without a steering limit would give an unbounded radius.
TEST_F(DrivingTest, UnmeasurableVehiclesAreRefused)
{
    struct Case
    {
        int wheels;
        float limit;
        int result;
    } cases[] = {{3, 30.0f, 0}, {2, 30.0f, 1}, {3, 0.0f, 1}, {3, -10.0f, 1}};
    for (const Case& c : cases)
    {
        const TTractor v = WorkerTractor(c.wheels, c.limit);
        TAIAgent a;
        EXPECT_EQ(a.TakeVehicle(v.v, 0), c.result) << c.wheels << " " << c.limit;
        EXPECT_EQ(a.Vehicle.pVehicle == v.v, c.result == 0);
        if (c.result == 0)
        {
            EXPECT_TRUE(std::isfinite(a.TurningRadius()) && a.TurningRadius() > 0.0f);
        }
    }
}

TEST_F(DrivingTest, LookAheadGrowsWithSpeed)
{
    agent.MeasureVehicle(1);
    struct Case
    {
        float kmh, l1, l2;
    } cases[] = {{0.0f, 3, 6}, {5.0f, 3, 6}, {12.5f, 4, 10.5f}, {20.0f, 5, 15}, {40.0f, 5, 15}};
    for (const Case& c : cases)
    {
        tractor.Place(0, 0, 0, c.kmh);
        Path({At(0, 100)});
        agent.Update(kDt);
        EXPECT_NEAR(agent.steeringTarget[0].z, c.l1, 1e-4f) << c.kmh;
        EXPECT_NEAR(agent.steeringTarget[1].z, c.l2, 1e-4f) << c.kmh;
    }
    // Near a first point the steering point rounds it onto the segment beyond, the speed point lies
    // along the path. A raise point is steered to itself, so that the vehicle drives over it, not
    // round it, unless the vehicle is on the line beyond it.
    struct Near
    {
        const char* name;
        TVector a, b;
        int kind, flags;
        TVector steer;
    } near[] = {
        {"plain point", At(0, 2), At(4, 2), 0, 0, At(1, 2)},
        {"raise point", At(0, 2), At(4, 2), 3, 0, At(0, 2)},
        {"raise point, on the line beyond", At(0.2f, 2), At(0.2f, 10), 3, 0, At(0.2f, 2.99f)},
        {"lowering point", At(0, 2), At(4, 2), 2, 0, At(1, 2)},
    };
    for (const Near& c : near)
    {
        tractor.Place(0, 0, 0, 5.0f);
        Path({c.a, c.b, At(c.b.x, 50)});
        agent.aPath[0].kind = c.kind;
        agent.aPath[0].flags = c.flags;
        agent.Update(kDt);
        EXPECT_NEAR(agent.steeringTarget[0].x, c.steer.x, 0.01f) << c.name;
        EXPECT_NEAR(agent.steeringTarget[0].z, c.steer.z, 0.01f) << c.name;
        EXPECT_NEAR(agent.steeringTarget[1].x, c.b.x, 1e-4f) << c.name;
        EXPECT_NEAR(agent.steeringTarget[1].z, c.b.z > 2.0f ? 6.0f : 2.0f, 0.02f) << c.name;
    }
}

TEST_F(DrivingTest, HeadingFilterMovesHalfWayAndSteersNegated)
{
    agent.MeasureVehicle(1);
    Path({At(30, 30)});
    agent.Update(kDt);
    for (float h : agent.headingError)
        EXPECT_NEAR(h, 22.5f, 1e-3f);
    EXPECT_NEAR(tractor.Last().target, -22.5f, 1e-3f);
    EXPECT_EQ(tractor.Last().flags, 1u | 0x10u);
    EXPECT_EQ(tractor.Last().throttle, 1.0f);
    EXPECT_EQ(tractor.Last().handbrake, 0);
    agent.Update(kDt);
    EXPECT_NEAR(agent.headingError[0], 33.75f, 1e-3f);
    // To the left.
    Path({At(-30, 30)});
    for (float& h : agent.headingError)
        h = 0;
    agent.Update(kDt);
    EXPECT_EQ(tractor.Last().flags, 1u | 0x20u);
}

TEST_F(DrivingTest, TargetSpeed)
{
    agent.MeasureVehicle(1);
    const TTool tool = WorkerTool();
    struct Case
    {
        const char* name;
        bool implement;
        float transport, work;
        int speedmode;
        float ahead, kmh;
    } cases[] = {
        {"default", false, 0, 0, 0, 100, 40},
        {"transport speed", true, 25, 10, 0, 100, 25},
        {"transport speed 0 keeps 40", true, 0, 10, 0, 100, 40},
        {"slow", true, 25, 10, 1, 100, 20},
        {"working: twice the work speed", true, 25, 12, 2, 100, 24},
        {"working without an implement", false, 0, 0, 2, 100, 40},
        {"7.5 m before the end", false, 0, 0, 0, 7.5f, 22},
        {"5 m before the end", false, 0, 0, 0, 5, 16},
        {"never under 8", false, 0, 0, 1, 4.5f, 8},
    };
    for (const Case& c : cases)
    {
        tool.ai().transportspeed = c.transport;
        tool.ai().workspeed = c.work;
        agent.Vehicle.pExtension = c.implement ? tool.e : nullptr;
        agent.speedmode = c.speedmode;
        tractor.Place(0, 0, 0);
        Path({At(0, c.ahead)});
        for (float& h : agent.headingError)
            h = 0;
        agent.Update(kDt);
        EXPECT_NEAR(tractor.MaxSpeed(), c.kmh, 1e-3f) << c.name;
    }
    // The worker stops to wait at a point with an action: the speed falls towards it as towards the
    // path's end, though the path goes on.
    tractor.Place(0, 0, 0);
    agent.Vehicle.pExtension = nullptr;
    agent.speedmode = 0;
    Path({At(0, 5), At(0, 10), At(0, 100)});
    agent.aPath[1].kind = 2;
    for (float& h : agent.headingError)
        h = 0;
    agent.Update(kDt);
    EXPECT_NEAR(tractor.MaxSpeed(), 0.1f * 40.0f + 10.0f / 15.0f * 36.0f, 1e-3f) << "10 m before the lowering point";
    // A sharp turn slows towards 8 km/h and halves beyond 30 degrees.
    tractor.Place(0, 0, 0);
    agent.Vehicle.pExtension = nullptr;
    agent.speedmode = 0;
    Path({At(100, 100)});
    for (float& h : agent.headingError)
        h = 90.0f;
    agent.Update(kDt);  // a = 67.5: vturn = 40 - 57.5/80 x 32, halved
    EXPECT_NEAR(tractor.MaxSpeed(), 0.5f * (40.0f - 57.5f / 80.0f * 32.0f), 1e-3f);
    // Forward the throttle eases off over the last 3 km/h below the target speed and is let go
    // before the speed expected at the frame's end (this one and the last frame's gain) passes it
    // (the drive model would brake the machine to a crawl over its limit with the throttle down); a
    // reverse point keeps its pedal.
    struct Pedal
    {
        float kmh, before;
        int flags;
        float throttle, brake;
    } pedals[] = {{30.0f, 30.0f, 0, 1, 0},   {38.5f, 38.5f, 0, 0.5f, 0}, {41.0f, 41.0f, 0, 0, 0},
                  {38.0f, 36.0f, 0, 0, 0}, {37.0f, 39.0f, 0, 1, 0},    {2.0f, 2.0f, 1, 0, 1}};
    for (const Pedal& p : pedals)
    {
        tractor.Place(0, 0, 0, p.kmh);
        Path({At(0, 100)}, p.flags);
        for (float& h : agent.headingError)
            h = p.flags ? 180.0f : 0.0f;
        agent.lastSpeed = p.before;
        agent.Update(kDt);
        EXPECT_NEAR(tractor.Last().throttle, p.throttle, 1e-3f) << p.kmh << " after " << p.before;
        EXPECT_EQ(tractor.Last().brake, p.brake) << p.kmh;
    }
}

TEST_F(DrivingTest, ReversePoint)
{
    agent.MeasureVehicle(1);
    struct Case
    {
        const char* name;
        float kmh;
        TVector target;
        int flags;
        bool done;
        float throttle, brake;
        int handbrake;
    } cases[] = {
        {"standing: reverse throttle", 0, At(2, -8), 1, false, 0, 1, 0},
        {"rolling forward: handbrake first", 10, At(2, -8), 1, false, 1, 0, 1},
        {"slow forward roll: reverse", 2, At(2, -8), 1, false, 0, 1, 0},
        {"target ahead: done", 0, At(1, 8), 1, true, 0, 0, 0},
        {"near bit, ahead within 10 m: done", 0, At(1, 8), 5, true, 0, 0, 0},
        {"near bit, ahead beyond 10 m", 0, At(1, 12), 5, false, 0, 1, 0},
    };
    for (const Case& c : cases)
    {
        tractor.Place(0, 0, 0, c.kmh);
        tractor.Quiet();
        agent.aPath.count = 0;
        agent.AppendPath(c.target, 0, c.flags, 0.0f);
        agent.AppendPath(At(50, 50), 0, 0, 0.0f);
        Settle(c.target);
        const float e = agent.headingError[0];
        agent.Update(kDt);
        EXPECT_EQ(agent.aPath.count, c.done ? 1 : 2) << c.name;
        if (c.done)
        {
            EXPECT_FALSE(tractor.Driven()) << c.name;
            continue;
        }
        EXPECT_EQ(tractor.Last().throttle, c.throttle) << c.name;
        EXPECT_EQ(tractor.Last().brake, c.brake) << c.name;
        EXPECT_EQ(tractor.Last().handbrake, c.handbrake) << c.name;
        EXPECT_TRUE(tractor.Last().flags & 8) << c.name;
        EXPECT_NEAR(tractor.MaxSpeed(), 10.0f, 1e-4f) << c.name;
        // Steering -(a - 180), sent negated.
        EXPECT_NEAR(tractor.Last().target, e - 180.0f, 1e-3f) << c.name;
    }
}

TEST_F(DrivingTest, TargetBehindReverses)
{
    agent.MeasureVehicle(1);
    struct Case
    {
        TVector target;
        float steer;
        uint32_t side;
    } cases[] = {{At(-2, -20), 90.0f, 0x10}, {At(2, -20), -90.0f, 0x20}};
    for (const Case& c : cases)
    {
        tractor.Place(0, 0, 0);
        Path({c.target, At(0, -60)});
        Settle(c.target);
        agent.Update(kDt);
        EXPECT_EQ(tractor.Last().flags, 1u | 8u | c.side);
        EXPECT_EQ(tractor.Last().target, -c.steer);
        EXPECT_EQ(tractor.Last().brake, 1.0f);
        EXPECT_EQ(tractor.Last().throttle, 0.0f);
        EXPECT_NEAR(tractor.MaxSpeed(), 10.0f, 1e-4f);
    }
    // A lowering point driven past lies close behind: the vehicle backs onto it straight.
    tractor.Place(0, 0, 0);
    Path({At(0.2f, -2), At(0.2f, -60)});
    agent.aPath[0].kind = 2;
    Settle(At(0.2f, -2));
    agent.Update(kDt);
    EXPECT_EQ(tractor.Last().flags, 1u | 8u) << "reverse, no wheel locked";
    EXPECT_LT(std::fabs(tractor.Last().target), 10.0f) << "nearly straight back";
    EXPECT_EQ(tractor.Last().brake, 1.0f);
    // Backed past it, it backs on until the point lies far enough ahead to line up with the row
    // line again, and then drives at it.
    for (float ahead : {2.0f, 6.0f})
    {
        tractor.Place(0, 0, 0);
        Path({At(0.2f, ahead), At(0.2f, 60)});
        agent.aPath[0].kind = 2;
        agent.aPath[0].flags = 0x100;
        Settle(At(0.2f, ahead));
        agent.Update(kDt);
        EXPECT_EQ(tractor.Last().flags & 8u, ahead < 5.0f ? 8u : 0u) << ahead;
        EXPECT_EQ(agent.aPath[0].flags & 0x100, ahead < 5.0f ? 0x100 : 0) << ahead;
    }
}

// R = 5: the turning-circle centres lie 5.5 m to either side.
TEST_F(DrivingTest, TargetBesideInsertsTheManoeuvre)
{
    agent.MeasureVehicle(1);
    struct Case
    {
        const char* name;
        TVector target;
        int pointFlags, speedmode;
        float heading;
        int added;  // points put in front of the path
        uint32_t side;
    } cases[] = {
        {"beyond R: forward point then the reverse point", At(5.5f, 0), 0, 0, 80, 2, 0},
        {"slow bit with a speed class", At(5.5f, 0), 0, 1, 80, 2, 0},
        {"within R: only the reverse point", At(4.5f, 0), 0, 2, 80, 1, 0},
        {"bit 1 and a small angle: no manoeuvre", At(5.5f, 0), 2, 0, 45, 0, 0x10},
        {"bit 1 past 70 degrees", At(5.5f, 0), 2, 0, 80, 2, 0},
        {"on the circle: side flag only", At(5.5f, 2.5f), 0, 0, 60, 0, 0x10},
        {"left side", At(-5.5f, 0), 0, 0, -80, 2, 0},
    };
    for (const Case& c : cases)
    {
        tractor.Place(0, 0, 0);
        tractor.Quiet();
        agent.aPath.count = 0;
        agent.AppendPath(c.target, 0, c.pointFlags, 0.0f);
        agent.speedmode = c.speedmode;
        for (float& h : agent.headingError)
            h = c.heading;
        agent.Update(kDt);
        ASSERT_EQ(agent.aPath.count, 1 + c.added) << c.name;
        if (c.added == 0)
        {
            EXPECT_EQ(tractor.Last().flags & 0x30u, c.side) << c.name;
            continue;
        }
        EXPECT_FALSE(tractor.Driven()) << c.name;
        const int slow = c.speedmode ? 8 : 0;
        const TAIAgent::TPath& back = agent.aPath[0];
        EXPECT_EQ(back.flags, 3 | slow) << c.name;
        EXPECT_FLOAT_EQ(back.wait, 0.1f) << c.name;
        EXPECT_NEAR(std::sqrt(back.position.x * back.position.x + back.position.z * back.position.z), 2.0f, 1e-4f)
            << c.name;
        EXPECT_LT(back.position.z, 0.0f) << c.name;
        if (c.added == 2)
        {
            const TAIAgent::TPath& ahead = agent.aPath[1];
            EXPECT_EQ(ahead.flags, 2 | slow) << c.name;
            EXPECT_NEAR(std::fabs(ahead.position.x), 2.0f, 1e-4f) << c.name;  // 0.4 R towards the target
        }
    }
}

TEST_F(DrivingTest, ReachRadii)
{
    agent.MeasureVehicle(1);
    struct Case
    {
        const char* name;
        float ahead;
        bool more;
        int flags;
        bool reached;
        float across = 0.0f;
        int kind = 0;
    } cases[] = {
        {"more points: 0.5 m", 0.45f, true, 0, true},   {"more points: 0.55 m", 0.55f, true, 0, false},
        {"last with bit 2: 1.9 m", 1.9f, false, 4, true}, {"last with bit 2: 2.1 m", 2.1f, false, 4, false},
        {"last: 3.9 m", 3.9f, false, 0, true},          {"last: 4.1 m", 4.1f, false, 0, false},
        // A point passed beside the vehicle (a cut corner) within the turning radius R = 5 m.
        {"passed within R", -1.0f, true, 0, true, 1.0f}, {"passed beyond R", -6.0f, true, 0, false, 1.0f},
        {"beside, not passed", 0.6f, true, 0, false, 1.0f},
        // Points with actions are reached only within the radius.
        {"lowering point passed within R", -1.0f, true, 0, false, 1.0f, 2},
        {"raise point passed within R", -1.0f, true, 0, false, 1.0f, 3},
        {"lowering point: 0.45 m", 0.45f, true, 0, true, 0.0f, 2},
        // Between two frames: just come level with it, within the radius across.
        {"lowering point just passed 0.4 m across", -0.6f, true, 0, true, 0.4f, 2},
        {"lowering point passed 3 m ago", -3.0f, true, 0, false, 0.4f, 2},
    };
    for (const Case& c : cases)
    {
        tractor.Place(0, 0, 0);
        agent.aPath.count = 0;
        agent.AppendPath(At(c.across, c.ahead), c.kind, c.flags, 0.0f);
        if (c.more)
            agent.AppendPath(At(0, 40), 0, 0, 0.0f);
        for (float& h : agent.headingError)
            h = 0;
        const int before = agent.aPath.count;
        agent.Update(kDt);
        // The last point reached ends the job (the path empties).
        EXPECT_EQ(agent.aPath.count < before, c.reached) << c.name;
    }
}

// A point straight above the worker gives no direction: it counts as reached.
TEST_F(DrivingTest, PointStraightAboveIsReached)
{
    agent.MeasureVehicle(1);
    Path({TVector(0, 5, 0, 1), At(0, 30)});
    agent.Update(kDt);
    EXPECT_EQ(agent.aPath.count, 1);
    for (float h : agent.headingError)
        EXPECT_TRUE(std::isfinite(h));
    agent.Update(kDt);
    for (float h : agent.headingError)
        EXPECT_TRUE(std::isfinite(h));
    EXPECT_TRUE(std::isfinite(tractor.Last().target));
}

TEST_F(DrivingTest, PlayerDrivenPausedAndWaiting)
{
    agent.MeasureVehicle(1);
    services.minute = 22 * 60.0f;
    // The player drives the reserved vehicle: nothing at all.
    tractor.v->Flags = 0;
    Path({At(0, 0.1f), At(0, 30)});
    agent.Update(kDt);
    EXPECT_FALSE(tractor.Driven());
    EXPECT_FALSE(tractor.LightOn()) << "lights are due at 22 h, but untouched";
    EXPECT_EQ(agent.aPath.count, 2);
    // Paused, or in a wait state: the stop input every frame.
    tractor.v->Flags = kVehicleFlagWorkerDriven;
    agent.paused = 1;
    agent.Update(kDt);
    EXPECT_TRUE(tractor.Driven());
    EXPECT_EQ(tractor.Last().handbrake, 1);
    tractor.Quiet();
    agent.paused = 0;
    agent.WaitType = 4;  // no implement ends it during the update, so hold it with a slot
    const TTool tool = WorkerTool();
    Slots(tool, {1});
    tool.SetSlot(1, sTransitionForOn);
    Hang(tractor, tool);
    agent.Vehicle.pExtension = tool.e;
    agent.Update(kDt);
    EXPECT_TRUE(tractor.Driven());
    EXPECT_EQ(tractor.Last().handbrake, 1);
    EXPECT_EQ(tractor.Last().throttle, 0.0f);
    EXPECT_EQ(tractor.Last().target, 0.0f);
    EXPECT_EQ(tractor.Last().flags, 1u);
    EXPECT_EQ(agent.aPath.count, 2);
}

TEST_F(DrivingTest, LightsByTheHour)
{
    agent.MeasureVehicle(1);
    struct Case
    {
        float hour;
        int on;
    } cases[] = {{6.5f, 1}, {7.0f, 0}, {12.0f, 0}, {20.0f, 0}, {20.5f, 1}};
    for (const Case& c : cases)
    {
        services.minute = c.hour * 60.0f;
        tractor.Place(0, 0, 0);
        Path({At(0, 40)});
        agent.Update(kDt);
        EXPECT_EQ(tractor.LightOn(), c.on == 1) << c.hour;
    }
}

TEST_F(DrivingTest, HeadOnLowerIdDrivesOn)
{
    const TTractor other = WorkerTractor();
    other.v->Flags = kVehicleFlagWorkerDriven;
    gAISystem->TakeSlot();
    gAISystem->TakeSlot();
    TAIAgent* a = gAISystem->AgentAt(0);
    TAIAgent* b = gAISystem->AgentAt(1);
    a->aid = 1;
    b->aid = 2;
    a->Vehicle.pVehicle = tractor.v;
    b->Vehicle.pVehicle = other.v;
    a->MeasureVehicle(1);
    b->MeasureVehicle(1);
    tractor.Place(0, 0, 0);
    other.Place(0, 8, 180);
    a->AppendPath(At(0, 40), 0, 0, 0.0f);
    b->AppendPath(At(0, -40), 0, 0, 0.0f);
    for (int frame = 0; frame < 3; ++frame)
    {
        gAISystem->Update(kDt);
        EXPECT_EQ(tractor.Last().handbrake, 0) << frame;
        EXPECT_EQ(other.Last().handbrake, 1) << frame;
        EXPECT_EQ(b->blocker, 1);
        EXPECT_EQ(a->blocker, -1);
    }
    EXPECT_NEAR(b->blockerTime, 3 * kDt, 1e-5f);
    // Crossing paths, each in the other's way: both drive on once each sees the other waiting.
    other.Place(3, 3, -90);
    b->aPath.count = 0;
    b->AppendPath(At(-40, 3), 0, 0, 0.0f);
    b->blocker = a->blocker = -1;
    gAISystem->Update(kDt);
    gAISystem->Update(kDt);
    EXPECT_EQ(tractor.Last().handbrake, 0);
    EXPECT_EQ(other.Last().handbrake, 0);
    EXPECT_EQ(a->blocker, 2);
    EXPECT_EQ(b->blocker, 1);
}

// Within 8 m of the path's end, near enough the rear connector for the machinery to couple it.
TEST_F(DrivingTest, FetchesAnImplementNearTheDestination)
{
    agent.MeasureVehicle(1);
    const TTool coupled = WorkerTool(0, -4);
    const TTool near = WorkerTool(2, -4);
    coupled.e->pTowingVehicle = tractor.v;
    tractor.Place(0, 0, 0);
    Path({At(0, 1)});
    agent.Update(kDt);
    EXPECT_EQ(agent.Vehicle.pExtension, near.e);
    EXPECT_EQ(tractor.c->pExtAttachment, near.a);
    EXPECT_EQ(tractor.c->_Status, mcsConnectingWaitBefore) << "drawn in by the lift";
    EXPECT_FALSE(tractor.Driven());
    EXPECT_EQ(agent.aPath.count, 0);  // stopped
}

// A worker waiting for its lift whose implement comes uncoupled meanwhile ends its job and releases
// the implement; the lift carries nothing to wait for any more. An implement still being pulled in
// is waited for.
TEST_F(DrivingTest, AWaitingWorkersUncoupledImplementEndsTheJob)
{
    agent.MeasureVehicle(1);
    for (auto [state, released] : {std::pair{0, true}, std::pair{2, false}})
    {
        SCOPED_TRACE(state);
        const TTool tool = WorkerTool();
        tool.a->Status = state;
        tool.e->pTowingVehicle = tractor.v;
        SetCultivatorSettings(tool.ai());
        agent.Vehicle.pExtension = tool.e;
        tractor.SetHydraulics(-1);  // nothing hangs on the lift
        Path({At(0, 20)});
        agent.WaitType = 2;
        agent.waittime = 0;
        agent.Update(kDt);
        agent.Update(kDt);
        EXPECT_EQ(agent.Vehicle.pExtension == nullptr, released);
        EXPECT_EQ(agent.aPath.count == 0, released);
        EXPECT_EQ(agent.WaitType, released ? 0 : 2);
    }
}

TEST_F(DrivingTest, WalksOnFootAndTakesTheVehicleAtTheEnd)
{
    agent.Vehicle.pVehicle = nullptr;
    tractor.v->Flags = 0;
    tractor.Place(20, 1, 0);
    services.Ground([](float x, float) { return 0.1f * x; });
    agent.World.SetRow(3, At(0, 0));
    agent.AppendPath(At(20, 0), 0, 0, 0.0f);
    agent.Update(0.5f);
    EXPECT_NEAR(agent.Position().x, 2.5f, 1e-4f);
    EXPECT_NEAR(agent.Position().y, 0.25f, 0.01f);
    for (int i = 0; i < 20 && agent.aPath.count > 0; ++i)
        agent.Update(0.5f);
    EXPECT_EQ(agent.aPath.count, 0);
    EXPECT_EQ(agent.Vehicle.pVehicle, tractor.v);
    EXPECT_EQ(tractor.v->Flags, uint32_t(kVehicleFlagWorkerDriven));
    EXPECT_TRUE(tractor.FigureShown());
}

// A followed position that is no list position counts as none (also from a save).
TEST_F(DrivingTest, FollowingAnUnknownWorkerWalksOn)
{
    agent.Vehicle.pVehicle = nullptr;
    for (int trailing : {-1, 0, 5, 1000000})
    {
        agent.World.SetRow(3, At(0, 0));
        agent.aPath.count = 0;
        agent.AppendPath(At(20, 0), 0, 0, 0.0f);
        agent.trailingid = trailing;
        agent.status = 1;
        agent.Update(0.5f);
        EXPECT_NEAR(agent.Position().x, 2.5f, 1e-4f) << trailing;
    }
}
