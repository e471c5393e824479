#pragma once
// Check boxes that exclude each other: the radio button (among the radio buttons of one parent; a
// toggle option lets a click empty the group) and the tab, which selects itself in its parent tab
// control; and the tab control, a row of tabs each showing one panel.

#include <cstdint>

#include "ux/ux.checkbox.h"

namespace UX
{
enum
{
    kClassRadioButton = 242,
    kClassTab = 243,
    kClassTabControl = 244,
    kTabControlTabs = 32,
};

class TRadioButton : public TCheckBox
{
public:
    TRadioButton();

    // "$OnClick" checks the button, or with the toggle option flips it; 0 for every action.
    int OnAction(TControl* sender, TName action) override;
    // A left-button release acts as "$OnClick".
    void OnClick(TMouse* mouse) override;
    // A checked button unchecks its checked radio-button siblings (with the toggle option and not
    // silent, their check events fire with this button as sender), takes its style and, unless
    // silent, fires its own check event.
    void SetChecked(int value, int silent) override;
    // Unchecked without events.
    void Uncheck() override;

    void _CheckRecord();
    static TClassInfo* GetClassInfo();

public:
    uint8_t toggle;
    uint8_t _padding[3];
};
ONDA_STORED_LAYOUT(TRadioButton, 1368, toggle, 1364);

class TTab : public TCheckBox
{
public:
    TTab();

    // "$OnClick" and a left-button release check the tab.
    int OnAction(TControl* sender, TName action) override;
    void OnClick(TMouse* mouse) override;
    // A checked tab is selected by its parent tab control.
    void SetChecked(int value, int silent) override;
    // Unchecked without events.
    void Uncheck() override;

    static TClassInfo* GetClassInfo();
};
ONDA_STORED_LAYOUT(TTab, 1364);

class TTabControl : public TControl
{
public:
    TTabControl();

    // Selects the tab: its panel is shown, every other tab unchecked and its panel hidden at once,
    // the tab-changed event fires once (argument: the tab).
    void SelectTab(TTab* tab);
    TTab* GetSelectedTab() const { return GetTab(selected); }
    TTab* GetTab(int index) const { return index >= 0 && index < tabCount ? aTab[index] : nullptr; }
    // With auto-size, the tabs share the width: each (width + spacing) / n wide, a pixel more when the
    // width does not divide evenly, so that neighbours overlap rather than leave a gap.
    void OnShow() override;

    void _CheckRecord();
    void _Release();
    static TClassInfo* GetClassInfo();

public:
    int32_t selected;
    int32_t tabCount;
    TTab* aTab[kTabControlTabs];
    int32_t _reserved;
    TControl* aPanel[kTabControlTabs];
    float tabSpacing;
    uint8_t autoSize;
    uint8_t _padding[3];
    TEventCallbackList TabChangedEvent;
};
ONDA_STORED_LAYOUT(TTabControl, 1620, selected, 1320, tabCount, 1324, aTab, 1328, _reserved, 1456, aPanel, 1460,
                   tabSpacing, 1588, autoSize, 1592, TabChangedEvent, 1596);
}  // namespace UX
