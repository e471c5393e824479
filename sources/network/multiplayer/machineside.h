#pragma once
// The game messages' way to the machines of the level: the game vehicles and implements that the
// game logic manager holds, found by the synchronised objects of their proxies, with their hooks,
// connectors, power shafts and lifts. On the host a coupling operation is a client's request and
// is performed; on a client it is the host's completion and is applied without being sent again.

#include "farm/gamelogic/machinery/coupling.h"
#include "network/multiplayer/messageseams.h"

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
    // Hooks, connectors and power shafts (the parts are the ones the getters above gave).
    void HookConnect(void* hook, void* hitch) override;
    void HookUncouple(void* hook) override;
    void ConnectorConnect(void* connector, void* attachment) override;
    void ConnectorConnectHydraulics(void* connector, void* attachment) override;
    void ConnectorAttachInPlace(void* connector, void* attachment) override;
    void ConnectorUncoupleAll(void* connector) override;
    void ConnectorSwitchShaft(void* connector) override;
    void ShaftRequest(void* attachment) override;
    void ShaftConnect(void* attachment) override;
    void ShaftDisconnect(void* attachment) override;
    // The vehicle's first connector with a lift, and its lift moved down (0) or up (2).
    void* GetHydraulicsConnector(TSyncObject* machine) override;
    void MoveHydraulics(void* connector, int mode) override;
    // The vehicle's own input state and its drive model's.
    int GetKeyBlocks(TSyncObject* vehicle, TInputActionState* blocks[kKeyBlocksPerVehicle]) override;
};

extern TMachineryMessageSide gMachineryMessageSide;
