/*
 * Shows the calendar, the money and the stored products of the farm, and draws the pointer icon in
 * mid-screen. Calendar, money, nodes and textures come through sServices, which can be replaced.
 * Opening the window runs BuildStorageList, which hands out the fixed set of groups in order and
 * lets each group's button collect product classes from its storages; while the window is visible,
 * Update only rereads the counts of the classes collected then. A product class that turns up
 * later therefore appears at the next opening.
 */
#include "farm/gamelogic/status/status.ux.h"

#include <cmath>

#include "core/system/format.h"
#include "core/system/log.h"
#include "engine/render/texture.h"
#include "engine/system/node.h"
#include "engine/system/prototype.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/farmrules/tradelogic.h"
#include "farm/gamelogic/farmrules/tradesettings.h"
#include "farm/gamelogic/showroom/showroom.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamesettings.h"
#include "farm/gamelogic/menus/menuservices.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/numbertext.h"
#include "network/multiplayer/gamemessages.h"
#include "network/multiplayer/multiplayer.h"
#include "ux/controls/ux.control.button.h"
#include "ux/controls/ux.control.scroller.h"
#include "ux/ux.controlmanager.h"
#include "ux/ux.draw.h"
#include "ux/ux.services.h"
#include "ux/ux.text.h"

namespace
{
const TName kTradeStorageClass("TTradeStorage");
const UX::TColor kWhite = {1.0f, 1.0f, 1.0f, 1.0f};

// The first trade storage attached to a node, or null.
TTradeStorage* StorageOf(TNode* node)
{
    // The name is compared exactly, which is what makes the static_cast below valid; an object of
    // another class is passed over.
    for (int i = 0; i < node->GetObjectCount(); ++i)
        if (TNodeObject* object = node->GetObject(i); object && object->GetClassName() == kTradeStorageClass)
            return static_cast<TTradeStorage*>(object);
    return nullptr;
}

// The storages of a subtree, depth first (a node's own before its children, children in order).
template <class F>
void ForEachStorage(TNode* node, F&& f)
{
    if (!node)
        return;
    if (TTradeStorage* storage = StorageOf(node))
        f(storage);
    // f goes down as an lvalue, so one callable serves the whole subtree and what it has captured
    // carries over from node to node.
    for (int i = 0; i < node->GetChildCount(); ++i)
        ForEachStorage(node->GetChild(i), f);
}

TTradeStorage* FirstStorage(TNode* node)
{
    TTradeStorage* first = nullptr;
    ForEachStorage(node, [&](TTradeStorage* storage) {
        if (!first)
            first = storage;
    });
    return first;
}

TStatusServices sGameServices;
TStatusServices* sServices = &sGameServices;
TStatusInfoWindow* sWindow = nullptr;
}  // namespace

// ---------------------------------------------------------------------------
// The game's services

int TStatusServices::GetPlayerMode()
{
    if (!gGameLogicManager)
        return 0;
    return gGameLogicManager->pVehicle ? 2 : gGameLogicManager->pPlayer ? 1 : 0;
}

int TStatusServices::IsInShowroom()
{
    if (!gGameLogicManager || gGameLogicManager->aShowRoom.count == 0)
        return 0;
    return gShowRoom.active ? 1 : 0;
}

// The buildings window's placement mode is not part of this program: no building is ever placed.
int TStatusServices::IsPlacingBuilding() { return 0; }

void TStatusServices::GetCalendar(int* year, int* month, int* day, int* minuteOfDay)
{
    *year = *month = *day = *minuteOfDay = 0;
    if (!gGameLogicManager)
        return;
    const TGameStatus& status = gGameLogicManager->status;
    *year = status.calendarYear;
    *month = status.calendarMonth;
    *day = status.calendarDay;
    *minuteOfDay = int(status.gametime);
}

float TStatusServices::GetMoney() { return gGameLogicManager ? gGameLogicManager->status.money : 0.0f; }

int TStatusServices::IsMultiplayerClient()
{
    // Both a single player and the host give 0 here; only a player who joined another's session
    // counts as a client.
    return gMultiPlayerManager && gMultiPlayerManager->IsActive() && !gMultiPlayerManager->IsHosting();
}

void TStatusServices::SendServerMessage(int type, int index, int value) { TServerMessage::Send(type, index, value); }

void TStatusServices::NextDay()
{
    if (gGameLogicManager)
        gGameLogicManager->status.NextDay();
}

TNode* TStatusServices::FindNode(TName name) { return gNodeManager ? gNodeManager->FindNode(name) : nullptr; }

