#pragma once
// Small helpers the flow menus share: the current language's text of a key, a text box's text, a
// question or prompt of the message dialog on the menu screen, and a grid row's number.

#include "farm/gamelogic/menus/messagedialog.h"
#include "farm/gamelogic/menus/uimain.h"
#include "ux/controls/ux.control.textbox.h"

// The current language's text of a key (the key itself without a translation); valid until four
// more look-ups.
const char16_t* MenuText(const char* key);
// Replaces a text box's text (null: empty), cut to its capacity; the caret goes after the text.
void SetTextBoxText(UX::TTextBox* box, const char16_t* text);
// The text of a text box, or of the text box of an extended text box; "" for anything else.
const char16_t* GetTextBoxText(UX::TControl* control);
UX::TTextBox* TextBoxOf(UX::TControl* control);
// A label's or button's text as plain text.
void SetControlText(UX::TControl* control, const char16_t* text);
// The first child of a grid's row control shows the row's number (row + 1) in the format.
void SetRowNumber(UX::TControl* rowControl, int row, const char16_t* format = u"%d.");

// A dialog of the menu screen with caption and text keys; the owner's handler takes the answer.
template <class Owner>
void ShowMenuDialog(Owner* owner, int (Owner::*handler)(UX::TControl*, TDialogAnswer*), const char* captionKey,
                    const char* textKey, int type)
{
    UX::TLocalization caption, text;
    caption.AssignId(TName(captionKey));
    text.AssignId(TName(textKey));
    gUIMain.messageDialog.Show(caption, text, owner, handler, type, kDialogScreenMenu);
}
