/*
 * Edits look settings and key bindings side by side: the look settings as values in list, the keys
 * as pending names in bindings. The first OnShown collects the actions of all groups into
 * bindings, and Refresh shows both sets. A key change runs over several calls: OnKeyClick notes
 * the cell and installs sHook, the hook stores an input, and a later OnFrame turns it into a
 * pending name and redraws. Actions keep their old inputs until ApplyExtra binds the pending
 * names. Selector entry 0 is the look panel, so group numbers are the entry less one.
 */
#include "farm/gamelogic/options/controlspage.h"

#include "engine/input/input.h"
#include "farm/gamelogic/options/optionsservices.h"
#include "ux/controls/ux.control.composite.h"
#include "ux/controls/ux.control.scroller.h"

namespace
{
TDeferredVariable sMouseSensitivity("device.mouse.sensitivity");
TDeferredVariable sInvertAxis("device.invert.axis");
TDeferredVariable sJoystickHorizontal("joystick.rotation.sensitivity.horizontal");
TDeferredVariable sJoystickVertical("joystick.rotation.sensitivity.vertical");

// Joystick sensitivities show in quarters.
constexpr float kJoystickStep = 0.25f;

const TName kEscape = TName::FromText("Esc");
const TName kBackSpace = TName::FromText("BackSpace");

// The name doubles as the localization id of the key's caption; an empty name gets the text for no
// key.
UX::TLocalization KeyText(TName name)
{
    if (name.IsEmpty())
        return UX::TLocalization::FromText(GetOptionsText(TName("locNone")));
    UX::TLocalization text;
    text.AssignId(name);
    return text;
}
}  // namespace

// One hook serves the class. A non-null input means that a captured key still waits for OnFrame,
// which is also what IsBusy reports.
TKeyCaptureHook TUIOptionsControlsMenu::sHook;

// ---------------------------------------------------------------------------
// Bindings

TName BoundName(const TInputAction* action, int slot)
{
    // Slot 0 is the primary input and any other slot the secondary. A null action and an unbound
    // slot both give the empty name, so callers need no check of their own.
    TInput* input = !action ? nullptr : slot == 0 ? action->pPrimary : action->pSecondary;
    return input ? *input->GetName() : TName();
}

int GetGroupActionCount(const TInputActionGroup* group)
{
    int n = 0;
    // Counting ends at the first null, so actions listed after a gap are not counted. A null group
    // counts as 0.
    while (group && n < kInputGroupActions && group->aSortedAction[n])
        ++n;
    return n;
}

TKeyBinding& TKeyBindingList::Find(TInputAction* action)
{
    for (TKeyBinding& entry : entries)
        if (entry.action == action)
            return entry;
    // The shared entry is wiped at each miss, so that nothing written through an earlier reference
    // shows up later. Callers that want to write must test its action for null first, as OnFrame
    // does.
    static TKeyBinding empty;
    empty = TKeyBinding{};
    return empty;
}

// Does not look for an existing entry of the action, so each action should be added once; Find
// would return only the first of two.
void TKeyBindingList::Add(TInputAction* action)
{
    if (!entries.IsFull())
        entries.Add(TKeyBinding{action, BoundName(action, 0), BoundName(action, 1)});
}

void TKeyBindingList::Reset()
{
    for (TKeyBinding& entry : entries)
    {
        entry.primary = BoundName(entry.action, 0);
        entry.secondary = BoundName(entry.action, 1);
    }
}

// Changes the pending names only; the actions keep their inputs until Apply.
void TKeyBindingList::SetDefaults()
{
    for (TKeyBinding& entry : entries)
        if (entry.action)
        {
            entry.primary = entry.action->primaryName;
            entry.secondary = entry.action->secondaryName;
        }
}

// Compares with the live bindings and not with a saved copy, so a key that is changed and then
// changed back counts as unchanged.
bool TKeyBindingList::IsChanged() const
{
    for (const TKeyBinding& entry : entries)
        if (entry.primary != BoundName(entry.action, 0) || entry.secondary != BoundName(entry.action, 1))
            return true;
    return false;
}

