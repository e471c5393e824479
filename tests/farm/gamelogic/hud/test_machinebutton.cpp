// The machine-action buttons: kinds and faces, refresh with refusals and storages, clicks, holding,
// selling and the tutorial's designated button.

#include "hud_fixture.h"

using namespace hudtest;

namespace
{
class MachineButtonTest : public HudTest
{
protected:
    void SetUp() override
    {
        HudTest::SetUp();
        tractor = Machine(kMachineVehicle, "Tractor");
        services.driven = tractor;
        ShowEntry();
    }
    // The first entry of the first group, shown as the window shows it.
    void ShowEntry()
    {
        form->Show(2);
        window->Group(0)->Show(2);
        button = Button(0, 0);
        button->Show(2);
    }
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
        const char16_t* text = button->btnErrorText->text.GetText();
        return text ? text : u"";
    }

    TFakeMachine* tractor = nullptr;
    UX::TMachineButton* button = nullptr;
};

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
        action->flags |= c.flags;
        action->State = c.state;
        button->SetAction(tractor, action);
        EXPECT_EQ(button->kind, c.kind) << c.mode;
        EXPECT_EQ(Faces(), c.faces) << c.mode << " " << c.flags << " " << c.state;
        EXPECT_EQ(button->controlA, c.controlA);
        EXPECT_EQ(button->controlB, 1 - c.controlA);
        EXPECT_EQ(button->text.key, TName("locaLift"));
        EXPECT_EQ(button->pStorage, nullptr);
    }
}

TEST_F(MachineButtonTest, RefusalsDisableAndTheLargerCodeIsShown)
{
    TMachineAction* action = Action(tractor, "Fold", 1);
    services.refusals = {{action, 0, 3}, {action, 1, 7}};
    button->SetAction(tractor, action);
    EXPECT_FALSE(Enabled(button->aButton[0]));
    EXPECT_FALSE(Enabled(button->aButton[1]));
    EXPECT_TRUE(Shown(button->btnError));
    EXPECT_EQ(ErrorText(), u"locaMachineActionError7");

    services.refusals = {{action, 0, 3}};
    button->Refresh();
    EXPECT_TRUE(Enabled(button->aButton[1]));
    EXPECT_EQ(ErrorText(), u"locaMachineActionError3");

    services.refusals.clear();
    button->Refresh();
    EXPECT_TRUE(Enabled(button->aButton[0]));
    EXPECT_FALSE(Shown(button->btnError));
    EXPECT_FALSE(Shown(button->btnErrorText));

    // While keys are recorded every inner button is usable.
    services.refusals = {{action, 0, 3}, {action, 1, 7}};
    window->recording = 1;
    button->Refresh();
    for (int i = 0; i < kMachineButtonInner; ++i)
        EXPECT_TRUE(Enabled(button->aButton[i])) << i;
    EXPECT_FALSE(Shown(button->btnError));
}

TEST_F(MachineButtonTest, StorageButtonsShowIconAndFill)
{
    TTradeItemClass grain;
    grain.Name = TName("grain");
    TTexture* empty = Texture("ui.tradeitem.circle.empty.FD13", 32, 32);
    TTexture* full = Texture("ui.tradeitem.circle.grain.FD13", 32, 32);
    services.textures = {empty, full};

    TTradeStorage* tank = Storage(kStorageAmountBased);
    tank->capacity = 12000;
    button->SetStorage(tank);
    EXPECT_EQ(button->kind, 3);
    EXPECT_EQ(Faces(), std::vector<int>{6});
    EXPECT_EQ(button->aButton[6]->aTransitionImage[0].pTexture, empty) << "an empty amount storage";
    EXPECT_EQ(button->aButton[6]->aTransitionImage[5].pTexture, empty);
    EXPECT_EQ(std::u16string(button->text.GetText()), u"12000");

    tank->pAdoptedClass = &grain;
    tank->amount = 4321.6f;
    button->Refresh();
    EXPECT_EQ(button->aButton[6]->aTransitionImage[0].pTexture, full);
    EXPECT_EQ(std::u16string(button->text.GetText()), u"4,322/12,000");

    TTradeStorage* wholesale = Storage(kStorageWholesale);
    services.wholesaleEntries = 2;
    button->entryIndex = 1;
    button->SetStorage(wholesale);
    EXPECT_EQ(std::u16string(button->text.GetText()), u"entry 1");
    button->entryIndex = 5;
    button->Refresh();
    EXPECT_EQ(button->aButton[6]->aTransitionImage[0].pTexture, empty) << "an entry beyond the storage's entries";

    TTradeStorage* pallet = Storage(kStorageItemBased);
    pallet->capacity = 8;
    button->SetStorage(pallet);
    EXPECT_FALSE(button->text.HasText()) << "no positions, not counted: no caption";
}

