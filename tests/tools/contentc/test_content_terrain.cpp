// The dynamic terrain of a manifest: the terrain file written beside the repository from a 16-bit
// height image, the terrain record and physics patches loaded back, and the manifest's mistakes.

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "content_fixture.h"
#include "engine/render/mesh.h"
#include "engine/render/renderscene.h"
#include "engine/render/texture.h"
#include "farm/dynamicterrain/grass/grass.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/gamelogic/gamelogic.h"
#include "tools/contentc/terrain.h"

namespace
{
// A grey image of a bit depth (8 or 16) with the value of each pixel.
template <class Value>
void WriteGrey(const std::string& path, int width, int height, int depth, Value value)
{
    FILE* f = fopen(path.c_str(), "wb");
    // A failed ASSERT returns from this helper alone; the test that called it goes on, without the
    // image.
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), depth, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // One row is reused for the whole image. It has one or two bytes a pixel: 17 pixels at 16 bits
    // take 34 bytes.
    std::vector<uint8_t> row(size_t(width) * size_t(depth / 8));
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const int v = value(x, y);
            if (depth == 16)
            {
                // PNG stores 16-bit samples with the high byte first. 30100 is 0x7594 and is
                // written as 0x75, 0x94.
                row[size_t(x) * 2] = uint8_t(v >> 8);
                row[size_t(x) * 2 + 1] = uint8_t(v);
            }
            else
                row[size_t(x)] = uint8_t(v);
        }
        // Rows must be handed over from the top down, as the image is not interlaced and each call
        // writes the next row.
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    fclose(f);
}

// A 16-bit grey image whose value rises by 100 per column (8-bit: the column).
void WriteHeights(const std::string& path, int width, int height, int depth = 16)
{
    // The row number is ignored, so a height depends on the column alone. A 17-pixel image runs
    // from 30000 to 31600, well inside 16 bits.
    WriteGrey(path, width, height, depth, [depth](int x, int) { return depth == 16 ? 30000 + 100 * x : x; });
}

// "Cart" has a body and its patch sets its own values, while "Post" has no body and its patch
// names just the node. The second patch therefore shows the defaults. At 4 samples a metre, 64 by
// 32 metres give 256 by 128 samples.
const char* kTerrain = "[repository]\nid = 45\n"
                       "[physics]\n"
                       "[[node]]\nname = \"Ground\"\nposition = [10.0, 0.0, 20.0]\n"
                       "[[node]]\nname = \"Cart\"\nposition = [30.0, 1.0, 30.0]\n"
                       "[[node]]\nname = \"Post\"\nposition = [35.0, 1.0, 30.0]\n"
                       "[[body]]\nnode = \"Cart\"\nmass = 100.0\n"
                       "[[terrain]]\nnode = \"Ground\"\nsize = [64.0, 100.0, 32.0]\nsamples_per_metre = 4\n"
                       "heights = \"hills.png\"\n"
                       "[[terrain_patch]]\nnode = \"Cart\"\nbody = \"Cart\"\nradius = 3.0\nmove_threshold = 0.25\n"
                       "[[terrain_patch]]\nnode = \"Post\"\n";

