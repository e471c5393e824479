/*
 * Carries the farm's animals forward by the game hours that have passed: feeding, quality, deaths,
 * produce, births and the chickens' daily walk. CheckHour is the entry: it turns the change of
 * hour into n, calls a rule for each storage that is set up, and records the hour last. The
 * chicken, cattle and pig rules share a pattern: work out a need, take it from the storages, turn
 * the supplied share into a fraction f, then scale manure by f and pull quality towards it. What
 * must last between passes sits in each item's quality and TradeLogicParam and in
 * TTradeLogicState. PastureRule builds up the hourcounter that CattleRule later uses up.
 */
#include "farm/gamelogic/farmrules/hourlyrules.h"

#include <cmath>
#include <cstdlib>

#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/tradeitem.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/farmrules/tradesettings.h"

namespace
{
// The items of a storage as they were when the step began (deaths and moves change the storage).
struct TItemList
{
    // Plain pointers, so an entry must not be used after DeleteItem: ChickenRule sets it to null
    // for its later steps, while the herd and pig loops go straight on to the next animal.
    TTradeItem* item[kStorageItems];
    int count = 0;

    // Null items are skipped, so after a read the first count entries are valid; a null storage
    // gives an empty list.
    void Read(TFarmRuleWorld* world, TTradeStorage* storage)
    {
        count = 0;
        if (!storage)
            return;
        const int n = world->ItemCount(storage);
        for (int i = 0; i < n && count < kStorageItems; ++i)
            if (TTradeItem* it = world->ItemAt(storage, i))
                item[count++] = it;
    }
};

float Clamp01(float x)
{
    return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;
}

// The share of a need that was supplied (a need of 0 supplies nothing).
float Ratio(float need, float open)
{
    // With a need of 20 and 5 still open the share is 15 / 20 = 0.75. Testing the need first also
    // avoids a division by zero.
    return need > 0.0f ? Clamp01((need - open) / need) : 0.0f;
}

// Asks the storage for up to the open need of a class; the open need drops by what came.
void TakeFrom(TFarmRuleWorld* world, TTradeStorage* storage, TName itemClass, float* open)
{
    // The class is passed on, so one storage can serve several needs: the hay storage is asked for
    // grass, hay and straw bales in separate calls.
    if (storage && *open > 0.0f)
        *open -= world->TakeAmount(storage, itemClass, *open);
}

// Takes the open need from the storage's items, in order.
void EatFrom(TFarmRuleWorld* world, TTradeStorage* storage, float* open)
{
    if (!storage)
        return;
    const int n = world->ItemCount(storage);
    // Stops as soon as the need is met, so the first items are used up before later ones. Emptied
    // items stay in the storage.
    for (int i = 0; i < n && *open > 0.0f; ++i)
        if (TTradeItem* item = world->ItemAt(storage, i))
            *open -= item->TakeAmount(*open);
}

void AddManure(TFarmRuleWorld* world, TTradeSettings* settings, float amount)
{
    // The amount actually added is ignored, so manure beyond the storage's capacity is lost.
    if (settings->pManureStorage && amount > 0.0f)
        world->AddAmount(settings->pManureStorage, amount);
}

bool IsEmpty(TFarmRuleWorld* world, TTradeStorage* storage)
{
    // A missing storage counts as not empty, so without a baby storage no birth takes place.
    return storage && world->ItemCount(storage) == 0;
}

// Each hour closes the given share of the remaining gap, so the steps compound and cannot be
// replaced by one step times n. From 0.5 towards 1.0 at rate 0.01 it gives 0.505, then 0.50995.
void MoveQuality(TTradeItem* item, float target, float rate, int n)
{
    for (int i = 0; i < n; ++i)
        item->quality = Clamp01(item->quality + (target - item->quality) * rate);
}

// An animal of a breeding group (sheep, horses, pigs): counts days while pregnant or while fewer
// than half of the group are; 1 when the time to give birth has come.
bool GroupPregnancy(TFarmRuleWorld* world, TTradeItem* animal, int group, int pregnant, float days, int base)
{
    // Progress is the number of days carried, and above 0 means pregnant. The caller must set it
    // back to 0 after the birth, otherwise this keeps returning true once past the limit.
    float& progress = animal->TradeLogicParam.progress;
    // A lone animal cannot start a pregnancy, but one already begun goes on even if the rest of
    // the group is gone.
    if (!(group > 1 || progress > 0.0f))
        return false;
    // In a group of 4 a new pregnancy starts while fewer than 2 are pregnant. The count was taken
    // before the loop, so several animals can start in the same pass.
    if (progress > 0.0f || float(pregnant) < float(group) * 0.5f)
        progress += days;
    // The limit is drawn anew on each call: with base 15 it lies between 15 and 25 days.
    return progress > float(world->GetInt(10) + base);
}
}  // namespace

