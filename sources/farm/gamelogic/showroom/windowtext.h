#pragma once
// Texts of the showroom's and the upgrade room's windows: a key kept as a key, a plain 8-bit (UTF-8)
// text, and the root switch of their `*.ui` variables.

#include "core/system/name.h"
#include "ux/ux.core.h"

UX::TLocalization KeyText(TName key);
UX::TLocalization PlainText(const char* text);
// A label or button gets the plain text (nothing for null).
void SetPlainText(UX::TControl* control, const char* text);
// A nonzero value shows the root, 0 hides it (nothing without a root).
void ShowRootByValue(UX::TControl* root, int value);
