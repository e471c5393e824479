// The showroom's and the upgrade room's windows as the game loads them from ui.data, driven with
// pointer clicks and typed keys: the filter panel and its filters, the typed search, the colour and
// the price, buying with enough and too little money, and the upgrade room's pager and paint.

#include "layout_fixture.h"

using namespace showroomtest;

namespace
{
using SW = TShowRoomWindow;
using UW = TUpgradeRoomWindow;

// SetUp only loads and binds the windows; the stock exists and the room opens once a test calls
// Enter.
class ShowRoomLayout : public ShowRoomLayoutTest
{
protected:
    // Alpha (a tractor of brand A with two colours), Beta (a tractor of brand B) and Fork (an
    // implement of brand A), then the player walks in.
    void Enter()
    {
        // Item gives each machine a price of 50000 and the flag that offers it in the showroom;
        // the prices expected further down start from that.
        TMachineShopItem* alpha = Item("Alpha", "locaTractor", "locaBrandA");
        alpha->optionCount = 2;
        alpha->options[0].kind = kShopOptionColor;
        alpha->options[0].name = TName("locaColorRed");
        alpha->options[1].kind = kShopOptionColor;
        alpha->options[1].name = TName("locaColorGreen");
        // Only green costs extra, so the total tells which colour is chosen.
        alpha->options[1].price = 800;
        Item("Beta", "locaTractor", "locaBrandB");
        Item("Fork", "locaExtension", "locaBrandA");
        Scene();
        // Has to follow the items: it walks the shop items present and gives each model a second
        // copy to be bought. An item added later would have none.
        Farm();
        room.Enter();
    }
    UX::TMachineFilters* Group(int kind) const { return window->Group(kind); }
    // The cast is unchecked, so kind and index must name a filter button of that group; kind 1
    // holds the types and kind 3 the brands.
    UX::TFilterMachineButton* Filter(int kind, int i) const
    {
        return static_cast<UX::TFilterMachineButton*>(Group(kind)->aButton[i]);
    }
    std::string Pager() const { return TextOf(S(SW::kPager)); }
};

TEST_F(ShowRoomLayout, EnteringOpensBothWindowsWithTheFilterPanel)
{
    Enter();
    EXPECT_TRUE(Shown(S(SW::kRoot)));
    EXPECT_TRUE(Shown(gUI->showRoomMoneyWindow.Form()));
    EXPECT_EQ(TextOf(gUI->showRoomMoneyWindow.Control(TShowRoomMoneyWindow::kMoney)), "100,000\u20AC");
    EXPECT_TRUE(Shown(S(SW::kFilterFrame)));
    EXPECT_EQ(TextOf(Group(1)->btnTitle), "locaTypes");
    EXPECT_EQ(TextOf(S(SW::kName)), "locaAlpha");
    EXPECT_EQ(TextOf(S(SW::kDescription)), "locaAlphaDesc");
    EXPECT_EQ(Pager(), "1/3");
    // The third type is expected although no item was given that category, whereas the brand
    // buttons follow the brands in stock.
    const struct
    {
        int kind, index;
        const char* text;
    } filters[] = {{1, 0, "locaTractor"}, {1, 1, "locaExtension"}, {1, 2, "locaHistorical"},
                   {3, 0, "locaBrandA"},  {3, 1, "locaBrandB"}};
    for (const auto& f : filters)
    {
        SCOPED_TRACE(f.text);
        EXPECT_TRUE(Shown(Filter(f.kind, f.index)));
        // The label and the value the filter compares with are separate fields, and both must
        // carry the same key.
        EXPECT_EQ(Filter(f.kind, f.index)->text.key, TName(f.text));
        EXPECT_EQ(Filter(f.kind, f.index)->value, TName(f.text));
    }
    EXPECT_FALSE(Shown(Filter(3, 2))) << "a group shows the buttons of its values only";
    EXPECT_FALSE(Shown(Filter(2, 0))) << "no model range among the machines";
}

TEST_F(ShowRoomLayout, ClickedFiltersNarrowAndWidenTheList)
{
    Enter();
    // Only Beta is of brand B, so the list shrinks from three machines to one.
    ClickAt(Filter(3, 1)->button);  // brand B
    EXPECT_TRUE(Filter(3, 1)->button->checked);
    EXPECT_EQ(Pager(), "1/1");
    EXPECT_EQ(TextOf(S(SW::kName)), "locaBeta");
    ClickAt(Filter(3, 0)->button);  // brand A too: one kind widens
    EXPECT_EQ(Pager(), "1/3");
    // Both brands are still checked, so the brand filter passes all three machines and the type
    // filter leaves Fork alone.
    ClickAt(Filter(1, 1)->button);  // implements of brand A or B: two kinds narrow
    EXPECT_EQ(Pager(), "1/1");
    EXPECT_EQ(TextOf(S(SW::kName)), "locaFork");
    // A second click on a checked filter clears it; clearing all three has to bring back the full
    // list.
    ClickAt(Filter(1, 1)->button);
    ClickAt(Filter(3, 0)->button);
    ClickAt(Filter(3, 1)->button);
    EXPECT_FALSE(Filter(3, 1)->button->checked);
    EXPECT_EQ(Pager(), "1/3") << "no filter: every machine again";
}

TEST_F(ShowRoomLayout, TypedSearchAndTheNextAndPreviousButtons)
{
    Enter();
    ClickAt(S(SW::kNext));
    EXPECT_EQ(Pager(), "2/3");
    ClickAt(S(SW::kPrevious));
    // The first click returned from 2/3 to 1/3; this one is made at the start of the list and must
    // change nothing.
    ClickAt(S(SW::kPrevious));
    EXPECT_EQ(Pager(), "1/3") << "no step before the first";

    // Keys are only buffered here; the room takes them in its next Update, so expectations have to
    // come after that call.
    Type("fo");
    room.Update(0.02f);
    EXPECT_EQ(TextOf(S(SW::kName)), "locaFork");
    // The search moves to the match and leaves the list whole, hence 3/3 and not 1/1. The typed
    // letters are kept in upper case.
    EXPECT_EQ(Pager(), "3/3");
    EXPECT_STREQ(TShowRoom::sSearch.items, "FO");
    Type("z");
    room.Update(0.02f);
    EXPECT_STREQ(TShowRoom::sSearch.items, "FO") << "a letter no name contains is dropped";
    // Two backspaces empty "FO" before "be" is typed; the one Update that follows works through
    // all four keys in order.
    Key(kKeyCodeBackspace, 0, 0);
    Key(kKeyCodeBackspace, 0, 0);
    Type("be");
    room.Update(0.02f);
    EXPECT_EQ(TextOf(S(SW::kName)), "locaBeta");
    // From Beta at 2/3 the first click reaches 3/3 and the second has nowhere to go.
    ClickAt(S(SW::kNext));
    ClickAt(S(SW::kNext));
    EXPECT_EQ(Pager(), "3/3") << "no step after the last";
}

TEST_F(ShowRoomLayout, AColourClickChangesThePriceAndBuyingNeedsTheMoney)
{
    Enter();
    UX::TMachineShopUpgrade* options = window->Options();
    UX::TColorRadioButton* red = options->aButton[0];
    UX::TColorRadioButton* green = options->aButton[1];
    EXPECT_TRUE(Shown(red));
    EXPECT_TRUE(Shown(green));
    // Alpha has two options, both colours, so the third colour button and the first upgrade button
    // stay hidden.
    EXPECT_FALSE(Shown(options->aButton[2]));
    EXPECT_FALSE(Shown(options->aBtnUpg[0]));
    EXPECT_EQ(TextOf(green->lblName), "locaColorGreen");
    EXPECT_EQ(TextOf(green->lblPrice), "800");
    EXPECT_TRUE(red->button->checked);
    EXPECT_EQ(TextOf(S(SW::kPrice)), "50,000\u20AC");

    ClickAt(green->button);
    EXPECT_TRUE(green->button->checked);
    EXPECT_FALSE(red->button->checked);
    // 50000 for the machine plus 800 for green.
    EXPECT_EQ(TextOf(S(SW::kPrice)), "50,800\u20AC");

    // One short of the price of 50800, to test the exact limit.
    g->status.money = 50799;
    // Writing the money directly does not refresh the window, so the buy button's state has to be
    // recomputed before it is read.
    window->UpdatePrice();
    EXPECT_FALSE(Enabled(S(SW::kBuy)));
    ClickAt(S(SW::kBuy));
    EXPECT_FALSE(MachinerySystem.IsOccupied(0)) << "too little money";

    g->status.money = 60000;
    window->UpdatePrice();
    EXPECT_TRUE(Enabled(S(SW::kBuy)));
    // Read beforehand so the check rests on the increase and not on the counter starting at zero.
    const float bought = Counter("vehicle.buy");
    ClickAt(S(SW::kBuy));
    TGameVehicle* alpha = MachinerySystem.GetSlotVehicle(0);
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->ShopItem.options[1].selected, 1) << "bought in the chosen colour";
    // 60000 less 50800.
    EXPECT_EQ(g->status.money, 9200.0f);
    EXPECT_EQ(Counter("vehicle.buy"), bought + 1);
    EXPECT_EQ(TextOf(gUI->showRoomMoneyWindow.Control(TShowRoomMoneyWindow::kMoney)), "9,200\u20AC");

