/*
 * Runs the paint shop, the upgrade list and the wash for the room's machines. Each paint part
 * carries two packed colours, the paid one and the preview: a palette click changes the preview
 * and the machine, buying copies the preview over the paid colour, and a restore goes the other
 * way. Upgrade rows are tied to shop options by ordinal, so FillUpgrades, which numbers them, and
 * _RowAction, which looks them up, have to skip the same options. FillUpgrades must run before
 * clicks on the rows mean anything.
 */
#include "farm/gamelogic/showroom/upgraderoomwindow.h"

#include <cmath>
#include <cstdio>

#include "core/system/log.h"
#include "core/system/text.h"
#include "engine/system/command.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/machinery/shopitem.h"
#include "farm/gamelogic/showroom/roomview.h"
#include "farm/gamelogic/showroom/showroom.h"
#include "farm/gamelogic/showroom/windowtext.h"
#include "ux/controls/ux.control.composite.h"
#include "ux/ux.draw.h"

TUpgradeRoomWindow* TUpgradeRoomWindow::sInstance = nullptr;
TUpgradeRoomWindow* TUpgradeRoomWindow::sBound = nullptr;

namespace
{
constexpr TName kMsgVehicle = TName::FromText("locaMsgVehicle");
constexpr TName kMsgUpgrade = TName::FromText("locaMsgUpgrade");
constexpr const char* kNoMachine = "No extension nor vehicle set in upgrade room";

// Each channel x 255 truncated, red in the lowest byte; the alpha from the colour or forced opaque.
uint32_t Pack(const TColor& c) { return c.GetABGR(); }
}  // namespace

ONDA_VARIABLE(upgraderoom_ui, TVariableValue::Int(1), 0, "Upgrade room User Interface")
{
    ShowRootByValue(TUpgradeRoomWindow::sInstance ? TUpgradeRoomWindow::sInstance->Form() : nullptr, value.GetInt());
}

ONDA_COMMAND(upgraderoom_getcolors, "get upgraderoom colors", "Upgraderoom get vehicle custom colors", 0) { return 0; }

TUpgradeRoomWindow::TUpgradeRoomWindow() : TUIMenu<29>("UpgradeRoomWindow"), pRoom(&gUpgradeRoom)
{
    // The first window built keeps sInstance, and a second one leaves it alone; the console
    // variable above acts on this window.
    if (!sInstance)
        sInstance = this;
}

TUpgradeRoomWindow::~TUpgradeRoomWindow()
{
    if (sInstance == this)
        sInstance = nullptr;
    if (sBound == this)
        sBound = nullptr;
}

void TUpgradeRoomWindow::OnInitialize()
{
    if (UX::TControl* group = Control(kPartGroup))
        group->UpdateEvent.Add(this, &TUpgradeRoomWindow::OnPartGroupUpdate);
    BindMenuButton(Control(kRevert), this, &TUpgradeRoomWindow::OnRevert);
    BindMenuButton(Control(kReset), this, &TUpgradeRoomWindow::OnReset);
    BindMenuButton(Control(kBuyPaint), this, &TUpgradeRoomWindow::OnBuyPaint);
    BindMenuButton(Control(kWash), this, &TUpgradeRoomWindow::OnWash);
    BindMenuButton(Control(kBuyUpgrades), this, &TUpgradeRoomWindow::OnBuyUpgrades);
    BindMenuButton(Control(kNext), this, &TUpgradeRoomWindow::OnNext);
    BindMenuButton(Control(kPrevious), this, &TUpgradeRoomWindow::OnPrevious);
    if (UX::TControl* palette = Control(kPalette))
        palette->ClickEvent.Add(this, &TUpgradeRoomWindow::OnPaletteClick);
    if (UX::TControl* b = Control(kBuyPaint))
        b->RenderEndEvent.Add(this, &TUpgradeRoomWindow::OnDrawPaintPrice);
    if (UX::TControl* b = Control(kBuyUpgrades))
        b->RenderEndEvent.Add(this, &TUpgradeRoomWindow::OnDrawUpgradesPrice);
    if (UX::TControl* b = Control(kWash))
        b->RenderEndEvent.Add(this, &TUpgradeRoomWindow::OnDrawWashPrice);
    for (int i = 0; i < kUpgradeRows; ++i)
        BindMenuButton(Control(kInstalled0 + i), this, &TUpgradeRoomWindow::OnInstalled);
    for (int p = 0; p < kPaintParts; ++p)
        if (UX::TUpgradeRoomColorButton* part = Part(p))
            if (part->button)
                part->button->CheckEvent.Add(this, &TUpgradeRoomWindow::OnPartChecked);
    sBound = this;
    if (pRoom && !pRoom->pWindow)
        pRoom->pWindow = this;
}

