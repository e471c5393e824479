// The sky and the screen effects of the content build: a sky with its billboards' pool, a day/night change,
// effect settings with their texture links, a rain occlusion box and a motion-blur object, as the engine
// loads them; and the mistakes the compiler refuses.

#include "content_fixture.h"
#include "gltf_triangle.h"
#include "engine/render/light.h"
#include "engine/render/mesh.h"
#include "engine/render/texture.h"
#include "engine/system/node.h"
#include "ogame/atmosphere/atmosphere.h"
#include "ogame/posteffects/posteffects.h"
#include "ogame/weather/weather.h"

namespace
{
using ContentSkyEffectsTest = ContentTest;

// Two billboards: a square of two triangles and a single triangle.
const char* const kBillboards = R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0, 1]}],
 "nodes": [{"mesh": 0}, {"mesh": 1}],
 "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]},
            {"primitives": [{"attributes": {"POSITION": 0}, "indices": 2}]}],
 "buffers": [{"byteLength": 66, "uri": "data:application/octet-stream;base64,AACAvwAAAAAAAIC/AACAPwAAAAAAAIC/AACAPwAAAAAAAIA/AACAvwAAAAAAAIA/AAACAAEAAAADAAIAAAABAAIA"}],
 "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 48}, {"buffer": 0, "byteOffset": 48, "byteLength": 12},
                 {"buffer": 0, "byteOffset": 60, "byteLength": 6}],
 "accessors": [{"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3", "min": [-1, 0, -1], "max": [1, 0, 1]},
               {"bufferView": 1, "componentType": 5123, "count": 6, "type": "SCALAR"},
               {"bufferView": 2, "componentType": 5123, "count": 3, "type": "SCALAR"}]})";

