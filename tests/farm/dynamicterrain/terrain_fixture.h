// Test world of the terrain tests: a scratch folder as the data root, the real systems the terrain
// calls (its level meshes, the terrain editor, the vegetation manager, the tool contacts, the engine
// timer) and terrains made through the terrain's own creation and file writers.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/stream/stream.h"
#include "core/system/core.h"
#include "core/system/platform_test_util.h"
#include "core/system/timer.h"
#include "engine/render/mesh.h"
#include "engine/system/command.h"
#include "engine/system/log_capture.h"
#include "engine/system/manager.h"
#include "farm/dynamicterrain/dynamicterrain.h"
#include "farm/dynamicterrain/editor/editormanager.h"
#include "farm/dynamicterrain/levelmeshes.h"
#include "farm/dynamicterrain/roads/roads.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/dynamicterrain/toolcontacts/toolcontact.h"
#include "ogame/vegetation/vegetation.h"

// A dynamic mesh in memory. A range lock hands out zeroed memory as the device layer does, and its
// bytes land in the buffer at the unlock.
struct TMemoryMesh : TDynamicMeshData
{
    struct TLock
    {
        int first, count;
    };
    int IsCreated() override { return 1; }
    void Setup(int v, int i, const TVertexFormat* format, TShader* s) override
    {
        vertices.assign(size_t(v), TTerrainVertex{});
        indices.assign(size_t(i), 0);
        maxVertices = v;
        maxIndices = i;
        layout = *format;
        shader = s;
    }
    void Release() override {}
    void* AppendIndices(int) override { return nullptr; }
    void* AppendVertices(int) override { return nullptr; }
    void UnlockAll() override
    {
        UnlockVertices();
        UnlockIndices();
    }
    void Reset() override {}
    void* LockVertices(int first, int count) override
    {
        vertexLocks.push_back({first, count});
        staging.assign(size_t(count), TTerrainVertex{});
        return staging.data();
    }
    void UnlockVertices() override
    {
        if (vertexLocks.empty() || staging.empty())
            return;
        std::copy(staging.begin(), staging.end(), vertices.begin() + vertexLocks.back().first);
        staging.clear();
    }
    void* LockIndices(int first, int count) override
    {
        ++indexLocks;
        return indices.data() + first;
    }
    void UnlockIndices() override {}
    void Draw(int v, int i, int) override { draws.push_back({v, i}); }

    std::vector<TTerrainVertex> vertices, staging;
    std::vector<uint16_t> indices;
    std::vector<TLock> vertexLocks;
    std::vector<TLock> draws;
    int indexLocks = 0;
};

// A height in metres for each level-0 sample of a terrain being created.
inline float FlatHeight(void*, int, int)
{
    return 0.0f;
}

// The terrain's side of a test world: a scratch folder as the data root, the registry open for
// registration, and the terrain's links to its editor and its tool contacts installed as the program
// installs them.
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
        gTerrainEditor.Install(gDynamicTerrainEditorManager);
        gTerrainTools.Install(&gToolContacts);
        manager = gDynamicTerrainManager;
        memset(manager->statistics, 0, sizeof(manager->statistics));
        // The level meshes build their patches into memory (no device draws them).
        savedMeshSource = gTerrainLevelMeshes.source;
        gTerrainLevelMeshes.Clear();
        gTerrainLevelMeshes.source = {[]() -> TDynamicMeshData* { return new TMemoryMesh(); },
                                      [](TDynamicMeshData* m) { delete static_cast<TMemoryMesh*>(m); }};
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
        gTerrainLevelMeshes.Clear();
        gTerrainLevelMeshes.source = savedMeshSource;
        Editor().GetUndoQueue().Clear();
        Editor().SetStatus("", 0.0f);
        gEditorRoads.Clear();
        gVegetationManager->OnClusterClear();
        gToolContacts.ResetTools();
        gTerrainEditor.Install(nullptr);
        gTerrainTools.Install(nullptr);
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

    static TDynamicTerrainEditorManager& Editor() { return *gDynamicTerrainEditorManager; }
    // The terrain's clock set to the seconds, or moved on by them (the terrain idles its pages and
    // regroups its patches on it).
    static void SetClock(float seconds) { gTerrainClock.store(seconds); }
    static void AdvanceClock(float seconds) { __AdvanceTerrainClock(seconds); }
    // Whether the level meshes hold refresh work that has not been done.
    static bool MeshRefreshPending() { return gTerrainLevelMeshes.pending != 0; }
    // Whether the level meshes are to be built anew at the next draw.
    static bool MeshesInvalid() { return gTerrainLevelMeshes.levels[0].patches[0].x == -1; }

    TScratchFolder* folder = nullptr;
    int savedLock = 0;
    int32_t savedFsLocked = 0;
    TName savedRoot;
    TDynamicTerrainManager* manager = nullptr;
    TTerrainMeshSource savedMeshSource{};
};

class TerrainTest : public ::testing::Test, protected TTerrainWorld
{
protected:
    void SetUp() override { Open(); }
    void TearDown() override { Close(); }
};
