// Objects that name objects of the repositories they depend on: a material drawn with a shader of
// another repository, a mesh drawn with a material of another repository. The engine's loader resolves
// the stored references against the dependency's records.

#include <unistd.h>

#include <algorithm>

#include <zlib.h>

#include "content_fixture.h"
#include "directx/render/dxmaterial.h"
#include "directx/render/dxmesh.h"
#include "directx/render/dxshader.h"
#include "engine/system/repository.h"
#include "ogame/loading/loading.h"

namespace
{

// The canvas layout, and the layout of the content build's meshes (drawn with these shaders too).
const char* kRefLayouts =
    "layout canvas { element __Pos POSITION FLOAT4 0; element __TexCoord TEXCOORD FLOAT2 0;\n"
    "  element __Color COLOR D3DCOLOR 0; variants _transform_normal; }\n"
    "layout mesh { element __Pos POSITION FLOAT3 0; element __Normal NORMAL FLOAT3 0;\n"
    "  element __TexCoord TEXCOORD FLOAT2 0; variants _transform_normal; }\n";
const char* kRefFlat =
    "effect Shader_flat;\nshared texture Color0;\n"
    "sampler2D S0 { texture = <Color0>; };\nvaryings { vec2 v_Tex; vec4 v_Col; }\n"
    "glsl vertex vs { void main() { gl_Position = vec4(a_POSITION0.xyz, 1.0); v_Tex = a_TEXCOORD0; v_Col = vec4(1.0);\n"
    "#ifdef HAS_COLOR0\n  v_Col = a_COLOR0;\n#endif\n} }\n"
    "glsl fragment fs { layout(location = 0) out vec4 o_Color0; void main() { vec4 c = v_Col;\n"
    "#ifdef SLOT_Color0\n  c *= texture(S0, v_Tex);\n#endif\n  o_Color0 = c; } }\n"
    "technique defaultshader { pass p0 { vertex = vs; fragment = fs; } }\n"
    "variants { layouts = { canvas, mesh }; masks = { 0, Color0 }; }\n";

// base (shaders) <- looks (materials naming base's shader) <- field (a mesh naming a material of looks).
class ContentReferenceTest : public ContentTest
{
protected:
    void WriteChain()
    {
        Write("layouts.def", kRefLayouts);
        Write("flat.effect", kRefFlat);
        Write("base.toml", "[repository]\nid = 60\n[effects]\nlayouts = \"layouts.def\"\n"
                           "[[shader]]\nsource = \"flat.effect\"\n");
        WritePng("t.png", 8, 8);
        Write("looks.toml", "[repository]\nid = 61\ndepends = [\"base\"]\n"
                            "[[texture]]\nname = \"t\"\nsource = \"t.png\"\n"
                            "[[material]]\nname = \"plain\"\nshader = \"Shader_flat\"\n"
                            "[[material]]\nname = \"textured\"\nshader = \"Shader_flat\"\n"
                            "textures = { Color0 = \"t\" }\n");
        Write("field.toml", "[repository]\nid = 62\ndepends = [\"looks\"]\n"
                            "[[node]]\nname = \"Spot\"\n"
                            "[[mesh]]\nname = \"box\"\nshape = \"box\"\nsize = [1, 1, 1]\nnode = \"Spot\"\n"
                            "material = \"textured\"\n");
    }
    // 0, or the first error's text.
    std::string Compile(const std::string& name)
    {
        TCompileResult result;
        const int failed = CompileManifest(Path(name + ".toml"), Path(name + ".data"), &result);
        inputs = result.inputs;
        if (!failed)
            return "";
        return result.errors.empty() ? "failed" : result.errors[0].Text();
    }
    bool Read(const std::string& name) const { return std::find(inputs.begin(), inputs.end(), Path(name)) != inputs.end(); }
    void Associate()
    {
        gResourceManager->Associate(60, Path("base.data").c_str());
        gResourceManager->Associate(61, Path("looks.data").c_str());
    }
    // The shader record lies in the data of repository id.
    static bool InRepository(const void* object, int32_t id)
    {
        TRepository* repository = gResourceManager->FindRepository(id);
        return repository && gResourceManager->FindRepositoryHolding(object) == repository;
    }

