// Vehicle connectors: the connect rules in their order, the connection sequence with the lift and
// the pull, normal and immediate disconnection, the rigid auxiliary coupling, the save chunk with
// its version gates and refusals, and the multiplayer requests and completions.
#include <functional>

#include "coupling_fixture.h"
#include "network/multiplayer/machineside.h"

// Each row breaks a chosen set of rules and expects the message of the first one broken, so the
// table fixes the order in which Connect tests them. The first row is already connected, lacks the
// auxiliary coupling, has the wrong side and faces backwards, yet logs only the "already
// connected" message.
TEST_F(CouplingTest, ConnectRulesRefuseInOrderWithTheirMessage)
{
    TTractor t = Tractor();
    TImplement i = ThreePoint(0, -10);
    TEars ears = Ears(i.e->aMachineAction);
    TNode* attachNode = i.a->GetNode();
    // The connector's node stands at (0, 0.6, -2.5); the attachment's node 0.6 m above its root.
    struct
    {
        const char* name;
        // A connector side takes an attachment of the same side, and an attachment side of 2 fits
        // either 0 or 1. Status and kind belong to the connector.
        int status, connectorSide, attachmentSide, kind;
        uint32_t attachmentFlags, connectorFlags;
        // Position and heading of the attachment's node relative to the implement, whose root is
        // at z = -10. A z of 0.5 puts the node at -9.5, which is 7.0 m from the connector at -2.5
        // and still couples; 0.49 gives 7.01 m and is refused. A z of 4.5 gives 3 m, so with a yaw
        // of 180 only the angle can be at fault.
        float z, yaw;
        const char* message;  // null: couples
    } cases[] = {
        {"already connected comes first", mcsConnected, 0, 1, 0, kAttachmentAuxiliary, 0, 0.5f, 180,
         "locaLogMsgUnableToConnectExtensionAlreadyConnected"},
        {"auxiliary needed before the side", mcsDisconnected, 0, 1, 0, kAttachmentAuxiliary, 0, 0.5f, 0,
         "locaLogMsgUnableToConnectExtensionIncompatible"},
        {"wrong side", mcsDisconnected, 0, 1, 0, 0, 0, 0.5f, 0, "locaLogMsgUnableToConnectExtensionWrongSide"},
        {"side 2 fits side 0", mcsDisconnected, 0, 2, 0, 0, 0, 0.5f, 0, nullptr},
        {"side 2 fits side 1", mcsDisconnected, 1, 2, 0, 0, 0, 0.5f, 0, nullptr},
        {"7.0 m couples", mcsDisconnected, 0, 0, 0, 0, 0, 0.5f, 0, nullptr},
        {"7.01 m is too far", mcsDisconnected, 0, 0, 0, 0, 0, 0.49f, 0,
         "locaLogMsgUnableToConnectExtensionTooFarAway"},
        {"facing the other way", mcsDisconnected, 0, 0, 0, 0, 0, 4.5f, 180,
         "locaLogMsgUnableToConnectIncorrectAngle"},
        {"kind 1 skips distance", mcsDisconnected, 0, 0, 1, 0, 0, -20, 0, nullptr},
        {"kind 1 skips the angle", mcsDisconnected, 0, 0, 1, 0, 0, 4.5f, 180, nullptr},
    };
    for (auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        t.c->_Status = k.status;
        t.c->side = k.connectorSide;
        t.c->kind = k.kind;
        i.a->side = k.attachmentSide;
        // This overwrites the flags the fixture gave the implement. With no three-point flag left,
        // a successful Connect starts no lift sequence and the row is decided within the call.
        i.a->flags = k.attachmentFlags;
        Place(attachNode, 0, 0.6f, k.z, k.yaw);
        // The HUD log and the ears collect across calls, so both are emptied to make the counts
        // below belong to this row alone.
        ClearHudLog();
        Clear(ears);
        const int result = t.c->Connect(i.a);
        if (k.message)
        {
            EXPECT_EQ(result, 0);
            ASSERT_EQ(HudLogLines().size(), 1u);
            EXPECT_EQ(HudLogLines()[0], __GetNameText(TName(k.message)));
            EXPECT_EQ(t.c->_Status, k.status) << "nothing changes";
        }
        else
        {
            EXPECT_EQ(result, 1);
            EXPECT_TRUE(HudLogLines().empty());
            EXPECT_EQ(t.c->pExtAttachment, i.a);
            EXPECT_EQ(Heard(ears), std::vector<int>{scOnConnecting}) << "not three-point: only told";
        }
        // Connect has recorded the attachment in the rows that couple, and the first row sets a
        // connected status. Both are undone by hand, without Disconnect, so that no row inherits
        // an occupied connector.
        t.c->pExtAttachment = nullptr;
        t.c->_Status = mcsDisconnected;
    }
    // The auxiliary coupling in use by a shared connector.
    auto* shared = new (g->aVehicleConnector.Add()) TVehicleConnector();
    // The tractor's own connector is disconnected here, so the refusal below can only come from
    // the status of the connector it shares its auxiliary coupling with. Side, yaw and distance
    // are all set to values that would pass.
    shared->_Status = mcsConnected;
    t.c->flags |= kConnectorAuxiliary;
    t.c->AuxConnector.pSharedAuxCon = shared;
    i.a->side = 0;
    Place(attachNode, 0, 0.6f, 0.5f);
    ClearHudLog();
    EXPECT_EQ(t.c->Connect(i.a), 0);
    EXPECT_EQ(LogCount(__GetNameText(TName("locaLogMsgUnableToConnectExtensionAlreadyConnected"))), 1);
    EXPECT_EQ(t.c->pExtAttachment, nullptr);
}

