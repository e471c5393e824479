// The crop type table of a manifest: written as the crop manager's raw section, read back by the
// manager when the repository loads; bad crop lists are refused.
#include "content_fixture.h"
#include "farm/dynamicterrain/fields/fields.h"

namespace
{
// A crop is a seed and the three stages after it, so it fills four neighbouring entries of the
// table. Corn leaves 'props' out and gives its seed the texture -1.
const char* const kCrops = "[repository]\nid = 61\n"
                           "[crops]\n"
                           "[[crops.crop]]\n"
                           "seed = \"plantproduct.grain.wheat\"\n"
                           "stages = [\"crop.wheat.1\", \"crop.wheat.2\", \"crop.wheat.3\"]\n"
                           "textures = [4, 5, 6, 7]\n"
                           "props = [1, 1, 2, 3]\n"
                           "[[crops.crop]]\n"
                           "seed = \"plantproduct.grain.corn\"\n"
                           "stages = [\"crop.corn.1\", \"crop.corn.2\", \"crop.corn.3\"]\n"
                           "textures = [-1, 9, 10, 70]\n";
}  // namespace

TEST_F(ContentTest, CropsBecomeTheCropManagersTypeTable)
{
    // The manager is global, so its table is kept and put back as soon as the loaded one is
    // copied. The checks on the contents follow later, because a failing ASSERT_EQ leaves the
    // function and would skip the restore.
    const TCropTypeTable saved = gCropManager->types;
    Write("m.toml", kCrops);
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0) << result.errors[0].Text();
    // Emptied first, so that the values checked below must come from the load.
    gCropManager->types = TCropTypeTable{};
    ASSERT_EQ(gResourceManager->LoadRepository(Path("m.data").c_str(), 0), 0);
    const TCropTypeTable t = gCropManager->types;
    gCropManager->types = saved;

    ASSERT_EQ(t.count, 8);
    EXPECT_EQ(t.entries[0].name, TName("plantproduct.grain.wheat"));
    EXPECT_EQ(t.entries[3].name, TName("crop.wheat.3"));
    EXPECT_EQ(t.entries[4].name, TName("plantproduct.grain.corn"));
    const int textures[8] = {4, 5, 6, 7, -1, 9, 10, 70};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(t.entries[i].texture, textures[i]) << i;
    EXPECT_EQ(t.entries[8].texture, 0);
    // The index is the texture number, not the entry: wheat's textures 4, 6 and 7 pair with its
    // props 1, 2 and 3. Texture 9 belongs to corn, which gives no props, and stays 0.
    EXPECT_EQ(t.propKind[4], 1);
    EXPECT_EQ(t.propKind[6], 2);
    EXPECT_EQ(t.propKind[7], 3);
    EXPECT_EQ(t.propKind[9], 0);
}

TEST_F(ContentTest, BadCropListsAreRefused)
{
    const std::string wheat = "[[crops.crop]]\nseed = \"plantproduct.grain.wheat\"\n"
                              "stages = [\"a\", \"b\", \"c\"]\ntextures = [0, 1, 2, 3]\n";
    // The seeds differ (seed0 to seed8), so the error is the count, one above the limit, and not a
    // seed sown twice.
    std::string nine;
    for (int i = 0; i < 9; ++i)
        nine += "[[crops.crop]]\nseed = \"seed" + std::to_string(i) +
                "\"\nstages = [\"a\", \"b\", \"c\"]\ntextures = [0, 1, 2, 3]\n";
    // In the last case wheat pairs texture 3 with prop 1 and the second crop pairs it with prop 0.
    // A written 0 counts as a kind, so the two clash.
    struct Case
    {
        std::string text;
        const char* reason;
    } cases[] = {
        {"[crops]\n" + nine, "crops: at most 8 crops"},
        {"[crops]\n" + wheat + wheat, "crop: 'plantproduct.grain.wheat' is sown by two crops"},
        {"[crops]\n[[crops.crop]]\nseed = \"s\"\nstages = [\"a\", \"b\"]\ntextures = [0, 1, 2, 3]\n",
         "crop: 'stages' must name the three stages after the seed"},
        {"[crops]\n[[crops.crop]]\nseed = \"s\"\nstages = [\"a\", \"b\", \"c\"]\ntextures = [0, 1, 256, 3]\n",
         "crop: 'textures' must be 4 integers from -1 to 255"},
        {"[crops]\n[[crops.crop]]\nseed = \"s\"\nstages = [\"a\", \"b\", \"c\"]\ntextures = [0, -1, 2, 3]\n",
         "crop: only the seed's texture may be -1"},
        {"[crops]\n" + wheat + "props = [0, 0, 1, 1]\n[[crops.crop]]\nseed = \"t\"\nstages = [\"a\", \"b\", \"c\"]\n"
                               "textures = [3, 4, 5, 6]\nprops = [0, 0, 0, 0]\n",
         "crop: texture 3 is given two prop kinds"},
    };
    for (const Case& c : cases)
        ExpectRefused("[repository]\nid = 62\n" + c.text, c.reason);
}
