// The dynamic terrain of a manifest: the terrain file written beside the repository from a 16-bit
// height image, the terrain record and physics patches loaded back, and the manifest's mistakes.

#include <png.h>

#include <algorithm>

#include "content_fixture.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "tools/contentc/terrain.h"

namespace
{
// A 16-bit grey image whose value rises by 100 per column.
void WriteHeights(const std::string& path, int width, int height, int depth = 16)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), depth, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(width) * 2);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const uint16_t v = uint16_t(30000 + 100 * x);
            if (depth == 16)
            {
                row[size_t(x) * 2] = uint8_t(v >> 8);
                row[size_t(x) * 2 + 1] = uint8_t(v);
            }
            else
                row[size_t(x)] = uint8_t(x);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    fclose(f);
}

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
    EXPECT_NE(std::find(result.inputs.begin(), result.inputs.end(), Path("hills.png")), result.inputs.end());

    // The file: 256 x 128 samples, the image stretched over them (16 samples a pixel).
    TDynamicTerrain* file = New<TDynamicTerrain>();
    file->name.Set(Path("m.terrain").c_str());
    ASSERT_EQ(file->Load(), 0);
    EXPECT_EQ(file->columns, 256);
    EXPECT_EQ(file->rows, 128);
    EXPECT_FLOAT_EQ(file->world.GetTranslation().z, 20.0f);
    for (int column : {64, 72, 200})
        EXPECT_NEAR(file->GetSample(column, 60, 0).sample->GetRawHeight(), 30000 + 100 * column * 16 / 255.0, 1.5);
    Delete(file);

    TDynamicTerrainManager* m = gDynamicTerrainManager;
    ASSERT_EQ(m->terrains.GetCount(), 0);
    ASSERT_EQ(gResourceManager->LoadRepository(Path("m.data").c_str(), 0), 0);
    ASSERT_EQ(m->terrains.GetCount(), 1);
    TDynamicTerrain* t = m->terrains[0];
    EXPECT_STREQ(t->name.GetString(), "m.terrain");
    ASSERT_NE(t->pNode, nullptr);
    EXPECT_EQ(t->pNode->GetName(), TName("Ground"));
    EXPECT_EQ(t->terrainFile, nullptr);
    EXPECT_EQ(t->GetPageCount(), 0);
    ASSERT_EQ(m->patches.GetCount(), 2);
    TDynamicTerrainCollision* cart = m->patches[0];
    EXPECT_EQ(cart->radius, 3.0f);
    EXPECT_EQ(cart->moveThreshold, 0.25f);
    ASSERT_NE(cart->pControllerBody, nullptr);
    EXPECT_EQ(cart->pControllerBody->pNode->GetName(), TName("Cart"));
    EXPECT_EQ(m->patches[1]->pControllerBody, nullptr);
    EXPECT_EQ(m->patches[1]->radius, 2.5f);
    EXPECT_EQ(m->patches[1]->flags, uint32_t(kPatchParked));
    gCluster->Clear();
}

TEST_F(ContentTest, TerrainMistakesAreReportedWithTheirLines)
{
    WriteHeights(Path("flat8.png"), 4, 4, 8);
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
    };
    for (const auto& c : cases)
    {
        Write("m.toml", std::string("[repository]\nid = 46\n") + c.text);
        TCompileResult result;
        EXPECT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 1) << c.text;
        ASSERT_FALSE(result.errors.empty()) << c.text;
        EXPECT_NE(result.errors[0].reason.find(c.error), std::string::npos) << result.errors[0].Text();
    }
}
}  // namespace
