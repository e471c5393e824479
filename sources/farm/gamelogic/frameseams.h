#pragma once
// Seams of the game frame, the game flow, the clock, the cameras and the detail presets to the
// systems that are built elsewhere (machinery, fields and workers, economy, menus, effects, sound,
// multiplayer, physics, the render core, and the game core's own player, help, administration,
// land, achievement and tutorial systems). Each call carries the name of the operation it stands
// for; each default does nothing and answers "none" (tutorial filters answer 1: allowed). The
// system that implements a service installs its object in gFrameSeams; tests install recording
// fakes.

#include <cstdint>

#include "core/math/matrix.h"
#include "core/math/vector.h"
#include "core/system/name.h"

class TSyncObject;
class TNode;
class TCamera;
struct TInputActionState;

// What the terrain holds under a point: the surface kind, the depth a tool worked it to (metres)
// and the weights (0..1) of its layers 0 and 3.
struct TGroundSample
{
    int32_t kind;
    float toolDepth;
    float layer0;
    float layer3;
};

// Machinery (vehicles, extensions, connectors, attachments, machine actions, showrooms, the upgrade
// room, the pending interaction) and the vehicle drive model.
class TFrameMachinerySeam
{
public:
    virtual ~TFrameMachinerySeam() {}
    // The object after `item` in active list `list` (links inside the objects); null at the end.
    virtual void* ActiveNext(int list, void* item) { return nullptr; }
    virtual void MachinerySystemUpdate(float dt) {}
    virtual void MachinerySystemResetAll() {}
    virtual void CreateStartMachinery(void* createMachinery) {}
    // TGameVehicle
    virtual void Activate(void* vehicle, int flag) {}
    // Non-zero when the vehicle refuses to stop.
    virtual int Deactivate(void* vehicle, int flag) { return 0; }
    virtual void Update(void* vehicle, float dt, int flag) {}
    virtual void UpdateIdle(void* vehicle, float dt) {}
    virtual void OnInput(void* vehicle, float dt) {}
    virtual void SetHandbrake(void* vehicle, int flag) {}
    // TVehicle2::ReleaseControls of the vehicle's drive model.
    virtual void ReleaseControls(void* vehicle) {}
    virtual void ApplyDriveSettings(void* vehicle) {}
    virtual void UpdateAppearance(void* vehicle) {}
    virtual TSyncObject* GetSyncObject(void* vehicle) { return nullptr; }
    virtual TNode* GetNode(void* vehicle) { return nullptr; }
    virtual TVector GetPosition(void* vehicle) { return TVector::cZero; }
    virtual TVector GetVelocity(void* vehicle) { return TVector(0, 0, 0, 0); }
    // Exit geometry: the exit joint index (0 none); the joint's world matrix when the vehicle has a
    // skeleton (0 without one); the body's world matrix; wheel body i's world position.
    virtual int GetExitJoint(void* vehicle) { return 0; }
    virtual int GetSkeletonJointWorld(void* vehicle, int joint, TMatrix* out) { return 0; }
    virtual TMatrix GetBodyWorld(void* vehicle) { return TMatrix::cIdentity; }
    virtual TVector GetWheelPosition(void* vehicle, int wheel) { return TVector::cZero; }
    // TGameVehicleProxy: its vehicle (null until created); TProp::Activate of its prop.
    virtual void* ProxyVehicle(void* proxy) { return nullptr; }
    virtual void ProxyActivateProp(void* proxy) {}
    // TGameVehicleExtensionProxy: its extension.
    virtual void* ExtensionProxyVehicle(void* proxy) { return nullptr; }
    virtual void ExtensionUpdate(void* extension, float dt) {}
    virtual int ConnectorIsVisibleActive(void* connector) { return 0; }
    virtual void ConnectorUpdate(void* connector, float dt) {}
    virtual void ConnectorRender(void* connector) {}
    virtual void AttachmentUpdate(void* attachment, float dt) {}
    virtual void MachineActionUpdate(void* action, float dt) {}
    // TShowRoom
    virtual int ShowRoomIsActive(void* showRoom) { return 0; }
    virtual int ShowRoomOpenRequested(void* showRoom) { return 0; }
    virtual void ShowRoomClearOpenRequest(void* showRoom) {}
    virtual int ShowRoomShowsMachine(void* showRoom) { return 0; }
    // The position of the machine shown (1), else 0.
    virtual int ShowRoomMachinePosition(void* showRoom, TVector* out) { return 0; }
    virtual void ShowRoomOpen(void* showRoom) {}
    virtual void ShowRoomLeave(void* showRoom) {}
    virtual void ShowRoomOnInput(void* showRoom) {}
    virtual void ShowRoomUpdate(void* showRoom, float dt) {}
    virtual void ShowRoomRender(void* showRoom) {}
    // The showroom's in-range flag: the player (or the driven vehicle) within 25 m of its entry.
    virtual int ShowRoomInRange() { return 0; }
    // TUpgradeRoom (bound at cluster load when the level has one).
    virtual int UpgradeRoomExists() { return 0; }
    virtual int UpgradeRoomIsActive() { return 0; }
    virtual void UpgradeRoomUpdate(float dt) {}
    virtual void UpgradeRoomLeave() {}
    virtual void UpgradeRoomOnInput() {}
    virtual void UpgradeRoomRender() {}
    // TVehicleInteraction::Execute and ::Render.
    virtual void InteractionExecute(void* interaction) {}
    virtual void InteractionRender(void* interaction) {}
};

