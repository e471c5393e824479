// Shaders and materials: programs loaded from stored records and drawn on the headless device, the
// variant choice by (layout, defines, mask), shared effects, the global parameters, the parameter
// plugins read back from the uploaded registers, materials overriding slots, bad records and the
// diagnostics of the loader.

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "core/math/noise.h"
#include "core/system/core.h"
#include "core/system/timer.h"
#include "directx/render/shader_fixture.h"

namespace
{
// line numbers of the blocks do not matter here
const char* kEffect =
    "effect Shader_unit;\n"
    "shared texture Color0; shared texture Color1;\n"
    "shared float4 CanvasColor;\n"
    "float4 TDeviceSize[2] < bool plugin = true; >;\n"
    "float4 TRenderTargetSize[2] < bool plugin = true; >;\n"
    "float4 TShaderNoise[4] < bool plugin = true; >;\n"
    "float4 TShaderRandom[4] < bool plugin = true; >;\n"
    "float4 TMeshVelocity < bool plugin = true; >;\n"
    "float4x4 TProjectionMatrix < bool plugin = true; >;\n"
    "float4 TUnknownPlugin < bool plugin = true; >;\n"
    "sampler2D S0 { texture = <Color0>; MagFilter = Point; MinFilter = Point; };\n"
    "sampler2D S1 { texture = <Color1>; MagFilter = Point; MinFilter = Point; };\n"
    "varyings { vec2 v_Tex; vec4 v_Col; }\n"
    "glsl vertex vs { void main() {\n"
    "  vec4 s = TDeviceSize[0] + TDeviceSize[1] + TRenderTargetSize[0] + TRenderTargetSize[1] + TShaderNoise[0]\n"
    "    + TShaderNoise[3] + TShaderRandom[0] + TShaderRandom[3] + TMeshVelocity + TProjectionMatrix[0]\n"
    "    + TUnknownPlugin;\n"
    "  gl_Position = a_POSITION0; v_Tex = a_TEXCOORD0; v_Col = a_COLOR0 + min(abs(s), vec4(0.0)); } }\n"
    "glsl fragment fs { layout(location = 0) out vec4 o_Color0; void main() {\n"
    "  vec4 c = v_Col * CanvasColor;\n"
    "#ifdef SLOT_Color0\n  c *= texture(S0, v_Tex);\n#endif\n"
    "#ifdef SLOT_Color1\n  c *= texture(S1, v_Tex);\n#endif\n"
    "#ifdef DRED\n  c = vec4(1.0, 0.0, 0.0, 1.0);\n#endif\n"
    "  o_Color0 = c; } }\n"
    "technique defaultshader { pass p0 { vertex = vs; fragment = fs; ZEnable = False; CullMode = None; } }\n"
    "variants { layouts = { canvas }; defines = { {}, {DRED} }; masks = { 0, Color0, Color1, Color0|Color1 }; }\n";

// Sets texture slot 1 of the shader it writes for (the grey texture of the test that installs it).
TTexture* sSlotPluginTexture = nullptr;
class TTestSlotPlugin : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader* shader, TShaderParameter* parameter, TMaterial*, const TVertexFormat*) override
    {
        if (shader && sSlotPluginTexture)
            shader->SetTexture(1, sSlotPluginTexture);
        parameter->SetVector(TVector(1, 1, 1, 1));
    }
};
ONDA_SHADER_PLUGIN(TTestSlotPlugin);

void SetCanvasColor(float r, float g, float b)
{
    TShaderParameter* p = gShaderManager->FindGlobalParameter(TName("CanvasColor"));
    ASSERT_NE(p, nullptr);
    p->SetVector(TVector(r, g, b, 1));
}
}  // namespace

