// Render targets: sharing and the free list, locks and their staging copies, binding through the
// effect state filter, the back-buffer targets around a reset.

#include <gtest/gtest.h>

#include "directx/render/texture_fixture.h"

using RenderTargetTest = TextureTest;

namespace
{
int sKey;
}

TEST_F(RenderTargetTest, SharedTargetsAreReusedAndReleasedOnesRecycled)
{
    TRenderTargetManager* m = gDxRenderTargetManager;
    TRenderTarget* big = m->CreateRenderTarget(TName("big"), 64, 64, 0x102, &sKey, 0);
    TRenderTarget* small = m->CreateRenderTarget(TName("small"), 16, 16, 0x102, &sKey, 0);
    TRenderTarget* other = m->CreateRenderTarget(TName("other"), 16, 16, 0x403, &sKey, 0);
    ASSERT_NE(big, nullptr);
    EXPECT_TRUE(big->IsLoaded());
    EXPECT_EQ(dm->videoMemory[7], 64 * 64 * 4 + 16 * 16 * 8);
    // A smaller request of the same format shares the big target; another format does not.
    EXPECT_EQ(small, big);
    EXPECT_EQ(big->references, 2);
    EXPECT_EQ(big->GetName(), TName("small"));
    EXPECT_NE(other, big);
    TRenderTarget* lone = m->CreateRenderTarget(TName("lone"), 8, 8, 0x102, nullptr, 0);
    EXPECT_NE(lone, big);
    EXPECT_EQ(m->GetRenderTargetCount(), 3);

    big->Release();
    EXPECT_EQ(big->references, 1);
    EXPECT_TRUE(big->IsLoaded());
    big->Release();
    EXPECT_EQ(big->references, -1);
    EXPECT_EQ(big->free, 1u);
    EXPECT_EQ(big->GetState(), kResourceUnloaded);
    EXPECT_EQ(dm->videoMemory[7], 16 * 16 * 8 + 8 * 8 * 4);
    big->Release();  // once more: still listed once
    EXPECT_EQ(gDxRenderTargetManager->freeList.count, 1);
    // A released target is never shared; the next creation of any name takes it.
    TRenderTarget* again = m->CreateRenderTarget(TName("again"), 32, 32, 0x106, &sKey, 0);
    EXPECT_EQ(again, big);
    EXPECT_EQ(again->references, 1);
    EXPECT_EQ(again->format, 0x106);
    EXPECT_TRUE(again->IsLoaded());
    EXPECT_EQ(m->GetRenderTargetCount(), 3);
}

TEST_F(RenderTargetTest, LocksReadBackAndWriteThroughStaging)
{
    TRenderTarget* target = gDxRenderTargetManager->CreateRenderTarget(TName("colour"), 4, 4, 0x102, nullptr, 0);
    static_cast<TDxRenderTarget*>(target)->Bind(nullptr);
    dm->Clear(kClearColor, 0x80402010, 0.0f, 0);
    int size = 0;
    const uint8_t* read = static_cast<const uint8_t*>(target->Lock(&size, kRenderTargetLockRead));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(size, 4 * 4 * 4);
    EXPECT_EQ(read[0], 0x10);
    EXPECT_EQ(read[3], 0x80);
    target->Unlock();
    // Write only: nothing is read back (the staging surface starts empty); the unlock writes it.
    uint8_t* write = static_cast<uint8_t*>(target->Lock(&size, kRenderTargetLockWrite));
    ASSERT_NE(write, nullptr);
    EXPECT_EQ(write[0], 0);
    memset(write, 0x33, size_t(size));
    target->Unlock();
    read = static_cast<const uint8_t*>(target->Lock(&size, kRenderTargetLockReadWrite));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read[5], 0x33);
    target->Unlock();
    // The colour texture samples what was drawn: a copy into a texture level carries it.
    TTexture* copy = gDxTextureManager->CreateTexture(TName("copy"), 4, 4, 0, 1, kTexture2D, 0x102, kTextureDynamic);
    copy->Load();
    copy->Copy(0, 0, target);
    int pitch = 0;
    read = static_cast<const uint8_t*>(copy->Lock(&size, &pitch, kTextureLockRead, 0));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read[15], 0x33);
    copy->Unlock(0);

    TLogCapture log;
    TRenderTarget* depth = gDxRenderTargetManager->CreateRenderTarget(TName("depth"), 4, 4, 0x204, nullptr, 0);
    EXPECT_EQ(depth->depth, 1u);
    EXPECT_EQ(dm->videoMemory[5], 4 * 4 * 4);
    EXPECT_EQ(depth->Lock(&size, kRenderTargetLockRead), nullptr);
    EXPECT_EQ(log.Count("TDxRenderTarget::Lock(): error: unsuported surface format 516"), 1);
}