TTradeSettings* TStatusServices::GetTradeSettings()
{
    return gTradeLogicManager ? gTradeLogicManager->pSettings : nullptr;
}

// The placeable-object system is not part of this program: there are no placed buildings.
int TStatusServices::GetPlacedObjectCount() { return 0; }
int TStatusServices::GetPlacedObject(int, TName*, TNode**) { return 0; }

TTexture* TStatusServices::FindTexture(TName name)
{
    return gTextureManager ? gTextureManager->FindTexture(name) : nullptr;
}

int TStatusServices::HasGameSettings() { return gGameLogicManager && gGameLogicManager->GetSettings(); }

TTexture* TStatusServices::GetPointerTexture(int kind)
{
    TGameSettings* settings = gGameLogicManager ? gGameLogicManager->GetSettings() : nullptr;
    // Kinds outside 0 to 7 and a game without settings give null, so aPointerTexture is not
    // indexed out of range.
    return settings && kind >= 0 && kind < 8 ? settings->aPointerTexture[kind] : nullptr;
}

int TStatusServices::IsIconToggleOn() { return gGameLogicManager && gGameLogicManager->iconToggle; }

void TStatusServices::GetScreenSize(float* width, float* height) { GetMenuServices()->GetScreenSize(width, height); }

TStatusServices* GetStatusServices() { return sServices; }
// Null puts the game's own services back, so GetStatusServices never returns null. The object is
// not owned and has to outlive its use here.
void SetStatusServices(TStatusServices* services) { sServices = services ? services : &sGameServices; }

// ---------------------------------------------------------------------------
// The product grid

namespace UX
{
TStorageButton::TStorageButton() { ClassName = TName("TStorageButton"); }

void TStorageButton::_Add(TTradeItemClass* itemClass, int count, TTradeStorage* storage)
{
    if (!itemClass)
        return;
    // A class already listed only gains in count and keeps the storage that first brought it in.
    if (TClassInfo* info = aClass.FindValue(itemClass))
    {
        info->count += count;
        return;
    }
    // Tested after the lookup, so a full set still counts the classes it holds; only a new class
    // is dropped.
    if (aClass.GetCount() >= TClassSet::GetCapacity())
    {
        // Static and thus shared by all buttons: the message is logged once per run, not at each
        // refill.
        static bool logged = false;
        if (!logged)
            LogError("UX::TStorageButton::Collect", "more than %d product classes in one group; the rest are left out",
                       TClassSet::GetCapacity());
        logged = true;
        return;
    }
    TClassInfo& info = aClass.FindOrAdd(itemClass);
    info.count = count;
    info.pStorage = storage;
}

void TStorageButton::Collect(TTradeStorage* storage, int withChildren)
{
    if (!storage)
        return;
    // Three ways to count. An adopted class without kStoragePerClass takes the whole amount; a
    // counted storage with items puts its amount under the class of the first item; otherwise
    // items are added one by one, so three of one class and two of another make two entries, 3 and
    // 2. A null class is ignored by _Add.
    if (storage->pAdoptedClass && !(storage->flags & kStoragePerClass))
        _Add(storage->pAdoptedClass, int(storage->amount), storage);
    else if (storage->IsCounted() && storage->aItem.count > 0)
        _Add(storage->aItem[0] ? storage->aItem[0]->pClass : nullptr, int(storage->amount), storage);
    else
        for (TTradeItem* item : storage->aItem)
            if (item)
                _Add(item->pClass, 1, storage);
    if (withChildren)
        for (TTradeStorage* child : storage->aStorage)
            Collect(child, 1);
    // Two entries share a row of 40, rounded up: five classes need (5 + 1) / 2 = 3 rows, 120 high.
    // Each call sets the size from the whole set, so after the recursion it fits the children's
    // classes too.
    const int rows = (aClass.GetCount() + 1) / 2;
    SetSize(220.0f, float(rows) * 40.0f);
}

namespace
{
int CountOfClass(TTradeStorage* storage, TTradeItemClass* itemClass)
{
    int n = 0;
    for (TTradeItem* item : storage->aItem)
        if (item && item->pClass == itemClass)
            ++n;
    return n;
}
}  // namespace

void TStorageButton::UpdateCounts()
{
    if (!IsShown())
        return;
    for (auto& entry : aClass)
    {
        TTradeStorage* storage = entry.value.pStorage;
        if (!storage)
            continue;
        int count;
        // A storage of this kind is counted by its items, split by class only if it lists classes.
        // A pipe target gives its amount directly, and the rest depend on IsCounted.
        if (storage->kind == kKindCounted)
            count = storage->aClass.count > 0 ? CountOfClass(storage, entry.key) : storage->aItem.count;
        else if (storage->flags & kStoragePipeTarget)
            count = int(storage->amount);
        else
            count = storage->IsCounted() ? int(storage->amount) : CountOfClass(storage, entry.key);
        entry.value.count = count;
    }
}

void TStorageButton::RenderContent()
{
    TStatusServices* services = GetStatusServices();
    TTexture* background = services->FindTexture(TName("ui.submenu.tradeitem.background.FD13"));
    float y = FrameRect.y + 8.0f;
    for (int i = 0; i < aClass.GetCount(); ++i)
    {
        const auto& entry = aClass[i];
        // Even entries go in the left column, odd ones in the right, and y moves on only after an
        // odd one: entry 4 is on the left at 8 + 2 * 40 = 88 below the top.
        const float x = FrameRect.x + ((i & 1) ? 110.0f : 2.0f);
        if (background)
            DrawRotatedImage(background, x, y, 0.0f, 0.0f, 0.0f, kRotatedAtCorner, 1.0f, kWhite);
        if (TTexture* icon = entry.key->aIcon[0])
            DrawRotatedImage(icon, x + 4.0f, y + 2.0f, 0.0f, 0.0f, 0.0f, kRotatedAtCorner, 1.0f, kWhite);
        char16_t count[16];
        FormatStringNW(count, 16, u"%d", entry.value.count);
        DrawText(x + 24.0f, y - 4.0f, 50.0f, 38.0f, Current, count);
        if (i & 1)
            y += 40.0f;
    }
}

void TStorageButton::_CheckRecord()
{
    TControl::_CheckRecord();
    // The set is run-time state: a loaded record starts empty.
    aClass = TClassSet();
}

namespace
{
// Statics in one source file are constructed in the order they are declared, and this block leans
// on that: the registration and the manager both need the class info above them.
TStorageButton sStorageButtonPrototype;
TClusterClass<TStorageButton, "UX::TStorageButton"> sStorageButtonInfo(&sStorageButtonPrototype);
struct TRegistration
{
    TRegistration() { TControl::AddControlMembers(&sStorageButtonInfo, "UX::TControl::"); }
} sRegistration;
TControlManagerTemplate<TStorageButton> sStorageButtonManager("TStorageButton", &sStorageButtonInfo);
}  // namespace

::TClassInfo* TStorageButton::GetClassInfo() { return &sStorageButtonInfo; }
}  // namespace UX