    // Money is ample again, so only the lack of a free place can stop this purchase: the farm has
    // one spawn node and the first machine stands on it.
    g->status.money = 60000;
    window->UpdatePrice();
    ClickAt(S(SW::kBuy));
    EXPECT_EQ(LogCount(u"locaNoPlaceToSpawn"), 1) << "the spawn node is taken";
    EXPECT_EQ(g->status.money, 60000.0f) << "no place: no money taken";

    room.Leave();
    EXPECT_FALSE(Shown(S(SW::kRoot)));
    EXPECT_FALSE(Shown(gUI->showRoomMoneyWindow.Form()));
}

class UpgradeRoomLayout : public ShowRoomLayoutTest
{
protected:
    // The driven tractor "Alpha" with its colours, in the room's scene.
    TGameVehicle* Driven()
    {
        Item("Alpha", "locaTractor", "locaBrandA");
        TGameVehicle* v = MachineOf("Alpha");
        v->ShopItem.model = TName("AlphaModel");
        // Each part starts with a different red share (0, 0.2, 0.4, 0.6), so a mix-up between
        // parts would show.
        for (int p = 0; p < 4; ++p)
            v->VehicleColor[p] = TColor(0.2f * float(p), 0.5f, 1.0f, 1.0f);
        // The game holds its driven vehicle under a record type, hence the cast. TearDown sets the
        // pointer back to null.
        g->pVehicle = reinterpret_cast<TGameRecord<137>*>(v);
        // Builds the nodes the room stands on, so it comes before the upgrade room's Initialize.
        Scene();
        upgrade->Initialize();
        upgrade->entrance = Node("UpgradeEntrance", nullptr, 0, 0, 10);
        return v;
    }
    std::string Pager() const { return TextOf(U(UW::kPager)); }
};

