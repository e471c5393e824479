#pragma once
// Textures: resources that hold one device texture (2D, cube or volume), their animations and the
// texture manager ("Texture"). The records are stored raw in repositories: their layout is part of
// the repository format.

#include <cstddef>
#include <cstdint>

#include "engine/system/manager.h"
#include "engine/system/resource.h"

namespace gfx
{
class Texture;
}

class TRenderTarget;
class TTextureAnimation;

// Texture flags.
enum : uint32_t
{
    kTextureDynamic = 0x1,        // default pool, dynamic usage; released before a device reset
    kTextureNoDevice = 0x2,       // no device texture of its own (another object sets it)
    kTextureProxy = 0x4,          // proxy of a texture animation (always with kTextureNoDevice)
    kTextureCompressed = 0x20000, // level data stored compressed
};

// Texture types.
enum : int32_t
{
    kTextureRenderTarget = 0,  // the colour texture of a render target
    kTexture2D = 3,
    kTextureCube = 4,
    kTextureVolume = 5,
};

enum : int32_t
{
    kTextureClassId = 36,
    kTextureRecordSize = 1660,
    kTextureAnimationClassId = 37,
    kTextureAnimationRecordSize = 100,
    kTextureMaxLevelEntries = 128,
    kTextureFormatDxt1 = 0x301,
    kTextureFormatDxt5 = 0x305,
    kTextureFormatA8R8G8B8 = 0x102,
};

// Lock modes of TTexture::Lock.
enum : int32_t
{
    kTextureLockRead = 0,
    kTextureLockDiscard = 1,
    kTextureLockWrite = 2,
};

inline bool IsBlockCompressedCode(int32_t code)
{
    return code >= kTextureFormatDxt1 && code <= kTextureFormatDxt5;
}

// One stored level: where its bytes lie in the resource's data and how big it is.
struct TTextureLevel
{
    uint32_t offset;
    uint32_t size;        // in memory
    uint32_t storedSize;  // as stored (compressed or not)
};

class TTexture : public TResource
{
public:
    // The class id of textures in cluster data.
    static constexpr int kClusterClass = 36;

    TTexture();
    ~TTexture() override;

    // Copies the content of a render target into one level (2D) or one face and level (cube).
    virtual void Copy(int face, int level, TRenderTarget* source) = 0;
    // Copies one level of another texture into one level of this one.
    virtual void Copy(int face, int level, TTexture* source, int sourceFace, int sourceLevel) = 0;
    // The pixels of a level of a 2D texture (mode: kTextureLock*), or null when the texture cannot be
    // made ready (the out-values are then untouched).
    virtual void* Lock(int* size, int* pitch, int mode, int level) = 0;
    virtual void Unlock(int level) = 0;
    // The animation whose proxy this texture is, or null.
    virtual TTextureAnimation* GetAnimation();

public:
    uint32_t flags;
    int32_t width;
    int32_t height;
    int32_t depth;
    int32_t levelCount;
    int32_t textureType;
    int32_t formatCode;
    gfx::Texture* texture;         // run time
    gfx::Texture* loadingTexture;  // run time: receives the level data until the texture is complete
    int32_t deviceFormat;          // 0: derived from the format code at creation
    int32_t loadedBytes;           // run time
    uint32_t levelData;            // 0: the record carries no level data
    TTextureLevel levels[kTextureMaxLevelEntries];
    int32_t outstandingReads;      // run time
    int32_t animationIndex;        // -1: not the proxy of an animation
};

// Told each time an animation reaches its last frame.
class TTextureAnimationMethods
{
public:
    virtual ~TTextureAnimationMethods() {}
    virtual void OnTextureAnimationEnd(TTextureAnimation* animation) = 0;
};

// A resource whose dependencies are its frames (textures); its proxy texture shows the current one.
class TTextureAnimation : public TResource
{
public:
    TTextureAnimation();
    ~TTextureAnimation() override;

    // Moves the animation on by the elapsed seconds.
    virtual void Advance(float seconds);
    virtual TTexture* GetTexture();
    // The n-th frame (null outside the frames).
    virtual TTexture* GetFrame(int n);
    // Stops and rewinds to the first frame.
    void Stop();

public:
    uint32_t playing;
    uint32_t looping;
    float speed;     // frames per second
    float position;  // in frames
    TTextureAnimationMethods* listener;  // run time
    TTexture* pTexture;
    int32_t frameCount;
    int32_t currentFrame;  // run time; -1 for none
};

class TTextureManager : public TManager
{
public:
    TTextureManager();
    ~TTextureManager() override;

    virtual int GetTextureCount() = 0;
    virtual TTexture* GetTexture(int index) = 0;
    virtual TTexture* FindTexture(TName name) = 0;
    virtual TTexture* CreateTexture(TName name, int width, int height, int depth, int levels, int type, int format,
                                    uint32_t flags) = 0;
    virtual TTexture* CreateTexture(TName name) = 0;
    virtual int GetTextureAnimationCount() = 0;
    virtual TTextureAnimation* GetTextureAnimation(int index) = 0;
    virtual TTextureAnimation* FindTextureAnimation(TName name) = 0;
    virtual TTextureAnimation* CreateTextureAnimation(TName name) = 0;
};

// The texture manager (registered as "Texture"; null until a backend is constructed).
extern TTextureManager* gTextureManager;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(TTexture, flags) == 68);
static_assert(offsetof(TTexture, texture) == 96);
static_assert(offsetof(TTexture, deviceFormat) == 104);
static_assert(offsetof(TTexture, levels) == 116);
static_assert(offsetof(TTexture, outstandingReads) == 1652);
static_assert(sizeof(TTexture) == kTextureRecordSize);
static_assert(offsetof(TTextureAnimation, playing) == 68);
static_assert(offsetof(TTextureAnimation, pTexture) == 88);
static_assert(sizeof(TTextureAnimation) == kTextureAnimationRecordSize);
#pragma GCC diagnostic pop
