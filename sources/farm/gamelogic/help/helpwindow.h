#pragma once
// The help window: the layout "TUIHelpMessage" (a frame, a title label and a text label) bound to the
// help points. The point in reach shows its title and text keys; the window is as wide as the screen
// and as high as the wrapped text needs (see THelpMessageSystem::Update).

#include "farm/gamelogic/help/helpmessage.h"
#include "farm/gamelogic/menus/menu.h"

class TUIHelpMessage : public TUIMenu<3>, public THelpWindowSeam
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

    float SetTexts(const char* titleKey, const char* textKey) override;
    float GetScreenWidth() override;
    void Place(float x, float y, float width, float height) override;
    void Show() override;
    void Hide() override;
};
