// The ballistics manager "Ballistics": projectile flight, hits, ricochets and tracers.
#include "ogame/ballistics/ballistics.h"

#include <cmath>
#include <cstring>

#include "ageia/collision.h"
#include "core/stream/stream.h"
#include "core/system/log.h"
#include "core/system/random.h"
#include "engine/render/camera.h"
#include "engine/render/mesh.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"
#include "ogame/damage/damage.h"
#include "engine/sound/sound.h"
#include "ogame/gamematerial/gamematerial.h"
#include "ogame/particles/particles.h"

namespace
{
// Registered with the name table, so that messages can show the texts.
const TName sNames[] = {TName("Ballistics", 1), TName("TrailTexture", 1), TName("TrailShader", 1),
                        TName("Default", 1), TName("Texture_white", 1)};

// The one instance; its constructor registers it with the manager list, and gBallisticsManager
// below starts out pointing at it.
TBallisticsManager sBallisticsManager;

constexpr float kPi = 3.14159265358979323846f;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Scales 32 random bits by 2^-32, so 0x80000000 gives 0.5. The 128 largest inputs round up to
// exactly 1.0f, so the result lies in 0 to 1 with both ends included.
float Unit(uint32_t u)
{
    return float(double(u) * (1.0 / 4294967296.0));
}

TVector Point(float x, float y, float z)
{
    return TVector(x, y, z, 1.0f);
}

// The object a cluster user id names when it is of the class; cached, the cache cleared by the
// cluster when it changes.
template <class T>
T* UserIdObject(T** cache, TName userId, int classId)
{
    if (*cache)
        return *cache;
    const TClusterHandle* handle = gCluster ? gCluster->userIds.FindValue(userId) : nullptr;
    // A missing object or one of another class leaves the cache empty, so the next call searches
    // again.
    if (!handle || handle->GetClassId() != classId)
        return nullptr;
    *cache = static_cast<T*>(handle->GetObject());
    // The cluster keeps the address of the cache itself, so the cache has to be a member or a
    // static, not a local variable.
    gCluster->AddCachedPointer(reinterpret_cast<void**>(cache));
    return *cache;
}

const TVertexFormat& TracerFormat()
{
    // Built on the first call and kept for the life of the program, because the tracer mesh is set
    // up with its address.
    static const TVertexFormat format = [] {
        // The order and component counts mirror TTracerVertex: three floats, two floats, one
        // packed colour. Change both together.
        const TVertexElementEntry elements[3] = {
            {TName("__Pos"), 1, 3, 0}, {TName("__TexCoord"), 6, 2, 0}, {TName("__Color"), 11, 5, 0}};
        TVertexFormat f;
        f.Set(3, elements);
        return f;
    }();
    return format;
}
}  // namespace

TBallisticsManager* gBallisticsManager = &sBallisticsManager;

// A default record is not ready to fly: with flightTime 0 the first StepProjectile reports it
// finished. An anchor w of 0 marks a straight tracer.
TProjectile::TProjectile()
    : frame(TMatrix::cIdentity), typeName(gDefaultGameMaterial), range(0), arcHeight(0), reserved76(0), damage{},
      elapsed(0), flightTime(0), tracerLength(0), tracerHalfWidth(0), reserved120(0), previous(0, 0, 0, 1),
      position(0, 0, 0, 1), direction(0, 0, 1, 1), reserved172(0), anchor(0, 0, 0, 0), directionBefore{},
      tracerState(0)
{
}

// ---------------------------------------------------------------------------
// Geometry of the flight and the tracers

void __ArcSample(const TProjectile& p, float x, TVector* position, TVector* direction)
{
    // Height follows half a sine wave over the forward distance. With range 100 and arcHeight 4, x
    // = 0.5 gives height 4 at 50 forward and x = 1 gives height 0 at 100. Past 1 the sine turns
    // negative and the path drops below the launch plane.
    auto local = [&](float at) { return TVector(0.0f, p.arcHeight * std::sin(kPi * at), p.range * at, 1.0f); };
    const TVector here = local(x);
    // The direction is the normalised difference to a point 0.01 further along, which also works
    // beyond x = 1.
    const TVector d = local(x + 0.01f).Sub(here).GetNormalized();
    const TVector side = p.frame.GetRow(0), up = p.frame.GetRow(1), forward = p.frame.GetRow(2);
    const TVector origin = p.frame.GetTranslation();
    *position = Point(up.x * here.y + forward.x * here.z + origin.x, up.y * here.y + forward.y * here.z + origin.y,
                      up.z * here.y + forward.z * here.z + origin.z);
    *direction = Point(side.x * d.x + up.x * d.y + forward.x * d.z, side.y * d.x + up.y * d.y + forward.y * d.z,
                       side.z * d.x + up.z * d.y + forward.z * d.z);
}

