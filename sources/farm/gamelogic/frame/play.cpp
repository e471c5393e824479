// What the game core's systems ask about the play: the tutorial, the administration view, the showroom
// and the upgrade room, the HUD's windows, the driven machine, and the multiplayer session's control of objects.

#include "farm/gamelogic/frame/frame.h"

#include "farm/dynamicterrain/fields/fields.h"
#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/hud/machineaction.ux.h"
#include "ageia/dynamics.h"
#include "engine/system/node.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/showroom/showroom.h"
#include "farm/gamelogic/showroom/upgraderoom.h"
#include "farm/gamelogic/status/status.ux.h"
#include "farm/gamelogic/tutorial/tutorial.h"
#include "farm/gamelogic/workers/aisystem.h"
#include "network/multiplayer/keyinfosync.h"
#include "network/multiplayer/multiplayer.h"

// Answers the game core's questions about the state of play and passes its requests on to the
// systems that carry them out. The methods keep no state: each reads a system's present state or
// forwards a single call, and yes-or-no answers come back as 1 or 0. Where the tutorial manager or
// a window is absent, the answer is a plain default. The worker, crop and multiplayer calls use
// their global pointers untested, so those systems must exist before the core asks.
int TGameFrame::IsTutorialRunning()
{
    return gTutorialManager && gTutorialManager->IsRunning() ? 1 : 0;
}

int TGameFrame::FilterTutorialAction(int code, int value)
{
    // With no tutorial manager there is nothing to restrict, so the action is allowed with 1.
    return gTutorialManager ? gTutorialManager->FilterAction(code, value, 0.0f) : 1;
}

int TGameFrame::IsAdministrationActive()
{
    return AdminSystem.IsActive() ? 1 : 0;
}

int TGameFrame::IsUpgradeRoomActive()
{
    return gUpgradeRoom.active ? 1 : 0;
}

int TGameFrame::IsShowRoomActive()
{
    // The record count is tested first because gShowRoom exists even in a level that has no
    // showroom.
    return gGameLogicManager && gGameLogicManager->aShowRoom.count > 0 && gShowRoom.active ? 1 : 0;
}

int TGameFrame::IsMachineActionsWindowVisible()
{
    TMachineActionsWindow* window = GetMachineActionsWindow();
    return window && window->IsVisible() ? 1 : 0;
}

int TGameFrame::IsStatusInfoWindowVisible()
{
    // The :: is essential: without it the method would call itself without end.
    return ::IsStatusInfoWindowVisible() ? 1 : 0;
}

void TGameFrame::RefreshMachineActionButtons()
{
    UpdateMachineActionButtons();
}

TVector TGameFrame::GetMachinePosition(TGameVehicle* vehicle)
{
    return vehicle->GetPosition();
}

TVector TGameFrame::GetImplementPosition(TGameVehicleExtension* implement)
{
    return implement->GetPosition();
}

TVector TGameFrame::GetMachineVelocity(TGameVehicle* vehicle)
{
    // In metres per second, as the speed display's factor of 3.6 implies.
    return vehicle->Velocity;
}

TVector TGameFrame::GetMachineForward(TGameVehicle* vehicle)
{
    const TNode* body = vehicle->pBody ? vehicle->pBody->pNode : nullptr;
    // Without a body or its node, the identity matrix gives the default forward axis. Normalizing
    // removes the node's scale: a row of (0, 0, 2) becomes (0, 0, 1).
    return (body ? body->GetWorldMatrix() : TMatrix::cIdentity).GetRow(2).GetNormalized();
}

void TGameFrame::SetHandbrake(TGameVehicle* vehicle, int on)
{
    vehicle->SetHandbrake(on);
}

void TGameFrame::UpdateAppearance(TGameVehicle* vehicle)
{
    vehicle->UpdateAppearance();
}

TAIField* TGameFrame::WorkedFieldAt(const TVector& position)
{
    return gAISystem->FieldAtPosition(position);
}

void TGameFrame::ReleaseWorkerVehicle(TGameVehicle* vehicle)
{
    gAISystem->ReleaseVehicle(vehicle);
}

void TGameFrame::AdvanceCropGrowth(int days)
{
    // GrowDay calls this with 1 after the gardens have had their new day.
    gCropManager->AdvanceGrowth(days);
}

int TGameFrame::RequestControl(TSyncObject* object)
{
    // The session's answer goes back unchanged; the caller has to look at it.
    return gMultiPlayerManager->RequestControl(object);
}

int TGameFrame::ReleaseControl(TSyncObject* object)
{
    return gMultiPlayerManager->ReleaseControl(object);
}

int TGameFrame::SendMachineKeys(TSyncObject* object, TInputActionState* const* blocks, const int* counts,
                                int blockCount)
{
    return __UpdatePackedKeys(object, blocks, counts, blockCount);
}
