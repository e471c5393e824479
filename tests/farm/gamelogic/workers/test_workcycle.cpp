// The worker's work cycle: work types, the trail path, path point kinds, waits, storages, the end
// of a job and drawing the path.
#include <cmath>
#include <cstring>
#include <string>

#include "core/system/log.h"
#include "farm/gamelogic/workers/tractor_fixture.h"

namespace
{
// Exercises one worker agent step by step on a tractor with a hung tool and a 60 m x 40 m field,
// without running the AI system's own update. The fixture builds the machines and the field, and
// each test sets the agent's members, calls one of its methods and reads the result from the path
// buffer, the wait state, the trail's owner and the requests left on the machine actions. Agent,
// tool and field are shared by all cases of a table, so a case must first reset whatever the
// previous one left in them.
constexpr float kCycleStep = 1.0f / 60.0f;

// The machinery's tractor with a tool hanging on its connector 0.
class WorkTest : public WorkerMachineTest
{
protected:
    // Gives the tests the messages sent by the worker and the selection that DrawPath depends on.
    DayClock services;
    TTractor tractor;
    TTool tool;
    TAIAgent agent;
    TAIField field;
    void SetUp() override
    {
        // The base sets up the world first, because the tractor and the tool are created in it.
        WorkerMachineTest::SetUp();
        tractor = WorkerTractor();
        tool = WorkerTool();
        tractor.v->Flags = kVehicleFlagWorkerDriven;
        Hang(tractor, tool);
        agent.aid = 7;
        agent.Name = TName("Hans");
        agent.Vehicle.pVehicle = tractor.v;
        agent.Vehicle.pExtension = tool.e;
        // The 5 m measured here return in the expected paths: the lead-in starts at -5 without a
        // turn width and at -(0.3 * 6 + 5) = -6.8 with a turn width of 6.
        agent.MeasureVehicle(1);  // R = 5
        TImplementWorkerSettings& ai = tool.ai();
        ai.width = ai.width2 = 3.0f;
        ai.offset = ai.offset2 = 1.5f;
        // With these distances a trail from x = 0 to 60 is lowered at x = 1 and raised at x = 62,
        // so changing them shifts the expected path tables.
        ai.lowerdistance = 1.0f;
        ai.raisedistance = 2.0f;
        ai.workspeed = 10.0f;
        // 60 m x 40 m, rows along x, the field lying towards +z.
        SetCorners(field, {{0, 0}, {60, 0}, {60, 40}, {0, 40}});
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a field
        // without rows.
        ASSERT_EQ(field.BuildRows(), 0);
    }
    void TearDown() override
    {
        // The agent outlives TearDown as a fixture member, so its pointers to the machines are
        // dropped before the base takes the world down.
        agent = TAIAgent();
        WorkerMachineTest::TearDown();
    }
    // This overload hides the base's Asked, hence the qualified call. Reading also puts the
    // actions back to rest, so a second call returns only newer requests.
    std::vector<std::string> Asked() { return WorkerMachineTest::Asked(&tractor, &tool); }
    // A trail held by the worker: along x at z, start x0, end x1.
    void HoldTrail(float z, float x0, float x1)
    {
        // Fills trail 0 by hand instead of searching for one, which keeps the coordinates round.
        // Both sides of the ownership are set: the agent's tid and the trail's owner.
        agent.pField = &field;
        agent.tid = 0;
        // The direction follows from the ends: 0 to 60 gives 1, 60 to 0 gives -1. Equal ends would
        // give -1 with a row length of 0.
        agent.trackdir = x1 > x0 ? 1 : -1;
        TAITrail& t = field.aTrail[0];
        t.owner = agent.aid;
        t.direction = agent.trackdir;
        t.startPoint = TVector(x0, 0, z, 1);
        t.endPoint = TVector(x1, 0, z, 1);
        t.directionVector = TVector(float(agent.trackdir), 0, 0, 1);
        t.rowLength = std::fabs(x1 - x0);
    }
};

struct PathPoint
{
    float x, z;
    // Kinds 1 to 4 are prepare, lower, raise and toggle; 0 only drives through. In the flags 8
    // means slow and 32 working, so 44 = 32 + 8 + 4 is a working point.
    int kind, flags;
};

void ExpectPath(const TAIAgent& agent, const std::vector<PathPoint>& want, const char* name)
{
    // Checked first because the loop indexes aPath by the wanted size. The ASSERT leaves only this
    // helper, so the caller goes on with its next case.
    ASSERT_EQ(agent.aPath.count, int(want.size())) << name;
    for (size_t i = 0; i < want.size(); ++i)
    {
        const TAIAgent::TPath& p = agent.aPath[int(i)];
        EXPECT_NEAR(p.position.x, want[i].x, 1e-4f) << name << " point " << i;
        EXPECT_NEAR(p.position.z, want[i].z, 1e-4f) << name << " point " << i;
        EXPECT_EQ(p.position.w, 1.0f) << name << " point " << i;
        EXPECT_EQ(p.kind, want[i].kind) << name << " point " << i;
        EXPECT_EQ(p.flags, want[i].flags) << name << " point " << i;
        EXPECT_EQ(p.wait, 0.0f) << name << " point " << i;
    }
}
}  // namespace