// Crosses the direction with an auxiliary vector and then crosses again, so the rows are mutually
// perpendicular. For (0, 1, 0) the swap gives the auxiliary (1, 0, 0).
TMatrix __OrientationSet(int axis, const TVector& v)
{
    const float c[3] = {v.x, v.y, v.z};
    int large = 0, small = 0;
    for (int i = 1; i < 3; ++i)
    {
        // Signed values are compared, not magnitudes: in (0.1, 0.2, -0.9) the largest is 0.2 and
        // the smallest is -0.9.
        if (c[i] > c[large])
            large = i;
        if (c[i] < c[small])
            small = i;
    }
    float s[3] = {c[0], c[1], c[2]};
    s[large] = c[small];
    s[small] = c[large];
    TVector h = Point(s[0], s[1], s[2]);
    // For a direction such as (0.7, 0, -0.7) the swap yields its exact opposite, whose cross
    // product with it is zero, so the Y axis takes its place.
    if (std::fabs(v.x + h.x) < 1e-5f && std::fabs(v.y + h.y) < 1e-5f && std::fabs(v.z + h.z) < 1e-5f)
        h = Point(0, 1, 0);
    const TVector d = Point(v.x, v.y, v.z);
    TVector row[3];
    // Each branch orders its cross products so that row 0 x row 1 = row 2; swapping operands would
    // mirror the frame.
    if (axis == 0)
    {
        row[0] = d;
        row[1] = h.Cross(d);
        row[2] = row[0].Cross(row[1]);
    }
    else if (axis == 1)
    {
        row[1] = d;
        row[0] = d.Cross(h);
        row[2] = row[0].Cross(row[1]);
    }
    else
    {
        row[2] = d;
        row[0] = h.Cross(d);
        row[1] = row[2].Cross(row[0]);
    }
    TMatrix m;
    for (int i = 0; i < 3; ++i)
    {
        // The auxiliary vector is seldom perpendicular to the direction, so the cross products
        // come out shorter than unit length and need scaling.
        TVector r = row[i].GetNormalized();
        r.w = 0.0f;
        m.SetRow(i, r);
    }
    m.SetRow(3, TVector(0, 0, 0, 1));
    return m;
}

// The caller must leave room for __TracerVertexCount(p) vertices at out. That count and both
// branches here depend on anchor.w and have to stay in step.
int __WriteTracer(const TProjectile& p, const TVector& camera, TTracerVertex* out)
{
    const TVector P = p.position, D = p.direction;
    TMatrix frame = TMatrix::cIdentity;
    frame.SetAxes(D, camera.Sub(P));
    const TVector S = frame.GetRow(0).GetScaled(p.tracerHalfWidth), U = frame.GetRow(1).GetScaled(p.tracerHalfWidth);
    int n = 0;
    auto put = [&](const TVector& at, float u, float v) {
        out[n++] = {{at.x, at.y, at.z}, u, v, kWhite};
    };
    if (p.anchor.w == 0.0f)
    {
        // A fresh tracer grows out of the launch point: with tracerLength 10 it is 3 long after 3
        // units of flight and stays 10 long after 25.
        const float L = p.tracerState < p.tracerLength ? p.tracerState : p.tracerLength;
        const TVector T = P.Sub(D.GetScaled(L)), M = P.Sub(D.GetScaled(0.3f * L));
        // A strip from the head P to the tail T, two triangles, with u running from 0 at the head
        // to 1 at the tail.
        put(P + S, 0, 0), put(T + S, 1, 0), put(T - S, 1, 1);
        put(P + S, 0, 0), put(T - S, 1, 1), put(P - S, 0, 1);
        // A second quad crosses the strip at M, 30% of the way back. Its centre line uses u = 0.3,
        // matching the strip there, and fades to u = 0 at both outer edges.
        put(M + S, 0.3f, 0), put(M - U + S, 0, 0), put(M - U - S, 0, 1);
        put(M + S, 0.3f, 0), put(M - U - S, 0, 1), put(M - S, 0.3f, 1);
        put(M + S, 0.3f, 0), put(M + U + S, 0, 0), put(M + U - S, 0, 1);
        put(M + S, 0.3f, 0), put(M + U - S, 0, 1), put(M - S, 0.3f, 1);
        return n;
    }
    const float f = p.tracerState;
    const TVector A = Point(p.anchor.x, p.anchor.y, p.anchor.z);
    const TVector D0 = Point(p.directionBefore[0], p.directionBefore[1], p.directionBefore[2]);
    // The tracer keeps its full length while it bends: with length 8 and f = 0.25, E lies 2 units
    // beyond the ricochet point along the new direction and G 6 units back along the old one.
    const TVector E = A.Add(D.GetScaled(p.tracerLength * f)), G = A.Sub(D0.GetScaled(p.tracerLength * (1.0f - f)));
    // Both strips share u = f at the anchor, so the texture runs on through the bend, from 0 at
    // the head to 1 at the tail.
    put(A + S, f, 0), put(E + S, 0, 0), put(E - S, 0, 1);
    put(A + S, f, 0), put(E - S, 0, 1), put(A - S, f, 1);
    put(A + S, f, 0), put(G + S, 1, 0), put(G - S, 1, 1);
    put(A + S, f, 0), put(G - S, 1, 1), put(A - S, f, 1);
    return n;
}

