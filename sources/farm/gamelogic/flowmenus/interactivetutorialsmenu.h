#pragma once
// The interactive tutorials: one button per tutorial of the tutorial manager (at most 15), drawn in
// the selected style once the tutorial was completed, a preview picture of the button under the
// pointer, and a click that starts the tutorial.

#include "farm/gamelogic/menus/menu.h"

class TUISelectGameMenu;

enum
{
    kInteractiveTutorialButtons = 15,
};

class TUIInteractiveTutorialsMenu : public TUIMenu<23>
{
public:
    enum
    {
        kForm = 0,
        kBack = 2,
        kPreview = 5,
        kListPanel = 6,
        kFirstButton = 8,
    };
    static constexpr const char* kButtonStyle = "SubmenuInteractive_FD13Button";
    static constexpr const char* kCompletedStyle = "SubmenuInteractive_FD13SelectedButton";
    static constexpr float kButtonGap = 4.0f;

    TUIInteractiveTutorialsMenu() : TUIMenu<23>("TUIInteractiveTutorialsMenu"), selectGameMenu(nullptr) {}

    void OnInitialize() override;
    void SetSelectGameMenu(TUISelectGameMenu* menu) { selectGameMenu = menu; }
    // A button for each tutorial, styled by its completion; the rest hidden.
    void Fill();

    int OnBack(UX::TControl* sender, void* argument);
    int OnTutorial(UX::TControl* sender, void* argument);
    int OnButtonEnter(UX::TControl* sender, void* argument);
    int OnShown(UX::TControl* sender, void* argument);

private:
    TUISelectGameMenu* selectGameMenu;
};
