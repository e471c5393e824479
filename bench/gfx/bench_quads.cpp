// 10,000 small textured quads per frame through the effect runtime and the device's state cache, headless
// (EGL surfaceless on llvmpipe) at 640x480. Reports frames per second of wall time (the GPU work runs on the
// driver's threads), GL calls per draw, and the calls that would set a value GL already has, with the state cache
// on (cache:1) and off (cache:0).
#include "gfx/fx/compiler.h"
#include "gfx/fx/effect.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The shader in kEffect reads these elements as a_POSITION0, a_TEXCOORD0 and a_COLOR0. Their types
// and order must agree with the vertex elements built in Init.
const char* kLayouts = "layout quad { element P POSITION FLOAT4 0; element T TEXCOORD FLOAT2 0; element C COLOR D3DCOLOR 0; }\n";
// Gives the shared parameters their values: kEffect declares the same two names, and both effects
// are created in one pool, so a texture set on the global effect reaches kEffect's sampler. The
// all-ones CanvasColor leaves the pixel product unchanged.
const char* kGlobal = "effect global; shared texture Color0; shared float4 CanvasColor = { 1, 1, 1, 1 };\n";
const char* kEffect =
    "effect Shader_bench;\n"
    "shared texture Color0;\n"
    "shared float4 CanvasColor;\n"
    "float4 TScreenMatrix[3] : SCREENMATRIX < bool plugin = true; >;\n"
    "sampler2D Color0Sampler { texture = <Color0>; AddressU = Clamp; AddressV = Clamp; MagFilter = Point; MinFilter = Point; MipFilter = None; };\n"
    "varyings { vec2 v_Tex; vec4 v_Col; }\n"
    "glsl vertex vs { void main() { vec4 s = TScreenMatrix[0];\n"
    "  gl_Position = vec4(2.0 * (a_POSITION0.x * s.x + s.y), 2.0 * (a_POSITION0.y * s.z + s.w), a_POSITION0.z, 1.0);\n"
    "  v_Tex = a_TEXCOORD0; v_Col = a_COLOR0; } }\n"
    "glsl fragment fs { layout(location = 0) out vec4 o_Color0;\n"
    "  void main() { o_Color0 = v_Col * CanvasColor * texture(Color0Sampler, v_Tex); } }\n"
    "technique defaultshader { pass p0 { vertex = vs; fragment = fs; ZEnable = False; ZWriteEnable = False; CullMode = None;\n"
    "  AlphaBlendEnable = True; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; } }\n"
    "variants { layouts = { quad }; masks = { Color0 }; }\n";

// Six floats and a colour make 28 bytes with no padding; the offsets 0, 16 and 24 in Init and the
// stride in Frame depend on this order.
struct Vtx { float x, y, z, w, u, v; uint32_t c; };

struct Scene {
  std::unique_ptr<gfx::Backend> backend;
  gfx::System* system = nullptr;
  gfx::Device* device = nullptr;
  fx::EffectPool* pool = nullptr;
  fx::Effect* global = nullptr;
  fx::Effect* effect = nullptr;
  gfx::VertexLayout* layout = nullptr;
  gfx::VertexBuffer* vb = nullptr;
  gfx::Texture* textures[2] = {};
  std::string error;

