#pragma once
// Shadows of the scene lights ("Shadow"). Each frame the deferred renderer asks for the shadows of up to
// four lights after its G-buffer pass: a directional light gets cascaded orthographic shadow maps (the
// camera frustum cut into up to four depth slices, each map fitted to its slice and its casters), a
// point or spot light one perspective map. Every map is drawn into one shared R32F target ("Shadow RT")
// and at once projected onto the screen into the light's colour channel of the shadow masks ("Shadow
// Mask 0" and "1"), which the deferred light pass reads; an optional two-pass blur softens mask 0.

#include <cstdint>
#include <vector>

#include "core/math/geometry.h"
#include "core/math/matrix.h"
#include "engine/render/device.h"
#include "engine/render/light.h"
#include "engine/system/manager.h"

class TCamera;
class TRenderObject;
class TRenderTarget;
class TShader;
class TTexture;

enum : int32_t
{
    kShadowMaxLights = 4,
    kShadowMaxSplits = 4,
    kShadowParameterVectors = 8,
    kShadowProjectedMaxCasters = 512,
    kShadowFormatMap = 1281,    // R32F
    kShadowFormatDepth = 517,   // D24X8
    kShadowFormatMask = 258,    // A8R8G8B8
};

// The cached casters of one split of a directional light.
struct TShadowSplitCache
{
    int32_t valid = 0;
    std::vector<TRenderObject*> casters;
    // The casters' bounds in light space.
    TVector centre;
    float radius = 0;
    TVector size;
    TVector minimum;
    TVector maximum;
    float diagonal = 0;
    TMatrix cameraWorld;
    TMatrix lightWorld;
    // The camera's view-projection restricted to the split's depth range.
    TMatrix viewProjection;
};

// The camera the shadowed frame is seen through, as it was when the shadows began (the passes move the
// default camera, which may be the same).
struct TShadowView
{
    TMatrix world;
    TMatrix view;
    TMatrix projection;
    float fovVertical, fovHorizontal, nearDistance, farDistance;
    const TMatrix& GetCameraWorld() const { return world; }
    const TMatrix& GetView() const { return view; }
    const TMatrix& GetProjection() const { return projection; }
};
extern TShadowView gShadowView;

// A light-space box: minimum and maximum corners.
struct TShadowBox
{
    float minimum[3];
    float maximum[3];
};

class TShadowManager : public TManager, public TDeviceMethods, public TClusterMethods, public TShadowService
{
public:
    TShadowManager();
    ~TShadowManager() override;

    // TManager
    void BeginManager() override;
    void EndManager() override;
    // TDeviceMethods
    void OnDeviceRestored() override;
    void OnDeviceChanging() override;
    // TClusterMethods
    void OnClusterClear() override;
    void OnClusterLoad() override;
    // TShadowService
    int AreShadowsOn() override { return enabled; }
    TTexture* GetShadowMap(int which) override;
    void SetEnabled(int on) override;
    void RenderShadows() override;
    void Invalidate() override;
    int IsShadowPass() override { return shadowPass; }

    void SetMapSize(float width, float height);
    void SetSoften(int on);
    void SetDistanceFactor(float factor);
    void CreateTargets();
    void CreateFilterTarget();
    void ReleaseTargets();
    // Channel (channel mod 4) of mask (channel div 4) of the light; a negative channel leaves both zero.
    static void SetLightChannel(int channel, TLight* light);

    // Fills count + 1 split distances from near to far, weighted between logarithmic and uniform.
    static void ComputeSplits(int count, float nearDistance, float farDistance, float weight, float* out);
    // The eight corners of the camera frustum between two distances (near rectangle first).
    static void GetFrustumSliceCorners(const TShadowView* camera, float nearDistance, float farDistance,
                                       TVector corners[8]);
    // The light-space bounds of a slice of the camera frustum.
    static TShadowBox SliceBox(const TShadowView* camera, const TMatrix& lightView, float nearDistance,
                               float farDistance);
    void RenderDirectionalLight(TLight* light, int maskIndex);
    void RenderProjectedLight(TLight* light, int maskIndex);
    void UpdateSplitCasters(TShadowSplitCache& split, const TShadowView* camera, const TLight* light, float nearDistance,
                            float farDistance, const TShadowBox& box);
    // The light's split count after the `shadow.map.splits` override, within 1..4.
    static int SplitCount(const TLight* light);
    // The map size the device can hold (1..its largest texture).
    static float ClampMapSize(float size);
    // Scale and bias from clip space to shadow-map texture coordinates for a map of this size.
    static TMatrix TextureScaleBias(float width, float height);

    TRenderTarget* shadowMap;
    TRenderTarget* depthBuffer;
    TRenderTarget* filter;
    TRenderTarget* masks[2];
    int32_t enabled;
    int32_t targetsCreated;
    int32_t shadowedLights;
    float mapWidth;
    float mapHeight;
    float distanceFactor;
    int32_t shadowPass;
    TVector filterParameters[2];
    int32_t soften;
    int32_t rebuild;
    float splitWeight;

    TShadowSplitCache splits[kShadowMaxSplits];
    // The shared casters of point and spot lights, and this frame's casters in the light's frustum.
    std::vector<TRenderObject*> projectedCasters;
    std::vector<TRenderObject*> frustumCasters;
    TVector projectedPosition;
    double projectedTimeStamp;
    int32_t projectedBuilt;
};

extern TShadowManager* gShadowManagerObject;


// Draws the imposter billboards of a pass with a shader (installed by the imposter manager).
extern void (*gRenderImposterBillboards)(TShader* shader, int pass);

// The shader constants of the shadow passes (TShadowProjection, TShadowParameters).
extern TMatrix gShadowProjection;
// The inverse of the scene camera's world matrix, taken once at the start of the shadow pass: the
// projection pass maps its G-buffer positions into the camera's view space with it.
extern TMatrix gShadowCameraView;
extern TVector gShadowParameters[kShadowParameterVectors];
