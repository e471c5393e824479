/*
 * Runs a garden bed from seed to harvest. Plant() copies the crop's figures into an empty bed and
 * takes the money, the daily step then moves quality, humidity and days left until the bed
 * matures, and Harvest() turns quality into a price and empties the bed through Cut(). Stage
 * decides whether planting, the daily step and harvesting have an effect, and gGardenSeam is told
 * of its changes so that the menu follows. Saves hold the crop as an index, from which loading
 * derives the copied figures again.
 */
#include "farm/gamelogic/farmrules/garden.h"

#include <cmath>
#include <cstdio>

#include "core/system/log.h"
#include "engine/system/command.h"
#include "farm/gamelogic/savecontext.h"


namespace
{
class TGardenDebugVariable : public TVariable
{
public:
    TGardenDebugVariable() : TVariable("garden_debug", "show garden info", 0) { value = TVariableValue::Int(0); }
    void OnChange() override {}
} sGardenDebug;

const TName kBedFull("locaMsgGardenBedFull");
const TName kNoMoney("locaMsgNotEnoughtMoney");
const TName kNoWater("locaMsgGardenNoWater");
const TName kSeedReason("locaMsgGardenSeed");

// Both comparisons are false for NaN, so NaN comes back unchanged; OnLoadGame() refuses such
// values before they reach the daily rule.
float Clamp01(float x)
{
    return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;
}

int SaveError(const char* field)
{
    LogError("TGardenBed::OnSaveGame", "save context write error (%s)", field);
    return 1;
}

int LoadError(const char* field)
{
    LogError("TGardenBed::OnLoadGame", "load context read error (%s)", field);
    return 1;
}
}  // namespace

int __GardenDebug()
{
    return sGardenDebug.GetValue().GetInt();
}

TGardenCrop::TGardenCrop()
    : name(), humidity(0.5f), fertilize(0.0f), days(1.0f), price(0.0f), produceprice(0.0f), pTradeItemClass(nullptr),
      aPropStage()
{
    className = TName("TGardenCrop");
}

TGardenBed::TGardenBed()
    : Stage(kBedEmpty), humidity(0.0f), fertilize(0.0f), days(0.0f), curhumidity(0.0f), curfertilize(0.0f),
      curdays(0.0f), quality(0.0f), growth(0.0f), curplantstage(-1), wateringlevel(0), humidityreq(0.0f),
      sprinkleron(0.0f), sprinkleroff(0.0f), pCrop(nullptr), pTradeStorage(nullptr), pProp(nullptr), pGarden(nullptr),
      pSprinklerNode(nullptr), pMenu(nullptr)
{
    className = TName("TGardenBed");
}

// Shared by Plant() and OnLoadGame(), since the figures copied here are not part of a save. The
// crop must not be null.
void TGardenBed::TakeCrop(TGardenCrop* crop)
{
    pCrop = crop;
    humidity = crop->humidity;
    fertilize = crop->fertilize;
    // A crop of less than a day grows in one.
    days = crop->days >= 1.0f ? crop->days : 1.0f;
    // The share of the growing time that one day stands for, 0.1 for ten days. The minimum of one
    // day keeps the divisor above zero.
    growth = 1.0f / days;
}

// All refusals come before the first change, so a refused bed keeps its state and no money is
// taken. A null crop or a missing gGardenSeam returns 1 without a message.
int TGardenBed::Plant(TGardenCrop* crop)
{
    if (!crop || !gGardenSeam)
        return 1;
    if (Stage != kBedEmpty)
    {
        gGardenSeam->ShowMessage(kBedFull);
        return 1;
    }
    if (crop->price > gGardenSeam->GetMoney())
    {
        gGardenSeam->ShowMessage(kNoMoney);
        return 1;
    }
    TakeCrop(crop);
    curhumidity = humidity;
    curfertilize = fertilize;
    curdays = days;
    quality = 0.5f;
    Stage = kBedGrowing;
    gGardenSeam->SetBedMenu(this, Stage);
    char item[64];
    // A crop named GardenCrop_Onion gives locaGardenCrop_Onion. A null string is replaced because
    // %s must not receive one, and a name too long for the buffer is cut off.
    snprintf(item, sizeof(item), "loca%s", crop->name.GetString() ? crop->name.GetString() : "");
    gGardenSeam->SpendMoney(crop->price, kSeedReason, item);
    return 0;
}

