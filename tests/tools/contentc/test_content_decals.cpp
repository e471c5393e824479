// Decals of the content build: decal data with its bands and material columns, a tyre track on a node
// and a precomputed decal whose vertices load from the repository; and the mistakes the compiler refuses.

#include "content_fixture.h"
#include "engine/system/node.h"
#include "ogame/decal/decal.h"
#include "ogame/decal/trackdecal.h"

namespace
{
using ContentDecalsTest = ContentTest;

// The manifest is compiled to m.data and loaded into the global managers, and the records are then
// read back through gDecalManager. The counts of 1 rely on no other decals being registered there.
TEST_F(ContentDecalsTest, RecordsLoadAsTheManifestDescribesThem)
{
    Write("m.toml", R"([repository]
id = 47

[[node]]
name = "Wheel"

[[node]]
name = "Yard"

[[decal_data]]
name = "track"
bands = [[0.0, 0.25], [0.5, 0.75]]
materials = [[], [5, 6, 7]]

[[track_decal]]
node = "Wheel"
decal_data = "track"
entry = 1
size = [0.45, 1.0, 0.1]
offset = [0.0, -0.6, 0.0]
v_scale = 2.0
color = [0.5, 0.25, 0.0, 1.0]

[[static_decal]]
node = "Yard"
decal_data = "track"
triangles = [[0.0, 0.01, 0.0], [1.0, 0.01, 0.0], [0.0, 0.01, 1.0]]
color = [1.0, 0.0, 0.0, 1.0]
)");
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0) << result.errors[0].Text();
    ASSERT_EQ(gResourceManager->LoadRepository(Path("m.data").c_str(), 0), 0);
    TNode* wheel = gNodeManager->FindNode(TName("Wheel"));
    ASSERT_NE(wheel, nullptr);

    ASSERT_EQ(gDecalManager->decalData.GetCount(), 1);
    const TDecalData* data = gDecalManager->decalData[0];
    // 0.5 and 0.75 are exact in binary, so plain equality holds; 0.45 and -0.6 further down are
    // not and need EXPECT_FLOAT_EQ.
    EXPECT_EQ(data->BandStart(1), 0.5f);
    EXPECT_EQ(data->BandEnd(1), 0.75f);
    // The column is the position of the material in the band's list: 7 is third in [5, 6, 7] and
    // gives 2. A material that is not listed gives 0, and so does asking the empty list of band 0
    // for its first material.
    EXPECT_EQ(data->Column(1, 7), 2);
    EXPECT_EQ(data->Column(1, 9), 0);
    EXPECT_EQ(data->Material(0, 0), 0);

    ASSERT_EQ(gDecalManager->trackDecals.GetCount(), 1);
    const TTrackDecal* track = gDecalManager->trackDecals[0];
    EXPECT_EQ(track->pNode, wheel);
    ASSERT_NE(track->pDecal, nullptr);
    EXPECT_EQ(track->pDecal->pDecalData, data);
    EXPECT_EQ(track->pDecal->entry, 1);
    EXPECT_FLOAT_EQ(track->trackBox.size.x, 0.45f);
    EXPECT_FLOAT_EQ(track->trackBox.centre.y, -0.6f);
    EXPECT_EQ(track->vScale, 2.0f);
    // Red is the lowest byte and fractions are cut off, not rounded: 0.5 * 255 = 127.5 gives 7F,
    // 0.25 * 255 = 63.75 gives 3F.
    EXPECT_EQ(track->colour.GetABGR(), 0xFF003F7Fu);

    ASSERT_EQ(gDecalManager->staticPools.GetCount(), 1);
    TStaticDecalPool* fixed = gDecalManager->staticPools[0];
    EXPECT_EQ(fixed->pNode, gNodeManager->FindNode(TName("Yard")));
    EXPECT_EQ(fixed->vertexCount, 3);
    EXPECT_EQ(fixed->GetType(), kResourceTypeStaticDecalPool);
    // The vertex count is there before this call; the vertices are looked at only after it.
    fixed->Load();
    ASSERT_NE(fixed->vertices, nullptr);
    EXPECT_EQ(fixed->vertices[1].position[0], 1.0f);
    EXPECT_EQ(fixed->vertices[2].colour, 0xFF0000FFu);
}

TEST_F(ContentDecalsTest, MistakesStopTheBuildWithTheirLine)
{
    const TMistake cases[] = {
        {"entry", "[[decal_data]]\nname = \"d\"\n[[track_decal]]\nnode = \"N\"\ndecal_data = \"d\"\nentry = 16\n", 7,
         "track_decal: 'entry' must lie in 0..15"},
        {"data", "[[track_decal]]\nnode = \"N\"\ndecal_data = \"none\"\n", 5,
         "track_decal: no decal_data 'none' in this manifest"},
        {"triangles", "[[decal_data]]\nname = \"d\"\n[[static_decal]]\nnode = \"N\"\ndecal_data = \"d\"\n"
                      "triangles = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0]]\n",
         7, "static_decal: 'triangles' must hold whole triangles (three points each)"},
        {"ids", "[[decal_data]]\nname = \"d\"\nmaterials = [[1, 2, 3, 4, 5, 6, 7, 8, 9]]\n", 5,
         "decal_data: 'materials' must be a list of lists of at most 8 numbers"},
    };
    ExpectMistakes("[repository]\nid = 47\n[[node]]\nname = \"N\"\n", cases);
}
}  // namespace
