/*
 * Starts every storage reference empty and lets the sixteen single ones be walked by index, as the
 * trade logic manager does to mark them as farm property.
 */
#include "farm/gamelogic/farmrules/tradesettings.h"

TTradeSettings::TTradeSettings()
    : pCowStorage(nullptr), pCowHayStorage(nullptr), pCowCornStorage(nullptr), pCowBabyStorage(nullptr),
      pCowMilkStorage(nullptr), pCowCutGrassStorage(nullptr), aPastureStorage(), pChickenInnerStorage(nullptr),
      pChickenOuterStorage(nullptr), pChickenFoodStorage(nullptr), pEggStorage(nullptr), pPigStorage(nullptr),
      pPigFoodStorage(nullptr), pPigGrassStorage(nullptr), pPigCutGrassStorage(nullptr), pManureStorage(nullptr),
      pGrassStorage(nullptr)
{
}

TTradeStorage** TTradeSettings::SingleStorage(int index)
{
    // The table holds addresses of this object's fields, so callers can read or replace a
    // reference. Its order skips the pastures: index 5 is pCowCutGrassStorage and index 6
    // pChickenInnerStorage.
    TTradeStorage** const fields[kTradeSettingsSingleStorages] = {
        &pCowStorage,         &pCowHayStorage,       &pCowCornStorage,      &pCowBabyStorage,
        &pCowMilkStorage,     &pCowCutGrassStorage,  &pChickenInnerStorage, &pChickenOuterStorage,
        &pChickenFoodStorage, &pEggStorage,          &pPigStorage,          &pPigFoodStorage,
        &pPigGrassStorage,    &pPigCutGrassStorage,  &pManureStorage,       &pGrassStorage};
    // An index outside 0 to 15 gives null.
    return index >= 0 && index < kTradeSettingsSingleStorages ? fields[index] : nullptr;
}
