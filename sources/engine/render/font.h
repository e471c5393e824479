#pragma once
// Fonts of the canvas: a font draws and measures text; 8-bit text carries inline codes: column stops
// ("|ddd"), alignment switches ("^<", "^|", "^>") and colour codes ("^a".."^r", user colours "^A"...,
// "^." and "^:"). The code walker is shared by every font; a backend supplies the measuring and drawing
// of one plain run and the wide-text operations. The font manager hands out fonts by name and size.

#include <cstdint>

#include "engine/system/manager.h"

struct TFontRect
{
    float left, top, right, bottom;
};

// Each component as a byte, first component in bits 0..7, alpha in bits 24..31.
uint32_t PackFontColor(const float color[4]);
// The built-in colour of "^a".."^r" (null for other characters).
const float* GetBuiltinFontColor(char code);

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
    // Width of wide text (length -1: up to the zero); -1 while not ready, 0 for null text.
    virtual int GetTextWidthW(const char16_t* text, int length) = 0;
    // The width of 8-bit text with its inline codes; -1 for each run while the font is not ready.
    int GetTextWidth(const char* text, int length);
    // Word-wrapped wide text in a rectangle; 0 after drawing, -1 while not ready.
    virtual int WriteTextRectW(const TFontRect& rect, const float color[4], const char16_t* text, int alignment) = 0;
    // Text with inline codes in a rectangle; the advance of the last run drawn (0 while not ready).
    int WriteTextRect(const TFontRect& rect, const float color[4], const char* text, int alignment);
    // One line of wide text at a point; 0 after drawing, -1 while not ready.
    virtual int WriteTextW(float x, float y, const float color[4], const char16_t* text, int alignment) = 0;
    // One line of 8-bit text at a point, drawn as it stands; the advance of the whole text.
    virtual int WriteText(float x, float y, const float color[4], const char* text, int alignment) = 0;

protected:
    virtual bool IsReady() = 0;
    // Width in pixels of a plain 8-bit run.
    virtual int MeasureRun(const char* text, int length) = 0;
    // Draws a plain run top-aligned and clipped in the rectangle; format: 0 left, 1 centre, 2 right.
    virtual void DrawRun(const TFontRect& rect, uint32_t format, uint32_t color, const char* text, int length) = 0;
    // The advance of a run by the alignment in force: the width, half of it, or 0 for right alignment.
    int Advance(const char* text, int length, int alignment);
};

class TFontManager : public TManager
{
public:
    virtual int GetFontCount() = 0;
    virtual TFontData* GetFontByIndex(int index) = 0;
    virtual TFontData* FindFont(const char* name, int size) = 0;
    virtual TFontData* AddFont(const char* name, int size) = 0;
    // The font of that name and size, made on first request.
    TFontData* GetFont(const char* name, int size);
    // User colour i, or white with the error "only %d user colors are set (%c accessed)".
    const float* GetUserColor(int index) const;

    // Text batching: between BeginTextBatch and EndTextBatch the fonts collect their texts and draw them
    // together at the end, or earlier at FlushTextBatch, which whoever draws anything else in between
    // calls first so that the order of drawing stays. Begin and end pairs may nest.
    virtual void BeginTextBatch() {}
    virtual void FlushTextBatch() {}
    virtual void EndTextBatch() {}

    // The user colours the inline codes "^A"... select: a client sets count and table before it draws.
    int32_t userColorCount = 0;
    const float (*userColors)[4] = nullptr;
};

// The process's font manager (null until a backend registers one).
extern TFontManager* gFontManager;
