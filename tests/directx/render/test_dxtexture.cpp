// Textures: load dimensions and mipmap skipping, loading stored levels through the load thread (both
// upload paths, compressed levels, cube faces), the sky textures, bad records, dynamic textures around
// a reset, animations, and the formats uploaded and read back.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "directx/render/texture_fixture.h"

namespace
{
// One row of the table: the arguments of __GetLoadDimensions in call order, then the fields
// expected in its result. The rows are brace-initialised by position, so a field moved or inserted
// here shifts the meaning of each row.
struct TDimensionCase
{
    int width, height, depth, levels, type, code, skip, maxSize, pow2;
    int outWidth, outHeight, outLevels, outSkip;
};
}  // namespace

TEST(TextureDimensions, MipSkipAndSizeLimits)
{
    // Traced: 1024 >> 2 = 256 with 11 - 2 = 9 levels left. A skip of 5 on 3 levels is cut to 2,
    // since one level must remain: 256 >> 2 = 64. For DXT, 1000 >> 2 = 250 and 600 >> 2 = 150
    // become 252 and 152, multiples of the 4-texel block. 2048 against a limit of 1024 drops one
    // level even with a requested skip of 0.
    const TDimensionCase cases[] = {
        {1024, 1024, 1, 11, kTexture2D, 0x102, 2, 16384, 0, 256, 256, 9, 2},  // 1024 with skip 2
        {16, 16, 1, 5, kTexture2D, 0x102, 2, 16384, 0, 16, 16, 5, 0},         // would leave 4x4: not applied
        {256, 256, 1, 3, kTexture2D, 0x102, 5, 16384, 0, 64, 64, 1, 2},       // skip beyond the levels
        {1000, 600, 1, 10, kTexture2D, 0x301, 2, 16384, 0, 252, 152, 8, 2},   // DXT rounded up to 4
        {640, 480, 1, 10, kTexture2D, 0x102, 0, 16384, 2, 640, 480, 1, 0},    // power-of-two device
        {2048, 512, 1, 12, kTexture2D, 0x102, 0, 1024, 0, 1024, 256, 11, 1},  // larger than the device
        {64, 64, 1, 1, kTexture2D, 0x102, 3, 16384, 0, 64, 64, 1, 0},         // one level skips nothing
        {1 << 30, 64, 1, 7, kTexture2D, 0x102, 40, 16384, 0, 1 << 30, 64, 7, 0},  // shifts stay defined
    };
    for (const TDimensionCase& c : cases)
    {
        const TTextureLoadDimensions d =
            __GetLoadDimensions(c.width, c.height, c.depth, c.levels, c.type, c.code, c.skip, c.maxSize, c.pow2);
        // The stored size differs in each row, so printing it is enough to tell which row failed.
        EXPECT_EQ(d.width, c.outWidth) << c.width << "x" << c.height;
        EXPECT_EQ(d.height, c.outHeight) << c.width << "x" << c.height;
        EXPECT_EQ(d.levels, c.outLevels) << c.width << "x" << c.height;
        EXPECT_EQ(d.skip, c.outSkip) << c.width << "x" << c.height;
    }
}

TEST_F(TextureTest, StoredLevelsLoadThroughTheLoadThreadWithSkippedLevels)
{
    // XP path (managed textures that can be read back), plain and compressed levels.
    gDxUseExtended = 0;
    // The skip count has to be set before Load, which works out the dimensions and the number of
    // reads from it.
    Set("device.texture.mipmap.skip", TVariableValue::Int(2));
    for (bool compress : {false, true})
    {
        TLevels data;
        TTexture* t = MakeStored(compress ? "packed" : "plain", 64, 64, 7, kTexture2D, 0x102, compress, &data);
        t->Load();
        EXPECT_EQ(t->GetState(), kResourceLoading);
        // Checked before waiting, while the reads are still counted: 7 stored levels less 2
        // skipped leave 5, one read for each level.
        EXPECT_EQ(t->outstandingReads, 5);
        ASSERT_TRUE(LoadAndWait(t));
        ASSERT_NE(t->texture, nullptr);
        // 64 >> 2 = 16, and the chain 16, 8, 4, 2, 1 has the 5 levels expected below.
        EXPECT_EQ(t->texture->width(), 16u);
        EXPECT_EQ(t->texture->levels(), 5u);
        // The loading copy exists just while reads are outstanding; a finished load has to give it
        // up.
        EXPECT_EQ(t->loadingTexture, nullptr);
        for (int l = 0; l < 5; ++l)
            EXPECT_EQ(ReadLevel(t, l), data.bytes[2 + l]) << "level " << l;
        // Slot 2 of the video memory counters holds the bytes of this 2D texture. It must return
        // to 0 on unload, which also gives the second pass a clean start.
        EXPECT_EQ(dm->videoMemory[2], t->loadedBytes);
        t->Unload();
        EXPECT_EQ(dm->videoMemory[2], 0);
    }
}

