#pragma once
// What the game messages and the per-frame synchronisation reach of the machines, the farm economy
// and the input: one narrow interface each, named after the operations they stand for. The machines'
// object in gGameMessageSeams works on the level's vehicles and implements (machineside.h); the
// economy installs its object there. An operation that no system answers yet logs an error the
// first time it is asked and then does nothing (answers "none"). The input's default works on the
// engine's input manager. Tests install recording fakes.

#include <cstdint>

#include "core/math/matrix.h"
#include "core/system/name.h"

class TSyncObject;
struct TInputActionState;

enum
{
    kShopItemBytes = 392,
    kKeyBlocksPerVehicle = 2,
};

// The machines: vehicles and implements through their synchronised proxies, the showroom's buy,
// couplings, connector hydraulics, machine actions and the vehicles' key blocks.
//
// A coupling reference is 2 bytes, {kind, slot} (kind in the low byte), naming a part within one
// machine; its resolvers answer null when the machine has no such part.
class TMachineMessageSeam
{
public:
    virtual ~TMachineMessageSeam() {}

    // ---- proxies ----
    // The synchronised object of the implement attached to a vehicle's object, or null.
    virtual TSyncObject* GetAttachedImplement(TSyncObject* vehicle);
    // Whether the physics body of a vehicle or implement reports itself at rest.
    virtual int IsAtRest(void* machine);

    // ---- showroom ----
    // The shop item record's own copy (392 bytes).
    virtual void CopyShopItem(void* to, const void* from);
    // TMachinerySystem::CreateMachine of the shop item at the first free spawn node of the node list
    // that selector 1 chooses: 0 created, 1 when no node is free or the record is refused.
    virtual int CreateMachine(const void* shopItem);
    // The host's check of a purchase a player reports (before anyone creates the machine): the item
    // and its selection checked against the level, the record rewritten as the level's with that
    // selection, and its price taken from the farm's money unless the buyer is the host (who paid
    // already). 0 accepted, 1 refused.
    virtual int AcceptPurchase(int buyer, void* shopItem);

    // ---- couplings ----
    virtual void* GetHook(TSyncObject* machine, uint16_t reference);
    virtual void* GetHookHitch(TSyncObject* machine, uint16_t reference);
    virtual void* GetVehicleConnector(TSyncObject* machine, uint16_t reference);
    virtual void* GetExtensionAttachment(TSyncObject* machine, uint16_t reference);
    // THook::Connect (hook, hitch) and the hook's uncouple.
    virtual void HookConnect(void* hook, void* hitch);
    virtual void HookUncouple(void* hook);
    // TVehicleConnector::Connect, TVehicleConnectorHydraulics::__OnConnect and the connector's
    // attach-in-place (connector, attachment); its uncouple-all; the power shaft of the implement
    // on it switched.
    virtual void ConnectorConnect(void* connector, void* attachment);
    virtual void ConnectorConnectHydraulics(void* connector, void* attachment);
    virtual void ConnectorAttachInPlace(void* connector, void* attachment);
    virtual void ConnectorUncoupleAll(void* connector);
    virtual void ConnectorSwitchShaft(void* connector);
    // The extension attachment's power-shaft request, connect and disconnect.
    virtual void ShaftRequest(void* attachment);
    virtual void ShaftConnect(void* attachment);
    virtual void ShaftDisconnect(void* attachment);

    // ---- hydraulics ----
    // The first vehicle connector whose flags have bit 1 set, of the vehicle of the object; null
    // when the object has no vehicle or the vehicle no such connector.
    virtual void* GetHydraulicsConnector(TSyncObject* machine);
    // The TVehicleConnectorHydraulics operation (mode 0 or 2).
    virtual void MoveHydraulics(void* connector, int mode);

    // ---- machine actions ----
    // The number of machine actions of the vehicle or implement of the object.
    virtual int GetActionCount(TSyncObject* machine);
    // TMachineAction::Control (value 1, value 2, the object, 1) of its action `index`.
    virtual void ControlAction(TSyncObject* machine, int index, int value1, int value2);

