// The fork lifter with real joints and a trigger pin: bales caught by the pin on the main thread,
// carried above x = 0.3, let go below 0.2 and 0.2 s after the last trigger event.
#include "machine_fixture.h"
#include "phl/joint.h"

// Builds one or two tines, catches bales with stepped or hand-made trigger events, moves the lift
// body and reads the joints, the held count and the tine's collision. An accepted event fastens
// the bale to joint 0 and sets the release time 0.2 s ahead. Update then goes by the lift position
// x: high up, joint 1 takes the bale too; low down, joint 1 lets go first and joint 0 follows once
// the release time has passed. Joint 2 is the tine's own drive, whose settings depend on whether a
// bale is caught.
class ForkLifter : public MachineTest
{
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        fork = new (g->aForkLifterControl.Add()) TForkLifterControl();
        TNode* root = Node("BaleFork", nullptr, 0, 0, 0);
        // This gives the fork the node that Side uses as the frame's parent, so it has to come
        // before a tine is built.
        root->AddObject(&fork->node);
    }
    // Leaves __Create to the caller, so that more shapes can be added first; the frame gets its
    // pin and tine shapes that way. The body is not dynamic, so gravity does not move it.
    TDynamicsBody* Kinematic(TNode* node, float half)
    {
        TDynamicsBody* b = m->CreateBody(node);
        b->SetMass(10);
        b->SetDynamic(0);
        TDynamicsGeometry* geo = b->__CreateGeometry(node, kGeometryBox);
        geo->SetSize(half, half, half, 0);
        geo->SetGroupsMask(1);
        return b;
    }
    // One tine at x: its frame body with the trigger pin and the collision shape, the lift body,
    // and the three D6 joints on the frame (catch and carry hidden: nothing fastened).
    void Side(int k, float x)
    {
        TForkSide& side = fork->aSide[k];
        TNode* frameNode = Node("Frame", fork->node.pNode, x, 1, 0);
        TDynamicsBody* frame = Kinematic(frameNode, 0.3f);
        TNode* pinNode = Node("Pin", frameNode, 0, 0, 1);
        TDynamicsGeometry* pin = frame->__CreateGeometry(pinNode, kGeometryBox);
        pin->SetSize(0.2f, 0.2f, 0.2f, 0);
        pin->SetGroupsMask(1);
        *pin->GetShapeFlagsAddress() |= phl::SF_TRIGGER;
        side.aPin[0] = pin;
        TNode* tineNode = Node("Tine", frameNode, 0, -0.5f, 0.5f);
        side.pCollision = frame->__CreateGeometry(tineNode, kGeometryBox);
        side.pCollision->SetSize(0.05f, 0.05f, 0.3f, 0);
        frame->__Create();
        // The shapes take their nodes' places.
        pinNode->UpdateWorldMatrix(TName());
        tineNode->UpdateWorldMatrix(TName());
        side.pForkPin = Kinematic(Node("Lift", frameNode, 0, 0, 0.7f), 0.05f);  // x = 0.15
        side.pForkPin->__Create();
        const char* names[3] = {"Catch", "Carry", "Drive"};
        for (int j = 0; j < 3; ++j)
        {
            TNode* n = Node(names[j], frameNode, 0, 0, 1);
            if (j < 2)
                n->SetVisible(0, 0);
            side.aBaleJoint[j] = m->CreateJoint(n, 1);
            side.aBaleJoint[j]->SetBodyA(frame);
            if (j == 2)
            {
                n->SetVisible(0, 0);
                n->SetVisible(1, 0);
            }
        }
    }
    // The name matters because the fork picks bales by it: BigBaleBody is accepted with or without
    // a digit behind it, Crate is not.
    TDynamicsBody* Bale(const char* name, float x, float y, float z)
    {
        TNode* n = Node(name, nullptr, x, y, z);
        TDynamicsBody* b = m->CreateBody(n);
        b->SetMass(400);
        TDynamicsGeometry* geo = b->__CreateGeometry(n, kGeometryBox);
        geo->SetSize(0.3f, 0.3f, 0.3f, 0);
        geo->SetGroupsMask(1);
        b->__Create();
        return b;
    }
    void Lift(int k, float x)
    {
        TNode* n = fork->aSide[k].pForkPin->pNode;
        TMatrix local = n->GetLocalMatrix();
        // Solves x = 0.85 - z for z, the lift body's place along the frame: x = 0.35 gives z =
        // 0.5, and the z = 0.7 set in Side means x = 0.15.
        local.m[3][2] = 0.85f - x;
        n->SetLocalMatrix(local, TName());
    }
    // Release times are compared with this clock, so a test sets it separately from the step it
    // hands to Update.
    void At(float t) { gTimer->gameTime = t; }
    static bool Fastened(TForkSide& side, int j) { return TForkLifterControl::IsFastened(side.aBaleJoint[j]); }
    // Reads the settings back from the physical joint itself, which must therefore exist when this
    // is called.
    static phl::JointDesc Desc(TDynamicsJoint* j)
    {
        phl::JointDesc d;
        j->joint->SaveToDesc(d);
        return d;
    }
    bool CollisionShown(int k) { return fork->aSide[k].pCollision->pNode->IsVisible(); }

    TForkLifterControl* fork = nullptr;
};