namespace
{
// Pixel i of a row of n pixels drawn through a fragment stage that samples the texture in sampler 0
// (A8R8G8B8 words).
std::vector<uint32_t> DrawTexels(gfx::Device* device, gfx::Texture* texture, const char* body, uint32_t n)
{
    // Wraps the body between the stage's prolog and epilog, which is why the bodies define
    // _user_main and not main. A compile error is reported with its log, but the expectation
    // doesn't stop the test.
    auto program = [&](gfx::Stage stage, const std::string& code) {
        const std::string source = gfx::StageProlog(stage) + code + gfx::StageEpilog(stage);
        gfx::Program* p = nullptr;
        std::string log;
        EXPECT_EQ(device->CreateProgram(stage, source.c_str(), &p, &log), gfx::Result::Ok) << log;
        return p;
    };
    gfx::Program* vs = program(gfx::Stage::Vertex, "layout(location = 0) in vec4 a_POSITION0;\n"
                                                   "void _user_main() { gl_Position = a_POSITION0; }\n");
    gfx::Program* fs = program(gfx::Stage::Fragment, body);
    // A single Float4 position at offset 0 of stream 0: 16 bytes a vertex, the stride given to
    // SetStream and the factor in the buffer size.
    const gfx::VertexElement element{0, 0, gfx::VType::Float4, gfx::VUsage::Position, 0};
    gfx::VertexLayout* layout = nullptr;
    gfx::VertexBuffer* quad = nullptr;
    gfx::Texture* target = nullptr;
    EXPECT_EQ(device->CreateVertexLayout(&element, 1, &layout), gfx::Result::Ok);
    EXPECT_EQ(device->CreateVertexBuffer(6 * 16, gfx::UsageWriteOnly, gfx::Pool::Default, &quad), gfx::Result::Ok);
    // The target is n x 1, so the centre of pixel i has gl_FragCoord.x = i + 0.5 and int() in the
    // fragment body gives back i.
    EXPECT_EQ(device->CreateTexture(n, 1, 1, gfx::UsageRenderTarget, gfx::Format::A8R8G8B8, gfx::Pool::Default, &target),
              gfx::Result::Ok);
    // Two triangles covering the whole of clip space; the vertex stage passes them on unchanged,
    // so each pixel of the row is drawn once.
    const float corners[6][4] = {{-1, 1, 0, 1}, {1, 1, 0, 1}, {1, -1, 0, 1}, {-1, 1, 0, 1}, {1, -1, 0, 1}, {-1, -1, 0, 1}};
    void* bytes = nullptr;
    quad->Lock(0, sizeof(corners), &bytes, gfx::LockDiscard);
    memcpy(bytes, corners, sizeof(corners));
    quad->Unlock();
    // The current targets are kept here and put back after the read, as the target made above is
    // released before returning.
    gfx::Surface* savedTarget = device->GetRenderTarget(0);
    gfx::Surface* savedDepth = device->GetDepthStencil();
    device->SetRenderTarget(0, target->level(0, 0));
    device->SetDepthStencil(nullptr);
    // Without culling and depth test, neither the winding of the quad nor earlier device state can
    // hide a pixel.
    device->SetRenderState(gfx::RS::CullMode, gfx::CullNone);
    device->SetRenderState(gfx::RS::ZEnable, 0);
    device->SetVertexProgram(vs);
    device->SetFragmentProgram(fs);
    device->SetVertexLayout(layout);
    device->SetStream(0, quad, 0, 16);
    // Sampler 0 is the one the fragment bodies name with binding = 0.
    device->SetTexture(0, texture);
    device->BeginScene();
    device->DrawPrimitive(gfx::Prim::TriangleList, 0, 2);
    device->EndScene();
    // The render target is copied to a system-memory surface first, because that is the surface
    // that can be locked for reading.
    gfx::Surface* copy = nullptr;
    EXPECT_EQ(device->CreateOffscreenSurface(n, 1, gfx::Format::A8R8G8B8, gfx::Pool::SystemMem, &copy), gfx::Result::Ok);
    EXPECT_EQ(device->GetRenderTargetData(target->level(0, 0), copy), gfx::Result::Ok);
    gfx::LockedRect locked{};
    copy->LockRect(&locked, nullptr, gfx::LockReadOnly);
    // There is one row, so the n words lie next to each other and the pitch of the locked surface
    // doesn't matter. They are copied out before the unlock ends the pointer's validity.
    std::vector<uint32_t> pixels(static_cast<const uint32_t*>(locked.bits), static_cast<const uint32_t*>(locked.bits) + n);
    copy->UnlockRect();
    // The objects are unbound before they are released below, so the device isn't left pointing at
    // them for the next draw.
    device->SetTexture(0, nullptr);
    device->SetStream(0, nullptr, 0, 0);
    device->SetVertexLayout(nullptr);
    device->SetVertexProgram(nullptr);
    device->SetFragmentProgram(nullptr);
    device->SetRenderTarget(0, savedTarget);
    device->SetDepthStencil(savedDepth);
    for (gfx::Resource* r : std::initializer_list<gfx::Resource*>{copy, target, quad, layout, fs, vs})
        r->Release();
    return pixels;
}

// The A8R8G8B8 word of a stored level's texel.
uint32_t Texel(const std::vector<uint8_t>& level, size_t index)
{
    // Copied byte by byte because the vector gives no alignment promise for a 32-bit read. The
    // factor 4 limits this helper to formats of 4 bytes a texel.
    uint32_t word = 0;
    memcpy(&word, level.data() + index * 4, 4);
    return word;
}
}  // namespace