TEST_F(ContentTest, ATerrainIsWrittenBesideTheRepositoryAndItsRecordsLoadBack)
{
    WriteHeights(Path("hills.png"), 17, 9);
    Write("m.toml", kTerrain);
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0) << result.errors[0].Text();
    // The height image must be listed among the inputs, so that whoever reads the result knows the
    // output depends on it too.
    EXPECT_NE(std::find(result.inputs.begin(), result.inputs.end(), Path("hills.png")), result.inputs.end());

    // The file: 256 x 128 samples, the image stretched over them (16 samples a pixel).
    TDynamicTerrain* file = New<TDynamicTerrain>();
    // The file is opened by the name in the object, so the full path is set here. The record in
    // the repository holds the bare file name instead.
    file->name.Set(Path("m.terrain").c_str());
    ASSERT_EQ(file->Load(), 0);
    EXPECT_EQ(file->columns, 256);
    EXPECT_EQ(file->rows, 128);
    EXPECT_FLOAT_EQ(file->world.GetTranslation().z, 20.0f);
    // The first and last samples fall on the first and last pixels, so column c lies at pixel c *
    // 16 / 255. Column 200 lies at 12.549, between two pixels, and its height is about 31254.9.
    // The tolerance of 1.5 leaves room for rounding to whole heights.
    for (int column : {64, 72, 200})
        EXPECT_NEAR(file->GetSample(column, 60, 0).sample->GetRawHeight(), 30000 + 100 * column * 16 / 255.0, 1.5);
    Delete(file);

    TDynamicTerrainManager* m = gDynamicTerrainManager;
    // Neither the compile nor the terrain loaded by hand above may leave an entry in the manager,
    // or the count of 1 below would mean nothing.
    ASSERT_EQ(m->terrains.GetCount(), 0);
    ASSERT_EQ(gResourceManager->LoadRepository(Path("m.data").c_str(), 0), 0);
    ASSERT_EQ(m->terrains.GetCount(), 1);
    TDynamicTerrain* t = m->terrains[0];
    EXPECT_STREQ(t->name.GetString(), "m.terrain");
    ASSERT_NE(t->pNode, nullptr);
    EXPECT_EQ(t->pNode->GetName(), TName("Ground"));
    // Loading the repository brings in the record alone: the terrain file is not open yet and no
    // page is present.
    EXPECT_EQ(t->terrainFile, nullptr);
    EXPECT_EQ(t->GetPageCount(), 0);
    ASSERT_EQ(m->patches.GetCount(), 2);
    // The patches keep the order of their tables, so "Cart" is 0 and "Post" is 1.
    TDynamicTerrainCollision* cart = m->patches[0];
    EXPECT_EQ(cart->radius, 3.0f);
    EXPECT_EQ(cart->moveThreshold, 0.25f);
    ASSERT_NE(cart->pControllerBody, nullptr);
    EXPECT_EQ(cart->pControllerBody->pNode->GetName(), TName("Cart"));
    // The patch on "Post" names no body, so it has no controller. Its radius is the default of
    // 2.5, and the parked bit is the sole flag set.
    EXPECT_EQ(m->patches[1]->pControllerBody, nullptr);
    EXPECT_EQ(m->patches[1]->radius, 2.5f);
    EXPECT_EQ(m->patches[1]->flags, uint32_t(kPatchParked));
    gCluster->Clear();
}

// An 8-bit grey image of layer values: (x + y) % 5 at pixel (x, y), or the given value everywhere.
void WriteLayers(const std::string& path, int width, int height, int only = -1)
{
    // The default of -1 selects the pattern. A value of 0 or more fills the whole image, which
    // lets a test write a layer that is out of range.
    WriteGrey(path, width, height, 8, [only](int x, int y) { return only >= 0 ? only : (x + y) % 5; });
}