// A tractor in the yard with a three-point implement 1.5 m behind its lower links.
class ThreePointTest : public CouplingTest
{
protected:
    // The base fixture has to be set up before the machines are made. The frames then let the lift
    // initialise, which the coupling tests rely on: they expect a target angle and a moving state
    // as soon as Connect returns.
    void SetUp() override
    {
        CouplingTest::SetUp();
        t = Tractor(0, 0, true);
        i = ThreePoint(0, -5.0f);
        Frames(t.c, 30);  // settles, the lift initialised and locked
    }
    // A failed ASSERT leaves only this helper, not the test that called it, so a test goes on
    // after a failed coupling and may report further failures that merely follow from it.
    void Couple()
    {
        ASSERT_EQ(t.c->Connect(i.a), 1);
        ASSERT_GE(Until(t.c, mcsConnected), 0);
    }
    // Distance between the attachment's lower node and the lift's joint. World positions are
    // compared because the two nodes belong to different machines and their local positions share
    // no origin.
    float LowToJoint()
    {
        return __CouplingDistance(i.a->Hydraulics.pLowNode->GetWorldMatrix().GetTranslation(),
                                  t.c->Hydraulics.pHydConJoint->pNode->GetWorldMatrix().GetTranslation());
    }
    TTractor t;
    TImplement i;
};

// Follows the status through the whole sequence: the lift goes to the coupling height (wait
// before), the implement is pulled in (connecting), the joint takes its body and the lift starts
// up (wait after), then connected. The checks between the steps fix what must already be true when
// each status is entered.
TEST_F(ThreePointTest, CouplingLowersPullsInAndLifts)
{
    // The ears are attached before Connect, so they also hear a signal sent inside that call.
    TEars tractorEars = Ears(t.v->aMachineAction), implementEars = Ears(i.e->aMachineAction);
    ASSERT_EQ(t.c->Hydraulics.initialised, 1);
    ASSERT_EQ(t.c->Connect(i.a), 1);
    EXPECT_EQ(t.c->_Status, mcsConnectingWaitBefore);
    EXPECT_EQ(i.a->Status, kAttachmentPulling);
    EXPECT_NEAR(t.c->Hydraulics.targetangle, 0.0f, 1e-3f) << "coupling height 0.5 m = the pivot";
    EXPECT_GE(Until(t.c, mcsConnecting), 0);
    // The lift must have come to rest before the pull starts, since the pull aims at the joint the
    // lift carries.
    EXPECT_FALSE(Moving(t.c->Hydraulics.MovingState));
    EXPECT_GE(Until(t.c, mcsConnectingWaitAfter), 0);
    EXPECT_LT(LowToJoint(), 0.05f) << "pulled onto the lower links";
    EXPECT_EQ(i.a->Status, kAttachmentCoupled);
    EXPECT_EQ(i.a->pVehConnector, t.c);
    EXPECT_EQ(t.c->Hydraulics.pHydConJoint->GetBodyB(), i.e->pBody);
    EXPECT_EQ(t.c->Hydraulics.connected, 1);
    EXPECT_EQ(t.c->Hydraulics.MovingState, msMovingUp) << "lifted to the attachment's maximum";
    // One frame is enough although the lift has only just started upwards: connected does not mean
    // lifted. Tests that need the lift at msUp run more frames after Couple().
    Frames(t.c, 1);
    EXPECT_EQ(t.c->_Status, mcsConnected);
    // Each signal must come exactly once over the whole sequence. Comparing the tractor's list
    // with this one then checks the same codes in the same order, without counting them again.
    const std::vector<int> codes = Heard(implementEars);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), scOnConnecting), 1);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), scOnConnect), 1);
    EXPECT_EQ(Heard(tractorEars), codes) << "the tractor's actions hear the same";
}

// The pull has a time limit. When it runs out the connector drops the attachment and returns to
// disconnected by itself, with no call to Disconnect.
TEST_F(ThreePointTest, CouplingThatTakesTooLongIsGivenUp)
{
    // At 1.5 x dt per frame the pull covers about 0.3 m in 0.2 s, far less than the 4 m set below,
    // so the limit is certain to run out first.
    SetVariable("connection.time", 0.2f);
    Place(i.e->GetNode(), 0, 0, -7.5f);  // 4 m out: pulled at 1.5 x dt
    ASSERT_EQ(t.c->Connect(i.a), 1);
    ASSERT_GE(Until(t.c, mcsConnecting), 0);
    // The third argument bounds the wait to 30 frames, so a coupling that is never given up fails
    // here instead of running on.
    EXPECT_GE(Until(t.c, mcsDisconnected, 30), 0);
    EXPECT_EQ(t.c->pExtAttachment, nullptr);
    EXPECT_EQ(i.a->Status, kAttachmentFree);
    EXPECT_TRUE(i.e->pBody->IsDynamic()) << "left dynamic";
    SetVariable("connection.time", 10.0f);
    EXPECT_FLOAT_EQ(__ConnectionTimeLimit(), 10.0f);
    // The tutorial counts as running while this object lives, and the same setting of 10 then
    // yields a limit of 20. The limit is therefore worked out when asked for, not fixed when the
    // variable is set.
    TRunningTutorial tutorial;
    EXPECT_FLOAT_EQ(__ConnectionTimeLimit(), 20.0f);
}

