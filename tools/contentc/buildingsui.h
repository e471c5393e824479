#pragma once
// The buildings window's controls in UI layouts (uxcomposite.cpp asks these for the kinds below).
//
//     [[ux_building_radio]]          # UX::TBuildingRadioButton: a category button
//     style = "Button"               # its style while unchecked (the control's own style field)
//     checked_style = "ButtonOn"     # a ux_style: its style while checked
//     checked = false
//
//     [[ux_building_item]]           # UX::TBuildingItem: an entry of the buildings list
//     button = "BuildingBtn0"        # ux_button: the entry's button
//     item = "BuildingItem0"         # ux_picturebox: the building's picture

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "compiler.h"
#include "manifest.h"
#include "tablereader.h"

namespace UX
{
class TControl;
struct TTransitionStyle;
}  // namespace UX
struct TCompositeFields;

// The class name of one of these kinds, or null.
const char* BuildingControlClassName(const std::string& kind);
// A new control of the kind's class in its control manager's array, or null.
UX::TControl* CreateBuildingControl(const std::string& kind);
void ReadBuildingControlFields(TTableReader& r, const std::string& kind, int line, TCompositeFields* fields);
void CheckBuildingControlReferences(const TManifest& m, const std::string& kind, int line,
                                    const TCompositeFields& fields,
                                    const std::function<std::string(const std::string&)>& kindOf,
                                    std::vector<TContentError>* errors);
void WriteBuildingControlFields(const std::string& kind, const TCompositeFields& fields, UX::TControl* c,
                                const std::function<UX::TControl*(const std::string&)>& control,
                                std::map<std::string, UX::TTransitionStyle*>& styles);
void EmptyBuildingControlObjects();
