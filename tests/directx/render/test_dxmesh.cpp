/*
 * Tests mesh data from its stored form to the draw calls it causes: vertex layouts, plain and
 * compressed reads, instancing batches, the draw tally, dynamic meshes, level of detail, texture
 * animation and element types. A typical test builds a record with the fixture's helpers, loads
 * it, draws it with a numbered shader and compares what gMeshDrawLog and the device counters saw.
 * An event such as "begin 1 x48" gives the shader and the number of instances, with x0 for a draw
 * without instancing. Loading has to finish before a draw, because the buffers exist only from
 * then on. Device counters keep running, so checks subtract a value taken before the step, and the
 * event list is cleared between steps.
 */
#include <algorithm>
#include <cmath>

#include "directx/render/mesh_fixture.h"
#include "engine/system/log_capture.h"

namespace
{

// Joins the list to itself the given number of times, in order; 0 times gives an empty list.
// {"begin 7 x0", "end"} taken twice makes the four events of two plain draws.
std::vector<std::string> Repeat(std::vector<std::string> events, int times)
{
    std::vector<std::string> all;
    for (int i = 0; i < times; ++i)
        all.insert(all.end(), events.begin(), events.end());
    return all;
}

// Geometry holding 64 copies of a quad.
struct TQuadCopies
{
    // An instanced draw of n objects uses n of the copies, so a batch of 64 needs all of them.
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    TQuadCopies()
    {
        for (int copy = 0; copy < 64; ++copy)
        {
            for (float f : QuadVertices())
                vertices.push_back(f);
            // Each copy has four vertices of its own, so its indices move up by 4 per copy: copy
            // 63 adds 252 and its index 3 becomes 255.
            for (uint16_t i : QuadIndices())
                indices.push_back(uint16_t(i + copy * 4));
        }
    }
};

TEST_F(MeshTest, VertexLayoutStrideKeyAndDeclaration)
{
    TVertexFormat f = Layout({{TName("__Pos"), kUsagePosition, kTypeFloat4, 0},
           {TName("__TexCoord"), kUsageTexCoord, kTypeFloat2, 0},
           {TName("__Color"), kUsageColor, kTypeColor, 0}});
    // The stride is the sum of the element sizes: 16 for four floats, 8 for two and 4 for the
    // packed colour.
    EXPECT_EQ(f.stride, 28);
    EXPECT_STREQ(f.key.GetString(), "_transform_normal...|__Pos:010400|__TexCoord:060200|__Color:0b0500|");
    TVertexFormat g = f;
    // The copy starts with the same key. The variant names are part of the key, so it has to be
    // rebuilt after one of them changes, or two different layouts would share a key.
    g.variants[1] = TName("_transform_instance");
    g._UpdateKey();
    EXPECT_NE(f.key, g.key);

    // Fifteen elements fill the declaration; the sixteenth entry is the end entry.
    std::vector<TVertexElementEntry> fifteen;
    // Each element is one float of 4 bytes, so the last of the fifteen starts at 14 * 4 = 56.
    for (int i = 0; i < 15; ++i)
        fifteen.push_back({TName("__TexCoord"), kUsageTexCoord, kTypeFloat1, i});
    TVertexFormat big;
    big.Set(15, fifteen.data());
    TDxMeshData* d = static_cast<TDxMeshData*>(gMeshManager->CreateMeshData(TName("layouts")));
    ASSERT_EQ(d->SetVertexLayout(&big), 0);
    EXPECT_EQ(d->declarationEntries[14].offset, 56);
    EXPECT_EQ(d->declarationEntries[15].stream, 0xFF);

    // Sixteen elements would write the end entry over the stored compressed size: refused.
    fifteen.push_back({TName("__Color"), kUsageColor, kTypeColor, 0});
    TVertexFormat sixteen;
    sixteen.Set(16, fifteen.data());
    // A marker value: if the refused layout wrote its end entry past the declaration, this number
    // would change.
    d->storedVertexSize = 1234;
    TLogCapture log;
    EXPECT_EQ(d->SetVertexLayout(&sixteen), 1);
    EXPECT_TRUE(log.Contains("vertex layout of 16 elements (at most 15)"));
    // The refusal comes before anything is stored, so the layout of fifteen elements set earlier
    // stays in force.
    EXPECT_EQ(d->layout.elementCount, 15);
    EXPECT_EQ(d->storedVertexSize, 1234u);
}

TEST_F(MeshTest, LoadsPlainAndCompressedInTwoReadsInEitherOrder)
{
    // The four rounds cover both storage forms with both delivery orders. compress * 2 + reversed
    // gives each round its own mesh name, loaded0 to loaded3.
    for (int compress = 0; compress < 2; ++compress)
        for (int reversed = 0; reversed < 2; ++reversed)
        {
            SCOPED_TRACE(testing::Message() << "compressed " << compress << " reversed " << reversed);
            const std::string name = "loaded" + std::to_string(compress * 2 + reversed);
            TDxMeshData* d = MakeStoredMesh(name.c_str(), QuadVertices(), QuadIndices(), compress != 0);
            // Starting values of the two counters that grow with the vertex and index buffers.
            // Only the differences are checked, so memory already in use does not matter.
            const int32_t vertexBytes = gDxDeviceManager->videoMemory[8];
            const int32_t indexBytes = gDxDeviceManager->videoMemory[9];
            d->Load();
            TResourceThreadLoad& thread = gResourceManager->thread;
            // Waits up to 1000 * 10 ms, about ten seconds, for both reads. The test passes the
            // results on itself instead of leaving that to the resource manager, so that it can
            // choose their order.
            for (int i = 0; i < 1000 && thread.GetDoneCount() < 2; ++i)
                usleep(10000);
            ASSERT_EQ(thread.GetDoneCount(), 2);
            std::vector<TResourceThreadLoadData> done;
            {
                // The loading thread shares this list, so it is copied and emptied under the queue
                // lock. The block ends before OnResourceData is called, so the lock is not held
                // during the calls.
                TCriticalSectionLock lock(&thread.queueLock);
                done.assign(thread.done.items, thread.done.items + thread.done.count);
                thread.done.count = 0;
            }
            // The reads may finish in either order. Sorting by user value, upwards or downwards,
            // fixes the order in which the mesh gets them.
            std::sort(done.begin(), done.end(), [&](const auto& a, const auto& b) {
                return reversed ? a.userValue > b.userValue : a.userValue < b.userValue;
            });
            // The first result alone must leave the mesh unloaded, whichever part it is; the
            // second one completes it.
            d->OnResourceData(done[0].userValue, done[0].result);
            EXPECT_FALSE(d->IsLoaded());
            EXPECT_EQ(d->completedReads, 1);
            d->OnResourceData(done[1].userValue, done[1].result);
            EXPECT_TRUE(d->IsLoaded());
            ASSERT_NE(d->vertexBuffer, nullptr);
            // Four vertices of 12 bytes make 48, and six indices of 2 bytes make 12. Unload has to
            // give back exactly these amounts.
            EXPECT_EQ(gDxDeviceManager->videoMemory[8] - vertexBytes, 48);
            EXPECT_EQ(gDxDeviceManager->videoMemory[9] - indexBytes, 12);
            d->Unload();
            EXPECT_EQ(gDxDeviceManager->videoMemory[8], vertexBytes);
            EXPECT_EQ(gDxDeviceManager->videoMemory[9], indexBytes);
        }
}

// Every count, size and range of stored mesh data is checked before use: a record that fails loads
// empty (nothing created, nothing drawn) with an error naming the fault.
TEST_F(MeshTest, BrokenStoredRecordsLoadEmptyWithAnError)
{
    // One way to spoil a good quad: a change to the record or its indices, and a piece of the
    // error text that the load must log for it.
    struct TCase
    {
        const char* error;
        void (*breakRecord)(TDxMeshData* d, std::vector<uint16_t>* indices);
    };
    // The quad has 4 vertices of 12 bytes and 6 indices. So 5 vertices would need 60 bytes where
    // 48 are stored, 3 triangles would need 9 indices, and base vertex 2 would carry index 3 to
    // vertex 5.
    const TCase cases[] = {
        {"do not fit its data", [](TDxMeshData* d, std::vector<uint16_t>*) { d->vertexCount = 5; }},
        {"surface 0", [](TDxMeshData* d, std::vector<uint16_t>*) { d->surfaces[0].primitiveCount = 3; }},
        {"surface 0", [](TDxMeshData* d, std::vector<uint16_t>*) { d->surfaces[0].baseVertex = 2; }},
        {"surface 0", [](TDxMeshData* d, std::vector<uint16_t>*) { d->surfaces[0].minIndex = -1; }},
        {"index 2 is 7", [](TDxMeshData*, std::vector<uint16_t>* i) { (*i)[2] = 7; }},
        {"reaches vertex 4",
         [](TDxMeshData* d, std::vector<uint16_t>*) {
             // The range of three vertices from vertex 1 fits the four stored ones, but the quad's
             // index 3 plus base 1 gives vertex 4, one past the end. This is caught only by
             // looking at the indices themselves.
             d->surfaces[0].baseVertex = 1;
             d->surfaces[0].vertexCount = 3;
         }},
        {"vertex element 0", [](TDxMeshData* d, std::vector<uint16_t>*) { d->layout.elements[0].type = 0; }},
        {"vertex element 0", [](TDxMeshData* d, std::vector<uint16_t>*) { d->layout.elements[0].usage = 99; }},
        {"vertex stride 8", [](TDxMeshData* d, std::vector<uint16_t>*) { d->layout.stride = 8; }},
        {"vertex layout of 0 elements", [](TDxMeshData* d, std::vector<uint16_t>*) { d->layout.elementCount = 0; }},
        {"vertex layout of 16 elements", [](TDxMeshData* d, std::vector<uint16_t>*) { d->layout.elementCount = 16; }},
        {"17 surfaces", [](TDxMeshData* d, std::vector<uint16_t>*) { d->surfaceCount = 17; }},
        {"-4 vertices", [](TDxMeshData* d, std::vector<uint16_t>*) { d->vertexCount = -4; }},
        {"do not fit its data", [](TDxMeshData* d, std::vector<uint16_t>*) { d->storedIndexSize += 1000; }},
        // A few compressed bytes claiming 12 MB of vertices.
        {"cannot hold 12000000 and 12 bytes",
         [](TDxMeshData* d, std::vector<uint16_t>*) {
             // The 1 makes the loop below store the data compressed. A million vertices of 12
             // bytes then claim 12000000 bytes, next to the 12 bytes of the six indices.
             d->storedIndexSize = 1;
             d->vertexCount = 1000000;
         }},
    };
    int n = 0;
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << n << ": " << c.error);
        std::vector<uint16_t> indices = QuadIndices();
        const std::string name = "broken" + std::to_string(n++);
        TDxMeshData* d = MakeMesh(name.c_str(), QuadVertices(), indices, PositionLayout());
        c.breakRecord(d, &indices);
        // The spoiled counts and stride are set aside while the data is stored with the true ones,
        // 4, 6 and 12. The stored bytes are then well formed and only the record disagrees with
        // them.
        const int32_t counts[2] = {d->vertexCount, d->indexCount};
        const int32_t stride = d->layout.stride;
        d->vertexCount = 4;
        d->indexCount = 6;
        d->layout.stride = 12;
        std::vector<uint8_t> v(48), i(12);
        std::vector<float> vertices = QuadVertices();
        memcpy(v.data(), vertices.data(), 48);
        memcpy(i.data(), indices.data(), 12);
        // Read before StoreParts, because a nonzero value here is the case's request for
        // compressed storage and is added to the size afterwards.
        const uint32_t storedIndex = d->storedIndexSize;
        StoreParts(d, v, i, storedIndex != 0);
        d->vertexCount = counts[0];
        d->indexCount = counts[1];
        d->layout.stride = stride;
        // Added on top of the size left by StoreParts, so the record claims more index bytes than
        // were stored, for example 1000 more.
        if (storedIndex)
            d->storedIndexSize += storedIndex;
        TLogCapture log;
        const uint64_t draws = Draws();
        // A rejected record still finishes loading, so the wait succeeds. The fault shows in the
        // missing vertex buffer, the log line and the draw that returns 0.
        ASSERT_TRUE(LoadAndWait(d));
        EXPECT_EQ(d->vertexBuffer, nullptr);
        EXPECT_TRUE(log.Contains(c.error)) << (log.lines.empty() ? "" : log.lines.back());
        EXPECT_EQ(d->DrawWithShader(TMatrix::cIdentity, Shader(1), nullptr), 0);
        EXPECT_EQ(Draws(), draws);
    }
}

