// Machine actions: availability and its reasons, requests and the wait, keys, the partner, shaft
// and storage rules, coupling signals, multiplayer requests and the save chunk.
#include <functional>

#include "action_fixture.h"
#include "core/stream/stream.h"

// Each row starts from the same owner state, changes what its rule looks at and names the reason
// expected; reason 0 goes with an available control. The same request is then sent through
// Control, which must agree with the check.
TEST_F(ActionTest, AvailabilityReasons)
{
    // Shared by the rows through reference captures and not reset between them, so a row has to
    // set whatever it reads from these two.
    TVehicleConnector connector;
    TExtensionAttachment attachment;
    struct TCase
    {
        const char* what;
        std::function<void(TMachineAction*, TMachineAction*)> setup;  // action, a partner
        int control;
        bool available;
        int reason;
    };
    const TCase cases[] = {
        {"plain", [](TMachineAction*, TMachineAction*) {}, 1, true, 0},
        {"driver", [&](TMachineAction* a, TMachineAction*) { a->flags = 0x2; owner.info.value[3] = 0; }, 1, false, 1},
        {"on foot", [&](TMachineAction* a, TMachineAction*) { a->flags = 0x4; owner.info.value[4] = 0; }, 1, false, 2},
        {"nobody walks", [&](TMachineAction* a, TMachineAction*) { a->flags = 0x4; OnFoot(nullptr); }, 1, false, 12},
        {"3.1 m away",
         [&](TMachineAction* a, TMachineAction*) {
             // Flag 0x4 asks for somebody on foot near the action. The limit lies at 3 m: this row
             // at 3.1 m is refused, the next at exactly 3 m is allowed, and nobody on foot gives
             // the same reason 12 as being too far away.
             a->flags = 0x4;
             const TVector camera(3.1f, 0, 0, 1);
             OnFoot(&camera);
         },
         1, false, 12},
        {"3 m away",
         [&](TMachineAction* a, TMachineAction*) {
             a->flags = 0x4;
             const TVector camera(0, 3.0f, 0, 1);
             OnFoot(&camera);
         },
         1, true, 0},
        {"coupled needed", [&](TMachineAction* a, TMachineAction*) { a->flags = 0x8; owner.info.value[2] = 0; }, 1, false, 3},
        {"uncoupled needed", [&](TMachineAction* a, TMachineAction*) { a->flags = 0x10; owner.info.value[2] = 1; }, 0, false, 4},
        {"shaft needed", [&](TMachineAction* a, TMachineAction*) { a->flags = 0x20; owner.info.value[5] = 0; }, 1, false, 5},
        {"partner not on",
         [](TMachineAction* a, TMachineAction* p) {
             // A partner in this list must be fully on: sMiddle is already refused, with reason
             // 11. The list for off works the other way and gives reason 10.
             a->aMachineActionOn.Add(p);
             p->State = sMiddle;
         },
         1, false, 11},
        {"partner not off",
         [](TMachineAction* a, TMachineAction* p) {
             a->aMachineActionOff.Add(p);
             p->State = sOn;
         },
         1, false, 10},
        {"shaft power without attachment", [](TMachineAction* a, TMachineAction*) { a->flags = 0x100; }, 1, false, 14},
        {"shaft power uncoupled",
         [&](TMachineAction* a, TMachineAction*) {
             // Flag 0x100 looks at the attachment named in VehicleControl rather than at the
             // owner's info. No attachment at all gives 14, one that is not coupled gives 5.
             a->flags = 0x100;
             a->VehicleControl.pExtensionAttachment = &attachment;
             attachment.Status = 0;
         },
         1, false, 5},
        {"invalid type", [](TMachineAction* a, TMachineAction*) { a->actionType = 9; }, 1, false, 13},
        {"sub-action refuses",
         [&](TMachineAction* a, TMachineAction* p) {
             // The refusal comes from the sub-action, whose reason 3 is passed up as the reason of
             // the action that holds it.
             a->aMachineAction.Add(p);
             p->flags = 0x8;
             owner.info.value[2] = 0;
         },
         1, false, 3},
        {"lift always", [](TMachineAction* a, TMachineAction*) { a->actionType = kActionVehicleControl; }, 1, true, 0},
        {"shaft coupling uncoupled",
         [&](TMachineAction* a, TMachineAction*) {
             a->actionType = kActionVehicleControl;
             // The shaft coupling can be checked through a connector or through an attachment.
             // This row uses the connector, which is refused while it is disconnected.
             a->VehicleControl = {kControlShaftCoupling, &connector, nullptr};
             connector._Status = mcsDisconnected;
         },
         1, false, 3},
        {"shaft coupling without power take-off",
         [&](TMachineAction* a, TMachineAction*) {
             a->actionType = kActionVehicleControl;
             a->VehicleControl = {kControlShaftCoupling, nullptr, &attachment};
             attachment.Status = kAttachmentCoupled;
             // A coupled attachment without a connector passes. A connector that is there but has
             // no power take-off is refused with 14, as the end of this test shows.
             attachment.pVehConnector = nullptr;
         },
         1, true, 0},
        {"shaft parked, off refused",
         [&](TMachineAction* a, TMachineAction*) {
             a->actionType = kActionVehicleControl;
             a->VehicleControl = {kControlShaftCoupling, nullptr, &attachment};
             attachment.Status = kAttachmentCoupled;
             // A parked shaft is already uncoupled, so the request for off (control 0) is refused
             // while the implement itself is coupled.
             attachment.Shaft.Status = kShaftParked;
         },
         0, false, 3},
        {"power on a parked shaft",
         [&](TMachineAction* a, TMachineAction*) {
             a->actionType = kActionVehicleControl;
             a->VehicleControl = {kControlShaftPower, nullptr, &attachment};
             attachment.Status = kAttachmentCoupled;
             // Power needs a coupled shaft, so a parked one is refused before ispower matters. The
             // two rows after this have the shaft coupled and refuse a request for the state the
             // power is already in: 7 for off, 8 for on.
             attachment.Shaft.Status = kShaftParked;
         },
         1, false, 5},
        {"power off without power",
         [&](TMachineAction* a, TMachineAction*) {
             a->actionType = kActionVehicleControl;
             a->VehicleControl = {kControlShaftPower, nullptr, &attachment};
             attachment.Status = kAttachmentCoupled;
             attachment.Shaft.Status = kShaftCoupled;
             attachment.Shaft.ispower = 0;
         },
         0, false, 7},
        {"power on with power",
         [&](TMachineAction* a, TMachineAction*) {
             a->actionType = kActionVehicleControl;
             a->VehicleControl = {kControlShaftPower, nullptr, &attachment};
             attachment.Status = kAttachmentCoupled;
             attachment.Shaft.Status = kShaftCoupled;
             attachment.Shaft.ispower = 1;
         },
         1, false, 8},
    };
    for (const TCase& c : cases)
    {
        // The baseline is an owner that is not coupled (value[2] is 0), with driver, on-foot and
        // shaft values (3, 4 and 5) at 1. The rows set one of these against their flag.
        owner.info = TMachineInfo{{0, 1, 0, 1, 1, 1}};
        OnFoot(nullptr);
        TMachineAction* a = Action("Fold");
        TMachineAction* partner = Action("Partner");
        c.setup(a, partner);
        // Created before the check, so that the message of the invalid type is caught.
        TLogCapture log;
        EXPECT_EQ(a->isControlAvailable(c.control), c.available) << c.what;
        EXPECT_EQ(a->reason, c.reason) << c.what;
        // A refused control leaves the action as it was.
        const int before = a->State;
        // Control returns 0 when it takes the request and 1 when it refuses it.
        EXPECT_EQ(a->Control(c.control, 2, nullptr, 0), c.available ? 0 : 1) << c.what;
        if (!c.available)
        {
            EXPECT_EQ(a->State, before) << c.what;
        }
        if (c.reason == 13)
        {
            EXPECT_TRUE(log.Contains("TMachineAction::isControlAvailable(): error: invalid ActionType"));
        }
    }
    // The shaft coupling's check reports 0 for a connector without a power take-off.
    TMachineAction* a = Action("Shaft", kActionVehicleControl);
    // Connector and attachment must point at each other for this path, and flags 0 leaves the
    // connector without a power take-off.
    connector._Status = mcsConnected;
    connector.flags = 0;
    connector.pExtAttachment = &attachment;
    attachment.pVehConnector = &connector;
    a->VehicleControl = {kControlShaftCoupling, &connector, nullptr};
    EXPECT_FALSE(a->isControlAvailable(1));
    EXPECT_EQ(a->reason, 14);
    // The links between the two stack objects are cut again before either is destroyed.
    attachment.pVehConnector = nullptr;
    connector.pExtAttachment = nullptr;
}

