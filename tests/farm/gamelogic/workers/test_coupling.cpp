// A worker couples an implement on the machinery's own connector and hook records: a three-point
// implement is put 5 m behind the connector and drawn into the linkage; a trailer's hitch is put on
// the connector's first hook and coupled there; a coupled connector refuses a second implement;
// uncoupling takes the implement out of the workers' collision group.
#include "farm/gamelogic/machinery/coupling_fixture.h"
#include "farm/gamelogic/workers/aiagent.h"

namespace
{
class WorkerCouplingTest : public CouplingTest
{
protected:
    void SetUp() override
    {
        CouplingTest::SetUp();
        t = Tractor();
        Frames(t.c, 30);  // the lift settles and locks
        agent.Vehicle.pVehicle = t.v;
    }
    void TearDown() override
    {
        agent = TAIAgent();
        CouplingTest::TearDown();
    }
    // The fixture's implement body stands 0.6 m above its root.
    static void Offset(TGameVehicleExtension* e)
    {
        e->BodyOffset = TMatrix::cIdentity;
        e->BodyOffset.SetTranslation(TVector(0, 0.6f, 0, 1));
    }
    TTractor t;
    TAIAgent agent;
};
}  // namespace

TEST_F(WorkerCouplingTest, ThreePointImplementIsPlacedBehindTheConnectorAndDrawnIn)
{
    // Near enough for the connector's distance rule, turned away from the linkage.
    TImplement near = ThreePoint(3.0f, -6.0f);
    Place(near.e->pBody->pNode, 0, 0.6f, 0, 40.0f);
    TImplement other = ThreePoint(-20.0f, 15.0f);
    Offset(near.e);
    Offset(other.e);
    ASSERT_EQ(agent.CoupleImplement(near.e), 0);
    EXPECT_EQ(agent.Vehicle.pExtension, near.e);
    EXPECT_GE(t.c->_Status, mcsConnectingWaitBefore);
    // The connector stands 2.5 m behind the tractor's root, facing +z: the implement's body (0.6 m
    // above its root) 5 m further back, facing the same way.
    const TMatrix body = near.e->pBody->pNode->GetWorldMatrix();
    EXPECT_NEAR(body.GetTranslation().x, 0.0f, 0.05f);
    EXPECT_NEAR(body.GetTranslation().z, -7.5f, 0.05f);
    EXPECT_NEAR(body.GetRow(2).z, 1.0f, 1e-3f);
    EXPECT_GE(Until(t.c, mcsConnected), 0);
    EXPECT_EQ(near.a->pVehConnector, t.c);
    // Coupling or coupled: a second implement is refused and stays where it is.
    EXPECT_EQ(agent.CoupleImplement(other.e), 1);
    EXPECT_EQ(agent.Vehicle.pExtension, near.e);
    EXPECT_NEAR(other.e->pBody->pNode->GetWorldMatrix().GetTranslation().x, -20.0f, 1e-3f);
}

TEST_F(WorkerCouplingTest, TrailerHitchIsPutOnTheFirstHook)
{
    THook* hook = Hook(t, kHookDrawbar);
    TTrailer trailer = Trailer(15.0f, 25.0f);
    Place(trailer.e->GetNode(), 15.0f, 0.0f, 25.0f, 120.0f);
    Offset(trailer.e);
    ASSERT_EQ(agent.CoupleImplement(trailer.e), 0);
    EXPECT_LT(HitchToHook(trailer.hitch, hook), 1e-3f);
    EXPECT_EQ(hook->pHookHitchAttached, trailer.hitch);
    EXPECT_NE(t.c->_Status, mcsDisconnected);
}

// Uncoupling takes the implement out of the workers' collision group.
TEST_F(WorkerCouplingTest, UncouplingTakesTheImplementOutOfTheWorkersGroup)
{
    TImplement near = ThreePoint(3.0f, -6.0f);
    Offset(near.e);
    TDynamicsGeometry* frame = near.e->pBody->GetGeometry(0);
    frame->SetGroupsMask(0x2 | 0x1);
    ASSERT_EQ(agent.CoupleImplement(near.e), 0);
    ASSERT_GE(Until(t.c, mcsConnected), 0);
    EXPECT_EQ(frame->GetGroup(), kWorkerCollisionGroup);
    EXPECT_EQ(frame->GetGroupsMask(), 0x4000 | 0x1);
    t.c->Disconnect(1);
    EXPECT_EQ(t.c->_Status, mcsDisconnected);
    EXPECT_EQ(frame->GetGroup(), 0);
    EXPECT_EQ(frame->GetGroupsMask(), 0x2 | 0x1);
}
