#pragma once
// The chicken coop: through its circular menu the player orders chicks (paid at once, hatching
// after some game days beside the chicken run) or sells chickens from the run, then the house. The
// one coop menu object keeps the breeding state; the trade logic manager saves it as four integers
// and the game logic manager runs its hatch check every frame. The circular menu, the message
// dialogs and the money are reached through TChickenCoopSeam.

#include <cstdint>

#include "core/math/vector.h"
#include "core/system/name.h"

class TFarmRuleWorld;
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

class TChickenCoopMenu;

// What the coop needs of the menus and the game status.
class TChickenCoopSeam
{
public:
    virtual ~TChickenCoopSeam() {}
    // The circular menu opens for the object with the coop's entries / closes.
    virtual void OpenMenu(void* object, TChickenCoopMenu* handler, const TCoopMenuEntry& root) = 0;
    virtual void CloseMenu() = 0;
    // A game-screen message dialog with an OK button.
    virtual void ShowDialog(TName text, TName caption) = 0;
    virtual float GetMoney() = 0;
    // 0 paid, 1 not enough money.
    virtual int SpendMoney(float amount, TName reason, TName item) = 0;
    virtual void AddMoney(float amount, TName reason, TName item) = 0;
    virtual int32_t GetDay() = 0;
    // A new owned chicken at the spot (stored where the spot lies).
    virtual void CreateChicken(const TVector& spot) = 0;
};

// The game's coop services (the circular menu, the message dialog, the game status, new chickens).
extern TChickenCoopSeam* gCoopServices;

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
    int OnOpen(void* object, TName nodeName, int kind);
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
    TChickenCoopSeam* seam = nullptr;

    int32_t breedcount;
    int32_t mode;
    int32_t startday;
    int32_t breedinprogress;

    // The chosen amount of a breeding or a sale, checked, paid and carried out.
    void Breed(int count);
    void Sell(int count);

private:
    int ChickenCount(TTradeStorage* storage);
};

// The days from paying to hatching (console variable "animal_chickencoop_hatchdays").
int __ChickenHatchDays();
void __SetChickenHatchDays(int days);
