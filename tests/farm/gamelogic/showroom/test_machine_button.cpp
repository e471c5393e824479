// The machine button's behaviour over its parts: layouts by control mode, holding a part, the key
// names' colours and places, and the debug lines.

#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/showroom/machinebutton.h"
#include "showroom_fixture.h"
#include "window_fixture.h"

using namespace showroomtest;

namespace
{
// Builds a row of parts under one root and two actions for them. `real` is a plain record whose
// mode, state and flags a test sets by hand, and parts.action points to it from SetUp on. `action`
// comes from the recording coupling, so a test that wants to read back the controls that were sent
// must switch parts.action to it first.
class MachineButtonTest : public ShowRoomWindowTest
{
protected:
    void SetUp() override
    {
        ShowRoomWindowTest::SetUp();
        UX::TControl* root = Make("Button", 0, 0, 300, 40, screen);
        for (int i = 0; i < kMachineButtonParts; ++i)
            parts.part[i] = Make("Part", 10.0f + float(i) * 40, 100, 30, 30, root);
        screen->UpdateLayout(1);
        action = coupling.NewAction("lift");
        real.name = TName("lift");
        parts.action = &real;
        parts.sender = this;
    }
    // Lists the shown parts in ascending order, so comparing the whole string also proves that no
    // other part is showing. A part that is hiding counts as gone even while its visible flag is
    // still set.
    std::string Shown() const
    {
        std::string out;
        for (int i = 0; i < kMachineButtonParts; ++i)
            if (parts.part[i]->Flags & UX::kVisible && !(parts.part[i]->Flags & UX::kHiding))
                out += "c" + std::to_string(i);
        return out;
    }
    TMachineButtonParts parts{};
    TMachineAction real;
    TMachineAction* action = nullptr;
};

TEST_F(MachineButtonTest, PartsFollowTheControlMode)
{
    // Mode 2 shows one of two parts: c4 when on and c5 when off, and kActionSwapInputs exchanges
    // them. The same parts are laid out again for each case, so a case also fails if a part of the
    // case before stays visible.
    const struct
    {
        int mode, state;
        uint32_t flags;
        const char* shown;
    } cases[] = {{0, sOff, 0, "c0c1"}, {1, sOff, 0, "c2c3"}, {2, sOn, 0, "c4"},   {2, sOff, 0, "c5"},
                 {2, sOn, kActionSwapInputs, "c5"}, {2, sOff, kActionSwapInputs, "c4"}, {3, sOn, 0, "c6"}};
    for (const auto& c : cases)
    {
        real.controlMode = c.mode;
        real.State = c.state;
        real.flags = c.flags;
        LayoutMachineButton(&parts);
        EXPECT_EQ(Shown(), c.shown) << "mode " << c.mode << " state " << c.state << " flags " << c.flags;
    }
}

TEST_F(MachineButtonTest, AHeldPartSendsItsControlEveryUpdateUntilReleased)
{
    parts.action = action;
    parts.value[0] = 5;
    parts.value[1] = 7;
    EXPECT_EQ(MachineButtonPartIndex(&parts, parts.part[6]), 6);
    // The screen is none of the parts, yet it gives 6 as well, so a result of 6 alone does not
    // prove that part 6 was meant.
    EXPECT_EQ(MachineButtonPartIndex(&parts, screen), 6);
    // Part 3 sends value[1] and part 2 sends value[0]. Three hold steps with part 3 give three
    // records of 7, the step after the release adds none, and one step with part 2 adds the 5.
    MachineButtonPressed(&parts, parts.part[3]);
    for (int frame = 0; frame < 3; ++frame)
        MachineButtonHoldStep(&parts);
    MachineButtonReleased(&parts);
    MachineButtonHoldStep(&parts);
    MachineButtonPressed(&parts, parts.part[2]);
    MachineButtonHoldStep(&parts);
    EXPECT_EQ(TRecordingCoupling::M(action)->controls,
              (std::vector<std::vector<int>>{{7, 0, 0}, {7, 0, 0}, {7, 0, 0}, {5, 0, 0}}));
    // Part 2 was never released, so the count staying at 4 also shows that the new press takes the
    // place of the held part; otherwise this step would add another 5.
    MachineButtonPressed(&parts, parts.part[4]);
    MachineButtonHoldStep(&parts);
    EXPECT_EQ(TRecordingCoupling::M(action)->controls.size(), 4u) << "c4 sends nothing while held";
}

TEST_F(MachineButtonTest, KeyNamesColoursAndPlaces)
{
    // Grey differs from both fixed colours, so a result equal to it can only be the colour passed
    // in.
    const UX::TColor text{0.5f, 0.5f, 0.5f, 1};
    EXPECT_EQ(KeyNameColor(1, text), (UX::TColor{0, 0, 1, 1}));
    EXPECT_EQ(KeyNameColor(0, text), (UX::TColor{1, 0, 0, 1}));
    EXPECT_EQ(KeyNameColor(2, text), text);
    float x = 0, y = 0;
    real.controlMode = 0;
    ASSERT_EQ(KeyNamePosition(&parts, 0, &x, &y), 1);
    EXPECT_FLOAT_EQ(x, parts.part[0]->FrameRect.x + parts.part[0]->FrameRect.width + 35);
    EXPECT_FLOAT_EQ(y, parts.part[0]->FrameRect.y - 3);
    ASSERT_EQ(KeyNamePosition(&parts, 1, &x, &y), 1);
    EXPECT_FLOAT_EQ(x, parts.part[1]->FrameRect.x + parts.part[1]->FrameRect.width + 6);
    // With mode 2 switched off the layout shows part 5, so the first key name moves beside that
    // part. One visible part needs one name: the second key has no place and the call returns 0.
    real.controlMode = 2;
    real.State = sOff;
    LayoutMachineButton(&parts);
    ASSERT_EQ(KeyNamePosition(&parts, 0, &x, &y), 1);
    EXPECT_FLOAT_EQ(x, parts.part[5]->FrameRect.x + parts.part[5]->FrameRect.width + 30);
    EXPECT_EQ(KeyNamePosition(&parts, 1, &x, &y), 0);
}

TEST_F(MachineButtonTest, DebugLinesByActionType)
{
    char first[256], second[256];
    real.State = sOn;
    real.actionType = kActionJointManipulation;
    real.JointManipulation.steps = 4;
    real.JointManipulation.currentstep = 1;
    real.JointManipulation.nextstep = 2;
    // 0.25 is exact in binary, so printing one decimal is a tie, and the expected text has the
    // even digit, 0.2.
    real.JointManipulation.pos = 0.25f;
    real.JointManipulation.minimum = -1;
    real.JointManipulation.maximum = 1;
    real.JointManipulation.speed = 3;
    MachineButtonDebugLines(real, first, 256, second, 256);
    EXPECT_STREQ(first, "'lift' (state sOn)");
    EXPECT_STREQ(second, "JMstep: pos 1..2/4 [0.2 (-1.0..1.0)] speed 3");
    // With the next step equal to the current one the range "1..2" shrinks to the single step "1".
    real.JointManipulation.nextstep = 1;
    MachineButtonDebugLines(real, first, 256, second, 256);
    EXPECT_STREQ(second, "JMstep: pos 1/4 [0.2 (-1.0..1.0)] speed 3");
    // Without steps the line takes its shorter form, and the step numbers still set from before do
    // not appear.
    real.JointManipulation.steps = 0;
    MachineButtonDebugLines(real, first, 256, second, 256);
    EXPECT_STREQ(second, "JM: pos 0.2 (-1.0..1.0) speed 3");
    real.actionType = kActionVehicleControl;
    MachineButtonDebugLines(real, first, 256, second, 256);
    EXPECT_STREQ(second, "vehicle control");
    real.actionType = kActionAnimation;
    real.Animation.type = tLoopable;
    real.Animation.AnimationState = asPlayingLoop;
    MachineButtonDebugLines(real, first, 256, second, 256);
    EXPECT_STREQ(second, "animation: tLoopable asPlayingLoop");
}
}  // namespace