int __FindGroundSpot(TFarmRuleWorld* world, const TVector& centre, float halfWidth, int tries, TVector* spot)
{
    // Starting at the centre gives the last check below a valid point even when tries is 0.
    TVector point = centre;
    for (int i = 0; i < tries; ++i)
    {
        // Maps a draw from [0, 1) to [-halfWidth, halfWidth): with a half width of 3, a draw of
        // 0.75 gives +1.5.
        const float dx = (world->Random() * 2.0f - 1.0f) * halfWidth;
        world->Random();  // the vertical draw, unused
        const float dz = (world->Random() * 2.0f - 1.0f) * halfWidth;
        point = TVector(centre.x + dx, centre.y, centre.z + dz, 1.0f);
        const TVector top(point.x, point.y + 100.0f, point.z, 1.0f), bottom(point.x, point.y - 100.0f, point.z, 1.0f);
        TVector hit;
        // Physics is tested first, so a point with any body above or below it is rejected before
        // the terrain is asked.
        if (!world->RayPhysics(top, bottom) && world->RayTerrain(top, bottom, &hit))
        {
            *spot = hit;
            return 1;
        }
    }
    // The last resort drops the physics test, so this spot may share its column with an obstacle.
    const TVector top(point.x, point.y + 100.0f, point.z, 1.0f), bottom(point.x, point.y - 100.0f, point.z, 1.0f);
    return world->RayTerrain(top, bottom, spot);
}

void THourlyRules::CheckHour(TFarmRuleWorld* world, TTradeSettings* settings, TTradeLogicState* state, int32_t h)
{
    if (!settings || h == state->previoushour)
        return;
    // A jump backwards counts as passed time too: from hour 50 to 47 gives n = 3.
    const int n = std::abs(h - state->previoushour);
    // The remainder of a negative number is negative in C++, so 24 is added before the second
    // modulo: -1 becomes 23.
    const int hour = ((h % 24) + 24) % 24;
    if (settings->pChickenInnerStorage)
        ChickenRule(world, settings, state, n, hour);
    if (settings->pCowStorage)
        CattleRule(world, settings, n);
    if (settings->aPastureStorage.count != 0)
        PastureRule(world, settings, n);
    if (settings->pPigStorage)
        PigRule(world, settings, n);
    RoamingRule(world, n);
    // Stored only after the rules have run; a second call within the same hour then returns at the
    // top.
    state->previoushour = h;
}

