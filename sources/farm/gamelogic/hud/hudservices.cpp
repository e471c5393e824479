// The game's answers to the machine-actions window, and the window in the game core's seams.

#include "farm/gamelogic/hud/hudservices.h"

#include "core/system/core.h"
#include "core/system/timer.h"
#include "engine/input/input.h"
#include "engine/render/texture.h"
#include "farm/gamelogic/frameseamchain.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamestatus.h"
#include "farm/gamelogic/hud/machineaction.ux.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/syncobject.h"
#include "ux/ux.text.h"

namespace
{
constexpr const char* kOwner = "TMachineHudServices";

TMachineHudServices sGameServices;
TMachineHudServices* sServices = &sGameServices;
}  // namespace

int TMachineHudServices::GetPlayerMode()
{
    if (!gGameLogicManager)
        return 0;
    return gGameLogicManager->pVehicle ? 2 : gGameLogicManager->pPlayer ? 1 : 0;
}

// The buildings window's placement mode is not part of this program: no building is ever placed.
int TMachineHudServices::IsPlacingBuilding() { return 0; }

void* TMachineHudServices::GetDrivenVehicle() { return gGameLogicManager ? gGameLogicManager->pVehicle : nullptr; }

TVector TMachineHudServices::GetPlayerPosition()
{
    __LogUnavailable(kOwner, "the player's position");
    return TVector(0, 0, 0, 1);
}

int TMachineHudServices::GetMachineCount()
{
    __LogUnavailable(kOwner, "the list of machines");
    return 0;
}
void* TMachineHudServices::GetMachine(int) { return nullptr; }
TVector TMachineHudServices::GetMachinePosition(void*) { return TVector(0, 0, 0, 1); }

int TMachineHudServices::GetMachineKind(void*)
{
    __LogUnavailable(kOwner, "the machine kinds");
    return kMachineNone;
}
TName TMachineHudServices::GetMachineName(void*) { return TName(); }
TName TMachineHudServices::GetShopItemName(void*) { return TName(); }

int TMachineHudServices::GetMachineActions(void*, TMachineAction* const** actions)
{
    __LogUnavailable(kOwner, "the machines' action lists");
    *actions = nullptr;
    return 0;
}

int TMachineHudServices::CollectCoupledMachines(void*, void**, int)
{
    __LogUnavailable(kOwner, "the coupled machines");
    return 0;
}

int TMachineHudServices::GetAttachmentStorage(void*, TTradeStorage** storage)
{
    *storage = nullptr;
    return 0;
}
int TMachineHudServices::GetConnectorStorages(void*, TTradeStorage**, int) { return 0; }

int TMachineHudServices::GetWholesaleEntryCount(TTradeStorage*)
{
    __LogUnavailable(kOwner, "the wholesale entries");
    return 0;
}
void TMachineHudServices::GetWholesaleEntry(TTradeStorage*, int, TName* icon, char16_t* caption, int size)
{
    *icon = TName();
    if (size > 0)
        caption[0] = 0;
}

int TMachineHudServices::IsShowroomInRange() { return 0; }

int TMachineHudServices::GetSellPrice(void*)
{
    __LogUnavailable(kOwner, "the machines' resale prices");
    return 0;
}
int TMachineHudServices::IsCoupled(void*) { return 0; }
void TMachineHudServices::Uncouple(void*) { __LogUnavailable(kOwner, "uncoupling"); }
int TMachineHudServices::RemoveMachine(void*)
{
    __LogUnavailable(kOwner, "selling machines");
    return 1;
}

void TMachineHudServices::AddMoney(float amount, TName reason, TName item)
{
    if (gGameLogicManager)
        gGameLogicManager->status.AddMoney(amount, reason, item, 0);
}

int TMachineHudServices::GetAllMachineActions(TMachineAction* const** actions)
{
    *actions = nullptr;
    return 0;
}

int TMachineHudServices::IsControlAvailable(TMachineAction* action, int control)
{
    return action && action->isControlAvailable(control);
}

void TMachineHudServices::ControlAction(TMachineAction* action, int control, int source, void* machine)
{
    if (action)
        action->Control(control, source, static_cast<TSyncObject*>(machine), 0);
}

int TMachineHudServices::IsTutorialRunning() { return gFrameSeams.player && gFrameSeams.player->TutorialIsRunning(); }

int TMachineHudServices::GetOpenTutorialStage(int*, TName*, int*)
{
    if (IsTutorialRunning())
        __LogUnavailable(kOwner, "the tutorial's stage");
    return 0;
}

void TMachineHudServices::BindInputs(TInputAction* action, TInput* primary, TInput* secondary)
{
    if (action)
        action->Bind(primary, secondary);
}

void TMachineHudServices::ResolveInputs(TInputAction* action)
{
    if (action)
        action->ResolveInputs();
}

void TMachineHudServices::SetRawInputHook(TInputMethods* hook)
{
    if (gInputManager)
        gInputManager->SetInputMethods(hook);
}

TName TMachineHudServices::GetInputName(TInput* input) { return input ? *input->GetName() : TName(); }

float TMachineHudServices::GetTime() { return gTimer ? float(gTimer->GetRealTime()) : 0.0f; }

TTexture* TMachineHudServices::FindTexture(TName name)
{
    return gTextureManager ? gTextureManager->FindTexture(name) : nullptr;
}

const char16_t* TMachineHudServices::Localize(TName key) { return __GetNameText(key); }

TMachineHudServices* GetMachineHudServices() { return sServices; }
void SetMachineHudServices(TMachineHudServices* services) { sServices = services ? services : &sGameServices; }

// ---------------------------------------------------------------------------
// Seams

namespace
{
class THudFrame : public TFrameMenusSeamChain
{
public:
    int MachineActionsWindowIsVisible() override
    {
        TMachineActionsWindow* window = GetMachineActionsWindow();
        return window && window->IsVisible();
    }
    void ShowMachineActionsWindow(int flag) override { ::ShowMachineActionsWindow(flag); }
    void RefreshMachineActionsWindow() override { RefreshMachineActionButtons(); }
    void MachineActionsWindowThreadUpdate(float) override { CollectMachineActionKeys(); }
    void UpdateMachineActionButtons() override { ::UpdateMachineActionButtons(); }
};

THudFrame sFrame;

struct TInstall
{
    TInstall() { __InstallHudSeams(); }
} sInstall;
}  // namespace

void __InstallHudSeams() { __ChainSeam(&sFrame, gFrameSeams.menus); }
