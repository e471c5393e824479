#pragma once
// The buyable-machine record (class 171): which model a machine is, how the showroom lists it, its
// price, its driving figures and up to eight options (colour variants and upgrades). Level data,
// the machines' own copies, the machinery save chunk and the multiplayer buy message all hold the
// same 392 bytes, so the layout below is a stored format.

#include <cstdint>

#include "core/cluster/cluster.h"
#include "core/math/vector.h"
#include "core/system/name.h"
#include "engine/system/node.h"
#include "engine/system/prototype.h"

class TClassInfo;

enum
{
    kShopItemClassId = 171,
    kShopItemOptions = 8,
    kShopItemSize = 392,

    // Option kinds.
    kShopOptionColor = 0,
    kShopOptionUpgrade = 1,

    // Item flags.
    kShopItemHistorical = 0x1,
    kShopItemOffered = 0x2,
    kShopItemInShowroom = 0x4,
};

struct TMachineShopOption
{
    TName name;
    int32_t kind;
    uint32_t colors[4];  // base, colour 2, colour 3, wheels; red in the lowest byte
    TName action;        // an upgrade: the machine action it enables
    float price;         // -1: not offered
    int32_t selected;
};
ONDA_STORED_LAYOUT(TMachineShopOption, 36, name, 0, kind, 4, colors, 8, action, 24, price, 28, selected, 32);

struct TMachineShopItem
{
    TMachineShopItem();

    // "locaExtension" marks an implement; any other category (an empty one too) a vehicle.
    bool IsVehicle() const;
    // "loca" + the name.
    TName GetLocaName() const;
    // Takes a record of 392 bytes read from a save or a message: an option count outside 0..8 is
    // refused with a logged error of the method (the record keeps its fields); 0 taken, 1 refused.
    int Take(const void* data, int size, const char* method);
    // The number of option entries an operation may walk: the option count within 0..8.
    int GetUsedOptions() const;
    // Selects the n-th colour variant (kind 0, counting from 0): every colour variant's selected
    // flag becomes 1 for that one and 0 for the others; upgrades keep theirs.
    void SelectOption(int n);

    TName name;
    TName model;
    TName category;
    TName brand;
    TName filter;
    uint32_t flags;
    int32_t unnamed24;
    int32_t unnamed28;
    int32_t unnamed32;
    int32_t unnamed36;
    float price;
    float roadSpeed;
    float fieldSpeed;
    float reverseSpeed;
    float hydraulicsStrength;
    float power;
    float unnamed64;
    float unnamed68;
    int32_t paintVariant;
    int32_t optionCount;
    TMachineShopOption options[kShopItemOptions];
    int32_t unnamed368;
    int32_t unnamed372;
    float unnamed376;
    float unnamed380;
    float unnamed384;
    int32_t unnamed388;
};
ONDA_STORED_LAYOUT(TMachineShopItem, 392, name, 0, model, 4, category, 8, brand, 12, filter, 16, flags, 20, unnamed24,
                   24, unnamed28, 28, unnamed32, 32, unnamed36, 36, price, 40, roadSpeed, 44, fieldSpeed, 48,
                   reverseSpeed, 52, hydraulicsStrength, 56, power, 60, unnamed64, 64, unnamed68, 68, paintVariant,
                   72, optionCount, 76, options, 80, unnamed368, 368, unnamed372, 372, unnamed376, 376, unnamed380,
                   380, unnamed384, 384, unnamed388, 388);

// The four colours of a packed option colour set as floats 0..1 (byte 0 red ... byte 3 alpha).
void __UnpackColors(const uint32_t packed[4], TColor out[4]);

// The first of the level's shop items whose name key is the name, or null.
TMachineShopItem* FindShopItem(TName name);
// The first of the level's shop items whose model name is the model, or null.
TMachineShopItem* FindShopItemByModel(TName model);

// A purchase another player reports, checked against the level: the item found by its name key, a
// selection of exactly one colour (none when the item offers none) and of upgrades the item offers.
// 0 with the level's record carrying that selection in `out` and its price (base price and the
// selected options) in `price`; 1 refused (logged under the method).
int __CheckPurchase(const void* data, int size, TMachineShopItem* out, float* price, const char* method);

// Class 171 (no prototype, no references).
TClassInfo* __ShopItemClass();

enum
{
    kCreateMachineryClassId = 191,
};

// A machine that a new game places on the level (class 191): a node object with the shop item of
// the machine, created at the node's world matrix.
class TCreateMachinery : public TNodeObject
{
public:
    TCreateMachinery() {}
    ONDA_PROTOTYPE_GETTER(TCreateMachinery)
    static TClassInfo* GetClassInfo();

    TMachineShopItem item;
};
ONDA_STORED_LAYOUT(TCreateMachinery, 404, pNode, 4, item, 12);