// ---------------------------------------------------------------------------
// The window

UX::TStorageButton* TStatusInfoWindow::ButtonOf(UX::TStorageInfo* group)
{
    if (!group || !group->aButton[0] || !group->aButton[0]->IsClass(TName("TStorageButton")))
        return nullptr;
    return static_cast<UX::TStorageButton*>(group->aButton[0]);
}

void TStatusInfoWindow::OnInitialize()
{
    if (auto* stacker = Control<UX::TSimpleStacker>(kStacker))
        stacker->ArrangedEvent.Add(this, &TStatusInfoWindow::OnStackerArranged);
    if (UX::TControl* button = Control(kNextDay))
        button->ClickEvent.Add(this, &TStatusInfoWindow::OnNextDayClick);
}

bool TStatusInfoWindow::IsVisible() const { return Form() && Form()->IsShown(); }

void TStatusInfoWindow::Show(int show)
{
    UX::TControl* form = Form();
    // A call that asks for the present state ends here, so the list is built and the cursor
    // switched only on a real change.
    if (!form || (show != 0) == IsVisible())
        return;
    TStatusServices* services = GetStatusServices();
    // The cursor is switched on when opening. On closing it is switched off only if neither the
    // showroom nor a menu screen still needs it.
    if (show)
    {
        if (!services->GetPlayerMode() || services->IsPlacingBuilding())
            return;
        BuildStorageList();
        GetMenuServices()->SetCursorActive(1);
    }
    else if (!services->IsInShowroom() && !IsMenuScreenVisible())
        GetMenuServices()->SetCursorActive(0);
    for (int i : {kDecoration1, kDecoration2, kForm})
        if (UX::TControl* control = Control(i))
        {
            if (show)
                control->Show(0);
            else
                control->Hide(0);
        }
    UpdateLabels();
}

