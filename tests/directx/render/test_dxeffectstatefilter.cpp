// The effect state filter: redundant changes dropped, lazy restoration at flush, textures ignored
// during BeginPass, constant caching, vertex samplers kept apart; the device state after each pass.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "directx/render/texture_fixture.h"

using EffectStateFilterTest = TextureTest;

namespace
{
// One effect pass as the shader system runs it: the pass's own assignments under the begin-pass
// flag, then the shader's texture bindings, then the flush.
template <class Pass>
void RunPass(TDxEffectStateFilter* filter, Pass pass)
{
    filter->SetBeginPass(1);
    pass();
    filter->SetBeginPass(0);
    filter->Flush();
}
}  // namespace

TEST_F(EffectStateFilterTest, PassesRestoreWhatTheNextPassDoesNotSet)
{
    TDxEffectStateFilter* filter = TDxEffectStateFilter::Get();
    gfx::Device* device = dm->GetDevice();
    device->ResetStats();
    filter->ResetCounters();
    auto blend = [&] { filter->SetRenderState(gfx::RS::AlphaBlendEnable, 1); };
    RunPass(filter, blend);
    RunPass(filter, blend);
    EXPECT_EQ(filter->GetCounters().renderStates, 1u);
    EXPECT_EQ(device->GetRenderState(gfx::RS::AlphaBlendEnable), 1u);
    RunPass(filter, [] {});
    EXPECT_EQ(device->GetRenderState(gfx::RS::AlphaBlendEnable), 0u);
    EXPECT_EQ(filter->GetCounters().renderStates, 2u);
    EXPECT_EQ(filter->GetCounters().restored, 1u);
    EXPECT_EQ(filter->GetPendingCount(), 0);
    // A value equal to the current one adds no pending record.
    filter->SetRenderState(gfx::RS::ZEnable, 1);
    EXPECT_EQ(filter->GetPendingCount(), 0);
    EXPECT_EQ(filter->GetCounters().renderStates, 2u);
}

TEST_F(EffectStateFilterTest, TexturesOfTheBeginPassAreIgnored)
{
    TDxEffectStateFilter* filter = TDxEffectStateFilter::Get();
    gfx::Device* device = dm->GetDevice();
    TTexture* a = gDxTextureManager->CreateTexture(TName("a"), 4, 4, 0, 1, kTexture2D, 0x102, 0);
    a->Load();
    filter->SetBeginPass(1);
    filter->SetTexture(0, a->texture);
    filter->SetBeginPass(0);
    EXPECT_EQ(device->GetTexture(0), nullptr);
    EXPECT_EQ(filter->GetCounters().textures, 0u);
    filter->SetTexture(0, a->texture);
    filter->Flush();
    EXPECT_EQ(device->GetTexture(0), a->texture);
    EXPECT_EQ(filter->GetCounters().textures, 1u);
    RunPass(filter, [] {});
    EXPECT_EQ(device->GetTexture(0), nullptr);
}

TEST_F(EffectStateFilterTest, VertexSamplersHaveRecordsOfTheirOwn)
{
    TDxEffectStateFilter* filter = TDxEffectStateFilter::Get();
    gfx::Device* device = dm->GetDevice();
    TTexture* a = gDxTextureManager->CreateTexture(TName("v"), 4, 4, 0, 1, kTexture2D, 0x102, 0);
    a->Load();
    filter->SetTexture(gfx::kSamplerVertex0, a->texture);
    filter->SetSamplerState(gfx::kSamplerVertex0, gfx::SS::MagFilter, gfx::FilterLinear);
    filter->Flush();
    EXPECT_EQ(device->GetTexture(0), nullptr);
    EXPECT_EQ(device->GetSamplerState(0, gfx::SS::MagFilter), uint32_t(gfx::FilterPoint));
    EXPECT_EQ(device->GetTexture(gfx::kSamplerVertex0), a->texture);
    EXPECT_EQ(device->GetSamplerState(gfx::kSamplerVertex0, gfx::SS::MagFilter), uint32_t(gfx::FilterLinear));
    // Pixel sampler 0 set to the same values is a change of its own.
    filter->SetSamplerState(0, gfx::SS::MagFilter, gfx::FilterLinear);
    EXPECT_EQ(device->GetSamplerState(0, gfx::SS::MagFilter), uint32_t(gfx::FilterLinear));
    filter->Flush();
    filter->Flush();  // neither set again: both restored, on their own samplers
    EXPECT_EQ(device->GetTexture(gfx::kSamplerVertex0), nullptr);
    EXPECT_EQ(device->GetSamplerState(gfx::kSamplerVertex0, gfx::SS::MagFilter), uint32_t(gfx::FilterPoint));
    EXPECT_EQ(device->GetSamplerState(0, gfx::SS::MagFilter), uint32_t(gfx::FilterPoint));
}

