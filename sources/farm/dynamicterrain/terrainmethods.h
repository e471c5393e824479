#pragma once
// What the terrain asks of the systems built above it: the terrain editor (the values its open undo
// step keeps, its link's status line, the roads of the level's curves), and the tool contacts with the
// wheels of the driven vehicle, which the terrain manager's updates run. Each interface has one
// implementation, which the program installs at start (a test's fixture installs the same one).

#include "core/math/vector.h"
#include "core/system/link.h"
#include "core/system/name.h"

class TDynamicTerrain;
class TDynamicsBody;
class TGameVehicle;
struct TFieldSample;
struct TFieldSampleId;

class TTerrainEditorMethods
{
public:
    // The value of a level-0 sample kept by the open undo step, or null.
    virtual const TFieldSample* GetSavedSample(int column, int row) = 0;
    // Keeps a level-0 sample in the open undo step before it changes: the value kept earlier in the
    // step, or null when it is kept only now or nothing is recorded (the sample is the old value).
    virtual const TFieldSample* SaveSample(const TFieldSampleId& id) = 0;
    // The link's status text and progress (percent).
    virtual void SetStatus(const char* text, float progress) = 0;
    // A road of the level's curves: its name and its kept control points.
    virtual void AddRoad(TName name, const TVector* points, int count) = 0;

protected:
    ~TTerrainEditorMethods() = default;
};
extern TLink<TTerrainEditorMethods> gTerrainEditor;

class TTerrainToolMethods
{
public:
    // Every tool contact's update (the terrain's worker).
    virtual void UpdateTools(float step) = 0;
    // The main thread's part, once a frame: what the contacts queued for the storages, the trade
    // system and the achievements is applied, and the storages they read are read again.
    virtual void UpdateMain(float step) = 0;
    // The queued work and the storages read are dropped (a saved game was loaded).
    virtual void ResetTools() = 0;
    // The vehicle the player drives (null on foot) and its body.
    virtual TGameVehicle* GetDrivenVehicle() = 0;
    virtual TDynamicsBody* GetVehicleBody(TGameVehicle* vehicle) = 0;
    // The sweep of one of the vehicle's four wheels.
    virtual void WheelSweep(TDynamicTerrain* terrain, TGameVehicle* vehicle, int wheel) = 0;

protected:
    ~TTerrainToolMethods() = default;
};
extern TLink<TTerrainToolMethods> gTerrainTools;