TEST_F(MeshTest, DrawWithShaderDrawsEachNonEmptySurface)
{
    TDxMeshData* d = MakeStoredMesh("surfaces", QuadVertices(), QuadIndices(), false);
    // Surface 1 has no vertices and no triangles and lies between two that have one triangle each,
    // so skipping it must not end the loop over the surfaces.
    d->surfaceCount = 3;
    d->surfaces[0] = {0, 0, 4, 0, 1, Material(1)};
    d->surfaces[1] = {0, 0, 0, 3, 0, Material(2)};
    d->surfaces[2] = {0, 0, 4, 3, 1, Material(3)};
    ASSERT_TRUE(LoadAndWait(d));
    TMesh* owner = gMeshManager->CreateMesh(d);
    const uint64_t draws = Draws();
    // Shader 7 replaces the materials' own shaders, so both draws log 7. The material is still
    // handed over for each surface, which is why the last one seen is that of surface 2.
    EXPECT_EQ(d->DrawWithShader(TMatrix::cIdentity, Shader(7), owner), 1);
    EXPECT_EQ(gMeshDrawLog.events, Repeat({"begin 7 x0", "end"}, 2));
    EXPECT_EQ(gMeshDrawLog.lastObject, owner);
    EXPECT_EQ(gMeshDrawLog.lastMaterial, Material(3));
    EXPECT_EQ(Draws() - draws, 2u);

    // The materials' own shaders: every surface, empty ones included.
    gMeshDrawLog.events.clear();
    EXPECT_EQ(d->Draw(TMatrix::cIdentity, owner), 1);
    EXPECT_EQ(gMeshDrawLog.events,
              (std::vector<std::string>{"begin 1 x0", "end", "begin 2 x0", "end", "begin 3 x0", "end"}));

    // A shader that is not ready draws nothing.
    gMeshDrawLog.events.clear();
    SetShadersReady(false);
    EXPECT_EQ(d->DrawWithShader(TMatrix::cIdentity, Shader(7), owner), 0);
    EXPECT_TRUE(gMeshDrawLog.events.empty());
}

