#pragma once
// The base of every game menu, dialog and HUD window: a UX instance bound to the layout named like
// its class (instance "Default"), holding its control references in the order the layout lists
// them (reference 0 is the form). Its one operation of its own, OnInitialize, binds the handlers
// once the layout is loaded; it never creates controls.
//
//     class TUIExampleMenu : public TUIMenu<3>
//     {
//     public:
//         TUIExampleMenu() : TUIMenu<3>("TUIExampleMenu") {}
//         void OnInitialize() override { BindMenuButton(Control(1), this, &TUIExampleMenu::OnBack); }
//         int OnBack(UX::TControl* sender, void* argument);
//     };

#include "ux/ux.core.h"
#include "ux/ux.manager.h"
#include "ux/ux.texture.h"

template <int N>
class TUIMenu : public UX::TInstanceSlots<N>
{
public:
    static constexpr int kControls = N;

    explicit TUIMenu(const char* layoutName) : UX::TInstanceSlots<N>(layoutName) {}

    // Control reference i (null when the layout left it unset or it resolves to nothing).
    template <class T = UX::TControl>
    T* Control(int i) const
    {
        return i >= 0 && i < N ? static_cast<T*>(this->aControl[i].pControl) : nullptr;
    }
    UX::TControl* Form() const { return Control(0); }
};

// Gives the keyboard focus to the control the pointer entered.
class TFocusOnEnter
{
public:
    int OnEnter(UX::TControl* sender, void* argument);
    static TFocusOnEnter* Get();
};

// The rule of every menu button: its click runs the action, its pointer-enter takes the keyboard
// focus, so that the mouse and the menu keys move one focus. Binding twice leaves one handler each.
template <class Owner>
void BindMenuButton(UX::TControl* button, Owner* owner, int (Owner::*action)(UX::TControl*, void*))
{
    if (!button)
        return;
    button->ClickEvent.Add(owner, action);
    button->MouseEnterEvent.Add(TFocusOnEnter::Get(), &TFocusOnEnter::OnEnter);
}

// No control of the tree takes the keyboard focus, for the windows whose keys belong to the game: a
// control holding the focus keeps the game's input handler from running, so after the first click
// the game's keys and its mouse picking would stop until a click beside the window.
inline void DropTabStops(UX::TControl* control)
{
    if (!control)
        return;
    control->Flags &= ~UX::kTabStop;
    for (UX::TControl* child = control->lChild.pFirst; child; child = child->pNext)
        DropTabStops(child);
}

// The prototype of a menu class: one static object constructed on first use while the UX
// manager's instance registration is held closed, so it takes no instance number.
template <class T>
T* GetMenuPrototype()
{
    static T* prototype = [] {
        const bool closed = gUXManager->registrationClosed;
        gUXManager->registrationClosed = true;
        static T object;
        gUXManager->registrationClosed = closed;
        return &object;
    }();
    return prototype;
}

// The control's text from a localization key; nothing for a null control.
inline void SetControlKey(UX::TControl* control, TName key)
{
    if (!control)
        return;
    UX::TLocalization text;
    text.AssignId(key);
    control->SetText(text);
}

// Shows a control (its transition runs) or hides it at once; nothing for a null control.
inline void ShowOrHide(UX::TControl* control, int show)
{
    if (!control)
        return;
    if (show)
        control->Show(0);
    else
        control->Hide(1);
}