TEST_F(ActionTest, WaitThenTransitionAndIndicators)
{
    TMachineAction* a = Action("Unfold");
    Indicators(a);
    a->waitBeforeOn = 0.5f;
    TutorialWaitingFor("Unfold", 1);
    ASSERT_EQ(a->Control(1, 2, nullptr, 0), 0);
    EXPECT_EQ(a->State, sWaitingForOn);
    EXPECT_EQ(ShownIndicators(a), std::vector<int>({3}));
    EXPECT_EQ(gTutorialManager->current, nullptr) << "the tutorial was told: its last stage is done";
    // Quarters are exact in binary, so the two steps add up to exactly 0.5. The wait ends when the
    // time is greater than the limit, not when it equals it, and the extra 0.01 s completes it.
    a->Update(0.25f);
    a->Update(0.25f);  // exactly 0.5 s: still waiting
    EXPECT_EQ(a->State, sWaitingForOn);
    a->Update(0.01f);
    // Type none finishes the transition at once.
    EXPECT_EQ(a->State, sOn);
    EXPECT_EQ(ShownIndicators(a), std::vector<int>({1}));
    // A hidden action does not run.
    a->Control(0, 2, nullptr, 0);
    // The request is made while the node is still visible and is accepted. Hidden, the action no
    // longer advances, so even a full second leaves it waiting.
    a->pNode->SetVisible(0, 0);
    a->Update(1.0f);
    EXPECT_EQ(a->State, sWaitingForOff);
}

