/*
 * Animates rain each frame and draws it as several passes over one shared drop mesh. UpdateManager
 * blends the weather values, moves each layer's offset with fall and wind, and picks the occlusion
 * matrix. RenderManager then packs this state into gWeatherBlock, which TShaderWeatherSettings
 * hands to the shader, and rewrites three of its vectors before each layer's draw. An update with
 * a non-zero time must come before the first draw, because RenderManager divides by that time. The
 * mesh is built on demand by the first draw that has a rain texture, and again after a cluster
 * clear.
 */
#include "ogame/weather/weather.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/system/log.h"
#include "core/system/random.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/mesh.h"
#include "engine/render/renderers.h"
#include "engine/render/rendermanager.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"
#include "engine/render/vertexformat.h"
#include "engine/system/command.h"
#include "ogame/atmosphere/atmosphere.h"

TDynamicWeatherManager* gDynamicWeatherManager = nullptr;
TVector gWeatherBlock[kWeatherBlockVectors] = {};

namespace
{
const TName sBoxClassName("TWeatherOcclusionBox");
const TName sLightClassName("TLight");
TShaderLink sRainShader{"Shader_dynamicweather", nullptr};
TDeferredVariable sDetailLevel("device_detaillevel");

TClusterClass<TWeatherOcclusionBox, "TWeatherOcclusionBox"> sBoxInfo(TWeatherOcclusionBox::GetPrototype());
// Static objects in one source are constructed in the order they are defined, so this must stay
// below sBoxInfo, and sDynamicWeatherManager must stay below sBoxInfo and the defaults it reads.
struct TWeatherClassMembers
{
    TWeatherClassMembers() { sBoxInfo.AddMember(kClusterMemberReference, 4, kClassNode, 1, "TNodeObject::pNode"); }
} sWeatherClassMembers;

constexpr TWeatherBlock kSettingsDefaults{8.0f, 0.0f, 0.05f, 0.5f, 0.0f, 0.0f, 30.0f, 80.0f, {}};

TDynamicWeatherManager sDynamicWeatherManager;

// The lattice value of the noise at x.
float Lattice(int32_t x)
{
    // Unsigned arithmetic wraps, so every x, negative ones too, gives a repeatable value. The mask
    // keeps 31 bits and the division maps them to 0..2 before 1 is taken off: x = 0 gives v =
    // 1266122899, about 0.179.
    const uint32_t y = uint32_t(x) ^ (uint32_t(x) << 13);
    const uint32_t v = (y * (y * y * 19379u + 819233u) - 881360749u) & 0x7FFFFFFFu;
    return float(double(v) / 1073741824.0 - 1.0);
}

float Wrap60(float v)
{
    if (v > 60.0f)
        return 0.0f;
    if (v < 0.0f)
        return 60.0f;
    return v;
}

bool Enabled();
}  // namespace

ONDA_VARIABLE(effect_dynamicweather, TVariableValue::Int(1), 0, "Dynamic weather effect.") {}

namespace
{
bool Enabled()
{
    return sVariableeffect_dynamicweather.value.GetInt() != 0;
}
}  // namespace

// The handle is checked against the type table before it is followed. Its high 16 bits are the
// class and its low 16 bits the object's index, so 0x00760003 means object 3 of class 118.
void* TObjectLink::Get() const
{
    if (handle.IsNull() || !gCluster)
        return nullptr;
    const uint32_t classId = handle.value >> 16;
    if (classId >= uint32_t(TCluster::kTypeTableSize))
        return nullptr;
    const TClusterManagerItem& slot = gCluster->typeTable[int(classId)];
    if (!slot.info)
        return nullptr;
    const int recordSize = slot.info->GetRecordSize();
    // A dynamic slot is counted by its bytes divided by the record size, other slots by their
    // array. A record size of 0 counts as no objects, which also avoids dividing by zero.
    const int count = slot.dynamic ? (recordSize > 0 ? int(slot.bytes / uint32_t(recordSize)) : 0)
                                   : (slot.array ? slot.array->GetCount() : 0);
    if (int(handle.value & 0xFFFF) >= count)
        return nullptr;
    return handle.GetObject();
}

