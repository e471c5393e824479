// The defaults of the game messages' seams: the machines are the level's vehicles and implements
// (what they have no parts for says so once), the economy is not there until its system installs
// itself (each operation says so once), the input is the engine's.
#include "network/multiplayer/messageseams.h"

#include <cmath>
#include <cstring>

#include "core/system/log.h"
#include "engine/input/input.h"
#include "engine/ui/uimanager.h"
#include "network/multiplayer/machineside.h"

namespace
{
// The first call of an operation that no system answers is logged; later ones are not.
void Missing(bool& logged, const char* method, const char* system)
{
    if (logged)
        return;
    logged = true;
    LogError(method, "no %s answers: nothing done", system);
}

void NoMachines(bool& logged, const char* method)
{
    Missing(logged, method, "machines");
}

void NoEconomy(bool& logged, const char* method)
{
    Missing(logged, method, "farm economy");
}

TEconomyMessageSeam sEconomy;
TInputMessageSeam sInput;
}  // namespace

TGameMessageSeams gGameMessageSeams = {&gMachineryMessageSide, &sEconomy, &sInput};

bool __IsFiniteMatrix(const TMatrix& matrix)
{
    for (const float(&row)[4] : matrix.m)
        for (float value : row)
            if (!std::isfinite(value))
                return false;
    return true;
}

// ---------------------------------------------------------------------------
// Machines

TSyncObject* TMachineMessageSeam::GetAttachedImplement(TSyncObject*)
{
    static bool logged;
    NoMachines(logged, "TMachineMessageSeam::GetAttachedImplement");
    return nullptr;
}

int TMachineMessageSeam::IsAtRest(void*)
{
    static bool logged;
    NoMachines(logged, "TMachineMessageSeam::IsAtRest");
    return 0;
}

void TMachineMessageSeam::CopyShopItem(void* to, const void* from)
{
    memcpy(to, from, kShopItemBytes);
}

int TMachineMessageSeam::CreateMachine(const void*)
{
    static bool logged;
    NoMachines(logged, "TMachineMessageSeam::CreateMachine");
    return 1;
}

int TMachineMessageSeam::AcceptPurchase(int, void*)
{
    static bool logged;
    NoMachines(logged, "TMachineMessageSeam::AcceptPurchase");
    return 1;
}

void* TMachineMessageSeam::GetHook(TSyncObject*, uint16_t)
{
    static bool logged;
    NoMachines(logged, "TMachineMessageSeam::GetHook");
    return nullptr;
}

void* TMachineMessageSeam::GetHookHitch(TSyncObject*, uint16_t)
{
    static bool logged;
    NoMachines(logged, "TMachineMessageSeam::GetHookHitch");
    return nullptr;
}

void* TMachineMessageSeam::GetVehicleConnector(TSyncObject*, uint16_t)
{
    static bool logged;
    NoMachines(logged, "TMachineMessageSeam::GetVehicleConnector");
    return nullptr;
}

void* TMachineMessageSeam::GetExtensionAttachment(TSyncObject*, uint16_t)
{
    static bool logged;
    NoMachines(logged, "TMachineMessageSeam::GetExtensionAttachment");
    return nullptr;
}

// The operations on parts are reached only with parts the resolvers above gave.
void TMachineMessageSeam::HookConnect(void*, void*) {}
void TMachineMessageSeam::HookUncouple(void*) {}
void TMachineMessageSeam::ConnectorConnect(void*, void*) {}
void TMachineMessageSeam::ConnectorConnectHydraulics(void*, void*) {}
void TMachineMessageSeam::ConnectorAttachInPlace(void*, void*) {}
void TMachineMessageSeam::ConnectorUncoupleAll(void*) {}
void TMachineMessageSeam::ConnectorSwitchShaft(void*) {}
void TMachineMessageSeam::ShaftRequest(void*) {}
void TMachineMessageSeam::ShaftConnect(void*) {}
void TMachineMessageSeam::ShaftDisconnect(void*) {}
void TMachineMessageSeam::MoveHydraulics(void*, int) {}
void TMachineMessageSeam::ControlAction(TSyncObject*, int, int, int) {}

void* TMachineMessageSeam::GetHydraulicsConnector(TSyncObject*)
{
    static bool logged;
    NoMachines(logged, "TMachineMessageSeam::GetHydraulicsConnector");
    return nullptr;
}

int TMachineMessageSeam::GetActionCount(TSyncObject*)
{
    static bool logged;
    NoMachines(logged, "TMachineMessageSeam::GetActionCount");
    return 0;
}

int TMachineMessageSeam::GetKeyBlocks(TSyncObject*, TInputActionState* blocks[kKeyBlocksPerVehicle])
{
    static bool logged;
    NoMachines(logged, "TMachineMessageSeam::GetKeyBlocks");
    blocks[0] = blocks[1] = nullptr;
    return 0;
}

// ---------------------------------------------------------------------------
// Economy

void TEconomyMessageSeam::CreateItem(TName, const TMatrix&, int, int)
{
    static bool logged;
    NoEconomy(logged, "TEconomyMessageSeam::CreateItem");
}

int TEconomyMessageSeam::PlaceItem(int, const TMatrix&)
{
    static bool logged;
    NoEconomy(logged, "TEconomyMessageSeam::PlaceItem");
    return 1;
}

void TEconomyMessageSeam::CarryTake(int, TSyncObject*)
{
    static bool logged;
    NoEconomy(logged, "TEconomyMessageSeam::CarryTake");
}

int TEconomyMessageSeam::Carry(int, int, int, int)
{
    static bool logged;
    NoEconomy(logged, "TEconomyMessageSeam::Carry");
    return 1;
}

void TEconomyMessageSeam::CarryRelease(int)
{
    static bool logged;
    NoEconomy(logged, "TEconomyMessageSeam::CarryRelease");
}

int TEconomyMessageSeam::GetStorageCount()
{
    static bool logged;
    NoEconomy(logged, "TEconomyMessageSeam::GetStorageCount");
    return 0;
}

int TEconomyMessageSeam::GetSubStorageCount(int)
{
    return 0;
}

// Reached only with a storage that the counts above name.
void TEconomyMessageSeam::StorageRemove(int, int, int) {}
void TEconomyMessageSeam::StorageAdd(int, int, int, uint32_t) {}

int TEconomyMessageSeam::GetDoorCount()
{
    static bool logged;
    NoEconomy(logged, "TEconomyMessageSeam::GetDoorCount");
    return 0;
}

void TEconomyMessageSeam::RequestDoorOpen(int) {}
void TEconomyMessageSeam::RequestDoorClose(int) {}

// ---------------------------------------------------------------------------
// Input

int TInputMessageSeam::IsBlocked()
{
    // A text field takes the keys while buffered input is on; the interface takes them while the
    // pointer is over it.
    return (gInputManager && gInputManager->bufferedUse > 0) || (gUIManager && gUIManager->WantsFocus());
}