TEST_F(MachineButtonTest, ClicksSendSourceTwoAndAHeldButtonRepeatsWithSourceZero)
{
    TMachineAction* lift = Action(tractor, "Lift", 1);
    lift->flags |= kActionSwapInputs;
    button->SetAction(tractor, lift);
    Click(button, 0);
    Click(button, 1);
    EXPECT_EQ(services.calls, (std::vector<std::string>{"control Lift 1 source 2", "control Lift 0 source 2"}));

    services.calls.clear();
    button->aButton[1]->PointerDownEvent.Fire(button->aButton[1], nullptr);
    button->Update(nullptr, 0.1f, 1);
    button->Update(nullptr, 0.1f, 1);
    button->aButton[1]->PointerUpEvent.Fire(button->aButton[1], nullptr);
    button->Update(nullptr, 0.1f, 1);
    EXPECT_EQ(services.calls, (std::vector<std::string>{"control Lift 0 source 0", "control Lift 0 source 0"}));

    services.calls.clear();
    TMachineAction* light = Action(tractor, "Light", 0);
    button->SetAction(tractor, light);
    ASSERT_EQ(Faces(), std::vector<int>{5});
    Click(button, 5);
    EXPECT_EQ(Faces(), std::vector<int>{4});
    Click(button, 4);
    EXPECT_EQ(Faces(), std::vector<int>{5});
    EXPECT_EQ(services.calls, (std::vector<std::string>{"control Light 1 source 2", "control Light 0 source 2"}));
}

TEST_F(MachineButtonTest, SellingUncouplesFirstThenSellsAndCredits)
{
    TFakeMachine* plough = Machine(kMachineExtension, "Plough");
    plough->price = 12500;
    plough->coupledNow = 1;
    button->SetSellEntry(plough, plough->price);
    EXPECT_EQ(Faces(), std::vector<int>{4});
    EXPECT_EQ(std::u16string(button->btnErrorText->text.GetText()), u"12,500");
    Click(button, 4);
    EXPECT_EQ(services.calls, std::vector<std::string>{"uncouple Plough"}) << "nothing sold yet";
    Click(button, 4);
    EXPECT_EQ(services.calls,
              (std::vector<std::string>{"uncouple Plough", "remove Plough", "money 12500 locaMsgExtension Plough"}));

    services.calls.clear();
    TFakeMachine* tractor2 = Machine(kMachineVehicle, "Tractor2");
    tractor2->price = 40000;
    tractor2->refuseSale = 1;
    button->SetSellEntry(tractor2, tractor2->price);
    Click(button, 4);
    EXPECT_EQ(services.calls, std::vector<std::string>{"remove Tractor2"}) << "a refused sale credits nothing";
}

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
        button->SetAction(tractor, action);
        for (UX::TButton* inner : button->aButton)
            inner->Enable();
        services.tutorial = 1;
        services.stageAction = TName("Plough");
        services.stageControl = c.control;
        UpdateMachineActionButtons();
        EXPECT_EQ(GetTutorialButton(), button->aButton[c.designated]) << c.mode << " " << c.control;
        EXPECT_TRUE(Enabled(button->aButton[c.designated]));
        EXPECT_FALSE(Enabled(button->aButton[c.disabled]));
        EXPECT_TRUE(IsTutorialButton(button->aButton[c.designated]));
        EXPECT_FALSE(IsTutorialButton(button->aButton[c.disabled]));
        services.tutorial = 0;
    }

    // Another action's buttons are all disabled; a refresh leaves them while the stage names another.
    TMachineAction* other = Action(tractor, "Other", 1);
    button->SetAction(tractor, other);
    services.tutorial = 1;
    UpdateMachineActionButtons();
    for (UX::TButton* inner : button->aButton)
        EXPECT_FALSE(Enabled(inner));
    button->Refresh();
    EXPECT_FALSE(Enabled(button->aButton[0]));
    services.stageComplete = 1;
    UpdateMachineActionButtons();
    EXPECT_EQ(GetTutorialButton(), nullptr);
    EXPECT_TRUE(IsTutorialButton(button->aButton[0]));
}
}  // namespace