void TKeyBindingList::Apply()
{
    for (TKeyBinding& entry : entries)
    {
        if (!entry.action || !gInputManager)
            continue;
        // Empty names skip the lookup and pass null, and both slots go to Bind together, so a
        // cleared slot is released as well.
        TInput* primary = entry.primary.IsEmpty() ? nullptr : gInputManager->FindInput(entry.primary);
        TInput* secondary = entry.secondary.IsEmpty() ? nullptr : gInputManager->FindInput(entry.secondary);
        entry.action->Bind(primary, secondary);
    }
}

// ---------------------------------------------------------------------------
// The page

TUIOptionsControlsMenu::TUIOptionsControlsMenu()
    : TUIMenu<118>("TUIOptionsControlsMenu"), TOptionPage(this, kBack, kApply, kDefaults), bindings(), captureCell(-1), captureGroup(-1)
{
}

UX::TExtendedKeyInput* TUIOptionsControlsMenu::KeyRow(int group, int row) const
{
    if (group < 0 || group >= kKeyGroups || row < 0 || row >= kKeyRows)
        return nullptr;
    // The rows of all groups lie in one run of controls, twelve to a group: group 2, row 3 is
    // control 22 + 24 + 3 = 49. The last one, group 7, row 11, is 117, which fits the menu's 118
    // controls.
    return dynamic_cast<UX::TExtendedKeyInput*>(Control(kFirstKeyRow + kKeyRows * group + row));
}

void TUIOptionsControlsMenu::OnInitialize()
{
    BindPage();
    if (UX::TControl* form = Form())
        form->UpdateEvent.Add(this, &TUIOptionsControlsMenu::OnFrame);
    BindChange(Control(kGroup), this, &TUIOptionsControlsMenu::OnGroupChanged);
    const int groups = GetActionGroupCount();
    ClearEntries(Control(kGroup));
    // The look entry has to come first, since ShowPanel and the capture code count the groups from
    // entry 1.
    AddEntryKey(Control(kGroup), "locLook");
    for (int g = 0; g < groups; ++g)
        if (TInputActionGroup* group = GetActionGroup(g))
            AddEntryKey(Control(kGroup), group->name.GetString());
    for (int ref : {kMouseSensitivity, kInvertAxis, kJoystickHorizontal, kJoystickVertical})
        BindChange(Control(ref), this, &TUIOptionsControlsMenu::OnLookChanged);
    BindFocus(Control(kInvertAxis));
    for (int g = 0; g < groups && g < kKeyGroups; ++g)
    {
        const int actions = GetGroupActionCount(GetActionGroup(g));
        for (int r = 0; r < kKeyRows && r < actions; ++r)
            if (UX::TExtendedKeyInput* row = KeyRow(g, r))
            {
                UX::TCheckBox* buttons[2] = {row->pButtonPrimary, row->pButtonSecondary};
                for (int slot = 0; slot < 2; ++slot)
                    if (buttons[slot])
                    {
                        // Packs row and slot into one number that OnFrame splits again: the
                        // secondary button of row 3 gets 7, and 7 / 2 = 3, 7 % 2 = 1.
                        buttons[slot]->UserData = 2 * r + slot;
                        buttons[slot]->ClickEvent.Add(this, &TUIOptionsControlsMenu::OnKeyClick);
                    }
            }
    }
    TDeferredVariable* const variables[] = {&sMouseSensitivity, &sInvertAxis, &sJoystickHorizontal,
                                            &sJoystickVertical};
    FillList(variables, 4);
}

