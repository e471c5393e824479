// Render features of the content build: the shadow fields of lights and meshes, imposter data, an
// environment with its cube map from six images, and lens flares, as the engine loads them; and the
// mistakes the compiler refuses.

#include <cmath>

#include "content_fixture.h"
#include "engine/render/light.h"
#include "engine/render/mesh.h"
#include "engine/render/texture.h"
#include "engine/system/node.h"
#include "ogame/environment/environment.h"
#include "ogame/imposter/imposter.h"
#include "ogame/lensflare/lensflare.h"

namespace
{
using ContentRenderFeaturesTest = ContentTest;

// One manifest holds all the records, and after the load each manager's own list is read by index.
// The values in the manifest differ from one another where two could be swapped, such as the size
// pair 2.0 and 3.0 or the fade pair 0.2 and 0.4.
TEST_F(ContentRenderFeaturesTest, RecordsLoadAsTheManifestDescribesThem)
{
    // The six faces share one size, 8 by 8, which the width and level size checks of the sky rely
    // on.
    for (const char* face : {"px.png", "nx.png", "py.png", "ny.png", "pz.png", "nz.png"})
        WritePng(face, 8, 8);
    WritePng("flare.png", 4, 4);
    // The light on "Crate" stands before the one on "Sun" although the nodes come the other way
    // round. The checks below take light 0 as the spot and light 1 as the directional one, so the
    // order of these records matters.
    Write("m.toml", R"([repository]
id = 47

[[node]]
name = "Sun"

[[node]]
name = "Crate"

[[texture]]
name = "flare"
source = "flare.png"

[[light]]
node = "Crate"
type = "spot"
cone = [40.0, 50.0]

[[light]]
node = "Sun"
type = "directional"
casts_shadow = true
shadow_range = 80.0
shadow_bias = 0.2
shadow_softness = 0.5
shadow_splits = 2
shadow_fade = 0.7

[[mesh]]
name = "crate"
shape = "box"
size = [1.0, 1.0, 1.0]
node = "Crate"
casts_shadow = true

[[imposter_data]]
color = "flare"
size = 3.0
cell = [0.25, 0.5, 0.25]

[[environment]]
name = "sky"
node = "Sun"
faces = ["px.png", "nx.png", "py.png", "ny.png", "pz.png", "nz.png"]
radius = 10.0
fade = 40.0

[[lens_flare]]
node = "Sun"
texture = "flare"
color = [1.0, 0.5, 0.25, 1.0]
size = [2.0, 3.0]
test_size = 0.5
fade = [0.2, 0.4]
orientation = "axis"
blend = "multiply"
)");
    TCompileResult result;
    // The streamed message is evaluated only when the assertion fails, so errors[0] is not touched
    // after a successful compile.
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0) << result.errors[0].Text();
    ASSERT_EQ(gResourceManager->LoadRepository(Path("m.data").c_str(), 0), 0);
    TNode* sun = gNodeManager->FindNode(TName("Sun"));
    ASSERT_NE(sun, nullptr);

    ASSERT_EQ(gLightManager->loaded.GetCount(), 2);
    // A spot light lights its cone only: the shaders get the cosines of its outer and inner half angle.
    const TLight* spot = gLightManager->loaded[0];
    EXPECT_EQ(spot->type, kLightSpot);
    // The manifest gives the inner angle first, the engine's vector the outer one: cone = [40, 50]
    // becomes cos 50 = 0.643 at index 0 and cos 40 = 0.766 at index 1.
    EXPECT_NEAR(spot->group188[0][0], std::cos(50.0 * 3.14159265358979 / 180.0), 1e-6);
    EXPECT_NEAR(spot->group188[0][1], std::cos(40.0 * 3.14159265358979 / 180.0), 1e-6);
    const TLight* light = gLightManager->loaded[1];
    EXPECT_EQ(light->castsShadow, 1);
    EXPECT_EQ(light->shadowRange, 80.0f);
    EXPECT_EQ(light->shadowBias, 0.2f);
    EXPECT_EQ(light->shadowSoftness, 0.5f);
    EXPECT_EQ(light->splitCount, 2);
    EXPECT_EQ(light->fadeStart, 0.7f);
    TMeshData* crate = gMeshManager->FindMeshData(TName("crate"));
    ASSERT_NE(crate, nullptr);
    // Only this bit is tested, so other flags on the mesh do not disturb the check.
    EXPECT_EQ(crate->flags & kMeshDataRenderFlag, uint32_t(kMeshDataRenderFlag));