TEST_F(ShaderTest, ProgramsDrawWithSharedParametersDefinesAndTextures)
{
    TLogCapture log;
    TShader* shader = MakeShader(kEffect);
    ASSERT_TRUE(LoadAndWait(shader));
    EXPECT_EQ(static_cast<TDxShader*>(shader)->variants.count, 8);
    EXPECT_EQ(shader->effectCount, 8);
    // The plugin-bound parameter whose plugin is unknown: logged for every program that uses it.
    EXPECT_EQ(log.Count("'TUnknownPlugin': undeclared shader plugin"), 8);

    SetCanvasColor(0, 1, 0);
    EXPECT_EQ(Draw(shader), 0x00FF00u) << "the shared colour reaches the program";
    shader->SetDefine(TName("DRED"), TName("1"));
    EXPECT_EQ(Draw(shader), 0xFF0000u) << "the define selects the other variant";
    shader->RemoveDefine(TName("DRED"));

    // A texture in slot 0 selects the Color0 program; a material's slot overrides the shader's.
    TTexture* blue = SolidTexture("blue", 0xFF0000FF);
    TTexture* grey = SolidTexture("grey", 0xFF808080);
    SetCanvasColor(1, 1, 1);
    shader->SetTexture(0, blue);
    EXPECT_EQ(Draw(shader), 0x0000FFu);
    TMaterial* material = gMaterialManager->CreateMaterial(TName("grey_material"));
    material->pShader = shader;
    EXPECT_EQ(Draw(shader, material), 0x0000FFu) << "a material without textures leaves the slots to the shader";
    material->aTexture[0] = grey;
    material->textureMask = 1;
    EXPECT_EQ(Draw(shader, material), 0x808080u);
    // Overriding slot 1 only: the shader's slot 0 and the material's slot 1, program of mask 0x3.
    material->aTexture[0] = nullptr;
    material->aTexture[1] = grey;
    material->textureMask = 2;
    EXPECT_EQ(Draw(shader, material), 0x000080u);
    EXPECT_EQ(shader->textureMask, 1u);
}

TEST_F(ShaderTest, PluginsWriteTheirValuesIntoTheUploadedRegisters)
{
    TShader* shader = MakeShader(kEffect);
    ASSERT_TRUE(LoadAndWait(shader));
    gShaderObjectState.objectMatrix.SetIdentity();
    gDxShaderManager->pluginWrites = 0;
    Set("device.size", TVariableValue::Float4(64, 48, 0, 1));

    shader->Begin(nullptr, &canvas, nullptr);
    const std::vector<float> size = Uploaded(shader, "TDeviceSize", 2);
    const std::vector<float> expectSize = {64, 48, 32, 24, 1.0f / 64, 1.0f / 48, 0.5f / 64, 0.5f / 48};
    ASSERT_EQ(size.size(), expectSize.size());
    for (size_t i = 0; i < size.size(); ++i)
        EXPECT_FLOAT_EQ(size[i], expectSize[i]) << i;
    const std::vector<float> target = Uploaded(shader, "TRenderTargetSize", 2);
    EXPECT_EQ(target, (std::vector<float>{1, 1, 0.5f, 0.5f, 1, 1, 0.5f, 0.5f})) << "no bound target: 1 x 1";
    EXPECT_EQ(Uploaded(shader, "TMeshVelocity", 1), (std::vector<float>{0, 0, 0, 1}));
    const std::vector<float> random = Uploaded(shader, "TShaderRandom", 4);
    ASSERT_EQ(random.size(), 16u);
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 3; ++c)
            EXPECT_TRUE(random[k * 4 + c] >= -1.0f && random[k * 4 + c] < 1.0f);
    EXPECT_FLOAT_EQ(random[3], gTimer->GetGameTime());
    const std::vector<float> noise = Uploaded(shader, "TShaderNoise", 4);
    ASSERT_EQ(noise.size(), 16u);
    const TVector n0 = FractalNoiseVector(gTimer->GetGameTime(), 1.0f);
    EXPECT_FLOAT_EQ(noise[0], n0.x);
    EXPECT_FLOAT_EQ(noise[15], gTimer->GetTimeFactor());
    // No viewport renders: the camera plugin leaves the previous value.
    EXPECT_EQ(Uploaded(shader, "TProjectionMatrix", 1), (std::vector<float>{0, 0, 0, 0}));
    shader->End();
    EXPECT_EQ(gDxShaderManager->pluginWrites, 6u) << "every bound plugin of the program, the unknown one not";
}

