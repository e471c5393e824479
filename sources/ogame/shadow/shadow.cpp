/*
 * Draws the frame's light shadows and owns the render targets, switches and cached caster lists
 * this needs. The console handlers call setters that may create or release the targets, and device
 * and cluster callbacks do the same around a device change or a level change. RenderShadows runs
 * once per frame: it clears the masks, copies the scene camera into gShadowView, gives each
 * accepted light the next mask channel, lets RenderDirectionalLight or RenderProjectedLight draw
 * it, then blurs mask 0 and sets the camera back. The passes talk to their shaders through globals
 * that the parameter plugins at the end read when a parameter is set, so each pass must fill them
 * before it draws.
 */
#include "ogame/shadow/shadow.h"

#include <algorithm>
#include <cmath>

#include "core/cluster/cluster.h"
#include "core/system/log.h"
#include "directx/render/dxdevice.h"
#include "engine/render/camera.h"
#include "engine/render/renderers.h"
#include "engine/render/rendermanager.h"
#include "engine/render/rendertarget.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"
#include "engine/system/command.h"
#include "ogame/shadow/shadowshaders.h"

TShadowManager* gShadowManagerObject = nullptr;
// Holds two different matrices in turn: the light's view-projection while the casters are drawn,
// then the matrix from camera view space to shadow-map coordinates while the map is projected onto
// the screen.
TMatrix gShadowProjection = TMatrix::cIdentity;
TVector gShadowParameters[kShadowParameterVectors] = {};

namespace
{
const char* const kCreateTargets = "TShadowManager::CreateTargets";

// The constructor registers this instance with gManagerManager, which must therefore be usable
// when the static objects are built. The null initialisers of the pointers above are constants and
// take effect earlier, so they cannot overwrite what the constructor stores.
TShadowManager sShadowManager;

bool DeviceExists()
{
    return gRenderDeviceReady && gRenderDeviceReady();
}

// Assigns the variable's value directly instead of going through its handler, so SetEnabled can
// correct the displayed value without being entered again.
void WriteBack(const char* name, int value)
{
    TVariable* v = gCommandManager ? gCommandManager->FindVariable(TName(name)) : nullptr;
    if (v)
        v->value = TVariableValue::Int(value);
}

TRenderTarget* Create(const char* name, int width, int height, int format)
{
    return gRenderTargetManager ? gRenderTargetManager->CreateRenderTarget(TName(name), width, height, format, nullptr,
                                                                             kRenderTargetPicture)
                                : nullptr;
}

// Takes the pointer by reference and nulls it, so a second release of the same target does
// nothing.
void Release(TRenderTarget*& target)
{
    if (target)
        target->Release();
    target = nullptr;
}

// The deferred renderer is active and holds its G-buffer (the position texture the projection reads).
bool DeferredReady()
{
    TDeferredRendering* deferred = __GetDeferredRenderer();
    return deferred->enabled && deferred->targets[kDeferredPosition];
}
}  // namespace

TShaderLink gShadowBufferShader{"Shader_shadow_buffer", nullptr};
TShaderLink gImposterShadowShader{"Shader_imposter_shadow", nullptr};
TShaderLink gShadowProjectionShader{"Shader_shadow_projection", nullptr};
TShaderLink gBlurHorizontalShader{"ShaderBlurHorizontal", nullptr};
TShaderLink gBlurVerticalShader{"ShaderBlurVertical", nullptr};

// ---------------------------------------------------------------------------
// Console variables

ONDA_VARIABLE(shadow_enable, TVariableValue::Int(1), 0, "Enable shadows.")
{
    gShadowManagerObject->SetEnabled(value.GetInt());
}

// A value of another type is ignored; of the four components the first two, width and height, are
// used.
ONDA_VARIABLE(shadow_map_size, TVariableValue::Float4(512.0f, 512.0f, 0.0f, 1.0f), 0, "Shadow map size.")
{
    if (value.type == kValueFloat4)
        gShadowManagerObject->SetMapSize(value.area.f4[0], value.area.f4[1]);
}

