// The machines as the ground tools see them: the coupling, action and lift of a tool's implement lower
// and raise its contact onto the body that pulls it, the driven vehicle's wheels with the weight each
// carries, and the dirt clods asked for on the worker and thrown by the main thread's machinery update.
#include "coupling_fixture.h"
#include "engine/render/prop.h"
#include "farm/dynamicterrain/toolcontacts/toolcontact.h"
#include "farm/gamelogic/gamesettings.h"
#include "farm/gamelogic/machinery/dirtclods.h"
#include "farm/gamelogic/machinery/machinerysystem.h"
#include "farm/gamelogic/vehicle2.h"

TEST_F(CouplingTest, AContactFollowsTheCouplingActionAndLiftOfItsImplement)
{
    TTractor t = Tractor();
    TImplement i = ThreePoint(0, -5);
    TNode* contactNode = Node("Contact", nullptr, 0, 0, -5);
    TDynamicTerrainTool contact;
    contact.pNode = contactNode;
    contact.pAttachment = i.a;
    contact.options = 1;  // follows the lift
    contact.kind = kToolCultivator;

    // Free: not connected, the contact stays raised.
    contact.Update(0.1f);
    EXPECT_EQ(contact.lowered, 0);

    ASSERT_EQ(t.c->Connect(i.a), 1);
    ASSERT_GE(Until(t.c, mcsConnected), 0);
    const struct
    {
        int state;
        int lowered;
    } lifts[] = {{msDown, 1}, {msUp, 0}, {msMovingDown, 0}, {msDown, 1}, {msMovingUp, 0}};
    for (auto& lift : lifts)
    {
        t.c->Hydraulics.MovingState = lift.state;
        contact.Update(0.1f);
        EXPECT_EQ(contact.lowered, lift.lowered) << lift.state;
    }
    // Lowered, the contact drags the tractor's body.
    t.c->Hydraulics.MovingState = msDown;
    contact.Update(0.1f);
    EXPECT_EQ(contact.pBody, t.v->pBody);
    EXPECT_EQ(t.v->pBody->GetAngularDamping(), 500.0f);
    // The implement's machine action rules over the lift once it has one.
    contact.pMachineAction = i.action;
    i.action->State = sWaitingForOn;
    contact.Update(0.1f);
    EXPECT_EQ(contact.lowered, 0);
    i.action->State = sOn;
    contact.Update(0.1f);
    EXPECT_EQ(contact.lowered, 1);
}

TEST_F(CouplingTest, TheDrivenVehiclesWheelsComeFromItsWheelBodiesAndDriveModel)
{
    TGameVehicle* v = Vehicle(0, 0);
    TVehicle2 model;
    model.wheelCount = 4;
    v->pVehicle = &model;
    TToolWheel wheel{};
    EXPECT_FALSE(__ToolWheelOf(v, 4, &wheel));
    EXPECT_FALSE(__ToolWheelOf(v, -1, &wheel));

    v->pBody->SetLinearVelocity(TVector(0, 0, 3, 0));
    v->aWheelBody[1]->SetAngularVelocity(TVector(2, 0, 0, 0));
    ASSERT_TRUE(__ToolWheelOf(v, 1, &wheel));
    // A sphere tyre: its radius, a third of it wide.
    EXPECT_FLOAT_EQ(wheel.radius, 0.5f);
    EXPECT_FLOAT_EQ(wheel.width, 0.5f / 3.0f);
    EXPECT_NEAR(wheel.velocity.z, 3.0f, 1e-4f);
    EXPECT_NEAR(wheel.rolling, 2.0f, 1e-4f) << "spin along the wheel node's row 0";
    // The quarter turn about up: row 0 = -old row 2, row 2 = old row 0.
    EXPECT_NEAR(wheel.pose.m[0][2], -1.0f, 1e-5f);
    EXPECT_NEAR(wheel.pose.m[2][0], 1.0f, 1e-5f);
    EXPECT_NEAR(wheel.pose.m[3][0], 1.0f, 1e-5f);
    // Wheels 1.2 m before and behind the centre of mass carry the machine's weight in equal parts.
    EXPECT_NEAR(wheel.load, (1000.0f + 4 * 50.0f) / 4, 1e-3f);
    // The centre of mass 0.6 m ahead: the front wheels carry three quarters of it.
    v->pBody->SetMassCenter(TVector(0, 0, 0.6f, 1));
    const struct
    {
        int index;
        float load;
    } loads[] = {{0, 450.0f}, {1, 450.0f}, {2, 150.0f}, {3, 150.0f}};
    for (const auto& l : loads)
    {
        ASSERT_TRUE(__ToolWheelOf(v, l.index, &wheel));
        EXPECT_NEAR(wheel.load, l.load, 1e-2f) << l.index;
    }
    // The drive model's radius stands before the shape's.
    model.aWheel[1].radius = 0.8f;
    ASSERT_TRUE(__ToolWheelOf(v, 1, &wheel));
    EXPECT_FLOAT_EQ(wheel.radius, 0.8f);
    // A wheel without a body is no wheel.
    v->aWheelBody[2] = nullptr;
    EXPECT_FALSE(__ToolWheelOf(v, 2, &wheel));

    // The terrain's driven vehicle is the one the player drives.
    EXPECT_EQ(gToolContacts.GetDrivenVehicle(), nullptr);
    g->pVehicle = reinterpret_cast<TGameRecord<137>*>(v);
    EXPECT_EQ(gToolContacts.GetDrivenVehicle(), v);
    EXPECT_EQ(gToolContacts.GetVehicleBody(v), v->pBody);
    g->pVehicle = nullptr;
    v->pVehicle = nullptr;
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
    __QueueDirtClod(tool, 1);
    EXPECT_FALSE(node->IsVisible()) << "nothing moves on the asking thread";
    MachinerySystem.Update();
    EXPECT_TRUE(node->IsVisible());
    EXPECT_NEAR(node->GetWorldMatrix().m[3][0], 4.3f, 1e-5f) << "left: plus 0.3 of the x axis";
    EXPECT_NEAR(node->GetWorldMatrix().m[3][2], 7.0f, 1e-5f);
    node->DeleteObject(&clod);
}