TEST_F(ContentTest, TerrainLayersAndTexturesByRole)
{
    WriteLayers(Path("layers.png"), 5, 3);
    WritePng("a.png", 4, 4);
    WritePng("b.png", 8, 8);
    // Layers 2 and 4 are ploughed, and just two texture roles are named, so the remaining roles
    // have to fall back on layer0.
    Write("m.toml", "[repository]\nid = 47\n"
                    "[[texture]]\nname = \"grass\"\nsource = \"a.png\"\n"
                    "[[texture]]\nname = \"gravel\"\nsource = \"b.png\"\n"
                    "[[node]]\nname = \"Ground\"\n"
                    "[[terrain]]\nnode = \"Ground\"\nsize = [16.0, 100.0, 8.0]\nsamples_per_metre = 4\n"
                    "layers = \"layers.png\"\nploughed = [2, 4]\ntextures = { layer0 = \"grass\", road = \"gravel\" }\n");
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0) << result.errors[0].Text();

    // Each sample takes the whole weight of the layer of its nearest pixel (64 x 32 samples, 5 x 3 pixels).
    TDynamicTerrain* file = New<TDynamicTerrain>();
    file->name.Set(Path("m.terrain").c_str());
    ASSERT_EQ(file->Load(), 0);
    // The samples take in three corners or edges and two inner points, and cover ploughed and
    // unploughed layers.
    for (auto [column, row] : {std::pair{0, 0}, std::pair{63, 0}, std::pair{31, 16}, std::pair{10, 31}, std::pair{50, 20}})
    {
        // The same end-to-end mapping as for heights, but rounded to the nearest pixel and not
        // blended, since layer numbers cannot be averaged. Sample (50, 20) gives 3.17 and 1.29, so
        // pixel (3, 1) and layer 4.
        const int x = int(std::lround(column * 4.0 / 63)), y = int(std::lround(row * 2.0 / 31));
        float w[5];
        // The weights are compared exactly: the chosen layer has 1 and the other four have 0.
        file->GetSample(column, row, 0).sample->GetLayerWeights(w);
        for (int l = 0; l < 5; ++l)
            EXPECT_EQ(w[l], l == (x + y) % 5 ? 1.0f : 0.0f) << column << "," << row << " layer " << l;
        // The ploughed layers' samples lie ploughed, the others untouched.
        const int layer = (x + y) % 5;
        // Kind 1 is expected for the layers listed in 'ploughed'. Sample (50, 20) with layer 4 has
        // it, sample (31, 16) with layer 3 has 0.
        EXPECT_EQ(file->GetSample(column, row, 0).sample->GetSurfaceKind(), layer == 2 || layer == 4 ? 1 : 0)
            << column << "," << row;
    }
    Delete(file);

    // The textures by role (layer0 for the roles not named), and the "Normal" queue of the scene.
    ASSERT_EQ(gResourceManager->LoadRepository(Path("m.data").c_str(), 0), 0);
    ASSERT_EQ(gDynamicTerrainManager->terrains.GetCount(), 1);
    TDynamicTerrain* t = gDynamicTerrainManager->terrains[0];
    for (int k = 0; k < 15; ++k)
    {
        ASSERT_NE(t->aTexture[k], nullptr) << k;
        // Slot 7 is the one that 'road' fills. The other fourteen slots must all hold the texture
        // of layer0, none of them null.
        EXPECT_EQ(t->aTexture[k]->GetName(), TName(k == 7 ? "gravel" : "grass")) << k;
    }
    // The manifest names no scene, so the one found here has to come with the terrain.
    ASSERT_EQ(gRenderSceneManager->GetSceneCount(), 1);
    EXPECT_NE(TRenderScene::FindRenderQueue(gRenderSceneManager->GetScene(0), TName("Normal")), nullptr);
    gCluster->Clear();
}