TEST_F(WorkTest, WorkTypeFromTheImplementFlags)
{
    // Several work bits may be set at once and the highest one decides: 0x800000 | 0x400000 gives
    // work 2, not 4. The last case has no work bit, so the start is refused with 1.
    struct Case
    {
        uint32_t flags;
        int result, work;
    } cases[] = {
        {0x2000000 | 0x100000, 0, 3}, {0x1000000 | 0x800000, 0, 5}, {0x800000 | 0x400000, 0, 2},
        {0x400000 | 0x200000, 0, 4},  {0x200000 | 0x100000, 0, 1},  {0x100000, 0, 0},
        {0x400, 1, 6},
    };
    for (const Case& c : cases)
    {
        tool.ai().flags = c.flags;
        agent.Work = kWorkNone;
        agent.pField = &field;
        EXPECT_EQ(agent.StartImplementWork(), c.result) << std::hex << c.flags;
        EXPECT_EQ(agent.Work, c.work) << std::hex << c.flags;
        // Gives the trail back, so the next case finds the whole field free again.
        agent.Stop();
    }
    // Without a field, a vehicle or an implement nothing starts.
    tool.ai().flags = 0x100000;
    agent.pField = nullptr;
    EXPECT_EQ(agent.StartImplementWork(), 1);
    // The field is put back before the implement is taken away, so that the second refusal can
    // only come from the missing implement.
    agent.pField = &field;
    agent.Vehicle.pExtension = nullptr;
    EXPECT_EQ(agent.StartImplementWork(), 1);
}