// ---------------------------------------------------------------------------
// Colours

TColor* TUpgradeRoomWindow::_MachineColors() const
{
    // The tractor goes first when both are set. The result points into the machine itself, so
    // writing through it changes the machine's colours; PaintVehiclePart follows such a write with
    // an appearance refresh.
    if (pRoom && pRoom->tractor)
        return pRoom->tractor->VehicleColor;
    if (pRoom && pRoom->implement)
        return pRoom->implement->VehicleColor;
    return nullptr;
}

void TUpgradeRoomWindow::_ShowSwatch(int part, uint32_t packed, bool opaque)
{
    UX::TUpgradeRoomColorButton* button = Part(part);
    if (!button || !button->imgColor)
        return;
    TColor c;
    // Forcing the top byte makes a see-through colour show in full: 0x00204060 becomes 0xFF204060.
    // Only the swatch gets this value; the colours stored in the button keep their own alpha.
    c.SetPacked(opaque ? (packed | 0xFF000000u) : packed);
    button->imgColor->Layout.Color = UX::TColor{c.r, c.g, c.b, c.a};
}

// With 0 the machine's present colours become both the paid and the preview colour, so no part
// differs any more. With 1 the previews are dropped and the paid colours go back onto the machine.
void TUpgradeRoomWindow::SetColorsFromVehicle(int restore)
{
    TColor* colors = _MachineColors();
    if (!colors)
    {
        LogError("SetColorsFromVehicle", "%s", kNoMachine);
        return;
    }
    for (int p = 0; p < kPaintParts; ++p)
    {
        UX::TUpgradeRoomColorButton* button = Part(p);
        if (!button)
            continue;
        if (!restore)
        {
            button->appliedColor = button->previewColor = Pack(colors[p]);
            _ShowSwatch(p, button->previewColor, true);
        }
        else
        {
            button->previewColor = button->appliedColor;
            _ShowSwatch(p, button->previewColor, false);
        }
    }
    if (restore)
        for (int p = 0; p < kPaintParts; ++p)
            PaintVehiclePart(p, 1);
}

void TUpgradeRoomWindow::PaintVehiclePart(int part, int useApplied)
{
    TColor* colors = _MachineColors();
    if (!colors)
    {
        LogError("PaintVehiclePart", "%s", kNoMachine);
        return;
    }
    UX::TUpgradeRoomColorButton* button = part >= 0 && part < kPaintParts ? Part(part) : nullptr;
    const uint32_t packed = button ? (useApplied ? button->appliedColor : button->previewColor) : 0;
    // Packed 0 is black with zero alpha and stands for no colour; opaque black is 0xFF000000 and
    // is still painted.
    if (packed == 0)
        return;
    colors[part].SetPacked(packed);
    // pRoom needs no test: _MachineColors found colours through it, and without a tractor they
    // came from the implement.
    if (pRoom->tractor)
        pRoom->tractor->RefreshAppearance();
    else
        pRoom->implement->UpdateAppearance();
}

int TUpgradeRoomWindow::CheckedPart() const
{
    for (int p = 0; p < kPaintParts; ++p)
        if (UX::TUpgradeRoomColorButton* button = Part(p))
            if (button->button && button->button->checked)
                return p;
    return -1;
}

void TUpgradeRoomWindow::_RefreshPaintButtons(int part)
{
    // Buying and resetting act on all four parts, so one differing part enables both buttons.
    // Reverting acts on one part and looks only at that one; with part -1 it stays disabled.
    bool any = false;
    for (int p = 0; p < kPaintParts; ++p)
        if (UX::TUpgradeRoomColorButton* b = Part(p))
            any = any || b->previewColor != b->appliedColor;
    UX::SetEnabled(Control(kBuyPaint), any);
    UX::SetEnabled(Control(kReset), any);
    UX::TUpgradeRoomColorButton* b = part >= 0 ? Part(part) : nullptr;
    UX::SetEnabled(Control(kRevert), b && b->previewColor != b->appliedColor);
}

