// The terrain editor in the running game on the demo farm: `set editor.activate 1` switches it on with
// the spectator camera and its input focus, the farm's road curves are its roads, the brush follows the
// pointer onto the ground, a click of the window's left button (after the window has lost the focus
// and got it back) strokes and raises the ground under the brush, `editor.undo` lowers it again to
// what it was, and switching the editor off gives the game its camera back.
#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "directx/render/dxdevice.h"
#include "engine/render/camera.h"
#include "engine/render/device.h"
#include "farm/dynamicterrain/editor/editormanager.h"
#include "farm/dynamicterrain/roads/roads.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "gfx/gfx.h"
#include "scenario_fixture.h"

namespace
{
// The level-0 height of the ground under a point (0 without a terrain).
float EditedGround(const TVector& at)
{
    TDynamicTerrain* terrain = gDynamicTerrainManager ? gDynamicTerrainManager->GetTerrain() : nullptr;
    return terrain ? terrain->GetSampleAt(at, 0).GetHeight() : 0.0f;
}

// The headless window gains or loses the input focus, as the window system tells it.
void FocusTheWindow(bool focused)
{
    gfx::HeadlessBackend* window = gDxDeviceManager ? gfx::AsHeadless(gDxDeviceManager->GetBackend()) : nullptr;
    ASSERT_NE(window, nullptr) << "the program runs headless";
    window->UserActivate(focused);
}

struct TEditorStrokeState
{
    TVector brush{0, 0, 0, 1};
    float before = 0.0f;
};
}  // namespace

using FurrowdaleScenario = ScenarioTest;

TEST_F(FurrowdaleScenario, TheTerrainEditorOpensAndABrushStrokeRaisesTheGround)
{
    auto state = std::make_shared<TEditorStrokeState>();
    TPlayScript s;
    StartNewGameFromTheMenu(s);
    s.Command("set editor.activate 1");
    s.Until("the editor is on, with the spectator camera and the input focus", [] {
        TDynamicTerrainEditorManager* editor = gDynamicTerrainEditorManager;
        TCamera* spectator = gCameraManager->FindCamera(TName("spectator"));
        return editor->active && editor->WantsFocus() && spectator && gCameraManager->GetCamera() == spectator &&
               gCameraManager->GetRenderCamera() == spectator;
    }, 30);
    s.Do("the farm's road curves are the editor's roads", [] {
        std::vector<std::string> names;
        gEditorRoads.ListRoads(&names);
        EXPECT_EQ(names, (std::vector<std::string>{"curve1", "curve2", "curve3"}));
    });
    s.Do("the pointer in the screen's middle",
         [] { SendPointerMove(gDeviceManager->GetWidth() / 2, gDeviceManager->GetHeight() / 2); });
    s.Until("the brush lies on the ground under the pointer", [] {
        TEditorGameInput pick;
        pick.camera = gDynamicTerrainEditorManager->spectatorCamera;
        TVector hit;
        if (!pick.PickTerrain(&hit))
            return false;
        const TVector at = gDynamicTerrainEditorManager->brushPosition;
        return std::fabs(at.x - hit.x) < 0.01f && std::fabs(at.z - hit.z) < 0.01f &&
               std::fabs(at.y - EditedGround(at)) < 0.5f;
    }, 60);
    // The window loses the focus and gets it back from the keyboard (no click brings it back): the
    // stroke made after it is not swallowed.
    // (Both in one frame: the game that has lost the focus runs no frames of its own.)
    s.Do("the window loses the focus and gets it back", [] {
        FocusTheWindow(false);
        FocusTheWindow(true);
    });
    s.Wait(3);
    // The stroke: the window's left button, pressed for a frame and released, as a person clicks.
    s.Do("the height of the ground under the brush",
         [state] {
             state->brush = gDynamicTerrainEditorManager->brushPosition;
             state->before = EditedGround(state->brush);
         });
    s.Do("left button down at the brush", [] { SendButton(SDL_BUTTON_LEFT, true); });
    s.Wait(1);
    s.Do("left button up at the brush", [] { SendButton(SDL_BUTTON_LEFT, false); });
    s.Until("the ground under the brush has risen", [state] { return EditedGround(state->brush) > state->before + 0.05f; },
            120);
    s.steps.back().explain = [state] {
        TDynamicTerrainEditorManager* e = gDynamicTerrainEditorManager;
        const TEditorBrushContext& c = e->GetContext();
        char text[200];
        snprintf(text, sizeof(text), "ground %.3f (was %.3f), %d undo steps, tool mode %d/%d, power %.2f, outer size %.2f",
                 EditedGround(state->brush), state->before, e->GetUndoQueue().GetStepCount(), c.tool.mode,
                 c.tool.subTool, c.brush.power, c.brush.outer);
        return std::string(text);
    };
    s.Do("one undo step holds the stroke", [] {
        EXPECT_EQ(gDynamicTerrainEditorManager->GetUndoQueue().GetStepCount(), 1);
    });
    s.Command("editor.undo");
    s.Until("the undo gives the ground its height back",
            [state] { return std::fabs(EditedGround(state->brush) - state->before) < 1e-4f; }, 60);
    s.Command("set editor.activate 0");
    s.Until("the game's camera is back", [] {
        return !gDynamicTerrainEditorManager->active &&
               gCameraManager->GetCamera() != gCameraManager->FindCamera(TName("spectator"));
    }, 30);
    Play(s);
}
