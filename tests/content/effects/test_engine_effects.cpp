// The engine's own effects (content/effects): each compiles against the shared layouts and global effect, and
// draws the result its header promises through the effect runtime on llvmpipe.
#include "gfx/fx/compiler.h"
#include "gfx/fx/effect.h"
#define GFXTEST_SUPPRESSIONS
#include "gfx/gfx_test_util.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

using namespace gfx;

namespace {

std::string EffectsDir() { return std::string(ONDA_TEST_SOURCE_DIR) + "/content/effects/"; }

std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct V4 { float x, y, z, w; };
struct CanvasVtx { float x, y, z, w, u, v; uint32_t c; };
struct MeshVtx { float x, y, z, nx, ny, nz, u, v; };

const char* kEngineShaders[] = {
    "Shader_canvas", "Shader_canvasadd", "Shader_canvasmul", "Shader_canvasalpha", "Shader_overlayadd",
    "Shader_overlaymul", "Shader_overlayblend", "Shader_deferredrendering_gbuffer",
    "Shader_deferredrendering_light_directional", "Shader_deferredrendering_light_point",
    "Shader_deferredrendering_light_spot", "Shader_deferredrendering_combine",
    "Shader_forwardrendering_light_directional", "Shader_forwardrendering_light_spot",
    "Shader_imposter_deferredrendering", "Shader_imposter_forwardrendering", "Shader_canvas2d", "Shader_canvas2dline",
    "Shader_canvas3d", "Shader_canvas3dline", "Shader_canvas3dAlpha", "Shader_canvas3dAdd", "Shader_canvas3dMul",
    "Shader_shadow_buffer", "Shader_shadow_projection", "ShaderBlurHorizontal", "ShaderBlurVertical",
    "Shader_imposter_shadow", "OcclusionQuery", "Shader_line3d_gbuffer", "Shader_dynamicterrain", "Shader_grass",
    "ShaderMeshPaintGrass", "Shader_atmosphere_sky", "Shader_atmosphere_background", "Shader_atmosphere_sun", "Shader_atmosphere_elements", "ShaderHaze", "ShaderDOF",
    "ShaderOverlay", "ShaderEdgeAntialiasing", "ShaderMotionBlur", "ShaderFilmGrain", "ShaderGrassSS",
    "ShaderToneMappingDownscaleLuminance", "ShaderToneMappingMinMaxLuminance", "ShaderToneMapping",
    "Shader_ambientocclusion", "Shader_ambientocclusion_blur", "ShaderWaterDR", "ShaderWaterFR",
    "ShaderMotionBlurObject", "Shader_dynamicweather", "Shader_crop_deferredrendering",
    "Shader_crop_forwardrendering", "Shader_crop_shadow"};

constexpr uint32_t kColor0 = 1u << 0, kColor1 = 1u << 1, kNormal0 = 1u << 2, kMask0 = 1u << 3, kUser0 = 1u << 6,
                   kUser1 = 1u << 7, kUser7 = 1u << 13;
// The terrain's 15 texture slots: Color0, Normal0, User0 .. User11 and User15.
constexpr uint32_t kUser2 = 1u << 8, kUser3 = 1u << 9;
constexpr uint32_t kTerrainSlots = kColor0 | kNormal0 | (0xFFFu << 6) | (1u << 21);

class EngineEffects : public gfxtest::DeviceTest {
protected:
  void SetUp() override {
    DeviceTest::SetUp();
    std::vector<std::string> errors;
    ASSERT_TRUE(fx::ParseLayouts(ReadText(EffectsDir() + "layouts.def"), "layouts.def", &options_.layouts, &errors))
        << errors[0];
    fx::Compiler c(dev_);
    ASSERT_TRUE(c.CompileGlobal(ReadText(EffectsDir() + "global.effect"), "global.effect", &global_, &errors)) << errors[0];
    options_.global = &global_.shapes;
    for (const fx::LayoutDef& l : options_.layouts) {
      VertexLayout* vl = nullptr;
      ASSERT_EQ(dev_->CreateVertexLayout(l.elements.data(), uint32_t(l.elements.size()), &vl), Result::Ok);
      layouts_[l.name] = Own(vl);
    }
    ASSERT_EQ(fx::EffectPool::Create(&pool_), Result::Ok);
    std::string info;
    ASSERT_EQ(fx::Effect::Create(dev_, global_.blob.data(), uint32_t(global_.blob.size()), pool_, 0, &globalFx_, &info),
              Result::Ok) << info;
    dev_->SetDepthStencil(nullptr);
  }
  void TearDown() override {
    for (uint32_t i = 0; i < 16; ++i) dev_->SetTexture(i, nullptr);
    for (uint32_t i = 1; i < 4; ++i) dev_->SetRenderTarget(i, nullptr);
    dev_->SetRenderTarget(0, dev_->BackBuffer());
    for (fx::Effect* e : effects_) e->Release();
    if (globalFx_) globalFx_->Release();
    if (pool_) pool_->Release();
    DeviceTest::TearDown();
  }

  // Compiled once per test program: blobs do not depend on the device that compiled them.
  const fx::ShaderOutput& Compiled(const std::string& name) {
    static std::map<std::string, fx::ShaderOutput> cache;
    auto it = cache.find(name);
    if (it != cache.end()) return it->second;
    fx::ShaderOutput s;
    std::vector<std::string> errors;
    fx::Compiler c(dev_);
    bool ok = c.CompileShader(ReadText(EffectsDir() + name + ".effect"), name + ".effect", options_, &s, &errors);
    EXPECT_TRUE(ok) << (errors.empty() ? "" : errors[0]);
    return cache[name] = s;
  }
  // The program of (layout, defines as "NAME=VALUE|..." in declared order, texture mask).
  fx::Effect* Load(const std::string& name, const std::string& layout, const std::string& defines, uint32_t mask) {
    const fx::ShaderOutput& s = Compiled(name);
    for (const fx::ProgramOutput& p : s.programs) {
      if (p.layout != layout || p.definesText != defines || p.textureMask != mask) continue;
      const fx::ProgramOutput* own = p.size ? &p : &s.programs[p.offset];
      fx::Effect* e = nullptr;
      std::string info;
      EXPECT_EQ(fx::Effect::Create(dev_, s.code.data() + own->offset, own->size, pool_,
                                   fx::NotCloneable | fx::SkipValidation, &e, &info), Result::Ok) << info;
      if (e) {
        effects_.push_back(e);
        EXPECT_NE(e->GetTechniqueByName("defaultshader"), 0u);
        e->SetTechnique(e->GetTechniqueByName("defaultshader"));
      }
      return e;
    }
    ADD_FAILURE() << name << " has no program (" << layout << ", '" << defines << "', 0x" << std::hex << mask << ")";
    return nullptr;
  }

  void Shared(const char* name, V4 v) { globalFx_->SetVector(globalFx_->GetParameterByName(0, name), &v.x); }
  void SharedMatrix(const char* name, const float m[16]) { globalFx_->SetMatrix(globalFx_->GetParameterByName(0, name), m); }
  void Slot(const char* name, Texture* t) { globalFx_->SetTexture(globalFx_->GetParameterByName(0, name), t); }
  static void Local(fx::Effect* e, const char* name, const std::vector<V4>& v) {
    ASSERT_NE(e->GetParameterByName(0, name), 0u) << name;
    ASSERT_EQ(e->SetVectorArray(e->GetParameterByName(0, name), &v[0].x, uint32_t(v.size())), Result::Ok);
  }

