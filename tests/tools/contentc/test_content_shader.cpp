// Shaders and materials of the content build: effects compiled into shader records and the global
// effect's sections, materials with their shader and textures, and the check of every program a
// material will ask for.
#include "content_fixture.h"
#include "directx/render/dxmaterial.h"
#include "directx/render/dxshader.h"

namespace
{
// Runs the content compiler on small effects and manifests held as strings, then checks what comes
// out. The first test compiles a valid manifest, loads the repository and follows a material to
// its shader and texture, then adds three faulty materials and compares the reported errors. The
// second adds meshes and a shader that links its own texture, where the missing programs show up
// through the mesh or the linked slot. The strings depend on each other: expected line numbers
// follow from the length of the manifest text, and texture masks from the slots the effects
// declare. The same m.toml and m.data are written again for the next step, so the order of the
// steps matters.
const char* kLayouts =
    "layout canvas { element __Pos POSITION FLOAT4 0; element __TexCoord TEXCOORD FLOAT2 0;\n"
    "  element __Color COLOR D3DCOLOR 0; variants _transform_normal; }\n";
const char* kGlobalEffect = "effect global;\nshared texture Color0;\nshared float4 CanvasColor = { 1, 1, 1, 1 };\n";
// The variants block decides how many programs exist: one layout, two define sets and two masks
// give 1 * 2 * 2 = 4, the count the test expects. Adding a define set or a mask here changes that
// number, and may also make a material valid that is meant to fail.
const char* kFlat =
    "effect Shader_flat;\nshared texture Color0;\nshared float4 CanvasColor;\n"
    "sampler2D S0 { texture = <Color0>; };\nvaryings { vec2 v_Tex; vec4 v_Col; }\n"
    "glsl vertex vs { void main() { gl_Position = a_POSITION0; v_Tex = a_TEXCOORD0; v_Col = a_COLOR0; } }\n"
    "glsl fragment fs { layout(location = 0) out vec4 o_Color0; void main() { vec4 c = v_Col * CanvasColor;\n"
    "#ifdef SLOT_Color0\n  c *= texture(S0, v_Tex);\n#endif\n#ifdef DRED\n  c.r = 1.0;\n#endif\n  o_Color0 = c; } }\n"
    "technique defaultshader { pass p0 { vertex = vs; fragment = fs; } }\n"
    "variants { layouts = { canvas }; defines = { {}, {DRED} }; masks = { 0, Color0 }; }\n";
const char* kManifest =
    "[repository]\nid = 5\n"                                              // 1-2
    "[effects]\nlayouts = \"layouts.def\"\nglobal = \"global.effect\"\n"  // 3-5
    "[[shader]]\nsource = \"flat.effect\"\n"                              // 6-7
    "[[texture]]\nname = \"t\"\nsource = \"t.png\"\n"                     // 8-10
    "[[material]]\nname = \"good\"\nshader = \"Shader_flat\"\n"           // 11-13
    "textures = { Color0 = \"t\" }\ndefines = [[], [\"DRED\"]]\n";        // 14-15
}  // namespace

