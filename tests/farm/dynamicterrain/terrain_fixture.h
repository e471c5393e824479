// Test world of the terrain tests: a scratch folder as the data root, recording fakes in every
// terrain seam (level meshes, editor, vegetation, tools, vehicle, game clock), and terrains made
// through the terrain's own creation and file writers.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/stream/stream.h"
#include "core/system/core.h"
#include "core/system/platform_test_util.h"
#include "engine/system/command.h"
#include "engine/system/log_capture.h"
#include "engine/system/manager.h"
#include "farm/dynamicterrain/dynamicterrain.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/dynamicterrain/terrainseams.h"

struct TMeshCall
{
    std::string what;
    int x, y, width, height, mode;
};

// The update pass queues from its worker while the main thread's sweep refreshes: the record is
// guarded.
struct TRecordingMeshes : TTerrainMeshSeam
{
    void Note(const TMeshCall& call)
    {
        std::lock_guard<std::mutex> lock(guard);
        calls.push_back(call);
    }
    void QueueMeshRefresh(TDynamicTerrain*, int x, int y, int w, int h, int mode) override
    {
        Note({"queue", x, y, w, h, mode});
    }
    void RefreshMeshes(TDynamicTerrain*, int force) override { Note({"refresh", 0, 0, 0, 0, force}); }
    void ResetMeshes(TDynamicTerrain*) override { Note({"reset", 0, 0, 0, 0, 0}); }
    void InvalidateMeshes(TDynamicTerrain*) override { Note({"invalidate", 0, 0, 0, 0, 0}); }
    void DropMeshes(TDynamicTerrain*) override { Note({"drop", 0, 0, 0, 0, 0}); }
    void Render(TDynamicTerrain*, TShader*) override { Note({"render", 0, 0, 0, 0, 0}); }
    int GetDetailStep() override { return 4; }
    std::vector<TMeshCall> Queued() const
    {
        std::vector<TMeshCall> out;
        for (const TMeshCall& c : calls)
            if (c.what == "queue")
                out.push_back(c);
        return out;
    }
    std::mutex guard;
    std::vector<TMeshCall> calls;
};

struct TRecordingEditor : TTerrainEditorSeam
{
    const TFieldSample* GetSavedSample(int column, int row) override
    {
        auto it = saved.find({column, row});
        return it == saved.end() ? nullptr : &it->second;
    }
    void SetStatus(const char* text, float progress) override
    {
        statuses.push_back(text);
        progresses.push_back(progress);
    }
    void AddRoad(TName name, const TVector* points, int count) override
    {
        roads.push_back(name);
        roadPoints.push_back(std::vector<TVector>(points, points + count));
    }
    std::map<std::pair<int, int>, TFieldSample> saved;
    std::vector<std::string> statuses;
    std::vector<float> progresses;
    std::vector<TName> roads;
    std::vector<std::vector<TVector>> roadPoints;
};

struct TRecordingVegetation : TTerrainVegetationSeam
{
    struct TCluster
    {
        TVector bounds[4];
        std::vector<uint8_t> cells;
        TVegetationClusterInfo info;
    };
    int GetClusterCount() override { return int(clusters.size()); }
    void GetCluster(int index, TVector bounds[4], const uint8_t** cells, uint32_t* count) override
    {
        for (int k = 0; k < 4; ++k)
            bounds[k] = clusters[size_t(index)].bounds[k];
        *cells = clusters[size_t(index)].cells.data();
        *count = uint32_t(clusters[size_t(index)].cells.size() / kVegetationCellSize);
    }
    void SetClusterCount(int count) override
    {
        clusters.assign(size_t(count), TCluster{});
        finished = false;
    }
    void SetCluster(int index, const TVegetationClusterInfo& info, const uint8_t* data) override
    {
        TCluster& c = clusters[size_t(index)];
        c.info = info;
        c.cells.assign(data + info.offset, data + info.offset + size_t(info.cellCount) * kVegetationCellSize);
    }
    void FinishClusters() override { finished = true; }
    std::vector<TCluster> clusters;
    bool finished = false;
};

