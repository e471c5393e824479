// The crops' drawing: far plants as imposter billboards through the crop shader of each imposter pass,
// near plants as vegetation props from the drawn render list, and the imposters' fade range.
#include <algorithm>
#include <cstring>

#include "core/system/log.h"
#include "core/system/sync.h"
#include "engine/render/camera.h"
#include "engine/render/shader.h"
#include "farm/dynamicterrain/fields/fields.h"
#include "ogame/vegetation/vegetation.h"

namespace
{
// Built on first use, so the names exist whichever code asks first. The index must be 0 to 2.
const TName& QueueName(int k)
{
    static const TName names[3] = {TName("imposter_gbuffer"), TName("imposter_forwardrendering"),
                                   TName("imposter_shadow")};
    return names[k];
}


// The first vector is the one __SetCropFadeRange rewrites; its starting value matches a range of
// 10 (10 - 2 and 10 + 3).
TVector sFade[8] = {TVector(8, 13, 0, 0)};

// The render queue of an imposter pass: "imposter_gbuffer", "imposter_forwardrendering",
// "imposter_shadow", or the empty name for another.
TName PassQueue(TShader* shader, int pass)
{
    // Pass 1 is the shadow pass whatever shader comes with it, so it is settled before the shaders
    // are compared.
    if (pass == 1)
        return QueueName(2);
    if (shader && shader == __ImposterPassShader(0).Get())
        return QueueName(0);
    if (shader && shader == __ImposterPassShader(1).Get())
        return QueueName(1);
    return TName();
}

// Prepares the shader for the pass, binds the pass's two textures (stages 2 and 0) and draws the
// vertices (six a plant) through the imposter manager's batch; the stage-0 binding is restored
// afterwards.
void DrawImposters(TShader* shader, const TImposterVertex* vertices, int count)
{
    TImposterManager* m = gImposterManager;
    if (!m || !shader || count <= 0)
        return;
    // Vertices already waiting in the batch belong to the previous shader, so they must go out
    // before the batch shader is replaced.
    m->FlushBatch();
    TShader* const passShader = m->batchShader;
    TTexture* const passTexture = m->batchTexture;
    // The manager's first data record supplies the textures for the whole draw; with no record the
    // bindings are left as they are.
    const TImposterData* first = m->data.GetCount() > 0 ? m->data[0] : nullptr;
    if (first)
    {
        shader->SetTexture(2, first->pTextureNormal);
        shader->SetTexture(0, first->pTextureColor);
    }
    m->batchShader = shader;
    // The batch takes at most kImposterBufferVertices at a time, so a larger cluster goes in
    // several pieces. A piece that gets no buffer space is skipped and the rest still go.
    for (int start = 0; start < count; start += kImposterBufferVertices)
    {
        const int n = std::min<int>(kImposterBufferVertices, count - start);
        if (TImposterVertex* to = m->AllocVertices(n))
            std::memcpy(to, vertices + start, sizeof(TImposterVertex) * size_t(n));
    }
    // The crops have to be flushed while their shader is still set; restoring first would draw
    // them with the pass's own shader.
    m->FlushBatch();
    m->batchShader = passShader;
    m->batchTexture = passTexture;
    if (first && passShader)
        passShader->SetTexture(0, first->pTextureColor);
}
}  // namespace

TShaderLink& __ImposterPassShader(int k)
{
    static TShaderLink links[2] = {{"Shader_imposter_deferredrendering", nullptr},
                                   {"Shader_imposter_forwardrendering", nullptr}};
    return links[k];
}

void __SetCropFadeRange(float range)
{
    sFade[0] = TVector(range - 2.0f, range + 3.0f, 0.0f, 0.0f);
}

const TVector* __CropFadeParameters()
{
    return sFade;
}