// Fields, terrain and hired workers.
class TFrameFieldsSeam
{
public:
    virtual ~TFrameFieldsSeam() {}
    virtual void AISystemUpdateJobs() {}
    virtual void AISystemUpdate(float dt) {}
    virtual void AISystemThreadUpdate(float dt) {}
    virtual void AISystemNewGame() {}
    virtual void AISystemClear() {}
    virtual void AISystemRender() {}
    virtual void GrassUpdate(float dt) {}
    virtual void GrassRender() {}
    // TCropManager::AdvanceGrowth.
    virtual void CropsAdvanceGrowth(int days) {}
    virtual void CropsClear() {}
    // Field samples cleared; with a terrain loaded its changes dropped and page meshes rebuilt.
    virtual void TerrainResetChanges() {}
    // TDynamicTerrainManager::RayCast: non-zero on a hit, the point in `hit`.
    virtual int TerrainRayCast(const TVector& from, const TVector& to, TVector* hit) { return 0; }
    // TDynamicTerrainManager::GetHeightAt's sample under a world position: 1 with the sample, 0
    // where the terrain has none.
    virtual int TerrainSample(const TVector& position, TGroundSample* sample) { return 0; }
    // The first worked field of the worker system that contains the position (TAIField::IsInside),
    // or null.
    virtual void* AIFieldAt(const TVector& position) { return nullptr; }
    // TAISystem::ReleaseVehicle: the worker assigned to the vehicle lets it go.
    virtual void AISystemReleaseVehicle(void* vehicle) {}
};

// Farm economy.
class TFrameEconomySeam
{
public:
    virtual ~TFrameEconomySeam() {}
    virtual void SettingsVisibilityStep(void* settings, float dt) {}
    virtual void PlaceablesUpdate() {}
    virtual void PlaceablesOnInput() {}
    virtual void PlaceablesClear() {}
    virtual void PlaceablesRenderMarker() {}
    virtual void TradeUpdate(float dt) {}
    virtual void TradeRender() {}
    virtual void TradeCreateStart() {}
    virtual void TradeCreateClean() {}
    virtual void StorageLinkToParent(void* storage) {}
    // The storage after `storage` in the active storage list (null at the end).
    virtual void* StorageActiveNext(void* storage) { return nullptr; }
    virtual void AnimalUpdate(void* animalControl, float dt) {}
    virtual void AnimalThreadUpdate(void* animalControl, float dt) {}
    virtual void AnimalReset(void* animalControl) {}
    virtual void AnimalRenderDebug(void* animalControl) {}
    virtual void AnimalAreaRenderDebug(void* animalArea) {}
    virtual void ForageActionRenderDebug(void* forageAction) {}
    virtual void ForageUpdate(float dt) {}
    virtual void DoorsUpdate(void* doors, float dt) {}
    virtual void DoorsOnInput(void* doors, void* openDoorAction) {}
    virtual void DayTimeNodeUpdate(void* dayTimeNode, float hour) {}
    virtual void GardenUpdate(void* garden, float dt) {}
    virtual void GardensClear() {}
    virtual void GardensRender() {}
    // TGardenSystem::NewDay.
    virtual void GardenSystemNewDay() {}
    virtual int MaintenanceIsVisibleActive(void* maintenanceObject) { return 0; }
    virtual void MaintenanceUpdate(void* maintenanceObject, float dt) {}
    virtual void ChickenCoopUpdate(float dt) {}
};

