#pragma once
// The machinery system: the registry of a level's machines. The level holds a fixed pool of machine
// props under "$machineryrootnode"; every machine the player owns occupies one of them (slots 0-31
// vehicles, 32-127 implements). The system creates machines from shop items into free props, places
// them at spawn nodes or given matrices, removes them, counts the owned brands and writes and reads
// the fleet in the save game.

#include <cstdint>

#include "core/math/matrix.h"
#include "core/system/name.h"
#include "farm/gamelogic/machinery/shopitem.h"

class TNode;
class TProp;
class TGameVehicle;
class TGameVehicleExtension;
class TExtensionAttachment;
class TTradeStorage;
class TGameSaveContext;
class TGameVehicleProxy;
class TGameVehicleExtensionProxy;

enum
{
    kMachinerySlots = 128,
    kMachineryVehicleSlots = 32,
    kMachinerySpawnNodes = 16,
    kMachineryBrands = 32,
    kMachineryRefreshFrames = 10,

    // Creation modes.
    kCreateMoveOnly = 0x1,
    kCreateShowRoom = 0x4,
};

// A machine prop takes the data pool named by the model: its node is shown and the prop activated,
// which makes the machine of its copy: 0, or 2 when no pool has that name or every copy is in use.
int __TakePropData(TProp* prop, TName model);
// The prop's in-use flag cleared and its node hidden.
void __ReleaseProp(TProp* prop);
// The machine built by the prop (through its proxy), or null.
TGameVehicle* __PropVehicle(TProp* prop);
TGameVehicleExtension* __PropExtension(TProp* prop);

struct TMachinerySlot
{
    int32_t index;
    TProp* pProp;
    TMachineShopItem ShopItem;
    int32_t isVehicle;
};

struct TMachineryBrand
{
    TName brand;
    int32_t count;
};

class TMachinerySystem
{
public:
    TMachinerySystem();

    void Initialize();
    // 0 created, 1 no free slot (or no pool at all), 2 no copy of the item's model to take.
    int CreateMachine(const TMatrix& matrix, const TMachineShopItem& item, int mode, int* outSlot);
    // 0 created, 1 slot busy, 2 no prop data for the item.
    int CreateMachineInSlot(int slot, const TMatrix& matrix, const TMachineShopItem& item, int mode);
    // At the first farm (or shop) spawn node without a machine within 8 m: 0, or 1 without one.
    int SpawnMachine(int farm, const TMachineShopItem& item, int* outSlot);
    void CreateLevelMachines();
    // The machine of one preset object at its node (mode 2): 0 created, 1 not.
    int CreateStartMachine(const TCreateMachinery* preset);
    // The machine of the proxy removed: 0, or 1 not found.
    int RemoveMachine(TGameVehicleProxy* proxy);
    int RemoveMachine(TGameVehicleExtensionProxy* proxy);
    void ReleaseSlot(int index);
    void ReleaseAll();
    int FindSlotOfProp(TProp* prop) const;
    TGameVehicle* GetSlotVehicle(int slot) const;
    TGameVehicleExtension* GetSlotExtension(int slot) const;
    bool IsOccupied(int slot) const;
    // The frame step: the refreshes of newly made machines, then the dirt clods the ploughs queued.
    void Update();
    void UpdateRefresh();
    void CountBrands();
    // The machines on the showroom's stand while the player is in the showroom (none otherwise): the
    // showroom tells them; the vehicle colour commands act on the tractor on show.
    void SetShowRoomMachines(TGameVehicle* vehicle, TGameVehicleExtension* extension);
    TGameVehicle* GetShowRoomVehicle() const { return pShowRoomVehicle; }
    TGameVehicleExtension* GetShowRoomExtension() const { return pShowRoomExtension; }
    // The resale price: 70 % of a vehicle's own item price; 60 % of the price of the level's item
    // of an implement's model (0 when the level has none); 0 for none; truncated.
    static int32_t GetSellPrice(const TGameVehicle* vehicle);
    static int32_t GetSellPrice(const TGameVehicleExtension* implement);
    int OnSaveGame(TGameSaveContext* context);
    int OnLoadGame(TGameSaveContext* context);

    void _Place(int slot, const TMatrix& matrix, int moveOnly);
    int _SaveExtension(TGameSaveContext* context, TGameVehicleExtension* e, int version);
    int _SaveVehicle(TGameSaveContext* context, TGameVehicle* v, int version);
    int _LoadExtension(TGameSaveContext* context, TGameVehicleExtension* e, int version);
    int _LoadVehicle(TGameSaveContext* context, TGameVehicle* v, int version);
    // The storages of each machine that its attachments and connectors do not save; of one slot's
    // machine their count (at most 16), -1 for an empty slot.
    int _OwnStorages(int slot, TTradeStorage** out) const;
    int _SaveOwnStorages(TGameSaveContext* context);
    int _LoadOwnStorages(TGameSaveContext* context);

public:
    int32_t slotCount;
    TMachinerySlot aSlot[kMachinerySlots];
    int32_t shopNodeCount;
    TNode* aShopNode[kMachinerySpawnNodes];
    int32_t farmNodeCount;
    TNode* aFarmNode[kMachinerySpawnNodes];
    TGameVehicle* pRefreshVehicle;
    TGameVehicleExtension* pRefreshExtension;
    int32_t refreshCount;
    int32_t brandCount;
    TMachineryBrand aBrand[kMachineryBrands];
    TGameVehicle* pShowRoomVehicle;
    TGameVehicleExtension* pShowRoomExtension;
};

extern TMachinerySystem MachinerySystem;

class TDynamicsBody;
// The placement of a machine's root that puts its show-room node at the matrix: the node's offset
// from the body and the body's own offset from the root taken out.
TMatrix __ShowRoomToRoot(const TMatrix& matrix, TNode* showRoomNode, TDynamicsBody* body, const TMatrix& bodyOffset);

