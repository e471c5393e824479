#pragma once
// Textures of the render device layer: creation, loading of the stored levels through the resource
// load thread, mipmap skipping, locks and copies; texture animations and the texture manager.

#include <atomic>
#include <cstdint>

#include "core/system/templates/marray.h"
#include "engine/render/texture.h"
#include "engine/system/prototype.h"
#include "gfx/gfx.h"

class TDxTexture : public TTexture
{
public:
    TDxTexture();
    ~TDxTexture() override;
    ONDA_PROTOTYPE_GETTER(TDxTexture)

    // TResource
    int GetDeviceFlag() override { return 1; }
    void OnResourceLoad() override;
    void OnResourceUnload() override;
    void OnDeviceLost() override;
    void OnDeviceReset() override {}
    void OnResourceData(int userValue, int result) override;

    // TTexture
    void Copy(int face, int level, TRenderTarget* source) override;
    void Copy(int face, int level, TTexture* source, int sourceFace, int sourceLevel) override;
    void* Lock(int* size, int* pitch, int mode, int level) override;
    void Unlock(int level) override;

    // Creates the device texture (nothing for kTextureNoDevice).
    void __Create();

private:
    void _FinishLoad();
    // Ends loading early: the levels not yet requested (from `level` on) are dropped.
    void _StopLoading(int remaining);
    gfx::Surface* _Surface(int face, int level, const char* method, const char* what);
};

// Where the time of texture loads goes on the threads that load them (the resource load thread's
// copies are its own), added up since the last Reset: nanoseconds and counts. Read by the texture
// loading benchmark.
struct TTextureLoadProfile
{
    enum Phase
    {
        kCreate,   // device textures made
        kStaging,  // system-memory staging textures made
        kIssue,    // levels locked and their reads handed to the load thread
        kUpload,   // staged levels handed to the device (render thread)
        kRelease,  // staging textures released
        kPhases
    };
    std::atomic<int64_t> nanoseconds[kPhases] = {};
    std::atomic<int32_t> levels{0};     // levels read
    std::atomic<int32_t> uploads{0};    // device uploads (one per staged texture)

    // Adds the time from start (CLOCK_MONOTONIC, in nanoseconds) to now to the phase.
    void Add(Phase phase, int64_t start);
    void Reset();
    double Seconds(Phase phase) const { return double(nanoseconds[phase].load()) * 1e-9; }
};
extern TTextureLoadProfile gTextureLoadProfile;

class TDxTextureAnimation : public TTextureAnimation
{
public:
    TDxTextureAnimation();
    ~TDxTextureAnimation() override;
    ONDA_PROTOTYPE_GETTER(TDxTextureAnimation)

    void OnResourceLoad() override;
    void OnResourceUnload() override;
};

class TDxTextureManager : public TTextureManager
{
public:
    TDxTextureManager();
    ~TDxTextureManager() override;

    void UpdateManager(float step) override;
    // Loaded records: their run-time fields are cleared (stored data holds nothing meaningful there).
    int SetArray(int classId, void* elements, int count) override;

    int GetTextureCount() override { return textures.GetCount(); }
    TTexture* GetTexture(int index) override { return textures[index]; }
    TTexture* FindTexture(TName name) override;
    TTexture* CreateTexture(TName name, int width, int height, int depth, int levels, int type, int format,
                            uint32_t flags) override;
    TTexture* CreateTexture(TName name) override;
    int GetTextureAnimationCount() override { return animations.GetCount(); }
    TTextureAnimation* GetTextureAnimation(int index) override { return animations[index]; }
    TTextureAnimation* FindTextureAnimation(TName name) override;
    TTextureAnimation* CreateTextureAnimation(TName name) override;

public:
    MArray<TDxTexture, 1, 1024> textures;
    MArray<TDxTextureAnimation, 1, 1024> animations;
};

extern TDxTextureManager* gDxTextureManager;

// What a stored texture is created with after mipmap skipping.
struct TTextureLoadDimensions
{
    int32_t width;
    int32_t height;
    int32_t depth;
    int32_t levels;
    int32_t skip;
};

// The load dimensions of a stored texture: `skip` top levels dropped (the variable's value), more
// while a side exceeds maxSize (0: no limit), none when the top level would become 4 pixels or less;
// block-compressed sizes rounded up to multiples of 4; one level on a power-of-two-only device when a
// side is not a power of two.
TTextureLoadDimensions __GetLoadDimensions(int width, int height, int depth, int levels, int type, int formatCode,
                                           int skip, int maxSize, int pow2Only);
// The same with the variable and the device's limits.
TTextureLoadDimensions _GetLoadDimensions(const TTexture* texture);

// Texture format code <-> device format (0 and a logged error when unknown).
int GetFormat(int formatCode);
int GetFormatFromDevice(int deviceFormat);
// Bits per pixel of a device format (32 and a logged error when unknown).
int GetFormatBitDepth(int deviceFormat);
// Copies the whole of one surface into another of the same size and format.
void _CopySurface(gfx::Surface* source, gfx::Surface* destination);
