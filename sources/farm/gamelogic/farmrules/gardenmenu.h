#pragma once
// The garden's circular menu and its info window: an empty bed offers the five vegetables (each
// enabled while the money exceeds its seed price), a growing bed watering levels and cutting, a
// matured bed harvesting and cutting; pointing at a bed shows its progress, quality, humidity
// against today's need, watering level and the garden's water tank. The menus open on the circular
// world menu (gFarmMenus' garden handler) and the window is the "GardenInfoWindow" form; the
// window's figures are computed here into TGardenInfoView.

#include <cstdint>

#include "core/system/name.h"

class TGarden;
class TGardenBed;
class TGardenCrop;

enum : int32_t
{
    kGardenMenuPlant = 0,
    kGardenMenuGrow = 1,
    kGardenMenuMatured = 2,
    kGardenCrops = 5,
    kGardenIndicators = 5,
    kGardenHandlerKind = 4,
};

struct TGardenMenuEntry
{
    const char* description;
    const TGardenMenuEntry* entries;
    int32_t count;
};

// What the info window shows.
struct TGardenInfoView
{
    int bedShown;  // the bed's rows (0: hidden, an empty bed)
    float progressWidth, qualityWidth, humidityWidth, markerX;
    int wateringText;  // the number "locaWateringLevel" is formatted with
    int indicator[kGardenIndicators];
    float tankWidth;
    int tankAmount, tankCapacity;
};

class TGardenMenu
{
public:
    // Links every bed to its garden and takes the level's crops by their names.
    void Build(TGarden* const* gardens, int gardenCount, TGardenCrop* const* crops, int cropCount);
    // Action 0 shows the info window for the bed, 1 hides it, 2 opens the bed's menu: 0 handled, 1
    // not (no bed or another action).
    int Open(TGardenBed* bed, int action);
    // The chosen entry under its parent entry (null at the first level).
    void Select(TGardenBed* bed, TName parent, TName entry);

    static const TGardenMenuEntry& Menu(int which);

    // ---- the info window ----
    void ShowInfo(TGardenBed* bed);
    void HideInfo();
    // The window's figures for the bed shown; 0 when no bed is shown.
    int UpdateInfo(TGardenInfoView* view);

    TGardenCrop* aCrop[kGardenCrops] = {};  // onion, carrot, potato, tomato, lettuce
    TGardenBed* pInfoBed = nullptr;
};