TEST_F(EffectStateFilterTest, ShadersConstantsAndBindingsForwardOnlyChanges)
{
    TDxEffectStateFilter* filter = TDxEffectStateFilter::Get();
    gfx::Device* device = dm->GetDevice();
    const float a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const float b[8] = {1, 2, 3, 4, 5, 6, 7, 9};
    filter->ResetCounters();
    device->ResetStats();
    filter->SetVertexConstantsF(10, a, 2);
    filter->SetVertexConstantsF(10, a, 2);
    filter->SetFragmentConstantsF(10, a, 2);  // a cache of its own
    EXPECT_EQ(filter->GetCounters().constants, 2u);
    EXPECT_EQ(device->stats().constantRegisters, 4u);
    filter->SetVertexConstantsF(10, b, 2);
    EXPECT_EQ(filter->GetCounters().constants, 3u);
    EXPECT_EQ(device->VertexConstants()[11 * 4 + 3], 9.0f);
    // After a reset the caches are empty: the same data is sent again.
    filter->Reset();
    filter->SetVertexConstantsF(10, b, 2);
    EXPECT_EQ(filter->GetCounters().constants, 4u);
}

namespace
{
struct TColorVertex
{
    float x, y, z, w;
    uint32_t color;
};
}  // namespace

// Pass A blends and pass B does not: the pixels drawn after each pass's flush show it.
TEST_F(EffectStateFilterTest, RestoredStatesReachTheDrawnPixels)
{
    TDxEffectStateFilter* filter = TDxEffectStateFilter::Get();
    gfx::Device* device = dm->GetDevice();
    auto program = [&](gfx::Stage stage, const char* body) {
        const std::string source = gfx::StageProlog(stage) + body + gfx::StageEpilog(stage);
        gfx::Program* p = nullptr;
        std::string log;
        EXPECT_EQ(device->CreateProgram(stage, source.c_str(), &p, &log), gfx::Result::Ok) << log;
        return p;
    };
    gfx::Program* vs = program(gfx::Stage::Vertex,
                               "layout(location = 0) in vec4 a_POSITION0; layout(location = 14) in vec4 a_COLOR0;\n"
                               "layout(location = 0) out vec4 v_Col;\n"
                               "void _user_main() { gl_Position = a_POSITION0; v_Col = a_COLOR0; }\n");
    gfx::Program* fs = program(gfx::Stage::Fragment,
                               "layout(location = 0) in vec4 v_Col; layout(location = 0) out vec4 o_Color0;\n"
                               "void _user_main() { o_Color0 = v_Col; }\n");
    gfx::VertexElement elements[] = {{0, 0, gfx::VType::Float4, gfx::VUsage::Position, 0},
                                     {0, 16, gfx::VType::Color, gfx::VUsage::Color, 0}};
    gfx::VertexLayout* layout = nullptr;
    ASSERT_EQ(device->CreateVertexLayout(elements, 2, &layout), gfx::Result::Ok);
    gfx::VertexBuffer* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(1024, gfx::UsageDynamic | gfx::UsageWriteOnly, gfx::Pool::Default, &vb),
              gfx::Result::Ok);
    const uint32_t halfRed = 0x80FF0000;
    const TColorVertex quad[6] = {{-1, 1, 0, 1, halfRed},  {1, 1, 0, 1, halfRed},  {1, -1, 0, 1, halfRed},
                                  {-1, 1, 0, 1, halfRed},  {1, -1, 0, 1, halfRed}, {-1, -1, 0, 1, halfRed}};
    void* bytes = nullptr;
    ASSERT_EQ(vb->Lock(0, sizeof(quad), &bytes, gfx::LockDiscard), gfx::Result::Ok);
    memcpy(bytes, quad, sizeof(quad));
    vb->Unlock();

    TRenderTarget* target = gDxRenderTargetManager->CreateRenderTarget(TName("t5"), 8, 8, 0x102, nullptr, 0);
    target->Bind(nullptr);
    auto drawPass = [&](bool blend) {
        dm->Clear(kClearColor, 0xFF0000FF, 0.0f, 0);
        filter->SetBeginPass(1);
        filter->SetVertexProgram(vs);
        filter->SetFragmentProgram(fs);
        filter->SetRenderState(gfx::RS::CullMode, gfx::CullNone);
        if (blend)
        {
            filter->SetRenderState(gfx::RS::AlphaBlendEnable, 1);
            filter->SetRenderState(gfx::RS::SrcBlend, gfx::BlendSrcAlpha);
            filter->SetRenderState(gfx::RS::DestBlend, gfx::BlendInvSrcAlpha);
        }
        filter->SetBeginPass(0);
        filter->Flush();
        filter->SetVertexDeclaration(layout);
        filter->SetStreamSource(0, vb, 0, sizeof(TColorVertex));
        EXPECT_EQ(dm->BeginScene(), 0);
        EXPECT_EQ(device->DrawPrimitive(gfx::Prim::TriangleList, 0, 2), gfx::Result::Ok);
        dm->EndScene();
        int size = 0;
        const uint8_t* pixels = static_cast<const uint8_t*>(target->Lock(&size, kRenderTargetLockRead));
        uint32_t pixel = 0;
        if (pixels)
            memcpy(&pixel, pixels + (4 * 8 + 4) * 4, 4);
        target->Unlock();
        return pixel & 0xFFFFFF;
    };
    device->ResetStats();
    const uint32_t blended = drawPass(true);
    EXPECT_EQ(device->stats().renderStateChanges, 4u);
    EXPECT_NEAR(double(blended >> 16), 128.0, 2.0);  // red
    EXPECT_NEAR(double(blended & 0xFF), 127.0, 2.0);  // blue of the clear
    EXPECT_EQ(drawPass(false), 0xFF0000u);
    EXPECT_EQ(device->GetRenderState(gfx::RS::AlphaBlendEnable), 0u);
    filter->SetVertexProgram(nullptr);
    filter->SetFragmentProgram(nullptr);
    filter->SetStreamSource(0, nullptr, 0, 0);
    filter->SetVertexDeclaration(nullptr);
    vb->Release();
    layout->Release();
    fs->Release();
    vs->Release();
}

