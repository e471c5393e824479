// Particle systems: particle storage and its free list, the update with depth order and bounds, the
// start and stop of the emitter and the sub-systems, and the drawing of the particles as quads through
// the shared batch.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/system/log.h"
#include "core/system/memory.h"
#include "engine/render/camera.h"
#include "engine/render/mesh.h"
#include "engine/render/renderers.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"
#include "engine/render/vertexformat.h"
#include "engine/system/command.h"
#include "ogame/particles/particles.h"

// Simulates particle systems and turns their live particles into textured quads gathered in one
// shared vertex batch. Each system holds its particles in an array whose unused slots form a list
// linked by index, and hands the head of that list to its emitter during Update. Start sizes the
// array on first use; Update then advances the particles, optionally exchanges them by depth, and
// computes the bounds from which DrawParticles later picks its level of detail. Render chooses one
// shader, sends the system and its running sub-systems through DrawParticles, and flushes the
// batch at the end.
TParticleBatch gParticleBatch = {nullptr, nullptr, 0, kParticleBatchVertices, nullptr, nullptr, 0};

namespace
{
const float kDegrees = 3.14159265358979323846f / 180.0f;
const TName sAlphaBlendOption("DAlphaBlend");


// GetShader indexes the first four entries directly with blendMode, so their order matters. Entry
// 4 is taken by Render for the shadow pass.
TShaderLink sShaders[5] = {{"Shader_particle_alphablend", nullptr},
                           {"Shader_particle_add", nullptr},
                           {"Shader_particle_subtract", nullptr},
                           {"Shader_particle_multiply", nullptr},
                           {"Shader_particle_shadow", nullptr}};

TBoundingBox UnitBox()
{
    TBoundingBox box;
    box.Set(TVector(-1, -1, -1, 1), TVector(1, 1, 1, 1));
    return box;
}

// Clamping comes before scaling, so a colour that its multiplier raises above 1 saturates instead
// of wrapping. The fraction is cut off: 0.5 gives 127.
uint8_t Channel(float v)
{
    return v <= 0.0f ? 0 : v >= 1.0f ? 255 : uint8_t(v * 255.0f);
}

// c[3] goes into the top byte, followed by c[0], c[1] and c[2]; {1, 0.5, 0, 1} packs to
// 0xFFFF7F00.
uint32_t PackColour(const float c[4])
{
    return (uint32_t(Channel(c[3])) << 24) | (uint32_t(Channel(c[0])) << 16) | (uint32_t(Channel(c[1])) << 8) |
           Channel(c[2]);
}

// x / width of a curve segment; a segment of no width is at its end.
float Fraction(float x, float width)
{
    return width > 0.0f ? x / width : 1.0f;
}

// Removes from v its part along to and normalises the rest. Only the direction of to matters: v =
// (1,1,0) and to = (2,0,0) give (0,1,0). The two must not be parallel, or nothing is left to
// normalise.
TVector Perpendicular(const TVector& v, const TVector& to)
{
    const TVector n = to.GetNormalized();
    return (v - n * v.Dot(n)).GetNormalized();
}
}  // namespace

// Render reads the variable itself; this handler only mirrors the value into gParticleShadowFlag.
ONDA_VARIABLE(ofx_shadow_enable, TVariableValue::Int(1), 0, "oFX shadow enable.")
{
    gParticleShadowFlag = value.GetInt();
}

// ---------------------------------------------------------------------------
// The shared batch

void TParticleBatch::Prepare()
{
    if (mesh)
        return;
    // The order must match the initialiser of TParticleVertex in DrawParticles. The unnamed second
    // position carries the particle's offset from the spawn origin.
    const TVertexElementEntry elements[7] = {{TName("__Pos"), kUsagePosition, kTypeFloat3, 0},
                                             {TName(), kUsagePosition, kTypeFloat3, 1},
                                             {TName("__Normal"), kUsageNormal, kTypeFloat3, 0},
                                             {TName("__Tangent"), kUsageTangent, kTypeFloat3, 0},
                                             {TName("__Binormal"), kUsageBinormal, kTypeFloat3, 0},
                                             {TName("__TexCoord"), kUsageTexCoord, kTypeFloat2, 0},
                                             {TName("__Color"), kUsageColor, kTypeColor, 0}};
    mesh = __CreateDynamicBatch(kParticleBatchVertices, 7, elements, kPrimitiveTriangles);
}

// Drops pending vertices without drawing them. The shader and the draw counter are left as they
// were.
void TParticleBatch::Reset()
{
    if (mesh)
        mesh->Reset();
    write = nullptr;
    count = 0;
    texture = nullptr;
}