void TUpgradeRoomWindow::PickColor(float x, float y)
{
    const int p = CheckedPart();
    UX::TControl* panel = Control(kPaintPanel);
    UX::TControl* palette = Control(kPalette);
    if (p < 0 || !panel || !palette || !pRoom)
        return;
    // Turns the pointer position into grid cells of 10 by 10 units. With the panel at x 20 and the
    // palette at x 10 inside it, a click at x 75 gives (75 - 30) * 0.1 = 4.5, column 4. With the
    // palette at y 5, a click at y 135 gives (135 - 100) * 0.1 = 3.5, row 3.
    const float cx = (x - (panel->Layout.Offset.x + palette->Layout.Offset.x)) * 0.1f;
    const float cy = (y - (palette->Layout.Offset.y + 95.0f)) * 0.1f;
    // A click beside the grid picks nothing.
    if (cx < 0.0f || cy < 0.0f || cx >= float(kShowRoomPaletteSize) || cy >= float(kShowRoomPaletteSize))
        return;
    // The palette is stored row by row: row 3, column 4 is entry 3 * 32 + 4 = 100. The casts cut
    // toward zero, so -0.4 would become column 0; that is why the range is tested on the floats
    // first.
    const uint32_t colour = gShowRoom.aPalette[int(cy) * kShowRoomPaletteSize + int(cx)];
    UX::TUpgradeRoomColorButton* button = Part(p);
    button->previewColor = colour;
    _ShowSwatch(p, colour, false);
    PaintVehiclePart(p, 0);
    // Comparing with the paid colour, not just setting 1, lets a click on the paid colour itself
    // clear the flag, so the part is no longer charged.
    pRoom->partChanged[p] = button->previewColor != button->appliedColor ? 1 : 0;
    _RefreshPaintButtons(p);
}

int TUpgradeRoomWindow::OnPaletteClick(UX::TControl*, void* argument)
{
    if (const auto* mouse = static_cast<const UX::TMouse*>(argument))
        PickColor(mouse->x, mouse->y);
    return 0;
}

int TUpgradeRoomWindow::OnPartChecked(UX::TControl* sender, void*)
{
    auto* radio = dynamic_cast<UX::TShowRoomRadioButton*>(sender);
    if (!radio || !radio->checked)
        return 0;
    for (int p = 0; p < kPaintParts; ++p)
        if (UX::TUpgradeRoomColorButton* part = Part(p))
            if (part->button && part->button != radio)
                part->button->Uncheck();
    return 0;
}

int TUpgradeRoomWindow::OnPartGroupUpdate(UX::TControl*, void*)
{
    const int p = CheckedPart();
    if (p < 0)
        return 0;
    // CheckedPart returns only a part whose control exists, so b is not null. Revert has to follow
    // the radio selection, since each part has its own pair of colours.
    UX::TUpgradeRoomColorButton* b = Part(p);
    UX::SetEnabled(Control(kRevert), b->previewColor != b->appliedColor);
    return 0;
}

int TUpgradeRoomWindow::OnRevert(UX::TControl*, void*)
{
    const int p = CheckedPart();
    if (p < 0 || !pRoom)
        return 0;
    PaintVehiclePart(p, 1);
    UX::TUpgradeRoomColorButton* b = Part(p);
    b->previewColor = b->appliedColor;
    _ShowSwatch(p, b->previewColor, false);
    UX::SetEnabled(Control(kRevert), false);
    UX::SetEnabled(Control(kBuyPaint), false);
    pRoom->partChanged[p] = 0;
    return 0;
}

int TUpgradeRoomWindow::OnReset(UX::TControl*, void*)
{
    if (RoomDrivenTractor())
        SetColorsFromVehicle(1);
    UX::SetEnabled(Control(kBuyPaint), false);
    if (pRoom)
        pRoom->ClearPartChanged(-1);
    return 0;
}

int TUpgradeRoomWindow::OnBuyPaint(UX::TControl*, void*)
{
    // The player's money is cut to whole units before the test: 4999.9 counts as 4999 and does not
    // buy a part at 5000. An equal amount does.
    if (!pRoom || float(pRoom->PaintPrice()) > float(int(PlayerMoney())))
        return 0;
    gGameLogicManager->status.AddMoney(-float(pRoom->PaintPrice()), kMsgVehicle, kMsgUpgrade, 1);
    for (int p = 0; p < kPaintParts; ++p)
    {
        UX::TUpgradeRoomColorButton* b = Part(p);
        if (!b || b->previewColor == b->appliedColor)
            continue;
        PaintVehiclePart(p, 0);
        b->appliedColor = b->previewColor;
    }
    for (int id : {kBuyPaint, kRevert, kReset})
        UX::SetEnabled(Control(id), false);
    // The flags go last because the charge above was still worked out by PaintPrice from the
    // changed parts.
    pRoom->ClearPartChanged(-1);
    gAchievementSystem.SetCounter(TName("general.paintvehicle"), 1.0f, 0);
    return 0;
}