// On the extended path the levels are read into a system-memory copy and reach the device texture from
// there: drawn, the 2D texture, each face of a cube and each slice of a volume show the stored texels.
TEST_F(TextureTest, ExtendedPathUploadsThroughAStagingTexture)
{
    gDxUseExtended = 1;
    Set("device.texture.mipmap.skip", TVariableValue::Int(2));
    TTexture* t = MakeStored("dxt", 1000, 600, 10, kTexture2D, 0x301, false);
    t->Load();
    // Looked at between Load and LoadAndWait, since the staging texture is gone once the load has
    // finished.
    ASSERT_NE(t->loadingTexture, nullptr);
    EXPECT_EQ(t->loadingTexture->pool(), gfx::Pool::SystemMem);
    ASSERT_TRUE(LoadAndWait(t));
    // 1000 >> 2 = 250 and 600 >> 2 = 150, each rounded up to a multiple of 4 for the DXT blocks;
    // 10 - 2 = 8 levels remain.
    EXPECT_EQ(t->texture->width(), 252u);
    EXPECT_EQ(t->texture->height(), 152u);
    EXPECT_EQ(t->texture->levels(), 8u);
    EXPECT_EQ(t->texture->pool(), gfx::Pool::Default);
    EXPECT_EQ(t->loadingTexture, nullptr);
    Set("device.texture.mipmap.skip", TVariableValue::Int(0));

    // 2D texels, one texel per cube face (each direction shows its own face's) and the slices of a volume.
    struct TCase
    {
        const char* name;
        int width, height, type, depth;
        const char* body;
        // Both the width of the row drawn and the number of texels compared: 4 x 4 = 16, 6 faces,
        // 2 x 2 x 4 = 16.
        uint32_t pixels;
    };
    // Each body turns pixel i into the i-th texel in storage order. Pixel 6 fetches (2, 1) in the
    // plain case and (0, 1) of slice 1 in the volume, where 1 x 4 + 1 x 2 + 0 = 6. The cube body
    // lists its directions in face order +X, -X, +Y, -Y, +Z, -Z.
    const TCase cases[] = {
        {"plain", 4, 4, kTexture2D, 1,
         "layout(binding = 0) uniform sampler2D s; layout(location = 0) out vec4 o_Color0;\n"
         "void _user_main() { int i = int(gl_FragCoord.x); o_Color0 = texelFetch(s, ivec2(i % 4, i / 4), 0); }\n",
         16},
        {"cube", 1, 1, kTextureCube, 1,
         "layout(binding = 0) uniform samplerCube s; layout(location = 0) out vec4 o_Color0;\n"
         "void _user_main() { int f = int(gl_FragCoord.x);\n"
         "  vec3 d = f == 0 ? vec3(1, 0, 0) : f == 1 ? vec3(-1, 0, 0) : f == 2 ? vec3(0, 1, 0)\n"
         "         : f == 3 ? vec3(0, -1, 0) : f == 4 ? vec3(0, 0, 1) : vec3(0, 0, -1);\n"
         "  o_Color0 = texture(s, d); }\n",
         6},
        {"volume", 2, 2, kTextureVolume, 4,
         "layout(binding = 0) uniform sampler3D s; layout(location = 0) out vec4 o_Color0;\n"
         "void _user_main() { int i = int(gl_FragCoord.x); o_Color0 = texelFetch(s, ivec3(i % 2, i / 2 % 2, i / 4), 0); }\n",
         16},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TLevels stored;
        TTexture* texture = MakeStored(c.name, c.width, c.height, 1, c.type, 0x102, false, &stored, c.depth);
        ASSERT_TRUE(LoadAndWait(texture));
        ASSERT_EQ(texture->texture->pool(), gfx::Pool::Default);
        const std::vector<uint32_t> drawn = DrawTexels(dm->GetDevice(), texture->texture, c.body, c.pixels);
        for (size_t i = 0; i < c.pixels; ++i)
        {
            // With one level a cube has one stored entry for each face, so pixel i compares with
            // texel 0 of entry i. The other types keep all texels in entry 0, a volume's slices
            // one after another.
            const uint32_t expected = c.type == kTextureCube ? Texel(stored.bytes[i], 0) : Texel(stored.bytes[0], i);
            EXPECT_EQ(drawn[i], expected) << "pixel " << i;
        }
    }
}