TEST_F(ShaderTest, GlobalPluginsAndUnchangedValuesUploadNothing)
{
    TShader* shader = MakeShader(kEffect);
    ASSERT_TRUE(LoadAndWait(shader));
    Set("device.size", TVariableValue::Float4(64, 48, 0, 1));
    gDxShaderManager->ApplyGlobalParameters();
    float size[8] = {};
    TDxShaderParameter* global = static_cast<TDxShaderParameter*>(gShaderManager->FindGlobalParameter(TName("TDeviceSize")));
    ASSERT_NE(global, nullptr);
    ASSERT_EQ(global->effect->GetValue(global->handle, size, 8), gfx::Result::Ok);
    EXPECT_FLOAT_EQ(size[0], 64.0f);
    EXPECT_FLOAT_EQ(size[5], 1.0f / 48);

    Draw(shader);
    shader->Begin(nullptr, &canvas, nullptr);
    shader->End();
    const std::vector<float> registers(device->VertexConstants(), device->VertexConstants() + gfx::kRegisterCount * 4);
    const uint64_t before = device->stats().constantRegisters;
    shader->Begin(nullptr, &canvas, nullptr);
    // The parameters whose registers changed: the random vectors and the noise vectors (their real-time
    // value) change every draw. The other plugins write what the registers hold already, which reaches
    // the device no more: the registers uploaded are exactly those of the two.
    std::set<std::string> changed;
    uint32_t changedRegisters = 0;
    const TDxShaderInstance* instance = static_cast<const TDxShaderInstance*>(static_cast<TDxShader*>(shader)->currentInstance);
    ASSERT_NE(instance, nullptr);
    for (const fx::ParamRec& p : instance->effect->blob().params)
        if (p.vsRegCount && memcmp(&registers[p.vsRegStart * 4], device->VertexConstants() + p.vsRegStart * 4,
                                   size_t(p.vsRegCount) * 16) != 0)
        {
            changed.insert(p.name);
            changedRegisters += p.vsRegCount;
        }
    shader->End();
    EXPECT_EQ(changed, (std::set<std::string>{"TShaderNoise", "TShaderRandom"}));
    EXPECT_EQ(device->stats().constantRegisters - before, changedRegisters);
}

// The engine's first repository, as the content build makes it: its shader records and the global
// effect load, and "Shader_canvas" draws a quad in the colour set through "CanvasColor".
TEST_F(ShaderTest, EngineRepositoryShadersLoadAndDraw)
{
    const std::string file = std::string(ONDA_TEST_BINARY_DIR) + "/data/engine.data";
    ASSERT_EQ(access(file.c_str(), R_OK), 0) << file;
    gResourceManager->LoadRepository(file.c_str(), 0);
    TShader* shader = gShaderManager->FindShader(TName("Shader_canvas"));
    ASSERT_NE(shader, nullptr);
    for (const char* name : {"Shader_canvasadd", "Shader_deferredrendering_gbuffer", "Shader_imposter_forwardrendering"})
        EXPECT_NE(gShaderManager->FindShader(TName(name)), nullptr) << name;
    ASSERT_NE(gShaderManager->FindGlobalParameter(TName("CanvasColor")), nullptr);
    TShaderParameter* screen = shader->FindParameter(TName("TScreenMatrix"));
    ASSERT_TRUE(shader->IsLoaded());
    ASSERT_NE(screen, nullptr);
    // Positions pass through: x' = 2 (0.5 x), y' = 2 (0.5 y).
    const TVector matrix[3] = {TVector(0.5f, 0, 0.5f, 0), TVector(1, 0, 1, 0), TVector(0, 0, 0, 0)};
    screen->SetVectorArray(3, matrix);
    SetCanvasColor(1, 0.5f, 0);
    EXPECT_EQ(Draw(shader), 0xFF8000u);
    SetCanvasColor(0, 0, 1);
    EXPECT_EQ(Draw(shader), 0x0000FFu);
}