void THourlyRules::ChickenRule(TFarmRuleWorld* world, TTradeSettings* settings, TTradeLogicState* state, int n,
                               int hour)
{
    TTradeStorage* inner = settings->pChickenInnerStorage;
    TTradeStorage* outer = settings->pChickenOuterStorage;
    TItemList house, run;
    house.Read(world, inner);
    run.Read(world, outer);
    const int chickens = house.count + run.count;
    // Leaves before the egg step as well, so waiting eggs stay in numeggs while there are no
    // chickens.
    if (chickens == 0)
        return;
    const float days = float(n) / 24.0f;

    // 1-2: feed and manure.
    const float need = days * float(chickens) * 0.2f;
    // Ten chickens over one hour need 10 / 24 * 0.2, about 0.083. The whole flock shares one f, so
    // a shortage hits every chicken alike.
    float open = need;
    EatFrom(world, settings->pChickenFoodStorage, &open);
    const float f = Ratio(need, open);
    AddManure(world, settings, float(chickens) * float(n) * 0.004f * f);

    // 3: quality, deaths and laying.
    for (TItemList* list : {&house, &run})
        for (int i = 0; i < list->count; ++i)
        {
            TTradeItem* chicken = list->item[i];
            float& progress = chicken->TradeLogicParam.progress;
            for (int k = 0; k < n; ++k)
            {
                // Quality is updated before laying within each hour, so a skip of many hours gives
                // the same growth as single hours with the same f.
                chicken->quality = Clamp01(chicken->quality + (f - chicken->quality) * 0.005f);
                // At quality 0.9 this adds 0.05 an hour, so an egg takes about 20 hours; a poorer
                // chicken lays more slowly.
                progress += chicken->quality / 18.0f;
            }
            if (chicken->quality < 0.2f)
            {
                world->DeleteItem(chicken);
                // The later moves test for null, which keeps them away from the deleted chicken.
                list->item[i] = nullptr;
                continue;
            }
            if (progress > 1.0f)
            {
                // Whole eggs are laid and the fraction is kept: progress 2.4 gives 2 eggs and
                // leaves 0.4.
                const float whole = std::floor(progress);
                // Added up as float and capped before the conversion, so a huge skip cannot
                // overflow the integer.
                const float total = float(state->numeggs) + whole;
                state->numeggs = total > float(kMaxWaitingEggs) ? kMaxWaitingEggs : int32_t(total);
                progress = progress - whole > 0.0f ? progress - whole : 0.0f;
            }
        }

    // 4: the eggs go into the egg containers in one pass; what does not fit waits for the next hour.
    if (settings->pEggStorage && state->numeggs > 0)
    {
        const int containers = world->ItemCount(settings->pEggStorage);
        for (int i = 0; i < containers && state->numeggs > 0; ++i)
            if (TTradeItem* box = world->ItemAt(settings->pEggStorage, i))
            {
                // Each container reports how much it took, and the rest is offered to the next
                // one.
                const int32_t left = state->numeggs - int32_t(box->AddAmount(float(state->numeggs)));
                state->numeggs = left > 0 ? left : 0;
            }
    }

    // 5: out to the run from 08:00 to 18:59, back into the house otherwise.
    if (hour >= 8 && hour <= 18)
    {
        if (outer)
        {
            // The spots cover only the inner part of the run: a margin of 20 gives a half width of
            // 3.
            const float half = world->StorageMargin(outer) * 0.5f * 0.3f;
            const TVector centre = world->StoragePosition(outer);
            for (int i = 0; i < house.count; ++i)
            {
                TTradeItem* chicken = house.item[i];
                if (!chicken)
                    continue;
                TVector spot;
                // One failed search ends the loop, since the next chicken would search the same
                // area. Those left stay in the house and are tried again at the next hour change.
                if (!__FindGroundSpot(world, centre, half, 1000, &spot))
                    break;
                world->MoveItem(chicken, inner, outer);
                spot.w = 1.0f;
                world->SendAnimal(chicken, spot);
                // Marks the flock as hidden although it is not, so that step 6 below, which covers
                // these hours, shows every chicken once and clears the flag.
                state->chickenshidden = 1;
            }
        }
    }
    else
    {
        // Deaths left null entries, so the survivors are counted rather than using run.count.
        int outside = 0;
        for (int i = 0; i < run.count; ++i)
            outside += run.item[i] != nullptr;
        if (outside)
        {
            for (int i = 0; i < run.count; ++i)
                if (run.item[i])
                    world->MoveItem(run.item[i], outer, inner);
            // Clearing the flag makes step 6 hide the house again if it is already night,
            // including the chickens that have just come in. Between 19:00 and 21:59 they stay
            // visible.
            state->chickenshidden = 0;
        }
    }

    // 6: shown from 06:00 to 21:59, the house's chickens hidden at night.
    if (hour >= 6 && hour <= 21)
    {
        if (state->chickenshidden != 0)
        {
            // Read again because step 5 may have moved chickens and the old lists can hold null
            // entries.
            house.Read(world, inner);
            run.Read(world, outer);
            for (TItemList* list : {&house, &run})
                for (int i = 0; i < list->count; ++i)
                    world->ShowItem(list->item[i], 1);
            state->chickenshidden = 0;
        }
    }
    else if (state->chickenshidden == 0)
    {
        house.Read(world, inner);
        for (int i = 0; i < house.count; ++i)
            world->ShowItem(house.item[i], 0);
        // Remembers that the house is hidden, so later night hours do nothing until the flag is
        // cleared or morning comes.
        state->chickenshidden = 1;
    }
}

