#pragma once
// The chicken coop: through its circular menu the player orders chicks (paid at once, hatching
// after some game days beside the chicken run) or sells chickens from the run, then the house. The
// one coop menu object keeps the breeding state; the trade logic manager saves it as four integers
// and the game logic manager runs its hatch check every frame. The coop opens its menu on the
// circular world menu (gFarmMenus' coop handler), warns through the message dialog, pays and earns
// through the game status and hatches chicks as trade items.

#include <cstdint>

#include "core/math/vector.h"
#include "core/system/name.h"

class TCircularMenu;
class TFarmRuleWorld;
class TTradeItem;
class TTradeSettings;
class TTradeStorage;
class TGameSaveContext;

// An entry of the coop's circular menu: its description key, tag, shown text and sub-entries.
struct TCoopMenuEntry
{
    const char* description;
    int32_t tag;
    const char* text;
    const TCoopMenuEntry* entries;
    int32_t count;
};

enum : int32_t
{
    kCoopModeNone = 0,
    kCoopModeBreed = 1,
    kCoopModeSell = 2,
    kCoopMaxChickens = 50,
    kCoopRootTag = 4,
    kCoopBreedTag = 6,
    kCoopSellTag = 7,
    kCoopObjectKind = 2,
};

constexpr float kChickPrice = 20.0f;
constexpr float kChickenSalePrice = 15.0f;

class TChickenCoopMenu
{
public:
    TChickenCoopMenu();

    // Circular menu handler operations: 0 handled, 1 not this handler's object.
    int OnOpen(TCircularMenu* point, TName nodeName, int kind);
    int OnReset();
    int OnSelect(TName entry);
    // The warning dialog of a refusal: 0 breeding in progress, 1 money, 2 too many, 3 too few.
    void ForceExitMsg(int reason);
    // The hatch check of every frame of play.
    void Update();

    // The manager's saved-game chunk: four integers. 0 success, 1 error (logged).
    int OnSaveGame(TGameSaveContext* context);
    int OnLoadGame(TGameSaveContext* context);

    static const TCoopMenuEntry& Root();

    // Where the coop works (set by the trade logic manager).
    TFarmRuleWorld* world = nullptr;
    TTradeSettings* settings = nullptr;

    int32_t breedcount;
    int32_t mode;
    int32_t startday;
    int32_t breedinprogress;

    // The chosen amount of a breeding or a sale, checked, paid and carried out.
    void Breed(int count);
    void Sell(int count);
    // A new owned chicken at the spot, stored where the spot lies; null when none could be made.
    static TTradeItem* CreateChicken(const TVector& spot);

private:
    int ChickenCount(TTradeStorage* storage);
};

// The days from paying to hatching (console variable "animal_chickencoop_hatchdays").
int __ChickenHatchDays();
void __SetChickenHatchDays(int days);
