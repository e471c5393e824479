#include "farm/gamelogic/showroom/windowtext.h"

#include "core/system/text.h"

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
