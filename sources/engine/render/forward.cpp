/*
 * Draws the scenes once per light, straight into the bound target. The frame start publishes the
 * renderer's own target if that mode is on, the frame clear prepares the back buffer if it is off,
 * and pass 0 does the drawing: first with one main directional light, then again for each spot
 * light on the objects it reaches. Each light's values travel through the global light block,
 * which is filled before the shader is requested. The alpha-blend queue follows the scenes within
 * each light's turn.
 */
#include <algorithm>
#include <cmath>

#include "core/system/log.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/renderers.h"
#include "engine/render/renderscene.h"
#include "engine/render/rendertarget.h"
#include "engine/render/shader.h"
#include "engine/render/viewport.h"

namespace
{
const char* const kCreateTargets = "TForwardRendering::_CreateRenderTargets";
const TName sForwardAlphaBlend("Alpha blend");
const double kDegrees = 180.0 / 3.14159265358979323846;

TForwardRendering sForward;

// Vectors 0 to 10 and the first component of vector 15 of the light block, the forward way.
void FillForwardBlock(const TLight* light, float vector1W, int index)
{
    const int shadowsOn = gShadowManager->AreShadowsOn();
    __FillLightBlockCommon(light, vector1W, true);
    // This must follow the common fill, whose vector 6 it overwrites when shadows are off.
    if (!shadowsOn)
        gLightBlock[6] = TVector(0, 0, 0, 1);
    gLightBlock[15].x = float(index);
}

float Length(float x, float y, float z)
{
    return std::sqrt(x * x + y * y + z * z);
}
}  // namespace

TForwardRendering* __GetForwardRenderer()
{
    return &sForward;
}

TForwardRendering::TForwardRendering()
    : TRenderer("TForwardRendering", 0, kRendererForward),
      ownTargetMode(0),
      ownTarget(nullptr),
      lightCount(0),
      directional{"Shader_forwardrendering_light_directional", nullptr},
      spot{"Shader_forwardrendering_light_spot", nullptr},
      imposter{"Shader_imposter_forwardrendering", nullptr}
{
}

TForwardRendering::~TForwardRendering() {}

void TForwardRendering::ForgetShaders()
{
    // The pointers are only cleared, not released; enabling the renderer starts from this state.
    directional.shader = spot.shader = imposter.shader = nullptr;
}

void TForwardRendering::CheckSupport(const TRenderCaps& caps)
{
    // 2000 stands for version 2.0, so 1004 is refused and 3000 accepted.
    supported = caps.pixelShaderVersion >= 2000 ? 1 : 0;
}

void TForwardRendering::OnEnable()
{
    ForgetShaders();
    CreateTargets();
}

void TForwardRendering::ReleaseTargets()
{
    if (!ownTargetMode)
        return;
    if (ownTarget)
        ownTarget->Release();
    // Null makes a second release harmless and sends the scene pass to the back buffer until a new
    // target exists.
    ownTarget = nullptr;
}

void TForwardRendering::CreateTargets()
{
    // The old target goes first, as creation overwrites the pointer.
    if (ownTargetMode)
        ReleaseTargets();
    _CreateRenderTargets();
}

void TForwardRendering::_CreateRenderTargets()
{
    // The readiness hook is a pointer and may be null, so it is tested before it is called.
    // Leaving here keeps ownTarget as it is.
    if (!ownTargetMode || !gRenderDeviceReady || !gRenderDeviceReady() || !gRenderTargetManager)
        return;
    const int width = gDeviceManager->GetRenderWidth();
    const int height = gDeviceManager->GetRenderHeight();
    LogMessage(kCreateTargets, "%dx%d", width, height);
    ownTarget = gRenderTargetManager->CreateRenderTarget(TName("ForwardRenderingRenderTexture"), width, height,
                                                         kForwardTargetFormat, nullptr, kRenderTargetPicture);
}

void TForwardRendering::BeginFrame()
{
    if (ownTargetMode)
        gRenderManager->targets[1] = ownTarget;
}

void TForwardRendering::ClearFrame(uint32_t clearFlags, uint32_t color)
{
    if (ownTargetMode)
        return;
    gRenderManager->_SetBackBuffer(1);
    gDeviceManager->Clear(clearFlags, color, 1.0f, 0);
}