TEST_F(TextureTest, CubeFacesAreReadByFaceAndLevel)
{
    gDxUseExtended = 0;
    TLevels data;
    TTexture* t = MakeStored("cube", 32, 32, 6, kTextureCube, 0x102, false, &data);
    t->Load();
    // 6 faces x 6 levels (32, 16, 8, 4, 2, 1) make 36 separate reads.
    EXPECT_EQ(t->outstandingReads, 36);
    ASSERT_TRUE(LoadAndWait(t));
    // Cube textures are counted in slot 3, apart from the 2D textures in slot 2.
    EXPECT_EQ(dm->videoMemory[3], t->loadedBytes);
    // Read index 305 = face 3, level 5: the entry 3 x 6 + 5.
    gfx::LockedRect locked{};
    ASSERT_EQ(t->texture->LockRect(3, 5, &locked, nullptr, gfx::LockReadOnly), gfx::Result::Ok);
    // Level 5 of a 32 x 32 face is 1 x 1, a single texel of 4 bytes.
    EXPECT_EQ(0, memcmp(locked.bits, data.bytes[3 * 6 + 5].data(), 4));
    t->texture->UnlockRect(3, 5);
    ASSERT_EQ(t->texture->LockRect(5, 0, &locked, nullptr, gfx::LockReadOnly), gfx::Result::Ok);
    // Entry 30 is level 0 of the last face. Its 32 x 32 x 4 = 4096 bytes are compared in one go,
    // which relies on a locked pitch of 32 x 4 without padding.
    EXPECT_EQ(0, memcmp(locked.bits, data.bytes[5 * 6].data(), data.bytes[5 * 6].size()));
    t->texture->UnlockRect(5, 0);
}

TEST_F(TextureTest, SkyTexturesAreMadeInsteadOfLoaded)
{
    // The stored record says 64 x 64, format 0x301 and 7 levels, different from what is expected
    // afterwards, so the checks show that the record was replaced and not read.
    TTexture* t = MakeStored("sky_env", 64, 64, 7, kTexture2D, 0x301, false);
    t->Load();
    // True directly after Load, with no wait: no stored level has to arrive for this texture.
    EXPECT_TRUE(t->IsLoaded());
    // The record itself is rewritten along with the device texture, so later users of width and
    // formatCode see the size and format really in use.
    EXPECT_EQ(t->width, 512);
    EXPECT_EQ(t->formatCode, 0x102);
    ASSERT_NE(t->texture, nullptr);
    EXPECT_EQ(t->texture->width(), 512u);
    EXPECT_EQ(t->texture->levels(), 1u);
    EXPECT_EQ(t->texture->format(), gfx::Format::A8R8G8B8);
}

