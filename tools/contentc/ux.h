#pragma once
// UI layouts of the manifests: transition styles, images, controls and instance objects, written as
// the UX toolkit's cluster records (styles, instance objects and the action-bearing list with the UX
// manager, images in their array, each control in the array of its class's control manager). Names
// refer to entries of the same manifest.
//
//     [[ux_style]]                # a transition style
//     name = "CheckOff"
//     sound = "ButtonClick"       # a game_sound played by a click on its controls: of this
//                                 # manifest, or of a dependency when the manifest has none of its own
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
//     scale_mode = 0              # 0 .. 7; a form must give it (3: 1920 x 1200 fitted into the window)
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
//     actions = [["TabNext", "Tab", 2]]   # named actions: name, key, scope (with the class's own,
//                                 # which come first, at most 8)
//     user_data = 0
//     cell = "itemname"           # the name the control carries in place of its own, for names
//                                 # that several controls share (the cells of grid rows)
//     tip = "Tip"                 # the ux_tooltip that shows its tooltip text (uxcomposite.h)
//     styles = ["CheckOff", "CheckOn"]    # check box: the styles of unchecked and checked
//     checked = false
//     text = "locaRemember"       # check box: localization key of its text
//
//     [[ux_layer]]                # a layer: the n-th layer of the manifest is layer n
//     name = "Windows"
//
//     [[ux_form]]                 # a form, a child of its layer (no parent of its own)
//     name = "MainMenu"
//     layer = 0
//     options = ["draggable"]     # draggable, focus_first, leave_drops, modal, attach_to_modal
//
//     [[ux_label]]                # a label, and the button (ux_button), with a text key
//     text = "locaTitle"
//     [[ux_picturebox]]           # a control that only shows its images
//     [[ux_radiobutton]]          # a check box that excludes its radio-button siblings
//     toggle = false              # a click on the checked button unchecks it
//     [[ux_tab]]                  # a check box that selects itself in its parent tab control
//
//     [[ux_tabcontrol]]
//     tabs = ["TabA", "TabB"]     # ux_tab children of the tab control (at most 32)
//     panels = ["PageA", "PageB"] # the control each tab shows (as many as tabs)
//     selected = 0
//     spacing = 0.0               # between auto-sized tabs, reference units
//     auto_size = false           # the tabs share the width when the control is shown
//
//     [[ux_textbox]]
//     value = "Player"            # the text in it (not a key)
//     max_length = 31             # at most 127
//     password = false
//     placeholder = "locaName"    # key of the text shown while it is empty
//     caret_inset = 2.0
//
//     [[ux_instance]]             # the controls of one game object bound to the layout, one
//     controls = ["MainMenu", "Ok"]   # entry per game object in construction order (at most 128)
//     name = "TUIMainMenu"        # the game object's layout name (optional, unique): it stays in
//                                 # the manifest, where the program's test of its objects reads it
//
//     [ux]
//     actions = ["MainMenu"]      # controls whose form-wide and global named actions are tested
//                                 # every frame first, in this order; every other control with an
//                                 # action of scope 1 to 3 (every form) follows (at most 256 in all)
//     shader = "Shader_UX"        # a shader of the manifest that gets the user id "Shader_UX"

#include <map>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "compiler.h"
#include "manifest.h"

class TClusterManager;
class TResource;

extern const char* const kUXKinds;
bool ReadUXKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors);
// Forgets the UX entries read for a manifest (before it is read again).
void ResetUXEntries(const TManifest& m);
struct TUserIdUse;
// The user ids the UX records take: each ux_image's and "Shader_UX" for the manifest's UX shader.
void ListUXUserIds(const TManifest& m, std::vector<TUserIdUse>* uses);
// Names used by the UX entries: textures, styles and parent controls of the manifest.
void CheckUXReferences(TManifest* m, std::vector<TContentError>* errors);
// Creates the styles, images, controls and instance objects with the textures and shaders of the
// manifest (by name); the managers that hold records are appended. 0, or 1 with the errors appended.
class TDependencyObjects;
int WriteUXObjects(const TManifest& m, TNamedResources& resources, const TDependencyObjects& dependencies,
                   std::vector<TContentError>* errors, std::vector<TClusterManager*>* managers);
// The game sounds the manifest's styles name that it does not hold (name, line of the first style):
// game sounds of its dependencies.
std::map<std::string, int> UXDependencySounds(const TManifest& m);
// A localization key a control of the manifest shows (its text, tooltip, placeholder or entries), with
// the file and line of the control and its layout: the ux_instance that lists the control or a control
// above it, else its root control.
struct TUXTextKey
{
    std::string file;
    int line = 0;
    std::string key, kind, control, layout;
};
std::vector<TUXTextKey> UXTextKeys(const TManifest& m);
// Deletes the UX records made so far.
void EmptyUXObjects();
