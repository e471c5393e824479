#pragma once
// Texture building of the content compiler: PNG images read with libpng, a mipmap chain made by
// halving, and the level data in the layout the engine's texture loader reads: the levels of one
// texture one after another in the resource's data, each level entry giving its offset inside that
// data, its size in memory and its size as stored (the same unless the levels are stored
// compressed, each as a 12-byte header and a zlib stream).

#include <cstdint>
#include <string>
#include <vector>

// Texture format codes (the engine's 16-bit codes: family in the high byte).
enum : int32_t
{
    kTextureFormatA8R8G8B8 = 0x102,
    kTextureFormatX8R8G8B8 = 0x103,
    kTextureFormatDXT1 = 0x301,
    kTextureFormatDXT5 = 0x305,
};

enum : int32_t
{
    kTextureType2D = 3,
    kTextureTypeCube = 4,
    kTextureTypeVolume = 5,
    kTextureMaxLevels = 128,
};

enum : uint32_t
{
    kTextureLevelsCompressed = 0x20000,  // texture flag: every level is stored compressed
};

struct TTextureLevelEntry
{
    uint32_t offset;      // inside the resource's stored data
    uint32_t size;        // bytes in memory
    uint32_t storedSize;  // bytes as stored
};
static_assert(sizeof(TTextureLevelEntry) == 12);

// The stored fields of a texture record after its resource part: record bytes 68 to 1659, in
// record order. The run-time fields are written as 0.
struct TTextureRecordFields
{
    uint32_t flags;
    int32_t width;
    int32_t height;
    int32_t depth;
    int32_t levelCount;
    int32_t textureType;
    int32_t formatCode;
    uint32_t deviceTexture;   // run time
    uint32_t loadingTexture;  // run time
    int32_t deviceFormat;     // 0: derived from the format code when the texture is created
    int32_t loadedBytes;      // run time
    uint32_t levelDataPresent;
    TTextureLevelEntry levels[kTextureMaxLevels];
    int32_t outstandingReads;  // run time
    int32_t animationIndex;    // -1: not the proxy of an animation
};
static_assert(sizeof(TTextureRecordFields) == 1660 - 68);
static_assert(__builtin_offsetof(TTextureRecordFields, levels) == 116 - 68);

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
uint32_t LevelSize(int32_t formatCode, int width, int height);

struct TTextureBuild
{
    int32_t formatCode = kTextureFormatA8R8G8B8;
    bool mipmaps = true;
    bool compressLevels = false;  // zlib per level (flag 0x20000)
};

struct TBuiltTexture
{
    TTextureRecordFields fields;
    std::vector<uint8_t> data;  // the resource's stored data
};

// Builds the levels of a 2D texture from an image. Empty text on success, else the reason.
std::string BuildTexture(const TRgbaImage& image, const TTextureBuild& build, TBuiltTexture* texture);
// One level's bytes in memory (BGRA words, or DXT blocks) from an RGBA image of that level.
void EncodeLevel(int32_t formatCode, const TRgbaImage& level, uint8_t* destination);