  void Draw(fx::Effect* e, const char* layout, const void* vertices, uint32_t stride, uint32_t count) {
    void* p = nullptr;
    ASSERT_EQ(vb_->Lock(0, stride * count, &p, LockDiscard), Result::Ok);
    std::memcpy(p, vertices, size_t(stride) * count);
    vb_->Unlock();
    uint32_t passes = 0;
    ASSERT_EQ(e->Begin(&passes, fx::DoNotSaveState), Result::Ok);
    ASSERT_EQ(e->BeginPass(0), Result::Ok);
    dev_->SetVertexLayout(layouts_[layout]);
    dev_->SetStream(0, vb_, 0, stride);
    ASSERT_EQ(dev_->DrawPrimitive(Prim::TriangleList, 0, count / 3), Result::Ok);
    e->EndPass();
    e->End();
  }
  // The canvas's unit rectangle (x, y in -0.5..0.5, y up; u, v 0..1 from the top left) with the screen and
  // texture transforms of DrawFullscreenQuad, or the given ones.
  void DrawCanvas(fx::Effect* e, V4 screen = {1, 0, 1, 0}, V4 texture = {1, 0, 1, 0}, uint32_t colour = 0xFFFFFFFF) {
    Local(e, "TScreenMatrix", {screen, texture, {0, 0, 0, 0}});
    CanvasVtx v[6] = {{-0.5f, 0.5f, 0, 0, 0, 0, colour}, {0.5f, 0.5f, 0, 0, 1, 0, colour}, {0.5f, -0.5f, 0, 0, 1, 1, colour},
                      {-0.5f, 0.5f, 0, 0, 0, 0, colour}, {0.5f, -0.5f, 0, 0, 1, 1, colour}, {-0.5f, -0.5f, 0, 0, 0, 1, colour}};
    Draw(e, "canvas", v, sizeof(CanvasVtx), 6);
  }
  // A quad of layout mesh over the whole target at world z (clockwise on screen), one normal.
  void DrawMesh(fx::Effect* e, float z, V4 n) {
    MeshVtx v[6] = {{-1, 1, z, n.x, n.y, n.z, 0, 0}, {1, 1, z, n.x, n.y, n.z, 1, 0}, {1, -1, z, n.x, n.y, n.z, 1, 1},
                    {-1, 1, z, n.x, n.y, n.z, 0, 0}, {1, -1, z, n.x, n.y, n.z, 1, 1}, {-1, -1, z, n.x, n.y, n.z, 0, 1}};
    Draw(e, "mesh", v, sizeof(MeshVtx), 6);
  }