TEST_F(TextureTest, BadLevelEntriesStopLoadingWithoutOverrun)
{
    gDxUseExtended = 0;
    // Has to exist before the loads below, as their messages are what Count looks for.
    TLogCapture log;
    // A wrong size of level 1: the Part's pitch error; levels before it arrive.
    TTexture* pitch = MakeStored("pitch", 16, 16, 3, kTexture2D, 0x102, false);
    // Level 1 is 8 x 8 at 4 bytes a texel: a pitch of 32 and 256 bytes in all, which 100 bytes
    // can't supply.
    pitch->levels[1].size = 100;
    ASSERT_TRUE(LoadAndWait(pitch));
    EXPECT_EQ(log.Count("'pitch': texture invalid pitch 32 (8x8 level 1)"), 1);
    // A DXT level whose stored bytes exceed the level: refused before any read.
    TTexture* large = MakeStored("large", 16, 16, 3, kTexture2D, 0x301, false);
    // At 4 bits a texel, level 0 needs 16 x 16 / 2 = 128 bytes. Both sizes are raised together, so
    // the entry still looks like an uncompressed one and it is the excess over 128 that gets it
    // refused.
    large->levels[0].storedSize = 100000;
    large->levels[0].size = 100000;
    ASSERT_TRUE(LoadAndWait(large));
    EXPECT_EQ(log.Count("'large': level 0 of 100000 bytes"), 1);
    // A level range outside the resource's data: the read is refused, the level counts as done.
    TTexture* outside = MakeStored("outside", 16, 16, 3, kTexture2D, 0x102, false);
    // An offset 256 bytes below the 32-bit limit, far past the few hundred bytes stored; the level
    // itself is 4 x 4 x 4 = 64 bytes.
    outside->levels[2].offset = 0xFFFFFF00u;
    ASSERT_TRUE(LoadAndWait(outside));
    // Null shows that the load came to its end: a refused read that stayed in the count would keep
    // the loading copy alive.
    EXPECT_EQ(outside->loadingTexture, nullptr);
    // Records that cannot be created: logged, left unloaded without a device texture; copies into them or
    // out of them are refused with a logged error.
    TTexture* good = gDxTextureManager->CreateTexture(TName("good"), 16, 16, 0, 1, kTexture2D, 0x102, kTextureDynamic);
    ASSERT_TRUE(LoadAndWait(good));
    // Width, height and level count: a zero width, no levels, 6 levels where 16 x 16 has just 5
    // (16, 8, 4, 2, 1), and a width of 2^20.
    const int bad[][3] = {{0, 16, 1}, {16, 16, 0}, {16, 16, 6}, {1 << 20, 16, 1}};
    for (const auto& b : bad)
    {
        // Made with good values that are then overwritten, so it is Load that meets the bad record
        // and not MakeStored.
        TTexture* t = MakeStored("record", 16, 16, 1, kTexture2D, 0x102, false);
        t->width = b[0];
        t->height = b[1];
        t->levelCount = b[2];
        t->Load();
        EXPECT_EQ(t->GetState(), kResourceUnloaded);
        EXPECT_EQ(t->texture, nullptr);
        int size = 0, pitchOut = 0;
        EXPECT_EQ(t->Lock(&size, &pitchOut, kTextureLockRead, 0), nullptr);
    }
    // Four records give four messages, so the Lock tried on each after its failed Load must not
    // log this one again.
    EXPECT_EQ(log.Count("invalid texture record"), 4);
    // All four records share this name; whichever one is found has no device texture.
    TTexture* refused = gDxTextureManager->FindTexture(TName("record"));
    refused->Copy(0, 0, good, 0, 0);
    good->Copy(0, 0, refused, 0, 0);
    // Two, one for each direction: the message names the texture without a device texture, be it
    // the target or the source.
    EXPECT_EQ(log.Count("TDxTexture::Copy(): error: 'record': no device texture"), 2);
}

// A dynamic texture with level data is created twice (the loading copy and the device texture): the
// dynamic-texture counter holds its size once, and nothing after the unload.
TEST_F(TextureTest, DynamicTexturesWithLevelDataCountTheirSizeOnce)
{
    gDxUseExtended = 0;
    TTexture* t = MakeStored("dynamic_data", 8, 8, 1, kTexture2D, 0x102, false);
    // Set before the load, because the flag decides how the device texture is made and which
    // counter takes its size.
    t->flags |= kTextureDynamic;
    // Taken as a starting value, so the check measures just this texture's share of the counter.
    // Counting both creations would give a difference of twice dataSize.
    const int before = dm->videoMemory[7];
    ASSERT_TRUE(LoadAndWait(t));
    EXPECT_EQ(dm->videoMemory[7] - before, int(t->dataSize));
    t->Unload();
    EXPECT_EQ(dm->videoMemory[7], before);
}

