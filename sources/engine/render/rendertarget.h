#pragma once
// Render targets: a colour target or a depth-stencil surface that the renderers draw into.

#include <cstdint>

#include "engine/system/resource.h"

class TRenderTarget : public TResource
{
public:
    TRenderTarget() : flags(0), depth(0), shareKey(nullptr), width(0), height(0), format(0), references(0), free(0) {}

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