void THourlyRules::CattleRule(TFarmRuleWorld* world, TTradeSettings* settings, int n)
{
    TItemList herd;
    herd.Read(world, settings->pCowStorage);
    // Counted before any death or birth, so the needs and the breeding checks of this pass all
    // rest on the same herd.
    int cows = 0, bulls = 0, sheep = 0, horses = 0, pregnantSheep = 0, pregnantHorses = 0;
    for (int i = 0; i < herd.count; ++i)
    {
        const TName cls = herd.item[i]->GetClassName();
        const bool pregnant = herd.item[i]->TradeLogicParam.progress > 0.0f;
        if (cls == kClassCowBlack || cls == kClassCowBrown)
            ++cows;
        else if (cls == kClassBull)
            ++bulls;
        else if (cls == kClassSheep)
        {
            ++sheep;
            pregnantSheep += pregnant;
        }
        else if (cls == kClassHorse)
        {
            ++horses;
            pregnantHorses += pregnant;
        }
    }
    if (cows + bulls + sheep + horses == 0)
        return;
    const float d = float(n) / 24.0f;

    // 1-3: feeding.
    const float F = (cows * 15.0f + bulls * 20.0f + sheep * 3.5f + horses * 9.5f) * d * 0.5f;
    const float C = (cows * 3.0f + bulls * 5.0f + horses * 0.5f) * d + sheep * d * 0.5f;
    const float S = (cows * 2.0f + bulls * 3.0f + horses * 5.0f) * d + sheep * d * 0.5f;
    // Grass and hay bales both reduce B and so replace each other, while cut grass has its own
    // need G of the same size.
    float B = F, openS = S, openC = C, G = F;
    TakeFrom(world, settings->pCowHayStorage, kClassBaleGrass, &B);
    TakeFrom(world, settings->pCowHayStorage, kClassBaleHay, &B);
    TakeFrom(world, settings->pCowHayStorage, kClassBaleStraw, &openS);
    EatFrom(world, settings->pCowCornStorage, &openC);
    TakeFrom(world, settings->pCowCutGrassStorage, kClassCutGrass, &G);
    const float M = Ratio(F, B), N = Ratio(C, openC), O = Ratio(F, G), P = Ratio(S, openS);
    // The weights add up to 1, so full supply gives f = 1. Hay and straw alone reach 0.5 + 0.2 =
    // 0.7.
    const float f = 0.2f * P + 0.15f * O + 0.15f * N + 0.5f * M;

    // 4: manure.
    AddManure(world, settings, ((cows + bulls) * 0.8f + sheep * 0.06f + horses * 0.8f) * f * float(n));

    // 5: every animal.
    const bool hasBull = bulls > 0;
    for (int i = 0; i < herd.count; ++i)
    {
        TTradeItem* animal = herd.item[i];
        TTradeLogicParam& param = animal->TradeLogicParam;
        const TName cls = animal->GetClassName();
        const bool cow = cls == kClassCowBlack || cls == kClassCowBrown;
        if (cow)
        {
            const float factor = cls == kClassCowBlack ? 1.0f : 0.8f;
            // A black cow holds at most 70 and a brown one 56. Either fills up in 48 hours: 12
            // hours give a black cow 17.5.
            const float full = 70.0f * factor;
            param.produce = std::fmin(param.produce + float(n) / 48.0f * full, full);
            if (TTradeStorage* milk = settings->pCowMilkStorage)
            {
                const int containers = world->ItemCount(milk);
                // Milk that finds no room stays with the cow, whose own limit then stops further
                // production.
                for (int k = 0; k < containers && param.produce > 0.0f; ++k)
                    if (TTradeItem* can = world->ItemAt(milk, k))
                    {
                        const float room = can->capacity - can->amount;
                        const float added = can->AddAmount(std::fmin(param.produce, room));
                        if (added > 0.0f)
                        {
                            param.produce = std::fmax(param.produce - added, 0.0f);
                            // A can takes the quality of the last cow that filled it, as it was
                            // before this pass changes it.
                            can->quality = animal->quality;
                        }
                    }
            }
        }
        for (int k = 0; k < n; ++k)
        {
            // Without hours left from the pasture, a quality of 0.85 or more falls by 0.01 an
            // hour, to 0.84 at the lowest. Good feed in the stall therefore holds an animal around
            // 0.85, and only pasture time lets it stay higher.
            if (animal->quality < 0.85f || param.hourcounter > 0)
                animal->quality = Clamp01(animal->quality + (f - animal->quality) * 0.01f);
            else
                animal->quality = std::fmax(animal->quality - 0.01f, 0.84f);
            // Uses up the hours PastureRule collected: 2 becomes 1, then 0.
            param.hourcounter = param.hourcounter >= 2 ? param.hourcounter - 1 : 0;
        }
        if (animal->quality < 0.1f)
        {
            world->DeleteItem(animal);
            continue;
        }
        if (cow)
        {
            // A bull is needed only to begin; a pregnancy already under way goes on without one.
            if (!(hasBull || param.progress > 0.0f))
                continue;
            param.progress += d;
            // The limit is 25 to 35 days, drawn anew in each pass. While the baby storage is
            // occupied the days keep counting and the birth is tried again later.
            if (param.progress > float(world->GetInt(10) + 25) && IsEmpty(world, settings->pCowBabyStorage))
            {
                // Eight of ten calves on average take the mother's class, the others are bulls.
                world->CreateAnimal(world->Random() < 0.8f ? cls : kClassBull, settings->pCowBabyStorage);
                param.progress = 0.0f;
                world->FreeAnimal(animal);
            }
        }
        else if (cls == kClassSheep || cls == kClassHorse)
        {
            const bool isSheep = cls == kClassSheep;
            // GroupPregnancy must stand first: it also counts the days, which would stop if an
            // occupied baby storage cut the condition short. The limits are 15 to 25 days for
            // sheep and 32 to 42 for horses.
            if (GroupPregnancy(world, animal, isSheep ? sheep : horses, isSheep ? pregnantSheep : pregnantHorses, d,
                               isSheep ? 15 : 32) &&
                IsEmpty(world, settings->pCowBabyStorage))
            {
                world->CreateAnimal(cls, settings->pCowBabyStorage);
                param.progress = 0.0f;
            }
        }
    }
}

