/*
 * Puts the tutorial's picture, texts, progress and highlight on the window's layout controls, and
 * hands presses of the button back to the tutorial manager. OnInitialize comes first: it binds the
 * button and publishes the window through the manager's static pointer. The setters then address
 * controls by their slot in the header's enum, so the slots must match the layout's control order.
 */
#include "farm/gamelogic/tutorial/tutorialwindow.h"

#include <algorithm>

#include "core/cluster/cluster.h"
#include "core/system/format.h"
#include "farm/gamelogic/menus/menuservices.h"
#include "ux/controls/ux.control.button.h"
#include "ux/ux.texture.h"

void TUITutorialWindow::OnInitialize()
{
    BindMenuButton(Control(kNext), this, &TUITutorialWindow::OnNext);
    TTutorialManager::pWindow = this;
}

void TUITutorialWindow::_Show(int control, int show) { ShowOrHide(Control(control), show); }

void TUITutorialWindow::_SetKey(int control, TName key) { SetControlKey(Control(control), key); }

void TUITutorialWindow::ShowPicture(int number)
{
    UX::TControl* picture = Control(kPicture);
    if (!picture)
        return;
    char userId[32];
    // Pads the number to two digits, so 3 looks up "Image_tutorial03".
    FormatStringN(userId, int(sizeof(userId)), "Image_tutorial%02d", number);
    auto* image = gCluster ? static_cast<UX::TImage*>(gCluster->FindUserIdObject(TName(userId))) : nullptr;
    if (!image)
    {
        // Hiding keeps an earlier tutorial's picture from staying up when this one has no image.
        picture->Hide(1);
        return;
    }
    picture->SetBackgroundImage(image, 0);
    picture->Show(0);
}

void TUITutorialWindow::ShowFrame(int show)
{
    UX::TControl* form = Form();
    if (!form)
        return;
    if (show)
    {
        // Centred horizontally at the layout's top, with the layout's size.
        float width = 0.0f, height = 0.0f;
        GetMenuScreenSize(&width, &height);
        // A 480 wide form on a 1280 wide screen lands at x = 400; a form wider than the screen
        // stays at 0 instead of going negative.
        form->SetPosition(std::max(0.0f, (width - form->Layout.Offset.width) * 0.5f), form->Layout.Offset.y);
    }
    _Show(kForm, show);
}

void TUITutorialWindow::SetTitle(TName key) { _SetKey(kTitle, key); }

void TUITutorialWindow::SetText(TName key) { _SetKey(kText, key); }

void TUITutorialWindow::SetStep(const char* text)
{
    if (UX::TControl* step = Control(kStep))
    {
        char16_t wide[32];
        FormatStringNW(wide, 32, u"%S", text ? text : "");
        step->SetText(UX::TLocalization::FromText(wide));
    }
}

void TUITutorialWindow::ShowNext(int show, TName labelKey)
{
    // Hiding leaves the label's old key in place, so callers may pass any key then.
    if (show)
        _SetKey(kNextLabel, labelKey);
    _Show(kNext, show);
    _Show(kNextLabel, show);
}

void TUITutorialWindow::ShowProgress(int show)
{
    _Show(kProgressFrame, show);
    _Show(kProgress, show);
}

void TUITutorialWindow::SetProgress(float fraction)
{
    progress = std::clamp(fraction, 0.0f, 1.0f);
    UX::TControl* frame = Control(kProgressFrame);
    UX::TControl* bar = Control(kProgress);
    // The frame's width is the full length: 200 at 0.25 gives a bar of 50, with the bar's height
    // kept.
    if (frame && bar)
        bar->SetSize(frame->Layout.Offset.width * progress, bar->Layout.Offset.height);
}

void TUITutorialWindow::SetHighlight(float value)
{
    highlight = std::clamp(value, 0.0f, 1.0f);
    if (UX::TControl* glow = Control(kHighlight))
    {
        glow->Layout.Color.a = highlight;
        if (highlight > 0.0f)
            glow->Show(2);
        else
            glow->Hide(1);
    }
}

int TUITutorialWindow::OnNext(UX::TControl*, void*)
{
    if (gTutorialManager)
        gTutorialManager->OnNext();
    return 0;
}