TEST_F(ForkLifter, TriggerEventsReachTheForkOnTheMainThread)
{
    Side(0, 0);
    __MachineryClusterLoad();
    int listener = -1;
    for (int i = 0; i < m->GetMethodCount(); ++i)
        if (m->GetMethod(i) == __ForkTriggerListener())
            listener = i;
    ASSERT_GE(listener, 0);
    EXPECT_TRUE(m->IsMainThreadMethod(listener));
    __MachineryClusterLoad();
    EXPECT_EQ(m->GetMethodCount(), listener + 1) << "registered once";

    Bale("Crate", 0.8f, 1, 1);  // another name: ignored
    TDynamicsBody* bale = Bale("BigBaleBody1", 0, 1, 1.3f);
    m->ThreadUpdateManager(1.0f / 60);
    EXPECT_FALSE(Fastened(fork->aSide[0], 0)) << "nothing is fastened inside the step";
    // The step ran in the call before; its events reach the fork here, because the listener is
    // registered as a main-thread method.
    m->UpdateManager(1.0f / 60);
    ASSERT_TRUE(Fastened(fork->aSide[0], 0));
    EXPECT_EQ(fork->aSide[0].aBaleJoint[0]->GetBodyB(), bale);
    EXPECT_NE(fork->aSide[0].aBaleJoint[0]->joint, nullptr) << "a physical joint holds the bale";
    EXPECT_FALSE(CollisionShown(0)) << "the tine's collision is hidden while joint 0 holds";
}

TEST_F(ForkLifter, LeaveEventsAndOtherNamesAreIgnored)
{
    Side(0, 0);
    TDynamicsBody* bale = Bale("BigBaleBody", 0, 1, 1);
    TDynamicsBody* crate = Bale("Crate", 3, 1, 1);
    TNodeObject* pin = fork->aSide[0].aPin[0];
    // With the clock away from 0, a wrongly accepted event would show as a release time of 5.2
    // where 0 is expected.
    At(5.0f);
    fork->OnTrigger(pin, crate->GetGeometry(0), phl::TRIGGER_ENTER);
    fork->OnTrigger(bale->GetGeometry(0), pin, phl::TRIGGER_LEAVE);
    EXPECT_FALSE(Fastened(fork->aSide[0], 0));
    EXPECT_EQ(fork->aSide[0].releaseTime, 0.0f);
    fork->OnTrigger(bale->GetGeometry(0), pin, phl::TRIGGER_STAY);
    EXPECT_TRUE(Fastened(fork->aSide[0], 0)) << "the pin may be either side of the event";
    EXPECT_FLOAT_EQ(fork->aSide[0].releaseTime, 5.2f);
}

TEST_F(ForkLifter, LoweredTheBaleGoesTwoTenthsOfASecondAfterTheLastEvent)
{
    Side(0, 0);
    TDynamicsBody* bale = Bale("BigBaleBody2", 0, 1, 1);
    TNodeObject* pin = fork->aSide[0].aPin[0];
    At(1.0f);
    fork->OnTrigger(pin, bale->GetGeometry(0), phl::TRIGGER_ENTER);
    At(1.15f);
    fork->OnTrigger(pin, bale->GetGeometry(0), phl::TRIGGER_STAY);
    // The first event set the release time to 1.2 and the second moved it to 1.35, so at 1.3 the
    // bale is still held and at 1.36 it goes. The lift stays at x = 0.15, too low for carrying.
    At(1.3f);
    fork->Update(0.15f);
    EXPECT_TRUE(Fastened(fork->aSide[0], 0));
    At(1.36f);
    fork->Update(0.06f);
    EXPECT_FALSE(Fastened(fork->aSide[0], 0));
    EXPECT_EQ(fork->aSide[0].aBaleJoint[0]->GetBodyB(), nullptr);
    EXPECT_TRUE(CollisionShown(0));
}

