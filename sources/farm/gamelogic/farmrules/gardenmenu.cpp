/*
 * Connects a bed's circular menu and info window to the garden rules. The menus are constant trees
 * of text keys, one per bed stage: Open() builds menu items from the tree of the current stage,
 * and Select() recognises the choice by the same keys and calls the bed. Build() has to run first,
 * because it finds the crops behind the seed entries and gives each bed the garden whose tank
 * UpdateInfo() reports. The info window follows pInfoBed, which ShowInfo() sets and HideInfo()
 * clears.
 */
#include "farm/gamelogic/farmrules/gardenmenu.h"

#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/farmrules/farmgame.h"
#include "farm/gamelogic/farmrules/farmmenus.h"
#include "farm/gamelogic/farmrules/garden.h"
#include "farm/gamelogic/farmrules/infowindows.h"
#include "farm/gamelogic/numbertext.h"

namespace
{
// Used under both cut and harvest, so Select() needs the parent key to know which question was
// answered.
const TGardenMenuEntry kYesNo[] = {{"general.yes", nullptr, 0}, {"general.no", nullptr, 0}};
const TGardenMenuEntry kPlantEntries[kGardenCrops] = {
    {"garden.plant.onion", nullptr, 0},  {"garden.plant.carrot", nullptr, 0}, {"garden.plant.potato", nullptr, 0},
    {"garden.plant.tomato", nullptr, 0}, {"garden.plant.lettuce", nullptr, 0},
};
// Index k links a menu entry, a crop name and aCrop[k], so this table and kPlantEntries must keep
// the same order.
const char* const kCropNames[kGardenCrops] = {"GardenCrop_Onion", "GardenCrop_Carrot", "GardenCrop_Potato",
                                              "GardenCrop_Tomato", "GardenCrop_Lettuce"};
// An entry's position is the watering level that Select() passes to the bed.
const TGardenMenuEntry kWaterEntries[] = {
    {"garden.grow.water.0", nullptr, 0}, {"garden.grow.water.1", nullptr, 0}, {"garden.grow.water.2", nullptr, 0},
    {"garden.grow.water.3", nullptr, 0}, {"garden.grow.water.4", nullptr, 0},
};
const TGardenMenuEntry kGrowEntries[] = {{"garden.grow.water", kWaterEntries, 5}, {"garden.cut", kYesNo, 2}};
const TGardenMenuEntry kMaturedEntries[] = {{"garden.matured.harvest", kYesNo, 2}, {"garden.cut", kYesNo, 2}};
// Indexed by the bed's Stage, so the order must match kBedEmpty, kBedGrowing and kBedMatured.
const TGardenMenuEntry kMenus[3] = {
    {"garden.plant", kPlantEntries, kGardenCrops},
    {"garden.grow", kGrowEntries, 2},
    {"garden.matured", kMaturedEntries, 2},
};

void CloseMenu()
{
    gCircularMenuPoint.Clear();
}

void ShowWindow(TGardenMenu* menu, int shown)
{
    if (TGardenInfoWindow* window = __GardenInfoWindow())
    {
        window->pMenu = menu;
        window->Show(shown);
    }
}
}  // namespace

const TGardenMenuEntry& TGardenMenu::Menu(int which)
{
    return kMenus[which < 0 ? 0 : which > 2 ? 2 : which];
}

void TGardenMenu::Build(TGarden* const* gardens, int gardenCount, TGardenCrop* const* crops, int cropCount)
{
    for (int g = 0; g < gardenCount; ++g)
        if (TGarden* garden = gardens[g])
            for (int i = 0; i < garden->aGardenBed.count && i < kGardenBeds; ++i)
                if (garden->aGardenBed[i])
                    garden->aGardenBed[i]->pGarden = garden;
    for (int k = 0; k < kGardenCrops; ++k)
    {
        aCrop[k] = nullptr;
        // The first crop with the name wins. If there is none, aCrop[k] stays null, which disables
        // the entry in Open() and makes Select() pass over it.
        for (int i = 0; i < cropCount && !aCrop[k]; ++i)
            if (crops[i] && crops[i]->name == TName(kCropNames[k]))
                aCrop[k] = crops[i];
    }
}