// ---------------------------------------------------------------------------
// The shader block

class TShaderWeatherSettings : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader*, TShaderParameter* p, TMaterial*, const TVertexFormat*) override
    {
        p->SetVectorArray(kWeatherBlockVectors, gWeatherBlock);
    }
};
ONDA_SHADER_PLUGIN(TShaderWeatherSettings);

// ---------------------------------------------------------------------------
// TWeatherOcclusionBox

TWeatherOcclusionBox::TWeatherOcclusionBox() : halfSize{1.0f, 1.0f, 1.0f}, unread24(1.0f)
{
    className = TName();
}

TWeatherOcclusionBox::~TWeatherOcclusionBox() {}

// ---------------------------------------------------------------------------
// TDynamicWeatherManager

TDynamicWeatherManager::TDynamicWeatherManager()
    : transition(), mesh(nullptr), dropCount(0), vertexCount(0), indexCount(0), occlusion(TMatrix::cIdentity),
      cubeSize(60.0f), frameTime(0.0f), noisePhase{0.0f, 10000.0f, 20000.0f}, layerCount(0), layerSpeed(),
      layerWind(), layerOffset(), layerBase(), visibility(1.0f), previousCamera(0, 0, 0, 1),
      previousViewProjection(TMatrix::cIdentity), firstFrame(-1.0f), drawnLayers(0), stored()
{
    gDynamicWeatherManager = this;
    // The duration starts at 0, so no blend runs, and the current block set next stays in force
    // until SetWeather, a loaded section or a blend replaces it.
    transition.from = transition.to = kSettingsDefaults;
    transition.current = {1.5f, 15.0f, 0.04f, 0.04f, 0.3f, 5.0f, 30.0f, 80.0f, {}};
    for (int j = 0; j < kWeatherLayers; ++j)
    {
        // The random value is divided by 2^33, which gives 0 to 0.5, so layers fall at 0.75 to
        // 1.25 times the common speed; a draw of 2^31 gives exactly 1.
        layerSpeed[j] = float(0.75 + double(gRandom.GetUInt()) / 8589934592.0);
        const float z = float(60.0 * double(gRandom.GetUInt()) / 4294967296.0);
        const float y = float(60.0 * double(gRandom.GetUInt()) / 4294967296.0);
        const float x = float(60.0 * double(gRandom.GetUInt()) / 4294967296.0);
        layerBase[j] = TVector(x, y, z, 1.0f);
        layerOffset[j] = TVector(0, 0, 0, 1);
        layerWind[j] = TVector(0, 0, 0, 1);
    }
    AddArray(boxes, &sBoxInfo);
    SetClusterId(kWeatherSectionId);
    // Updated every frame with the frame's own time.
    rateClass = 0;
    updateFlags = 0;
    gManagerManager->AddManager("DynamicWeather", "", this);
}

TDynamicWeatherManager::~TDynamicWeatherManager()
{
    // The global is cleared only while it still points here, so a manager constructed later stays
    // reachable.
    if (gDynamicWeatherManager == this)
        gDynamicWeatherManager = nullptr;
}

int TDynamicWeatherManager::GetSection(int index, void** data, int* size)
{
    // The links are cleared in a copy so that the live transition is left alone. The copy is a
    // member because its address must outlive this call; the next call overwrites it.
    stored = transition;
    stored.from.rainTexture.cached = stored.to.rainTexture.cached = stored.current.rainTexture.cached = 0;
    return __GetStateSection(index, &stored, kWeatherTransitionSize, data, size);
}

int TDynamicWeatherManager::SetSection(int index, void* data, int size)
{
    const int result =
        __SetStateSection("TDynamicWeatherManager::SetSection", index, &transition, kWeatherTransitionSize, data, size);
    // This runs whatever the result was. Clearing loses nothing, since TObjectLink::Get works from
    // the handle alone.
    transition.from.rainTexture.cached = transition.to.rainTexture.cached = transition.current.rainTexture.cached = 0;
    return result;
}