// Draws with the shader and texture stored in the batch, so callers must flush before changing
// either. Both stay set afterwards, which lets a batch that filled up midway through a system
// carry on with the same state.
void TParticleBatch::Flush()
{
    if (count == 0)
        return;
    __DrawDynamicBatch(mesh, shader, texture, count);
    ++draws;
    count = 0;
    write = nullptr;
}

TParticleVertex* TParticleBatch::Reserve6()
{
    if (!mesh)
        return nullptr;
    // Flushing before the append keeps the six vertices of a quad in one draw.
    if (write && count + 6 > capacity)
        Flush();
    auto* v = static_cast<TParticleVertex*>(mesh->AppendVertices(6));
    // count has not been raised yet, so a failed append leaves the earlier quads ready for Flush.
    if (!v)
        return nullptr;
    write = v;
    count += 6;
    return v;
}

// ---------------------------------------------------------------------------
// TParticleSystem

TParticleSystem::TParticleSystem()
    : name(), enabled(1), pEmitter(nullptr), capacity(0), count(0), particles(nullptr), liveCount(0), freeHead(-1),
      worldBounds(UnitBox()), nodeBounds(UnitBox()), cameraDistance(-1.0f), aTexture(), state(kParticleSystemRunning),
      subSystemCount(0), aSubSystem()
{
}

// Only the particle array is released here; the emitter and the sub-systems are not.
TParticleSystem::~TParticleSystem()
{
    MemoryFree(particles);
    particles = nullptr;
}

// Takes the texture pointers from the emitter's data at this moment, so later changes to that data
// need another call. A null emitter, or one without data, clears them, and DrawParticles then
// draws nothing.
void TParticleSystem::SetEmitter(TParticleEmitter* emitter)
{
    TParticleEmitterData* data = emitter ? emitter->GetEmitterData() : nullptr;
    for (int i = 0; i < kParticleMaxTextures; ++i)
        aTexture[i] = data ? data->aTexture[i] : nullptr;
    pEmitter = emitter;
    if (emitter)
        emitter->pSystem = this;
}

const TMatrix& TParticleSystem::NodeWorld() const
{
    return pEmitter ? pEmitter->NodeWorld() : TMatrix::cIdentity;
}

void TParticleSystem::Resize(int32_t n)
{
    n = std::clamp(n, 0, int32_t(kParticleMaxLimit));
    // Storage only grows: a smaller n lowers count and keeps the buffer, so a later increase
    // within capacity needs no allocation.
    if (n > count && n > capacity)
    {
        auto* buffer = static_cast<TParticle*>(MemoryAlloc(sizeof(TParticle) * size_t(n)));
        if (!buffer)
        {
            LogError("TParticleSystem::Resize", "no memory for %d particles", n);
            // count and the old buffer stay unchanged, so the system goes on with the slots it
            // had.
            return;
        }
        if (particles)
            std::memcpy(buffer, particles, sizeof(TParticle) * size_t(std::min(count, n)));
        MemoryFree(particles);
        particles = buffer;
        capacity = n;
    }
    count = n;
}

// Links each slot to the one below it: with count 3, freeHead is 2 and the chain runs 2, 1, 0, -1.
// With count 0 the head is -1, an empty list. The negative age makes DrawParticles skip the slot.
void TParticleSystem::MarkAllFree()
{
    for (int i = 0; i < count; ++i)
    {
        std::memset(&particles[i], 0, sizeof(TParticle));
        particles[i].age = -1.0f;
        particles[i].next = i - 1;
    }
    freeHead = count - 1;
}

void TParticleSystem::EnsureStorage()
{
    TParticleEmitterData* data = pEmitter ? pEmitter->GetEmitterData() : nullptr;
    Resize(data ? data->GetCapacity() : 0);
    MarkAllFree();
}

// Stop has to come first, because Start returns at once while the system is active. Only this
// system's particles are cleared; those of the sub-systems keep their slots.
void TParticleSystem::Restart()
{
    Stop(1);
    MarkAllFree();
    Start();
}

void TParticleSystem::Start()
{
    if (IsActive() || !pEmitter)
        return;
    // Slots must exist before the emitter starts and the pre-warm runs, and EnsureStorage would
    // wipe any particles already living.
    if (count == 0)
        EnsureStorage();
    pEmitter->Start();
    TParticleEmitterData* data = pEmitter->GetEmitterData();
    if (data && (data->preWarm.minimum != 0.0f || data->preWarm.range != 0.0f))
        pEmitter->Simulate(data->preWarm.Draw(), 0.2f);
    for (int i = 0; i < subSystemCount; ++i)
        if (aSubSystem[i] && aSubSystem[i]->enabled)
            aSubSystem[i]->Start();
}

