/*
 * Keeps one choice checked among several controls in two ways: a radio button walks its parent's
 * children and unchecks the other radio buttons itself, while a tab leaves that work to its parent
 * tab control. Clicks and actions both end in SetChecked, which returns at once when the state
 * would stay the same; otherwise it stores the new state, settles the others, applies the style
 * and then fires the check event. The static objects at the end describe the three classes to the
 * control manager.
 */
#include "ux/controls/ux.control.tab.h"

#include <cmath>
#include <cstring>

#include "core/system/log.h"
#include "engine/system/prototype.h"
#include "ux/ux.controlmanager.h"

namespace UX
{
namespace
{
// Built at compile time, so the names hold their values before the static prototypes at the end
// run the constructors that use them.
constexpr TName kOnClick = TName::FromText("$OnClick");
constexpr TName kNameTab = TName::FromText("TTab");
constexpr TName kNameTabControl = TName::FromText("TTabControl");
}  // namespace

// ---------------------------------------------------------------------------
// Radio buttons

TRadioButton::TRadioButton() : toggle(0), _padding{}
{
    ClassName = kNameRadioButton;
    Flags |= kTabStop;
}

int TRadioButton::OnAction(TControl* sender, TName action)
{
    if (action == kOnClick)
        SetChecked(toggle ? !checked : 1, 0);
    return 0;
}

void TRadioButton::OnClick(TMouse* mouse)
{
    if (mouse && (mouse->buttons & kMouseLeftReleased))
        SetChecked(toggle ? !checked : 1, 0);
}

void TRadioButton::SetChecked(int value, int silent)
{
    const uint8_t state = value ? 1 : 0;
    // Without the toggle option a click always asks for 1, so clicking the checked button again
    // stops here and fires nothing.
    if (state == checked)
        return;
    checked = state;
    if (checked && pParent)
        for (TControl* sibling = pParent->lChild.pFirst; sibling; sibling = sibling->pNext)
        {
            // The name decides, not the cast: TTab derives from TCheckBox too and would pass the
            // cast below.
            if (sibling == this || sibling->ClassName != kNameRadioButton)
                continue;
            auto* radio = dynamic_cast<TCheckBox*>(sibling);
            if (!radio || !radio->checked)
                continue;
            // Unchecked before its event fires, so a handler that reads the sibling's state
            // already finds it 0.
            radio->Uncheck();
            if (toggle && !silent)
                radio->CheckEvent.Fire(this, nullptr);
        }
    ApplyCheckStyle();
    if (!silent)
        FireCheck();
}

void TRadioButton::Uncheck() { UncheckSilently(); }

void TRadioButton::_CheckRecord()
{
    TCheckBox::_CheckRecord();
    toggle = toggle ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Tabs

TTab::TTab()
{
    ClassName = kNameTab;
    Flags |= kTabStop;
}

int TTab::OnAction(TControl* sender, TName action)
{
    if (action == kOnClick)
        SetChecked(1, 0);
    return 0;
}

void TTab::OnClick(TMouse* mouse)
{
    if (mouse && (mouse->buttons & kMouseLeftReleased))
        SetChecked(1, 0);
}

void TTab::SetChecked(int value, int silent)
{
    const uint8_t state = value ? 1 : 0;
    if (state == checked)
        return;
    checked = state;
    // SelectTab unchecks the other tabs but does not set this one's state, so checked must be
    // stored before. It fires TabChangedEvent even for a silent call, and ahead of this tab's own
    // check event.
    if (checked && pParent && pParent->ClassName == kNameTabControl)
        if (auto* tabs = dynamic_cast<TTabControl*>(pParent))
            tabs->SelectTab(this);
    ApplyCheckStyle();
    if (!silent)
        FireCheck();
}

void TTab::Uncheck() { UncheckSilently(); }

// ---------------------------------------------------------------------------
// The tab control

TTabControl::TTabControl()
    : selected(0), tabCount(0), aTab{}, _reserved(0), aPanel{}, tabSpacing(0), autoSize(0), _padding{}
{
    ClassName = kNameTabControl;
}

void TTabControl::SelectTab(TTab* tab)
{
    for (int i = 0; i < tabCount; ++i)
    {
        TControl* panel = aPanel[i];
        if (aTab[i] == tab)
        {
            selected = i;
            if (panel)
                panel->Show(2);
            // Handlers run inside the loop: tabs at higher indexes are unchecked, and their panels
            // hidden, only after they return.
            TabChangedEvent.Fire(this, tab);
            UpdateLayout(1);
            continue;
        }
        if (aTab[i])
            aTab[i]->Uncheck();
        if (panel)
        {
            // Visible first, so that the hide runs its processing even on a hidden panel.
            panel->Flags |= kVisible;
            panel->Hide(1);
        }
    }
}

void TTabControl::OnShow()
{
    if (!autoSize)
        return;
    // The parent is laid out first, then this control, because the width shared out below is taken
    // from the current layout.
    if (pParent)
        pParent->UpdateLayout(0);
    UpdateLayout(0);
    const int n = tabCount;
    if (n <= 0)
        return;
    // Turns the scaled width back into unscaled units; a scale of 0 counts as 1 to avoid dividing
    // by zero.
    const float sx = Current.Scale[0] != 0.0f ? Current.Scale[0] : 1.0f;
    const float available = Current.Offset.width / sx + tabSpacing;
    // The spacing is added once because each step holds a tab and its gap, and the last gap falls
    // outside. Width 296, spacing 4 and 3 tabs give 300 and a step of 100: tabs 96 wide at 0, 100
    // and 200, the last ending at 296.
    const float step = available / float(n);
    const float width = int64_t(available) % n != 0 ? step + 1.0f : step;
    float x = 0.0f;
    // An empty slot still advances x, so its place in the row stays free.
    for (int i = 0; i < n; ++i, x += step)
        if (TTab* tab = aTab[i])
        {
            tab->SetSize(width - tabSpacing, tab->Layout.Offset.height);
            tab->SetPosition(x, tab->Layout.Offset.y);
        }
}

void TTabControl::_Release()
{
    TControl::_Release();
    TabChangedEvent.Clear();
}

void TTabControl::_CheckRecord()
{
    TControl::_CheckRecord();
    // Zeroed instead of cleared, since the bytes come from the record and hold no callbacks made
    // in this run.
    memset(static_cast<void*>(&TabChangedEvent), 0, sizeof(TabChangedEvent));
    // The loops over aTab and aPanel trust this count: -1 becomes 0 and 40 becomes 32.
    if (tabCount < 0 || tabCount > kTabControlTabs)
    {
        LogError("UX::TTabControl::_CheckRecord", "'%s': %d tabs, at most %d are kept", Name.GetString(), tabCount,
                 kTabControlTabs);
        tabCount = tabCount < 0 ? 0 : kTabControlTabs;
    }
    // Checks all slots, also those past tabCount. A slot set to null is skipped by SelectTab.
    for (TControl*& panel : aPanel)
        if (panel && !TControlManager::IsLoadedControl(panel))
        {
            LogError("UX::TTabControl::_CheckRecord", "'%s': a panel names no loaded control", Name.GetString());
            panel = nullptr;
        }
}

// ---------------------------------------------------------------------------
// Class registration

namespace
{
TRadioButton sRadioPrototype;
TClusterClass<TRadioButton, "UX::TRadioButton"> sRadioInfo(&sRadioPrototype);
TTab sTabPrototype;
TClusterClass<TTab, "UX::TTab"> sTabInfo(&sTabPrototype);
TTabControl sTabControlPrototype;
TClusterClass<TTabControl, "UX::TTabControl"> sTabControlInfo(&sTabControlPrototype);
// Must stay below the class infos: static objects in one source file are constructed in order of
// definition, and this constructor adds members to them.
struct TRegistration
{
    TRegistration()
    {
        for (TClassInfo* info : {static_cast<TClassInfo*>(&sRadioInfo), static_cast<TClassInfo*>(&sTabInfo)})
        {
            TControl::AddControlMembers(info, "UX::TControl::");
            info->AddMember(kClusterMemberReference, ONDA_RECORD_OFFSET(TCheckBox, apStyle), kClassTransitionStyle, 2,
                            "UX::TCheckBox::pStyle");
        }
        TControl::AddControlMembers(&sTabControlInfo, "UX::TControl::");
        // Tabs are tabs (the tab control unchecks them); panels are any controls.
        sTabControlInfo.AddMember(kClusterMemberReference, ONDA_RECORD_OFFSET(TTabControl, aTab), kClassTab,
                                  kTabControlTabs, "aTab");
        sTabControlInfo.AddMember(kClusterMemberReference, ONDA_RECORD_OFFSET(TTabControl, aPanel), 0,
                                  kTabControlTabs, "aPanel");
    }
} sRegistration;
TControlManagerTemplate<TTab> sTabManager("TTab", &sTabInfo);
TControlManagerTemplate<TTabControl> sTabControlManager("TTabControl", &sTabControlInfo);
TControlManagerTemplate<TRadioButton> sRadioManager("TRadioButton", &sRadioInfo);
}  // namespace

TClassInfo* TRadioButton::GetClassInfo() { return &sRadioInfo; }
TClassInfo* TTab::GetClassInfo() { return &sTabInfo; }
TClassInfo* TTabControl::GetClassInfo() { return &sTabControlInfo; }
}  // namespace UX
