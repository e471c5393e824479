/*
 * Draws distant objects as textured billboards, gathered first and sent in batches. While
 * gImposterService.shader is set, TImposter::Render and AddSource queue billboards with the
 * manager; RenderBillboards, called at the end of a scene or by the shadow passes, copies them
 * into a dynamic vertex buffer, draws them with the atlas of the first imposter data and empties
 * the queue. TImposterVertex packs a world matrix into small integers, using the step that
 * FillParameters also sends to the shaders. The prop manager reaches imposters through
 * sPropFeatures, which fades them in and out of the render queue.
 */
#include "ogame/imposter/imposter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/cluster/cluster.h"
#include "core/system/fatal.h"
#include "core/system/log.h"
#include "engine/render/mesh.h"
#include "engine/render/prop.h"
#include "engine/render/renderers.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"
#include "engine/render/vertexformat.h"
#include "engine/system/command.h"
#include "ogame/particles/particles.h"
#include "ogame/shadow/shadow.h"

TImposterManager* gImposterManager = nullptr;
// Optional hook that restarts a mesh's level-of-detail blend. While it is null, SetLodValue logs
// one error instead.
void (*gMeshLodBlend)(TMesh* mesh, float target, float position, float step) = nullptr;

namespace
{
const char* const kSetSection = "TImposterManager::SetSection";
const char* const kParameters = "TImposterDataParameters::Set";
const double kPi = 3.14159265358979323846;
const TName sImposterClassName("TImposter");
const TName sMeshKind("TMesh");
bool sBlendLogged = false;
const TName sNormalQueue("Normal");

TClusterClass<TImposterData, "TImposterData"> sDataInfo(nullptr);
TClusterClass<TImposter, "TImposter"> sImposterInfo(TImposter::GetPrototype());

// Offsets are bytes into the stored records, so a change of layout must be repeated here.
// References registered with class 0 accept a record of any class.
struct TImposterClassMembers
{
    TImposterClassMembers()
    {
        sDataInfo.AddMember(kClusterMemberReference, 4, kTextureClassId, 1, "pTextureColor");
        sDataInfo.AddMember(kClusterMemberReference, 8, kTextureClassId, 1, "pTextureNormal");
        sDataInfo.AddMember(kClusterMemberReference, 372, 29, 1, "pSource");
        sImposterInfo.AddMember(kClusterMemberReference, 4, kClassNode, 1, "TRenderObject::TNodeObject::pNode");
        sImposterInfo.AddMember(kClusterMemberReference, 12, kClassRenderQueue, 1, "TRenderObject::pRenderQueue");
        sImposterInfo.AddMember(kClusterMemberReference, 16, 0, 1, "TRenderObject::pPrev");
        sImposterInfo.AddMember(kClusterMemberReference, 20, 0, 1, "TRenderObject::pNext");
        sImposterInfo.AddMember(kClusterMemberReference, 28, kClassImposterData, 1, "pImposterData");
    }
} sImposterClassMembers;

// Clamps first and lets the cast drop the fraction, so 254.9 becomes 254 and 300 becomes 255.
uint8_t ClampByte(double v)
{
    return uint8_t(std::clamp(v, 0.0, 255.0));
}

// Truncates towards zero and saturates instead of wrapping. With a step of 0.1 a coordinate of
// 12.34 becomes 123, and coordinates beyond about 3276 stick at the limit.
int16_t ClampShort(float v)
{
    return int16_t(std::clamp(std::trunc(double(v)), -32768.0, 32767.0));
}

// Maps a full turn to 255 steps, with negative angles wrapped once: 90 degrees gives 63.75 and so
// 63, while -90 gives -63.75 + 255 = 191.25 and so 191.
uint8_t AngleByte(double degrees)
{
    double v = degrees * 255.0 / 360.0;
    if (v < 0)
        v += 255.0;
    return uint8_t(std::clamp(std::trunc(v), 0.0, 255.0));
}

// Length of the x, y and z part; w is ignored.
float Length3(const TVector& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Start value of the manager's state. Its step also serves the vertex packing when no manager
// exists.
const TImposterState kDefaultState = {{0.1f, 0.1f, 0.1f}, 1.0f, {3000.0f, 4000.0f}, {0.0f, 0.0f}};

// Must stay below the two class infos and the default state, which its constructor uses: objects
// in one file are built in order of declaration.
TImposterManager sImposterManager;

// The shadow passes draw the billboards of their casters through the manager.
void RenderShadowBillboards(TShader* shader, int pass)
{
    if (gImposterManager)
        gImposterManager->RenderBillboards(shader, pass);
}

// The prop manager's access to imposters and the shadow caches.
class TImposterPropFeatures : public TPropRenderFeatures
{
public:
    // The returned flag tells the prop manager whether the imposter is in the render queue after
    // the call.
    int SetImposterFade(TImposter* imposter, float fade, float blend) override
    {
        TImposter::SetFade(imposter, fade, blend);
        return imposter->inQueue;
    }
    void SetImposterLodValue(TImposter* imposter, float value) override { TImposter::SetLodValue(imposter, value); }
    void LinkImposterInstance(TImposter* imposter, TNode* copyRoot) override
    {
        TImposter::LinkInstance(imposter, copyRoot);
    }
    void PlaceImposter(TImposter* imposter, const TMatrix& world) override
    {
        if (imposter->pNode)
            imposter->pNode->SetWorldMatrix(world, gNodeForceUpdate);
    }
    void InvalidateShadows() override
    {
        if (gShadowManager)
            gShadowManager->Invalidate();
    }
    void SetParticleActivation(int value, int set) override
    {
        if (gParticleManager)
            gParticleManager->SetLive(value, set);
        else
            LogError("TImposterPropFeatures::SetParticleActivation", "no particle manager (%d, %d)", value, set);
    }
} sPropFeatures;
}  // namespace

ONDA_VARIABLE(imposter_show, TVariableValue::Int(1), 0, "show imposters") {}

// ---------------------------------------------------------------------------
// TImposterVertex

void TImposterVertex::EncodePlacement(const TMatrix& world)
{
    // Must be the same step that GetPosition multiplies by. Vertices packed with one step and read
    // with another land in the wrong place.
    const float* step = gImposterManager ? gImposterManager->state.step : kDefaultState.step;
    for (int a = 0; a < 3; ++a)
        position[a] = ClampShort(world.m[3][a] / step[a]);
    const TVector forward = world.GetRow(2);
    const float length = Length3(forward);
    // The clamp keeps rounding from pushing the argument past 1, where asin returns NaN. A zero
    // forward row gives a pitch of 0.
    const double pitchDegrees = length > 0 ? std::asin(std::clamp(double(forward.y) / length, -1.0, 1.0)) * 180.0 / kPi : 0;
    const double yawDegrees = std::atan2(double(forward.x), double(forward.z)) * 180.0 / kPi;
    pitch = AngleByte(pitchDegrees);
    yaw = AngleByte(yawDegrees);
    // The length of the up row is the scale in fiftieths: 1.0 becomes 50, and anything above 5.1
    // saturates at 255.
    scale = ClampByte(std::trunc(double(Length3(world.GetRow(1))) * 50.0));
}

// Fills the first of six vertices and copies it to the rest, which differ only in the last digit
// of size. A quadSize of 2.57 gives 25 tenths, stored as 250, so the six vertices carry 250 to
// 255.
void TImposterVertex::SetQuad(TImposterVertex* six, const TMatrix& world, const TVector& colour, float fade,
                              int dataIndex, float quadSize)
{
    TImposterVertex& v = six[0];
    v.EncodePlacement(world);
    // The size in tenths of a unit, times 10, leaves the last digit to the corner index.
    v.size = int16_t(std::clamp(std::trunc(double(quadSize) * 10.0), 0.0, double(kImposterMaxSizeTenths)) * 10.0);
    // The index travels in one byte, so anything above 255 is clamped to 255.
    v.dataIndex = uint8_t(std::clamp(dataIndex, 0, 255));
    v.color[0] = ClampByte(double(colour.x) * 255.0);
    v.color[1] = ClampByte(double(colour.y) * 255.0);
    v.color[2] = ClampByte(double(colour.z) * 255.0);
    // The fade is folded into alpha here, so a change of fade needs the quad written again.
    v.color[3] = ClampByte(double(colour.w) * double(fade) * 255.0);
    for (int i = 1; i < 6; ++i)
    {
        six[i] = v;
        six[i].size = int16_t(v.size + i);
    }
}

// Moves a quad that SetQuad has already filled: size, colour and data index are read back from the
// first vertex and kept.
void TImposterVertex::SetQuadPosition(TImposterVertex* six, const TMatrix& world)
{
    TImposterVertex& v = six[0];
    v.EncodePlacement(world);
    // Strips the corner digit, so 253 becomes 250. The extra + 10 and % 10 keep the digit positive
    // for negative sizes, where C++ leaves a negative remainder.
    const int16_t base = int16_t(v.size - ((v.size % 10) + 10) % 10);
    v.size = base;
    for (int i = 1; i < 6; ++i)
    {
        six[i] = v;
        six[i].size = int16_t(base + i);
    }
}

// Position in quantisation steps, not in world units.
TVector TImposterVertex::GetRawPosition() const
{
    return TVector(float(position[0]), float(position[1]), float(position[2]), 1.0f);
}

// Reverses the packing of the position up to the lost fraction: 12.34 with a step of 0.1 was
// stored as 123 and comes back as 12.3.
TVector TImposterVertex::GetPosition() const
{
    const float* step = gImposterManager ? gImposterManager->state.step : kDefaultState.step;
    return TVector(float(position[0]) * step[0], float(position[1]) * step[1], float(position[2]) * step[2], 1.0f);
}

TMatrix TImposterVertex::GetMatrix() const
{
    const double a = double(yaw) * 2.0 * kPi / 255.0;
    const double b = double(pitch) * 2.0 * kPi / 255.0 + kPi / 2.0;
    TMatrix m = TMatrix::cIdentity;
    m.SetOrientation(TVector(float(std::sin(a)), float(std::cos(b)), float(std::cos(a)), 0.0f), TVector(0, 1, 0, 0), 1);
    const float s = float(scale) * 0.02f;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m.m[r][c] *= s;
    const TVector p = GetPosition();
    m.SetTranslation(p);
    return m;
}

// ---------------------------------------------------------------------------
// TImposter

TImposter::TImposter()
    : pImposterData(nullptr), colour{1, 1, 1, 1}, fade(0), blend(0), inQueue(0), slotOffsets(), lodValue(-1),
      slotCount(0), slots(), word164(0)
{
    className = sImposterClassName;
}

TImposter::~TImposter() {}

// Draws nothing itself and ignores the shader passed in: it queues a billboard that
// RenderBillboards draws later.
void TImposter::RenderWithShader(TShader*)
{
    if (gImposterManager && pImposterData)
        gImposterManager->AddBillboard(pImposterData, GetWorldMatrix(), TVector(colour[0], colour[1], colour[2], colour[3]),
                                       fade);
}

int TImposter::Render()
{
    RenderWithShader(nullptr);
    return 0;
}

const TBoundingBox& TImposter::GetBoundingBox()
{
    // The function returns a reference, so the empty box must outlive the call.
    static const TBoundingBox kEmpty{};
    return pImposterData ? pImposterData->box : kEmpty;
}

// A positive fade puts the imposter into the normal queue, zero or less takes it out. inQueue
// records membership, so repeated calls neither add nor remove it twice.
void TImposter::SetFade(TImposter* imposter, float fadeValue, float blendValue)
{
    if (fadeValue > 0.0f)
    {
        // The factor brings the imposter to full strength early: 0.5 becomes 0.65, and from about
        // 0.77 upwards the result is 1.
        imposter->fade = std::clamp(fadeValue * 1.3f, 0.0f, 1.0f);
        imposter->blend = std::clamp(blendValue, 0.0f, 1.0f);
        // Before a queue has been found the values are stored but the imposter stays out; the next
        // call with a positive fade tries again.
        if (!imposter->inQueue && gImposterManager && gImposterManager->normalQueue)
        {
            imposter->SetRenderQueue(gImposterManager->normalQueue);
            imposter->inQueue = 1;
        }
        return;
    }
    if (imposter->inQueue)
    {
        imposter->_RemoveFromRenderQueue();
        imposter->pRenderQueue = nullptr;
        imposter->inQueue = 0;
    }
}

// Passes a changed level-of-detail value on to the linked meshes. An unchanged value returns at
// once, so calling this repeatedly does not restart the blend.
void TImposter::SetLodValue(TImposter* imposter, float value)
{
    if (value == imposter->lodValue)
        return;
    imposter->lodValue = value;
    // slotCount is clamped to the array size so that a bad count cannot run past the slots.
    const int count = std::clamp<int>(imposter->slotCount, 0, kImposterSlots);
    for (int i = 0; i < count; ++i)
        if (TMesh* mesh = imposter->slots[i])
        {
            if (gMeshLodBlend)
                gMeshLodBlend(mesh, value, 0.0f, 0.01f);
            else if (!sBlendLogged)
            {
                sBlendLogged = true;
                LogError("TImposter::SetLodValue", "meshes have no level-of-detail blend to restart");
            }
        }
}

// Finds the meshes of a fresh copy by their stored child offsets. Resetting lodValue to -1 makes
// the next ordinary value count as a change, so SetLodValue reaches the new meshes.
void TImposter::LinkInstance(TImposter* imposter, TNode* copyRoot)
{
    imposter->lodValue = -1.0f;
    const int count = std::clamp<int>(imposter->slotCount, 0, kImposterSlots);
    for (int i = 0; i < count; ++i)
    {
        // Cleared first, so a slot whose node or mesh is not found ends up null and SetLodValue
        // skips it.
        imposter->slots[i] = nullptr;
        // Offset 0 is the copy's root, n its n-th child.
        const int offset = imposter->slotOffsets[i];
        // An offset of 3 asks for GetChild(2); with only two children the slot stays null.
        TNode* node = !copyRoot || offset < 0 ? nullptr
                      : offset == 0           ? copyRoot
                      : offset <= copyRoot->GetChildCount() ? copyRoot->GetChild(offset - 1)
                                                            : nullptr;
        if (!node)
            continue;
        // Takes the first mesh on the node; further meshes there are not linked.
        for (int o = 0; o < node->objectCount; ++o)
            if (node->aObject[o] && static_cast<TRenderObject*>(node->aObject[o])->typeName == sMeshKind)
            {
                imposter->slots[i] = static_cast<TMesh*>(node->aObject[o]);
                break;
            }
    }
}

// ---------------------------------------------------------------------------
// TImposterManager

TImposterManager::TImposterManager()
    : normalQueue(nullptr), billboardCount(0), billboards(), sourceCount(0), sources(), state(kDefaultState),
      buffer(nullptr), locked(nullptr), pending(0), batchShader(nullptr), batchTexture(nullptr), currentPass(0),
      droppedDataLogged(0), renderCallback(nullptr)
{
    // Besides registering the two record arrays, the constructor installs the hooks through which
    // the prop manager and the shadow passes reach imposters.
    gImposterManager = this;
    AddArray(data, &sDataInfo);
    AddArray(imposters, &sImposterInfo);
    SetClusterId(kClassImposterData);
    gManagerManager->AddManager("Imposter", "", this);
    gPropRenderFeatures = &sPropFeatures;
    gRenderImposterBillboards = &RenderShadowBillboards;
}

// Clears pointers only where they still name this manager's objects. gRenderImposterBillboards
// stays set, but its function tests gImposterManager and then does nothing.
TImposterManager::~TImposterManager()
{
    if (gImposterManager == this)
        gImposterManager = nullptr;
    if (gPropRenderFeatures == &sPropFeatures)
        gPropRenderFeatures = nullptr;
}

void TImposterManager::BeginManager()
{
    // With currentValue at 1 the manager joins the resource methods alone and gets no cluster,
    // device or scene callbacks from here.
    if (currentValue == 1)
    {
        gResourceManager->AddMethod(static_cast<TResourceMethods*>(this));
        return;
    }
    gCluster->AddMethod(static_cast<TClusterMethods*>(this));
    gDeviceManager->AddMethod(static_cast<TDeviceMethods*>(this));
    gRenderSceneManager->AddMethod(static_cast<TRenderSceneMethods*>(this));
}

// The state is handed over as one raw block of kImposterStateSize bytes, so its layout is part of
// the stored format.
int TImposterManager::GetSection(int index, void** out, int* size)
{
    return __GetStateSection(index, &state, kImposterStateSize, out, size);
}

int TImposterManager::SetSection(int index, void* in, int size)
{
    return __SetStateSection(kSetSection, index, &state, kImposterStateSize, in, size);
}

// The queue pointer and the collected sources may refer to records of the cluster being cleared,
// so they are dropped here.
void TImposterManager::OnClusterClear()
{
    normalQueue = nullptr;
    gImposterService.shader = nullptr;
    billboardCount = sourceCount = 0;
}

// Prepares the vertex buffer and looks up the render queue. The buffer is created once and reset
// on later loads.
void TImposterManager::OnClusterLoad()
{
    const bool lock = true;
    if (lock)
        TDeviceManager::Lock();
    if (!buffer)
    {
        const TVertexElementEntry elements[3] = {{TName("__Pos"), kUsagePosition, kTypeShort4, 0},
                                                 {TName("__TexCoord"), kUsageTexCoord, kTypeUByte4, 0},
                                                 {TName("__Color"), kUsageColor, kTypeColor, 0}};
        buffer = __CreateDynamicBatch(kImposterBufferVertices, 3, elements, kPrimitiveTriangles);
    }
    if (buffer)
        buffer->Reset();
    locked = nullptr;
    pending = 0;
    batchShader = nullptr;
    batchTexture = nullptr;
    normalQueue = nullptr;
    TRenderScene* scene = gRenderSceneManager && gRenderSceneManager->GetSceneCount() > 0 ? gRenderSceneManager->GetScene(0)
                                                                                         : nullptr;
    // Searches the scenes in order and stops at the first queue named Normal.
    for (int s = 0; gRenderSceneManager && s < gRenderSceneManager->GetSceneCount() && !normalQueue; ++s)
        normalQueue = TRenderScene::FindRenderQueue(gRenderSceneManager->GetScene(s), sNormalQueue);
    if (lock)
        TDeviceManager::Unlock();
    // A missing queue is fatal only if the cluster brought imposters or imposter data; other
    // clusters may do without it.
    if (!normalQueue && data.GetCount() + imposters.GetCount() > 0)
        __Abort("TImposterManager::OnClusterLoad", "sources/engine/render/imposter", 691,
                "'Imposter': undeclared render queue.");
    (void)scene;
    gImposterService.shader = nullptr;
}

// A reset buffer no longer holds the batch, so the pending count must go with it or the next flush
// would draw vertices that were not written.
void TImposterManager::OnDeviceReset()
{
    if (buffer)
        buffer->Reset();
    locked = nullptr;
    pending = 0;
}

void TImposterManager::OnDeviceRestored()
{
    OnDeviceReset();
}

// Draws what the scene has queued, then clears the shader. Until it is set again, AddBillboard and
// AddSource ignore their input.
void TImposterManager::OnRenderSceneEnd(TRenderScene*)
{
    if (gImposterService.shader && data.GetCount() > 0)
        RenderBillboards(gImposterService.shader, gImposterService.pass);
    gImposterService.shader = nullptr;
}

// Position of the data in the loaded array, which the shaders use to find its vectors. Null or
// unknown data falls back to 0, the first entry.
int TImposterManager::DataIndex(const TImposterData* d) const
{
    for (int i = 0; i < data.GetCount(); ++i)
        if (data[i] == d)
            return i;
    return 0;
}

// Packs the billboard at once, so the caller's matrix and colour need not outlive the call.
// Billboards beyond the limit are dropped without a message.
void TImposterManager::AddBillboard(TImposterData* d, const TMatrix& world, const TVector& colour, float fadeValue)
{
    if (billboardCount >= kImposterMaxBillboards || !gImposterService.shader)
        return;
    // Half of the box's size.w becomes the quad size: 10 gives 5.0, stored as 500. Without data
    // the size is 1.
    TImposterVertex::SetQuad(billboards[billboardCount++], world, colour, fadeValue, DataIndex(d),
                             d ? d->box.size.w * 0.5f : 1.0f);
}

// Keeps just the pointer. The source's vertices are read in RenderBillboards, so the source must
// live until then.
void TImposterManager::AddSource(TImposterRenderObject* source)
{
    if (sourceCount < kImposterMaxSources && gImposterService.shader)
        sources[sourceCount++] = source;
}

// Reserves n vertices in the open batch and returns where to write them, or null if there is no
// buffer or the append fails; callers then skip that piece.
TImposterVertex* TImposterManager::AllocVertices(int n)
{
    if (!buffer)
        return nullptr;
    // Pending vertices are drawn before the reset, which would otherwise discard them.
    if (pending + n > kImposterBufferVertices)
    {
        FlushBatch();
        buffer->Reset();
    }
    TImposterVertex* block = static_cast<TImposterVertex*>(buffer->AppendVertices(n));
    if (!block)
        return nullptr;
    locked = block;
    pending += n;
    return block;
}

// Draws with the remembered shader and texture, so it has to run before either of them is changed.
void TImposterManager::FlushBatch()
{
    if (!buffer || pending <= 0)
        return;
    __DrawDynamicBatch(buffer, batchShader, batchTexture, pending);
    pending = 0;
    locked = nullptr;
}

// Draws the queued billboards and sources for one pass and empties both lists on each way out.
void TImposterManager::RenderBillboards(TShader* shader, int pass)
{
    if (data.GetCount() == 0 || !gDeviceManager || !gDeviceManager->isActive() || !shader)
    {
        billboardCount = sourceCount = 0;
        return;
    }
    TImposterData* first = data[0];
    // The atlas is drawn by no material: the first pass that shows it asks for its data.
    for (TTexture* t : {first->pTextureColor, first->pTextureNormal})
        if (t)
            t->Load();
    // One atlas serves the whole batch: the textures come from the first data, whichever data a
    // billboard names.
    shader->SetTexture(0, first->pTextureColor);
    shader->SetTexture(2, first->pTextureNormal);
    // Vertices still pending belong to the previous shader or texture and must be drawn before the
    // two are replaced.
    if (shader != batchShader || first->pTextureColor != batchTexture)
        FlushBatch();
    batchShader = shader;
    batchTexture = first->pTextureColor;
    // FillParameters passes this number to the shaders, so it is set before anything of this pass
    // is drawn.
    currentPass = pass;
    // Runs before the test for empty lists, so it is called even with nothing queued, and
    // billboards it adds are still drawn.
    if (renderCallback)
        renderCallback(shader, pass);
    if (billboardCount == 0 && sourceCount == 0)
        return;
    const bool show = TVariableValue(sVariableimposter_show.value).GetInt() != 0;
    if (show && gImposterService.shader)
    {
        // Copies in pieces of limited size, so a long list is spread over several batches when the
        // buffer fills up.
        for (int start = 0; start < billboardCount; start += kImposterPieceBillboards)
        {
            const int n = std::min(int(kImposterPieceBillboards), billboardCount - start);
            if (TImposterVertex* v = AllocVertices(6 * n))
                std::memcpy(v, billboards[start], sizeof(TImposterVertex) * 6 * size_t(n));
        }
        for (int s = 0; s < sourceCount; ++s)
        {
            const int count = sources[s]->GetBillboardCount();
            const TImposterVertex* from = sources[s]->GetBillboards();
            // A source without a vertex array is passed over, whatever count it reports.
            for (int start = 0; from && start < count; start += kImposterPieceBillboards)
            {
                const int n = std::min(int(kImposterPieceBillboards), count - start);
                if (TImposterVertex* v = AllocVertices(6 * n))
                    std::memcpy(v, from + size_t(start) * 6, sizeof(TImposterVertex) * 6 * size_t(n));
            }
        }
        // Draws the rest now, while the textures and the pass number set above still apply.
        FlushBatch();
    }
    // Also reached when imposter_show is 0, so hidden billboards do not pile up for a later pass.
    billboardCount = sourceCount = 0;
}

// Builds the constant block for the billboard shaders: three vectors for each data, then the step,
// two light vectors and the distance range.
void TImposterManager::FillParameters(TVector out[kImposterParameterVectors])
{
    // Zeroed first, so the vectors of absent data have a defined value.
    for (int i = 0; i < kImposterParameterVectors; ++i)
        out[i] = TVector(0, 0, 0, 0);
    const int count = std::min(data.GetCount(), int(kImposterDataVectors));
    if (data.GetCount() > kImposterDataVectors && !droppedDataLogged)
    {
        // Logged once per manager, because this runs whenever the shader parameters are set.
        droppedDataLogged = 1;
        LogError(kParameters, "%d imposter data: only the first %d reach the shaders", data.GetCount(),
                 int(kImposterDataVectors));
    }
    for (int i = 0; i < count; ++i)
    {
        const TImposterData* d = data[i];
        // Data i fills vectors 3i to 3i + 2, so data 4 lands in 12 to 14. The third component is
        // the fixed 0.125 and not a stored value.
        out[3 * i] = TVector(d->atlas20[0], d->atlas20[1], 0.125f, d->atlas20[3]);
        out[3 * i + 1] = TVector(d->atlas276[0], d->atlas276[1], d->atlas276[2], float(currentPass));
        out[3 * i + 2] = TVector(d->atlas292[0], d->atlas292[1], d->atlas292[2], float(d->atlasValue));
    }
    // The quantisation step, in the vector the thirteen data leave free.
    out[39] = TVector(state.step[0], state.step[1], state.step[2], state.fourth);
    // Only the first light counts. Its third matrix row and its colour group 3 are sent while
    // shadows are on; otherwise both vectors are ones.
    const TLight* light = gLightManager && gLightManager->GetLightCount() > 0 ? gLightManager->GetLight(0) : nullptr;
    if (gShadowManager && gShadowManager->AreShadowsOn() && light && light->pNode)
    {
        const TMatrix& world = light->pNode->GetWorldMatrix();
        out[40] = world.GetRow(2);
        out[41] = TVector(light->colorGroup[3][0], light->colorGroup[3][1], light->colorGroup[3][2], light->colorGroup[3][3]);
    }
    else
        out[40] = out[41] = TVector(1, 1, 1, 1);
    out[42] = TVector(state.distanceRange[0], state.distanceRange[1], state.further[0], state.further[1]);
}

class TImposterDataParameters : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader*, TShaderParameter* parameter, TMaterial*, const TVertexFormat*) override
    {
        // Filled afresh at each call, so the pass number is the one RenderBillboards set last.
        TVector vectors[kImposterParameterVectors];
        if (gImposterManager)
            gImposterManager->FillParameters(vectors);
        parameter->SetVectorArray(kImposterParameterVectors, vectors);
    }
};
ONDA_SHADER_PLUGIN(TImposterDataParameters);
