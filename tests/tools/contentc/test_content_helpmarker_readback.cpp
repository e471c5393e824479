// The help marker as the content build makes it, on the llvmpipe device: a level whose settings name a
// prop render as the help marker is built and loaded, the help points draw from the level's "Normal"
// queue through the HUD's prop drawing, and seen from above the marker stands over the point still to
// show and not over the one done.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

#include "core/system/platform_test_util.h"
#include "directx/render/renderer_fixture.h"
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamerecords.h"
#include "farm/gamelogic/gamesettings.h"
#include "farm/gamelogic/help/helpmessage.h"
#include "ogame/shadow/shadow.h"
#include "tools/contentc/compiler.h"
#include "tools/contentc/level_readback.h"

namespace
{
// A 1 m cube as the marker, over two points: the first still to show, the second done.
const char* const kMarkerLevel = R"([repository]
id = 76

[[node]]
name = "MarkerTemplate"

[[mesh]]
name = "marker_cube"
shape = "box"
size = [1.0, 1.0, 1.0]
node = "MarkerTemplate"

[[prop_render]]
name = "marker"
meshes = ["marker_cube"]
queue = "Opaque"

[game_settings]
help_marker = "marker"

[[game_settings.help_points]]
position = [-3.0, 0.0, 1.0]
name = "Shown"

[[game_settings.help_points]]
position = [3.0, 0.0, 1.0]
name = "Done"
)";

class HelpMarkerReadback : public RendererTest
{
protected:
    void SetUp() override
    {
        // The level is built before the device fixture sets up: building empties the cluster.
        BuildLevel();
        RendererTest::SetUp();
        ASSERT_EQ(gResourceManager->LoadRepository((levelFolder.path + "/marker.data").c_str(), kRepositoryLoadKeep),
                  0);
        settings = gGameLogicManager->GetSettings();
        ASSERT_NE(settings, nullptr);
        ASSERT_NE(settings->pHelpMarkerRender, nullptr);
        ASSERT_TRUE(LoadAndWait(settings->pHelpMarkerRender->aMesh[0]->pMeshData));
        // The game's HUD draws the level's props as the fields' library installs it.

        // Only the markers, on the background: the fixture's ground plane would hide nothing but blur
        // the edges.
        mesh->SetRenderQueue(nullptr);
        AddSun(30.0f, 1.0f);
        savedShadows = gShadowManagerObject->enabled;
        gShadowManagerObject->enabled = 0;
    }
    void TearDown() override
    {
        help._RemoveFromRenderQueue();
        gShadowManagerObject->enabled = savedShadows;
        RendererTest::TearDown();
    }

    void BuildLevel()
    {
        TCompileResult result;
        const int failed = CompileLevelText(levelFolder.path, "marker", kMarkerLevel, &result);
        ASSERT_EQ(failed, 0) << (result.errors.empty() ? "" : result.errors[0].Text());
    }

    // The first and last columns of a row that differ from the background (-1 when none).
    void LitColumns(const std::vector<uint32_t>& px, int row, int* first, int* last) const
    {
        const uint32_t background = px[0];
        *first = *last = -1;
        for (int x = 0; x < Width(); ++x)
        {
            if (DiffersFromBackground(px[size_t(row * Width() + x)], background))
            {
                if (*first < 0)
                    *first = x;
                *last = x;
            }
        }
    }

    TScratchFolder levelFolder;
    TGameSettings* settings = nullptr;
    THelpMessageSystem help;
    int savedShadows = 1;
};
}  // namespace

TEST_F(HelpMarkerReadback, TheMarkerStandsOverThePointStillToShow)
{
    help.Initialize(settings);
    ASSERT_EQ(help.GetCount(), 2);
    ASSERT_NE(help.pRenderQueue, nullptr) << "the level's \"Normal\" queue";
    help.Get(1).done = 1;
    Frame();
    const std::vector<uint32_t> px = BackBuffer();

    // At time 0 the first point's marker is not turned and lifted by 0.5 m: the cube's top face spans
    // x -3.5 .. -2.5 at a height of 1 m, seen from the camera 10 m above the ground.
    const TVector centre = camera->WorldToScreen(TVector(-3.0f, 1.0f, 1.0f, 1.0f));
    const int row = int(std::lround(centre.y));
    int first = 0, last = 0;
    LitColumns(px, row, &first, &last);
    ASSERT_GE(first, 0) << "no marker in row " << row;
    // (The view from above mirrors x on the screen.)
    const float a = camera->WorldToScreen(TVector(-3.5f, 1.0f, 1.0f, 1.0f)).x;
    const float b = camera->WorldToScreen(TVector(-2.5f, 1.0f, 1.0f, 1.0f)).x;
    EXPECT_NEAR(float(first), std::min(a, b), 1.5f);
    EXPECT_NEAR(float(last), std::max(a, b), 1.5f) << "only one marker in the row: the done point has none";

    // Every point done: nothing is drawn.
    help.MarkAllDone();
    Frame();
    LitColumns(BackBuffer(), row, &first, &last);
    EXPECT_EQ(first, -1);
}