TEST_F(ActionTest, ToggleKey)
{
    TMachineAction* a = Action("Rotor");
    TTestKey* key = Key();
    a->aInputAction[0] = LastInput();
    // A full second each way leaves room to press again in the middle of a wait.
    a->waitBeforeOn = a->waitBeforeOff = 1.0f;
    key->Hold(true);
    a->OnInput();
    EXPECT_EQ(a->State, sWaitingForOn);
    a->Update(0.4f);
    // A second press while waiting does nothing: the wait goes on.
    key->Hold(false);
    key->Hold(true);
    a->OnInput();
    EXPECT_EQ(a->State, sWaitingForOn);
    // The time kept its 0.4 s, so the second press neither restarted nor reversed the wait. The
    // next 0.7 s bring it to 1.1 s, past the limit of 1.0 s.
    EXPECT_FLOAT_EQ(a->time, 0.4f);
    a->Update(0.7f);
    EXPECT_EQ(a->State, sOn);
    key->Hold(false);
    key->Hold(true);
    a->OnInput();
    EXPECT_EQ(a->State, sWaitingForOff);
    // Input enable 0 disables the key; a running tutorial takes all keys.
    a->State = sOff;
    a->inputEnable[0] = 0;
    key->Hold(false);
    key->Hold(true);
    a->OnInput();
    EXPECT_EQ(a->State, sOff);
    // The slot is no longer 0, so the rule for disabled keys cannot be what holds the action at
    // off; the tutorial object, which lives to the end of the test, does.
    a->inputEnable[0] = 2;
    TRunningTutorial tutorial;
    a->OnInput();
    EXPECT_EQ(a->State, sOff);
}

TEST_F(ActionTest, TwoControlHoldRestartsTheWait)
{
    TMachineAction* a = Action("Boom");
    // In this mode the action has a key for each direction: slot 0 switches off and slot 1
    // switches on, unlike the single toggle key.
    a->controlMode = 1;
    TTestKey* off = Key();
    a->aInputAction[0] = LastInput();
    TTestKey* on = Key();
    a->aInputAction[1] = LastInput();
    a->waitBeforeOn = 0.3f;
    on->Hold(true);
    // Five frames of 0.2 s make 1.0 s, far beyond the wait of 0.3 s. The action still waits,
    // because a key that is held starts the wait again in every frame.
    for (int frame = 0; frame < 5; ++frame)
    {
        a->OnInput();
        // waitkey is 2 in the frame that makes the request and drops to 0 when the held key is
        // seen again.
        EXPECT_EQ(a->waitkey, frame == 0 ? 2 : 0);
        a->Update(0.2f);
        on->Hold(true);
        EXPECT_EQ(a->State, sWaitingForOn) << frame;
    }
    on->Hold(false);
    // With the key released nothing restarts the wait, and two steps of 0.2 s are enough to pass
    // 0.3 s.
    a->Update(0.2f);
    a->Update(0.2f);
    EXPECT_EQ(a->State, sOn);
    // Flag 0x80 swaps the keys: the first now switches on.
    a->flags |= kActionSwapInputs;
    a->State = sOff;
    // This key is in slot 0 and switched off before the swap; it now has to start the way to on.
    off->Hold(true);
    a->OnInput();
    EXPECT_EQ(a->State, sWaitingForOn);
}

