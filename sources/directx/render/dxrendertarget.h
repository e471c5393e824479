#pragma once
// The render target of the render device layer. The device manager wraps its back buffer and its
// depth-stencil surface in two of them (".backbuffer", ".depthstencil").

#include "engine/render/rendertarget.h"
#include "gfx/gfx.h"

class TDxRenderTarget : public TRenderTarget
{
public:
    TDxRenderTarget();
    ~TDxRenderTarget() override;

    // Turns the record into the wrapper of an existing surface (system resource, ready at once);
    // the target holds a reference to the surface.
    void InitFromSurface(const char* targetName, int targetWidth, int targetHeight, int formatCode,
                         gfx::Surface* targetSurface);
    // Gives up the surface.
    void OnResourceUnload() override;

    gfx::Surface* GetSurface() const { return surface; }

public:
    gfx::Surface* surface;
};
