// Coupling references and extension attachments: resolution of the two-byte references, the power
// shaft's turning, automatic disconnection and return, the support-wheel brakes, dirt down the
// chain, touchdown counting and the attachment's save chunk.
#include "coupling_fixture.h"

// Builds a tractor, implements or both, sets their pointers and statuses by hand, runs an
// attachment's calls directly and reads back fields, skeleton joints, log lines and recorded
// actions. References are tested as plain look-ups into a machine's arrays. The shaft cases share
// a fixture that starts out coupled; from there Update, given the frame time, moves the shaft
// between its coupled, returning, parked and connecting states by distance, flags and requests.
TEST_F(CouplingTest, ReferencesResolveByKindSlotAndSubIndex)
{
    TTractor t = Tractor();
    std::vector<TVehicleConnector*> connectors = {t.c};
    for (int k = 1; k < 3; ++k)
    {
        auto* c = new (g->aVehicleConnector.Add()) TVehicleConnector();
        t.v->aVehicleConnector[t.v->aVehicleConnector.count++] = c;
        connectors.push_back(c);
    }
    THook hooks[6];
    for (int h = 0; h < 6; ++h)
        connectors[2]->Hook.aHook[connectors[2]->Hook.aHook.count++] = &hooks[h];
    TImplement i = ThreePoint(0, -6);
    THookHitch hitch;
    i.a->pHookHitch = &hitch;
    const TMachine tractor{t.v, nullptr}, implement{nullptr, i.e};

    // The slot byte packs two numbers: the low three bits are the slot, the bits above them the
    // sub-index. Here 2 | 5 << 3 = 2 + 40 = 42, as the shift binds tighter than the or.
    const TCouplingRef hook5{kRefHook, uint8_t(2 | 5 << 3)};
    EXPECT_EQ(hook5.GetHook(tractor), &hooks[5]) << "kind 3, slot 2, sub-index 5: hook 5 of the third connector";
    // Read as a connector reference, the same byte uses its slot bits alone: 42 & 7 = 2, and
    // sub-index 5 is ignored.
    EXPECT_EQ(TCouplingRef({kRefConnector, hook5.slot}).GetVehicleConnector(tractor), connectors[2]);
    EXPECT_EQ(TCouplingRef::Make(kRefHook, 2, 5).slot, hook5.slot);
    EXPECT_EQ(TCouplingRef::Make(kRefAttachment, 0).GetExtensionAttachment(implement), i.a);
    EXPECT_EQ(TCouplingRef::Make(kRefHookHitch, 0).GetHookHitch(implement), &hitch);

    // Refused: kinds that do not match, and slots or sub-indices outside the arrays.
    const struct
    {
        TCouplingRef ref;
        const char* why;
    } none[] = {
        {{kRefHook, uint8_t(2 | 6 << 3)}, "hook 6 of a connector with six"},
        {{kRefHook, uint8_t(3 | 0 << 3)}, "fourth connector"},
        {{kRefConnector, 7}, "slot 7"},
        {{kRefAttachment, 1}, "second attachment of an implement with one"},
        {{5, 0}, "kind 5"},
        {{0, 0}, "empty"},
    };
    for (auto& n : none)
    {
        EXPECT_EQ(n.ref.GetHook(tractor), nullptr) << n.why;
        EXPECT_EQ(n.ref.GetVehicleConnector(tractor), nullptr) << n.why;
        EXPECT_EQ(n.ref.GetExtensionAttachment(implement), nullptr) << n.why;
        EXPECT_EQ(n.ref.GetHookHitch(implement), nullptr) << n.why;
    }
    // Slot 0 exists on both machines, so the null here comes from the kind alone.
    EXPECT_EQ(TCouplingRef::Make(kRefConnector, 0).GetExtensionAttachment(implement), nullptr);
    EXPECT_EQ(TCouplingRef::Make(kRefAttachment, 0).GetVehicleConnector(tractor), nullptr);
}

