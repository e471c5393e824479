// A canvas quad drawn on the llvmpipe device lands on the pixels its aperture coordinates name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "directx/render/device_fixture.h"
#include "directx/render/dxcanvas.h"
#include "directx/render/dxfont.h"
#include "gfx/gfx_test_util.h"

namespace
{
// Draws canvas batches with one program pair that does what the 2D canvas shaders do: clip position
// from the screen transform, vertex colour times "CanvasColor".
class TGfxCanvasDevice : public TCanvasDevice
{
public:
    explicit TGfxCanvasDevice(gfx::Device* d) : dev(d)
    {
        const gfx::VertexElement elements[] = {{0, 0, gfx::VType::Float4, gfx::VUsage::Position, 0},
                                               {0, 16, gfx::VType::Float2, gfx::VUsage::TexCoord, 0},
                                               {0, 24, gfx::VType::Color, gfx::VUsage::Color, 0}};
        EXPECT_EQ(dev->CreateVertexLayout(elements, 3, &layout), gfx::Result::Ok);
        EXPECT_EQ(dev->CreateVertexBuffer(8192 * sizeof(TCanvasVertex), gfx::UsageDynamic | gfx::UsageWriteOnly,
                                          gfx::Pool::Default, &buffer),
                  gfx::Result::Ok);
        vs = Program(gfx::Stage::Vertex,
                     "layout(location = 0) in vec4 a_POSITION0; layout(location = " +
                         std::to_string(gfx::AttributeLocation(gfx::VUsage::Color, 0)) +
                         ") in vec4 a_COLOR0;\n"
                         "layout(std140, binding = 0) uniform _VsRegs { vec4 TScreenMatrix[3]; };\n"
                         "layout(location = 0) out vec4 v_Col;\n"
                         "void _user_main() { vec4 s = TScreenMatrix[0];\n"
                         "  gl_Position = vec4(2.0 * (a_POSITION0.x * s.x + s.y), 2.0 * (a_POSITION0.y * s.z + s.w),"
                         " a_POSITION0.z, 1.0); v_Col = a_COLOR0; }\n");
        fs = Program(gfx::Stage::Fragment,
                     "layout(std140, binding = 1) uniform _FsRegs { vec4 CanvasColor; };\n"
                     "layout(location = 0) in vec4 v_Col; layout(location = 0) out vec4 o_Color0;\n"
                     "void _user_main() { o_Color0 = v_Col * CanvasColor; }\n");
    }
    ~TGfxCanvasDevice() override
    {
        for (gfx::Resource* r : {(gfx::Resource*)vs, (gfx::Resource*)fs, (gfx::Resource*)layout, (gfx::Resource*)buffer})
            if (r)
                r->Release();
    }
    gfx::Program* Program(gfx::Stage stage, const std::string& body)
    {
        std::string source = gfx::StageProlog(stage) + body + gfx::StageEpilog(stage);
        gfx::Program* p = nullptr;
        std::string log;
        EXPECT_EQ(dev->CreateProgram(stage, source.c_str(), &p, &log), gfx::Result::Ok) << log;
        return p;
    }
    void* FindShader(const char*) override { return this; }
    void* GetShaderTexture(void*) override { return nullptr; }
    void SetShaderTexture(void*, void*) override {}
    void GetTextureSize(void*, float* w, float* h) override { *w = *h = 0; }
    void SetColor(const float c[4]) override { dev->SetFragmentConstantsF(0, c, 1); }
    void DrawVertices(TCanvasPrimitive primitive, void*, const TCanvasVertex* v, int count) override
    {
        void* p = nullptr;
        ASSERT_EQ(buffer->Lock(0, count * sizeof(TCanvasVertex), &p, gfx::LockDiscard), gfx::Result::Ok);
        std::memcpy(p, v, count * sizeof(TCanvasVertex));
        buffer->Unlock();
        dev->SetVertexConstantsF(0, &gCanvasScreenMatrix[0][0], 3);
        dev->SetVertexProgram(vs);
        dev->SetFragmentProgram(fs);
        dev->SetVertexLayout(layout);
        dev->SetStream(0, buffer, 0, sizeof(TCanvasVertex));
        dev->SetRenderState(gfx::RS::CullMode, 1);
        dev->SetRenderState(gfx::RS::ZEnable, 0);
        const bool lines = primitive == kCanvasLineList;
        ASSERT_EQ(dev->DrawPrimitive(lines ? gfx::Prim::LineList : gfx::Prim::TriangleList, 0,
                                     count / (lines ? 2 : 3)),
                  gfx::Result::Ok);
        ++draws;
    }
    void DrawUnitRect(void*) override { ADD_FAILURE() << "no unit rectangle here"; }
    bool IsSceneOpen() override { return true; }

