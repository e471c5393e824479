#pragma once
// System-font text with inline codes: column stops ("|ddd"), alignment switches ("^<", "^|", "^>") and
// colour codes ("^a".."^r", user colours "^A"..., "^." and "^:"). The code walker is shared by every
// font; a font supplies the measuring and drawing of one plain run.

#include <cstdint>

struct TFontRect
{
    float left, top, right, bottom;
};

// Each component as a byte, first component in bits 0..7, alpha in bits 24..31.
uint32_t PackFontColor(const float color[4]);
// The built-in colour of "^a".."^r" (null for other characters).
const float* GetBuiltinFontColor(char code);

// The user colours the inline codes "^A"... select: a client sets count and table before it draws.
struct TFontUserColors
{
    int32_t count = 0;
    const float (*table)[4] = nullptr;
    // Entry i, or white with the error "only %d user colors are set (%c accessed)".
    const float* Get(int index) const;
};
extern TFontUserColors gFontUserColors;

enum TFontAlign
{
    kFontAlignLeft = 0,
    kFontAlignCenter = 1,
    kFontAlignRight = 2,
};

class TFontData
{
public:
    virtual ~TFontData() = default;
    // The width of 8-bit text with its inline codes; -1 for each run while the font is not ready.
    int GetTextWidth(const char* text, int length);
    // Text with inline codes in a rectangle; the advance of the last run drawn (0 while not ready).
    int WriteTextRect(const TFontRect& rect, const float color[4], const char* text, int alignment);

protected:
    virtual bool IsReady() = 0;
    // Width in pixels of a plain 8-bit run.
    virtual int MeasureRun(const char* text, int length) = 0;
    // Draws a plain run top-aligned and clipped in the rectangle; format: 0 left, 1 centre, 2 right.
    virtual void DrawRun(const TFontRect& rect, uint32_t format, uint32_t color, const char* text, int length) = 0;

private:
    int Advance(const char* text, int length, int alignment);
};
