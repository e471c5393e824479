// The game's screen on the engine itself: the main viewport takes the camera and its on flag, the
// screen size, the renderer's support and the performance score are the device's, and text goes
// through the canvas in the font asked for.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "directx/render/canvas_fixture.h"
#include "directx/render/device_fixture.h"
#include "directx/render/dxviewport.h"
#include "engine/render/camera.h"
#include "engine/render/renderers.h"
#include "farm/gamelogic/font_recorder.h"
#include "farm/gamelogic/screen.h"

namespace
{

TEST(ScreenViewportTest, TheFirstViewportOfTheSetTakesTheCameraAndItsOnFlag)
{
    ASSERT_NE(gViewportManager, nullptr);
    TViewportSet* saved = gViewportManager->GetViewportSet();
    TDxViewport main, other;
    TViewportSet set{0, 2, {&main, &other}};
    gViewportManager->SetViewportSet(&set);
    TCamera camera;

    __SetViewportCamera(&camera);
    EXPECT_EQ(main.pCamera, &camera);
    EXPECT_EQ(other.pCamera, nullptr);

    __EnableViewport(0);
    EXPECT_EQ(main.flags, uint32_t(kViewportFullscreen));
    EXPECT_EQ(other.flags, uint32_t(kViewportDrawScenes | kViewportFullscreen));
    __EnableViewport(1);
    EXPECT_EQ(main.flags, uint32_t(kViewportDrawScenes | kViewportFullscreen));

    // Without a viewport set, or with an empty one, there is no main viewport to change.
    for (TViewportSet* none : {static_cast<TViewportSet*>(nullptr), &set})
    {
        set.viewportCount = 0;
        gViewportManager->SetViewportSet(none);
        __SetViewportCamera(nullptr);
        __EnableViewport(0);
        EXPECT_EQ(main.pCamera, &camera);
        EXPECT_EQ(main.flags, uint32_t(kViewportDrawScenes | kViewportFullscreen));
    }
    gViewportManager->SetViewportSet(saved);
}

// The device's size, its deferred renderer's support and its performance score; before the device
// exists the screen keeps the default size.
TEST_F(DeviceTest, TheScreenAnswersTheDevicesSizeSupportAndScore)
{
    EXPECT_EQ(__ScreenWidth(), 1920);
    EXPECT_EQ(__ScreenHeight(), 1080);
    Init();
    EXPECT_EQ(__ScreenWidth(), 64);
    EXPECT_EQ(__ScreenHeight(), 48);

    TDeferredRendering* deferred = __GetDeferredRenderer();
    const int32_t supported = deferred->supported;
    for (int32_t flag : {0, 1})
    {
        deferred->supported = flag;
        EXPECT_EQ(__DeferredRenderingSupported(), flag);
    }
    deferred->supported = supported;

    __SetGraphicsPerformance(4321);
    EXPECT_EQ(dm->GetGraphicsPerformance(), 4321);
}

TEST(ScreenTextTest, TextIsWrittenAsItStandsInTheFontSizeAndColourAsked)
{
    canvastest::TRecordingCanvasDevice device;
    device.SetupBatches(TDxCanvasManager::kCapacity);
    TDxCanvasManager canvas{&device};
    TRecordingFontManager fonts;
    TCanvasManager* savedCanvas = gCanvasManager;
    TFontManager* savedFonts = gFontManager;
    gCanvasManager = &canvas;
    gFontManager = &fonts;

    // A percent sign in the text is text, not a format.
    __DrawScreenText("Carlito", 80, TColor(1.0f, 0.5f, 0.25f, 0.625f), 1180.0f, 580.0f, "42 %s %d");
    gCanvasManager = savedCanvas;
    gFontManager = savedFonts;

    ASSERT_EQ(fonts.asked, std::vector<std::string>{"Carlito/80"});
    ASSERT_EQ(fonts.font.written.size(), 1u);
    const TRecordedFont::Written& w = fonts.font.written[0];
    EXPECT_EQ(w.text, "42 %s %d");
    EXPECT_FLOAT_EQ(w.x, 1180.0f);
    EXPECT_FLOAT_EQ(w.y, 580.0f);
    EXPECT_EQ(w.color, (std::vector<float>{1.0f, 0.5f, 0.25f, 0.625f}));
}
}  // namespace
