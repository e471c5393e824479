#pragma once
// The showroom's and the upgrade room's controls in UI layouts (uxcomposite.cpp asks these for the
// kinds below). Parts name controls of the same manifest, of the kind given after them; the kinds
// marked "text" take a text key as labels do.
//
//     [[ux_showroom_label]]         # TShowRoomMachineLabel: text
//     [[ux_showroom_radio]]         # TShowRoomRadioButton: a check box (styles, checked, text)
//     option_index = 0              # the option it stands for
//
//     [[ux_filter_button]]          # TFilterMachineButton: text
//     button = "Check"              # ux_checkbox
//     value = "locaTractors"        # the filter it stands for (its kind 1, 2 or 3 in filter_kind)
//     filter_kind = 1
//
//     [[ux_machine_filters]]        # TMachineFilters: a group of filter buttons
//     title = "Title"               # ux_button
//     stacker = "Buttons"           # ux_simplestacker
//     buttons = ["F0", "F1"]        # ux_filter_button, at most 32
//
//     [[ux_color_button]]           # TColorRadioButton: text; also [[ux_upgraderoom_color_button]]
//     button = "Radio"              # ux_showroom_radio
//     swatch = "Colour"             # ux_picturebox, also swatch_mask
//     price_label = "Price"         # ux_showroom_label, also name_label
//     preview_color = 0xFF0000FF    # packed, red in the lowest byte; also applied_color
//
//     [[ux_upgrade_checkbox]]       # TUpgradeCheckBox
//     button = "Check"              # ux_checkbox
//     price_label = "Price"         # ux_showroom_label, also name_label
//
//     [[ux_machine_shop_upgrade]]   # TMachineShopUpgrade: text
//     stacker = "Options"           # ux_simplestacker
//     colors = ["C0"]               # ux_color_button, at most 12
//     upgrades = ["U0"]             # ux_upgrade_checkbox, at most 5
//
//     [[ux_upgraderoom_checkbox]]   # TUpgradeRoomCheckBox
//     button = "Check"              # ux_checkbox
//     price_label = "Price"         # ux_showroom_label, also name_label
//     ordinal = 0                   # the offered upgrade of the row; price = -1.0 (no upgrade)

#include <functional>
#include <string>
#include <vector>

#include "compiler.h"
#include "manifest.h"
#include "tablereader.h"

namespace UX
{
class TControl;
}
struct TCompositeFields;

// The class name of one of these kinds, or null.
const char* ShowRoomControlClassName(const std::string& kind);
// A new control of the kind's class in its control manager's array, or null.
UX::TControl* CreateShowRoomControl(const std::string& kind);
void ReadShowRoomControlFields(TTableReader& r, const std::string& kind, int line, TCompositeFields* fields);
void CheckShowRoomControlReferences(const TManifest& m, const std::string& kind, int line,
                                    const TCompositeFields& fields,
                                    const std::function<std::string(const std::string&)>& kindOf,
                                    std::vector<TContentError>* errors);
void WriteShowRoomControlFields(const std::string& kind, const TCompositeFields& fields, UX::TControl* c,
                                const std::function<UX::TControl*(const std::string&)>& control);
void EmptyShowRoomControlObjects();