TEST_F(TextureTest, DynamicTexturesAreDroppedAtResetAndMadeAgain)
{
    TTexture* t = gDxTextureManager->CreateTexture(TName("dynamic"), 8, 8, 0, 1, kTexture2D, 0x102, kTextureDynamic);
    int size = 0, pitch = 0;
    // No Load call comes first: Lock by itself has to provide writable memory.
    uint8_t* bits = static_cast<uint8_t*>(t->Lock(&size, &pitch, kTextureLockDiscard, 0));
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(size, 8 * 8 * 4);
    EXPECT_EQ(pitch, 32);
    t->Unlock(0);
    // The reset drops the device texture and marks the record unloaded, so nothing keeps the old
    // pointer; the contents written above are lost with it.
    dm->__Reset();
    EXPECT_EQ(t->GetState(), kResourceUnloaded);
    EXPECT_EQ(t->texture, nullptr);
    // This Lock finds an unloaded record and makes the device texture again, which leaves it
    // loaded. The caller has to write the texels anew.
    EXPECT_NE(t->Lock(&size, &pitch, kTextureLockWrite, 0), nullptr);
    t->Unlock(0);
    EXPECT_TRUE(t->IsLoaded());
}

namespace
{
// Counts the end notices, so the test can tell one notice for each end reached from a repeated or
// missing one.
struct TEndListener : TTextureAnimationMethods
{
    void OnTextureAnimationEnd(TTextureAnimation*) override { ++ends; }
    int ends = 0;
};
}  // namespace

TEST_F(TextureTest, AnimationProxyFollowsItsFrames)
{
    TTexture* frames[3];
    for (int i = 0; i < 3; ++i)
    {
        char name[16];
        snprintf(name, sizeof(name), "frame%d", i);
        frames[i] = gDxTextureManager->CreateTexture(TName(name), 4, 4, 0, 1, kTexture2D, 0x102, 0);
    }
    TTextureAnimation* animation = gDxTextureManager->CreateTextureAnimation(TName("flames"));
    // The proxy is a texture under the animation's own name with no device texture of its own; it
    // shows whatever the current frame holds.
    TTexture* proxy = animation->GetTexture();
    EXPECT_EQ(gDxTextureManager->FindTexture(TName("flames")), proxy);
    EXPECT_EQ(proxy->GetAnimation(), animation);
    EXPECT_EQ(proxy->flags & (kTextureNoDevice | kTextureProxy), kTextureNoDevice | kTextureProxy);
    for (TTexture* frame : frames)
        animation->AddDependency(frame, 0);
    // Set by hand to match the three dependencies, which act as the frames in the order they were
    // added.
    animation->frameCount = 3;
    animation->playing = 1;
    TEndListener listener;
    // Held by pointer, so the listener has to outlive the updates that can report an end.
    animation->listener = &listener;
    // A step of 0 moves no time but still selects frame 0, gets it a device texture and hands that
    // to the proxy.
    gDxTextureManager->UpdateManager(0.0f);
    ASSERT_NE(frames[0]->texture, nullptr);
    EXPECT_EQ(proxy->texture, frames[0]->texture);
    // Position 1.5 lies in frame 1: the whole part is the frame index.
    gDxTextureManager->UpdateManager(1.5f);
    EXPECT_EQ(proxy->texture, frames[1]->texture);
    gDxTextureManager->UpdateManager(2.0f);  // 3.5 wraps to 0.5
    EXPECT_EQ(proxy->texture, frames[0]->texture);
    EXPECT_EQ(listener.ends, 1);
    animation->looping = 0;
    // 0.5 + 5.0 = 5.5 is past the 3 frames. Without looping the animation stops on the last frame,
    // index 2, and reports its end a second time.
    gDxTextureManager->UpdateManager(5.0f);
    EXPECT_EQ(animation->playing, 0u);
    EXPECT_EQ(proxy->texture, frames[2]->texture);
    EXPECT_EQ(listener.ends, 2);
    // The proxy only borrows the frame's device texture, so unloading has to clear the pointer
    // before the frame can go away.
    animation->Unload();
    EXPECT_EQ(proxy->texture, nullptr);
}

