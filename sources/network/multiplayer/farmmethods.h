#pragma once
// What the session's game messages and per-frame synchronisation ask of the farm's machines and of
// its economy, which are built above the session (they send their own messages through it). Each
// is one listener interface with one implementation in the farm's side of the session
// (network_multiplayer_farm), installed by the program.

#include <cstdint>

#include "core/math/matrix.h"
#include "core/system/link.h"
#include "core/system/name.h"

class TSyncObject;
struct TInputActionState;

enum
{
    // The bytes of a machine shop item record as the buy messages carry it.
    kShopItemBytes = 392,
    kKeyBlocksPerVehicle = 2,
};

// The game logic's lists of machine proxies.
enum class TMachineProxies
{
    kVehicles,
    kImplements,
};

// The level's vehicles and implements, found by the synchronised objects of their proxies. A
// coupling reference is 2 bytes, {kind, slot} (kind in the low byte), naming a part of one machine.
class TMultiPlayerMachineMethods
{
public:
    virtual ~TMultiPlayerMachineMethods() = default;

    // ---- the local player's machine and the proxies ----
    // The synchronised object of the vehicle the local player sits in, or null.
    virtual TSyncObject* GetLocalVehicle() = 0;
    // The synchronised object of the implement on a vehicle's first connector, or null.
    virtual TSyncObject* GetAttachedImplement(TSyncObject* vehicle) = 0;
    // The game logic's vehicle or implement proxies: their number, the synchronised object of one
    // (null when it has none), and whether it is idle: its machine is missing or that machine's
    // physics body is at rest.
    virtual int GetProxyCount(TMachineProxies list) = 0;
    virtual TSyncObject* GetProxy(TMachineProxies list, int index) = 0;
    virtual bool IsProxyIdle(TMachineProxies list, int index) = 0;

    // ---- the showroom's purchases (a record of kShopItemBytes as it travels) ----
    // The machine of the record created at the first free spawn node for bought machines: 0
    // created, 1 when no node is free or the record is refused.
    virtual int CreateMachine(const uint8_t* record) = 0;
    // The host's check of a purchase a player reports, before anyone creates the machine: the item
    // and its selection checked against the level, the record rewritten as the level's with that
    // selection, its price taken from the farm's money unless the buyer is the host (who paid
    // already). 0 accepted, 1 refused.
    virtual int AcceptPurchase(int buyer, uint8_t* record) = 0;

    // ---- couplings, lifts, actions, keys ----
    // A coupling operation of the messages carried out on the parts the references name in machine
    // A and B (B null for operations on one machine): the requests a host performs for a client
    // (10 to 15) and the completions a client applies (18 to 23). 0 done, 1 when a part is missing
    // or the operation is none of these.
    virtual int Couple(int operation, TSyncObject* a, uint16_t referenceA, TSyncObject* b, uint16_t referenceB) = 0;
    // The lift of the object's vehicle (its first connector with a lift) moved down (mode 0) or up
    // (mode 2): 0 moved, 1 when it has none.
    virtual int MoveHydraulics(TSyncObject* machine, int mode) = 0;
    // The machine actions of the vehicle or implement of the object: their number, and
    // TMachineAction::Control (value 1, value 2, the object, 1) of action `index`.
    virtual int GetActionCount(TSyncObject* machine) = 0;
    virtual void ControlAction(TSyncObject* machine, int index, int value1, int value2) = 0;
    // The vehicle's two input state blocks, its own and its drive model's (null while the drive
    // model keeps none): the number given; 0 (both null) when the object has no vehicle.
    virtual int GetKeyBlocks(TSyncObject* vehicle, TInputActionState* blocks[kKeyBlocksPerVehicle]) = 0;
};

// The farm economy: the trade system with its items, carrying and storages, and the farm's doors.
class TMultiPlayerEconomyMethods
{
public:
    virtual ~TMultiPlayerEconomyMethods() = default;

    // The trade system's synchronised object (the host controls it from the start).
    virtual TSyncObject* GetTradeSystem() = 0;
    // TTradeSystem::CreateItem (class name, world matrix, value, item id).
    virtual void CreateItem(TName itemClass, const TMatrix& world, int value, int itemId) = 0;
    // The node of the trade item with that id placed at the matrix: 0 placed, 1 no such item.
    virtual int PlaceItem(int itemId, const TMatrix& world) = 0;
    // The carrying record of the player: its carrying operation 1 or 2 on an item with the value as
    // the flag (1 when no item has the id), or the release of what it holds.
    virtual int Carry(int playerId, int operation, int itemId, int flag) = 0;
    virtual void CarryRelease(int playerId) = 0;
    // The trade storages and the sub-storages of one (-1: the storage itself): remove n units; add
    // n units of an item.
    virtual int GetStorageCount() = 0;
    virtual int GetSubStorageCount(int storage) = 0;
    virtual void StorageRemove(int storage, int subStorage, int units) = 0;
    virtual void StorageAdd(int storage, int subStorage, int units, TName item) = 0;
    // The farm's doors: TGameDoors::RequestOpen / RequestClose.
    virtual int GetDoorCount() = 0;
    virtual void RequestDoorOpen(int door) = 0;
    virtual void RequestDoorClose(int door) = 0;
};

extern TLink<TMultiPlayerMachineMethods> gMultiPlayerMachines;
extern TLink<TMultiPlayerEconomyMethods> gMultiPlayerEconomy;
