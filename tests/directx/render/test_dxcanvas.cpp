// Canvas batching: vertex counts, flush order and overflow, batch state, immediate images, aperture
// and the shader table, through a recording canvas device.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "directx/render/dxcanvas.h"

namespace
{
struct TCanvasDraw
{
    std::string shader;  // "" for the unit rectangle's record: "rect:<shader>"
    void* texture;
    int count;
    TCanvasPrimitive primitive;
};

// Shaders are their names' storage; textures are plain addresses.
class TRecordingCanvasDevice : public TCanvasDevice
{
public:
    void* FindShader(const char* name) override { return (void*)names.emplace(name, name).first->second.c_str(); }
    void* GetShaderTexture(void* shader) override { return slots[shader]; }
    void SetShaderTexture(void* shader, void* texture) override { slots[shader] = texture; }
    void GetTextureSize(void*, float* w, float* h) override { *w = 64, *h = 32; }
    void SetColor(const float c[4]) override { color.assign(c, c + 4); }
    void DrawVertices(TCanvasPrimitive primitive, void* shader, const TCanvasVertex* v, int count) override
    {
        draws.push_back({(const char*)shader, slots[shader], count, primitive});
        firstVertex.push_back(v[0]);
    }
    void DrawUnitRect(void* shader) override
    {
        draws.push_back({std::string("rect:") + (const char*)shader, slots[shader], 4, kCanvasTriangleList});
        firstVertex.push_back({});
    }
    bool IsSceneOpen() override { return sceneOpen; }

    std::map<std::string, std::string> names;
    std::map<void*, void*> slots;
    std::vector<float> color;
    std::vector<TCanvasDraw> draws;
    std::vector<TCanvasVertex> firstVertex;
    bool sceneOpen = true;
};

class CanvasTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        canvas.SelectDefaultShaders();
        canvas.SetAperture(800, 600);
    }
    TRecordingCanvasDevice device;
    TDxCanvasManager canvas{&device};
};
}  // namespace

TEST_F(CanvasTest, PrimitivesWriteTheirVertexCounts)
{
    struct Case
    {
        const char* what;
        void (*draw)(TDxCanvasManager&);
        int batch, vertices;
    } cases[] = {
        {"circle radius 10", [](TDxCanvasManager& c) { c.DrawCircle(0, 0, 10, 0xFFFFFFFF); }, kCanvasLines2D, 24},
        {"circle radius 1000", [](TDxCanvasManager& c) { c.DrawCircle(0, 0, 1000, 0xFFFFFFFF); }, kCanvasLines2D, 202},
        {"line", [](TDxCanvasManager& c) { c.DrawLine(0, 0, 1, 1, 0xFFFFFFFF); }, kCanvasLines2D, 2},
        {"rect", [](TDxCanvasManager& c) { c.DrawRect(0, 0, 1, 1, 0xFFFFFFFF); }, kCanvasLines2D, 8},
        {"line 3d",
         [](TDxCanvasManager& c) {
             const float a[3] = {0, 0, 0}, b[3] = {1, 2, 3};
             c.DrawLine3D(a, b, 0xFFFFFFFF);
         },
         kCanvasLines3D, 2},
    };
    for (const auto& test : cases)
    {
        test.draw(canvas);
        EXPECT_EQ(canvas.GetBatch(test.batch).count, test.vertices) << test.what;
        canvas.Flush();
    }
}

TEST_F(CanvasTest, CircleFirstSegmentHasZeroLengthAndTheLastClosesTheRing)
{
    canvas.DrawCircle(100, 50, 10, 0xFF00FF00);
    const TCanvasVertex* v = canvas.GetBatch(kCanvasLines2D).block;
    EXPECT_FLOAT_EQ(v[0].x, v[1].x);
    EXPECT_FLOAT_EQ(v[0].y, v[1].y);
    EXPECT_NEAR(v[23].x, 110, 1e-3);
    EXPECT_NEAR(v[23].y, 50, 1e-3);
    EXPECT_EQ(v[5].color, 0xFF00FF00u);
}

