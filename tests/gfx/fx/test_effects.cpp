// Effects: the compiler's variants, registers, sampler bytes, deduplication and build errors, and the runtime's
// pool, parameters, passes and state manager, drawn on the headless device.
#include "gfx/fx/compiler.h"
#include "gfx/fx/effect.h"
#define GFXTEST_SUPPRESSIONS
#include "gfx/gfx_test_util.h"

#include <regex>

using namespace gfx;
using gfxtest::DeviceTest;
using gfxtest::Rgb;

namespace {

// Compiles effect sources held in string constants, loads the resulting programs as runtime
// effects and draws them to check pixels. The fixture first parses the layouts and builds the
// global effect, whose shapes the compiler checks shared parameters against and whose loaded form
// brings those parameters into the pool. Compile then turns a text into a ShaderOutput, Load makes
// one of its programs an Effect in the same pool, and Draw shows it on the bound target. Many
// tests derive their text from one base effect by regex replacement, so its exact wording and line
// numbers matter.
const char* kLayouts =
    "layout canvas { element __Pos POSITION FLOAT4 0; element __TexCoord TEXCOORD FLOAT2 0;\n"
    "  element __Color COLOR D3DCOLOR 0; variants _transform_normal; }\n"
    "layout canvas2 { element __Pos POSITION FLOAT4 0; element __TexCoord TEXCOORD FLOAT2 0;\n"
    "  element __Color COLOR D3DCOLOR 0; variants _transform_normal; }\n";

// The compiler compares a shader's own shared declarations with these. CanvasColor defaults to
// ones, so as a factor it changes nothing until a test sets it.
const char* kGlobal =
    "effect global;\n"
    "shared texture Color0;\n"
    "shared float4 CanvasColor = { 1, 1, 1, 1 };\n"
    "shared float4x4 TFinalMatrix < bool plugin = true; >;\n";

// line numbers matter: the fragment block's "BROKEN" line is line 19
const char* kEffect =
    "effect Shader_test;\n"                                                             // 1
    "shared texture Color0;\n"                                                          // 2
    "shared float4 CanvasColor;\n"                                                      // 3
    "float4 TScreenMatrix[3] : SCREENMATRIX < bool plugin = true; >;\n"                 // 4
    "float4 Tint = { 1, 1, 1, 1 };\n"                                                   // 5
    "float4x3 Unused;\n"                                                                // 6
    "sampler2D PointS { texture = <Color0>; MagFilter = Point; MinFilter = Point;\n"    // 7
    "  AddressU = Clamp; AddressV = Clamp; };\n"                                        // 8
    "sampler2D LinearS { texture = <Color0>; MagFilter = Linear; MinFilter = Linear;\n" // 9
    "  AddressU = Clamp; AddressV = Clamp; };\n"                                        // 10
    "varyings { vec4 v_Col; vec2 v_Tex; }\n"                                            // 11
    "glsl vertex vs {\n"                                                                // 12
    "  void main() { gl_Position = vec4(a_POSITION0.xy + TScreenMatrix[0].xy, 0.5, 1.0);\n"
    "    v_Col = a_COLOR0; v_Tex = a_TEXCOORD0; }\n"                                    // 14
    "}\n"                                                                               // 15
    "glsl fragment fs {\n"                                                              // 16
    "  layout(location = 0) out vec4 o_Color0;\n"                                       // 17
    "  void main() { vec4 c = v_Col * CanvasColor * Tint;\n"                            // 18
    "    BROKEN\n"                                                                      // 19
    "  #ifdef SLOT_Color0\n"
    "    c = vec4(texture(PointS, v_Tex).r, texture(LinearS, v_Tex).r, 0.0, 1.0);\n"
    "  #endif\n"
    "  #ifdef DBLUE\n"
    "    c = vec4(0.0, 0.0, 1.0, 1.0);\n"
    "  #endif\n"
    "    o_Color0 = c; }\n"
    "}\n"
    "technique defaultshader { pass p0 { vertex = vs; fragment = fs; ZEnable = False; CullMode = None;\n"
    "  ColorWriteEnable = Red|Green|Blue|Alpha; } }\n"
    "variants { layouts = { canvas, canvas2 }; defines = { {}, {DBLUE} }; masks = { 0, Color0 }; }\n";

// Puts the given GLSL in place of the BROKEN word. The default empty text leaves a blank line
// there, so the line numbers are the same with and without an inserted error.
std::string Effect(const char* broken = "") { return std::regex_replace(std::string(kEffect), std::regex("BROKEN"), broken); }
// A second, different shader with the same parameters: its output is the colour with its channels rotated (gbr).
std::string OtherEffect() {
  // regex_replace returns its input unchanged when nothing matches, so both patterns must follow
  // any change of wording in kEffect.
  std::string text = std::regex_replace(Effect(), std::regex("Shader_test"), "Shader_other");
  return std::regex_replace(text, std::regex("o_Color0 = c;"), "o_Color0 = vec4(c.gbr, c.a);");
}

// The position takes bytes 0 to 15, the texture coordinates 16 to 23 and the colour 24 to 27. The
// elements in SetUp name the offsets 0, 16 and 24, so the field order here must stay in step with
// them.
struct Vtx { float x, y, z, w, u, v; uint32_t c; };

// Holds what the tests share: compile options, the compiled global effect, the pool and the loaded
// effects. The fixture releases each effect in effects_, so a test that creates one without Load
// has to add it there itself.
class GfxEffects : public DeviceTest {
protected:
  // The steps build on each other: the global effect is compiled first, its shapes then go into
  // the options, and its blob is loaded into the pool before any shader. The errors[0] in the
  // messages is evaluated only on failure, so an empty list is not indexed when all goes well.
  void SetUp() override {
    DeviceTest::SetUp();
    std::vector<std::string> errors;
    ASSERT_TRUE(fx::ParseLayouts(kLayouts, "layouts.def", &options_.layouts, &errors)) << errors[0];
    fx::Compiler c(dev_);
    ASSERT_TRUE(c.CompileGlobal(kGlobal, "global.effect", &global_, &errors)) << errors[0];
    // This is a pointer into the fixture's global_, not a copy, so global_ must stay in place as
    // long as options_ is used for compiling.
    options_.global = &global_.shapes;
    VertexElement el[] = {{0, 0, VType::Float4, VUsage::Position, 0}, {0, 16, VType::Float2, VUsage::TexCoord, 0},
                          {0, 24, VType::Color, VUsage::Color, 0}};
    ASSERT_EQ(dev_->CreateVertexLayout(el, 3, &canvas_), Result::Ok);
    Own(canvas_);
    ASSERT_EQ(fx::EffectPool::Create(&pool_), Result::Ok);
    std::string info;
    ASSERT_EQ(fx::Effect::Create(dev_, global_.blob.data(), uint32_t(global_.blob.size()), pool_, 0, &globalFx_, &info), Result::Ok) << info;
  }
  // Runs even when SetUp stopped at a failed assertion, hence the null checks. Effects go before
  // the pool they were created in, and the base class comes last because the effects were created
  // on its device.
  void TearDown() override {
    for (fx::Effect* e : effects_) e->Release();
    if (globalFx_) globalFx_->Release();
    if (pool_) pool_->Release();
    DeviceTest::TearDown();
  }
  // Makes a new compiler for each call and reads options_ at that moment, so a test can change the
  // options between two calls. The file name is only a label for error texts; nothing is read from
  // disk.
  bool Compile(const std::string& text, fx::ShaderOutput* out, std::vector<std::string>* errors, const char* file = "test.effect") {
    fx::Compiler c(dev_);
    return c.CompileShader(text, file, options_, out, errors);
  }
  // Creates a runtime effect from one program's bytes and hands it to effects_ for release. A
  // failed creation is recorded as a test failure and whatever pointer Create left, null at the
  // start, is returned, so callers that go on to use it may check it first.
  fx::Effect* Load(const fx::ShaderOutput& s, size_t program) {
    const fx::ProgramOutput* p = &s.programs[program];
    // A program of size 0 is a duplicate, and its offset is then an index into programs rather
    // than a byte position. Program 4 with offset 0, for example, is loaded from the bytes of
    // program 0.
    if (p->size == 0) p = &s.programs[p->offset];
    fx::Effect* e = nullptr;
    std::string info;
    EXPECT_EQ(fx::Effect::Create(dev_, s.code.data() + p->offset, p->size, pool_, fx::NotCloneable | fx::SkipValidation, &e, &info), Result::Ok) << info;
    if (e) effects_.push_back(e);
    return e;
  }
  // Draws a full-target quad with the effect's technique; uv spans 0..1.
  void Draw(fx::Effect* e, bool commitBetween = false) {
    // Two triangles cover the target. The colour is white, so what appears depends on the effect's
    // parameters and textures and not on the vertices.
    Vtx v[6] = {{-1, 1, 0, 1, 0, 0, 0xFFFFFFFF}, {1, 1, 0, 1, 1, 0, 0xFFFFFFFF}, {1, -1, 0, 1, 1, 1, 0xFFFFFFFF},
                {-1, 1, 0, 1, 0, 0, 0xFFFFFFFF}, {1, -1, 0, 1, 1, 1, 0xFFFFFFFF}, {-1, -1, 0, 1, 0, 1, 0xFFFFFFFF}};
    void* p = nullptr;
    vb_->Lock(0, sizeof(v), &p, LockDiscard);
    std::memcpy(p, v, sizeof(v));
    vb_->Unlock();
    uint32_t passes = 0;
    // With DoNotSaveState the device keeps the states the pass set after End, so a later draw
    // starts from them.
    ASSERT_EQ(e->Begin(&passes, fx::DoNotSaveState), Result::Ok);
    ASSERT_EQ(passes, 1u);
    ASSERT_EQ(e->BeginPass(0), Result::Ok);
    // The effect's pass names no vertex input, so the layout and the stream are bound here, before
    // the draw.
    dev_->SetVertexLayout(canvas_);
    dev_->SetStream(0, vb_, 0, sizeof(Vtx));
    ASSERT_EQ(dev_->DrawPrimitive(Prim::TriangleList, 0, 2), Result::Ok);
    (void)commitBetween;
    e->EndPass();
    e->End();
  }
  // Finds a program by what it was built for, so tests need not know the order in which the
  // compiler lists variants. With blue false, any definesText other than "DBLUE=1|" matches. A
  // miss records a failure and returns 0, so the test goes on with the first program.
  size_t Index(const fx::ShaderOutput& s, const char* layout, bool blue, uint32_t mask) {
    for (size_t i = 0; i < s.programs.size(); ++i)
      if (s.programs[i].layout == layout && s.programs[i].textureMask == mask && (s.programs[i].definesText == "DBLUE=1|") == blue) return i;
    ADD_FAILURE() << "no such program";
    return 0;
  }