TEST_F(ActionTest, PartnerShaftAndSignals)
{
    // A required-on partner going off switches the action off by itself.
    TMachineAction* a = Action("Lower");
    TMachineAction* partner = Action("Unfold");
    a->aMachineActionOn.Add(partner);
    partner->State = sOn;
    a->State = sOn;
    // A step of zero length runs the rules without using up any wait, so the waiting state a rule
    // causes can still be seen afterwards.
    a->Update(0.0f);
    EXPECT_EQ(a->State, sOn);
    partner->State = sOff;
    a->Update(0.0f);
    EXPECT_EQ(a->State, sWaitingForOff);
    EXPECT_EQ(a->waitkey, 2);

    // The shaft rule switches off without asking.
    TMachineAction* rotor = Action("Rotor");
    // The owner is uncoupled below, so an ordinary request would be refused for the second flag.
    // The rule still switches off, which shows that it does not go through the availability check.
    rotor->flags = kActionNeedsShaft | kActionNeedsCoupled;
    rotor->State = sOn;
    owner.info.value[2] = 0;
    owner.info.value[5] = 0;
    rotor->Update(0.0f);
    EXPECT_EQ(rotor->State, sWaitingForOff);

    // The off signal switches off even when control 0 is not available; the on signal asks.
    TMachineAction* s = Action("Support");
    s->flags = kActionNeedsCoupled;
    s->offSignal = scOnDisconnect;
    s->onSignal = scOnConnect;
    s->State = sOn;
    // The owner is still uncoupled from the rotor's part above, and this part relies on it: off
    // goes through, on is refused until value[2] is set to 1.
    s->OnCouplingSignal(scOnDisconnect);
    EXPECT_EQ(s->State, sWaitingForOff);
    s->State = sOff;
    s->OnCouplingSignal(scOnConnect);
    EXPECT_EQ(s->State, sOff);
    owner.info.value[2] = 1;
    s->OnCouplingSignal(scOnConnect);
    EXPECT_EQ(s->State, sWaitingForOn);
}

