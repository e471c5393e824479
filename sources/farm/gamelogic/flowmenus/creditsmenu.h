#pragma once
// The credits: eight sections (a heading and a block of names each) between a title and two closing
// labels, laid out from the top of the content when the layout is initialised and scrolled up the
// screen while the form shows. A click, or the content leaving the screen, returns to the main menu.
//
// The name blocks show the texts "lblName0" ... "lblName7"; each line break in a block moves the
// sections after it down by 25 reference units.

#include "farm/gamelogic/menus/menu.h"

enum
{
    kCreditsSections = 8,
};

class TUICreditsMenu : public TUIMenu<23>
{
public:
    enum
    {
        kForm = 0,
        kFirstHeading = 1,
        kClosing = 9,
        kFirstNames = 10,
        kTitle = 18,
        kLast = 19,
        kContent = 21,
        kScrollPanel = 22,
    };

    TUICreditsMenu() : TUIMenu<23>("TUICreditsMenu") {}

    void OnInitialize() override;
    // The tops of the sections and labels and the content's height (reference units).
    void Layout();
    // One frame of scrolling; the credits close once the content has left the screen.
    void Scroll(float frameTime);
    // Back to the main menu.
    void Close();

    int OnShown(UX::TControl* sender, void* argument);
    int OnClick(UX::TControl* sender, void* argument);
    int OnUpdate(UX::TControl* sender, void* argument);
};
