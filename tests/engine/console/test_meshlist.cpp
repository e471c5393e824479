// The mesh list page: listed meshes, the selection moved by keys, hidden meshes skipped.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/console/debug.h"
#include "engine/console/recording_canvas.h"
#include "engine/console/test_key.h"
#include "engine/render/mesh.h"
#include "engine/system/node.h"

namespace
{
// Stub geometry: the locks return null and the draws return 0, so a test takes nothing from this
// data but the name that SetUp gives it.
class TListMeshData : public TMeshData
{
public:
    int SetVertexLayout(const TVertexFormat*) override { return 0; }
    TMeshDataInstancing* CreateInstancing(int, const TMeshSettings*) override { return nullptr; }
    void* LockIndices() override { return nullptr; }
    void UnlockIndices() override {}
    void* LockVertices() override { return nullptr; }
    void UnlockVertices() override {}
    int Draw(const TMatrix&, TRenderObject*) override { return 0; }
    int DrawWithShader(const TMatrix&, TShader*, TRenderObject*) override { return 0; }
};

// Serves the meshes that a test puts in its vectors. GetMesh does no range check, so an index must
// lie in 0 to GetMeshCount() - 1. The lookups by name find nothing, and the one shared data object
// stands behind every mesh.
class TListMeshes : public TMeshManager
{
public:
    int GetMeshDataCount() override { return 1; }
    TMeshData* GetMeshData(int) override { return &data; }
    TMeshData* CreateMeshData(TName) override { return nullptr; }
    TMeshData* FindMeshData(TName) override { return nullptr; }
    int GetMeshCount() override { return int(meshes.size()); }
    TMesh* GetMesh(int index) override { return meshes[index].get(); }
    TMesh* CreateMesh(TMeshData*) override { return nullptr; }
    TMesh* FindMeshByNode(TName) override { return nullptr; }
    TMesh* FindMesh(TName) override { return nullptr; }
    void AllocateInstanceStores() override {}
    void FlushInstancing() override {}
    TListMeshData data;
    std::vector<std::unique_ptr<TMesh>> meshes;
    std::vector<std::unique_ptr<TNode>> nodes;
};

// Each value is an index into both keys and d->meshKeys, so the order here must match the order in
// which the debug manager reads its key slots.
enum
{
    kSpace,
    kPgDn,
    kPgUp,
    kDown,
    kUp
};

// The debug manager, mesh manager and overlay link are globals that outlive a test, so SetUp
// points them at members of the fixture and TearDown must undo that before those members are
// destroyed.
class MeshListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        d = gDebugManager;
        savedMeshes = gMeshManager;
        gMeshManager = &meshes;
        savedLink = gOverlayLink;
        gOverlayLink.getDeviceSize = [](int* w, int* h) { *w = 800, *h = 600; };
        gOverlayLink.hasMainViewport = [] { return 1; };
        meshes.data.name = TName("box");
        // The manager keeps its selection from one test to the next, so each test starts again at
        // mesh 0, moving forward.
        d->meshFirst = d->meshSelected = 0;
        d->meshDirection = 1;
        d->meshKeysFound = 1;
        for (int i = 0; i < 5; ++i)
            d->meshKeys[i] = &keys[i];
        gCommandManager->FindVariable(TName("info.mesh"))->value = TVariableValue::Int(1);
    }
    void TearDown() override
    {
        gCommandManager->FindVariable(TName("info.mesh"))->value = TVariableValue::Int(0);
        // Taken by reference so that the manager's own slots are cleared; they would otherwise
        // point at keys of a destroyed fixture.
        for (TInput*& key : d->meshKeys)
            key = nullptr;
        d->meshKeysFound = 0;
        gMeshManager = savedMeshes;
        gOverlayLink = savedLink;
    }
    // Numbering starts at 0 on each call, so a second call in one test would repeat names. The raw
    // node pointers stay valid while the vectors grow, because the nodes live on the heap.
    void MakeMeshes(int n)
    {
        for (int i = 0; i < n; ++i)
        {
            meshes.nodes.push_back(std::make_unique<TNode>());
            meshes.nodes.back()->name = TName(("mesh" + std::to_string(i)).c_str());
            meshes.meshes.push_back(std::make_unique<TMesh>());
            meshes.meshes.back()->pNode = meshes.nodes.back().get();
            meshes.meshes.back()->pMeshData = &meshes.data;
        }
    }
    // One frame with a key pressed (-1: none).
    void Frame(int key = -1)
    {
        // Cleared first, so the canvas holds the calls of this frame alone.
        canvas.calls.clear();
        // Sets every key anew, which releases the one from the previous frame; -1 equals no index
        // and leaves all five up.
        for (int k = 0; k < 5; ++k)
            keys[k].pressed = k == key;
        d->RenderManager();
    }
    std::vector<std::string> Rows() const
    {
        std::vector<std::string> rows;
        for (const TCanvasCall& call : canvas.OfKind("text"))
            rows.push_back(call.text);
        return rows;
    }
    bool Hidden(int i) const { return !meshes.nodes[i]->IsVisible(); }

    TDebugManager* d = nullptr;
    TMeshManager* savedMeshes = nullptr;
    TOverlayLink savedLink{};
    TListMeshes meshes;
    TConsoleTestKey keys[5];
    TRecordingCanvas canvas;
};