void TDynamicWeatherManager::BeginManager()
{
    // Both globals are used without a null test, so they must exist before this is called.
    gCluster->AddMethod(static_cast<TClusterMethods*>(this));
    gResourceManager->AddMethod(static_cast<TResourceMethods*>(this));
}

void TDynamicWeatherManager::OnClusterClear()
{
    // Setting the mesh to null makes the next RenderManager build a new one. The pointer is
    // dropped even when the mesh manager is already gone.
    if (mesh && gDynamicMeshManager)
        gDynamicMeshManager->DeleteMeshData(mesh);
    mesh = nullptr;
    sRainShader.shader = nullptr;
}

// Only the current block changes. While a blend is running, the next UpdateManager overwrites its
// eight numbers again, and the end of the blend replaces the texture too.
void TDynamicWeatherManager::SetWeather(const TWeatherBlock& block)
{
    transition.current = block;
    transition.current.rainTexture.cached = 0;
}

int TDynamicWeatherManager::DropCount(int detailLevel)
{
    // Levels outside 0..5 use the nearest end. At four vertices a drop, 10000 drops make 40000
    // vertices, which still fit the mesh's 16-bit indices; more than 16384 drops would not.
    static const int kDrops[6] = {2000, 3500, 5000, 7500, 8500, 10000};
    return kDrops[std::clamp(detailLevel, 0, 5)];
}

float TDynamicWeatherManager::Noise(int32_t n)
{
    // The high bits choose the lattice step and the low 16 bits the place within it, eased by a
    // cosine so the slope is flat at each lattice point. For n = 98304 the step is 1 and the
    // fraction 0.5, giving the mean of Lattice(1) and Lattice(2).
    const int32_t i = n >> 16;
    const float f = float(n & 0xFFFF) / 65536.0f;
    const float s = (1.0f - std::cos(f * 3.14159265f)) * 0.5f;
    return Lattice(i) * (1.0f - s) + Lattice(i + 1) * s;
}

float TDynamicWeatherManager::LayerAlpha(int j) const
{
    const TWeatherBlock& w = transition.current;
    // With an amount of 2.3, layers 0 and 1 get the factor 1 and layer 2 gets 0.3. Nothing stops
    // the factor going negative, so j must be below layerCount.
    return visibility * w.opacity * std::min(w.rainAmount - float(j), 1.0f);
}

float TDynamicWeatherManager::Visibility(float speed) const
{
    const TWeatherBlock& w = transition.current;
    // A range of 0 is replaced by 1 because it is a divisor. With a threshold of 30 and a range of
    // 80, a speed of 70 is halfway and gives 0.9.
    const float range = w.thinningRange != 0.0f ? w.thinningRange : 1.0f;
    const float v = 1.0f - 0.2f * std::clamp((speed - w.thinningSpeed) / range, 0.0f, 1.0f);
    return std::clamp(v, 0.2f, 1.0f);
}

