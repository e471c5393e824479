/*
 * Runs the menu that chooses a kind of game and the menu that starts a new game on a chosen map.
 * The first opens the target registered for the clicked button, so SetTargets has to come before a
 * click can lead anywhere. The second lays its map buttons out at each show, storing a table index
 * in each button; a click carries that index through SelectMap into chosenMap, which _Start hands
 * to the game logic.
 */
#include "farm/gamelogic/flowmenus/newgamemenu.h"

#include "farm/gamelogic/flowmenus/flowservices.h"
#include "core/system/file.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/menus/menuservices.h"
#include "farm/gamelogic/menus/uimain.h"
#include "ux/controls/ux.control.button.h"

// ---------------------------------------------------------------------------
// The choice of game kind

void TUISelectGameMenu::OnInitialize()
{
    BindMenuButton(Control(kBack), this, &TUISelectGameMenu::OnBack);
    for (int button : {kNewGame, kInteractiveTutorials, kScenarios})
        BindMenuButton(Control(button), this, &TUISelectGameMenu::OnOpen);
}

void TUISelectGameMenu::SetTargets(UX::TInstance* newGame, UX::TInstance* tutorials, UX::TInstance* scenarios)
{
    // The button constants double as indices into aTarget, which lets OnOpen find the target from
    // the button it matched.
    aTarget[kNewGame] = newGame;
    aTarget[kInteractiveTutorials] = tutorials;
    aTarget[kScenarios] = scenarios;
}

void TUISelectGameMenu::ShowAgain()
{
    gUIMain.mainMenu.SetMenuDepth(1);
    if (UX::TControl* form = Form())
        form->Show(0);
}

int TUISelectGameMenu::OnBack(UX::TControl*, void*)
{
    BackToMainMenu(this);
    return 0;
}

int TUISelectGameMenu::OnOpen(UX::TControl* sender, void*)
{
    for (int button : {kNewGame, kInteractiveTutorials, kScenarios})
        if (sender && Control(button) == sender)
        {
            UX::TInstance* target = aTarget[button];
            // The target is checked before this menu slides out; otherwise a missing form would
            // leave the player with no menu on screen.
            if (!GetTargetForm(target, sender, "TUISelectGameMenu::OnOpen"))
                return 0;
            SlideMenuOutForward(this);
            target->GetSlots()[0].pControl->Show(0);
            return 0;
        }
    return 0;
}

// ---------------------------------------------------------------------------
// New game

const TNewGameMap kNewGameMaps[kNewGameMapCount] = {
    {"data/tuscany2013.data", "locaGroupTuscany"},
    {"data/alpine2013.data", "locaGroupAlpine"},
    {"data/us2013.data", "locaGroupUS"},
    {"data/us2013_2.data", "locaGroupUS2"},
};

namespace
{
// Map buttons, reference units: 1280 less the panel's margins wide, 6 apart.
constexpr float kMapWidth = 1280.0f - 150.0f;
constexpr float kMapHeight = 130.0f;
constexpr float kMapLeft = 10.0f;
constexpr float kMapFirstTop = 6.0f;
constexpr float kMapGap = 6.0f;
}  // namespace

void TUINewGameMenu::OnInitialize()
{
    for (int i = 0; i < kNewGameMapButtons; ++i)
        BindMenuButton(Control(kFirstMap + i), this, &TUINewGameMenu::OnMap);
    BindMenuButton(Control(kBack), this, &TUINewGameMenu::OnBack);
    if (UX::TControl* form = Form())
        form->ShowEvent.Add(this, &TUINewGameMenu::OnShow);
}

// Stacks the buttons of the maps whose data file exists and hides the others. A hidden button
// takes no space: with all files present the tops are 6, 142, 278 and 414, but without the second
// file the third map moves up to 142.
void TUINewGameMenu::LayOutMaps()
{
    float top = kMapFirstTop;
    for (int i = 0; i < kNewGameMapButtons; ++i)
    {
        UX::TControl* button = Control(kFirstMap + i);
        if (!button)
            continue;
        button->SetSize(kMapWidth, kMapHeight);
        button->SetPosition(kMapLeft, top);
        // Holds the table index, not the position on screen, so a click still finds the right map
        // when rows above it are hidden.
        button->UserData = i;
        // The range test comes first because there may be more buttons than maps, and the table
        // must not be read past its end.
        if (i < kNewGameMapCount && __FileExists(kNewGameMaps[i].dataFile))
        {
            static_cast<UX::TButton*>(button)->SetText(UX::TLocalization::FromKey(kNewGameMaps[i].textKey));
            button->Show(0);
            top += kMapHeight + kMapGap;
        }
        else
            button->Hide(0);
    }
}

void TUINewGameMenu::SelectMap(int index)
{
    if (index < 0 || index >= kNewGameMapCount)
        return;
    // Has to be set before AskThenStart, because _Start takes the map from this field.
    chosenMap = TName(kNewGameMaps[index].dataFile);
    AskThenStart();
}

void TUINewGameMenu::_Start()
{
    HideMenus();
    gGameLogicManager->NewGame(chosenMap.GetString());
}

int TUINewGameMenu::OnMap(UX::TControl* sender, void*)
{
    if (sender)
        SelectMap(sender->UserData);
    return 0;
}

int TUINewGameMenu::OnBack(UX::TControl*, void*)
{
    Leave();
    return 0;
}

int TUINewGameMenu::OnShow(UX::TControl*, void*)
{
    LayOutMaps();
    return 0;
}