void TForwardRendering::RenderPass(TViewport* viewport, int pass)
{
    // Passes other than 0 and 21 do nothing here, and neither does pass 0 without a viewport.
    if (pass == 0 && viewport)
        _ScenePass(viewport);
    else if (pass == 21)
        gRenderManager->_SetBackBuffer(1);
}

void TForwardRendering::_ScenePass(TViewport* v)
{
    TRenderManager* rm = gRenderManager;
    const bool ownTargetBound = ownTargetMode && ownTarget;
    if (ownTargetBound)
        rm->_SetRenderTarget(ownTarget, nullptr, nullptr, nullptr, kBindDepth, 0, 1.0f);
    else
        rm->_SetBackBuffer(1);
    // The colour stays what the frame's clear left (rendermanager.backgroundcolor).
    if (v->flags & kViewportClearDepth)
        gDeviceManager->Clear(kClearDepth | kClearStencil, 0, 1.0f, 0);
    else
    {
        // Without the depth flag only the stencil is cleared, so depth already in the target still
        // hides what this viewport draws.
        rm->ResetBinding();
        rm->BeginScene();
        gDeviceManager->Clear(kClearStencil, 0, 1.0f, 0);
    }
    TRenderQueue* alphaBlend = nullptr;
    // The queue is taken from scene 0, whichever scenes the viewport shows.
    if (gRenderSceneManager && gRenderSceneManager->GetSceneCount() > 0)
        alphaBlend = TRenderScene::FindRenderQueue(gRenderSceneManager->GetScene(0), sForwardAlphaBlend);
    lightCount = 0;
    // Without a light manager the pass ends after its clears and draws no objects.
    if (!gLightManager)
        return;

    // The main light: the first drawable directional light, else the first directional light at all.
    TLight* main = nullptr;
    for (int i = 0; i < gLightManager->GetLightCount() && !main; ++i)
    {
        TLight* l = gLightManager->GetLight(i);
        if (l->type == kLightDirectional && l->IsDrawable(0))
            main = l;
    }
    for (int i = 0; i < gLightManager->GetLightCount() && !main; ++i)
        if (gLightManager->GetLight(i)->type == kLightDirectional)
            main = gLightManager->GetLight(i);
    if (main)
    {
        FillForwardBlock(main, main->intensity, 0);
        // Set before the scenes are drawn, since the service is global and could still hold
        // another shader.
        gImposterService.shader = imposter.Get();
        TShader* shader = directional.Get();
        if (__RequestShader(shader))
        {
            gViewportManager->RenderViewportScenes(v, shader);
            if (alphaBlend)
                TRenderQueue::Render(shader, alphaBlend);
        }
        // The main light counts toward the limit even when its shader could not be requested.
        lightCount = 1;
    }

    // Further lights: spot lights drawn on the objects they reach.
    int index = 0;
    for (int i = 0; i < gLightManager->GetLightCount(); ++i)
    {
        TLight* light = gLightManager->GetLight(i);
        if (light->type == kLightDirectional || !light->IsDrawable(0))
            continue;
        // The index starts again at 0 for the further lights and advances for each drawable one,
        // including a type that the spot test below then skips.
        FillForwardBlock(light, light->power * light->intensity, index++);
        TShader* shader = spot.Get();
        if (light->type == kLightSpot && __RequestShader(shader) && gRenderSceneManager)
        {
            // The filter is global: it is set for this light's draws and put back afterwards, so
            // that later drawing is not cut down to the objects this light reaches.
            TRenderFilter saved = gForwardRenderFilter;
            gForwardRenderFilter = &_IsLitBy;
            // A viewport that lists no scenes shows all of them. Otherwise the count is capped at
            // the array size and empty slots are skipped.
            if (v->sceneCount <= 0)
                for (int s = 0; s < gRenderSceneManager->GetSceneCount(); ++s)
                    gRenderSceneManager->RenderSceneFiltered(gRenderSceneManager->GetScene(s), shader, light);
            else
                for (int s = 0; s < std::min<int>(v->sceneCount, kViewportMaxScenes); ++s)
                    if (v->aRenderScene[s])
                        gRenderSceneManager->RenderSceneFiltered(v->aRenderScene[s], shader, light);
            if (alphaBlend)
                TRenderQueue::_DrawObjects(alphaBlend, shader, &_IsLitBy, light);
            gForwardRenderFilter = saved;
        }
        // The loop ends when lightCount reaches kForwardMaxLights + 1. With a main light already
        // counted, that allows kForwardMaxLights further lights.
        if (++lightCount > kForwardMaxLights)
            break;
    }
}

