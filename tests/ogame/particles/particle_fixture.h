// Fixture of the particle tests: the renderer fixture's device, scene and camera (10 units above the origin,
// looking down), the particle shaders, a recording batch mesh and helpers that make emitter data and
// standalone systems.
#pragma once

#include <deque>
#include <vector>

#include "core/system/random.h"
#include "directx/render/dxtexture.h"
#include "ogame/particles/particles.h"
#include "ogame/shadow/shadow_fixture.h"

// A batch mesh that keeps the appended vertices in memory and records every draw's vertex count.
class TRecordingMesh : public TDynamicMeshData
{
public:
    // The storage gets its full size here and no method resizes it, so pointers handed out by
    // AppendVertices stay valid.
    TRecordingMesh() : storage(kParticleBatchVertices) {}
    int IsCreated() override { return 1; }
    void Setup(int, int, const TVertexFormat*, TShader*) override {}
    void Release() override {}
    void* AppendIndices(int) override { return nullptr; }
    void* AppendVertices(int n) override
    {
        // A request that fills the storage exactly still fits. One vertex more counts as an
        // overrun and returns null with verticesWritten unchanged, so what was appended before can
        // still be drawn.
        if (verticesWritten + n > int(storage.size()))
        {
            ++overruns;
            return nullptr;
        }
        void* v = &storage[size_t(verticesWritten)];
        verticesWritten += n;
        return v;
    }
    void UnlockAll() override {}
    void Reset() override { verticesWritten = 0; }
    void* LockVertices(int, int) override { return nullptr; }
    void UnlockVertices() override {}
    void* LockIndices(int, int) override { return nullptr; }
    void UnlockIndices() override {}
    // Copies from the start of the storage, whatever verticesWritten says, so the count must not
    // exceed the storage size. Without a reset, later appends go behind the old vertices and the
    // next draw records those again.
    void Draw(int vertices, int, int reset) override
    {
        draws.push_back(vertices);
        drawn.insert(drawn.end(), storage.begin(), storage.begin() + vertices);
        if (reset)
            verticesWritten = 0;
    }
    // Sums over all draws, including those that reset the mesh: draws of 6 and 12 vertices give
    // 18.
    int Drawn() const
    {
        int n = 0;
        for (int d : draws)
            n += d;
        return n;
    }

    std::vector<TParticleVertex> storage;
    // Copies taken at the time of each draw, because appends after a reset overwrite the storage.
    std::vector<TParticleVertex> drawn;
    std::vector<int> draws;
    int overruns = 0;
};

class ParticleTest : public ShadowTest
{
protected:
    void SetUp() override
    {
        ShadowTest::SetUp();
        for (const char* name : {"Shader_particle_alphablend", "Shader_particle_add", "Shader_particle_subtract",
                                 "Shader_particle_multiply", "Shader_particle_shadow"})
            MakeEngineShader(name);
        manager = gParticleManager;
        gCameraManager->SetCamera(camera);
        gCameraManager->SetRenderCamera(camera);
        // The generator is global, so a fixed seed gives each test the same sequence whatever ran
        // before it.
        gRandom.Seed(5489u);
        savedBatch = gParticleBatch.mesh;
        // From here on the global batch points at a member of this fixture; TearDown has to put
        // the saved mesh back before that member is destroyed.
        gParticleBatch.mesh = &mesh;
        gParticleBatch.Reset();
        gParticleBatch.shader = nullptr;
        manager->enabled = 1;
        manager->lodFactor = 1.0f;
        manager->OnClusterLoad();
        texture = MakeTexture();
    }
    void TearDown() override
    {
        manager->ClearEffects();
        for (TNode& n : nodes)
            while (n.objectCount > 0)
            {
                // The class name is checked first because the cast to TRenderObject is unchecked.
                if (n.aObject[0]->GetClassName() == TName("TParticleNodeSystem"))
                    static_cast<TRenderObject*>(n.aObject[0])->SetRenderQueue(nullptr);
                // Taking the first object each time avoids an index into a list that shrinks; the
                // loop ends because each deletion lowers objectCount.
                n.DeleteObject(n.aObject[0]);
            }
        // Users go before what they were made from: systems before their emitters, emitters before
        // the emitter data.
        manager->nodeSystems.DeleteAndFree();
        manager->systems.DeleteAndFree();
        manager->emitters.DeleteAndFree();
        manager->globalAreas.DeleteAndFree();
        manager->animations.DeleteAndFree();
        manager->emitterData.DeleteAndFree();
        manager->OnClusterClear();  // the cluster's shaders go with the fixture
        gParticleBatch.Reset();
        gParticleBatch.mesh = savedBatch;
        gParticleBatch.shader = nullptr;
        gParticleBatch.texture = nullptr;
        ShadowTest::TearDown();
    }

