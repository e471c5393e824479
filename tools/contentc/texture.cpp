// Texture building: PNG in, level data out.

#include "texture.h"

#include <cstring>
#include <png.h>
#include <squish.h>

#include "directx/render/dxtexture.h"
#include "engine/system/repositorywriter.h"

// Uses libpng's simplified reader in its fixed order: begin reads the header, the wanted format is
// set, and finish decodes. On failure the image may already have its size and buffer, so callers
// must go by the returned text.
std::string LoadPng(const std::string& path, TRgbaImage* image)
{
    png_image png;
    memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return std::string("not a readable PNG file (") + png.message + ")";
    // Makes libpng convert whatever the file holds to four 8-bit channels. It has to be set before
    // PNG_IMAGE_SIZE, which computes the buffer from it.
    png.format = PNG_FORMAT_RGBA;
    if (png.width == 0 || png.height == 0 || png.width > 16384 || png.height > 16384)
    {
        // After a successful begin libpng holds memory until the read is finished, so leaving
        // early has to release it.
        png_image_free(&png);
        return "image size " + std::to_string(png.width) + "x" + std::to_string(png.height) +
               " outside 1..16384";
    }
    image->width = int(png.width);
    image->height = int(png.height);
    image->rgba.assign(PNG_IMAGE_SIZE(png), 0);
    if (!png_image_finish_read(&png, nullptr, image->rgba.data(), 0, nullptr))
    {
        std::string reason = std::string("damaged PNG file (") + png.message + ")";
        png_image_free(&png);
        return reason;
    }
    return std::string();
}

// The buffer must hold width * height * 4 bytes: the row stride of 0 tells libpng that rows follow
// each other without padding.
std::string SavePng(const std::string& path, const TRgbaImage& image)
{
    png_image png;
    memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(image.width);
    png.height = png_uint_32(image.height);
    png.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&png, path.c_str(), 0, image.rgba.data(), 0, nullptr))
        return std::string("cannot write PNG file (") + png.message + ")";
    return std::string();
}

TRgbaImage HalveImage(const TRgbaImage& image)
{
    TRgbaImage half;
    // Rounds down, so an odd side loses its last column or row: a width of 5 becomes 2, made from
    // columns 0 to 3.
    half.width = image.width > 1 ? image.width / 2 : 1;
    half.height = image.height > 1 ? image.height / 2 : 1;
    half.rgba.resize(size_t(half.width) * half.height * 4);
    const int dx = image.width > 1 ? 1 : 0;
    const int dy = image.height > 1 ? 1 : 0;
    // The number of pixels averaged: 4 normally, 2 when one side is already 1, and 1 for a 1 x 1
    // image, which is copied.
    const int count = (dx + 1) * (dy + 1);
    for (int y = 0; y < half.height; ++y)
        for (int x = 0; x < half.width; ++x)
        {
            const int sx = x * (dx + 1), sy = y * (dy + 1);
            const uint8_t* p00 = &image.rgba[(size_t(sy) * image.width + sx) * 4];
            const uint8_t* p01 = p00 + dx * 4;
            const uint8_t* p10 = p00 + size_t(dy) * image.width * 4;
            const uint8_t* p11 = p10 + dx * 4;
            uint8_t* out = &half.rgba[(size_t(y) * half.width + x) * 4];
            for (int c = 0; c < 4; ++c)
            {
                int sum = p00[c];
                if (dx)
                    sum += p01[c];
                if (dy)
                    sum += p10[c];
                if (dx && dy)
                    sum += p11[c];
                // Adding half the count rounds to the nearest value: 1, 2, 2, 2 sum to 7, and (7 +
                // 2) / 4 gives 2 where plain division would give 1.
                out[c] = uint8_t((sum + count / 2) / count);
            }
        }
    return half;
}

// Halves the longer side rounding down, in step with HalveImage: 300 x 20 runs 300, 150, 75, 37,
// 18, 9, 4, 2, 1 and has 9 levels.
int FullLevelCount(int width, int height)
{
    int size = width > height ? width : height;
    int levels = 1;
    while (size > 1)
    {
        size >>= 1;
        ++levels;
    }
    return levels;
}

