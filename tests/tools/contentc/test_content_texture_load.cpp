// The engine's texture class loads the textures of the built scene repository on a device: each level read
// back from the device texture is the compiler's encoding of that level of the source image.

#include "directx/render/texture_fixture.h"
#include "tools/contentc/compiler.h"
#include "tools/contentc/texture.h"

gfx::HeadlessConfig DeviceTest::config;
gfx::HeadlessBackend* DeviceTest::fake = nullptr;
uint32_t DeviceTest::failCreations = 0;

TEST_F(TextureTest, BuiltTexturesLoadThroughTheTextureClass)
{
    gDxUseExtended = 0;  // managed textures, which read back
    TManifest m;
    std::vector<TContentError> errors;
    std::vector<std::string> inputs;
    ASSERT_EQ(ReadManifest(std::string(ONDA_TEST_SOURCE_DIR) + "/content/scene.toml", &m, &errors, &inputs), 0);
    ASSERT_FALSE(m.textures.empty());
    TContentStore::Get();
    const std::string data = std::string(ONDA_TEST_BINARY_DIR) + "/data/";
    // The optional ones (the interface) stay out: their records need the program's objects.
    for (const TDependencyEntry& d : m.dependencies)
        if (d.id < uint32_t(kOptionalRepositoryId))
            gResourceManager->Associate(int32_t(d.id), (data + d.name + ".data").c_str());
    ASSERT_EQ(gResourceManager->LoadRepository((data + "scene.data").c_str(), 0), 0);
    for (const TTextureEntry& entry : m.textures)
    {
        SCOPED_TRACE(entry.name);
        TTexture* texture = gDxTextureManager->FindTexture(TName::FromText(entry.name.c_str()));
        ASSERT_NE(texture, nullptr);
        ASSERT_TRUE(LoadAndWait(texture));
        ASSERT_NE(texture->texture, nullptr);
        TRgbaImage level;
        ASSERT_EQ(LoadPng(entry.sourcePath, &level), "");
        EXPECT_EQ(int(texture->texture->width()), level.width);
        EXPECT_EQ(int(texture->texture->levels()), texture->levelCount);
        for (int l = 0; l < texture->levelCount; ++l)
        {
            if (l > 0)
                level = HalveImage(level);
            std::vector<uint8_t> encoded(EncodedLevelSize(entry.formatCode, level.width, level.height));
            EncodeLevel(entry.formatCode, level, encoded.data());
            EXPECT_EQ(ReadLevel(texture, l), encoded) << "level " << l;
        }
    }
    gCluster->Clear();
}