TEST_F(ContentTest, GrassSettingsFillTheGameLogicsRecordWithTheBladeTextureAndFill)
{
    WritePng("a.png", 4, 4);
    WritePng("b.png", 8, 8);
    const std::string textures = "[repository]\nid = 48\n"
                                 "[[texture]]\nname = \"bladetex\"\nsource = \"a.png\"\n"
                                 "[[texture]]\nname = \"grassfill\"\nsource = \"b.png\"\n"
                                 "[[node]]\nname = \"Blade\"\n"
                                 "[[mesh]]\nname = \"blade\"\nshape = \"box\"\nsize = [0.1, 0.5, 0.02]\nnode = \"Blade\"\n";
    Write("m.toml", textures + "[grass]\nblade = \"blade\"\ntexture = \"bladetex\"\nfill = \"grassfill\"\n");
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0) << result.errors[0].Text();
    ASSERT_EQ(gResourceManager->LoadRepository(Path("m.data").c_str(), 0), 0);
    // The game logic manager declares its settings under another type, so the test reads them
    // through a cast. That works only while TGrassSettings matches the layout the compiler wrote.
    const auto* grass = reinterpret_cast<const TGrassSettings*>(gGameLogicManager->grassSettings);
    ASSERT_NE(grass->render.pRoot, nullptr);
    EXPECT_EQ(grass->render.pRoot->GetName(), TName("Blade"));
    ASSERT_NE(grass->render.aMesh[0], nullptr);
    // The settings point at both the mesh and its node, and the two links must agree: the mesh
    // sits on the root node.
    EXPECT_EQ(grass->render.aMesh[0]->pNode, grass->render.pRoot);
    EXPECT_EQ(grass->render.aMesh[1], nullptr);
    ASSERT_NE(grass->pGrassTexture, nullptr);
    EXPECT_EQ(grass->pGrassTexture->GetName(), TName("bladetex"));
    // The fill texture is found by the user id "GrassFill", which differs from its own name,
    // "grassfill". The cast is unchecked and relies on the id belonging to a texture.
    auto* fill = static_cast<TTexture*>(gCluster->FindUserIdObject(TName("GrassFill")));
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->GetName(), TName("grassfill"));
    // The scene has the queue the grass cells are drawn in.
    ASSERT_EQ(gRenderSceneManager->GetSceneCount(), 1);
    const TRenderQueue* special = TRenderScene::FindRenderQueue(gRenderSceneManager->GetScene(0), TName("Special1"));
    ASSERT_NE(special, nullptr);
    // It is not enough that the queue exists; it must also carry the flag that puts it in the
    // scene.
    EXPECT_TRUE(special->flags & kRenderQueueInScene);
    // The loaded objects are dropped before the same file names are used again for the mistakes.
    // The pointers taken above must not be used after this.
    gCluster->Clear();

    // Its mistakes, with the line of the table.
    struct
    {
        const char* grass;
        const char* error;
    } mistakes[] = {
        {"blade = \"none\"\ntexture = \"bladetex\"\nfill = \"grassfill\"\n", "grass: no mesh 'none' on a node"},
        {"blade = \"blade\"\ntexture = \"nope\"\nfill = \"grassfill\"\n", "grass: unknown texture 'nope'"},
        {"blade = \"blade\"\ntexture = \"bladetex\"\nfill = \"grassfill\"\npaint = \"Other\"\n",
         "grass: unknown effect 'Other'"},
        {"blade = \"blade\"\ntexture = \"bladetex\"\n", "fill"},
    };
    for (const auto& k : mistakes)
    {
        Write("m.toml", textures + "[grass]\n" + k.grass);
        TCompileResult failed;
        EXPECT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &failed), 1) << k.error;
        ASSERT_FALSE(failed.errors.empty()) << k.error;
        // The expected text may stand anywhere in the full message, so the fragments need not
        // repeat its other parts.
        EXPECT_NE(failed.errors[0].Text().find(k.error), std::string::npos) << failed.errors[0].Text();
        EXPECT_EQ(failed.errors[0].line, 16) << k.error;  // the [grass] line
    }
}

// The terrain file's path beside the repository may be longer than the 63 characters its record
// holds (the record names the file alone).
TEST_F(ContentTest, ATerrainIsWrittenBesideARepositoryInADeepFolder)
{
    // The folder's name has 63 characters, so with "/m.terrain" behind it the path is over the
    // limit wherever the test folder lies.
    const std::string deep = "a-folder-whose-name-alone-is-longer-than-a-terrain-record-holds";
    // The folder must exist before the manifest is written into it.
    ASSERT_EQ(mkdir(Path(deep).c_str(), 0755), 0);
    Write(deep + "/m.toml", "[repository]\nid = 48\n[[node]]\nname = \"Ground\"\n"
                            "[[terrain]]\nnode = \"Ground\"\nsize = [8.0, 100.0, 8.0]\nsamples_per_metre = 2\n");
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path(deep + "/m.toml"), Path(deep + "/m.data"), &result), 0) << result.errors[0].Text();
    // access returns 0 when the file exists and can be read, which shows it was written under its
    // full path and not a shortened one.
    EXPECT_EQ(access(Path(deep + "/m.terrain").c_str(), R_OK), 0);
    ASSERT_EQ(gResourceManager->LoadRepository(Path(deep + "/m.data").c_str(), 0), 0);
    ASSERT_EQ(gDynamicTerrainManager->terrains.GetCount(), 1);
    // The record still holds the bare name, although the file was written through the long path.
    EXPECT_STREQ(gDynamicTerrainManager->terrains[0]->name.GetString(), "m.terrain");
    gCluster->Clear();
}