void TDynamicWeatherManager::UpdateManager(float dt)
{
    // A zero step changes nothing, so frameTime keeps the last non-zero time for RenderManager to
    // divide by.
    if (!Enabled() || dt == 0.0f)
        return;
    TWeatherTransition& t = transition;
    if (t.duration != 0.0f)
    {
        t.elapsed += dt;
        if (t.elapsed >= t.duration)
        {
            // The end of a blend takes the whole target block, which is when the rain texture
            // changes; during the blend only the numbers move. Zeroing the duration marks the
            // blend as finished.
            t.current = t.to;
            t.current.rainTexture.cached = 0;
            t.duration = t.elapsed = 0.0f;
        }
        else
        {
            const float k = t.elapsed / t.duration;
            float* c = &t.current.fallSpeed;
            const float* a = &t.from.fallSpeed;
            const float* b = &t.to.fallSpeed;
            // The eight floats from fallSpeed to thinningRange are walked as an array, so they
            // must stay first, adjacent and in the same order in TWeatherBlock. At 1 second of 4,
            // a value going from 8 to 12 is 9.
            for (int i = 0; i < 8; ++i)
                c[i] = a[i] * (1.0f - k) + b[i] * k;
        }
    }
    const TWeatherBlock& w = t.current;
    // Rounded up, at most 20 (an amount beyond any integer, or not a number, is read within that range).
    const float layers = w.rainAmount + 0.999f;
    // An amount of 2.3 gives 3 layers and 2.0 gives 2. The comparison and the minimum come before
    // the cast because converting an out-of-range float to int is undefined.
    layerCount = layers >= 1.0f ? int(std::min(layers, float(kWeatherLayers))) : 0;
    frameTime = dt;
    const float k = w.windStrength * 0.25f;
    // The phase moves 5000 units a second, so one lattice step of 65536 takes about 13 seconds.
    // The cap on dt keeps the product at 18 million or less, well inside an int.
    const int32_t step = dt > 0.0f ? int32_t(std::min(dt, 3600.0f) * 5000.0f) : 0;
    // The phases run on within the range of the noise's integer phase.
    for (float& phase : noisePhase)
        phase = std::fmod(phase + float(step), 2147483520.0f);
    // The phases start 10000 apart, so the three axes read the noise at different places. Vertical
    // wind has half the strength.
    const float wx = Noise(int32_t(noisePhase[0])) * k;
    const float wy = Noise(int32_t(noisePhase[1])) * 0.5f * k;
    const float wz = Noise(int32_t(noisePhase[2])) * k;
    for (int j = 0; j < layerCount; ++j)
    {
        // The factor runs 1, 2, 3, 0 and repeats, so every fourth layer feels no wind and falls
        // straight.
        const float m = float((j + 1) % 4);
        layerWind[j] = TVector(wx * m, wy * m, wz * m, 1.0f);
        TVector& o = layerOffset[j];
        o.x = Wrap60(o.x + layerWind[j].x * dt);
        o.y = Wrap60(o.y + layerWind[j].y * dt + w.fallSpeed * layerSpeed[j] * dt);
        o.z = Wrap60(o.z + layerWind[j].z * dt);
    }
    const TCamera* camera = gCameraManager ? gCameraManager->GetRenderCamera() : nullptr;
    UpdateOcclusion(camera && camera->pNode ? camera->pNode->GetWorldMatrix().GetTranslation() : TVector(0, 0, 0, 1));
}

void TDynamicWeatherManager::UpdateOcclusion(const TVector& camera)
{
    const TWeatherOcclusionBox* best = nullptr;
    float bestDistance = 0.0f;
    for (int i = 0; i < boxes.GetCount(); ++i)
    {
        const TWeatherOcclusionBox* b = boxes[i];
        // A box without volume has no inverse: it is left out.
        if (!b->pNode || b->halfSize[0] == 0.0f || b->halfSize[1] == 0.0f || b->halfSize[2] == 0.0f)
            continue;
        // Distance is measured to the sphere around the box: half sizes 1, 2, 2 give a reach of 3,
        // so a centre 10 away counts as 7. Inside the sphere it is 0, and among equal distances
        // the first box wins.
        const float reach = std::sqrt(b->halfSize[0] * b->halfSize[0] + b->halfSize[1] * b->halfSize[1] +
                                      b->halfSize[2] * b->halfSize[2]);
        const float d = std::max(0.0f, b->pNode->GetWorldMatrix().GetTranslation().Distance(camera) - reach);
        if (!best || d < bestDistance)
        {
            best = b;
            bestDistance = d;
        }
    }
    if (!best)
    {
        occlusion = TMatrix::cIdentity;
        // With no usable box, the large negative translation moves points at ordinary distances
        // far outside the -1..1 range that a box's matrix maps its inside to.
        occlusion.SetRow(3, TVector(-10000, -10000, -10000, -10000));
        return;
    }
    // Each axis row is scaled by its half size before inverting, so the inverse takes the box to
    // -1..1 on each axis; with unit axes and a half size of 4, a point 2 along the axis lands at
    // 0.5.
    TMatrix scaled = best->pNode->GetWorldMatrix();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            scaled.m[r][c] *= best->halfSize[r];
    occlusion.SetInverse(scaled);
}

