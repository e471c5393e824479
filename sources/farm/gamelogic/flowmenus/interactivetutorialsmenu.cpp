/*
 * Turns the tutorial manager's tutorials into buttons and starts the one that is clicked. Handlers
 * are attached once in OnInitialize, while Fill redoes the buttons each time the form is shown, so
 * a tutorial completed since the last visit appears in its other style. A filled button carries
 * its tutorial's index in UserData, and the click handler passes that index back to the manager.
 */
#include "farm/gamelogic/flowmenus/interactivetutorialsmenu.h"

#include <algorithm>

#include "farm/gamelogic/flowmenus/flowservices.h"
#include "farm/gamelogic/flowmenus/newgamemenu.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/tutorial/tutorial.h"
#include "ux/controls/ux.control.scroller.h"

namespace
{
// The image mode of the preview: the button's picture as it is.
constexpr int32_t kPreviewImageMode = 3;
}  // namespace

void TUIInteractiveTutorialsMenu::OnInitialize()
{
    BindMenuButton(Control(kBack), this, &TUIInteractiveTutorialsMenu::OnBack);
    for (int i = 0; i < kInteractiveTutorialButtons; ++i)
        if (UX::TControl* button = Control(kFirstButton + i))
        {
            BindMenuButton(button, this, &TUIInteractiveTutorialsMenu::OnTutorial);
            button->MouseEnterEvent.Add(this, &TUIInteractiveTutorialsMenu::OnButtonEnter);
        }
    if (UX::TControl* form = Form())
        form->ShowEvent.Add(this, &TUIInteractiveTutorialsMenu::OnShown);
}

void TUIInteractiveTutorialsMenu::Fill()
{
    // The clamp keeps the tutorial index within the buttons there are: 20 tutorials would fill 15
    // buttons.
    const int count = std::clamp(gTutorialManager->TutorialCount(), 0, int(kInteractiveTutorialButtons));
    const uint32_t completed = gTutorialManager->progress;
    float buttonHeight = 0.0f;
    for (int i = 0; i < kInteractiveTutorialButtons; ++i)
    {
        UX::TControl* button = Control(kFirstButton + i);
        if (!button)
            continue;
        if (i >= count)
        {
            button->Hide(1);
            continue;
        }
        button->SetText(UX::TLocalization::FromKey(gTutorialManager->GetTutorial(i)->name.GetString()));
        button->UserData = i;
        // The style's images would size the button: it keeps its place, anchors and size.
        const UX::TRect offset = button->Layout.Offset;
        const UX::TEdges anchors = button->Anchors;
        // Bit i of the progress word stands for tutorial i: with progress 5 (binary 101) buttons 0
        // and 2 get the completed style.
        button->ApplyStyle(TName((completed >> i) & 1 ? kCompletedStyle : kButtonStyle));
        button->Anchors = anchors;
        button->SetPosition(offset.x, offset.y);
        button->SetSize(offset.width, offset.height);
        button->Show(0);
        buttonHeight = offset.height;
    }
    // The last filled button's height is taken for the whole list: 6 tutorials with buttons 30
    // high give 6 * (30 + 4) = 204.
    if (auto* panel = Control<UX::TPanel>(kListPanel))
        panel->SetContentHeight(float(count) * (buttonHeight + kButtonGap));
}

int TUIInteractiveTutorialsMenu::OnBack(UX::TControl*, void*)
{
    if (UX::TControl* form = Form())
        form->Hide(0);
    gUIMain.mainMenu.SetMenuDepth(1);
    if (selectGameMenu)
        selectGameMenu->ShowAgain();
    return 0;
}

int TUIInteractiveTutorialsMenu::OnTutorial(UX::TControl* sender, void*)
{
    // The sender must be one of this menu's tutorial buttons before its UserData is taken as a
    // tutorial index.
    for (int i = 0; i < kInteractiveTutorialButtons; ++i)
        if (sender && Control(kFirstButton + i) == sender)
        {
            if (UX::TControl* form = Form())
                form->Hide(0);
            gTutorialManager->StartTutorial(sender->UserData);
            return 0;
        }
    return 0;
}

int TUIInteractiveTutorialsMenu::OnButtonEnter(UX::TControl* sender, void*)
{
    UX::TControl* preview = Control(kPreview);
    if (!preview || !sender)
        return 0;
    preview->SetBackgroundTexture(sender->BackgroundImage.pTexture, 0);
    preview->BackgroundImage.mode = kPreviewImageMode;
    return 0;
}

int TUIInteractiveTutorialsMenu::OnShown(UX::TControl*, void*)
{
    Fill();
    return 0;
}
