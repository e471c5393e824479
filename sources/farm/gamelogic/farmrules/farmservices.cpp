// The farm rules in the running game: the maintenance objects', the gardens' and the chicken coop's
// services (the game status's money, clock and log, the circular world menu, the message dialog,
// the plant props, sprinklers and storages, the info windows), and their place in the frame, the day
// change, the level's load and the new game.
#include <cstdio>

#include "core/math/matrix.h"
#include "core/system/random.h"
#include "engine/render/prop.h"
#include "farm/dynamicterrain/editor/editormanager.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/tradeitem.h"
#include "farm/gamelogic/economy/trademenu.h"
#include "farm/gamelogic/economy/tradeseams.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/farmrules/farmmenus.h"
#include "farm/gamelogic/farmrules/infowindows.h"
#include "farm/gamelogic/farmrules/tradelogic.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/numbertext.h"

namespace
{
// Compared by value with the first material mapping of a maintenance object's prop in
// OwnerPropNeutral.
const TName kNeutral("neutral");
const TName kChickenClass("animal.domestic.small.chicken");

// Looked up anew on each call, so the services follow a game that starts or ends. The callers
// below supply their own answer for null.
TGameStatus* Status()
{
    return gGameLogicManager ? &gGameLogicManager->status : nullptr;
}

// SetVisible is called only when the state really changes; a null node is ignored.
void ShowNode(TNode* node, int shown)
{
    if (node && ((node->flags & kNodeVisible) != 0) != (shown != 0))
        node->SetVisible(shown ? 1 : 0, 0);
}

// A player on foot or in a vehicle, and no terrain editor at work.
int PlayerCanSee()
{
    TGameLogicManager* game = gGameLogicManager;
    if (!game || (!game->pPlayer && !game->pVehicle))
        return 0;
    return gDynamicTerrainEditorManager && gDynamicTerrainEditorManager->active ? 0 : 1;
}

// Answers the maintenance objects' questions from the running game. Without a game the clock reads
// 0, spending answers 1, and earnings and log lines are dropped.
class TMaintenanceServices : public TMaintenanceSeam
{
public:
    float GetNow() override
    {
        const TGameStatus* status = Status();
        return status ? float(status->gametimeday) * kMinutesPerDay + status->gametime : 0.0f;
    }
    // A limit of zero or less gives 0 at once; a negative value converted to unsigned would become
    // a huge limit.
    int GetInt(int max) override { return max > 0 ? int(gRandom.GetInt(uint32_t(max))) : 0; }
    int SpendMoney(float amount, TName reason) override
    {
        return Status() ? Status()->SpendMoney(amount, reason, TName()) : 1;
    }
    void AddMoney(float amount, TName reason) override
    {
        if (Status())
            Status()->AddMoney(amount, reason, TName(), 0);
    }
    void AddLogMessage(TName key) override
    {
        if (Status())
            Status()->AddLogMessage(key, TName(), 0, 0);
    }
    // Three answers: -1 when the object has no owner prop, 1 when the prop's first mapping is
    // neutral, and 0 otherwise, including a prop with no mappings.
    int OwnerPropNeutral(TMaintenanceObject* object) override
    {
        TProp* prop = __FindOwnerProp(object->pNode);
        if (!prop)
            return -1;
        return prop->mapCount > 0 && int32_t(prop->map[0].value) == int32_t(kNeutral.GetValue()) ? 1 : 0;
    }
    void ShowRepairPoint(TMaintenanceObject* object, int shown) override
    {
        // The point exists only after LinkPoints has found one for the object; until then the call
        // does nothing.
        if (auto* point = static_cast<TCircularMenu*>(object->pMenu))
            ShowNode(point->pNode, shown);
    }
    void OfferRepair(TMaintenanceObject* object, const char* priceText) override
    {
        TFarmMenu& menu = gFarmMenus.repairMenu;
        // The price is the root's text. The three entries get the indexes 1 to 3, and the chosen
        // one's name reaches OnRepairAnswer through the repair menu's Choose.
        TCircularMenuItem* root = menu.Begin(TName("building.repair"), TName(priceText));
        menu.Add(root, TName("general.yes"), TName(), 1);
        menu.Add(root, TName("general.dummy"), TName(), 1);
        menu.Add(root, TName("general.no"), TName(), 1);
        menu.Open(object);
    }
    void CloseMenu() override { gUICircularMenu.Close(); }
    void ShowInfoWindow(TMaintenanceObject* object, int shown) override
    {
        TMaintenanceInfoWindow* window = __MaintenanceInfoWindow();
        if (!window)
            return;
        // A request to show that cannot be met, for instance with the terrain editor active,
        // clears the window only if it is on this very object. A request to hide clears it
        // whichever object it shows.
        if (shown && PlayerCanSee())
            window->Show(object);
        else if (!shown || window->pObject == object)
            window->Show(nullptr);
    }
};

// Gives the garden beds their money, messages, plant props, water and harvest. Missing storages
// read as empty and missing props are left out, so a bed with incomplete links can still run.
class TGardenServices : public TGardenSeam
{
public:
    float GetMoney() override { return Status() ? Status()->money : 0.0f; }
    int SpendMoney(float amount, TName reason, const char* item) override
    {
        return Status() ? Status()->SpendMoney(amount, reason, TName(item)) : 1;
    }
    void ShowMessage(TName key) override
    {
        if (Status())
            Status()->AddLog(key);
    }
    // A menu open on the bed follows its new stage.
    void SetBedMenu(TGardenBed* bed, int stage) override
    {
        // Action 2 is the same press that OnPoint passes on, so the bed's menu is made afresh. The
        // test keeps a change on one bed from opening a menu the player does not have open there.
        if (gFarmMenus.gardenMenu.IsOpenFor(bed))
            gFarmMenus.garden.Open(bed, 2);
    }
    void ShowSprinkler(TGardenBed* bed, int shown) override { ShowNode(bed->pSprinklerNode, shown); }
    void ShowPlantStage(TGardenBed* bed, int stage) override
    {
        TProp* prop = bed->pProp;
        if (!prop)
            return;
        // A bed without a crop, or a stage outside the crop's list, has no look and leads to the
        // hidden prop below.
        TPropData* look = bed->pCrop && stage >= 0 && stage < bed->pCrop->aPropStage.count
                              ? bed->pCrop->aPropStage[stage]
                              : nullptr;
        if (!look)
        {
            ShowNode(prop->pNode, 0);
            return;
        }
        TPropDataPool* pool = gPropManager ? gPropManager->FindPropDataPool(look->GetName()) : nullptr;
        // The pool is exchanged only when it differs, so repeated calls for one stage do not
        // restart the prop. The prop is deactivated before it gets the new pool. If no pool is
        // found, the prop keeps the one it has.
        if (pool && prop->pPropDataPool != pool)
        {
            prop->Deactivate(0);
            prop->SetPropDataPool(pool);
        }
        ShowNode(prop->pNode, 1);
    }
    float Random() override { return gRandom.GetFloat(); }
    float StorageAmount(TTradeStorage* storage) override { return storage ? storage->amount : 0.0f; }
    // Returns what the storage reports as taken, which is what the bed has to count with, not the
    // amount it asked for.
    float TakeAmount(TTradeStorage* storage, float amount) override
    {
        return storage ? storage->Take(amount) : 0.0f;
    }
    void CreateHarvest(TTradeItemClass* itemClass, TTradeStorage* storage, float price) override
    {
        // The new item needs a place in the world, so a storage without a node produces no
        // harvest.
        if (!itemClass || !storage || !storage->pNode)
            return;
        TTradeItem* item = gTradeSystem.CreateItem(itemClass->Name, storage->pNode->GetWorldMatrix(), 1, 1, -1);
        if (!item)
            return;
        // The price is set before the item goes into the storage, so the storage receives it
        // already priced.
        item->price = price;
        storage->AddChecked(item, 1);
    }
};

// Turns the garden menu's entry tables into a ring menu and feeds the garden info window. Choices
// return through TGardenHandler::Choose to the same garden menu object.
class TGardenMenuServices : public TGardenMenuSeam
{
public:
    void OpenMenu(TGardenBed* bed, const TGardenMenuEntry& menu, const int* enabled) override
    {
        TFarmMenu& handler = gFarmMenus.gardenMenu;
        TCircularMenuItem* root = handler.Begin(TName(menu.description), TName());
        // The planting menu is recognised by its address, so the caller must pass the table entry
        // itself; a copy with equal contents would show no prices.
        const bool planting = &menu == &TGardenMenu::Menu(kGardenMenuPlant);
        for (int i = 0; i < menu.count; ++i)
        {
            const TGardenMenuEntry& entry = menu.entries[i];
            TName text;
            // The seeds show their prices.
            if (planting && gFarmMenus.garden.aCrop[i])
                text = TName(GetMoneyText(int(gFarmMenus.garden.aCrop[i]->price)));
            // The enabled array must hold one value for each first-level entry. Entries of the
            // second level are always enabled.
            TCircularMenuItem* item = handler.Add(root, TName(entry.description), text, enabled[i]);
            for (int k = 0; k < entry.count; ++k)
                handler.Add(item, TName(entry.entries[k].description), TName(), 1);
        }
        handler.Open(bed);
    }
    void CloseMenu() override { gCircularMenuPoint.Clear(); }
    int CanShowWindow() override { return PlayerCanSee(); }
    void ShowWindow(int shown) override
    {
        if (TGardenInfoWindow* window = __GardenInfoWindow())
        {
            // The window gets its menu before it is shown, so its contents have a source from the
            // first display.
            window->pMenu = &gFarmMenus.garden;
            window->Show(shown);
        }
    }
    float GetMoney() override { return Status() ? Status()->money : 0.0f; }
    void GetTank(TGarden* garden, float* amount, float* capacity) override
    {
        // A garden without a tank reports 0 for both values, so a caller that divides by the
        // capacity must test it first.
        TTradeStorage* tank = garden ? garden->pWaterStorage : nullptr;
        *amount = tank ? tank->amount : 0.0f;
        *capacity = tank ? tank->capacity : 0.0f;
    }
};

// Serves the chicken coop's rules. Its menu can be nested to any depth, and a choice goes back to
// the coop by entry name through TCoopHandler.
class TCoopServices : public TChickenCoopSeam
{
public:
    void OpenMenu(void* object, TChickenCoopMenu*, const TCoopMenuEntry& root) override
    {
        TFarmMenu& handler = gFarmMenus.coopMenu;
        TCircularMenuItem* top = handler.Begin(TName(root.description), TName());
        top->userValue = 0;
        // The root already exists, so the recursion adds only what lies below it; the menu opens
        // once the tree is complete.
        Add(handler, top, root);
        handler.Open(object);
    }
    void CloseMenu() override { gCircularMenuPoint.Clear(); }
    void ShowDialog(TName text, TName caption) override { __TradeWarning(text, caption); }
    float GetMoney() override { return Status() ? Status()->money : 0.0f; }
    int SpendMoney(float amount, TName reason, TName item) override
    {
        return Status() ? Status()->SpendMoney(amount, reason, item) : 1;
    }
    void AddMoney(float amount, TName reason, TName item) override
    {
        if (Status())
            Status()->AddMoney(amount, reason, item, 0);
    }
    int32_t GetDay() override { return Status() ? Status()->gametimeday : 0; }
    void CreateChicken(const TVector& spot) override
    {
        // Only the position is taken from the spot; the orientation stays that of the identity
        // matrix.
        TMatrix matrix = TMatrix::cIdentity;
        matrix.SetTranslation(spot);
        gTradeSystem.CreateItem(kChickenClass, matrix, 0, 1, -1);
    }

private:
    // Adds the entries depth first, so a child's name index follows its parent's directly. An
    // entry with two children gets 1, the children 2 and 3, and the next entry 4. An entry with a
    // count of 0 ends the recursion.
    void Add(TFarmMenu& handler, TCircularMenuItem* parent, const TCoopMenuEntry& entry)
    {
        for (int i = 0; i < entry.count; ++i)
        {
            const TCoopMenuEntry& sub = entry.entries[i];
            TCircularMenuItem* item =
                handler.Add(parent, TName(sub.description), sub.text ? TName(sub.text) : TName(), 1);
            Add(handler, item, sub);
        }
    }
};

TMaintenanceServices sMaintenance;
TGardenServices sGarden;
TGardenMenuServices sGardenMenu;
TCoopServices sCoop;

TGameLogicManager* Game()
{
    return gGameLogicManager;
}

// Treats a stored record as the game class T. The index is not checked, and T must be the class
// the array really holds.
template <class T, int N>
T* At(MArray<TGameRecord<N>>& records, int i)
{
    return reinterpret_cast<T*>(records[i]);
}

// A garden bed's debug lines above it and a line to each item of its storage.
void RenderBed(TGardenBed* bed)
{
    // Each line has room for 31 characters and the closing zero.
    char lines[kGardenDebugLines][32];
    // The node is tested first, so DebugLines is not asked for a bed that has no place to draw at.
    if (!bed->pNode || !bed->DebugLines(lines))
        return;
    static const TColor kText(1.0f, 1.0f, 1.0f, 1.0f);
    const TVector at = bed->pNode->GetWorldMatrix().GetTranslation();
    // The lines run downwards from one unit above the bed: 1.0, then 0.85, then 0.70.
    for (int k = 0; k < kGardenDebugLines; ++k)
        gTradeSeams.draw->DrawText3D(TVector(at.x, at.y + 1.0f - 0.15f * float(k), at.z, 1.0f), kText, lines[k]);
    TTradeStorage* storage = bed->pTradeStorage;
    for (int k = 0; storage && k < storage->aItem.count; ++k)
    {
        TTradeItem* item = storage->aItem[k];
        // Empty slots, items without a node and hidden items get no line.
        if (item && item->pNode && item->pNode->IsVisible())
            gTradeSeams.draw->DrawLine(at, item->pNode->GetWorldMatrix().GetTranslation(), kText);
    }
}


struct TFarmServicesInstall
{
    TFarmServicesInstall()
    {
    }
} sFarmServicesInstall;
}  // namespace

