/*
 * Connects the options menu's buttons to the pages they open. Each page button shares one click
 * handler, which finds the sender among the menu's references and shows the form of the page
 * stored at the matching place. TUIOptions supplies those pages and gives each one the way back,
 * so SetPages must have run before a click can show anything.
 */
#include "farm/gamelogic/options/optionsmenu.h"

#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/options/optionsservices.h"

TUIOptionsMenu::TUIOptionsMenu() : TUIMenu<7>("TUIOptionsMenu"), apPage{} {}

void TUIOptionsMenu::SetPages(UX::TInstance* const pages[kPages])
{
    for (int i = 0; i < kPages; ++i)
        apPage[i] = pages[i];
}

void TUIOptionsMenu::OnInitialize()
{
    BindMenuButton(Control(kBack), this, &TUIOptionsMenu::OnBack);
    if (IsLanguageLocked())
        if (UX::TControl* language = Control(kLanguage))
            language->Hide(1);
    for (int ref = kLanguage; ref <= kGame; ++ref)
        BindMenuButton(Control(ref), this, &TUIOptionsMenu::OnPage);
    if (UX::TControl* form = Form())
        form->ShowEvent.Add(this, &TUIOptionsMenu::OnFormShow);
}

int TUIOptionsMenu::OnBack(UX::TControl*, void*)
{
    BackToMainMenu(this);
    return 0;
}

int TUIOptionsMenu::OnPage(UX::TControl* sender, void*)
{
    for (int ref = kLanguage; ref <= kGame; ++ref)
    {
        // The sender test matters because an absent button is null too and would otherwise match a
        // null sender.
        if (!sender || Control(ref) != sender)
            continue;
        SlideMenuOutForward(this);
        // Page buttons start at reference 2, so kLanguage maps to index 0 and kGame, reference 6,
        // to index 4.
        UX::TInstance* page = apPage[ref - kLanguage];
        if (page && page->GetSlotCount() > 0)
            if (auto* form = static_cast<UX::TControl*>(page->GetSlots()[0].pControl))
                form->Show(0);
    }
    return 0;
}

int TUIOptionsMenu::OnFormShow(UX::TControl*, void*)
{
    // The lock is checked again on every show, so the button follows a change made after
    // initialisation.
    if (UX::TControl* language = Control(kLanguage))
    {
        if (IsLanguageLocked())
            language->Disable();
        else
            language->Enable();
    }
    return 0;
}

TUIOptions::TUIOptions()
{
    // The order must follow kLanguage to kGame, since OnPage finds a page by position. The stored
    // addresses point into this object, so it must stay where it was constructed.
    UX::TInstance* const pages[TUIOptionsMenu::kPages] = {&language, &video, &audio, &controls, &game};
    menu.SetPages(pages);
    language.SetParentMenu(&menu);
    video.SetParentMenu(&menu);
    audio.SetParentMenu(&menu);
    controls.SetParentMenu(&menu);
    game.SetParentMenu(&menu);
}