void TUIOptionsControlsMenu::ShowPanel(int panel)
{
    if (panel < 0 || panel >= kControlPanels)
        return;
    if (panel == 2 || panel == 6 || panel == 7)
    {
        const int group = panel - 1;
        // A group with more actions than rows ends at row 11. An empty group gives -1, for which
        // KeyRow returns null, and the content height is left unchanged.
        const int last = std::min(GetGroupActionCount(GetActionGroup(group)), int(kKeyRows)) - 1;
        UX::TControl* first = KeyRow(group, 0);
        UX::TControl* bottom = KeyRow(group, last);
        // The height runs from the top of the first row to the bottom of the last used one: rows
        // at 10 and 340, each 30 high, give 340 + 30 - 10 = 360.
        if (auto* scroll = dynamic_cast<UX::TPanel*>(Control(kFirstPanel + panel)); scroll && first && bottom)
            scroll->SetContentHeight(bottom->Layout.Offset.y + bottom->Layout.Offset.height - first->Layout.Offset.y);
    }
    for (int p = 0; p < kControlPanels; ++p)
        UX::SetShown(Control(kFirstPanel + p), p == panel, 2);  // at once, no transition
    if (auto* scroll = dynamic_cast<UX::TPanel*>(Control(kFirstPanel + panel)))
        scroll->UpdateScroller();
}

int TUIOptionsControlsMenu::OnGroupChanged(UX::TControl*, void*)
{
    ShowPanel(SelectedOf(Control(kGroup)));
    return 0;
}

void TUIOptionsControlsMenu::WriteBack()
{
    ShowPanel(SelectedOf(Control(kGroup)));
    TOptionPage::WriteBack();
}

void TUIOptionsControlsMenu::OnShown()
{
    if (!firstShown)
    {
        FirstShow();
        // Filled in the first-show branch only, because Add would append every action again. Names
        // still pending are therefore not overwritten by a later show.
        for (int g = 0; g < GetActionGroupCount(); ++g)
        {
            TInputActionGroup* group = GetActionGroup(g);
            const int actions = GetGroupActionCount(group);
            for (int a = 0; a < actions; ++a)
                bindings.Add(group->aSortedAction[a]);
        }
    }
    RefreshControls();
    for (int p = 0; p < kControlPanels; ++p)
        if (auto* scroll = dynamic_cast<UX::TPanel*>(Control(kFirstPanel + p)))
            scroll->UpdateScroller();
}

void TUIOptionsControlsMenu::Refresh()
{
    SetPosition(Control(kMouseSensitivity), list.Find(&sMouseSensitivity).GetInt());
    // The inverse of the kJoystickStep scaling in OnLookChanged: 0.75 shows at position 3, and
    // position 3 stores 0.75. Values between two quarters are cut down to the lower one.
    SetPosition(Control(kJoystickHorizontal), int(list.Find(&sJoystickHorizontal).GetFloat() * 4.0f));
    SetPosition(Control(kJoystickVertical), int(list.Find(&sJoystickVertical).GetFloat() * 4.0f));
    SetChecked(Control(kInvertAxis), list.Find(&sInvertAxis).GetInt() != 0);
    for (int g = 0; g < GetActionGroupCount() && g < kKeyGroups; ++g)
    {
        TInputActionGroup* group = GetActionGroup(g);
        const int actions = GetGroupActionCount(group);
        for (int r = 0; r < kKeyRows; ++r)
        {
            UX::TExtendedKeyInput* row = KeyRow(g, r);
            if (!row)
                continue;
            // Rows without an action are hidden before aSortedAction is read, which keeps r within
            // the counted actions.
            if (r >= actions)
            {
                row->Hide(1);
                continue;
            }
            const TKeyBinding& binding = bindings.Find(group->aSortedAction[r]);
            if (row->pButtonPrimary)
                row->pButtonPrimary->SetText(KeyText(binding.primary));
            if (row->pButtonSecondary)
                row->pButtonSecondary->SetText(KeyText(binding.secondary));
        }
    }
    UpdateApply();
}

