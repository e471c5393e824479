#pragma once
// The administration view: the farm-management mode. Switched with the action "Administration", it
// leaves the player's body or machine, flies the level's "spectator" camera over the map, shows the
// administration window and lets the player pick hired workers, fields and land plots under the
// mouse; each pick opens a panel of facts and commands for that object. The view drives the input,
// the cameras, the player, the terrain and the dialogs directly; the hired workers with their fields
// and the buildings, whose systems are built above this library, answer through the links
// gAdminWorkers and gAdminBuildings.

#include <cstdint>

#include "core/math/matrix.h"
#include "core/math/vector.h"
#include "core/system/link.h"
#include "core/system/name.h"

class TAIAgent;
class TAIField;
class TFPPlayer;
class TGameLand;
class TGameVehicle;
class TGameVehicleExtension;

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
    TGameVehicle* machine;
    TName machineName;
    TAIField* field;
    const char16_t* fieldName;
    TGameVehicleExtension* implement;
    TName implementName;
};

// The hired-worker system as the view sees it: its workers and fields in the system's order, their
// facts, and the commands of the worker and field panels.
class TAdminWorkerMethods
{
public:
    virtual int WorkerCount() = 0;
    virtual TAIAgent* Worker(int i) = 0;
    virtual TVector WorkerPosition(TAIAgent* worker) = 0;
    virtual const char16_t* WorkerName(TAIAgent* worker) = 0;
    // Bit 1: the worker has a machine; bit 2: it has been sent to work.
    virtual int WorkerState(TAIAgent* worker) = 0;
    virtual void WorkerFacts(TAIAgent* worker, TWorkerFacts* facts) = 0;
    // Asks to hire a worker (confirmation dialog).
    virtual void HireWorker() = 0;
    virtual int FieldCount() = 0;
    virtual TAIField* Field(int i) = 0;
    virtual int FieldContains(TAIField* field, const TVector& at) = 0;
    // The field's reference point (where the camera travels to).
    virtual TVector FieldPoint(TAIField* field) = 0;
    virtual const char16_t* FieldName(TAIField* field) = 0;
    virtual float FieldArea(TAIField* field) = 0;
    virtual void WorkerCommand(TAIAgent* worker, TName command) = 0;
    // "createfield" comes without a field.
    virtual void FieldCommand(TAIField* field, TName command) = 0;
};

// The buildings window and the building placement, as the view and the log window see them.
class TAdminBuildingsMethods
{
public:
    virtual int BuildingsWindowVisible() = 0;
    virtual int PointerOverBuildingsList() = 0;
    virtual void ShowBuildingsWindow() = 0;
    // Hides the window; a placement under way ends with it.
    virtual void HideBuildingsWindow() = 0;
    virtual void CancelPlacement() = 0;
};

extern TLink<TAdminWorkerMethods> gAdminWorkers;
extern TLink<TAdminBuildingsMethods> gAdminBuildings;

class TAdminSystem
{
public:
    TAdminSystem();

    bool IsActive() const { return active != 0; }
    void Activate();
    void Deactivate();
    void OnInput();
    void Update(float t);
    void ShowWorker(TAIAgent* worker, int travel);
    void ShowLand(TGameLand* land, int travel);
    void ShowField(TAIField* field, int travel);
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
    // The terrain's pointer marker: on or off, its mode (0, 1 or 2) and, in mode 2, the ground point
    // it marks with its size.
    void _SetMarker(int on, int mode, const TVector& at, float size);
    // The pointer's ray through the active camera onto the terrain (1 with a hit).
    static int _RayToTerrain(float x, float y, TVector* hit);
    // The machine showroom (the level's first) and the upgrade room are open: the view cannot be
    // switched then, and the log frame moves aside.
    static int _ShowRoomActive();
    static int _UpgradeRoomActive();

    TGameVehicle* vehicle;
    TFPPlayer* player;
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
    TAIAgent* worker;
    TGameLand* land;
    TAIField* field;
    int32_t picking;
    TVector travel;
    int32_t markerOn;
    int32_t markerMode;
    int32_t controlsEnabled = 1;
};

extern TAdminSystem AdminSystem;
