#pragma once
// What the machine-action buttons and the machine-actions window use of the game, behind one
// interface: the player, the machines in reach with their actions, storages, coupling and sale, the
// money, the tutorial, the input bindings and the clock. Machines are opaque pointers here. The
// default object answers from the game: the machines are the game logic manager's vehicle and
// extension records (vehicles first), coupled through the coupling seam and sold by the machinery
// system; a wholesale storage's entries from its per-class totals; actions, inputs, the clock,
// textures and money from the engine and the game core; the showroom's range and the tutorial's
// stage from the frame's seams, which the showroom and tutorial libraries answer. Tests install a
// recording object.

#include <cstdint>

#include "core/math/vector.h"
#include "core/system/name.h"

class TInput;
class TInputMethods;
class TMachineAction;
class TTexture;
class TTradeStorage;
struct TInputAction;

enum : int
{
    kMachineNone = 0,
    kMachineVehicle = 1,
    kMachineExtension = 2,
};

class TMachineHudServices
{
public:
    virtual ~TMachineHudServices() {}

    // ---- the player ----
    // 1 on foot, 2 driving, 0 neither.
    virtual int GetPlayerMode();
    virtual int IsPlacingBuilding();
    virtual void* GetDrivenVehicle();
    virtual TVector GetPlayerPosition();

    // ---- machines ----
    // Every vehicle and extension of the game.
    virtual int GetMachineCount();
    virtual void* GetMachine(int index);
    virtual TVector GetMachinePosition(void* machine);
    // kMachineVehicle, kMachineExtension or kMachineNone.
    virtual int GetMachineKind(void* machine);
    virtual TName GetMachineName(void* machine);
    // The name of an extension's shop item (the one whose id matches), empty when none does.
    virtual TName GetShopItemName(void* machine);
    virtual int GetMachineActions(void* machine, TMachineAction* const** actions);
    // The extensions coupled to a vehicle through its connectors, recursively, without duplicates.
    virtual int CollectCoupledMachines(void* vehicle, void** out, int capacity);
    // An extension's first attachment: 1 when it has one, with its storage (or null).
    virtual int GetAttachmentStorage(void* extension, TTradeStorage** storage);
    // The storages held by a vehicle's connectors.
    virtual int GetConnectorStorages(void* vehicle, TTradeStorage** out, int capacity);
    // A wholesale storage's entries: their count, and entry i's icon name and caption (into a buffer of
    // the size).
    virtual int GetWholesaleEntryCount(TTradeStorage* storage);
    virtual void GetWholesaleEntry(TTradeStorage* storage, int index, TName* icon, char16_t* caption, int size);
    // The showroom's in-range flag (the player or the driven vehicle within 25 m).
    virtual int IsShowroomInRange();
    virtual int GetSellPrice(void* machine);
    // A coupled extension (its first attachment) or a vehicle whose first connector holds something.
    virtual int IsCoupled(void* machine);
    virtual void Uncouple(void* machine);
    // The machinery system removes the machine: 0 done.
    virtual int RemoveMachine(void* machine);
    virtual void AddMoney(float amount, TName reason, TName item);
    // Every machine action of the game (their key-owner flags are cleared each frame).
    virtual int GetAllMachineActions(TMachineAction* const** actions);

    // ---- machine actions ----
    virtual int IsControlAvailable(TMachineAction* action, int control);
    // TMachineAction::Control (control, source, the machine, 0).
    virtual void ControlAction(TMachineAction* action, int control, int source, void* machine);

    // ---- tutorial ----
    virtual int IsTutorialRunning();
    // 1 while a tutorial runs and its current stage is not complete, with the stage's kind, the
    // action it names and its control index.
    virtual int GetOpenTutorialStage(int* kind, TName* action, int* control);

    // ---- input, clock, textures ----
    virtual void BindInputs(TInputAction* action, TInput* primary, TInput* secondary);
    virtual void ResolveInputs(TInputAction* action);
    // The input manager's raw-input hook (null removes it).
    virtual void SetRawInputHook(TInputMethods* hook);
    virtual TName GetInputName(TInput* input);
    // The engine timer's running time in seconds.
    virtual float GetTime();
    virtual TTexture* FindTexture(TName name);
    // A localised text of a key.
    virtual const char16_t* Localize(TName key);
};

TMachineHudServices* GetMachineHudServices();
// Installs services (null: the game's again).
void SetMachineHudServices(TMachineHudServices* services);