struct TRecordingTools : TTerrainToolSeam
{
    void UpdateTools(float) override { ++updates; }
    void ResetTools() override { ++resets; }
    void WheelSweep(TDynamicTerrain*, void* vehicle, int wheel) override { wheels.push_back(wheel); }
    void ClearToolValues(TDynamicTerrain*) override { ++cleared; }
    int updates = 0, resets = 0, cleared = 0;
    std::vector<int> wheels;
};

struct TRecordingVehicle : TTerrainVehicleSeam
{
    void* GetDrivenVehicle() override { return vehicle; }
    TDynamicsBody* GetVehicleBody(void*) override { return body; }
    void* vehicle = nullptr;
    TDynamicsBody* body = nullptr;
};

struct TTerrainTestGame : TTerrainGameSeam
{
    float Now() override { return now; }
    std::u16string GetSavedGamePath() override { return savedGame; }
    void ShowProgress(const char* text) override { progress.push_back(text); }
    float now = 0.0f;
    std::u16string savedGame;
    std::vector<std::string> progress;
};

// A height in metres for each level-0 sample of a terrain being created.
inline float FlatHeight(void*, int, int)
{
    return 0.0f;
}

// The terrain's side of a test world: a scratch folder as the data root, the registry open for
// registration and the recording seams installed.
struct TTerrainWorld
{
    void Open()
    {
        folder = new TScratchFolder();
        savedLock = gManagerManager->lockState;
        savedFsLocked = gFileStreamManager->locked;
        savedRoot = gFileStreamManager->root;
        gFileStreamManager->SetRoot(".");
        gManagerManager->lockState = kManagerInitialized;
        gTerrainSeams = {&meshes, &editor, &vegetation, &tools, &vehicle, &game};
        manager = gDynamicTerrainManager;
        memset(manager->statistics, 0, sizeof(manager->statistics));
    }
    void Close()
    {
        manager->terrains.DeleteAndFree();
        for (int i = 0; i < manager->patches.GetCount(); ++i)
            if (manager->patches[i]->pNode)
                manager->patches[i]->pNode->DeleteObject(manager->patches[i]);
        manager->patches.DeleteAndFree();
        manager->_ResetPatchBookkeeping();
        manager->vegetationKinds.SetCount(0);
        manager->vegetationData.Clear();
        manager->nextRegroupTime = 0.0f;
        gEditMarks = {{}, 0, 0, -1};
        gTerrainSeams.Reset();
        gFileStreamManager->locked = savedFsLocked;
        gFileStreamManager->root = savedRoot;
        gManagerManager->lockState = savedLock;
        delete folder;
        folder = nullptr;
    }

    // A terrain of the manager over a box of x by z metres at r samples per metre, placed at the
    // origin, written through the terrain's creation and loaded.
    TDynamicTerrain* MakeTerrain(float sizeX = 128, float sizeZ = 128, int r = 4,
                                 TTerrainHeightFunction height = FlatHeight, void* user = nullptr,
                                 const char* fileName = "test.data.terrain")
    {
        TDynamicTerrain* t = manager->terrains.Add();
        t->name.Set(fileName);
        TBoundingBox box;
        box.Set(TVector(0, 0, 0, 1), TVector(sizeX, 100, sizeZ, 1));
        EXPECT_EQ(t->CreateTerrainFile(TMatrix::cIdentity, box, r, height, user), 0);
        EXPECT_EQ(t->Load(), 0);
        return t;
    }

    // The world position of a level-0 sample (on the terrain plane).
    static TVector At(TDynamicTerrain* t, float column, float row) { return t->SampleToWorld(column, row); }
    // Whether the page of a level-0 sample is loaded.
    static bool Loaded(TDynamicTerrain* t, int column, int row, int level = 0)
    {
        TPage* p = t->_PageEntry(column, row, level);
        return p && p->IsLoaded();
    }

    TScratchFolder* folder = nullptr;
    int savedLock = 0;
    int32_t savedFsLocked = 0;
    TName savedRoot;
    TDynamicTerrainManager* manager = nullptr;
    TRecordingMeshes meshes;
    TRecordingEditor editor;
    TRecordingVegetation vegetation;
    TRecordingTools tools;
    TRecordingVehicle vehicle;
    TTerrainTestGame game;
};

class TerrainTest : public ::testing::Test, protected TTerrainWorld
{
protected:
    void SetUp() override { Open(); }
    void TearDown() override { Close(); }
};
