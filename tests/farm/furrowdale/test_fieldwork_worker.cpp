// A hired worker on the loaded demo farm: the farm's home field is a worked field from its level
// object, a worker hired the way the hire dialog's yes does takes the player's tractor with the
// cultivator on its rear lift, is given the field and started, and then drives the tractor to the
// field's first row band, lowers the cultivator and works the band along its row line. A worker that
// took the tractor alone couples the cultivator itself and waits for the lift before it drives off.
#include <algorithm>
#include <cmath>
#include <vector>

#include "farm/furrowdale/demofarm_fixture.h"
#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/vehicle2.h"
#include "farm/gamelogic/workers/admin/adminhooks.h"
#include "farm/gamelogic/workers/aisystem.h"

namespace
{
// Distance across the ground, and the point s metres along a direction.
float GroundDistance(const TVector& a, const TVector& b)
{
    return std::hypot(b.x - a.x, b.z - a.z);
}
TVector GroundAlong(const TVector& p, const TVector& d, float s)
{
    return TVector(p.x + d.x * s, p.y, p.z + d.z * s, 1);
}

class DemoFarmWorker : public DemoFarmFieldWork
{
protected:
    void SetUp() override
    {
        DemoFarmFieldWork::SetUp();
        if (HasFatalFailure())
            return;
        // A worker's job changes show in the administration view's worker lists.
        adminWorkers = gAdminWorkers.Get();
        gAdminWorkers.Install(&GetAdminWorkerMethods());
        gAISystem->Reset();
        gAISystem->CreateInitialFields();
    }
    void TearDown() override
    {
        gAISystem->Reset();
        gAdminWorkers.Install(adminWorkers);
        DemoFarmFieldWork::TearDown();
    }
    TAdminWorkerMethods* adminWorkers = nullptr;
    // A game frame with the hired workers: their step (the drive input), the driven machine's
    // speed limits for its drive model, the drive models, then the machines' frame and physics.
    void WorkerFrame(TGameVehicle* tractor, float dt = 1.0f / 60)
    {
        gAISystem->Update(dt);
        tractor->_UpdateWheels();
        gVehicle2Manager->UpdateManager(dt);
        Frame(dt);
    }
    // A frame of the running game, in the order of its update list: the drive models first (four
    // steps of 0.05 s at 0.2 s frames) with the driver input of the frame before, the physics step,
    // then the game logic: the workers' step and the driven machine's speed limits.
    void GameOrderFrame(TGameVehicle* tractor, float dt = 0.2f)
    {
        const int steps = std::max(1, int(std::lround(dt / 0.05f)));
        for (int i = 0; i < steps; ++i)
            gVehicle2Manager->UpdateManager(dt / float(steps));
        Frame(dt);
        gAISystem->Update(dt);
        tractor->_UpdateWheels();
    }
    // The tractor parked in the home field's south-west corner with the cultivator coupled behind it
    // by the player, then taken by a worker hired as the only one; null when a step failed.
    TAIAgent* HireOnTheCoupledCultivator(TGameVehicle* tractor, TGameVehicleExtension* cultivator)
    {
        Park(tractor, cultivator, 30.0f, 50.0f);
        if (!Couple(tractor, cultivator))
            return nullptr;
        gAISystem->OnHireAnswer(1);
        if (gAISystem->AgentCount() != 1)
            return nullptr;
        TAIAgent* worker = gAISystem->AgentAt(0);
        return worker->TakeVehicle(tractor, 0) == 0 ? worker : nullptr;
    }
    // The farm's tractor (into `tractor`) and cultivator, hired on as above, the worker given the home
    // field and started on it; null when a step failed.
    TAIAgent* StartOnTheHomeField(TGameVehicle** tractor)
    {
        *tractor = Vehicle("Lynx");
        TGameVehicleExtension* cultivator = Implement("Cultivator");
        if (!*tractor || !cultivator)
            return nullptr;
        TAIAgent* worker = HireOnTheCoupledCultivator(*tractor, cultivator);
        if (!worker || worker->SetField(gAISystem->FindField(u"FieldHome")) != 0 || worker->StartImplementWork() != 0)
            return nullptr;
        return worker;
    }
};
}  // namespace