TEST_F(MeshTest, InstancingFlushesAtCapacityInChunksOf48)
{
    const TQuadCopies copies;
    TDxMeshData* d = MakeStoredMesh("instanced", copies.vertices, copies.indices, true);
    ASSERT_TRUE(LoadAndWait(d));
    TMeshDataInstancing* instancing = d->CreateInstancing(64, nullptr);
    ASSERT_EQ(d->GetInstancing(), instancing);

    const uint64_t draws = Draws();
    const uint64_t primitives = GfxDevice()->stats().primitives;
    for (int i = 0; i < 100; ++i)
    {
        TMatrix m = TMatrix::cIdentity;
        // The number of the draw is stored in the matrix, so that a pending instance can be
        // recognised later.
        m.m[3][0] = float(i);
        d->DrawWithShader(m, Shader(1), nullptr);
    }
    // At the capacity of 64 the batch is drawn in chunks of at most 48, so 48 and 16. Each
    // instance is a quad of two triangles, which makes 64 * 2 = 128 primitives.
    EXPECT_EQ(gMeshDrawLog.events, (std::vector<std::string>{"begin 1 x48", "end", "begin 1 x16", "end"}));
    EXPECT_EQ(Draws() - draws, 2u);
    EXPECT_EQ(GfxDevice()->stats().primitives - primitives, 128u);
    // 100 - 64 = 36 instances wait for the next flush. They fill the batch from its start, so
    // entry 35 is the last draw, number 99.
    EXPECT_EQ(instancing->GetCount(), 36);
    EXPECT_EQ(instancing->matrices[35].m[3][0], 99.0f);

    // Another shader draws the pending batch first; the queue's flush draws the rest.
    gMeshDrawLog.events.clear();
    d->DrawWithShader(TMatrix::cIdentity, Shader(2), nullptr);
    EXPECT_EQ(gMeshDrawLog.events, (std::vector<std::string>{"begin 1 x36", "end"}));
    // Only the instance with the new shader is pending now; a batch holds instances of a single
    // shader.
    EXPECT_EQ(instancing->GetCount(), 1);
    gMeshDrawLog.events.clear();
    gMeshManager->FlushInstancing();
    EXPECT_EQ(gMeshDrawLog.events, (std::vector<std::string>{"begin 2 x1", "end"}));
    EXPECT_EQ(instancing->GetCount(), 0);

    // A batch whose shader is not ready stays pending.
    d->DrawWithShader(TMatrix::cIdentity, Shader(1), nullptr);
    SetShadersReady(false);
    gMeshManager->FlushInstancing();
    EXPECT_EQ(instancing->GetCount(), 1);
}

