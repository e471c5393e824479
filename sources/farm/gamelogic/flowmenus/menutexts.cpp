/*
 * Moves text between keys, plain strings and controls for the menus; the setters and readers
 * accept a null control, so callers can pass a failed look-up straight on.
 */
#include "farm/gamelogic/flowmenus/menutexts.h"

#include "core/system/format.h"
#include "farm/gamelogic/gamestatus.h"
#include "farm/gamelogic/menus/gamecontrols.h"
#include "ux/controls/ux.control.button.h"

const char16_t* MenuText(const char* key) { return __GetNameText(TName(key)); }

void SetTextBoxText(UX::TTextBox* box, const char16_t* text)
{
    if (!box)
        return;
    int n = 0;
    for (; text && text[n] && n < UX::kTextBoxMaxLength; ++n)
        box->aText[n] = text[n];
    box->aText[n] = 0;
    // The count includes the terminator, except that an empty text counts 0: "abc" gives 4.
    box->textCount = n > 0 ? n + 1 : 0;
    box->ResetCaret();
}

UX::TTextBox* TextBoxOf(UX::TControl* control)
{
    if (!control)
        return nullptr;
    // The class name is compared before the cast, because the static_cast itself checks nothing; a
    // control of another class gives null.
    if (control->ClassName == TName("TTextBox"))
        return static_cast<UX::TTextBox*>(control);
    if (control->ClassName == TName("TExtendedTextBox"))
        return static_cast<UX::TExtendedTextBox*>(control)->pTextBox;
    return nullptr;
}

const char16_t* GetTextBoxText(UX::TControl* control)
{
    UX::TTextBox* box = TextBoxOf(control);
    // An empty box gives the literal, so the result is never null.
    return box && box->GetLength() > 0 ? box->GetText() : u"";
}

void SetControlText(UX::TControl* control, const char16_t* text)
{
    if (control)
        control->SetText(UX::TLocalization::FromText(text ? text : u""));
}

void SetRowNumber(UX::TControl* rowControl, int row, const char16_t* format)
{
    if (!rowControl || !rowControl->lChild.pFirst)
        return;
    char16_t text[16];
    // Rows count from 0 and are shown from 1: row 0 appears as "1." in the default format.
    FormatStringNW(text, 16, format, row + 1);
    SetControlText(rowControl->lChild.pFirst, text);
}