// Game menus, dialogs and HUD windows.
class TFrameMenusSeam
{
public:
    virtual ~TFrameMenusSeam() {}
    virtual int IsMenuScreenShown() { return 0; }
    virtual int IsMenuScreenVisible() { return 0; }
    virtual void ShowMenuScreen() {}
    virtual void HideMenuScreen() {}
    virtual int MachineActionsWindowIsVisible() { return 0; }
    virtual void ShowMachineActionsWindow(int flag) {}
    virtual void RefreshMachineActionsWindow() {}
    virtual void MachineActionsWindowThreadUpdate(float dt) {}
    // UpdateMachineActionButtons.
    virtual void UpdateMachineActionButtons() {}
    virtual int StatusInfoWindowIsVisible() { return 0; }
    virtual void ShowStatusInfoWindow(int flag) {}
    virtual void RefreshStatusInfoWindow() {}
    virtual void CircularMenuOnInput() {}
    virtual void CircularMenuRender() {}
    // TUIMessageDialog::_Show.
    virtual void MessageDialogShow(TName text, TName caption, int buttons, int kind) {}
    virtual int ChatIsVisible() { return 0; }
    virtual void ChatShow() {}
    virtual void ChatHide() {}
    // UX::TFader::Start.
    virtual void FaderStart(int mode) {}
};

// Render features and effects, the atmosphere.
class TFrameEffectsSeam
{
public:
    virtual ~TFrameEffectsSeam() {}
    // TEffectsManager::FindEffects: the post-effect settings item, or null.
    virtual void* FindEffects(TName name) { return nullptr; }
    virtual void SetWeatherStrength(void* item, float strength) {}
    // TEffectsManager::StartTransition (negative: the item's own transition time).
    virtual void StartTransition(void* item, float duration) {}
    // The item becomes the target and is applied without a transition.
    virtual void ApplyEffects(void* item) {}
    virtual void AtmosphereSetTimeOfDay(float dayFraction) {}
    virtual void AtmosphereUpdate(float dt) {}
    // TEnvironmentManager::RenderEnvironment.
    virtual void RenderEnvironment(const TMatrix& matrix, float a, float b, float c) {}
    virtual void DrawCurveLine(TNode* node) {}
    // TParticleNodeSystem: start, stop, and emitter parameters (2 the rate in x, 12 the velocity).
    virtual void ParticleStart(void* system) {}
    virtual void ParticleStop(void* system) {}
    virtual void ParticleSetParameter(void* system, int id, const TVector& value) {}
    // TTrackDecal: the tint of a wheel's tyre tracks.
    virtual void TrackDecalSetColor(void* decal, const TColor& color) {}
};

// Sound and multiplayer control.
class TFrameNetSeam
{
public:
    virtual ~TFrameNetSeam() {}
    // TSoundPlayer
    virtual void PlayEnterExitVehicle(TNode* node) {}
    virtual void SetMenuMode(int flag) {}
    // TSoundPlayer::AddVehicle, RemoveVehicle, SetVehicleFlags (2 the horn), PlayGearChange.
    virtual void SoundAddVehicle(void* vehicle) {}
    virtual void SoundRemoveVehicle(void* vehicle) {}
    virtual void SoundSetVehicleFlags(void* vehicle, uint32_t bits, int on) {}
    virtual void PlayGearChange(TNode* node) {}
    // TKeyInfoSync of a vehicle: its blocks of action states (first action index, action count)
    // packed and sent to the host for the synchronised object, when changed.
    virtual int KeyInfoUpdate(TSyncObject* object, TInputActionState* const* blocks, const int* first,
                              const int* counts, int blockCount)
    {
        return 0;
    }
    // TMultiPlayerManager (1 outside a multiplayer game).
    virtual int RequestControl(TSyncObject* object) { return 1; }
    virtual int ReleaseControl(TSyncObject* object) { return 1; }
    virtual void StartGame() {}
    // TMultiPlayerMessage::SendToServer.
    virtual void SendToServer(const void* message, int size) {}
};

