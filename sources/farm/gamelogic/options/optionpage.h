#pragma once
// What every options page with console variables shares (video, audio, controls, game): Back,
// Apply, Defaults and the form's show event, the committed values and the question before
// unsaved changes are dropped.
//
// A page derives from its menu and from TOptionPage, fills `list` in OnInitialize, calls
// BindPage and gives its Refresh (controls from the variables). Its change handlers write a
// control's value through `list.Find(&variable).SetValue(...)` and call UpdateApply. The first
// show writes every variable back once (so its change handler runs) and commits; Apply commits
// and saves the profile; Back with changes asks, and OK reverts; Defaults asks, and OK resets.

#include <cstdint>

#include "farm/gamelogic/menus/gamecontrols.h"
#include "farm/gamelogic/menus/messagedialog.h"
#include "farm/gamelogic/options/optionsservices.h"
#include "farm/gamelogic/options/optionvariables.h"
#include "ux/ux.core.h"
#include "ux/ux.texture.h"

class TOptionPage
{
public:
    // The page's menu and its references of Back, Apply and Defaults (the form is reference 0).
    TOptionPage(UX::TInstance* menu, int back, int apply, int defaults);
    virtual ~TOptionPage() {}

    // The control of a reference of the page's menu (null when unset).
    UX::TControl* Ref(int index) const;
    UX::TControl* PageForm() const { return Ref(0); }
    // Binds Back, Apply, Defaults and the form's show event.
    void BindPage();
    // Fills the list in this order, once: the page binds again with every load of the UI repository,
    // and the list keeps the defaults of its first initialisation.
    void FillList(TDeferredVariable* const* variables, int count);
    // The menu shown again when the page is left (its form, reference 0).
    void SetParentMenu(UX::TInstance* parent) { parentMenu = parent; }

    void SetApply(bool enabled);
    void UpdateApply() { SetApply(IsChanged()); }
    virtual bool IsChanged() { return list.IsChanged(); }

    // The form was shown: the first show once, then the refresh.
    virtual void OnShown();
    void FirstShow();
    // The first show's write-back: every variable gets its own value again (list order).
    virtual void WriteBack();
    // Every control from the current variable values.
    virtual void Refresh() = 0;
    // Refresh with the value handlers off: setting a control from its variable writes nothing back
    // (a lossy conversion, such as the music bar's eighths, would change the setting by showing it).
    void RefreshControls();
    // A refresh is in progress: value handlers return at once.
    bool Refreshing() const { return refreshing > 0; }
    // Apply: commit, the page's own steps, Apply disabled, the profile saved and the user's
    // configuration scripts written (SaveMask), which the start script brings back.
    virtual void Apply();
    virtual int SaveMask() { return kSaveVariables | kSaveStartupVariables; }
    virtual void ApplyExtra() {}
    // After the list reverted (Back answered OK), after it reset to the defaults (before the
    // refresh) and after that refresh.
    virtual void RevertExtra() {}
    virtual void DefaultsExtra() {}
    virtual void AfterDefaults() {}
    // While true, Back and Defaults are ignored (a key capture waits for its input).
    virtual bool IsBusy() { return false; }

    // Hides the form, depth 1, shows the parent menu's form.
    void Leave();

    int OnBackClick(UX::TControl* sender, void* argument);
    int OnApplyClick(UX::TControl* sender, void* argument);
    int OnDefaultsClick(UX::TControl* sender, void* argument);
    int OnFormShow(UX::TControl* sender, void* argument);
    int OnBackAnswer(UX::TControl* sender, TDialogAnswer* answer);
    int OnDefaultsAnswer(UX::TControl* sender, TDialogAnswer* answer);

public:
    UX::TInstance* menu;
    UX::TInstance* parentMenu;
    int32_t backRef, applyRef, defaultsRef;
    TOptionVariableList list;
    int32_t firstShown;
    // Refreshes in progress (nested ones count).
    int32_t refreshing;
};

// Counts a refresh in progress for its scope.
class TRefreshScope
{
public:
    explicit TRefreshScope(TOptionPage* page) : counter(&page->refreshing) { ++*counter; }
    ~TRefreshScope() { --*counter; }

private:
    int32_t* counter;
};

// The inner controls of the game's rows (null when the row or its part is missing).
UX::TSelector* SelectorOf(UX::TControl* row);
UX::TCheckBox* CheckBoxOf(UX::TControl* row);
UX::TTrackBar* TrackBarOf(UX::TControl* row);
// A row's value: the selected entry (-1 without a selector), the tick (0 or 1), the position.
int SelectedOf(UX::TControl* row);
int CheckedOf(UX::TControl* row);
int PositionOf(UX::TControl* row);
// Setting a row: a selector's entry (clamped to its entries), a check box's tick, a track bar's
// range and position. A selector or check box fires its event only on a change.
void SelectEntry(UX::TControl* row, int index);
void SetChecked(UX::TControl* row, int checked);
void SetTrackRange(UX::TControl* row, int minimum, int maximum);
void SetPosition(UX::TControl* row, int position);
// Empties a selector's entries, and appends one (a text key, or a plain text).
void ClearEntries(UX::TControl* row);
void AddEntryKey(UX::TControl* row, const char* key);
void AddEntryText(UX::TControl* row, const char16_t* text);
// Binds a row's change (selection, tick or position) to an owner's handler.
template <class Owner>
void BindChange(UX::TControl* row, Owner* owner, int (Owner::*handler)(UX::TControl*, void*));
// Binds the pointer entering a row to the focus handler of the menus.
void BindFocus(UX::TControl* row);

// ---- template implementations

template <class Owner>
void BindChange(UX::TControl* row, Owner* owner, int (Owner::*handler)(UX::TControl*, void*))
{
    if (UX::TSelector* selector = SelectorOf(row))
        selector->SelectionChangedEvent.Add(owner, handler);
    else if (UX::TCheckBox* check = CheckBoxOf(row))
        check->CheckEvent.Add(owner, handler);
    else if (UX::TTrackBar* track = TrackBarOf(row))
        track->ValueChangedEvent.Add(owner, handler);
}
