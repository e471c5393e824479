// Canvas batching: vertex counts, flush order and overflow, batch state, immediate images, aperture
// and the shader table, through a recording canvas device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "directx/render/canvas_fixture.h"
#include "directx/render/dxcanvas.h"
#include "engine/render/camera.h"
#include "engine/system/node.h"
#include "engine/system/log_capture.h"

namespace
{
using namespace canvastest;

// Runs the canvas against a recording device and checks both what still waits in the batches and
// what has reached device.draws. Primitives append vertices to a batch chosen by kind; Flush, a
// change of shader and a full block turn a batch into a recorded draw, while images are recorded
// at the call. Each test starts with freshly set up batches and an 800 by 600 aperture. Transforms
// are read from the global gCanvasScreenMatrix, so a check there sees whatever was written last.
// The text tests swap the canvas font, and one also borrows the global camera manager and lock
// state.
class CanvasTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        device.SetupBatches(TDxCanvasManager::kCapacity);
        canvas.Prepare();
        // The matrix values expected in several tests, such as 1/800 and -1/600, follow from this
        // size.
        canvas.SetAperture(800, 600, 0);
    }
    TRecordingCanvasDevice device;
    // The canvas is given the device's address, so the device is declared first: members are built
    // in this order and destroyed in reverse.
    TDxCanvasManager canvas{&device};
};
}  // namespace

TEST_F(CanvasTest, PrimitivesWriteTheirVertexCounts)
{
    // A line list spends two vertices on each segment, so four edges of a rect give 8. The
    // circle's segment count grows with its radius: 24 vertices are 12 segments, 202 are 101.
    struct Case
    {
        const char* what;
        void (*draw)(TDxCanvasManager&);
        int batch, vertices;
    } cases[] = {
        {"circle radius 10", [](TDxCanvasManager& c) { c.DrawCircle(0, 0, 10, kWhiteColor); }, kCanvasLines2D, 24},
        {"circle radius 1000", [](TDxCanvasManager& c) { c.DrawCircle(0, 0, 1000, kWhiteColor); }, kCanvasLines2D, 202},
        {"line", [](TDxCanvasManager& c) { c.DrawLine(0, 0, 1, 1, kWhiteColor); }, kCanvasLines2D, 2},
        {"rect", [](TDxCanvasManager& c) { c.DrawRect(0, 0, 1, 1, kWhiteColor); }, kCanvasLines2D, 8},
        {"line 3d",
         [](TDxCanvasManager& c) {
             c.DrawLine3D(TVector(0, 0, 0), TVector(1, 2, 3), kWhiteColor);
         },
         kCanvasLines3D, 2},
    };
    for (const auto& test : cases)
    {
        test.draw(canvas);
        EXPECT_EQ(canvas.GetBatch(test.batch).count, test.vertices) << test.what;
        // Empties the batch, since rows that share the 2D line batch would otherwise add up.
        canvas.Flush();
    }
}

TEST_F(CanvasTest, CircleFirstSegmentHasZeroLengthAndTheLastClosesTheRing)
{
    canvas.DrawCircle(100, 50, 10, TVector(0, 1, 0, 1));
    // The block is read before any flush, while the circle's vertices are still pending.
    const TCanvasVertex* v = canvas.GetBatch(kCanvasLines2D).block;
    EXPECT_FLOAT_EQ(v[0].x, v[1].x);
    EXPECT_FLOAT_EQ(v[0].y, v[1].y);
    // The last of the 24 vertices sits at centre plus radius, 100 + 10 = 110, level with the
    // centre. The tolerance absorbs rounding in the circle's points.
    EXPECT_NEAR(v[23].x, 110, 1e-3);
    EXPECT_NEAR(v[23].y, 50, 1e-3);
    // Float colours are packed with alpha in the top byte, then red, green and blue, so (0, 1, 0,
    // 1) becomes 0xFF00FF00.
    EXPECT_EQ(v[5].color, 0xFF00FF00u);
}

TEST_F(CanvasTest, GetShaderTable)
{
    // Kind 2 is left out because asking for it aborts. The last two rows show that kinds outside
    // the table, above or below, fall back to the plain canvas shader.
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
    // The address of a local int is enough for a texture here, because the test compares pointers
    // and the pixels are never needed.
    void* shader = canvas.GetShader(3, AsTexture(&texture));
    EXPECT_EQ(device.GetShaderTexture(shader), &texture);
}

