// The transitions of the machine action types: animations, joint manipulation with its terrain
// scanner, joint switch and vehicle control, and the slots the animations get at reset.
#include "action_fixture.h"

TEST_F(ActionTest, OnOffWithoutSecondAnimationEndsOnThenOff)
{
    TTestSkeleton skeleton(Node("Skeleton", nullptr, 0, 0, 0), 1);
    TMachineAction* a = Action("Fold", kActionAnimation);
    Indicators(a);
    a->pSkeleton = &skeleton.skeleton;
    TAnimation* first = Animation(1.0f);
    a->Animation.aAnimation[0] = first;
    int32_t slot = 0;
    a->Reset(&slot);
    EXPECT_EQ(a->Animation.slot, 0);
    EXPECT_EQ(skeleton.skeleton.function.count, 1);
    EXPECT_EQ(skeleton.skeleton.function.aAnimation[0], first);

    a->Control(1, 2, nullptr, 0);
    Frame(a, 0.05f);
    EXPECT_EQ(a->State, sTransitionForOn);
    EXPECT_EQ(a->Animation.AnimationState, asPlaying1);
    EXPECT_EQ(first->state, kAnimationPlaying);
    Run(a, 1.0f);
    EXPECT_EQ(a->Animation.AnimationState, asStopped);
    EXPECT_EQ(a->State, sOff);
    EXPECT_EQ(ShownIndicators(a), std::vector<int>({0}));
}

TEST_F(ActionTest, OnOffWithSecondAnimation)
{
    TTestSkeleton skeleton(Node("Skeleton", nullptr, 0, 0, 0), 1);
    TMachineAction* a = Action("Fold", kActionAnimation);
    a->pSkeleton = &skeleton.skeleton;
    a->Animation.configuredSlot = -1;
    a->Animation.aAnimation[0] = Animation(1.0f);
    a->Animation.aAnimation[1] = Animation(0.5f);
    a->Reset(nullptr);
    a->Control(1, 2, nullptr, 0);
    Run(a, 1.2f);
    EXPECT_EQ(a->State, sOn);
    // Off is refused while the action is not on; the second animation plays the way back.
    EXPECT_FALSE(a->isControlAvailable(1));
    a->Control(0, 2, nullptr, 0);
    Frame(a, 0.05f);
    EXPECT_EQ(a->Animation.AnimationState, asPlaying2);
    EXPECT_EQ(skeleton.skeleton.function.aAnimation[0], a->Animation.aAnimation[1]) << "whole animation";
    Run(a, 0.6f);
    EXPECT_EQ(a->State, sOff);
}

TEST_F(ActionTest, LoopableRampsUpAndDown)
{
    TTestSkeleton skeleton(Node("Skeleton", nullptr, 0, 0, 0), 1);
    TMachineAction* a = Action("Rotor", kActionAnimation);
    a->pSkeleton = &skeleton.skeleton;
    a->Animation.type = tLoopable;
    a->Animation.accelerationTime = 2.0f;
    a->Animation.decelerationTime = 1.0f;
    a->Animation.speed = 1.0f;
    TAnimation* loop = Animation(0.5f);
    a->Animation.aAnimation[0] = loop;
    a->Reset(nullptr);
    a->Control(1, 2, nullptr, 0);
    Frame(a, 0.1f);  // the wait ends, the ramp starts
    Run(a, 1.0f, 0.1f);
    EXPECT_EQ(a->State, sTransitionForOn);
    EXPECT_NEAR(loop->speed, 0.55f, 0.06f);
    Run(a, 1.0f, 0.1f);
    EXPECT_EQ(a->State, sOn);
    EXPECT_FLOAT_EQ(loop->speed, 1.0f);
    EXPECT_EQ(a->Animation.AnimationState, asPlayingLoop);
    EXPECT_EQ(loop->state, kAnimationPlaying) << "looping";

    a->Control(0, 2, nullptr, 0);
    Frame(a, 0.1f);
    EXPECT_EQ(a->Animation.AnimationState, asDecelerating);
    EXPECT_FALSE(a->isControlAvailable(1));
    Run(a, 0.8f, 0.1f);
    EXPECT_EQ(a->State, sTransitionForOff);
    Run(a, 0.3f, 0.1f);
    EXPECT_EQ(a->State, sOff);
    EXPECT_EQ(loop->state, kAnimationStopped);
}

