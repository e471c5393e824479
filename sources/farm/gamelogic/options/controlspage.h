#pragma once
// The controls page: the look settings (mouse and joystick) and the keys of the named input
// actions. A selector switches between eleven panels: panel 0 the look settings, panels 1 to 10
// one action group each, a row per action with a primary and a secondary key button. Key
// bindings are edited as pending names and bound to the actions by Apply only.
//
// A click on a key button starts a capture: the input manager hands the next raw input to the
// page's hook instead of the actions, and the page's next frame takes it as the cell's key
// ("Esc" keeps the key, "BackSpace" clears it).

#include <cstdint>

#include "core/system/name.h"
#include "core/system/templates/sarray.h"
#include "engine/input/input.h"
#include "farm/gamelogic/menus/menu.h"
#include "farm/gamelogic/options/optionpage.h"

enum
{
    kKeyBindings = 64,
    kKeyRows = 12,        // rows of one group's panel
    kKeyGroups = 8,       // groups with rows
    kControlPanels = 11,  // the look settings and ten groups
};

struct TKeyBinding
{
    TInputAction* action;
    TName primary;    // pending names; empty: no key in that slot
    TName secondary;
};

class TKeyBindingList
{
public:
    // The entry of an action, or a shared empty one.
    TKeyBinding& Find(TInputAction* action);
    // Appends an entry with the action's bound names; a 65th is not kept.
    void Add(TInputAction* action);
    // Pending names from the bound inputs, from the stored (default) names.
    void Reset();
    void SetDefaults();
    // A pending name differs from the bound input's name in its slot.
    bool IsChanged() const;
    // Binds every entry's pending names (an empty or unknown name binds nothing in its slot).
    void Apply();

    int GetCount() const { return entries.GetCount(); }
    TKeyBinding& operator[](int i) { return entries[i]; }

public:
    SArray<TKeyBinding, kKeyBindings, 0> entries;
};

// The name of an action's bound input in a slot (empty when unbound).
TName BoundName(const TInputAction* action, int slot);
// The actions of a group: its leading listed ones.
int GetGroupActionCount(const TInputActionGroup* group);

// Takes the raw input the input manager hands over while a capture runs.
class TKeyCaptureHook : public TInputMethods
{
public:
    void OnRawInput(TInput* received) override { input = received; }
    TInput* input = nullptr;
};

class TUIOptionsControlsMenu : public TUIMenu<118>, public TOptionPage
{
public:
    enum
    {
        kForm = 0,
        kBack = 2,
        kGroup = 3,
        kApply = 4,
        kDefaults = 5,
        kFirstPanel = 7,
        kMouseSensitivity = 18,
        kInvertAxis = 19,
        kJoystickHorizontal = 20,
        kJoystickVertical = 21,
        kFirstKeyRow = 22,
    };

    TUIOptionsControlsMenu();
    void OnInitialize() override;
    void Refresh() override;
    void OnShown() override;
    void WriteBack() override;
    void ApplyExtra() override;
    // The key bindings too.
    int SaveMask() override { return kSaveVariables | kSaveStartupVariables | kSaveInputActions; }
    void RevertExtra() override { bindings.Reset(); }
    void DefaultsExtra() override { bindings.SetDefaults(); }
    bool IsBusy() override { return sHook.input != nullptr; }
    bool IsChanged() override { return list.IsChanged() || bindings.IsChanged(); }

    // Row r of display group g (null beyond the rows).
    UX::TExtendedKeyInput* KeyRow(int group, int row) const;
    // The panel of a selector entry shown, the others hidden.
    void ShowPanel(int panel);

    int OnGroupChanged(UX::TControl* sender, void* argument);
    int OnLookChanged(UX::TControl* sender, void* argument);
    int OnKeyClick(UX::TControl* sender, void* argument);
    int OnFrame(UX::TControl* sender, void* argument);

    static TKeyCaptureHook sHook;

public:
    TKeyBindingList bindings;
    int32_t captureCell;   // 2 x row + slot of the key button waiting for its key, -1 none
    int32_t captureGroup;  // the display group shown when the capture started
};