  fx::CompileOptions options_;
  fx::GlobalOutput global_;
  // Describes Vtx. It was handed to Own in SetUp, so this class's TearDown does not release it.
  VertexLayout* canvas_ = nullptr;
  fx::EffectPool* pool_ = nullptr;
  fx::Effect* globalFx_ = nullptr;
  std::vector<fx::Effect*> effects_;
};

TEST_F(GfxEffects, VariantsRegistersSamplerBytesAndDeduplication) {
  fx::ShaderOutput s;
  std::vector<std::string> errors;
  ASSERT_TRUE(Compile(Effect(), &s, &errors)) << errors[0];
  // Two layouts times two define sets times two texture masks make 8 programs, the four of canvas
  // first.
  ASSERT_EQ(s.programs.size(), 8u);
  ASSERT_EQ(s.locals.size(), 1u);
  // TScreenMatrix is listed as a local because it is not shared and has the plugin annotation.
  // Tint is not shared either but has no annotation, and it is absent.
  EXPECT_EQ(s.locals[0].name, "TScreenMatrix");
  EXPECT_EQ(s.locals[0].flags, 0x2u);
  // canvas2 has the same elements and variant names: its programs share canvas's effects
  for (size_t i = 0; i < 4; ++i) {
    // Programs 4 to 7 carry no bytes of their own; the offset of each names the matching program
    // among 0 to 3, which is the form Load follows.
    EXPECT_GT(s.programs[i].size, 0u);
    EXPECT_EQ(s.programs[4 + i].size, 0u);
    EXPECT_EQ(s.programs[4 + i].offset, uint32_t(i));
  }
  const fx::ProgramOutput& tex = s.programs[Index(s, "canvas", false, 1)];
  EXPECT_EQ(tex.samplerUseMask, 1u);
  // Each half of the byte is one register: the low four bits hold 0 for PointS and the high four
  // bits hold 1 for LinearS, which gives 0x10.
  EXPECT_EQ(tex.samplerBytes[0], 0x10) << "slot 0 read through registers 0 and 1";
  // the registers in the sampler bytes are the bindings of the generated GLSL
  std::smatch m;
  // The fragment stage is the last of a program's GLSL texts.
  std::string fs = tex.glsl.back();
  ASSERT_TRUE(std::regex_search(fs, m, std::regex("binding = (\\d+)\\) uniform sampler2D PointS")));
  EXPECT_EQ(std::stoi(m[1]), tex.samplerBytes[0] & 15);
  ASSERT_TRUE(std::regex_search(fs, m, std::regex("binding = (\\d+)\\) uniform sampler2D LinearS")));
  EXPECT_EQ(std::stoi(m[1]), tex.samplerBytes[0] >> 4);
  // the blue variant overwrites the texture result: the probe finds no sampler in use
  const fx::ProgramOutput& blue = s.programs[Index(s, "canvas", true, 1)];
  // This variant does sample Color0, but the DBLUE assignment comes after it and replaces the
  // result, so the mask is 0 although the slot was offered.
  EXPECT_EQ(blue.samplerUseMask, 0u);
  EXPECT_EQ(blue.samplerBytes[0], 0);
  // registers: only used parameters get them, in declaration order
  fx::Effect* e = Load(s, Index(s, "canvas", false, 0));
  fx::ParamDesc d;
  ASSERT_EQ(e->GetParameterDesc(e->GetParameterByName(0, "TScreenMatrix"), &d), Result::Ok);
  EXPECT_EQ(d.elements, 3u);
  const fx::Blob& b = e->blob();
  // Returns a copy of the record, or a default one when the name is missing. The list it searches
  // belongs to the effect, which must stay loaded meanwhile.
  auto rec = [&](const char* n) { for (auto& p : b.params) if (p.name == n) return p; return fx::ParamRec(); };
  // Only the vertex stage reads the array, so its three float4 elements take three vertex
  // registers and no fragment register.
  EXPECT_EQ(rec("TScreenMatrix").vsRegCount, 3u);
  EXPECT_EQ(rec("TScreenMatrix").psRegCount, 0u);
  EXPECT_EQ(rec("CanvasColor").psRegStart, 0u);
  // CanvasColor is declared before Tint and both are read by the fragment stage, so they take
  // registers 0 and 1 there.
  EXPECT_EQ(rec("Tint").psRegStart, 1u);
  EXPECT_EQ(rec("Unused").vsRegCount + rec("Unused").psRegCount, 0u);
  EXPECT_TRUE(e->IsParameterUsed(e->GetParameterByName(0, "Tint"), e->GetTechniqueByName("defaultshader")));
  EXPECT_FALSE(e->IsParameterUsed(e->GetParameterByName(0, "Unused"), e->GetTechniqueByName("defaultshader")));
  // An annotation has a handle of its own, and its value is read with the same getter as a
  // parameter's.
  fx::Handle plugin = e->GetAnnotationByName(e->GetParameterByName(0, "TScreenMatrix"), "plugin");
  bool isPlugin = false;
  EXPECT_EQ(e->GetBool(plugin, &isPlugin), Result::Ok);
  EXPECT_TRUE(isPlugin);
  EXPECT_EQ(e->GetParameterBySemantic(0, "SCREENMATRIX"), e->GetParameterByName(0, "TScreenMatrix"));
}

// The states of a pass's "when" group belong to the variants that define its name; the others draw without them.
TEST_F(GfxEffects, WhenGroupsSetPassStatesOfTheirVariantsOnly) {
  // The bars are escaped in the pattern, where a plain bar would mean "or"; in the replacement
  // they are ordinary text.
  const std::string text = std::regex_replace(std::string(Effect()), std::regex("ColorWriteEnable = Red\\|Green\\|Blue\\|Alpha;"),
                                              "ColorWriteEnable = Red|Green|Blue|Alpha; when DBLUE { FillMode = Wireframe; }");
  // Without a match the text would be unchanged and the checks below would run on an effect with
  // no "when" group.
  ASSERT_NE(text, Effect());
  fx::ShaderOutput s;
  std::vector<std::string> errors;
  ASSERT_TRUE(Compile(text, &s, &errors)) << errors[0];
  // Looks through the states stored with the first pass and returns the FillMode value. The result
  // stays 0 when the pass lists none, which is how the variant without the define is recognised.
  auto fillMode = [&](bool blue) {
    fx::Effect* e = Load(s, Index(s, "canvas", blue, 0));
    uint32_t mode = 0;
    for (const auto& state : e->blob().techniques[0].passes[0].states)
      if (state.first == uint32_t(RS::FillMode)) mode = state.second;
    return mode;
  };
  EXPECT_EQ(fillMode(true), uint32_t(FillWireframe));
  EXPECT_EQ(fillMode(false), 0u) << "no FillMode state without the define";
  // A state of an unknown name inside a group is a build error like any other.
  const std::string bad = std::regex_replace(text, std::regex("FillMode = Wireframe"), "FillMood = Wireframe");
  EXPECT_FALSE(Compile(bad, &s, &errors));
}

// T11: a shared parameter set once on the global effect changes the output of two different shaders; a local one
// only its own shader; a parameter changed between two draws of one pass takes effect after CommitChanges; a
// define selects a variant.
TEST_F(GfxEffects, PoolLocalsCommitAndDefines) {
  fx::ShaderOutput s, other;
  std::vector<std::string> errors;
  ASSERT_TRUE(Compile(Effect(), &s, &errors)) << errors[0];
  ASSERT_TRUE(Compile(OtherEffect(), &other, &errors, "other.effect")) << errors[0];
  // Both effects are loaded into the fixture's pool, which is what lets one value set on globalFx_
  // reach the two of them.
  fx::Effect* a = Load(s, Index(s, "canvas", false, 0));
  fx::Effect* b = Load(other, Index(other, "canvas", false, 0));
  ASSERT_TRUE(a && b);
  dev_->SetDepthStencil(nullptr);
  float red[4] = {1, 0, 0, 1};
  // The vertices are white and Tint still has its default of ones, so shader a shows CanvasColor
  // itself.
  globalFx_->SetVector(globalFx_->GetParameterByName(0, "CanvasColor"), red);
  dev_->BeginScene();
  Draw(a);
  EXPECT_EQ(Rgb(ReadBack()[0]), 0xFF0000u) << "shared value reaches shader a";
  Draw(b);
  // The swizzle gbr turns (1, 0, 0) into (0, 0, 1).
  EXPECT_EQ(Rgb(ReadBack()[0]), 0x0000FFu) << "and shader b, which shows red as blue";
  float green[4] = {0, 1, 0, 1};
  a->SetVector(a->GetParameterByName(0, "Tint"), green);   // red * green = black in a only
  Draw(a);
  EXPECT_EQ(Rgb(ReadBack()[0]), 0u);
  Draw(b);
  EXPECT_EQ(Rgb(ReadBack()[0]), 0x0000FFu) << "a local parameter stays in its shader";
  // two draws in one pass: the second after CommitChanges with a new plugin value (a screen offset)
  float white[4] = {1, 1, 1, 1};
  // Back to white, so that the colour of the next draws comes from the vertices alone.
  globalFx_->SetVector(globalFx_->GetParameterByName(0, "CanvasColor"), white);
  dev_->Clear(ClearColor, 0xFF000000, 1, 0);
  fx::Handle sm = b->GetParameterByName(0, "TScreenMatrix");
  float none[12] = {0};
  // Only x of the first element is read for this. An offset of 1 in clip space is half the target,
  // so a quad over columns 0 to 31 moves to columns 32 to 63.
  float right[12] = {1.0f, 0, 0, 0};
  // This quad covers the left half only, which leaves the right half black unless the second draw
  // really moves. Its cyan (0, 1, 1) becomes (1, 1, 0) through gbr.
  Vtx v[6] = {{-1, 1, 0, 1, 0, 0, 0xFF00FFFF}, {0, 1, 0, 1, 1, 0, 0xFF00FFFF}, {0, -1, 0, 1, 1, 1, 0xFF00FFFF},
              {-1, 1, 0, 1, 0, 0, 0xFF00FFFF}, {0, -1, 0, 1, 1, 1, 0xFF00FFFF}, {-1, -1, 0, 1, 0, 1, 0xFF00FFFF}};
  void* p = nullptr;
  vb_->Lock(0, sizeof(v), &p, LockDiscard);
  std::memcpy(p, v, sizeof(v));
  vb_->Unlock();
  // The count is in float4 elements: 3 of them use the 12 floats.
  b->SetVectorArray(sm, none, 3);
  uint32_t n = 0;
  ASSERT_EQ(b->Begin(&n, fx::DoNotSaveState), Result::Ok);
  ASSERT_EQ(b->BeginPass(0), Result::Ok);
  dev_->SetVertexLayout(canvas_);
  dev_->SetStream(0, vb_, 0, sizeof(Vtx));
  ASSERT_EQ(dev_->DrawPrimitive(Prim::TriangleList, 0, 2), Result::Ok);
  // The pass is already begun, so the new value is only stored in the effect here. CommitChanges
  // passes it on before the second draw.
  b->SetVectorArray(sm, right, 3);
  ASSERT_EQ(b->CommitChanges(), Result::Ok);
  ASSERT_EQ(dev_->DrawPrimitive(Prim::TriangleList, 0, 2), Result::Ok);
  b->EndPass();
  b->End();
  auto px = ReadBack();
  // Column 10 is covered by the first draw and column 50 by the second. Both must have the colour,
  // as the first draw's result stays in place.
  EXPECT_EQ(Rgb(px[32 * 64 + 10]), 0xFFFF00u) << "cyan shown rotated";
  EXPECT_EQ(Rgb(px[32 * 64 + 50]), 0xFFFF00u) << "the committed offset moved the second draw";
  // a define selects its variant
  fx::Effect* blue = Load(s, Index(s, "canvas", true, 0));
  Draw(blue);
  // The variant writes constant blue, whatever CanvasColor and Tint hold.
  EXPECT_EQ(Rgb(ReadBack()[0]), 0x0000FFu);
  dev_->EndScene();
}

// T11: a slot read through a point and a linear sampler gets the same texture in both registers.
TEST_F(GfxEffects, SlotThroughTwoSamplers) {
  fx::ShaderOutput s;
  std::vector<std::string> errors;
  ASSERT_TRUE(Compile(Effect(), &s, &errors)) << errors[0];
  // Mask 1 selects the variant with SLOT_Color0 defined, where red comes from the point sampler
  // and green from the linear one.
  fx::Effect* e = Load(s, Index(s, "canvas", false, 1));
  Texture* tex = nullptr;
  ASSERT_EQ(dev_->CreateTexture(2, 1, 1, 0, Format::A8R8G8B8, Pool::Managed, &tex), Result::Ok);
  Own(tex);
  LockedRect lr;
  tex->LockRect(0, 0, &lr, nullptr, 0);
  // The left texel is black and the right one white, so a channel's value tells how much of the
  // right texel was read.
  static_cast<uint32_t*>(lr.bits)[0] = 0xFF000000;
  static_cast<uint32_t*>(lr.bits)[1] = 0xFFFFFFFF;
  tex->UnlockRect(0, 0);
  // The texture is set once, on the global effect; the pass has to bind it to both registers that
  // read the slot.
  globalFx_->SetTexture(globalFx_->GetParameterByName(0, "Color0"), tex);
  dev_->SetDepthStencil(nullptr);
  dev_->BeginScene();
  Draw(e);
  dev_->EndScene();
  auto px = ReadBack();
  uint32_t a = px[32 * 64 + 31], b = px[32 * 64 + 32];
  // Over two texels, u = 31/64 gives 0.97, still in the left texel, and u = 0.5 gives 1.0, the
  // start of the right one.
  EXPECT_EQ((a >> 16) & 255, 0u) << "point: left texel";
  EXPECT_EQ((b >> 16) & 255, 255u) << "point: right texel";
  // Direct3D pixel centres: pixel 31 samples u = 31/64, pixel 32 u = 0.5 (texel coordinates 0.46875 and 0.5)
  EXPECT_NEAR(double((a >> 8) & 255), 0.46875 * 255, 2.0) << "linear blends";
  EXPECT_NEAR(double((b >> 8) & 255), 0.5 * 255, 2.0);
  // Draw does not restore state, so the texture is taken out of the shared parameter and out of
  // both device registers before the test ends.
  globalFx_->SetTexture(globalFx_->GetParameterByName(0, "Color0"), nullptr);
  dev_->SetTexture(0, nullptr);
  dev_->SetTexture(1, nullptr);
}

// Int and bool parameters reach the shader: an int4 written with SetIntArray of four values (the deferred
// light's form), an int array written element by element, a bool.
TEST_F(GfxEffects, IntAndBoolParametersReachTheShader) {
  // The colour is Channels.xyz times Levels[1] / 255, turned to one minus itself when Invert is
  // set, so each parameter type leaves its mark on the pixel.
  const char* text =
      "effect Shader_ints;\n"
      "int4 Channels;\n"
      "int Levels[2];\n"
      "bool Invert;\n"
      "varyings { vec4 v_Col; }\n"
      "glsl vertex vs { void main() { gl_Position = vec4(a_POSITION0.xy, 0.5, 1.0); v_Col = a_COLOR0; } }\n"
      "glsl fragment fs { layout(location = 0) out vec4 o_Color0;\n"
      "  void main() { vec3 c = vec3(Channels.xyz) * float(Levels[1]) / 255.0;\n"
      "    if (Invert) c = 1.0 - c;\n"
      "    o_Color0 = vec4(c, 1.0); } }\n"
      "technique defaultshader { pass p0 { vertex = vs; fragment = fs; ZEnable = False; CullMode = None; } }\n"
      "variants { layouts = { canvas }; }\n";
  fx::ShaderOutput s;
  std::vector<std::string> errors;
  ASSERT_TRUE(Compile(text, &s, &errors)) << errors[0];
  // One layout with no defines or masks gives a single variant, so program 0 is the one to load.
  fx::Effect* e = Load(s, 0);
  ASSERT_NE(e, nullptr);
  const int channels[4] = {1, 0, 1, 0};
  // The shader reads only element 1, and 255 / 255 keeps the channels at full strength. Reading
  // element 0 by mistake would give 7 / 255, almost black.
  const int levels[2] = {7, 255};
  ASSERT_EQ(e->SetIntArray(e->GetParameterByName(0, "Channels"), channels, 4), Result::Ok);
  ASSERT_EQ(e->SetIntArray(e->GetParameterByName(0, "Levels"), levels, 2), Result::Ok);
  ASSERT_EQ(e->SetBool(e->GetParameterByName(0, "Invert"), false), Result::Ok);
  const int five[5] = {1, 1, 1, 1, 1};
  // The refused call must also leave the old values alone: had the ones been stored, the draw
  // below would be white instead of magenta.
  EXPECT_EQ(e->SetIntArray(e->GetParameterByName(0, "Channels"), five, 5), Result::InvalidCall) << "int4 takes four";
  int v = 0;
  // GetInt on an array returns its first element.
  EXPECT_EQ(e->GetInt(e->GetParameterByName(0, "Levels"), &v), Result::Ok);
  EXPECT_EQ(v, 7);
  dev_->SetDepthStencil(nullptr);
  dev_->BeginScene();
  Draw(e);
  EXPECT_EQ(Rgb(ReadBack()[0]), 0xFF00FFu);
  ASSERT_EQ(e->SetBool(e->GetParameterByName(0, "Invert"), true), Result::Ok);
  Draw(e);
  // Inverting (1, 0, 1) gives (0, 1, 0).
  EXPECT_EQ(Rgb(ReadBack()[0]), 0x00FF00u);
  dev_->EndScene();
}

// A state manager receives everything a pass sets, textures included; without DoNotSaveState the effect
// restores the device state at End.
struct Recorder : fx::IStateManager {
  // Not owned, and it must be set before an effect uses the recorder, because the forwarding
  // methods call it without a check.
  gfx::Device* dev;
  // One text for each recorded call, in order: "rs 7=0" is a state and its value, "vsc 0+3" a
  // first register and a count.
  std::vector<std::string> calls;
  // Recording alone would not do. The manager stands between the effect and the device, so a state
  // reaches the device only if it is passed on, and the test reads it back from there.
  void SetRenderState(RS s, uint32_t v) override { calls.push_back("rs " + std::to_string(int(s)) + "=" + std::to_string(v)); dev->SetRenderState(s, v); }
  void SetSamplerState(uint32_t i, SS s, uint32_t v) override { calls.push_back("ss " + std::to_string(i)); dev->SetSamplerState(i, s, v); }
  // Stage states are neither recorded nor passed on, and the integer and bool constants below are
  // treated the same way.
  void SetTextureStageState(uint32_t, TSS, uint32_t) override {}
  // Recorded but not forwarded: the test needs to know only which registers the effect sets, and
  // it draws nothing.
  void SetTexture(uint32_t i, Texture*) override { calls.push_back("tex " + std::to_string(i)); }
  void SetVertexProgram(gfx::Program* p) override { calls.push_back("vs"); dev->SetVertexProgram(p); }
  void SetFragmentProgram(gfx::Program* p) override { calls.push_back("fs"); dev->SetFragmentProgram(p); }
  void SetVertexConstantsF(uint32_t r, const float* d, uint32_t n) override { calls.push_back("vsc " + std::to_string(r) + "+" + std::to_string(n)); dev->SetVertexConstantsF(r, d, n); }
  void SetFragmentConstantsF(uint32_t r, const float* d, uint32_t n) override { calls.push_back("psc " + std::to_string(r) + "+" + std::to_string(n)); dev->SetFragmentConstantsF(r, d, n); }
  void SetVertexConstantsI(uint32_t, const int32_t*, uint32_t) override {}
  void SetFragmentConstantsI(uint32_t, const int32_t*, uint32_t) override {}
  void SetVertexConstantsB(uint32_t, const int32_t*, uint32_t) override {}
  void SetFragmentConstantsB(uint32_t, const int32_t*, uint32_t) override {}
};

TEST_F(GfxEffects, StateManagerAndSavedState) {
  fx::ShaderOutput s;
  std::vector<std::string> errors;
  ASSERT_TRUE(Compile(Effect(), &s, &errors)) << errors[0];
  // The texture variant is used so that the pass has two sampler registers to report.
  fx::Effect* e = Load(s, Index(s, "canvas", false, 1));
  Recorder rec;
  rec.dev = dev_;
  e->SetStateManager(&rec);
  uint32_t n = 0;
  // With flags 0, Begin saves the device state that End brings back.
  ASSERT_EQ(e->Begin(&n, 0), Result::Ok);   // saves state
  ASSERT_EQ(e->BeginPass(0), Result::Ok);
  // The pass sets ZEnable to False and CullMode to None. Seeing them on the device shows that they
  // came through the recorder.
  EXPECT_EQ(dev_->GetRenderState(RS::ZEnable), 0u);
  EXPECT_EQ(dev_->GetRenderState(RS::CullMode), uint32_t(CullNone));
  e->EndPass();
  e->End();
  // These are the values from before Begin, not those of the pass.
  EXPECT_EQ(dev_->GetRenderState(RS::ZEnable), 1u) << "restored at End";
  EXPECT_EQ(dev_->GetRenderState(RS::CullMode), uint32_t(CullCCW));
  // Looks for an exact text anywhere in the list; the order of the calls is not checked.
  auto has = [&](const std::string& c) { return std::find(rec.calls.begin(), rec.calls.end(), c) != rec.calls.end(); };
  EXPECT_TRUE(has("vs"));
  EXPECT_TRUE(has("fs"));
  // 7 is the number of ZEnable among the Direct3D 9 render states.
  EXPECT_TRUE(has("rs 7=0"));
  // No texture was assigned, yet both registers of the slot are set, one for each sampler.
  EXPECT_TRUE(has("tex 0"));
  EXPECT_TRUE(has("tex 1"));
  // The three vertex registers of TScreenMatrix, sent in one call from register 0.
  EXPECT_TRUE(has("vsc 0+3"));
  // The texture result replaces the product of v_Col, CanvasColor and Tint, so neither parameter
  // takes a fragment register in this variant.
  EXPECT_FALSE(has("psc 0+1")) << "the texture variant's fragment stage uses no parameter";
  e->OnLostDevice();
  e->OnResetDevice();
  EXPECT_EQ(e->lostCount(), 1u);
  EXPECT_EQ(e->resetCount(), 1u);
}

// Effects created on a loading thread answer with their result: a GLSL failure at load fails Create with the
// effect, pass and stage in its text; a good effect is ready to draw.
TEST_F(GfxEffects, CreatedOnALoadingThread) {
  fx::ShaderOutput s;
  std::vector<std::string> errors;
  ASSERT_TRUE(Compile(Effect(), &s, &errors)) << errors[0];
  // The canvas programs hold their own bytes, so offset and size can be used here directly,
  // without the redirection in Load.
  const fx::ProgramOutput& p = s.programs[Index(s, "canvas", false, 0)];
  fx::Blob blob;
  std::string why;
  ASSERT_TRUE(fx::ReadBlob(s.code.data() + p.offset, p.size, &blob, &why)) << why;
  // The last code entry is the fragment stage, which is why the expected text names it.
  blob.code.back().glsl += "\nthis is not glsl\n";
  // The text has changed, so it must not go on carrying the hash of the intact shader.
  blob.code.back().hash ^= 1;
  std::vector<uint8_t> broken = fx::WriteBlob(blob);
  fx::Effect* good = nullptr;
  fx::Effect* bad = nullptr;
  // Each result starts as the opposite of what is expected, so the checks fail if the work on the
  // other thread never ran.
  Result goodResult = Result::Fail, badResult = Result::Ok;
  std::string goodInfo, badInfo;
  // The broken effect comes first, so the good one also shows that a failed creation does not
  // spoil the next on the same thread.
  OffThread([&] {
    badResult = fx::Effect::Create(dev_, broken.data(), uint32_t(broken.size()), pool_, 0, &bad, &badInfo);
    goodResult = fx::Effect::Create(dev_, s.code.data() + p.offset, p.size, pool_, 0, &good, &goodInfo);
  });
  EXPECT_EQ(badResult, Result::Fail);
  EXPECT_EQ(bad, nullptr);
  EXPECT_NE(badInfo.find("effect 'Shader_test' technique 'defaultshader' pass 'p0' fragment stage: "), std::string::npos) << badInfo;
  ASSERT_EQ(goodResult, Result::Ok) << goodInfo;
  // Created without Load, so it is added by hand for TearDown to release.
  effects_.push_back(good);
  float blue[4] = {0, 0, 1, 1};
  globalFx_->SetVector(globalFx_->GetParameterByName(0, "CanvasColor"), blue);
  dev_->SetDepthStencil(nullptr);
  dev_->BeginScene();
  Draw(good);
  dev_->EndScene();
  // White vertices times the blue CanvasColor give blue, so the effect made on the other thread
  // takes part in the pool like the rest.
  EXPECT_EQ(Rgb(ReadBack()[0]), 0x0000FFu);
}

// T12: build errors carry file and line; the runtime refuses a shared shape mismatch and malformed data.
TEST_F(GfxEffects, BuildErrors) {
  // The wanted text need only be a part of the first error reported, so a case may leave out the
  // file and line.
  struct Case { std::string text; std::string want; };
  std::string noTech = std::regex_replace(Effect(), std::regex("technique defaultshader"), "technique other");
  std::string rid = std::regex_replace(Effect(), std::regex("float4x3 Unused;"), "texture Grass < string rid = \"grass\"; >;");
  std::string third = std::regex_replace(Effect(), std::regex("float4x3 Unused;"),
                                         "sampler2D ThirdS { texture = <Color0>; };");
  // Declaring the sampler is not enough for this case: the constant blue channel is replaced by a
  // read through it, so that three samplers use the slot.
  third = std::regex_replace(third, std::regex("texture\\(LinearS, v_Tex\\).r, 0.0"), "texture(LinearS, v_Tex).r, texture(ThirdS, v_Tex).r");
  // The global effect declares CanvasColor as float4. The same text serves again further down,
  // compiled without the global shapes, to bring the mismatch to the runtime.
  std::string mismatch = std::regex_replace(Effect(), std::regex("shared float4 CanvasColor;"), "shared float CanvasColor;");
  std::string badState = std::regex_replace(Effect(), std::regex("ZEnable = False"), "ZEnable = Sideways");
  const Case cases[] = {
    {Effect("int x = ;"), "test.effect:19: error: effect 'Shader_test' technique 'defaultshader' pass 'p0' fragment stage"},
    {noTech, "test.effect:1: error: effect 'Shader_test' has no technique \"defaultshader\""},
    {rid, "test.effect:6: error: texture 'Grass' has a 'rid' annotation without 'texturesampler'"},
    {third, "error: texture slot 'Color0' is sampled by more than two samplers"},
    {mismatch, "test.effect:3: error: shared parameter 'CanvasColor' type differs from the global effect's"},
    {badState, "error: bad value 'Sideways' for ZEnable"},
    {"effect x; float4 A; float4 A;", "test.effect:1: error: parameter 'A' declared twice"},
    {"effect x; sampler2D S { texture = <Nope>; };", "sampler 'S' names no texture parameter 'Nope'"},
    // numbers out of range or not numbers at all are errors, not crashes
    {"effect x;\ntexture T < string rid = \"t\"; int texturesampler = many; >;",
     "test.effect:2: error: bad int value 'many' of annotation 'texturesampler'"},
    {"effect x; float4 A[99999999999];", "test.effect:1: error: the array size of 'A' must be 1 to 512"},
    {std::regex_replace(Effect(), std::regex("ZEnable = False"), "AlphaRef = 99999999999999999999"),
     "error: bad value '99999999999999999999' for AlphaRef"},
    {std::regex_replace(Effect(), std::regex("masks = \\{ 0, Color0 \\}"), "masks = { 0x1FFFFFFFF }"),
     "error: bad texture mask '0x1FFFFFFFF'"},
  };
  // Each case has its own output and error list, so errors[0] belongs to that text alone.
  for (const Case& c : cases) {
    fx::ShaderOutput s;
    std::vector<std::string> errors;
    EXPECT_FALSE(Compile(c.text, &s, &errors));
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0].find(c.want), std::string::npos) << errors[0];
  }
  // over the register budget: 512 + 1 vertex registers
  std::string big = std::regex_replace(Effect(), std::regex("float4 TScreenMatrix\\[3\\]"), "float4 TScreenMatrix[512]");
  // An array may have at most 512 elements, so the array alone can fill the budget but not exceed
  // it. One more float4 makes 513.
  big = std::regex_replace(big, std::regex("float4x3 Unused;"), "float4 Extra;");
  // Only parameters that are used get registers, so Extra has to be read by the vertex stage to
  // count.
  big = std::regex_replace(big, std::regex("TScreenMatrix\\[0\\].xy,"), "TScreenMatrix[0].xy + Extra.xy,");
  fx::ShaderOutput s;
  std::vector<std::string> errors;
  EXPECT_FALSE(Compile(big, &s, &errors));
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors[0].find("needs 513 vertex registers (512 available)"), std::string::npos) << errors[0];
  // plugins are checked against the engine's list when one is given
  options_.plugins = {"TFinalMatrix"};
  errors.clear();
  EXPECT_FALSE(Compile(Effect(), &s, &errors));
  EXPECT_NE(errors[0].find("'TScreenMatrix' names no shader parameter plugin"), std::string::npos) << errors[0];
  options_.plugins.clear();

  // the runtime: a shared parameter whose shape differs from the pool's fails Create with its info text
  options_.global = nullptr;
  errors.clear();
  ASSERT_TRUE(Compile(mismatch, &s, &errors)) << errors[0];
  fx::Effect* e = nullptr;
  std::string info;
  // The blob of program 0 lies at the start of the code, so no offset is added.
  EXPECT_EQ(fx::Effect::Create(dev_, s.code.data(), s.programs[0].size, pool_, 0, &e, &info), Result::Fail);
  EXPECT_EQ(info, "shared parameter 'CanvasColor' type mismatch");
  EXPECT_EQ(e, nullptr);
  // malformed data never crashes
  std::vector<uint8_t> bytes(s.code.begin(), s.code.begin() + s.programs[0].size);
  for (size_t cut : {size_t(0), size_t(8), size_t(40), bytes.size() / 2, bytes.size() - 4}) {
    EXPECT_NE(fx::Effect::Create(dev_, bytes.data(), uint32_t(cut), pool_, 0, &e, &info), Result::Ok) << cut;
  }
  std::vector<uint8_t> corrupt = bytes;
  corrupt[20] = 0xFF;
  corrupt[21] = 0xFF;
  EXPECT_NE(fx::Effect::Create(dev_, corrupt.data(), uint32_t(corrupt.size()), pool_, 0, &e, &info), Result::Ok);
  // a GL compile failure at load time names the effect, pass and stage
  fx::Blob blob;
  std::string why;
  ASSERT_TRUE(fx::ReadBlob(bytes.data(), uint32_t(bytes.size()), &blob, &why));
  // The bytes come from the mismatched text, so CanvasColor is removed; otherwise Create would
  // stop at the shared shape and not get as far as compiling GLSL.
  blob.params.erase(std::remove_if(blob.params.begin(), blob.params.end(), [](const fx::ParamRec& r) { return r.name == "CanvasColor"; }), blob.params.end());
  // The parameter list has changed, so textureParam is reset instead of keeping a value made for
  // the old list.
  for (auto& sm : blob.samplers) sm.textureParam = 0;
  blob.code.back().glsl += "\nthis is not glsl\n";
  std::vector<uint8_t> broken = fx::WriteBlob(blob);
  EXPECT_EQ(fx::Effect::Create(dev_, broken.data(), uint32_t(broken.size()), pool_, 0, &e, &info), Result::Fail);
  // The expected part ends at the colon, since the words after it come from the GL driver and
  // differ between systems.
  EXPECT_NE(info.find("effect 'Shader_test' technique 'defaultshader' pass 'p0' fragment stage: "), std::string::npos) << info;
}

}  // namespace