void TStatusInfoWindow::UpdateLabels()
{
    int year, month, day, minute;
    TStatusServices* services = GetStatusServices();
    // The four ints start without a value, so a replacement for the services has to write all of
    // them; the game's own writes zeros first.
    services->GetCalendar(&year, &month, &day, &minute);
    char text[kNumberTextSize];
    auto set = [&](int slot) {
        if (UX::TControl* label = Control(slot))
            label->SetText(UX::TLocalization::FromKey(text));
    };
    // 605 minutes give 605 / 60 = 10 and 605 % 60 = 5, shown as 10:05. The texts share one buffer,
    // so each label is set before the next text is formatted.
    FormatStringN(text, sizeof(text), "%02d:%02d", minute / 60, minute % 60);
    set(kClock);
    FormatStringN(text, sizeof(text), "%d.%d.", day, month);
    set(kDate);
    FormatStringN(text, sizeof(text), "%d", year);
    set(kYear);
    FormatInteger(text, sizeof(text), int(services->GetMoney()), kEuroSign, kNumberGroups);
    set(kMoney);
}

int TStatusInfoWindow::OnNextDayClick(UX::TControl*, void*)
{
    TStatusServices* services = GetStatusServices();
    if (services->IsMultiplayerClient())
        services->SendServerMessage(0, -1, -1);
    else
        services->NextDay();
    UpdateLabels();
    return 0;
}

void TStatusInfoWindow::Update()
{
    if (!IsVisible())
        return;
    for (int i = 0; i < kGroups; ++i)
        if (UX::TStorageButton* button = ButtonOf(Group(i)))
            button->UpdateCounts();
    UpdateLabels();
}

void TStatusInfoWindow::_ShowGroupByContent(int index)
{
    UX::TStorageInfo* group = Group(index);
    UX::TStorageButton* button = ButtonOf(group);
    if (!group)
        return;
    // An empty group or one without a usable button is hidden. This is checked after each
    // collection, because an added storage can bring the first product to a group hidden before.
    if (button && button->aClass.GetCount() > 0)
        group->Show(2);
    else
        group->Hide(1);
}

int TStatusInfoWindow::FillStorageGroup(TName title, TTradeStorage* storage, int* index, int withChildren)
{
    // Returns 2 without using up a group when there is no storage or no group left, 0 otherwise.
    if (!storage || *index >= kGroups)
        return 2;
    UX::TStorageInfo* group = Group(*index);
    if (group)
    {
        if (group->btnTitle)
        {
            UX::TLocalization text;
            text.AssignId(title);
            group->btnTitle->SetText(text);
        }
        if (UX::TStorageButton* button = ButtonOf(group))
        {
            button->Clear();
            button->Collect(storage, withChildren);
        }
        _ShowGroupByContent(*index);
    }
    // Advances even if the group ended up hidden or has no control, so afterwards index is one
    // past the group just filled.
    ++*index;
    return 0;
}

void TStatusInfoWindow::AddToStorageGroup(TTradeStorage* storage, int index, int withChildren)
{
    // Takes the index as FillStorageGroup left it, one past the wanted group: after the first fill
    // it is 1 and the storage joins group 0. An index of 0 means nothing was filled yet.
    if (!storage || index < 1 || index > kGroups)
        return;
    if (UX::TStorageButton* button = ButtonOf(Group(index - 1)))
        button->Collect(storage, withChildren);
    _ShowGroupByContent(index - 1);
}

