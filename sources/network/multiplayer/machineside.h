#pragma once
// The session's way to the machines of the level: the game vehicles and implements that the game
// logic manager holds, found by the synchronised objects of their proxies, with their hooks,
// connectors, power shafts and lifts. On the host a coupling operation is a client's request and
// is performed; on a client it is the host's completion and is applied without being sent again.

#include "farm/gamelogic/machinery/coupling.h"
#include "network/multiplayer/farmmethods.h"

class TGameVehicle;
class TGameVehicleExtension;

// The machines' messages sent through the session (installed by the program's composition root).
class TMachinerySession : public TMachineSessionMethods
{
public:
    void SendCoupling(const TMachineCouplingMessage& message) override;
    void SendPlayerMessage(const TPlayerMessage& message) override;
    void SendAction(int32_t syncId, int32_t actionId, int32_t control, int32_t source) override;
};
TMachinerySession& MachinerySession();

class TMachineryMessageSide : public TMultiPlayerMachineMethods
{
public:
    // The vehicle or implement whose proxy is the object, or null.
    static TGameVehicle* FindVehicle(TSyncObject* object);
    static TGameVehicleExtension* FindImplement(TSyncObject* object);

    // The vehicle the game logic's player sits in, as its proxy's object.
    TSyncObject* GetLocalVehicle() override;
    // The implement on the vehicle's first connector, as its proxy's object.
    TSyncObject* GetAttachedImplement(TSyncObject* vehicle) override;
    // The game logic's proxy records and their machines' bodies.
    int GetProxyCount(TMachineProxies list) override;
    TSyncObject* GetProxy(TMachineProxies list, int index) override;
    bool IsProxyIdle(TMachineProxies list, int index) override;
    // A bought machine at the first free farm spawn node (a record with a bad option count refused).
    int CreateMachine(const uint8_t* record) override;
    // The purchase checked against the level's shop items and paid by the farm (prices in the
    // record are ignored).
    int AcceptPurchase(int buyer, uint8_t* record) override;
    // The coupling parts the references name in the machines, coupled or uncoupled.
    int Couple(int operation, TSyncObject* a, uint16_t referenceA, TSyncObject* b, uint16_t referenceB) override;
    // The vehicle's first connector with a lift, its lift moved down (0) or up (2).
    int MoveHydraulics(TSyncObject* machine, int mode) override;
    // The machine actions of the vehicle or implement.
    int GetActionCount(TSyncObject* machine) override;
    void ControlAction(TSyncObject* machine, int index, int value1, int value2) override;
    // The vehicle's own input state and its drive model's.
    int GetKeyBlocks(TSyncObject* vehicle, TInputActionState* blocks[kKeyBlocksPerVehicle]) override;
};

// The machines' side of the session the program installs.
TMachineryMessageSide& __GetMachineryMessageSide();
