#pragma once
// The shaders of the shadow passes, found by name in the loaded data on first use.

#include "engine/render/renderers.h"

extern TShaderLink gShadowBufferShader;
extern TShaderLink gImposterShadowShader;
extern TShaderLink gShadowProjectionShader;
extern TShaderLink gBlurHorizontalShader;
extern TShaderLink gBlurVerticalShader;

// A full-screen quad over the bound target with the shader (nothing without the render screen).
void __DrawShadowFullscreen(TShader* shader);
