#pragma once
// The administration view: the farm-management mode. Switched with the action "Administration", it
// leaves the player's body or machine, flies the level's "spectator" camera over the map, shows the
// administration window and lets the player pick hired workers, fields and land plots under the
// mouse; each pick opens a panel of facts and commands for that object. What the view drives
// (workers and fields, cameras, input, dialogs, the buildings window) is reached through
// TAdminSeam.

#include <cstdint>

#include "core/math/matrix.h"
#include "core/math/vector.h"
#include "core/system/name.h"

class TGameLand;

enum
{
    kAdminPanelNone = 0,
    kAdminPanelWorker = 1,
    kAdminPanelLand = 2,
    kAdminPanelField = 3,
};

// What the worker panel shows of a hired worker.
struct TWorkerFacts
{
    float remaining;  // distance left to walk (m)
    int32_t paused;
    void* machine;
    TName machineName;
    void* field;
    const char16_t* fieldName;
    void* implement;
    TName implementName;
};

class TAdminSeam
{
public:
    virtual ~TAdminSeam() {}
    // Input: actions and elements by name.
    virtual int Pressed(const char* name);
    virtual int Down(const char* name);
    virtual float Value(const char* name);
    virtual void Pointer(float* x, float* y);
    virtual void ScreenSize(float* width, float* height);
    // Screen point to a terrain hit along a 1000-unit ray through the camera (1 on a hit).
    virtual int RayToTerrain(float x, float y, TVector* hit);
    virtual int TerrainHeight(float x, float z, float* height);
    // The terrain's pointer marker: on or off, its mode, and placed (mode 2) with its size.
    virtual void MarkerSwitch(int on);
    virtual void MarkerMode(int mode);
    virtual void MarkerPlace(const TVector& at, float size);
    virtual void SetCursorCount(int count);
    // 1 while the pointer is over a control of the interface (the UX manager's pointer result).
    virtual int PointerOverInterface();
    // Cameras and player.
    virtual int FindSpectator();
    virtual TMatrix CameraWorld();
    virtual void SetCameraWorld(const TMatrix& world);
    virtual void UseSpectator();
    virtual void* PlayerBody();
    virtual void* DrivenMachine();
    virtual int StartNode(TVector* position);
    virtual void SwitchPlayerBody(int on);
    virtual void LeaveVehicle();
    virtual void EnterVehicle(void* machine);
    virtual void PlayerCamera();
    // Other windows and modes.
    virtual int TutorialRunning();
    virtual int ShowRoomActive();
    virtual int UpgradeRoomActive();
    virtual int BuildingsWindowVisible();
    virtual int PointerOverBuildingsList();
    virtual void ShowBuildingsWindow();
    virtual void HideBuildingsWindow();
    virtual void CancelPlacement();
    // Hired workers and fields.
    virtual int WorkerCount();
    virtual void* Worker(int i);
    virtual TVector WorkerPosition(void* worker);
    virtual const char16_t* WorkerName(void* worker);
    // Bit 1: the worker has a machine; bit 2: it has been sent to work.
    virtual int WorkerState(void* worker);
    virtual void WorkerFacts(void* worker, TWorkerFacts* facts);
    // Asks to hire a worker (confirmation dialog).
    virtual void HireWorker();
    virtual int FieldCount();
    virtual void* Field(int i);
    virtual int FieldContains(void* field, const TVector& at);
    virtual TVector FieldPoint(void* field);
    virtual const char16_t* FieldName(void* field);
    virtual float FieldArea(void* field);
    virtual void WorkerCommand(void* worker, TName command);
    virtual void FieldCommand(void* field, TName command);
    // Land plots.
    virtual int LandCount();
    virtual TGameLand* Land(int i);
    virtual int LandContains(TGameLand* land, const TVector& at);
    // Money and dialogs.
    virtual float Money();
    virtual void MessageDialog(TName text, TName caption, int buttons);
    // The text-entry dialog: pre-filled text, at most `limit` characters.
    virtual void TextEntryDialog(TName text, TName caption, const char16_t* value, int limit);
};

class TAdminSystem
{
public:
    TAdminSystem();

    bool IsActive() const { return active != 0; }
    void Activate();
    void Deactivate();
    void OnInput();
    void Update(float t);
    void ShowWorker(void* worker, int travel);
    void ShowLand(TGameLand* land, int travel);
    void ShowField(void* field, int travel);
    void RefreshPanel();
    // Refills the window's lists and the location bar.
    void RefreshLists();
    // Location button i: the camera keeps its rotation and moves so that the level's location node i
    // lies ahead of it (at the smoothed height along its forward axis).
    void GoToLocation(int i);
    void SetPickingEnabled(int flag) { picking = flag; }
    // The window's panel and tab bar take commands and selections (1) or not (0, during a target pick
    // of the hired workers: what the player clicks then is the target).
    void EnableWindowControls(int flag) { controlsEnabled = flag; }
    bool IsCursorOnGround() const { return active && cursor.w == 1.0f; }
    void Reset();
    // Answers of the land dialogs (positive answers only act, and only while a plot is shown).
    void OnBuyAnswer(int yes);
    void OnSellAnswer(int yes);
    // 1 when the name was taken.
    int OnRenameAnswer(int yes, const char16_t* name);

    void _Pick();
    void _MoveCamera(float t);
    void _RunCommand(TName id);
    // The list selections the player changed open their panels (travelling there).
    void _TakeSelections();
    TGameLand* _OwnedLand(int index);
    int _OwnedIndex(TGameLand* land);
    static TAdminSeam* pSeam;

    void* vehicle;
    void* player;
    int32_t active;
    int32_t hasCamera;
    float yaw;
    float pitch;
    float height;
    float zoom;
    TVector cursor;
    int32_t dragging;
    TVector dragAnchor;
    TVector dragStart;
    int32_t panelKind;
    void* worker;
    TGameLand* land;
    void* field;
    int32_t picking;
    TVector travel;
    int32_t controlsEnabled = 1;
};

extern TAdminSystem AdminSystem;

// Installs the view's frame seam (done at start; tests call it again after a seam reset).
void __InstallAdminSeams();