uint32_t LevelSize(int32_t formatCode, int width, int height)
{
    // DXT stores whole 4 x 4 blocks, so sides are rounded up: 5 x 3 takes 2 blocks, 16 bytes as
    // DXT1 or 32 as DXT5, against 60 bytes uncompressed.
    const uint32_t blocks = uint32_t((width + 3) / 4) * uint32_t((height + 3) / 4);
    switch (formatCode)
    {
    case kTextureFormatDXT1:
        return blocks * 8;
    case kTextureFormatDXT5:
        return blocks * 16;
    default:
        return uint32_t(width) * uint32_t(height) * 4;
    }
}

// The destination must have room for LevelSize bytes of the same format and size. squish takes
// RGBA as it is; only the uncompressed formats need their channels reordered.
void EncodeLevel(int32_t formatCode, const TRgbaImage& level, uint8_t* destination)
{
    switch (formatCode)
    {
    case kTextureFormatDXT1:
        squish::CompressImage(level.rgba.data(), level.width, level.height, destination,
                              squish::kDxt1 | squish::kColourClusterFit);
        return;
    case kTextureFormatDXT5:
        squish::CompressImage(level.rgba.data(), level.width, level.height, destination,
                              squish::kDxt5 | squish::kColourClusterFit);
        return;
    default:
    {
        // A8R8G8B8 / X8R8G8B8: one little-endian word per pixel, bytes B, G, R, A.
        const size_t pixels = size_t(level.width) * level.height;
        // The fourth byte has no meaning in X8R8G8B8 and is filled with 0xFF instead of the
        // image's alpha.
        const bool opaque = formatCode == kTextureFormatX8R8G8B8;
        for (size_t i = 0; i < pixels; ++i)
        {
            const uint8_t* s = &level.rgba[i * 4];
            uint8_t* d = destination + i * 4;
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            d[3] = opaque ? 0xFF : s[3];
        }
        return;
    }
    }
}

std::string BuildTexture(TName name, const TRgbaImage& image, const TTextureBuild& build, TBuiltTexture* texture)
{
    const int levelCount = build.mipmaps ? FullLevelCount(image.width, image.height) : 1;
    TTexture* t = gDxTextureManager->CreateTexture(name, image.width, image.height, 0, levelCount, kTexture2D,
                                                   build.formatCode, build.compressLevels ? kTextureCompressed : 0u);
    texture->texture = t;
    texture->data.clear();

    TRgbaImage level = image;
    std::vector<uint8_t> bytes;
    DArray<uint8_t, 0> stored;
    for (int l = 0; l < levelCount; ++l)
    {
        // Each level is halved from the one before, not from the full image, so the levels must be
        // built in order.
        if (l > 0)
            level = HalveImage(level);
        const uint32_t size = LevelSize(build.formatCode, level.width, level.height);
        bytes.assign(size, 0);
        EncodeLevel(build.formatCode, level, bytes.data());
        TTextureLevel& entry = t->levels[l];
        // Taken before the level is appended, so it marks where the level starts. A 4 x 4 A8R8G8B8
        // image stored uncompressed has sizes 64, 16 and 4 at offsets 0, 64 and 80.
        entry.offset = uint32_t(texture->data.size());
        entry.size = size;
        if (build.compressLevels)
        {
            if (TRepositoryWriter::CompressResourceBytes(bytes.data(), size, &stored) != 0)
                return "level " + std::to_string(l) + " cannot be compressed";
            texture->data.insert(texture->data.end(), stored.data, stored.data + stored.count);
            entry.storedSize = uint32_t(stored.count);
        }
        else
        {
            texture->data.insert(texture->data.end(), bytes.begin(), bytes.end());
            entry.storedSize = size;
        }
    }
    // Reached only when all levels are stored; a failed compression returns before it.
    t->levelData = 1;
    return std::string();
}
