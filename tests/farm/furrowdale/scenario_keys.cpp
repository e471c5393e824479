// The menus by the keyboard in the running game: Tab moves the focus through the options' sound page,
// Left and Right move the main volume's track bar while it has the focus, and shift+Tab goes back.
#include <SDL.h>

#include <algorithm>
#include <memory>
#include <string>

#include "farm/gamelogic/menus/uimain.h"
#include "scenario_fixture.h"
#include "ux/controls/ux.control.stacker.h"
#include "ux/ux.controlmanager.h"
#include "ux/ux.core.h"
#include "ux/ux.manager.h"

namespace
{
UX::TControl* Named(const char* className, const char* name)
{
    UX::TControlManager* manager = UX::TControlManager::Find(TName(className));
    for (int i = 0; manager && i < manager->GetCount(); ++i)
        if (manager->Get(i)->Name == TName(name))
            return manager->Get(i);
    return nullptr;
}

UX::TTrackBar* MainVolume() { return dynamic_cast<UX::TTrackBar*>(Named("TTrackBar", "trkMainVolumeTrack")); }
}  // namespace

using FurrowdaleScenario = ScenarioTest;

TEST_F(FurrowdaleScenario, TabMovesTheFocusThroughAMenuAndLeftRightMoveItsTrackBar)
{
    TPlayScript s;
    s.Until("the main menu shows after the intro",
            [] { return IsMenuScreenShown() && Shown(gUIMain.mainMenu.Control(TUIMainMenu::kOptions)); });
    s.Click("Options", [] { return gUIMain.mainMenu.Control(TUIMainMenu::kOptions); });
    s.Click("the sound page", [] { return Named("TButton", "btnOptionsAudio"); });
    s.Until("the sound page shows", [] { return Shown(Named("TForm", "frmAudio")) && MainVolume(); }, 120);

    // Tab after Tab: the focus walks the page's controls and comes to the main volume's track bar. (A
    // key takes effect a frame or two after it is sent.)
    auto was = std::make_shared<UX::TControl*>(nullptr);
    auto beforeTrack = std::make_shared<UX::TControl*>(nullptr);
    s.Press(SDL_SCANCODE_TAB);
    s.Until("Tab gives the page's first control the focus", [] {
        return gUXManager->pFocus && gUXManager->pFocus->IsDescendantOf(Named("TForm", "frmAudio"));
    }, 10);
    for (int k = 0; k < 12; ++k)
    {
        s.Do("Tab down unless the track bar has the focus", [was] {
            *was = gUXManager->pFocus;
            if (*was != MainVolume())
                SendKeyEvent(SDL_SCANCODE_TAB, true);
        });
        s.Until("the focus moves on, inside the page", [was, beforeTrack] {
            UX::TControl* focus = gUXManager->pFocus;
            if (focus == MainVolume() && *was != focus)
                *beforeTrack = *was;
            return focus == MainVolume() || (focus != *was && focus && focus->IsDescendantOf(Named("TForm", "frmAudio")));
        }, 10);
        s.KeyUp(SDL_SCANCODE_TAB);
    }
    s.Until("the main volume's track bar has the focus", [] { return gUXManager->pFocus == MainVolume(); }, 5);

    auto expected = std::make_shared<int>(0);
    s.Do("Left down", [expected] {
        *expected = std::max<int>(MainVolume()->value - 1, MainVolume()->minimum);
        SendKeyEvent(SDL_SCANCODE_LEFT, true);
    });
    s.Until("Left moves it one down", [expected] { return MainVolume()->value == *expected; }, 10);
    s.KeyUp(SDL_SCANCODE_LEFT);
    s.Do("Right down", [expected] {
        *expected = MainVolume()->value + 1;
        SendKeyEvent(SDL_SCANCODE_RIGHT, true);
    });
    s.Until("Right moves it one up", [expected] { return MainVolume()->value == *expected; }, 10);
    s.KeyUp(SDL_SCANCODE_RIGHT);

    // shift+Tab goes back to the control Tab came from.
    s.KeyDown(SDL_SCANCODE_LSHIFT);
    s.Press(SDL_SCANCODE_TAB);
    s.KeyUp(SDL_SCANCODE_LSHIFT);
    s.Until("shift+Tab goes back to the control before the track bar",
            [beforeTrack] { return *beforeTrack && gUXManager->pFocus == *beforeTrack; }, 10);
    Play(s);
}