void TGardenBed::SetWateringLevel(int level)
{
    wateringlevel = level < 0 ? 0 : level > kWateringLevels ? kWateringLevels : level;
    if (wateringlevel == 0 && gGardenSeam)
        gGardenSeam->ShowSprinkler(this, 0);
    sprinkleron = float(wateringlevel);
}

// Calls ShowPlantStage() directly because SetPlantStage() does nothing without a crop, and Clear()
// also cuts beds that are already empty.
void TGardenBed::Cut()
{
    if (gGardenSeam)
    {
        gGardenSeam->ShowPlantStage(this, -1);
        gGardenSeam->ShowSprinkler(this, 0);
    }
    wateringlevel = 0;
    Stage = kBedEmpty;
    if (gGardenSeam)
        gGardenSeam->SetBedMenu(this, Stage);
    pCrop = nullptr;
    curplantstage = -1;
}

int TGardenBed::Harvest()
{
    if (Stage != kBedMatured || !pCrop || !pCrop->pTradeItemClass)
        return 1;
    // With a produceprice of 10, the starting quality of 0.5 gives 10 per item and full quality
    // gives 20. Cut() has to follow the loop, as it clears pCrop.
    for (int i = 0; i < kGardenHarvestItems && gGardenSeam; ++i)
        gGardenSeam->CreateHarvest(pCrop->pTradeItemClass, pTradeStorage, pCrop->produceprice * 2.0f * quality);
    Cut();
    return 0;
}

void TGardenBed::SetPlantStage(int index)
{
    if (!pCrop || index > 3 || index < -1)
        return;
    curplantstage = index;
    if (gGardenSeam)
        gGardenSeam->ShowPlantStage(this, index);
}

void TGardenBed::Ripen()
{
    if (Stage != kBedGrowing)
        return;
    curdays = 0.0f;
    quality = 1.0f;
    Stage = kBedMatured;
    SetPlantStage(3);
    if (gGardenSeam)
        gGardenSeam->SetBedMenu(this, Stage);
}

// The order of the steps matters: quality is judged by the humidity and need left from the day
// before, and only then do both change. A need met within 0.15 adds growth, a missed one takes
// half of it; for a ten-day crop that is +0.1 or -0.05.
void TGardenBed::NewDay(TTradeStorage* water)
{
    if (Stage != kBedGrowing || !gGardenSeam)
        return;
    // 1: quality by how well the humidity met today's need.
    quality = Clamp01(quality + (std::fabs(humidityreq - curhumidity) <= 0.15f ? 2.0f : -1.0f) * growth * 0.5f);
    // 2: water.
    if (!(gGardenSeam->StorageAmount(water) > 0.0f))
    {
        // Cleared before the humidity steps below, so a bed without water dries on this same day
        // and takes nothing from the tank.
        wateringlevel = 0;
        gGardenSeam->ShowSprinkler(this, 0);
        gGardenSeam->ShowMessage(kNoWater);
    }
    // Tested before today's countdown, so a ten-day crop gets a new need with 8 and 4 days left. A
    // Random() of 0.5 gives the crop's own humidity, 0 gives 0.2 more.
    if (int(curdays) % 4 == 0)
        humidityreq = humidity - (0.4f * gGardenSeam->Random() - 0.2f);
    // Level 1 just holds the humidity. Level 0 loses 0.1 a day, and level 4 gains 0.15 while using
    // 2.0 of water.
    if (wateringlevel == 0)
        curhumidity -= 0.1f;
    if (wateringlevel > 1)
        curhumidity += float(wateringlevel - 1) * 0.05f;
    if (wateringlevel > 0 && water)
        gGardenSeam->TakeAmount(water, float(wateringlevel) * 0.5f);
    curhumidity = Clamp01(curhumidity);
    // 3: growth.
    curdays -= 1.0f;
    if (curdays <= 0.0f)
    {
        curplantstage = 3;
        Stage = kBedMatured;
        gGardenSeam->SetBedMenu(this, Stage);
    }
    else
    {
        // Counts the quarters of the growing time gone. With 8 days, 7 left gives step 0 and no
        // plant (-1), 6 left gives stage 0 and 2 left gives stage 2; stage 3 comes when the days
        // run out.
        const int step = int((days - curdays) / (days * 0.25f));
        curplantstage = (step < 0 ? 0 : step > 4 ? 4 : step) - 1;
    }
    if (curplantstage >= 0)
        gGardenSeam->ShowPlantStage(this, curplantstage);
}