int TUpgradeRoomWindow::OnWash(UX::TControl*, void*)
{
    // The price is read once, before Wash, so the test and the charge use the same amount. At 0
    // the wash still runs, without a money entry.
    const int price = pRoom ? pRoom->WashPrice() : 0;
    if (!pRoom || float(price) > PlayerMoney())
        return 0;
    // Washing is paid like the room's other work.
    if (price > 0)
        gGameLogicManager->status.AddMoney(-float(price), kMsgVehicle, kMsgUpgrade, 1);
    pRoom->Wash();
    UX::SetEnabled(Control(kWash), false);
    gAchievementSystem.AddCounter(TName("vehicle.wash"), 1.0f);
    return 0;
}

// ---------------------------------------------------------------------------
// Upgrades

TMachineAction* TUpgradeRoomWindow::_RowAction(int ordinal) const
{
    TGameVehicle* v = pRoom ? (pRoom->pPlayerTractor ? pRoom->pPlayerTractor : pRoom->tractor) : nullptr;
    const TMachineShopItem* item = v ? FindShopItemByModel(v->ShopItem.model) : nullptr;
    if (!item)
        return nullptr;
    int n = 0;
    for (int i = 0; i < item->GetUsedOptions(); ++i)
    {
        const TMachineShopOption& o = item->options[i];
        // This filter has to match the one in FillUpgrades, which hands out the ordinals. With
        // upgrades priced 500, -1 and 800, ordinal 0 is the first and ordinal 1 the third, because
        // the one at -1 is not counted.
        if (o.kind != kShopOptionUpgrade || o.price == -1.0f)
            continue;
        if (n++ != ordinal)
            continue;
        // Option and action meet by name; if the vehicle has no action of that name the result is
        // null, so callers test it.
        for (TMachineAction* a : v->aMachineAction)
            if (a && a->name == o.action)
                return a;
        return nullptr;
    }
    return nullptr;
}

void TUpgradeRoomWindow::FillUpgrades(TGameVehicle* tractor)
{
    for (int i = 0; i < kUpgradeRows; ++i)
    {
        if (UX::TUpgradeRoomCheckBox* row = Row(i))
        {
            // Each row starts hidden, unchecked and at -1, the price that keeps it out of the
            // totals, so nothing remains from another tractor.
            row->price = -1.0f;
            row->Hide(1);
            if (row->btnCheck)
                row->btnCheck->SetChecked(0, 1);
        }
        UX::SetShown(Control(kInstalled0 + i), false, 1);
    }
    const TMachineShopItem* item = tractor ? FindShopItemByModel(tractor->ShopItem.model) : nullptr;
    int upgrades = 0;
    if (item)
        for (int i = 0; i < item->GetUsedOptions(); ++i)
            upgrades += item->options[i].kind == kShopOptionUpgrade ? 1 : 0;
    int visible = 0, hidden = 0, row = 0;
    for (int i = 0; item && i < item->GetUsedOptions() && row < kUpgradeRows; ++i)
    {
        const TMachineShopOption& o = item->options[i];
        if (o.kind != kShopOptionUpgrade || o.price == -1.0f)
            continue;
        UX::TUpgradeRoomCheckBox* r = Row(row);
        UX::TControl* installed = Control(kInstalled0 + row);
        // The ordinal is used up before the control is tested, so a missing row control does not
        // shift the numbers that _RowAction counts again.
        const int ordinal = row++;
        if (!r)
            continue;
        r->upgradeOrdinal = ordinal;
        r->price = o.price;
        if (r->lblPrice)
            r->lblPrice->SetText(MoneyText(int(o.price)));
        if (r->lblName)
            r->lblName->SetText(KeyText(o.name));
        if (installed)
            installed->SetText(KeyText(o.name));
        TMachineAction* action = nullptr;
        for (TMachineAction* a : tractor->aMachineAction)
            if (a && a->name == o.action)
                action = a;
        if (!action)
            continue;
        // The option flag on the action tells bought from offered: without it the row is shown for
        // sale, with it the installed button takes its place.
        if (!(action->flags & kActionOptionEnabled))
        {
            ++visible;
            r->Show(0);
            r->SetPosition(r->Layout.Offset.x, 35.0f * float(visible - 1));
        }
        else if (installed)
        {
            ++hidden;
            const float base = visible == 0 ? -16.0f : 34.0f * float(upgrades) + 5.0f + 30.0f;
            installed->Show(0);
            installed->SetPosition(installed->Layout.Offset.x, base + 35.0f * float(hidden));
        }
    }
    // With three upgrades this is 34 * 3 + 5 = 107.
    if (UX::TControl* buy = Control(kBuyUpgrades))
        buy->SetPosition(-19.0f, 34.0f * float(upgrades) + 5.0f);
    UX::TControl* wash = Control(kWashSection);
    // With nothing for sale the buy button and its caption go and the wash section takes a fixed
    // place. Otherwise it moves down with the list: three upgrades put it at 34 * 3 + 545 = 647.
    if (visible == 0)
    {
        UX::SetShown(Control(kBuyUpgrades), false, 1);
        UX::SetShown(Control(kUpgradesCaption), false, 1);
        if (wash)
            wash->SetPosition(wash->Layout.Offset.x, 505.0f);
    }
    else
    {
        UX::SetShown(Control(kBuyUpgrades), true, 0);
        UX::SetShown(Control(kUpgradesCaption), true, 0);
        if (wash)
            wash->SetPosition(wash->Layout.Offset.x, 34.0f * float(upgrades) + 545.0f);
    }
}