// Disconnect(0) is a sequence spread over frames: the lift lowers, the actions are told, and the
// attachment is held until they have finished switching. Disconnect(1) skips all of that and is
// complete when the call returns.
TEST_F(ThreePointTest, NormalDisconnectLowersAndWaitsForTheActionsImmediateLetsGo)
{
    Couple();
    // Couple() returns while the lift is still rising. No status is awaited here, so the result is
    // dropped and the frames simply run until the lift is up.
    Until(t.c, -1, 400);  // lifted
    ASSERT_EQ(t.c->Hydraulics.MovingState, msUp);
    // The implement's action folds in when it hears the uncoupling, after a wait of a second.
    i.action->onSignal = scOnDisconnect;
    // The wait keeps the action between off and on, which is the state that must hold back the
    // release.
    i.action->waitBeforeOn = 1.0f;
    t.c->Disconnect(0);
    EXPECT_EQ(t.c->_Status, mcsDisconnectingWaitBefore);
    EXPECT_EQ(t.c->Hydraulics.MovingState, msMovingDown) << "down to the coupling height";
    EXPECT_GE(Until(t.c, mcsDisconnecting), 0);
    EXPECT_EQ(i.action->State, sWaitingForOn) << "told of the uncoupling";
    Frames(t.c, 10);
    EXPECT_EQ(t.c->_Status, mcsDisconnecting) << "an action still switching";
    // The attachment stays recorded while the connector waits, so the implement still belongs to
    // the tractor during its folding.
    EXPECT_EQ(t.c->pExtAttachment, i.a);
    // The test advances the action by hand. A step of 1.5 s passes the 1.0 s wait, so the action
    // reaches on, and the connector lets go in the very next frame.
    i.action->Update(1.5f);
    ASSERT_EQ(i.action->State, sOn);
    Frames(t.c, 1);
    EXPECT_EQ(t.c->_Status, mcsDisconnected);
    EXPECT_EQ(t.c->pExtAttachment, nullptr);
    EXPECT_EQ(i.a->Status, kAttachmentFree);
    EXPECT_EQ(t.c->Hydraulics.pHydConJoint->GetBodyB(), nullptr);

    // Coupling again shows that the normal release left both sides reusable. This time no frames
    // are run to finish the lift, so the immediate release also has to cope with a lift on its way
    // up.
    Couple();
    __SetWorkerCollision(i.e->GetNode(), 1);
    // Confirms the group was really changed first; otherwise the check for group 0 after the
    // release would prove nothing.
    ASSERT_EQ(i.e->pBody->GetGeometry(0)->GetGroup(), kWorkerCollisionGroup);
    t.c->Disconnect(1);
    EXPECT_EQ(i.e->pBody->GetGeometry(0)->GetGroup(), 0) << "out of the hired workers' collision";
    EXPECT_EQ(t.c->_Status, mcsDisconnected);
    EXPECT_EQ(i.a->pVehConnector, nullptr);
    // Even an immediate release does not park the shaft at once: it is only set on its way back.
    EXPECT_EQ(i.a->Shaft.Status, kShaftReturning);
}

// Auxiliary coupling takes two calls. Connect checks the rules and records the attachment;
// AuxiliaryConnect then gives the implement's body to the fixed joint and sets the status to
// connected in the same call, without any frames.
TEST_F(CouplingTest, AuxiliaryCouplingWeldsTheImplement)
{
    TTractor t = Tractor();
    TImplement i = ThreePoint(0, -4.5f, kAttachmentAuxiliary | kAttachmentRigid);
    TEars ears = Ears(i.e->aMachineAction);
    // Without this flag Connect refuses an auxiliary attachment as incompatible.
    t.c->flags |= kConnectorAuxiliary;
    i.a->Hydraulics.pAuxNode = Node("Aux", i.e->GetNode(), 0, 0.6f, 0.9f);
    t.c->AuxConnector.pAuxFixJoint = Joint(Node("Weld", t.v->GetNode(), 0, 0.6f, -2.6f), 3, t.v->pBody);
    // Hidden beforehand, so that the visibility check after coupling shows that AuxiliaryConnect
    // turned the node on.
    t.c->AuxConnector.pAuxFixJoint->pNode->SetVisible(0, 0);
    ASSERT_EQ(t.c->Connect(i.a), 1);
    // Connect has already told the actions scOnConnecting. Dropping that here means both codes
    // expected below were sent by AuxiliaryConnect itself.
    Clear(ears);
    t.c->AuxiliaryConnect(i.a);
    EXPECT_EQ(t.c->_Status, mcsConnected);
    EXPECT_EQ(i.a->Status, kAttachmentCoupled);
    EXPECT_EQ(t.c->AuxConnector.pAuxFixJoint->GetBodyB(), i.e->pBody);
    EXPECT_TRUE(t.c->AuxConnector.pAuxFixJoint->pNode->IsVisible());
    EXPECT_EQ(Heard(ears), (std::vector<int>{scOnConnect, scOnConnecting}));
    t.c->Disconnect(0);  // not three-point: lets go at once
    EXPECT_EQ(t.c->AuxConnector.pAuxFixJoint->GetBodyB(), nullptr);
    EXPECT_FALSE(t.c->AuxConnector.pAuxFixJoint->pNode->IsVisible());
    EXPECT_EQ(t.c->_Status, mcsDisconnected);
}

