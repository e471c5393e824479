// Imposters: the packed billboard vertex, fades and queue membership, the pass limits, the shader
// parameters and the manager data, and billboards read back from the device in the scene and the shadow pass.
#include <cmath>

#include "ogame/imposter/imposter.h"
#include "ogame/shadow/shadow_fixture.h"

// Follows imposters from the packed vertex to the pixels on the device. The vertex test calls the
// TImposterVertex helpers directly; the others build on ShadowTest, with a queue named Normal and
// one data entry whose atlas is solid red. SetFade decides whether an imposter is linked in that
// queue, while AddBillboard and AddSource collect for a pass only once gImposterService.shader is
// set. The manager, its counts and that shader are global, so each test has to leave them reset
// for the next.
gfx::HeadlessConfig DeviceTest::config;
gfx::HeadlessBackend* DeviceTest::fake = nullptr;
uint32_t DeviceTest::failCreations = 0;

namespace
{
// Turns, then scales, then moves. Only the 3x3 part is multiplied, so the position is kept as
// given and each axis ends up as long as the scale.
TMatrix Placement(TVector forward, float scale, TVector at)
{
    TMatrix m = TMatrix::cIdentity;
    m.SetOrientation(forward, TVector(0, 1, 0, 0), 1);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m.m[r][c] *= scale;
    m.SetTranslation(at);
    return m;
}

TEST(ImposterVertex, PacksPositionAnglesScaleAndColour)
{
    TImposterVertex six[6];
    TImposterVertex::SetQuad(six, Placement(TVector(0, 0, 1, 0), 2.0f, TVector(12.34f, -0.05f, 7.0f, 1)),
                             TVector(0.5f, 2.0f, -1.0f, 0.8f), 0.5f, 3, 2.0f);
    // Positions are stored in tenths with the rest cut off: 12.34 becomes 123, and -0.05 becomes
    // 0, not -1 as rounding down would give.
    EXPECT_EQ(six[0].position[0], 123);
    EXPECT_EQ(six[0].position[1], 0);
    EXPECT_EQ(six[0].position[2], 70);
    // The scale byte holds 50 steps per unit, so 2.0 is 100 and the largest scale that fits is
    // 5.1.
    EXPECT_EQ(six[0].scale, 100);
    EXPECT_EQ(six[0].dataIndex, 3);
    // Colours are cut as well: 0.5 x 255 = 127.5 gives 127. The alpha below is 0.8 x 0.5 x 255 =
    // 102.
    EXPECT_EQ(six[0].color[0], 127);
    EXPECT_EQ(six[0].color[1], 255);  // channels clamp
    EXPECT_EQ(six[0].color[2], 0);
    EXPECT_EQ(six[0].color[3], 102);  // alpha x fade
    // The word is the size in tenths times 10 plus the corner's number: 2.0 gives 20 tenths, so
    // 200 to 205. Dividing by 10 and rounding down drops the corner again.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(six[i].size, 200 + i);
    // The size keeps its tenths (the effects read floor(word / 10) tenths): 2.64 is not cut to 2; sizes
    // beyond the word's range clamp, and a zero size stays zero.
    const struct
    {
        // 2.64 is cut to 26 tenths, hence 260, and 0.05 is less than one tenth, hence 0. The upper
        // limit of 32700 leaves room for adding corner 5 within a signed 16-bit word. A negative
        // size becomes 0.
        float size;
        int word;
    } sizes[] = {{2.64f, 260}, {0.05f, 0}, {0.0f, 0}, {1000.0f, 32700}, {-3.0f, 0}};
    for (const auto& c : sizes)
    {
        TImposterVertex v[6];
        TImposterVertex::SetQuad(v, TMatrix::cIdentity, TVector(1, 1, 1, 1), 1.0f, 0, c.size);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(v[i].size, c.word + i) << c.size;
    }
    // Reading back gives the stored tenths, so the 0.04 of 12.34 is lost.
    const TVector p = six[0].GetPosition();
    EXPECT_NEAR(p.x, 12.3f, 1e-4f);
    EXPECT_NEAR(p.y, 0.0f, 1e-6f);
    EXPECT_NEAR(p.z, 7.0f, 1e-4f);
    // The length of the second row is the scale unpacked again: 100 / 50 = 2.
    const TMatrix m = six[0].GetMatrix();
    EXPECT_NEAR(std::sqrt(m.m[1][0] * m.m[1][0] + m.m[1][1] * m.m[1][1] + m.m[1][2] * m.m[1][2]), 2.0f, 1e-4f);

    // A full turn is 255 steps, and negative angles wrap round. Forward along -x is 270 degrees of
    // yaw: 270 / 360 x 255 = 191.25, cut to 191. The second forward is tilted by 30 degrees and
    // stored as 330: 233.75, cut to 233.
    const struct
    {
        TVector forward;
        int yaw, pitch;
    } angles[] = {{TVector(-1, 0, 0, 0), 191, 0}, {TVector(0, -0.5f, 0.8660254f, 0), 0, 233}};
    for (const auto& a : angles)
    {
        TImposterVertex v[6];
        TMatrix m = TMatrix::cIdentity;
        m.SetRow(2, a.forward);
        TImposterVertex::SetQuad(v, m, TVector(1, 1, 1, 1), 1.0f, 0, 1.0f);
        EXPECT_EQ(v[0].yaw, a.yaw);
        EXPECT_EQ(v[0].pitch, a.pitch);
    }

    // Beyond the 16-bit range and the scale byte the values clamp instead of wrapping.
    TImposterVertex far[6];
    // In stored units these are 50000, -40000 and 6 x 50 = 300, each outside its field.
    TImposterVertex::SetQuad(far, Placement(TVector(0, 0, 1, 0), 6.0f, TVector(5000.0f, -4000.0f, 0, 1)),
                             TVector(1, 1, 1, 1), 1.0f, 0, 1.0f);
    EXPECT_EQ(far[0].position[0], 32767);
    EXPECT_EQ(far[0].position[1], -32768);
    EXPECT_EQ(far[0].scale, 255);

    // A new placement keeps the size, the data index and the colour.
    TImposterVertex::SetQuadPosition(six, Placement(TVector(0, 0, 1, 0), 1.0f, TVector(1, 2, 3, 1)));
    // 1.0 is 10 tenths, while corner 5 still has its word 205 from the size 2.0 packed at the
    // start.
    EXPECT_EQ(six[0].position[0], 10);
    EXPECT_EQ(six[5].size, 205);
    EXPECT_EQ(six[0].dataIndex, 3);
    EXPECT_EQ(six[3].color[3], 102);
}

class ImposterTest : public ShadowTest
{
protected:
    void SetUp() override
    {
        ShadowTest::SetUp();
        MakeEngineShader("Shader_imposter_shadow");
        // The queue joins the scene before OnClusterLoad runs; the fade test expects imposters to
        // be linked into exactly this one.
        normal = gRenderSceneManager->queues.Add();
        normal->name = TName("Normal");
        normal->flags = kRenderQueueInScene;
        scene->aRenderQueue[scene->queueCount++] = normal;
        manager = gImposterManager;
        manager->state = {{0.1f, 0.1f, 0.1f}, 1.0f, {3000.0f, 4000.0f}, {0.0f, 0.0f}};
        manager->OnClusterLoad();
        // The scene manager outlives a test and TearDown does not take the method out again, so it
        // is added only if it is not listed yet.
        bool listed = false;
        for (int i = 0; i < gRenderSceneManager->GetMethodCount(); ++i)
            listed = listed || gRenderSceneManager->GetMethod(i) == manager;
        if (!listed)
            gRenderSceneManager->AddMethod(manager);
        data = manager->data.Add();
        data->pTextureColor = SolidTexture("atlas", 0xFFFF0000u);
        data->box.Set(TVector(-1.5f, -1.5f, -1.5f, 1), TVector(1.5f, 1.5f, 1.5f, 1));  // half diagonal 2.6
    }
    // The order matters: fading to 0 unlinks the imposters from the queue, then the nodes let go
    // of them, and only then is their memory freed. Otherwise the queue or a node would still
    // point at freed objects.
    void TearDown() override
    {
        for (TImposter* i : placed)
            TImposter::SetFade(i, 0.0f, 0.0f);
        for (TNode& n : imposterNodes)
            while (n.objectCount > 0)
                n.DeleteObject(n.aObject[0]);
        manager->imposters.DeleteAndFree();
        manager->data.DeleteAndFree();
        manager->billboardCount = manager->sourceCount = 0;
        // Clears the mark that the warning about too many data was given, so that a later test can
        // see it logged again.
        manager->droppedDataLogged = 0;
        gImposterService.shader = nullptr;
        manager->OnClusterClear();
        ShadowTest::TearDown();
    }
    // Each call takes the next node, so a test can place at most four. The fade of 1 puts the
    // imposter in the queue at once.
    TImposter* Place(const TVector& at)
    {
        TNode& node = imposterNodes[placed.size()];
        node.flags &= ~kNodeDeferredUpdate;
        node.SetWorldMatrix(renderertest::Axes({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, at), TName());
        TImposter* imposter = manager->imposters.Add();
        imposter->pImposterData = data;
        node.AddObject(imposter);
        TImposter::SetFade(imposter, 1.0f, 1.0f);
        placed.push_back(imposter);
        return imposter;
    }

    TImposterManager* manager = nullptr;
    TRenderQueue* normal = nullptr;
    TImposterData* data = nullptr;
    TNode imposterNodes[4];
    std::vector<TImposter*> placed;
};

TEST_F(ImposterTest, FadeScalesByOnePointThreeAndMovesTheImposterInAndOutOfTheQueue)
{
    TImposter* imposter = Place(TVector(0, 1, 0, 1));
    // 0.5 x 1.3 = 0.65; 0.8 x 1.3 = 1.04 is clamped to 1; 1 / 1.3 is the fade that just reaches 1.
    // The blend of 2 passed below is clamped to 1 too.
    const struct
    {
        float fade, stored;
    } cases[] = {{0.5f, 0.65f}, {0.8f, 1.0f}, {1.0f / 1.3f, 1.0f}};
    for (const auto& c : cases)
    {
        TImposter::SetFade(imposter, c.fade, 2.0f);
        EXPECT_NEAR(imposter->fade, c.stored, 1e-5f) << c.fade;
        EXPECT_EQ(imposter->blend, 1.0f);
        EXPECT_EQ(imposter->pRenderQueue, normal);
        EXPECT_TRUE(imposter->IsLinked());
    }
    TImposter::SetFade(imposter, 0.0f, 0.0f);
    EXPECT_EQ(imposter->inQueue, 0);
    EXPECT_EQ(imposter->pRenderQueue, nullptr);
    EXPECT_EQ(normal->lObject.pFirst, nullptr);
}

// Has no billboards of its own: it only takes up places in the manager's list of sources.
class TCountedSource : public TImposterRenderObject
{
public:
    int GetBillboardCount() override { return 0; }
    const TImposterVertex* GetBillboards() override { return nullptr; }
};

TEST_F(ImposterTest, PassLimitsAndShowSwitch)
{
    TMatrix at = TMatrix::cIdentity;
    manager->AddBillboard(data, at, TVector(1, 1, 1, 1), 1.0f);
    EXPECT_EQ(manager->billboardCount, 0);  // no pass collecting
    // Setting the shader is what opens the pass for collecting. One billboard more than the limit
    // is then offered, and the count must stop at the limit.
    gImposterService.shader = gShaderManager->FindShader(TName("Shader_imposter_deferredrendering"));
    for (int i = 0; i < kImposterMaxBillboards + 1; ++i)
        manager->AddBillboard(data, at, TVector(1, 1, 1, 1), 1.0f);
    EXPECT_EQ(manager->billboardCount, kImposterMaxBillboards);
    TCountedSource source;
    for (int i = 0; i < kImposterMaxSources + 1; ++i)
        manager->AddSource(&source);
    EXPECT_EQ(manager->sourceCount, kImposterMaxSources);

    // imposter.show 0: counted, not drawn, and the counts reset.
    TVariable* show = gCommandManager->FindVariable(TName("imposter.show"));
    ASSERT_NE(show, nullptr);
    show->value = TVariableValue::Int(0);
    const int32_t batches = gRenderSceneManager->counters[kRenderCounterDynamicBatches];
    manager->RenderBillboards(gImposterService.shader, 0);
    EXPECT_EQ(gRenderSceneManager->counters[kRenderCounterDynamicBatches], batches);
    EXPECT_EQ(manager->billboardCount, 0);
    EXPECT_EQ(manager->sourceCount, 0);
    // The variable is global: left at 0, it would keep later tests from drawing billboards.
    show->value = TVariableValue::Int(1);
    gImposterService.shader = nullptr;
}

// The atlas is drawn by no material: the first billboard pass asks for its data (a texture left unloaded
// draws black).
TEST_F(ImposterTest, TheFirstPassAsksForTheAtlasData)
{
    TTexture* atlas = gDxTextureManager->CreateTexture(TName("unloaded atlas"), 4, 4, 1, 1, kTexture2D,
                                                       kTextureFormatA8R8G8B8, 0);
    ASSERT_NE(atlas, nullptr);
    ASSERT_EQ(atlas->GetState(), kResourceUnloaded);
    data->pTextureColor = atlas;
    // No billboard has been added, yet the atlas must be requested. The load may still be under
    // way afterwards, so the check is only that the state is no longer unloaded.
    manager->RenderBillboards(gShaderManager->FindShader(TName("Shader_imposter_deferredrendering")), 0);
    EXPECT_NE(atlas->GetState(), kResourceUnloaded);
}

TEST_F(ImposterTest, ParametersHoldThirteenDataTheLightAndTheDistanceRange)
{
    // SetUp has already added data 0, so this makes 15, two more than the parameters hold.
    for (int i = 1; i < 15; ++i)
    {
        TImposterData* d = manager->data.Add();
        d->atlas20[0] = float(i);
        d->atlasValue = i;
    }
    TVector v[kImposterParameterVectors];
    manager->FillParameters(v);
    // Each data takes three vectors, so the last one that fits, number 12, starts at vector 36.
    // The light follows in 40 and 41 and the distance range in 42.
    EXPECT_EQ(v[3 * 12].x, 12.0f);
    EXPECT_EQ(v[3 * 12 + 2].w, 12.0f);
    EXPECT_EQ(v[3 * 12].z, 0.125f);
    EXPECT_TRUE(log.Contains("only the first 13"));
    log.lines.clear();
    manager->FillParameters(v);
    EXPECT_FALSE(log.Contains("only the first 13"));  // once
    EXPECT_EQ(v[42].x, 3000.0f);
    EXPECT_EQ(v[42].y, 4000.0f);
    // Shadows on without a light: (1, 1, 1, 1).
    ASSERT_EQ(gShadowManager->AreShadowsOn(), 1);
    EXPECT_EQ(v[40].x, 1.0f);
    EXPECT_EQ(v[41].w, 1.0f);
    TLight* sun = AddSun(0.0f, 1.0f);
    sun->colorGroup[3][0] = 7.0f;
    manager->FillParameters(v);
    EXPECT_NEAR(v[40].y, -1.0f, 1e-6f);  // the sun's third axis
    EXPECT_EQ(v[41].x, 7.0f);
    // The sun is still there, but with shadows off its direction must give way to ones again.
    shadows->enabled = 0;
    manager->FillParameters(v);
    EXPECT_EQ(v[40].y, 1.0f);
    shadows->enabled = 1;
}

TEST_F(ImposterTest, ManagerDataOnlyAtItsExactSize)
{
    const struct
    {
        TClusterManager* manager;
        int size;
    } owners[] = {{gImposterManager, kImposterStateSize}, {gLightManager, kLightManagerDataSize}};
    for (const auto& o : owners)
    {
        void* block = nullptr;
        int size = 0;
        ASSERT_EQ(o.manager->GetSection(0, &block, &size), 0);
        EXPECT_EQ(size, o.size);
        // Four bytes longer than the section, so that the oversized call below has real memory
        // behind it.
        std::vector<uint8_t> bytes(size_t(o.size) + 4, 0x11);
        EXPECT_NE(o.manager->SetSection(0, bytes.data(), o.size - 4), 0);
        EXPECT_NE(o.manager->SetSection(0, bytes.data(), o.size + 4), 0);
        // A refused block must leave the data untouched: the filler byte may not show up yet.
        EXPECT_NE(static_cast<const uint8_t*>(block)[0], 0x11);
        EXPECT_EQ(o.manager->SetSection(0, bytes.data(), o.size), 0);
        EXPECT_EQ(static_cast<const uint8_t*>(block)[0], 0x11);
    }
    log.lines.clear();
    // The filler bytes now sit in both global managers; proper values go back in before other
    // tests use them.
    manager->state = {{0.1f, 0.1f, 0.1f}, 1.0f, {3000.0f, 4000.0f}, {0.0f, 0.0f}};
    for (int32_t& t : gLightManager->totals)
        t = 0;
}

TEST_F(ImposterTest, RedAtlasDrawsRedAtTheBillboardAndItsShadowFallsInTheMask)
{
    Place(TVector(0, 3.5f, 0, 1));
    // With the sun at 45 degrees the shadow moves sideways by the billboard's height, 3.5, so the
    // mask is read at x = -3.5, the middle of the shadow.
    AddShadowSun(45.0f, 0.8f)->shadowRange = 60.0f;
    Frame();
    const uint32_t at = GroundPixel(BackBuffer(), 0.0f, 0.0f);
    EXPECT_GT(int((at >> 16) & 0xFF), 100);
    EXPECT_LT(int((at >> 8) & 0xFF), 10);
    // The shadow pass (pass 1) drew the billboard into "Shadow RT": its shadow lies 2.5 to 4.5 units
    // towards -x.
    EXPECT_EQ(Red(MaskAt(0, -3.5f, 0.0f)), 255);
    // The side towards the sun stays unshadowed: 0 in the mask, against 255 in the shadow.
    EXPECT_EQ(Red(MaskAt(0, 3.0f, 0.0f)), 0);
}
}  // namespace