  Texture* FloatTarget() {
    Texture* t = nullptr;
    EXPECT_EQ(dev_->CreateTexture(64, 64, 1, UsageRenderTarget, Format::A16B16G16R16F, Pool::Default, &t), Result::Ok);
    return t ? Own(t) : nullptr;
  }
  // A 64x64 four-half-float texture with the value f(x, y) in each texel.
  Texture* FloatTexture(const std::function<V4(int, int)>& f) {
    Texture* t = nullptr;
    EXPECT_EQ(dev_->CreateTexture(64, 64, 1, 0, Format::A16B16G16R16F, Pool::Managed, &t), Result::Ok);
    if (!t) return nullptr;
    LockedRect lr;
    EXPECT_EQ(t->LockRect(0, 0, &lr, nullptr, 0), Result::Ok);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        V4 v = f(x, y);
        uint16_t* p = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch) + x * 4;
        p[0] = FloatToHalf(v.x); p[1] = FloatToHalf(v.y); p[2] = FloatToHalf(v.z); p[3] = FloatToHalf(v.w);
      }
    t->UnlockRect(0, 0);
    return Own(t);
  }
  Texture* ColorTexture(uint32_t w, uint32_t h, const std::vector<uint32_t>& argb) {
    Texture* t = nullptr;
    EXPECT_EQ(dev_->CreateTexture(w, h, 1, 0, Format::A8R8G8B8, Pool::Managed, &t), Result::Ok);
    LockedRect lr;
    t->LockRect(0, 0, &lr, nullptr, 0);
    for (uint32_t y = 0; y < h; ++y) std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch, &argb[y * w], w * 4);
    t->UnlockRect(0, 0);
    return Own(t);
  }
  std::vector<V4> ReadHalf(Texture* t) {
    Surface* s = t->level(0, 0);
    Surface* tmp = nullptr;
    EXPECT_EQ(dev_->CreateOffscreenSurface(64, 64, s->format(), Pool::SystemMem, &tmp), Result::Ok);
    EXPECT_EQ(dev_->GetRenderTargetData(s, tmp), Result::Ok);
    LockedRect lr;
    tmp->LockRect(&lr, nullptr, LockReadOnly);
    std::vector<V4> out(64 * 64);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const uint16_t* p = reinterpret_cast<const uint16_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch) + x * 4;
        out[y * 64 + x] = {HalfToFloat(p[0]), HalfToFloat(p[1]), HalfToFloat(p[2]), HalfToFloat(p[3])};
      }
    tmp->UnlockRect();
    tmp->Release();
    return out;
  }
  static void ExpectNear(V4 got, V4 want, float tolerance, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
    EXPECT_NEAR(got.w, want.w, tolerance) << what;
  }
  static void ExpectRgb(uint32_t argb, int r, int g, int b, const std::string& what) {
    EXPECT_NEAR(int((argb >> 16) & 255), r, 1) << what;
    EXPECT_NEAR(int((argb >> 8) & 255), g, 1) << what;
    EXPECT_NEAR(int(argb & 255), b, 1) << what;
  }

  fx::CompileOptions options_;
  fx::GlobalOutput global_;
  std::map<std::string, VertexLayout*> layouts_;
  fx::EffectPool* pool_ = nullptr;
  fx::Effect* globalFx_ = nullptr;
  std::vector<fx::Effect*> effects_;
};

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Every engine effect compiles against the layouts and the global effect, is named after its file, keeps its
// shared parameters in the global set, and has the plugin-bound locals and variants the renderers ask for.
TEST_F(EngineEffects, CompileWithTheirVariantsAndPlugins) {
  struct Expect {
    const char* name;
    std::set<std::string> locals;
    std::set<std::string> layouts;
    size_t defineSets;
    std::vector<uint32_t> masks;
  };
  const std::set<std::string> meshes = {"mesh", "mesh_color", "mesh_tangent"};
  const std::set<std::string> surface = {"TObjectMatrix", "TTextureMatrix", "TObjectMeshSettings"};
  const std::set<std::string> skinnedMeshes = {"mesh", "mesh_color", "mesh_tangent", "mesh_skinned"};
  const std::set<std::string> skinnedSurface = {"TObjectMatrix", "TTextureMatrix", "TObjectMeshSettings",
                                                "TAnimationSkeleton"};
  const std::set<std::string> lit = {"TObjectMatrix", "TTextureMatrix", "TObjectMeshSettings", "TLightSettings"};
  const std::set<std::string> skinnedLit = {"TObjectMatrix", "TTextureMatrix", "TObjectMeshSettings", "TLightSettings",
                                            "TAnimationSkeleton"};
  const std::vector<uint32_t> g = {kColor0 | kColor1 | kNormal0};
  const Expect table[] = {
      {"Shader_canvas", {"TScreenMatrix"}, {"canvas"}, 1, {0, kColor0}},
      {"Shader_canvasadd", {"TScreenMatrix"}, {"canvas"}, 1, {0, kColor0}},
      {"Shader_canvasmul", {"TScreenMatrix"}, {"canvas"}, 1, {0, kColor0}},
      {"Shader_canvasalpha", {"TScreenMatrix"}, {"canvas"}, 1, {0, kColor0}},
      {"Shader_overlayadd", surface, meshes, 1, {0, kColor0}},
      {"Shader_overlaymul", surface, meshes, 1, {0, kColor0}},
      {"Shader_overlayblend", surface, meshes, 1, {0, kColor0}},
      {"Shader_deferredrendering_gbuffer", skinnedSurface, skinnedMeshes, 8, {0, kColor0, kColor0 | kNormal0}},
      {"Shader_deferredrendering_light_directional", {"TScreenMatrix", "TLightSettings"}, {"canvas"}, 1,
       {g[0], g[0] | kUser0, g[0] | kUser7, g[0] | kUser0 | kUser7, g[0] | kUser0 | kUser1,
        g[0] | kUser0 | kUser1 | kUser7}},
      {"Shader_deferredrendering_light_point", {"TScreenMatrix", "TLightSettings"}, {"canvas"}, 1,
       {g[0], g[0] | kUser0, g[0] | kUser0 | kUser1}},
      {"Shader_deferredrendering_light_spot", {"TScreenMatrix", "TLightSettings"}, {"canvas"}, 2,
       {g[0], g[0] | kUser0, g[0] | kUser7, g[0] | kUser0 | kUser7, g[0] | kUser0 | kUser1,
        g[0] | kUser0 | kUser1 | kUser7}},
      {"Shader_deferredrendering_combine", {"TScreenMatrix"}, {"canvas"}, 5,
       {kColor0, kColor0 | kColor1, kColor0 | kColor1 | kUser0}},
      {"Shader_forwardrendering_light_directional", skinnedLit, skinnedMeshes, 8, {0, kColor0, kColor0 | kNormal0}},
      {"Shader_forwardrendering_light_spot", skinnedLit, skinnedMeshes, 2, {0, kColor0, kColor0 | kNormal0}},
      {"Shader_imposter_deferredrendering", {"TImposterDataParameters"}, {"imposter"}, 3,
       {kColor0, kColor0 | kNormal0}},
      {"Shader_imposter_forwardrendering", {"TImposterDataParameters", "TLightSettings"}, {"imposter"}, 1,
       {kColor0, kColor0 | kNormal0}},
      {"Shader_canvas2d", {"TScreenMatrix"}, {"canvas"}, 1, {0, kColor0}},
      {"Shader_canvas2dline", {"TScreenMatrix"}, {"canvas"}, 1, {0, kColor0}},
      {"Shader_canvas3d", {}, {"canvas"}, 1, {0, kColor0}},
      {"Shader_canvas3dline", {}, {"canvas"}, 1, {0, kColor0}},
      {"Shader_canvas3dAlpha", {}, {"canvas"}, 1, {0, kColor0}},
      {"Shader_canvas3dAdd", {}, {"canvas"}, 1, {0, kColor0}},
      {"Shader_canvas3dMul", {}, {"canvas"}, 1, {0, kColor0}},
      {"Shader_shadow_buffer", {"TObjectMatrix", "TAnimationSkeleton", "TShadowProjection"}, skinnedMeshes, 1,
       {0, kColor0, kColor0 | kNormal0}},
      {"Shader_shadow_projection", {"TScreenMatrix", "TShadowProjection", "TShadowCameraView", "TShadowParameters"}, {"canvas"}, 1,
       {kColor0 | kMask0, kColor0 | kColor1 | kMask0}},
      {"ShaderBlurHorizontal", {"TScreenMatrix"}, {"canvas"}, 1, {kColor0 | kUser0}},
      {"ShaderBlurVertical", {"TScreenMatrix"}, {"canvas"}, 1, {kColor0 | kUser0}},
      {"Shader_imposter_shadow", {"TImposterDataParameters", "TShadowProjection"}, {"imposter"}, 1,
       {0, kColor0, kColor0 | kNormal0}},
      {"OcclusionQuery", {}, {"canvas"}, 1, {0, kColor0}},
      {"Shader_line3d_gbuffer", {}, {"line3d"}, 1, {0}},
      {"Shader_dynamicterrain", {"TDynTerrainParams", "TLightSettings", "TTerrainSettingsShd"}, {"dynterrain"}, 2, {0, kTerrainSlots}},
      {"Shader_grass", {"TObjectMatrix", "TObjectMeshSettings", "TGrassSettingsParameters", "TLightSettings"}, {"mesh"}, 2,
       {0, kUser2, kUser3, kUser2 | kUser3}},
      {"ShaderMeshPaintGrass", {"TScreenMatrix"}, {"canvas"}, 1, {0, kColor0, kColor1, kColor0 | kColor1}},
      {"Shader_atmosphere_sky", {"TObjectMatrix", "TAtmosphereParam", "TAtmosphereSunAndTime", "TAtmosphereColor"},
       {"mesh"}, 1, {0, kColor0, kColor1, kColor0 | kColor1}},
      {"Shader_atmosphere_background", {"TObjectMatrix", "TAtmosphereColor"}, {"mesh"}, 1, {0, kColor0}},
      {"Shader_atmosphere_sun", {"TLightDirection", "TLightColor", "TAtmosphereSunAndTime"}, {"sky_element"}, 1, {0, kColor0}},
      {"Shader_atmosphere_elements", {"TLightColor"}, {"sky_element"}, 1, {0, kColor0}},
      {"ShaderHaze", {"TScreenMatrix", "THazeParameters"}, {"canvas"}, 1,
       {kColor1 | kUser1, kColor1 | kUser1 | kUser2}},
      {"ShaderDOF", {"TScreenMatrix"}, {"canvas"}, 1, {kColor0 | kColor1, kColor0 | kColor1 | kUser1 | kUser2}},
      {"ShaderOverlay", {"TScreenMatrix"}, {"canvas"}, 1, {kColor0, kColor0 | kColor1}},
      {"ShaderEdgeAntialiasing", {"TScreenMatrix"}, {"canvas"}, 1, {kColor0 | kColor1 | kNormal0}},
      {"ShaderMotionBlur", {"TScreenMatrix", "TFinalMatrixPrev"}, {"canvas"}, 1, {kColor0 | kColor1 | kNormal0}},
      {"ShaderFilmGrain", {"TScreenMatrix"}, {"canvas"}, 1, {kColor0}},
      {"ShaderGrassSS", {"TScreenMatrix"}, {"canvas"}, 1, {kColor0 | kColor1}},
      {"ShaderToneMappingDownscaleLuminance", {"TScreenMatrix"}, {"canvas"}, 1, {kColor0}},
      {"ShaderToneMappingMinMaxLuminance", {"TScreenMatrix"}, {"canvas"}, 1, {kColor0}},
      {"ShaderToneMapping", {"TScreenMatrix"}, {"canvas"}, 1, {kColor0 | kUser0 | kUser1 | kUser2 | kUser3}},
      {"Shader_ambientocclusion", {"TScreenMatrix", "TAOParameters"}, {"canvas"}, 1, {kColor0 | kColor1 | kNormal0}},
      {"Shader_ambientocclusion_blur", {"TScreenMatrix"}, {"canvas"}, 1, {kColor0}},
      {"ShaderWaterDR", {"TObjectMatrix", "TTextureAnimationParam"}, {"mesh"}, 2,
       {kColor1 | kUser1 | kUser2, kColor1 | kUser1 | kUser2 | kUser3}},
      {"ShaderWaterFR", {"TObjectMatrix"}, {"mesh"}, 1, {0}},
      {"ShaderMotionBlurObject", {"TObjectMatrix", "TMotionBlurObjectParam"}, {"mesh"}, 1, {kUser0 | kUser1}},
      {"Shader_dynamicweather", {"TShaderWeatherSettings"}, {"rain_drop"}, 1, {kColor0}},
      {"Shader_crop_deferredrendering", {"TImposterDataParameters", "TCrop2Param", "TCropImposterParameters"},
       {"imposter"}, 3, {kColor0, kColor0 | kNormal0}},
      {"Shader_crop_forwardrendering",
       {"TImposterDataParameters", "TCrop2Param", "TCropImposterParameters", "TLightSettings"}, {"imposter"}, 1,
       {kColor0, kColor0 | kNormal0}},
      {"Shader_crop_shadow", {"TImposterDataParameters", "TShadowProjection"}, {"imposter"}, 1,
       {0, kColor0, kColor0 | kNormal0}},
  };
  ASSERT_EQ(std::size(table), std::size(kEngineShaders));
  std::set<std::string> globals;
  for (const fx::LocalParameter& p : global_.parameters) globals.insert(p.name);
  EXPECT_EQ(globals.size(), 31u);
  for (const Expect& x : table) {
    SCOPED_TRACE(x.name);
    const fx::ShaderOutput& s = Compiled(x.name);
    EXPECT_EQ(s.name, x.name);
    std::set<std::string> locals;
    for (const fx::LocalParameter& p : s.locals) {
      locals.insert(p.name);
      EXPECT_EQ(p.flags, 0x2u);
    }
    EXPECT_EQ(locals, x.locals);
    EXPECT_EQ(s.programs.size(), x.layouts.size() * x.defineSets * x.masks.size());
    std::set<std::string> layouts, defines;
    std::set<uint32_t> masks;
    for (const fx::ProgramOutput& p : s.programs) {
      layouts.insert(p.layout);
      defines.insert(p.definesText);
      masks.insert(p.textureMask);
      // a texture in the mask is read by the program exactly when its slot is one the effect samples
      EXPECT_EQ(p.samplerUseMask & ~p.textureMask, 0u) << "samples a slot outside its mask";
    }
    EXPECT_EQ(layouts, x.layouts);
    EXPECT_EQ(defines.size(), x.defineSets);
    EXPECT_EQ(masks, std::set<uint32_t>(x.masks.begin(), x.masks.end()));
    // shared parameters are those of the global set
    fx::Effect* e = Load(x.name, *x.layouts.begin(), "", x.masks.back());
    if (!e && x.defineSets > 1) continue;
    ASSERT_NE(e, nullptr);
    for (const fx::ParamRec& p : e->blob().params)
      if (p.flags & fx::ParamShared) { EXPECT_TRUE(globals.count(p.name)) << p.name; }
  }
  // render.wireframe's define: the two shaders it names draw the triangles' edges under it, and only then;
  // every other define set they are drawn with (the environment capture's texture clamp, say) has its
  // wireframe twin, or switching the define on while such a set is in use finds no program.
  for (const char* name : {"Shader_deferredrendering_gbuffer", "Shader_forwardrendering_light_directional"}) {
    SCOPED_TRACE(name);
    std::set<std::set<std::string>> sets;
    for (const fx::ProgramOutput& p : Compiled(name).programs) {
      std::set<std::string> set;
      for (size_t at = 0, bar; (bar = p.definesText.find('|', at)) != std::string::npos; at = bar + 1)
        set.insert(p.definesText.substr(at, bar - at));
      sets.insert(set);
    }
    for (std::set<std::string> set : sets)
      if (set.insert("Wireframe=1").second) {
        EXPECT_TRUE(sets.count(set)) << "no wireframe twin of a define set of " << set.size() - 1 << " defines";
      }
    for (const char* defines : {"", "Wireframe=1|"}) {
      fx::Effect* e = Load(name, "mesh", defines, 0);
      ASSERT_NE(e, nullptr) << defines;
      uint32_t fill = gfx::FillSolid;
      for (const auto& state : e->blob().techniques[0].passes[0].states)
        if (state.first == uint32_t(gfx::RS::FillMode)) fill = state.second;
      EXPECT_EQ(fill, *defines ? uint32_t(gfx::FillWireframe) : uint32_t(gfx::FillSolid)) << defines;
    }
  }
}