// ---------------------------------------------------------------------------
// TBallisticsManager

TBallisticsManager::TBallisticsManager()
    : tracerMesh(nullptr), tracerBlock(nullptr), tracerWritten(0), textureInUse(nullptr), trailShader(nullptr),
      trailTexture(nullptr), nextEffectNode(0), random(__RandomSeed())
{
    rateClass = 0;
    workerNumber = 3;
    updateFlags = kUpdateSkipZeroStep;
    for (TNode& node : effectNodes)
    {
        node.flags = kNodeVisible | kNodeVisibleInherited;
        node.name = TName::FromText("BallisticsEffect");
    }
    gManagerManager->AddManager("Ballistics", "", &gBallisticsManager, this);
}

TBallisticsManager::~TBallisticsManager()
{
    // Another instance may have taken over the global pointer; only the current one clears it.
    if (gBallisticsManager == this)
        gBallisticsManager = nullptr;
}

void TBallisticsManager::BeginManager()
{
    gCluster->AddMethod(static_cast<TClusterMethods*>(this));
    gResourceManager->AddMethod(static_cast<TResourceMethods*>(this));
    gStateManager->AddMethod(static_cast<TStateMethods*>(this));
    // An existing mesh is kept. Without a mesh RenderManager returns early, while flight and hits
    // go on.
    if (tracerMesh || !gDynamicMeshManager)
        return;
    tracerMesh = gDynamicMeshManager->CreateMeshData();
    if (!tracerMesh)
        return;
    tracerMesh->primitive = kPrimitiveTriangles;
    tracerMesh->material = &tracerMaterial;
    tracerMesh->Setup(kBallisticsTracerVertices, 0, &TracerFormat(), nullptr);
}

void TBallisticsManager::EndManager()
{
    if (tracerMesh && gDynamicMeshManager)
        gDynamicMeshManager->DeleteMeshData(tracerMesh);
    tracerMesh = nullptr;
    // The block points into the mesh's vertices, so it must not outlive the mesh.
    tracerBlock = nullptr;
    tracerWritten = 0;
}

// The queued requests hold raw pointers to sound and emitter data, so they are dropped along with
// the projectiles.
void TBallisticsManager::OnClusterClear()
{
    projectiles.SetCount(0);
    drawn.SetCount(0);
    sounds.SetCount(0);
    effects.SetCount(0);
}

void TBallisticsManager::OnClusterLoad()
{
    nextEffectNode = 0;
}

TNode* TBallisticsManager::TakeEffectNode(const TVector& position)
{
    TNode* node = &effectNodes[nextEffectNode];
    // After node 127 comes node 0, so the 129th request moves the first node even if an earlier
    // sound was started on it.
    nextEffectNode = (nextEffectNode + 1) % kBallisticsEffectNodes;
    TMatrix m = TMatrix::cIdentity;
    m.SetTranslation(position);
    node->SetWorldMatrix(m, TName());
    return node;
}

void TBallisticsManager::_Effect(TParticleEmitterData* effect, const TVector& hit, const TVector& normal)
{
    // Axis 1 puts the effect's Y axis along the surface normal.
    TMatrix m = __OrientationSet(1, normal);
    m.SetTranslation(hit);
    // The request is dropped without a message when 512 are already waiting for the main update.
    if (!effects.IsFull())
        effects.Add({effect, m});
}

