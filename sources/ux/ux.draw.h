#pragma once
// Text and picture drawing of the toolkit's controls: texts in texture fonts with the attributes of
// a state record (font, size, vertical scale, colour, alignment flags), drawn through the UX shader
// once the UX manager has bound the font's pages to it (from the frame after the font was first
// asked for), their measures, and turned pictures.

#include <cstdint>

#include "ux/ux.types.h"

class TTexture;

namespace UX
{
class TControl;
class TLocalization;
struct TTransition;

// Writes a UTF-16 text into the pixel rectangle; nothing without a font name or with an empty text.
void DrawText(float x, float y, float width, float height, const TTransition& attributes, const char16_t* text);
inline void DrawText(const TRect& rect, const TTransition& attributes, const char16_t* text)
{
    DrawText(rect.x, rect.y, rect.width, rect.height, attributes, text);
}
// The same for a text value; nothing when it has no text.
void DrawLocalizedText(const TRect& rect, const TTransition& attributes, const TLocalization& text);
// The width of a text in the attributes' font and size; 0 without a font name or with an empty text.
float GetTextWidth(const TTransition& attributes, const char16_t* text);
float GetLocalizedTextWidth(const TTransition& attributes, const TLocalization& text);
// The height a text needs wrapped to the width of the control's content rectangle, with the text
// attributes of transition index of the control's style; 0 without a font name or text.
float GetWrappedTextHeight(TControl* control, const char16_t* text, int index);
float GetLocalizedWrappedTextHeight(TControl* control, const TLocalization& text, int index);

enum : uint32_t
{
    kRotatedAtCorner = 0x1,  // the position is the picture's top-left corner, not where the pivot lands
};

// Draws a texture's picture (its size times the scale) turned about its pivot by an angle in degrees
// (positive angles turn it clockwise on the screen), through the canvas's image shader.
void DrawRotatedImage(TTexture* texture, float x, float y, float pivotX, float pivotY, float angle, uint32_t flags,
                      float scale, const TColor& color);
}  // namespace UX