void TDynamicWeatherManager::BuildMesh()
{
    if (!gDynamicMeshManager)
        return;
    // The detail level is read only here, so a change shows when the mesh is next built. 2000
    // drops need 8000 vertices and 12000 indices.
    dropCount = DropCount(sDetailLevel.GetValue().GetInt());
    vertexCount = 4 * dropCount;
    indexCount = 6 * dropCount;
    if (!mesh)
        mesh = gDynamicMeshManager->CreateMeshData();
    if (!mesh)
        return;
    TVertexFormat layout;
    const TVertexElementEntry elements[2] = {{TName("__Pos"), kUsagePosition, kTypeFloat3, 0},
                                             {TName("__TexCoord"), kUsageTexCoord, kTypeShort2, 0}};
    layout.Set(2, elements);
    mesh->primitive = kPrimitiveTriangles;
    mesh->Setup(vertexCount, indexCount, &layout, nullptr);
    auto* indices = static_cast<uint16_t*>(mesh->LockIndices(0, indexCount));
    // Vertices are locked only after the indices, so a failure here leaves at most the index lock
    // to release.
    auto* vertices = indices ? static_cast<TRainVertex*>(mesh->LockVertices(0, vertexCount)) : nullptr;
    if (!indices || !vertices)
    {
        if (indices)
            mesh->UnlockIndices();
        return;
    }
    static const int16_t kCorners[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    for (int i = 0; i < dropCount; ++i)
    {
        const double u1 = gRandom.GetUInt(), u2 = gRandom.GetUInt(), u3 = gRandom.GetUInt();
        // All coordinates lie in 60..120 rather than 0..60, which leaves room for the layer offset
        // in RenderManager to be as low as nearly -60. The four corners share one position and
        // differ only in their code.
        const float x = float(60.0 + 60.0 * u3 / 4294967296.0);
        const float y = float(60.0 + 60.0 * u2 / 4294967296.0);
        const float z = float(60.0 + 60.0 * u1 / 4294967296.0);
        for (int k = 0; k < 4; ++k)
            vertices[4 * i + k] = {x, y, z, kCorners[k][0], kCorners[k][1]};
        const uint16_t b = uint16_t(4 * i);
        // Two triangles share the diagonal from corner 2 to corner 0: drop 1 gets 4, 5, 6 and 6,
        // 7, 4.
        const uint16_t quad[6] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 3), b};
        std::memcpy(indices + 6 * i, quad, sizeof(quad));
    }
    mesh->UnlockVertices();
    mesh->UnlockIndices();
}

