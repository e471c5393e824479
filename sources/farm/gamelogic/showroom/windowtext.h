#pragma once
// Texts of the showroom's and the upgrade room's windows: a key kept as a key, a plain 8-bit (UTF-8)
// text, the root switch of their `*.ui` variables, and the player's money with its texts.

#include "core/system/name.h"
#include "ux/ux.core.h"

UX::TLocalization KeyText(TName key);
UX::TLocalization PlainText(const char* text);
// A label or button gets the plain text (nothing for null).
void SetPlainText(UX::TControl* control, const char* text);
// A nonzero value shows the root, 0 hides it (nothing without a root).
void ShowRootByValue(UX::TControl* root, int value);

// The player's money (0 without a game).
float PlayerMoney();
// The amount in the money format (groups of three digits with ',', the euro sign; the game's money
// text is code page 1252) as a control's text.
UX::TLocalization MoneyText(int amount);
// The amount with ',' between the groups alone (a static buffer).
const char* FormatGrouped(int amount);
