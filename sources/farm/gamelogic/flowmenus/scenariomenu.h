#pragma once
// The scenarios: the list "scenario/scenarios.info" read on every show into at most 48 picture
// buttons, and a scenario started by loading its file "scenario/<id>.scenario" like a saved game.
//
// The list is text (UTF-8, an optional signature), one scenario a line (LF; a CR stays in the line),
// at most 48 lines and 16 tokens a line, tokens separated by '|':
//
//     id|map|picture|en:Name|de:Name|$desc|en:Description|de:Beschreibung
//
// The map is tuscany, alpine, us or us2; names and descriptions are given per language, English
// standing in for a missing one. A bad line is logged and takes no button. An id that names a
// folder ('/', '\', "..") or is too long for its file name is refused.

#include <cstddef>
#include <cstdint>

#include "core/system/name.h"
#include "farm/gamelogic/flowmenus/newgamemenu.h"
#include "ux/ux.text.h"
#include "ux/ux.texture.h"

enum
{
    kScenarioButtons = 48,
    kScenarioLines = 48,
    kScenarioTokens = 16,
    kScenarioNameLength = 127,
    kScenarioDescriptionLength = 1023,
    kScenarioFileNameLength = 127,
};

struct TScenario
{
    TName id;
    TName group;  // the map's group text id
    UX::TLocalization name;
    UX::TLocalization description;
    int32_t picture;
};

struct TScenarioList
{
    int32_t count = 0;
    TScenario aScenario[kScenarioButtons];

    void Clear() { count = 0; }
};

// The scenarios of the process (rebuilt on every show of the menu).
extern TScenarioList gScenarios;

// Reads a scenario list in the given language into the list (emptied first); bad lines are logged
// under the menu's show handler and skipped. Returns the number of scenarios.
int ParseScenarioList(const char* data, size_t size, const char* language, TScenarioList* list);

class TUIScenarioMenu : public TUIGameStartMenu<53>
{
public:
    enum
    {
        kForm = 0,
        kFirstScenario = 2,
        kBack = 50,
        kPanel = 51,
    };

    TUIScenarioMenu();

    void OnInitialize() override;

    // Reads the list and places a button for each scenario; without a list the menu is left.
    void frm_OnShow();
    // Scenario i starts (asked first while a game is loaded).
    void StartRequest(int index);
    int GetPictureCount() const { return pictureCount; }

    int OnScenario(UX::TControl* sender, void* argument);
    // Draws a scenario button's name beside its caption and its description below.
    int OnScenarioDraw(UX::TControl* sender, void* argument);
    int OnBack(UX::TControl* sender, void* argument);
    int OnShown(UX::TControl* sender, void* argument);

    TName fileName;

private:
    void _Start() override;

    int32_t pictureCount;
    UX::TImage aPicture[kScenarioButtons];
};
