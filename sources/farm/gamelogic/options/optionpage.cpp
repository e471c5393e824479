/*
 * Runs an options page from binding through showing, applying, going back and resetting. Clicks
 * and show events land in short handlers that move values between the variable list, which keeps
 * committed and default values, and the controls, which the derived page's Refresh fills. Back
 * with unsaved changes and Defaults only open a question, and the work is done in the answer
 * handler. The free functions at the end read and set rows, whether a row is an extended control
 * or the bare inner one.
 */
#include "farm/gamelogic/options/optionpage.h"

#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/options/optionsservices.h"
#include "ux/controls/ux.control.composite.h"

TOptionPage::TOptionPage(UX::TInstance* pageMenu, int back, int apply, int defaults)
    : menu(pageMenu), parentMenu(nullptr), backRef(back), applyRef(apply), defaultsRef(defaults), list(), firstShown(0), refreshing(0)
{
}

// A missing menu or an index outside its slots, such as -1, gives null, so callers test the result
// before using it.
UX::TControl* TOptionPage::Ref(int index) const
{
    if (!menu || index < 0 || index >= menu->GetSlotCount())
        return nullptr;
    return static_cast<UX::TControl*>(menu->GetSlots()[index].pControl);
}

void TOptionPage::BindPage()
{
    if (UX::TControl* back = Ref(backRef))
        BindMenuButton(back, this, &TOptionPage::OnBackClick);
    if (UX::TControl* apply = Ref(applyRef))
        BindMenuButton(apply, this, &TOptionPage::OnApplyClick);
    if (UX::TControl* defaults = Ref(defaultsRef))
        BindMenuButton(defaults, this, &TOptionPage::OnDefaultsClick);
    if (UX::TControl* form = PageForm())
        form->ShowEvent.Add(this, &TOptionPage::OnFormShow);
}

void TOptionPage::FillList(TDeferredVariable* const* variables, int count)
{
    // A second fill would append duplicate entries whose defaults come from whatever the variables
    // hold by then.
    if (list.entries.GetCount() > 0)
        return;
    for (int i = 0; i < count; ++i)
        list.Add(variables[i]);
}

void TOptionPage::SetApply(bool enabled) { UX::SetEnabled(Ref(applyRef), enabled); }

void TOptionPage::OnShown()
{
    // The first commit has to come before UpdateApply: until then the committed values are empty,
    // and comparing them with the variables would tell nothing about the player's changes.
    FirstShow();
    RefreshControls();
    UpdateApply();
}

void TOptionPage::RefreshControls()
{
    TRefreshScope scope(this);
    Refresh();
}

void TOptionPage::FirstShow()
{
    if (firstShown)
        return;
    // Set before the write-back, so a change handler that leads back here does not start a second
    // one.
    firstShown = 1;
    WriteBack();
    list.Commit();
}

void TOptionPage::WriteBack()
{
    // GetValue hands out a reference, so the value is copied first and the variable is not written
    // from its own storage.
    for (TOptionVariable& entry : list.entries)
        entry.SetValue(TVariableValue(entry.GetValue()));
}

void TOptionPage::Apply()
{
    list.Commit();
    ApplyExtra();
    SetApply(false);
    SaveSettings(SaveMask());
}

void TOptionPage::Leave()
{
    if (UX::TControl* form = PageForm())
        form->Hide(0);
    gUIMain.mainMenu.SetMenuDepth(1);
    if (parentMenu && parentMenu->GetSlotCount() > 0)
        if (auto* form = static_cast<UX::TControl*>(parentMenu->GetSlots()[0].pControl))
            form->Show(0);
}

int TOptionPage::OnBackClick(UX::TControl*, void*)
{
    if (IsBusy())
        return 0;
    if (!IsChanged())
    {
        Leave();
        return 0;
    }
    // The page stays open with its changes until OnBackAnswer receives the reply.
    gUIMain.messageDialog.Show(UX::TLocalization::FromKey("locChangesMadeCaption"),
                               UX::TLocalization::FromKey("locChangesMadeText"), this, &TOptionPage::OnBackAnswer,
                               kDialogQuestion, kDialogScreenMenu);
    return 0;
}

int TOptionPage::OnBackAnswer(UX::TControl*, TDialogAnswer* answer)
{
    if (!answer || answer->result != 1)
        return 0;
    // The values go back before the refresh because Refresh reads the variables; in the other
    // order the controls would still show the dropped changes.
    list.Revert();
    RevertExtra();
    RefreshControls();
    Leave();
    return 0;
}

int TOptionPage::OnApplyClick(UX::TControl*, void*)
{
    Apply();
    return 0;
}

int TOptionPage::OnDefaultsClick(UX::TControl*, void*)
{
    if (IsBusy())
        return 0;
    gUIMain.messageDialog.Show(UX::TLocalization::FromKey("locDefaultsCaption"),
                               UX::TLocalization::FromKey("locDefaultsText"), this, &TOptionPage::OnDefaultsAnswer,
                               kDialogQuestion, kDialogScreenMenu);
    return 0;
}

