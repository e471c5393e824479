// The physics debug drawing reaches the engine's canvas: its debug canvas draws lines, polylines and
// boxes into the canvas's 3D line batch with the debug colours turned into canvas colours.
#include <gtest/gtest.h>

#include "ageia/collision.h"
#include "directx/render/canvas_fixture.h"

TEST(DebugCanvas, DrawsIntoTheCanvasLineBatch)
{
    using namespace canvastest;
    ASSERT_NE(gDebugCanvas, nullptr);
    TRecordingCanvasDevice device;
    device.SetupBatches(TDxCanvasManager::kCapacity);
    TDxCanvasManager canvas{&device};
    canvas.Prepare();
    TCanvasManager* previous = gCanvasManager;
    gCanvasManager = &canvas;

    gDebugCanvas->Box(TMatrix::cIdentity, TVector(0, 0, 0), TVector(1, 1, 1), kCanvasRed);
    EXPECT_EQ(canvas.GetBatch(kCanvasLines3D).count, 24);
    EXPECT_EQ(canvas.GetBatch(kCanvasLines3D).block[0].color, 0xFFFF0000u);
    const TVector points[3] = {TVector(0, 0, 0), TVector(1, 0, 0), TVector(1, 1, 0)};
    gDebugCanvas->PolyLine(points, 3, kCanvasBlue);
    EXPECT_EQ(canvas.GetBatch(kCanvasLines3D).count, 28);
    EXPECT_EQ(canvas.GetBatch(kCanvasLines3D).block[24].color, 0xFF0000FFu);
    gDebugCanvas->Flush();
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].count, 28);
    EXPECT_EQ(device.draws[0].shader, "Shader_canvas3dline");
    gCanvasManager = previous;
}
