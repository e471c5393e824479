// The crops' drawing: far plants as imposter billboards through the crop shader of each imposter pass,
// near plants as vegetation props from the drawn render list, and the imposters' fade range.
#include <algorithm>
#include <cstring>

#include "core/system/log.h"
#include "core/system/sync.h"
#include "engine/render/camera.h"
#include "engine/render/shader.h"
#include "farm/dynamicterrain/fields/fields.h"

namespace
{
const TName& QueueName(int k)
{
    static const TName names[3] = {TName("imposter_gbuffer"), TName("imposter_forwardrendering"),
                                   TName("imposter_shadow")};
    return names[k];
}

TShaderLink sImposterDeferred{"Shader_imposter_deferredrendering", nullptr};
TShaderLink sImposterForward{"Shader_imposter_forwardrendering", nullptr};

TVector sFade[8] = {TVector(8, 13, 0, 0)};

TCropImposterSeam sImposterSeam;
TCropPropSeam sPropSeam;
}  // namespace

TCropImposterSeam* gCropImposterSeam = &sImposterSeam;
TCropPropSeam* gCropPropSeam = &sPropSeam;

void __SetCropFadeRange(float range)
{
    sFade[0] = TVector(range - 2.0f, range + 3.0f, 0.0f, 0.0f);
}

const TVector* __CropFadeParameters()
{
    return sFade;
}

float TCropImposterSeam::StepY()
{
    return gImposterManager ? gImposterManager->state.step[1] : 0.1f;
}

void TCropImposterSeam::SetRenderCallback(void (*callback)(TShader*, int))
{
    if (gImposterManager)
        gImposterManager->renderCallback = callback;
}

TName TCropImposterSeam::PassQueue(TShader* shader, int pass)
{
    if (pass == 1)
        return QueueName(2);
    if (shader && shader == sImposterDeferred.Get())
        return QueueName(0);
    if (shader && shader == sImposterForward.Get())
        return QueueName(1);
    return TName();
}

void TCropImposterSeam::Draw(TShader* shader, const TImposterVertex* vertices, int count)
{
    TImposterManager* m = gImposterManager;
    if (!m || !shader || count <= 0)
        return;
    m->FlushBatch();
    TShader* const passShader = m->batchShader;
    TTexture* const passTexture = m->batchTexture;
    const TImposterData* first = m->data.GetCount() > 0 ? m->data[0] : nullptr;
    if (first)
    {
        shader->SetTexture(2, first->pTextureNormal);
        shader->SetTexture(0, first->pTextureColor);
    }
    m->batchShader = shader;
    for (int start = 0; start < count; start += kImposterBufferVertices)
    {
        const int n = std::min<int>(kImposterBufferVertices, count - start);
        if (TImposterVertex* to = m->AllocVertices(n))
            std::memcpy(to, vertices + start, sizeof(TImposterVertex) * size_t(n));
    }
    m->FlushBatch();
    m->batchShader = passShader;
    m->batchTexture = passTexture;
    if (first && passShader)
        passShader->SetTexture(0, first->pTextureColor);
}

void TCropPropSeam::DrawProp(int, const TMatrix&, uint32_t, const TRenderQueue*)
{
    static int said = 0;
    if (!said)
    {
        said = 1;
        LogError("TCropPropSeam::DrawProp", "the vegetation props are not part of this program");
    }
}

void TCropManager::DrawNearPlants(const TRenderQueue* queue)
{
    const TCropRenderList& l = lists[drawn];
    for (int e = l.head; e >= 0 && e < l.count; e = l.entries[e].next)
    {
        const TCropPlantEntry& p = l.entries[e];
        // Cells removed since the list was built end the walk.
        if (p.cell >= int(p.cluster->cells.size()))
            break;
        const TImposterVertex& v = p.cluster->cells[p.cell].v[0];
        if (v.dataIndex < 64)
            gCropPropSeam->DrawProp(types.propKind[v.dataIndex], v.GetMatrix(), p.colour, queue);
    }
}

void TCropManager::RenderProxy(TCropCluster* c, const TVector& camera, float range, const TRenderQueue* queue)
{
    if (c->cells.empty())
        return;
    if (std::find(imposterList.begin(), imposterList.end(), c) == imposterList.end())
        imposterList.push_back(c);
    if (range < 1.0f)
        return;
    if (lists[drawn].first == c)
        DrawNearPlants(queue);
    ListNearCluster(c, camera, range);
}

void TCropClusterProxy::RenderWithShader(TShader*)
{
    if (!pCluster || !gCropManager)
        return;
    TCriticalSectionLock lock(&__CropLock());
    TVector camera;
    if (!gCropCameraSource || !gCropCameraSource(&camera))
        camera = TVector(0, -1e9f, 0, 1);
    gCropManager->RenderProxy(pCluster, camera, __CropRange(), pRenderQueue);
}

const TBoundingBox& TCropClusterProxy::GetBoundingBox()
{
    static const TBoundingBox kEmpty{};
    return pCluster ? pCluster->bounds : kEmpty;
}

uint32_t TCropClusterProxy::GetMeshFlag()
{
    return (flags & kCropNormalPass) && gCropManager && gCropManager->shadow ? 1 : 0;
}

void TCropManager::RenderImposters(TShader* passShader, int pass)
{
    const float range = __CropRange();
    // The shadow pass draws the crops only while `crop.shadow` is on.
    const TName queue = gCropImposterSeam->PassQueue(passShader, pass);
    if (__CropShow() && (queue != QueueName(2) || shadow))
    {
        __SetCropFadeRange(range);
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
            gCropImposterSeam->Draw(shader ? shader : passShader, vertices.data(), int(vertices.size()));
        }
    }
    imposterList.clear();
}