// A coupled shaft: implement skeleton joint 0 is the loose end, joint 1 the root 1 m ahead of the
// implement's node; the rest pose a node beside the root.
class ShaftTest : public CouplingTest
{
protected:
    void SetUp() override
    {
        CouplingTest::SetUp();
        t = Tractor();
        i = ThreePoint(0, -4.0f, kAttachmentThreePoint | kAttachmentShaft);
        skeletons.push_back(std::make_unique<TTestSkeleton>(i.e->GetNode(), 2));
        s = skeletons.back().get();
        s->Set(1, 0, 0.8f, 1.0f);
        // The rest pose is copied from the pose just set, so these two lines must keep their
        // order: the root's turning is computed from its rest transform.
        s->data->joints[1].rest = s->Get(1);
        i.a->pSkeleton = &s->skeleton;
        i.a->Shaft.modifier = 0;
        i.a->Shaft.modifierend = 1;
        // The coupled shaft starts at 0.6 m, inside these limits. Beyond 1.5 m it lets go, and on
        // its way back the end is kept at least 0.3 m from the root.
        i.a->Shaft.minLength = 0.3f;
        i.a->Shaft.maxLength = 1.5f;
        // In the implement's space this lies 0.3 m straight below the root, which equals the
        // minimum length, so parking here does not conflict with that limit.
        i.a->Shaft.pDisconnectedPose = Node("ShaftRest", i.e->GetNode(), 0, 0.5f, 1.0f);
        // Coupled: the power take-off (tractor (0, 0.8, -2.4)) is 0.6 m from the root (0, 0.8, -3).
        i.a->pVehConnector = t.c;
        // The link needs both directions; it is completed by hand, without running the coupling
        // sequence.
        t.c->pExtAttachment = i.a;
        i.a->Status = kAttachmentCoupled;
        i.a->Shaft.Status = kShaftCoupled;
    }
    TVector End() { return s->Get(0).GetTranslation(); }
    TTractor t;
    TImplement i;
    TTestSkeleton* s = nullptr;
};

TEST_F(ShaftTest, PoweredShaftTurnsFourHundredDegreesASecond)
{
    i.a->ShaftSetPower(1);
    i.a->Update(1.0f);
    EXPECT_FLOAT_EQ(i.a->Shaft.angle, 40.0f) << "400 - 360";
    EXPECT_EQ(i.a->Shaft.Status, kShaftCoupled);
    // The end sits on the power take-off (in the implement skeleton's space), spun about Z.
    EXPECT_NEAR(End().z, 1.6f, 1e-4f);
    // The implement stands at z = -4, so the power take-off at z = -2.4 comes out at -2.4 + 4 =
    // 1.6, with its height of 0.8 unchanged.
    EXPECT_NEAR(End().y, 0.8f, 1e-4f);
    // The root turns about Z by the same angle from its rest transform.
    TMatrix root = s->Get(1);
    EXPECT_NEAR(root.m[0][0], std::cos(40 * 3.14159265f / 180), 1e-4f);
}

TEST_F(ShaftTest, TooLongShaftLetsGoWithTheLogLineAndSwingsBack)
{
    i.a->ShaftSetPower(1);
    i.a->Update(0.1f);
    ASSERT_EQ(i.a->Shaft.Status, kShaftCoupled);
    // The tractor drives away: the power take-off is now 2.1 m from the root.
    TMatrix away = t.v->GetNode()->GetLocalMatrix();
    // Row 3 of the matrix holds the translation. Moving the tractor by 1.5 m takes the power
    // take-off from z = -2.4 to -0.9, with the root still at -3.
    away.m[3][2] = 1.5f;
    t.v->GetNode()->SetLocalMatrix(away, TName());
    const TVector before = End();
    i.a->Update(0.1f);
    EXPECT_EQ(i.a->Shaft.Status, kShaftReturning);
    EXPECT_EQ(i.a->Shaft.ispower, 0);
    EXPECT_EQ(LogCount(__GetNameText(TName("locaShaftAutoDisconnected"))), 1);
    EXPECT_EQ(actions.Codes(i.action), std::vector<int>{scOnShaftDisconnect});
    // Next frame: 1.5 x dt of the way towards the rest pose.
    const TVector rest = i.a->_ToSkeleton(i.a->Shaft.pDisconnectedPose->GetWorldMatrix()).GetTranslation();
    i.a->Update(0.2f);
    const TVector now = End();
    // The fraction is 1.5 x 0.2 = 0.3, so y goes from 0.8 to 0.71 and z from 1.6 to 1.42. This
    // holds only if the frame that let go left the end where it was.
    EXPECT_NEAR(now.y, before.y + 0.3f * (rest.y - before.y), 1e-3f);
    EXPECT_NEAR(now.z, before.z + 0.3f * (rest.z - before.z), 1e-3f);
    EXPECT_EQ(i.a->Shaft.Status, kShaftReturning);
    for (int k = 0; k < 100 && i.a->Shaft.Status != kShaftParked; ++k)
        i.a->Update(0.1f);
    EXPECT_EQ(i.a->Shaft.Status, kShaftParked);
    EXPECT_NEAR(__CouplingDistance(End(), rest), 0, 1e-4f);
}

