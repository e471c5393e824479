#pragma once
// The game core's links up to the game's systems. The game logic manager's frame, its input, its
// overlays, the moves of the local player between a vehicle and the body on foot, and the steps of
// the game flow run the machines, fields and workers, the economy, the menus and the HUD, which are
// all built above the game core: the frame library (farm_frame) implements them once, calling each
// system directly in its fixed order. The core's own systems (the figure on foot, land, achievements,
// the drive models) and the few systems that sit between the core and the machines ask it about the
// play in the same way.

#include "core/math/vector.h"
#include "core/system/link.h"

class TAIField;
class TGameVehicle;
class TGameVehicleExtension;
struct TInputActionState;
class TSyncObject;

// The frame of TGameLogicManager and the game flow's steps.
class TGameFrameMethods
{
public:
    // The manager's frame (its UpdateManager), its worker step, its input-focus update and focus
    // changes, and its overlay pass for the render-list value 0, 1 or 2.
    virtual void Update(float dt) = 0;
    virtual void ThreadUpdate(float dt) = 0;
    virtual void OnInput(float dt) = 0;
    virtual void OnFocusGained() = 0;
    virtual void OnFocusLost() = 0;
    virtual void Render(int pass) = 0;

    // Player control, as the manager's operations of the same names.
    virtual int EnterVehicle(TGameVehicle* vehicle) = 0;
    virtual int SelectVehicle(int proxyIndex, int flag) = 0;
    virtual int LeaveVehicle() = 0;
    virtual void SpawnPlayer(const TVector& position) = 0;
    virtual void ExitVehicle(int placeAtStart) = 0;
    virtual void RemovePlayer() = 0;

    // The game flow's steps: the menu screen closed (fading in from black); a running tutorial
    // ended, a tutorial started; the set-up of every new and continued game, the rest of a new
    // game's set-up after it, the rest of a continued or loaded game's, and the clean-up of the game's systems (after the status is reset).
    virtual void CloseMenuScreen() = 0;
    virtual void EndTutorial() = 0;
    virtual void StartTutorial(int index) = 0;
    virtual void InitializeBaseGame() = 0;
    virtual void InitializeNewGame() = 0;
    virtual void InitializeContinueGame() = 0;
    virtual void CleanupGame() = 0;
    // The day change's growth of the gardens and the crops (after the manager's new-day step).
    virtual void GrowDay() = 0;
};

// What the core's systems and the systems between the core and the machines ask about the play.
class TGamePlayMethods
{
public:
    virtual int IsTutorialRunning() = 0;
    // The tutorial's action filter: 0 refuse, 1 allow, 2 allow and advance (1 without a tutorial).
    virtual int FilterTutorialAction(int code, int value) = 0;
    virtual int IsAdministrationActive() = 0;
    virtual int IsUpgradeRoomActive() = 0;
    // The level's showroom is open.
    virtual int IsShowRoomActive() = 0;
    virtual int IsMachineActionsWindowVisible() = 0;
    virtual int IsStatusInfoWindowVisible() = 0;
    // The machine-actions panel rebuilt for the driven machine or the figure.
    virtual void RefreshMachineActionButtons() = 0;
    // A machine's and an implement's world position, a machine's velocity and forward axis, and its
    // parking brake set or released.
    virtual TVector GetMachinePosition(TGameVehicle* vehicle) = 0;
    virtual TVector GetImplementPosition(TGameVehicleExtension* implement) = 0;
    virtual TVector GetMachineVelocity(TGameVehicle* vehicle) = 0;
    virtual TVector GetMachineForward(TGameVehicle* vehicle) = 0;
    virtual void SetHandbrake(TGameVehicle* vehicle, int on) = 0;
    // The machine's dirt and colours shown again.
    virtual void UpdateAppearance(TGameVehicle* vehicle) = 0;
    // The hired workers' field that holds the point, or null; the worker assigned to a machine lets it
    // go.
    virtual TAIField* WorkedFieldAt(const TVector& position) = 0;
    virtual void ReleaseWorkerVehicle(TGameVehicle* vehicle) = 0;
    // The crops grow by a number of days.
    virtual void AdvanceCropGrowth(int days) = 0;
    // The multiplayer session: control of a synchronised object asked for or given up (1 outside a
    // multiplayer game), and a machine's blocks of action states sent to the host when they changed
    // (the number of bytes sent, 0 when nothing changed).
    virtual int RequestControl(TSyncObject* object) = 0;
    virtual int ReleaseControl(TSyncObject* object) = 0;
    virtual int SendMachineKeys(TSyncObject* object, TInputActionState* const* blocks, const int* counts,
                                int blockCount) = 0;
};

extern TLink<TGameFrameMethods> gGameFrame;
extern TLink<TGamePlayMethods> gGamePlay;