void TDynamicWeatherManager::RenderManager()
{
    drawnLayers = 0;
    const TWeatherBlock& w = transition.current;
    if (!Enabled() || !w.rainTexture.IsSet())
        return;
    if (!mesh || !mesh->IsCreated())
        BuildMesh();
    if (!mesh || !gCameraManager || frameTime == 0.0f)
        return;
    TCamera* camera = gCameraManager->GetRenderCamera();
    if (!camera || !camera->pNode)
        return;
    if (gRenderManager)
        gRenderManager->SwapRenderTarget(kBindKeep | kBindDepth, 0, 1.0f);
    const TMatrix& world = camera->pNode->GetWorldMatrix();
    const TVector P = world.GetTranslation();
    const TMatrix& viewProjection = camera->GetViewProjection();
    // The first draw has no earlier frame, so the current camera stands in for it; speed is then 0
    // and both view matrices match.
    if (firstFrame == -1.0f)
    {
        previousViewProjection = viewProjection;
        previousCamera = P;
        firstFrame = 0.0f;
    }
    // Moving 0.5 units in 0.01 seconds is a speed of 50, which gives a visibility of 0.95 with a
    // threshold of 30 and a range of 80.
    const float speed = P.Distance(previousCamera) / frameTime;
    previousCamera = P;
    visibility = Visibility(speed);
    for (int r = 0; r < 4; ++r)
    {
        gWeatherBlock[r] = viewProjection.GetRow(r);
        gWeatherBlock[4 + r] = previousViewProjection.GetRow(r);
        gWeatherBlock[8 + r] = occlusion.GetRow(r);
    }
    // This must follow the loop above, which still needs the matrix of the frame before.
    previousViewProjection = viewProjection;
    gWeatherBlock[15] = world.GetRow(3);
    const float fall = w.fallSpeed != 0.0f ? w.fallSpeed : 1.0f;
    // The streak scale is divided by the distance fallen in one frame: 0.05 with a fall speed of 8
    // and 0.01 seconds gives 0.625. A fall speed of 0 was replaced by 1 to keep the division
    // valid.
    gWeatherBlock[16] = TVector(camera->GetProjection().m[1][1] * 0.56232184f * w.dropScale,
                                w.streakScale / fall / frameTime, 0.0f, 0.0f);
    // White stays in force when there is no atmosphere, no light node or no light on it.
    gWeatherBlock[17] = TVector(1, 1, 1, 1);
    if (gAtmosphereManager && gAtmosphereManager->atmospheres.GetCount() > 0)
    {
        TNode* lightNode = gAtmosphereManager->atmospheres[0]->pLight;
        if (const TLight* light = lightNode ? static_cast<const TLight*>(lightNode->FindObject(sLightClassName)) : nullptr)
            gWeatherBlock[17] = TVector(light->colorGroup[0][0], light->colorGroup[0][1], light->colorGroup[0][2],
                                        light->colorGroup[0][3]);
    }
    const TVector forward = world.GetRow(2);
    gWeatherBlock[18] = TVector(forward.x * 18.0f, forward.y * 18.0f, forward.z * 18.0f, forward.w);
    gWeatherBlock[19] = TVector(0, 0, 0, 0);
    TShader* shader = sRainShader.Get();
    TTexture* texture = static_cast<TTexture*>(w.rainTexture.Get());
    if (!__RequestShader(shader))
        return;
    if (texture)
        texture->Load();
    shader->SetTexture(0, texture);
    mesh->shader = shader;
    for (int j = 0; j < layerCount; ++j)
    {
        const TVector& b = layerBase[j];
        const TVector& o = layerOffset[j];
        // The cube is centred half its edge, 30 units, ahead of the camera. The remainder keeps
        // the sign of the sum, so 130 gives 10 and -70 gives -10.
        gWeatherBlock[12] = TVector(std::fmod(b.x + P.x + o.x + forward.x * 30.0f, 60.0f),
                                    std::fmod(b.y + P.y + o.y + forward.y * 30.0f, 60.0f),
                                    std::fmod(b.z + P.z + o.z + forward.z * 30.0f, 60.0f), 0.0f);
        // This is the layer's movement during one frame, by the same speeds UpdateManager used for
        // the offsets.
        gWeatherBlock[13] = TVector(layerWind[j].x * frameTime, (layerSpeed[j] * w.fallSpeed + layerWind[j].y) * frameTime,
                                    layerWind[j].z * frameTime, 0.0f);
        const float alpha = LayerAlpha(j);
        // Entries 12 to 14 belong to one layer and share the global block, so they must be written
        // before that layer's draw.
        gWeatherBlock[14] = TVector(alpha, alpha, alpha, alpha);
        mesh->Draw(vertexCount, indexCount, 0);
        ++drawnLayers;
    }
    if (gRenderManager)
        gRenderManager->RecordPipelineStep("DynamicWeather", shader);
}