void TBallisticsManager::_Sound(TSoundData* data, const TVector& hit)
{
    if (!sounds.IsFull())
        sounds.Add({data, hit});
}

// Starts a new arc at the hit point with the old flightTime and arcHeight. What was left of the
// step's travel beyond the surface is not flown.
void TBallisticsManager::_Ricochet(TProjectile& p, const TVector& hit, const TVector& normal, float c,
                                   const TVector& next, const TGameMaterial* material)
{
    const TVector before = p.direction;
    // Mirrors the direction at the surface: (0.8, -0.6, 0) against the normal (0, 1, 0) has c =
    // -0.6 and becomes (0.8, 0.6, 0).
    const TVector reflected = before.Sub(normal.GetScaled(2.0f * c)).GetNormalized();
    float spread[4];
    random.GetVector(spread, material->ricochetSpread, 7);
    const TVector turned = Point(reflected.x + spread[0], reflected.y + spread[1], reflected.z + spread[2]);
    p.frame.SetAxes(turned, p.frame.GetRow(1));
    p.elapsed = 0.0f;
    // With rangeRetention 0.6 and |c| = 0.25 the factor is 1 - 0.4 * 0.75 = 0.7, so a range of 100
    // becomes 70. As flightTime stays, the projectile also covers ground more slowly.
    p.range *= 1.0f - (1.0f - material->rangeRetention) * (1.0f - std::fabs(c));
    p.directionBefore[0] = before.x;
    p.directionBefore[1] = before.y;
    p.directionBefore[2] = before.z;
    // The overshoot behind the surface sets how much of the tracer is already round the bend: 2
    // units with length 8 give 0.25. A tracer without length counts as fully past, which avoids
    // the division by zero.
    const float past = p.tracerLength > 0.0f ? hit.Distance(next) / p.tracerLength : 1.0f;
    p.tracerState = past < 0.0f ? 0.0f : (past > 1.0f ? 1.0f : past);
    // The w of 1 switches tracerState from a distance to a fraction, both in StepProjectile and in
    // __WriteTracer.
    p.anchor = TVector(hit.x, hit.y, hit.z, 1.0f);
    // Lifted slightly off the surface, because StepProjectile starts the next ray here and would
    // otherwise start it on the surface just hit.
    p.position = hit.Add(normal.GetScaled(0.01f));
    p.frame.SetTranslation(p.position);
    p.direction = turned;
    if (material->pRicocheEffect && random.GetFloat() < material->ricochetEffectProbability)
        _Effect(material->pRicocheEffect, hit, normal);
    if (material->pRicocheSoundData)
        _Sound(material->pRicocheSoundData, hit);
}

void TBallisticsManager::_Impact(TProjectile& p, const TVector& hit, const TVector& normal, TNode* node,
                                 const TGameMaterial* material)
{
    const float at[4] = {hit.x, hit.y, hit.z, 1.0f};
    // Damage is queued before the material is looked at, so a hit without a material still hurts.
    if (gDamageManager)
        gDamageManager->AddHit(at, p.damage, node);
    // Without any material loaded a hit is an impact without effect or sound.
    if (!material)
        return;
    if (material->pImpactEffect && Unit(random.GetUInt()) < material->impactEffectProbability)
        _Effect(material->pImpactEffect, hit, normal);
    if (material->pImpactSoundData)
        _Sound(material->pImpactSoundData, hit);
}

