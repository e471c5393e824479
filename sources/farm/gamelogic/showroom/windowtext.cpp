/*
 * Wraps keys, UTF-8 text and money amounts into the TLocalization values that controls take.
 * KeyText stores the key as it is; the text versions first convert to UTF-16 in a 64-unit stack
 * buffer.
 */
#include "farm/gamelogic/showroom/windowtext.h"

#include "core/system/text.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/numbertext.h"

UX::TLocalization KeyText(TName key)
{
    UX::TLocalization text;
    text.key = key;
    return text;
}

UX::TLocalization PlainText(const char* text)
{
    char16_t wide[64];
    __Utf8ToUtf16(wide, 64, text);
    return UX::TLocalization::FromText(wide);
}

void SetPlainText(UX::TControl* control, const char* text)
{
    if (control)
        control->SetText(PlainText(text));
}

void ShowRootByValue(UX::TControl* root, int value)
{
    if (!root)
        return;
    if (value != 0)
        root->Show(0);
    else
        root->Hide(0);
}

float PlayerMoney() { return gGameLogicManager ? gGameLogicManager->status.money : 0.0f; }

UX::TLocalization MoneyText(int amount)
{
    char16_t wide[64];
    // The money text arrives in code page 1252, whose euro sign byte is not valid UTF-8, so
    // PlainText cannot be used here.
    __Cp1252ToUtf16(wide, 64, GetMoneyText(amount));
    return UX::TLocalization::FromText(wide);
}

const char* FormatGrouped(int amount)
{
    return GetIntegerText(amount, nullptr, kNumberGroups);
}