    ASSERT_EQ(gImposterManager->data.GetCount(), 1);
    EXPECT_EQ(gImposterManager->data[0]->pTextureColor, gTextureManager->FindTexture(TName("flare")));
    // The size is found again unhalved as the box's maximum: 3.0 gives 3.0, not 1.5.
    EXPECT_EQ(gImposterManager->data[0]->box.GetMax().x, 3.0f);
    // The cell reaches the shaders as the first, second and fourth value of the data's first vector.
    const float* cell = gImposterManager->data[0]->atlas20;
    EXPECT_EQ(cell[0], 0.25f);
    EXPECT_EQ(cell[1], 0.5f);
    EXPECT_EQ(cell[3], 0.25f);

    ASSERT_EQ(gEnvironmentManager->environments.GetCount(), 1);
    const TEnvironment* sky = gEnvironmentManager->environments[0];
    EXPECT_EQ(sky->pNode, sun);
    EXPECT_EQ(sky->radius, 10.0f);
    EXPECT_EQ(sky->fadeDistance, 40.0f);
    ASSERT_NE(sky->pTexture, nullptr);
    EXPECT_EQ(sky->pTexture->textureType, kTextureCube);
    EXPECT_EQ(sky->pTexture->width, 8);
    // The level table of this cube map is indexed by face, and each face takes 8 * 8 pixels of 4
    // bytes, 256 bytes.
    for (int f = 0; f < 6; ++f)
        EXPECT_EQ(sky->pTexture->levels[f].size, 8u * 8u * 4u) << f;

    ASSERT_EQ(gLensFlareManager->flares.GetCount(), 1);
    const TLensFlare* flare = gLensFlareManager->flares[0];
    EXPECT_EQ(flare->pNode, sun);
    // The number is the name's place in the list camera, node, axis, counted from 0.
    EXPECT_EQ(flare->orientation, 2);
    EXPECT_EQ(flare->blend, 2);
    EXPECT_EQ(flare->colour[2], 0.25f);
    EXPECT_EQ(flare->height, 3.0f);
    EXPECT_EQ(flare->testHalfSize, 0.5f);
    EXPECT_EQ(flare->fadeOut, 0.4f);
    EXPECT_EQ(flare->pTexture, gTextureManager->FindTexture(TName("flare")));
}

TEST_F(ContentRenderFeaturesTest, MistakesStopTheBuildWithTheirLine)
{
    const TMistake cases[] = {
        {"splits", "[[light]]\nnode = \"N\"\ntype = \"directional\"\nshadow_splits = 5\n", 5,
         "light: 'shadow_splits' must lie in 1..4"},
        {"spot cone", "[[light]]\nnode = \"N\"\ntype = \"spot\"\ncone = [30.0, 95.0]\n", 5,
         "light: a spot light's 'cone' half angles must lie between 0 and 90 degrees"},
        {"faces", "[[environment]]\nname = \"e\"\nnode = \"N\"\nfaces = [\"a.png\"]\n", 8,
         "environment: 'faces' must name six PNG files (+x, -x, +y, -y, +z, -z)"},
        {"orientation", "[[lens_flare]]\nnode = \"N\"\norientation = \"sideways\"\n", 5,
         "lens_flare: 'orientation' must be one of camera, node, axis"},
        {"flare node", "[[lens_flare]]\nnode = \"Elsewhere\"\n", 5, "lens_flare: no node 'Elsewhere' in this manifest"},
        {"atlas", "[[imposter_data]]\ncolor = \"missing\"\n", 5, "imposter_data: no texture 'missing' in this manifest"},
        {"cell", "[[imposter_data]]\ncolor = \"t\"\ncell = [0.5, 0.0, 0.75]\n", 5,
         "imposter_data: 'cell' must lie inside the texture (0 .. 1)"},
    };
    // Adding or removing a line in this common start shifts the expected line of every case.
    ExpectMistakes("[repository]\nid = 47\n[[node]]\nname = \"N\"\n", cases);
}
}  // namespace