    std::vector<std::string> inputs;  // of the last compile
};

TEST_F(ContentReferenceTest, MaterialsAndMeshesNameObjectsOfTheirDependencies)
{
    WriteChain();
    Write("empty.toml", "[repository]\nid = 69\n");
    for (const char* name : {"base", "looks", "field", "empty"})
    {
        ASSERT_EQ(Compile(name), "") << name;
        // A repository whose objects name a dependency's is made again when the dependency (or one of
        // its own) changes.
        EXPECT_EQ(Read("base.data"), std::string(name) == "looks" || std::string(name) == "field") << name;
        EXPECT_EQ(Read("looks.data"), std::string(name) == "field") << name;
    }
    Associate();

    // Over the dependency with a keeping load, or with the dependency loaded by the loader first (for
    // a keeping load and for a clearing one: the dependency's objects stay for the repository's own).
    for (int way = 0; way < 3; ++way)
    {
        SCOPED_TRACE(way);
        gResourceManager->LoadRepository(Path(way == 0 ? "base.data" : "empty.data").c_str(), 0);
        gResourceManager->LoadRepository(Path("looks.data").c_str(), way == 2 ? 0 : kRepositoryLoadKeep);
        TShader* shader = gShaderManager->FindShader(TName("Shader_flat"));
        ASSERT_NE(shader, nullptr);
        EXPECT_TRUE(InRepository(shader, 60));
        for (const char* name : {"plain", "textured"})
        {
            TMaterial* material = gMaterialManager->FindMaterial(TName(name));
            ASSERT_NE(material, nullptr) << name;
            EXPECT_TRUE(InRepository(material, 61));
            EXPECT_EQ(material->pShader, shader) << name;
        }
        // Links join objects of one repository only: the texture, not the shader.
        TMaterial* textured = gMaterialManager->FindMaterial(TName("textured"));
        ASSERT_EQ(textured->GetDependencyCount(), 1);
        EXPECT_EQ(textured->GetDependency(0)->GetName(), TName("t"));
        EXPECT_EQ(textured->aTexture[0], textured->GetDependency(0));
        EXPECT_EQ(gMaterialManager->FindMaterial(TName("plain"))->GetDependencyCount(), 0);
    }

    // Two levels: the mesh's material is the middle repository's, drawn with the first one's shader.
    gResourceManager->LoadRepository(Path("base.data").c_str(), 0);
    gResourceManager->LoadRepository(Path("field.data").c_str(), kRepositoryLoadKeep);
    TMeshData* box = gMeshManager->FindMeshData(TName("box"));
    ASSERT_NE(box, nullptr);
    TMaterial* material = box->surfaces[0].pMaterial;
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material, gMaterialManager->FindMaterial(TName("textured")));
    EXPECT_TRUE(InRepository(material, 61));
    EXPECT_EQ(material->pShader, gShaderManager->FindShader(TName("Shader_flat")));
    EXPECT_EQ(box->GetDependencyCount(), 0);
}