TEST_F(TextureTest, FormatsUploadAndReadBack)
{
    // 8 x 8 dynamic textures written through a discard lock and read back through a read lock.
    const int codes[] = {0x102, 0x103, 0x106, 0x301, 0x303, 0x305, 0x401, 0x402, 0x403,
                         0x501, 0x502, 0x503, 0x80E, 0x810, 0x804, 0x701, 0x702, 0x703, 0x704};
    for (int code : codes)
    {
        char name[16];
        snprintf(name, sizeof(name), "f%x", code);
        TTexture* t = gDxTextureManager->CreateTexture(TName(name), 8, 8, 0, 1, kTexture2D, code, kTextureDynamic);
        int size = 0, pitch = 0;
        uint8_t* bits = static_cast<uint8_t*>(t->Lock(&size, &pitch, kTextureLockDiscard, 0));
        ASSERT_NE(bits, nullptr) << std::hex << code;
        ASSERT_EQ(uint32_t(size), LevelSize(code, 8, 8)) << std::hex << code;
        std::vector<uint8_t> written(size_t(size), 0);
        // The high byte of the code tells which data to write: 0x401 >> 8 = 4 gets half floats, 5
        // floats, and 7 gets signed bytes.
        const int family = code >> 8;
        // As 7 is odd, the pattern runs through all 256 byte values before it repeats, so shifted
        // or swapped bytes show up.
        for (int i = 0; i < size; ++i)
            written[i] = uint8_t(i * 7 + 3);
        // Raw pattern bytes could form NaNs, whose bits need not survive a conversion. Finite
        // values are written over them: -3.0, -2.75, -2.5 and so on.
        if (family == 4)
            for (int i = 0; i < size / 2; ++i)
            {
                const uint16_t h = gfx::FloatToHalf(float(i) * 0.25f - 3.0f);
                memcpy(&written[i * 2], &h, 2);
            }
        // The same for 32-bit floats. Format 0x503 has 16 bytes a texel, so 8 x 8 texels take 256
        // values, from -7.0 to 120.5.
        if (family == 5)
            for (int i = 0; i < size / 4; ++i)
            {
                const float v = float(i) * 0.5f - 7.0f;
                memcpy(&written[i * 4], &v, 4);
            }
        // The pattern does reach 0x80, first at byte 91: 91 x 7 + 3 = 640 = 2 x 256 + 128. Read
        // back it could return as 0x81 and fail the byte comparison.
        if (family == 7)
            for (int i = 0; i < size; ++i)
                if (written[i] == 0x80)  // -128 and -127 both read -1.0
                    written[i] = 0x81;
        // Copied as one block, so rows must follow each other without padding; the size check
        // against LevelSize above guards this.
        memcpy(bits, written.data(), written.size());
        t->Unlock(0);
        const uint8_t* read = static_cast<const uint8_t*>(t->Lock(&size, &pitch, kTextureLockRead, 0));
        ASSERT_NE(read, nullptr) << std::hex << code;
        EXPECT_EQ(std::vector<uint8_t>(read, read + size), written) << "format 0x" << std::hex << code;
        t->Unlock(0);
    }
}

TEST_F(TextureTest, FormatCodesAndBitDepths)
{
    TLogCapture log;
    EXPECT_EQ(GetFormat(0x301), 0x301);
    // An unknown code gives 0, while the bit depth below falls back to 32; both also log an error.
    EXPECT_EQ(GetFormat(0x999), 0);
    EXPECT_EQ(GetFormatBitDepth(0x301), 4);
    EXPECT_EQ(GetFormatBitDepth(0x503), 128);
    EXPECT_EQ(GetFormatBitDepth(12345), 32);
    EXPECT_EQ(log.Count("GetFormatBitDepth(): error: unknown D3DFORMAT 12345"), 1);
    // The log prints the code in decimal: 0x999 = 2457.
    EXPECT_EQ(log.Count("GetFormat(): error: unknown D3DFORMAT 2457"), 1);
}