// The node's visible flag tells which phase is running, and only that phase's timer counts down.
void TGardenBed::UpdateSprinkler(float dt)
{
    if (Stage == kBedEmpty || wateringlevel <= 0 || !pSprinklerNode || !gGardenSeam)
        return;
    if (pSprinklerNode->flags & kNodeVisible)
    {
        sprinkleron -= dt;
        if (sprinkleron <= 0.0f)
        {
            sprinkleron = float(wateringlevel);
            gGardenSeam->ShowSprinkler(this, 0);
        }
    }
    else
    {
        sprinkleroff -= dt;
        if (sprinkleroff <= 0.0f)
        {
            // The timer is 0 in a new bed, so its sprinkler shows on the first update after
            // watering; the pause set here is for the next hidden phase.
            sprinkleroff = kSprinklerPause;
            gGardenSeam->ShowSprinkler(this, 1);
        }
    }
}

// The caller must provide room for kGardenDebugLines lines. Without a crop they are left
// unwritten.
int TGardenBed::DebugLines(char (*lines)[32])
{
    if (!pCrop)
        return 0;
    snprintf(lines[0], 32, "Quality: %2.3f", double(quality));
    snprintf(lines[1], 32, "Humidity: %2.3f", double(curhumidity));
    snprintf(lines[2], 32, "Humidity Req: %2.3f", double(humidityreq));
    snprintf(lines[3], 32, "Days to grow: %d", int(curdays));
    return 1;
}

TGarden::TGarden() : pWaterStorage(nullptr), aGardenBed()
{
    className = TName("TGarden");
}

void TGarden::NewDay()
{
    if (!pNode || !pNode->IsVisible())
        return;
    // The beds share one tank, so their order decides which is served first when water is short.
    for (int i = 0; i < aGardenBed.count && i < kGardenBeds; ++i)
        if (aGardenBed[i])
            aGardenBed[i]->NewDay(pWaterStorage);
}

void TGarden::Update(float dt)
{
    for (int i = 0; i < aGardenBed.count && i < kGardenBeds; ++i)
        if (aGardenBed[i])
            aGardenBed[i]->UpdateSprinkler(dt);
}

void TGarden::Clear()
{
    for (int i = 0; i < aGardenBed.count && i < kGardenBeds; ++i)
        if (aGardenBed[i])
            aGardenBed[i]->Cut();
}

// The order of the writes is the format: OnLoadGame() must read the same values in the same order.
int TGardenBed::OnSaveGame(TGameSaveContext* context, TGardenCrop* const* crops, int cropCount)
{
    int32_t cropid = -1;
    // An empty bed keeps -1, and so does a crop that is not in the list.
    for (int i = 0; Stage != kBedEmpty && i < cropCount && cropid < 0; ++i)
        if (crops[i] == pCrop)
            cropid = i;
    if (context->WriteInt(cropid))
        return SaveError("cropid");
    if (context->WriteInt(curplantstage))
        return SaveError("curplantstage");
    if (context->WriteInt(Stage))
        return SaveError("Stage");
    if (context->WriteFloat(curhumidity))
        return SaveError("curhumidity");
    if (context->WriteFloat(curfertilize))
        return SaveError("curfertilize");
    if (context->WriteFloat(curdays))
        return SaveError("curdays");
    if (context->WriteFloat(quality))
        return SaveError("quality");
    if (context->WriteInt(wateringlevel))
        return SaveError("wateringlevel");
    return 0;
}

