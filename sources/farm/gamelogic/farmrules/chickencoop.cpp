/*
 * Sells chickens and breeds new ones for money. OnOpen builds the menu from the constant tree
 * under kRoot; OnSelect first notes the chosen branch in mode and reads a later amount entry
 * according to it. Breed takes the payment and records the day, and Update polls until the hatch
 * days have passed, then creates the chickens and refunds those it could not place. Only one
 * breeding runs at a time, guarded by breedinprogress. Saving and loading carry the same four
 * fields in the same order.
 */
#include "farm/gamelogic/farmrules/chickencoop.h"

#include <cstring>

#include "core/system/fatal.h"
#include "core/system/log.h"
#include "engine/system/command.h"
#include "core/math/matrix.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/trademenu.h"
#include "farm/gamelogic/farmrules/farmgame.h"
#include "farm/gamelogic/farmrules/farmmenus.h"
#include "farm/gamelogic/farmrules/hourlyrules.h"
#include "farm/gamelogic/gamestatus.h"
#include "farm/gamelogic/farmrules/tradesettings.h"
#include "farm/gamelogic/savecontext.h"

namespace
{
class THatchDaysVariable : public TVariable
{
public:
    THatchDaysVariable() : TVariable("animal_chickencoop_hatchdays", "number of days for chickens to hatch", 0)
    {
        // Three days apply until the variable is changed.
        value = TVariableValue::Int(3);
    }
    void OnChange() override {}
} sHatchDays;

const TName kReasonTrade("locaMsgTrade");
const TName kWarningCaption("locChickenCoopWarningCaption");
// Indexed by the reason passed to ForceExitMsg, so the order of the texts must match the reason
// numbers.
const char* const kDialogTexts[4] = {"locBreedingInProgress", "locMegaMarketNotEnoughtMoneyText",
                                     "locChickenMaximumEntity", "locChickenNotEnoughEntity"};

// The five amount entries must come first and in this order, because ChosenAmount pairs them with
// its numbers by position.
const TCoopMenuEntry kBreedEntries[] = {
    {"trade.breed.chicken.1", 0, "1", nullptr, 0},   {"trade.breed.chicken.5", 0, "5", nullptr, 0},
    {"trade.breed.chicken.10", 0, "10", nullptr, 0}, {"trade.breed.chicken.20", 0, "20", nullptr, 0},
    {"trade.breed.chicken.50", 0, "50", nullptr, 0}, {"general.no", 0, nullptr, nullptr, 0},
};
const TCoopMenuEntry kSellEntries[] = {
    {"trade.sell.chicken.1", 0, "1", nullptr, 0},   {"trade.sell.chicken.5", 0, "5", nullptr, 0},
    {"trade.sell.chicken.10", 0, "10", nullptr, 0}, {"trade.sell.chicken.20", 0, "20", nullptr, 0},
    {"trade.sell.chicken.50", 0, "50", nullptr, 0}, {"trade.amount.full", 0, "All", nullptr, 0},
    {"general.no", 0, nullptr, nullptr, 0},
};
// The last number of each entry is the length of its list and has to change with it, since
// AddEntries loops by it.
const TCoopMenuEntry kRootEntries[] = {
    {"trade.chicken.breed", kCoopBreedTag, nullptr, kBreedEntries, 6},
    {"trade.chicken.sell", kCoopSellTag, nullptr, kSellEntries, 7},
};
const TCoopMenuEntry kRoot = {"trade.chicken", kCoopRootTag, nullptr, kRootEntries, 2};

// The amount an entry of a list chooses (the first five 1, 5, 10, 20, 50), or 0.
int ChosenAmount(const TCoopMenuEntry* entries, TName entry)
{
    static const int kAmounts[5] = {1, 5, 10, 20, 50};
    // Only the five amounts are compared, so "general.no" and "trade.amount.full" both give 0
    // here.
    for (int i = 0; i < 5; ++i)
        if (entry == TName(entries[i].description))
            return kAmounts[i];
    return 0;
}

// The coop's entries under the parent item of its menu tree.
void AddEntries(TFarmMenu& handler, TCircularMenuItem* parent, const TCoopMenuEntry& entry)
{
    // The recursion ends at entries with a count of 0, whose list pointer is null and is never
    // read.
    for (int i = 0; i < entry.count; ++i)
    {
        const TCoopMenuEntry& sub = entry.entries[i];
        TCircularMenuItem* item = handler.Add(parent, TName(sub.description), sub.text ? TName(sub.text) : TName(), 1);
        AddEntries(handler, item, sub);
    }
}

int32_t GameDay()
{
    const TGameStatus* status = __FarmStatus();
    return status ? status->gametimeday : 0;
}

int SaveError(const char* field)
{
    LogError("TTradeLogicManager::OnSaveGame", "save context write error (%s)", field);
    return 1;
}

int LoadError(TGameSaveContext* context, const char* field, int state)
{
    // The return value is 1 either way; state only decides whether the context is also marked with
    // error 8.
    LogError("TTradeLogicManager::OnLoadGame", "load context read error (%s)", field);
    if (state)
        context->SetError(8);
    return 1;
}
}  // namespace

