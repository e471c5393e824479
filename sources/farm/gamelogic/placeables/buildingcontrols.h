#pragma once
// The buildings window's own controls, each with a control manager of its short name so that
// layouts hold them:
// - UX::TBuildingRadioButton ("TBuildingRadioButton"): a category button that draws its text and
//   keeps a second style for its checked state; checking one unchecks the other category buttons
//   beside it.
// - UX::TBuildingItem ("TBuildingItem"): one entry of the buildings list, a button "BuildingBtn"
//   (the kind's name) and its picture "BuildingItem"; a click on the button is the entry's click.

#include <cstdint>

#include "ux/controls/ux.control.button.h"
#include "ux/ux.core.h"
#include "ux/ux.text.h"

namespace UX
{
enum
{
    kClassBuildingRadioButton = 209,
    kClassBuildingItem = 210,
};

class TBuildingRadioButton : public TControl
{
public:
    TBuildingRadioButton();
    ~TBuildingRadioButton() override;
    void SetText(const TLocalization& value) override;
    void OnClone(TControl* source) override;
    void RenderContent() override;
    void OnClick(TMouse* mouse) override;
    // Nothing when unchanged. Checking unchecks the category buttons of the same parent; the control
    // changes to the style of its new state.
    void SetChecked(int value);
    void _CheckRecord();
    void _Release();
    static TClassInfo* GetClassInfo();

    TLocalization text;
    // The style of the state the button is not in (exchanged with pStyle when the state changes).
    TTransitionStyle* pOtherStyle;
    int32_t checked;
};
ONDA_STORED_LAYOUT(TBuildingRadioButton, 1336, text, 1320, pOtherStyle, 1328, checked, 1332);

class TBuildingItem : public TControl
{
public:
    TBuildingItem();
    void Initialize() override;
    int OnButtonClick(TControl* sender, void* argument);
    void _CheckRecord();
    void _Release() { TControl::_Release(); }
    static TClassInfo* GetClassInfo();

    TButton* pButton;    // "BuildingBtn"
    TPictureBox* pItem;  // "BuildingItem": the building's picture
};
ONDA_STORED_LAYOUT(TBuildingItem, 1328, pButton, 1320, pItem, 1324);
}  // namespace UX