ONDA_VARIABLE(shadow_distance_factor, TVariableValue::Float(1.0f), 0, "Shadow max distance scale.")
{
    gShadowManagerObject->SetDistanceFactor(value.GetFloat());
}

// Nothing to do on a change: SplitCount reads the value whenever a directional light is drawn. 0
// means that the light's own count applies.
ONDA_VARIABLE(shadow_map_splits, TVariableValue::Int(0), 0, "Shadow map splits override (directional light).") {}

ONDA_VARIABLE(shadow_map_splitweight, TVariableValue::Float(0.8f), 0,
              "Shadow map split weight override (directional light).")
{
    gShadowManagerObject->splitWeight = value.GetFloat();
}

ONDA_VARIABLE(shadow_soften, TVariableValue::Int(1), 0, "Soften shadow map.")
{
    gShadowManagerObject->SetSoften(value.GetInt());
}

// The clamp covers both sources: an override of 6 gives 4, and a light with a count of 0 and no
// override gives 1. The result sizes the split loop and must not pass the fixed splits array.
int TShadowManager::SplitCount(const TLight* light)
{
    const int overrideCount = sVariableshadow_map_splits.value.GetInt();
    const int count = overrideCount != 0 ? overrideCount : light->splitCount;
    return std::clamp(count, 1, int(kShadowMaxSplits));
}

// ---------------------------------------------------------------------------
// TShadowManager

TShadowManager::TShadowManager()
    : shadowMap(nullptr), depthBuffer(nullptr), filter(nullptr), masks(), enabled(1), targetsCreated(0),
      shadowedLights(0), mapWidth(1024.0f), mapHeight(1024.0f), distanceFactor(1.0f), shadowPass(0),
      filterParameters(), soften(1), rebuild(1), splitWeight(0.8f), projectedPosition(0, 0, 0, 1),
      projectedTimeStamp(0.0), projectedBuilt(0)
{
    gShadowManagerObject = this;
    gShadowManager = this;
    gManagerManager->AddManager("Shadow", "", this);
    // ForEachCaster is stopped once the list holds this many casters, so filling it does not
    // reallocate.
    projectedCasters.reserve(kShadowProjectedMaxCasters);
}

// Each pointer is cleared only while it still names this object, so another service installed
// since then stays in place.
TShadowManager::~TShadowManager()
{
    if (gShadowManager == this)
        gShadowManager = nullptr;
    if (gShadowManagerObject == this)
        gShadowManagerObject = nullptr;
}

void TShadowManager::BeginManager()
{
    // No targets are made here; OnDeviceRestored or the first RenderShadows with shadows on
    // creates them.
    targetsCreated = 0;
    gDeviceManager->AddMethod(static_cast<TDeviceMethods*>(this));
    gCluster->AddMethod(static_cast<TClusterMethods*>(this));
}

void TShadowManager::EndManager()
{
    ReleaseTargets();
}

// The masks have the render size, which may differ after the change, so they are created anew.
// With shadows off CreateTargets returns at once.
void TShadowManager::OnDeviceRestored()
{
    rebuild = 1;
    CreateTargets();
}

void TShadowManager::OnDeviceChanging()
{
    ReleaseTargets();
}

// The caster lists hold plain pointers to render objects and the links hold plain shader pointers.
// Both are dropped here so that nothing from the old level is used in the next one.
void TShadowManager::OnClusterClear()
{
    for (TShadowSplitCache& s : splits)
    {
        s.valid = 0;
        s.casters.clear();
    }
    projectedCasters.clear();
    for (TShaderLink* link : {&gShadowBufferShader, &gImposterShadowShader, &gShadowProjectionShader,
                              &gBlurHorizontalShader, &gBlurVerticalShader})
        link->shader = nullptr;
    // The projection link is already null, so ReleaseTargets leaves that shader's texture slots
    // alone.
    ReleaseTargets();
}

void TShadowManager::OnClusterLoad()
{
    rebuild = 1;
}