int TGardenMenu::Open(TGardenBed* bed, int action)
{
    if (!bed)
        return 1;
    switch (action)
    {
    case 0:
        ShowInfo(bed);
        return 0;
    case 1:
        HideInfo();
        return 0;
    case 2:
    {
        const TGardenMenuEntry& menu = Menu(bed->Stage);
        const bool planting = bed->Stage == kBedEmpty;
        const float money = __FarmMoney();
        TFarmMenu& handler = gFarmMenus.gardenMenu;
        TCircularMenuItem* root = handler.Begin(TName(menu.description), TName());
        for (int i = 0; i < menu.count; ++i)
        {
            const TGardenMenuEntry& entry = menu.entries[i];
            // The seeds show their prices and are offered while the money exceeds them.
            TName text;
            int enabled = 1;
            if (planting)
            {
                enabled = aCrop[i] && money > aCrop[i]->price;
                // The cast drops the fraction, so a price of 12.5 is shown as 12.
                if (aCrop[i])
                    text = TName(GetMoneyText(int(aCrop[i]->price)));
            }
            TCircularMenuItem* item = handler.Add(root, TName(entry.description), text, enabled);
            // Adds the watering levels or the yes/no answers; seeds have a count of 0 and get no
            // second level.
            for (int k = 0; k < entry.count; ++k)
                handler.Add(item, TName(entry.entries[k].description), TName(), 1);
        }
        handler.Open(bed);
        return 0;
    }
    }
    return 1;
}

// Goes by the bed's stage at this moment, so a watering entry chosen after the bed has matured
// does nothing.
void TGardenMenu::Select(TGardenBed* bed, TName parent, TName entry)
{
    if (!bed)
        return;
    const TName yes("general.yes"), no("general.no"), cut("garden.cut");
    switch (bed->Stage)
    {
    case kBedEmpty:
        for (int k = 0; k < kGardenCrops; ++k)
            if (entry == TName(kPlantEntries[k].description) && aCrop[k])
            {
                CloseMenu();
                // Plant() checks the money again, as it may have changed since the menu was
                // opened.
                bed->Plant(aCrop[k]);
            }
        break;
    case kBedGrowing:
        for (int level = 0; level < 5; ++level)
            if (entry == TName(kWaterEntries[level].description))
                bed->SetWateringLevel(level);
        if (parent == cut && entry == yes)
            bed->Cut();
        else if (parent == cut && entry == no)
            CloseMenu();
        break;
    case kBedMatured:
        if (parent == cut && entry == yes)
            bed->Cut();
        else if (parent == TName("garden.matured.harvest") && entry == yes)
            bed->Harvest();
        else if (entry == no)
            CloseMenu();
        break;
    }
}

void TGardenMenu::ShowInfo(TGardenBed* bed)
{
    // Hiding also clears pInfoBed, so UpdateInfo() stops reporting the earlier bed.
    if (!__FarmPlayerCanSee())
    {
        HideInfo();
        return;
    }
    pInfoBed = bed;
    ShowWindow(this, 1);
}

void TGardenMenu::HideInfo()
{
    pInfoBed = nullptr;
    ShowWindow(this, 0);
}

// Returns 0 and leaves the view untouched when no bed is selected. A full bar is 195 wide.
int TGardenMenu::UpdateInfo(TGardenInfoView* view)
{
    TGardenBed* bed = pInfoBed;
    if (!bed)
        return 0;
    *view = TGardenInfoView{};
    view->bedShown = bed->Stage != kBedEmpty;
    if (view->bedShown)
    {
        // curdays counts down, so 6 of 8 days left means 25 percent done and a bar of 48.75. The
        // test avoids dividing by zero in a bed that never had a crop.
        const float progress = bed->days > 0.0f ? 100.0f - bed->curdays * 100.0f / bed->days : 0.0f;
        view->progressWidth = progress * 1.95f;
        view->qualityWidth = bed->quality * 195.0f;
        view->humidityWidth = bed->curhumidity * 195.0f;
        view->markerX = bed->humidityreq * 195.0f;
        view->wateringText = bed->wateringlevel + 1;
        // Lit up to and including the level, so the first indicator is on even at level 0.
        for (int i = 0; i < kGardenIndicators; ++i)
            view->indicator[i] = bed->wateringlevel >= i;
    }
    const TTradeStorage* tank = bed->pGarden ? bed->pGarden->pWaterStorage : nullptr;
    const float amount = tank ? tank->amount : 0.0f;
    const float capacity = tank ? tank->capacity : 0.0f;
    // An amount of 30 in a capacity of 120 gives 48.75; a missing tank counts as capacity 0 and
    // gives an empty bar.
    view->tankWidth = capacity > 0.0f ? amount * 100.0f / capacity * 1.95f : 0.0f;
    view->tankAmount = int(amount);
    view->tankCapacity = int(capacity);
    return 1;
}
