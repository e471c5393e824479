// The grass paint on the device, read back texel by texel: queued areas drawn as their footprints
// (white where grass grows back, blue where it goes), the limit of pending areas, the tinted fill, a
// cutter's measured grass, and the paint kept in saved games and across a device reset.
#include <filesystem>
#include <memory>
#include <thread>

#include "directx/render/renderer_fixture.h"
#include "directx/render/dxcanvas.h"
#include "engine/render/canvas.h"
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/dynamicterrain/grass/grass.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/dynamicterrain/terrainmethods.h"
#include "farm/dynamicterrain/toolcontacts/toolcontact.h"

namespace
{
// A mower: a forage action that measures the grass it cuts, cutting while its node is visible.
struct TMower
{
    TMower()
    {
        node.flags |= kNodeVisible | kNodeVisibleInherited;
        node.flags &= ~kNodeDeferredUpdate;
        action.pNode = &node;
        action.grassMeasuring = 1;
    }
    // The mower at (x, z); its first update puts it on the cutting list.
    void Place(float x, float z)
    {
        TMatrix m = TMatrix::cIdentity;
        m.SetRow(3, TVector(x, 0.0f, z, 1.0f));
        node.local = node.world = m;
        action.OnNodeUpdate(TName());
    }
    void SetCutting(bool on)
    {
        node.flags = on ? node.flags | kNodeVisible : node.flags & ~uint32_t(kNodeVisible);
    }

    TNode node;
    TGameForageAction action;
};

class GrassPaint : public RendererTest
{
protected:
    std::unique_ptr<renderertest::TShadowsOff> shadowsOff;
    void SetUp() override
    {
        RendererTest::SetUp();
        shadowsOff = std::make_unique<renderertest::TShadowsOff>();
        MakeEngineShader("ShaderMeshPaintGrass");
        MakeEngineShader("Shader_canvas2d");
        gDxCanvasManager->SetupBatches();
        gDxCanvasManager->OnClusterLoad();
        std::filesystem::copy_file(ONDA_SLOPE_TERRAIN, "slope.terrain",
                                   std::filesystem::copy_options::overwrite_existing);
        gTerrainTools.Install(&gToolContacts);  // the terrain manager's frame asks for the driven vehicle
        terrain = gDynamicTerrainManager->terrains.Add();
        terrainNode.flags &= ~kNodeDeferredUpdate;
        terrainNode.AddObject(terrain);
        terrain->name.Set("slope.terrain");
        TBoundingBox unit;
        unit.Set(TVector(-1, -1, -1, 1), TVector(1, 1, 1, 1));
        terrain->Initialize(TMatrix::cIdentity, unit, 4);
        gGrassCutters.Install(&__ForageCutters());
        grass = gGrassSystem;
        grass->areaCount = 0;
        grass->fillRequested = 0;
        ASSERT_NE(grass->GetPaint(1), nullptr);
        grass->ClearPaint();
    }
    void TearDown() override
    {
        if (mower && mower->action.grassQuery)
            gDeviceManager->ReleaseRenderQuery(mower->action.grassQuery);
        mower.reset();
        gGrassCutters.Install(nullptr);
        grass->Reset();
        gDxCanvasManager->OnClusterClear();
        gDxCanvasManager->DiscardAll();
        terrainNode.DeleteObject(terrain);
        gDynamicTerrainManager->terrains.DeleteAndFree();
        gTerrainTools.Install(nullptr);
        shadowsOff.reset();
        RendererTest::TearDown();
    }