TEST_F(ShaftTest, ReturningShaftParksAtOnceNearItsRestAndKeepsItsMinimumLength)
{
    i.a->ShaftDisconnect();
    s->Set(0, 0, 0.53f, 1.0f);  // 0.03 m from the rest pose
    // The plain swing would cover just 1.5 x 0.01 = 1.5 % of the 0.03 m in this step, so an end at
    // 0.5 shows the snap to the rest pose.
    i.a->Update(0.01f);
    EXPECT_EQ(i.a->Shaft.Status, kShaftParked);
    EXPECT_NEAR(End().y, 0.5f, 1e-5f);

    // Far from the rest pose and pulled through the root: pushed out to the minimum length.
    i.a->Shaft.Status = kShaftReturning;
    i.a->Shaft.pDisconnectedPose->SetLocalMatrix(
        [] {
            TMatrix m = TMatrix::cIdentity;
            m.SetTranslation(TVector(0, 0.8f, 0.8f, 1));
            return m;
        }(),
        TName());
    s->Set(0, 0, 0.8f, 1.6f);
    // The rest pose now lies behind the root, so the way back leads through it. The fraction 1.5 x
    // 0.55 / 1.2 = 0.6875 of the 0.8 m is 0.55 m: z = 1.6 - 0.55 = 1.05, too near the root at 1.0.
    i.a->Update(0.55f / 1.2f);  // to 0.05 m ahead of the root
    EXPECT_NEAR(__CouplingDistance(End(), s->Get(1).GetTranslation()), 0.3f, 1e-4f);
}

TEST_F(ShaftTest, ConnectRequestMovesTheEndOntoThePowerTakeOff)
{
    i.a->Shaft.Status = kShaftParked;
    i.a->ShaftReset();
    i.a->ShaftConnectRequest();
    EXPECT_EQ(i.a->Shaft.Status, kShaftConnecting);
    int frames = 0;
    // The frame limit turns a shaft that never arrives into a failed check instead of an endless
    // loop.
    while (i.a->Shaft.Status == kShaftConnecting && frames++ < 200)
        i.a->Update(0.05f);
    EXPECT_EQ(i.a->Shaft.Status, kShaftCoupled);
    EXPECT_NEAR(End().z, 1.6f, 1e-4f);
    EXPECT_EQ(actions.Codes(i.action), std::vector<int>{scOnShaftConnect});
    EXPECT_TRUE(t.c->IsShaftCoupled());
    // Without a power take-off on the connector the shaft does not stay on.
    t.c->flags &= ~uint32_t(kConnectorPowerTakeOff);
    // The distance is still within the limits, so the missing flag alone makes Update let go.
    i.a->Update(0.05f);
    EXPECT_EQ(i.a->Shaft.Status, kShaftReturning);
}