TEST_F(CanvasTest, ShaderKindTwoIsFatal)
{
    // The statement runs in a child process, so the abort leaves this test's canvas as it was.
    // Both overloads have to refuse the kind.
    EXPECT_DEATH(canvas.GetShader(2), "unimplemented");
    EXPECT_DEATH(canvas.GetShader(2, nullptr), "unimplemented");
}

TEST_F(CanvasTest, LinesStayPendingBehindAQuadAndFlushInBatchOrder)
{
    canvas.DrawLine(0, 0, 10, 10, kWhiteColor);
    canvas.DrawLine(0, 10, 10, 0, kWhiteColor);
    int texture;
    TShader* shader = canvas.GetShader(1, AsTexture(&texture));
    // Corners are x, y, u, v, given in order around the quad.
    const float a[4] = {0, 0, 0, 0}, b[4] = {10, 0, 1, 0}, c[4] = {10, 10, 1, 1}, d[4] = {0, 10, 0, 1};
    const float red[4] = {1, 0, 0, 1};
    canvas.DrawQuad(a, b, c, d, shader, TVector(1, 0, 0, 1));
    // The quad goes to the triangle batch, so it does not force out the lines waiting in their own
    // batch.
    EXPECT_TRUE(device.draws.empty());
    EXPECT_EQ(canvas.GetBatch(kCanvasTriangles2D).texture, &texture);
    // The tint reaches the device at the call, not at the flush. The flush below has to leave
    // white behind, or the tint would carry over to later draws.
    EXPECT_EQ(device.color, std::vector<float>(red, red + 4));

    canvas.Flush();
    ASSERT_EQ(device.draws.size(), 2u);
    EXPECT_EQ(device.draws[0].shader, "Shader_canvas2dline");
    // Two lines make 4 vertices; the quad, split into two triangles, makes 6.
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
    TShader* alpha = canvas.GetShader(1, AsTexture(&texture));
    TShader* add = canvas.GetShader(3, nullptr);
    // One point serves for all four corners, as only vertex counts and the shader matter here.
    const float a[4] = {0, 0, 0, 0};
    canvas.DrawQuad(a, a, a, a, alpha, kWhiteColor);
    canvas.DrawQuad(a, a, a, a, alpha, kWhiteColor);
    EXPECT_TRUE(device.draws.empty());
    // A batch draws with one shader, so the two alpha quads, 2 * 6 = 12 vertices, go out before
    // this one is stored. This quad itself stays pending, which is why a single draw is recorded.
    canvas.DrawQuad(a, a, a, a, add, kWhiteColor);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].count, 12);
    // The slot holds its own texture again once the batch has drawn.
    EXPECT_EQ(device.GetShaderTexture(alpha), &texture);
}

TEST_F(CanvasTest, OverflowingTheLineBatchDrawsTheFirstBlockAndContinues)
{
    // 4096 lines fill a block of 8192 vertices; the one line more leaves its 2 vertices in the
    // next block.
    for (int i = 0; i < 4097; ++i)
        canvas.DrawLine3D(TVector(0, 0, 0), TVector(1, 1, 1), kWhiteColor);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].count, 8192);
    EXPECT_EQ(device.draws[0].shader, "Shader_canvas3dline");
    EXPECT_EQ(canvas.GetBatch(kCanvasLines3D).count, 2);
}

TEST_F(CanvasTest, DrawVerticesSplitsIntoBatchSizedChunks)
{
    // 2000 vertices split into 768 + 768 + 464. The two full chunks are drawn during the call and
    // the last 464 stay pending. As 768 is a multiple of 3, a chunk never ends inside a triangle.
    std::vector<TCanvasVertex> vertices(2000, TCanvasVertex{1, 2, 3, 1, 0, 0, 0xFFFFFFFF});
    canvas.DrawVertices(2000, vertices.data(), canvas.GetShader(7));
    ASSERT_EQ(device.draws.size(), 2u);
    EXPECT_EQ(device.draws[0].count, 768);
    EXPECT_EQ(device.draws[1].count, 768);
    // Vertices handed to DrawVertices reach the device with w at 0, unlike the box lines tested
    // further down, which carry 1.
    EXPECT_FLOAT_EQ(device.firstVertex[0].w, 0);
    EXPECT_EQ(canvas.GetBatch(kCanvasTriangles3D).count, 2000 - 2 * 768);
}