int __ChickenHatchDays()
{
    return sHatchDays.GetValue().GetInt();
}

void __SetChickenHatchDays(int days)
{
    // A change also affects a breeding already under way, because Update reads the variable at
    // each check.
    sHatchDays.SetInt(days);
}

TChickenCoopMenu::TChickenCoopMenu() : breedcount(0), mode(kCoopModeNone), startday(-1), breedinprogress(0) {}

const TCoopMenuEntry& TChickenCoopMenu::Root()
{
    return kRoot;
}

int TChickenCoopMenu::ChickenCount(TTradeStorage* storage)
{
    return storage && world ? world->ItemCount(storage) : 0;
}

int TChickenCoopMenu::OnOpen(TCircularMenu* point, TName nodeName, int kind)
{
    if (nodeName != TName("CircularMenu_ChickenCoop") || kind != kCoopObjectKind)
        return 1;
    TFarmMenu& handler = gFarmMenus.coopMenu;
    TCircularMenuItem* root = handler.Begin(TName(kRoot.description), TName());
    root->userValue = 0;
    AddEntries(handler, root, kRoot);
    handler.Open(point);
    return 0;
}

int TChickenCoopMenu::OnReset()
{
    // Only the menu choice is forgotten; a running breeding goes on.
    mode = kCoopModeNone;
    return 0;
}

int TChickenCoopMenu::OnSelect(TName entry)
{
    // The two branch entries only set the mode. The amount arrives in a later call, which depends
    // on the mode kept here.
    if (entry == TName("trade.chicken.breed"))
    {
        mode = kCoopModeBreed;
        return 0;
    }
    if (entry == TName("trade.chicken.sell"))
    {
        mode = kCoopModeSell;
        return 0;
    }
    // A running breeding blocks further orders but not sales. The breed branch itself returned
    // above, so the warning comes only once an entry below it is chosen.
    if (breedinprogress && mode != kCoopModeSell)
    {
        ForceExitMsg(0);
        gCircularMenuPoint.Clear();
        return 0;
    }
    if (mode == kCoopModeBreed)
        Breed(ChosenAmount(kBreedEntries, entry));
    else if (mode == kCoopModeSell)
    {
        int count = ChosenAmount(kSellEntries, entry);
        // This entry has no fixed number, so its 0 is replaced by the chickens of both storages
        // together.
        if (entry == TName("trade.amount.full") && settings)
            count = ChickenCount(settings->pChickenOuterStorage) + ChickenCount(settings->pChickenInnerStorage);
        Sell(count);
    }
    return 0;
}

void TChickenCoopMenu::Breed(int count)
{
    // "general.no" chooses no chicks: nothing is bred (an empty breeding would block the coop for
    // the hatch days).
    if (!settings || count <= 0)
        return;
    // Both checks come before any field changes, so a refusal leaves no trace. 20 chicks cost 20 *
    // 20 = 400, and having exactly 400 is enough.
    if (float(count) * kChickPrice > __FarmMoney())
    {
        ForceExitMsg(1);
        return;
    }
    // The limit of 50 may be reached but not passed: with 35 chickens, 10 more are accepted and 20
    // more are refused.
    if (ChickenCount(settings->pChickenOuterStorage) + ChickenCount(settings->pChickenInnerStorage) + count >
        kCoopMaxChickens)
    {
        ForceExitMsg(2);
        return;
    }
    breedcount = count;
    breedinprogress = 1;
    startday = GameDay();
    __FarmSpend(float(count) * kChickPrice, kReasonTrade, kClassChicken);
}