TEST_F(ActionTest, SequencesReverseAndSlots)
{
    TTestSkeleton skeleton(Node("Skeleton", nullptr, 0, 0, 0), 1);
    // Three animation actions of one machine: the unconfigured ones take the next free slots, slot
    // 0 empties the skeleton's list first.
    skeleton.skeleton.function.count = 3;
    TMachineAction* seq = Action("Sequence", kActionAnimation);
    TMachineAction* rev = Action("Reverse", kActionAnimation);
    TMachineAction* back = Action("Backwards", kActionAnimation);
    TMachineAction* const list[] = {seq, rev, back};
    for (TMachineAction* a : list)
    {
        a->pSkeleton = &skeleton.skeleton;
        a->Animation.aAnimation[0] = Animation(0.5f);
        a->Animation.aAnimation[1] = Animation(0.5f);
    }
    seq->Animation.type = tSequence;
    rev->Animation.type = tOnOffReverse;
    back->Animation.type = tOnOffBackwards;
    back->Animation.configuredSlot = 5;
    __ResetMachineActions(list, 3);
    EXPECT_EQ(seq->Animation.slot, 0);
    EXPECT_EQ(rev->Animation.slot, 1);
    EXPECT_EQ(back->Animation.slot, 5);
    EXPECT_EQ(skeleton.skeleton.function.count, 3);
    // The backwards type starts its first animation at its end.
    EXPECT_FLOAT_EQ(back->Animation.aAnimation[0]->time, 5.0f);

    // A sequence plays both animations and ends on.
    seq->Control(1, 2, nullptr, 0);
    Frame(seq, 0.05f);
    Run(seq, 0.5f);
    EXPECT_EQ(seq->Animation.AnimationState, asPlaying2);
    Run(seq, 0.6f);
    EXPECT_EQ(seq->State, sOn);

    // The reverse type plays the second animation backwards to go off.
    rev->State = sOn;
    rev->Control(0, 2, nullptr, 0);
    Frame(rev, 0.05f);
    EXPECT_LT(rev->Animation.aAnimation[1]->speed, 0.0f);
    Run(rev, 0.6f);
    EXPECT_EQ(rev->State, sOff);

    // The backwards type plays its first animation from the end to go on.
    back->Control(1, 2, nullptr, 0);
    Frame(back, 0.05f);
    EXPECT_LT(back->Animation.aAnimation[0]->speed, 0.0f);
    Run(back, 0.6f);
    EXPECT_EQ(back->State, sOn);
}

