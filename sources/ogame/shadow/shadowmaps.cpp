// The shadow maps of one light: cascaded orthographic maps of a directional light with their cached
// caster lists, and the perspective map of a point or spot light from the shared caster list. Each map is
// projected into the light's mask channel right after it was drawn.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/system/core.h"
#include "core/system/timer.h"
#include "engine/render/camera.h"
#include "engine/render/canvas.h"
#include "engine/render/mesh.h"
#include "engine/render/rendermanager.h"
#include "engine/render/renderscene.h"
#include "engine/render/rendertarget.h"
#include "engine/render/shader.h"
#include "ogame/shadow/shadow.h"
#include "ogame/shadow/shadowshaders.h"

// Stays null until an imposter manager installs it; DrawCasters then leaves the billboards out.
void (*gRenderImposterBillboards)(TShader* shader, int pass) = nullptr;

namespace
{
// Half a degree in radians. Multiplying a full opening angle in degrees by it gives the half angle
// that the tangent needs: 90 becomes a quarter of pi.
const double kHalfDegree = 3.14159265358979323846 / 360.0;

float Length3(const TVector& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The result has length 1, or 0 for a vector too short to normalise, so callers can test the
// length to detect a missing direction.
TVector Normal3(const TVector& v)
{
    const float l = Length3(v);
    return l > 1e-30f ? TVector(v.x / l, v.y / l, v.z / l, 0.0f) : TVector(0, 0, 0, 0);
}

TVector Cross(const TVector& a, const TVector& b)
{
    return TVector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f);
}

float Dot3(const TVector& a, const TVector& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float Distance(const TVector& a, const TVector& b)
{
    return Length3(TVector(a.x - b.x, a.y - b.y, a.z - b.z, 0.0f));
}

TVector Vector(const float v[4])
{
    return TVector(v[0], v[1], v[2], v[3]);
}

TVector WithW(TVector v, float w)
{
    v.w = w;
    return v;
}

// The scene the casters are taken from: the current render scene, else the first one.
TRenderScene* CasterScene()
{
    if (!gRenderSceneManager)
        return nullptr;
    if (TRenderScene* scene = gRenderSceneManager->GetCurrentScene())
        return scene;
    return gRenderSceneManager->GetSceneCount() > 0 ? gRenderSceneManager->GetScene(0) : nullptr;
}

// Calls f for every visible, shadow-casting render object of the scene's queues, in queue order; f
// returns false to stop.
template <class F>
void ForEachCaster(F f)
{
    TRenderScene* scene = CasterScene();
    if (!scene)
        return;
    const int count = std::clamp<int>(scene->queueCount, 0, kRenderSceneMaxQueues);
    for (int q = 0; q < count; ++q)
    {
        TRenderQueue* queue = scene->aRenderQueue[q];
        if (!queue)
            continue;
        for (TRenderObject* o = queue->lObject.pFirst; o; o = o->pNext)
            if (o->pNode && o->pNode->IsVisible() && o->GetMeshFlag() != 0 && !f(o))
                return;
    }
}

// The bound shadow map with its depth buffer, cleared (colour 0, depth 1), a scene begun.
void BindShadowMap(TRenderTarget* map, TRenderTarget* depth)
{
    TRenderManager* rm = gRenderManager;
    rm->ResetBinding();
    map->Bind(depth);
    gDeviceManager->Clear(kClearColor | kClearDepth, 0, 1.0f, 0);
    // The map was bound directly rather than through _SetRenderTarget, so the render manager is
    // told about it here. The caller must end the scene begun below.
    rm->currentTarget = map;
    rm->BeginScene();
}

void DrawCasters(const std::vector<TRenderObject*>& casters)
{
    TShader* shader = gShadowBufferShader.Require();
    // Imposter casters add their billboards to the shadow pass the imposters then draw.
    TShader* imposters = gRenderImposterBillboards ? gImposterShadowShader.Require() : nullptr;
    // The imposter service is shared with the normal rendering, so its state is saved, switched to
    // the shadow shader for the caster draws and put back at the end.
    const TImposterService saved = gImposterService;
    gImposterService.shader = imposters;
    gImposterService.pass = 1;
    if (__RequestShader(shader))
        for (TRenderObject* caster : casters)
            caster->RenderWithShader(shader);
    // Instances gathered by the caster draws have to go out while the shadow map is still bound
    // and before the billboards follow.
    if (gMeshManager)
        gMeshManager->FlushInstancing();
    if (imposters)
        gRenderImposterBillboards(imposters, 1);
    gImposterService = saved;
}

void ProjectionPass(TRenderTarget* const masks[2], const TMatrix& projectionPass, const char* step)
{
    TRenderManager* rm = gRenderManager;
    if (gCanvasManager)
        gCanvasManager->ResetAperture();
    // Replaces the light matrix that the caster draw used, so this pass must come after the map is
    // finished.
    gShadowProjection = projectionPass;
    rm->ResetBinding();
    // Bound without clearing: the masks already hold the results of earlier splits and lights, and
    // those have to survive.
    rm->_SetRenderTarget(masks[0], masks[1], nullptr, nullptr, 0, 0, 1.0f);
    TShader* shader = gShadowProjectionShader.Require();
    __DrawShadowFullscreen(shader);
    rm->RecordPipelineStep(step, shader);
    rm->EndScene();
}

// The vectors the directional and the projected passes share: 0, 1, 2, 5, 6 and 7.
void WriteLightVectors(TLight* light, const TShadowView* camera, const TVector& position)
{
    const TMatrix& world = light->pNode->GetWorldMatrix();
    const TMatrix& view = camera->GetView();
    const TMatrix& cameraWorld = camera->GetCameraWorld();
    gShadowParameters[0] = WithW(view.TransformPoint(position), 1.0f);
    gShadowParameters[1] = WithW(view.TransformPoint(world.GetRow(2)), 1.0f);
    gShadowParameters[2] = Vector(light->MaskVector(0));
    gShadowParameters[5] = WithW(cameraWorld.TransformDirection(world.GetRow(0)), 1.0f);
    gShadowParameters[6] = WithW(cameraWorld.TransformDirection(world.GetRow(1)), 1.0f);
    gShadowParameters[7] = TVector(light->shadowSoftness, light->shadowSoftness * 0.5f, 0.0f, 1.0f);
}

// The perspective projection of the engine's cameras (x mirrored, depth 0 at the near plane).
TMatrix Perspective(double horizontal, double vertical, float n, float f)
{
    TMatrix p;
    std::memset(&p, 0, sizeof(p));
    p.m[0][0] = float(-1.0 / std::tan(horizontal * kHalfDegree));
    p.m[1][1] = float(1.0 / std::tan(vertical * kHalfDegree));
    p.m[2][2] = f / (f - n);
    // Copies the view depth into w, which makes the later division produce the perspective.
    p.m[2][3] = 1.0f;
    p.m[3][2] = -n * f / (f - n);
    return p;
}
}  // namespace

TShadowView gShadowView;
TMatrix gShadowCameraView = TMatrix::cIdentity;

// Draws nothing, without reporting it, when the screen object or shader is null or the shader
// request fails.
void __DrawShadowFullscreen(TShader* shader)
{
    if (gRenderScreen && shader && __RequestShader(shader))
        gRenderScreen->DrawFullscreen(shader);
}

// The near distance must be above 0 for the logarithmic part. Near 1, far 100, two splits and
// weight 0.8 give a logarithmic distance of 10 and a uniform one of 50.5, so the boundary is 0.8 *
// 10 + 0.2 * 50.5 = 18.1. With one split the loop does not run and the two end points remain.
void TShadowManager::ComputeSplits(int count, float nearDistance, float farDistance, float weight, float* out)
{
    out[0] = nearDistance;
    out[count] = farDistance;
    for (int i = 1; i < count; ++i)
    {
        const double fraction = double(i) / double(count);
        const double logarithmic = double(nearDistance) * std::pow(double(farDistance) / double(nearDistance), fraction);
        const double uniform = double(nearDistance) + (double(farDistance) - double(nearDistance)) * fraction;
        out[i] = float(double(weight) * logarithmic + (1.0 - double(weight)) * uniform);
    }
}

// Maps clip -1..1 to 0..1 with y turned over, as texture rows run downwards, and adds half a texel
// so that samples fall on texel centres. For a width of 512, clip x = -1 gives 0.5 / 512. The bias
// sits in the translation row and is multiplied by w, so the matrix also works for the perspective
// maps, where the division comes later.
TMatrix TShadowManager::TextureScaleBias(float width, float height)
{
    TMatrix t = TMatrix::cIdentity;
    t.m[0][0] = 0.5f;
    t.m[1][1] = -0.5f;
    t.m[3][0] = 0.5f + 0.5f / width;
    t.m[3][1] = 0.5f + 0.5f / height;
    return t;
}

void TShadowManager::GetFrustumSliceCorners(const TShadowView* camera, float nearDistance, float farDistance,
                                            TVector corners[8])
{
    const TMatrix& world = camera->GetCameraWorld();
    const TVector position = world.GetTranslation();
    const TVector forward = Normal3(world.GetRow(2));
    TVector right = Normal3(Cross(TVector(0, 1, 0, 0), forward));
    // Looking straight up or down the world's up gives no right axis: the camera's own serves.
    if (Length3(right) < 0.5f)
        right = Normal3(world.GetRow(0));
    const TVector up = Cross(forward, right);
    float vertical = camera->fovVertical, horizontal = camera->fovHorizontal;
    float aspect = vertical > 0.0f && horizontal > 0.0f ? horizontal / vertical : 1.0f;
    if (!(vertical > 0.0f))
    {
        const TMatrix& p = camera->GetProjection();
        // Recovers the full vertical angle in degrees from the projection when the camera has
        // none: a scale of 1 gives 90 degrees.
        vertical = p.m[1][1] != 0.0f ? float(2.0 * std::atan(1.0 / std::fabs(p.m[1][1])) / kHalfDegree / 2.0) : 60.0f;
        aspect = p.m[0][0] != 0.0f ? std::fabs(p.m[1][1] / p.m[0][0]) : 1.0f;
    }
    // Adds 2 degrees to the full angle, one on each side, so the slice is slightly larger than the
    // view. A 60 degree camera uses the tangent of 31 degrees.
    const float tangent = float(std::tan((double(vertical) + 2.0) * kHalfDegree));
    const float distances[2] = {nearDistance, farDistance};
    for (int d = 0; d < 2; ++d)
    {
        const float t = distances[d];
        const float hh = t * tangent, hw = hh * aspect;
        const TVector c(position.x + forward.x * t, position.y + forward.y * t, position.z + forward.z * t, 1.0f);
        for (int k = 0; k < 4; ++k)
        {
            // Bit 0 of k picks left or right and bit 1 bottom or top, so corner 5 is the lower
            // right one of the far rectangle.
            const float sx = (k & 1) ? hw : -hw, sy = (k & 2) ? hh : -hh;
            corners[d * 4 + k] = TVector(c.x + right.x * sx + up.x * sy, c.y + right.y * sx + up.y * sy,
                                         c.z + right.z * sx + up.z * sy, 1.0f);
        }
    }
}

TShadowBox TShadowManager::SliceBox(const TShadowView* camera, const TMatrix& lightView, float nearDistance,
                                    float farDistance)
{
    TVector corners[8];
    GetFrustumSliceCorners(camera, nearDistance, farDistance, corners);
    // Starts inside out, so the first corner sets both the minimum and the maximum on each axis.
    TShadowBox box{{HUGE_VALF, HUGE_VALF, HUGE_VALF}, {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF}};
    for (const TVector& corner : corners)
    {
        const TVector c = lightView.TransformPoint(corner);
        const float v[3] = {c.x, c.y, c.z};
        for (int a = 0; a < 3; ++a)
        {
            box.minimum[a] = std::min(box.minimum[a], v[a]);
            box.maximum[a] = std::max(box.maximum[a], v[a]);
        }
    }
    return box;
}

// Refills the split's caster list unless the camera and the light are close to where they were at
// the last refill. The stored poses are those of that refill and not of the previous frame, so
// slow movement adds up until it passes a limit. Entries belong to a split index rather than to a
// light, so two directional lights with different directions refill them in turn.
void TShadowManager::UpdateSplitCasters(TShadowSplitCache& split, const TShadowView* camera, const TLight* light,
                                        float nearDistance, float farDistance, const TShadowBox& box)
{
    const TMatrix& cameraWorld = camera->GetCameraWorld();
    const TMatrix& lightWorld = light->pNode->GetWorldMatrix();
    // The limits are 1 unit of movement, about 11 degrees of turn for the camera and under 1
    // degree for the light, whose direction shifts the shadows far more.
    if (split.valid && Distance(cameraWorld.GetTranslation(), split.cameraWorld.GetTranslation()) <= 1.0f &&
        Dot3(Normal3(cameraWorld.GetRow(2)), Normal3(split.cameraWorld.GetRow(2))) >= 0.98f &&
        Distance(lightWorld.GetTranslation(), split.lightWorld.GetTranslation()) <= 1.0f &&
        Dot3(Normal3(lightWorld.GetRow(2)), Normal3(split.lightWorld.GetRow(2))) >= 0.9999f)
        return;
    split.valid = 1;
    split.cameraWorld = cameraWorld;
    split.lightWorld = lightWorld;
    TMatrix projection = camera->GetProjection();
    // Rewrites the depth terms so that 0..1 spans this slice alone. For a slice from 10 to 50 they
    // are 1.25 and -12.5: depth 10 maps to 0 and depth 50 to 1. The clip test below then rejects
    // what misses the slice.
    projection.m[2][2] = farDistance / (farDistance - nearDistance);
    projection.m[3][2] = -nearDistance * farDistance / (farDistance - nearDistance);
    split.viewProjection.SetProduct4x4(camera->GetView(), projection);
    split.casters.clear();
    TBoundingBox bounds;
    bounds.box.min = TVector(0, 0, 0, 0);
    bounds.box.max = TVector(0, 0, 0, 0);

    TMatrix lightView;
    lightView.SetInverse(lightWorld);
    const TVector cameraPosition = cameraWorld.GetTranslation();
    const float range = light->shadowRange * distanceFactor;
    TMatrix orientation = lightWorld;
    orientation.SetTranslation(TVector(0, 0, 0, 1));
    ForEachCaster([&](TRenderObject* o) {
        const TBoundingBox& local = o->GetBoundingBox();
        const TMatrix& world = o->GetWorldMatrix();
        const TVector centre = world.TransformPoint(local.centre);
        const float diagonal = local.size.w;
        // The diagonal is taken off as a margin: with a range of 100, a caster 110 away with a
        // diagonal of 15 counts as 95 and stays. Returning true here goes on to the next object
        // without keeping this one.
        if (std::max(0.0f, Distance(cameraPosition, centre) - diagonal) > range)
            return true;
        // Half the diagonal scaled to the world, the radius of a sphere around the caster. The
        // scale comes from the first axis alone, so it is taken as equal on all axes: diagonal 4
        // at scale 2 gives 4.
        const float k = diagonal * Length3(world.GetRow(0)) * 0.5f;
        const TVector c = lightView.TransformPoint(centre);
        // There is no test for casters in front of the slice's nearest depth: they stand between
        // the light and the slice and can still throw a shadow into it.
        if (c.x + k < box.minimum[0] || c.x - k > box.maximum[0] || c.y + k < box.minimum[1] ||
            c.y - k > box.maximum[1] || c.z - k > box.maximum[2])
            return true;
        // The caster's cube in the light's orientation, swept 150 units along the light.
        TBoundingBox swept;
        swept.Set(TVector(c.x - k, c.y - k, c.z - k, 1), TVector(c.x + k, c.y + k, c.z + k + 150.0f, 1));
        // The swept box is in light space, so the light's world matrix serves as its world matrix.
        // A caster outside the view is kept when its sweep reaches into the slice.
        if (__BoxClipTest(swept, lightWorld, split.viewProjection) == cClipOutside)
            return true;
        split.casters.push_back(o);
        // The bounds take the caster's cube without the sweep, because the map has to hold the
        // casters and not the path of their shadows.
        bounds.AddPoint(TVector(c.x - k, c.y - k, c.z - k, 1));
        bounds.AddPoint(TVector(c.x + k, c.y + k, c.z + k, 1));
        return true;
    });
    bounds._Update();
    split.minimum = bounds.box.min;
    split.maximum = bounds.box.max;
    split.centre = bounds.centre;
    split.size = bounds.size;
    split.diagonal = bounds.size.w;
    split.radius = bounds.size.w * 0.5f;
}

void TShadowManager::RenderDirectionalLight(TLight* light, int maskIndex)
{
    const TShadowView* camera = &gShadowView;
    if (!light->pNode)
        return;
    // Must come before WriteLightVectors, which copies the light's mask vector into the shader
    // constants.
    SetLightChannel(shadowedLights, light);
    const TMatrix lightWorld = light->pNode->GetWorldMatrix();
    TMatrix lightView;
    lightView.SetInverse(lightWorld);
    const int count = SplitCount(light);
    const float cameraFar = camera->farDistance;
    // Shadows end at the light's scaled range or at the camera's far plane, whichever is nearer.
    // The splits divide this distance, and fadeStart is a fraction of it: 0.8 of 200 starts the
    // fade at 160.
    const float shadowDistance = std::min(distanceFactor * light->shadowRange, cameraFar);
    float distances[kShadowMaxSplits + 1];
    ComputeSplits(count, camera->nearDistance, shadowDistance, splitWeight, distances);
    const float fadeStart = light->fadeStart * shadowDistance;

    const TVector forward = lightWorld.GetRow(2);
    const TVector position = lightWorld.GetTranslation();
    // The light's position moved back against its direction by its range. It goes only into the
    // shader vectors; the map matrices use the real position.
    const TVector pulledBack(position.x - forward.x * light->range, position.y - forward.y * light->range,
                             position.z - forward.z * light->range, 1.0f);
    WriteLightVectors(light, camera, pulledBack);
    gShadowParameters[4] = TVector(0, 0, 0, 0);
    if (gCanvasManager)
        gCanvasManager->SetAperture(mapWidth, mapHeight, 0);

    TRenderManager* rm = gRenderManager;
    const TMatrix cameraWorld = camera->GetCameraWorld();
    const TMatrix scaleBias = TextureScaleBias(mapWidth, mapHeight);
    // The far end of the last split that was really projected. A split without casters does not
    // advance it, so the next projection, or the final pass after the loop, also covers the depth
    // range that was skipped.
    float lastFar = distances[0];
    TMatrix projectionPass = TMatrix::cIdentity;
    for (int i = 0; i < count; ++i)
    {
        const float nearDistance = distances[i], farDistance = distances[i + 1];
        // The bias grows with the split number: a light bias of 0.002 gives 0.002, 0.004, 0.006
        // and 0.008. The third component is the width of one texel.
        gShadowParameters[4] = TVector(float(i + 1) * light->shadowBias, 0.0f, 1.0f / mapWidth, 0.0f);
        gShadowParameters[3] = TVector(lastFar, farDistance, fadeStart, shadowDistance);
        TShadowBox box = SliceBox(camera, lightView, nearDistance, farDistance);
        TShadowSplitCache& split = splits[i];
        UpdateSplitCasters(split, camera, light, nearDistance, farDistance, box);
        if (split.casters.empty())
            continue;
        const float casterMin[3] = {split.minimum.x, split.minimum.y, split.minimum.z};
        const float casterMax[3] = {split.maximum.x, split.maximum.y, split.maximum.z};
        // Narrows the slice's box to the part its casters reach, which spends the map's texels on
        // a smaller area. A slice from -40 to 40 with casters from -10 to 60 becomes -10 to 40.
        for (int a = 0; a < 2; ++a)
        {
            if (casterMin[a] >= box.minimum[a])
                box.minimum[a] = casterMin[a];
            if (casterMax[a] <= box.maximum[a])
                box.maximum[a] = casterMax[a];
        }
        // The near depth comes from the casters, so one standing in front of the slice is not cut
        // off. The far depth stays that of the slice, since nothing beyond it can shade it.
        box.minimum[2] = casterMin[2];

        TMatrix projection = TMatrix::cIdentity;
        // The lower limits keep the divisions below finite when the box is flat or the two ranges
        // do not overlap.
        const float w = std::max(box.maximum[0] - box.minimum[0], 1e-4f);
        const float h = std::max(box.maximum[1] - box.minimum[1], 1e-4f);
        const float d = std::max(box.maximum[2] - box.minimum[2], 1e-4f);
        // An orthographic projection that maps the box to -1..1 in x and y and to 0..1 in depth.
        // For x from -10 to 40 the scale is 0.04 and the offset -0.6, so -10 gives -1 and 40 gives
        // 1.
        projection.m[0][0] = 2.0f / w;
        projection.m[1][1] = 2.0f / h;
        projection.m[2][2] = 1.0f / d;
        projection.m[3][0] = -(box.maximum[0] + box.minimum[0]) / w;
        projection.m[3][1] = -(box.maximum[1] + box.minimum[1]) / h;
        projection.m[3][2] = -box.minimum[2] / d;
        TMatrix lightViewProjection, textureMatrix;
        lightViewProjection.SetProduct4x4(lightView, projection);
        textureMatrix.SetProduct4x4(lightViewProjection, scaleBias);
        // Leads from the camera's view space through the world and the light's clip space to map
        // coordinates, in the left-to-right order of the products.
        projectionPass.SetProduct4x4(cameraWorld, textureMatrix);

        if (gCameraManager)
            gCameraManager->SetRenderCameraMatrices(lightWorld, projection);
        // The casters need the light's own view-projection; ProjectionPass then puts
        // projectionPass in the same global. The map is shared by all splits, so each must be
        // projected before the next one clears it.
        gShadowProjection = lightViewProjection;
        BindShadowMap(shadowMap, depthBuffer);
        DrawCasters(split.casters);
        char step[64];
        std::snprintf(step, sizeof(step), "Directional shadow buffer (split %d)", i);
        rm->RecordPipelineStep(step, gShadowBufferShader.shader);
        rm->EndScene();

        ProjectionPass(masks, projectionPass, "Directional shadow projection");
        lastFar = farDistance;
    }
    // Covers the view beyond the last projected split up to the camera's far plane. Vector 4
    // carries no bias here and its last component is 1, which sets this pass apart from the split
    // passes. If no split had casters, it spans the whole depth range.
    if (cameraFar > lastFar)
    {
        gShadowParameters[3] = TVector(lastFar, cameraFar, fadeStart, shadowDistance);
        gShadowParameters[4] = TVector(0, 0, 0, 1);
        ProjectionPass(masks, projectionPass, "Directional shadow projection");
    }
    if (gCanvasManager)
        gCanvasManager->ResetAperture();
    (void)maskIndex;
}

void TShadowManager::RenderProjectedLight(TLight* light, int maskIndex)
{
    const TShadowView* camera = &gShadowView;
    if (!light->pNode)
        return;
    const TMatrix lightWorld = light->pNode->GetWorldMatrix();
    TMatrix lightView;
    lightView.SetInverse(lightWorld);
    const TVector position = lightWorld.GetTranslation();
    const float range = distanceFactor * light->shadowRange;
    const double now = gTimer ? gTimer->GetRealTime() : 0.0;
    const bool firstFrame = !gTimer || gTimer->GetFrameCounter() == 0;
    // The list is shared, so a light more than 20 units from where it was last gathered builds it
    // anew. It also expires by real time: gathered at 12 seconds, it is renewed once the clock
    // passes 17. Without a timer it is gathered on each call.
    if (rebuild || !projectedBuilt || Distance(position, projectedPosition) > 20.0f || now > projectedTimeStamp ||
        firstFrame)
    {
        projectedBuilt = 1;
        projectedTimeStamp = now + 5.0;
        projectedPosition = position;
        projectedCasters.clear();
        ForEachCaster([&](TRenderObject* o) {
            // Measures to the object's origin, not to its bounds.
            if (Distance(o->GetWorldMatrix().GetTranslation(), position) <= range)
                projectedCasters.push_back(o);
            // Stops the walk when the list holds 512 casters; further objects in queue order are
            // left out.
            return projectedCasters.size() < size_t(kShadowProjectedMaxCasters);
        });
    }
    SetLightChannel(shadowedLights, light);

    // The cone parameters are half angles in degrees: the map covers the wider cone and a margin of
    // 3 degrees; a point light (no cone) gets a map of 90 degrees along its axis.
    const float cone = light->coneAngles[1] < 0.0f ? light->coneAngles[0] - light->coneAngles[1] : light->coneAngles[0];
    float fov = cone > 0.0f ? 2.0f * std::max(cone, light->coneAngles[1]) + 3.0f : 90.0f;
    // The tangent in Perspective grows without bound towards 180 degrees: a cone of 89 would ask
    // for 181 and gets 170.
    fov = std::clamp(fov, 3.0f, 170.0f);
    // The far plane is kept at 0.3 or more, beyond the near plane at 0.2, so the depth terms do
    // not divide by zero when the range is very small.
    const TMatrix projection = Perspective(fov, fov, 0.2f, std::max(range, 0.3f));
    if (gCameraManager)
        gCameraManager->SetRenderCameraMatrices(lightWorld, projection);
    TMatrix lightViewProjection, textureMatrix, projectionPass;
    lightViewProjection.SetProduct4x4(lightView, projection);
    textureMatrix.SetProduct4x4(lightViewProjection, TextureScaleBias(mapWidth, mapHeight));
    projectionPass.SetProduct4x4(camera->GetCameraWorld(), textureMatrix);

    WriteLightVectors(light, camera, position);
    // Uses the same layout as a directional split, but one range from 0 to 10000 takes in the
    // scene in a single pass, with the fade placed at its end.
    gShadowParameters[3] = TVector(0.0f, 10000.0f, 10000.0f, 10000.0f);
    gShadowParameters[4] = TVector(light->shadowBias, light->secondBias, 1.0f / mapWidth, 0.0f);
    gShadowProjection = lightViewProjection;
    BindShadowMap(shadowMap, depthBuffer);
    // The light's frustum is tested into a second list, so the shared one stays whole for other
    // lights and for the frames until it is gathered again.
    frustumCasters.clear();
    for (TRenderObject* o : projectedCasters)
        if (__BoxClipTest(o->GetBoundingBox(), o->GetWorldMatrix(), lightViewProjection) != cClipOutside)
            frustumCasters.push_back(o);
    DrawCasters(frustumCasters);
    // Overwrites a border of 5 percent on each side with ones after the casters are drawn, about
    // 26 texels of a 512 map, so no caster depth remains at the edges of a point light's map.
    if (light->type == kLightPoint && gCanvasManager)
    {
        const TVector white(1, 1, 1, 1);
        gCanvasManager->DrawRect(0.0f, 0.0f, 1.0f, 0.05f, white);
        gCanvasManager->DrawRect(0.0f, 0.95f, 1.0f, 1.0f, white);
        gCanvasManager->DrawRect(0.0f, 0.0f, 0.05f, 1.0f, white);
        gCanvasManager->DrawRect(0.95f, 0.0f, 1.0f, 1.0f, white);
        // The rectangles must reach the map before the scene ends and ProjectionPass binds the
        // masks.
        gCanvasManager->Flush();
    }
    gRenderManager->RecordPipelineStep("Projected shadow buffer", gShadowBufferShader.shader);
    gRenderManager->EndScene();
    ProjectionPass(masks, projectionPass, "Projected shadow projection");
    (void)maskIndex;
}