TEST_F(ShaderTest, MissingVariantsEndInTheUnlinkedShaderError)
{
    TShader* shader = MakeShader(kEffect);
    ASSERT_TRUE(LoadAndWait(shader));
    // A material that adds slot 4 (env0): no program has that mask.
    TMaterial* material = gMaterialManager->CreateMaterial(TName("env_material"));
    material->pShader = shader;
    material->aTexture[4] = SolidTexture("env", 0xFFFFFFFF);
    material->textureMask = 1u << 4;
    char expected[512];
    snprintf(expected, sizeof(expected),
             "unlinked shader 'Shader_unit' .mesh '' node ''. : AddVertexTexture .%s.16. define '' texture 16= env0 "
             ".shd 0=, mat 16= env0.",
             "_transform_normal...\\|__Pos:010400\\|__TexCoord:060200\\|__Color:0b0500\\|");
    EXPECT_DEATH(Draw(shader, material), expected);
    // After shader.rebuild a shader whose cluster data was not loaded again has no programs.
    gCommandManager->ExecuteLine("shader.rebuild");
    EXPECT_FALSE(shader->IsLoaded());
    EXPECT_EQ(shader->programData.count, 0);
    shader->Load();
    EXPECT_DEATH(Draw(shader), "unlinked shader 'Shader_unit'");
}

TEST_F(ShaderTest, SlotsSetByPluginsAreClearedAtEndAndClearedTargetsDropped)
{
    std::string text = std::regex_replace(std::string(kEffect), std::regex("Shader_unit"), "Shader_slot");
    text = std::regex_replace(text, std::regex("float4 TUnknownPlugin"), "float4 TTestSlotPlugin");
    text = std::regex_replace(text, std::regex("\\+ TUnknownPlugin"), "+ TTestSlotPlugin");
    TShader* shader = MakeShader(text);
    ASSERT_TRUE(LoadAndWait(shader));
    sSlotPluginTexture = SolidTexture("slot_grey", 0xFF808080);
    SetCanvasColor(1, 1, 1);
    // The program is chosen before the plugins run (mask 0); the slot the plugin sets is bound when the
    // program samples it, and cleared again at End.
    EXPECT_EQ(Draw(shader), 0xFFFFFFu);
    sSlotPluginTexture = nullptr;
    EXPECT_EQ(shader->aTexture[1], nullptr);
    EXPECT_EQ(shader->textureMask, 0u);

    // Slots whose texture is a render target's colour texture (type 0) go; others stay.
    TTexture* target = SolidTexture("cleared_target", 0xFF000000);
    TTexture* plain = SolidTexture("plain", 0xFF000000);
    target->textureType = kTextureRenderTarget;
    shader->SetTexture(0, target);
    shader->SetTexture(2, plain);
    gShaderManager->DropClearedTextures();
    EXPECT_EQ(shader->aTexture[0], nullptr);
    EXPECT_EQ(shader->aTexture[2], plain);
    EXPECT_EQ(shader->textureMask, 1u << 2);
    target->textureType = kTexture2D;
}

TEST(ShaderDefines, KeysFollowTheSortedSetAndSlotListsNameTheBits)
{
    TDxShader a, b;
    a.SetDefine(TName("DAlphaBlend"), TName("1"));
    a.SetDefine(TName("DFeatherBlend"), TName("1"));
    b.SetDefine(TName("DFeatherBlend"), TName("1"));
    b.SetDefine(TName("DAlphaBlend"), TName("1"));
    EXPECT_EQ(a.GetDefinesKey(), b.GetDefinesKey());
    EXPECT_STREQ(a.GetDefinesKey().GetString(), "DAlphaBlend=1|DFeatherBlend=1|");
    a.SetDefine(TName("DAlphaBlend"), TName("2"));
    EXPECT_STREQ(a.GetDefinesKey().GetString(), "DAlphaBlend=2|DFeatherBlend=1|");
    a.RemoveDefine(TName("DNotThere"));
    EXPECT_EQ(a.defines.GetCount(), 2);
    a.RemoveDefine(TName("DAlphaBlend"));
    a.RemoveDefine(TName("DFeatherBlend"));
    EXPECT_TRUE(a.GetDefinesKey().IsEmpty());
    a.CopyDefines(&b);
    EXPECT_EQ(a.GetDefinesKey(), b.GetDefinesKey());
    EXPECT_EQ(a.defines.GetCount(), 2);
    char text[256];
    EXPECT_STREQ(_SlotList(0x5, text, sizeof(text)), " color0 normal0");
    EXPECT_STREQ(_SlotList(0, text, sizeof(text)), "");
    EXPECT_STREQ(_SlotList(1u << 21, text, sizeof(text)), " user15");
    EXPECT_EQ(gMaterialManager->FindMaterial(TName("no such material")), nullptr);
}

