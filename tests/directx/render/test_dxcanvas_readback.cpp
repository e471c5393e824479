// The registered canvas on the llvmpipe device, through the shader manager with the engine's canvas
// effects and dynamic mesh data: quads, images and text land on the pixels their aperture coordinates
// name and nowhere else.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "directx/render/dxcanvas.h"
#include "directx/render/dxfont.h"
#include "directx/render/shader_fixture.h"
#include "engine/render/renderscene.h"
#include "gfx/gfx_test_util.h"

namespace
{
// Draws through the global canvas and reads the back buffer to see which pixels changed. The
// fixture compiles the effect texts that ReadEffect loads, then has the canvas pick its shaders,
// so the effects must exist before the cluster load. Tests set an aperture, draw between
// BeginScene and EndScene and read back afterwards; some also compare draw counters, which keep
// running and so are used as differences. ReadEffect does not report a missing file: it returns an
// empty string. Canvas and font manager are shared with other tests, so teardown clears the
// canvas.
std::string ReadEffect(const char* name)
{
    std::ifstream f(std::string(ONDA_TEST_SOURCE_DIR) + "/content/effects/" + name + ".effect", std::ios::binary);
    std::stringstream text;
    text << f.rdbuf();
    return text.str();
}
}  // namespace

// Adds the canvas to the shader fixture. The tests write their rectangles for a 64 by 48 back
// buffer, while the loops take width and height from the surface itself.
class CanvasReadbackTest : public ShaderTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first, as the device used below and the shader creation belong to
        // it.
        ShaderTest::SetUp();
        for (const char* name : {"Shader_canvas", "Shader_canvas2d", "Shader_canvas2dline", "Shader_canvas3d",
                                 "Shader_canvas3dline"})
            MakeShader(ReadEffect(name));
        canvas = gDxCanvasManager;
        canvas->SetupBatches();
        // Selects the batches' default shaders, so it has to follow the loop that makes them.
        canvas->OnClusterLoad();
        const gfx::Surface* rt = device->BackBuffer();
        width = int(rt->width());
        height = int(rt->height());
    }
    void TearDown() override
    {
        // The canvas outlives the test, so it lets go of the cluster and of pending vertices
        // before the base fixture takes its part down.
        canvas->OnClusterClear();
        canvas->DiscardAll();
        ShaderTest::TearDown();
    }
    // Counts lit pixels (any channel above 0x40) inside and outside a pixel rectangle.
    void Coverage(int left, int top, int right, int bottom, int* inside, int* outside)
    {
        std::vector<uint32_t> px = gfxtest::ReadSurface(device, device->BackBuffer());
        // A failed assertion returns from this helper alone and leaves both counts unset, so
        // callers start them at 0.
        ASSERT_EQ(px.size(), size_t(width * height));
        *inside = *outside = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const uint32_t c = px[y * width + x];
                // The alpha byte is left out of the test, since the clear colour already has 0xFF
                // there. Faint pixels up to 0x40 count as dark.
                const bool lit = (c & 0xFF) > 0x40 || ((c >> 8) & 0xFF) > 0x40 || ((c >> 16) & 0xFF) > 0x40;
                (x >= left && x < right && y >= top && y < bottom ? *inside : *outside) += lit;
            }
    }

    TDxCanvasManager* canvas = nullptr;
    int width = 0, height = 0;
};