void TStatusInfoWindow::BuildStorageList()
{
    TStatusServices* services = GetStatusServices();
    int index = 0;
    // A group of a first storage and the storages added to it; a missing first storage leaves the
    // whole group out (its added storages do not join the group before).
    auto group = [&](TName title, TTradeStorage* first, std::initializer_list<TTradeStorage*> added, int children) {
        if (FillStorageGroup(title, first, &index, children) != 0)
            return;
        for (TTradeStorage* storage : added)
            AddToStorageGroup(storage, index, children);
    };

    for (const char* name : {"PlayerCellar", "PlayerMarket", "PlayerBarn", "PlayerGrainStorage"})
    {
        // If the first storage finds no free group, skipped keeps the later ones out; index still
        // points past the last group, and they would join that one.
        bool filled = false, skipped = false;
        ForEachStorage(services->FindNode(TName(name)), [&](TTradeStorage* storage) {
            if (skipped)
                return;
            if (!filled)
            {
                filled = FillStorageGroup(TName(name), storage, &index, 0) == 0;
                skipped = !filled;
            }
            else
                AddToStorageGroup(storage, index, 0);
        });
    }

    if (TTradeSettings* s = services->GetTradeSettings())
    {
        group(TName("PlayerPigPen"), s->pPigStorage, {s->pPigFoodStorage, s->pPigGrassStorage, s->pPigCutGrassStorage},
              1);
        group(TName("PlayerStable"), s->pCowStorage,
              {s->pCowBabyStorage, s->pCowHayStorage, s->pCowCornStorage, s->pCowMilkStorage}, 1);
        group(TName("PlayerChickenCoop"), s->pChickenOuterStorage,
              {s->pChickenInnerStorage, s->pChickenFoodStorage, s->pEggStorage}, 1);
        // The first pasture opens the group and the rest join it; if the first is null, the others
        // are left out.
        if (s->aPastureStorage.count > 0 && FillStorageGroup(TName("PlayerPasture"), s->aPastureStorage[0], &index, 1) == 0)
            for (int i = 1; i < s->aPastureStorage.count; ++i)
                AddToStorageGroup(s->aPastureStorage[i], index, 1);
        group(TName("PlayerDunghill"), s->pManureStorage, {}, 1);
        group(TName("PlayerGrass"), s->pGrassStorage, {}, 1);
    }

    const int placed = services->GetPlacedObjectCount();
    for (int i = 0; i < placed; ++i)
    {
        TName name;
        TNode* prop = nullptr;
        if (services->GetPlacedObject(i, &name, &prop))
            FillStorageGroup(name, FirstStorage(prop), &index, 1);
    }

    for (int i = index; i < kGroups; ++i)
        if (UX::TStorageInfo* g = Group(i))
            g->Hide(1);
    // Arranged only now, when each group's visibility is settled; the panel then takes over the
    // resulting height.
    if (auto* stacker = Control<UX::TSimpleStacker>(kStacker))
        stacker->Arrange(1);
    _FollowStacker();
}

void TStatusInfoWindow::_FollowStacker()
{
    // Runs both after a build and on the stacker's own event, so the panel's content height keeps
    // up with the list.
    auto* stacker = Control<UX::TSimpleStacker>(kStacker);
    auto* panel = Control<UX::TPanel>(kPanel);
    if (stacker && panel && panel->IsClass(TName("TPanel")))
        panel->SetContentHeight(stacker->Layout.Offset.height);
}

int TStatusInfoWindow::OnStackerArranged(UX::TControl*, void*)
{
    _FollowStacker();
    return 0;
}

// The window is not owned; whoever destroys it has to set null here first, which turns the calls
// below into no-ops.
void SetStatusInfoWindow(TStatusInfoWindow* window) { sWindow = window; }
TStatusInfoWindow* GetStatusInfoWindow() { return sWindow; }

void ShowStatusInfoWindow(int show)
{
    if (sWindow)
        sWindow->Show(show);
}

void UpdateStatusInfoWindow()
{
    if (sWindow)
        sWindow->Update();
}

bool IsStatusInfoWindowVisible() { return sWindow && sWindow->IsVisible(); }

// ---------------------------------------------------------------------------
// The pointer icon

void TPointerIcon::Set(int newKind)
{
    kind = newKind;
    TStatusServices* services = GetStatusServices();
    // Without game settings the old icon stays although the kind has changed; Reset, in contrast,
    // takes whatever the services return.
    if (services->HasGameSettings())
        pIcon = services->GetPointerTexture(newKind);
}

void TPointerIcon::Reset()
{
    kind = 0;
    pIcon = GetStatusServices()->GetPointerTexture(0);
}

void DrawImageCentredOnScreen(TTexture* image)
{
    if (!image)
        return;
    float width = 0.0f, height = 0.0f;
    GetStatusServices()->GetScreenSize(&width, &height);
    // The width serves for both sides, so the image is drawn square: 64 wide on 1920 x 1080 gives
    // left 928 and top 508.
    const float size = float(image->width);
    const float left = (width - size) / 2.0f, top = (height - size) / 2.0f;
    const float a[4] = {left, top, 0.0f, 0.0f}, b[4] = {left + size, top, 1.0f, 0.0f};
    const float c[4] = {left + size, top + size, 1.0f, 1.0f}, d[4] = {left, top + size, 0.0f, 1.0f};
    UX::GetCanvas()->DrawImageQuad(image, a, b, c, d, kWhite);
}

void DrawPointerIcon(const TPointerIcon& icon)
{
    TStatusServices* services = GetStatusServices();
    // Drawn only on foot (mode 1) with the icon toggle on, outside the showroom.
    if (!icon.pIcon || !services->IsIconToggleOn() || services->GetPlayerMode() != 1 || services->IsInShowroom())
        return;
    DrawImageCentredOnScreen(icon.pIcon);
}