// Each split has its own valid flag, while the shared list of the projected lights depends on
// rebuild. That list keeps its old pointers for now, but RenderProjectedLight tests rebuild and
// clears it before reading it.
void TShadowManager::Invalidate()
{
    for (TShadowSplitCache& s : splits)
    {
        s.valid = 0;
        s.casters.clear();
    }
    rebuild = 1;
}

// Gives null for an index other than 0 and 1, and while the targets do not exist.
TTexture* TShadowManager::GetShadowMap(int which)
{
    if (which < 0 || which > 1 || !masks[which])
        return nullptr;
    return masks[which]->GetTexture();
}

void TShadowManager::SetEnabled(int on)
{
    if (on == enabled)
        return;
    if (on)
    {
        // Without the position texture there is nothing to project shadows onto, so the request is
        // refused and the console variable is put back to 0 to show the real state.
        if (!DeferredReady())
        {
            enabled = 0;
            WriteBack("shadow.enable", 0);
            return;
        }
        // Must be set before CreateTargets, which returns at once while shadows are off.
        // CreateTargets may clear it again, and the variable with it, when a target cannot be
        // made. Without a device the targets wait for RenderShadows.
        enabled = on;
        WriteBack("shadow.enable", on);
        if (DeviceExists())
            CreateTargets();
        return;
    }
    enabled = 0;
    WriteBack("shadow.enable", 0);
    ReleaseTargets();
}

float TShadowManager::ClampMapSize(float size)
{
    float largest = 16384.0f;
    if (gDxDeviceManager && gDxDeviceManager->GetSystem())
        largest = float(std::max<uint32_t>(1u, gDxDeviceManager->GetSystem()->GetCaps(0).maxTextureWidth));
    // Written as a negated comparison so that a NaN also ends up as 1. With a largest texture of
    // 8192, a size of 0.5 gives 1 and 20000 gives 8192.
    if (!(size >= 1.0f))
        return 1.0f;
    return std::min(size, largest);
}

void TShadowManager::SetMapSize(float width, float height)
{
    if (width == 0.0f)
        return;
    // A height of 0 asks for a square map: 1024 and 0 become 1024 by 1024. A width of 0 leaves the
    // size as it was.
    if (height == 0.0f)
        height = width;
    width = ClampMapSize(width);
    height = ClampMapSize(height);
    if (width == mapWidth && height == mapHeight)
        return;
    mapWidth = width;
    mapHeight = height;
    // The map size is fixed when the targets are created, so a new size needs new targets. With
    // shadows off the size is just kept for the next creation.
    if (DeviceExists() && enabled)
    {
        ReleaseTargets();
        CreateTargets();
    }
}

void TShadowManager::SetDistanceFactor(float factor)
{
    if (factor <= 0.0f)
    {
        // The targets stay: `shadow.enable` switches shadows on again.
        distanceFactor = 0.0f;
        enabled = 0;
        return;
    }
    distanceFactor = factor;
}

void TShadowManager::SetSoften(int on)
{
    soften = on;
    // Before the targets exist the flag alone is enough, because CreateTargets makes the filter
    // target from it.
    if (!targetsCreated)
        return;
    if (on == 1)
        CreateFilterTarget();
    else if (on == 0)
        Release(filter);
}

