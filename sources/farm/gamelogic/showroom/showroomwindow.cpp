/*
 * Fills the showroom's controls from the current shop item and turns clicks back into changes of
 * that item. Fill is the centre: it lays the item's options onto colour buttons and upgrade boxes
 * and stores each option's index in its control, so that OnColorChosen and OnUpgradeToggled find
 * the option again. Both then have the showroom apply the selection and UpdatePrice recompute
 * totalPrice, the sum that Buy checks and charges. OnInitialize has to run before any of this,
 * since it hooks up the clicks and ties the window to the showroom and the money window.
 */
#include "farm/gamelogic/showroom/showroomwindow.h"

#include <cstdio>
#include <iterator>

#include "engine/system/command.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/machinery/machinerysystem.h"
#include "farm/gamelogic/machinery/shopitem.h"
#include "farm/gamelogic/showroom/roomview.h"
#include "farm/gamelogic/showroom/windowtext.h"
#include "network/multiplayer/gamemessages.h"
#include "ogame/environment/environment.h"
#include "ux/controls/ux.control.scroller.h"
#include "ux/ux.draw.h"

TShowRoomWindow* TShowRoomWindow::sInstance = nullptr;
TShowRoomWindow* TShowRoomWindow::sBound = nullptr;
TShowRoomMoneyWindow* TShowRoomMoneyWindow::sInstance = nullptr;

namespace
{
// The shop category of implements; Buy chooses its message and achievement counter by it.
constexpr TName kExtension = TName::FromText("locaExtension");

UX::TLocalization Key(const char* text) { return UX::TLocalization::FromKey(text); }

// Builds "loca" + name + suffix: a name "plough" with the suffix "Desc" gives "locaploughDesc". A
// key longer than 255 characters is cut to fit the buffer.
UX::TLocalization LocaKey(TName name, const char* suffix = "")
{
    char key[256];
    snprintf(key, sizeof(key), "loca%s%s", name.GetString(), suffix);
    return Key(key);
}

// Accepts a null control, so the callers can pass on a lookup's result without testing it.
void SetText(UX::TControl* control, const UX::TLocalization& text)
{
    if (control)
        control->SetText(text);
}

UX::TColor Swatch(uint32_t packed)
{
    TColor c;
    c.SetPacked(packed);
    return UX::TColor{c.r, c.g, c.b, c.a};
}
}  // namespace

ONDA_VARIABLE(showroom_ui, TVariableValue::Int(1), 0, "Showroom User Interface")
{
    ShowRootByValue(TShowRoomWindow::sInstance ? TShowRoomWindow::sInstance->Form() : nullptr, value.GetInt());
}

// ---------------------------------------------------------------------------
// The money window

TShowRoomMoneyWindow::TShowRoomMoneyWindow() : TUIMenu<2>("ShowRoomMoneyWindow")
{
    // Only the first window registers itself; a later one leaves the pointer as it is.
    if (!sInstance)
        sInstance = this;
}

TShowRoomMoneyWindow::~TShowRoomMoneyWindow()
{
    // Only the registered window clears the pointer, so the end of a second one does not
    // unregister the first.
    if (sInstance == this)
        sInstance = nullptr;
}

void TShowRoomMoneyWindow::UpdateMoney()
{
    if (UX::TControl* label = Control(kMoney))
        label->SetText(MoneyText(int(PlayerMoney())));
}

void TShowRoomMoneyWindow::Show(int on)
{
    // The amount is brought up to date on hiding as well as on showing.
    UpdateMoney();
    if (UX::TControl* label = Control(kMoney))
    {
        UX::ResizeControl(label, 150, 40);
        label->SetAnchorRight(-10);
        label->SetAnchorTop(0);
    }
    UX::TControl* panel = Control(kPanel);
    if (!panel)
        return;
    UX::ResizeControl(panel, 250, 60);
    if (on)
        panel->Show(0);
    else
        panel->Hide(1);
}

// ---------------------------------------------------------------------------
// The showroom window