TEST_F(MeshTest, DrawTallyCountsEachMeshsObjectsAndTheDrawsTheyTook)
{
    // The instanced mesh needs a copy of the quad per instance; the plain one draws one object at
    // a time.
    const TQuadCopies copies;
    TDxMeshData* instanced = MakeStoredMesh("tallied instanced", copies.vertices, copies.indices, true);
    TDxMeshData* plain = MakeStoredMesh("tallied plain", QuadVertices(), QuadIndices(), false);
    plain->surfaceCount = 2;
    plain->surfaces[0] = {0, 0, 4, 0, 1, Material(1)};
    plain->surfaces[1] = {0, 0, 0, 3, 0, Material(2)};  // empty: not drawn
    ASSERT_TRUE(LoadAndWait(instanced) && LoadAndWait(plain));
    instanced->CreateInstancing(64, nullptr);
    TMeshDrawTally& tally = gDxMeshManager->tally;

    // Not counting: nothing is listed.
    tally.Clear();
    plain->DrawWithShader(TMatrix::cIdentity, Shader(1), nullptr);
    EXPECT_EQ(tally.Of(plain)->objects, 0u);

    // 100 instances: batches of 48 and 16 at the capacity, the last 36 at the flush.
    tally.Clear();
    tally.counting = true;
    for (int i = 0; i < 100; ++i)
        instanced->DrawWithShader(TMatrix::cIdentity, Shader(1), nullptr);
    // The flush comes while counting is still on, so that the batch of 36 is tallied as the third
    // draw, after those of 48 and 16.
    gMeshManager->FlushInstancing();
    plain->DrawWithShader(TMatrix::cIdentity, Shader(1), nullptr);
    plain->DrawWithShader(TMatrix::cIdentity, Shader(1), nullptr);
    tally.counting = false;
    EXPECT_EQ(tally.Of(instanced)->objects, 100u);
    EXPECT_EQ(tally.Of(instanced)->draws, 3u);
    // Two calls give two objects, and each takes one draw because the empty surface adds none.
    EXPECT_EQ(tally.Of(plain)->objects, 2u);
    EXPECT_EQ(tally.Of(plain)->draws, 2u);
    EXPECT_EQ(tally.unlisted, 0u);
    tally.Clear();
}

