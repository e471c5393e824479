// The canvas on the headless back end: one frame draws 2,000 text lines of 40 characters through the
// canvas's current system font and 20,000 rectangle outlines through the canvas's 2D line batch, with
// 2D canvas effects compiled for the canvas layout. Reports frames per second and device draws per
// frame, in all and for the rectangles alone: the rectangles batch, so their draws stay far below one
// per rectangle.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/cluster/cluster.h"
#include "core/system/core.h"
#include "core/system/memory.h"
#include "directx/render/dxcanvas.h"
#include "directx/render/dxdevice.h"
#include "directx/render/dxfont.h"
#include "directx/render/dxshader.h"
#include "directx/render/dxshadercreate.h"
#include "engine/system/command.h"
#include "engine/system/repositorywriter.h"
#include "engine/system/resourcemanager.h"
#include "gfx/fx/compiler.h"
#include "headless_shaders.h"

namespace
{
// Setup compiles four canvas effects, stores them as shader records and starts the canvas manager;
// the frame benchmark runs it once and reports an error instead of timing if it fails. Each timed
// frame draws the rectangles first and the text second, with a flush after each, so the device's
// draw counter can be read between the two. The frame rate comes from a wall clock around the
// whole loop.
constexpr int kTextLines = 2000;
constexpr int kRectangles = 20000;

// The 2D canvas effects: clip position from the screen transform, vertex colour times "CanvasColor".
std::string Effect(const char* name)
{
    // Only the name differs between the effects. The vertex stage reads scale and offset from one
    // vector: with s.x = 1/1280 and s.y = -0.5, x = 0 lands at -1 and x = 1280 at 1.
    return std::string("effect ") + name +
           ";\n"
           "shared texture Color0;\nshared float4 CanvasColor;\n"
           "float4 TScreenMatrix[3] : SCREENMATRIX < bool plugin = true; >;\n"
           "varyings { vec4 v_Col; }\n"
           "glsl vertex vs { void main() { vec4 s = TScreenMatrix[0];\n"
           "  gl_Position = vec4(2.0 * (a_POSITION0.x * s.x + s.y), 2.0 * (a_POSITION0.y * s.z + s.w), 0.0, 1.0);\n"
           "  v_Col = a_COLOR0; } }\n"
           "glsl fragment fs { layout(location = 0) out vec4 o_Color0; void main() { o_Color0 = v_Col * CanvasColor; } }\n"
           "technique defaultshader { pass p0 { vertex = vs; fragment = fs; ZEnable = False; CullMode = None; } }\n"
           "variants { layouts = { canvas }; masks = { 0 }; }\n";
}

bool Setup()
{
    fx::CompileOptions options;
    fx::GlobalOutput global;
    // Start leaves options pointing at the shapes inside global, so global has to live as long as
    // options is used for compiling.
    if (!benchshaders::Start(1280, 720, benchshaders::kCanvasLayouts, benchshaders::kCanvasGlobal, &options, &global))
        return false;
    fx::Compiler compiler(gDxDeviceManager->GetDevice());
    std::vector<std::string> errors;

    const std::vector<std::string> names = {"Shader_canvas2d", "Shader_canvas2dline", "Shader_canvas3d",
                                            "Shader_canvas3dline"};
    // Sized in full before the loop because outputs keeps pointers to the elements; growing the
    // vector later would leave them dangling.
    std::vector<fx::ShaderOutput> compiled(names.size());
    std::vector<const fx::ShaderOutput*> outputs;
    for (size_t i = 0; i < names.size(); ++i)
    {
        if (!compiler.CompileShader(Effect(names[i].c_str()), "canvas.effect", options, &compiled[i], &errors))
        {
            fprintf(stderr, "%s\n", errors.empty() ? "compile failed" : errors[0].c_str());
            return false;
        }
        outputs.push_back(&compiled[i]);
    }
    benchshaders::StoreShaders(902, names, outputs);
    gDxCanvasManager->BeginManager();
    gDxCanvasManager->Prepare();
    return true;
}

void BM_CanvasFrame(benchmark::State& state)
{
    // The static runs Setup once per process, and a failure is remembered too, so later calls skip
    // at once.
    static const bool ready = Setup();
    if (!ready)
    {
        state.SkipWithError("no headless device or canvas shaders");
        return;
    }
    gfx::Device* device = gDxDeviceManager->GetDevice();
    TCanvasManager* canvas = gCanvasManager;
    const TVector white(1, 1, 1, 1), green(0.2f, 0.9f, 0.3f, 1);
    const char* line = "Wheat 1204 t  Barley 310 t  Oats 95 t  ";  // 40 characters
    uint64_t frames = 0, draws = 0, rectDraws = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        device->BeginScene();
        device->Clear(gfx::ClearColor, 0xFF000000, 1, 0);
        // The counter is a running total, so both figures are differences from this reading; draws
        // therefore includes the rectangle draws.
        const uint64_t before = device->stats().draws;
        for (int i = 0; i < kRectangles; ++i)
        {
            // 200 columns by 100 rows: i = 19999 gives x = 1273.6 and y = 712.8, and the far
            // corner at 1278.6, 718.8 still fits 1280x720.
            const float x = float(i % 200) * 6.4f, y = float(i / 200) * 7.2f;
            canvas->DrawRect(x, y, x + 5, y + 6, green);
        }
        // Without this flush, rectangles still waiting in the batch would be counted with the
        // text.
        canvas->Flush();
        rectDraws += device->stats().draws - before;
        // Four columns of 45 rows give 180 positions, so later lines draw over earlier ones: i =
        // 1999 lands in column 3, row 499 % 45 = 4, at (960, 64).
        for (int i = 0; i < kTextLines; ++i)
            canvas->WriteText(float(i % 4) * 320, float(i / 4 % 45) * 16, white, line, 0);
        canvas->Flush();
        device->EndScene();
        draws += device->stats().draws - before;
        ++frames;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["fps"] = seconds > 0 ? double(frames) / seconds : 0.0;
    state.counters["draws_per_frame"] = frames ? double(draws) / double(frames) : 0.0;
    state.counters["rect_draws_per_frame"] = frames ? double(rectDraws) / double(frames) : 0.0;
}
BENCHMARK(BM_CanvasFrame)->Unit(benchmark::kMillisecond)->Iterations(3);
}  // namespace

BENCHMARK_MAIN();