TEST_F(WorkTest, TrailPathPoints)
{
    // The straight part is the same in all cases: lowering at 0 + 1, working points every 10 m up
    // to 40, raising at 60 + 2. Turn width and flags change only the lead-in and what follows the
    // raising point.
    struct Case
    {
        const char* name;
        float turnwidth;
        int flags;
        std::vector<PathPoint> want;
    } cases[] = {
        {"turn 6, first trail",
         6.0f,
         1,
         {{-6.8f, 10, 0, 0}, {-2.5f, 10, 0, 12}, {-2, 10, 1, 12}, {1, 10, 2, 44}, {10, 10, 0, 32}, {20, 10, 0, 32},
          {30, 10, 0, 32}, {40, 10, 0, 32}, {62, 10, 3, 12}, {66, 8.2f, 0, 8}, {66.8f, 7.6f, 0, 0},
          {67.6f, 8.2f, 0, 0}, {68, 9.4f, 0, 0}, {67.6f, 11.8f, 0, 8}, {66.8f, 12.4f, 0, 8}}},
        {"turn 0",
         0.0f,
         0,
         {{-5, 10, 0, 12}, {-1, 10, 0, 12}, {1, 10, 2, 44}, {10, 10, 0, 32}, {20, 10, 0, 32}, {30, 10, 0, 32},
          {40, 10, 0, 32}, {62, 10, 3, 12}, {66, 10, 0, 8}}},
        {"turn 6, simple end",
         6.0f,
         2,
         {{-6.8f, 10, 0, 0}, {-2.5f, 10, 0, 12}, {-1, 10, 0, 12}, {1, 10, 2, 44}, {10, 10, 0, 32}, {20, 10, 0, 32},
          {30, 10, 0, 32}, {40, 10, 0, 32}, {62, 10, 3, 12}, {66, 10, 4, 12}}},
    };
    for (const Case& c : cases)
    {
        tool.ai().turnwidth = c.turnwidth;
        HoldTrail(10, 0, 60);
        // BuildTrailPath appends to the path, so points of the previous case would otherwise stay
        // in front.
        agent.aPath.count = 0;
        EXPECT_EQ(agent.BuildTrailPath(c.flags), 0) << c.name;
        ExpectPath(agent, c.want, c.name);
    }
    // A wide turn radius: the end point lies R beyond the end.
    tool.ai().turnwidth = 0.0f;
    // Overrides the measured radius of 5: the last point moves from 66 to 60 + 9 = 69.
    agent.steering[4] = 9.0f;
    agent.aPath.count = 0;
    agent.BuildTrailPath(0);
    EXPECT_NEAR(agent.aPath[agent.aPath.count - 1].position.x, 69.0f, 1e-4f);
}

// The buffer holds 8192 points: a trail that does not fit stops the job instead of overrunning it.
TEST_F(WorkTest, TrailPathBeyondTheBufferStopsTheJob)
{
    HoldTrail(10, 0, 60);
    // Leaves five free places, while this trail without a turn width needs nine points.
    agent.aPath.count = kAgentPathPoints - 5;
    EXPECT_EQ(agent.BuildTrailPath(0), 1);
    // Nothing of the partly built path may stay, and the trail must be free for others: the path
    // is emptied, tid is -1 and the trail has no owner.
    EXPECT_EQ(agent.aPath.count, 0);
    EXPECT_EQ(agent.tid, -1);
    EXPECT_EQ(field.aTrail[0].owner, -1);
}

TEST_F(WorkTest, PathPointKinds)
{
    // A point's action and its wait belong together: slot 1 gives wait 4, slot 2 wait 5 and the
    // hydraulics alone wait 3. When both a slot and the hydraulics are asked, the slot's wait is
    // kept. A missing slot leaves no wait, so the worker cannot hang on it.
    struct Case
    {
        const char* name;
        int kind, flags, trackdir;
        uint32_t aiFlags;
        std::vector<int> slots;  // present slots
        std::vector<std::string> asked;  // of the slot actions, then of the tractor's hydraulics
        int waitType, speedmode, status;
    } cases[] = {
        {"plain", 0, 0, 1, 0, {1, 2, 3}, {}, 0, 0, 0},
        {"slow", 0, 8, 1, 0, {}, {}, 0, 1, 0},
        {"working wins over slow", 0, 40, 1, 0, {}, {}, 0, 2, 0},
        {"prepare", 1, 12, 1, 0, {1}, {"1 on"}, 4, 1, 0},
        {"prepare without slot 1", 1, 12, 1, 0, {2}, {}, 0, 1, 0},
        // The slot's switch state (on) turned round.
        {"toggle", 4, 12, 1, 0, {1}, {"1 off"}, 4, 1, 0},
        {"lower", 2, 44, 1, 0, {2, 4}, {"2 on"}, 5, 2, 1},
        {"lower backwards with own slots", 2, 44, -1, 0x2, {2, 4}, {"4 on"}, 6, 2, 1},
        {"lower backwards, shared slots", 2, 44, -1, 0, {2, 4}, {"2 on"}, 6, 2, 1},
        {"lower with hydraulics", 2, 44, 1, 0x400, {2}, {"2 on", "Hydraulics off"}, 5, 2, 1},
        {"hydraulics only", 2, 44, 1, 0x400, {}, {"Hydraulics off"}, 3, 2, 1},
        {"no slot, no hydraulics: no wait", 2, 44, 1, 0, {}, {}, 0, 2, 1},
    };
    for (const Case& c : cases)
    {
        Slots(tool, c.slots);
        tool.ai().flags = c.aiFlags;
        agent.trackdir = c.trackdir;
        agent.WaitType = 0;
        agent.status = 0;
        agent.aPath.count = 0;
        agent.AppendPath(TVector(0, 0, 0, 1), c.kind, c.flags, 0.0f);
        // A second point keeps the path from running out, which would add the handling of a
        // reached destination.
        agent.AppendPath(TVector(0, 0, 9, 1), 0, 0, 0.0f);
        agent.OnPathPoint(kCycleStep);
        EXPECT_EQ(agent.aPath.count, 1) << c.name;
        EXPECT_EQ(Asked(), c.asked) << c.name;
        EXPECT_EQ(agent.WaitType, c.waitType) << c.name;
        EXPECT_EQ(agent.speedmode, c.speedmode) << c.name;
        EXPECT_EQ(agent.status, c.status) << c.name;
    }
}

