#pragma once
// A canvas for layouts driven without a device: it draws nothing and measures texts as 10 pixels a
// character and 24 a wrapped line.

#include <cmath>

#include "ux/ux.services.h"

class TMeasureCanvas : public UX::TNoCanvas
{
public:
    // Any font is "there": the measures below do not read it.
    TTextureFont* SelectFont(TName, float) override { return reinterpret_cast<TTextureFont*>(&tag); }
    float GetTextWidth(const char16_t* text, int count) override { return 10.0f * float(Length(text, count)); }
    float GetWrappedTextHeight(float width, const char16_t* text) override
    {
        const float w = GetTextWidth(text, -1);
        return width > 0.0f ? 24.0f * std::ceil(w / width) : 0.0f;
    }

private:
    static int Length(const char16_t* text, int count)
    {
        int n = 0;
        while (text && text[n] && (count < 0 || n < count))
            ++n;
        return n;
    }
    char tag = 0;
};
