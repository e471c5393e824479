// The showroom window: the options of the machine on show with the running price, the buy button's
// state, buying (spawn at the farm, money, counters, the guest's report to the host, no place), the
// name fitting, the filter panel, the pager and the money window.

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
    EXPECT_EQ(TextOf(C(TShowRoomWindow::kPrice)), u"50,000\u20AC");
    EXPECT_EQ(TextOf(C(TShowRoomWindow::kDescription)), u"locaAlphaDesc");

    UX::TMouse click{0, 1, 1, UX::kMouseLeftReleased};
    blue->button->OnClick(&click);
    Click(blue->button);
    EXPECT_FALSE(red->button->checked);
    EXPECT_EQ(item->options[0].selected, 0);
    EXPECT_EQ(item->options[2].selected, 1);
    EXPECT_EQ(TextOf(C(TShowRoomWindow::kPrice)), u"51,500\u20AC");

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
    Farm();
    g->status.money = 49999;
    room.Enter();
    UX::TControl* buy = C(TShowRoomWindow::kBuy);
    EXPECT_TRUE(Showing(buy));
    EXPECT_FALSE(Enabled(buy));
    EXPECT_EQ(window->Buy(), 1);
    EXPECT_FALSE(MachinerySystem.IsOccupied(0)) << "nothing bought";
    g->status.money = 50000;
    window->UpdatePrice();
    EXPECT_TRUE(Enabled(buy));
    gPropManager->pools.DeleteAndFree();  // no prop data: nothing on show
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
    Farm();
    room.Enter();
    UX::TMouse click{0, 1, 1, UX::kMouseLeftReleased};
    window->Options()->aButton[1]->button->OnClick(&click);
    Click(window->Options()->aButton[1]->button);
    const float vehicles = Counter("vehicle.buy"), extensions = Counter("extension.buy");
    TGameVehicle* onShow = room.GetVehicle();
    ASSERT_NE(onShow, nullptr);
    Click(C(TShowRoomWindow::kBuy));
    TGameVehicle* bought = MachinerySystem.GetSlotVehicle(0);
    ASSERT_NE(bought, nullptr) << "spawned at the farm";
    EXPECT_NE(bought, onShow) << "the model's other copy";
    EXPECT_NEAR(bought->GetRootMatrix().GetTranslation().x, 200.0f, 0.01f) << "at the farm's spawn node";
    EXPECT_EQ(bought->ShopItem.options[1].selected, 1) << "the machine is made with the selection";
    EXPECT_EQ(g->status.money, 48000.0f);
    EXPECT_EQ(Counter("vehicle.buy"), vehicles + 1);
    EXPECT_EQ(TextOf(money->Control(TShowRoomMoneyWindow::kMoney)), u"48,000\u20AC");
    EXPECT_EQ(room.GetVehicle(), onShow) << "the machine on show stays";

    // The farm's spawn node is taken now: no place, no money taken.
    g->status.money = 60000;
    room.Next();
    window->Refresh();
    EXPECT_EQ(window->Buy(), 1);
    EXPECT_EQ(g->status.money, 60000.0f);
    EXPECT_EQ(Counter("extension.buy"), extensions);
    EXPECT_EQ(LogCount(u"locaNoPlaceToSpawn"), 1);
    // Sold, the tractor leaves the place to the plough.
    ASSERT_EQ(MachinerySystem.RemoveMachine(bought->pProxy), 0);
    Click(C(TShowRoomWindow::kBuy));
    EXPECT_EQ(g->status.money, 52000.0f);
    EXPECT_EQ(Counter("extension.buy"), extensions + 1);
    EXPECT_NE(MachinerySystem.GetSlotExtension(32), nullptr);
}

// A guest's purchase is reported to the host with the selection; the guest makes and pays for its
// machine as the host does.
TEST_F(ShowRoomWindowTest, AGuestsPurchaseIsReportedToTheHost)
{
    ItemWith("Alpha", "locaTractor", 50000, {{kShopOptionColor, 0, "locaRed"}, {kShopOptionColor, 2000, "locaBlue"}});
    Scene();
    Farm();
    TSessionPeer& peer = Session(2);
    room.Enter();
    UX::TMouse click{0, 1, 1, UX::kMouseLeftReleased};
    window->Options()->aButton[1]->button->OnClick(&click);
    Click(window->Options()->aButton[1]->button);
    ASSERT_EQ(window->Buy(), 0);
    const std::vector<TServerBuyMachine> sent = peer.Sent<TServerBuyMachine>(kServerBuyMachine);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].playerId, 2);
    TMachineShopItem item;
    ASSERT_EQ(item.Take(sent[0].shopItem, kShopItemBytes, "test"), 0);
    EXPECT_EQ(item.name, TName("Alpha"));
    EXPECT_EQ(item.options[1].selected, 1);
    EXPECT_TRUE(MachinerySystem.IsOccupied(0));
    EXPECT_EQ(g->status.money, 48000.0f);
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
    // The name's text is its key, "loca" and the name: names of so many characters in all.
    auto named = [](int characters) { return TName(std::string(size_t(characters - 4), 'W').c_str()); };
    for (const auto& c : cases)
    {
        window->SetMachineName(named(c.characters));
        EXPECT_FLOAT_EQ(name->Layout.FontSize, c.size) << c.characters << " characters";
        EXPECT_FLOAT_EQ(name->Layout.Padding.top, 10 + (30 - c.size) / 2);
    }
    window->SetMachineName(named(20));
    window->SetMachineName(named(134));
    EXPECT_FLOAT_EQ(name->Layout.FontSize, 30) << "too long even at size 6: the style stays";
}

TEST_F(ShowRoomWindowTest, ThePagerAndTheNameFollowTheMachineOnShow)
{
    Item("Alpha", "locaTractor", "locaBrandX");
    Item("Beta", "locaTractor", "locaBrandY");
    Scene();
    room.Enter();
    EXPECT_TRUE(Showing(C(TShowRoomWindow::kRoot)));
    EXPECT_EQ(TextOf(C(TShowRoomWindow::kPager)), u"1/2");
    EXPECT_EQ(TextOf(C(TShowRoomWindow::kName)), u"locaAlpha");
    room.Next();
    EXPECT_EQ(TextOf(C(TShowRoomWindow::kPager)), u"2/2");
    EXPECT_EQ(TextOf(C(TShowRoomWindow::kName)), u"locaBeta");
    room.AddFilter(3, TName("locaBrandZ"));
    EXPECT_EQ(TextOf(C(TShowRoomWindow::kPager)), u"0/0") << "an empty list";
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
    g->status.money = 1234567.8f;
    room.Enter();
    UX::TControl* panel = money->Control(TShowRoomMoneyWindow::kPanel);
    UX::TControl* label = money->Control(TShowRoomMoneyWindow::kMoney);
    EXPECT_TRUE(Showing(panel));
    EXPECT_EQ(TextOf(label), u"1,234,567\u20AC");
    EXPECT_EQ(panel->Layout.Offset.width, 250.0f);
    EXPECT_EQ(label->Layout.Offset.width, 150.0f);
    room.Leave();
    EXPECT_FALSE(Showing(panel));
    EXPECT_FALSE(Showing(C(TShowRoomWindow::kRoot)));
}
}  // namespace
