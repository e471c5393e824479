// The showroom window: the options of the machine on show with the running price, the buy button's
// state, buying (spawn, money, counters, the multiplayer report, no place), the name fitting, the
// filter panel and the money window.

#include "window_fixture.h"

using namespace showroomtest;

namespace
{
using UX::TColorRadioButton;

TEST_F(ShowRoomWindowTest, FirstColourOnEveryShowAndThePriceFollowsTheChoices)
{
    TMachineShopItem* item = ItemWith("Alpha", "locaTractor", 50000,
                                      {{kShopOptionColor, 0, "locaRed"},
                                       {kShopOptionUpgrade, 4000, "locaLoader"},
                                       {kShopOptionColor, 1500, "locaBlue"},
                                       {kShopOptionUpgrade, 2500, "locaCab"}});
    item->options[2].selected = 1;  // left over from an earlier visit
    Scene();
    room.Enter();
    UX::TMachineShopUpgrade* options = window->Options();
    TColorRadioButton* red = options->aButton[0];
    TColorRadioButton* blue = options->aButton[1];
    EXPECT_TRUE(red->button->checked);
    EXPECT_FALSE(blue->button->checked);
    EXPECT_EQ(item->options[0].selected, 1);
    EXPECT_EQ(item->options[2].selected, 0) << "the first colour is selected on every show";
    EXPECT_EQ(TextOf(blue), u"locaBlue");
    EXPECT_EQ(TextOf(blue->lblName), u"locaBlue");
    EXPECT_EQ(TextOf(blue->lblPrice), u"1,500");
    EXPECT_EQ(red->imgColor->Layout.Color, (UX::TColor{1, 0, 0, 1}));
    EXPECT_FALSE(Showing(options->aButton[2])) << "unused colour buttons are hidden";
    EXPECT_TRUE(Showing(options->aBtnUpg[1]));
    EXPECT_FALSE(Showing(options->aBtnUpg[2]));
    EXPECT_EQ(options->aBtnUpg[1]->button->UserData, 3);
    EXPECT_EQ(TextOf(C(TShowRoomWindow::kPrice)), u"50,000 \u20AC");
    EXPECT_EQ(TextOf(C(TShowRoomWindow::kDescription)), u"locaAlphaDesc");

    UX::TMouse click{0, 1, 1, UX::kMouseLeftReleased};
    blue->button->OnClick(&click);
    Click(blue->button);
    EXPECT_FALSE(red->button->checked);
    EXPECT_EQ(item->options[0].selected, 0);
    EXPECT_EQ(item->options[2].selected, 1);
    EXPECT_EQ(TextOf(C(TShowRoomWindow::kPrice)), u"51,500 \u20AC");

    UX::TCheckBox* loader = options->aBtnUpg[0]->button;
    loader->OnClick(&click);
    Click(loader);
    EXPECT_EQ(window->totalPrice, 55500.0f);
    loader->OnClick(&click);
    Click(loader);
    EXPECT_EQ(window->totalPrice, 51500.0f) << "unchecking takes the upgrade's price off";

    room.Next();  // one machine: stays, and the window is filled again on the next show
    window->Refresh();
    EXPECT_TRUE(red->button->checked);
    EXPECT_EQ(window->totalPrice, 50000.0f);
}

TEST_F(ShowRoomWindowTest, BuyButtonNeedsMoneyAndAMachineOnShow)
{
    ItemWith("Alpha", "locaTractor", 50000, {{kShopOptionColor, 0, "locaRed"}});
    Scene();
    shop.money = 49999;
    room.Enter();
    UX::TControl* buy = C(TShowRoomWindow::kBuy);
    EXPECT_TRUE(Showing(buy));
    EXPECT_FALSE(Enabled(buy));
    EXPECT_EQ(window->Buy(), 1);
    EXPECT_TRUE(shop.spawned.empty());
    shop.money = 50000;
    window->UpdatePrice();
    EXPECT_TRUE(Enabled(buy));
    level.machines.clear();  // no prop data: nothing on show
    room.ShowMachine(0, 1);
    window->UpdatePrice();
    EXPECT_FALSE(Enabled(buy));
}

TEST_F(ShowRoomWindowTest, ItemWithoutPriceHasNoPriceAndNoBuyButton)
{
    ItemWith("Alpha", "locaTractor", 0, {});
    Scene();
    room.Enter();
    EXPECT_FALSE(Showing(C(TShowRoomWindow::kBuy)));
    EXPECT_FALSE(Showing(C(TShowRoomWindow::kPrice)));
    EXPECT_FALSE(Showing(C(TShowRoomWindow::kPriceCaption)));
    EXPECT_EQ(window->Buy(), 1);
}

TEST_F(ShowRoomWindowTest, PurchaseSpawnsDebitsAndCounts)
{
    ItemWith("Alpha", "locaTractor", 50000, {{kShopOptionColor, 0, "locaRed"}, {kShopOptionColor, 2000, "locaBlue"}});
    ItemWith("Plough", "locaExtension", 8000, {});
    Scene();
    room.Enter();
    UX::TMouse click{0, 1, 1, UX::kMouseLeftReleased};
    window->Options()->aButton[1]->button->OnClick(&click);
    Click(window->Options()->aButton[1]->button);
    shop.multiplayer = 1;
    Click(C(TShowRoomWindow::kBuy));
    ASSERT_EQ(shop.spawned.size(), 1u);
    EXPECT_EQ(shop.spawned[0].options[1].selected, 1) << "the machine is made with the selection";
    ASSERT_EQ(shop.sent.size(), 1u);
    EXPECT_EQ(shop.calls, (std::vector<std::string>{"spend 52000 locaMsgVehicle Alpha", "counter vehicle.buy +1"}));
    EXPECT_EQ(shop.money, 48000.0f);
    EXPECT_EQ(TextOf(money->Control(TShowRoomMoneyWindow::kMoney)), u"48,000 \u20AC");
    EXPECT_EQ(room.GetVehicle(), level.machines["AlphaModel"]) << "the machine on show stays";

    shop.calls.clear();
    room.Next();
    window->Refresh();
    Click(C(TShowRoomWindow::kBuy));
    EXPECT_EQ(shop.calls, (std::vector<std::string>{"spend 8000 locaMsgExtension Plough", "counter extension.buy +1"}));

    shop.calls.clear();
    shop.spawnResult = 1;
    EXPECT_EQ(window->Buy(), 1);
    EXPECT_EQ(shop.calls, std::vector<std::string>{"log locaNoPlaceToSpawn"}) << "no place: no money taken";
    EXPECT_EQ(shop.money, 40000.0f);
}

TEST_F(ShowRoomWindowTest, LongNamesShrinkDownToSizeSix)
{
    Scene();
    UX::TControl* name = C(TShowRoomWindow::kName);  // 400 wide; a character is half the size wide
    canvas.AddFont("Arial");
    name->Layout.Font = TName("Arial");
    name->Layout.FontSize = 18;
    const struct
    {
        int characters;
        float size;
    } cases[] = {{20, 30}, {27, 28}, {40, 18}, {133, 6}};
    for (const auto& c : cases)
    {
        services.texts["locaLong"] = std::u16string(size_t(c.characters), u'W');
        window->SetMachineName(TName("Long"));
        EXPECT_FLOAT_EQ(name->Layout.FontSize, c.size) << c.characters << " characters";
        EXPECT_FLOAT_EQ(name->Layout.Padding.top, 10 + (30 - c.size) / 2);
    }
    services.texts["locaLong"] = std::u16string(20, u'W');
    window->SetMachineName(TName("Long"));
    services.texts["locaLong"] = std::u16string(134, u'W');
    window->SetMachineName(TName("Long"));
    EXPECT_FLOAT_EQ(name->Layout.FontSize, 30) << "too long even at size 6: the style stays";
    EXPECT_EQ(TextOf(name), u"locaLong");
}

TEST_F(ShowRoomWindowTest, FilterPanelGroupsByKindAndTogglesFilters)
{
    Item("Alpha", "locaTractor", "locaBrandX");
    Item("Plough", "locaExtension", "locaBrandY");
    Scene();
    room.Enter();
    UX::TMachineFilters* types = window->Group(1);
    EXPECT_EQ(TextOf(types->btnTitle), u"locaTypes");
    EXPECT_TRUE(Showing(C(TShowRoomWindow::kFilterFrame)));
    auto* tractors = static_cast<UX::TFilterMachineButton*>(types->aButton[0]);
    EXPECT_EQ(TextOf(tractors), u"locaTractor");
    EXPECT_EQ(static_cast<UX::TFilterMachineButton*>(types->aButton[2])->text.key, TName("locaHistorical"));
    EXPECT_FALSE(Showing(types->aButton[3]));
    for (UX::TControl* button : window->Group(2)->aButton)
        EXPECT_TRUE(!button || !Showing(button)) << "a group with no values stays empty";
    auto* brandY = static_cast<UX::TFilterMachineButton*>(window->Group(3)->aButton[1]);
    EXPECT_EQ(brandY->kind, 3);

    UX::TMouse click{0, 1, 1, UX::kMouseLeftReleased};
    brandY->button->OnClick(&click);
    Click(brandY->button);
    EXPECT_EQ(Listed(), std::vector<std::string>{"Plough"});
    EXPECT_EQ(TextOf(C(TShowRoomWindow::kDescription)), u"locaPloughDesc") << "refreshed";
    brandY->button->OnClick(&click);
    Click(brandY->button);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Alpha", "Plough"}));
}

TEST_F(ShowRoomWindowTest, ShowingTheWindowShowsTheMoneyAndRendersTheEnvironment)
{
    Item("Alpha", "locaTractor", "locaBrandX");
    Scene();
    shop.money = 1234567.8f;
    room.Enter();
    UX::TControl* panel = money->Control(TShowRoomMoneyWindow::kPanel);
    UX::TControl* label = money->Control(TShowRoomMoneyWindow::kMoney);
    EXPECT_TRUE(Showing(panel));
    EXPECT_EQ(TextOf(label), u"1,234,567 \u20AC");
    EXPECT_EQ(panel->Layout.Offset.width, 250.0f);
    EXPECT_EQ(label->Layout.Offset.width, 150.0f);
    ASSERT_EQ(shop.environments.size(), 1u);
    EXPECT_NEAR(shop.environments[0].y, 5.0f, 1e-3f);
    room.Leave();
    EXPECT_FALSE(Showing(panel));
    EXPECT_FALSE(Showing(C(TShowRoomWindow::kRoot)));
}
}  // namespace
