// Fixture of the texture and render-target tests: the device manager on a headless back end, the
// resource manager with its load thread, a scratch folder for repositories and helpers that write
// texture levels into a repository with the engine's repository writer.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/cluster/cluster.h"
#include "core/stream/stream.h"
#include "core/system/core.h"
#include "core/system/platform_test_util.h"
#include "directx/render/device_fixture.h"
#include "directx/render/dxeffectstatefilter.h"
#include "directx/render/dxrendertarget.h"
#include "directx/render/dxtexture.h"
#include "engine/system/repositorywriter.h"
#include "engine/system/resourcemanager.h"

// Bytes of a level: a pattern that differs per entry.
inline std::vector<uint8_t> LevelBytes(uint32_t size, int entry)
{
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 13 + entry * 31 + (i >> 7));
    return bytes;
}

// Level `level` of a locked XP-path texture as bytes (empty when it cannot be locked).
inline std::vector<uint8_t> ReadLevel(TTexture* t, int level)
{
    int size = 0, pitch = 0;
    const uint8_t* bits = static_cast<const uint8_t*>(t->Lock(&size, &pitch, kTextureLockRead, level));
    if (!bits)
        return {};
    std::vector<uint8_t> bytes(bits, bits + size);
    t->Unlock(level);
    return bytes;
}

// Bytes of a level of a format at a size (pitch x rows).
inline uint32_t LevelSize(int code, int width, int height)
{
    const gfx::Format f = static_cast<gfx::Format>(code);
    return gfx::FormatPitch(f, uint32_t(width > 0 ? width : 1)) * gfx::FormatRows(f, uint32_t(height > 0 ? height : 1));
}

class TextureTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        folder = new TScratchFolder();
        savedFsLocked = gFileStreamManager->locked;
        savedRoot = gFileStreamManager->root;
        gFileStreamManager->SetRoot(".");
        gCluster->BuildTypeTable();
        gResourceManager->thread.threadedReads = 1;
        gResourceManager->BeginManager();
        savedExtended = gDxUseExtended;
        Set("device.texture.mipmap.skip", TVariableValue::Int(0));
        Init();
        TDxEffectStateFilter::Get()->ResetCounters();
    }
    void TearDown() override
    {
        gResourceManager->UnloadAll();
        gDxRenderTargetManager->EndManager();
        gDxTextureManager->textures.DeleteAndFree();
        gDxTextureManager->animations.DeleteAndFree();
        gResourceManager->FinalizeManager();
        gResourceManager->thread.threadedReads = 1;
        gCluster->FreeArrays();
        gDxUseExtended = savedExtended;
        gFileStreamManager->locked = savedFsLocked;
        gFileStreamManager->root = savedRoot;
        delete folder;
        DeviceTest::TearDown();
    }
    std::string Path(const char* name) const { return folder->path + "/" + name; }

    // A texture record with its levels written into a repository file (ids from 700) that is then loaded.
    // Each level entry gets LevelBytes(size, entry); `compress` stores them compressed.
    struct TLevels
    {
        std::vector<std::vector<uint8_t>> bytes;  // per entry
    };
    TTexture* MakeStored(const char* name, int width, int height, int levels, int type, int code, bool compress,
                         TLevels* out = nullptr, int depth = 1)
    {
        const int faces = type == kTextureCube ? 6 : 1;
        TLevels data;
        TDxTexture scratch;
        std::vector<uint8_t> all;
        std::vector<TTextureLevel> entries;
        for (int f = 0; f < faces; ++f)
            for (int l = 0; l < levels; ++l)
            {
                const int entry = f * levels + l;
                const uint32_t size = LevelSize(code, width >> l, height >> l) * uint32_t(std::max(depth >> l, 1));
                data.bytes.push_back(LevelBytes(size, entry));
                std::vector<uint8_t> stored = data.bytes.back();
                if (compress)
                {
                    DArray<uint8_t, 0> packed;
                    TRepositoryWriter::CompressResourceBytes(stored.data(), size, &packed);
                    stored.assign(packed.data, packed.data + packed.count);
                }
                entries.push_back({uint32_t(all.size()), size, uint32_t(stored.size())});
                all.insert(all.end(), stored.begin(), stored.end());
            }
        const std::string file = Path((std::string(name) + ".data").c_str());
        TRepositoryWriter writer;
        EXPECT_EQ(writer.Open(file.c_str(), uint32_t(nextRepository++), 0, nullptr, 0), 0);
        EXPECT_EQ(writer.AddResource(&scratch, all.data(), uint32_t(all.size()), 0), 0);
        EXPECT_EQ(writer.Close(), 0);
        gResourceManager->LoadRepository(file.c_str(), kRepositoryLoadKeep);

        TTexture* t = gDxTextureManager->CreateTexture(TName(name), width, height, depth, levels, type, code,
                                                       compress ? kTextureCompressed : 0u);
        t->repositoryId = scratch.repositoryId;
        t->dataOffset = scratch.dataOffset;
        t->dataSize = scratch.dataSize;
        t->levelData = 1;
        for (size_t i = 0; i < entries.size(); ++i)
            t->levels[i] = entries[i];
        if (out)
            *out = data;
        return t;
    }

    // Requests a resource and delivers finished reads until it is ready (up to 10 s).
    static bool LoadAndWait(TResource* r)
    {
        r->Load();
        for (int i = 0; i < 1000 && !r->IsLoaded(); ++i)
        {
            gResourceManager->thread.Deliver();
            if (!r->IsLoaded())
                usleep(10000);
        }
        return r->IsLoaded();
    }

    TScratchFolder* folder = nullptr;
    int nextRepository = 700;
    int32_t savedFsLocked = 0;
    int32_t savedExtended = 0;
    TName savedRoot;
};