int TUIOptionsControlsMenu::OnLookChanged(UX::TControl* sender, void*)
{
    if (Refreshing())
        return 0;
    // Senders are the inner track bars and check box, not the composite controls, so each is
    // compared through its accessor. An unknown sender changes no value.
    if (sender == TrackBarOf(Control(kMouseSensitivity)))
        list.Find(&sMouseSensitivity).SetValue(TVariableValue::Int(PositionOf(Control(kMouseSensitivity))));
    else if (sender == TrackBarOf(Control(kJoystickHorizontal)))
        list.Find(&sJoystickHorizontal)
            .SetValue(TVariableValue::Float(float(PositionOf(Control(kJoystickHorizontal))) * kJoystickStep));
    else if (sender == TrackBarOf(Control(kJoystickVertical)))
        list.Find(&sJoystickVertical)
            .SetValue(TVariableValue::Float(float(PositionOf(Control(kJoystickVertical))) * kJoystickStep));
    else if (sender == CheckBoxOf(Control(kInvertAxis)))
        list.Find(&sInvertAxis).SetValue(TVariableValue::Int(CheckedOf(Control(kInvertAxis))));
    UpdateApply();
    return 0;
}

int TUIOptionsControlsMenu::OnKeyClick(UX::TControl* sender, void*)
{
    // A key that has arrived but is not yet handled belongs to the earlier cell, so clicks are
    // ignored until OnFrame has taken it. Before any key arrives, a click on another button moves
    // the capture there.
    if (!sender || sHook.input)
        return 0;
    sender->SetText(UX::TLocalization::FromText(GetOptionsText(TName("locMakeAction"))));
    captureCell = sender->UserData;
    captureGroup = SelectedOf(Control(kGroup)) - 1;
    if (gInputManager)
        gInputManager->SetInputMethods(&sHook);
    return 0;
}

int TUIOptionsControlsMenu::OnFrame(UX::TControl*, void*)
{
    if (!sHook.input || captureCell < 0)
        return 0;
    const int row = captureCell / 2, slot = captureCell % 2;
    const int group = captureGroup;
    // Null when the selector has moved to another group since the click, which makes the binding
    // step below do nothing.
    TInputActionGroup* actions = group == SelectedOf(Control(kGroup)) - 1 ? GetActionGroup(group) : nullptr;
    UX::TExtendedKeyInput* keys = KeyRow(group, row);
    // Kept in a local because the hook's field is cleared before the name is read.
    TInput* input = sHook.input;
    // The capture ends in every case: the hook goes, its input is dropped.
    sHook.input = nullptr;
    if (gInputManager)
        gInputManager->SetInputMethods(nullptr);
    captureCell = -1;
    if (keys)
        for (UX::TCheckBox* button : {keys->pButtonPrimary, keys->pButtonSecondary})
            if (button)
                button->SetChecked(0, 1);
    // A capture keeps the group and row it started on; when the selector moved meanwhile, or the
    // cell names no action, it changes nothing.
    if (actions && row < GetGroupActionCount(actions) && row < kKeyRows)
    {
        TKeyBinding& binding = bindings.Find(actions->aSortedAction[row]);
        if (binding.action)
        {
            TName name = *input->GetName();
            // Esc takes the slot's own pending name as the new one, and BackSpace turns into the
            // empty name, which the next step treats as clearing.
            if (name == kEscape)
                name = slot == 0 ? binding.primary : binding.secondary;
            else if (name == kBackSpace)
                name = TName();
            // Clearing the primary key moves the secondary up: W and Up become Up and none. In the
            // same spirit, a key given to the secondary slot goes to the primary one while that is
            // empty.
            if (name.IsEmpty())
            {
                if (slot == 0)
                {
                    binding.primary = binding.secondary;
                    binding.secondary = TName();
                }
                else
                    binding.secondary = TName();
            }
            else if (slot == 0 || binding.primary.IsEmpty())
                binding.primary = name;
            else
                binding.secondary = name;
        }
    }
    // Runs even when no binding changed, since the clicked button still shows the prompt and needs
    // its key text back.
    RefreshControls();
    return 0;
}

void TUIOptionsControlsMenu::ApplyExtra() { bindings.Apply(); }