TEST_F(TextureTest, ClusterDataOfARepositoryHoldsTexturesAndAnimations)
{
    gDxUseExtended = 0;
    TTexture* stone = gDxTextureManager->CreateTexture(TName("stone"), 8, 8, 1, 4, kTexture2D, 0x102, 0);
    std::vector<uint8_t> all;
    std::vector<std::vector<uint8_t>> levels;
    for (int l = 0; l < 4; ++l)
    {
        levels.push_back(LevelBytes(LevelSize(0x102, 8 >> l, 8 >> l), l));
        // The offset is taken before the bytes are appended, so it is the level's start: 0, 256,
        // 320 and 336 for 256, 64, 16 and 4 bytes. Equal stored and full sizes mark an
        // uncompressed level.
        stone->levels[l] = {uint32_t(all.size()), uint32_t(levels.back().size()), uint32_t(levels.back().size())};
        all.insert(all.end(), levels.back().begin(), levels.back().end());
    }
    stone->levelData = 1;
    // A texture that holds a device texture when saved: stored data carries nothing meaningful there.
    TTexture* frames[2] = {gDxTextureManager->CreateTexture(TName("f0"), 4, 4, 1, 1, kTexture2D, 0x102, 0),
                           gDxTextureManager->CreateTexture(TName("f1"), 4, 4, 1, 1, kTexture2D, 0x106, 0)};
    frames[0]->Load();
    ASSERT_NE(frames[0]->texture, nullptr);
    TTextureAnimation* animation = gDxTextureManager->CreateTextureAnimation(TName("anim"));
    animation->AddDependency(frames[0], 0);
    animation->AddDependency(frames[1], 0);
    animation->frameCount = 2;
    animation->playing = 1;

    const std::string file = Path("cluster.data");
    TRepositoryWriter writer;
    ASSERT_EQ(writer.Open(file.c_str(), 800, 0, nullptr, 0), 0);
    // Stores the 340 level bytes of stone; the cluster added next carries the records of the
    // managers.
    ASSERT_EQ(writer.AddResource(stone, all.data(), uint32_t(all.size()), 0), 0);
    TClusterManager* managers[] = {gDxTextureManager, gResourceManager};
    ASSERT_EQ(writer.AddCluster(managers, 2), 0);
    ASSERT_EQ(writer.Close(), 0);
    // Unloaded before the records are deleted, so its device texture is given back first.
    frames[0]->Unload();
    // With the old records gone, whatever is found after LoadRepository must have come from the
    // file.
    gDxTextureManager->textures.DeleteAndFree();
    gDxTextureManager->animations.DeleteAndFree();

    gResourceManager->LoadRepository(file.c_str(), 0);
    // Four: stone, f0, f1 and the proxy of the animation, which is saved as a texture too.
    ASSERT_EQ(gDxTextureManager->GetTextureCount(), 4);
    ASSERT_EQ(gDxTextureManager->GetTextureAnimationCount(), 1);
    // f0 was saved while it held a device texture; that pointer means nothing after loading and
    // must come back null.
    EXPECT_EQ(gDxTextureManager->FindTexture(TName("f0"))->texture, nullptr);
    TTexture* loaded = gDxTextureManager->FindTexture(TName("stone"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->texture, nullptr);
    ASSERT_TRUE(LoadAndWait(loaded));
    // Level 2 is 2 x 2, the 16 bytes at offset 320, so this also checks that offsets inside the
    // resource survived.
    EXPECT_EQ(ReadLevel(loaded, 2), levels[2]);
    TTextureAnimation* anim = gDxTextureManager->FindTextureAnimation(TName("anim"));
    ASSERT_NE(anim, nullptr);
    TTexture* proxy = gDxTextureManager->FindTexture(TName("anim"));
    // Animation and proxy point at each other, and both links have to lead to the newly loaded
    // objects.
    EXPECT_EQ(anim->GetTexture(), proxy);
    EXPECT_EQ(proxy->GetAnimation(), anim);
    TTexture* f1 = gDxTextureManager->FindTexture(TName("f1"));
    EXPECT_EQ(anim->GetFrame(1), f1);
    // One step from position 0 reaches frame 1. f1 was never loaded by the test, so advancing has
    // to get it a device texture before the proxy can show it.
    anim->Advance(1.0f);
    ASSERT_NE(f1->texture, nullptr);
    EXPECT_EQ(proxy->texture, f1->texture);
    EXPECT_EQ(f1->texture->format(), gfx::Format::R5G6B5);
}

TEST_F(TextureTest, CopyTakesOneLevelOfAnotherTexture)
{
    // Level 1 of this 8 x 8 texture is 4 x 4, the size of the target's single level.
    TTexture* source = gDxTextureManager->CreateTexture(TName("src"), 8, 8, 0, 2, kTexture2D, 0x102, kTextureDynamic);
    TTexture* target = gDxTextureManager->CreateTexture(TName("dst"), 4, 4, 0, 1, kTexture2D, 0x102, kTextureDynamic);
    int size = 0, pitch = 0;
    uint8_t* bits = static_cast<uint8_t*>(source->Lock(&size, &pitch, kTextureLockDiscard, 1));
    ASSERT_NE(bits, nullptr);
    // 4 x 4 x 4 = 64 bytes. Level 0 is left unwritten, so a copy from the wrong level wouldn't
    // match.
    const std::vector<uint8_t> level = LevelBytes(uint32_t(size), 9);
    memcpy(bits, level.data(), level.size());
    source->Unlock(1);
    // The last argument selects the source's level 1; the zeros before the source address the
    // target's level 0.
    target->Copy(0, 0, source, 0, 1);
    EXPECT_EQ(ReadLevel(target, 0), level);
}