    // A 4 x 4 white texture.
    TTexture* MakeTexture()
    {
        auto* t = gDxTextureManager->CreateTexture(TName("particle"), 4, 4, 1, 1, kTexture2D, kTextureFormatA8R8G8B8, 0);
        // The pixels are written only after the load is over, since the device texture is
        // dereferenced right below.
        EXPECT_TRUE(LoadAndWait(t));
        gfx::LockedRect locked{};
        EXPECT_EQ(t->texture->LockRect(0, 0, &locked, nullptr, 0), gfx::Result::Ok);
        // Each row is found by the pitch in bytes, which may be larger than the 16 bytes of four
        // pixels, and only then indexed as 32-bit pixels.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch)[x] = 0xFFFFFFFFu;
        t->texture->UnlockRect(0, 0);
        return t;
    }

    // Emitter data of one particle a second (the emitter stays active): one-second particles at rest, a
    // limit of 100.
    TParticleEmitterData* MakeData(const char* name = "data")
    {
        TParticleEmitterData* d = manager->CreateEmitterData(TName(name));
        d->rate = {1.0f, 0.0f};
        d->life = {1.0f, 0.0f};
        d->particleLimit = 100;
        d->sizeKey[0] = d->sizeKey[1] = d->sizeKey[2] = {1.0f, 0.0f};
        d->midTime = {0.5f, 0.0f};
        d->size[0] = d->size[1] = d->size[2] = {1.0f, 0.0f};
        for (auto& c : d->colour)
            c[0] = c[1] = c[2] = c[3] = 1.0f;
        d->colourTime1 = 0.3f;
        d->colourTime2 = 0.6f;
        // All emitter data of a test share the one texture that SetUp made.
        d->aTexture[0] = texture;
        d->blendMode = 1;
        d->rollOffset = 1;
        d->orientation = 4;
        return d;
    }

    TNode* NewNode(const TVector& at)
    {
        // The deque keeps existing nodes in place when one is added at the end. The returned
        // pointers and the emitters built on them rely on that; a vector could move the nodes.
        TNode& n = nodes.emplace_back();
        n.flags &= ~kNodeDeferredUpdate;
        TMatrix m = TMatrix::cIdentity;
        m.SetTranslation(at);
        n.SetWorldMatrix(m, TName());
        return &n;
    }

    // A standalone system with its emitter on a node, storage for the data's limit, not started.
    TParticleSystem* MakeSystem(TParticleEmitterData* data, const TVector& at = TVector(0, 0, 0, 1))
    {
        // Each call makes a node of its own, so systems made from the same data can stand at
        // different places, while a change to the data concerns all of them.
        TParticleEmitter* emitter = manager->CreateEmitter(NewNode(at), data);
        TParticleSystem* system = manager->CreateSystem(emitter);
        system->EnsureStorage();
        return system;
    }

    // Counts the used slots whose age is not negative; an age of exactly 0 is live. With count 3
    // and ages 0, 0.4 and -1 the result is 2, and slots from count on are not looked at.
    int Live(const TParticleSystem* s) const
    {
        int n = 0;
        for (int i = 0; i < s->count; ++i)
            n += s->particles[i].age >= 0.0f;
        return n;
    }

    TParticleManager* manager = nullptr;
    TRecordingMesh mesh;
    TDynamicMeshData* savedBatch = nullptr;
    TTexture* texture = nullptr;
    std::deque<TNode> nodes;
};