TShowRoomWindow::TShowRoomWindow()
    : TUIMenu<17>("ShowRoomWindow"), pShowRoom(&gShowRoom), pMoney(nullptr), pagerPosition(0), pagerLength(0),
      pCurrentItem(nullptr), totalPrice(0.0f)
{
    if (!sInstance)
        sInstance = this;
}

TShowRoomWindow::~TShowRoomWindow()
{
    if (sInstance == this)
        sInstance = nullptr;
    // The window bound last need not be the first constructed, so the two pointers are tested
    // separately.
    if (sBound == this)
        sBound = nullptr;
}

void TShowRoomWindow::OnInitialize()
{
    // The room's keys are the game's: O leaves, the steering keys turn the tractor on show, the mouse
    // turns the camera, and the typed search reads the buffered keys.
    DropTabStops(Control(kRoot));
    BindMenuButton(Control(kNext), this, &TShowRoomWindow::OnNext);
    BindMenuButton(Control(kPrevious), this, &TShowRoomWindow::OnPrevious);
    BindMenuButton(Control(kBuy), this, &TShowRoomWindow::OnBuy);
    // The height of the filter list is settled by the arranging, so the scroll range is set from
    // this event.
    if (auto* stacker = Control<UX::TSimpleStacker>(kFilterStacker))
        stacker->ArrangedEvent.Add(this, &TShowRoomWindow::OnFiltersArranged);
    if (UX::TMachineShopUpgrade* options = Options())
    {
        // A slot and the button inside it can each be missing from the layout, so both are tested
        // before the click is hooked up.
        for (UX::TColorRadioButton* colour : options->aButton)
            if (colour && colour->button)
                colour->button->ClickEvent.Add(this, &TShowRoomWindow::OnColorChosen);
        for (UX::TUpgradeCheckBox* box : options->aBtnUpg)
            if (box && box->button)
                box->button->ClickEvent.Add(this, &TShowRoomWindow::OnUpgradeToggled);
    }
    // A money window given beforehand is kept. Otherwise the first constructed one is taken, which
    // is null if none exists yet.
    if (!pMoney)
        pMoney = TShowRoomMoneyWindow::sInstance;
    // The latest window to be initialised takes over sBound, while the showroom keeps the window
    // it already has.
    sBound = this;
    if (pShowRoom && !pShowRoom->pWindow)
        pShowRoom->pWindow = this;
}

void TShowRoomWindow::SetMachineName(TName nameKey)
{
    UX::TControl* label = Control(kName);
    if (!label)
        return;
    const UX::TLocalization text = LocaKey(nameKey);
    label->SetText(text);
    // The fitting below must measure the localised text that the player reads, not its key.
    const char16_t* shown = RoomLocalize(text.key);
    // The fitting works on a copy, so the label's own style changes only once a size has been
    // found.
    UX::TTransition style = label->Layout;
    style.FontSize = 30.0f;
    style.Padding.top = 10.0f;
    style.Padding.flags |= UX::kEdgeTop;
    const float width = label->Layout.Offset.width;
    // Each step takes 2 off the size and adds 1 to the top padding, which moves the smaller text
    // down. A name that first fits at size 24 has taken three steps, 30 to 28 to 26 to 24, and its
    // padding has grown from 10 to 13. A text exactly as wide as the label still counts as too
    // wide.
    while (UX::GetTextWidth(style, shown) >= width)
    {
        if (style.FontSize - 2.0f < 5.0f)
            return;  // not even size 6 fits: the style stays
        style.FontSize -= 2.0f;
        style.Padding.top += 1.0f;
    }
    label->Layout = style;
    label->UpdateLayout(1);
}

void TShowRoomWindow::SetPager(int position, int length)
{
    pagerPosition = position;
    // The length is kept besides being shown, because OnNext and OnPrevious refill the window only
    // when it is not 0.
    pagerLength = length;
    if (UX::TControl* pager = Control(kPager))
        pager->SetText(UX::TLocalization::FromFormat(u"%d/%d", position, length));
}

