// Fixture of the mesh tests: the texture fixture's device and resource manager, numbered shaders and
// materials (each material draws with the shader of its number; every Begin and End of a shader is
// noted with the instance count of the draw), and helpers that store mesh data in a repository with
// the engine's writer.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "directx/render/dxdynamicmesh.h"
#include "directx/render/dxmesh.h"
#include "directx/render/texture_fixture.h"
#include "engine/render/material.h"
#include "engine/render/shader.h"

struct TMeshDrawLog
{
    gfx::Program* vertexProgram = nullptr;
    gfx::Program* fragmentProgram = nullptr;
    std::vector<std::string> events;
    TRenderObject* lastObject = nullptr;
    TMaterial* lastMaterial = nullptr;
};
inline TMeshDrawLog gMeshDrawLog;

// A shader of the mesh tests: its Begin binds the fixture's two device programs in place of an
// effect's and notes "begin <number> x<instances>", its End "end". It is ready when requested while
// it is available.
class TMeshTestShader : public TShader
{
public:
    void OnResourceLoad() override { SetLoaded(available ? 1 : 0, 0); }
    void Begin(TRenderObject* object, const TVertexFormat*, TMaterial* material) override
    {
        gDxDeviceManager->GetDevice()->SetVertexProgram(gMeshDrawLog.vertexProgram);
        gDxDeviceManager->GetDevice()->SetFragmentProgram(gMeshDrawLog.fragmentProgram);
        gMeshDrawLog.lastObject = object;
        gMeshDrawLog.lastMaterial = material;
        gMeshDrawLog.events.push_back("begin " + std::to_string(number) + " x" +
                                      std::to_string(gShaderObjectState.instanceCount));
    }
    void End() override { gMeshDrawLog.events.push_back("end"); }

    int number = 0;
    bool available = true;
};

inline TVertexFormat Layout(std::initializer_list<TVertexElementEntry> elements)
{
    TVertexFormat f;
    f.Set(int(elements.size()), elements.begin());
    return f;
}

