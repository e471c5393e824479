#pragma once
// Render targets of the render device layer and their manager. The device manager also wraps its
// back buffer and its depth-stencil surface in two of them (".backbuffer", ".depthstencil").

#include <cstdint>

#include "core/system/templates/sarray.h"
#include "directx/render/dxtexture.h"
#include "engine/render/device.h"
#include "engine/render/rendertarget.h"
#include "gfx/gfx.h"

enum
{
    kRenderTargetMax = 64,
    kRenderTargetStagingSlots = 4,
};

class TDxRenderTarget : public TRenderTarget
{
public:
    TDxRenderTarget();
    ~TDxRenderTarget() override;

    // Turns the record into the wrapper of an existing surface (system resource, ready at once);
    // the target holds a reference to the surface.
    void InitFromSurface(const char* targetName, int targetWidth, int targetHeight, int formatCode,
                         gfx::Surface* targetSurface);

    // TResource
    int GetDeviceFlag() override { return 0; }
    void OnResourceLoad() override;
    void OnResourceUnload() override;
    void OnDeviceLost() override;

    // TRenderTarget
    TTexture* GetTexture() override;
    void* Lock(int* size, int mode) override;
    void Unlock() override;
    void Bind(TRenderTarget* depthTarget, TRenderTarget* target1, TRenderTarget* target2,
              TRenderTarget* target3) override;
    void Bind(TRenderTarget* depthTarget) override;
    void Release() override;

    gfx::Surface* GetSurface() const { return surface; }
    // Bytes of the target (bits per pixel of its format x width x height / 8).
    int32_t GetBytes() const;
    // The embedded colour texture takes the target's name, size and format (one level).
    void _DescribeTexture();

public:
    TDxTexture colorTexture;
    gfx::Surface* surface;
};

class TDxRenderTargetManager : public TRenderTargetManager, public TDeviceMethods
{
public:
    TDxRenderTargetManager();
    ~TDxRenderTargetManager() override;

    // TManager
    void BeginManager() override;
    void EndManager() override;

    // TDeviceMethods
    void OnDeviceChanging() override;
    void OnDeviceLost() override;
    // A re-creation: the targets leave the old device as they do at a reset.
    void OnDeviceDestroy() override;

    int GetRenderTargetCount() override { return targets.count; }
    TRenderTarget* GetRenderTarget(int index) override { return &targets[index]; }
    // Null (logged) when all records are in use and none is free.
    TRenderTarget* CreateRenderTarget(TName name, int width, int height, int format, const void* shareKey,
                                      uint32_t flags) override;
    TRenderTarget* GetBoundTarget(int index) override { return index >= 0 && index < 4 ? bound[index] : nullptr; }
    TRenderTarget* GetBoundDepthTarget() override { return boundDepth; }

    void _ReleaseStaging();

public:
    SArray<TDxRenderTarget, kRenderTargetMax, 1> targets;
    SArray<TDxRenderTarget*, kRenderTargetMax, 0> freeList;
    TRenderTarget* bound[4];
    TRenderTarget* boundDepth;
    gfx::Surface* staging[kRenderTargetStagingSlots];
    // The staging slot of the open lock (-1: none) and whether it was read only.
    int32_t lockSlot;
    int32_t lockReadOnly;
    TDxRenderTarget* lockTarget;
};

extern TDxRenderTargetManager* gDxRenderTargetManager;
