#pragma once
// The controls of the showroom window and the upgrade room window: filter buttons, colour buttons
// with their radio, the options panel, upgrade boxes and rows, and the labels they share. Each class
// has a control manager of its short name ("TFilterMachineButton", ..., "TUpgradeRoomColorButton";
// the filter groups' "TMachineFilters" is farm_menus'), so layouts can hold them; layouts fill their
// child pointers by the field names below.
//
// The colour radio keeps one colour checked among the colour buttons of its container:
//
//     radio->SetRadioChecked(1);   // the other colour buttons' radios clear silently, one CheckEvent
//
// The clicks the controls bind at initialisation go to the window whose layout was bound last: the
// filter buttons' and the options panel's to the showroom window, the upgrade rows' to the upgrade
// room window.

#include <cstdint>

#include "core/system/name.h"
#include "farm/gamelogic/menus/simplestacker.h"
#include "ux/controls/ux.control.button.h"
#include "ux/ux.checkbox.h"
#include "ux/ux.core.h"

namespace UX
{
enum
{
    kClassColorRadioButton = 174,
    kClassMachineShopUpgrade = 175,
    kClassShowRoomMachineLabel = 176,
    kClassShowRoomRadioButton = 180,
    kClassUpgradeCheckBox = 181,
    kClassUpgradeRoomCheckBox = 200,
    kClassUpgradeRoomColorButton = 201,
    kShopUpgradeColorButtons = 12,
    kShopUpgradeBoxes = 5,
    kFilterTextInset = 54,
};

class TFilterMachineButton;
class TMachineShopUpgrade;
class TUpgradeRoomCheckBox;

// A control carrying a text value (a key or an owned text) as a label does: set, cloned and released
// with the control.
class TTextValueControl : public TControl
{
public:
    ~TTextValueControl() override;
    void SetText(const TLocalization& value) override;
    void OnClone(TControl* source) override;
    void _CheckRecord();
    void _Release();

    TLocalization text;
};

// A label of the showroom: draws its text value as a label does.
class TShowRoomMachineLabel : public TTextValueControl
{
public:
    TShowRoomMachineLabel();
    void RenderContent() override;
    static TClassInfo* GetClassInfo();
};
ONDA_STORED_LAYOUT(TShowRoomMachineLabel, 1328, text, 1320);

// The radio of a colour button: checks itself on a click or "$OnClick" and never unchecks itself.
class TShowRoomRadioButton : public TCheckBox
{
public:
    TShowRoomRadioButton();
    void OnClick(TMouse* mouse) override;
    int OnAction(TControl* sender, TName action) override;
    // Checked: unchecked with its state images refreshed, no event.
    void Uncheck() override;
    // Nothing when unchanged; checking clears the radios of the other colour buttons of the
    // container (the parent's parent) without events; then the state images, then one CheckEvent.
    virtual void SetRadioChecked(int value);
    void _CheckRecord();
    void _Release() { TCheckBox::_Release(); }
    static TClassInfo* GetClassInfo();

    int32_t optionIndex;
};
ONDA_STORED_LAYOUT(TShowRoomRadioButton, 1368, optionIndex, 1364);

// A filter button of a filter group: a check box, the filter it stands for and its text drawn 54 units
// in from the left (room for the check box).
class TFilterMachineButton : public TTextValueControl
{
public:
    TFilterMachineButton();
    void Initialize() override;
    void RenderContent() override;
    int OnButtonClick(TControl* sender, void* argument);
    void _CheckRecord();
    void _Release() { TTextValueControl::_Release(); }
    static TClassInfo* GetClassInfo();

    TCheckBox* button;
    TName value;
    int32_t kind;
    int32_t _reserved[4];
};
ONDA_STORED_LAYOUT(TFilterMachineButton, 1356, text, 1320, button, 1328, value, 1332, kind, 1336);

// A colour choice: radio, swatch and mask, price and name, and two packed colours (red in the
// lowest byte). The upgrade room's part buttons have the same parts.
class TColorButtonBase : public TTextValueControl
{
public:
    TColorButtonBase();
    void Initialize() override;
    // The control's own text and the name label's.
    void SetName(const TLocalization& name);
    int OnButtonClick(TControl* sender, void* argument) { return 0; }
    void _CheckParts();