TEST_F(WorkTest, EndOfTrailRaisesAndTakesTheNextTrailBack)
{
    // 0x400 adds the hydraulics to the raising, and 0x2 gives direction -1 its own slots: 3 raises
    // forwards, 5 backwards.
    tool.ai().flags = 0x400 | 0x2;
    tool.ai().turnwidth = 6.0f;
    Slots(tool, {3, 5});
    agent.pField = &field;
    agent.Work = 0;
    agent.tid = field.FindTrail(agent.aid, 0, 1, 1.5f, 3.0f, 0);
    ASSERT_GE(agent.tid, 0);
    agent.trackdir = 1;
    agent.status = 1;
    // A copy, because OnPathPoint finishes this trail and moves the agent to another one, while
    // the row range is still needed below.
    const TAITrail first = field.aTrail[agent.tid];
    agent.aPath.count = 0;
    agent.AppendPath(TVector(62, 0, 1.5f, 1), 3, 12, 0.0f);
    // Stands for the rest of the old turn. It must survive the change of trail as point 0, with
    // the new path appended behind it.
    agent.AppendPath(TVector(66, 0, 0, 1), 0, 8, 0.0f);
    agent.OnPathPoint(kCycleStep);
    EXPECT_EQ(agent.status, 0);
    EXPECT_EQ(Asked(), (std::vector<std::string>{"3 on", "Hydraulics on"}));
    EXPECT_EQ(agent.WaitType, 7);
    // The old rows are done, the new trail runs the other way with the lead-in after the turn.
    for (int r = first.firstRow; r <= first.lastRow; ++r)
        EXPECT_EQ(field.aRow[r].progress[0], field.aRow[r].length) << r;
    ASSERT_GE(agent.tid, 0);
    EXPECT_EQ(agent.trackdir, -1);
    EXPECT_EQ(field.aTrail[agent.tid].direction, -1);
    ASSERT_GT(agent.aPath.count, 2);
    EXPECT_EQ(agent.aPath[0].kind, 0);  // the rest of the old turn
    // The new trail starts at the far end, so its lead-in lies at 60 + 1.8 + 5 = 66.8.
    EXPECT_NEAR(agent.aPath[1].position.x, 60.0f + 0.3f * 6.0f + 5.0f, 1e-3f);
    // At the next trail's end the raise slot of direction -1 is slot 5.
    agent.WaitType = 0;
    agent.aPath.count = 0;
    agent.AppendPath(TVector(-2, 0, 5, 1), 3, 12, 0.0f);
    agent.OnPathPoint(kCycleStep);
    EXPECT_EQ(Asked(), (std::vector<std::string>{"5 on", "Hydraulics on"}));
    EXPECT_EQ(agent.WaitType, 8);
}