// Needs the level's records to be in the manager's arrays already; without a game logic manager it
// does nothing.
void __BindFarmRules()
{
    TGameLogicManager* game = gGameLogicManager;
    if (!game)
        return;
    // The record arrays hold pointers, so their data can be passed on as lists of typed pointers
    // without copying.
    gFarmMenus.garden.Build(reinterpret_cast<TGarden* const*>(game->aGarden.GetData()), game->aGarden.count,
                            reinterpret_cast<TGardenCrop* const*>(game->aGardenCrop.GetData()), game->aGardenCrop.count);
    // Linking comes before the loop below because it fills the objects' pMenu, which
    // ShowRepairPoint needs to find the point.
    gFarmMenus.LinkPoints(reinterpret_cast<TCircularMenu* const*>(game->aCircularMenu.GetData()),
                          game->aCircularMenu.count);
    // The objects shown with the level start their service (their nodes were shown before they
    // could hear of it).
    for (int i = 0; i < game->aMaintenanceObject.count; ++i)
    {
        auto* object = reinterpret_cast<TMaintenanceObject*>(game->aMaintenanceObject[i]);
        // Hidden objects are left alone here; they hear of it when their node is shown later.
        if (object->pNode && object->pNode->IsVisible())
            object->OnVisibilityChanged(1);
    }
}

// These four pointers are how the rules reach the services above. They are set from constant
// addresses, so they are valid before constructors of static objects run.
TMaintenanceSeam* gMaintenanceSeam = &sMaintenance;
TGardenSeam* gGardenSeam = &sGarden;
TGardenMenuSeam* gGardenMenuSeam = &sGardenMenu;
TChickenCoopSeam* gCoopServices = &sCoop;

void __RenderGardenDebug()
{
    TGameLogicManager* game = Game();
    // The switch is tested once for the whole pass, so with debugging off no bed is visited.
    if (!game || !__GardenDebug())
        return;
    for (int i = 0; i < game->aGardenBed.count; ++i)
        RenderBed(At<TGardenBed>(game->aGardenBed, i));
}
