#pragma once
// Render targets: a colour target or a depth-stencil surface that the renderers draw into, and the
// render target manager ("RenderTarget") that creates, shares and recycles them.

#include <cstdint>

#include "engine/system/manager.h"
#include "engine/system/resource.h"

class TTexture;

// Lock modes of TRenderTarget::Lock.
enum : int32_t
{
    kRenderTargetLockRead = 0,
    kRenderTargetLockWrite = 1,
    kRenderTargetLockReadWrite = 2,
};

enum : uint32_t
{
    kRenderTargetAutoMipmap = 0x1,
    // Only the picture reads the target (the scene's targets, shadow maps, post effects): a device that
    // does not draw the picture draws nothing into it. Targets whose content the game itself uses
    // (read back, measured by queries, saved) never carry it.
    kRenderTargetPicture = 0x2,
};

class TRenderTarget : public TResource
{
public:
    TRenderTarget() : flags(0), depth(0), shareKey(nullptr), width(0), height(0), format(0), references(0), free(0)
    {
        type = kResourceRenderTarget;
    }

    // Requests the target and returns its colour texture.
    virtual TTexture* GetTexture() = 0;
    // CPU access to the pixels (mode kRenderTargetLock*): the address, or null; size receives the bytes.
    virtual void* Lock(int* size, int mode) = 0;
    virtual void Unlock() = 0;
    // Binds this target as render target 0, the others as 1..3 (null ones unbound) and the depth target.
    virtual void Bind(TRenderTarget* depthTarget, TRenderTarget* target1, TRenderTarget* target2,
                      TRenderTarget* target3) = 0;
    virtual void Bind(TRenderTarget* depthTarget) = 0;
    // Gives up one reference; the last one puts the target into the free list.
    virtual void Release() = 0;

public:
    uint32_t flags;
    // 1 for a depth-stencil target (bit 9 of the format code).
    uint32_t depth;
    const void* shareKey;
    int32_t width;
    int32_t height;
    // Texture format code.
    int32_t format;
    int32_t references;
    uint32_t free;
};

class TRenderTargetManager : public TManager
{
public:
    virtual int GetRenderTargetCount() = 0;
    virtual TRenderTarget* GetRenderTarget(int index) = 0;
    virtual TRenderTarget* CreateRenderTarget(TName name, int width, int height, int format, const void* shareKey,
                                              uint32_t flags) = 0;
    virtual TRenderTarget* GetBoundTarget(int index) = 0;
    virtual TRenderTarget* GetBoundDepthTarget() = 0;
};

// The render target manager (null until a backend is constructed).
extern TRenderTargetManager* gRenderTargetManager;