TEST_F(ActionTest, SteppedJointManipulation)
{
    TTestSkeleton skeleton(Node("Skeleton", nullptr, 0, 0, 0), 1);
    TMachineAction* a = Action("Arm", kActionJointManipulation);
    a->pSkeleton = &skeleton.skeleton;
    a->joint = 0;
    TJointManipulation& j = a->JointManipulation;
    j.axis = 0;
    j.minimum = 0.0f;
    j.maximum = 90.0f;
    j.steps = 4;
    j.acceleration = 1000.0f;
    j.deceleration = 1000.0f;
    j.maxSpeed = j.maxReverseSpeed = 45.0f;
    j.initialPosition = 1.9f;  // truncated: step 1
    a->Reset(nullptr);
    EXPECT_EQ(j.currentstep, 1);
    EXPECT_FLOAT_EQ(j.pos, 22.5f);
    EXPECT_EQ(a->State, sMiddle);

    a->Control(1, 2, nullptr, 0);
    Run(a, 1.0f);
    EXPECT_EQ(j.currentstep, 2);
    EXPECT_EQ(j.nextstep, -1);
    EXPECT_FLOAT_EQ(j.pos, 45.0f);
    EXPECT_EQ(a->State, sMiddle);
    // The joint turns about X by 45 degrees.
    const TMatrix m = skeleton.Get(0);
    EXPECT_NEAR(m.m[1][1], std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(m.m[1][2], std::sqrt(0.5f), 1e-4f);

    for (int step = 0; step < 2; ++step)
    {
        a->Control(1, 2, nullptr, 0);
        Run(a, 1.0f);
    }
    EXPECT_EQ(j.currentstep, 4);
    EXPECT_EQ(a->State, sOn);
    EXPECT_FALSE(a->isControlAvailable(1));
    a->Control(0, 2, nullptr, 0);
    Run(a, 4.0f);
    EXPECT_EQ(j.currentstep, 3);
    EXPECT_FLOAT_EQ(j.pos, 67.5f);
}

TEST_F(ActionTest, JointStepNeedsAFreshPressAndQueues)
{
    TMachineAction* a = Action("Arm", kActionJointManipulation);
    TJointManipulation& j = a->JointManipulation;
    j.minimum = 0.0f;
    j.maximum = 4.0f;
    j.steps = 4;
    j.flags = 1;
    j.acceleration = 100.0f;
    j.maxSpeed = 1.0f;
    a->Reset(nullptr);
    // Held without a fresh press: no step.
    a->Control(1, 0, nullptr, 0);
    Run(a, 0.5f);
    EXPECT_EQ(j.nextstep, -1);
    EXPECT_EQ(j.currentstep, 0);
    EXPECT_FLOAT_EQ(j.pos, 0.0f);
    // A press steps; a second press while moving queues the next step.
    a->Control(1, 2, nullptr, 0);
    Frame(a, 0.1f);
    EXPECT_EQ(j.nextstep, 1);
    a->Control(1, 2, nullptr, 0);
    Frame(a, 0.1f);
    EXPECT_EQ(j.nextstep, 2);
    Run(a, 3.0f);
    EXPECT_EQ(j.currentstep, 2);
    EXPECT_FLOAT_EQ(j.pos, 2.0f);
}

TEST_F(ActionTest, ContinuousJointAndSpeedStep)
{
    TMachineAction* a = Action("Boom", kActionJointManipulation);
    TJointManipulation& j = a->JointManipulation;
    j.axis = 4;
    j.minimum = 0.0f;
    j.maximum = 2.0f;
    j.acceleration = 10.0f;
    j.maxSpeed = 1.0f;
    j.maxReverseSpeed = 0.5f;
    j.deceleration = 0.0f;
    j.initialPosition = 0.5f;
    a->Reset(nullptr);
    EXPECT_EQ(a->State, sMiddle);
    // One frame of key: with deceleration 0 it never slows down, only the range stops it.
    a->Control(1, 2, nullptr, 0);
    Frame(a, 0.1f);
    Frame(a, 0.1f);
    EXPECT_EQ(j.moveaction, 0);
    const float moving = j.speed;
    EXPECT_GT(moving, 0.0f);
    Run(a, 3.0f, 0.1f);
    EXPECT_FLOAT_EQ(j.speed, moving);
    EXPECT_FLOAT_EQ(j.pos, 2.0f);
    // A large deceleration stops it at once.
    j.deceleration = 1000.0f;
    Frame(a, 0.1f);
    EXPECT_FLOAT_EQ(j.speed, 0.0f);

    // The speed step's slow zone near the top end, and its floor of dt x 0.1.
    float speed = 1.0f, pos = 0.95f;
    EXPECT_FALSE(__JointSpeedStep(speed, 1, 1.0f, 0.0f, 1.0f, pos, 1.0f, 0.1f, 0.0f, 0.0f, 0.1f));
    EXPECT_NEAR(pos, 0.95f + 0.5f * 0.1f, 1e-5f);
    pos = 1.0f;
    speed = 1.0f;
    __JointSpeedStep(speed, 0, 1.0f, 0.0f, 2.0f, pos, 1.0f, 0.0f, 0.0f, 20.0f, 0.1f);
    EXPECT_TRUE(__JointSpeedStep(speed, 0, 1.0f, 0.0f, 2.0f, pos, 1.0f, 0.0f, 0.0f, 20.0f, 0.1f));
    EXPECT_FLOAT_EQ(speed, 0.0f);
    speed = 0.0f;
    __JointSpeedStep(speed, -1, 1.0f, 0.0f, 2.0f, pos, 0.3f, 0.0f, 10.0f, 0.0f, 0.1f);
    EXPECT_FLOAT_EQ(speed, -0.3f) << "the reverse maximum";
}

TEST_F(ActionTest, TerrainScannerFollowsTheGround)
{
    TMachineAction* a = Action("Header", kActionJointManipulation);
    TJointManipulation& j = a->JointManipulation;
    j.minimum = -1.0f;
    j.maximum = 1.0f;
    j.acceleration = 100.0f;
    j.deceleration = 1000.0f;
    j.maxSpeed = j.maxReverseSpeed = 1.0f;
    a->Reset(nullptr);
    TMachineActionTerrainScanner scanner;
    scanner.halfWidth = 1.0f;
    scanner.halfLength = 2.0f;
    TNode* at = Node("Scanner", nullptr, 10.0f, 0.0f, 20.0f);
    at->AddObject(&scanner);
    a->pTerrainScanner = &scanner;

    // The yard's top is at y = 0: each ray starts 0.3 m above the scanner's points and looks 0.6 m
    // down. The scanner follows the ground: nearer than 0.3 m up, farther down; none, it stays.
    struct TCase
    {
        float height;
        int direction;
    };
    for (const TCase& c : {TCase{-0.1f, 1}, TCase{0.2f, -1}, TCase{0.02f, 0}, TCase{1.0f, 0}})
    {
        Place(at, 10.0f, c.height, 20.0f);
        j.pos = 0.0f;
        j.speed = 0.0f;
        Frame(a, 0.1f);
        Frame(a, 0.1f);
        EXPECT_EQ(j.pos > 0.0f ? 1 : j.pos < 0.0f ? -1 : 0, c.direction) << c.height;
    }
    // Beyond the yard, a block under one corner (x + 1, z - 2) is the ground the scanner finds.
    Place(at, 100.0f, 0.0f, 100.0f);
    TDynamicsBody* block = m->CreateBody(Node("Block", nullptr, 101.0f, -0.35f, 98.0f));
    block->SetDynamic(0);
    TDynamicsGeometry* top = block->__CreateGeometry(block->pNode, kGeometryBox);
    top->SetSize(0.1f, 0.5f, 0.1f, 0);
    top->SetGroupsMask(1);
    block->__Create();
    j.pos = 0.0f;
    j.speed = 0.0f;
    Frame(a, 0.1f);
    Frame(a, 0.1f);
    EXPECT_GT(j.pos, 0.0f) << "the block's top lies 0.15 m below the ray starts";
    a->pTerrainScanner = nullptr;
    scanner.pNode->DeleteObject(&scanner);
}

TEST_F(ActionTest, JointSwitchAndModifier)
{
    TTestSkeleton skeleton(Node("Skeleton", nullptr, 0, 0, 0), 2);
    TMachineAction* s = Action("Beacon", kActionJointSwitch);
    s->pSkeleton = &skeleton.skeleton;
    s->joint = 0;
    s->switchInitialState = 1;
    s->Reset(nullptr);
    EXPECT_EQ(s->State, sOn);
    EXPECT_FLOAT_EQ(skeleton.Get(0).m[0][0], 1.0f);
    s->Control(0, 2, nullptr, 0);
    s->Update(0.01f);
    EXPECT_EQ(s->State, sOff);
    EXPECT_FLOAT_EQ(skeleton.Get(0).m[0][0], 0.0f);
    EXPECT_FALSE(s->isControlAvailable(0));

    // A modifier's position adds to the joint: (modifier + offset) x factor + bias.
    TMachineAction* base = Action("Base", kActionJointManipulation);
    TMachineAction* arm = Action("Arm", kActionJointManipulation);
    base->JointManipulation.pos = 1.0f;
    arm->pSkeleton = &skeleton.skeleton;
    arm->joint = 1;
    arm->JointManipulation.axis = 5;
    arm->JointManipulation.pos = 0.5f;
    arm->JointManipulation.pModifier = base;
    arm->JointManipulation.modifierOffset = 1.0f;
    arm->JointManipulation.modifierFactor = 2.0f;
    arm->JointManipulation.modifierBias = 0.25f;
    arm->JointManipulation.Apply(arm);
    EXPECT_FLOAT_EQ(skeleton.Get(1).m[3][2], 0.5f + 4.0f + 0.25f);
    // A loop of modifiers ends.
    base->JointManipulation.pModifier = arm;
    arm->JointManipulation.Apply(arm);
}

TEST_F(ActionTest, VehicleControlOfTheLiftAndTheShaft)
{
    TTractor t = Tractor();
    TImplement i = ThreePoint(0, -5);
    // The lift: moves and ends on when it stops.
    TMachineAction* lift = Action("Lift", kActionVehicleControl);
    lift->VehicleControl = {kControlLift, t.c, nullptr};
    lift->Control(1, 2, nullptr, 0);
    lift->Update(0.01f);
    EXPECT_EQ(lift->State, sTransitionForOn);
    EXPECT_EQ(t.c->Hydraulics.MovingState, msMovingUp);
    t.c->Hydraulics.MovingState = msUp;
    lift->Update(0.01f);
    EXPECT_EQ(lift->State, sOn);

    // The shaft's power switches at once on a coupled shaft.
    TMachineAction* power = Action("Power", kActionVehicleControl);
    power->VehicleControl = {kControlShaftPower, nullptr, i.a};
    i.a->Status = kAttachmentCoupled;
    i.a->Shaft.Status = kShaftCoupled;
    i.a->Shaft.ispower = 0;
    power->Control(1, 2, nullptr, 0);
    power->Update(0.01f);
    EXPECT_EQ(power->State, sOn);
    EXPECT_EQ(i.a->Shaft.ispower, 1);
    EXPECT_EQ(power->Control(1, 2, nullptr, 0), 1);
    EXPECT_EQ(power->reason, 8);

    // Flag 0x100 turns the attachment's power on when the action comes on, 0x200 off.
    TMachineAction* rotor = Action("Rotor");
    rotor->flags = kActionShaftPowerOn | kActionShaftPowerOff;
    rotor->VehicleControl.pExtensionAttachment = i.a;
    i.a->Shaft.ispower = 0;
    rotor->Control(1, 2, nullptr, 0);
    rotor->Update(0.01f);
    EXPECT_EQ(i.a->Shaft.ispower, 1);
    rotor->Control(0, 2, nullptr, 0);
    rotor->Update(0.01f);
    EXPECT_EQ(i.a->Shaft.ispower, 0);
    i.a->Status = 0;
    i.a->Shaft.Status = kShaftParked;
}