TEST_F(CanvasReadbackTest, QuadsCoverTheirApertureRectangleInOneDraw)
{
    // An aperture twice the target: aperture (32, 24)-(96, 72) is pixels (16, 12)-(48, 36) of 64 x 48.
    canvas->SetAperture(float(width * 2), float(height * 2), 0);
    ASSERT_EQ(device->BeginScene(), gfx::Result::Ok);
    device->Clear(gfx::ClearColor, 0xFF000000, 1, 0);
    const float a[4] = {32, 24, 0, 0}, b[4] = {96, 24, 1, 0}, c[4] = {96, 72, 1, 1}, d[4] = {32, 72, 0, 1};
    // The counter is not reset for the test, so its value is kept and the difference compared.
    const int before = gRenderSceneManager->counters[kRenderCounterDynamicBatches];
    canvas->DrawQuad(a, b, c, d, canvas->GetShader(kCanvasShader2D), TVector(1, 0, 0, 1));
    // Same shader and same place: the pixels cannot show whether the quads shared a batch, but the
    // counter can.
    canvas->DrawQuad(a, b, c, d, canvas->GetShader(kCanvasShader2D), TVector(1, 0, 0, 1));
    canvas->Flush();
    ASSERT_EQ(device->EndScene(), gfx::Result::Ok);
    EXPECT_EQ(gRenderSceneManager->counters[kRenderCounterDynamicBatches] - before, 1);

    std::vector<uint32_t> px = gfxtest::ReadSurface(device, device->BackBuffer());
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // Right and bottom edges are exclusive: columns 16 to 47 and rows 12 to 35 must be
            // red, and the rest stays black. Alpha is masked off before comparing.
            const bool inside = x >= 16 && x < 48 && y >= 12 && y < 36;
            wrong += (px[y * width + x] & 0xFFFFFFu) != (inside ? 0xFF0000u : 0u);
        }
    // The message shows the corner pixel just inside and the one diagonally outside, which tells a
    // shifted rectangle from a missing one.
    EXPECT_EQ(wrong, 0) << "pixel (16,12) " << std::hex << px[12 * width + 16] << ", (15,11) " << px[11 * width + 15];
}

TEST_F(CanvasReadbackTest, ImageDrawsAtOnceOverItsRectangle)
{
    canvas->SetAperture(float(width), float(height), 0);
    TTexture* green = SolidTexture("canvas_green", 0xFF00FF00);
    ASSERT_EQ(device->BeginScene(), gfx::Result::Ok);
    device->Clear(gfx::ClearColor, 0xFF000000, 1, 0);
    // White leaves the texture's green unchanged. There is no Flush before EndScene, so the pixels
    // prove that the image was drawn at the call.
    canvas->DrawImage(8, 4, 24, 20, canvas->GetShader(kCanvasShader, green), TVector(1, 1, 1, 1));
    ASSERT_EQ(device->EndScene(), gfx::Result::Ok);
    int inside = 0, outside = 0;
    Coverage(8, 4, 24, 20, &inside, &outside);
    // The rectangle is 24 - 8 = 16 wide and 20 - 4 = 16 high, so 256 pixels must be lit, with none
    // missing at the edges.
    EXPECT_EQ(inside, 16 * 16);
    EXPECT_EQ(outside, 0);
}

TEST_F(CanvasReadbackTest, SystemFontTextCoversOnlyItsLine)
{
    canvas->SetAperture(float(width), float(height), 0);
    canvas->SetFont("Arial", 16);
    ASSERT_NE(canvas->GetCurrentFont(), nullptr);
    // Asking again for the same name and size returns the same font object.
    EXPECT_EQ(gFontManager->GetFont("Arial", 16), canvas->GetCurrentFont());
    const int textWidth = canvas->GetTextWidth("HH", -1);
    ASSERT_GT(textWidth, 8);
    // Starting at x = 10, a text narrower than 40 ends before column 50, inside the 64 pixel
    // target, so nothing is cut off.
    ASSERT_LT(textWidth, 40);
    // The characters ^c add no width.
    EXPECT_EQ(canvas->GetTextWidth("^cHH", -1), textWidth);

    ASSERT_EQ(device->BeginScene(), gfx::Result::Ok);
    device->Clear(gfx::ClearColor, 0xFF000000, 1, 0);
    canvas->WriteText(10, 8, TVector(1, 1, 1, 1), "HH", 0);
    ASSERT_EQ(device->EndScene(), gfx::Result::Ok);
    int inside = 0, outside = 0;
    Coverage(10, 8, 10 + textWidth, 8 + 16, &inside, &outside);
    // The number of lit pixels depends on the glyph shapes, so the lower bound is loose; the check
    // for stray pixels outside the line is exact.
    EXPECT_GT(inside, 20);
    EXPECT_EQ(outside, 0);
}