// The home field (x 40 .. 160, z 60 .. 160) is cut into rows along its south edge, 0.25 m apart.
// The worker's first trail is the band of rows 0 .. 12 with the cultivator's 1.5 m offset: the row
// line z 61.5 from x 40 to x 160. Parked in the field's south-west corner, the tractor is driven
// by the worker onto that line and east along it with the cultivator lowered; the ground it leaves
// behind is cultivated across the cultivator's width, the ground beside the band is not.
TEST_F(DemoFarmWorker, AHiredWorkerWorksTheHomeFieldsFirstBandAlongItsRowLine)
{
    TAIField* field = gAISystem->FindField(u"FieldHome");
    ASSERT_NE(field, nullptr) << "the home field is a worked field";
    ASSERT_GT(field->totallength, 0) << "its rows are built";
    EXPECT_EQ(field->RowCount(), 401);
    EXPECT_EQ(gAISystem->FieldAtPosition(TVector(100, 0, 100, 1)), field);

    TGameVehicle* tractor = Vehicle("Lynx");
    TGameVehicleExtension* cultivator = Implement("Cultivator");
    ASSERT_TRUE(tractor && cultivator);
    TAIAgent* worker = HireOnTheCoupledCultivator(tractor, cultivator);
    ASSERT_NE(worker, nullptr) << "coupled, one worker hired, the tractor taken";
    EXPECT_EQ(worker->Vehicle.pExtension, static_cast<void*>(cultivator)) << "the coupled cultivator is bound";
    EXPECT_EQ(worker->SetField(field), 0);
    ASSERT_EQ(worker->StartImplementWork(), 0);
    EXPECT_EQ(worker->Work, 0) << "the cultivator's work";
    ASSERT_GE(worker->tid, 0) << "a trail is held";
    const TAITrail& trail = field->aTrail[worker->tid];
    EXPECT_EQ(trail.firstRow, 0);
    EXPECT_EQ(trail.lastRow, 12);
    EXPECT_NEAR(trail.startPoint.x, 40.0f, 0.1f);
    EXPECT_NEAR(trail.startPoint.z, 61.5f, 0.1f);
    EXPECT_NEAR(trail.endPoint.x, 160.0f, 0.1f);

    TNode* tines = gNodeManager->FindNode(TName("CultivatorTines"));
    ASSERT_NE(tines, nullptr);
    // The worker drives onto the band and lowers the cultivator at its start.
    int frames = 0;
    for (; frames < 60 * 60 && worker->status == 0; ++frames)
        WorkerFrame(tractor);
    ASSERT_EQ(worker->status, 1) << "the implement goes down at the trail's start after " << frames << " frames, at "
                                 << worker->Position().x << ", " << worker->Position().z;
    // It works 25 m along the row line.
    float worst = 0.0f;
    float from = At(tines).x;
    for (int k = 0; k < 60 * 40 && At(tines).x < 75.0f; ++k)
    {
        WorkerFrame(tractor);
        const TVector at = tractor->pBody->pNode->GetWorldMatrix().GetTranslation();
        if (at.x > 45.0f)
            worst = std::max(worst, std::fabs(at.z - 61.5f));
    }
    const float to = At(tines).x;
    ASSERT_GT(to, 70.0f) << "worked on along the row line from x " << from;
    EXPECT_LT(worst, 0.3f) << "the tractor keeps to the row line";
    EXPECT_EQ(worker->status, 1) << "still lowered";

    // The tines' band is cultivated (surface kind 3) from the lowering point on; beside the band the
    // ground is still ploughed.
    int worked = 0, strip = 0;
    for (float x = std::max(from, 40.0f) + 3.0f; x < to - 1.0f; x += 1.0f)
        for (float dz : {-1.0f, 0.0f, 1.0f})
        {
            ++strip;
            worked += Sample(x, 61.5f + dz).GetSurfaceKind() == 3;
        }
    EXPECT_GT(strip, 60);
    EXPECT_EQ(worked, strip) << "cultivated along the band";
    for (float x = 50.0f; x < to - 2.0f; x += 2.0f)
        EXPECT_EQ(Sample(x, 66.0f).GetSurfaceKind(), 1) << "beside the band at x " << x;
}

