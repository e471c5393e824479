// Vegetation and terrain render settings of the content build: the vegetation settings with their type
// table, areas with their own copies of the meshes, a prop render on a placed mesh and the terrain shader
// constants, as the level loads them; and the mistakes the compiler refuses.

#include "content_fixture.h"
#include "engine/render/mesh.h"
#include "engine/system/command.h"
#include "engine/system/node.h"
#include "ogame/terrainsettings/terrainsettings.h"
#include "ogame/vegetation/vegetation.h"

namespace
{
using ContentVegetationTest = ContentTest;

TEST_F(ContentVegetationTest, RecordsLoadAsTheManifestDescribesThem)
{
    Write("m.toml", R"([repository]
id = 48

[[node]]
name = "Template"
visible = false

[[mesh]]
name = "patch"
shape = "plane"
size = [20.0, 20.0]
node = "Template"

[[prop_render]]
name = "bush"
meshes = ["patch"]
offsets = [[0.0, 1.0, 0.0]]
queue = "Opaque"

[vegetation]
cell_size = 10.0
quantisation = [0.1, 0.2, 0.1]
constants = [1, 2, 3, 4, 5, 6, 7, 8]
types = ["bush", "bush"]

[[vegetation_area]]
meshes = ["patch"]
count = 9

[terrain_settings]
vectors = [[1.0, 2.0, 3.0, 4.0], [5.0, 6.0, 7.0, 8.0]]
)");
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0) << result.errors[0].Text();
    ASSERT_EQ(gResourceManager->LoadRepository(Path("m.data").c_str(), 0), 0);
    TDeferredVariable("vegetation.range").SetInt(40);
    TVegetationManager* v = gVegetationManager;
    EXPECT_EQ(v->settings.cellSize, 10.0f);
    EXPECT_EQ(v->settings.quantisation[1], 0.2f);
    EXPECT_EQ(v->settings.constants0[2], 3.0f);
    EXPECT_EQ(v->settings.propRender[1], 0);

    ASSERT_EQ(v->propRenders.GetCount(), 1);
    TPropDataRender* bush = v->PropRenderOf(1);
    ASSERT_NE(bush, nullptr);
    ASSERT_EQ(bush->meshCount, 1);
    ASSERT_NE(bush->aMesh[0], nullptr);
    EXPECT_EQ(bush->aMesh[0]->pNode, gNodeManager->FindNode(TName("Template")));
    EXPECT_EQ(bush->local[0].m[3][1], 1.0f);

    // Nine areas, each on its own hidden node with its own copy of the mesh: a grid of radius 1 (the
    // range written back is 10 m).
    ASSERT_EQ(v->areas.GetCount(), 9);
    const TVegetationArea* area = v->areas[4];
    ASSERT_NE(area->pNode, nullptr);
    EXPECT_FALSE(area->pNode->IsVisible());
    ASSERT_EQ(area->meshCount, 1);
    ASSERT_NE(area->aMesh[0], nullptr);
    EXPECT_EQ(area->aMesh[0]->pNode, area->pNode);
    EXPECT_NE(area->aMesh[0], v->areas[3]->aMesh[0]);
    EXPECT_EQ(area->aMesh[0]->pMeshData, bush->aMesh[0]->pMeshData);
    EXPECT_FLOAT_EQ(area->aMesh[0]->settings.vector[6].z, 8.0f / 20.0f);
    EXPECT_EQ(VegetationRange(), 10.0f);

    EXPECT_EQ(gTerrainManager->settings[1].z, 7.0f);
    EXPECT_EQ(gTerrainManager->settings[2].x, 0.0f);
}

TEST_F(ContentVegetationTest, MistakesStopTheBuildWithTheirLine)
{
    const TMistake cases[] = {
        {"type", "[vegetation]\ntypes = [\"none\"]\n", 10, "vegetation: no prop_render 'none' in this manifest"},
        {"area mesh", "[[vegetation_area]]\nmeshes = [\"none\"]\n", 10,
         "vegetation_area: no mesh 'none' in this manifest"},
        {"count", "[[vegetation_area]]\nmeshes = [\"M\"]\ncount = 226\n", 10,
         "vegetation_area: 'count' must lie in 1..225"},
        {"prop mesh", "[[prop_render]]\nname = \"p\"\nmeshes = [\"M\", \"M\", \"M\", \"M\", \"M\", \"M\", \"M\", \"M\", \"M\"]\n", 10,
         "prop_render: 1 to 8 meshes"},
        {"shader", "[vegetation]\nshaders = [\"Shader_none\"]\n", 10, "vegetation: no shader 'Shader_none' in this manifest"},
        {"vectors", "[terrain_settings]\nvectors = [[1.0, 2.0]]\n", 10,
         "terrain_settings: 'vectors' must be a list of lists of 4 numbers"},
    };
    ExpectMistakes("[repository]\nid = 48\n[[node]]\nname = \"N\"\n[[mesh]]\nname = \"M\"\nshape = \"box\"\nsize = [1.0, 1.0, 1.0]\nnode = \"N\"\n", cases);
}
}  // namespace