  bool Init() {
    // The final 0 keeps a thread count already set in the environment. The call comes before the
    // backend is created because llvmpipe reads the variable when it starts.
    setenv("LP_NUM_THREADS", "2", 0);
    gfx::HeadlessConfig hc;
    hc.clientWidth = 640;
    hc.clientHeight = 480;
    backend = gfx::CreateHeadlessBackend(hc);
    gfx::PresentParams pp;
    pp.width = 640;
    pp.height = 480;
    // No wait for a vertical blank, which would cap the frame rate being measured.
    pp.interval = gfx::PresentInterval::Immediate;
    if (gfx::System::Create(backend.get(), &system) != gfx::Result::Ok ||
        system->CreateDevice(0, pp, nullptr, &device) != gfx::Result::Ok) { error = "no headless OpenGL 4.5 device"; return false; }
    fx::CompileOptions options;
    std::vector<std::string> errors;
    // Layouts are parsed before the effect is compiled, since its variants block refers to quad by
    // name.
    fx::ParseLayouts(kLayouts, "bench.def", &options.layouts, &errors);
    fx::Compiler compiler(device);
    fx::GlobalOutput g;
    fx::ShaderOutput s;
    if (!compiler.CompileGlobal(kGlobal, "global.effect", &g, &errors) ||
        !compiler.CompileShader(kEffect, "bench.effect", options, &s, &errors)) { error = errors.empty() ? "compile" : errors[0]; return false; }
    fx::EffectPool::Create(&pool);
    std::string info;
    if (fx::Effect::Create(device, g.blob.data(), uint32_t(g.blob.size()), pool, 0, &global, &info) != gfx::Result::Ok ||
        fx::Effect::Create(device, s.code.data(), s.programs[0].size, pool, 0, &effect, &info) != gfx::Result::Ok) { error = info; return false; }
    gfx::VertexElement el[] = {{0, 0, gfx::VType::Float4, gfx::VUsage::Position, 0}, {0, 16, gfx::VType::Float2, gfx::VUsage::TexCoord, 0},
                               {0, 24, gfx::VType::Color, gfx::VUsage::Color, 0}};
    device->CreateVertexLayout(el, 3, &layout);
    // one unit quad (8x8 pixels after the screen transform)
    Vtx q[6] = {{0, 0, 0, 1, 0, 0, 0xFFFFFFFF}, {8, 0, 0, 1, 1, 0, 0xFFFFFFFF}, {8, 8, 0, 1, 1, 1, 0xFFFFFFFF},
                {0, 0, 0, 1, 0, 0, 0xFFFFFFFF}, {8, 8, 0, 1, 1, 1, 0xFFFFFFFF}, {0, 8, 0, 1, 0, 1, 0xFFFFFFFF}};
    device->CreateVertexBuffer(sizeof(q), gfx::UsageWriteOnly, gfx::Pool::Managed, &vb);
    void* p = nullptr;
    vb->Lock(0, 0, &p, 0);
    std::memcpy(p, q, sizeof(q));
    vb->Unlock();
    for (int t = 0; t < 2; ++t) {
      device->CreateTexture(4, 4, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed, &textures[t]);
      gfx::LockedRect lr;
      textures[t]->LockRect(0, 0, &lr, nullptr, 0);
      for (int i = 0; i < 16; ++i) static_cast<uint32_t*>(lr.bits)[i] = t ? 0xFF40C0FF : 0xFFFF8040;
      textures[t]->UnlockRect(0, 0);
    }
    return true;
  }

  // One frame: 10,000 quads, each its own Begin/BeginPass/draw with a new screen transform.
  void Frame() {
    fx::Handle sm = effect->GetParameterByName(0, "TScreenMatrix");
    fx::Handle color0 = global->GetParameterByName(0, "Color0");
    device->BeginScene();
    device->Clear(gfx::ClearColor, 0xFF000000, 1, 0);
    for (int i = 0; i < 10000; ++i) {
      // The texture changes every 100 quads, 100 times a frame. Quads 0 to 99 use textures[0], 100
      // to 199 textures[1]; the last batch ends on textures[1], so the next frame's first set is a
      // change too.
      if (i % 100 == 0) global->SetTexture(color0, textures[(i / 100) & 1]);
      // The moduli are the screen size less the 8-pixel quad, so x stays within 0 to 631, y within
      // 0 to 471, and no quad crosses an edge.
      float x = float((i * 13) % 632), y = float((i * 7) % 472);
      // Scale and offset for x, then for y with the axis flipped, to half the clip range; the
      // shader doubles the result. Quad 1 has x = 13, so its right edge lands at 2 * (8/640 +
      // 13/640 - 0.5) = -0.934. The other eight floats are zero and the shader doesn't read them.
      float s[12] = {1.0f / 640, x / 640 - 0.5f, -1.0f / 480, 0.5f - y / 480};
      effect->SetVectorArray(sm, s, 3);
      uint32_t passes = 0;
      effect->Begin(&passes, fx::DoNotSaveState);
      effect->BeginPass(0);
      // Layout and stream are set again for each quad though neither changes, which gives the
      // state cache repeated settings to drop.
      device->SetVertexLayout(layout);
      device->SetStream(0, vb, 0, sizeof(Vtx));
      device->DrawPrimitive(gfx::Prim::TriangleList, 0, 2);
      effect->EndPass();
      effect->End();
    }
    device->EndScene();
    device->Present();
  }
};

void BM_TexturedQuads(benchmark::State& state) {
  static Scene scene;
  // Init runs once for both cache settings, and a failure is remembered, so the second run reports
  // the same error instead of trying again.
  static bool ready = scene.Init();
  if (!ready) {
    state.SkipWithError(scene.error.c_str());
    return;
  }
  scene.device->SetStateCacheEnabled(state.range(0) != 0);
  scene.Frame();   // warm-up
  // Reset after the warm-up frame: the counters are divided by state.iterations(), which doesn't
  // include it.
  scene.device->ResetStats();
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) scene.Frame();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const gfx::Stats& st = scene.device->stats();
  double draws = double(st.draws);
  state.counters["fps"] = double(state.iterations()) / seconds;
  state.counters["draws_per_frame"] = draws / double(state.iterations());
  state.counters["gl_calls_per_draw"] = double(st.glCalls) / draws;
  state.counters["redundant_per_draw"] = double(st.glRedundantCalls) / draws;
  state.counters["redundant_per_frame"] = double(st.glRedundantCalls) / double(state.iterations());
  scene.device->SetStateCacheEnabled(true);
}
BENCHMARK(BM_TexturedQuads)->ArgName("cache")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