TEST_F(WorkTest, WaitsEndAsTheirStatesSay)
{
    // Hydraulics state 2 is up, 0 down and -1 not connected. Slot states 0 and 3 are at rest and
    // end the wait; the others used here count as still switching. A missing vehicle, implement or
    // slot action also ends a wait, as nothing is left to wait for.
    struct Case
    {
        const char* name;
        int waitType;
        float waittime;
        int hydraulics;
        int slot, state;
        bool vehicle, implement, done;
    } cases[] = {
        {"timed: running", 1, 0.5f, -1, 0, -1, true, true, false},
        {"timed: over", 1, 0.01f, -1, 0, -1, true, true, true},
        {"timed: above 60", 1, 70.0f, -1, 0, -1, true, true, true},
        {"rise: up", 2, 0, 2, 0, -1, true, true, true},
        {"rise: still down", 2, 0, 0, 0, -1, true, true, false},
        {"rise: no vehicle", 2, 0, 0, 0, -1, false, true, true},
        {"lower: down", 3, 0, 0, 0, -1, true, true, true},
        {"lower: not connected", 3, 0, -1, 0, -1, true, true, false},
        {"rise: implement released", 2, 0, -1, 0, -1, true, false, true},
        {"lower: implement released", 3, 0, -1, 0, -1, true, false, true},
        {"slot 1 switching", 4, 0, -1, 1, 2, true, true, false},
        {"slot 1 on", 4, 0, -1, 1, 3, true, true, true},
        {"slot 1 off", 4, 0, -1, 1, 0, true, true, true},
        {"slot 1 empty", 4, 0, -1, 2, 2, true, true, true},
        {"no implement", 4, 0, -1, 1, 2, true, false, true},
        {"slot 2 switching", 5, 0, -1, 2, 5, true, true, false},
        {"slot 4 switching", 6, 0, -1, 4, 1, true, true, false},
        {"slot 3 switching", 7, 0, -1, 3, 4, true, true, false},
        {"slot 5 switching", 8, 0, -1, 5, 6, true, true, false},
        {"slot 5 on", 8, 0, -1, 5, 3, true, true, true},
    };
    for (const Case& c : cases)
    {
        // Slots comes before SetSlot, which sets a state only on an action that is present. "slot
        // 1 empty" fills slot 2 instead, so the switching state there must not hold the wait for
        // slot 1.
        Slots(tool, {c.slot});
        tool.SetSlot(c.slot, c.state);
        tractor.SetHydraulics(c.hydraulics);
        agent.Vehicle.pVehicle = c.vehicle ? tractor.v : nullptr;
        agent.Vehicle.pExtension = c.implement ? tool.e : nullptr;
        agent.WaitType = c.waitType;
        agent.waittime = c.waittime;
        agent.WaitUpdate(0.1f);
        EXPECT_EQ(agent.WaitType, c.done ? 0 : c.waitType) << c.name;
        // Only wait 1 counts down: 0.5 becomes 0.4 and goes on, 0.01 runs out. The other waits
        // count up from 0 as long as they hold.
        if (c.done)
            EXPECT_EQ(agent.waittime, 0.0f) << c.name;
        else
            EXPECT_NEAR(agent.waittime, c.waitType == 1 ? c.waittime - 0.1f : 0.1f, 1e-5f) << c.name;
    }
}

TEST_F(WorkTest, HydraulicsAreRepeatedEveryFourSeconds)
{
    tractor.SetHydraulics(0);
    agent.WaitType = 2;
    agent.waittime = 0;
    std::vector<std::string> asked;
    // In 9 s the request falls due at about 4 s and 8 s, hence two entries. The wait itself sends
    // none at its start.
    for (int i = 0; i < 90; ++i)  // 9 s
    {
        agent.WaitUpdate(0.1f);
        for (const std::string& a : Asked())
            asked.push_back(a);
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"Hydraulics on", "Hydraulics on"}));
    tractor.SetHydraulics(2);
    agent.WaitUpdate(0.1f);
    EXPECT_EQ(agent.WaitType, 0);
}