TEST_F(ContentTest, TerrainMistakesAreReportedWithTheirLines)
{
    // Each image is right for one key and wrong for another: the 8-bit one is given as heights,
    // the 16-bit one as layers. The third has the right depth but holds 5, one above the highest
    // layer.
    WriteHeights(Path("flat8.png"), 4, 4, 8);
    WriteHeights(Path("hills16.png"), 4, 4);
    WriteLayers(Path("toohigh.png"), 2, 2, 5);
    // Each case breaks one rule, and its text is a fragment of the expected reason. 200 samples a
    // metre is above 128, and a ploughed layer 5 is just past 4. With 'textures', naming layer1
    // alone is refused for lack of layer0, while a named layer0 gets as far as the check that
    // texture "x" exists.
    struct
    {
        const char* text;
        const char* error;
    } cases[] = {
        {"[[node]]\nname = \"A\"\n[[terrain]]\nnode = \"B\"\n", "no node 'B'"},
        {"[[node]]\nname = \"A\"\n[[terrain]]\nnode = \"A\"\n[[terrain]]\nnode = \"A\"\n", "at most one terrain"},
        {"[[node]]\nname = \"A\"\n[[terrain]]\nnode = \"A\"\nsamples_per_metre = 200\n", "1..128"},
        {"[[node]]\nname = \"A\"\n[[terrain]]\nnode = \"A\"\nheights = \"flat8.png\"\n", "16-bit grey PNG"},
        {"[[node]]\nname = \"A\"\n[[terrain_patch]]\nnode = \"A\"\nbody = \"A\"\n", "no body on a node 'A'"},
        {"[[node]]\nname = \"A\"\n[[terrain_patch]]\nnode = \"A\"\nradius = 0.0\n", "'radius' must be above 0"},
        {"[[node]]\nname = \"A\"\n[[terrain]]\nnode = \"A\"\nlayers = \"toohigh.png\"\n", "must lie in 0..4"},
        {"[[node]]\nname = \"A\"\n[[terrain]]\nnode = \"A\"\nploughed = [1, 5]\n", "'ploughed' must list layers 0 .. 4"},
        {"[[node]]\nname = \"A\"\n[[terrain]]\nnode = \"A\"\nlayers = \"hills16.png\"\n", "8-bit grey PNG"},
        {"[[node]]\nname = \"A\"\n[[terrain]]\nnode = \"A\"\ntextures = { layer1 = \"x\" }\n", "must name 'layer0'"},
        {"[[node]]\nname = \"A\"\n[[terrain]]\nnode = \"A\"\ntextures = { sky = \"x\" }\n", "unknown texture role 'sky'"},
        {"[[node]]\nname = \"A\"\n[[terrain]]\nnode = \"A\"\ntextures = { layer0 = \"x\" }\n", "unknown texture 'x'"},
    };
    for (const auto& c : cases)
    {
        Write("m.toml", std::string("[repository]\nid = 46\n") + c.text);
        TCompileResult result;
        EXPECT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 1) << c.text;
        ASSERT_FALSE(result.errors.empty()) << c.text;
        // The fragment is searched for in the reason alone, and the full text with its place is
        // printed when it is not found.
        EXPECT_NE(result.errors[0].reason.find(c.error), std::string::npos) << result.errors[0].Text();
    }
}
}  // namespace