void TUpgradeRoomWindow::UpdateBuyUpgradesState()
{
    bool any = false;
    for (int i = 0; i < kUpgradeRows; ++i)
        if (UX::TUpgradeRoomCheckBox* r = Row(i))
            any = any || (r->btnCheck && r->btnCheck->checked);
    UX::SetEnabled(Control(kBuyUpgrades), any);
}

void TUpgradeRoomWindow::OnUpgradeRowToggled(UX::TUpgradeRoomCheckBox* row)
{
    UpdateBuyUpgradesState();
    if (!pRoom || !row)
        return;
    pRoom->selectedUpgradesTotal = 0.0f;
    for (int i = 0; i < kUpgradeRows; ++i)
        if (UX::TUpgradeRoomCheckBox* r = Row(i))
            if ((r->Flags & UX::kVisible) && r->btnCheck && r->btnCheck->checked && r->price != -1.0f)
                pRoom->selectedUpgradesTotal += r->price;
    // This only previews: the action is switched on or off, but kActionOptionEnabled stays as it
    // is until OnBuyUpgrades sets it.
    if (TMachineAction* action = _RowAction(row->upgradeOrdinal))
        action->Control(row->btnCheck && row->btnCheck->checked ? 1 : 0, 2, nullptr, 0);
}

int TUpgradeRoomWindow::OnInstalled(UX::TControl* sender, void*)
{
    // The sender is matched against the installed buttons to find its row. That row is hidden, but
    // FillUpgrades stored the ordinal in it all the same.
    for (int i = 0; i < kUpgradeRows; ++i)
        if (Control(kInstalled0 + i) == sender && Row(i))
            if (TMachineAction* action = _RowAction(Row(i)->upgradeOrdinal))
                action->Control(action->State == sOn ? 0 : 1, 2, nullptr, 0);
    return 0;
}

int TUpgradeRoomWindow::OnBuyUpgrades(UX::TControl*, void*)
{
    if (!pRoom)
        return 0;
    float total = 0.0f;
    int count = 0;
    for (int i = 0; i < kUpgradeRows; ++i)
        if (UX::TUpgradeRoomCheckBox* r = Row(i))
            if ((r->Flags & UX::kVisible) && r->btnCheck && r->btnCheck->checked && r->price != -1.0f)
            {
                total += r->price;
                ++count;
            }
    if (total > float(int(PlayerMoney())))
        return 0;
    gAchievementSystem.AddCounter(TName("vehicle.upgrade"), float(count));
    gGameLogicManager->status.AddMoney(-total, kMsgVehicle, kMsgUpgrade, 1);
    for (int i = 0; i < kUpgradeRows; ++i)
        if (UX::TUpgradeRoomCheckBox* r = Row(i))
            if (r->btnCheck && r->btnCheck->checked)
            {
                // Setting the flag is the purchase itself; the refill below then shows the
                // installed button instead of the row.
                if (TMachineAction* action = _RowAction(r->upgradeOrdinal))
                    action->flags |= kActionOptionEnabled;
                // A bought row must not stay checked, because ShowUI(0) switches off the action of
                // each checked row.
                r->btnCheck->SetChecked(0, 1);
            }
    pRoom->selectedUpgradesTotal = 0.0f;
    FillUpgrades(pRoom->pPlayerTractor ? pRoom->pPlayerTractor : pRoom->tractor);
    UpdateBuyUpgradesState();
    return 0;
}