void TShowRoomWindow::Refresh()
{
    TMachineShopItem* item = pShowRoom ? pShowRoom->GetCurrentItem() : nullptr;
    if (item)
    {
        Fill(item);
        return;
    }
    SetText(Control(kName), UX::TLocalization::FromText(u" "));
    SetText(Control(kDescription), UX::TLocalization::FromText(u" "));
    if (UX::TMachineShopUpgrade* options = Options())
    {
        for (UX::TColorRadioButton* colour : options->aButton)
            UX::SetShown(colour, false, 1);
        for (UX::TUpgradeCheckBox* box : options->aBtnUpg)
            UX::SetShown(box, false, 1);
    }
}

// Filling starts the colour choice afresh: the first colour becomes the selected one whatever was
// chosen before, while the upgrades keep the selection stored in the item.
void TShowRoomWindow::Fill(TMachineShopItem* item)
{
    if (!item)
    {
        SetText(Control(kName), UX::TLocalization::FromText(u" "));
        SetText(Control(kDescription), UX::TLocalization::FromText(u" "));
        return;
    }
    SetText(Control(kDescription), LocaKey(item->name, "Desc"));
    pCurrentItem = item;
    totalPrice = item->price;
    UX::TMachineShopUpgrade* options = Options();
    // Colours and upgrades are mixed in one option array, so each kind has its own counter. With
    // the options colour, upgrade, colour, options 0 and 2 go to colour buttons 0 and 1, and
    // option 1 goes to upgrade box 0.
    int c = 0, u = 0;
    bool firstColour = true;
    for (int i = 0; i < item->GetUsedOptions(); ++i)
    {
        TMachineShopOption& option = item->options[i];
        if (option.kind == kShopOptionColor)
        {
            option.selected = firstColour ? 1 : 0;
            // A colour beyond the last button is still counted and has its selection set, but gets
            // no button.
            UX::TColorRadioButton* button = options && c < UX::kShopUpgradeColorButtons ? options->aButton[c] : nullptr;
            ++c;
            if (button)
            {
                button->Show(0);
                button->SetName(KeyText(option.name));
                SetText(button->lblPrice, PlainText(FormatGrouped(int(option.price))));
                if (button->imgColor)
                    button->imgColor->Layout.Color = Swatch(option.colors[0]);
                if (UX::TShowRoomRadioButton* radio = button->button)
                {
                    // This is the index into the item's options, not the button's number;
                    // OnColorChosen reads it back.
                    radio->optionIndex = i;
                    if (firstColour)
                        radio->SetRadioChecked(1);
                    else
                        radio->Uncheck();
                }
            }
            firstColour = false;
        }
        else if (option.kind == kShopOptionUpgrade)
        {
            // Beyond the five boxes an upgrade gets no box (and stays as it is selected).
            UX::TUpgradeCheckBox* box = options && u < UX::kShopUpgradeBoxes ? options->aBtnUpg[u] : nullptr;
            ++u;
            if (!box)
                continue;
            box->Show(0);
            box->SetName(KeyText(option.name));
            SetText(box->lblPrice, PlainText(FormatGrouped(int(option.price))));
            if (box->button)
            {
                // The box carries its option's index in the same way, for OnUpgradeToggled.
                box->button->UserData = i;
                box->button->SetChecked(option.selected, 1);
            }
        }
    }
    if (options)
    {
        // Controls that this item does not need are hidden, or they would still show the options
        // of the machine before. If there were more colours than buttons, c is already past the
        // end and the loop does not run.
        for (int k = c; k < UX::kShopUpgradeColorButtons; ++k)
            UX::SetShown(options->aButton[k], false, 1);
        for (int k = u; k < UX::kShopUpgradeBoxes; ++k)
            UX::SetShown(options->aBtnUpg[k], false, 1);
    }
    UpdatePrice();
    if (pShowRoom)
        pShowRoom->ApplyOptions(item);
}