// A state code without a descriptor of its own is restored through the table it belongs to: render
// state 1 goes back to 0 as a render state and leaves sampler 0 alone.
TEST_F(EffectStateFilterTest, PlaceholderRecordsRestoreThroughTheirOwnTable)
{
    TDxEffectStateFilter* filter = TDxEffectStateFilter::Get();
    gfx::Device* device = dm->GetDevice();
    const gfx::RS undescribed = static_cast<gfx::RS>(1);
    RunPass(filter, [&] { filter->SetRenderState(undescribed, 5); });
    EXPECT_EQ(device->GetRenderState(undescribed), 5u);
    filter->ResetCounters();
    RunPass(filter, [] {});
    EXPECT_EQ(device->GetRenderState(undescribed), 0u);
    EXPECT_EQ(device->GetSamplerState(0, gfx::SS::AddressU), 1u) << "sampler 0 keeps its default";
    EXPECT_EQ(filter->GetCounters().renderStates, 1u);
    EXPECT_EQ(filter->GetCounters().samplerStates, 0u);
    // A stage state without a descriptor (code 33) goes back through the stage table.
    const gfx::TSS stageUndescribed = static_cast<gfx::TSS>(33);
    RunPass(filter, [&] { filter->SetTextureStageState(2, stageUndescribed, 7); });
    RunPass(filter, [] {});
    EXPECT_EQ(device->GetTextureStageState(2, stageUndescribed), 0u);
    EXPECT_EQ(filter->GetCounters().stageStates, 2u);
}

// An object the device frees leaves the filter's caches: a new texture or render target that the
// allocator places at the freed one's address still reaches the device.
TEST_F(EffectStateFilterTest, FreedObjectsLeaveTheCaches)
{
    TDxEffectStateFilter* filter = TDxEffectStateFilter::Get();
    gfx::Device* device = dm->GetDevice();
    // Makes textures until one takes the address of the freed one (the allocator hands the freed block
    // out again); the others are released at once.
    auto textureAt = [&](const void* address) -> gfx::Texture* {
        std::vector<gfx::Texture*> others;
        gfx::Texture* found = nullptr;
        for (int i = 0; i < 64 && !found; ++i)
        {
            gfx::Texture* t = nullptr;
            EXPECT_EQ(device->CreateTexture(4, 4, 1, gfx::UsageRenderTarget, gfx::Format::A8R8G8B8, gfx::Pool::Default,
                                            &t),
                      gfx::Result::Ok);
            if (t == address)
                found = t;
            else
                others.push_back(t);
        }
        for (gfx::Texture* t : others)
            t->Release();
        return found;
    };
    struct Case
    {
        const char* what;
        std::function<void(gfx::Texture*)> set;
        std::function<bool(gfx::Texture*)> reached;
    };
    const Case cases[] = {
        {"sampler 3", [&](gfx::Texture* t) { filter->SetTexture(3, t); },
         [&](gfx::Texture* t) { return device->GetTexture(3) == t; }},
        {"render target 1", [&](gfx::Texture* t) { filter->SetRenderTarget(1, t ? t->level(0, 0) : nullptr); },
         [&](gfx::Texture* t) { return device->GetRenderTarget(1) == t->level(0, 0); }},
    };
    for (const Case& c : cases)
    {
        gfx::Texture* first = nullptr;
        ASSERT_EQ(device->CreateTexture(4, 4, 1, gfx::UsageRenderTarget, gfx::Format::A8R8G8B8, gfx::Pool::Default,
                                        &first),
                  gfx::Result::Ok);
        c.set(first);
        ASSERT_TRUE(c.reached(first)) << c.what;
        const void* address = first;
        first->Release();
        gfx::Texture* second = textureAt(address);
        ASSERT_NE(second, nullptr) << c.what << ": no texture took the freed address";
        c.set(second);
        EXPECT_TRUE(c.reached(second)) << c.what;
        c.set(nullptr);
        second->Release();
    }
}