// One large manifest is compiled and loaded, and its records are then read through the global
// managers of the atmosphere, effects, weather, lights and meshes. Links are checked by comparing
// a record's pointer with the object the owning manager finds under the same name. The billboards'
// vertex pool is loaded in a separate step, because its data arrives through the resource thread.
// The first test ends by replacing the billboard file and compiling the same manifest again, so
// that just the shapes differ; the second test feeds in small manifests with one mistake each.
TEST_F(ContentSkyEffectsTest, RecordsLoadAsTheManifestDescribesThem)
{
    // The images and shapes must be on disk before the compile, since the manifest refers to them
    // by file name.
    WritePng("rain.png", 4, 4);
    Write("billboards.gltf", kBillboards);
    Write("m.toml", R"([repository]
id = 47

[[node]]
name = "Sky"
[[node]]
name = "Night"
[[node]]
name = "Sun"
[[node]]
name = "Shed"
[[node]]
name = "Axle"
[[node]]
name = "Wheel"
parent = "Axle"

[[texture]]
name = "rain"
source = "rain.png"

[effects]
layouts = ")" + std::string(ONDA_TEST_SOURCE_DIR) + R"(/content/effects/layouts.def"
global = ")" + std::string(ONDA_TEST_SOURCE_DIR) + R"(/content/effects/global.effect"

[[shader]]
source = ")" + std::string(ONDA_TEST_SOURCE_DIR) + R"(/content/effects/Shader_atmosphere_sky.effect"

[[light]]
node = "Sun"
type = "directional"

[[mesh]]
name = "dome"
shape = "sphere"
size = [10.0]

[[mesh]]
name = "wheel"
shape = "box"
size = [1.0, 1.0, 1.0]
node = "Wheel"

[[atmosphere]]
node = "Sky"
mesh = "dome"
shader = "Shader_atmosphere_sky"
light = "Sun"
colors_a = [[0.1, 0.2, 0.3], [0.4, 0.5, 0.6]]
colors_b = [[0.0, 0.0, 0.0], [1.0, 1.0, 1.0]]
colors_c = [[0.0, 0.0, 0.0], [1.0, 1.0, 1.0]]
elements = "billboards.gltf"
sun = 1
stars = [[1, 10.0, 20.0, 30.0]]
rain_clouds = [[0, 5.0, 300.0, 7.0], [0, 6.0, 300.0, 8.0]]

[[atmosphere]]
node = "Night"
type = "background"
mesh = "dome"
shader = "Shader_atmosphere_sky"
intensity = 0.0

[[atmosphere_change]]
day = "Sky"
night = "Night"
day_lights = ["Sun"]
value = 0.25
duration = 4.0

[[effect_settings]]
name = "Rain"
stages = ["haze", "overlay"]
time = 12.0
weather = [8.0, 2.5, 0.05, 0.5, 0.6, 1.0, 30.0, 80.0]
rain_texture = "rain"
clouds = [0.7, 0.05]

[[weather_box]]
node = "Shed"
half_size = [4.0, 2.0, 6.0]

[[motion_blur]]
node = "Wheel"
rotation_scale = 2.0
)");
    TCompileResult result;
    // On success the error list may be empty. Reading errors[0] here is fine because the streamed
    // message is evaluated only when the assertion fails.
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0) << result.errors[0].Text();
    ASSERT_EQ(gResourceManager->LoadRepository(Path("m.data").c_str(), 0), 0);

    TAtmosphereManager* sky = gAtmosphereManager;
    // The atmospheres are indexed in the order of their tables: "Sky" is 0 and "Night" is 1.
    ASSERT_EQ(sky->atmospheres.GetCount(), 2);
    const TAtmosphere* day = sky->atmospheres[0];
    // "Sky" gives no 'type', so this checks the default, while "Night" asks for "background" and
    // gets type 1.
    EXPECT_EQ(day->Type, kAtmosphereFullSky);
    EXPECT_EQ(day->pNode, gNodeManager->FindNode(TName("Sky")));
    EXPECT_EQ(day->pLight, gNodeManager->FindNode(TName("Sun")));
    EXPECT_EQ(day->pMeshData, gMeshManager->FindMeshData(TName("dome")));
    EXPECT_EQ(day->pShader, gShaderManager->FindShader(TName("Shader_atmosphere_sky")));
    // Each colour list holds two keys. In aDayColorA the first index is the key and the second the
    // channel, so [1][2] is the 0.6 that ends the second key of 'colors_a'.
    EXPECT_EQ(day->ColorKeyCount, 2);
    EXPECT_EQ(day->aDayColorA[1][2], 0.6f);
    ASSERT_NE(day->pSun, nullptr);
    // 'sun' is the index of a shape in the billboard file, and 1 is the single triangle.
    EXPECT_EQ(day->pSun->Template, 1);
    ASSERT_EQ(day->aStars.count, 1);
    // A star's row is the shape's index followed by a position: [1, 10, 20, 30] gives a y of 20.
    EXPECT_EQ(day->aStars.item[0]->BasePosition.y, 20.0f);
    ASSERT_EQ(day->aRainCloud.count, 2);
    // The cloud's position lands in the last row of its matrix, so m[3][2] is the final number of
    // the second row in 'rain_clouds', 8.0. The clouds load hidden.
    EXPECT_EQ(day->aRainCloud.item[1]->Placement.m[3][2], 8.0f);
    EXPECT_EQ(day->aRainCloud.item[1]->Visible, 0);
    EXPECT_EQ(sky->atmospheres[1]->Type, 1);
    EXPECT_EQ(sky->atmospheres[1]->Intensity, 0.0f);

    // The pool: the square's six vertices and the triangle's three, then the table.
    ASSERT_EQ(sky->vertexPools.GetCount(), 1);
    TAtmosphereVertexPool* pool = sky->vertexPools[0];
    pool->Load();
    // Load does not finish the work at once, so finished requests are delivered until the pool
    // reports itself loaded. The bound of 1000 rounds makes a load that never completes fail at
    // the assertion below and not hang the test.
    for (int i = 0; i < 1000 && !pool->IsLoaded(); ++i)
        gResourceManager->thread.Deliver();
    ASSERT_TRUE(pool->IsLoaded());
    // The vertices are stored once per index and not shared: the square has four corners but six
    // indices, so 6 + 3 gives 9.
    EXPECT_EQ(pool->vertexCount, 9);
    ASSERT_EQ(pool->templateCount, 2);
    // A template is a range in the common vertex list. The triangle starts at 6, right behind the
    // square's vertices 0 to 5.
    EXPECT_EQ(pool->templates[1].first, 6);
    EXPECT_EQ(pool->templates[1].count, 3);

    ASSERT_EQ(sky->changes.GetCount(), 1);
    const TAtmosphereChange* change = sky->changes[0];
    EXPECT_EQ(change->pDay, day);
    EXPECT_EQ(change->pNight, sky->atmospheres[1]);
    ASSERT_EQ(change->aDayLight.count, 1);
    // The manifest has a single light, so the manager's first one must be the light on "Sun".
    EXPECT_EQ(change->aDayLight.item[0], gLightManager->loaded[0]);
    EXPECT_EQ(change->Value, 0.25f);
    // The manifest sets no progress. The record starts at -1 and does not take over the 0.25 given
    // as 'value'.
    EXPECT_EQ(change->Progress, -1.0f);

    ASSERT_EQ(gEffectsManager->settings.GetCount(), 1);
    const TEffectSettings* rain = gEffectsManager->FindEffects(TName("Rain"));
    ASSERT_NE(rain, nullptr);
    // The comparison is exact: the two stages listed must set their two bits, and a further bit
    // would fail the test.
    EXPECT_EQ(rain->flags, uint32_t(kEffectHaze | kEffectOverlay));
    EXPECT_EQ(rain->defaultTime, 12.0f);
    EXPECT_EQ(rain->weather.rainAmount, 2.5f);
    EXPECT_EQ(rain->sky[1], 0.05f);
    EXPECT_EQ(rain->weather.rainTexture.Get(), gTextureManager->FindTexture(TName("rain")));
    // The haze stage is switched on but no haze texture is named, so the link must stay unset and
    // the build must still succeed.
    EXPECT_FALSE(rain->hazeTexture.IsSet());

    ASSERT_EQ(gDynamicWeatherManager->boxes.GetCount(), 1);
    EXPECT_EQ(gDynamicWeatherManager->boxes[0]->halfSize[2], 6.0f);
    EXPECT_EQ(gDynamicWeatherManager->boxes[0]->pNode, gNodeManager->FindNode(TName("Shed")));
    ASSERT_EQ(gEffectsManager->motionBlurObjects.GetCount(), 1);
    const TMotionBlurObject* blur = gEffectsManager->motionBlurObjects[0];
    EXPECT_EQ(blur->rotationScale, 2.0f);
    // The manifest names just the node. The mesh is found through it, which is why the mesh
    // "wheel" is placed on "Wheel".
    EXPECT_EQ(blur->pMesh, gMeshManager->FindMeshByNode(TName("Wheel")));

    // Billboard shapes with a normal that is not a finite number stop the build at the atmosphere.
    for (float bad : {NAN, INFINITY})
    {
        // The file is overwritten under the same name, so the unchanged manifest now picks up the
        // broken shape. The output goes to another file than the repository loaded above.
        Write("billboards.gltf", TriangleGltf(true, true, 0, bad));
        TCompileResult refused;
        EXPECT_EQ(CompileManifest(Path("m.toml"), Path("refused.data"), &refused), 1);
        ASSERT_EQ(refused.errors.size(), 1u);
        EXPECT_EQ(refused.errors[0].line, 44);
        EXPECT_EQ(refused.errors[0].reason,
                  "atmosphere on 'Sky': '" + Path("billboards.gltf") + "': mesh 0 has numbers that are not finite");
    }
}