TEST_F(RenderTargetTest, BindingUnbindsEmptySlotsThroughTheFilter)
{
    TRenderTargetManager* m = gDxRenderTargetManager;
    TRenderTarget* t[4];
    for (int i = 0; i < 4; ++i)
        t[i] = m->CreateRenderTarget(TName(i == 0 ? "t0" : i == 1 ? "t1" : i == 2 ? "t2" : "t3"), 8, 8, 0x102, nullptr, 0);
    TRenderTarget* depth = m->CreateRenderTarget(TName("z"), 8, 8, 0x204, nullptr, 0);
    gfx::Device* device = dm->GetDevice();
    t[0]->Bind(depth, t[1], t[2], t[3]);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(m->GetBoundTarget(i), t[i]);
        EXPECT_EQ(device->GetRenderTarget(uint32_t(i)), static_cast<TDxRenderTarget*>(t[i])->surface);
    }
    EXPECT_EQ(device->GetDepthStencil(), static_cast<TDxRenderTarget*>(depth)->surface);
    TDxEffectStateFilter* filter = TDxEffectStateFilter::Get();
    filter->ResetCounters();
    t[0]->Bind(nullptr);
    EXPECT_EQ(filter->GetCounters().renderTargets, 3u);  // slot 0 unchanged
    for (int i = 1; i < 4; ++i)
    {
        EXPECT_EQ(m->GetBoundTarget(i), nullptr);
        EXPECT_EQ(device->GetRenderTarget(uint32_t(i)), nullptr);
    }
    EXPECT_EQ(device->GetDepthStencil(), nullptr);
    // The back buffer is bound through the same filter.
    dm->SetBackBufferTarget(1);
    EXPECT_EQ(device->GetRenderTarget(0), dm->backBufferTarget.surface);
    EXPECT_EQ(device->GetDepthStencil(), dm->depthStencilTarget.surface);
}

TEST_F(RenderTargetTest, TargetsAreDroppedAtResetAndMadeAgainOnRequest)
{
    TRenderTarget* target = gDxRenderTargetManager->CreateRenderTarget(TName("rt"), 8, 8, 0x102, nullptr, 0);
    gfx::Surface* before = static_cast<TDxRenderTarget*>(target)->surface;
    ASSERT_NE(before, nullptr);
    dm->__Reset();
    EXPECT_EQ(target->GetState(), kResourceUnloaded);
    EXPECT_EQ(static_cast<TDxRenderTarget*>(target)->surface, nullptr);
    EXPECT_EQ(dm->videoMemory[7], 0);
    // The back-buffer targets were rebuilt by the reset.
    EXPECT_TRUE(dm->GetBackBufferTarget()->IsLoaded());
    EXPECT_NE(dm->backBufferTarget.surface, nullptr);
    TTexture* texture = target->GetTexture();
    EXPECT_TRUE(target->IsLoaded());
    EXPECT_TRUE(texture->IsLoaded());
    EXPECT_NE(texture->texture, nullptr);
}

// A re-creation takes every target off the old device before it is released (nothing stays
// unreleased), and a target drawn into afterwards holds what was drawn on the new device.
TEST_F(RenderTargetTest, TargetsLeaveARecreatedDeviceAndDrawOnTheNewOne)
{
    TRenderTarget* target = gDxRenderTargetManager->CreateRenderTarget(TName("rt"), 8, 8, 0x102, nullptr, 0);
    ASSERT_TRUE(target->IsLoaded());
    TLogCapture log;
    dm->SetVerticalSync(1);
    dm->_ScheduleChange(0);
    RunFrames(2);
    EXPECT_EQ(log.Count("resources unreleased"), 0);
    target->Bind(nullptr);
    dm->Clear(kClearColor, 0xFF00FF00, 1.0f, 0);
    int size = 0;
    const uint8_t* pixels = static_cast<const uint8_t*>(target->Lock(&size, kRenderTargetLockRead));
    ASSERT_NE(pixels, nullptr);
    uint32_t pixel = 0;
    memcpy(&pixel, pixels + (4 * 8 + 4) * 4, 4);
    target->Unlock();
    EXPECT_EQ(pixel, 0xFF00FF00u);
}