TEST_F(CanvasTest, GetShaderTable)
{
    const std::pair<int, const char*> table[] = {
        {0, "Shader_canvas"},          {1, "Shader_canvasalpha"},   {3, "Shader_canvasadd"},
        {4, "Shader_canvasmul"},       {5, "Shader_canvas2d"},      {6, "Shader_canvas2dline"},
        {7, "Shader_canvas3d"},        {8, "Shader_canvas3dAlpha"}, {9, "Shader_canvas3dline"},
        {10, "Shader_canvas3dAdd"},    {11, "Shader_canvas3dMul"},  {12, "Shader_canvas"},
        {-1, "Shader_canvas"},
    };
    for (const auto& [kind, name] : table)
        EXPECT_STREQ((const char*)canvas.GetShader(kind), name) << kind;
    int texture;
    void* shader = canvas.GetShader(3, &texture);
    EXPECT_EQ(device.GetShaderTexture(shader), &texture);
}

TEST_F(CanvasTest, ShaderKindTwoIsFatal)
{
    EXPECT_DEATH(canvas.GetShader(2), "unimplemented");
    EXPECT_DEATH(canvas.GetShader(2, nullptr), "unimplemented");
}

TEST_F(CanvasTest, LinesStayPendingBehindAQuadAndFlushInBatchOrder)
{
    canvas.DrawLine(0, 0, 10, 10, 0xFFFFFFFF);
    canvas.DrawLine(0, 10, 10, 0, 0xFFFFFFFF);
    int texture;
    void* shader = canvas.GetShader(1, &texture);
    const float a[4] = {0, 0, 0, 0}, b[4] = {10, 0, 1, 0}, c[4] = {10, 10, 1, 1}, d[4] = {0, 10, 0, 1};
    const float red[4] = {1, 0, 0, 1};
    canvas.DrawQuad(a, b, c, d, shader, red);
    EXPECT_TRUE(device.draws.empty());
    EXPECT_EQ(canvas.GetBatch(kCanvasTriangles2D).texture, &texture);
    EXPECT_EQ(device.color, std::vector<float>(red, red + 4));

    canvas.Flush();
    ASSERT_EQ(device.draws.size(), 2u);
    EXPECT_EQ(device.draws[0].shader, "Shader_canvas2dline");
    EXPECT_EQ(device.draws[0].count, 4);
    EXPECT_EQ(device.draws[0].primitive, kCanvasLineList);
    EXPECT_EQ(device.draws[1].shader, "Shader_canvasalpha");
    EXPECT_EQ(device.draws[1].count, 6);
    EXPECT_EQ(device.draws[1].texture, &texture);
    EXPECT_FLOAT_EQ(device.firstVertex[1].z, 0.5f);
    EXPECT_EQ(device.color, std::vector<float>(4, 1.0f));
    EXPECT_FLOAT_EQ(gCanvasScreenMatrix[0][0], 1.0f / 800);
    EXPECT_FLOAT_EQ(gCanvasScreenMatrix[0][2], -1.0f / 600);
}

TEST_F(CanvasTest, ChangingTheShaderFlushesTheBatchFirst)
{
    int texture;
    void* alpha = canvas.GetShader(1, &texture);
    void* add = canvas.GetShader(3, nullptr);
    const float a[4] = {0, 0, 0, 0}, white[4] = {1, 1, 1, 1};
    canvas.DrawQuad(a, a, a, a, alpha, white);
    canvas.DrawQuad(a, a, a, a, alpha, white);
    EXPECT_TRUE(device.draws.empty());
    canvas.DrawQuad(a, a, a, a, add, white);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].count, 12);
    // The slot holds its own texture again once the batch has drawn.
    EXPECT_EQ(device.GetShaderTexture(alpha), &texture);
}