TEST_F(ContentTest, ShadersAndMaterialsAreBuiltAndTheirProgramsChecked)
{
    Write("layouts.def", kLayouts);
    Write("global.effect", kGlobalEffect);
    Write("flat.effect", kFlat);
    ASSERT_EQ(SavePng(Path("t.png"), Pattern(4, 4)), "");
    Write("m.toml", kManifest);
    TCompileResult result;
    // The message looks at errors[0] after checking that the list has an entry, so a compile that
    // fails without a reported error still prints a plain failure.
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0)
        << (result.errors.empty() ? "" : result.errors[0].Text());

    gResourceManager->LoadRepository(Path("m.data").c_str(), 0);
    // Found by the name given in the manifest. The null checks are ASSERTs because the lines after
    // them follow the pointers.
    TMaterial* material = gMaterialManager->FindMaterial(TName("good"));
    ASSERT_NE(material, nullptr);
    ASSERT_NE(material->pShader, nullptr);
    EXPECT_EQ(material->pShader->GetName(), TName("Shader_flat"));
    ASSERT_NE(material->aTexture[0], nullptr);
    EXPECT_EQ(material->aTexture[0]->GetName(), TName("t"));
    // Color0 is bit 0 of the mask, so a material with that one slot filled has mask 1. In the
    // failing cases further down Color1 gives 2, Normal0 gives 4 and User0 gives 64.
    EXPECT_EQ(material->textureMask, 1u);
    // Two dependencies, in step with the one shader and the one texture that the manifest's
    // material names.
    EXPECT_EQ(material->GetDependencyCount(), 2);
    TShader* shader = material->pShader;
    ASSERT_EQ(shader->programData.count, 4);
    EXPECT_STREQ(shader->programData.data[0].layoutKey.GetString(),
                 "_transform_normal...|__Pos:010400|__TexCoord:060200|__Color:0b0500|");
    EXPECT_GT(shader->codeSize, 0u);
    EXPECT_EQ(shader->storedCodeSize, shader->dataSize);
    ASSERT_NE(gShaderManager->FindGlobalParameter(TName("CanvasColor")), nullptr);
    EXPECT_NE(gShaderManager->FindGlobalParameter(TName("Color0")), nullptr);
    // The material and shader pointers belong to the loaded repository, so they must not be used
    // after this call.
    gCluster->Clear();

    // A material drawn with a slot, a layout or defines the shader was not compiled for.
    Write("m.toml", std::string(kManifest) +
                        "[[material]]\nname = \"bad\"\nshader = \"Shader_flat\"\n"  // 16-18
                        "textures = { Color1 = \"t\" }\n"                           // 19
                        "[[material]]\nname = \"worse\"\nshader = \"Shader_flat\"\n"  // 20-22
                        "defines = [[\"DBLUE\"]]\nlayouts = [\"mesh\"]\n"             // 23-24
                        "[[material]]\nname = \"lost\"\nshader = \"Shader_none\"\n");  // 25-27
    // Starting from an empty result makes sure that the three errors counted below come from this
    // compile and not from the earlier one.
    result = TCompileResult();
    // The return value is a status and not a count: it is 1 although three errors are reported.
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 1);
    std::vector<std::string> texts;
    for (const TContentError& e : result.errors)
        texts.push_back(e.Text());
    // Must stay an ASSERT, since texts[0] to texts[2] are read next and a shorter list would be
    // read past its end.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], Path("m.toml") + ":16: material 'bad': shader 'Shader_flat' has no program for layout "
                                         "'canvas', defines '' and texture mask 2 ( color1 )");
    // Here the line is that of the layouts field, 24, and not the header at 20. The define DBLUE
    // is unknown to the shader as well, but the layout error is the one message expected for this
    // material.
    EXPECT_EQ(texts[1], Path("m.toml") + ":24: material 'worse': unknown vertex layout 'mesh'");
    EXPECT_EQ(texts[2], Path("m.toml") + ":25: material 'lost': unknown shader 'Shader_none'");
}

namespace
{
// Effects of the "mesh" layout: a lit surface with colour and normal maps, a stand-in of the renderer's
// G-buffer shader (colour maps only), and one that links a texture of its own into User0.
std::string MeshEffect(const char* name, const char* textures, const char* samplers, const char* sampled,
                       const char* masks)
{
    // The text in sampled lands inside main after c is declared, so it may use c and v_Tex. It has
    // to end with a newline: otherwise the assignment to o_Color0 would join an #endif line. No
    // defines are listed, which is why the errors below show defines ''.
    return std::string("effect ") + name + ";\n" + textures + samplers +
           "varyings { vec2 v_Tex; }\n"
           "glsl vertex vs { void main() { gl_Position = vec4(a_POSITION0.xyz, 1.0); v_Tex = a_TEXCOORD0; } }\n"
           "glsl fragment fs { layout(location = 0) out vec4 o_Color0; void main() { vec4 c = vec4(1.0);\n" +
           sampled +
           "  o_Color0 = c; } }\n"
           "technique defaultshader { pass p0 { vertex = vs; fragment = fs; } }\n"
           "variants { layouts = { mesh }; masks = { " + masks + " }; }\n";
}
}  // namespace