// Tells whether a spot light reaches an object, returning 1 if so. Tests that settle the matter
// early come first: light inside the object, out of range, outside the view. Only what is left
// goes through the cone test with its inverse trigonometry.
int TForwardRendering::_IsLitBy(TRenderObject* object, const TMatrix& viewProjection, void* user)
{
    const TLight* light = static_cast<const TLight*>(user);
    if (!object->pNode || !light || !light->pNode)
        return 0;
    const TBoundingBox& box = object->GetBoundingBox();
    const TMatrix& world = object->GetWorldMatrix();
    // The radius used for the object in all the tests below: a size.w of 10 gives 6.
    const float r = 0.6f * box.size.w;
    const TVector c = world.TransformPoint(box.centre);
    const TMatrix& lightWorld = light->pNode->GetWorldMatrix();
    const TVector p = lightWorld.GetTranslation();
    const float range = light->range;
    // For a large object the sphere is too coarse, so the light is moved into the object's space
    // and compared with the box itself. A light inside the box lights it whatever way the cone
    // points.
    if (r > 10.0f)
    {
        TMatrix inverse;
        inverse.SetInverse(world);
        const TVector local = inverse.TransformPoint(p);
        const TVector& lo = box.box.min;
        const TVector& hi = box.box.max;
        if (local.x >= lo.x && local.x <= hi.x && local.y >= lo.y && local.y <= hi.y && local.z >= lo.z &&
            local.z <= hi.z)
            return 1;
        if (r > 100.0f)
        {
            // Clamping finds the nearest point of the box. With local.x at 130 and hi.x at 100, dx
            // is 30; within the span it is 0.
            const float dx = local.x - std::clamp(local.x, lo.x, hi.x);
            const float dy = local.y - std::clamp(local.y, lo.y, hi.y);
            const float dz = local.z - std::clamp(local.z, lo.z, hi.z);
            if (Length(dx, dy, dz) > 1.1f * range)
                return 0;
        }
    }
    const float distance = Length(p.x - c.x, p.y - c.y, p.z - c.z);
    if (r <= 10.0f && distance < r)
        return 1;
    // Compares the near side of the sphere with the range: distance 25, radius 5 and range 20 give
    // 20 >= 20, so the object is not lit.
    if (distance - r >= range)
        return 0;
    if (__BoxClipTest(box, world, viewProjection) == cClipOutside)
        return 0;
    // Row 2 of the light's matrix is the cone's axis. Dividing by its length keeps a scaled matrix
    // from changing the cosine, and a zero distance or axis leaves the cosine at 1, an angle of 0.
    const float dl = Length(lightWorld.m[2][0], lightWorld.m[2][1], lightWorld.m[2][2]);
    float cosine = 1.0f;
    if (distance > 0 && dl > 0)
        cosine = ((c.x - p.x) * lightWorld.m[2][0] + (c.y - p.y) * lightWorld.m[2][1] + (c.z - p.z) * lightWorld.m[2][2]) /
                 (distance * dl);
    // Adds the angle the sphere covers as seen from the light to the mean of the two cone angles,
    // in degrees. Radius 5 at distance 10 covers 30; cone angles 20 and 40 add 30, so the object
    // is lit while its centre lies less than 60 degrees off the axis. The cap at 1 keeps asin
    // defined when the light is within the radius.
    const double spread = std::asin(std::min(distance > 0 ? r / distance : 1.0f, 1.0f)) * kDegrees +
                          (light->coneAngles[0] + light->coneAngles[1]) * 0.5;
    // Rounding can push the cosine just past 1, where acos gives NaN and the comparison would fail
    // for an object right on the axis; the clamp prevents that.
    return spread > std::acos(std::clamp(cosine, -1.0f, 1.0f)) * kDegrees ? 1 : 0;
}