class MeshTest : public TextureTest
{
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        gMeshDrawLog = TMeshDrawLog();
        for (int n = 0; n < kNumbered; ++n)
        {
            shaders[n].number = n;
            materials[n].pShader = &shaders[n];
        }
        gMeshDrawLog.vertexProgram = Program(gfx::Stage::Vertex,
            "layout(location = 0) in vec3 a_POSITION0;\n"
            "void _user_main() { gl_Position = vec4(a_POSITION0 * 0.5, 1.0); }\n");
        gMeshDrawLog.fragmentProgram = Program(gfx::Stage::Fragment,
            "layout(location = 0) out vec4 o_Color0;\n"
            "void _user_main() { o_Color0 = vec4(1.0, 0.0, 0.0, 1.0); }\n");
        ASSERT_EQ(gDxDeviceManager->BeginScene(), 0);
        gDxMeshManager->BeginManager();
        gMeshManager->lodDistanceFactor = 1.0f;
        gMeshManager->currentSettings = nullptr;
    }
    void TearDown() override
    {
        gDxMeshManager->FlushInstancing();
        gResourceManager->UnloadAll();
        gDxMeshManager->meshes.DeleteAndFree();
        gDxMeshManager->meshData.DeleteAndFree();
        gDxMeshManager->instancing.DeleteAndFree();
        gDxMeshManager->OnClusterClear();
        for (TMeshTestShader& shader : shaders)
            shader.Unload();
        gDxDeviceManager->EndScene();
        GfxDevice()->SetVertexProgram(nullptr);
        GfxDevice()->SetFragmentProgram(nullptr);
        gMeshDrawLog.vertexProgram->Release();
        gMeshDrawLog.fragmentProgram->Release();
        TextureTest::TearDown();
    }

    // Shader and material n (0 .. 7); material n draws with shader n.
    TShader* Shader(int n) { return &shaders[n]; }
    TMaterial* Material(int n) { return &materials[n]; }
    // Every shader ready to draw again, or none: a shader made unavailable is unloaded, so that the
    // next request finds it not ready.
    void SetShadersReady(bool ready)
    {
        for (TMeshTestShader& shader : shaders)
        {
            shader.available = ready;
            if (!ready)
                shader.Unload();
        }
    }

    static TVertexFormat PositionLayout()
    {
        return Layout({{TName("__Pos"), kUsagePosition, kTypeFloat3, 0}});
    }

    // Mesh data with one surface over all its indices; `vertices` floats of x, y, z.
    TDxMeshData* MakeMesh(const char* name, const std::vector<float>& vertices, const std::vector<uint16_t>& indices,
                          const TVertexFormat& layout)
    {
        TDxMeshData* d = static_cast<TDxMeshData*>(gMeshManager->CreateMeshData(TName(name)));
        d->layout = layout;
        d->vertexCount = int32_t(vertices.size() * 4 / uint32_t(layout.stride));
        d->indexCount = int32_t(indices.size());
        d->surfaceCount = 1;
        d->surfaces[0] = {0, 0, uint32_t(d->vertexCount), 0, uint32_t(indices.size() / 3), Material(1)};
        d->box.Set(TVector(-1, -1, -1, 1), TVector(1, 1, 1, 1));
        return d;
    }

    // The same mesh data with its bytes stored in a repository (compressed when asked).
    TDxMeshData* MakeStoredMesh(const char* name, const std::vector<float>& vertices,
                                const std::vector<uint16_t>& indices, bool compress,
                                const TVertexFormat& layout = PositionLayout())
    {
        TDxMeshData* d = MakeMesh(name, vertices, indices, layout);
        std::vector<uint8_t> v(vertices.size() * 4), i(indices.size() * 2);
        memcpy(v.data(), vertices.data(), v.size());
        memcpy(i.data(), indices.data(), i.size());
        StoreParts(d, v, i, compress);
        return d;
    }

    void StoreParts(TDxMeshData* d, std::vector<uint8_t> v, std::vector<uint8_t> i, bool compress)
    {
        if (compress)
        {
            DArray<uint8_t, 0> packed;
            TRepositoryWriter::CompressResourceBytes(v.data(), uint32_t(v.size()), &packed);
            v.assign(packed.data, packed.data + packed.count);
            DArray<uint8_t, 0> packedIndices;
            TRepositoryWriter::CompressResourceBytes(i.data(), uint32_t(i.size()), &packedIndices);
            i.assign(packedIndices.data, packedIndices.data + packedIndices.count);
            d->storedVertexSize = uint32_t(v.size());
            d->storedIndexSize = uint32_t(i.size());
        }
        std::vector<uint8_t> all = v;
        all.insert(all.end(), i.begin(), i.end());
        const std::string file = Path((std::string(d->name.GetString()) + ".data").c_str());
        TRepositoryWriter writer;
        TDxMeshData scratch;
        EXPECT_EQ(writer.Open(file.c_str(), uint32_t(nextRepository++), 0, nullptr, 0), 0);
        EXPECT_EQ(writer.AddResource(&scratch, all.data(), uint32_t(all.size()), 0), 0);
        EXPECT_EQ(writer.Close(), 0);
        gResourceManager->LoadRepository(file.c_str(), kRepositoryLoadKeep);
        d->repositoryId = scratch.repositoryId;
        d->dataOffset = scratch.dataOffset;
        d->dataSize = scratch.dataSize;
    }

    gfx::Program* Program(gfx::Stage stage, const char* body)
    {
        const std::string source = gfx::StageProlog(stage) + body + gfx::StageEpilog(stage, "o_Color0");
        gfx::Program* program = nullptr;
        std::string log;
        EXPECT_EQ(GfxDevice()->CreateProgram(stage, source.c_str(), &program, &log), gfx::Result::Ok) << log;
        return program;
    }
    // The back buffer as A8R8G8B8 words (row 0 = top).
    std::vector<uint32_t> ReadBack()
    {
        gfx::Surface* rt = GfxDevice()->BackBuffer();
        std::vector<uint32_t> pixels;
        gfx::Surface* copy = nullptr;
        EXPECT_EQ(GfxDevice()->CreateOffscreenSurface(rt->width(), rt->height(), rt->format(), gfx::Pool::SystemMem,
                                                      &copy),
                  gfx::Result::Ok);
        if (!copy)
            return pixels;
        EXPECT_EQ(GfxDevice()->GetRenderTargetData(rt, copy), gfx::Result::Ok);
        gfx::LockedRect locked{};
        EXPECT_EQ(copy->LockRect(&locked, nullptr, gfx::LockReadOnly), gfx::Result::Ok);
        pixels.resize(size_t(rt->width()) * rt->height());
        for (uint32_t y = 0; y < rt->height(); ++y)
            memcpy(&pixels[y * rt->width()], static_cast<uint8_t*>(locked.bits) + y * locked.pitch, rt->width() * 4);
        copy->UnlockRect();
        copy->Release();
        return pixels;
    }
    gfx::Device* GfxDevice() { return gDxDeviceManager->GetDevice(); }
    uint64_t Draws() { return GfxDevice()->stats().draws; }

    static constexpr int kNumbered = 8;
    TMeshTestShader shaders[kNumbered];
    TMaterial materials[kNumbered];
};

// A quad of two triangles (four vertices).
inline std::vector<float> QuadVertices()
{
    return {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
}
inline std::vector<uint16_t> QuadIndices()
{
    return {0, 1, 2, 0, 2, 3};
}