// The canvas family: a quad in the colour set through the shared "CanvasColor", over a known background, with
// each shader's blending; the right half of the target is outside the image and keeps the background.
TEST_F(EngineEffects, CanvasShadersDrawTheCanvasColour) {
  struct Case { const char* name; int r, g, b; } cases[] = {
      {"Shader_canvas", 255, 128, 0},        // (1, 0.5, 0) as it is
      {"Shader_canvasalpha", 159, 96, 32},   // 0.5 src + 0.5 background 0.25
      {"Shader_canvasadd", 191, 128, 64},    // background + 0.5 src
      {"Shader_canvasmul", 64, 32, 0},       // background x src
      {"Shader_canvas2d", 159, 96, 32},
      {"Shader_canvas2dline", 159, 96, 32},
  };
  dev_->BeginScene();
  for (const Case& c : cases) {
    fx::Effect* e = Load(c.name, "canvas", "", 0);
    ASSERT_NE(e, nullptr);
    dev_->Clear(ClearColor, 0xFF404040, 1, 0);
    Shared("CanvasColor", {1, 0.5f, 0, 0.5f});
    // DrawImage (0, 0, 32, 64) on a 64 x 64 aperture
    DrawCanvas(e, {0.5f, -0.25f, 1, 0});
    auto px = ReadBack();
    ExpectRgb(px[20 * 64 + 10], c.r, c.g, c.b, c.name);
    ExpectRgb(px[20 * 64 + 50], 64, 64, 64, std::string(c.name) + " outside the image");
  }
  // with the texture of slot Color0: texel x vertex colour x CanvasColor
  Texture* tex = ColorTexture(2, 1, {0xFFFF0000, 0xFF0000FF});
  Slot("Color0", tex);
  Shared("CanvasColor", {1, 1, 1, 1});
  fx::Effect* e = Load("Shader_canvas", "canvas", "", kColor0);
  DrawCanvas(e, {1, 0, 1, 0}, {1, 0, 1, 0}, 0xFF808080);
  auto px = ReadBack();
  ExpectRgb(px[32 * 64 + 8], 128, 0, 0, "left texel x grey");
  ExpectRgb(px[32 * 64 + 56], 0, 0, 128, "right texel x grey");
  dev_->EndScene();
  Slot("Color0", nullptr);
}