TEST_F(ShaderTest, ProgramsWithoutCodeShareAnEarlierProgramsEffect)
{
    TShader* shader = MakeShader(kEffect);
    // Program 1 shares the effect of program 0.
    shader->programData.data[1].size = 0;
    shader->programData.data[1].offset = 0;
    ASSERT_TRUE(LoadAndWait(shader));
    fx::Effect** run = reinterpret_cast<fx::Effect**>(shader->effectRun);
    ASSERT_NE(run[0], nullptr);
    EXPECT_EQ(run[0], run[1]);
    EXPECT_NE(run[0], run[2]);
    // A shared index that does not name an earlier program makes the record bad: no programs, logged.
    TShader* bad = MakeShader(std::regex_replace(std::string(kEffect), std::regex("Shader_unit"), "Shader_bad"));
    bad->programData.data[0].size = 0;
    bad->programData.data[0].offset = 3;
    TLogCapture log;
    ASSERT_TRUE(LoadAndWait(bad));
    EXPECT_EQ(static_cast<TDxShader*>(bad)->variants.count, 0);
    EXPECT_TRUE(log.Contains("'Shader_bad': invalid shader record (shared program index"));
}

namespace
{
// The value of a global parameter as its effect holds it.
std::vector<float> GlobalValue(const char* name, int floats)
{
    TDxShaderParameter* p = static_cast<TDxShaderParameter*>(gShaderManager->FindGlobalParameter(TName(name)));
    if (!p || !p->effect || !p->handle)
        return {};
    std::vector<float> value(size_t(floats), 0.0f);
    if (p->effect->GetValue(p->handle, value.data(), uint32_t(floats)) != gfx::Result::Ok)
        return {};
    return value;
}

// Every texture binding of every loaded program names the global parameter of its slot.
void ExpectBindingsNameTheirSlots()
{
    for (int s = 0; s < gDxShaderManager->shaders.GetCount(); ++s)
    {
        const TDxShader* shader = gDxShaderManager->shaders[s];
        for (int v = 0; v < shader->variants.count; ++v)
        {
            const TDxShaderInstance* instance = static_cast<const TDxShaderInstance*>(shader->variants.data[v].instance);
            for (int b = 0; b < instance->textureBindingCount; ++b)
            {
                const TDxShaderInstance::TTextureBinding& binding = instance->textureBindings[b];
                ASSERT_NE(binding.global, nullptr) << shader->name.GetString();
                EXPECT_STREQ(binding.global->name.GetString(), ShaderSlotName(binding.slot)) << shader->name.GetString();
            }
        }
    }
}
}  // namespace