void TCropManager::DrawNearPlants(const TRenderQueue* queue, TShader* shader)
{
    if (!gVegetationManager)
        return;
    // The entries hold cell indices rather than copies, so matrix and texture index are read from
    // the cells as they are now. RenderWithShader already holds the crop lock around this walk.
    const TCropRenderList& l = lists[drawn];
    for (int e = l.head; e >= 0 && e < l.count; e = l.entries[e].next)
    {
        const TCropPlantEntry& p = l.entries[e];
        // Cells removed since the list was built end the walk.
        if (p.cell >= int(p.cluster->cells.size()))
            break;
        const TImposterVertex& v = p.cluster->cells[p.cell].v[0];
        // propKind has 64 entries, so a larger texture index has no prop to look up.
        if (v.dataIndex >= 64)
            continue;
        if (TPropDataRender* render = gVegetationManager->PropRenderOf(types.propKind[v.dataIndex]))
        {
            // Unpacks the colour BuildNearPlants packed: red in the lowest byte, the fade in the
            // highest. 0x80FFFFFF gives white with an alpha of 128 / 255, about 0.5.
            const TVector colour(float(p.colour & 0xFF) / 255.0f, float((p.colour >> 8) & 0xFF) / 255.0f,
                                 float((p.colour >> 16) & 0xFF) / 255.0f, float(p.colour >> 24) / 255.0f);
            render->RenderKey(v.GetMatrix(), shader, queue, colour);
        }
    }
}

void TCropManager::RenderProxy(TCropCluster* c, const TVector& camera, float range, const TRenderQueue* queue,
                               TShader* shader)
{
    if (c->cells.empty())
        return;
    // A cluster has two proxies and may be rendered more than once before the imposters are drawn;
    // the search keeps it in the list once.
    if (std::find(imposterList.begin(), imposterList.end(), c) == imposterList.end())
        imposterList.push_back(c);
    // Below a range of 1 the crops are imposters alone: no props are drawn and no cluster is
    // gathered for them.
    if (range < 1.0f)
        return;
    // The render list spans many clusters but is drawn as a whole, so one cluster, the one of its
    // first entry, triggers it. Drawing it for each cluster would repeat the plants.
    if (lists[drawn].first == c)
        DrawNearPlants(queue, shader);
    ListNearCluster(c, camera, range);
}

void TCropClusterProxy::RenderWithShader(TShader* shader)
{
    if (!pCluster || !gCropManager)
        return;
    TCriticalSectionLock lock(&__CropLock());
    TVector camera;
    // Without a camera the position falls a billion units below the ground, so each cluster is out
    // of range and none is listed as near.
    if (!gCropCameraSource || !gCropCameraSource(&camera))
        camera = TVector(0, -1e9f, 0, 1);
    gCropManager->RenderProxy(pCluster, camera, __CropRange(), pRenderQueue, shader);
}

const TBoundingBox& TCropClusterProxy::GetBoundingBox()
{
    // The result is a reference, so the box for a proxy without a cluster has to outlive the call.
    static const TBoundingBox kEmpty{};
    return pCluster ? pCluster->bounds : kEmpty;
}

uint32_t TCropClusterProxy::GetMeshFlag()
{
    return (flags & kCropNormalPass) && gCropManager && gCropManager->shadow ? 1 : 0;
}

void TCropManager::RenderImposters(TShader* passShader, int pass)
{
    // One range value serves the whole pass, so the imposters fade out where the props of the same
    // range take over.
    const float range = __CropRange();
    // The shadow pass draws the crops only while `crop.shadow` is on.
    const TName queue = PassQueue(passShader, pass);
    if (__CropShow() && (queue != QueueName(2) || shadow))
    {
        __SetCropFadeRange(range);
        // A pass matching none of the three queues keeps its own shader, and so does one whose
        // crop shader is not loaded.
        TShader* shader = passShader;
        if (queue == QueueName(0))
            shader = deferredShader.Get();
        else if (queue == QueueName(1))
            shader = forwardShader.Get();
        else if (queue == QueueName(2))
            shader = shadowShader.Get();
        for (TCropCluster* c : imposterList)
        {
            const std::vector<TImposterVertex>& vertices = ClusterVertices(c);
            DrawImposters(shader ? shader : passShader, vertices.data(), int(vertices.size()));
        }
    }
    // Emptied even when nothing was drawn, so the next pass starts with the clusters rendered
    // since this one.
    imposterList.clear();
}