// The G-buffer pass writes its four targets, and its defines write the alpha buffer and the positions.
TEST_F(EngineEffects, GBufferTargets) {
  Texture* rt[4] = {FloatTarget(), FloatTarget(), FloatTarget(), FloatTarget()};
  // object matrix: 90 degrees about z, then 0.25 along z; the camera's view-projection is the identity, so the
  // quad covers the target and the world position of pixel (16, 16) is (-0.5, 0.5, 0.75)
  const float object[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0.25f, 1};
  SharedMatrix("TFinalMatrix", kIdentity);
  struct Case { const char* defines; int targets; V4 want[4]; } cases[] = {
      {"", 4, {{0.5f, 0.25f, 1, 1}, {-0.5f, 0.5f, 0.75f, 1}, {0, 1, 0, 0}, {0.75f, 0.5f, 0, 0}}},
      {"DAlphaBlend=1|DFeatherBlend=1|", 4, {{0.5f, 0.25f, 1, 1}, {-0.5f, 0.5f, 0.75f, 1}, {0, 1, 0, 0}, {0.75f, 0.5f, 0, 0}}},
      {"DAlphaBlendAlphaPass=1|", 1, {{0, 0, 0, 1}}},
      {"DPositionOutput=1|", 1, {{-0.5f, 0.5f, 0.75f, 1}}},
  };
  dev_->SetDepthStencil(dev_->AutoDepthStencil());
  for (const Case& c : cases) {
    for (int i = 0; i < 4; ++i) dev_->SetRenderTarget(i, i < c.targets ? rt[i]->level(0, 0) : nullptr);
    dev_->Clear(ClearColor | ClearDepth, 0, 1, 0);
    fx::Effect* e = Load("Shader_deferredrendering_gbuffer", "mesh", c.defines, 0);
    ASSERT_NE(e, nullptr);
    e->SetMatrix(e->GetParameterByName(0, "TObjectMatrix"), object);
    Local(e, "TObjectMeshSettings", {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0.5f, 0.25f, 1, 1}, {0, 0.75f, 0.5f, 0}});
    dev_->BeginScene();
    DrawMesh(e, 0.5f, {1, 0, 0, 0});
    dev_->EndScene();
    for (int i = 0; i < c.targets; ++i)
      ExpectNear(ReadHalf(rt[i])[16 * 64 + 16], c.want[i], 2e-3f, std::string("'") + c.defines + "' target " + std::to_string(i));
  }
  // a fully transparent texel is not drawn: the target keeps its clear
  // (wrapping, linearly filtered: pixels 8 and 56 sample texels 0 and 3 alone)
  Texture* tex = ColorTexture(4, 1, {0xFFFFFFFF, 0xFFFFFFFF, 0x00FFFFFF, 0x00FFFFFF});
  Slot("Color0", tex);
  for (int i = 0; i < 4; ++i) dev_->SetRenderTarget(i, rt[i]->level(0, 0));
  dev_->Clear(ClearColor | ClearDepth, 0, 1, 0);
  fx::Effect* e = Load("Shader_deferredrendering_gbuffer", "mesh", "", kColor0);
  dev_->BeginScene();
  DrawMesh(e, 0.5f, {0, 0, -1, 0});
  dev_->EndScene();
  auto position = ReadHalf(rt[1]);
  EXPECT_EQ(position[32 * 64 + 8].w, 1.0f) << "opaque texel drawn";
  EXPECT_EQ(position[32 * 64 + 56].w, 0.0f) << "transparent texel left out";
  Slot("Color0", nullptr);
  dev_->SetDepthStencil(nullptr);
}

// Layout mesh_skinned: position and normal go through the palette matrices the bone indices name, weighted;
// the palette entries no vertex names hold a far translation that would move the quad out of view. The G-buffer
// shows positions and normals; the forward light shows the turned normal in its lighting.
TEST_F(EngineEffects, MeshShadersSkinThroughThePalette) {
  struct SkinVtx { float x, y, z, nx, ny, nz, u, v, w[4]; uint8_t bone[4]; };
  static_assert(sizeof(SkinVtx) == 52);
  Texture* rt[4] = {FloatTarget(), FloatTarget(), FloatTarget(), FloatTarget()};
  auto translation = [](float x, float y, float z) {
    std::vector<float> m(kIdentity, kIdentity + 16);
    m[12] = x; m[13] = y; m[14] = z;
    return m;
  };
  std::vector<float> palette;
  for (int i = 0; i < 60; ++i) {
    const std::vector<float> far = translation(9, 9, 9);
    palette.insert(palette.end(), far.begin(), far.end());
  }
  auto setBone = [&](int i, const std::vector<float>& m) { std::copy(m.begin(), m.end(), palette.begin() + 16 * i); };
  setBone(3, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});  // 90 degrees about z: (x, y) -> (-y, x)
  setBone(11, translation(0, 0, 0.1f));
  setBone(22, translation(0, 0, 0.2f));
  setBone(44, translation(0, 0, 0.3f));
  setBone(59, translation(0, 0, 0.4f));
  SharedMatrix("TFinalMatrix", kIdentity);
  const float xy[6][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, 1}, {1, -1}, {-1, -1}};
  struct Case { const char* what; float w[4]; uint8_t bone[4]; V4 position, normal; } cases[] = {
      // one bone: the normal turns with it; the quad covers the target in both, so the pixel's position is its own
      {"one rotating bone", {1, 0, 0, 0}, {3, 0, 0, 0}, {-0.5f, 0.5f, 0.25f, 1}, {0, 1, 0, 0}},
      // four bones, each weight with its own index: z = 0.25 + 0.1 x 0.1 + 0.2 x 0.2 + 0.3 x 0.3 + 0.4 x 0.4
      {"four weighted bones", {0.1f, 0.2f, 0.3f, 0.4f}, {11, 22, 44, 59}, {-0.5f, 0.5f, 0.55f, 1}, {1, 0, 0, 0}},
  };
  dev_->SetDepthStencil(dev_->AutoDepthStencil());
  for (const Case& c : cases) {
    for (int i = 0; i < 4; ++i) dev_->SetRenderTarget(i, rt[i]->level(0, 0));
    dev_->Clear(ClearColor | ClearDepth, 0, 1, 0);
    fx::Effect* e = Load("Shader_deferredrendering_gbuffer", "mesh_skinned", "", 0);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->SetMatrixArray(e->GetParameterByName(0, "TAnimationSkeleton"), palette.data(), 60), Result::Ok);
    e->SetMatrix(e->GetParameterByName(0, "TObjectMatrix"), kIdentity);
    SkinVtx v[6];
    for (int k = 0; k < 6; ++k) {
      v[k] = {xy[k][0], xy[k][1], 0.25f, 1, 0, 0, 0, 0, {c.w[0], c.w[1], c.w[2], c.w[3]},
              {c.bone[0], c.bone[1], c.bone[2], c.bone[3]}};
    }
    dev_->BeginScene();
    Draw(e, "mesh_skinned", v, sizeof(SkinVtx), 6);
    dev_->EndScene();
    ExpectNear(ReadHalf(rt[1])[16 * 64 + 16], c.position, 2e-3f, std::string(c.what) + ": position");
    ExpectNear(ReadHalf(rt[2])[16 * 64 + 16], c.normal, 2e-3f, std::string(c.what) + ": normal");
  }
  dev_->SetDepthStencil(nullptr);
  for (int i = 1; i < 4; ++i) dev_->SetRenderTarget(i, nullptr);
  dev_->SetRenderTarget(0, dev_->BackBuffer());

  // The light comes from +y; the normal (1, 0, 0) turned by bone 3 faces it: 0.5 x (colour + ambient 0.1),
  // where the unskinned normal would get the ambient alone.
  fx::Effect* forward = Load("Shader_forwardrendering_light_directional", "mesh_skinned", "", 0);
  ASSERT_NE(forward, nullptr);
  ASSERT_EQ(forward->SetMatrixArray(forward->GetParameterByName(0, "TAnimationSkeleton"), palette.data(), 60),
            Result::Ok);
  std::vector<V4> block(20, V4{0, 0, 0, 0});
  block[1] = {0, 1, 0, 1};
  block[2] = {1, 0.5f, 0, 1};
  Local(forward, "TLightSettings", block);
  Local(forward, "TObjectMeshSettings", {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0, 0}});
  SharedMatrix("TCameraMatrix", kIdentity);
  SkinVtx v[6];
  for (int k = 0; k < 6; ++k) v[k] = {xy[k][0], xy[k][1], 0.5f, 1, 0, 0, 0, 0, {1, 0, 0, 0}, {3, 0, 0, 0}};
  dev_->BeginScene();
  dev_->Clear(ClearColor, 0xFF000000, 1, 0);
  Draw(forward, "mesh_skinned", v, sizeof(SkinVtx), 6);
  ExpectRgb(ReadBack()[32 * 64 + 32], 140, 77, 13, "forward, skinned normal");
  dev_->EndScene();
}