TEST_F(CouplingTest, SupportWheelsBrakeParkedAndRollCoupled)
{
    TImplement i = ThreePoint(0, -4);
    TDynamicsBody* caster = Body(Node("Caster", i.e->GetNode(), 0, 0.3f, -0.5f), kGeometryWheel, 0.3f, 0.1f, 0.2f, 5);
    TDynamicsGeometry* wheel = caster->GetGeometry(0);
    TDynamicsBody* hub = Body(Node("Hub", i.e->GetNode(), 1, 0.3f, -0.5f), kGeometrySphere, 0.2f, 0, 0, 5);
    // Two kinds of support wheel are braked: a wheel shape through its wheel value 1, and a hub
    // body through the motor of the joint that holds it.
    i.a->aWheel[i.a->aWheel.count++] = wheel;
    i.a->aWheelJoint[i.a->aWheelJoint.count++] = Joint(Node("Axle", i.e->GetNode(), 1, 0.3f, -0.5f), 8, i.e->pBody, hub);
    const struct
    {
        int argument;
        float torque, force;
    } cases[] = {{1, 100, 1000}, {0, 0.01f, 0.001f}, {-3, 100, 1000}};
    // Any sign brakes: -3 gives the same as 1. The release between them makes the third case set
    // the high values anew.
    for (auto& k : cases)
    {
        i.a->BrakeWheels(k.argument);
        EXPECT_FLOAT_EQ(wheel->GetWheelValue(1), k.torque) << k.argument;
        phl::JointMotor motor = i.a->aWheelJoint[0]->joint->GetMotor();
        EXPECT_FLOAT_EQ(motor.maxForce, k.force) << k.argument;
        EXPECT_FLOAT_EQ(motor.velTarget, 0) << k.argument;
    }
    // Shown: parked unless coupled.
    i.a->OnVisible(0);
    i.a->OnVisible(1);
    EXPECT_FLOAT_EQ(wheel->GetWheelValue(1), 100);
    EXPECT_EQ(g->active.attachments.head, i.a);
}

TEST_F(CouplingTest, DirtRunsDownTheChainClamped)
{
    TImplement front = ThreePoint(0, -4), back = ThreePoint(0, -8);
    auto* c = new (g->aVehicleConnector.Add()) TVehicleConnector();
    c->pExtension = front.e;
    front.e->aVehicleConnector[front.e->aVehicleConnector.count++] = c;
    c->pExtAttachment = back.a;
    front.e->dirt = 0.5f;
    back.e->dirt = 0.9f;
    // The 0.3 goes to both implements and each is clamped on its own: 0.5 + 0.3 = 0.8, while 0.9 +
    // 0.3 = 1.2 stops at 1.
    front.a->AddDirt(0.3f);
    EXPECT_FLOAT_EQ(front.e->dirt, 0.8f);
    EXPECT_FLOAT_EQ(back.e->dirt, 1.0f);
    front.a->AddDirt(-2.0f);
    EXPECT_FLOAT_EQ(front.e->dirt, 0.0f);
    EXPECT_FLOAT_EQ(back.e->dirt, 0.0f);
}

TEST_F(CouplingTest, ContactsOfItsBodiesCountAsTouchdowns)
{
    TImplement i = ThreePoint(0, -4);
    // The body passes its contacts to the attachment's listener, and the reports have to be asked
    // for on the next line; both are needed for a touchdown to be counted.
    i.e->pBody->pMethods = &i.a->listener;
    i.e->pBody->SetContactReport(phl::CP_START | phl::CP_TOUCH, -1);
    TMatrix high = i.e->pBody->pNode->GetLocalMatrix();
    high.m[3][1] = 0.5f;
    i.e->pBody->pNode->SetLocalMatrix(high, TName());
    for (int k = 0; k < 120 && !i.a->touchdownCount; ++k)
        Step(1);
    EXPECT_GT(i.a->touchdownCount, 0);
}