TEST_F(ActionTest, StorageRules)
{
    // Per rule: the request from sOff, sMiddle and sOn ('n' on, 'f' off, '.' none) with the storage
    // empty, full and in between.
    const char* const table[16][3] = {
        {"nn.", "...", "..."}, {".ff", "...", "..."}, {"...", "nn.", "..."}, {"...", ".ff", "..."},
        {"...", "nn.", "nn."}, {"...", ".ff", ".ff"}, {"nn.", "...", "nn."}, {".ff", "...", ".ff"},
        {"nn.", "..f", "..f"}, {".ff", "n..", "n.."}, {"..f", "nn.", "..f"}, {"n..", ".ff", "n.."},
        {"..f", "nn.", "nn."}, {"n..", ".ff", ".ff"}, {"nn.", "..f", "nn."}, {".ff", "n..", ".ff"},
    };
    // The order must match the table's columns: empty, full, in between. The states below follow
    // the order of the three characters in each string.
    const float fills[3] = {0.0f, 100.0f, 40.0f};
    const int states[3] = {sOff, sMiddle, sOn};
    TMachineAction* a = Action("Unload");
    a->pStorage = Storage(0.0f, 100.0f);
    // Long waits keep a requested change in its waiting state, which is what the loop compares.
    a->waitBeforeOn = a->waitBeforeOff = 10.0f;
    for (int rule = 0; rule < 16; ++rule)
        for (int fill = 0; fill < 3; ++fill)
            for (int s = 0; s < 3; ++s)
            {
                a->storageRule = rule;
                a->pStorage->amount = fills[fill];
                a->State = states[s];
                a->Update(0.0f);
                // Rule 8 as an example, with \"nn.\", \"..f\", \"..f\": an empty storage asks for
                // on from sOff and sMiddle, a full or partly filled one asks for off from sOn.
                // Where the table has a dot the state must stay as it was.
                const char want = table[rule][fill][s];
                const int expected = want == 'n' ? sWaitingForOn : want == 'f' ? sWaitingForOff : states[s];
                EXPECT_EQ(a->State, expected) << "rule " << rule << " fill " << fill << " state " << states[s];
            }
    // An action on its way to the state a rule asks for is not asked again: its wait runs out.
    a->storageRule = 1;
    a->pStorage->amount = 0.0f;
    a->waitBeforeOff = 0.5f;
    a->State = sOn;
    // Rule 1 wants off while the storage is empty, and that holds in every step. The wait of 0.5 s
    // takes about 26 steps of 0.02 s; were the request repeated each time, the wait would start
    // over and the 60 steps would run out.
    for (int k = 0; k < 60 && a->State != sOff; ++k)
        a->Update(0.02f);
    EXPECT_EQ(a->State, sOff);
    // Storage flag bit 0 empties the storage when the action comes on.
    a->storageRule = 99;
    a->storageFlags = 1;
    a->pStorage->amount = 60.0f;
    a->EnterOn();
    EXPECT_EQ(a->pStorage->amount, 0.0f);
    // So does the action's reset.
    a->pStorage->amount = 60.0f;
    // The storage flag is still set from the step above, and the amount is filled again so that
    // the reset has something to empty.
    a->Reset(nullptr);
    EXPECT_EQ(a->pStorage->amount, 0.0f);
}

TEST_F(ActionTest, ClientSendsTheRequest)
{
    TMachineAction* a = Action("Fold");
    a->actionId = 3;
    // The proxy's sync index 7 and the action id 3 are what the message must carry, so that the
    // receiver can find the vehicle and the action on it.
    TGameVehicleProxy* proxy = Proxy(Vehicle(0, 0), 7);
    // Local player 2 makes this side a client; player 0 is the host, as used further down.
    TSessionPeer& peer = Session(2);
    EXPECT_EQ(a->Control(1, 0, proxy, 0), 0);
    // A return of 0 means here that the request was sent. The client's own action does not move
    // yet.
    EXPECT_EQ(a->State, sOff);
    std::vector<TServerMachineAction> sent = peer.Sent<TServerMachineAction>(kServerMachineAction);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::make_tuple(sent[0].syncIndex, sent[0].action, sent[0].value1, sent[0].value2),
              std::make_tuple(7, 3, 1, 0));
    // Without a sender the client switches its own action.
    a->Control(1, 2, nullptr, 0);
    EXPECT_EQ(a->State, sWaitingForOn);
    // The host takes a client's request as its own.
    peer.SetLocalPlayer(0);
    // Drops the client's message, so that the empty list at the end speaks for the host's request
    // alone.
    peer.Clear();
    a->State = sOff;
    a->Control(1, 0, proxy, 1);
    EXPECT_EQ(a->State, sWaitingForOn);
    EXPECT_TRUE(peer.Sent<TServerMachineAction>(kServerMachineAction).empty());
}