void THourlyRules::PastureRule(TFarmRuleWorld* world, TTradeSettings* settings, int n)
{
    const float d = float(n) / 24.0f;
    // Keeps the index inside the fixed array if the stored count is larger.
    const int pastures = settings->aPastureStorage.count < kTradeSettingsPastures ? settings->aPastureStorage.count
                                                                                  : kTradeSettingsPastures;
    for (int p = 0; p < pastures; ++p)
    {
        TTradeStorage* pasture = settings->aPastureStorage[p];
        if (!pasture)
            continue;
        const int count = world->ItemCount(pasture);
        for (int i = 0; i < count; ++i)
        {
            TTradeItem* animal = world->ItemAt(pasture, i);
            if (!animal)
                continue;
            TTradeLogicParam& param = animal->TradeLogicParam;
            // Credit for the stall, at most 24 hours: CattleRule lets quality above 0.85 follow
            // the feed while it lasts.
            param.hourcounter = param.hourcounter + n < 24 ? param.hourcounter + n : 24;
            const TName cls = animal->GetClassName();
            // Full after 18 hours instead of 48. The milk is only stored on the animal here;
            // CattleRule fills the cans once the cow stands in the cow storage.
            if (cls == kClassCowBlack)
                param.produce = std::fmin(param.produce + float(n) / 18.0f * 70.0f, 70.0f);
            // Only a running pregnancy goes on; none begins and no birth happens on the pasture.
            if ((cls == kClassCowBlack || cls == kClassSheep || cls == kClassHorse) && param.progress > 0.0f)
                param.progress += d;
            if (animal->quality < kPastureCeiling)
                animal->quality = std::fmin(animal->quality + 0.01f * float(n), kPastureCeiling);
            else
                animal->quality = std::fmax(animal->quality - 0.005f * float(n), kPastureFloor);
        }
    }
}

