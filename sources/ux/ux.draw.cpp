/*
 * Draws and measures UTF-16 texts for controls, and draws turned pictures, on the shared canvas.
 * The text functions first make the canvas select the font a state record names, at its size times
 * a vertical scale, and then draw or measure with it. The localized variants test for a text and
 * forward to the plain ones.
 */
#include "ux/ux.draw.h"

#include <cmath>

#include "engine/render/texture.h"
#include "ux/ux.core.h"
#include "ux/ux.services.h"
#include "ux/ux.text.h"

namespace UX
{
void DrawText(float x, float y, float width, float height, const TTransition& attributes, const char16_t* text)
{
    if (attributes.Font.IsEmpty() || !text || !text[0])
        return;
    TCanvas* canvas = GetCanvas();
    TTextureFont* font = canvas->SelectFont(attributes.Font, attributes.FontSize * attributes.Scale[1]);
    if (!font)
        return;
    // Asking for the slot also counts a use of the font, and that count earns it a slot in
    // TUXManager::AssignFontSlots. A font without one yields -1 here.
    const int slot = GetManagerState()->GetFontSlot(font);
    canvas->WriteText(TRect{x, y, width, height}, attributes.TextColor, attributes.TextFormat, text, slot);
}

void DrawLocalizedText(const TRect& rect, const TTransition& attributes, const TLocalization& text)
{
    if (!text.HasText())
        return;
    DrawText(rect, attributes, text.GetText());
}

float GetTextWidth(const TTransition& attributes, const char16_t* text)
{
    if (attributes.Font.IsEmpty() || !text || !text[0])
        return 0.0f;
    TCanvas* canvas = GetCanvas();
    if (!canvas->SelectFont(attributes.Font, attributes.FontSize * attributes.Scale[1]))
        return 0.0f;
    return canvas->GetTextWidth(text, -1);
}

float GetLocalizedTextWidth(const TTransition& attributes, const TLocalization& text)
{
    return text.HasText() ? GetTextWidth(attributes, text.GetText()) : 0.0f;
}

float GetWrappedTextHeight(TControl* control, const char16_t* text, int index)
{
    // The index is checked before it reaches aTransition, so a bad one gives height 0.
    if (!control || index < 0 || index >= kStateCount || !text || !text[0])
        return 0.0f;
    const TTransition& attributes = control->_Style().aTransition[index];
    if (attributes.Font.IsEmpty())
        return 0.0f;
    TCanvas* canvas = GetCanvas();
    // The vertical scale comes from the control's Current values, not from the record chosen by
    // index.
    if (!canvas->SelectFont(attributes.Font, attributes.FontSize * control->Current.Scale[1]))
        return 0.0f;
    return canvas->GetWrappedTextHeight(control->ContentRect.width, text);
}

float GetLocalizedWrappedTextHeight(TControl* control, const TLocalization& text, int index)
{
    return text.HasText() ? GetWrappedTextHeight(control, text.GetText(), index) : 0.0f;
}

void DrawRotatedImage(TTexture* texture, float x, float y, float pivotX, float pivotY, float angle, uint32_t flags,
                      float scale, const TColor& color)
{
    if (!texture)
        return;
    // Only the size is scaled; the pivot is used as given, in pixels of the scaled picture.
    const float w = float(texture->width) * scale, h = float(texture->height) * scale;
    if (!(flags & kRotatedAtCorner))
    {
        // Moves the position back to the corner: x 100 with pivotX 20 puts the left edge at 80 and
        // cx at 100.
        x -= pivotX;
        y -= pivotY;
    }
    // Turned about the pivot by the negated angle: clockwise on a screen whose y grows downwards.
    const float cx = x + pivotX, cy = y + pivotY;
    const float a = -angle * 0.017453292f, s = std::sin(a), c = std::cos(a);
    // With angle 90, s is -1 and c is 0: a point 10 to the right of the pivot lands 10 below it.
    auto corner = [&](float px, float py, float u, float v, float out[4]) {
        const float dx = px - cx, dy = py - cy;
        out[0] = cx + dx * c + dy * s;
        out[1] = cy - dx * s + dy * c;
        out[2] = u;
        out[3] = v;
    };
    float topLeft[4], topRight[4], bottomRight[4], bottomLeft[4];
    corner(x, y, 0, 0, topLeft);
    corner(x + w, y, 1, 0, topRight);
    corner(x + w, y + h, 1, 1, bottomRight);
    corner(x, y + h, 0, 1, bottomLeft);
    GetCanvas()->DrawImageQuad(texture, topLeft, topRight, bottomRight, bottomLeft, color);
}
}  // namespace UX