// Loading a coupled connector must restore the end state directly: joint, attachment, lift angle
// and moving state are all checked right after the load, with no frame run in between.
TEST_F(ThreePointTest, SavedCoupledReloadsCoupledWithoutLowering)
{
    // The chunk names the coupled machine by its slot number, so the implement needs a slot before
    // it can be saved and found again.
    InSlot(i.e, 40);
    Couple();
    Until(t.c, -1, 400);
    ASSERT_EQ(t.c->Hydraulics.MovingState, msUp);
    TMemoryStream stream;
    {
        // The last argument chooses the direction, 1 to save and 0 to load. The block ends the
        // saving context before the stream is rewound for reading.
        TGameSaveContext save(&stream, kGameSaveVersion, 1);
        ASSERT_EQ(save.RecurseSave(t.c), 0);
    }
    // The angle is kept aside, then the coupling is undone and the live angle zeroed. What the
    // checks find after loading can therefore only have come from the chunk.
    const float angle = t.c->Hydraulics.angle;
    t.c->Disconnect(1);
    t.c->Hydraulics.angle = 0;
    stream.Seek(0, kSeekStart);
    TGameSaveContext load(&stream, kGameSaveVersion, 0);
    ASSERT_EQ(load.RecurseLoad(t.c), 0);
    EXPECT_EQ(load.GetError(), 0);
    EXPECT_EQ(t.c->_Status, mcsConnected);
    EXPECT_EQ(t.c->Hydraulics.MovingState, msUp) << "no lowering sequence";
    EXPECT_FLOAT_EQ(t.c->Hydraulics.angle, angle);
    EXPECT_EQ(t.c->pExtAttachment, i.a);
    EXPECT_EQ(i.a->Status, kAttachmentCoupled);
    EXPECT_EQ(t.c->Hydraulics.pHydConJoint->GetBodyB(), i.e->pBody);
}

