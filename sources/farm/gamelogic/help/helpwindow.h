#pragma once
// The help window: the layout "TUIHelpMessage" (a frame, a title label and a text label) bound to the
// help points. The point in reach shows its title and text keys; the window is as wide as the screen
// and as high as the wrapped text needs (see THelpMessageSystem::Update).

#include "farm/gamelogic/help/helpmessage.h"
#include "farm/gamelogic/menus/menu.h"

class TUIHelpMessage : public TUIMenu<3>
{
public:
    enum
    {
        kForm = 0,
        kTitle = 1,
        kText = 2,
    };

    TUIHelpMessage() : TUIMenu<3>("TUIHelpMessage") {}

    // Becomes the help points' window.
    void OnInitialize() override;

    // Sets the labels to the localization keys; answers the text label's wrapped height.
    float SetTexts(const char* titleKey, const char* textKey);
    float GetScreenWidth();
    void Place(float x, float y, float width, float height);
    void Show();
    void Hide();
};
