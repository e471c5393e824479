#pragma once
// The administration's tab bars in UI layouts (uxcomposite.cpp asks these for the kind below).
//
//     [[ux_tabbuttons]]           # UX::TTabButtons: a bar of up to 32 entries
//     image_button = "TabIcons"   # ux_button whose state images are the entries' icons (its style's
//                                 # font measures the texts)
//     buttons = ["Tab0", "Tab1"]  # ux_button, at most 32: one per entry (the one after the last
//                                 # entry is the extra button)
//     left_style = "TabLeft"      # ux_style of buttons left of the selected one; also right_style
//     selected_style = "TabOn"    # and the selected one's
//     upwards = false             # the bar opens upwards
//     extra_button = false        # the button after the last entry stands for one more entry
//     extra_icon = -1             # its icon (negative: none)
//     metrics = [36, 10, 0, 10, 30, 50]   # base width, text margin, selected extra width, selected
//                                 # margin, extra-button width, overhang (pixels)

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

// The class name of the kind, or null.
const char* AdminControlClassName(const std::string& kind);
// A new control of the kind's class in its control manager's array, or null.
UX::TControl* CreateAdminControl(const std::string& kind);
void ReadAdminControlFields(TTableReader& r, const std::string& kind, TCompositeFields* fields);
void CheckAdminControlReferences(const TManifest& m, const std::string& kind, int line, const TCompositeFields& fields,
                                 const std::function<std::string(const std::string&)>& kindOf,
                                 std::vector<TContentError>* errors);
void WriteAdminControlFields(const std::string& kind, const TCompositeFields& fields, UX::TControl* c,
                             const std::function<UX::TControl*(const std::string&)>& control);
void EmptyAdminControlObjects();
