// The render-pipeline view writes its text lines through the canvas: per recorded step a row 80 pixels
// high with the step, the targets, the counters and the textures in its slots.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "directx/render/canvas_fixture.h"
#include "directx/render/dxviewport.h"
#include "engine/render/rendermanager.h"

namespace
{
using namespace canvastest;

struct TWrittenLine
{
    float x, y;
    std::string text;
};

// Stands in for a real font and keeps what DrawPipelineView writes. Only WriteText records, in
// call order; the wide and rectangle variants drop their text, so a line sent through them would
// be missing from the list.
class TPipelineViewFont : public TFontData
{
public:
    int GetTextWidthW(const char16_t*, int) override { return 0; }
    int WriteTextRectW(const TFontRect&, const float*, const char16_t*, int) override { return 0; }
    int WriteTextW(float, float, const float*, const char16_t*, int) override { return 0; }
    int WriteText(float x, float y, const float*, const char* text, int) override
    {
        // The text is copied into a std::string, so the record stays valid when the caller reuses
        // its buffer.
        lines.push_back({x, y, text});
        return 0;
    }
    std::vector<TWrittenLine> lines;

protected:
    bool IsReady() override { return true; }
    // One unit per character, so a measured width equals the text's length.
    int MeasureRun(const char*, int length) override { return length; }
    void DrawRun(const TFontRect&, uint32_t, uint32_t, const char*, int) override {}
};

void Copy(char* destination, size_t size, const char* text)
{
    // Cuts text that is too long and still ends it with a zero, provided size is above 0.
    std::snprintf(destination, size, "%s", text);
}

TEST(PipelineView, StepsAreWrittenAsTextRowsBesideTheirThumbnails)
{
    TRecordingCanvasDevice device;
    device.SetupBatches(TDxCanvasManager::kCapacity);
    TDxCanvasManager canvas{&device};
    canvas.Prepare();
    canvas.SetAperture(1280, 720, 0);
    TPipelineViewFont font;
    canvas.SetCurrentFont(&font);
    // Both globals are put back at the end, as canvas and font live only in this test.
    TCanvasManager* savedCanvas = gCanvasManager;
    TRenderScreen* savedScreen = gRenderScreen;
    gCanvasManager = &canvas;
    gRenderScreen = &gDxRenderScreen;

    TRenderManager* rm = gRenderManager;
    const int savedCount = rm->stepCount, savedScroll = rm->scrollOffset;
    rm->stepCount = 3;
    rm->scrollOffset = 1;  // the first step is scrolled away
    // Zeroed steps have empty names and zero counters, so only the fields set below can show up as
    // text.
    for (int i = 0; i < 3; ++i)
        std::memset(&rm->steps[i], 0, sizeof(TPipelineStep));
    TPipelineStep& s = rm->steps[1];
    Copy(s.step, sizeof(s.step), "Opaque combine");
    Copy(s.shader, sizeof(s.shader), "Shader_deferredrendering_combine");
    Copy(s.technique, sizeof(s.technique), "defaultshader");
    Copy(s.targets[0], sizeof(s.targets[0]), "Temp3");
    // Each counter holds its index plus one, so a printed number tells its slot: "rtt 7" comes
    // from counters[6], "VS 8" from counters[7]. A mixed-up order changes the text.
    for (int c = 0; c < 12; ++c)
        s.counters[c] = c + 1;
    Copy(s.textures[0], sizeof(s.textures[0]), "Color");
    Copy(s.textures[1], sizeof(s.textures[1]), "Temp2");
    Copy(rm->steps[2].step, sizeof(rm->steps[2].step), "Transparency combine");

    rm->DrawPipelineView();

    // Guards the indexing below, which reaches lines[6].
    ASSERT_GE(font.lines.size(), 7u);
    // The first recorded line belongs to steps[1], as the scroll offset skips steps[0].
    const std::vector<std::string> first = {"Opaque combine :Shader_deferredrendering_combine (defaultshader)",
                                            "Temp3   ",
                                            "rtt 7 batch 3 ver 1 fac 2",
                                            "dyn batch 6 ver 4 fac 5",
                                            "VS 8 (const 9) PS 10 (const 11) tex 12",
                                            "(0) Color",
                                            "(1) Temp2"};
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(font.lines[i].text, first[i]) << i;
    // One row of lines from y 50, the texture names 150 pixels apart on the last line.
    EXPECT_EQ(font.lines[0].y, 50.0f);
    EXPECT_EQ(font.lines[0].x, 10.0f);
    EXPECT_GT(font.lines[4].y, font.lines[3].y);
    EXPECT_LT(font.lines[5].y, 50.0f + 80.0f);
    EXPECT_EQ(font.lines[5].y, font.lines[6].y);
    EXPECT_EQ(font.lines[6].x - font.lines[5].x, 150.0f);
    // The next step's row starts 80 pixels lower.
    ASSERT_GT(font.lines.size(), first.size());
    // With shader and technique empty, only the separators of the title line remain.
    EXPECT_EQ(font.lines[first.size()].text, "Transparency combine : ()");
    // 50 for the first row plus one row height of 80 gives 130.
    EXPECT_EQ(font.lines[first.size()].y, 130.0f);

    rm->stepCount = savedCount;
    rm->scrollOffset = savedScroll;
    gCanvasManager = savedCanvas;
    gRenderScreen = savedScreen;
}

}  // namespace