// Builds chunks by hand, field by field, so older versions can be tested although the save code
// writes the current one. A change in the order or size of the saved fields has to be matched
// here.
TEST_F(CouplingTest, ConnectorChunkVersionGatesAndRefusals)
{
    TTractor t = Tractor();
    TImplement i = ThreePoint(0, -5);
    InSlot(i.e, 40);
    struct TChunk
    {
        std::vector<uint8_t> bytes;
        void Int(int32_t v) { Raw(&v, 4); }
        void Float(float v) { Raw(&v, 4); }
        void Raw(const void* p, int n) { bytes.insert(bytes.end(), (const uint8_t*)p, (const uint8_t*)p + n); }
    };
    // Returns the load result together with the stream position. Comparing the position with the
    // chunk's size shows that the reader took every byte and would leave a following chunk
    // aligned.
    auto load = [&](const TChunk& chunk, int version) {
        TMemoryStream stream;
        stream.Write(chunk.bytes.data(), int(chunk.bytes.size()));
        stream.Seek(0, kSeekStart);
        TGameSaveContext context(&stream, version, 0);
        const int result = t.c->OnLoadGame(&context);
        return std::make_pair(result, stream.GetPosition());
    };
    // Writes the part common to all cases: status, angle, target angle from version 5 on, moving
    // state, the "dir" only below version 5, then the draw bar and top link flags. A version 4
    // head thus holds six values, and so does a version 6 head, but in a different layout.
    auto head = [](TChunk& c, int version) {
        c.Int(mcsDisconnected);
        c.Float(12.5f);
        if (version >= 5)
            c.Float(30.0f);
        c.Int(msDown);
        if (version < 5)
            c.Int(1);  // dir
        c.Int(1);       // draw bar
        c.Int(0);       // top link
    };
    {
        // Version 4: a "dir" after the moving state, no target angle, no top-link transforms.
        TChunk c;
        head(c, 4);
        // The first zero says that no coupling follows. Were it 1, the hook flag, machine and
        // reference would be read next.
        c.Int(0);
        c.Int(0);
        // Version 4 carries no target angle, so this value must survive the load. A reader that
        // took the field anyway would overwrite it and also misread everything after it.
        t.c->Hydraulics.targetangle = 7.0f;
        auto [result, read] = load(c, 4);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(read, int(c.bytes.size()));
        EXPECT_FLOAT_EQ(t.c->Hydraulics.angle, 12.5f);
        EXPECT_FLOAT_EQ(t.c->Hydraulics.targetangle, 7.0f);
        EXPECT_EQ(t.c->Hydraulics.DrawBar.visible, 1);
    }
    {
        // Version 6: the top-link transforms, the second joint's first.
        TChunk c;
        head(c, 6);
        c.Int(0);
        // The two matrices differ only in height, 2 for the second joint and 1 for the first.
        // Reading them in the wrong order would swap the heights in the skeleton and fail the
        // checks below.
        TMatrix second = TMatrix::cIdentity, first = TMatrix::cIdentity;
        second.SetTranslation(TVector(0, 2, 0, 1));
        first.SetTranslation(TVector(0, 1, 0, 1));
        c.Raw(&second, 64);
        c.Raw(&first, 64);
        c.Int(0);
        auto [result, read] = load(c, 6);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(read, int(c.bytes.size()));
        EXPECT_FLOAT_EQ(t.c->Hydraulics.targetangle, 30.0f);
        EXPECT_FLOAT_EQ(t.skeleton->Get(2).m[3][1], 2.0f);
        EXPECT_FLOAT_EQ(t.skeleton->Get(1).m[3][1], 1.0f);
    }
    // A coupling the chunk names must exist, or nothing is coupled: that coupling alone is logged and
    // left out, the connector's own state is taken and the chunk read to its end.
    const struct
    {
        // The chunk's hook flag decides whether a hook number follows the reference. Only slot 40
        // was filled, so machines 7 and -1 are not found; in the other rows the machine exists but
        // the part does not, either by its index or by its kind.
        int isHook, machine;
        TCouplingRef ref;
        int hook;
        // Name of the field the log must blame, which tells a missing machine from a missing part
        // on a machine that was found.
        const char* field;
    } lost[] = {
        {0, 7, TCouplingRef::Make(kRefAttachment, 0), 0, "machineid"},
        {0, -1, TCouplingRef::Make(kRefAttachment, 0), 0, "machineid"},
        {0, 40, TCouplingRef::Make(kRefAttachment, 1), 0, "cid"},
        {0, 40, TCouplingRef::Make(kRefConnector, 0), 0, "cid"},
        {1, 40, TCouplingRef::Make(kRefHookHitch, 0), 0, "hookid"},
        {1, 7, TCouplingRef::Make(kRefHookHitch, 0), 0, "machineid"},
    };
    for (auto& k : lost)
    {
        SCOPED_TRACE(k.field);
        TChunk c;
        // The chunk claims a connected status. As the coupling cannot be restored, the connector
        // must end up disconnected, or it would be connected to nothing.
        c.Int(mcsConnected);
        c.Float(20.0f);
        c.Float(25.0f);
        c.Int(msUp);
        c.Int(1);
        c.Int(1);
        // This third flag announces the coupling, after those of the draw bar and the top link.
        c.Int(1);
        c.Int(k.isHook);
        c.Int(k.machine);
        // The reference takes two bytes, not four like the other values.
        c.Raw(&k.ref, 2);
        if (k.isHook)
            c.Int(k.hook);
        // The transforms come after the coupling, so a reader that stopped at the lost part would
        // leave them unread and fail the position check.
        const TMatrix identity = TMatrix::cIdentity;
        c.Raw(&identity, 64);
        c.Raw(&identity, 64);
        c.Int(0);
        // A new capture for each row keeps the counts of 1 from including the rows before.
        TLogCapture log;
        auto [result, read] = load(c, 6);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(read, int(c.bytes.size()));
        EXPECT_EQ(log.Count(std::string("load context read error (") + k.field + ")"), 1);
        EXPECT_EQ(log.Count("is not restored"), 1);
        EXPECT_EQ(t.c->_Status, mcsDisconnected);
        EXPECT_FLOAT_EQ(t.c->Hydraulics.angle, 20.0f) << "the connector's own state is taken";
        EXPECT_FLOAT_EQ(t.c->Hydraulics.targetangle, 25.0f);
        EXPECT_EQ(t.c->pExtAttachment, nullptr);
        EXPECT_EQ(t.c->pAttachedWith, nullptr);
        EXPECT_EQ(i.a->pVehConnector, nullptr);
    }
    // A chunk cut short inside the coupling is unreadable: refused.
    TChunk cut;
    head(cut, 6);
    cut.Int(1);
    cut.Int(0);
    // Slot 40 does hold the implement, so the machine is found and the data ends exactly where the
    // reference should start. The error therefore names "cid", and the result is 1, unlike the
    // lost couplings above, which load with 0.
    cut.Int(40);
    TLogCapture log;
    EXPECT_EQ(load(cut, 6).first, 1);
    EXPECT_EQ(log.Count("load context read error (cid)"), 1);
    EXPECT_EQ(t.c->pExtAttachment, nullptr);
}