    // One frame's paint pass, sent to the device as the main loop's present does, and the device
    // given time to answer the queries before the next frame.
    void Pass()
    {
        grass->RenderPaint();
        gDeviceManager->Present();
        Texels();
    }
    std::vector<uint16_t> Texels()
    {
        int size = 0;
        TRenderTarget* paint = grass->GetPaint(0);
        const void* data = paint->Lock(&size, kRenderTargetLockRead);
        EXPECT_EQ(size, kGrassPaintBytes);
        std::vector<uint16_t> texels(size_t(kGrassPaintSize) * kGrassPaintSize);
        if (data && size == kGrassPaintBytes)
            memcpy(texels.data(), data, size_t(size));
        paint->Unlock();
        return texels;
    }
    // The texel of a world point.
    uint16_t At(const std::vector<uint16_t>& texels, float x, float z)
    {
        float u, v;
        grass->PaintCoordinates(terrain, TVector(x, 0.0f, z, 1.0f), &u, &v);
        const int tx = int(u * float(kGrassPaintSize)), ty = int(v * float(kGrassPaintSize));
        return texels[size_t(ty) * kGrassPaintSize + size_t(tx)];
    }
    // A box of half size h around a world point.
    static TMatrix Place(float x, float z)
    {
        TMatrix m = TMatrix::cIdentity;
        m.SetRow(3, TVector(x, 0.0f, z, 1.0f));
        return m;
    }
    static TBoundingBox Half(float h)
    {
        TBoundingBox box;
        box.Set(TVector(-h, -1, -h, 1), TVector(h, 1, h, 1));
        return box;
    }