TEST_F(CanvasTest, OverflowingTheLineBatchDrawsTheFirstBlockAndContinues)
{
    const float a[3] = {0, 0, 0}, b[3] = {1, 1, 1};
    for (int i = 0; i < 4097; ++i)
        canvas.DrawLine3D(a, b, 0xFFFFFFFF);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].count, 8192);
    EXPECT_EQ(device.draws[0].shader, "Shader_canvas3dline");
    EXPECT_EQ(canvas.GetBatch(kCanvasLines3D).count, 2);
}

TEST_F(CanvasTest, DrawVerticesSplitsIntoBatchSizedChunks)
{
    std::vector<TCanvasVertex> vertices(2000, TCanvasVertex{1, 2, 3, 1, 0, 0, 0xFFFFFFFF});
    canvas.DrawVertices(2000, vertices.data(), canvas.GetShader(7));
    ASSERT_EQ(device.draws.size(), 2u);
    EXPECT_EQ(device.draws[0].count, 768);
    EXPECT_EQ(device.draws[1].count, 768);
    EXPECT_FLOAT_EQ(device.firstVertex[0].w, 0);
    EXPECT_EQ(canvas.GetBatch(kCanvasTriangles3D).count, 2000 - 2 * 768);
}

TEST_F(CanvasTest, ImagesDrawAtOnceAheadOfPendingBatches)
{
    canvas.DrawLine(0, 0, 1, 1, 0xFFFFFFFF);
    int texture;
    const float color[4] = {0.5f, 0.5f, 0.5f, 1};
    canvas.DrawImage(100, 100, 300, 200, canvas.GetShader(0, &texture), color);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].shader, "rect:Shader_canvas");
    EXPECT_FLOAT_EQ(gCanvasScreenMatrix[0][0], 200.0f / 800);
    EXPECT_FLOAT_EQ(gCanvasScreenMatrix[0][1], 400.0f / 800 * 0.5f - 0.5f);
    EXPECT_FLOAT_EQ(gCanvasScreenMatrix[0][2], 100.0f / 600);
    EXPECT_FLOAT_EQ(gCanvasScreenMatrix[0][3], 0.5f - 300.0f / 600 * 0.5f);
    EXPECT_FLOAT_EQ(gCanvasScreenMatrix[1][1], 0.5f / 64);
    EXPECT_FLOAT_EQ(gCanvasScreenMatrix[1][3], 0.5f / 32);
    canvas.Flush();
    EXPECT_EQ(device.draws.size(), 2u);
}

TEST_F(CanvasTest, ApertureTransformAndFlushWithoutAScene)
{
    canvas.SetAperture(1024, 768);
    EXPECT_FLOAT_EQ(gCanvasScreenMatrix[2][0], 1.0f / 1024);
    EXPECT_FLOAT_EQ(gCanvasScreenMatrix[2][1], -0.5f);
    EXPECT_FLOAT_EQ(gCanvasScreenMatrix[2][2], -1.0f / 768);
    EXPECT_FLOAT_EQ(gCanvasScreenMatrix[2][3], 0.5f);

    device.sceneOpen = false;
    canvas.DrawLine(0, 0, 1, 1, 0xFFFFFFFF);
    canvas.SetAperture(640, 480);  // pending data outside a scene is dropped
    EXPECT_EQ(canvas.GetBatch(kCanvasLines2D).count, 0);
    canvas.DrawLine(0, 0, 1, 1, 0xFFFFFFFF);
    canvas.Flush();
    EXPECT_TRUE(device.draws.empty());
    EXPECT_EQ(canvas.GetBatch(kCanvasLines2D).count, 0);

    canvas.SetApertureLock(1, 0, 0);
    canvas.OnDeviceReady(1920, 1080);
    EXPECT_FLOAT_EQ(canvas.GetApertureWidth(), 640);
    canvas.SetApertureLock(0, 1920, 1080);
    EXPECT_FLOAT_EQ(canvas.GetApertureWidth(), 1920);
}