// In the running game the drive model steps before the worker with the frame before's input and
// the speed the last physics step left: a worker that holds the throttle until its speed has reached
// the limit hands the drive model a machine over its limit with the throttle down, which it brakes
// hard for the whole frame. In the game's order and frames the worker works the band at about the
// speed it asks for (its floor is 8 km/h), the drive model never braking, and on its row line.
TEST_F(DemoFarmWorker, AWorkerInTheGamesFrameOrderWorksAtItsSpeed)
{
    TGameVehicle* tractor = nullptr;
    TAIAgent* worker = StartOnTheHomeField(&tractor);
    ASSERT_NE(worker, nullptr) << "hired, given the home field and started";
    for (int k = 0; k < 5 * 60 && (worker->status == 0 || worker->WaitType != 0); ++k)
        GameOrderFrame(tractor);
    ASSERT_EQ(worker->status, 1) << "lowered at the band's start";
    ASSERT_EQ(worker->WaitType, 0);
    // 4 s to pull away, then 20 m of the band.
    for (int k = 0; k < 20; ++k)
        GameOrderFrame(tractor);
    const float from = At(tractor->pBody->pNode).x;
    float slowest = 1e9f, sum = 0.0f, worst = 0.0f, brake = 0.0f;
    int frames = 0;
    for (; frames < 5 * 60 && At(tractor->pBody->pNode).x < from + 20.0f; ++frames)
    {
        GameOrderFrame(tractor);
        const float kmh = tractor->pBody->GetLinearVelocity().Length() * 3.6f;
        slowest = std::min(slowest, kmh);
        sum += kmh;
        worst = std::max(worst, std::fabs(At(tractor->pBody->pNode).z - 61.5f));
        brake = std::max(brake, tractor->pVehicle->gearbox.p);
    }
    ASSERT_GT(frames, 0);
    EXPECT_GT(sum / float(frames), 8.0f) << "the mean speed";
    EXPECT_GT(slowest, 6.0f);
    EXPECT_EQ(brake, 0.0f) << "the drive model never brakes";
    EXPECT_LT(worst, 0.3f) << "the row line";
}

// A worker that took the tractor alone couples the cultivator itself and is started on the field at
// once: its wait for the lift to rise holds it while the lift draws the cultivator in, and ends when
// the cultivator hangs on the raised lift; the worker then drives off with it.
TEST_F(DemoFarmWorker, AWorkerThatCouplesTheCultivatorItselfWaitsForTheLiftAndDrivesOff)
{
    TGameVehicle* tractor = Vehicle("Lynx");
    TGameVehicleExtension* cultivator = Implement("Cultivator");
    ASSERT_TRUE(tractor && cultivator);
    Park(tractor, cultivator, 30.0f, 50.0f, 20.0f);
    gAISystem->OnHireAnswer(1);
    TAIAgent* worker = gAISystem->AgentAt(0);
    ASSERT_EQ(worker->TakeVehicle(tractor, 0), 0);
    EXPECT_EQ(worker->Vehicle.pExtension, nullptr);
    TVehicleConnector* lift = tractor->aVehicleConnector[0];
    ASSERT_EQ(worker->CoupleImplement(cultivator), 0);
    EXPECT_EQ(worker->Vehicle.pExtension, static_cast<void*>(cultivator));
    ASSERT_EQ(worker->SetField(gAISystem->FindField(u"FieldHome")), 0);
    ASSERT_EQ(worker->StartImplementWork(), 0);
    EXPECT_EQ(worker->WaitType, 2) << "the cultivator is carried on the lift: the worker waits for it to rise";
    const int points = worker->aPath.count;
    int frames = 0;
    for (; frames < 60 * 15 && worker->WaitType != 0; ++frames)
        WorkerFrame(tractor);
    ASSERT_EQ(worker->WaitType, 0) << "the wait ends within 15 s; the lift is in state " << lift->_Status;
    EXPECT_EQ(lift->_Status, mcsConnected);
    EXPECT_EQ(lift->Hydraulics.MovingState, msUp);
    EXPECT_EQ(worker->Vehicle.pExtension, static_cast<void*>(cultivator));
    const TVector start = At(tractor->pBody->pNode);
    for (int k = 0; k < 60 * 5; ++k)
        WorkerFrame(tractor);
    EXPECT_GT(At(tractor->pBody->pNode).Distance(start), 2.0f) << "it drives off with the cultivator";
    EXPECT_LE(worker->aPath.count, points);
    EXPECT_EQ(lift->_Status, mcsConnected);
}