// A point's wait that reaches exactly 0 still holds the point for that frame.
TEST_F(WorkTest, PointWaitsAreCountedDownFirst)
{
    struct Case
    {
        // With a wait of one step the first call reaches exactly 0 and still holds, so the second
        // call passes the point. Half a step drops below 0 at once and passes in the first call.
        float wait;
        int calls;
    } cases[] = {{0.0f, 1}, {0.5f * kCycleStep, 1}, {kCycleStep, 2}, {1.5f * kCycleStep, 2}};
    for (const Case& c : cases)
    {
        agent.aPath.count = 0;
        agent.AppendPath(TVector(0, 0, 0, 1), 0, 0, c.wait);
        agent.AppendPath(TVector(0, 0, 9, 1), 0, 0, 0.0f);
        int calls = 0;
        // The limit of 10 calls ends the loop if a point is never passed.
        while (agent.aPath.count == 2 && calls < 10)
        {
            agent.OnPathPoint(kCycleStep);
            ++calls;
        }
        EXPECT_EQ(calls, c.calls) << c.wait / kCycleStep;
    }
}

TEST_F(WorkTest, StartWorkTakesTheNearerEndAndRoutesThere)
{
    tool.ai().flags = 0x100000 | 0x400;
    tool.ai().turnwidth = 6.0f;
    struct Case
    {
        const char* name;
        // The rows run from x = 0 to 60, so -10 and 70 both lie 10 m outside, each next to a
        // different end.
        float x;
        int direction;
    } cases[] = {{"near the start", -10, 1}, {"near the far end", 70, -1}};
    for (const Case& c : cases)
    {
        tractor.Place(c.x, 1, 0);
        // Throws away requests left by earlier steps, so that the check below sees only what
        // StartWork asks.
        Asked();
        // The agent works with its own copy of the tractor's matrix, which has to be refreshed by
        // hand after Place.
        agent.World = tractor.World();
        agent.aPath.count = 0;
        agent.WaitType = 0;
        agent.StartWork(&field, 0);
        ASSERT_GE(agent.tid, 0) << c.name;
        EXPECT_EQ(agent.trackdir, c.direction) << c.name;
        EXPECT_EQ(field.aTrail[agent.tid].direction, c.direction) << c.name;
        // Two lead-in points (no roads), the preparation point and the lowering point.
        ASSERT_GT(agent.aPath.count, 3) << c.name;
        EXPECT_EQ(agent.aPath[2].kind, 1) << c.name;
        EXPECT_EQ(agent.aPath[3].kind, 2) << c.name;
        // Transport: the implement raised and waited for.
        EXPECT_EQ(agent.WaitType, 2) << c.name;
        EXPECT_EQ(Asked(), std::vector<std::string>{"Hydraulics on"}) << c.name;
        agent.Stop();
        EXPECT_EQ(agent.tid, -1) << c.name;
        for (const TAITrail& t : field.aTrail)
            EXPECT_EQ(t.owner, -1) << c.name;
    }
    // Every row done: no trail, the job ends at once without a message.
    for (int r = 0; r < field.RowCount(); ++r)
        field.aRow[r].progress[0] = field.aRow[r].length;
    // A leftover point, to show that the failed start also empties the path.
    agent.AppendPath(TVector(0, 0, 0, 1), 0, 0, 0.0f);
    agent.StartWork(&field, 0);
    EXPECT_EQ(agent.tid, -1);
    EXPECT_EQ(agent.aPath.count, 0);
    EXPECT_TRUE(services.Messages().empty());
}

