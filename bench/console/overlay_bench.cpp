// The console and the information overlay drawn over a frame at 800 x 600 on the headless device:
// "BM_Frame/0" clears, ends and presents the scene alone; "BM_Frame/1" also draws the open console (18
// output lines, the input line, five completion rows) with the frame-rate and render-counter pages
// through the device canvas and its system fonts; "BM_Frame/2" adds the two text-heavy pages
// (performance and resources, some 250 texts). The difference to /0 is what the overlay and the
// console cost a frame. The canvas device here draws its batches with one colour program pair, as
// the canvas shaders do.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/system/core.h"
#include "core/system/memory.h"
#include "directx/render/dxcanvas.h"
#include "directx/render/dxdevice.h"
#include "directx/render/dxfont.h"
#include "engine/console/console.h"
#include "engine/console/debug.h"
#include "engine/console/overlaycanvas.h"
#include "engine/system/command.h"

namespace
{
// Keeps the canvas batches in plain memory and sends each one through a single dynamic vertex
// buffer when it is drawn. Textures and the choice of shader are stubs, so text and rectangles
// come out as coloured geometry.
class TBenchCanvasDevice : public TCanvasDevice
{
public:
    explicit TBenchCanvasDevice(gfx::Device* d) : dev(d)
    {
        // The offsets describe TCanvasVertex: 16 bytes of position, 8 of texture coordinates and 4
        // of packed colour, 28 in all. Draw takes sizeof(TCanvasVertex) as the stride, so a change
        // to that struct has to be repeated here.
        const gfx::VertexElement elements[] = {{0, 0, gfx::VType::Float4, gfx::VUsage::Position, 0},
                                               {0, 16, gfx::VType::Float2, gfx::VUsage::TexCoord, 0},
                                               {0, 24, gfx::VType::Color, gfx::VUsage::Color, 0}};
        dev->CreateVertexLayout(elements, 3, &layout);
        // Draw fills this buffer from its start for each batch, so one batch may hold at most 8192
        // vertices.
        dev->CreateVertexBuffer(8192 * sizeof(TCanvasVertex), gfx::UsageDynamic | gfx::UsageWriteOnly,
                                gfx::Pool::Default, &buffer);
        // The screen transform scales and shifts x by s.x and s.y, and y by s.z and s.w; the
        // doubling then takes -0.5 to 0.5 to clip space. With s = (1, 0, 1, 0) a corner at 0.5
        // lands at 1, the viewport's edge. The colour's location comes from AttributeLocation so
        // that it agrees with the vertex layout.
        vs = Compile(gfx::Stage::Vertex,
                     "layout(location = 0) in vec4 a_POSITION0; layout(location = " +
                         std::to_string(gfx::AttributeLocation(gfx::VUsage::Color, 0)) +
                         ") in vec4 a_COLOR0;\n"
                         "layout(std140, binding = 0) uniform _VsRegs { vec4 TScreenMatrix[3]; };\n"
                         "layout(location = 0) out vec4 v_Col;\n"
                         "void _user_main() { vec4 s = TScreenMatrix[0];\n"
                         "  gl_Position = vec4(2.0 * (a_POSITION0.x * s.x + s.y), 2.0 * (a_POSITION0.y * s.z + s.w),"
                         " a_POSITION0.z, 1.0); v_Col = a_COLOR0; }\n");
        fs = Compile(gfx::Stage::Fragment,
                     "layout(std140, binding = 1) uniform _FsRegs { vec4 CanvasColor; };\n"
                     "layout(location = 0) in vec4 v_Col; layout(location = 0) out vec4 o_Color0;\n"
                     "void _user_main() { o_Color0 = v_Col * CanvasColor; }\n");
    }
    gfx::Program* Compile(gfx::Stage stage, const std::string& body)
    {
        const std::string source = gfx::StageProlog(stage) + body + gfx::StageEpilog(stage);
        gfx::Program* program = nullptr;
        std::string log;
        dev->CreateProgram(stage, source.c_str(), &program, &log);
        return program;
    }
    // A non-null handle answers any name. DrawBatch and DrawUnitRect ignore the shader they are
    // given and use the one program pair.
    void* FindShader(const char*) override { return this; }
    void* GetShaderTexture(void*) override { return nullptr; }
    void SetShaderTexture(void*, void*) override {}
    void GetTextureSize(void*, float* w, float* h) override { *w = *h = 0; }
    bool ResolveColor() override { return true; }
    bool IsColorResolved() override { return true; }
    void SetColor(const float c[4]) override { dev->SetFragmentConstantsF(0, c, 1); }
    void ForgetColor() override {}
    // Has to run before LockBatch, which hands out the storage sized here; a capacity counts
    // vertices.
    void SetupBatches(const int capacity[kCanvasBatchCount]) override
    {
        for (int k = 0; k < kCanvasBatchCount; ++k)
            storage[k].resize(size_t(capacity[k]));
    }
    void ReleaseBatches() override {}
    TCanvasVertex* LockBatch(int kind) override { return storage[kind].data(); }
    // Relies on the order of the batch kinds: those up to kCanvasLines3D are line lists, the later
    // ones triangle lists.
    void DrawBatch(int kind, void*, int count) override { Draw(kind <= kCanvasLines3D, storage[kind].data(), count); }
    void DiscardBatch(int) override {}
    // The unit rectangle as two triangles of the current screen transform.
    void DrawUnitRect(void*) override
    {
        const TCanvasVertex quad[6] = {{-0.5f, -0.5f, 0, 1, 0, 0, ~0u}, {0.5f, -0.5f, 0, 1, 1, 0, ~0u},
                                       {0.5f, 0.5f, 0, 1, 1, 1, ~0u},   {-0.5f, -0.5f, 0, 1, 0, 0, ~0u},
                                       {0.5f, 0.5f, 0, 1, 1, 1, ~0u},   {-0.5f, 0.5f, 0, 1, 0, 1, ~0u}};
        Draw(false, quad, 6);
    }
    bool IsSceneOpen() override { return true; }
    void GetRenderSize(float* width, float* height) override { *width = 800, *height = 600; }
    bool GetViewportSize(float*, float*) override { return false; }