// Everything is read into locals first, so a read error or a non-finite number leaves the bed as
// it was. Numbers out of range are reset with a warning instead of failing the load.
int TGardenBed::OnLoadGame(TGameSaveContext* context, TGardenCrop* const* crops, int cropCount)
{
    int32_t cropid = -1, plantstage = -1, stage = 0, level = 0;
    float values[4] = {};
    static const char* const kFloats[4] = {"curhumidity", "curfertilize", "curdays", "quality"};
    if (context->ReadInt(&cropid))
        return LoadError("cropid");
    if (context->ReadInt(&plantstage))
        return LoadError("curplantstage");
    if (context->ReadInt(&stage))
        return LoadError("Stage");
    for (int i = 0; i < 4; ++i)
        if (context->ReadFloat(&values[i]))
            return LoadError(kFloats[i]);
    if (context->ReadInt(&level))
        return LoadError("wateringlevel");
    // A NaN in curdays would never satisfy curdays <= 0, so the bed could not mature.
    for (float v : values)
        if (!std::isfinite(v))
        {
            LogError("TGardenBed::OnLoadGame", "non-finite value refused");
            return 1;
        }
    // Must come before SetPlantStage(), which ignores a bed without a crop.
    if (cropid >= 0 && cropid < cropCount && crops[cropid])
        TakeCrop(crops[cropid]);
    else
        pCrop = nullptr;
    if (plantstage < -1 || plantstage > 3)
    {
        LogWarning("TGardenBed::OnLoadGame", "curplantstage %d out of range, reset", plantstage);
        plantstage = -1;
    }
    // A growing bed whose crop id does not fit the crop list is loaded as empty.
    if (stage < kBedEmpty || stage > kBedMatured || (stage != kBedEmpty && !pCrop))
    {
        LogWarning("TGardenBed::OnLoadGame", "Stage %d out of range or without crop, reset", stage);
        stage = kBedEmpty;
        plantstage = -1;
    }
    if (level < 0 || level > kWateringLevels)
    {
        LogWarning("TGardenBed::OnLoadGame", "wateringlevel %d out of range, reset", level);
        level = 0;
    }
    curplantstage = -1;
    SetPlantStage(plantstage);
    Stage = stage;
    if (gGardenSeam)
        gGardenSeam->SetBedMenu(this, Stage);
    curhumidity = values[0];
    curfertilize = values[1];
    curdays = values[2];
    quality = values[3];
    // The setter also hides the sprinkler at level 0 and restarts its shown phase.
    SetWateringLevel(level);
    return 0;
}

namespace
{
// Carries one nested call's arguments through the void*, as a captureless lambda cannot hold them.
struct TBedCall
{
    TGardenBed* bed;
    TGardenCrop* const* crops;
    int cropCount;
};
const TName kBedMarker("TGardenBed");
}  // namespace

int TGarden::OnSaveGame(TGameSaveContext* context, TGardenCrop* const* crops, int cropCount)
{
    int32_t n = 0;
    // Stops at the first gap, so n equals the number of chunks written below.
    while (n < aGardenBed.count && n < kGardenBeds && aGardenBed[n])
        ++n;
    if (context->WriteInt(n))
    {
        LogError("TGarden::OnSaveGame", "save context write error (n)");
        return 1;
    }
    for (int i = 0; i < n; ++i)
    {
        TBedCall call = {aGardenBed[i], crops, cropCount};
        if (context->_RecurseSave(kBedMarker, &call, [](void* o, TGameSaveContext* c) {
                TBedCall* b = static_cast<TBedCall*>(o);
                return b->bed->OnSaveGame(c, b->crops, b->cropCount);
            }))
        {
            LogError("TGarden::OnSaveGame", "recursive save context write error (aGardenBed[i])");
            return 1;
        }
    }
    return 0;
}

int TGarden::OnLoadGame(TGameSaveContext* context, TGardenCrop* const* crops, int cropCount)
{
    int32_t n = 0;
    if (context->ReadInt(&n))
    {
        LogError("TGarden::OnLoadGame", "load context read error (n)");
        return 1;
    }
    if (n < 0 || n > kGardenBeds)
    {
        LogError("TGarden::OnLoadGame", "bed count %d out of range", n);
        return 1;
    }
    for (int i = 0; i < n; ++i)
    {
        // Beds beyond the garden's own are skipped with their chunks.
        TGardenBed spare;
        // If the garden has more beds than the save, the extra ones stay unchanged.
        TBedCall call = {i < aGardenBed.count && aGardenBed[i] ? aGardenBed[i] : &spare, crops, cropCount};
        if (context->_RecurseLoad(kBedMarker, &call, [](void* o, TGameSaveContext* c) {
                TBedCall* b = static_cast<TBedCall*>(o);
                return b->bed->OnLoadGame(c, b->crops, b->cropCount);
            }))
        {
            LogError("TGarden::OnLoadGame", "recursive load context read error (aGardenBed[i])");
            return 1;
        }
    }
    return 0;
}