TEST_F(WorkTest, StoragesStopTheJob)
{
    // Work 2 stops on an empty tool storage or a full connector storage, and the empty one is
    // reported when both apply. Work 3 stops only on the full one. Works 0 and 1 ignore both, and
    // -1 means there is no storage.
    struct Case
    {
        int work, empty, full;
        const char* message;
    } cases[] = {
        {2, 1, -1, "Hans locaMsgEmptyAIStorage"}, {2, 0, 1, "Hans locaMsgFullAIStorage"},
        {2, 1, 1, "Hans locaMsgEmptyAIStorage"},  {3, 1, -1, nullptr},
        {3, 1, 1, "Hans locaMsgFullAIStorage"},   {0, 1, 1, nullptr},
        {1, 1, 1, nullptr},                       {4, -1, 0, nullptr},
        {5, 0, -1, nullptr},
    };
    for (const Case& c : cases)
    {
        services.ClearMessages();
        ToolStorage(tool, c.empty);
        ConnectorStorage(tractor, c.full);
        agent.Work = c.work;
        agent.aPath.count = 0;
        agent.AppendPath(TVector(0, 0, 9, 1), 0, 0, 0.0f);
        agent.CheckStorage();
        // Without a message the job must go on untouched, with its work type and path kept.
        if (!c.message)
        {
            EXPECT_TRUE(services.Messages().empty()) << c.work;
            EXPECT_EQ(agent.Work, c.work);
            EXPECT_EQ(agent.aPath.count, 1);
            continue;
        }
        EXPECT_EQ(services.Messages(), std::vector<std::string>{c.message}) << c.work;
        EXPECT_EQ(agent.Work, kWorkNone);
        EXPECT_EQ(agent.aPath.count, 0);
    }
}

TEST_F(WorkTest, LastPointReportsTheDestination)
{
    // A set destination turns the end of the path into a message. Passing the last point clears it
    // together with the remaining distance.
    agent.destination = 1;
    agent.pathdistance = 12;
    agent.AppendPath(TVector(0, 0, 0, 1), 0, 0, 0.0f);
    agent.OnPathPoint(kCycleStep);
    EXPECT_EQ(services.Messages(), std::vector<std::string>{"Hans locaMsgWorkerDestinationReached"});
    EXPECT_EQ(agent.destination, 0);
    EXPECT_EQ(agent.pathdistance, 0.0f);
}

TEST_F(WorkTest, DrawsTheSelectedWorkersPath)
{
    agent.AppendPath(TVector(0, 0, 0, 1), 0, 0, 0.0f);
    agent.AppendPath(TVector(10, 0, 0, 1), 0, 0, 0.0f);
    agent.AppendPath(TVector(10, 0, 10, 1), 0, 0, 0.0f);
    TRecordingRibbons drawn;
    agent.DrawPath();
    // The worker is not selected yet, so its path must not be drawn.
    EXPECT_TRUE(drawn.lists.empty());
    services.Select(&agent);
    agent.DrawPath();
    ASSERT_FALSE(drawn.lists.empty());
    // The same ribbon as drawn directly: white at half alpha, lifted 1 m, arms of 2 m, open.
    const auto fromWorker = drawn.lists;
    // Emptied after the copy was taken, so that the lists hold only the directly drawn ribbon for
    // the byte by byte comparison.
    drawn.lists.clear();
    TMatrix identity;
    identity.SetIdentity();
    TVector points[3] = {TVector(0, 0, 0, 1), TVector(10, 0, 0, 1), TVector(10, 0, 10, 1)};
    DrawOutlineRibbon(identity, 3, points, 0x80FFFFFF, TVector(0, 1, 0, 0), 2.0f, 0.2f, 0, 16);
    ASSERT_EQ(drawn.lists.size(), fromWorker.size());
    for (size_t i = 0; i < fromWorker.size(); ++i)
        EXPECT_EQ(0, std::memcmp(drawn.lists[i].data(), fromWorker[i].data(),
                                 sizeof(TCanvasVertex) * fromWorker[i].size()));
}