    void Draw(bool lines, const TCanvasVertex* v, int count)
    {
        void* p = nullptr;
        // An empty batch returns before the lock. The discard lock gives fresh memory, so draws
        // already issued keep their vertices although each upload starts at offset 0.
        if (count <= 0 || buffer->Lock(0, count * sizeof(TCanvasVertex), &p, gfx::LockDiscard) != gfx::Result::Ok)
            return;
        memcpy(p, v, count * sizeof(TCanvasVertex));
        buffer->Unlock();
        // The matrix is read at the moment of the draw, so a batch has to be drawn before the
        // screen transform it was built for changes.
        dev->SetVertexConstantsF(0, &gCanvasScreenMatrix[0][0], 3);
        dev->SetVertexProgram(vs);
        dev->SetFragmentProgram(fs);
        dev->SetVertexLayout(layout);
        dev->SetStream(0, buffer, 0, sizeof(TCanvasVertex));
        dev->SetRenderState(gfx::RS::CullMode, 1);
        dev->SetRenderState(gfx::RS::ZEnable, 0);
        // Two vertices make a line and three a triangle: the 6 of the unit rectangle become 2
        // primitives.
        dev->DrawPrimitive(lines ? gfx::Prim::LineList : gfx::Prim::TriangleList, 0, count / (lines ? 2 : 3));
    }

    gfx::Device* dev;
    gfx::VertexLayout* layout = nullptr;
    gfx::VertexBuffer* buffer = nullptr;
    gfx::Program *vs = nullptr, *fs = nullptr;
    std::vector<TCanvasVertex> storage[kCanvasBatchCount];
};

std::unique_ptr<gfx::Backend> Backend800(const char*, uint32_t, uint32_t)
{
    gfx::HeadlessConfig config;
    config.clientWidth = 800;
    config.clientHeight = 600;
    return gfx::CreateHeadlessBackend(config);
}

// The variable has to be registered already: its value is replaced, and nothing is created here.
void SetVariable(const char* dotted, const TVariableValue& value)
{
    gCommandManager->FindVariable(TName(dotted))->value = value;
}

struct TBenchWorld
{
    TDxDeviceManager* dm = nullptr;
    TBenchCanvasDevice* device = nullptr;
    TDxCanvasManager* canvas = nullptr;
    TDxFontManager* fonts = nullptr;