// Deferred lights read the G-buffer texel under each pixel and add Lambert (and Phong) light to the light
// target; pixels without a surface (Position w = 0, here x < 8) get nothing and keep the mask 0.
TEST_F(EngineEffects, DeferredLightsTable) {
  // surface at the origin facing up; the G-buffer's left 8 columns are empty
  Texture* position = FloatTexture([](int x, int) { return x < 8 ? V4{1, 1, 1, 0} : V4{0, 0, 0, 1}; });
  Texture* normal = FloatTexture([](int, int) { return V4{0, 1, 0, 0}; });
  Texture* noSpecular = FloatTexture([](int, int) { return V4{0, 0, 0, 0}; });
  Texture* specular = FloatTexture([](int, int) { return V4{0.5f, 0, 0, 0}; });
  Texture* shadow = FloatTexture([](int, int) { return V4{0.25f, 0, 0, 0}; });
  Texture* target = FloatTarget();
  Slot("Color0", position);
  Slot("Color1", normal);
  Slot("User0", shadow);
  float camera[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 5, 0, 1};   // eye above the surface
  SharedMatrix("TCameraMatrix", camera);
  const float s = std::sqrt(0.5f);
  // shadowOn: the light's channel of mask 0 is the red one
  auto block = [](V4 position, V4 direction, V4 colour, V4 cone, float shadowOn) {
    std::vector<V4> b(20, V4{0, 0, 0, 0});
    b[0] = position; b[1] = direction; b[2] = colour; b[4] = cone; b[6] = {shadowOn, 0, 0, 0};
    b[7] = {shadowOn, 0, 0, 0};
    for (int i = 0; i < 4; ++i) b[13 + i] = {i == 0 ? 1.0f : 0, i == 1 ? 1.0f : 0, i == 2 ? 1.0f : 0, i == 3 ? 1.0f : 0};
    return b;
  };
  // smoothstep(0.5, 0.9, cos 45 degrees) x falloff (1 - 2 sqrt 2 / 4) x cos 45 degrees
  float t = (s - 0.5f) / 0.4f, offAxis = t * t * (3 - 2 * t) * (1 - 2 * std::sqrt(2.0f) / 4) * s;
  struct Case {
    const char* name; const char* defines; uint32_t mask; Texture* material; std::vector<V4> block; V4 want;
  } cases[] = {
      {"Shader_deferredrendering_light_directional", "", 0, noSpecular,
       block({0, 0, 0, 10}, {0, s, s, 2}, {1, 0.5f, 0.25f, 1}, {}, 0), {2 * s, s, 0.5f * s, 1}},
      {"Shader_deferredrendering_light_directional", "", 0, specular,   // + 0.5 specular straight back to the eye
       block({0, 0, 0, 10}, {0, 1, 0, 1}, {1, 1, 1, 1}, {}, 0), {1.5f, 1.5f, 1.5f, 1}},
      {"Shader_deferredrendering_light_directional", "", kUser0, noSpecular,   // a quarter shadowed
       block({0, 0, 0, 10}, {0, 1, 0, 1}, {1, 1, 1, 1}, {}, 1), {0.75f, 0.75f, 0.75f, 1}},
      {"Shader_deferredrendering_light_directional", "", kUser0, noSpecular,   // shadows off for this light
       block({0, 0, 0, 10}, {0, 1, 0, 1}, {1, 1, 1, 1}, {}, 0), {1, 1, 1, 1}},
      {"Shader_deferredrendering_light_point", "", 0, noSpecular,   // 2 above, range 4: half
       block({0, 2, 0, 4}, {0, 0, 0, 1}, {1, 0.5f, 1, 1}, {}, 0), {0.5f, 0.25f, 0.5f, 1}},
      {"Shader_deferredrendering_light_point", "", 0, noSpecular,   // out of range
       block({0, 5, 0, 4}, {0, 0, 0, 1}, {1, 1, 1, 1}, {}, 0), {0, 0, 0, 1}},
      {"Shader_deferredrendering_light_spot", "", 0, noSpecular,   // pointing down at the surface
       block({0, 2, 0, 4}, {0, 1, 0, 1}, {1, 1, 1, 1}, {0.5f, 0.9f, 0, 0}, 0), {0.5f, 0.5f, 0.5f, 1}},
      {"Shader_deferredrendering_light_spot", "DLightingTypeSubtract=1|", 0, noSpecular,
       block({0, 2, 0, 4}, {0, 1, 0, 1}, {1, 1, 1, 1}, {0.5f, 0.9f, 0, 0}, 0), {-0.5f, -0.5f, -0.5f, 1}},
      {"Shader_deferredrendering_light_spot", "", 0, noSpecular,   // 45 degrees off its axis: inside the soft edge
       block({2, 2, 0, 4}, {0, 1, 0, 1}, {1, 1, 1, 1}, {0.5f, 0.9f, 0, 0}, 0), {offAxis, offAxis, offAxis, 1}},
      {"Shader_deferredrendering_light_spot", "", 0, noSpecular,   // outside the cone
       block({3, 1, 0, 10}, {0, 1, 0, 1}, {1, 1, 1, 1}, {0.5f, 0.9f, 0, 0}, 0), {0, 0, 0, 1}},
  };
  dev_->SetRenderTarget(0, target->level(0, 0));
  for (const Case& c : cases) {
    std::string what = std::string(c.name) + " '" + c.defines + "' " + std::to_string(c.block[0].x) + "," +
                       std::to_string(c.block[0].y) + " mask " + std::to_string(c.mask);
    fx::Effect* e = Load(c.name, "canvas", c.defines, kColor0 | kColor1 | kNormal0 | c.mask);
    ASSERT_NE(e, nullptr);
    Slot("Normal0", c.material);
    Local(e, "TLightSettings", c.block);
    dev_->Clear(ClearColor, 0, 1, 0);
    dev_->BeginScene();
    DrawCanvas(e);
    dev_->EndScene();
    auto px = ReadHalf(target);
    ExpectNear(px[32 * 64 + 40], c.want, 4e-3f, what);
    ExpectNear(px[32 * 64 + 4], {0, 0, 0, 0}, 0, what + " without a surface");
  }
  // two lights add up; the mask stays 1
  fx::Effect* point = Load("Shader_deferredrendering_light_point", "canvas", "", kColor0 | kColor1 | kNormal0);
  Slot("Normal0", noSpecular);
  Local(point, "TLightSettings", block({0, 2, 0, 4}, {0, 0, 0, 1}, {1, 1, 1, 1}, {}, 0));
  dev_->Clear(ClearColor, 0, 1, 0);
  dev_->BeginScene();
  DrawCanvas(point);
  DrawCanvas(point);
  dev_->EndScene();
  ExpectNear(ReadHalf(target)[32 * 64 + 40], {1, 1, 1, 1}, 4e-3f, "two point lights");
  for (const char* slot : {"Color0", "Color1", "Normal0", "User0"}) Slot(slot, nullptr);
}