TEST_F(CanvasTest, ImagesDrawAtOnceAheadOfPendingBatches)
{
    // This line must still be waiting when the image is recorded; it becomes the second draw at
    // the flush.
    canvas.DrawLine(0, 0, 1, 1, kWhiteColor);
    int texture;
    canvas.DrawImage(100, 100, 300, 200, canvas.GetShader(0, AsTexture(&texture)), TVector(0.5f, 0.5f, 0.5f, 1));
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].shader, "rect:Shader_canvas");
    // Row 0 holds scale and centre of the image's own rectangle. Its width is 300 - 100 = 200, so
    // the scale is 0.25; its centre x is 200, giving 200 / 800 - 0.5 = -0.25. In y the height is
    // 100 and the centre 150, giving 0.5 - 150 / 600 = 0.25.
    EXPECT_FLOAT_EQ(gCanvasScreenMatrix[0][0], 200.0f / 800);
    EXPECT_FLOAT_EQ(gCanvasScreenMatrix[0][1], 400.0f / 800 * 0.5f - 0.5f);
    EXPECT_FLOAT_EQ(gCanvasScreenMatrix[0][2], 100.0f / 600);
    EXPECT_FLOAT_EQ(gCanvasScreenMatrix[0][3], 0.5f - 300.0f / 600 * 0.5f);
    EXPECT_FLOAT_EQ(gCanvasScreenMatrix[1][1], 0.5f / 64);
    EXPECT_FLOAT_EQ(gCanvasScreenMatrix[1][3], 0.5f / 32);
    canvas.Flush();
    EXPECT_EQ(device.draws.size(), 2u);
}

TEST_F(CanvasTest, ABatchFlushedBetweenFramesDrawsWithTheScreenTransformInWhite)
{
    // A tinted image moves the transform to its own rectangle; a batch drawn afterwards because its
    // shader changed, or because it overflowed, must still map screen units in white.
    int first, second;
    const float a[4] = {0, 0, 0, 0}, b[4] = {10, 0, 1, 0}, c[4] = {10, 10, 1, 1}, d[4] = {0, 10, 0, 1};
    canvas.DrawQuad(a, b, c, d, canvas.GetShader(1, AsTexture(&first)), kWhiteColor);
    canvas.DrawImage(100, 100, 300, 200, canvas.GetShader(0, AsTexture(&first)), TVector(0.5f, 0, 0, 1));
    // The shader kind is the same as the first quad's, but the texture differs, and that is enough
    // to flush the first quad while the image's transform and tint are the last ones set.
    canvas.DrawQuad(a, b, c, d, canvas.GetShader(1, AsTexture(&second)), kWhiteColor);
    // One line more than a block holds, so the line batch is drawn by overflow, without a call to
    // Flush.
    for (int i = 0; i < 4097; ++i)
        canvas.DrawLine(0, 0, 1, 1, kWhiteColor);
    // Moves the transform and tint away once more before the final flush.
    canvas.DrawImage(0, 0, 10, 10, canvas.GetShader(0, AsTexture(&first)), TVector(0.5f, 0, 0, 1));
    canvas.Flush();
    int batches = 0;
    for (const TCanvasDraw& draw : device.draws)
    {
        // Image draws carry the prefix "rect:" and rightly use their own rectangle and tint, so
        // they are passed over.
        if (draw.shader.rfind("rect:", 0) == 0)
            continue;
        ++batches;
        SCOPED_TRACE(draw.shader);
        // Aperture x from 0 to 800 maps to -0.5 to 0.5, and y from 0 to 600 maps to 0.5 down to
        // -0.5, since aperture y grows downwards.
        EXPECT_FLOAT_EQ(draw.screen[0], 1.0f / 800);
        EXPECT_FLOAT_EQ(draw.screen[1], -0.5f);
        EXPECT_FLOAT_EQ(draw.screen[2], -1.0f / 600);
        EXPECT_FLOAT_EQ(draw.screen[3], 0.5f);
        EXPECT_EQ(std::vector<float>(draw.color, draw.color + 4), std::vector<float>(4, 1.0f));
    }
    // The first quad, the full line block, the leftover lines and the second quad make four; fewer
    // would mean that a flush path was not exercised.
    EXPECT_GE(batches, 4);
}