TEST_F(MeshTest, LoadingARepositoryAgainForgetsTheSettingsOfTheEarlierBatch)
{
    // Mesh data with an instancing object whose batches hand their own settings to the shaders,
    // stored as cluster data.
    TDxMeshData* d = MakeMesh("batched", QuadVertices(), QuadIndices(), PositionLayout());
    // The draws below pass a shader of their own, so the surface can do without a material.
    d->surfaces[0].pMaterial = nullptr;
    TMeshSettings tinted;
    InitMeshSettings(&tinted);
    // A colour other than the default white, so that settings left over from the first load would
    // show in the second load's instance.
    tinted.vector[4] = TVector(0.25f, 0.5f, 0.75f, 1.0f);
    d->CreateInstancing(4, &tinted);
    const std::string file = Path("batched-cluster.data");
    TRepositoryWriter writer;
    ASSERT_EQ(writer.Open(file.c_str(), uint32_t(nextRepository++), 0, nullptr, 0), 0);
    // One block holds the vertices followed directly by the indices: 48 + 12 = 60 bytes.
    std::vector<uint8_t> all(QuadVertices().size() * 4 + QuadIndices().size() * 2);
    memcpy(all.data(), QuadVertices().data(), QuadVertices().size() * 4);
    memcpy(all.data() + QuadVertices().size() * 4, QuadIndices().data(), QuadIndices().size() * 2);
    ASSERT_EQ(writer.AddResource(d, all.data(), uint32_t(all.size()), 0), 0);
    TClusterManager* managers[] = {gDxMeshManager};
    ASSERT_EQ(writer.AddCluster(managers, 1), 0);
    ASSERT_EQ(writer.Close(), 0);
    // The originals go once the file is written, so the mesh found later can only come from the
    // repository. The pointer d must not be used after this.
    gDxMeshManager->meshData.DeleteAndFree();
    gDxMeshManager->instancing.DeleteAndFree();

    // Loads the repository, draws the mesh once and returns its instancing object, or null when a
    // step fails. GoogleTest's ASSERT macros work only in functions returning void, so the callers
    // do the asserting.
    auto loadAndDraw = [&]() -> TMeshDataInstancing* {
        gResourceManager->LoadRepository(file.c_str(), 0);
        TMeshData* loaded = gMeshManager->FindMeshData(TName("batched"));
        EXPECT_NE(loaded, nullptr);
        if (!loaded || !LoadAndWait(loaded) || !loaded->GetInstancing())
            return nullptr;
        // One instance stays below the capacity of 4, so it waits in the batch with the colour it
        // was given at this call.
        loaded->DrawWithShader(TMatrix::cIdentity, Shader(1), nullptr);
        return loaded->GetInstancing();
    };
    TMeshDataInstancing* first = loadAndDraw();
    ASSERT_NE(first, nullptr);
    // Drawing the batch makes its settings the current ones, which leaves the manager pointing
    // into a record that the next load frees.
    gMeshManager->FlushInstancing();
    EXPECT_EQ(gMeshManager->currentSettings, &first->settings);

    // The second load frees the first one's records: its draw hands the default white, not the
    // colour of a batch whose record is gone.
    TMeshDataInstancing* second = loadAndDraw();
    // From here on the first object is gone and its pointer must not be followed.
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(gMeshManager->currentSettings, nullptr);
    ASSERT_EQ(second->GetCount(), 1);
    const TVector& colour = second->colors[0];
    EXPECT_EQ((std::vector<float>{colour.x, colour.y, colour.z, colour.w}), (std::vector<float>{1, 1, 1, 1}));
}

TEST_F(MeshTest, DynamicMeshAppendsDiscardsAndDraws)
{
    TDynamicMeshData* d = gDynamicMeshManager->CreateMeshData();
    ASSERT_NE(d, nullptr);
    const TVertexFormat layout = PositionLayout();
    d->Setup(64, 32, &layout, Shader(5));
    ASSERT_TRUE(d->IsCreated());

    // Nothing appended: nothing drawn.
    const uint64_t draws = Draws();
    d->Draw(0, 0, 0);
    EXPECT_EQ(Draws(), draws);

    // An append returns memory to write into and leaves the buffer locked, which lockFlags records
    // until an unlock or a draw.
    float* v = static_cast<float*>(d->AppendVertices(3));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(d->lockFlags, kDynamicVerticesAppended);
    const float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    memcpy(v, triangle, sizeof(triangle));
    // These three vertices are counted but not written; the indices below use only vertices 0 to
    // 2.
    ASSERT_NE(d->AppendVertices(3), nullptr);
    EXPECT_EQ(d->verticesWritten, 6);
    // The position counts bytes: 6 vertices of 12 bytes are 72.
    EXPECT_EQ(d->vertexPosition, 72u);
    uint16_t* i = static_cast<uint16_t*>(d->AppendIndices(3));
    ASSERT_NE(i, nullptr);
    i[0] = 0, i[1] = 1, i[2] = 2;
    EXPECT_EQ(d->lockFlags, kDynamicVerticesAppended | kDynamicIndicesAppended);

    // A range lock replaces the append lock and leaves the counts alone.
    ASSERT_NE(d->LockVertices(1, 2), nullptr);
    EXPECT_EQ(d->lockFlags, kDynamicVertexRange | kDynamicIndicesAppended);
    d->UnlockVertices();
    EXPECT_EQ(d->lockFlags, kDynamicIndicesAppended);

    // Drawing unlocks everything; the reset flag restarts the vertices only.
    d->Draw(0, 0, 1);
    EXPECT_EQ(Draws() - draws, 1u);
    EXPECT_EQ(d->lockFlags, 0u);
    // The shader is the one given to Setup, since Draw takes none.
    EXPECT_EQ(gMeshDrawLog.events, (std::vector<std::string>{"begin 5 x0", "end"}));
    EXPECT_EQ(d->verticesWritten, 0);
    EXPECT_EQ(d->vertexPosition, 0u);
    EXPECT_EQ(d->indicesWritten, 3);

    // A failed lock releases the device objects; the next append makes them again.
    GfxDevice()->faults().failLockOf = d->vertexBuffer ? static_cast<gfx::Resource*>(d->vertexBuffer) : nullptr;
    EXPECT_EQ(d->AppendVertices(3), nullptr);
    EXPECT_FALSE(d->IsCreated());
    EXPECT_NE(d->AppendVertices(3), nullptr);
    EXPECT_TRUE(d->IsCreated());
    d->Reset();
    EXPECT_EQ(d->indicesWritten, 0);
    gDynamicMeshManager->DeleteMeshData(d);
    EXPECT_FALSE(d->IsCreated());
}

