/*
 * Defines the global pointer to the render target manager, initially null.
 */
#include "engine/render/rendertarget.h"

TRenderTargetManager* gRenderTargetManager = nullptr;