// ---------------------------------------------------------------------------
// The window

void TUpgradeRoomWindow::SetMachineName(const TMachineShopItem* item)
{
    UX::TControl* label = Control(kName);
    if (!label || !item)
        return;
    label->SetText(KeyText(item->GetLocaName()));
    label->Layout.FontSize = 20.0f;
}

void TUpgradeRoomWindow::SetPager(int position, int count)
{
    if (UX::TControl* pager = Control(kPager))
        pager->SetText(UX::TLocalization::FromFormat(u"%d/%d", position, count));
}

int TUpgradeRoomWindow::OnNext(UX::TControl*, void*)
{
    if (pRoom)
    {
        pRoom->Cycle(1);
        // The room has moved its index by now. The tractor counts as one more machine, so two
        // implements and index 0 read 1/3.
        SetPager(pRoom->index + 1, pRoom->implementCount + 1);
    }
    return 0;
}

int TUpgradeRoomWindow::OnPrevious(UX::TControl*, void*)
{
    if (pRoom)
    {
        pRoom->Cycle(0);
        SetPager(pRoom->index + 1, pRoom->implementCount + 1);
    }
    return 0;
}

void TUpgradeRoomWindow::ShowUI(int on)
{
    UX::TControl* root = Form();
    if (on)
    {
        if (root)
            root->Show(0);
        UX::SetEnabled(Control(kWash), pRoom && pRoom->WashPrice() > 0);
        UpdateBuyUpgradesState();
        UX::SetEnabled(Control(kRevert), false);
        UX::SetEnabled(Control(kReset), false);
        // The radios are cleared before part 0 is checked, so each opening starts with the same
        // single part selected and CheckedPart has an answer.
        for (int p = 0; p < kPaintParts; ++p)
            if (UX::TUpgradeRoomColorButton* b = Part(p))
                if (b->button)
                    b->button->Uncheck();
        if (UX::TUpgradeRoomColorButton* first = Part(0))
            if (first->button)
                first->button->SetRadioChecked(1);
        if (pRoom)
            SetPager(pRoom->index + 1, pRoom->implementCount + 1);
        return;
    }
    if (root)
        root->Hide(1);
    // Unbought previews end.
    for (int i = 0; i < kUpgradeRows; ++i)
        if (UX::TUpgradeRoomCheckBox* r = Row(i))
            if (r->btnCheck && r->btnCheck->checked)
                if (TMachineAction* action = _RowAction(r->upgradeOrdinal))
                    action->Control(0, 2, nullptr, 0);
}

void TUpgradeRoomWindow::_DrawPrice(UX::TControl* button, int amount)
{
    if (!button)
        return;
    // Works on a copy of the button's current style, so the price follows the button's state while
    // the text format set here does not reach the button.
    UX::TTransition style = button->Current;
    style.TextFormat = 2;
    UX::TRect rect = button->FrameRect;
    rect.x -= 10.0f;
    const UX::TLocalization money = MoneyText(amount);
    UX::DrawText(rect, style, money.GetText());
}

int TUpgradeRoomWindow::OnDrawPaintPrice(UX::TControl* sender, void*)
{
    _DrawPrice(Control(kBuyPaint), pRoom ? pRoom->PaintPrice() : 0);
    return 0;
}

int TUpgradeRoomWindow::OnDrawUpgradesPrice(UX::TControl* sender, void*)
{
    _DrawPrice(Control(kBuyUpgrades), pRoom ? int(pRoom->selectedUpgradesTotal) : 0);
    return 0;
}

int TUpgradeRoomWindow::OnDrawWashPrice(UX::TControl* sender, void*)
{
    _DrawPrice(Control(kWash), pRoom ? pRoom->WashPrice() : 0);
    return 0;
}