    bool Open()
    {
        // Limits Mesa's software rasterizer to two threads; the final 0 leaves a value already in
        // the environment in force. It is set before the device is made because the driver reads
        // it when it starts.
        setenv("LP_NUM_THREADS", "2", 0);
        gManagerManager->lockState = kManagerInitialized;
        // The backend factory and the device variables have to be in place before
        // InitializeManager makes the device.
        gDxBackendFactory = &Backend800;
        SetVariable("device.size", TVariableValue::Float4(800, 600, 0, 1));
        SetVariable("device.present.flush", TVariableValue::Int(0));
        dm = gDxDeviceManager;
        if (dm->InitializeManager() != 0 || !dm->GetDevice())
            return false;
        device = new TBenchCanvasDevice(dm->GetDevice());
        fonts = new TDxFontManager(dm->GetDevice());
        gFontManager = fonts;
        canvas = new TDxCanvasManager(device);
        canvas->BeginManager();
        canvas->SelectDefaultShaders();
        gCanvasManager = canvas;
        gOverlayLink.hasMainViewport = [] { return 1; };
        gOverlayLink.keepSceneTarget = nullptr;   // the frame here binds no scene targets

        // The open console with a full view of output and completion rows; its textures are none.
        static int texture = 0;
        // Both textures get the address of a static int as a non-null handle. No TTexture lies
        // behind it, so nothing may read through the pointer.
        TConsoleManager::sTextureConsole = reinterpret_cast<TTexture*>(&texture);
        TConsoleManager::sTextureCursor = reinterpret_cast<TTexture*>(&texture);
        for (int i = 0; i < 40; ++i)
            gCommandManager->Print("^Hline^. %d of the console output with ^Gsome^. colour codes", i);
        gConsoleManager->SetInputText("info.");
        gConsoleManager->shown = 1;
        gConsoleManager->slide = 0.2f;
        return true;
    }
    void Frame(int pages)
    {
        dm->BeginScene();
        dm->Clear(kClearColor | kClearDepth, 0xFF204060, 1.0f, 0);
        // The number only switches the overlay and console on or off here; which pages appear
        // depends on the info variables BM_Frame sets. The flush comes before EndScene so that
        // pending batches still belong to this frame.
        if (pages)
        {
            gDebugManager->RenderManager();
            gConsoleManager->RenderManager();
            canvas->Flush();
        }
        dm->EndScene();
        dm->Present();
    }
};

// The world is opened once, on the first call, and shared by the later runs. A failed opening can
// leave dm set, so it is cleared here: a null dm is the sign BM_Frame tests.
TBenchWorld& World()
{
    static TBenchWorld world;
    static const bool opened = world.Open();
    if (!opened)
        world.dm = nullptr;
    return world;
}

void BM_Frame(benchmark::State& state)
{
    TBenchWorld& world = World();
    if (!world.dm)
    {
        state.SkipWithError("no headless device");
        return;
    }
    const int pages = int(state.range(0));
    // The world outlives a run, so each run writes all four variables, zeros included. Argument 0
    // clears them all, 1 turns on the first two, and 2 turns on all four.
    SetVariable("info.fps", TVariableValue::Int(pages >= 1));
    SetVariable("info.render", TVariableValue::Int(pages >= 1));
    SetVariable("info.performance", TVariableValue::Int(pages >= 2));
    SetVariable("info.resources", TVariableValue::Int(pages >= 2));
    world.Frame(pages);   // fonts and glyphs are made on first use
    for (auto _ : state)
        world.Frame(pages);
}
BENCHMARK(BM_Frame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(50);
}  // namespace

BENCHMARK_MAIN();