// Does nothing when already inactive, so the sub-systems are not stopped either in that case. Live
// particles are left in their slots and Update still advances them.
void TParticleSystem::Stop(int flag)
{
    if (!IsActive())
        return;
    pEmitter->Stop();
    for (int i = 0; i < subSystemCount; ++i)
        if (aSubSystem[i] && aSubSystem[i]->enabled)
            aSubSystem[i]->Stop(flag);
}

// Returns 1 once the system has finished or has no emitter data, and 0 while it, or a sub-system,
// still has something to do. A zero dt returns 0 before anything is touched.
int TParticleSystem::Update(float dt)
{
    if (dt == 0.0f)
        return 0;
    TParticleEmitterData* data = pEmitter ? pEmitter->GetEmitterData() : nullptr;
    if (!data)
        return 1;
    if (count == 0 && IsActive())
        EnsureStorage();
    const float step = dt * pEmitter->timeScale;
    pEmitter->Update(step);
    const TMatrix& world = NodeWorld();
    TBoundingBox live;
    live.box.min = TVector(0, 0, 0, 0);
    live.box.max = TVector(0, 0, 0, 0);
    liveCount = 0;
    // The emitter receives freeHead by address so that it can change the list while slots are
    // visited. Only particles it reports as live widen the box and count towards liveCount.
    for (int i = 0; i < count; ++i)
        if (pEmitter->UpdateParticle(&freeHead, i, particles[i], step, world))
        {
            live.AddPoint(TVector(particles[i].position[0], particles[i].position[1], particles[i].position[2], 1));
            ++liveCount;
        }

    if (data->flags & kParticleDepthOrder)
    {
        const TVector eye = gCameraManager ? gCameraManager->GetRenderCameraMatrix().GetTranslation() : TVector(0, 0, 0, 1);
        for (int i = 0; i < count; ++i)
        {
            TParticle& p = particles[i];
            const float dx = p.position[0] - eye.x, dy = p.position[1] - eye.y, dz = p.position[2] - eye.z;
            // The squared distance is enough for comparing and avoids a square root.
            p.cameraDistance = dx * dx + dy * dy + dz * dz;
        }
        // One pass of exchanges between neighbouring particles in use: only their data moves, so the
        // free slots stay the same.
        int previous = -1;
        for (int i = 0; i < count; ++i)
        {
            if (particles[i].next != -2)
                continue;
            // Moves the farther particle forward, so that far ones are drawn first. One pass may
            // not finish the order: distances 1, 2, 3 become 2, 3, 1, and the next update makes
            // them 3, 2, 1 if they hold still. A slot in use has next equal to -2, so swapping
            // whole structures leaves the links intact.
            if (previous >= 0 && particles[i].cameraDistance > particles[previous].cameraDistance)
                std::swap(particles[i], particles[previous]);
            previous = i;
        }
    }

    float m = 0.0f;
    for (const TParticleRange& key : data->sizeKey)
        m = std::max({m, key.minimum, key.range});
    // Half the largest size key value plus one unit: a minimum of 4 and a range of 2 give a pad of
    // 3.
    const float pad = m * 0.5f + 1.0f;
    if (liveCount > 0)
    {
        TBoundingBox box;
        box.Set(live.box.min - TVector(pad, pad, pad, 0), live.box.max + TVector(pad, pad, pad, 0));
        // Local-space particles are boxed in node space, so the padded box still has to be brought
        // into the world.
        if (data->flags & kParticleLocalSpace)
            worldBounds.Transform(box, world);
        else
            worldBounds = box;
    }
    else
    {
        // With no live particles the bounds become a two-unit cube around the spawn origin, which
        // gives DrawParticles and a parent system a usable position.
        const TVector o = world.TransformPoint(data->spawn.GetRow(3));
        worldBounds.Set(o - TVector(1, 1, 1, 0), o + TVector(1, 1, 1, 0));
    }

    bool subActive = false;
    for (int i = 0; i < subSystemCount; ++i)
    {
        TParticleSystem* sub = aSubSystem[i];
        // Sub-systems are not updated here; their bounds and live counts are read as they stand.
        // An idle one is left out, so it neither widens the box nor keeps this system alive.
        if (!sub || sub->state != kParticleSystemRunning || (sub->liveCount == 0 && !sub->IsActive()))
            continue;
        worldBounds.Merge(sub->worldBounds);
        subActive = true;
    }
    return liveCount == 0 && !IsActive() && !subActive ? 1 : 0;
}