// The combines, each drawn over what the renderer copied into the target first (with Shader_canvas).
TEST_F(EngineEffects, CombinesOverTheCopiedTarget) {
  Texture* target = FloatTarget();
  Texture* color = FloatTexture([](int, int) { return V4{0.5f, 0.5f, 0.5f, 0.8f}; });
  Texture* light = FloatTexture([](int x, int) { return x < 8 ? V4{0, 0, 0, 0} : V4{1, 2, 0.5f, 1}; });
  Texture* scene = FloatTexture([](int, int) { return V4{0.2f, 0.4f, 0.6f, 0.9f}; });
  Texture* alphaBuffer = FloatTexture([](int, int) { return V4{0, 0, 0, 0.3f}; });
  Texture* transparent = FloatTexture([](int, int) { return V4{1, 0, 0, 0.5f}; });
  Texture* fullLight = FloatTexture([](int, int) { return V4{1, 1, 1, 1}; });
  struct Case {
    const char* what; Texture* under; const char* defines; uint32_t mask; Texture* slot0; Texture* slot1; Texture* slot6;
    int x; V4 want;
  } cases[] = {
      {"opaque, lit", color, "", kColor0 | kColor1, color, light, nullptr, 40, {0.55f, 1.05f, 0.3f, 1}},
      // where no surface was lit: the viewport's background colour (its bytes b, g, r, a)
      {"opaque, background", color, "", kColor0 | kColor1, color, light, nullptr, 4, {0.2f, 0.4f, 0.6f, 0}},
      {"alpha combine", scene, "DAlphaBlendAlphaCombine=1|", kColor0, alphaBuffer, nullptr, nullptr, 40, {0.2f, 0.4f, 0.6f, 0.3f}},
      {"alpha combine 2", scene, "DAlphaBlendAlphaCombine2=1|", kColor0 | kColor1, alphaBuffer, light, nullptr, 40,
       {0.2f, 0.4f, 0.6f, 0.3f}},
      {"transparency", scene, "DTransparent=1|", kColor0 | kColor1 | kUser0, transparent, fullLight, scene, 40,
       {0.65f, 0.2f, 0.3f, 0.9f}},
  };
  dev_->SetRenderTarget(0, target->level(0, 0));
  Shared("CanvasColor", {1, 1, 1, 1});
  Shared("TBackgroundColor", {0.6f, 0.4f, 0.2f, 1});
  for (const Case& c : cases) {
    fx::Effect* copy = Load("Shader_canvas", "canvas", "", kColor0);
    fx::Effect* e = Load("Shader_deferredrendering_combine", "canvas", c.defines, c.mask);
    ASSERT_TRUE(copy && e);
    dev_->BeginScene();
    Slot("Color0", c.under);
    DrawCanvas(copy);
    Slot("Color0", c.slot0);
    Slot("Color1", c.slot1);
    Slot("User0", c.slot6);
    DrawCanvas(e);
    dev_->EndScene();
    ExpectNear(ReadHalf(target)[32 * 64 + c.x], c.want, 4e-3f, c.what);
  }
  for (const char* slot : {"Color0", "Color1", "User0"}) Slot(slot, nullptr);
}

// Forward lights on a surface facing the camera (normal -z, light from the camera side); the spot light adds
// to the back buffer.
TEST_F(EngineEffects, ForwardLights) {
  SharedMatrix("TFinalMatrix", kIdentity);
  SharedMatrix("TCameraMatrix", kIdentity);
  std::vector<V4> settings = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0, 0}};
  std::vector<V4> block(20, V4{0, 0, 0, 0});
  dev_->BeginScene();
  // directional: 0.5 x (Lambert 1 x colour + ambient 0.1)
  fx::Effect* d = Load("Shader_forwardrendering_light_directional", "mesh", "", 0);
  ASSERT_NE(d, nullptr);
  block[1] = {0, 0, -1, 1};
  block[2] = {1, 0.5f, 0, 1};
  Local(d, "TLightSettings", block);
  Local(d, "TObjectMeshSettings", settings);
  dev_->Clear(ClearColor, 0xFF000000, 1, 0);
  DrawMesh(d, 0.5f, {0, 0, -1, 0});
  ExpectRgb(ReadBack()[32 * 64 + 32], 140, 77, 13, "directional");
  // spot 2.5 in front of the centre pixel, range 4, on its axis: 0.5 x falloff 0.375, added to grey 0x20
  fx::Effect* spot = Load("Shader_forwardrendering_light_spot", "mesh", "", 0);
  ASSERT_NE(spot, nullptr);
  block[0] = {0, 0, -2, 4};
  block[1] = {0, 0, -1, 1};
  block[2] = {1, 1, 1, 1};
  block[4] = {0.5f, 0.9f, 0, 0};
  Local(spot, "TLightSettings", block);
  Local(spot, "TObjectMeshSettings", settings);
  dev_->Clear(ClearColor, 0xFF202020, 1, 0);
  DrawMesh(spot, 0.5f, {0, 0, -1, 0});
  ExpectRgb(ReadBack()[32 * 64 + 32], 32 + 48, 32 + 48, 32 + 48, "spot");
  dev_->EndScene();
}

// The overlay queues' shaders blend a mesh over the scene by their kind.
TEST_F(EngineEffects, OverlayShadersBlend) {
  SharedMatrix("TFinalMatrix", kIdentity);
  struct Case { const char* name; int r, g, b; } cases[] = {
      {"Shader_overlayblend", 159, 96, 32}, {"Shader_overlayadd", 191, 128, 64}, {"Shader_overlaymul", 64, 32, 0}};
  dev_->BeginScene();
  for (const Case& c : cases) {
    fx::Effect* e = Load(c.name, "mesh", "", 0);
    ASSERT_NE(e, nullptr);
    Local(e, "TObjectMeshSettings", {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0.5f, 0, 0.5f}});
    dev_->Clear(ClearColor, 0xFF404040, 1, 0);
    DrawMesh(e, 0.5f, {0, 0, -1, 0});
    ExpectRgb(ReadBack()[32 * 64 + 32], c.r, c.g, c.b, c.name);
  }
  dev_->EndScene();
}

// Imposters: the captured colour and normal into the G-buffer or lit forward; a captured alpha below half drops them.
// A billboard of layout imposter at depth 0.5 that covers the target (camera and clip space the identity, size 1 x
// scale 1), drawn with its six corners.
struct ImposterVtx { int16_t position[3], size; uint8_t angles[4], colour[4]; };
static_assert(sizeof(ImposterVtx) == 16);