// One process plays both roles on the same objects: local player 1 is a client and 0 the host. The
// test switches between them to follow one coupling from request to completion.
TEST_F(ThreePointTest, ClientAsksTheHostCouplesAndTheClientApplies)
{
    Proxy(t.v, 3);
    Proxy(i.e, 4);
    TSessionPeer& peer = Session(1);

    // The client: a three-point request (12), nothing recorded.
    EXPECT_EQ(t.c->Connect(i.a), 0);
    EXPECT_EQ(t.c->pExtAttachment, nullptr);
    EXPECT_EQ(t.c->_Status, mcsDisconnected);
    std::vector<TServerMachineCoupling> sent = peer.Sent<TServerMachineCoupling>(kServerMachineCoupling);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].operation, kRequestThreePoint);
    EXPECT_EQ(sent[0].playerId, 1);
    EXPECT_EQ(sent[0].syncIndexA, 3);
    EXPECT_EQ(sent[0].syncIndexB, 4);
    EXPECT_EQ(sent[0].referenceA, t.c->Id.Packed());
    EXPECT_EQ(sent[0].referenceB, i.a->Id.Packed());
    // The same request as the host would receive it, with player 1 as its sender.
    const TMachineCouplingMessage request{kCouplingMessageId, sizeof(TMachineCouplingMessage), 1, kRequestThreePoint,
                                          3, 4, t.c->Id, i.a->Id};
    EXPECT_EQ(__HandleCouplingMessage(request), 0) << "a client leaves requests to the host";
    EXPECT_EQ(t.c->pExtAttachment, nullptr);

    // The host performs it and reports the completion (20); its lift stops are player messages of
    // kind 2.
    peer.SetLocalPlayer(0);
    peer.Clear();
    EXPECT_EQ(__HandleCouplingMessage(request), 0);
    EXPECT_EQ(t.c->_Status, mcsConnectingWaitBefore);
    ASSERT_GE(Until(t.c, mcsConnected), 0);
    sent = peer.Sent<TServerMachineCoupling>(kServerMachineCoupling);
    // The completion is searched for by its operation, so the check does not depend on what else
    // the host sent or in which order.
    const auto done = std::find_if(sent.begin(), sent.end(), [](auto& m) { return m.operation == kDoneHydraulicConnect; });
    ASSERT_NE(done, sent.end());
    EXPECT_EQ(done->syncIndexA, 3);
    EXPECT_EQ(done->syncIndexB, 4);
    const std::vector<TServerMessage> stops = peer.Sent<TServerMessage>(kServerMessage);
    ASSERT_FALSE(stops.empty());
    EXPECT_EQ(stops[0].type, kPlayerMessageLiftStop);
    EXPECT_EQ(stops[0].index, 3);

    // A client that has nothing yet applies the completion, and sends nothing.
    t.c->Disconnect(1);
    peer.SetLocalPlayer(1);
    // Drops what the host's uncoupling may have sent, so that the later check for silence covers
    // the client alone.
    peer.Clear();
    // Built from the references the host really sent. The iterator points into the vector of sent
    // messages, so that vector must not be assigned again before this line.
    const TMachineCouplingMessage completion{kCouplingMessageId, sizeof(TMachineCouplingMessage), 0,
                                             kDoneHydraulicConnect, 3, 4, TCouplingRef::Unpack(done->referenceA),
                                             TCouplingRef::Unpack(done->referenceB)};
    // A completion couples within the call: the client does not run the lowering and pulling
    // sequence of the host.
    EXPECT_EQ(__HandleCouplingMessage(completion), 0);
    EXPECT_EQ(t.c->pExtAttachment, i.a);
    EXPECT_EQ(i.a->Status, kAttachmentCoupled);
    EXPECT_EQ(t.c->Hydraulics.pHydConJoint->GetBodyB(), i.e->pBody);
    EXPECT_TRUE(peer.Sent<TServerMachineCoupling>(kServerMachineCoupling).empty()) << "a client applying sends nothing";
    // And the lift stop of the host: kind 2, 1 = down.
    EXPECT_EQ(__HandleLiftStop(3, 1), 0);
    EXPECT_EQ(t.c->Hydraulics.MovingState, msDown);
    // A client's uncoupling is a request too (14).
    t.c->Disconnect(1);
    EXPECT_EQ(t.c->pExtAttachment, i.a);
    sent = peer.Sent<TServerMachineCoupling>(kServerMachineCoupling);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].operation, kRequestUncouple);
    // An uncoupling names only the connector's machine, and -1 stands for no second one.
    EXPECT_EQ(sent[0].syncIndexB, -1);
}