// Physics and the render core.
class TFrameEngineSeam
{
public:
    virtual ~TFrameEngineSeam() {}
    // TDynamicsManager::RayCast with the hit mask and the node to ignore: non-zero on a hit.
    virtual int DynamicsRayCast(const TVector& from, const TVector& to, uint32_t mask, TNode* ignore, TVector* hit)
    {
        return 0;
    }
    // TViewport::SetCamera of the main viewport; its on flag.
    virtual void ViewportSetCamera(TCamera* camera) {}
    virtual void ViewportEnable(int flag) {}
    // TDeferredRendering's hardware support flag.
    virtual int DeferredRenderingSupported() { return 1; }
    virtual void SetPerformanceScore(int score) {}
    virtual int GetScreenWidth() { return 1920; }
    virtual int GetScreenHeight() { return 1080; }
    // Formatted text at a screen position in a font, size and colour (CanvasPrintf).
    virtual void DrawText(const char* font, int size, const TColor& color, float x, float y, const char* text) {}
    // An image centred on the screen at its own size.
    virtual void DrawImageCentred(void* image) {}
};

// The game core's own player, help, administration, land, achievements and tutorials.
class TFramePlayerSeam
{
public:
    virtual ~TFramePlayerSeam() {}
    // TFPPlayer
    virtual void PlayerUpdate(void* player, float dt) {}
    virtual void PlayerOnInput(void* player, float dt) {}
    virtual void PlayerSpawn(void* player, const TVector& position) {}
    virtual void PlayerDeactivate(void* player) {}
    virtual void PlayerLookAt(void* player, const TVector& point) {}
    virtual void PlayerShowCamera(void* player) {}
    // InputMove and InputRotate set to zero.
    virtual void PlayerClearInput(void* player) {}
    virtual TMatrix PlayerWorldMatrix(void* player) { return TMatrix::cIdentity; }
    virtual TSyncObject* PlayerSyncObject(void* player) { return nullptr; }
    // THelpMessageSystem
    virtual void HelpUpdate(float dt) {}
    virtual void HelpFindNearby() {}
    virtual void HelpResetDone() {}
    virtual void HelpRender() {}
    // The achievement system's frame step.
    virtual void AchievementsUpdate() {}
    // TAdminSystem
    virtual void AdminUpdate(float dt) {}
    virtual int AdminIsActive() { return 0; }
    virtual void AdminOnInput() {}
    virtual void AdminDeactivate() {}
    virtual void AdminRenderMarker() {}
    // TGameLandSystem
    // TGameLand::IsInside and the plot's owned flag (0x400).
    virtual int LandIsInside(void* land, const TVector& position) { return 0; }
    virtual int LandIsOwned(void* land) { return 0; }
    virtual void LandResetOwnership() {}
    virtual void LandClearOwnership() {}
    virtual void LandDrawOutlines() {}
    // TTutorialManager
    virtual int TutorialIsRunning() { return 0; }
    // 1 while a tutorial runs and its current stage is not complete, with the stage's kind, the
    // machine action it names and its control index; 0 otherwise (the outputs left as they are).
    virtual int TutorialOpenStage(int* kind, TName* action, int* control) { return 0; }
    // FilterAction: 0 refuse, 1 allow, 2 allow and advance.
    virtual int TutorialFilterAction(int code, int value) { return 1; }
    virtual void TutorialEnd() {}
    virtual void TutorialStart(int index) {}
    virtual void TutorialCreateField() {}
};

struct TFrameSeams
{
    TFrameMachinerySeam* machinery;
    TFrameFieldsSeam* fields;
    TFrameEconomySeam* economy;
    TFrameMenusSeam* menus;
    TFrameEffectsSeam* effects;
    TFrameNetSeam* net;
    TFrameEngineSeam* engine;
    TFramePlayerSeam* player;

    // Every seam back to its do-nothing default.
    void Reset();
};

extern TFrameSeams gFrameSeams;