// A mesh on a node plus four meshes to serve as its levels. All share the same loaded data, so a
// test tells them apart by pointer or by texture matrix, never by geometry.
class MeshLodTest : public MeshTest
{
protected:
    void SetUp() override
    {
        MeshTest::SetUp();
        gManagerManager->lockState = kManagerInitialized;
        data = MakeStoredMesh("lodmesh", QuadVertices(), QuadIndices(), false);
        ASSERT_TRUE(LoadAndWait(data));
        mesh = gMeshManager->CreateMesh(data);
        node = new TNode();
        // With this flag cleared, a matrix set by Place counts in the very next draw, with no
        // update in between.
        node->flags &= ~kNodeDeferredUpdate;
        node->AddObject(mesh);
        for (int l = 0; l < 4; ++l)
        {
            levels[l] = gMeshManager->CreateMesh(data);
            // Level 1 gets offset 1, level 2 gets 2 and so on, which shows whose texture matrix a
            // draw used.
            levels[l]->textureMatrix.m[3][0] = float(l + 1);
        }
    }
    void TearDown() override
    {
        // The mesh leaves the node before the node is deleted, and both steps come before the base
        // fixture's teardown.
        node->DeleteObject(mesh);
        delete node;
        MeshTest::TearDown();
    }
    // Moves the node along x only, so the number given is its distance from the origin.
    void Place(float distance)
    {
        TMatrix m = TMatrix::cIdentity;
        m.m[3][0] = distance;
        node->SetWorldMatrix(m, TName());
    }
    TDxMeshData* data = nullptr;
    TMesh* mesh = nullptr;
    TMesh* levels[4] = {};
    TNode* node = nullptr;
};

TEST_F(MeshLodTest, LevelThresholds)
{
    struct TCase
    {
        int count;
        float scale, distance;
        int level;  // 0: the mesh itself
    };
    // At scale 1 the levels begin at 100, 200, 400 and 800, and a level starts exactly at its
    // limit: 99.9 keeps the mesh, 100 gives level 1. The scale multiplies the distance, so 50 at
    // scale 2 counts as 100. Past the last level the choice stays there, and with no levels the
    // mesh itself is used.
    const TCase cases[] = {{4, 1, 99.9f, 0}, {4, 1, 100, 1}, {4, 1, 199, 1}, {4, 1, 200, 2}, {4, 1, 399, 2},
                           {4, 1, 400, 3},   {4, 1, 800, 4}, {2, 1, 200, 2}, {2, 1, 5000, 2}, {1, 1, 5000, 1},
                           {3, 1, 900, 3},   {0, 1, 5000, 0}, {4, 2, 50, 1}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.count << " levels, scale " << c.scale << ", distance " << c.distance);
        mesh->lodCount = c.count;
        mesh->lodScale = c.scale;
        // All four slots are filled each time, so lodCount alone limits the choice: with 2 levels,
        // distance 5000 still gives level 2.
        for (int l = 0; l < 4; ++l)
            mesh->aMeshLod[l] = levels[l];
        EXPECT_EQ(TMesh::_SelectLod(mesh, c.distance, mesh), c.level ? levels[c.level - 1] : mesh);
    }
}