void TShadowManager::CreateTargets()
{
    // Returns quickly when the targets exist, which lets RenderShadows call it every frame.
    if (!enabled || targetsCreated || !gDeviceManager)
        return;
    const int width = gDeviceManager->GetRenderWidth(), height = gDeviceManager->GetRenderHeight();
    const int w = int(mapWidth), h = int(mapHeight);
    masks[0] = Create("Shadow Mask 0", width, height, kShadowFormatMask);
    masks[1] = Create("Shadow Mask 1", width, height, kShadowFormatMask);
    shadowMap = Create("Shadow RT", w, h, kShadowFormatMap);
    depthBuffer = Create("Shadow BB", w, h, kShadowFormatDepth);
    // A target whose texture cannot be made is as missing as one that was not created.
    bool complete = masks[0] && masks[1] && shadowMap && depthBuffer;
    for (TRenderTarget* t : {masks[0], masks[1], shadowMap})
        complete = complete && t->GetTexture() && t->GetTexture()->texture;
    if (!complete)
    {
        // Never drawn with a missing target: shadows stay off until they are switched on again.
        LogError(kCreateTargets, "shadow targets (%dx%d, map %dx%d) could not be created; shadows are off", width,
                 height, w, h);
        // targetsCreated is still 0 here, so ReleaseTargets would do nothing; whatever was created
        // is released directly.
        for (TRenderTarget** t : {&masks[0], &masks[1], &shadowMap, &depthBuffer})
            Release(*t);
        enabled = 0;
        WriteBack("shadow.enable", 0);
        return;
    }
    if (TShader* projection = gShadowProjectionShader.Get())
        projection->SetTexture(3, shadowMap->GetTexture());
    targetsCreated = 1;
    if (soften)
        CreateFilterTarget();
}

// A failure is not an error: filter stays null and RenderShadows leaves out the blur.
void TShadowManager::CreateFilterTarget()
{
    if (!enabled || filter || !gDeviceManager)
        return;
    filter = Create("Shadow Filter", gDeviceManager->GetRenderWidth(), gDeviceManager->GetRenderHeight(),
                    kShadowFormatMask);
}

void TShadowManager::ReleaseTargets()
{
    if (!targetsCreated)
        return;
    targetsCreated = 0;
    Release(masks[0]);
    Release(masks[1]);
    Release(shadowMap);
    Release(depthBuffer);
    // Uses the cached shader pointer as it is and does nothing if it is null. The slots are
    // emptied so that the shader does not go on holding textures of released targets.
    if (TShader* projection = gShadowProjectionShader.shader)
        for (int slot : {0, 1, 3})
            projection->SetTexture(slot, nullptr);
    Release(filter);
}

// Writes a one into a single component and zeros into the other seven: channel 2 is component 2 of
// mask 0, channel 5 component 1 of mask 1. A channel of 8 or more leaves all eight zero.
void TShadowManager::SetLightChannel(int channel, TLight* light)
{
    for (int m = 0; m < 2; ++m)
        for (int c = 0; c < 4; ++c)
            light->MaskVector(m)[c] = 0.0f;
    if (channel < 0)
        return;
    if (channel / 4 < 2)
        light->MaskVector(channel / 4)[channel % 4] = 1.0f;
}