TEST_F(MeshListTest, HiddenMeshesAreSkippedInTheLastDirection)
{
    MakeMeshes(30);
    for (int i = 0; i < 10; ++i)
        Frame(kDown);
    EXPECT_EQ(d->meshSelected, 10);
    Frame(kSpace);
    EXPECT_TRUE(Hidden(10));
    // The selection leaves the hidden mesh in a frame without a key: 10 goes on to 11, the way the
    // last move went.
    Frame();
    EXPECT_EQ(d->meshSelected, 11);
    EXPECT_EQ(Rows().size(), 29u);

    Frame(kPgDn);
    EXPECT_EQ(d->meshSelected, 29);
    Frame(kSpace);
    EXPECT_TRUE(Hidden(29));
    Frame();
    // No mesh follows 29 in the downward direction, so the selection stays on the hidden one and a
    // second space can show it again.
    EXPECT_EQ(d->meshSelected, 29);
    Frame(kSpace);
    EXPECT_FALSE(Hidden(29));
}

TEST_F(MeshListTest, ViewFollowsTheSelectionOneRowAtATime)
{
    MakeMeshes(50);
    for (int i = 0; i < 40; ++i)
    {
        Frame(kDown);
        EXPECT_EQ(d->meshSelected, i + 1);
    }
    Frame();
    const std::vector<TCanvasCall> texts = canvas.OfKind("text");
    // An assert rather than an expect, since front() and back() below need a list that isn't
    // empty. The 40 rows are meshes 1 to 40: the view has moved down by one to keep mesh 40 in
    // sight.
    ASSERT_EQ(texts.size(), 40u);
    EXPECT_EQ(texts.front().text, "1 mesh1 (box)");
    EXPECT_EQ(texts.front().y, 50.0f);
    EXPECT_EQ(texts.back().text, "40 mesh40 (box)");
    EXPECT_EQ(texts.back().y, 50.0f + 20.0f * 39);
    EXPECT_EQ(texts.back().color[2], 1.0f);   // the selected row in blue
    EXPECT_EQ(texts.back().color[0], 0.0f);

    Frame(kPgUp);
    EXPECT_EQ(d->meshSelected, 0);
    EXPECT_EQ(d->meshFirst, 0);
    Frame(kUp);
    EXPECT_EQ(d->meshSelected, 0);
}

// With hidden meshes ahead of the listed ones the selected mesh is drawn (in blue) at every step down the
// list and back up.
TEST_F(MeshListTest, TheSelectionIsDrawnWithHiddenMeshesFirst)
{
    MakeMeshes(60);
    for (int i = 0; i < 10; ++i)
        meshes.nodes[size_t(i)]->SetVisible(0, 0);
    auto selectionDrawn = [&] {
        // The space after the number keeps a selection of 1 from matching the row of mesh 10.
        const std::string prefix = std::to_string(d->meshSelected) + " ";
        for (const TCanvasCall& call : canvas.OfKind("text"))
            if (call.text.rfind(prefix, 0) == 0)
                return call.color[2] == 1.0f && call.color[0] == 0.0f;
        return false;
    };
    Frame();
    EXPECT_EQ(d->meshSelected, 10) << "the selection moves on to the first listed mesh";
    // 49 steps lead from mesh 10, the first visible one, to mesh 59, the last.
    for (int step = 0; step < 49; ++step)
    {
        Frame(kDown);
        // A frame without a key redraws the list after the step, so the check reads rows drawn
        // with the new selection.
        Frame();
        EXPECT_TRUE(selectionDrawn()) << "down to mesh " << d->meshSelected;
    }
    EXPECT_EQ(d->meshSelected, 59);
    for (int step = 0; step < 49; ++step)
    {
        Frame(kUp);
        Frame();
        EXPECT_TRUE(selectionDrawn()) << "up to mesh " << d->meshSelected;
    }
    EXPECT_EQ(d->meshSelected, 10);
}
}  // namespace