// The player uncouples the cultivator while the worker waits for the lift to lower it at the band's
// start. The lift puts it down towards its coupling height, below the field it comes to rest on: its
// touchdown ends the lowering and the lift lets go. The worker's job ends, the cultivator is
// released, and no wait holds the worker for a lift that carries nothing.
TEST_F(DemoFarmWorker, TheCultivatorUncoupledWhileTheWorkerLowersItEndsTheJob)
{
    TGameVehicle* tractor = nullptr;
    TAIAgent* worker = StartOnTheHomeField(&tractor);
    ASSERT_NE(worker, nullptr) << "hired, given the home field and started";
    TVehicleConnector* lift = tractor->aVehicleConnector[0];
    for (int k = 0; k < 60 * 60 && worker->status == 0; ++k)
        WorkerFrame(tractor);
    ASSERT_EQ(worker->status, 1) << "at the band's start";
    ASSERT_EQ(worker->WaitType, 3) << "waiting for the lift to lower";

    lift->Disconnect(0);
    ASSERT_EQ(lift->_Status, mcsDisconnectingWaitBefore);
    int frames = 0;
    for (; frames < 60 * 10 && (lift->_Status != mcsDisconnected || worker->Vehicle.pExtension || worker->WaitType);
         ++frames)
        WorkerFrame(tractor);
    ASSERT_EQ(lift->_Status, mcsDisconnected) << "let go; the lift stands at angle " << lift->Hydraulics.angle
                                              << " for " << lift->Hydraulics.targetangle;
    EXPECT_EQ(worker->WaitType, 0);
    EXPECT_EQ(worker->Vehicle.pExtension, nullptr) << "released";
    EXPECT_EQ(worker->aPath.count, 0) << "the job ended";
    EXPECT_EQ(lift->pExtAttachment, nullptr);
}

