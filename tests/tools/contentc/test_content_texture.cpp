// Texture levels as the engine's texture loader reads them.

#include <squish.h>

#include <cstring>

#include "content_fixture.h"
#include "directx/render/dxtexture.h"
#include "engine/system/repository.h"

// Checks how images become texture data, using small generated patterns. An image is saved and
// read back as PNG, then BuildTexture turns one into a texture record with a table of levels and a
// byte array that holds those levels end to end. The tests walk the table with a running offset,
// so a gap, an overlap or a wrong size shows at the level where it begins. Expected pixels come
// from the source image or from an unpacked build of the same image.
TEST_F(ContentTest, PngRoundTripAndRefusals)
{
    TRgbaImage image = Pattern(13, 7);
    ASSERT_EQ(SavePng(Path("a.png"), image), "");
    TRgbaImage read;
    ASSERT_EQ(LoadPng(Path("a.png"), &read), "");
    EXPECT_EQ(read.width, 13);
    EXPECT_EQ(read.height, 7);
    EXPECT_EQ(read.rgba, image.rgba);

    // Only the eight-byte PNG signature with no chunk behind it: a matching signature alone must
    // not make the file load.
    Write("cut.png", std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_NE(LoadPng(Path("cut.png"), &read), "");
    EXPECT_NE(LoadPng(Path("none.png"), &read), "");
}

TEST_F(ContentTest, ColourLevelsFollowEachOtherAsBgraWords)
{
    TRgbaImage image = Pattern(8, 2);
    TBuiltTexture texture;
    ASSERT_EQ(BuildTexture(TName("t"), image, TTextureBuild{kTextureFormatA8R8G8B8, true, false}, &texture), "");
    const TTexture& f = *texture.texture;
    EXPECT_EQ(gDxTextureManager->FindTexture(TName("t")), texture.texture) << "made by the texture manager";
    EXPECT_EQ(f.GetType(), kResourceTexture);
    EXPECT_EQ(f.width, 8);
    EXPECT_EQ(f.height, 2);
    EXPECT_EQ(f.depth, 0);
    EXPECT_EQ(f.textureType, kTexture2D);
    EXPECT_EQ(f.formatCode, 0x102);
    EXPECT_EQ(f.deviceFormat, 0);
    EXPECT_EQ(f.flags, 0u);
    EXPECT_EQ(f.levelData, 1u);
    EXPECT_EQ(f.animationIndex, -1);
    // 8x2, 4x1, 2x1, 1x1: each level's size is its pitch times its height.
    ASSERT_EQ(f.levelCount, 4);
    // At 4 bytes a pixel the sizes are 8 * 2 * 4 = 64, 4 * 1 * 4 = 16, 2 * 1 * 4 = 8 and 1 * 1 * 4
    // = 4. The levels therefore start at 0, 64, 80 and 88, and the data ends at 92.
    const uint32_t sizes[] = {64, 16, 8, 4};
    uint32_t offset = 0;
    for (int l = 0; l < 4; ++l)
    {
        EXPECT_EQ(f.levels[l].offset, offset) << l;
        EXPECT_EQ(f.levels[l].size, sizes[l]) << l;
        EXPECT_EQ(f.levels[l].storedSize, sizes[l]) << l;
        offset += sizes[l];
    }
    EXPECT_EQ(f.levels[4].size, 0u);
    ASSERT_EQ(texture.data.size(), offset);
    // Level 0: pixel (x, y) is the word at (y * 8 + x) * 4, bytes B, G, R, A.
    const uint8_t* p = &texture.data[(1 * 8 + 3) * 4];
    // The source holds R, G, B, A, so red and blue change places while green and alpha keep
    // theirs. Byte 44 is pixel (3, 1), which lies off the first row so that a wrong pitch shows
    // too.
    const uint8_t* s = &image.rgba[(1 * 8 + 3) * 4];
    EXPECT_EQ(p[0], s[2]);
    EXPECT_EQ(p[1], s[1]);
    EXPECT_EQ(p[2], s[0]);
    EXPECT_EQ(p[3], s[3]);
    // Level 1, pixel 0: the rounded mean of the 2x2 block at the origin.
    const uint8_t* a = &image.rgba[0];
    const uint8_t* b = &image.rgba[4];
    const uint8_t* c = &image.rgba[8 * 4];
    const uint8_t* d = &image.rgba[9 * 4];
    // Level 1 starts at byte 64, behind level 0; + 2 is its red byte and + 3 its alpha. Adding 2
    // before the division rounds to nearest: a sum of 7 gives 2, where plain division gives 1.
    EXPECT_EQ(texture.data[64 + 2], uint8_t((a[0] + b[0] + c[0] + d[0] + 2) / 4));
    EXPECT_EQ(texture.data[64 + 3], uint8_t((a[3] + b[3] + c[3] + d[3] + 2) / 4));
}

TEST_F(ContentTest, HalvingStopsAtOnePixelInEachDirection)
{
    EXPECT_EQ(FullLevelCount(1, 1), 1);
    EXPECT_EQ(FullLevelCount(1024, 1024), 11);
    // The longer side decides: 640 needs nine halvings to reach 1 (640, 320, ... 5, 2, 1), which
    // makes ten levels, while 480 is at 1 one level earlier and stays there.
    EXPECT_EQ(FullLevelCount(640, 480), 10);
    // An odd width drops its last column: 3 halves to 1, made from pixels 0 and 1 alone. With a
    // height of 1 there is no second row, so the mean is of two values and rounds with + 1.
    TRgbaImage image = Pattern(3, 1);
    TRgbaImage half = HalveImage(image);
    EXPECT_EQ(half.width, 1);
    EXPECT_EQ(half.height, 1);
    EXPECT_EQ(half.rgba[1], uint8_t((image.rgba[1] + image.rgba[5] + 1) / 2));
}

TEST_F(ContentTest, BlockCompressedLevelsHoldWholeBlocks)
{
    TRgbaImage image = Pattern(16, 8);
    for (const int32_t format : {kTextureFormatDXT1, kTextureFormatDXT5})
    {
        SCOPED_TRACE(format);
        // Bytes of one 4x4 block. The 13 blocks below make 104 bytes for DXT1 and 208 for DXT5.
        const uint32_t block = format == kTextureFormatDXT1 ? 8 : 16;
        TBuiltTexture texture;
        ASSERT_EQ(BuildTexture(TName("t"), image, TTextureBuild{format, true, false}, &texture), "");
        // 16x8, 8x4, 4x2, 2x1, 1x1: 8, 2, 1, 1, 1 blocks.
        ASSERT_EQ(texture.texture->levelCount, 5);
        const uint32_t blocks[] = {8, 2, 1, 1, 1};
        uint32_t offset = 0;
        for (int l = 0; l < 5; ++l)
        {
            EXPECT_EQ(texture.texture->levels[l].offset, offset);
            EXPECT_EQ(texture.texture->levels[l].size, blocks[l] * block);
            offset += blocks[l] * block;
        }
        ASSERT_EQ(texture.data.size(), offset);
        // The blocks decode to the image within the format's error.
        std::vector<uint8_t> decoded(16 * 8 * 4);
        // Reads level 0 alone, from the start of the data; the smaller levels behind it are not
        // touched. The result is R, G, B, A like the source, so the two compare byte by byte.
        squish::DecompressImage(decoded.data(), 16, 8, texture.data.data(),
                                format == kTextureFormatDXT1 ? squish::kDxt1 : squish::kDxt5);
        // The largest difference of a single channel value, out of 255. Alpha, each fourth byte,
        // counts for DXT5 only.
        int worst = 0;
        for (size_t i = 0; i < decoded.size(); ++i)
            if (format == kTextureFormatDXT5 || i % 4 != 3)
                worst = std::max(worst, std::abs(int(decoded[i]) - int(image.rgba[i])));
        EXPECT_LT(worst, 40);
    }
}

TEST_F(ContentTest, CompressedLevelsInflateToTheirLevels)
{
    TRgbaImage image = Pattern(32, 32);
    TBuiltTexture plain, packed;
    ASSERT_EQ(BuildTexture(TName("t"), image, TTextureBuild{kTextureFormatA8R8G8B8, true, false}, &plain), "");
    ASSERT_EQ(BuildTexture(TName("t"), image, TTextureBuild{kTextureFormatA8R8G8B8, true, true}, &packed), "");
    EXPECT_EQ(packed.texture->flags, uint32_t(kTextureCompressed));
    ASSERT_EQ(packed.texture->levelCount, 6);
    uint32_t offset = 0;
    for (int l = 0; l < 6; ++l)
    {
        const TTextureLevel& e = packed.texture->levels[l];
        EXPECT_EQ(e.offset, offset);
        EXPECT_EQ(e.size, plain.texture->levels[l].size);
        // Packed levels follow each other by their stored size, whereas `size` remains the
        // inflated size that the reader must allocate.
        offset += e.storedSize;
        std::vector<uint8_t> level(e.size);
        ASSERT_EQ(__InflateResourceBytes("level", &packed.data[e.offset], e.storedSize, level.data(), e.size), 0);
        EXPECT_EQ(0, memcmp(level.data(), &plain.data[plain.texture->levels[l].offset], e.size)) << l;
    }
    EXPECT_EQ(packed.data.size(), offset);
}

TEST_F(ContentTest, OneLevelWithoutMipmaps)
{
    TBuiltTexture texture;
    // With mipmaps off only the full 64x16 image is stored, though halving it to 1x1 would give
    // seven levels.
    ASSERT_EQ(BuildTexture(TName("t"), Pattern(64, 16), TTextureBuild{kTextureFormatX8R8G8B8, false, false}, &texture), "");
    EXPECT_EQ(texture.texture->levelCount, 1);
    EXPECT_EQ(texture.texture->formatCode, 0x103);
    ASSERT_EQ(texture.data.size(), 64u * 16u * 4u);
    EXPECT_EQ(texture.data[3], 0xFF);  // no alpha
}