// Every program a material and a mesh will ask for is checked: the material's mask with the slots its
// shader links itself ("rid" textures), the mesh's own layout, and the renderers' shaders that draw the
// meshes of the "Opaque" queue with the material's textures.
TEST_F(ContentTest, MeshesAndLinkedTexturesAskForTheirProgramsToo)
{
    // The layouts come from the source tree and not from kLayouts, because these effects need
    // 'mesh' beside the 'canvas' of kFlat.
    const std::string effects = std::string(ONDA_TEST_SOURCE_DIR) + "/content/effects/";
    Write("global.effect", "effect global;\nshared texture Color0; shared texture Normal0;\n");
    Write("flat.effect", kFlat);
    Write("lit.effect", MeshEffect("Shader_lit", "shared texture Color0; shared texture Normal0;\n",
                                   "sampler2D C { texture = <Color0>; }; sampler2D N { texture = <Normal0>; };\n",
                                   "#ifdef SLOT_Color0\n  c *= texture(C, v_Tex);\n#endif\n"
                                   "#ifdef SLOT_Normal0\n  c *= texture(N, v_Tex);\n#endif\n",
                                   "0, Color0, Normal0"));
    // Compiled for masks 0 and Color0 but not for Normal0. That gap makes the mesh 'plate' fail
    // although its own shader has the program. The shader name must stay as it is, since no
    // material here refers to it.
    Write("gbuffer.effect", MeshEffect("Shader_deferredrendering_gbuffer", "shared texture Color0;\n",
                                       "sampler2D C { texture = <Color0>; };\n",
                                       "#ifdef SLOT_Color0\n  c *= texture(C, v_Tex);\n#endif\n", "0, Color0"));
    // The rid equals the user_id given to texture t in the manifest head. Sampler 6 matches the
    // expected mask, 1 << 6 = 64, while the effect is compiled for mask 0 alone.
    Write("linked.effect", MeshEffect("Shader_linked", "texture User0 < string rid = \"Texture_t\"; int texturesampler = 6; >;\n",
                                      "sampler2D U { texture = <User0>; };\n", "  c *= texture(U, v_Tex);\n", "0"));
    ASSERT_EQ(SavePng(Path("t.png"), Pattern(4, 4)), "");
    const std::string head = "[repository]\nid = 5\n[effects]\nlayouts = \"" + effects + "layouts.def\"\n"
                             "global = \"global.effect\"\n"
                             "[[shader]]\nsource = \"lit.effect\"\n[[shader]]\nsource = \"gbuffer.effect\"\n"
                             "[[shader]]\nsource = \"linked.effect\"\n[[shader]]\nsource = \"flat.effect\"\n"
                             "[[texture]]\nname = \"t\"\nsource = \"t.png\"\nuser_id = \"Texture_t\"\n"
                             "[[node]]\nname = \"Spot\"\n";   // lines 1-19
    // Each material on its own is fine for its shader.
    Write("m.toml", head + "[[material]]\nname = \"bumpy\"\nshader = \"Shader_lit\"\ntextures = { Normal0 = \"t\" }\n");
    // The mask is 4 for Normal0, which Shader_lit was compiled for. With no mesh in the manifest
    // the G-buffer shader is not asked for that mask, so the compile succeeds.
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0) << result.errors[0].Text();

    // The material 'flat' causes no error by itself, as Shader_flat has its canvas programs. It
    // fails through the mesh 'card', which needs the 'mesh' layout.
    Write("m.toml", head +
                        "[[material]]\nname = \"bumpy\"\nshader = \"Shader_lit\"\ntextures = { Normal0 = \"t\" }\n"  // 20-23
                        "[[material]]\nname = \"linked\"\nshader = \"Shader_linked\"\n"                            // 24-26
                        "[[material]]\nname = \"flat\"\nshader = \"Shader_flat\"\n"                                // 27-29
                        "[[mesh]]\nname = \"plate\"\nshape = \"box\"\nnode = \"Spot\"\nmaterial = \"bumpy\"\n"     // 30-34
                        "[[mesh]]\nname = \"card\"\nshape = \"box\"\nmaterial = \"flat\"\n");                      // 35-38
    result = TCompileResult();
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 1);
    std::vector<std::string> texts;
    for (const TContentError& e : result.errors)
        texts.push_back(e.Text());
    // Comparing the whole list also fixes the order and rules out extra messages. 'card' has mask
    // 0, which the G-buffer shader does have for 'mesh', so it is reported once, for its own
    // shader.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         Path("m.toml") + ":24: material 'linked': shader 'Shader_linked' has no program for layout "
                                          "'mesh', defines '' and texture mask 64 ( user0 )",
                         Path("m.toml") + ":30: mesh 'plate': shader 'Shader_deferredrendering_gbuffer' has no program "
                                          "for layout 'mesh', defines '' and texture mask 4 ( normal0 )",
                         Path("m.toml") + ":35: mesh 'card': shader 'Shader_flat' has no program for layout 'mesh', "
                                          "defines '' and texture mask 0 ( )"}));
}
