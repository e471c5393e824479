#pragma once
// The game messages' way to the machines of the level: the game vehicles and implements that the
// game logic manager holds, found by the synchronised objects of their proxies. What the machines
// have no parts for yet (couplings, connector hydraulics) stays with the
// seam's defaults, which say so once.

#include "network/multiplayer/messageseams.h"

class TGameVehicle;
class TGameVehicleExtension;

class TMachineryMessageSide : public TMachineMessageSeam
{
public:
    // The vehicle or implement whose proxy is the object, or null.
    static TGameVehicle* FindVehicle(TSyncObject* object);
    static TGameVehicleExtension* FindImplement(TSyncObject* object);

    // The implement on the vehicle's first connector, as its proxy's object.
    TSyncObject* GetAttachedImplement(TSyncObject* vehicle) override;
    // The body of a vehicle or implement of the level sleeps.
    int IsAtRest(void* machine) override;
    // A bought machine at the first free farm spawn node (a record with a bad option count refused).
    int CreateMachine(const void* shopItem) override;
    // The purchase checked against the level's shop items and paid by the farm (prices in the
    // record are ignored).
    int AcceptPurchase(int buyer, void* shopItem) override;
    // The machine actions of the vehicle or implement.
    int GetActionCount(TSyncObject* machine) override;
    void ControlAction(TSyncObject* machine, int index, int value1, int value2) override;
    // The coupling parts a reference names in the machine of the object (null when none).
    void* GetHook(TSyncObject* machine, uint16_t reference) override;
    void* GetHookHitch(TSyncObject* machine, uint16_t reference) override;
    void* GetVehicleConnector(TSyncObject* machine, uint16_t reference) override;
    void* GetExtensionAttachment(TSyncObject* machine, uint16_t reference) override;
    // The vehicle's own input state and its drive model's.
    int GetKeyBlocks(TSyncObject* vehicle, TInputActionState* blocks[kKeyBlocksPerVehicle]) override;
};

extern TMachineryMessageSide gMachineryMessageSide;
