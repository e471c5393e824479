// Fixture of the shader and material tests: the texture fixture's device and resource manager, the
// shader manager begun with its plugins, effects compiled on the device into shader records stored in
// repositories, and a full-target quad drawn through Begin/End and read back.
#pragma once

#include <string>
#include <vector>

#include "directx/render/dxmaterial.h"
#include "directx/render/dxshader.h"
#include "directx/render/dxshadercreate.h"
#include "directx/render/texture_fixture.h"
#include "engine/render/vertexformat.h"
#include "gfx/fx/compiler.h"

namespace shadertest
{
// The element order and sizes here have to agree with TQuadVertex and with the two vertex
// descriptions built in SetUp, since compiled shaders, the canvas format and the device
// declaration all describe the same bytes.
inline const char* kLayouts =
    "layout canvas { element __Pos POSITION FLOAT4 0; element __TexCoord TEXCOORD FLOAT2 0;\n"
    "  element __Color COLOR D3DCOLOR 0; variants _transform_normal; }\n";

inline const char* kGlobal =
    "effect global;\n"
    "shared texture Color0; shared texture Color1;\n"
    "shared float4 CanvasColor = { 1, 1, 1, 1 };\n"
    "shared float4 TDeviceSize[2] < bool plugin = true; >;\n"
    "shared float4x4 TFinalMatrix < bool plugin = true; >;\n"
    "shared float4 TNoSuchPlugin < bool plugin = true; >;\n";

// One vertex of the quad that Draw uploads: four position floats, two texture coordinates and a
// packed colour, 28 bytes in all. Draw passes this size as the stream stride, so a new field also
// needs a new declaration in SetUp.
struct TQuadVertex
{
    float x, y, z, w, u, v;
    uint32_t color;
};
}  // namespace shadertest

class ShaderTest : public TextureTest
{
protected:
    // The device must exist before anything is compiled, and the layouts must be parsed and the
    // global effect compiled before a test builds a shader, because both travel in options.
    // LayoutsText and GlobalText are virtual, so a derived fixture changes the inputs without
    // repeating these steps.
    void SetUp() override
    {
        TextureTest::SetUp();
        gDxUseExtended = 0;
        device = gDxDeviceManager->GetDevice();
        std::vector<std::string> errors;
        ASSERT_TRUE(fx::ParseLayouts(LayoutsText(), "layouts.def", &options.layouts, &errors));
        fx::Compiler compiler(device);
        ASSERT_TRUE(compiler.CompileGlobal(GlobalText(), "global.effect", &global, &errors)) << errors[0];
        // This is a pointer into the member global, not a copy, so global has to stay in place for
        // as long as options is used to compile.
        options.global = &global.shapes;
        gDxShaderManager->BeginManager();
        std::vector<uint8_t> set, data;
        // The compiled global effect is split into two byte sections, which are handed to the
        // manager under the numbers 0 and 1.
        MakeGlobalSections(global, &set, &data);
        gDxShaderManager->SetSection(0, set.data(), int(set.size()));
        gDxShaderManager->SetSection(1, data.data(), int(data.size()));
        // The canvas layout as mesh data carries it.
        const TVertexElementEntry elements[3] = {
            {TName("__Pos"), 1, 4, 0}, {TName("__TexCoord"), 6, 2, 0}, {TName("__Color"), 11, 5, 0}};
        canvas.Set(3, elements);
        // The offsets follow TQuadVertex: four floats take 16 bytes, so the texture coordinate
        // starts at 16, and two more floats put the colour at 24.
        gfx::VertexElement el[] = {{0, 0, gfx::VType::Float4, gfx::VUsage::Position, 0},
                                   {0, 16, gfx::VType::Float2, gfx::VUsage::TexCoord, 0},
                                   {0, 24, gfx::VType::Color, gfx::VUsage::Color, 0}};
        ASSERT_EQ(device->CreateVertexLayout(el, 3, &declaration), gfx::Result::Ok);
        // Room for the two triangles of one quad, 6 x 28 = 168 bytes. The buffer is dynamic
        // because Draw rewrites it on each call.
        ASSERT_EQ(device->CreateVertexBuffer(6 * sizeof(shadertest::TQuadVertex), gfx::UsageDynamic, gfx::Pool::Default, &quad),
                  gfx::Result::Ok);
    }
    void TearDown() override
    {
        gResourceManager->UnloadAll();
        // The program data is freed through the records, so this loop has to run before the array
        // that holds them is deleted.
        for (int i = 0; i < gDxShaderManager->shaders.GetCount(); ++i)
            FreeShaderProgramData(gDxShaderManager->shaders[i]);
        gDxShaderManager->shaders.DeleteAndFree();
        gDxMaterialManager->materials.DeleteAndFree();
        gDxShaderManager->EndManager();
        // The manager is global and outlives the fixture, so what this test registered is emptied
        // by hand; otherwise the next SetUp would start with it.
        gDxShaderManager->globals.items.Clear();
        gDxShaderManager->globalEffectData.clear();
        gDxShaderManager->effectListCount = 0;
        gDxShaderManager->handleCount = 0;
        // A derived fixture may have set this flag, as the mesh draw fixture does in PointCamera;
        // clearing it here keeps it from reaching later tests.
        gShaderViewportRendering = 0;
        // A failed assertion in SetUp can leave quad or declaration null, hence the checks. Both
        // are released before the base fixture takes down what it set up.
        if (quad)
            quad->Release();
        if (declaration)
            declaration->Release();
        TextureTest::TearDown();
    }