int TOptionPage::OnDefaultsAnswer(UX::TControl*, TDialogAnswer* answer)
{
    if (!answer || answer->result != 1)
        return 0;
    // The reset also commits, so a later revert returns to the defaults and not to the settings
    // before them.
    list.ResetToDefaults();
    DefaultsExtra();
    RefreshControls();
    AfterDefaults();
    return 0;
}

int TOptionPage::OnFormShow(UX::TControl*, void*)
{
    OnShown();
    return 0;
}

// ---------------------------------------------------------------------------
// Rows

UX::TSelector* SelectorOf(UX::TControl* row)
{
    // The extended row is tried first because it holds the selector as a part. A null row fails
    // both casts and gives null.
    auto* extended = dynamic_cast<UX::TExtendedSelector*>(row);
    return extended ? extended->pSelector : dynamic_cast<UX::TSelector*>(row);
}

UX::TCheckBox* CheckBoxOf(UX::TControl* row)
{
    auto* extended = dynamic_cast<UX::TExtendedCheckBox*>(row);
    return extended ? extended->pCheckBox : dynamic_cast<UX::TCheckBox*>(row);
}

UX::TTrackBar* TrackBarOf(UX::TControl* row)
{
    auto* extended = dynamic_cast<UX::TExtendedTrackBar*>(row);
    return extended ? extended->pTrackbar : dynamic_cast<UX::TTrackBar*>(row);
}

int SelectedOf(UX::TControl* row)
{
    UX::TSelector* selector = SelectorOf(row);
    return selector ? selector->selected : -1;
}

int CheckedOf(UX::TControl* row)
{
    UX::TCheckBox* check = CheckBoxOf(row);
    return check && check->checked ? 1 : 0;
}

// A missing track bar gives 0, which a caller cannot tell from a bar standing at 0.
int PositionOf(UX::TControl* row)
{
    UX::TTrackBar* track = TrackBarOf(row);
    return track ? track->value : 0;
}

void SelectEntry(UX::TControl* row, int index)
{
    if (UX::TSelector* selector = SelectorOf(row))
        selector->SetSelectedIndex(index);
}

void SetChecked(UX::TControl* row, int checked)
{
    if (UX::TCheckBox* check = CheckBoxOf(row))
        check->SetChecked(checked ? 1 : 0, 0);
}

void SetTrackRange(UX::TControl* row, int minimum, int maximum)
{
    // Both bounds must lie within -32768 to 32767, since they are stored as 16-bit numbers.
    if (auto* extended = dynamic_cast<UX::TExtendedTrackBar*>(row))
        extended->SetRange(int16_t(minimum), int16_t(maximum));
    else if (UX::TTrackBar* track = TrackBarOf(row))
    {
        track->minimum = int16_t(minimum);
        track->maximum = int16_t(maximum);
        // The present value is set again only after both bounds are stored, so the bar handles it
        // under the new range.
        track->SetValue(track->value, 0);
    }
}

void SetPosition(UX::TControl* row, int position)
{
    if (auto* extended = dynamic_cast<UX::TExtendedTrackBar*>(row))
        extended->SetValue(position);
    else if (UX::TTrackBar* track = TrackBarOf(row))
        track->SetValue(position, 0);
}

void ClearEntries(UX::TControl* row)
{
    UX::TSelector* selector = SelectorOf(row);
    if (!selector)
        return;
    // Goes through the whole text array, not just the used entries. The selected index is left as
    // it was.
    for (UX::TLocalization& text : selector->entries.aText)
        text.Release();
    selector->entries.count = selector->entries.textCount = 0;
}

namespace
{
UX::TLocalization* NextEntry(UX::TControl* row)
{
    UX::TSelector* selector = SelectorOf(row);
    if (!selector || selector->entries.count >= UX::kEntryListSize)
        return nullptr;
    UX::TEntryList& entries = selector->entries;
    // An entry's value is its own index: with three entries present, slot 3 gets value 3 and both
    // counts become 4. A full list gives null above, and the new entry is dropped.
    entries.aValue[entries.count] = entries.count;
    UX::TLocalization* text = &entries.aText[entries.count];
    entries.textCount = ++entries.count;
    return text;
}
}  // namespace

void AddEntryKey(UX::TControl* row, const char* key)
{
    if (UX::TLocalization* text = NextEntry(row))
        text->AssignId(TName(key));
}

void AddEntryText(UX::TControl* row, const char16_t* text)
{
    if (UX::TLocalization* entry = NextEntry(row))
        entry->AssignText(text);
}

void BindFocus(UX::TControl* row)
{
    if (row)
        row->MouseEnterEvent.Add(TFocusOnEnter::Get(), &TFocusOnEnter::OnEnter);
}
