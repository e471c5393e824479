// Particle systems and node systems: storage, depth order, drawing through the shared batch (recorded, and
// read back once from the device), the shadow pass, node-system effects and drivers.
#include "engine/render/rendermanager.h"
#include "engine/render/shader.h"
#include "engine/system/command.h"
#include "ogame/particles/particle_fixture.h"

namespace
{
// The tests build a system or node system, drive it by hand through Update and Render, and then
// read two things: the particle slots themselves, and the recording mesh, whose draws list holds
// the vertex count of each draw call. The two pixel tests swap that mesh for a real one and read
// the back buffer instead. A particle is six vertices, so a count divided by six gives the
// particles drawn.
class ParticleDrawingTest : public ParticleTest
{
protected:
    // A stopped system with n live particles spread over a small square at a point.
    TParticleSystem* Particles(TParticleEmitterData* data, int n, const TVector& at)
    {
        // With a zero rate, Emit below is the one source of particles, so the live count is
        // exactly n.
        data->rate = {0.0f, 0.0f};
        // Shape 6 fills a box around the point. Only x and z are set here, so a test that needs
        // height sets extent[1] before calling.
        data->spawnShape = 6;
        data->extent[0] = data->extent[2] = {0.5f, 0.0f};
        TParticleSystem* s = MakeSystem(data, at);
        // The emitter is marked active by hand because Start would also fire the data's burst and
        // spoil the count.
        s->GetEmitter()->active = 1;
        // Emit returns how many slots it really took, so n must not exceed the data's particle
        // limit.
        EXPECT_EQ(s->GetEmitter()->Emit(n), n);
        s->GetEmitter()->Stop();
        // One very short step runs the update once before drawing, while the ages barely move.
        s->Update(0.001f);
        return s;
    }
    void SetShadowVariable(int value)
    {
        // A failed assertion here leaves only this helper; the calling test goes on.
        TVariable* v = gCommandManager->FindVariable(TName("ofx.shadow.enable"));
        ASSERT_NE(v, nullptr);
        v->value = TVariableValue::Int(value);
        // Writing the value field runs no handler, so OnChange is called by hand to carry the new
        // value over to gParticleShadowFlag.
        v->OnChange();
    }
};

TEST_F(ParticleDrawingTest, StorageTakesTheLimitsMagnitudeAndHandsOutTheHighestSlotFirst)
{
    TParticleEmitterData* data = MakeData();
    data->particleLimit = -50;
    TParticleSystem* s = MakeSystem(data);
    EXPECT_EQ(s->count, 50);
    // The free list runs downwards from the top slot: 49, 48 and so on to 0, whose next of -1 ends
    // it.
    EXPECT_EQ(s->freeHead, 49);
    EXPECT_EQ(s->particles[49].next, 48);
    EXPECT_EQ(s->particles[0].next, -1);
    // An age of -1 marks a free slot; live particles have an age of 0 or more.
    EXPECT_EQ(s->particles[7].age, -1.0f);
}

TEST_F(ParticleDrawingTest, DistantSystemsDrawOnlyTheHighLodClasses)
{
    TParticleSystem* s = Particles(MakeData(), 64, TVector(0, 10, -900, 1));
    int expected = 0;
    // The expected number is counted from the slots with the same cut, class 12 and up, that the
    // drawing must apply at this distance.
    for (int i = 0; i < s->count; ++i)
        expected += s->particles[i].age >= 0.0f && s->particles[i].lodClass >= 12;
    s->Render(nullptr, 0);
    // The two bounds keep the test meaningful: some particles must be drawn and some must be left
    // out.
    EXPECT_GT(expected, 0);
    EXPECT_LT(expected, 64);
    EXPECT_EQ(mesh.Drawn(), expected * 6);
}

TEST_F(ParticleDrawingTest, RollOffsetTwoDrawsNothingButSimulates)
{
    TParticleEmitterData* data = MakeData();
    data->rollOffset = 2;
    TParticleSystem* s = Particles(data, 10, TVector(0, 0, 0, 1));
    s->Render(nullptr, 0);
    EXPECT_TRUE(mesh.draws.empty());
    s->Update(0.5f);
    EXPECT_EQ(s->liveCount, 10);
    // The top slot is the first one handed out, so it holds a particle. Half a second of a
    // one-second life takes its age to about 0.5.
    EXPECT_GT(s->particles[s->count - 1].age, 0.4f);
}

TEST_F(ParticleDrawingTest, TheBatchIsDrawnWhenFull)
{
    TParticleEmitterData* data = MakeData();
    data->particleLimit = 2000;
    // 1334 particles need 8004 vertices. The batch goes out at 7998, which is 1333 whole quads,
    // and the last quad follows in a draw of its own.
    TParticleSystem* s = Particles(data, 1334, TVector(0, 0, 0, 1));
    s->Render(nullptr, 0);
    ASSERT_EQ(mesh.draws.size(), 2u);
    EXPECT_EQ(mesh.draws[0], 7998);
    EXPECT_EQ(mesh.draws[1], 6);
    EXPECT_EQ(mesh.overruns, 0);
    // The batch must end up empty, or its vertices would leak into whatever is drawn through it
    // next.
    EXPECT_EQ(gParticleBatch.count, 0);

    // Corner layout of one quad: two triangles A B C and A C D with the data's texture coordinates.
    const TParticleVertex* v = mesh.drawn.data();
    EXPECT_EQ(v[0].u, v[1].u);
    EXPECT_EQ(v[1].v, v[2].v);
    // Vertices 3 and 4 repeat corners A and C, the diagonal that both triangles share.
    EXPECT_EQ(v[3].position[0], v[0].position[0]);
    EXPECT_EQ(v[4].position[2], v[2].position[2]);
    EXPECT_EQ(v[0].color, 0xFFFFFFFFu);
}

TEST_F(ParticleDrawingTest, DepthOrderKeepsTheFreeSlots)
{
    TParticleEmitterData* data = MakeData();
    data->flags |= kParticleDepthOrder;
    // With life end 3 a particle that runs out starts again at age 0 instead of dying, so no slot
    // is freed by the updates.
    data->lifeEnd = 3;
    // Of 40 slots the 25 particles take 39 down to 15, which leaves 0 to 14 free and puts 30, 33
    // and 36 among the used ones.
    data->particleLimit = 40;
    // The height spreads the particles' distances from the camera, so there is something to sort.
    data->extent[1] = {3.0f, 0.0f};
    TParticleSystem* s = Particles(data, 25, TVector(0, 0, 0, 1));
    // Free some slots in the middle of the used range.
    for (int i : {30, 33, 36})
    {
        // This is a release done by hand: mark the slot dead, then push it on the head of the free
        // list. The list becomes 36, 33, 30, 14 and on down.
        s->particles[i].age = -1.0f;
        s->particles[i].next = s->freeHead;
        s->freeHead = i;
    }
    std::vector<bool> freeBefore;
    // A next of -2 means the slot is in use; any other value is a free-list link.
    for (int i = 0; i < s->count; ++i)
        freeBefore.push_back(s->particles[i].next != -2);
    int outOfOrder = 0;
    // The order is checked only after thirty short updates, so sorting may take several passes to
    // settle.
    for (int pass = 0; pass < 30; ++pass)
        s->Update(0.01f);
    int previous = -1;
    for (int i = 0; i < s->count; ++i)
    {
        // Sorting may move particles only between used slots. A particle moved into a free one
        // would be handed out again through the list.
        EXPECT_EQ(s->particles[i].next != -2, freeBefore[size_t(i)]) << i;
        if (s->particles[i].next != -2)
            continue;
        // Used slots must run from the farthest to the nearest, so that near particles blend over
        // far ones. Free slots between them are passed over.
        if (previous >= 0 && s->particles[i].cameraDistance > s->particles[previous].cameraDistance)
            ++outOfOrder;
        previous = i;
    }
    EXPECT_EQ(outOfOrder, 0);
    // The releases above did not touch liveCount, so 25 less 3 shows that the update counts again.
    EXPECT_EQ(s->liveCount, 22);
}

TEST_F(ParticleDrawingTest, ShadowPass)
{
    TParticleSystem* s = Particles(MakeData(), 4, TVector(0, 0, 0, 1));
    TShader* shadowShader = gShaderManager->FindShader(TName("Shader_particle_shadow"));
    ASSERT_NE(shadowShader, nullptr);
    // The key is kept to show that a refused shadow pass leaves the shader's defines alone.
    const TName key = shadowShader->GetDefinesKey();
    SetShadowVariable(0);
    EXPECT_EQ(gParticleShadowFlag, 0);
    // The second argument of 1 asks for the shadow pass; the other tests draw with 0.
    s->Render(nullptr, 1);
    EXPECT_TRUE(mesh.draws.empty());
    EXPECT_EQ(shadowShader->GetDefinesKey(), key);
    SetShadowVariable(1);
    s->Render(nullptr, 1);
    EXPECT_EQ(mesh.Drawn(), 24);
    EXPECT_EQ(gParticleBatch.shader, shadowShader);
}

TEST_F(ParticleDrawingTest, ANodeSystemDrawsInTheShadowPassOnlyWithItsFlag)
{
    TNode* node = NewNode(TVector(0, 0, 0, 1));
    TParticleEmitterData* data = MakeData();
    // The burst gives four particles at Start. Its second value must not be zero, or no burst
    // comes.
    data->burst = {4, 1};
    TParticleNodeSystem* ns = manager->CreateNodeSystem(node, data, texture);
    ns->Start();
    ASSERT_NE(ns->pParticleSystem, nullptr);
    EXPECT_EQ(ns->GetMeshFlag(), 0u);
    shadows->shadowPass = 1;
    ns->RenderWithShader(nullptr);
    EXPECT_TRUE(mesh.draws.empty());
    // The same call in the same pass now draws, so the flag alone makes the difference: four
    // particles, 24 vertices.
    ns->flags |= kParticleNodeShadow;
    EXPECT_EQ(ns->GetMeshFlag(), 1u);
    ns->RenderWithShader(nullptr);
    shadows->shadowPass = 0;
    EXPECT_EQ(mesh.Drawn(), 24);
}

TEST_F(ParticleDrawingTest, NodeSystemsTakeAnEffectWhenTheyCanAndReplaceReleasedOnes)
{
    TParticleEmitterData* filler = MakeData("filler");
    std::vector<TParticleSystem*> taken;
    // Every slot is taken, so the node system's first attempt has to fail.
    for (int i = 0; i < kParticlePoolSize; ++i)
        taken.push_back(manager->CreateEffect(filler, nullptr, nullptr, nullptr, TMatrix::cIdentity, nullptr));
    TNode* node = NewNode(TVector(0, 0, 0, 1));
    // The node is hidden before the node system exists, so that showing it later is a change and
    // asks for an effect.
    node->SetVisible(0, 0);
    TParticleEmitterData* data = MakeData("smoke");
    data->aSubEmitter[0] = MakeData("sparks");
    data->subEmitterCount = 1;
    TParticleNodeSystem* ns = manager->CreateNodeSystem(node, data, texture);
    EXPECT_EQ(ns->GetRenderQueue(), nullptr);  // no "Alpha blend" queue in this scene
    node->SetVisible(1, 0);
    EXPECT_EQ(ns->pParticleSystem, nullptr);  // the pool is full
    ns->RenderWithShader(nullptr);
    EXPECT_TRUE(mesh.draws.empty());

    // Two slots are freed because the effect needs one for itself and one for its sub-effect.
    // Setting the state releases nothing until the manager's update.
    taken[0]->state = kParticleSystemFinished;
    taken[1]->state = kParticleSystemFinished;
    manager->UpdateManager(0.01f);
    // The node is already visible, so it is hidden and shown again to make the node system try
    // once more.
    node->SetVisible(0, 0);
    node->SetVisible(1, 0);
    TParticleSystem* effect = ns->pParticleSystem;
    ASSERT_NE(effect, nullptr);
    ASSERT_NE(effect->aSubSystem[0], nullptr);
    EXPECT_EQ(effect->GetEmitter()->GetNode()->GetParent(), node);

    // Hiding stops the effect; showing restarts the same one.
    node->SetVisible(0, 0);
    EXPECT_FALSE(effect->IsActive());
    node->SetVisible(1, 0);
    EXPECT_EQ(ns->pParticleSystem, effect);
    EXPECT_TRUE(effect->IsActive());

    // A released sub-effect makes the next start take a new effect.
    TParticleSystem* sub = effect->aSubSystem[0];
    sub->state = kParticleSystemFinished;
    manager->UpdateManager(0.01f);
    // The parent's entry is cleared when its sub-effect is released, which leaves no pointer to a
    // reused slot.
    EXPECT_EQ(effect->aSubSystem[0], nullptr);
    ns->Start();
    EXPECT_NE(ns->pParticleSystem, effect);
    ASSERT_NE(ns->pParticleSystem, nullptr);

    // A released effect clears the node system's link.
    ns->pParticleSystem->state = kParticleSystemFinished;
    manager->UpdateManager(0.01f);
    EXPECT_EQ(ns->pParticleSystem, nullptr);
}

TEST_F(ParticleDrawingTest, DriversAndVelocityFollowTheNode)
{
    TNode* node = NewNode(TVector(0, 0, 0, 1));
    node->SetVelocity(3, 0, 4, 1);  // length 5
    TParticleEmitterData* data = MakeData();
    data->velocityScale = 1.0f;
    TParticleNodeSystem* ns = manager->CreateNodeSystem(node, data, texture);
    // Speed 5 lies halfway in 0 to 10, so the output is halfway in 1 to 3, which is 2.
    ns->drivers[0] = {0, 1, 0.0f, 10.0f, 1.0f, 3.0f};  // speed -> rate scale
    // This driver reads what the one before it wrote, so the order of the entries matters: 2 in 0
    // to 10 maps to 2 in 0 to 10.
    ns->drivers[1] = {1, 4, 0.0f, 10.0f, 0.0f, 10.0f};  // rate scale -> gravity scale
    ns->driverCount = 2;
    ns->Start();
    ns->RenderWithShader(nullptr);
    EXPECT_FLOAT_EQ(data->rateScale, 2.0f);
    EXPECT_FLOAT_EQ(ns->pParticleSystem->GetEmitter()->GetScale(22), 2.0f);
    // The offset is the node's velocity times velocityScale, here 1, so it comes through
    // unchanged.
    EXPECT_EQ(data->velocityOffset[0], 3.0f);
    EXPECT_EQ(data->velocityOffset[2], 4.0f);
    EXPECT_TRUE(data->flags & kParticleRateChanged);
}

TEST_F(ParticleDrawingTest, AnAdditiveSystemOverBlackShowsItsColour)
{
    // Clearing the pointer makes Prepare build a real mesh in place of the recording one.
    gParticleBatch.mesh = nullptr;
    gParticleBatch.Prepare();
    ASSERT_NE(gParticleBatch.mesh, nullptr);
    TParticleEmitterData* data = MakeData();
    for (auto& c : data->colour)
        c[0] = 1.0f, c[1] = 0.5f, c[2] = 0.25f, c[3] = 1.0f;
    // All three size keys are equal, so the quad's size does not depend on the particle's age.
    data->sizeKey[0] = data->sizeKey[1] = data->sizeKey[2] = {4.0f, 0.0f};
    data->orientation = 5;  // horizontal quads, seen by the camera above
    TParticleSystem* s = Particles(data, 1, TVector(0, 0, 0, 1));
    Frame();  // the camera's matrices
    // Straight onto the back buffer, cleared to black.
    gShaderManager->ApplyGlobalParameters();
    rm->_SetBackBuffer(1);
    gDeviceManager->Clear(kClearColor | kClearDepth, 0xFF000000u, 1.0f, 0);
    s->Render(nullptr, 0);
    rm->EndScene();
    const std::vector<uint32_t> pixels = BackBuffer();
    const uint32_t centre = GroundPixel(pixels, 0.0f, 0.0f);
    // Added to black, the colour comes out as it is: 1, 0.5 and 0.25 of 255, read from the red,
    // green and blue bytes.
    EXPECT_NEAR(int((centre >> 16) & 0xFF), 255, 3);
    EXPECT_NEAR(int((centre >> 8) & 0xFF), 127, 3);
    EXPECT_NEAR(int(centre & 0xFF), 63, 3);
    // This point lies beyond the quad; the mask drops alpha, which the clear set to full.
    EXPECT_EQ(GroundPixel(pixels, 4.5f, 4.5f) & 0xFFFFFFu, 0u);
}

// In the deferred path a node system of the "Alpha blend" queue blends its colour over the lit ground: half
// of its colour over the ground's own lit value, which stays as it is outside the quad.
TEST_F(ParticleDrawingTest, ANodeSystemBlendsItsColourOverTheLitGroundInTheDeferredPath)
{
    gParticleBatch.mesh = nullptr;
    gParticleBatch.Prepare();
    ASSERT_NE(gParticleBatch.mesh, nullptr);
    TRenderQueue* alpha = gRenderSceneManager->queues.Add();
    // The queue has to be in the scene before the node system is made, since it is found by this
    // name.
    alpha->name = TName("Alpha blend");
    alpha->flags = 0;  // drawn by the renderer after the scene, as the content build makes it
    scene->aRenderQueue[scene->queueCount++] = alpha;
    deferred->OnEnable();
    AddSun(60.0f, 0.6f);
    Frame();
    // The ground is read before there are any particles, as the base for the blend.
    const uint32_t ground = GroundPixel(BackBuffer(), 0.0f, 0.0f);
    // On black ground, half the colour alone would pass for a blend, so the ground must be visibly
    // lit.
    ASSERT_GT((ground >> 8) & 0xFF, 20u);

    TParticleEmitterData* data = MakeData();
    for (auto& c : data->colour)
        c[0] = 1.0f, c[1] = 1.0f, c[2] = 0.0f, c[3] = 0.5f;
    data->blendMode = 0;
    data->sizeKey[0] = data->sizeKey[1] = data->sizeKey[2] = {4.0f, 0.0f};
    data->orientation = 5;  // horizontal quads, seen by the camera above
    data->rate = {0.0f, 0.0f};
    // With no rate and a burst of one, exactly one quad covers the centre.
    data->burst = {1, 1};
    // One unit of height keeps the quad out of the ground's own plane.
    TParticleNodeSystem* ns = manager->CreateNodeSystem(NewNode(TVector(0, 1, 0, 1)), data, texture);
    ASSERT_EQ(ns->GetRenderQueue(), alpha);
    ns->Start();
    ASSERT_NE(ns->pParticleSystem, nullptr);
    ns->pParticleSystem->Update(0.001f);
    Frame();
    const std::vector<uint32_t> pixels = BackBuffer();
    const uint32_t centre = GroundPixel(pixels, 0.0f, 0.0f);
    const int colour[3] = {0, 255, 255};  // blue, green, red of the particle
    for (int shift : {0, 8, 16})
    {
        const int under = int((ground >> shift) & 0xFF);
        // Over a ground value of 100, blue becomes (0 + 100) / 2 = 50 and green (255 + 100) / 2 =
        // 177.
        EXPECT_NEAR(int((centre >> shift) & 0xFF), (colour[shift / 8] + under) / 2, 4) << shift;
        EXPECT_NEAR(int((GroundPixel(pixels, 4.0f, 4.0f) >> shift) & 0xFF), under, 2) << shift;
        EXPECT_NEAR(int((GroundPixel(pixels, -3.5f, 3.5f) >> shift) & 0xFF), under, 2) << shift;
    }
}
}  // namespace