TEST_F(MeshLodTest, QueueDrawCullsSmallDistantMeshesAndUsesTheLevelTextureMatrix)
{
    const float diagonal = data->box.size.w;
    mesh->lodCount = 4;
    for (int l = 0; l < 4; ++l)
        mesh->aMeshLod[l] = levels[l];
    mesh->settings.vector[0].x = 42.0f;

    // 150 away: level 1 draws with the asking mesh's settings and the level's texture matrix.
    Place(150);
    mesh->RenderWithShader(Shader(1));
    EXPECT_EQ(gMeshDrawLog.lastObject, levels[0]);
    EXPECT_EQ(gMeshManager->currentSettings, &mesh->settings);
    EXPECT_EQ(gCurrentTextureMatrix.m[3][0], 1.0f);

    // 201 box diagonals away: skipped by the queue draw, still drawn by Render.
    gMeshDrawLog.events.clear();
    Place(201 * diagonal);
    mesh->RenderWithShader(Shader(1));
    EXPECT_TRUE(gMeshDrawLog.events.empty());
    // With this flag on the data, the queue draw skips the distance cull: the same mesh at the
    // same place now logs a begin and an end.
    data->flags = 0x4;
    mesh->RenderWithShader(Shader(1));
    EXPECT_EQ(gMeshDrawLog.events.size(), 2u);
    data->flags = 0;
    gMeshDrawLog.events.clear();
    mesh->lodCount = 0;
    EXPECT_EQ(mesh->Render(), 1);
    EXPECT_EQ(gMeshDrawLog.events.size(), 2u);

    // A distance factor of 0 (set through its variable): full detail, no cull.
    gMeshDrawLog.events.clear();
    mesh->lodCount = 4;
    TVariable* factor = gCommandManager->FindVariable(TName("render.mesh.loddistancefactor"));
    ASSERT_NE(factor, nullptr);
    for (const TVariableValue& value : {TVariableValue::Int(3), TVariableValue::Name("far")})
    {
        // OnChange hands the value to the manager. The integer 3 arrives as 3.0, while a name is
        // no number and gives -1.
        factor->value = value;
        factor->OnChange();
        EXPECT_EQ(gMeshManager->lodDistanceFactor, value.type == kValueInt ? 3.0f : -1.0f);
    }
    factor->value = TVariableValue::Float(0.0f);
    factor->OnChange();
    EXPECT_EQ(gMeshManager->lodDistanceFactor, 0.0f);
    // The node still stands 201 diagonals away, where the earlier queue draw skipped it.
    mesh->RenderWithShader(Shader(1));
    EXPECT_EQ(gMeshDrawLog.lastObject, mesh);

    // A hidden node draws nothing.
    gMeshDrawLog.events.clear();
    node->SetVisible(0, 0);
    mesh->RenderWithShader(Shader(1));
    EXPECT_TRUE(gMeshDrawLog.events.empty());
}

TEST_F(MeshLodTest, TextureAnimationWrapsOrStops)
{
    for (int stop = 0; stop < 2; ++stop)
    {
        SCOPED_TRACE(stop ? "stop at the limit" : "wrap");
        mesh->animationName = TName("scroll");
        mesh->translationSpeed[0] = 1.0f;
        mesh->wrapLimit[0] = 1.0f;
        mesh->stopAtLimit = float(stop);
        mesh->animationActive = 1;
        mesh->textureMatrix = TMatrix::cIdentity;
        // A mesh joins the manager's animated list when its node becomes visible, so the animation
        // fields are set first and the node is then hidden and shown again. This also puts the
        // mesh back in the list for the second round.
        node->SetVisible(0, 0);
        node->SetVisible(1, 0);
        ASSERT_EQ(gMeshManager->animatedFirst, mesh);
        // At speed 1 each step of 0.25 adds 0.25, so three steps reach 0.75. The fourth reaches
        // the limit of 1 and returns to 0. The fifth moves on to 0.25 when wrapping, or stays at 0
        // when the animation has stopped.
        for (int i = 0; i < 3; ++i)
            gMeshManager->UpdateManager(0.25f);
        EXPECT_NEAR(mesh->textureMatrix.m[3][0], 0.75f, 1e-5f);
        gMeshManager->UpdateManager(0.25f);
        EXPECT_NEAR(mesh->textureMatrix.m[3][0], 0.0f, 1e-5f);
        gMeshManager->UpdateManager(0.25f);
        EXPECT_NEAR(mesh->textureMatrix.m[3][0], stop ? 0.0f : 0.25f, 1e-5f);
        EXPECT_EQ(mesh->animationActive, stop ? 0 : 1);
    }
    // Hiding the node must also take the mesh off the animated list.
    node->SetVisible(0, 0);
    EXPECT_EQ(gMeshManager->animatedFirst, nullptr);
}

}  // namespace