    // The vertex layouts and the global effect the shaders are compiled against.
    virtual std::string LayoutsText() { return shadertest::kLayouts; }
    virtual std::string GlobalText() { return shadertest::kGlobal; }

    // Compiles an effect into a shader record whose code is stored in a new repository.
    TDxShader* MakeShader(const std::string& text, fx::ShaderOutput* out = nullptr)
    {
        fx::ShaderOutput compiled;
        std::vector<std::string> errors;
        fx::Compiler compiler(device);
        EXPECT_TRUE(compiler.CompileShader(text, "test.effect", options, &compiled, &errors))
            << (errors.empty() ? "" : errors[0]);
        // The copy lets a test look at the compiled output beside the stored record.
        if (out)
            *out = compiled;
        return StoreShader(compiled);
    }
    // A shader record of compiled output, its code stored in a new repository.
    TDxShader* StoreShader(const fx::ShaderOutput& compiled)
    {
        TDxShader* shader = static_cast<TDxShader*>(gDxShaderManager->CreateShader(TName(compiled.name.c_str())));
        std::vector<uint8_t> code;
        EXPECT_EQ(FillShaderRecord(shader, compiled, &code), "");
        Store(shader, code);
        return shader;
    }
    // Writes bytes into a repository of their own as the resource's data.
    void Store(TResource* resource, const std::vector<uint8_t>& bytes)
    {
        // The counter moves on only in the Open call below, so the file name and the repository id
        // share one number: with 7 the file is shader7.data, the id is 7, and the next call uses
        // 8.
        const std::string file = Path(("shader" + std::to_string(nextRepository) + ".data").c_str());
        TRepositoryWriter writer;
        TResource scratch;
        EXPECT_EQ(writer.Open(file.c_str(), uint32_t(nextRepository++), 0, nullptr, 0), 0);
        EXPECT_EQ(writer.AddResource(&scratch, bytes.data(), uint32_t(bytes.size()), 0), 0);
        EXPECT_EQ(writer.Close(), 0);
        gResourceManager->LoadRepository(file.c_str(), kRepositoryLoadKeep);
        resource->repositoryId = scratch.repositoryId;
        resource->dataOffset = scratch.dataOffset;
        resource->dataSize = scratch.dataSize;
    }
    // A 4x4 texture of one colour.
    TTexture* SolidTexture(const char* name, uint32_t argb)
    {
        TTexture* t = gDxTextureManager->CreateTexture(TName(name), 4, 4, 1, 1, kTexture2D, kTextureFormatA8R8G8B8, 0);
        // The texture has to be loaded first, because the lock below goes through its device
        // texture.
        EXPECT_TRUE(LoadAndWait(t));
        gfx::LockedRect locked{};
        EXPECT_EQ(t->texture->LockRect(0, 0, &locked, nullptr, 0), gfx::Result::Ok);
        // Rows are stepped by the pitch, which can be larger than the 16 bytes of four pixels.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch)[x] = argb;
        t->texture->UnlockRect(0, 0);
        return t;
    }
    // Draws a white full-target quad through Begin/End of the shader and reads the centre pixel (RGB).
    uint32_t Draw(TShader* shader, TMaterial* material = nullptr)
    {
        using shadertest::TQuadVertex;
        // Two triangles share the diagonal from top left to bottom right. Corners at -1 and 1 with
        // w = 1 cover the whole target when the shader passes positions through; v runs from 0 at
        // the top to 1 at the bottom.
        const TQuadVertex v[6] = {{-1, 1, 0, 1, 0, 0, 0xFFFFFFFF}, {1, 1, 0, 1, 1, 0, 0xFFFFFFFF},
                                  {1, -1, 0, 1, 1, 1, 0xFFFFFFFF}, {-1, 1, 0, 1, 0, 0, 0xFFFFFFFF},
                                  {1, -1, 0, 1, 1, 1, 0xFFFFFFFF}, {-1, -1, 0, 1, 0, 1, 0xFFFFFFFF}};
        void* p = nullptr;
        quad->Lock(0, sizeof(v), &p, gfx::LockDiscard);
        memcpy(p, v, sizeof(v));
        quad->Unlock();
        device->Clear(gfx::ClearColor, 0xFF000000, 1.0f, 0);
        device->BeginScene();
        // When a material is given it does the Begin and End, and the shader argument is not used.
        if (material)
            material->Begin(nullptr, &canvas);
        else
            shader->Begin(nullptr, &canvas, nullptr);
        TDxEffectStateFilter* filter = TDxEffectStateFilter::Get();
        filter->SetVertexDeclaration(declaration);
        filter->SetStreamSource(0, quad, 0, sizeof(TQuadVertex));
        device->DrawPrimitive(gfx::Prim::TriangleList, 0, 2);
        if (material)
            material->End();
        else
            shader->End();
        device->EndScene();
        return Pixel();
    }
    // The back buffer is copied to a system memory surface that can be locked for reading. On a
    // 640 x 480 target the pixel read is column 320 of row 240; the mask drops alpha, so
    // 0xFFFF0000 comes back as 0xFF0000.
    uint32_t Pixel()
    {
        gfx::Surface* rt = device->BackBuffer();
        gfx::Surface* tmp = nullptr;
        EXPECT_EQ(device->CreateOffscreenSurface(rt->width(), rt->height(), rt->format(), gfx::Pool::SystemMem, &tmp),
                  gfx::Result::Ok);
        EXPECT_EQ(device->GetRenderTargetData(rt, tmp), gfx::Result::Ok);
        gfx::LockedRect lr{};
        tmp->LockRect(&lr, nullptr, gfx::LockReadOnly);
        const uint32_t px =
            reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(lr.bits) + (rt->height() / 2) * lr.pitch)[rt->width() / 2];
        tmp->UnlockRect();
        tmp->Release();
        return px & 0xFFFFFF;
    }
    // The 4-float registers a vertex-stage parameter of the current program was uploaded to.
    std::vector<float> Uploaded(TShader* shader, const char* parameter, int vectors)
    {
        // Without a current instance or its effect the result is an empty vector, as it is for a
        // name that has no vertex-stage registers.
        TDxShaderInstance* instance = static_cast<TDxShaderInstance*>(static_cast<TDxShader*>(shader)->currentInstance);
        if (!instance || !instance->effect)
            return {};
        for (const fx::ParamRec& p : instance->effect->blob().params)
            if (p.name == parameter && p.vsRegCount)
            {
                // A register is four floats, so a parameter starting at register 5 begins at float
                // 20. The values come from the device's present constants, so call this before
                // another draw replaces them.
                const float* r = device->VertexConstants() + p.vsRegStart * 4;
                return std::vector<float>(r, r + vectors * 4);
            }
        return {};
    }

    // Borrowed from the device manager, so TearDown does not release it.
    gfx::Device* device = nullptr;
    fx::CompileOptions options;
    fx::GlobalOutput global;
    TVertexFormat canvas;
    gfx::VertexLayout* declaration = nullptr;
    gfx::VertexBuffer* quad = nullptr;
};
