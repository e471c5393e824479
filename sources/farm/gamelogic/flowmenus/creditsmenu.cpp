/*
 * Lays the credits out once and then scrolls them until they end. OnInitialize hooks the form's
 * events and calls Layout, which stacks the sections and gives the panel its content height. Each
 * showing rewinds the scroller, each update event moves it by the frame time, and a click or the
 * end of the content goes through Close to the main menu.
 */
#include "farm/gamelogic/flowmenus/creditsmenu.h"

#include <cstdio>

#include "farm/gamelogic/menus/menuservices.h"
#include "farm/gamelogic/menus/uimain.h"
#include "ux/controls/ux.control.scroller.h"

namespace
{
// Reference units from the top of the content.
constexpr float kTitleTop = 10.0f;
constexpr float kFirstSectionTop = 250.0f;
constexpr float kNamesBelowHeading = 50.0f;
constexpr float kLineBreak = 25.0f;
constexpr float kSectionStep = 150.0f;
constexpr float kLastBelowClosing = 100.0f;
constexpr float kContentWidth = 1000.0f;
constexpr float kContentBelowLast = 508.0f;

void PlaceTop(UX::TControl* control, float top)
{
    // Changes only the vertical place and keeps the layout's x; a missing control is skipped.
    if (control)
        control->SetPosition(control->Layout.Offset.x, top);
}

int LineBreaks(const char16_t* text)
{
    int n = 0;
    for (; text && *text; ++text)
        n += *text == u'\n';
    return n;
}
}  // namespace

void TUICreditsMenu::OnInitialize()
{
    if (UX::TControl* form = Form())
    {
        form->ShowEvent.Add(this, &TUICreditsMenu::OnShown);
        form->ClickEvent.Add(this, &TUICreditsMenu::OnClick);
        form->UpdateEvent.Add(this, &TUICreditsMenu::OnUpdate);
    }
    Layout();
}

void TUICreditsMenu::Layout()
{
    PlaceTop(Control(kTitle), kTitleTop);
    // y runs down the page. A first block with 3 line breaks puts the second heading at 250 + 3 *
    // 25 + 150 = 475.
    float y = kFirstSectionTop;
    for (int i = 0; i < kCreditsSections; ++i)
    {
        PlaceTop(Control(kFirstHeading + i), y);
        UX::TControl* names = Control(kFirstNames + i);
        PlaceTop(names, y + kNamesBelowHeading);
        char key[16];
        snprintf(key, sizeof(key), "lblName%d", i);
        const UX::TLocalization text = UX::TLocalization::FromKey(key);
        if (names)
            names->SetText(text);
        // Counted from the localised text, so the spacing follows the language and holds even if
        // the names control is missing.
        y += kLineBreak * float(LineBreaks(text.GetText()));
        y += kSectionStep;
    }
    PlaceTop(Control(kClosing), y);
    PlaceTop(Control(kLast), y + kLastBelowClosing);
    // With no line breaks at all, y ends at 250 + 8 * 150 = 1450 and the height is 1958. The
    // content and the panel must get the same height, as Scroll tests against the panel's.
    const float height = y + kContentBelowLast;
    if (UX::TControl* content = Control(kContent))
        content->SetSize(kContentWidth, height);
    if (auto* panel = Control<UX::TPanel>(kScrollPanel))
        panel->SetContentHeight(height);
}

void TUICreditsMenu::Scroll(float frameTime)
{
    UX::TControl* form = Form();
    auto* panel = Control<UX::TPanel>(kScrollPanel);
    if (!form || !form->IsShown() || !panel || !panel->pVScroller)
        return;
    UX::TVScroller* scroller = panel->pVScroller;
    scroller->_Scroll(1, frameTime);
    // The scroller stops where the content's last screen shows, so its end counts as the content
    // having left the screen too.
    const UX::TControl* content = panel->pContainer;
    const bool gone = content && content->Layout.Offset.y + panel->contentHeight < 0.0f;
    // An end of 0 means there is no range to scroll; without the test for it, position 0 would
    // count as the end and close the credits at once.
    const int32_t end = scroller->GetMaxPosition();
    if (gone || (end > 0 && scroller->position >= end))
        Close();
}

void TUICreditsMenu::Close()
{
    if (UX::TControl* form = Form())
        form->Hide(0);
    gUIMain.mainMenu.SetMenuDepth(0);
    if (UX::TControl* panel = gUIMain.mainMenu.Panel())
        panel->Show(0);
}

int TUICreditsMenu::OnShown(UX::TControl*, void*)
{
    if (auto* panel = Control<UX::TPanel>(kScrollPanel))
        if (panel->pVScroller)
            panel->pVScroller->SetPosition(0);
    return 0;
}

int TUICreditsMenu::OnClick(UX::TControl*, void*)
{
    Close();
    return 0;
}

int TUICreditsMenu::OnUpdate(UX::TControl*, void*)
{
    // Uses real frame time, so the speed does not depend on the frame rate.
    Scroll(GetRealFrameTime());
    return 0;
}