namespace
{
// Each element type reaches the vertex program as the device layer maps it: one full-screen triangle
// whose colour is the element's value (moved into 0..1), read back from the back buffer.
TEST_F(MeshTest, ElementTypesReachTheProgramAsTheLayerMapsThem)
{
    // One element type: its raw bytes, the shader expression that brings the value into 0..1, and
    // the pixel this must give.
    struct TCase
    {
        const char* what;
        int32_t type;
        std::vector<uint8_t> bytes;  // the element of each vertex
        const char* colour;          // GLSL of the colour from vec4 a
        uint32_t expected;           // A8R8G8B8
    };
    // Writes each value as two bytes, low byte first, as the vertex buffer holds them. Negative
    // values come out in two's complement: -32767 becomes 01 80.
    auto u16 = [](std::initializer_list<int> values) {
        std::vector<uint8_t> b;
        for (int v : values)
            b.push_back(uint8_t(v & 0xFF)), b.push_back(uint8_t((v >> 8) & 0xFF));
        return b;
    };
    auto u32 = [](uint32_t v) { return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; };
    // UBYTE4 reaches the program as 0 to 255, hence the division: 255, 128, 64, 32 become red FF,
    // green 80, blue 40, alpha 20. The signed types arrive as -1 to 1, so SHORT2N's 1 and -1 are
    // moved to red FF and green 00.
    const TCase cases[] = {
        // D3DCOLOR 0x80FF4020: red FF, green 40, blue 20, alpha 80.
        {"D3DCOLOR", kTypeColor, u32(0x80FF4020u), "a", 0x80FF4020u},
        {"UBYTE4", kTypeUByte4, {255, 128, 64, 32}, "a / 255.0", 0x20FF8040u},
        {"SHORT2N", kTypeShort2N, u16({32767, -32767}), "vec4(a.xy * 0.5 + 0.5, 0.0, 1.0)", 0xFFFF0000u},
        {"USHORT4N", kTypeUShort4N, u16({0, 65535, 0, 65535}), "a", 0xFF00FF00u},
        // DEC3N (x 511, y -511, z 0) with its top bits 11: the loader makes w 1.
        {"DEC3N", kTypeDec3N, u32(0xC0000000u | (0x201u << 10) | 0x1FFu), "a * 0.5 + 0.5", 0xFFFF0080u},
        // FLOAT16_2 (0.25, 1.0).
        {"FLOAT16_2", kTypeFloat16x2, u16({0x3400, 0x3C00}), "vec4(a.xy, 0.0, 1.0)", 0xFF40FF00u},
    };
    int n = 0;
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        TVertexFormat layout =
            Layout({{TName("__Pos"), kUsagePosition, kTypeFloat3, 0}, {TName("__Value"), kUsageTexCoord, c.type, 0}});
        // The corners reach out to 3, so that this one triangle covers the whole -1 to 1 square of
        // the screen.
        const float corners[3][3] = {{-1, -1, 0.5f}, {-1, 3, 0.5f}, {3, -1, 0.5f}};
        std::vector<uint8_t> v, i(6);
        for (const auto& corner : corners)
        {
            // Each vertex is its 12 bytes of position followed by the element. All three carry the
            // same element, so the triangle has one flat colour.
            const uint8_t* p = reinterpret_cast<const uint8_t*>(corner);
            v.insert(v.end(), p, p + 12);
            v.insert(v.end(), c.bytes.begin(), c.bytes.end());
        }
        const uint16_t indices[3] = {0, 1, 2};
        memcpy(i.data(), indices, 6);
        TDxMeshData* d = MakeMesh(("types" + std::to_string(n++)).c_str(), {}, {0, 1, 2}, layout);
        // The mesh was made without vertices, because their bytes are put together here, so the
        // counts are set by hand before the parts are stored.
        d->vertexCount = 3;
        d->surfaces[0].vertexCount = 3;
        // n has already moved on, so the first case is stored plain, the second compressed, and so
        // on in turn.
        StoreParts(d, v, i, n % 2 == 0);
        ASSERT_TRUE(LoadAndWait(d));

        // The position comes in at location 0 and the element under test, texture coordinate 0, at
        // location 4. The case's expression is pasted in as the output colour.
        gfx::Program* vs = Program(gfx::Stage::Vertex,
                                   (std::string("layout(location = 0) in vec3 a_POSITION0;\n"
                                                "layout(location = 4) in vec4 a;\n"
                                                "layout(location = 0) out vec4 v_Col;\n"
                                                "void _user_main() { gl_Position = vec4(a_POSITION0, 1.0); v_Col = ") +
                                    c.colour + "; }\n")
                                       .c_str());
        gfx::Program* fs = Program(gfx::Stage::Fragment, "layout(location = 0) in vec4 v_Col;\n"
                                                         "layout(location = 0) out vec4 o_Color0;\n"
                                                         "void _user_main() { o_Color0 = v_Col; }\n");
        // The swap installs the test's programs and keeps the earlier ones in vs and fs. The
        // second swap below puts those back, so that the Release calls drop only the programs made
        // here.
        std::swap(vs, gMeshDrawLog.vertexProgram);
        std::swap(fs, gMeshDrawLog.fragmentProgram);
        GfxDevice()->SetRenderState(gfx::RS::CullMode, 1);
        gDxDeviceManager->SetBackBufferTarget(1);
        // Cleared for each case, so the colour of the case before cannot pass for this one.
        GfxDevice()->Clear(3, 0, 1.0f, 0);
        EXPECT_EQ(d->DrawWithShader(TMatrix::cIdentity, Shader(1), nullptr), 1);
        const std::vector<uint32_t> pixels = ReadBack();
        ASSERT_FALSE(pixels.empty());
        // A pixel near the middle; since the colour is flat, the exact place does not matter.
        const uint32_t got = pixels[pixels.size() / 2 + 10];
        // Compares the four channels one by one, with 2 steps of slack for rounding: 0.5 * 255 is
        // 127.5 and may read back as 127 or 128.
        for (int shift = 0; shift < 32; shift += 8)
            EXPECT_NEAR(int((got >> shift) & 0xFF), int((c.expected >> shift) & 0xFF), 2)
                << std::hex << got << " against " << c.expected;
        std::swap(vs, gMeshDrawLog.vertexProgram);
        std::swap(fs, gMeshDrawLog.fragmentProgram);
        vs->Release();
        fs->Release();
    }
}
}  // namespace