TEST_F(ForkLifter, LiftedTheCarryingJointTakesTheBaleAndLetsGoBelowTwoTenths)
{
    Side(0, 0);
    TForkSide& side = fork->aSide[0];
    TDynamicsBody* bale = Bale("BigBaleBody", 0, 1, 1);
    At(1.0f);
    fork->OnTrigger(side.aPin[0], bale->GetGeometry(0), phl::TRIGGER_ENTER);

    // Low: the tine's drive is soft, its limit spring rises with x (x = 0.15: 60).
    fork->Update(0.01f);
    phl::JointDesc drive = Desc(side.aBaleJoint[2]);
    EXPECT_EQ(drive.d6.xDrive.spring, 0.0f);
    EXPECT_EQ(drive.d6.yDrive.damping, 200.0f);
    EXPECT_FLOAT_EQ(drive.d6.linearLimit.spring, 60.0f);
    EXPECT_FALSE(Fastened(side, 1));

    Lift(0, 0.35f);
    fork->Update(0.01f);
    ASSERT_TRUE(Fastened(side, 1));
    EXPECT_EQ(side.aBaleJoint[1]->GetBodyB(), bale);
    EXPECT_EQ(fork->heldCount, 1);
    phl::JointDesc carry = Desc(side.aBaleJoint[1]);
    EXPECT_FLOAT_EQ(carry.d6.linearLimit.spring, 1200.0f);
    EXPECT_FLOAT_EQ(carry.d6.linearLimit.value, 0.35f);

    // Carried: the release time passing lets nothing go.
    At(10.0f);
    fork->Update(0.01f);
    EXPECT_TRUE(Fastened(side, 0));

    Lift(0, 0.25f);
    // Between 0.2 and 0.3 the bale stays on joint 1, but the limit spring drops to 0. The gap
    // between taking and letting go keeps a lift resting near one limit from switching back and
    // forth.
    fork->Update(0.01f);
    EXPECT_TRUE(Fastened(side, 1));
    EXPECT_EQ(Desc(side.aBaleJoint[1]).d6.linearLimit.spring, 0.0f);

    Lift(0, 0.1f);
    // This Update lets go of joint 1 but leaves joint 0, although the release time of 1.2 is long
    // past. The next one starts with nothing carried and lets go of joint 0 as well.
    fork->Update(0.01f);
    EXPECT_FALSE(Fastened(side, 1));
    EXPECT_EQ(fork->heldCount, 0);
    EXPECT_TRUE(Fastened(side, 0)) << "caught again";
    EXPECT_FALSE(CollisionShown(0)) << "joint 0 still holds: the collision stays hidden";
    fork->Update(0.01f);
    EXPECT_FALSE(Fastened(side, 0)) << "nothing carried and the release time long past";
    EXPECT_TRUE(CollisionShown(0));
}

TEST_F(ForkLifter, TheHeldCountStopsAtTwo)
{
    Side(0, 0);
    Side(1, 3);
    TDynamicsBody* a = Bale("BigBaleBody", 0, 1, 1);
    TDynamicsBody* b = Bale("BigBaleBody", 3, 1, 1);
    At(1.0f);
    fork->OnTrigger(fork->aSide[0].aPin[0], a->GetGeometry(0), phl::TRIGGER_ENTER);
    fork->OnTrigger(b->GetGeometry(0), fork->aSide[1].aPin[0], phl::TRIGGER_ENTER);
    Lift(0, 0.5f);
    Lift(1, 0.5f);
    fork->Update(0.01f);
    EXPECT_EQ(fork->heldCount, 2);
    // A third fastening (side 0 let go and caught again while the count says 2) adds nothing.
    TForkLifterControl::Release(fork->aSide[0], 1);
    // Release is static and leaves heldCount at 2. With x still 0.5 and joint 0 still holding,
    // this Update fastens joint 1 again, which would bring the count to 3 without its cap.
    fork->Update(0.01f);
    EXPECT_TRUE(Fastened(fork->aSide[0], 1));
    EXPECT_EQ(fork->heldCount, 2);
}

TEST_F(ForkLifter, WithNothingCaughtTheTineDriveIsStiff)
{
    Side(0, 0);
    // Update writes the drive settings, so it must run before they are read. Against a bale caught
    // at low lift, the x spring is 1000 instead of 0 and the y damping 50 instead of 200.
    fork->Update(0.01f);
    phl::JointDesc d = Desc(fork->aSide[0].aBaleJoint[2]);
    EXPECT_EQ(d.d6.linearLimit.spring, 100.0f);
    EXPECT_EQ(d.d6.linearLimit.damping, 10.0f);
    EXPECT_EQ(d.d6.xDrive.spring, 1000.0f);
    EXPECT_EQ(d.d6.yDrive.damping, 50.0f);
    EXPECT_EQ(d.d6.yDrive.forceLimit, 100.0f);
}