// The sum is rebuilt from the base price each time, so switching an option on and off cannot add
// it twice. A machine at 50000 with a selected colour at 500 and a selected upgrade at 2000 comes
// to 52500.
void TShowRoomWindow::UpdatePrice()
{
    TMachineShopItem* item = pCurrentItem;
    UX::TControl* caption = Control(kPriceCaption);
    UX::TControl* price = Control(kPrice);
    UX::TControl* buy = Control(kBuy);
    // A price of zero or less means the item is not for sale; Buy refuses it by the same test.
    if (!item || item->price <= 0.0f)
    {
        for (UX::TControl* c : {caption, price, buy})
            UX::SetShown(c, false, 1);
        return;
    }
    totalPrice = item->price;
    for (int i = 0; i < item->GetUsedOptions(); ++i)
        if (item->options[i].selected)
            totalPrice += item->options[i].price;
    SetText(price, MoneyText(int(totalPrice)));
    for (UX::TControl* c : {caption, price, buy})
        UX::SetShown(c, true, 0);
    // Money alone does not enable the button: a vehicle or an implement must also be on show.
    // Having exactly the price is enough.
    const bool onShow = pShowRoom && (pShowRoom->GetVehicle() || pShowRoom->GetExtension());
    UX::SetEnabled(buy, PlayerMoney() >= totalPrice && onShow);
}

void TShowRoomWindow::Show(int on)
{
    if (UX::TControl* root = Form())
    {
        if (on)
            root->Show(0);
        else
            root->Hide(1);
    }
    // The redraw happens only on showing and only with a vehicle on show; an implement alone does
    // not cause it.
    if (on && pShowRoom)
        if (TGameVehicle* tractor = pShowRoom->GetVehicle())
        {
            // The environment map drawn again from 5 m above the tractor on show.
            TMatrix above = TMatrix::cIdentity;
            above.SetTranslation(tractor->GetPosition() + TVector(0, 5, 0, 0));
            if (gEnvironmentManager)
                gEnvironmentManager->RenderEnvironment(above, 15.0f, 1.0f, 1000.0f);
        }
    // The money window follows this one, so both appear and disappear together.
    if (pMoney)
        pMoney->Show(on);
}

void TShowRoomWindow::BuildFilterPanel(const TShowRoomFilter* values, int count)
{
    for (int kind = 1; kind <= 3; ++kind)
    {
        UX::TMachineFilters* group = Group(kind);
        if (!group)
            continue;
        group->Show(0);
        UX::SetShown(group->btnTitle, true, 0);
        int next = 0;
        for (int i = 0; i < count; ++i)
        {
            // next counts the buttons used in this group, not the place in values. Values of other
            // kinds are passed over, and those beyond the group's last button are left out.
            if (values[i].kind != kind || next >= int(std::size(group->aButton)))
                continue;
            // next moves on even if the slot turns out to be empty, and the value meant for it
            // then gets no button.
            auto* button = static_cast<UX::TFilterMachineButton*>(group->aButton[next++]);
            if (!button)
                continue;
            button->SetText(KeyText(values[i].value));
            button->Show(0);
            // OnFilterToggled hands this kind and value back to the showroom, so they must match
            // the text on the button.
            button->kind = kind;
            button->value = values[i].value;
        }
    }
    UX::TMachineFilters* first = Group(1);
    if (first)
    {
        SetText(first->btnTitle, Key("locaTypes"));
        first->Show(0);
        UX::SetShown(first->aButton[0], true, 0);
    }
    if (auto* stacker = Control<UX::TSimpleStacker>(kFilterStacker))
    {
        stacker->Show(0);
        stacker->Arrange(1);
        // The direct call sets the scroll range here whether or not the arranging raises its
        // event.
        OnFiltersArranged(stacker, nullptr);
    }
    if (first && first->pStacker)
        first->pStacker->Arrange(1);
    UX::SetShown(Control(kFilterFrame), true, 0);
}

// Follows the button's own checked state instead of keeping a second one. Refresh comes last
// because a changed filter can change which item is current.
void TShowRoomWindow::OnFilterToggled(UX::TFilterMachineButton* button)
{
    if (!button || !button->button || !pShowRoom)
        return;
    if (button->button->checked)
        pShowRoom->AddFilter(button->kind, button->value);
    else
        pShowRoom->RemoveFilter(button->kind, button->value);
    Refresh();
}