// Moves the projectile along its arc, then tests the stretch it covered. A ricochet restarts the
// arc and keeps the record; an impact or running out of time finishes it.
bool TBallisticsManager::StepProjectile(TProjectile& p, float dt)
{
    // A record without a flight time has no arc to follow.
    if (!(p.flightTime > 0.0f))
    {
        p.elapsed = p.flightTime = 0.0f;
        return true;
    }
    p.elapsed += dt;
    __ArcSample(p, p.elapsed / p.flightTime, &p.position, &p.direction);
    const float d = p.previous.Distance(p.position);
    if (p.anchor.w == 0.0f)
        p.tracerState += d;
    else
    {
        // In fractions of the tracer: 0.25 plus a step of 4 units with length 8 gives 0.75.
        p.tracerState += d / p.tracerLength;
        if (p.tracerState >= 1.0f)
        {
            // The whole tracer has passed the bend, so it is straight again and tracerState
            // returns to a distance, set to the full length to keep the tracer from growing anew.
            p.anchor = TVector(0, 0, 0, 0);
            p.tracerState = p.tracerLength;
        }
    }
    TRay ray;
    // The ray spans the whole stretch since the last step, so a fast projectile cannot skip a thin
    // surface between two positions.
    ray.origin = p.previous;
    const TVector along = p.position.Sub(p.previous);
    const TVector unit = along.GetNormalized();
    ray.direction[0] = unit.x;
    ray.direction[1] = unit.y;
    ray.direction[2] = unit.z;
    ray.length = along.Length();
    TCollisionResult result;
    memset(&result, 0, sizeof(result));
    result.mask = kBallisticsQueryMask;
    if (gCollisionManager && gCollisionManager->Raycast(ray, &result))
    {
        // Only static collision meshes carry a game material and a node for the damage.
        auto* mesh = static_cast<TCollisionMesh*>(result.object);
        const TName name = mesh ? mesh->gameMaterial : gDefaultGameMaterial;
        // The material depends on the pair of projectile type and surface, so one wall can answer
        // differently to two types.
        const TGameMaterial* material = gGameMaterialManager ? gGameMaterialManager->GetMaterial(&p.typeName, name)
                                                             : nullptr;
        const TVector hit = Point(result.point[0], result.point[1], result.point[2]);
        const TVector normal = Point(result.normal[0], result.normal[1], result.normal[2]);
        const float c = p.direction.Dot(normal);
        // Despite its name, ricochetAngle is compared with the cosine to the normal: 0.3 admits
        // paths within about 17 degrees of the surface. The random number is drawn only for such
        // grazing hits.
        if (material && std::fabs(c) < material->ricochetAngle &&
            Unit(random.GetUInt()) < material->ricochetProbability)
            _Ricochet(p, hit, normal, c, p.position, material);
        else
        {
            _Impact(p, hit, normal, mesh ? mesh->pNode : nullptr, material);
            return true;
        }
    }
    // After a ricochet this is the lifted hit point, so the next ray leaves from there.
    p.previous = p.position;
    // Flight goes on for half an arc past its end to reach ground below the launch height: with
    // flightTime 2 the record lasts until elapsed exceeds 3.
    if (p.elapsed > 1.5f * p.flightTime)
    {
        p.elapsed = p.flightTime = 0.0f;
        return true;
    }
    return false;
}

void TBallisticsManager::ThreadUpdateManager(float step)
{
    for (int i = 0; i < projectiles.GetCount();)
    {
        // The index stays put after a removal, because another record now fills that slot and
        // still needs its step.
        if (StepProjectile(projectiles[i], step))
            projectiles.RemoveSwap(i);
        else
            ++i;
    }
}

namespace
{
// The material's reference accepts a record of any class: only an emitter data of the particle
// manager starts an effect.
bool IsEmitterData(const TParticleEmitterData* data)
{
    // Only addresses are compared, so a record of another class is never read as emitter data.
    for (int i = 0; i < gParticleManager->GetEmitterDataCount(); ++i)
        if (gParticleManager->GetEmitterData(i) == data)
            return true;
    return false;
}
}  // namespace

void TBallisticsManager::UpdateManager(float step)
{
    // The pool takes its effects on the main thread; a full pool starts none.
    for (const TEffectRequest& request : effects)
        if (IsEmitterData(request.data))
            gParticleManager->CreateEffect(request.data, nullptr, nullptr, nullptr, request.world, nullptr);
    // Emptied once handled, so each request is served a single time.
    effects.SetCount(0);
    for (const TSoundRequest& request : sounds)
    {
        TNode* node = TakeEffectNode(request.position);
        if (gSoundManager)
            gSoundManager->PlaySound(request.data, node, -1, 1);
    }
    sounds.SetCount(0);
    // Drawing reads this copy, so the worker can change projectiles meanwhile.
    drawn = projectiles;
}

// ---------------------------------------------------------------------------
// Tracers

TShader* TBallisticsManager::_TrailShader()
{
    return UserIdObject(&trailShader, TName::FromText("TrailShader"), kShaderClassId);
}

TTexture* TBallisticsManager::_TrailTexture()
{
    return UserIdObject(&trailTexture, TName::FromText("TrailTexture"), kTextureClassId);
}