// Every coupling operation of a client is a request that names the operation (10-15) and changes
// nothing; the host's shaft completions (22, 23) and hook completions (19, 18) are applied by a client.
TEST_F(CouplingTest, ClientRequestsEveryOperationAndAppliesTheHostsCompletions)
{
    TTractor t = Tractor();
    THook* hook = Hook(t, kHookDrawbar);
    TTrailer tr = Trailer(0, -6, 1);
    TImplement i = ThreePoint(3, -5, kAttachmentThreePoint | kAttachmentShaft | kAttachmentAuxiliary);
    i.a->Hydraulics.pAuxNode = Node("Aux", i.e->GetNode(), 0, 0.6f, 0.9f);
    t.c->AuxConnector.pAuxFixJoint = Joint(Node("Weld", t.v->GetNode(), 0, 0.6f, -2.6f), 3, t.v->pBody);
    t.c->flags |= kConnectorAuxiliary;
    Proxy(t.v, 3);
    Proxy(tr.e, 5);
    Proxy(i.e, 4);
    TSessionPeer& peer = Session(2);
    // The shaft request of an uncoupled attachment names no tractor.
    const struct
    {
        // The uncoupling request has no row here; it is checked on a coupled pair at the end of
        // ClientAsksTheHostCouplesAndTheClientApplies.
        int operation;
        std::function<void()> call;
        int machine1, machine2;
    } requests[] = {
        {kRequestHook, [&] { EXPECT_EQ(hook->Connect(tr.hitch), 0); }, 3, 5},
        {kRequestShaft, [&] { i.a->ShaftConnectRequest(); }, -1, 4},
        {kRequestThreePoint, [&] { EXPECT_EQ(t.c->Connect(i.a), 0); }, 3, 4},
        {kRequestAuxiliary, [&] { t.c->AuxiliaryConnect(i.a); }, 3, 4},
        {kRequestShaftUncouple, [&] { t.c->DisconnectShaft(); }, 3, -1},
    };
    // Nothing is reset between rows except the sent messages. The state checks at the end of each
    // row guarantee that the next one starts from uncoupled machines.
    for (auto& r : requests)
    {
        SCOPED_TRACE(r.operation);
        peer.Clear();
        r.call();
        const std::vector<TServerMachineCoupling> sent = peer.Sent<TServerMachineCoupling>(kServerMachineCoupling);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].operation, r.operation);
        EXPECT_EQ(sent[0].syncIndexA, r.machine1);
        EXPECT_EQ(sent[0].syncIndexB, r.machine2);
        EXPECT_EQ(t.c->_Status, mcsDisconnected);
        EXPECT_EQ(t.c->pExtAttachment, nullptr);
        EXPECT_EQ(hook->pHookHitchAttached, nullptr);
        EXPECT_EQ(i.a->Shaft.Status, kShaftParked);
        EXPECT_EQ(i.a->Status, kAttachmentFree);
    }
    // The host's completions, applied.
    auto completion = [&](int type, int32_t m2, TCouplingRef r1, TCouplingRef r2) {
        // The first machine is fixed to 3, the tractor. Each completion must also leave the list
        // of sent messages empty, or client and host would answer each other.
        TMachineCouplingMessage m{kCouplingMessageId, sizeof(TMachineCouplingMessage), 0, type, 3, m2, r1, r2};
        peer.Clear();
        EXPECT_EQ(__HandleCouplingMessage(m), 0) << type;
        EXPECT_TRUE(peer.Sent<TServerMachineCoupling>(kServerMachineCoupling).empty()) << type;
    };
    // The completions build on one another: the hook must be coupled before its disconnection
    // means anything, and the shaft connected before it is parked. Coupling by the hook also moves
    // the connector's status.
    completion(kDoneHookCouple, 5, hook->Id, tr.hitch->Id);
    EXPECT_EQ(t.c->_Status, mcsConnected);
    EXPECT_EQ(tr.a->Status, kAttachmentCoupled);
    completion(kDoneHookDisconnect, -1, hook->Id, TCouplingRef{0, 0});
    EXPECT_EQ(t.c->_Status, mcsDisconnected);
    EXPECT_EQ(tr.a->Status, kAttachmentFree);
    // The implement was never coupled in this test, so its link to the connector is set by hand
    // before the shaft completions.
    i.a->pVehConnector = t.c;
    completion(kDoneShaftConnect, 4, t.c->Id, i.a->Id);
    EXPECT_EQ(i.a->Shaft.Status, kShaftCoupled);
    completion(kDoneShaftPark, 4, t.c->Id, i.a->Id);
    EXPECT_EQ(i.a->Shaft.Status, kShaftParked);
    // A message that names no part.
    TMachineCouplingMessage stray{kCouplingMessageId, sizeof(TMachineCouplingMessage), 0, kDoneShaftConnect, 9, 9, {}, {}};
    EXPECT_EQ(__HandleCouplingMessage(stray), 1);
}

