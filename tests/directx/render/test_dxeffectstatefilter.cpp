// The effect state filter: redundant changes dropped, lazy restoration at flush, textures ignored
// during BeginPass, constant caching, vertex samplers kept apart; the device state after each pass.

#include <gtest/gtest.h>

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
