// Material and shader binding: 1,000 materials over 20 shaders (half of them overriding texture slot 0)
// are bound 10,000 times a frame through TMaterial::Begin/End on the headless back end, with the
// object-matrix and device-size plugins writing their (unchanged) values at every Begin. Reports the
// time per Begin/End pair and the uniform bytes that reach the device per bind: unchanged plugin values
// upload nothing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/cluster/cluster.h"
#include "core/system/core.h"
#include "core/system/memory.h"
#include "directx/render/dxdevice.h"
#include "directx/render/dxmaterial.h"
#include "directx/render/dxshader.h"
#include "directx/render/dxshadercreate.h"
#include "directx/render/dxtexture.h"
#include "engine/render/vertexformat.h"
#include "engine/system/command.h"
#include "engine/system/repositorywriter.h"
#include "engine/system/resourcemanager.h"
#include "gfx/fx/compiler.h"
#include "headless_shaders.h"

namespace
{
// With these counts each shader serves 50 materials and a frame binds each material ten times.
// Because 20 is even, a material and its shader index are both odd or both even, so one shader
// sees either only overriding materials or only plain ones.
constexpr int kShaders = 20;
constexpr int kMaterials = 1000;
constexpr int kBindsPerFrame = 10000;

// The two masks at the end cover the two kinds of material. The texture is sampled only where
// SLOT_Color0 is defined, so a material without an override draws with vertex colour times
// CanvasColor alone.
const char* kEffect =
    "effect Shader_bench;\n"
    "shared texture Color0;\nshared float4 CanvasColor;\n"
    "float4x4 TObjectMatrix < bool plugin = true; >;\n"
    "float4 TDeviceSize[2] < bool plugin = true; >;\n"
    "sampler2D S0 { texture = <Color0>; MagFilter = Linear; MinFilter = Linear; };\n"
    "varyings { vec2 v_Tex; vec4 v_Col; }\n"
    "glsl vertex vs { void main() { gl_Position = a_POSITION0 * TObjectMatrix;\n"
    "  gl_Position.xy += TDeviceSize[1].xy; v_Tex = a_TEXCOORD0; v_Col = a_COLOR0; } }\n"
    "glsl fragment fs { layout(location = 0) out vec4 o_Color0; void main() { vec4 c = v_Col * CanvasColor;\n"
    "#ifdef SLOT_Color0\n  c *= texture(S0, v_Tex);\n#endif\n  o_Color0 = c; } }\n"
    "technique defaultshader { pass p0 { vertex = vs; fragment = fs; ZEnable = False; CullMode = None; } }\n"
    "variants { layouts = { canvas }; masks = { 0, Color0 }; }\n";

struct TBenchWorld
{
    std::vector<TMaterial*> materials;
    TVertexFormat canvas;
    // Set as the last step of World(). A setup that stops early leaves it false, which the
    // benchmark checks before it touches any material.
    bool ready = false;
};

// Builds the shaders, textures and materials on the first call and hands back the same static
// object afterwards. The device has to be started first, as the compiler and the texture manager
// both work on it.
TBenchWorld& World()
{
    static TBenchWorld world;
    if (world.ready)
        return world;
    fx::CompileOptions options;
    fx::GlobalOutput global;
    if (!benchshaders::Start(64, 48, benchshaders::kCanvasLayouts, benchshaders::kCanvasGlobal, &options, &global))
        return world;

    // One compile serves the 20 shaders (their records differ by name only).
    gfx::Device* device = gDxDeviceManager->GetDevice();
    fx::Compiler compiler(device);
    fx::ShaderOutput compiled;
    std::vector<std::string> errors;
    if (!compiler.CompileShader(kEffect, "bench.effect", options, &compiled, &errors))
    {
        fprintf(stderr, "%s\n", errors.empty() ? "compile failed" : errors[0].c_str());
        return world;
    }

    std::vector<std::string> names;
    for (int i = 0; i < kShaders; ++i)
    {
        char name[32];
        snprintf(name, sizeof(name), "Shader_bench%02d", i);
        names.push_back(name);
    }
    const std::vector<TShader*> shaders =
        benchshaders::StoreShaders(901, names, std::vector<const fx::ShaderOutput*>(kShaders, &compiled));

    std::vector<TTexture*> textures;
    for (int i = 0; i < 10; ++i)
    {
        char name[32];
        snprintf(name, sizeof(name), "bench_texture%d", i);
        TTexture* t = gDxTextureManager->CreateTexture(TName(name), 4, 4, 1, 1, kTexture2D, kTextureFormatA8R8G8B8, 0);
        t->Load();
        textures.push_back(t);
    }
    for (int i = 0; i < kMaterials; ++i)
    {
        char name[32];
        snprintf(name, sizeof(name), "bench_material%04d", i);
        TMaterial* m = gMaterialManager->CreateMaterial(TName(name));
        // Shaders are dealt out in turn: material 0 gets shader 0, material 19 gets shader 19 and
        // material 20 starts again at shader 0.
        m->pShader = shaders[size_t(i % kShaders)];
        if (i % 2)
        {
            m->aTexture[0] = textures[size_t(i % 10)];
            // Bit 0 stands for texture slot 0, so the mask has to be set together with aTexture[0]
            // for the override to count.
            m->textureMask = 1;
        }
        world.materials.push_back(m);
    }
    const TVertexElementEntry elements[3] = {
        {TName("__Pos"), 1, 4, 0}, {TName("__TexCoord"), 6, 2, 0}, {TName("__Color"), 11, 5, 0}};
    world.canvas.Set(3, elements);
    // Set once and left alone, so the object-matrix plugin writes the same value at every Begin.
    // Changing it between binds would add uploads to the measured bytes.
    gShaderObjectState.objectMatrix.SetIdentity();
    world.ready = true;
    return world;
}

void BM_MaterialBeginEnd(benchmark::State& state)
{
    TBenchWorld& world = World();
    if (!world.ready)
    {
        state.SkipWithError("no headless device or shaders");
        return;
    }
    gfx::Device* device = gDxDeviceManager->GetDevice();
    // One warm-up frame: the registers hold the values from then on.
    for (int k = 0; k < kBindsPerFrame; ++k)
    {
        TMaterial* m = world.materials[size_t(k % kMaterials)];
        m->Begin(nullptr, &world.canvas);
        m->End();
    }
    // The device's counter keeps running, so its value after the warm-up is the base that is
    // subtracted later. First-time uploads are left out this way.
    const uint64_t registersBefore = device->stats().constantRegisters;
    uint64_t binds = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        for (int k = 0; k < kBindsPerFrame; ++k)
        {
            // 7 shares no factor with 1000, so every 1000 steps still visit each material once.
            // Neighbouring binds always differ in shader and alternate between plain and
            // overriding: materials 0, 7, 14 and 21 use shaders 0, 7, 14 and 1.
            TMaterial* m = world.materials[size_t((k * 7) % kMaterials)];
            m->Begin(nullptr, &world.canvas);
            m->End();
        }
        binds += kBindsPerFrame;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A constant register holds four 4-byte floats, hence 16 bytes each.
    const double bytes = double(device->stats().constantRegisters - registersBefore) * 16.0;
    state.counters["us_per_begin_end"] = binds ? seconds * 1e6 / double(binds) : 0.0;
    state.counters["uniform_bytes_per_draw"] = binds ? bytes / double(binds) : 0.0;
    state.SetItemsProcessed(int64_t(binds));
}
BENCHMARK(BM_MaterialBeginEnd)->Unit(benchmark::kMillisecond)->Iterations(3);
}  // namespace

BENCHMARK_MAIN();
