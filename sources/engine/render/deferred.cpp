/*
 * Draws a frame by storing surface data in screen-sized targets first and lighting it afterwards,
 * one pass per light. RenderPass picks the step by pass number: opaque surfaces, their lighting,
 * transparent surfaces, then their lighting. Both rounds reuse the same targets, so a step depends
 * on what the earlier ones left there. The lighting loop fills the shared gLightBlock for one
 * light at a time, and the TLightSettings plugin passes it to the shader. OnEnable creates the
 * targets and binds them to the shaders, and ClearFrame and RenderPass do nothing while the Color
 * target is missing.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/system/core.h"
#include "core/system/fatal.h"
#include "core/system/log.h"
#include "core/system/timer.h"
#include "engine/render/camera.h"
#include "engine/render/device.h"
#include "engine/render/light.h"
#include "engine/render/renderers.h"
#include "engine/render/renderscene.h"
#include "engine/render/rendertarget.h"
#include "engine/render/shader.h"
#include "engine/render/viewport.h"
#include "engine/system/command.h"

namespace
{
const char* const kCheck = "TDeferredRendering::CheckSupport";
const char* const kCreate = "TDeferredRendering::_CreateRenderTargets";
// Indexed like targets and textures, so the order here must follow kDeferredColor and its sibling
// constants.
const char* const kTargetNames[kDeferredTargets] = {"Color", "Position", "Normal", "Temp1", "Temp2", "Temp3"};
const TName sAlphaBlend("Alpha blend");
const TName sParticles("Particles");
const TName sOn("1");
const TName sAlphaPass("DAlphaBlendAlphaPass");
const TName sAlphaCombine("DAlphaBlendAlphaCombine");
const TName sAlphaCombine2("DAlphaBlendAlphaCombine2");
const TName sPositionOutput("DPositionOutput");
const TName sSubtract("DLightingTypeSubtract");
const TName sTransparent("DTransparent");
const TName sSkyBackground("DSkyBackground");

// Texture slots of the light and combine shaders. What a slot holds depends on the shader: slot 0
// is Position for a light but Color or an alpha source for the combine, and user slot 0 is a
// shadow mask for a light but Temp3 for the transparency combine.
enum : int
{
    kSlotColor0 = 0,
    kSlotColor1 = 1,
    kSlotNormal0 = 2,
    kSlotUser0 = 6,
    kSlotUser1 = 7,
    kSlotUser7 = 13,
};

TDeferredRendering sDeferred;

// A variable's value as the renderer switch reads it (any other type counts as nonzero).
int SwitchValue(const TVariableValue& v)
{
    // Floats truncate towards zero, so 0.5 counts as 0. A name goes through atoi, so "1" gives 1
    // and text without a leading number gives 0.
    switch (v.type)
    {
    case kValueInt:
    case kValueHex:
        return v.scalar.i;
    case kValueFloat:
        return int(v.scalar.f);
    case kValueName:
        return std::atoi(v.name.GetString());
    default:
        return 1;
    }
}

int InGBuffer(TRenderObject* object, const TMatrix& viewProjection, void* user)
{
    // InGBuffer and OverLitScene split a queue by BlendsOverLitScene: an object in the frustum
    // passes exactly one of them, so it is drawn either into the G-buffer or over the finished
    // picture, not both.
    return !object->BlendsOverLitScene() && TRenderQueue::_IsInFrustum(object, viewProjection, user);
}

int OverLitScene(TRenderObject* object, const TMatrix& viewProjection, void* user)
{
    return object->BlendsOverLitScene() && TRenderQueue::_IsInFrustum(object, viewProjection, user);
}

// The transparent queues in a G-buffer pass: the objects that keep one surface per pixel.
void DrawTransparent(TShader* shader, TRenderQueue* queue)
{
    if (queue && __RequestShader(shader))
        TRenderQueue::_DrawObjects(queue, shader, &InGBuffer, nullptr);
}

// The transparent queues' objects that blend their own colour over the lit scene (they take only the
// pass shader's defines, none here).
void DrawOverLitScene(TShader* shader, TRenderQueue* queue)
{
    if (queue && shader)
        TRenderQueue::_DrawObjects(queue, shader, &OverLitScene, nullptr);
}

void Fullscreen(TShader* shader)
{
    // Draws nothing when __RequestShader refuses the shader, and does not report it; _LightingStep
    // asks again itself where it needs to know.
    if (gRenderScreen && __RequestShader(shader))
        gRenderScreen->DrawFullscreen(shader);
}

void CopyOver(TTexture* texture)
{
    if (gRenderScreen && texture)
        gRenderScreen->CopyTexture(texture);
}

void Define(TShader* shader, TName define)
{
    if (shader)
        shader->SetDefine(define, sOn);
}

void Undefine(TShader* shader, TName define)
{
    if (shader)
        shader->RemoveDefine(define);
}

void Slot(TShader* shader, int slot, TTexture* texture)
{
    if (shader)
        shader->SetTexture(slot, texture);
}

// The pixels of the light target that a point light's range can reach, as a rectangle (left, top,
// right, bottom; empty when the light reaches none). False when they cannot be bounded and the pass
// must shade the whole target: not exactly one viewport drawn (the light target holds them all), a
// viewport without a camera, or the light's sphere reaching to or behind the camera's plane.
bool PointLightReach(const TLight* light, int rect[4])
{
    const TViewportSet* set = gViewportManager ? gViewportManager->GetViewportSet() : nullptr;
    if (!set || !light->pNode || !gDeviceManager)
        return false;
    const TViewport* viewport = nullptr;
    const int count = set->viewportCount < kViewportSetMaxViewports ? set->viewportCount : kViewportSetMaxViewports;
    for (int i = 0; i < count; ++i)
        if (set->aViewport[i] && (set->aViewport[i]->flags & kViewportInSet))
        {
            if (viewport)
                return false;
            viewport = set->aViewport[i];
        }
    if (!viewport || !viewport->pCamera)
        return false;
    const TMatrix& world = light->pNode->GetWorldMatrix();
    const float cx = world.m[3][0], cy = world.m[3][1], cz = world.m[3][2];
    // As the light shader reads it: nothing is lit from the range on.
    const float range = std::max(light->range, 1e-6f);
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(cz) || !std::isfinite(range))
        return false;
    // The G-buffer holds positions as 16-bit floats (11 significant bits): a stored position may lie
    // up to half a unit in the last place of its largest coordinate from the surface drawn at its pixel.
    const float largest = std::max({std::fabs(cx), std::fabs(cy), std::fabs(cz)}) + range;
    // Half a last place is at most 1/2048 of a coordinate. With that error on all three axes a
    // distance is off by at most the square root of 3 times as much, which 1/512 covers. Example:
    // a largest centre coordinate of 100 and a range of 28 give largest 128 and a radius of 28 +
    // 0.25 + 0.001 = 28.251.
    const float radius = range + largest / 512.0f + 1e-3f;
    // The corners of the cube around the sphere, its faces along the camera's axes, projected: their
    // hull holds the sphere's picture while all of them lie in front of the camera.
    const TCamera* camera = viewport->pCamera;
    const TMatrix& view = camera->GetView();
    const TVector centre = view.Transform4(TVector(cx, cy, cz, 1.0f));
    // A camera node with a scale changes distances in view space: the radius grows by the view's
    // largest stretch, the largest column length when the columns are orthogonal (a rotation with
    // scales), else at most the square root of the sum of all squares.
    float dot[3][3];
    // dot[a][b] is the dot product of the view's columns a and b: the diagonal holds squared
    // column lengths, and the other entries are zero when the columns are perpendicular.
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            dot[a][b] = view.m[0][a] * view.m[0][b] + view.m[1][a] * view.m[1][b] + view.m[2][a] * view.m[2][b];
    const float squares = dot[0][0] + dot[1][1] + dot[2][2];
    const bool orthogonal = std::fabs(dot[0][1]) + std::fabs(dot[0][2]) + std::fabs(dot[1][2]) <= 1e-4f * squares;
    // Example: perpendicular columns of length 1, 1 and 2 give a diagonal of 1, 1, 4 and a stretch
    // of about 2. The fallback would give the square root of 6, about 2.45, which is larger than
    // needed but still a bound.
    const float stretch = orthogonal ? std::sqrt(std::max({dot[0][0], dot[1][1], dot[2][2]})) * 1.0001f : std::sqrt(squares);
    const float viewRadius = radius * stretch;
    if (!std::isfinite(viewRadius) || !std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(centre.z))
        return false;
    const TMatrix& projection = camera->GetProjection();
    // Starting inside out lets the first corner set both ends of each interval.
    float minX = HUGE_VALF, minY = HUGE_VALF, maxX = -HUGE_VALF, maxY = -HUGE_VALF;
    for (int corner = 0; corner < 8; ++corner)
    {
        // The three bits of corner choose the sign on each axis: corner 5 (binary 101) takes +x,
        // -y, +z.
        const TVector p(centre.x + ((corner & 1) ? viewRadius : -viewRadius),
                        centre.y + ((corner & 2) ? viewRadius : -viewRadius),
                        centre.z + ((corner & 4) ? viewRadius : -viewRadius), 1.0f);
        const TVector c = projection.Transform4(p);
        // With a corner at or behind the camera's plane, dividing by w no longer gives a hull that
        // holds the sphere, so the light gets a whole-target pass. The negated test catches a NaN
        // w too.
        if (!(c.w > 1e-5f))
            return false;
        minX = std::min(minX, c.x / c.w);
        maxX = std::max(maxX, c.x / c.w);
        minY = std::min(minY, c.y / c.w);
        maxY = std::max(maxY, c.y / c.w);
    }
    // Clip space to the viewport's pixels (row 0 at the top), two pixels wider on every side for the
    // rasteriser's rounding.
    const float left = std::trunc(viewport->left), top = std::trunc(viewport->top);
    const float width = std::trunc(viewport->right - viewport->left), height = std::trunc(viewport->bottom - viewport->top);
    // Example: a viewport at left 0 with width 1280 and clip x from -0.5 to 0.5 gives 320 - 2 =
    // 318 and 960 + 2 = 962. For y the ends swap, because clip y grows upwards: maxY gives the top
    // row and minY the bottom.
    const float x0 = left + (minX + 1.0f) * 0.5f * width - 2.0f, x1 = left + (maxX + 1.0f) * 0.5f * width + 2.0f;
    const float y0 = top + (1.0f - maxY) * 0.5f * height - 2.0f, y1 = top + (1.0f - minY) * 0.5f * height + 2.0f;
    const float targetWidth = float(gDeviceManager->GetRenderWidth()), targetHeight = float(gDeviceManager->GetRenderHeight());
    // A NaN is unequal to itself. Converting one to int is undefined, so it must be caught before
    // the casts below.
    if (!(x0 == x0 && x1 == x1 && y0 == y0 && y1 == y1))
        return false;
    // Left and top round down, right and bottom round up, so partly covered pixels stay in.
    // Clamping before the cast keeps the value in int range. A light wholly off the left side, say
    // x from -50 to -10, becomes 0 to 0, which Limit treats as empty.
    rect[0] = int(std::clamp(std::floor(x0), 0.0f, targetWidth));
    rect[1] = int(std::clamp(std::floor(y0), 0.0f, targetHeight));
    rect[2] = int(std::clamp(std::ceil(x1), 0.0f, targetWidth));
    rect[3] = int(std::clamp(std::ceil(y1), 0.0f, targetHeight));
    return true;
}

// The scissor state of the light passes: a pass over the whole target draws under the state the
// lighting step found, a limited pass under its rectangle (within the rectangle found, when the test
// was on). The state found is restored at the end.
class TLightPassScissor
{
public:
    TLightPassScissor()
    {
        if (!gDeviceManager)
            return;
        // Read once for the whole lighting step, so Limit and Whole work from the state found at
        // the start and not from the rectangle of the previous light.
        enabled = gDeviceManager->IsScissorTestEnabled();
        gDeviceManager->GetScissorRect(saved);
    }
    ~TLightPassScissor() { Whole(); }

    void Whole()
    {
        // Limit alone sets changed, after its own device test, so repeated whole-target passes
        // make no device calls and a null device never gets past this line.
        if (!changed)
            return;
        gDeviceManager->SetScissorRect(saved[0], saved[1], saved[2], saved[3]);
        gDeviceManager->EnableScissorTest(enabled);
        changed = false;
    }

    // False (and nothing set) when the rectangle holds no pixel.
    bool Limit(const int rect[4])
    {
        int r[4] = {rect[0], rect[1], rect[2], rect[3]};
        if (enabled)
        {
            // Example: with a saved rectangle from x 0 to 640, a reach of 600 to 900 shrinks to
            // 600 to 640, while 700 to 900 becomes 700 to 640 and is rejected as empty below.
            r[0] = std::max(r[0], int(saved[0]));
            r[1] = std::max(r[1], int(saved[1]));
            r[2] = std::min(r[2], int(saved[2]));
            r[3] = std::min(r[3], int(saved[3]));
        }
        // Returns before touching the device, so an earlier light's rectangle may still be set. On
        // false the caller must skip its draw, and call Whole or Limit before the next one.
        if (r[0] >= r[2] || r[1] >= r[3] || !gDeviceManager)
            return false;
        gDeviceManager->SetScissorRect(r[0], r[1], r[2], r[3]);
        if (!enabled)
            gDeviceManager->EnableScissorTest(1);
        changed = true;
        return true;
    }

private:
    int enabled = 0;
    int32_t saved[4] = {0, 0, 0, 0};
    bool changed = false;
};
}  // namespace

ONDA_VARIABLE(deferredrendering_disable, TVariableValue::Int(0), kVariableStartup,
              "Disable deferred rendering (use forward rendering).")
{
    TDeferredRendering* deferred = __GetDeferredRenderer();
    TForwardRendering* forward = __GetForwardRenderer();
    if (SwitchValue(value))
    {
        deferred->ReleaseTargets();
        if (deferred->enabled)
        {
            // ReleaseTargets switches shadows off when enabled is 0. The first call still saw the
            // flag set and left them alone, so it is called again once the flag is cleared.
            deferred->enabled = 0;
            deferred->ReleaseTargets();
        }
        forward->ownTargetMode = 0;
        return;
    }
    if (deferred->supported)
    {
        TRenderer::Enable(deferred);
        forward->ReleaseTargets();
    }
    else
        gCommandManager->PrintError("Deferred renderer not supported.");
}

TDeferredRendering* __GetDeferredRenderer()
{
    return &sDeferred;
}

TShader* TShaderLink::Get()
{
    // Looked up by name on first use and kept until ForgetShaders clears it. A failed lookup
    // leaves null, so the next call tries again and callers must cope with null.
    if (!shader && gShaderManager)
        shader = gShaderManager->FindShader(TName(name));
    return shader;
}

TShader* TShaderLink::Require()
{
    if (!Get())
        ONDA_ABORT("TClusterHandle::TClusterHandle", "unable to find cluster object with user id 0x%08x ('%s')",
                   uint32_t(TName(name).value), name);
    return shader;
}

// ---------------------------------------------------------------------------
// TDeferredRendering

TDeferredRendering::TDeferredRendering()
    : TRenderer("TDeferredRendering", 3, kRendererDeferred),
      targets(),
      textures(),
      alphaBlend(nullptr),
      particles(nullptr),
      gbuffer{"Shader_deferredrendering_gbuffer", nullptr},
      imposter{"Shader_imposter_deferredrendering", nullptr},
      directional{"Shader_deferredrendering_light_directional", nullptr},
      point{"Shader_deferredrendering_light_point", nullptr},
      spot{"Shader_deferredrendering_light_spot", nullptr},
      combine{"Shader_deferredrendering_combine", nullptr}
{
}

TDeferredRendering::~TDeferredRendering() {}

void TDeferredRendering::ForgetShaders()
{
    // A link left out of this list would keep its old pointer, because Get looks a shader up again
    // just when the pointer is null.
    for (TShaderLink* link : {&gbuffer, &imposter, &directional, &point, &spot, &combine})
        link->shader = nullptr;
}

void TDeferredRendering::CheckSupport(const TRenderCaps& caps)
{
    // The checks below can clear this flag but not set it, and none returns early, so the log
    // names each missing capability and not just the first. Four targets are required because
    // _OpaqueGBuffer binds four at once.
    supported = 1;
    if (caps.maxRenderTargets < 4)
    {
        supported = 0;
        LogMessage(kCheck, "disabled (device does not support 4 MRT)");
    }
    if (caps.pixelShaderVersion < 3000)
    {
        supported = 0;
        LogMessage(kCheck, "disabled (device does not support pixel shader 3)");
    }
    if (!caps.floatFormats)
    {
        supported = 0;
        LogMessage(kCheck, "disabled (device floating point RT capabilities are inadequate)");
    }
    if (supported)
        return;
    TVariable* disable = &sVariabledeferredrendering_disable;
    const int32_t type = disable->value.type;
    const bool nonzero = (type == kValueInt || type == kValueHex || type == kValueFloat || type == kValueName) &&
                         SwitchValue(disable->value) != 0;
    if (nonzero)
    {
        disable->value = TVariableValue::Int(0);
        disable->OnChange();
    }
}

void TDeferredRendering::_CreateRenderTargets()
{
    const int width = gDeviceManager->GetRenderWidth();
    const int height = gDeviceManager->GetRenderHeight();
    LogMessage(kCreate, "%dx%d", width, height);
    // An existing set is kept whatever its size, because overwriting the pointers would lose
    // references that ReleaseTargets has to drop. A new size therefore needs ReleaseTargets first,
    // as in CreateTargets.
    if (targets[kDeferredColor] || !gRenderTargetManager)
        return;
    for (int i = 0; i < kDeferredTargets; ++i)
    {
        targets[i] = gRenderTargetManager->CreateRenderTarget(TName(kTargetNames[i]), width, height,
                                                              kDeferredTargetFormat, nullptr, kRenderTargetPicture);
        textures[i] = targets[i] ? targets[i]->GetTexture() : nullptr;
    }
}

void TDeferredRendering::ForgetClusterObjects()
{
    // Shader pointers come back by themselves through Get, but the two queues are looked up in
    // OnEnable alone. Until that runs again, the transparent steps here draw no objects.
    ForgetShaders();
    alphaBlend = particles = nullptr;
}

void TDeferredRendering::OnEnable()
{
    // gRenderDeviceReady is itself a pointer that may be unset, so it is tested before it is
    // called.
    if (!gRenderDeviceReady || !gRenderDeviceReady() || !enabled)
        return;
    ForgetShaders();
    _CreateRenderTargets();
    // The shaders hold the texture bindings, so these are renewed whenever the targets may have
    // changed. Position and Normal are bound to the light shaders here and nowhere else; Temp1 is
    // bound again in each lighting step.
    for (TShader* light : {directional.Get(), point.Get(), spot.Get()})
    {
        Slot(light, kSlotColor0, textures[kDeferredPosition]);
        Slot(light, kSlotColor1, textures[kDeferredNormal]);
        Slot(light, kSlotNormal0, textures[kDeferredTemp1]);
    }
    Slot(combine.Get(), kSlotColor0, textures[kDeferredColor]);
    Slot(combine.Get(), kSlotColor1, textures[kDeferredTemp2]);
    alphaBlend = particles = nullptr;
    // The queues come from the first scene. Without a scene both stay null, and the drawing
    // helpers skip a null queue.
    if (gRenderSceneManager && gRenderSceneManager->GetSceneCount() > 0)
    {
        alphaBlend = TRenderScene::FindRenderQueue(gRenderSceneManager->GetScene(0), sAlphaBlend);
        particles = TRenderScene::FindRenderQueue(gRenderSceneManager->GetScene(0), sParticles);
    }
    gDeviceManager->__NotifyRenderPipelineChange();
}

void TDeferredRendering::ReleaseTargets()
{
    if (targets[kDeferredColor])
        for (int i = 0; i < kDeferredTargets; ++i)
        {
            if (targets[i])
                targets[i]->Release();
            targets[i] = nullptr;
            textures[i] = nullptr;
        }
    // Shadows go off when the renderer itself is off. A release that is part of CreateTargets on
    // an enabled renderer leaves them as they were.
    if (!enabled)
        gShadowManager->SetEnabled(0);
}

void TDeferredRendering::CreateTargets()
{
    // The release must come first: _CreateRenderTargets returns early while Color exists, so the
    // old size would stay.
    ReleaseTargets();
    OnEnable();
}

void TDeferredRendering::BeginFrame()
{
    // Entry 0 of the manager's list is left alone, which is why _LightingAndCombine adds 1 when it
    // names a deferred target by index.
    for (int i = 0; i < kDeferredTargets; ++i)
        gRenderManager->targets[i + 1] = targets[i];
}

void TDeferredRendering::ClearFrame(uint32_t clearFlags, uint32_t)
{
    if (!targets[kDeferredColor])
        return;
    TRenderManager* rm = gRenderManager;
    // The caller's clear flags are translated bit by bit into bind flags. Depth is bound in any
    // case, but cleared on request alone.
    const uint32_t bind = kBindDepth | ((clearFlags & kClearColor) ? uint32_t(kBindClearColor) : 0u) |
                          ((clearFlags & kClearDepth) ? uint32_t(kBindClearDepth) : 0u) |
                          ((clearFlags & kClearStencil) ? uint32_t(kBindClearStencil) : 0u);
    rm->_SetRenderTarget(targets[kDeferredColor], nullptr, nullptr, nullptr, bind,
                         (clearFlags & kClearColor) ? __BackgroundColor() : 0, 1.0f);
    rm->_SetRenderTarget(targets[kDeferredPosition], targets[kDeferredNormal], targets[kDeferredTemp1],
                         targets[kDeferredTemp2], kBindClearColor, 0, 1.0f);
    // One bind carries a single clear colour, so Position, which needs a different one from the
    // other three, is bound again by itself and cleared a second time.
    rm->_SetRenderTarget(targets[kDeferredPosition], nullptr, nullptr, nullptr, kBindClearColor, 0x00FFFFFFu, 1.0f);
}

// Passes must come in the order 0, 1, 20, 21. Pass 20 clears the targets that pass 1 reads and
// refills them with transparent surfaces for pass 21. Pass 0 draws the scenes of the given
// viewport; the others ignore the viewport argument. Other pass numbers do nothing.
void TDeferredRendering::RenderPass(TViewport* viewport, int pass)
{
    if (!targets[kDeferredColor])
        return;
    switch (pass)
    {
    case 0:
        gRenderManager->ResetBinding();
        if (viewport)
            _OpaqueGBuffer(viewport);
        return;
    case 1:
        gRenderManager->ResetBinding();
        _OpaqueLighting();
        return;
    case 20:
        gRenderManager->ResetBinding();
        _TransparentGBuffer();
        return;
    case 21:
        gRenderManager->ResetBinding();
        _LightingAndCombine(1);
        return;
    default:
        return;
    }
}

void TDeferredRendering::_OpaqueGBuffer(TViewport* viewport)
{
    TRenderManager* rm = gRenderManager;
    // Colour is not cleared here, because that would wipe what ClearFrame put into the targets,
    // including the background in Color.
    rm->_SetRenderTarget(targets[kDeferredColor], targets[kDeferredPosition], targets[kDeferredNormal],
                         targets[kDeferredTemp1], kBindDepth | kBindClearDepth | kBindClearStencil, 0, 1.0f);
    // Set before the scenes are drawn, so that imposters drawn with them use the shader variant
    // that matches the bound targets.
    gImposterService.shader = imposter.Get();
    if (__RequestShader(gbuffer.Get()))
        gViewportManager->RenderViewportScenes(viewport, gbuffer.Get());
    rm->RecordPipelineStep("G-Buffer create (opaque)", gbuffer.Get());
}

void TDeferredRendering::_OpaqueLighting()
{
    TRenderManager* rm = gRenderManager;
    TShader* g = gbuffer.Get();
    TShader* imp = imposter.Get();
    // Temp2 serves as the alpha buffer first and as the light target later in the same pass. Depth
    // is bound without a clear, so the opaque surfaces' depth is still there for the transparent
    // objects.
    rm->_SetRenderTarget(targets[kDeferredTemp2], nullptr, nullptr, nullptr, kBindDepth | kBindClearColor, 0, 1.0f);
    if (alphaBlend)
    {
        // The G-buffer and imposter shaders are shared with the other steps, so each define set
        // here must be removed from both after drawing, or later draws would use the wrong
        // variant.
        Define(g, sAlphaPass);
        Define(imp, sAlphaPass);
        gImposterService.shader = imp;
        DrawTransparent(g, alphaBlend);
        DrawTransparent(g, particles);
        rm->RecordPipelineStep("A-Buffer create", g);
        Undefine(g, sAlphaPass);
        Undefine(imp, sAlphaPass);
    }
    // Ends drawing into Temp2 before _AlphaCombine reads it as a texture.
    rm->EndScene();
    _AlphaCombine(kDeferredColor, sAlphaCombine, kDeferredTemp2, "Alpha blend combine");
    if (gShadowManager->AreShadowsOn())
    {
        TRenderPassScope shadows(kRenderPassShadows);
        rm->_SetRenderTarget(targets[kDeferredTemp3], nullptr, nullptr, nullptr, kBindDepth, 0, 1.0f);
        // Temp3 starts as a copy of Position, and the transparent surfaces' positions are drawn
        // over the copy. Position itself keeps the opaque surfaces alone, which the lighting below
        // still reads. The shadows must be rendered before that lighting, because it samples their
        // maps.
        CopyOver(textures[kDeferredPosition]);
        if (alphaBlend)
        {
            Define(g, sPositionOutput);
            Define(imp, sPositionOutput);
            DrawTransparent(g, alphaBlend);
            DrawTransparent(g, particles);
            rm->RecordPipelineStep("Render transparency position", g);
            Undefine(g, sPositionOutput);
            Undefine(imp, sPositionOutput);
        }
        rm->EndScene();
        gShadowManager->RenderShadows();
    }
    _LightingAndCombine(0);
}

// Runs the combine shader over one target with another as input. Nothing is cleared and no depth
// is bound. Target and source must differ, since a texture cannot be read while it is drawn to.
// Slot 0 still holds the source afterwards, so the next user of the combine shader must set it, as
// _LightingAndCombine does.
void TDeferredRendering::_AlphaCombine(int target, TName define, int source, const char* step)
{
    TRenderManager* rm = gRenderManager;
    TShader* c = combine.Get();
    rm->_SetRenderTarget(targets[target], nullptr, nullptr, nullptr, 0, 0, 1.0f);
    Define(c, define);
    Slot(c, kSlotColor0, textures[source]);
    Fullscreen(c);
    rm->RecordPipelineStep(step, c);
    Undefine(c, define);
    rm->EndScene();
}

void TDeferredRendering::_TransparentGBuffer()
{
    TRenderManager* rm = gRenderManager;
    // Must run before the bind below, which clears Color. Temp3 carries the result over to the
    // transparency combine, where it is the picture behind the transparent surfaces.
    _AlphaCombine(kDeferredTemp3, sAlphaCombine2, kDeferredColor, "A-Buffer alpha combine 2");
    // Colour and stencil are cleared but depth is not, so the opaque surfaces' depth still applies
    // to the transparent ones.
    rm->_SetRenderTarget(targets[kDeferredColor], targets[kDeferredPosition], targets[kDeferredNormal],
                         targets[kDeferredTemp1], kBindDepth | kBindClearColor | kBindClearStencil, 0, 1.0f);
    if (alphaBlend)
    {
        gImposterService.shader = imposter.Get();
        DrawTransparent(gbuffer.Get(), alphaBlend);
        DrawTransparent(gbuffer.Get(), particles);
        rm->RecordPipelineStep("G-Buffer create (transparent)", gbuffer.Get());
    }
}

// An argument of 0 lights and combines the opaque surfaces, any other value the transparent ones.
// Lights are gathered in Temp2 first, then the result is put together in the target that
// SwapRenderTarget binds.
void TDeferredRendering::_LightingAndCombine(int argument)
{
    TRenderManager* rm = gRenderManager;
    TShader* c = combine.Get();
    rm->_SetRenderTarget(targets[kDeferredTemp2], nullptr, nullptr, nullptr,
                         kBindDepth | (argument ? uint32_t(kBindClearColor) : 0u), 0, 1.0f);
    {
        TRenderPassScope lights(kRenderPassLights);
        _LightingStep(argument);
    }
    rm->EndScene();
    rm->sceneTargetA = argument ? 1 + kDeferredTemp1 : 1 + kDeferredTemp3;
    rm->sceneTargetB = 1 + kDeferredTemp2;
    rm->ResetBinding();
    rm->SwapRenderTarget(kBindDepth | kBindClearColor, 0, 1.0f);
    if (!argument)
    {
        // A frame that does not clear the colour has the sky in "Color": it stays where nothing was lit.
        const bool sky = !(rm->frameClearFlags & kClearColor);
        if (sky)
            Define(c, sSkyBackground);
        Slot(c, kSlotColor0, textures[kDeferredColor]);
        Slot(c, kSlotColor1, textures[kDeferredTemp2]);
        // The copy goes down first and the combine is drawn over it, so Color remains wherever the
        // combine leaves a pixel untouched.
        CopyOver(textures[kDeferredColor]);
        Fullscreen(c);
        rm->RecordPipelineStep("Opaque combine", c);
        if (sky)
            Undefine(c, sSkyBackground);
        // Temp2 becomes a render target again in the next step, so it must not stay bound as a
        // texture.
        Slot(c, kSlotColor1, nullptr);
        return;
    }
    Define(c, sTransparent);
    Slot(c, kSlotColor0, textures[kDeferredColor]);
    Slot(c, kSlotColor1, textures[kDeferredTemp2]);
    Slot(c, kSlotUser0, textures[kDeferredTemp3]);
    CopyOver(textures[kDeferredTemp3]);
    Fullscreen(c);
    rm->RecordPipelineStep("Transparency combine", c);
    Undefine(c, sTransparent);
    Slot(c, kSlotColor1, nullptr);
    Slot(c, kSlotUser0, nullptr);
    // Drawn last, because these objects blend with the finished picture and need the transparency
    // combine beneath them.
    DrawOverLitScene(gbuffer.Get(), alphaBlend);
    DrawOverLitScene(gbuffer.Get(), particles);
}

void TDeferredRendering::_LightingStep(int argument)
{
    gDeviceManager->Clear(kClearColor, 0, 1.0f, 0);
    TShader* lights[3] = {directional.Get(), point.Get(), spot.Get()};
    const int shadowsOn = gShadowManager->AreShadowsOn();
    // The shadow masks hold the opaque surfaces' shadows: the transparent lighting is drawn without them.
    const bool masks = shadowsOn && argument == 0;
    // Set in both rounds, with null in the transparent one, as the masks bound for the opaque
    // round would otherwise still be in the slots.
    for (TShader* s : lights)
    {
        Slot(s, kSlotUser0, masks ? gShadowManager->GetShadowMap(0) : nullptr);
        Slot(s, kSlotUser1, masks ? gShadowManager->GetShadowMap(1) : nullptr);
        Slot(s, kSlotNormal0, textures[kDeferredTemp1]);
    }
    if (!gLightManager)
        return;
    const float gameTime = gTimer ? gTimer->GetGameTime() : 0.0f;
    int index = 0, directionalCount = 0, shadowCasters = 0;
    // Every light pass marks each surface pixel of the whole target in the light target's alpha (the
    // combine's surface mask): once one pass has covered the target, a point light's pass adds nothing
    // beyond its range and is limited to the pixels the range can reach.
    TLightPassScissor scissor;
    bool maskDrawn = false;
    for (int i = 0; i < gLightManager->GetLightCount(); ++i)
    {
        TLight* light = gLightManager->GetLight(i);
        if (!light->IsDrawable(gLightManager->detailLevel))
            continue;
        // Counted before use, so the first four drawable casters pass the test below. From the
        // fifth on the flag is false for that light and for the lights after it.
        if (light->castsShadow)
            ++shadowCasters;
        __FillLightBlockCommon(light, light->power * light->intensity, masks && shadowCasters <= 4);
        // The block must be complete before Fullscreen draws with it. Vectors 13 to 16 hold the
        // rows of the light's inverse world matrix, which takes world positions into the light's
        // own space.
        gLightBlock[11] = TVector(light->group140[0][0], light->group140[0][1], light->group140[0][2], light->group140[0][3]);
        gLightBlock[12] = TVector(light->group140[1][0], light->group140[1][1], light->group140[1][2], light->group140[1][3]);
        TMatrix inverse;
        inverse.SetInverse(light->pNode->GetWorldMatrix());
        for (int r = 0; r < 4; ++r)
            gLightBlock[13 + r] = inverse.GetRow(r);
        // Both counters still exclude this light. With a directional, a point and a second
        // directional light, the third gets index 2 and directional number 1.
        gLightBlock[17] = TVector(float(index), float(directionalCount), gameTime, gameTime);
        gLightBlock[18].x = light->fadeStart;
        ++index;
        switch (light->type)
        {
        case kLightDirectional:
            Slot(lights[0], kSlotUser7, light->pTexture);
            scissor.Whole();
            Fullscreen(lights[0]);
            // Fullscreen skips an unusable shader silently, so the shader is asked for again: the
            // mask counts as drawn if it was available.
            maskDrawn = maskDrawn || __RequestShader(lights[0]);
            ++directionalCount;
            gRenderManager->RecordPipelineStep("Lighting (directional light)", lights[0]);
            break;
        case kLightPoint:
        {
            int reach[4];
            if (maskDrawn && limitPointLights && PointLightReach(light, reach))
            {
                // Leaves the switch, not the loop. The light's index has been used up already, so
                // the numbering of later lights does not depend on what is in view.
                if (!scissor.Limit(reach))
                    break;  // no pixel in range
            }
            else
                scissor.Whole();
            Fullscreen(lights[1]);
            maskDrawn = maskDrawn || __RequestShader(lights[1]);
            break;
        }
        case kLightSpot:
            if (light->mode == 1)
                Define(lights[2], sSubtract);
            Slot(lights[2], kSlotUser7, light->pTexture);
            scissor.Whole();
            Fullscreen(lights[2]);
            maskDrawn = maskDrawn || __RequestShader(lights[2]);
            gRenderManager->RecordPipelineStep("Lighting (spot light)", lights[2]);
            // Removed after each spot light, so that a subtracting light does not affect the next
            // one.
            Undefine(lights[2], sSubtract);
            break;
        default:
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// Shader parameter plugins of the deferred renderer

class TLightSettings : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader*, TShaderParameter* parameter, TMaterial*, const TVertexFormat*) override
    {
        // Sends the whole block as _LightingStep last filled it, so the values belong to the light
        // being drawn.
        parameter->SetVectorArray(kLightBlockVectors, gLightBlock);
    }
};
ONDA_SHADER_PLUGIN(TLightSettings);

class TDeferredLight : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader*, TShaderParameter* parameter, TMaterial*, const TVertexFormat*) override
    {
        const int32_t zero[4] = {0, 0, 0, 0};
        parameter->SetIntArray(4, zero);
    }
};
ONDA_SHADER_PLUGIN(TDeferredLight);

class TDeferredMatrix : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader*, TShaderParameter* parameter, TMaterial*, const TVertexFormat*) override
    {
        // Without a current viewport or a render camera the parameter is left as it was.
        if (gViewportManager && gViewportManager->GetCurrentViewport() && gCameraManager &&
            gCameraManager->GetRenderCamera())
            parameter->SetMatrix(gCameraManager->GetRenderCamera()->GetView());
    }
};
ONDA_SHADER_PLUGIN(TDeferredMatrix);

class TAmbientOcclusionSettings : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader*, TShaderParameter* parameter, TMaterial*, const TVertexFormat*) override
    {
        parameter->SetVector(TVector(0, 0, 0, 0.1f));
    }
};
ONDA_SHADER_PLUGIN(TAmbientOcclusionSettings);

class TBackgroundColor : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader*, TShaderParameter* parameter, TMaterial*, const TVertexFormat*) override
    {
        TViewport* v = gViewportManager ? gViewportManager->GetCurrentViewport() : nullptr;
        if (!v)
            return;
        // The bytes are taken in memory order, the first one going to x, and scaled to 0..1: 255
        // becomes 1 and 51 becomes 0.2.
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&v->backgroundColor);
        parameter->SetVector(TVector(b[0] / 255.0f, b[1] / 255.0f, b[2] / 255.0f, b[3] / 255.0f));
    }
};
ONDA_SHADER_PLUGIN(TBackgroundColor);