TEST_F(CanvasReadbackTest, FontManagerKeepsItsFontsAndGlyphTargets)
{
    // A manager of its own, apart from gFontManager, so that the font count starts at zero.
    TDxFontManager fonts(device);
    TDxFontData* arial = fonts.GetFont("Arial", 16);
    EXPECT_EQ(fonts.GetFont("Arial", 16), arial);
    // Size is part of a font's identity, so the same name at 12 gives a second font.
    EXPECT_NE(fonts.GetFont("Arial", 12), arial);
    EXPECT_EQ(fonts.GetFontCount(), 2);

    ASSERT_EQ(fonts.InitializeManager(), 0);
    const int sizes[4][2] = {{1024, 100}, {512, 200}, {256, 400}, {128, 1000}};
    for (int i = 0; i < TDxFontManager::kTargetClasses; ++i)
    {
        TRenderTarget* target = fonts.GetTarget(i);
        ASSERT_NE(target, nullptr) << i;
        EXPECT_EQ(target->width, sizes[i][0]);
        EXPECT_EQ(target->height, sizes[i][1]);
        EXPECT_STREQ(target->GetName().GetString(), ("Font " + std::to_string(i)).c_str());
        // No glyph has been placed yet, so each class still has its full number of slots free.
        EXPECT_EQ(fonts.GetFreeSlotCount(i), TDxFontManager::kTargetSlots[i]);
    }
    // Loss of the device drops the glyph targets and a reset makes them again; FinalizeManager
    // drops them for good.
    fonts.OnDeviceLost();
    EXPECT_EQ(fonts.GetTarget(0), nullptr);
    fonts.OnDeviceReset();
    EXPECT_NE(fonts.GetTarget(3), nullptr);
    fonts.FinalizeManager();
    EXPECT_EQ(fonts.GetTarget(3), nullptr);
}

TEST_F(CanvasReadbackTest, TextBatchDrawsItsTextsTogetherAndBeforeWhatFollows)
{
    canvas->SetAperture(float(width), float(height), 0);
    canvas->SetFont("Arial", 16);
    TTexture* green = SolidTexture("canvas_batch_green", 0xFF00FF00);
    ASSERT_EQ(device->BeginScene(), gfx::Result::Ok);
    device->Clear(gfx::ClearColor, 0xFF000000, 1, 0);
    gFontManager->BeginTextBatch();
    // Taken after the batch begins, so later checks count just the draws caused by these texts and
    // the image.
    const uint64_t before = device->stats().draws;
    canvas->WriteText(2, 2, TVector(1, 1, 1, 1), "HHHH", 0);
    canvas->WriteText(2, 24, TVector(1, 1, 1, 1), "H^aH^bH", 0);
    canvas->WriteTextRect(TFontRect{30, 24, 60, 44}, TVector(1, 1, 1, 1), "^cHH", 0);
    EXPECT_EQ(device->stats().draws, before) << "texts wait for the end of the batch";
    // The image drawn now covers the first line: the texts before it are drawn first.
    canvas->DrawImage(0, 0, float(width), 20, canvas->GetShader(kCanvasShader, green), TVector(1, 1, 1, 1));
    // One draw for the three waiting texts together and one for the image.
    EXPECT_EQ(device->stats().draws, before + 2);
    canvas->WriteText(2, 24, TVector(1, 1, 1, 1), "H", 0);
    // The text written after the image is still waiting and goes out here, as the third draw.
    gFontManager->EndTextBatch();
    EXPECT_EQ(device->stats().draws, before + 3);
    ASSERT_EQ(device->EndScene(), gfx::Result::Ok);

    std::vector<uint32_t> px = gfxtest::ReadSurface(device, device->BackBuffer());
    int notGreen = 0, lit = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const uint32_t c = px[y * width + x] & 0xFFFFFFu;
            // The image fills the rows above 20. White text showing there would mean that the
            // first line was drawn after the image instead of before it.
            if (y < 20)
                notGreen += c != 0x00FF00u;
            else
                lit += c != 0;
        }
    EXPECT_EQ(notGreen, 0);
    // The rows from 20 down hold text alone, so lit pixels there show that the batched texts were
    // drawn and not just dropped.
    EXPECT_GT(lit, 40);
}