// The game messages reach the coupling parts through the machines' side of the session, by the
// machines' synchronised objects and the parts' coupling references: on the host an operation is
// the client's request and is performed, on a client the host's completion and is applied; neither
// sends anything on. The lift of a hydraulics message is the vehicle's first connector with a lift.
TEST_F(CouplingTest, MessageSidePerformsRequestsOnTheHostAndAppliesCompletionsOnAClient)
{
    TTractor t = Tractor();
    THook* hook = Hook(t, kHookDrawbar);
    TTrailer tr = Trailer(0, -6, 1);
    TImplement i = ThreePoint(3, -5, kAttachmentThreePoint | kAttachmentShaft);
    TGameVehicleProxy* tractorProxy = Proxy(t.v, 3);
    TGameVehicleExtensionProxy* trailerProxy = Proxy(tr.e, 4);
    TGameVehicleExtensionProxy* implementProxy = Proxy(i.e, 5);
    TMachineryMessageSide& side = __GetMachineryMessageSide();
    const uint16_t hookRef = hook->Id.Packed(), hitchRef = tr.hitch->Id.Packed(), connectorRef = t.c->Id.Packed(),
                   attachmentRef = i.a->Id.Packed();
    TSessionPeer& peer = Session(2);

    // A client: completions.
    EXPECT_EQ(side.Couple(kDoneHookCouple, tractorProxy, hookRef, trailerProxy, hitchRef), 0);
    EXPECT_EQ(hook->pHookHitchAttached, tr.hitch);
    EXPECT_EQ(tr.a->Status, kAttachmentCoupled);
    EXPECT_EQ(side.Couple(kDoneHookDisconnect, tractorProxy, hookRef, nullptr, 0), 0);
    EXPECT_EQ(tr.a->Status, kAttachmentFree);
    EXPECT_EQ(side.Couple(kDoneHydraulicConnect, tractorProxy, connectorRef, implementProxy, attachmentRef), 0);
    EXPECT_EQ(t.c->pExtAttachment, i.a);
    EXPECT_EQ(i.a->Status, kAttachmentCoupled);
    // The shaft completion names the implement alone and in first place, whereas the previous test
    // names the tractor first and the implement second. Both forms have to work.
    EXPECT_EQ(side.Couple(kDoneShaftConnect, implementProxy, attachmentRef, nullptr, 0), 0);
    EXPECT_EQ(i.a->Shaft.Status, kShaftCoupled);
    EXPECT_EQ(side.Couple(kDoneShaftPark, implementProxy, attachmentRef, nullptr, 0), 0);
    EXPECT_EQ(i.a->Shaft.Status, kShaftParked);
    EXPECT_EQ(side.Couple(kDoneHydraulicDisconnect, tractorProxy, connectorRef, nullptr, 0), 0);
    EXPECT_EQ(t.c->pExtAttachment, nullptr);
    EXPECT_EQ(i.a->Status, kAttachmentFree);
    EXPECT_TRUE(peer.Sent<TServerMachineCoupling>(kServerMachineCoupling).empty()) << "a client applying sends nothing";

    // A reference that names no part of the machine, a machine that is none, and an operation that
    // is none of the messages' do nothing.
    EXPECT_EQ(side.Couple(kDoneHookCouple, tractorProxy, TCouplingRef::Make(kRefHook, 0, 5).Packed(), trailerProxy,
                          hitchRef),
              1);
    // The reference is a valid one, but of an attachment, where the hook needs a hitch.
    EXPECT_EQ(side.Couple(kDoneHookCouple, tractorProxy, hookRef, trailerProxy, attachmentRef), 1);
    TGameVehicleExtensionProxy stranger;
    EXPECT_EQ(side.Couple(kDoneShaftConnect, &stranger, attachmentRef, nullptr, 0), 1);
    // 16 lies just past the requests, which run from 10 to 15, and is not one of the completions.
    EXPECT_EQ(side.Couple(16, tractorProxy, connectorRef, nullptr, 0), 1);
    EXPECT_EQ(hook->pHookHitchAttached, nullptr);

    // The lift: down (0) and up (2) as the host's, nothing sent; other modes do nothing.
    EXPECT_EQ(side.MoveHydraulics(tractorProxy, msDown), 0);
    EXPECT_EQ(t.c->Hydraulics.MovingState, msDown);
    EXPECT_EQ(side.MoveHydraulics(tractorProxy, msUp), 0);
    EXPECT_EQ(t.c->Hydraulics.MovingState, msUp);
    // Only the lift's state is checked for an unknown mode; the return value is left open.
    side.MoveHydraulics(tractorProxy, 7);
    EXPECT_EQ(t.c->Hydraulics.MovingState, msUp);
    EXPECT_TRUE(peer.Sent<TServerMessage>(kServerMessage).empty());
    // Without the lift flag the vehicle has no connector to move, so the call returns 1 and the
    // lift keeps its state. The flag is put back afterwards because the host's coupling below uses
    // this lift.
    t.c->flags &= ~uint32_t(kConnectorLift);
    EXPECT_EQ(side.MoveHydraulics(tractorProxy, msDown), 1);
    EXPECT_EQ(t.c->Hydraulics.MovingState, msUp);
    t.c->flags |= kConnectorLift;

    // The host: the client's three-point request starts the coupling.
    peer.SetLocalPlayer(0);
    EXPECT_EQ(side.Couple(kRequestThreePoint, tractorProxy, connectorRef, implementProxy, attachmentRef), 0);
    EXPECT_EQ(t.c->_Status, mcsConnectingWaitBefore);
    // The coupling must have finished before the uncoupling is requested, since the last check
    // only asks that the status has left connected.
    ASSERT_GE(Until(t.c, mcsConnected), 0);
    EXPECT_EQ(side.Couple(kRequestUncouple, tractorProxy, connectorRef, nullptr, 0), 0);
    EXPECT_NE(t.c->_Status, mcsConnected) << "the host's uncoupling lowers and lets go";
}