void TChickenCoopMenu::Sell(int count)
{
    if (!settings || !world)
        return;
    TTradeStorage* run = settings->pChickenOuterStorage;
    TTradeStorage* house = settings->pChickenInnerStorage;
    const int inRun = ChickenCount(run), inHouse = ChickenCount(house);
    // A sale is all or nothing; too few chickens cancel it before the first is deleted.
    if (inRun + inHouse < count)
    {
        ForceExitMsg(3);
        return;
    }
    // The run is emptied before the house. Selling 10 with 6 in the run and 8 in the house takes 6
    // and then 4, and earns 10 * 15 = 150.
    const int fromRun = count < inRun ? count : inRun;
    // The number was fixed before the loop, and index 0 is used each time because the list shrinks
    // as items are deleted.
    for (int i = 0; i < fromRun; ++i)
        world->DeleteItem(world->ItemAt(run, 0));
    const int rest = count - fromRun < inHouse ? count - fromRun : inHouse;
    for (int i = 0; i < rest; ++i)
        world->DeleteItem(world->ItemAt(house, 0));
    const int sold = inRun + inHouse < count ? inRun + inHouse : count;
    // "general.no" arrives as 0, deletes nothing and books no income.
    if (sold > 0)
        __FarmEarn(float(sold) * kChickenSalePrice, kReasonTrade, kClassChicken);
}

void TChickenCoopMenu::ForceExitMsg(int reason)
{
    // An unknown reason ends the application before it can index past the four texts.
    if (reason < 0 || reason > 3)
        __TerminateApplication("Unknown transfer terminate condition");
    __TradeWarning(TName(kDialogTexts[reason]), kWarningCaption);
}

void TChickenCoopMenu::Update()
{
    if (!breedinprogress)
        return;
    // With the default of 3, chicks paid on day 10 wait through day 12 and hatch on day 13.
    if (GameDay() - startday < __ChickenHatchDays())
        return;
    TTradeStorage* run = settings ? settings->pChickenOuterStorage : nullptr;
    int hatched = 0;
    // Without a run or a world nothing hatches, and the whole order falls through to the refund.
    if (run && world)
    {
        const TVector centre = world->StoragePosition(run);
        while (hatched < breedcount)
        {
            TVector spot;
            // The first failure, here or in CreateChicken, ends the hatching; the remaining chicks
            // are not tried again.
            if (!__FindGroundSpot(world, centre, 5.0f, 10, &spot))
            {
                LogWarning("TChickenCoopMenu::Update", "no ground beside the chicken run");
                break;
            }
            spot.w = 1.0f;
            if (!CreateChicken(spot))
            {
                LogWarning("TChickenCoopMenu::Update", "no chicken item could be made");
                break;
            }
            ++hatched;
        }
    }
    // Chicks that did not hatch are paid back.
    if (breedcount > hatched)
    {
        // With 10 ordered and 7 hatched, 3 * 20 = 60 is paid back.
        const int lost = breedcount - hatched;
        LogWarning("TChickenCoopMenu::Update", "%d chicks refunded", lost);
        __FarmEarn(float(lost) * kChickPrice, kReasonTrade, kClassChicken);
    }
    mode = kCoopModeNone;
    breedcount = -1;
    // Cleared whether or not all chicks hatched, so an order is settled exactly once and the next
    // can be placed.
    breedinprogress = 0;
}

TTradeItem* TChickenCoopMenu::CreateChicken(const TVector& spot)
{
    TMatrix matrix = TMatrix::cIdentity;
    matrix.SetTranslation(spot);
    return gTradeSystem.CreateItem(kClassChicken, matrix, 0, 1, -1);
}

int TChickenCoopMenu::OnSaveGame(TGameSaveContext* context)
{
    // The values carry no names in the save, so this order must stay the same as in OnLoadGame.
    if (context->WriteInt(breedcount))
        return SaveError("ChickenCoopMenu.breedcount");
    if (context->WriteInt(mode))
        return SaveError("ChickenCoopMenu.mode");
    if (context->WriteInt(startday))
        return SaveError("ChickenCoopMenu.startday");
    if (context->WriteInt(breedinprogress))
        return SaveError("ChickenCoopMenu.breedinprogress");
    return 0;
}

int TChickenCoopMenu::OnLoadGame(TGameSaveContext* context)
{
    // Each value is read straight into its field, so an error further down leaves the earlier
    // fields already replaced.
    if (context->ReadInt(&breedcount))
        return LoadError(context, "ChickenCoopMenu.breedcount", 1);
    if (context->ReadInt(&mode))
        return LoadError(context, "ChickenCoopMenu.mode", 1);
    if (context->ReadInt(&startday))
        return LoadError(context, "ChickenCoopMenu.startday", 1);
    if (context->ReadInt(&breedinprogress))
        return LoadError(context, "ChickenCoopMenu.breedinprogress", 0);
    return 0;
}