    TShowRoomRadioButton* button;
    TPictureBox* imgColor;
    TPictureBox* imgColorMsk;
    TShowRoomMachineLabel* lblPrice;
    TShowRoomMachineLabel* lblName;
    uint32_t previewColor;
    uint32_t appliedColor;
};

class TColorRadioButton : public TColorButtonBase
{
public:
    TColorRadioButton();
    void _CheckRecord();
    void _Release() { TTextValueControl::_Release(); }
    static TClassInfo* GetClassInfo();
};
ONDA_STORED_LAYOUT(TColorRadioButton, 1356, text, 1320, button, 1328, imgColor, 1332, imgColorMsk, 1336, lblPrice, 1340,
                   lblName, 1344, previewColor, 1348, appliedColor, 1352);

class TUpgradeRoomColorButton : public TColorButtonBase
{
public:
    TUpgradeRoomColorButton();
    void _CheckRecord();
    void _Release() { TTextValueControl::_Release(); }
    static TClassInfo* GetClassInfo();
};
ONDA_STORED_LAYOUT(TUpgradeRoomColorButton, 1356, text, 1320, button, 1328, imgColor, 1332, imgColorMsk, 1336,
                   lblPrice, 1340, lblName, 1344, previewColor, 1348, appliedColor, 1352);

// An upgrade choice of the showroom: check box (its user value the option index), price and name.
class TUpgradeCheckBox : public TControl
{
public:
    TUpgradeCheckBox();
    void Initialize() override;
    void SetName(const TLocalization& name);
    int OnButtonClick(TControl* sender, void* argument) { return 0; }
    void _CheckRecord();
    void _Release() { TControl::_Release(); }
    static TClassInfo* GetClassInfo();

    TCheckBox* button;
    TShowRoomMachineLabel* lblPrice;
    TShowRoomMachineLabel* lblName;
    int32_t _reserved;
};
ONDA_STORED_LAYOUT(TUpgradeCheckBox, 1336, button, 1320, lblPrice, 1324, lblName, 1328);

// The options panel of the showroom: a stacker of 12 colour buttons and 5 upgrade boxes.
class TMachineShopUpgrade : public TTextValueControl
{
public:
    TMachineShopUpgrade();
    void Initialize() override;
    int OnStackerArranged(TControl* sender, void* argument);
    void _CheckRecord();
    void _Release() { TTextValueControl::_Release(); }
    static TClassInfo* GetClassInfo();

    TSimpleStacker* Stacker;
    TColorRadioButton* aButton[kShopUpgradeColorButtons];
    TUpgradeCheckBox* aBtnUpg[kShopUpgradeBoxes];
    int32_t _reserved;
};
ONDA_STORED_LAYOUT(TMachineShopUpgrade, 1404, text, 1320, Stacker, 1328, aButton, 1332, aBtnUpg, 1380);

// An upgrade row of the upgrade room: check box, price and name, the ordinal of its upgrade among the
// offered ones and its price (-1: no upgrade in the row).
class TUpgradeRoomCheckBox : public TControl
{
public:
    TUpgradeRoomCheckBox();
    void Initialize() override;
    int OnCheckClick(TControl* sender, void* argument);
    void _CheckRecord();
    void _Release() { TControl::_Release(); }
    static TClassInfo* GetClassInfo();

    TCheckBox* btnCheck;
    TShowRoomMachineLabel* lblPrice;
    TShowRoomMachineLabel* lblName;
    int32_t upgradeOrdinal;
    float price;
};
ONDA_STORED_LAYOUT(TUpgradeRoomCheckBox, 1340, btnCheck, 1320, lblPrice, 1324, lblName, 1328, upgradeOrdinal, 1332,
                   price, 1336);

// Sets the control's size (Resize of the windows).
void ResizeControl(TControl* control, float width, float height);
}  // namespace UX
