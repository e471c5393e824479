/*
 * Puts the help texts into the window's labels, measures how high the wrapped text becomes and
 * sizes the frame to suit. The caller sets the texts first, because the height it passes on to
 * Place comes from that measurement.
 */
#include "farm/gamelogic/help/helpwindow.h"

#include "farm/gamelogic/menus/menuservices.h"
#include "ux/controls/ux.control.button.h"
#include "ux/ux.draw.h"

namespace
{
// The text label keeps these margins inside the window.
constexpr float kTextLeft = 40.0f;
constexpr float kTextRight = 40.0f;
}  // namespace

void TUIHelpMessage::OnInitialize() { THelpMessageSystem::pWindow = this; }

float TUIHelpMessage::SetTexts(const char* titleKey, const char* textKey)
{
    if (UX::TControl* title = Control(kTitle))
        title->SetText(UX::TLocalization::FromKey(titleKey));
    UX::TLabel* text = Control<UX::TLabel>(kText);
    if (!text)
        return 0.0f;
    text->SetText(UX::TLocalization::FromKey(textKey));
    // Measured at the width the window will have.
    text->SetSize(GetScreenWidth() + 10.0f - kTextLeft - kTextRight, text->Layout.Offset.height);
    // The layout has to take in the new width before the text is measured, since the width decides
    // where lines wrap.
    text->UpdateLayout(0);
    return UX::GetLocalizedWrappedTextHeight(text, text->text, UX::kStateNormal);
}

float TUIHelpMessage::GetScreenWidth()
{
    float width = 0.0f, height = 0.0f;
    GetMenuScreenSize(&width, &height);
    return width;
}

void TUIHelpMessage::Place(float x, float y, float width, float height)
{
    if (UX::TControl* form = Form())
        form->SetBounds(x, y, width, height, 1);
    // The same width as in SetTexts, or the measured height would not fit: a window of 1290 leaves
    // 1210 for the text.
    if (UX::TControl* text = Control(kText))
        text->SetSize(width - kTextLeft - kTextRight, text->Layout.Offset.height);
}

void TUIHelpMessage::Show() { ShowOrHide(Form(), 1); }

void TUIHelpMessage::Hide() { ShowOrHide(Form(), 0); }