TEST_F(CanvasTest, ApertureTransformAndFlushWithoutAScene)
{
    canvas.SetAperture(1024, 768, 0);
    // Row 2 takes the aperture's transform as soon as it is set, with no draw needed; images write
    // their rectangle to row 0 instead.
    EXPECT_FLOAT_EQ(gCanvasScreenMatrix[2][0], 1.0f / 1024);
    EXPECT_FLOAT_EQ(gCanvasScreenMatrix[2][1], -0.5f);
    EXPECT_FLOAT_EQ(gCanvasScreenMatrix[2][2], -1.0f / 768);
    EXPECT_FLOAT_EQ(gCanvasScreenMatrix[2][3], 0.5f);

    device.sceneOpen = false;
    // Leaves data pending with the scene closed, so that the aperture change has something to
    // drop.
    canvas.DrawLine(0, 0, 1, 1, kWhiteColor);
    {
        TLogCapture log;
        canvas.SetAperture(640, 480, 0);  // pending data outside a scene is dropped, with an error
        EXPECT_EQ(log.Count("TDxCanvasManager::_SetApertureSize(): error: render data but not in render begin"), 1);
    }
    EXPECT_EQ(canvas.GetBatch(kCanvasLines2D).count, 0);
    canvas.DrawLine(0, 0, 1, 1, kWhiteColor);
    // Flush outside a scene also empties the batch without drawing.
    canvas.Flush();
    EXPECT_TRUE(device.draws.empty());
    EXPECT_EQ(canvas.GetBatch(kCanvasLines2D).count, 0);

    // While the lock is held, OnDeviceReady leaves the aperture at 640; releasing it brings in
    // 1280 by 720.
    canvas.SetApertureLock(1);
    canvas.OnDeviceReady();
    EXPECT_FLOAT_EQ(canvas.GetApertureWidth(), 640);
    canvas.SetApertureLock(0);
    EXPECT_FLOAT_EQ(canvas.GetApertureWidth(), 1280);
    EXPECT_FLOAT_EQ(canvas.GetApertureHeight(), 720);
    canvas.SetApertureToViewport();
    EXPECT_FLOAT_EQ(canvas.GetApertureWidth(), 320);
    // Fit keeps the requested area whole: a 4:3 request on a 16:9 target widens.
    canvas.SetAperture(800, 600, 1);
    // The height stays 600 and the width becomes 600 * 1280 / 720, about 1067, which is more than
    // the 800 asked for.
    EXPECT_FLOAT_EQ(canvas.GetApertureWidth(), 600 * 1280.0f / 720);
    EXPECT_FLOAT_EQ(canvas.GetApertureHeight(), 600);
}

TEST_F(CanvasTest, ClusterLoadNeedsTheCanvasColour)
{
    canvas.OnClusterClear();
    device.declared = false;
    // The abort happens in a child process, so this process can go on to the load below.
    EXPECT_DEATH(canvas.Prepare(), "'CanvasColor' undeclared shared shader manager parameter");
    // A load drops what the batches held and selects their default shaders again.
    device.declared = true;
    canvas.DrawLine(0, 0, 1, 1, kWhiteColor);
    canvas.OnClusterLoad();
    EXPECT_EQ(canvas.GetBatch(kCanvasLines2D).count, 0);
    EXPECT_STREQ((const char*)canvas.GetBatch(kCanvasTriangles3D).shader, "Shader_canvas3d");
}