// Draws a block that holds vertices, resets the mesh if the block is still empty, and in either
// case forgets the block so that the next tracer asks for a new one.
void TBallisticsManager::_FlushTracers()
{
    if (tracerMesh && tracerBlock && tracerWritten > 0)
    {
        // The texture is lent to slot 0 for this draw only; afterwards the slot and its mask bit
        // go back to match the previous texture.
        TTexture* previous = tracerMaterial.aTexture[0];
        if (textureInUse)
        {
            tracerMaterial.aTexture[0] = textureInUse;
            tracerMaterial.textureMask |= 1u;
        }
        tracerMesh->Draw(tracerWritten, 0, 1);
        if (textureInUse)
        {
            tracerMaterial.aTexture[0] = previous;
            tracerMaterial.textureMask = previous ? tracerMaterial.textureMask | 1u : tracerMaterial.textureMask & ~1u;
        }
    }
    else if (tracerMesh && tracerBlock)
        tracerMesh->Reset();
    tracerBlock = nullptr;
    tracerWritten = 0;
}

void TBallisticsManager::RenderManager()
{
    if (drawn.GetCount() == 0 || !tracerMesh)
        return;
    TShader* shader = _TrailShader();
    TTexture* texture = _TrailTexture();
    // Vertices already written belong to the old shader and texture, so they are drawn before
    // either changes.
    if (tracerMesh->shader != shader || texture != textureInUse)
        _FlushTracers();
    tracerMesh->shader = shader;
    textureInUse = texture;
    TCamera* camera = gCameraManager ? gCameraManager->GetCamera() : nullptr;
    const TVector eye = camera ? camera->GetWorldMatrix().GetTranslation() : Point(0, 0, 0);
    for (const TProjectile& p : drawn)
    {
        const int n = __TracerVertexCount(p);
        // A block holds 85 straight tracers, 85 * 18 = 1530 vertices; the 86th would need 1548 and
        // forces a draw first.
        if (tracerBlock && tracerWritten + n > kBallisticsTracerVertices)
            _FlushTracers();
        if (!tracerBlock)
            tracerBlock = static_cast<TTracerVertex*>(tracerMesh->AppendVertices(kBallisticsTracerVertices));
        // Without a buffer the remaining tracers are left out of this frame.
        if (!tracerBlock)
            return;
        tracerWritten += __WriteTracer(p, eye, tracerBlock + tracerWritten);
    }
    _FlushTracers();
}

// ---------------------------------------------------------------------------
// State saves

int TBallisticsManager::OnStateSave(int pass, TStream* stream)
{
    if (pass != 3)
        return 0;
    // The save is a 4-byte count followed by the raw records: three projectiles take 4 + 3 * 208 =
    // 628 bytes. An empty list writes just the count.
    const uint32_t count = uint32_t(projectiles.GetCount());
    const int bytes = int(sizeof(TProjectile)) * int(count);
    if (stream->Write(&count, 4) != 4 || (bytes > 0 && stream->Write(projectiles.GetData(), bytes) != bytes))
    {
        LogError("TBallisticsManager::OnStateSave", "save context write error (projectiles)");
        return 1;
    }
    return 0;
}

int TBallisticsManager::OnStateLoad(int pass, TStream* stream)
{
    if (pass != 3)
        return 0;
    uint32_t count = 0;
    const bool counted = stream->Read(&count, 4) == 4;
    // Cleared even when the count could not be read, so a failed load leaves no projectiles or
    // requests of the previous state.
    projectiles.SetCount(0);
    drawn.SetCount(0);
    sounds.SetCount(0);
    effects.SetCount(0);
    if (!counted)
    {
        LogError("TBallisticsManager::OnStateLoad", "load context read error (count)");
        return 1;
    }
    // Compared unsigned and before the conversion to int, so a huge count is refused instead of
    // turning negative or overrunning the array.
    if (count > uint32_t(kBallisticsMaxProjectiles))
    {
        LogError("TBallisticsManager::OnStateLoad", "load context read error (count %u, at most %d)", count,
                 int(kBallisticsMaxProjectiles));
        return 1;
    }
    // The count is set first because the records are read straight into the array.
    projectiles.SetCount(int(count));
    const int bytes = int(sizeof(TProjectile)) * int(count);
    if (bytes > 0 && stream->Read(projectiles.GetData(), bytes) != bytes)
    {
        // Partly read records are discarded rather than flown.
        projectiles.SetCount(0);
        LogError("TBallisticsManager::OnStateLoad", "load context read error (projectiles)");
        return 1;
    }
    return 0;
}