    gfx::Device* dev;
    gfx::VertexLayout* layout = nullptr;
    gfx::VertexBuffer* buffer = nullptr;
    gfx::Program *vs = nullptr, *fs = nullptr;
    int draws = 0;
};

}  // namespace

using CanvasReadbackTest = DeviceTest;

TEST_F(CanvasReadbackTest, QuadCoversItsApertureRectangleOnly)
{
    Init();
    gfx::Device* dev = dm->GetDevice();
    ASSERT_NE(dev, nullptr);
    {
        TGfxCanvasDevice canvasDevice(dev);
        TDxCanvasManager canvas(&canvasDevice);
        canvas.SelectDefaultShaders();
        // An aperture twice the 64 x 48 target: aperture (32, 24)-(96, 72) is pixels (16, 12)-(48, 36).
        canvas.SetAperture(128, 96);
        ASSERT_EQ(dev->BeginScene(), gfx::Result::Ok);
        dev->Clear(1, 0xFF000000, 1, 0);
        const float a[4] = {32, 24, 0, 0}, b[4] = {96, 24, 1, 0}, c[4] = {96, 72, 1, 1}, d[4] = {32, 72, 0, 1};
        const float red[4] = {1, 0, 0, 1};
        canvas.DrawQuad(a, b, c, d, canvas.GetShader(5), red);
        canvas.DrawQuad(a, b, c, d, canvas.GetShader(5), red);
        canvas.Flush();
        ASSERT_EQ(dev->EndScene(), gfx::Result::Ok);
        EXPECT_EQ(canvasDevice.draws, 1);

        std::vector<uint32_t> px = gfxtest::ReadSurface(dev, dev->BackBuffer());
        ASSERT_EQ(px.size(), 64u * 48u);
        int wrong = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
            {
                const bool inside = x >= 16 && x < 48 && y >= 12 && y < 36;
                const uint32_t want = inside ? 0xFFFF0000u : 0xFF000000u;
                wrong += (px[y * 64 + x] & 0xFFFFFFu) != (want & 0xFFFFFFu);
            }
        EXPECT_EQ(wrong, 0) << "pixel (16,12) " << std::hex << px[12 * 64 + 16] << ", (15,11) " << px[11 * 64 + 15]
                            << ", (47,35) " << px[35 * 64 + 47] << ", (48,36) " << px[36 * 64 + 48];
    }
}

TEST_F(CanvasReadbackTest, TextCoversOnlyItsLine)
{
    Init();
    gfx::Device* dev = dm->GetDevice();
    ASSERT_NE(dev, nullptr);
    TGfxCanvasDevice canvasDevice(dev);
    TDxCanvasManager canvas(&canvasDevice);
    TDxFontManager fonts(dev);
    TDxFontData* arial = fonts.GetFont("Arial", 16);
    EXPECT_EQ(fonts.GetFont("Arial", 16), arial);
    EXPECT_NE(fonts.GetFont("Arial", 12), arial);
    canvas.SetCurrentFont(arial);
    canvas.SetAperture(64, 48);
    const float white[4] = {1, 1, 1, 1};
    const int width = canvas.GetTextWidth("HH", -1);
    ASSERT_GT(width, 8);
    ASSERT_LT(width, 40);
    EXPECT_EQ(canvas.GetTextWidth("^cHH", -1), width);

    ASSERT_EQ(dev->BeginScene(), gfx::Result::Ok);
    dev->Clear(1, 0xFF000000, 1, 0);
    canvas.WriteText(10, 8, white, "HH", 0);
    ASSERT_EQ(dev->EndScene(), gfx::Result::Ok);

    std::vector<uint32_t> px = gfxtest::ReadSurface(dev, dev->BackBuffer());
    ASSERT_EQ(px.size(), 64u * 48u);
    int inside = 0, outside = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const bool lit = (px[y * 64 + x] & 0xFF) > 0x40;
            const bool line = x >= 10 && x < 10 + width && y >= 8 && y < 8 + 16;
            (line ? inside : outside) += lit;
        }
    EXPECT_GT(inside, 20);
    EXPECT_EQ(outside, 0);
}
