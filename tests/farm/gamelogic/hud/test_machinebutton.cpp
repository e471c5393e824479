// The machine-action buttons: kinds and faces, refresh with refusals and storages, clicks, holding,
// selling and the tutorial's designated button, the key names beside the buttons and the debug lines.

#include "core/system/format.h"
#include "engine/render/texture.h"
#include "engine/system/command.h"
#include "farm/gamelogic/economy/tradeitem.h"
#include "farm/gamelogic/gamestatus.h"
#include "hud_fixture.h"

using namespace hudtest;

namespace
{
// Puts one machine-action button of the actions window through its uses: a test hands it an
// action, a storage or a sell entry, then checks which inner buttons are shown and enabled, which
// texts it carries, and what happened to the action, the slot or the farm's money. SetUp prepares
// the tractor and the visible button that the tests share. The button works out its look when
// something is set on it, so a test that changes an action or storage afterwards calls a refresh,
// an update or a redraw before it looks again. Faces, ErrorText and Drawn turn the result into
// plain values to compare.
class MachineButtonTest : public HudTest
{
protected:
    void SetUp() override
    {
        HudTest::SetUp();
        tractor = Vehicle(0, 0, "Tractor");
        Drive(tractor);
        form->Show(2);
        window->Group(0)->Show(2);
        button = Button(0, 0);
        button->Show(2);
        // The name must match the font that Drawn gives the controls.
        ux.canvas.AddFont("Arial");
    }
    // Goes through the inner buttons by rising index, so expected lists must be ascending too; {5}
    // means that button 5 is shown and no other.
    std::vector<int> Faces()
    {
        std::vector<int> shown;
        for (int i = 0; i < kMachineButtonInner; ++i)
            if (Shown(button->aButton[i]))
                shown.push_back(i);
        return shown;
    }
    std::u16string ErrorText()
    {
        // A null text becomes an empty string, because building a std::u16string from a null
        // pointer is undefined; a missing error text then fails the comparison instead of crashing
        // the test.
        const char16_t* text = button->btnErrorText->text.GetText();
        return text ? text : u"";
    }
    // The texts the button drew, in order (the button and its first inner button drawing in a font
    // of the canvas, grey).
    std::vector<uxtest::TCall> Drawn()
    {
        for (UX::TControl* c : {static_cast<UX::TControl*>(button), static_cast<UX::TControl*>(button->aButton[0])})
        {
            c->Current.Font = TName("Arial");
            c->Current.FontSize = 16;
            c->Current.TextColor = UX::TColor{0.5f, 0.5f, 0.5f, 1};
        }
        // Drops the calls of an earlier draw, so the number of texts returned counts this one
        // render alone.
        ux.canvas.Clear();
        button->RenderContent();
        std::vector<uxtest::TCall> texts;
        for (const uxtest::TCall& c : ux.canvas.calls)
            if (c.kind == "text")
                texts.push_back(c);
        return texts;
    }
    TGameVehicle* tractor = nullptr;
    UX::TMachineButton* button = nullptr;
};

// Mode 1 gives kind 0 with the pair 0 and 1, mode 2 gives kind 1 with the pair 2 and 3, and mode 0
// gives kind 2, a toggle that shows either 4 or 5. Swapped inputs leave a pair's faces alone but
// invert the toggle's: off shows 5 normally and 4 when swapped.
TEST_F(MachineButtonTest, KindsFacesAndControlsByTheActionsValues)
{
    struct
    {
        int mode;
        uint32_t flags;
        int state;
        int kind;
        std::vector<int> faces;
        int controlA;
    } cases[] = {
        {1, 0, sOff, 0, {0, 1}, 0},
        {2, 0, sOff, 1, {2, 3}, 0},
        {1, kActionSwapInputs, sOff, 0, {0, 1}, 1},
        {0, 0, sOff, 2, {5}, 0},
        {0, 0, sOn, 2, {4}, 0},
        {0, kActionSwapInputs, sOn, 2, {5}, 1},  // bit 7 set: state 3 shows 5
        {0, kActionSwapInputs, sOff, 2, {4}, 1},
    };
    for (const auto& c : cases)
    {
        TMachineAction* action = Action(tractor, "Lift", c.mode);
        // Added with OR, so flags that the helper may have set on the action stay in place.
        action->flags |= c.flags;
        // Set before SetAction, since a toggle's face is picked from the state the action has at
        // that moment.
        action->State = c.state;
        button->SetAction(&tractor->info, action);
        EXPECT_EQ(button->kind, c.kind) << c.mode;
        EXPECT_EQ(Faces(), c.faces) << c.mode << " " << c.flags << " " << c.state;
        EXPECT_EQ(button->controlA, c.controlA);
        // The two controls are always 0 and 1 in some order: with swapped inputs controlA is 1, so
        // controlB must be 0.
        EXPECT_EQ(button->controlB, 1 - c.controlA);
        // The caption's key is the action's name with "loca" in front, so "Lift" looks up
        // "locaLift".
        EXPECT_EQ(button->text.key, TName("locaLift"));
        EXPECT_EQ(button->pStorage, nullptr);
    }
}

// An action waiting for another one to be on is refused with code 11; a machine action that needs
// the implement coupled with code 3.
TEST_F(MachineButtonTest, RefusalsDisableAndTheirCodeIsShown)
{
    TMachineAction* fold = Action(tractor, "Fold", 1);
    TMachineAction* lift = Action(tractor, "Lift", 1);
    // Fold now depends on lift, which is not on yet; the refusal below comes from lift's state and
    // not from anything in fold itself.
    fold->aMachineActionOn.Add(lift);
    button->SetAction(&tractor->info, fold);
    EXPECT_FALSE(Enabled(button->aButton[0]));
    EXPECT_FALSE(Enabled(button->aButton[1]));
    EXPECT_TRUE(Shown(button->btnError));
    EXPECT_EQ(ErrorText(), std::u16string(__GetNameText(TName("locaMachineActionError11"))));

    lift->State = sOn;
    // Turning lift on does not touch the button, which shows fold; Refresh makes it ask again and
    // clear both the error mark and its text.
    button->Refresh();
    EXPECT_TRUE(Enabled(button->aButton[0]));
    EXPECT_TRUE(Enabled(button->aButton[1]));
    EXPECT_FALSE(Shown(button->btnError));
    EXPECT_FALSE(Shown(button->btnErrorText));

    // Placed beside the tractor without being coupled to anything, which is what makes the tip
    // action refuse.
    TGameVehicleExtension* plough = Implement(5, 0);
    TMachineAction* tip = Action(plough, "Tip", 1);
    tip->flags |= kActionNeedsCoupled;
    button->SetAction(&plough->info, tip);
    EXPECT_EQ(ErrorText(), std::u16string(__GetNameText(TName("locaMachineActionError3"))));

    // While keys are recorded every inner button is usable.
    window->recording = 1;
    // Nothing about the plough has changed, so the reason for code 3 still holds; the recording
    // flag alone overrides it once the button is refreshed.
    button->Refresh();
    for (int i = 0; i < kMachineButtonInner; ++i)
        EXPECT_TRUE(Enabled(button->aButton[i])) << i;
    EXPECT_FALSE(Shown(button->btnError));
}

// A storage gives kind 3 with the single face 6, whose icon and caption follow the contents. The
// icon is named after the class stored, as in "ui.tradeitem.circle.grain.FD13", with "empty" in
// the class's place when there is none.
TEST_F(MachineButtonTest, StorageButtonsShowIconAndFill)
{
    TTradeItemClass grain;
    grain.Name = TName("grain");
    auto texture = [](const char* name) {
        // Reuses a texture already registered under the name. The checks below compare pointers,
        // so the test must hold the same object that the button finds by name.
        TTexture* t = gTextureManager->FindTexture(TName(name));
        return t ? t : gTextureManager->CreateTexture(TName(name));
    };
    TTexture* empty = texture("ui.tradeitem.circle.empty.FD13");
    TTexture* full = texture("ui.tradeitem.circle.grain.FD13");

    TTradeStorage* tank = Storage(kStorageAmountBased);
    tank->capacity = 12000;
    button->SetStorage(tank);
    EXPECT_EQ(button->kind, 3);
    EXPECT_EQ(Faces(), std::vector<int>{6});
    EXPECT_EQ(button->aButton[6]->aTransitionImage[0].pTexture, empty) << "an empty amount storage";
    EXPECT_EQ(button->aButton[6]->aTransitionImage[5].pTexture, empty);
    // With no class adopted the caption is the bare capacity without digit grouping; once there is
    // an amount, both numbers are grouped.
    EXPECT_EQ(std::u16string(button->text.GetText()), u"12000");

    tank->pAdoptedClass = &grain;
    // The fraction shows that the caption rounds to the nearest whole number: 4321.6 becomes
    // 4,322, and 1234.4 further down becomes 1,234.
    tank->amount = 4321.6f;
    button->Refresh();
    EXPECT_EQ(button->aButton[6]->aTransitionImage[0].pTexture, full);
    EXPECT_EQ(std::u16string(button->text.GetText()), u"4,322/12,000");

    // A wholesale storage's entry: its class's icon, its amount and maximum.
    TTradeStorage* wholesale = Storage(kStorageWholesale);
    wholesale->StorageWholeSale.mClassAmount.Insert({&grain, TWholesaleItemDesc{1234.4f, 20000.0f, 0.0f, 0.0f}});
    // Chosen before SetStorage, so that the first look at the storage already reads its only
    // entry.
    button->entryIndex = 0;
    button->SetStorage(wholesale);
    EXPECT_EQ(button->aButton[6]->aTransitionImage[0].pTexture, full);
    EXPECT_EQ(std::u16string(button->text.GetText()), u"1,234/20,000");
    button->entryIndex = 1;
    button->Refresh();
    EXPECT_EQ(button->aButton[6]->aTransitionImage[0].pTexture, empty) << "an entry beyond the storage's entries";
    EXPECT_FALSE(button->text.HasText());

    TTradeStorage* pallet = Storage(kStorageItemBased);
    pallet->capacity = 8;
    button->SetStorage(pallet);
    EXPECT_FALSE(button->text.HasText()) << "no positions, not counted: no caption";
}

// A request shows in the action as a waiting state, and waitkey keeps the source it came from: 2
// for a click, 0 for a held button. Control 1 asks for on and control 0 for off, so with swapped
// inputs button 0 turns the lift on and button 1 turns it off.
TEST_F(MachineButtonTest, ClicksSendSourceTwoAndAHeldButtonRepeatsWithSourceZero)
{
    TMachineAction* lift = Action(tractor, "Lift", 1);
    lift->flags |= kActionSwapInputs;
    button->SetAction(&tractor->info, lift);
    Click(button, 0);
    EXPECT_EQ(lift->State, sWaitingForOn) << "swapped: button 0 sends control 1";
    EXPECT_EQ(lift->waitkey, 2);
    Click(button, 1);
    EXPECT_EQ(lift->State, sWaitingForOff);

    // Held, button 1 asks every frame with source 0 until it is let go.
    lift->State = sOn;
    button->aButton[1]->PointerDownEvent.Fire(button->aButton[1], nullptr);
    button->Update(nullptr, 0.1f, 1);
    EXPECT_EQ(lift->State, sWaitingForOff);
    EXPECT_EQ(lift->waitkey, 0);
    // Put back to on by hand, so that a second request can be told from the first one's leftover
    // state.
    lift->State = sOn;
    button->Update(nullptr, 0.1f, 1);
    EXPECT_EQ(lift->State, sWaitingForOff) << "again the next frame";
    button->aButton[1]->PointerUpEvent.Fire(button->aButton[1], nullptr);
    // If the release were missed, the next Update would turn this into sWaitingForOff, as it did
    // in the frames before.
    lift->State = sOn;
    button->Update(nullptr, 0.1f, 1);
    EXPECT_EQ(lift->State, sOn) << "let go";

    TMachineAction* light = Action(tractor, "Light", 0);
    button->SetAction(&tractor->info, light);
    ASSERT_EQ(Faces(), std::vector<int>{5});
    Click(button, 5);
    // The toggle changes face at the click itself, while the action is still only waiting to go
    // on, so the next click lands on button 4 and asks for off.
    EXPECT_EQ(Faces(), std::vector<int>{4});
    EXPECT_EQ(light->State, sWaitingForOn);
    Click(button, 4);
    EXPECT_EQ(Faces(), std::vector<int>{5});
    EXPECT_EQ(light->State, sWaitingForOff);
}

// Selling a coupled implement takes two clicks: the first only uncouples it and leaves it in its
// slot, the second empties the slot and pays. The price is handed to the button by the caller.
TEST_F(MachineButtonTest, SellingUncouplesFirstThenSellsAndCredits)
{
    TGameVehicleExtension* plough = Behind(tractor);
    InSlot(plough, 32);
    plough->ShopItem.model = TName("Plough");
    TMachineShopItem level;
    level.name = TName("Plough");
    level.model = TName("Plough");
    // An implement is priced from the level's item of the same model at 60 percent, so 12500 gives
    // the 7500 asserted below.
    level.price = 12500;
    memcpy(g->aMachineShopItem.Add(), &level, sizeof(level));
    const int price = TMachinerySystem::GetSellPrice(plough);
    ASSERT_EQ(price, 7500);
    button->SetSellEntry(&plough->info, price);
    EXPECT_EQ(Faces(), std::vector<int>{4});
    EXPECT_EQ(std::u16string(button->btnErrorText->text.GetText()), u"7,500");
    // Kept so that the checks measure the change in money, whatever the balance was at the start.
    const float money = g->status.money;
    Click(button, 4);
    EXPECT_NE(plough->aExtensionAttachment[0]->Status, kAttachmentCoupled) << "uncoupled";
    EXPECT_EQ(MachinerySystem.GetSlotExtension(32), plough) << "nothing sold yet";
    Click(button, 4);
    EXPECT_EQ(MachinerySystem.GetSlotExtension(32), nullptr) << "sold";
    EXPECT_EQ(g->status.money, money + 7500.0f);

    // The farm's own machines are in no slot: the machinery refuses, nothing is credited.
    TGameVehicle* own = Vehicle(20, 0, "Own");
    own->ShopItem.price = 40000;
    // A vehicle sells at 70 percent of its own price, here 28000, so a wrong credit would clearly
    // show in the balance.
    button->SetSellEntry(&own->info, TMachinerySystem::GetSellPrice(own));
    Click(button, 4);
    EXPECT_EQ(g->status.money, money + 7500.0f);
}

// In the table a mode 1 pair crosses over, control 0 designating button 1, while in a mode 2 pair
// control 0 designates button 2. A toggle designates 4 for control 0 and 5 for control 1, and
// swapped inputs turn that round.
TEST_F(MachineButtonTest, TheTutorialDesignatesOneInnerButton)
{
    struct
    {
        int mode;
        uint32_t flags;
        int control;
        int designated, disabled;
    } cases[] = {
        {1, 0, 0, 1, 0},
        {1, 0, 1, 0, 1},
        {2, 0, 0, 2, 3},
        {2, 0, 1, 3, 2},
        {0, 0, 0, 4, 5},
        {0, kActionSwapInputs, 0, 5, 4},
        {0, kActionSwapInputs, 1, 4, 5},
    };
    for (const auto& c : cases)
    {
        TMachineAction* action = Action(tractor, "Plough", c.mode);
        action->flags |= c.flags;
        button->SetAction(&tractor->info, action);
        // All cases share one button, so everything is enabled first; a disabled button afterwards
        // is then the work of UpdateMachineActionButtons.
        for (UX::TButton* inner : button->aButton)
            inner->Enable();
        TutorialWaitingFor("Plough", c.control);
        UpdateMachineActionButtons();
        EXPECT_EQ(GetTutorialButton(), button->aButton[c.designated]) << c.mode << " " << c.control;
        EXPECT_TRUE(Enabled(button->aButton[c.designated]));
        EXPECT_FALSE(Enabled(button->aButton[c.disabled]));
        EXPECT_TRUE(IsTutorialButton(button->aButton[c.designated]));
        EXPECT_FALSE(IsTutorialButton(button->aButton[c.disabled]));
        // Ends the stage before the next case, because an active stage also affects how a button
        // is refreshed when its action is set.
        NoTutorial();
    }

    // Another action's buttons are all disabled; a refresh leaves them while the stage names another.
    TMachineAction* other = Action(tractor, "Other", 1);
    button->SetAction(&tractor->info, other);
    TutorialWaitingFor("Plough", 0);
    UpdateMachineActionButtons();
    for (UX::TButton* inner : button->aButton)
        EXPECT_FALSE(Enabled(inner));
    button->Refresh();
    EXPECT_FALSE(Enabled(button->aButton[0]));
    // The third argument marks the tutorial as complete. No button is designated then, yet
    // IsTutorialButton accepts button 0 even though its action is not the one named.
    TutorialWaitingFor("Plough", 0, true);
    UpdateMachineActionButtons();
    EXPECT_EQ(GetTutorialButton(), nullptr) << "the tutorial is complete";
    EXPECT_TRUE(IsTutorialButton(button->aButton[0]));
}

// Beside a pair the first key's name 35 right of the first button, the second's 6 right of the
// second; beside a toggle the first name only, 35 right of button 4 or 30 right of button 5; blue
// for an input that is enabled, red for one that is not, else the first button's text colour.
TEST_F(MachineButtonTest, KeyNamesBesideTheButtonsInTheColourOfTheirInputs)
{
    TMachineAction* lift = Action(tractor, "Lift", 1, RegisteredKey("Q"), RegisteredKey("W"));
    // One input is enabled and the other is not, so a single draw covers both the blue and the red
    // name.
    lift->inputEnable[0] = 1;
    lift->inputEnable[1] = 0;
    button->SetAction(&tractor->info, lift);
    std::vector<uxtest::TCall> texts = Drawn();
    // The caption is drawn first, which puts the key names at index 1 and 2.
    ASSERT_EQ(texts.size(), 3u) << "the caption and two names";
    const UX::TRect& c0 = button->aButton[0]->FrameRect;
    const UX::TRect& c1 = button->aButton[1]->FrameRect;
    EXPECT_EQ(texts[1].text, u"Q");
    EXPECT_FLOAT_EQ(texts[1].rect[0], c0.x + c0.width + 35);
    EXPECT_FLOAT_EQ(texts[1].rect[1], c0.y - 3);
    EXPECT_EQ(texts[1].color, (UX::TColor{0, 0, 1, 1}));
    EXPECT_EQ(texts[2].text, u"W");
    EXPECT_FLOAT_EQ(texts[2].rect[0], c1.x + c1.width + 6);
    EXPECT_EQ(texts[2].color, (UX::TColor{1, 0, 0, 1}));

    TMachineAction* light = Action(tractor, "Light", 0, RegisteredKey("L"), RegisteredKey("K"));
    button->SetAction(&tractor->info, light);
    texts = Drawn();
    ASSERT_EQ(texts.size(), 2u) << "a toggle names its first key only";
    const UX::TRect& c5 = button->aButton[5]->FrameRect;
    EXPECT_EQ(texts[1].text, u"L");
    EXPECT_FLOAT_EQ(texts[1].rect[0], c5.x + c5.width + 30);
    // The test leaves this action's input flags alone, so the name falls back to the grey that
    // Drawn gave the first inner button.
    EXPECT_EQ(texts[1].color, (UX::TColor{0.5f, 0.5f, 0.5f, 1})) << "neither enabled nor disabled";
    light->State = sOn;
    // The state was changed directly, so the face has to be chosen again before drawing; only then
    // is the name placed beside button 4.
    button->ShowButtonsForKind();
    const UX::TRect& c4 = button->aButton[4]->FrameRect;
    EXPECT_FLOAT_EQ(Drawn()[1].rect[0], c4.x + c4.width + 35);

    button->SetAction(&tractor->info, Action(tractor, "Keyless", 1));
    EXPECT_EQ(Drawn().size(), 1u) << "no names: the caption alone";
}

// The first line gives the name and state, the second depends on the action type. A joint
// manipulation with steps prints as "JMstep" with the current and next step, shortened to one
// number when they are equal; with zero steps it prints as plain "JM".
TEST_F(MachineButtonTest, DebugLinesByActionType)
{
    TMachineAction* lift = Action(tractor, "lift", 1);
    lift->State = sOn;
    lift->actionType = kActionJointManipulation;
    lift->JointManipulation.steps = 4;
    lift->JointManipulation.currentstep = 1;
    lift->JointManipulation.nextstep = 2;
    // Printed with one decimal, 0.25 lies exactly halfway and comes out as 0.2.
    lift->JointManipulation.pos = 0.25f;
    lift->JointManipulation.minimum = -1;
    lift->JointManipulation.maximum = 1;
    lift->JointManipulation.speed = 3;
    char first[256], second[256];
    // Holds the action and both buffers by reference, so each call overwrites the texts with the
    // action's present values.
    auto lines = [&] { UX::TMachineButton::DebugLines(*lift, first, 256, second, 256); };
    lines();
    EXPECT_STREQ(first, "'lift' (state sOn)");
    EXPECT_STREQ(second, "JMstep: pos 1..2/4 [0.2 (-1.0..1.0)] speed 3");
    lift->JointManipulation.nextstep = 1;
    lines();
    EXPECT_STREQ(second, "JMstep: pos 1/4 [0.2 (-1.0..1.0)] speed 3");
    lift->JointManipulation.steps = 0;
    lines();
    EXPECT_STREQ(second, "JM: pos 0.2 (-1.0..1.0) speed 3");
    lift->actionType = kActionVehicleControl;
    lines();
    EXPECT_STREQ(second, "vehicle control");
    lift->actionType = kActionAnimation;
    lift->Animation.type = tLoopable;
    lift->Animation.AnimationState = asPlayingLoop;
    lines();
    EXPECT_STREQ(second, "animation: tLoopable asPlayingLoop");

    // With the console variable the button draws them 130 right of its left edge, 20 apart.
    button->SetAction(&tractor->info, lift);
    TVariable* debug = gCommandManager->FindVariable(TName("machineactions.debug"));
    ASSERT_NE(debug, nullptr);
    debug->value.scalar.i = 1;
    const std::vector<uxtest::TCall> texts = Drawn();
    // Switched off before the first assertion on the texts, since a failing ASSERT leaves the test
    // at once and would keep the variable on for later tests.
    debug->value.scalar.i = 0;
    ASSERT_GE(texts.size(), 2u);
    // The debug lines come ahead of the button's other texts, so they are found at index 0 and 1.
    EXPECT_EQ(texts[0].text, u"'lift' (state sOn)");
    EXPECT_FLOAT_EQ(texts[0].rect[0], button->FrameRect.x + 130);
    EXPECT_EQ(texts[1].text, u"animation: tLoopable asPlayingLoop");
    EXPECT_FLOAT_EQ(texts[1].rect[1], texts[0].rect[1] + 20);
}
}  // namespace
