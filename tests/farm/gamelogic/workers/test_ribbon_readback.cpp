// An outline ribbon on the llvmpipe device: a closed 6 m square drawn through the canvas's 3D batch
// over the finished scene, seen from 10 m above, lights the ground along its sides and leaves the
// inside and the outside dark.
#include <cmath>

#include "directx/render/dxcanvas.h"
#include "directx/render/renderer_fixture.h"
#include "engine/render/rendermanager.h"
#include "farm/gamelogic/workers/ribbon.h"

gfx::HeadlessConfig DeviceTest::config;
gfx::HeadlessBackend* DeviceTest::fake = nullptr;
uint32_t DeviceTest::failCreations = 0;

namespace
{
// Draws the square over the scene, as the system script's render list places the canvas.
class TSquareRibbon : public TManager
{
public:
    void RenderManager() override
    {
        const TVector corners[4] = {TVector(-3, 0, -3, 1), TVector(3, 0, -3, 1), TVector(3, 0, 3, 1),
                                    TVector(-3, 0, 3, 1)};
        if (gRenderManager)
            gRenderManager->SwapRenderTarget(kBindKeep | kBindDepth, 0, 1.0f);
        DrawOutlineRibbon(TMatrix::cIdentity, 4, corners, 0xFFFFFFFF, TVector(0, 0.1f, 0, 0), 100.0f, 0.2f, 1, -1);
        gCanvasManager->Flush();
    }
};

class RibbonReadbackTest : public RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        MakeEngineShader("Shader_canvas3dAlpha");
        gDxCanvasManager->SetupBatches();
        gDxCanvasManager->OnClusterLoad();
    }
    void TearDown() override
    {
        gDxCanvasManager->OnClusterClear();
        RendererTest::TearDown();
    }
    static bool Lit(uint32_t c) { return (c & 0xFF) > 0xC0 && ((c >> 8) & 0xFF) > 0xC0 && ((c >> 16) & 0xFF) > 0xC0; }
};
}  // namespace

TEST_F(RibbonReadbackTest, SquareShowsOnItsSidesOnly)
{
    TSquareRibbon ribbon;
    Frame(&ribbon);
    const std::vector<uint32_t> px = BackBuffer();
    // The middle of each side, and points along them.
    const float side[][2] = {{0, -3}, {3, 0}, {0, 3}, {-3, 0}, {-2, -3}, {2, 3}, {3, 2}, {-3, -2}};
    for (const auto& p : side)
        EXPECT_TRUE(Lit(GroundPixel(px, p[0], p[1]))) << p[0] << "," << p[1] << " " << std::hex
                                                        << GroundPixel(px, p[0], p[1]);
    // Inside the square and outside it, away from the band.
    const float dark[][2] = {{0, 0}, {1.5f, -1.5f}, {-1.5f, 1.5f}, {0, -4}, {4, 0}, {0, 4.2f}, {-4, 0}};
    for (const auto& p : dark)
        EXPECT_FALSE(Lit(GroundPixel(px, p[0], p[1]))) << p[0] << "," << p[1] << " " << std::hex
                                                         << GroundPixel(px, p[0], p[1]);
}
