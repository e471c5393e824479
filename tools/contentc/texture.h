#pragma once
// Texture building of the content compiler: PNG images read with libpng, a mipmap chain made by
// halving, and textures created by the engine's texture manager whose level entries describe the
// level data as the engine's texture loader reads it: the levels one after another in the resource's
// data, each entry giving its offset inside that data, its size in memory and its size as stored (the
// same unless the levels are stored compressed, each as a 12-byte header and a zlib stream).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/render/texture.h"

// Texture format codes the compiler writes besides the engine's own names (family in the high byte).
enum : int32_t
{
    kTextureFormatX8R8G8B8 = 0x103,
    kTextureFormatDXT1 = kTextureFormatDxt1,
    kTextureFormatDXT5 = kTextureFormatDxt5,
};

// The texture the manifest made under the name (none for an empty name or one it did not make).
inline TTexture* FindBuiltTexture(const std::map<std::string, TResource*>& textures, const std::string& name)
{
    const auto it = textures.find(name);
    return name.empty() || it == textures.end() ? nullptr : static_cast<TTexture*>(it->second);
}

// An image in memory: 8-bit RGBA, rows top to bottom.
struct TRgbaImage
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// Reads a PNG file as RGBA. Empty text on success, else the reason.
std::string LoadPng(const std::string& path, TRgbaImage* image);
// Writes RGBA as a PNG file (tests and the benchmark make their sources with it). Empty text or the reason.
std::string SavePng(const std::string& path, const TRgbaImage& image);

// The next level of a mipmap chain: each dimension halved (not below 1), each pixel the mean of the
// 2 x 2 (or 2 x 1) block it covers.
TRgbaImage HalveImage(const TRgbaImage& image);
// Number of levels of a full chain down to 1 x 1.
int FullLevelCount(int width, int height);
// Bytes of one level in memory for a format code.
uint32_t EncodedLevelSize(int32_t formatCode, int width, int height);

struct TTextureBuild
{
    int32_t formatCode = kTextureFormatA8R8G8B8;
    bool mipmaps = true;
    bool compressLevels = false;  // zlib per level (flag 0x20000)
};

struct TBuiltTexture
{
    TTexture* texture = nullptr;  // made by the texture manager, which owns it
    std::vector<uint8_t> data;    // the resource's stored data
};

// Creates the 2D texture `name` through the texture manager and builds its levels from an image.
// Empty text on success, else the reason (the texture may then exist, without its levels).
std::string BuildTexture(TName name, const TRgbaImage& image, const TTextureBuild& build, TBuiltTexture* texture);
// One level's bytes in memory (BGRA words, or DXT blocks) from an RGBA image of that level.
void EncodeLevel(int32_t formatCode, const TRgbaImage& level, uint8_t* destination);