TEST_F(CouplingTest, AttachmentChunkRoundTripAndHalfCoupledLoadsFree)
{
    TImplement i = ThreePoint(0, -4, kAttachmentThreePoint | kAttachmentShaft);
    i.a->Status = kAttachmentCoupled;
    i.a->Shaft.ispower = 1;
    i.a->Shaft.Status = kShaftCoupled;
    TImplement j = ThreePoint(0, -8, kAttachmentThreePoint | kAttachmentShaft);
    j.a->Status = kAttachmentCoupled;  // a loaded coupled status comes back through the connector
    ASSERT_EQ(SaveLoad(i.a, j.a), 0);
    EXPECT_EQ(j.a->Shaft.ispower, 1);
    EXPECT_EQ(j.a->Shaft.Status, kShaftCoupled);
    EXPECT_EQ(j.a->Status, kAttachmentCoupled);

    i.a->Status = kAttachmentPulling;
    ASSERT_EQ(SaveLoad(i.a, j.a), 0);
    // The second attachment was still coupled from the first round, so the free status must come
    // from this load.
    EXPECT_EQ(j.a->Status, kAttachmentFree) << "saved while being pulled in";

    // A chunk cut short is refused with the field's name.
    TMemoryStream stream;
    {
        TGameSaveContext save(&stream, kGameSaveVersion, 1);
        // Two integers fill the fields read ahead of Shaft.ispower, so that field is the first to
        // find the stream empty.
        save.WriteInt(0);
        save.WriteInt(0);
    }
    stream.Seek(0, kSeekStart);
    TGameSaveContext load(&stream, kGameSaveVersion, 0);
    TLogCapture log;
    EXPECT_EQ(j.a->OnLoadGame(&load), 1);
    EXPECT_EQ(load.GetError(), kSaveErrorShortRead);
    EXPECT_EQ(log.Count("load context read error (Shaft.ispower)"), 1);
}

TEST_F(ShaftTest, HosesFollowTheConnectorsAuxiliaryNodesAndTopLinkMatrix)
{
    skeletons.push_back(std::make_unique<TTestSkeleton>(i.e->GetNode(), 5));
    TTestSkeleton* hoses = skeletons.back().get();
    i.a->pSkeleton = &hoses->skeleton;
    // Hoses 0 and 1 follow the two auxiliary nodes and hose 2 the top link's stored matrix. Their
    // skeleton joints are 2 to 4, so using the hose number as the joint index would show.
    i.a->aHoseJoint[0] = 2;
    i.a->aHoseJoint[1] = 3;
    i.a->aHoseJoint[2] = 4;
    t.c->AuxConnector.pAuxConNode1 = Node("Aux1", t.v->GetNode(), 0.2f, 0.9f, -2.5f);
    t.c->AuxConnector.pAuxConNode2 = Node("Aux2", t.v->GetNode(), -0.2f, 0.9f, -2.5f);
    t.c->Hydraulics.TopLink.mtxbackup.SetTranslation(TVector(0, 1.5f, -2.0f, 1));
    i.a->flags = kAttachmentThreePoint;
    i.a->Update(0.1f);
    EXPECT_EQ(hoses->Get(2).GetTranslation().x, 0) << "without flag 0x40 the hoses stay";
    i.a->flags = kAttachmentThreePoint | kAttachmentHoses;
    i.a->Update(0.1f);
    // In the implement's skeleton space (its root at z = -4).
    EXPECT_NEAR(hoses->Get(2).GetTranslation().x, 0.2f, 1e-5f);
    EXPECT_NEAR(hoses->Get(2).GetTranslation().z, 1.5f, 1e-5f);
    EXPECT_NEAR(hoses->Get(3).GetTranslation().x, -0.2f, 1e-5f);
    EXPECT_NEAR(hoses->Get(4).GetTranslation().y, 1.5f, 1e-5f);
    EXPECT_NEAR(hoses->Get(4).GetTranslation().z, 2.0f, 1e-5f);
    i.a->pVehConnector = nullptr;
    // Put back to the origin first, or the 0.2 left by the last frame would look like following.
    hoses->Set(2, 0, 0, 0);
    i.a->Update(0.1f);
    EXPECT_EQ(hoses->Get(2).GetTranslation().x, 0) << "uncoupled: nothing to follow";
}