TEST_F(CanvasTest, DebugGeometryVertexCounts)
{
    const TVector red(1, 0, 0, 1);
    TMatrix frame = TMatrix::cIdentity;
    frame.SetTranslation(TVector(10, 0, 0));
    struct Case
    {
        const char* what;
        // These lambdas capture the canvas, frame and colour, which a plain function pointer could
        // not hold.
        std::function<void()> draw;
        // Two vertices per line: the 12 edges of a box or a frustum give 24, and three lines in
        // each direction from the centre give the axes 12.
        int vertices;
    } cases[] = {
        {"box", [&] { canvas.DrawBox(frame, TVector(-1, -1, -1), TVector(1, 1, 1), red); }, 24},
        {"axes", [&] { canvas.DrawAxes(TVector(1, 2, 3), 2); }, 12},
        {"frustum", [&] { canvas.DrawFrustum(frame, 30, 40, 1, 10, red); }, 24},
        {"arrow barb", [&] { canvas.DrawArrowBarb(TVector(0, 0, 0), TVector(0, 0, 4), TVector(1, 0, 0), 1, red, 0.5f); }, 6},
        {"arrow", [&] { canvas.DrawArrow(TVector(0, 0, 0), TVector(0, 4, 0), 1, red, 0.5f); }, 14},
        // Level 1 outside a viewport: 32 triangles, two segments each.
        {"sphere", [&] { canvas.DrawSphere(nullptr, TVector(0, 0, 0), 2, red, 1); }, 128},
    };
    for (const auto& test : cases)
    {
        test.draw();
        EXPECT_EQ(canvas.GetBatch(kCanvasLines3D).count, test.vertices) << test.what;
        canvas.Flush();
    }
}

TEST_F(CanvasTest, DebugGeometryLandsWhereItsFrameSays)
{
    TMatrix frame = TMatrix::cIdentity;
    frame.SetTranslation(TVector(10, 0, 0));
    canvas.DrawBox(frame, TVector(-1, -2, -3), TVector(1, 2, 3), TVector(1, 0, 0, 1));
    const TCanvasVertex* v = canvas.GetBatch(kCanvasLines3D).block;
    // The starting values lie far outside the box, so the first vertex replaces them.
    float minX = 1e9f, maxX = -1e9f, maxZ = -1e9f;
    for (int i = 0; i < 24; ++i)
    {
        minX = std::min(minX, v[i].x), maxX = std::max(maxX, v[i].x), maxZ = std::max(maxZ, v[i].z);
        EXPECT_EQ(v[i].w, 1);
        // Every edge runs along one axis.
        if (i % 2)
        {
            // Odd vertices end a segment begun by the one before. Exactly one coordinate may
            // differ, and comparing floats exactly works because the frame only translates.
            EXPECT_EQ((v[i].x != v[i - 1].x) + (v[i].y != v[i - 1].y) + (v[i].z != v[i - 1].z), 1) << i;
        }
    }
    // The frame adds 10 to x alone: -1 and 1 become 9 and 11, while the largest z stays 3.
    EXPECT_EQ(minX, 9);
    EXPECT_EQ(maxX, 11);
    EXPECT_EQ(maxZ, 3);
    canvas.Flush();

    // Negative axes grey, then red, green and blue along X, Y and Z.
    canvas.DrawAxes(TVector(1, 2, 3), 2);
    // The block is fetched again after the flush rather than trusting the earlier pointer, and the
    // indices below count from an empty batch.
    v = canvas.GetBatch(kCanvasLines3D).block;
    EXPECT_EQ(v[0].color, 0xFF808080u);
    // Odd vertices are the far ends. From (1, 2, 3) with length 2, the negative x axis ends at 1 -
    // 2 = -1, and the positive ones end at x = 3, y = 4 and z = 5.
    EXPECT_FLOAT_EQ(v[1].x, -1);
    EXPECT_EQ(v[6].color, 0xFFFF0000u);
    EXPECT_FLOAT_EQ(v[7].x, 3);
    EXPECT_EQ(v[9].color, 0xFF00FF00u);
    EXPECT_FLOAT_EQ(v[9].y, 4);
    EXPECT_EQ(v[11].color, 0xFF0000FFu);
    EXPECT_FLOAT_EQ(v[11].z, 5);
    canvas.Flush();

    // Sphere points lie on the sphere.
    canvas.DrawSphere(nullptr, TVector(0, 5, 0), 2, TVector(1, 1, 1, 1), 1);
    v = canvas.GetBatch(kCanvasLines3D).block;
    for (int i = 0; i < 128; ++i)
        EXPECT_NEAR(std::sqrt(v[i].x * v[i].x + (v[i].y - 5) * (v[i].y - 5) + v[i].z * v[i].z), 2, 1e-4) << i;
    // The list has three entries per triangle. Level 2 has 8 * 16 = 128 triangles, four times the
    // 32 of level 1.
    EXPECT_EQ(TDxCanvasManager::GetSphereTriangles(2).size(), 8u * 16u * 3u);
}

