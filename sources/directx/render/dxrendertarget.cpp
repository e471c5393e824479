#include "directx/render/dxrendertarget.h"

TDxRenderTarget::TDxRenderTarget() : surface(nullptr) {}

TDxRenderTarget::~TDxRenderTarget()
{
    if (surface)
        surface->Release();
}

void TDxRenderTarget::InitFromSurface(const char* targetName, int targetWidth, int targetHeight, int formatCode,
                                      gfx::Surface* targetSurface)
{
    if (surface != targetSurface)
    {
        if (targetSurface)
            targetSurface->AddRef();
        if (surface)
            surface->Release();
    }
    surface = targetSurface;
    name.Set(targetName);
    type = kResourceSystem;
    shareKey = nullptr;
    width = targetWidth;
    height = targetHeight;
    format = formatCode;
    depth = (formatCode & 0xF00) == 0x200 ? 1 : 0;
    references = 1;
    free = 0;
    state = kResourceReady;
}

void TDxRenderTarget::OnResourceUnload()
{
    if (surface)
        surface->Release();
    surface = nullptr;
    state = kResourceUnloaded;
}