void TShowRoomWindow::OnOptionsArranged(UX::TMachineShopUpgrade* panel)
{
    auto* scroll = Control<UX::TPanel>(kOptionsScroll);
    if (!scroll || !panel || !panel->Stacker)
        return;
    // The content height has to be set before the scroller is updated, so that it works with the
    // new height.
    scroll->SetContentHeight(panel->Stacker->Layout.Offset.height);
    scroll->UpdateScroller();
}

int TShowRoomWindow::OnFiltersArranged(UX::TControl* sender, void*)
{
    auto* scroll = Control<UX::TPanel>(kFilterScroll);
    auto* stacker = Control<UX::TSimpleStacker>(kFilterStacker);
    if (scroll && stacker)
    {
        // The scrolled height is 100 less than the stacker's: a stacker 640 high gives 540.
        scroll->SetContentHeight(stacker->Layout.Offset.height - 100.0f);
        scroll->UpdateScroller();
    }
    return 0;
}

int TShowRoomWindow::OnNext(UX::TControl*, void*)
{
    if (pShowRoom)
        pShowRoom->Next();
    // pagerLength is 0 until SetPager gives another value, and with 0 the window is not refilled.
    if (pagerLength != 0)
        Refresh();
    return 0;
}

int TShowRoomWindow::OnPrevious(UX::TControl*, void*)
{
    if (pShowRoom)
        pShowRoom->Previous();
    if (pagerLength != 0)
        Refresh();
    return 0;
}

int TShowRoomWindow::OnColorChosen(UX::TControl* sender, void*)
{
    auto* radio = dynamic_cast<UX::TShowRoomRadioButton*>(sender);
    TMachineShopItem* item = pCurrentItem;
    // The index was stored by Fill, so it is checked against the current item before it is used.
    if (!radio || !item || radio->optionIndex < 0 || radio->optionIndex >= item->GetUsedOptions())
        return 0;
    // Colours exclude one another: with colours at options 0, 2 and 3, choosing 2 selects it and
    // clears 0 and 3. Options of other kinds are not touched.
    for (int i = 0; i < item->GetUsedOptions(); ++i)
        if (item->options[i].kind == kShopOptionColor)
            item->options[i].selected = i == radio->optionIndex ? 1 : 0;
    if (pShowRoom)
        pShowRoom->ApplyOptions(item);
    UpdatePrice();
    return 0;
}

int TShowRoomWindow::OnUpgradeToggled(UX::TControl* sender, void*)
{
    auto* box = dynamic_cast<UX::TCheckBox*>(sender);
    TMachineShopItem* item = pCurrentItem;
    if (!box || !item || box->UserData < 0 || box->UserData >= item->GetUsedOptions())
        return 0;
    // Unlike a colour, an upgrade stands alone, so no other option changes with it.
    item->options[box->UserData].selected = box->checked;
    if (pShowRoom)
        pShowRoom->ApplyOptions(item);
    UpdatePrice();
    return 0;
}

int TShowRoomWindow::OnBuy(UX::TControl*, void*)
{
    Buy();
    return 0;
}

// The machine is spawned before anything else happens, so when there is no place for it nothing
// has been sent, charged or counted.
int TShowRoomWindow::Buy()
{
    TMachineShopItem* item = pCurrentItem;
    TGameLogicManager* g = gGameLogicManager;
    // The check uses the sum that UpdatePrice left, so a changed selection must pass through
    // UpdatePrice before the purchase.
    if (!g || !item || item->price <= 0.0f || g->status.money < totalPrice)
        return 1;
    if (MachinerySystem.SpawnMachine(1, *item, nullptr) != 0)
    {
        g->status.AddLog(TName("locaNoPlaceToSpawn"));
        return 1;
    }
    // In a multiplayer game the host checks the purchase and the other players create the machine.
    TServerBuyMachine::Send(*item);
    const bool implement = item->category == kExtension;
    g->status.SpendMoney(totalPrice, TName(implement ? "locaMsgExtension" : "locaMsgVehicle"), item->name);
    gAchievementSystem.AddCounter(TName(implement ? "extension.buy" : "vehicle.buy"), 1.0f);
    // The label keeps the amount of its last update, so it is written again after the spending.
    if (pMoney)
        pMoney->UpdateMoney();
    return 0;
}
