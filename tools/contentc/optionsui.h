#pragma once
// The game's own controls of the options, achievements and tutorial-movie menus in UI layouts
// (uxcomposite.cpp asks these for the kinds below). Parts name controls of the same manifest, of the
// kind given after them.
//
//     [[ux_extended_checkbox]]    # a caption beside a check box
//     label = "CaptionLabel"      # ux_label (every row's caption)
//     check_box = "Box"           # ux_checkbox
//
//     [[ux_extended_selector]]
//     label = "Caption"
//     selector = "Choice"         # ux_selector
//
//     [[ux_extended_textbox]]
//     label = "Caption"
//     text_box = "Entry"          # ux_textbox
//
//     [[ux_extended_label]]       # a caption and a value whose click copies it
//     label = "Caption"
//     value = "Value"             # ux_label
//
//     [[ux_date_control]]
//     label = "Caption"
//     year = "Year"               # ux_combobox; also month, day
//
//     [[ux_extended_trackbar]]
//     label = "Caption"
//     left = "Less"               # ux_button, also right
//     track = "Track"             # ux_trackbar
//
//     [[ux_extended_keyinput]]
//     label = "Caption"
//     primary = "Key1"            # ux_checkbox, also secondary
//
//     [[ux_achievement_button]]   # an achievement tile
//     container = "Tile"          # ux_picturebox; also icon, conditions_icon, details
//     description = "Text"        # ux_label; also score, date, conditions, progress_text
//     progress = "Bar"            # ux_slider
//     detail_buttons = ["D0"]     # ux_button, at most 10
//
//     [[ux_video]]                # the movie control
//     play = "Play"               # ux_button; also pause, full_screen
//     subtitles = "Subtitles"     # ux_label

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
const char* OptionsControlClassName(const std::string& kind);
// A new control of the kind's class in its control manager's array, or null.
UX::TControl* CreateOptionsControl(const std::string& kind);
void ReadOptionsControlFields(TTableReader& r, const std::string& kind, TCompositeFields* fields);
void CheckOptionsControlReferences(const TManifest& m, const std::string& kind, int line,
                                   const TCompositeFields& fields,
                                   const std::function<std::string(const std::string&)>& kindOf,
                                   std::vector<TContentError>* errors);
void WriteOptionsControlFields(const std::string& kind, const TCompositeFields& fields, UX::TControl* c,
                               const std::function<UX::TControl*(const std::string&)>& control);
void EmptyOptionsControlObjects();