    // ---- key sync ----
    // The vehicle's two input state blocks, its own and its drive model's (null while the drive
    // model keeps none): the number given; 0 (both null) when the object has no vehicle.
    virtual int GetKeyBlocks(TSyncObject* vehicle, TInputActionState* blocks[kKeyBlocksPerVehicle]);
};

// The farm economy: trade items, carrying, storages and doors.
class TEconomyMessageSeam
{
public:
    virtual ~TEconomyMessageSeam() {}

    // TTradeSystem::CreateItem (class name, world matrix, value, item id).
    virtual void CreateItem(TName itemClass, const TMatrix& world, int value, int itemId);
    // The node of the trade item with that id placed at the matrix: 0 placed, 1 no such item.
    virtual int PlaceItem(int itemId, const TMatrix& world);
    // The carrying record of the player (one per player id): it takes the player's object (null:
    // none), applies its carrying operation 1 or 2 to an item with the value as the flag (1 when
    // no item has the id), or releases what it holds.
    virtual void CarryTake(int playerId, TSyncObject* playerObject);
    virtual int Carry(int playerId, int operation, int itemId, int flag);
    virtual void CarryRelease(int playerId);

    // The trade storages and the sub-storages of one; a sub-storage index of -1 is the storage
    // itself. Remove n units; add n units of an item.
    virtual int GetStorageCount();
    virtual int GetSubStorageCount(int storage);
    virtual void StorageRemove(int storage, int subStorage, int units);
    virtual void StorageAdd(int storage, int subStorage, int units, uint32_t item);

    // The game's doors: TGameDoors::RequestOpen / RequestClose.
    virtual int GetDoorCount();
    virtual void RequestDoorOpen(int door);
    virtual void RequestDoorClose(int door);
};

// A link of the chain of economy message seams: every call goes on to the seam installed before, so
// that a system overrides only the calls it answers (the trade system, the farm's doors).
class TEconomyMessageSeamChain : public TEconomyMessageSeam
{
public:
    void CreateItem(TName itemClass, const TMatrix& world, int value, int itemId) override
    {
        previous->CreateItem(itemClass, world, value, itemId);
    }
    int PlaceItem(int itemId, const TMatrix& world) override { return previous->PlaceItem(itemId, world); }
    void CarryTake(int playerId, TSyncObject* playerObject) override { previous->CarryTake(playerId, playerObject); }
    int Carry(int playerId, int operation, int itemId, int flag) override
    {
        return previous->Carry(playerId, operation, itemId, flag);
    }
    void CarryRelease(int playerId) override { previous->CarryRelease(playerId); }
    int GetStorageCount() override { return previous->GetStorageCount(); }
    int GetSubStorageCount(int storage) override { return previous->GetSubStorageCount(storage); }
    void StorageRemove(int storage, int subStorage, int units) override
    {
        previous->StorageRemove(storage, subStorage, units);
    }
    void StorageAdd(int storage, int subStorage, int units, uint32_t item) override
    {
        previous->StorageAdd(storage, subStorage, units, item);
    }
    int GetDoorCount() override { return previous->GetDoorCount(); }
    void RequestDoorOpen(int door) override { previous->RequestDoorOpen(door); }
    void RequestDoorClose(int door) override { previous->RequestDoorClose(door); }

    TEconomyMessageSeam* previous = nullptr;
};

// The input manager: whether game input is blocked (a text field takes the keys).
class TInputMessageSeam
{
public:
    virtual ~TInputMessageSeam() {}
    virtual int IsBlocked();
};

struct TGameMessageSeams
{
    TMachineMessageSeam* machinery;
    TEconomyMessageSeam* economy;
    TInputMessageSeam* input;
};

extern TGameMessageSeams gGameMessageSeams;

// Whether every value of the matrix is a finite number.
bool __IsFiniteMatrix(const TMatrix& matrix);
