#pragma once
// Gardens (class 205) with up to 16 beds (class 206) in which the player grows one of the level's
// garden crops (class 207): planting pays the seed, a daily rule moves each growing bed's quality by
// how well its humidity met the crop's changing need, waters it from the garden's tank and counts
// down its days; a matured bed harvests four items priced by its quality. Money, messages, the
// bed's menu, its sprinkler and plant props and the harvest items are reached through TGardenSeam.

#include <cstdint>

#include "core/cluster/cluster.h"
#include "core/system/name.h"
#include "core/system/templates/sarray.h"
#include "engine/system/node.h"

class TGameSaveContext;
class TTradeItemClass;
class TTradeStorage;
class TProp;
class TPropData;
class TGarden;
class TGardenBed;
class TGardenCrop;

enum : int32_t
{
    kClassGarden = 205,
    kClassGardenBed = 206,
    kClassGardenCrop = 207,
    kGardenBeds = 16,
    kGardenCropStages = 4,
    kBedEmpty = 0,
    kBedGrowing = 1,
    kBedMatured = 2,
    kGardenHarvestItems = 4,
    kWateringLevels = 4,
};

class TGardenSeam
{
public:
    virtual ~TGardenSeam() {}
    virtual float GetMoney() = 0;
    virtual int SpendMoney(float amount, TName reason, const char* item) = 0;
    // A line on the game's message line.
    virtual void ShowMessage(TName key) = 0;
    // The bed's circular menu follows its stage (planting, growing, matured).
    virtual void SetBedMenu(TGardenBed* bed, int stage) = 0;
    virtual void ShowSprinkler(TGardenBed* bed, int shown) = 0;
    // The plant prop of a stage (-1: none shown).
    virtual void ShowPlantStage(TGardenBed* bed, int stage) = 0;
    virtual float Random() = 0;
    virtual float StorageAmount(TTradeStorage* storage) = 0;
    virtual float TakeAmount(TTradeStorage* storage, float amount) = 0;
    // A new owned item of the class at the storage's node, priced and stored there.
    virtual void CreateHarvest(TTradeItemClass* itemClass, TTradeStorage* storage, float price) = 0;
};

extern TGardenSeam* gGardenSeam;

constexpr float kSprinklerPause = 2.0f;
constexpr int kGardenDebugLines = 4;

// The console variable "garden_debug": the beds' figures drawn over them while not 0.
int __GardenDebug();
// With the garden debug on: every garden bed's debug lines and the lines to its items.
void __RenderGardenDebug();

class TGardenCrop : public TNodeObject
{
public:
    TGardenCrop();

    TName name;
    float humidity;
    float fertilize;
    float days;
    float price;
    float produceprice;
    TTradeItemClass* pTradeItemClass;
    SArray<TPropData*, kGardenCropStages> aPropStage;
};
ONDA_STORED_LAYOUT(TGardenCrop, 60, pNode, 4, name, 12, humidity, 16, fertilize, 20, days, 24, price, 28, produceprice,
                   32, pTradeItemClass, 36, aPropStage, 40);

class TGardenBed : public TNodeObject
{
public:
    TGardenBed();

    // 0 planted; 1 refused (a message was shown).
    int Plant(TGardenCrop* crop);
    void SetWateringLevel(int level);
    void Cut();
    // 0 harvested; 1 not matured or no produce class.
    int Harvest();
    void SetPlantStage(int index);
    // A growing bed is ripe at once: the last plant stage, no days left, full quality, the
    // matured bed's menu (nothing for a bed that is not growing).
    void Ripen();
    // One game day of a growing bed, with the garden's water tank.
    void NewDay(TTradeStorage* water);
    // The sprinkler blinks while the bed is watered: shown for `wateringlevel` seconds, hidden for 2.
    void UpdateSprinkler(float dt);
    // The debug lines shown over a bed with a crop ("garden_debug"): quality, humidity, today's need
    // and the whole days left. 0 without a crop.
    int DebugLines(char (*lines)[32]);

    // The crop list the saved crop ids index (the level's crops).
    int OnSaveGame(TGameSaveContext* context, TGardenCrop* const* crops, int cropCount);
    int OnLoadGame(TGameSaveContext* context, TGardenCrop* const* crops, int cropCount);

    int32_t Stage;
    float humidity;
    float fertilize;
    float days;
    float curhumidity;
    float curfertilize;
    float curdays;
    float quality;
    float growth;
    int32_t curplantstage;
    int32_t wateringlevel;
    float humidityreq;
    float sprinkleron;
    float sprinkleroff;
    TGardenCrop* pCrop;
    TTradeStorage* pTradeStorage;
    TProp* pProp;
    TGarden* pGarden;
    TNode* pSprinklerNode;
    void* pMenu;

private:
    void TakeCrop(TGardenCrop* crop);
};
ONDA_STORED_LAYOUT(TGardenBed, 92, pNode, 4, Stage, 12, humidity, 16, fertilize, 20, days, 24, curhumidity, 28,
                   curfertilize, 32, curdays, 36, quality, 40, growth, 44, curplantstage, 48, wateringlevel, 52,
                   humidityreq, 56, sprinkleron, 60, sprinkleroff, 64, pCrop, 68, pTradeStorage, 72, pProp, 76,
                   pGarden, 80, pSprinklerNode, 84, pMenu, 88);

class TGarden : public TNodeObject
{
public:
    TGarden();
    // The daily rule for every growing bed, in bed order (a hidden garden does not change by day).
    void NewDay();
    // The beds' sprinklers.
    void Update(float dt);
    // A new game: every bed is emptied.
    void Clear();
    // The beds, each in a nested "TGardenBed" chunk (their crops as indices into the crop list).
    int OnSaveGame(TGameSaveContext* context, TGardenCrop* const* crops, int cropCount);
    int OnLoadGame(TGameSaveContext* context, TGardenCrop* const* crops, int cropCount);

    TTradeStorage* pWaterStorage;
    SArray<TGardenBed*, kGardenBeds> aGardenBed;
};
ONDA_STORED_LAYOUT(TGarden, 84, pNode, 4, pWaterStorage, 12, aGardenBed, 16);
