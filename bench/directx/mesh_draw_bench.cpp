// Mesh drawing through a render queue on the headless back end at 640x480: 5,000 meshes of plain mesh
// data (one draw each) and 5,000 meshes of instanced mesh data (geometry of 48 copies: one draw per
// chunk of 48 instances). Each frame clears, draws the queue (frustum test, level of detail, small-object
// cull, the mesh data draw or the instance batch) and presents. Reported: frames per second, GL calls and
// draws per mesh. The shader is a minimal one: positions moved by the object matrix, or by the instance
// matrices for instanced draws, uploaded as vertex constants as the object plugins do.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/system/memory.h"
#include "directx/render/dxdevice.h"
#include "directx/render/dxeffectstatefilter.h"
#include "directx/render/dxmesh.h"
#include "engine/render/shader.h"
#include "engine/system/command.h"
#include "headless_shaders.h"

namespace
{
// Draws a grid of small boxes through a render queue, once with plain and once with instanced mesh
// data. MakeProgram builds the vertex and fragment programs, MakeBox the geometry, and
// TBenchShader::Begin picks the program and uploads matrices from the shared shader object state.
// Each run opens its own manager registry and must undo everything at the end, because the next
// run starts again from the same file-level program pointers and global managers.
constexpr int kMeshes = 5000;
// The geometry holds one box per instance of a chunk, so a full chunk can be drawn from it in one
// call.
constexpr int kCopies = kInstanceChunk;

gfx::Program* sPlainProgram = nullptr;
gfx::Program* sInstancedProgram = nullptr;
gfx::Program* sFragmentProgram = nullptr;
bool sInstanced = false;

gfx::Program* MakeProgram(gfx::Stage stage, const std::string& body)
{
    // The body defines _user_main and no main; the prolog and epilog around it complete the
    // source.
    const std::string source = gfx::StageProlog(stage) + body + gfx::StageEpilog(stage, "o_Color0");
    gfx::Program* program = nullptr;
    std::string log;
    // A program that fails to build ends the process, so callers use the returned pointer
    // unchecked.
    if (gDxDeviceManager->GetDevice()->CreateProgram(stage, source.c_str(), &program, &log) != gfx::Result::Ok)
    {
        fprintf(stderr, "%s\n", log.c_str());
        abort();
    }
    return program;
}

// The shader of the benchmark: the object matrix (one draw) or the chunk's instance matrices as
// vertex constants, then the programs.
class TBenchShader : public TShader
{
public:
    void Begin(TRenderObject*, const TVertexFormat*, TMaterial*) override;
    void End() override {}
};

void TBenchShader::Begin(TRenderObject*, const TVertexFormat*, TMaterial*)
{
    TDxEffectStateFilter* filter = TDxEffectStateFilter::Get();
    // A positive instance count marks a chunk draw. Each matrix takes four vec4 constants, so 48
    // instances fill 192 of the 512 the vertex programs declare.
    if (gShaderObjectState.instanceCount > 0)
    {
        filter->SetVertexProgram(sInstancedProgram);
        filter->SetVertexConstantsF(0, &gShaderObjectState.instanceMatrices[0].m[0][0],
                                    uint32_t(gShaderObjectState.instanceCount) * 4);
    }
    else
    {
        filter->SetVertexProgram(sPlainProgram);
        filter->SetVertexConstantsF(0, &gShaderObjectState.objectMatrix.m[0][0], 4);
    }
    filter->SetFragmentProgram(sFragmentProgram);
}

// A box of 24 vertices and 36 indices, `copies` times over.
TMeshData* MakeBox(const char* name, int copies, float half)
{
    TVertexFormat layout;
    const TVertexElementEntry position = {TName("__Pos"), kUsagePosition, kTypeFloat3, 0};
    layout.Set(1, &position);
    TMeshData* d = gMeshManager->CreateMeshData(TName(name));
    d->SetVertexLayout(&layout);
    d->vertexCount = 24 * copies;
    d->indexCount = 36 * copies;
    d->surfaceCount = 1;
    // Each box has 12 triangles, matching its 36 indices; both counts grow with copies.
    d->surfaces[0] = {0, 0, uint32_t(d->vertexCount), 0, uint32_t(12 * copies), nullptr};
    d->box.Set(TVector(-half, -half, -half, 1), TVector(half, half, half, 1));
    float* v = static_cast<float*>(d->LockVertices());
    for (int c = 0; c < copies; ++c)
        for (int face = 0; face < 6; ++face)
            for (int corner = 0; corner < 4; ++corner)
            {
                float p[3];
                // Faces come in pairs per axis, the low bit choosing the side, and the corner's
                // two bits set the other axes. Face 3, corner 2 gives axis 1 at +half, axis 2 at
                // -half and axis 0 at +half.
                const int axis = face / 2;
                p[axis] = (face & 1) ? half : -half;
                p[(axis + 1) % 3] = (corner & 1) ? half : -half;
                p[(axis + 2) % 3] = (corner & 2) ? half : -half;
                for (float f : p)
                    *v++ = f;
            }
    d->UnlockVertices();
    uint16_t* i = static_cast<uint16_t*>(d->LockIndices());
    for (int c = 0; c < copies; ++c)
        for (int face = 0; face < 6; ++face)
        {
            // Copy 1, face 2 starts at vertex 24 + 8 = 32 and yields 32, 33, 35, 32, 35, 34. With
            // 48 copies the highest index is 1151, well inside 16 bits.
            const uint16_t b = uint16_t(c * 24 + face * 4);
            for (uint16_t k : {0, 1, 3, 0, 3, 2})
                *i++ = uint16_t(b + k);
        }
    d->UnlockIndices();
    return d;
}

void BM_MeshDraw(benchmark::State& state)
{
    sInstanced = state.range(0) != 0;
    // OpenRegistry replaces the global registry without keeping the old one, so it is saved first.
    TManagerManager* saved = gManagerManager;
    TManagerManager* registry = benchshaders::OpenRegistry(640, 480);
    TDxDeviceManager* dm = gDxDeviceManager;
    if (dm->InitializeManager() != 0)
    {
        state.SkipWithError("no headless device");
        return;
    }
    // There is no camera: the object matrix takes positions straight to clip space. The row vector
    // times the matrix dots the position with each column, so each of c[0] to c[3] yields one clip
    // component.
    sPlainProgram = MakeProgram(gfx::Stage::Vertex,
                                "layout(location = 0) in vec3 a_POSITION0;\n"
                                "layout(std140, binding = 0) uniform VS { vec4 c[512]; };\n"
                                "void _user_main() { mat4 m = mat4(c[0], c[1], c[2], c[3]);\n"
                                "  gl_Position = vec4(a_POSITION0, 1.0) * m; }\n");
    // The copy number comes from the vertex index, so it relies on MakeBox storing 24 vertices per
    // copy in order. Vertex 32 belongs to copy 1 and reads c[4] to c[7].
    sInstancedProgram = MakeProgram(gfx::Stage::Vertex,
                                    "layout(location = 0) in vec3 a_POSITION0;\n"
                                    "layout(std140, binding = 0) uniform VS { vec4 c[512]; };\n"
                                    "void _user_main() { int k = (gl_VertexID / 24) * 4;\n"
                                    "  mat4 m = mat4(c[k], c[k + 1], c[k + 2], c[k + 3]);\n"
                                    "  gl_Position = vec4(a_POSITION0, 1.0) * m; }\n");
    sFragmentProgram = MakeProgram(gfx::Stage::Fragment, "layout(location = 0) out vec4 o_Color0;\n"
                                                         "void _user_main() { o_Color0 = vec4(0.2, 0.6, 0.3, 1.0); }\n");
    TBenchShader shader;

    TMeshData* data = MakeBox(sInstanced ? "instanced" : "plain", sInstanced ? kCopies : 1, 0.004f);
    if (sInstanced)
        data->CreateInstancing(kCopies, nullptr);
    TRenderQueue queue{};
    queue.name = TName("Opaque");
    queue.flags = kRenderQueueInScene;
    std::vector<TNode*> nodes;
    for (int k = 0; k < kMeshes; ++k)
    {
        TNode* node = new TNode();
        node->flags &= ~kNodeDeferredUpdate;
        TMatrix m = TMatrix::cIdentity;
        // A grid of 100 columns by 50 rows in clip space, from -0.95 at k = 0 to 0.95 on both axes
        // at k = 4999. Columns are about 0.019 apart and boxes 0.008 wide, so they don't overlap.
        m.m[3][0] = -0.95f + 1.9f * float(k % 100) / 99.0f;
        m.m[3][1] = -0.95f + 1.9f * float(k / 100) / 49.0f;
        m.m[3][2] = 0.5f;
        node->SetWorldMatrix(m, TName());
        TMesh* mesh = gMeshManager->CreateMesh(data);
        node->AddObject(mesh);
        mesh->SetRenderQueue(&queue);
        nodes.push_back(node);
    }

    gfx::Device* device = dm->GetDevice();
    uint64_t frames = 0, glCalls = 0, draws = 0;
    for (auto _ : state)
    {
        dm->BeginScene();
        dm->Clear(kClearColor | kClearDepth, 0xFF000000u, 1.0f, 0);
        // The copy is taken after the clear and compared before EndScene, so the clear and the
        // present stay out of the counts.
        const gfx::Stats before = device->stats();
        TRenderQueue::Render(&shader, &queue);
        glCalls += device->stats().glCalls - before.glCalls;
        draws += device->stats().draws - before.draws;
        dm->EndScene();
        dm->Present();
        ++frames;
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["gl_calls_per_mesh"] = double(glCalls) / double(frames * kMeshes);
    // With nothing culled, plain meshes give 1; 5,000 instanced ones need 105 chunks of 48, about
    // 0.021 per mesh.
    state.counters["draws_per_mesh"] = double(draws) / double(frames * kMeshes);

    // The queue is a local variable, so every mesh leaves it before being deleted, and the nodes
    // go before the mesh data they draw.
    for (TNode* node : nodes)
    {
        TNodeObject* mesh = node->GetObject(0);
        static_cast<TMesh*>(mesh)->SetRenderQueue(nullptr);
        node->DeleteObject(mesh);
        delete node;
    }
    gMeshManager->FlushInstancing();
    data->Unload();
    gDxMeshManager->meshes.DeleteAndFree();
    gDxMeshManager->meshData.DeleteAndFree();
    gDxMeshManager->instancing.DeleteAndFree();
    shader.Unload();
    // The filter still refers to the programs of the last draw, so it is cleared before they are
    // released.
    TDxEffectStateFilter::Get()->SetVertexProgram(nullptr);
    TDxEffectStateFilter::Get()->SetFragmentProgram(nullptr);
    for (gfx::Program* p : {sPlainProgram, sInstancedProgram, sFragmentProgram})
        p->Release();
    dm->currentValue = 1;
    dm->FinalizeManager();
    // The global is switched back first, so it never points at the deleted registry.
    gManagerManager = saved;
    Delete(registry);
}
BENCHMARK(BM_MeshDraw)->Arg(0)->Arg(1)->ArgName("instanced")->Unit(benchmark::kMillisecond)->Iterations(10);
}  // namespace

BENCHMARK_MAIN();