void TShadowManager::RenderShadows()
{
    if (!enabled)
        return;
    CreateTargets();
    if (!targetsCreated)
        return;
    TRenderManager* rm = gRenderManager;
    // Done before the early returns below, so a frame without lights does not show the shadows of
    // the last one.
    for (TRenderTarget* mask : masks)
        rm->_SetRenderTarget(mask, nullptr, nullptr, nullptr, kBindClearColor, 0, 1.0f);
    rm->ResetBinding();
    if (!gLightManager || gLightManager->GetLightCount() == 0)
        return;

    // The passes draw with the camera manager's pass camera placed at each light; the player's
    // camera is never moved, and the render camera is set back afterwards.
    TCamera* renderCamera = gCameraManager ? gCameraManager->GetRenderCamera() : nullptr;
    if (!renderCamera)
        return;
    // A copy, because the passes call SetRenderCameraMatrices for each light while the slices and
    // projections still need the scene's camera.
    gShadowView = {renderCamera->GetCameraWorld(), renderCamera->GetView(), renderCamera->GetProjection(),
                   renderCamera->fovVertical, renderCamera->fovHorizontal, renderCamera->nearDistance,
                   renderCamera->farDistance};
    // The projection shader's view space is the one of the camera matrix the viewport gave the shaders
    // (TCameraMatrix): its inverse once here, rather than once for every pixel of every projection pass.
    gShadowCameraView.SetInverse(gCameraManager->GetRenderCameraMatrix());
    shadowedLights = 0;
    TDeferredRendering* deferred = __GetDeferredRenderer();
    TShader* projection = gShadowProjectionShader.Require();
    projection->SetTexture(0, deferred->textures[kDeferredPosition]);
    projection->SetTexture(1, deferred->textures[kDeferredNormal]);
    projection->SetTexture(3, shadowMap->GetTexture());
    // Lets code called during the caster draws ask IsShadowPass; it must be 0 again before normal
    // rendering goes on.
    shadowPass = 1;
    for (int i = 0; i < gLightManager->GetLightCount(); ++i)
    {
        TLight* light = gLightManager->GetLight(i);
        // The negated comparison also rejects a NaN power. A light skipped here takes no channel.
        if (!light->castsShadow || !light->pNode || !light->pNode->IsVisible() || !light->IsEnabled() ||
            !(light->power >= 0.5f))
            continue;
        // The counter is also the light's channel number, so it is raised after the light is
        // drawn. The first four accepted lights in the light manager's order win; later ones get
        // an empty channel.
        if (shadowedLights < kShadowMaxLights)
        {
            if (light->type == kLightDirectional)
                RenderDirectionalLight(light, 0);
            else if (light->type == kLightPoint || light->type == kLightSpot)
                RenderProjectedLight(light, 0);
            ++shadowedLights;
        }
        else
            SetLightChannel(-1, light);
    }
    shadowPass = 0;

    // A target cannot be read and written at once, so the blur goes from mask 0 into the filter
    // and back. Mask 0 is enough because channels 0 to 3 all lie in it.
    if (soften && filter)
    {
        filterParameters[0] = TVector(1.0f, 0.05f, 0.0f, 0.0f);
        rm->ResetBinding();
        TShader* horizontal = gBlurHorizontalShader.Require();
        TShader* vertical = gBlurVerticalShader.Require();
        horizontal->SetTexture(0, masks[0]->GetTexture());
        horizontal->SetTexture(6, deferred->textures[kDeferredPosition]);
        rm->_SetRenderTarget(filter, nullptr, nullptr, nullptr, 0, 0, 1.0f);
        __DrawShadowFullscreen(horizontal);
        rm->RecordPipelineStep("Shadow blur (horizontal)", horizontal);
        vertical->SetTexture(0, filter->GetTexture());
        vertical->SetTexture(6, deferred->textures[kDeferredPosition]);
        rm->ResetBinding();
        rm->_SetRenderTarget(masks[0], nullptr, nullptr, nullptr, 0, 0, 1.0f);
        __DrawShadowFullscreen(vertical);
        rm->RecordPipelineStep("Shadow blur (vertical)", vertical);
        rm->EndScene();
    }
    rm->ResetBinding();

    gCameraManager->SetRenderCamera(renderCamera);
    // Cleared after the loop, so that each point or spot light of this frame still sees the
    // request and gathers its casters anew.
    rebuild = 0;
}

// ---------------------------------------------------------------------------
// Shader parameter plugins

class TShadowProjection : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader*, TShaderParameter* parameter, TMaterial*, const TVertexFormat*) override
    {
        parameter->SetMatrix(gShadowProjection);
    }
};
ONDA_SHADER_PLUGIN(TShadowProjection);

class TShadowCameraView : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader*, TShaderParameter* parameter, TMaterial*, const TVertexFormat*) override
    {
        parameter->SetMatrix(gShadowCameraView);
    }
};
ONDA_SHADER_PLUGIN(TShadowCameraView);

// Sends all eight vectors together. WriteLightVectors fills 0, 1, 2, 5, 6 and 7, and the light's
// own pass fills 3 and 4; a vector left out would carry the previous light's values.
class TShadowParameters : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader*, TShaderParameter* parameter, TMaterial*, const TVertexFormat*) override
    {
        parameter->SetVectorArray(kShadowParameterVectors, gShadowParameters);
    }
};
ONDA_SHADER_PLUGIN(TShadowParameters);