void THourlyRules::PigRule(TFarmRuleWorld* world, TTradeSettings* settings, int n)
{
    TItemList pigs;
    pigs.Read(world, settings->pPigStorage);
    if (pigs.count == 0)
        return;
    // Counted before the loop, so births in this pass do not change who may become pregnant.
    int pregnant = 0;
    for (int i = 0; i < pigs.count; ++i)
        pregnant += pigs.item[i]->TradeLogicParam.progress > 0.0f;
    const float d = float(n) / 24.0f;
    // The needs are in pig-days: 12 pigs over 2 hours give p = 1, so 1.5 grass, 2.5 feed and 1
    // straw.
    const float p = float(pigs.count) * d;

    const float grass = 1.5f * p, feed = 2.5f * p, straw = p;
    float openGrass = grass, openFeed = feed, openStraw = straw;
    // Cut grass is used first and grass bales cover only what is still open.
    TakeFrom(world, settings->pPigCutGrassStorage, kClassCutGrass, &openGrass);
    TakeFrom(world, settings->pPigGrassStorage, kClassBaleGrass, &openGrass);
    TakeFrom(world, settings->pPigGrassStorage, kClassBaleStraw, &openStraw);
    EatFrom(world, settings->pPigFoodStorage, &openFeed);
    // The weights add up to 1; feed alone gives f = 0.6.
    const float f = 0.2f * Ratio(grass, openGrass) + 0.6f * Ratio(feed, openFeed) + 0.2f * Ratio(straw, openStraw);

    AddManure(world, settings, float(pigs.count) * float(n) * f * 0.2f);

    for (int i = 0; i < pigs.count; ++i)
    {
        TTradeItem* pig = pigs.item[i];
        MoveQuality(pig, f, 0.01f, n);
        if (pig->quality < 0.1f)
        {
            world->DeleteItem(pig);
            continue;
        }
        // The storage is counted afresh for each pig, so an earlier death in this pass can make
        // room. When it is full, progress is kept and the birth waits.
        if (GroupPregnancy(world, pig, pigs.count, pregnant, d, 15) &&
            world->ItemCount(settings->pPigStorage) < kStorageItems)
        {
            world->CreateAnimal(kClassPig, settings->pPigStorage);
            pig->TradeLogicParam.progress = 0.0f;
        }
    }
}

void THourlyRules::RoamingRule(TFarmRuleWorld* world, int n)
{
    // Backwards: a death takes the item out of the level's list.
    for (int i = world->AllItemCount() - 1; i >= 0; --i)
    {
        TTradeItem* item = world->AllItemAt(i);
        // Only active animals with a controller and no storage lose quality, unless their flag
        // exempts them.
        if (!item || !item->pAnimalControl || item->pStorage || (item->itemflags & kItemNoRoamingLoss) ||
            !world->IsItemActive(item))
            continue;
        // The loss is linear, so one product covers n hours: from 0.5 it takes about 80 hours to
        // reach 0.1.
        item->quality -= 0.005f * float(n);
        if (item->quality < 0.1f)
            world->DeleteItem(item);
    }
}