// Clearing batch.shader as well makes the next DrawParticles skip its flush on a shader change, so
// the dropped pointer is not used for a draw.
void TParticleSystem::ForgetShaders()
{
    for (TShaderLink& link : sShaders)
        link.shader = nullptr;
    gParticleBatch.shader = nullptr;
}

TShader* TParticleSystem::GetShader()
{
    TParticleEmitterData* data = pEmitter ? pEmitter->GetEmitterData() : nullptr;
    if (!data || data->blendMode < 0 || data->blendMode > 3)
        return nullptr;
    return sShaders[data->blendMode].Get();
}

void TParticleSystem::Render(TShader* passShader, int shadow)
{
    TShader* shader = GetShader();
    if (shadow)
    {
        if (sVariableofx_shadow_enable.value.GetInt() == 0)
            return;
        // A system whose own blend mode has no shader casts no shadow either.
        shader = shader ? sShaders[4].Get() : nullptr;
    }
    // A blend mode without a shader is not drawable.
    if (!shader)
        return;
    if (passShader && passShader != shader)
        shader->CopyDefines(passShader);
    // Must follow CopyDefines, which could otherwise bring the option back from the pass shader.
    shader->RemoveDefine(sAlphaBlendOption);
    DrawParticles(shader);
    // Sub-systems are drawn with this system's shader; their own blendMode is not consulted.
    for (int i = 0; i < subSystemCount; ++i)
        if (aSubSystem[i] && aSubSystem[i]->state == kParticleSystemRunning)
            aSubSystem[i]->DrawParticles(shader);
    gParticleBatch.Flush();
}