TEST_F(ActionTest, SaveChunkRoundTripAndOlderForm)
{
    TTestSkeleton skeleton(Node("Skeleton", nullptr, 0, 0, 0), 2);
    TMachineAction* a = Action("Arm", kActionJointManipulation);
    Indicators(a);
    a->pSkeleton = &skeleton.skeleton;
    a->joint = 1;
    a->JointManipulation.axis = 3;
    a->JointManipulation.steps = 4;
    a->JointManipulation.maximum = 2.0f;
    a->Animation.aAnimation[0] = Animation(1.0f);
    // From here on the fields are given values of an action caught halfway through a movement, all
    // different from a fresh action's rest, so that the chunk has a running state to carry.
    a->State = sMiddle;
    a->time = 0.25f;
    a->JointManipulation.currentstep = 2;
    a->JointManipulation.nextstep = 3;
    a->JointManipulation.speed = 0.5f;
    a->JointManipulation.pos = 1.2f;
    a->JointManipulation.time = 4.0f;
    a->JointManipulation.moveaction = -1;
    a->Animation.aAnimation[0]->Play(0, 0);
    a->Animation.aAnimation[0]->SetTime(3.0f);

    TMemoryStream stream;
    // The second argument is the chunk version, which selects the layout of the animation fields;
    // the last is 1 for saving and 0 for loading.
    TGameSaveContext save(&stream, 11, 1);
    ASSERT_EQ(a->OnSaveGame(&save), 0);
    // State, time, the animation (12 + one animation of 12), six joint fields.
    EXPECT_EQ(stream.GetSize(), 8 + 24 + 24);

    TMachineAction* b = Action("Arm", kActionJointManipulation);
    Indicators(b);
    b->pSkeleton = &skeleton.skeleton;
    b->joint = 1;
    // Axis, steps and maximum are settings and not part of the chunk, so the loading action needs
    // them beforehand. The position is cleared again, so that the 1.2 found after loading must
    // come from the stream.
    b->JointManipulation = a->JointManipulation;
    b->JointManipulation.pos = 0.0f;
    b->Animation.aAnimation[0] = Animation(1.0f);
    stream.Seek(0, kSeekStart);
    TGameSaveContext load(&stream, 11, 0);
    ASSERT_EQ(b->OnLoadGame(&load), 0);
    EXPECT_EQ(b->State, sMiddle);
    EXPECT_FLOAT_EQ(b->time, 0.25f);
    EXPECT_EQ(b->JointManipulation.currentstep, 2);
    EXPECT_EQ(b->JointManipulation.nextstep, 3);
    EXPECT_FLOAT_EQ(b->JointManipulation.pos, 1.2f);
    EXPECT_EQ(b->JointManipulation.moveaction, -1);
    EXPECT_EQ(b->Animation.aAnimation[0]->state, kAnimationPlaying);
    EXPECT_FLOAT_EQ(b->Animation.aAnimation[0]->time, 3.0f);
    // The pose is put back: the joint stands at the loaded position.
    EXPECT_NEAR(skeleton.Get(1).m[3][0], 1.2f, 1e-5f);
    EXPECT_TRUE(ShownIndicators(b).empty());

    // Chunks below version 11 hold the older animation fields.
    TMemoryStream old;
    TGameSaveContext oldSave(&old, 10, 1);
    // Eleven fields of 4 bytes: state, time, three older animation fields and the six joint
    // fields. The sixth value, 1, is therefore the currentstep expected below.
    const int32_t fields[] = {sWaitingForOff, 0, asPlaying2, 1, 0, 1, -1, 0, 0, 0, 0};
    old.Write(fields, sizeof(fields));
    // The time is a float in an otherwise integer layout, so its bits are written over the second
    // slot after the array is in the stream.
    reinterpret_cast<float*>(old.GetPointer())[1] = 0.5f;
    old.Seek(0, kSeekStart);
    TGameSaveContext oldLoad(&old, 10, 0);
    ASSERT_EQ(b->OnLoadGame(&oldLoad), 0);
    EXPECT_EQ(b->State, sWaitingForOff);
    EXPECT_EQ(b->Animation.AnimationState, asPlaying2);
    EXPECT_EQ(ShownIndicators(b), std::vector<int>({2}));
    EXPECT_EQ(b->JointManipulation.currentstep, 1);

    // A short chunk changes nothing and says which field failed.
    TMemoryStream shortStream;
    // Room for state and time only, so the read fails at the first animation field. The sOn at the
    // front was readable but must not reach the action: values are taken over after the whole
    // chunk has been read.
    const int32_t two[] = {sOn, 0};
    shortStream.Write(two, sizeof(two));
    shortStream.Seek(0, kSeekStart);
    TGameSaveContext shortLoad(&shortStream, 11, 0);
    TLogCapture log;
    EXPECT_EQ(b->OnLoadGame(&shortLoad), 1);
    EXPECT_EQ(b->State, sWaitingForOff);
    EXPECT_EQ(shortLoad.GetError(), 8);
    EXPECT_TRUE(log.Contains("TMachineActionAnimation::OnLoadGame(): error: load context read error (AnimationState)"));
}