TEST_F(CanvasTest, TextWithoutAFontWarnsAndDrawsNothing)
{
    // The capture has to exist before the write, or the warning would be missed.
    TLogCapture log;
    canvas.SetCurrentFont(nullptr);
    canvas.WriteText(0, 0, kWhiteColor, "hello", 0);
    // Without a font the width is -1, which callers can tell from the 0 of an empty text.
    EXPECT_EQ(canvas.GetTextWidth("hello", -1), -1);
    EXPECT_TRUE(log.Contains("TFont::Write(): warning: font with no font data (text 'hello')"));
}

namespace
{
// A font that records where its 8-bit texts are written.
class TWrittenFont : public TFontData
{
public:
    // Holds one x, y pair per WriteText call, in call order; the wide and rectangle variants add
    // nothing.
    std::vector<std::pair<float, float>> written;
    int GetTextWidthW(const char16_t*, int) override { return 0; }
    int WriteTextRectW(const TFontRect&, const float*, const char16_t*, int) override { return 0; }
    int WriteTextW(float, float, const float*, const char16_t*, int) override { return 0; }
    int WriteText(float x, float y, const float*, const char*, int) override
    {
        written.push_back({x, y});
        return 0;
    }

protected:
    bool IsReady() override { return true; }
    int MeasureRun(const char*, int length) override { return 8 * length; }
    void DrawRun(const TFontRect&, uint32_t, uint32_t, const char*, int) override {}
};
}  // namespace

// A text at a 3D point is written where the render camera projects it, and not at all for a point behind
// the camera or beyond its far plane.
TEST_F(CanvasTest, TextAtAPointBehindTheRenderCameraIsNotWritten)
{
    TWrittenFont font;
    canvas.SetCurrentFont(&font);
    const int savedLock = gManagerManager->lockState;
    // Takes the manager system out of its initialisation lock while the node and camera are set
    // up; the saved state goes back at the end.
    gManagerManager->lockState = kManagerInitialized;
    TNode node;
    node.flags &= ~kNodeDeferredUpdate;
    TCamera camera;
    node.AddObject(&camera);   // at the origin, looking along +z
    __SetCameraDeviceSize(800, 600);
    // The near plane is at 1 and the far plane at 100, which places the depths 10, -10 and 150
    // used below.
    camera.SetFieldOfView(60.0f, -1.0f, 1.0f, 100.0f);
    camera.UpdateProjection(800, 600);
    camera.Update();
    TCamera* saved = gCameraManager->GetRenderCamera();
    gCameraManager->SetRenderCamera(&camera);
    CanvasPrintf3D(&canvas, TVector(0, 0, 10, 1), kWhiteColor, "%s", "ahead");
    ASSERT_EQ(font.written.size(), 1u);
    // A point on the viewing axis projects to the middle of the 800 by 600 aperture, (400, 300).
    EXPECT_NEAR(font.written[0].first, 400.0f, 1.0f);
    EXPECT_NEAR(font.written[0].second, 300.0f, 1.0f);
    // The first point is behind the camera; the second is in front but past the far plane at 100.
    for (const TVector& point : {TVector(0, 0, -10, 1), TVector(0, 0, 150, 1)})
        CanvasPrintf3D(&canvas, point, kWhiteColor, "%s", "not drawn");
    EXPECT_EQ(font.written.size(), 1u);
    // The manager outlives this test, so it must not keep a pointer to a local camera.
    gCameraManager->SetRenderCamera(saved);
    node.DeleteObject(&camera);
    gManagerManager->lockState = savedLock;
    // The font is a local and dies before the fixture's canvas, so the canvas has to let go of it
    // here.
    canvas.SetCurrentFont(nullptr);
}
