// The workers' default view of the machines: the machinery's vehicle, implement and connector
// records. Placing and coupling an implement at a connector and uncoupling it are the machinery's
// connector and hook operations, which the workers do not reach yet: those calls log an error once.
#include "core/system/log.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/workers/aiagent.h"

namespace
{
TWorkerMachines sMachines;

TGameVehicle* AsVehicle(void* machine)
{
    return static_cast<TGameVehicle*>(machine);
}

bool IsVehicle(void* machine)
{
    if (!gGameLogicManager || !machine)
        return false;
    for (int i = 0; i < gGameLogicManager->aGameVehicle.count; ++i)
        if (static_cast<void*>(gGameLogicManager->aGameVehicle[i]) == machine)
            return true;
    return false;
}

TVehicleConnector* Connector(void* vehicle, int index)
{
    TGameVehicle* v = AsVehicle(vehicle);
    return v && index >= 0 && index < v->aVehicleConnector.count ? v->aVehicleConnector[index] : nullptr;
}

void Missing(const char* what)
{
    LogError("TWorkerMachines", "%s: the workers do not reach the machinery's coupling yet", what);
}
}  // namespace

TWorkerMachines* gWorkerMachines = &sMachines;

void* TWorkerMachines::PlayerVehicle()
{
    return gGameLogicManager ? static_cast<void*>(gGameLogicManager->pVehicle) : nullptr;
}

uint32_t TWorkerMachines::GetFlags(void* vehicle)
{
    return vehicle ? AsVehicle(vehicle)->Flags : 0;
}

void TWorkerMachines::SetFlags(void* vehicle, uint32_t flags)
{
    if (vehicle)
        AsVehicle(vehicle)->Flags = flags;
}

int TWorkerMachines::SlotIndex(void* machine)
{
    if (!machine)
        return -1;
    return IsVehicle(machine) ? AsVehicle(machine)->SlotIndex
                              : static_cast<TGameVehicleExtension*>(machine)->SlotIndex;
}

void* TWorkerMachines::SlotVehicle(int slot)
{
    if (!gGameLogicManager || slot < 0)
        return nullptr;
    for (int i = 0; i < gGameLogicManager->aGameVehicle.count; ++i)
    {
        auto* v = reinterpret_cast<TGameVehicle*>(gGameLogicManager->aGameVehicle[i]);
        if (v && v->SlotIndex == slot)
            return v;
    }
    return nullptr;
}

void TWorkerMachines::ShowDriver(void* vehicle, int show)
{
    if (vehicle)
        AsVehicle(vehicle)->ShowDriver(show);
}

void TWorkerMachines::Deactivate(void* vehicle)
{
    if (vehicle)
        AsVehicle(vehicle)->Deactivate();
}

void TWorkerMachines::RestoreShopSpeeds(void* vehicle)
{
    if (!vehicle)
        return;
    TGameVehicle* v = AsVehicle(vehicle);
    v->MaxSpeedField = v->ShopItem.fieldSpeed;
    v->MaxSpeedRoad = v->ShopItem.roadSpeed;
    v->MaxSpeedReverse = v->ShopItem.reverseSpeed;
}

TNode* TWorkerMachines::MachineNode(void* machine)
{
    if (!machine)
        return nullptr;
    return IsVehicle(machine) ? AsVehicle(machine)->GetNode() : static_cast<TGameVehicleExtension*>(machine)->GetNode();
}

int TWorkerMachines::ConnectorCount(void* vehicle)
{
    return vehicle ? AsVehicle(vehicle)->aVehicleConnector.count : 0;
}

void* TWorkerMachines::ConnectorImplement(void* vehicle, int connector)
{
    TVehicleConnector* c = Connector(vehicle, connector);
    return c ? c->pExtension : nullptr;
}

int TWorkerMachines::ConnectorState(void* vehicle, int connector)
{
    TVehicleConnector* c = Connector(vehicle, connector);
    return c ? c->_Status : 0;
}

void TWorkerMachines::CoupleAtConnector(void* vehicle, void* implement)
{
    Missing("CoupleImplement");
}

void TWorkerMachines::Disconnect(void* vehicle, int connector)
{
    if (TVehicleConnector* c = Connector(vehicle, connector))
        c->Disconnect(0);
}

void TWorkerMachines::EnterVehicle(void* vehicle)
{
    if (gGameLogicManager)
        gGameLogicManager->EnterVehicle(vehicle);
}