TEST_F(UpgradeRoomLayout, ThePagerStepsThroughTheChainAndWraps)
{
    TGameVehicle* v = Driven();
    // The chain branches: one implement behind the tractor, another behind that one, and a third
    // on a second connector of the tractor. With the tractor itself the pager counts four.
    TGameVehicleExtension* first = Behind(v, -5);
    Behind(first, -10);
    Behind(v, -15);
    upgrade->Enter();
    EXPECT_TRUE(Shown(U(UW::kRoot)));
    EXPECT_EQ(Pager(), "1/4");
    for (const char* expected : {"2/4", "3/4", "4/4", "1/4"})
    {
        ClickAt(U(UW::kNext));
        EXPECT_EQ(Pager(), expected);
    }
    // Going back from the first machine wraps to the last, unlike the showroom's list, which stops
    // at its ends.
    ClickAt(U(UW::kPrevious));
    EXPECT_EQ(Pager(), "4/4");
    upgrade->Leave();
    EXPECT_FALSE(Shown(U(UW::kRoot)));
}

TEST_F(UpgradeRoomLayout, APaletteClickPaintsThePartAndBuyPaintPaysForIt)
{
    TGameVehicle* v = Driven();
    // Each palette entry carries its own index in the low bits, so a picked colour tells which
    // cell was hit.
    for (uint32_t i = 0; i < kShowRoomPaletteSize * kShowRoomPaletteSize; ++i)
        gShowRoom.aPalette[i] = 0xFF000000u | i;
    upgrade->Enter();
    EXPECT_EQ(roomWindow->CheckedPart(), 0);
    EXPECT_FALSE(Enabled(U(UW::kBuyPaint)));

    // The cell in row 2, column 3 of the grid, through the loaded palette's rectangle.
    UX::TControl* palette = U(UW::kPalette);
    UX::TControl* form = U(UW::kRoot);
    // PointerAt does not settle the form as ClickAt does, so the layout must be brought to rest
    // before the palette's rectangle is read.
    Settle(form);
    PointerAt(form, palette->FrameRect.x + 35.0f, palette->FrameRect.y + 25.0f);
    // Row 2, column 3 in rows of 32 cells is 2 * 32 + 3 = 67, which is 0x43 in the machine's
    // colour below. Part 0 gets it because it is the part checked on entering.
    EXPECT_EQ(roomWindow->Part(0)->previewColor, 0xFF000000u | 67u);
    EXPECT_EQ(v->VehicleColor[0].GetABGR(), 0xFF000043u) << "shown on the machine at once";
    EXPECT_TRUE(Enabled(U(UW::kBuyPaint)));

    ClickAt(roomWindow->Part(3)->button);
    EXPECT_EQ(roomWindow->CheckedPart(), 3) << "one part is checked at a time";
    // Hits the first cell, entry 0, so part 3 previews 0xFF000000.
    PointerAt(form, palette->FrameRect.x + 5.0f, palette->FrameRect.y + 5.0f);
    // Covers both repainted parts, 0 and 3, since neither has been paid for yet.
    EXPECT_EQ(upgrade->PaintPrice(), 7000);

    g->status.money = 10000;
    ClickAt(U(UW::kBuyPaint));
    // 10000 less 7000. The debit may still wait in the pending small amounts, so the money field
    // alone would not be a reliable check.
    EXPECT_EQ(Booked(), 3000.0f);
    // One purchase counts once, though it paid for two parts.
    EXPECT_EQ(Counter("general.paintvehicle"), 1.0f);
    // The previewed colours are now the applied ones, so nothing is left to pay for.
    EXPECT_FALSE(Enabled(U(UW::kBuyPaint)));
    EXPECT_EQ(roomWindow->Part(3)->appliedColor, 0xFF000000u);
}
}  // namespace
