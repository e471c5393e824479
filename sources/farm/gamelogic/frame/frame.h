#pragma once
// The game frame: the frame of the game logic manager with its fixed order of the game's systems,
// the game input handler, the overlay pass, the moves of the local player between a vehicle and the
// body on foot, and the steps of the game flow. It sits above every system it runs and calls each
// one directly; the game core reaches it through its two links (farm/gamelogic/gameframe.h).

#include "farm/gamelogic/gameframe.h"

class TGameFrame : public TGameFrameMethods, public TGamePlayMethods
{
public:
    // ---- TGameFrameMethods ----
    void Update(float dt) override;
    void ThreadUpdate(float dt) override;
    void OnInput(float dt) override;
    void OnFocusGained() override;
    void OnFocusLost() override;
    void Render(int pass) override;

    int EnterVehicle(TGameVehicle* vehicle) override;
    int SelectVehicle(int proxyIndex, int flag) override;
    int LeaveVehicle() override;
    void SpawnPlayer(const TVector& position) override;
    void ExitVehicle(int placeAtStart) override;
    void RemovePlayer() override;

    void CloseMenuScreen() override;
    void EndTutorial() override;
    void StartTutorial(int index) override;
    void InitializeBaseGame() override;
    void InitializeNewGame() override;
    void InitializeContinueGame() override;
    void CleanupGame() override;
    void GrowDay() override;

    // ---- TGamePlayMethods ----
    int IsTutorialRunning() override;
    int FilterTutorialAction(int code, int value) override;
    int IsAdministrationActive() override;
    int IsUpgradeRoomActive() override;
    int IsShowRoomActive() override;
    int IsMachineActionsWindowVisible() override;
    int IsStatusInfoWindowVisible() override;
    void RefreshMachineActionButtons() override;
    TVector GetMachinePosition(TGameVehicle* vehicle) override;
    TVector GetImplementPosition(TGameVehicleExtension* implement) override;
    TVector GetMachineVelocity(TGameVehicle* vehicle) override;
    TVector GetMachineForward(TGameVehicle* vehicle) override;
    void SetHandbrake(TGameVehicle* vehicle, int on) override;
    void UpdateAppearance(TGameVehicle* vehicle) override;
    TAIField* WorkedFieldAt(const TVector& position) override;
    void ReleaseWorkerVehicle(TGameVehicle* vehicle) override;
    void AdvanceCropGrowth(int days) override;
    int RequestControl(TSyncObject* object) override;
    int ReleaseControl(TSyncObject* object) override;
    int SendMachineKeys(TSyncObject* object, TInputActionState* const* blocks, const int* counts,
                        int blockCount) override;

private:
    void RenderOverlays();
};

// The game frame the program installs in the game core's links.
TGameFrame& __GameFrame();
// Installs the game frame in both of the game core's frame links (gGameFrame, gGamePlay).
void InstallFrameLinks();
// Empties them again.
void RemoveFrameLinks();