TEST_F(EngineEffects, Imposters) {
  SharedMatrix("TFinalMatrix", kIdentity);
  SharedMatrix("TCameraMatrix", kIdentity);
  Texture* colour = ColorTexture(1, 1, {0xFF4080C0});
  Texture* normals = ColorTexture(1, 1, {0xFF80FF80});   // (0, 1, 0) encoded
  Slot("Color0", colour);
  Slot("Normal0", normals);
  auto draw = [&](fx::Effect* e, uint8_t alpha) {
    std::vector<V4> parameters(123, V4{0, 0, 0, 0});
    parameters[39] = {0.1f, 0.1f, 0.1f, 1};
    Local(e, "TImposterDataParameters", parameters);
    ImposterVtx v[6];
    for (int i = 0; i < 6; ++i) v[i] = {{0, 0, 5}, int16_t(10 + i), {0, 0, 50, 0}, {255, 255, 255, alpha}};
    Draw(e, "imposter", v, sizeof(ImposterVtx), 6);
  };
  Texture* rt[4] = {FloatTarget(), FloatTarget(), FloatTarget(), FloatTarget()};
  for (int i = 0; i < 4; ++i) dev_->SetRenderTarget(i, rt[i]->level(0, 0));
  fx::Effect* g = Load("Shader_imposter_deferredrendering", "imposter", "", kColor0 | kNormal0);
  ASSERT_NE(g, nullptr);
  dev_->Clear(ClearColor, 0, 1, 0);
  dev_->BeginScene();
  draw(g, 255);
  dev_->EndScene();
  ExpectNear(ReadHalf(rt[0])[32 * 64 + 32], {64 / 255.f, 128 / 255.f, 192 / 255.f, 1}, 2e-3f, "colour");
  ExpectNear(ReadHalf(rt[1])[32 * 64 + 32], {0, 0, 0.5f, 1}, 2e-2f, "position");
  ExpectNear(ReadHalf(rt[2])[32 * 64 + 32], {0, 1, 0, 0}, 1e-2f, "normal from the capture");
  // vertex alpha (alpha x fade) 0.4: below a half, not drawn
  dev_->Clear(ClearColor, 0, 1, 0);
  dev_->BeginScene();
  draw(g, 102);
  dev_->EndScene();
  EXPECT_EQ(ReadHalf(rt[1])[32 * 64 + 32].w, 0.0f) << "faded out";
  for (int i = 0; i < 4; ++i) dev_->SetRenderTarget(i, i ? nullptr : dev_->BackBuffer());
  // forward: captured colour x (Lambert 1 + ambient 0.1), the light straight above the captured normal
  fx::Effect* f = Load("Shader_imposter_forwardrendering", "imposter", "", kColor0 | kNormal0);
  ASSERT_NE(f, nullptr);
  std::vector<V4> block(20, V4{0, 0, 0, 0});
  block[1] = {0, 1, 0, 1};
  block[2] = {1, 1, 1, 1};
  Local(f, "TLightSettings", block);
  dev_->Clear(ClearColor, 0xFF000000, 1, 0);
  dev_->BeginScene();
  draw(f, 255);
  dev_->EndScene();
  ExpectRgb(ReadBack()[32 * 64 + 32], 70, 141, 211, "forward imposter");
  Slot("Color0", nullptr);
  Slot("Normal0", nullptr);
}

// Crops: a row of three plants (squares of side scale standing on their positions, facing the camera) into the
// G-buffer; the harvested middle one (alpha 0) leaves its pixels empty, and within the fade range, where the
// props are drawn instead, the billboards give way.
TEST_F(EngineEffects, CropRows) {
  SharedMatrix("TFinalMatrix", kIdentity);
  SharedMatrix("TCameraMatrix", kIdentity);
  Slot("Color0", ColorTexture(1, 1, {0xFF40C020}));
  Texture* rt[4] = {FloatTarget(), FloatTarget(), FloatTarget(), FloatTarget()};
  for (int i = 0; i < 4; ++i) dev_->SetRenderTarget(i, rt[i]->level(0, 0));
  fx::Effect* g = Load("Shader_crop_deferredrendering", "imposter", "", kColor0);
  ASSERT_NE(g, nullptr);
  auto draw = [&](V4 fade) {
    std::vector<V4> parameters(123, V4{0, 0, 0, 0});
    parameters[39] = {0.1f, 0.1f, 0.1f, 1};
    Local(g, "TImposterDataParameters", parameters);
    std::vector<V4> crop2(8, V4{0, 0, 0, 0});
    crop2[0] = fade;
    Local(g, "TCrop2Param", crop2);
    Local(g, "TCropImposterParameters", {{0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}});
    // x -0.6, 0 (harvested), 0.6; standing on y -0.5 at depth 0.5; scale 20: side 0.4.
    ImposterVtx v[18];
    for (int p = 0; p < 3; ++p)
      for (int i = 0; i < 6; ++i)
        v[p * 6 + i] = {{int16_t(6 * (p - 1)), -5, 5}, int16_t(i), {0, 0, 20, 0}, {255, 255, 255, uint8_t(p == 1 ? 0 : 255)}};
    dev_->Clear(ClearColor, 0, 1, 0);
    dev_->BeginScene();
    Draw(g, "imposter", v, sizeof(ImposterVtx), 18);
    dev_->EndScene();
    return ReadHalf(rt[0]);
  };
  // Row 41 is y -0.3, the plants' middle; columns 13, 32 and 51 their centres.
  std::vector<V4> far = draw({-5, 0, 0, 0});
  ExpectNear(far[41 * 64 + 13], {64 / 255.f, 192 / 255.f, 32 / 255.f, 1}, 2e-3f, "the first plant");
  EXPECT_EQ(far[41 * 64 + 32].w, 0.0f) << "the harvested plant";
  ExpectNear(far[41 * 64 + 51], {64 / 255.f, 192 / 255.f, 32 / 255.f, 1}, 2e-3f, "the third plant");
  EXPECT_EQ(far[20 * 64 + 13].w, 0.0f) << "above the plant";
  std::vector<V4> near = draw({8, 13, 0, 0});
  EXPECT_EQ(near[41 * 64 + 13].w, 0.0f) << "within the props' range";
  for (int i = 0; i < 4; ++i) dev_->SetRenderTarget(i, i ? nullptr : dev_->BackBuffer());
  Slot("Color0", nullptr);
}

// The 3D canvas shaders place world positions through TFinalMatrix (the world square of side 2 covers the middle
// of the target), test depth and blend by their kind; behind a nearer depth nothing is drawn.
TEST_F(EngineEffects, Canvas3DShaders) {
  const float half[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};   // world -> clip: half size
  SharedMatrix("TFinalMatrix", half);
  Shared("CanvasColor", {1, 0.5f, 0, 0.5f});
  struct Case { const char* name; int r, g, b; } cases[] = {
      {"Shader_canvas3d", 255, 128, 0}, {"Shader_canvas3dline", 255, 128, 0}, {"Shader_canvas3dAlpha", 159, 96, 32},
      {"Shader_canvas3dAdd", 191, 128, 64}, {"Shader_canvas3dMul", 64, 32, 0}};
  dev_->SetDepthStencil(dev_->AutoDepthStencil());
  auto quad = [](float z) {
    std::vector<CanvasVtx> v = {{-1, 1, z, 0, 0, 0, 0xFFFFFFFF}, {1, 1, z, 0, 1, 0, 0xFFFFFFFF},
                                {1, -1, z, 0, 1, 1, 0xFFFFFFFF}, {-1, 1, z, 0, 0, 0, 0xFFFFFFFF},
                                {1, -1, z, 0, 1, 1, 0xFFFFFFFF}, {-1, -1, z, 0, 0, 1, 0xFFFFFFFF}};
    return v;
  };
  dev_->BeginScene();
  for (const Case& c : cases) {
    fx::Effect* e = Load(c.name, "canvas", "", 0);
    ASSERT_NE(e, nullptr);
    dev_->Clear(ClearColor | ClearDepth, 0xFF404040, 1, 0);
    auto near = quad(0.5f);
    Draw(e, "canvas", near.data(), sizeof(CanvasVtx), 6);
    auto px = ReadBack();
    ExpectRgb(px[32 * 64 + 32], c.r, c.g, c.b, c.name);
    ExpectRgb(px[4 * 64 + 4], 64, 64, 64, std::string(c.name) + " outside the quad");
    // behind a nearer depth: hidden
    dev_->Clear(ClearColor | ClearDepth, 0xFF404040, 0.25f, 0);
    Draw(e, "canvas", near.data(), sizeof(CanvasVtx), 6);
    ExpectRgb(ReadBack()[32 * 64 + 32], 64, 64, 64, std::string(c.name) + " behind");
  }
  dev_->EndScene();
  dev_->SetDepthStencil(nullptr);
}

}  // namespace