// The plugins and the programs' texture bindings find their global parameters by name whenever the
// sorted global set changes: when a program adds the globals of its slots, and when another
// repository brings a set of its own. Plugins then write into their own parameters only.
TEST_F(ShaderTest, GlobalBindingsFollowTheSetWhenItChanges)
{
    TShader* unit = MakeShader(kEffect);
    ASSERT_TRUE(LoadAndWait(unit));
    // A program sampling six user slots: their globals join the set between the others.
    TShader* users = MakeShader(
        "effect Shader_users;\n"
        "shared texture User0; shared texture User1; shared texture User2; shared texture User3;\n"
        "shared texture User4; shared texture User5;\n"
        "sampler2D S0 { texture = <User0>; }; sampler2D S1 { texture = <User1>; };\n"
        "sampler2D S2 { texture = <User2>; }; sampler2D S3 { texture = <User3>; };\n"
        "sampler2D S4 { texture = <User4>; }; sampler2D S5 { texture = <User5>; };\n"
        "varyings { vec2 v_Tex; }\n"
        "glsl vertex vs { void main() { gl_Position = a_POSITION0; v_Tex = a_TEXCOORD0; } }\n"
        "glsl fragment fs { layout(location = 0) out vec4 o_Color0; void main() {\n"
        "  o_Color0 = texture(S0, v_Tex) * texture(S1, v_Tex) * texture(S2, v_Tex) * texture(S3, v_Tex)\n"
        "    * texture(S4, v_Tex) * texture(S5, v_Tex); } }\n"
        "technique defaultshader { pass p0 { vertex = vs; fragment = fs; } }\n"
        "variants { layouts = { canvas }; defines = { {} }; masks = { 0 }; }\n");
    ASSERT_TRUE(LoadAndWait(users));
    ASSERT_NE(gShaderManager->FindGlobalParameter(TName("User5")), nullptr);
    ExpectBindingsNameTheirSlots();
    SetCanvasColor(0.25f, 0.5f, 0.75f);
    Set("device.size", TVariableValue::Float4(64, 48, 0, 1));
    gDxShaderManager->ApplyGlobalParameters();
    EXPECT_EQ(GlobalValue("CanvasColor", 4), (std::vector<float>{0.25f, 0.5f, 0.75f, 1}));
    EXPECT_EQ(GlobalValue("TDeviceSize", 4), (std::vector<float>{64, 48, 32, 24}));

    // A second repository's global effect: another set, without the final matrix.
    fx::GlobalOutput second;
    std::vector<std::string> errors;
    fx::Compiler compiler(device);
    ASSERT_TRUE(compiler.CompileGlobal("effect global;\n"
                                       "shared texture Color0; shared texture Color1;\n"
                                       "shared float4 AmbientColor = { 0.5, 0.5, 0.5, 1 };\n"
                                       "shared float4 CanvasColor = { 1, 1, 1, 1 };\n"
                                       "shared float4 TDeviceSize[2] < bool plugin = true; >;\n"
                                       "shared float4 ZenithColor = { 0.125, 0.25, 0.5, 1 };\n",
                                       "second.effect", &second, &errors))
        << errors[0];
    std::vector<uint8_t> set, data;
    MakeGlobalSections(second, &set, &data);
    gDxShaderManager->SetSection(0, set.data(), int(set.size()));
    gDxShaderManager->SetSection(1, data.data(), int(data.size()));
    ExpectBindingsNameTheirSlots();
    SetCanvasColor(0.25f, 0.5f, 0.75f);
    Set("device.size", TVariableValue::Float4(32, 16, 0, 1));
    gDxShaderManager->ApplyGlobalParameters();
    EXPECT_EQ(GlobalValue("CanvasColor", 4), (std::vector<float>{0.25f, 0.5f, 0.75f, 1}));
    EXPECT_EQ(GlobalValue("AmbientColor", 4), (std::vector<float>{0.5f, 0.5f, 0.5f, 1}));
    EXPECT_EQ(GlobalValue("ZenithColor", 4), (std::vector<float>{0.125f, 0.25f, 0.5f, 1}));
    EXPECT_EQ(GlobalValue("TDeviceSize", 4), (std::vector<float>{32, 16, 16, 8}));
}

// A record whose inflated code size is beyond what its stored bytes can hold is refused before any
// buffer of that size is made.
TEST_F(ShaderTest, CodeSizesBeyondTheDeflateRatioAreRefused)
{
    TShader* shader = MakeShader(std::regex_replace(std::string(kEffect), std::regex("Shader_unit"), "Shader_huge"));
    shader->codeSize = 200u << 20;
    TLogCapture log;
    ASSERT_TRUE(LoadAndWait(shader));
    EXPECT_EQ(static_cast<TDxShader*>(shader)->variants.count, 0);
    EXPECT_TRUE(log.Contains("'Shader_huge': invalid shader record (code size"));
}
