// The defaults of the terrain's seams.
#include "farm/dynamicterrain/terrainseams.h"

#include <atomic>

#include "core/system/core.h"
#include "core/system/log.h"
#include "core/system/timer.h"
#include "engine/render/device.h"
#include "farm/dynamicterrain/levelmeshes.h"

namespace
{
// One error line per missing service and operation, the first time it is asked.
void Missing(std::atomic<int>& said, const char* method, const char* service)
{
    // The exchange sets the flag and returns its old value in one step, so when several threads
    // ask at once just one of them sees 0 and logs.
    if (said.exchange(1) == 0)
        LogError(method, "%s are not part of this program", service);
}

// These start at 0 without a constructor. Related operations share a flag: after QueueMeshRefresh
// has logged, RefreshMeshes stays silent, so the log names only the first one asked.
std::atomic<int> sMeshRefresh, sMeshReset, sMeshRender, sMeshDetail, sRoads, sVegetation, sWheels, sToolValues;
}  // namespace

void TTerrainMeshSeam::QueueMeshRefresh(TDynamicTerrain*, int, int, int, int, int)
{
    Missing(sMeshRefresh, "TDynamicTerrain::QueueMeshRefresh", "the terrain's level meshes");
}

void TTerrainMeshSeam::RefreshMeshes(TDynamicTerrain*, int)
{
    Missing(sMeshRefresh, "TDynamicTerrain::RefreshMeshes", "the terrain's level meshes");
}

void TTerrainMeshSeam::ResetMeshes(TDynamicTerrain*)
{
    Missing(sMeshReset, "TDynamicTerrain::ResetMeshes", "the terrain's level meshes");
}

void TTerrainMeshSeam::InvalidateMeshes(TDynamicTerrain*)
{
    Missing(sMeshReset, "TDynamicTerrain::InvalidateMeshes", "the terrain's level meshes");
}

void TTerrainMeshSeam::DropMeshes(TDynamicTerrain*)
{
    // The error carries the name of the terrain's operation, not of the seam's method.
    Missing(sMeshReset, "TDynamicTerrain::UnloadAllPages", "the terrain's level meshes");
}

void TTerrainMeshSeam::Render(TDynamicTerrain*, TShader*)
{
    Missing(sMeshRender, "TDynamicTerrain::Render", "the terrain's level meshes");
}

void TTerrainMeshSeam::OnDetailChanged(const TVariableValue&)
{
    Missing(sMeshDetail, "TDynamicTerrainManager::OnDetailChanged", "the terrain's level meshes");
}

void TTerrainMeshSeam::OnFalloutChanged(const TVariableValue&)
{
    Missing(sMeshDetail, "TDynamicTerrainManager::OnFalloutChanged", "the terrain's level meshes");
}

// Without an editor link the status line goes to the log.
void TTerrainEditorSeam::SetStatus(const char* text, float progress)
{
    // The progress is not written. The text goes through "%s" so that a percent sign in it is not
    // read as a format.
    LogMessage("TDynamicTerrain", "%s", text);
}

void TTerrainEditorSeam::AddRoad(TName, const TVector*, int)
{
    Missing(sRoads, "TDynamicTerrain::Initialize", "the terrain editor's roads");
}

void TTerrainVegetationSeam::AddInstance(const TMatrix&, const TBoundingBox&, int, uint32_t)
{
    Missing(sVegetation, "TVegetationManager::AddInstance", "the vegetation clusters");
}

int TTerrainVegetationSeam::RemoveInstances(const TVector&, float, TVegetationKeepFilter, void*)
{
    Missing(sVegetation, "TVegetationManager::RemoveInstances", "the vegetation clusters");
    // Nothing was removed, so a caller that adds up the results stays correct.
    return 0;
}

void TTerrainVegetationSeam::HideInstancesInBox(const TBoundingBox&, const TMatrix&)
{
    Missing(sVegetation, "TVegetationManager::HideInstancesInBox", "the vegetation clusters");
}

void TTerrainVegetationSeam::SetClusterCount(int count)
{
    // A count of 0 asks for the empty list this default already reports through GetClusterCount,
    // so it is no error.
    if (count > 0)
        Missing(sVegetation, "TDynamicTerrainManager::LoadVegetation", "the vegetation clusters");
}

void TTerrainToolSeam::WheelSweep(TDynamicTerrain*, void*, int)
{
    Missing(sWheels, "TDynamicTerrain::WheelSweep", "the wheel sweeps");
}

void TTerrainToolSeam::ClearToolValues(TDynamicTerrain*)
{
    Missing(sToolValues, "TDynamicTerrain::ClearToolValues", "the tool contacts");
}

float TTerrainGameSeam::Now()
{
    // The time reads 0 as long as no timer exists.
    return gTimer ? float(gTimer->GetRealTime()) : 0.0f;
}

std::u16string (*gTerrainSavedGamePath)() = nullptr;

std::u16string TTerrainGameSeam::GetSavedGamePath()
{
    // With no function installed the answer is the empty path, which means no saved game.
    return gTerrainSavedGamePath ? gTerrainSavedGamePath() : std::u16string();
}

void TTerrainGameSeam::ShowProgress(const char* text)
{
    if (gDeviceManager)
        gDeviceManager->SetWindowTitle(TName(text));
}

namespace
{
// The table below holds plain pointers, so the defaults are static objects that live as long as
// the program.
TTerrainEditorSeam sEditor;
TTerrainVegetationSeam sVegetationSeam;
TTerrainToolSeam sTools;
TTerrainVehicleSeam sVehicle;
TTerrainGameSeam sGame;
}  // namespace

// Only addresses of static objects are needed here, so the table is a compile-time constant. With
// constinit the live copy is filled before any constructor of a global object runs, and such a
// constructor can already install its service.
constexpr TTerrainSeams kDefaultTerrainSeams = {&gTerrainLevelMeshes, &sEditor, &sVegetationSeam, &sTools, &sVehicle, &sGame};
constinit TTerrainSeams gTerrainSeams = kDefaultTerrainSeams;

// All six pointers are overwritten together. Objects installed earlier are neither deleted nor
// told, as the table does not own them.
void TTerrainSeams::Reset()
{
    *this = kDefaultTerrainSeams;
}