TEST_F(ContentReferenceTest, NamesOutsideTheManifestAreCheckedAgainstItsDependencies)
{
    WriteChain();
    ASSERT_EQ(Compile("base"), "");
    Write("mapped.toml", "[repository]\nid = 71\nflags = [\"mapped\"]\n");
    ASSERT_EQ(Compile("mapped"), "");
    struct TCase
    {
        const char* what;
        const char* text;
        std::string error;  // after "m.toml:"
    };
    const TCase cases[] = {
        {"no such shader in the dependency",
         "[repository]\nid = 70\ndepends = [\"base\"]\n[[material]]\nname = \"a\"\nshader = \"Shader_none\"\n",
         "4: material 'a': unknown shader 'Shader_none'"},
        {"a program the dependency's shader lacks",
         "[repository]\nid = 70\ndepends = [\"base\"]\n[[material]]\nname = \"a\"\nshader = \"Shader_flat\"\n"
         "defines = [[\"DRED\"]]\n",
         "4: material 'a': shader 'Shader_flat' has no program for layout 'canvas', defines 'DRED=1|' and texture "
         "mask 0 ( )"},
        {"dependency not built",
         "[repository]\nid = 70\ndepends = [\"looks\"]\n[[node]]\nname = \"S\"\n[[mesh]]\nname = \"b\"\n"
         "shape = \"box\"\nsize = [1, 1, 1]\nnode = \"S\"\nmaterial = \"plain\"\n",
         "3: repository: dependency 'looks' is not built ('" + Path("looks.data") + "')"},
        {"a material no one has, beside materials of its own",
         "[repository]\nid = 70\ndepends = [\"base\"]\n[[material]]\nname = \"own\"\nshader = \"Shader_flat\"\n"
         "[[node]]\nname = \"S\"\n[[mesh]]\nname = \"b\"\nshape = \"box\"\nsize = [1, 1, 1]\nnode = \"S\"\n"
         "material = \"other\"\n",
         "9: mesh: unknown material 'other'"},
        {"no such material in the dependency",
         "[repository]\nid = 70\ndepends = [\"base\"]\n[[node]]\nname = \"S\"\n[[mesh]]\nname = \"b\"\n"
         "shape = \"box\"\nsize = [1, 1, 1]\nnode = \"S\"\nmaterial = \"nope\"\n",
         "6: mesh: unknown material 'nope'"},
        {"a mapped dependency",
         "[repository]\nid = 70\ndepends = [\"mapped\"]\n[[material]]\nname = \"a\"\nshader = \"Shader_flat\"\n",
         "3: repository: dependency 'mapped' is mapped or streamed: its objects are not loaded, so none can be named"},
        {"no dependencies at all",
         "[repository]\nid = 70\n[[material]]\nname = \"a\"\nshader = \"Shader_flat\"\n",
         "3: material 'a': unknown shader 'Shader_flat'"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        Write("m.toml", c.text);
        EXPECT_EQ(Compile("m"), Path("m.toml") + ":" + c.error);
        EXPECT_NE(access(Path("m.data").c_str(), F_OK), 0);
        // Nothing of a dependency stays entered.
        EXPECT_EQ(gResourceManager->GetRepositoryCount(), 0);
    }
}

// Names are looked up in the manifest, then in its dependencies, also where the manifest has objects of
// that kind itself: the named object is then taken into the repository as a copy, since its own
// records take the place of the dependency's when it loads.
TEST_F(ContentReferenceTest, DependencyObjectsBesideObjectsOfTheSameKind)
{
    WriteChain();
    ASSERT_EQ(Compile("base"), "");
    ASSERT_EQ(Compile("looks"), "");
    // Materials of its own and a mesh drawn with one of its dependency's.
    Write("mixed.toml", "[repository]\nid = 63\ndepends = [\"looks\"]\n"
                        "[[material]]\nname = \"own\"\nshader = \"Shader_flat\"\n"
                        "[[node]]\nname = \"Spot\"\n"
                        "[[mesh]]\nname = \"box\"\nshape = \"box\"\nsize = [1, 1, 1]\nnode = \"Spot\"\n"
                        "material = \"textured\"\n");
    ASSERT_EQ(Compile("mixed"), "");
    // Shaders of its own and a material drawn with its dependency's.
    Write("other.effect", std::string(kRefFlat).replace(std::string(kRefFlat).find("Shader_flat"), 11, "Shader_other"));
    Write("shaded.toml", "[repository]\nid = 64\ndepends = [\"base\"]\n[effects]\nlayouts = \"layouts.def\"\n"
                         "[[shader]]\nsource = \"other.effect\"\n"
                         "[[material]]\nname = \"a\"\nshader = \"Shader_flat\"\n"
                         "[[material]]\nname = \"b\"\nshader = \"Shader_other\"\n");
    ASSERT_EQ(Compile("shaded"), "");
    // A copied material keeps its dependency's textures: not beside textures of the manifest's own.
    Write("m.toml", "[repository]\nid = 70\ndepends = [\"looks\"]\n[[texture]]\nname = \"mine\"\nsource = \"t.png\"\n"
                    "[[material]]\nname = \"own\"\nshader = \"Shader_flat\"\ntextures = { Color0 = \"mine\" }\n"
                    "[[mesh]]\nname = \"b\"\nshape = \"box\"\nsize = [1, 1, 1]\nmaterial = \"textured\"\n");
    EXPECT_EQ(Compile("m"), Path("m.toml") + ":11: mesh: material 'textured' of a dependency overrides slots with "
                                             "textures of a dependency, which this repository cannot name beside "
                                             "textures of its own");
    EXPECT_NE(access(Path("m.data").c_str(), F_OK), 0);
    Associate();

    gResourceManager->LoadRepository(Path("base.data").c_str(), 0);
    gResourceManager->LoadRepository(Path("looks.data").c_str(), kRepositoryLoadKeep);
    TTexture* t = static_cast<TMaterial*>(gMaterialManager->FindMaterial(TName("textured")))->aTexture[0];
    ASSERT_NE(t, nullptr);
    gResourceManager->LoadRepository(Path("mixed.data").c_str(), kRepositoryLoadKeep);
    TShader* flat = gShaderManager->FindShader(TName("Shader_flat"));
    TMeshData* box = gMeshManager->FindMeshData(TName("box"));
    ASSERT_NE(box, nullptr);
    TMaterial* copy = box->surfaces[0].pMaterial;
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(InRepository(copy, 63));
    EXPECT_EQ(copy->GetName(), TName("textured"));
    EXPECT_EQ(copy->pShader, flat);
    EXPECT_TRUE(InRepository(flat, 60));
    EXPECT_EQ(copy->aTexture[0], t);
    EXPECT_EQ(copy->textureMask, 1u);
    EXPECT_EQ(gMaterialManager->FindMaterial(TName("own"))->pShader, flat);

    gResourceManager->LoadRepository(Path("base.data").c_str(), 0);
    TShader* original = gShaderManager->FindShader(TName("Shader_flat"));
    ASSERT_NE(original, nullptr);
    const int programs = original->programData.count;
    const uint32_t code = original->codeSize;
    gResourceManager->LoadRepository(Path("shaded.data").c_str(), kRepositoryLoadKeep);
    TMaterial* a = gMaterialManager->FindMaterial(TName("a"));
    TMaterial* b = gMaterialManager->FindMaterial(TName("b"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(a->pShader, nullptr);
    EXPECT_TRUE(InRepository(a->pShader, 64));
    EXPECT_EQ(a->pShader->GetName(), TName("Shader_flat"));
    EXPECT_EQ(a->pShader->programData.count, programs);
    EXPECT_EQ(a->pShader->codeSize, code);
    ASSERT_EQ(a->GetDependencyCount(), 1);
    EXPECT_EQ(a->GetDependency(0), a->pShader);
    EXPECT_EQ(b->pShader->GetName(), TName("Shader_other"));
    EXPECT_TRUE(InRepository(b->pShader, 64));
    // The copy's stored code is the original's: it inflates to the same effect code.
    std::vector<uint8_t> copied(a->pShader->codeSize), stored(code);
    uLongf n = uLongf(copied.size());
    ASSERT_EQ(uncompress(copied.data(), &n, static_cast<const Bytef*>(a->pShader->GetData(0, a->pShader->storedCodeSize)),
                         a->pShader->storedCodeSize), Z_OK);
    n = uLongf(stored.size());
    ASSERT_EQ(uncompress(stored.data(), &n, static_cast<const Bytef*>(original->GetData(0, original->storedCodeSize)),
                         original->storedCodeSize), Z_OK);
    EXPECT_EQ(copied, stored);
}

// Names are resolved per kind: a texture, a shader and a material may share one.
TEST_F(ContentReferenceTest, ObjectsOfDifferentKindsMayShareAName)
{
    WriteChain();
    ASSERT_EQ(Compile("base"), "");
    // A texture named like the dependency's shader its material uses, and a material named like the
    // texture the intro shows.
    Write("m.toml", "[repository]\nid = 70\ndepends = [\"base\"]\n"
                    "[[texture]]\nname = \"Shader_flat\"\nsource = \"t.png\"\n"
                    "[[material]]\nname = \"Shader_flat\"\nshader = \"Shader_flat\"\n"
                    "textures = { Color0 = \"Shader_flat\" }\n"
                    "[intro]\nimages = [\"Shader_flat\"]\ntimes = [1.0]\n");
    ASSERT_EQ(Compile("m"), "");
    Associate();
    gResourceManager->LoadRepository(Path("m.data").c_str(), 0);
    TShader* shader = gShaderManager->FindShader(TName("Shader_flat"));
    TMaterial* material = gMaterialManager->FindMaterial(TName("Shader_flat"));
    ASSERT_NE(shader, nullptr);
    ASSERT_NE(material, nullptr);
    EXPECT_TRUE(InRepository(shader, 60));
    EXPECT_EQ(material->pShader, shader);
    ASSERT_NE(material->aTexture[0], nullptr);
    EXPECT_EQ(material->aTexture[0]->GetType(), kResourceTexture);
    EXPECT_EQ(material->aTexture[0]->GetName(), TName("Shader_flat"));
    ASSERT_EQ(gLoadingManager->intros.GetCount(), 1);
    EXPECT_EQ(gLoadingManager->intros[0]->aTexture[0], material->aTexture[0]);
}

// The build's scene repository draws its meshes with materials whose shader is the engine repository's.
TEST_F(ContentReferenceTest, SceneMaterialsUseTheEngineShaders)
{
    const std::string data = std::string(ONDA_TEST_BINARY_DIR) + "/data/";
    gResourceManager->Associate(1, (data + "engine.data").c_str());
    gResourceManager->LoadRepository((data + "engine.data").c_str(), 0);
    gResourceManager->LoadRepository((data + "scene.data").c_str(), kRepositoryLoadKeep);
    TShader* gbuffer = gShaderManager->FindShader(TName("Shader_deferredrendering_gbuffer"));
    ASSERT_NE(gbuffer, nullptr);
    EXPECT_TRUE(InRepository(gbuffer, 1));
    ASSERT_GT(gMeshManager->GetMeshDataCount(), 0);
    for (int i = 0; i < gMeshManager->GetMeshDataCount(); ++i)
    {
        TMeshData* mesh = gMeshManager->GetMeshData(i);
        SCOPED_TRACE(mesh->GetName().GetString());
        if (mesh->GetName() == TName("AtmosphereMeshDataSkyDome"))
            continue;  // the sky draws it with its own shader
        TMaterial* material = mesh->surfaces[0].pMaterial;
        ASSERT_NE(material, nullptr);
        EXPECT_TRUE(InRepository(material, 2));
        // The grass tufts of the vegetation areas follow the ground through the engine's vegetation shader.
        EXPECT_EQ(material->pShader, mesh->GetName() == TName("tufts")
                                         ? gShaderManager->FindShader(TName("Shader_vegetation"))
                                         : gbuffer);
        EXPECT_NE(material->aTexture[0], nullptr);
        EXPECT_EQ(material->textureMask, 1u);
    }
}

}  // namespace

// Two repositories that both hold textures with user ids, the second depending on the first: loaded as the
// game loads the engine's and the scene's (each a clearing load, the first one again as the second's
// dependency) or the second over the first, each user id names the texture of the repository that
// declared it, though the second one's textures replace the first one's in the texture list.
TEST_F(ContentReferenceTest, UserIdsNameTheTexturesOfTheirRepositories)
{
    WritePng("a.png", 8, 8);
    WritePng("b.png", 4, 4);
    Write("first.toml", "[repository]\nid = 63\n"
                        "[[texture]]\nname = \"a\"\nsource = \"a.png\"\nuser_id = \"Texture_first\"\n");
    Write("second.toml", "[repository]\nid = 64\ndepends = [\"first\"]\n"
                         "[[texture]]\nname = \"b\"\nsource = \"b.png\"\nuser_id = \"Texture_second\"\n");
    ASSERT_EQ(Compile("first"), "");
    ASSERT_EQ(Compile("second"), "");
    gResourceManager->Associate(63, Path("first.data").c_str());
    for (const int secondFlags : {int(kRepositoryLoadNoNotice), int(kRepositoryLoadKeep)})
    {
        SCOPED_TRACE(secondFlags);
        gResourceManager->LoadRepository(Path("first.data").c_str(), kRepositoryLoadNoNotice);
        gResourceManager->LoadRepository(Path("second.data").c_str(), secondFlags);
        const TTexture* first = static_cast<TTexture*>(gCluster->FindUserIdObject(TName("Texture_first")));
        const TTexture* second = static_cast<TTexture*>(gCluster->FindUserIdObject(TName("Texture_second")));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(first->GetName(), TName("a"));
        EXPECT_TRUE(InRepository(first, 63));
        EXPECT_EQ(second->GetName(), TName("b"));
        EXPECT_TRUE(InRepository(second, 64));
        EXPECT_EQ(gTextureManager->FindTexture(TName("b")), second);
    }
}