void TParticleSystem::DrawParticles(TShader* shader)
{
    TParticleEmitterData* data = pEmitter ? pEmitter->GetEmitterData() : nullptr;
    if (!data || (data->flags & kParticleHidden) || !aTexture[0] || !gCameraManager)
        return;
    const TMatrix& camera = gCameraManager->GetRenderCameraMatrix();
    const TMatrix& world = NodeWorld();
    const float d = camera.GetTranslation().Distance(worldBounds.GetCentre());
    TVector first, second;
    const TVector cameraX = camera.GetRow(0), cameraY = camera.GetRow(1);
    // first and second span the quad before roll. Cases 1 and 2 depend on the particle and are
    // filled in inside the loop. Cases 3 and 8 use node rows without normalising them, so a scaled
    // node also scales the quad.
    switch (data->orientation)
    {
    case 0: first = cameraX, second = cameraY; break;
    case 1:
    case 2: break;
    case 3: first = world.GetRow(0), second = world.GetRow(1); break;
    case 4: first = TVector(1, 0, 0, 0), second = TVector(0, 1, 0, 0); break;
    case 5: first = TVector(1, 0, 0, 0), second = TVector(0, 0, 1, 0); break;
    case 6: first = TVector(0, 0, 1, 0), second = TVector(0, 1, 0, 0); break;
    case 7: first = cameraX, second = Perpendicular(world.GetRow(1), cameraX); break;
    case 8: second = world.GetRow(2), first = Perpendicular(cameraX, second); break;
    case 9: first = cameraX, second = Perpendicular(world.GetRow(0), cameraX); break;
    default: return;  // no basis
    }

    TParticleBatch& batch = gParticleBatch;
    // Pending quads belong to the old shader and texture, so they must go out before the batch
    // fields are overwritten below.
    if (shader != batch.shader || aTexture[0] != batch.texture)
    {
        if (batch.count > 0 && batch.shader)
            batch.Flush();
    }
    batch.texture = aTexture[0];
    batch.shader = shader;
    for (int i = 0; i < kParticleMaxTextures; ++i)
        if (aTexture[i])
            aTexture[i]->Load();
    shader->SetTexture(2, aTexture[1]);
    shader->SetTexture(3, aTexture[2]);
    // Half a texel, added to both u and v: a width of 256 gives about 0.00195.
    const float h = aTexture[0]->width > 0 ? 0.5f / float(aTexture[0]->width) : 0.0f;
    // Particles with a lodClass below L are skipped, so distant systems thin out: at distance 250,
    // L is 6 and classes 0 to 5 disappear.
    const int L = d > 800.0f ? 12 : d > 400.0f ? 10 : d > 200.0f ? 6 : d > 100.0f ? 3 : 0;
    const TVector spawnOrigin = world.TransformPoint(data->spawn.GetRow(3));
    const float uL = data->uLeft + h, uR = data->uRight + h, vAD = data->vAD + h, vBC = data->vBC + h;
    const bool local = data->flags & kParticleLocalSpace;
    const TVector nodePosition = world.GetTranslation();

    for (int i = 0; i < count; ++i)
    {
        const TParticle& p = particles[i];
        if (p.age < 0.0f || p.lodClass < L)
            continue;
        float t;
        // With rollOffset 0 and angle 0 a square quad stands with its corners on the basis axes;
        // with rollOffset 1 its edges run along them. Other values draw nothing.
        if (data->rollOffset == 0)
            t = (p.angle[0] + 45.0f) * kDegrees;
        else if (data->rollOffset == 1)
            t = p.angle[0] * kDegrees;
        else
            continue;
        TVector P(p.position[0], p.position[1], p.position[2], 1.0f);
        if (local)
            P = world.TransformPoint(P);

        // Size curve.
        const float age = p.age, tm = p.midTime;
        // Age runs from 0 to 1 with the middle key at midTime. Keys 1, 3, 2 and midTime 0.5 give 2
        // at age 0.25 and 2.5 at age 0.75. A midTime of 0 never reaches the division by tm.
        float s;
        if (age <= 0.0f)
            s = p.sizeKey[0];
        else if (age < tm)
            s = p.sizeKey[0] + (p.sizeKey[1] - p.sizeKey[0]) * age / tm;
        else if (age == tm)
            s = p.sizeKey[1];
        else if (age >= 1.0f)
            s = p.sizeKey[2];
        else
            s = p.sizeKey[1] + (p.sizeKey[2] - p.sizeKey[1]) * Fraction(age - tm, 1.0f - tm);
        const float e = p.size[0] * s * 0.5f;

        // Colour curve.
        float colour[4];
        const float t1 = data->colourTime1, t2 = data->colourTime2;
        // Four keys sit at ages 0, t1, t2 and 1. With t1 = 0.25 and t2 = 0.75, age 0.5 lies
        // halfway between colour[1] and colour[2]. If t1 equals t2, the middle segment is never
        // chosen.
        for (int c = 0; c < 4; ++c)
        {
            float v;
            if (age < t1)
                v = data->colour[0][c] + (data->colour[1][c] - data->colour[0][c]) * Fraction(age, t1);
            else if (age < t2)
                v = data->colour[1][c] + (data->colour[2][c] - data->colour[1][c]) * Fraction(age - t1, t2 - t1);
            else
                v = data->colour[2][c] + (data->colour[3][c] - data->colour[2][c]) * Fraction(age - t2, 1.0f - t2);
            colour[c] = v * data->colourMultiplier[c];
        }
        const uint32_t packed = PackColour(colour);

        TVector b0 = first, b1 = second;
        if (data->orientation == 1 || data->orientation == 2)
        {
            // Orientation 1 lays the quad along the particle's direction, orientation 2 along the
            // line from the node to the particle.
            b0 = data->orientation == 1 ? TVector(p.direction[0], p.direction[1], p.direction[2], 0)
                                        : (P - nodePosition).GetNormalized();
            b1 = Perpendicular(cameraY, b0);
        }
        const float ct = std::cos(t), st = std::sin(t);
        // Rolls the basis by t within its own plane; a and b are then the half extents along the
        // rolled axes.
        const TVector q0 = b0 * ct + b1 * st, q1 = b0 * -st + b1 * ct;
        const TVector a = q0 * (data->size[1].minimum * e), b = q1 * (data->size[0].minimum * e);
        const TVector corners[4] = {P - a - b, P - a + b, P + a + b, P + a - b};
        const float uv[4][2] = {{uL, vAD}, {uL, vBC}, {uR, vBC}, {uR, vAD}};
        TParticleVertex* v = batch.Reserve6();
        if (!v)
            return;
        // Two triangles share the diagonal from corner 0 to corner 2.
        static const int kOrder[6] = {0, 1, 2, 0, 2, 3};
        const TVector centre = P - spawnOrigin;
        for (int k = 0; k < 6; ++k)
        {
            const TVector& c = corners[kOrder[k]];
            v[k] = {{c.x, c.y, c.z},
                    {centre.x, centre.y, centre.z},
                    {-st, ct, 0.0f},
                    {ct, st, 0.0f},
                    {0.0f, 0.0f, 1.0f},
                    uv[kOrder[k]][0],
                    uv[kOrder[k]][1],
                    packed};
        }
    }
}
