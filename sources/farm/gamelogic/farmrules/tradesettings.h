#pragma once
// The trade settings object (class 169): the level names the farm's animal storages with one of
// these. Every field refers to a trade storage (class 163); a null field switches the rule steps
// that use it off. The record is stored raw in level data.

#include <cstdint>

#include "core/cluster/cluster.h"
#include "core/system/templates/sarray.h"

class TTradeStorage;

enum : int
{
    kClassTradeSettings = 169,
    kTradeSettingsPastures = 16,
    kTradeSettingsSingleStorages = 16,
};

class TTradeSettings
{
public:
    TTradeSettings();

    // The single storages (every field but the pastures), in record order.
    TTradeStorage** SingleStorage(int index);

    TTradeStorage* pCowStorage;
    TTradeStorage* pCowHayStorage;
    TTradeStorage* pCowCornStorage;
    TTradeStorage* pCowBabyStorage;
    TTradeStorage* pCowMilkStorage;
    TTradeStorage* pCowCutGrassStorage;
    SArray<TTradeStorage*, kTradeSettingsPastures> aPastureStorage;
    TTradeStorage* pChickenInnerStorage;
    TTradeStorage* pChickenOuterStorage;
    TTradeStorage* pChickenFoodStorage;
    TTradeStorage* pEggStorage;
    TTradeStorage* pPigStorage;
    TTradeStorage* pPigFoodStorage;
    TTradeStorage* pPigGrassStorage;
    TTradeStorage* pPigCutGrassStorage;
    TTradeStorage* pManureStorage;
    TTradeStorage* pGrassStorage;
};
ONDA_STORED_LAYOUT(TTradeSettings, 132, pCowStorage, 0, pCowHayStorage, 4, pCowCornStorage, 8, pCowBabyStorage, 12,
                   pCowMilkStorage, 16, pCowCutGrassStorage, 20, aPastureStorage, 24, pChickenInnerStorage, 92,
                   pChickenOuterStorage, 96, pChickenFoodStorage, 100, pEggStorage, 104, pPigStorage, 108,
                   pPigFoodStorage, 112, pPigGrassStorage, 116, pPigCutGrassStorage, 120, pManureStorage, 124,
                   pGrassStorage, 128);
