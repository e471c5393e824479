#pragma once
// UI layouts of the manifests: transition styles, images and controls, written as the UX
// toolkit's cluster records (styles and images in their arrays, each control in the array of its
// class's control manager). Names refer to entries of the same manifest.
//
//     [[ux_style]]                # a transition style
//     name = "CheckOff"
//     clip_margin = [0, 2, 0, 2]  # left, top, right, bottom
//     [ux_style.normal]           # a state: hidden, focused, normal, pressed, disabled, hover
//     image = { texture = "box", mode = "nine", uv = [0, 0, 1, 1], language = false }
//                                 # mode: stretch, vertical, horizontal, nine, tile
//     offset = [0, 0, 0, 0]       # x, y, width, height added in this state
//     color = [1, 1, 1, 1]
//     scale = [1, 1]
//     animate_scale = false       # a transition into the state animates the scale
//     unused = false              # a transition into the state goes to normal instead
//     margin = [0, 0, 0, 0]       # also padding, hit_margin
//     font = "Arial"
//     font_size = 18.0
//     text_color = [1, 1, 1, 1]
//     text_format = 0             # alignment flags of the text
//     duration = 0.1              # seconds a transition into the state takes
//
//     [[ux_image]]                # an image record, found by its user id
//     user_id = "Image_frame"
//     texture = "frame"           # and mode, uv, language as above
//
//     [[ux_checkbox]]             # a check box (the fields of every control, then its own)
//     name = "Remember"
//     parent = "Options"          # a control of this manifest; none for a root
//     position = [20, 40]         # reference units (1920 x 1200); the left and top anchors take it
//     size = [300, 40]            # default: the size of the style's state images
//     anchors = { right = -10, bottom = -10 }   # left, top, right, bottom, center_x, center_y
//                                 # (fractions); default: left and top
//     scale_mode = 0              # 0 .. 7
//     clip_stage = 3
//     tab_index = 0               # default: the next of its form
//     flags = ["tab_stop"]        # tab_stop, pointer_transparent, tooltip, keeps_capture, part,
//                                 # actions_from_children, update_hidden, hit_outside_parent,
//                                 # no_clip, clip, fixed_layout, pointer_when_disabled, pass_pointer
//     visible = true
//     enabled = true
//     style = "CheckOff"          # the control's style (its state images are copied)
//     background = { texture = "frame", mode = "nine" }
//     color = [1, 1, 1, 1]        # also scale, margin, padding, hit_margin, font, font_size,
//                                 # text_color, text_format: the control's own attributes
//     tooltip = "locaTip"         # localization key of the tooltip text
//     actions = [["TabNext", "Tab", 2]]   # named actions: name, key, scope (at most 8)
//     user_data = 0
//     styles = ["CheckOff", "CheckOn"]    # check box: the styles of unchecked and checked
//     checked = false
//     text = "locaRemember"       # check box: localization key of its text

#include <map>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "manifest.h"

class TClusterManager;
class TResource;

extern const char* const kUXKinds;
bool ReadUXKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors);
// Forgets the UX entries read for a manifest (before it is read again).
void ResetUXEntries(const TManifest& m);
// Names used by the UX entries: textures, styles and parent controls of the manifest.
void CheckUXReferences(TManifest* m, std::vector<TContentError>* errors);
// Creates the styles, images and controls with the textures of the manifest (by name); the managers
// that hold records are appended. 0, or 1 with the errors appended.
int WriteUXObjects(const TManifest& m, std::map<std::string, TResource*>& textures,
                   std::vector<TContentError>* errors, std::vector<TClusterManager*>* managers);
// Deletes the UX records made so far.
void EmptyUXObjects();