TEST_F(ContentSkyEffectsTest, MistakesAreRefused)
{
    const TMistake cases[] = {
        {"keys", "[[atmosphere]]\nnode = \"N\"\nmesh = \"m\"\nshader = \"s\"\ncolors_a = [[1, 1, 1]]\n", 9,
         "atmosphere: 'colors_a', 'colors_b' and 'colors_c' must hold as many keys"},
        {"billboards", "[[atmosphere]]\nnode = \"N\"\nmesh = \"m\"\nshader = \"s\"\nsun = 0\n", 9,
         "atmosphere: billboards need the 'elements' file of their shapes"},
        {"box", "[[weather_box]]\nnode = \"N\"\nhalf_size = [1.0, 0.0, 1.0]\n", 9,
         "weather_box: each 'half_size' must be above 0"},
        {"stage", "[[effect_settings]]\nname = \"x\"\nstages = [\"bloom\"]\n", 11,
         "effect_settings: unknown stage 'bloom' (haze, depth_of_field, depth_of_field_textures, overlay)"},
        {"blur", "[[motion_blur]]\nnode = \"N\"\n", 9, "motion_blur: no mesh on node 'N' in this manifest"},
    };
    ExpectMistakes("[repository]\nid = 47\n[[node]]\nname = \"N\"\n[[mesh]]\nname = \"m\"\nshape = "
                   "\"box\"\nsize = [1.0, 1.0, 1.0]\n",
                   cases);
}
}  // namespace
