// The machines as the ground tools see them: the coupling, action and lift of a tool's implement,
// the body that pulls it, the driven vehicle's wheels, and the dirt clods queued on the worker and
// thrown by the main thread's machinery update.
#include "coupling_fixture.h"
#include "engine/render/prop.h"
#include "farm/dynamicterrain/terrainseams.h"
#include "farm/dynamicterrain/toolcontacts/toolcontact.h"
#include "farm/gamelogic/gamesettings.h"
#include "farm/gamelogic/machinery/machinerysystem.h"
#include "farm/gamelogic/machinery/toolseams.h"

TEST_F(CouplingTest, ToolsReadTheCouplingActionLiftAndPullingBodyOfTheirImplement)
{
    TTractor t = Tractor();
    TImplement i = ThreePoint(0, -5);
    TToolMachineSeam* machines = gToolContactSeams.machines;

    // Free: not connected, no lift (-1), no pulling body.
    EXPECT_NE(machines->AttachmentStatus(i.a), 4);
    EXPECT_EQ(machines->HydraulicsLowered(i.a), -1);
    EXPECT_EQ(machines->CoupledVehicleBody(i.a), nullptr);
    EXPECT_EQ(machines->AttachmentStatus(nullptr), 0);

    ASSERT_EQ(t.c->Connect(i.a), 1);
    ASSERT_GE(Until(t.c, mcsConnected), 0);
    EXPECT_EQ(machines->AttachmentStatus(i.a), 4);
    EXPECT_EQ(machines->CoupledVehicleBody(i.a), t.v->pBody);
    const struct
    {
        int state;
        int lowered;
    } lifts[] = {{msDown, 1}, {msUp, 0}, {msMovingDown, 0}, {msMovingUp, 0}};
    for (auto& lift : lifts)
    {
        t.c->Hydraulics.MovingState = lift.state;
        EXPECT_EQ(machines->HydraulicsLowered(i.a), lift.lowered) << lift.state;
    }
    i.action->State = sOn;
    EXPECT_EQ(machines->ActionState(i.action), sOn);
    i.action->State = sWaitingForOn;
    EXPECT_EQ(machines->ActionState(i.action), sWaitingForOn);
}

TEST_F(CouplingTest, TheDrivenVehiclesWheelsComeFromItsWheelBodiesAndDriveModel)
{
    TGameVehicle* v = Vehicle(0, 0);
    TToolWheel wheel{};
    TToolWheelSeam* wheels = gToolContactSeams.wheels;
    EXPECT_EQ(wheels->GetWheel(v, 4, &wheel), 0);
    EXPECT_EQ(wheels->GetWheel(v, -1, &wheel), 0);

    v->pBody->SetLinearVelocity(TVector(0, 0, 3, 0));
    v->aWheelBody[1]->SetAngularVelocity(TVector(2, 0, 0, 0));
    ASSERT_EQ(wheels->GetWheel(v, 1, &wheel), 1);
    // A sphere tyre: its radius, a third of it wide.
    EXPECT_FLOAT_EQ(wheel.radius, 0.5f);
    EXPECT_FLOAT_EQ(wheel.width, 0.5f / 3.0f);
    EXPECT_NEAR(wheel.velocity.z, 3.0f, 1e-4f);
    EXPECT_NEAR(wheel.rolling, 2.0f, 1e-4f) << "spin along the wheel node's row 0";
    // The quarter turn about up: row 0 = -old row 2, row 2 = old row 0.
    EXPECT_NEAR(wheel.pose.m[0][2], -1.0f, 1e-5f);
    EXPECT_NEAR(wheel.pose.m[2][0], 1.0f, 1e-5f);
    EXPECT_NEAR(wheel.pose.m[3][0], 1.0f, 1e-5f);
    EXPECT_NEAR(wheel.load, (1000.0f + 4 * 50.0f) / 4, 1e-3f);
    // The drive model's radius stands before the shape's.
    DriveOf(v).wheelCount = 2;
    DriveOf(v).aWheel[1].radius = 0.8f;
    ASSERT_EQ(wheels->GetWheel(v, 1, &wheel), 1);
    EXPECT_FLOAT_EQ(wheel.radius, 0.8f);
    // A wheel without a body is no wheel.
    v->aWheelBody[2] = nullptr;
    EXPECT_EQ(wheels->GetWheel(v, 2, &wheel), 0);

    // The terrain's driven vehicle is the one the player drives.
    EXPECT_EQ(gTerrainSeams.vehicle->GetDrivenVehicle(), nullptr);
    g->pVehicle = reinterpret_cast<TGameRecord<137>*>(v);
    EXPECT_EQ(gTerrainSeams.vehicle->GetDrivenVehicle(), v);
    EXPECT_EQ(gTerrainSeams.vehicle->GetVehicleBody(v), v->pBody);
    g->pVehicle = nullptr;
}

TEST_F(CouplingTest, SoilEffectsAskedOnTheWorkerThrowClodsOnTheMainThread)
{
    TGameSettings* s = Settings();
    TProp clod;
    TNode* node = Node("Clod", nullptr, 0, 0, 0);
    node->AddObject(&clod);
    node->SetVisible(0, 0);
    s->aPlowEffect[0] = &clod;
    TMatrix tool = TMatrix::cIdentity;
    tool.SetTranslation(TVector(4, 0, 6));
    gToolContactSeams.machines->StartSoilEffect(tool, 1);
    EXPECT_FALSE(node->IsVisible()) << "nothing moves on the asking thread";
    MachinerySystem.Update();
    EXPECT_TRUE(node->IsVisible());
    EXPECT_NEAR(node->GetWorldMatrix().m[3][0], 4.3f, 1e-5f) << "left: plus 0.3 of the x axis";
    EXPECT_NEAR(node->GetWorldMatrix().m[3][2], 7.0f, 1e-5f);
    node->DeleteObject(&clod);
}
