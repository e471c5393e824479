#pragma once
// The two renderers: the deferred renderer (G-buffer of four targets, one full-screen pass per light,
// combines into the scene targets) and the forward renderer (straight into the back buffer: the main
// directional light and a few spot lights).

#include <cstdint>

#include "core/system/name.h"
#include "engine/render/rendermanager.h"

class TLight;
class TRenderObject;
class TRenderQueue;
class TRenderTarget;
class TShader;
class TTexture;
struct TMatrix;

enum : int32_t
{
    kDeferredTargets = 6,
    kDeferredColor = 0,
    kDeferredPosition = 1,
    kDeferredNormal = 2,
    kDeferredTemp1 = 3,
    kDeferredTemp2 = 4,
    kDeferredTemp3 = 5,
    kDeferredTargetFormat = 1027,  // four 16-bit float channels
    kForwardTargetFormat = 258,    // A8R8G8B8
    kForwardMaxLights = 4,
};

// A shader reached by name, found on first use (and again after a cluster load).
struct TShaderLink
{
    const char* name;
    TShader* shader;
    TShader* Get();
    // As Get, but a shader missing from the loaded data is the cluster lookup's fatal error.
    TShader* Require();
};

class TDeferredRendering : public TRenderer
{
public:
    TDeferredRendering();
    ~TDeferredRendering() override;

    void CheckSupport(const TRenderCaps& caps) override;
    void OnEnable() override;
    void ReleaseTargets() override;
    void CreateTargets() override;
    void BeginFrame() override;
    void ClearFrame(uint32_t clearFlags, uint32_t color) override;
    void RenderPass(TViewport* viewport, int pass) override;

    void _CreateRenderTargets();
    void ForgetShaders();
    void ForgetClusterObjects() override;

    // Pass steps.
    void _OpaqueGBuffer(TViewport* viewport);
    void _OpaqueLighting();
    void _TransparentGBuffer();
    void _LightingAndCombine(int argument);
    void _LightingStep(int argument);
    // One of the alpha combines: the combine shader with the define over the target, slot 0 = the source.
    void _AlphaCombine(int target, TName define, int source, const char* step);

    TRenderTarget* targets[kDeferredTargets];
    TTexture* textures[kDeferredTargets];
    TRenderQueue* alphaBlend;
    TRenderQueue* particles;
    TShaderLink gbuffer, imposter, directional, point, spot, combine;
    // Point-light passes after the first light pass of a step shade only the pixels the light's range
    // can reach (a scissor rectangle); off, every pass shades the whole target (the same picture).
    int32_t limitPointLights = 1;
};

class TForwardRendering : public TRenderer
{
public:
    TForwardRendering();
    ~TForwardRendering() override;

    void CheckSupport(const TRenderCaps& caps) override;
    void OnEnable() override;
    void ReleaseTargets() override;
    void CreateTargets() override;
    void BeginFrame() override;
    void ClearFrame(uint32_t clearFlags, uint32_t color) override;
    void RenderPass(TViewport* viewport, int pass) override;

    void _CreateRenderTargets();
    void ForgetShaders();
    void ForgetClusterObjects() override { ForgetShaders(); }
    void _ScenePass(TViewport* viewport);
    // The per-light filter of the spot-light passes.
    static int _IsLitBy(TRenderObject* object, const TMatrix& viewProjection, void* light);

    int32_t ownTargetMode;
    TRenderTarget* ownTarget;
    // Lights drawn by the latest scene pass (the main light counts as one).
    int32_t lightCount;
    TShaderLink directional, spot, imposter;
};

TDeferredRendering* __GetDeferredRenderer();
TForwardRendering* __GetForwardRenderer();