    TNode terrainNode;
    TDynamicTerrain* terrain = nullptr;
    TGrassSystem* grass = nullptr;
    std::unique_ptr<TMower> mower;
};

TEST_F(GrassPaint, AreasFromAWorkerDrawTheirFootprintsAndTheHundredAndTwentyNinthIsDropped)
{
    // Grass goes (blue) from a worker thread, grows back (white) from this one.
    std::thread worker([&] { grass->QueueArea(Place(16.0f, 16.0f), Half(2.0f), 0); });
    worker.join();
    grass->QueueArea(Place(40.0f, 40.0f), Half(2.0f), 3);
    for (int k = 2; k < kGrassMaxAreas; ++k)
        grass->QueueArea(Place(50.0f, 10.0f), Half(0.5f), 1);
    grass->QueueArea(Place(10.0f, 50.0f), Half(2.0f), 1);  // the 129th
    EXPECT_EQ(grass->areaCount, kGrassMaxAreas);
    grass->RenderPaint();
    EXPECT_EQ(grass->areaCount, 0);

    const std::vector<uint16_t> texels = Texels();
    EXPECT_EQ(At(texels, 16.0f, 16.0f), kGrassPaintBlue);
    EXPECT_EQ(At(texels, 17.5f, 14.5f), kGrassPaintBlue);
    EXPECT_EQ(At(texels, 18.5f, 16.0f), 0);
    EXPECT_EQ(At(texels, 40.0f, 40.0f), kGrassPaintWhite);
    EXPECT_EQ(At(texels, 40.0f, 43.0f), 0);
    EXPECT_EQ(At(texels, 50.0f, 10.0f), kGrassPaintWhite);
    EXPECT_EQ(At(texels, 10.0f, 50.0f), 0);
}

TEST_F(GrassPaint, AFillDrawsTheImageTintedAndOnlyOnce)
{
    // A fill image whose left half is white and right half black.
    TTexture* fill = gDxTextureManager->CreateTexture(TName("fill"), 4, 4, 1, 1, kTexture2D, kTextureFormatA8R8G8B8, 0);
    ASSERT_TRUE(LoadAndWait(fill));
    {
        int size = 0, pitch = 0;
        auto* p = static_cast<uint32_t*>(fill->Lock(&size, &pitch, kTextureLockWrite, 0));
        ASSERT_NE(p, nullptr);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                p[y * pitch / 4 + x] = x < 2 ? 0xFFFFFFFF : 0xFF000000;
        fill->Unlock(0);
    }
    gCluster->userObjects.FindOrAdd(TName("GrassFill")) = {fill, TTexture::kClusterClass};

    grass->RequestFill();
    grass->RenderPaint();
    EXPECT_EQ(grass->fillRequested, 0);
    std::vector<uint16_t> texels = Texels();
    // Blue of 1 / 25 .. 1 / 30 is the lowest step of the paint's five blue bits.
    const int row = kGrassPaintSize / 2;
    EXPECT_EQ(texels[size_t(row) * kGrassPaintSize + 100], 0x0001);
    EXPECT_EQ(texels[size_t(row) * kGrassPaintSize + kGrassPaintSize - 100], 0x0000);

    // Without a request the next pass leaves the paint as it is.
    grass->QueueArea(Place(16.0f, 16.0f), Half(2.0f), 1);
    grass->RenderPaint();
    texels = Texels();
    EXPECT_EQ(At(texels, 16.0f, 16.0f), kGrassPaintWhite);
    EXPECT_EQ(texels[size_t(row) * kGrassPaintSize + 100], 0x0001);
    gCluster->userObjects.Remove(TName("GrassFill"));
}

TEST_F(GrassPaint, ACutterAddsTheGrassPixelsItsQueryCountedAndClearsThem)
{
    mower = std::make_unique<TMower>();
    mower->Place(32.0f, 32.0f);  // a 2 x 2 m footprint
    Pass();  // the query runs
    ASSERT_NE(mower->action.grassQuery, nullptr);
    EXPECT_EQ(mower->action.mownAmount, 0.0f);
    Pass();  // its result: the footprint's texels, then painted blue
    float u0, v0, u1, v1;
    grass->PaintCoordinates(terrain, TVector(31.0f, 0, 31.0f, 1), &u0, &v0);
    grass->PaintCoordinates(terrain, TVector(33.0f, 0, 33.0f, 1), &u1, &v1);
    const float texels = (u1 - u0) * (v1 - v0) * float(kGrassPaintSize) * float(kGrassPaintSize);
    EXPECT_NEAR(mower->action.mownAmount, texels, texels * 0.05f);
    EXPECT_EQ(At(Texels(), 32.0f, 32.0f), kGrassPaintBlue);

    // Over cut grass the next measure counts nothing; a mower that does not cut is not measured.
    const float cut = mower->action.mownAmount;
    Pass();
    Pass();
    EXPECT_EQ(mower->action.mownAmount, cut);
    mower->SetCutting(false);
    mower->Place(48.0f, 48.0f);
    Pass();
    Pass();
    EXPECT_EQ(mower->action.mownAmount, cut);
    EXPECT_EQ(At(Texels(), 48.0f, 48.0f), 0);
}

TEST_F(GrassPaint, ThePaintRoundTripsThroughTheChunkAndTheDeviceResetCopy)
{
    grass->QueueArea(Place(16.0f, 16.0f), Half(2.0f), 0);
    grass->QueueArea(Place(40.0f, 40.0f), Half(2.0f), 1);
    grass->RenderPaint();
    const std::vector<uint16_t> painted = Texels();

    TMemoryStream chunk;
    ASSERT_EQ(grass->_WritePaint(&chunk), 0);
    EXPECT_EQ(chunk.GetSize(), 1 + 4 + kGrassPaintBytes);
    grass->ClearPaint();
    chunk.Seek(0, 0);
    EXPECT_EQ(grass->_ReadPaint(&chunk, "test"), 0);
    EXPECT_TRUE(Texels() == painted);

    // Across a device reset: the copy comes back, then is gone.
    grass->SnapshotPaint();
    grass->ClearPaint();
    grass->InitializePaint();
    EXPECT_TRUE(Texels() == painted);

    struct
    {
        const char* what;
        std::vector<uint8_t> bytes;
        int failed;
    } broken[] = {
        {"flag 0", {0}, 0},
        {"another size", {1, 4, 0, 0, 0, 1, 2, 3, 4}, 0},
        {"a short paint", {1, 0, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF}, 1},
        {"a count past the end", {1, 0xFF, 0xFF, 0xFF, 0x7F}, 1},
        {"no count", {1, 0}, 1},
    };
    for (const auto& b : broken)
    {
        SCOPED_TRACE(b.what);
        ASSERT_EQ(grass->_WritePaint(&chunk), 0);
        chunk.Seek(0, 0);
        ASSERT_EQ(grass->_ReadPaint(&chunk, "test"), 0);  // painted again
        TMemoryStream stream;
        stream.Write(b.bytes.data(), int(b.bytes.size()));
        stream.Seek(0, 0);
        // A saved game's load starts from the cleared paint, which a flag 0 leaves; every other
        // refusal clears the paint itself.
        if (b.bytes[0] == 0)
            grass->ClearPaint();
        EXPECT_EQ(grass->_ReadPaint(&stream, "test"), b.failed);
        const std::vector<uint16_t> after = Texels();
        EXPECT_EQ(std::count(after.begin(), after.end(), uint16_t(0)), ptrdiff_t(after.size()));
    }
}

// The render target manager frees every target when it ends (at the program's end, or a device
// test's), and may give the record to another target afterwards. The paint made before is not used
// again: it is made anew, cleared, and takes areas; with no paint a saved paint is skipped.
TEST_F(GrassPaint, ThePaintOfAnEndedTargetManagerIsMadeAnew)
{
    grass->QueueArea(Place(16.0f, 16.0f), Half(2.0f), 0);
    grass->RenderPaint();
    TMemoryStream chunk;
    ASSERT_EQ(grass->_WritePaint(&chunk), 0);

    // The renderers give their targets up first, as at the device's end.
    deferred->ReleaseTargets();
    forward->ReleaseTargets();
    gDxRenderTargetManager->EndManager();
    gDxRenderTargetManager->BeginManager();
    TRenderTarget* other = gRenderTargetManager->CreateRenderTarget(TName("Other"), 16, 16, kGrassPaintFormat,
                                                                    nullptr, 0);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(grass->GetPaint(0), nullptr) << "the record another target took is not the paint";
    chunk.Seek(0, 0);
    EXPECT_EQ(grass->_ReadPaint(&chunk, "test"), 0);
    EXPECT_EQ(chunk.GetPosition(), chunk.GetSize()) << "the saved texels were skipped";

    TRenderTarget* paint = grass->GetPaint(1);
    ASSERT_NE(paint, nullptr);
    EXPECT_NE(paint, other);
    std::vector<uint16_t> texels = Texels();
    EXPECT_EQ(std::count(texels.begin(), texels.end(), uint16_t(0)), ptrdiff_t(texels.size())) << "made cleared";
    grass->QueueArea(Place(16.0f, 16.0f), Half(2.0f), 0);
    grass->RenderPaint();
    texels = Texels();
    EXPECT_EQ(At(texels, 16.0f, 16.0f), kGrassPaintBlue);
}

// Blades over the paint: drawn by both renderers where the paint holds grass, hidden where it is blue.
TEST_F(GrassPaint, BladesHideWhereThePaintIsBlue)
{
    TDxShader* shader = MakeEngineShader("Shader_grass");
    TMaterial* material = gDxMaterialManager->CreateMaterial(TName("blade"));
    material->pShader = shader;
    material->AddDependency(shader, 0);
    // A blade lying flat, a metre square: a dense cell covers its ground.
    TMeshData* data = MakePlane(0.5f);
    data->surfaces[0].pMaterial = material;
    data->AddDependency(material, 0);
    TMesh* blade = gMeshManager->CreateMesh(data);
    TRenderQueue* special = gRenderSceneManager->queues.Add();
    special->name = TName("Special1");
    special->flags = kRenderQueueInScene;
    scene->aRenderQueue[scene->queueCount++] = special;
    mesh->SetRenderQueue(nullptr);  // the ground plane goes: the background shows through

    TGrassSettings settings{};
    settings.render.aMesh[0] = blade;
    settings.render.aMatrix[0] = TMatrix::cIdentity;
    grass->BindLevel(&settings);
    TVariable* density = gCommandManager->FindVariable(TName("grass.density"));
    density->value = TVariableValue::Int(0);
    grass->BuildCluster(TVector(10.0f, 0.0f, 10.0f, 1.0f));  // the cell (0, 0): x and z 0 .. 20 m
    ASSERT_GT(grass->blades[grass->FindCluster(0, 0)->first].color.x, 0.0f);
    // No grass on the cell's half of larger x.
    grass->QueueArea(Place(15.0f, 10.0f), Half(5.0f), 0);
    grass->RenderPaint();

    // The camera 40 m above the cell, looking down; the slope rises 0 .. 8 m over x there.
    cameraNode.SetWorldMatrix(renderertest::Axes({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {10, 40, 10}), TName());
    camera->SetFieldOfView(60.0f, -1.0f, 1.0f, 200.0f);
    AddSun(0.0f, 0.8f);
    for (bool forwardPath : {false, true})
    {
        SCOPED_TRACE(forwardPath ? "forward" : "deferred");
        UseForwardPath(forwardPath);
        Frame();
        const std::vector<uint32_t> pixels = BackBuffer();
        auto at = [&](float x, float z) {
            const float h = terrain->GetSample(int(x * 4.0f), int(z * 4.0f), 0).GetHeight();
            const TVector p = camera->WorldToScreen(TVector(x, h, z, 1));
            return pixels[size_t(std::lround(p.y)) * size_t(Width()) + size_t(std::lround(p.x))] & 0xFFFFFF;
        };
        const uint32_t background = at(30.0f, 30.0f);

        EXPECT_NE(at(5.0f, 10.0f), background);
        EXPECT_NE(at(5.0f, 5.0f), background);
        EXPECT_EQ(at(15.0f, 10.0f), background);
        EXPECT_EQ(at(17.0f, 7.0f), background);
    }
    density->value = TVariableValue::Int(1);
    grass->Reset();
    grass->queue = nullptr;
}
}  // namespace

// The paint is drawn in the middle of a frame, between the scene and the overlays: the frame's
// target is bound again after it with its scene open, and what is drawn next reaches it.
TEST_F(GrassPaint, TheFramesTargetIsBoundAgainWithItsSceneOpen)
{
    const float a[4] = {0, 0, 0, 0}, b[4] = {8, 0, 1, 0}, c[4] = {8, 8, 1, 1}, d[4] = {0, 8, 0, 1};
    rm->ResetBinding();
    rm->_SetBackBuffer(1);
    const TRenderBinding frame = rm->SaveBinding();
    const int swapIndex = rm->swapIndex;
    TRenderTarget* previous = rm->previousTarget;
    ASSERT_NE(frame.target, nullptr);

    grass->QueueArea(Place(5.0f, 5.0f), Half(1.0f), 0);
    grass->RenderPaint();
    EXPECT_EQ(rm->currentTarget, frame.target);
    EXPECT_EQ(rm->sceneOpen, 1);
    EXPECT_EQ(rm->lastBindFlags, frame.bindFlags);
    EXPECT_EQ(rm->swapIndex, swapIndex);
    EXPECT_EQ(rm->previousTarget, previous);

    gCanvasManager->DrawQuad(a, b, c, d, gCanvasManager->GetShader(kCanvasShader2D), TVector(1, 1, 1, 1));
    gCanvasManager->Flush();
    EXPECT_EQ(log.Count("outside BeginScene"), 0);
    rm->EndRenderFrame();
    gDeviceManager->Present();

    // Outside a frame nothing was bound, and nothing is left bound.
    grass->RenderPaint();
    EXPECT_EQ(rm->currentTarget, nullptr);
    EXPECT_EQ(rm->sceneOpen, 0);
}