// A worker on a 40 m field laid out in the home field works its first band east, turns on the
// headland and works the next band back west. Each band is lowered at its start and raised at its
// end where the points lie (within their 0.5 m reach radius), and the tractor keeps to each band's
// row line within 0.3 m from 5 m past the start to the raise point, at the working speed the worker
// asks for; the ground along the return band is cultivated.
TEST_F(DemoFarmWorker, AHiredWorkerWorksBothWaysAlongTheRowLines)
{
    TAIField* field = gAISystem->AddField();
    ASSERT_NE(field, nullptr);
    for (const TVector& corner :
         {TVector(40, 0, 60, 1), TVector(80, 0, 60, 1), TVector(80, 0, 72, 1), TVector(40, 0, 72, 1)})
        field->aPoint.Add(corner);
    field->BuildOutline();
    ASSERT_EQ(field->BuildRows(), 0);
    TGameVehicle* tractor = Vehicle("Lynx");
    TGameVehicleExtension* cultivator = Implement("Cultivator");
    ASSERT_TRUE(tractor && cultivator);
    TAIAgent* worker = HireOnTheCoupledCultivator(tractor, cultivator);
    ASSERT_NE(worker, nullptr);
    ASSERT_EQ(worker->SetField(field), 0);
    ASSERT_EQ(worker->StartImplementWork(), 0);
    const float raise = worker->ImplementSettings()->raisedistance;

    struct TBand
    {
        TVector start, end, along;
        float lowered = -1.0f, raised = -1.0f;  // distance from the point where it happened
        float worst = 0.0f, slowest = 1e9f;
    };
    std::vector<TBand> bands;
    int status = worker->status;
    for (int k = 0; k < 60 * 150 && worker->aPath.count > 0 && (bands.size() < 2 || bands[1].raised < 0.0f); ++k)
    {
        const int tid = worker->tid;
        WorkerFrame(tractor);
        const TVector at = At(tractor->pBody->pNode);
        if (worker->status == 1 && status == 0 && tid >= 0)
        {
            const TAITrail& trail = field->aTrail[tid];
            TBand band{trail.startPoint, trail.endPoint, trail.directionVector};
            band.lowered = GroundDistance(at, band.start);
            bands.push_back(band);
        }
        if (!bands.empty() && bands.back().raised < 0.0f)
        {
            TBand& band = bands.back();
            const float s = (at.x - band.start.x) * band.along.x + (at.z - band.start.z) * band.along.z;
            const float lateral = (at.x - band.start.x) * band.along.z - (at.z - band.start.z) * band.along.x;
            const float length = GroundDistance(band.start, band.end);
            if (worker->status == 0)
                band.raised = GroundDistance(at, GroundAlong(band.end, band.along, raise));
            else if (s > 5.0f && s < length)
            {
                band.worst = std::max(band.worst, std::fabs(lateral));
                if (worker->WaitType == 0 && s > 10.0f && s < length - 5.0f)
                    band.slowest = std::min(band.slowest, tractor->pBody->GetLinearVelocity().Length() * 3.6f);
            }
        }
        status = worker->status;
    }
    ASSERT_EQ(bands.size(), 2u) << "two bands worked; the worker at " << At(tractor->pBody->pNode).x << ", "
                                << At(tractor->pBody->pNode).z;
    for (size_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i == 0 ? "the first band" : "the return band");
        EXPECT_LT(bands[i].lowered, 0.5f) << "lowered at the band's start";
        EXPECT_GE(bands[i].raised, 0.0f) << "raised";
        EXPECT_LT(bands[i].raised, 0.5f) << "raised at the band's end";
        EXPECT_LT(bands[i].worst, 0.3f) << "the tractor keeps to the row line";
        EXPECT_GT(bands[i].slowest, 5.0f) << "it works on at about the speed it asks for";
    }
    EXPECT_LT(bands[1].along.x, -0.99f) << "the return band runs back west";
    int worked = 0, strip = 0;
    for (float x = 45.0f; x < 75.0f; x += 2.0f)
    {
        ++strip;
        worked += Sample(x, bands[1].start.z).GetSurfaceKind() == 3;
    }
    EXPECT_EQ(worked, strip) << "the return band is cultivated";
}

// The farm's roads for the workers: the gravel roads, cut where they meet, and a slow lane to each
// field. A worker sent from the yard to the home field's corner drives along the road north out of
// the yard and the home field's lane, not straight across the grass.
TEST_F(DemoFarmWorker, AWorkerSentFromTheYardToTheHomeFieldFollowsTheRoads)
{
    const TRoadNetwork& network = gAISystem->network;
    ASSERT_EQ(network.roads.count, 12);
    int slow = 0;
    for (int i = 0; i < network.roads.count; ++i)
        slow += network.roads[i].kind == 2;
    EXPECT_EQ(slow, 3) << "a lane to each field";

    gAISystem->OnHireAnswer(1);
    TAIAgent* worker = gAISystem->AgentAt(0);
    worker->World.SetRow(3, TVector(-20, 0, 20, 1));
    const TVector corner(41, 0, 61, 1);
    gAISystem->RouteTo(worker, corner);
    ASSERT_GT(worker->aPath.count, 10) << "the route's road points";
    EXPECT_LT(GroundDistance(worker->aPath[worker->aPath.count - 1].position, corner), 0.01f) << "it ends there";
    float junction = 1e9f, lane = 1e9f;
    for (int i = 0; i < worker->aPath.count; ++i)
    {
        const TVector& p = worker->aPath[i].position;
        junction = std::min(junction, GroundDistance(p, TVector(10, 0, 60, 1)));
        if (p.x > 15.0f && p.x < 35.0f)
            lane = std::min(lane, std::fabs(p.z - 60.0f));
    }
    EXPECT_LT(junction, 1.5f) << "over the junction of the yard's road and the home field's lane";
    EXPECT_LT(lane, 0.1f) << "along the lane";
}
