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

namespace gfx
{
class Device;
namespace text
{
class Font;
class SpriteBatch;
}  // namespace text
}  // namespace gfx

// A system font (face name and pixel size) drawn through the render layer's font and sprite objects,
// created on first use.
class TDxFontData : public TFontData
{
public:
    TDxFontData(gfx::Device* device, const char* name, int size);
    ~TDxFontData() override;
    TDxFontData(const TDxFontData&) = delete;
    TDxFontData& operator=(const TDxFontData&) = delete;

    const char* GetName() const { return name; }
    int GetSize() const { return size; }
    // Width of wide text (length -1: up to the zero); -1 while not ready, 0 for null text.
    int GetTextWidthW(const char16_t* text, int length);
    // One line of 8-bit text at a point, drawn as it stands; the advance of the whole text.
    int WriteText(float x, float y, const float color[4], const char* text, int alignment);
    // One line of wide text at a point; 0 after drawing, -1 while not ready.
    int WriteTextW(float x, float y, const float color[4], const char16_t* text, int alignment);
    // Word-wrapped wide text in a rectangle; 0 after drawing, -1 while not ready.
    int WriteTextRectW(const TFontRect& rect, const float color[4], const char16_t* text, int alignment);
    void OnDeviceLost();
    void OnDeviceReset();

protected:
    bool IsReady() override;
    int MeasureRun(const char* text, int length) override;
    void DrawRun(const TFontRect& rect, uint32_t format, uint32_t color, const char* text, int length) override;

private:
    void Draw(const char16_t* wide, const char* narrow, int length, int left, int top, int right, int bottom,
              uint32_t format, uint32_t color);

    gfx::Device* device;
    char name[64];
    int size;
    bool failed = false;
    gfx::text::Font* font = nullptr;
    gfx::text::SpriteBatch* sprite = nullptr;
};

// The fonts by face name and size, at most 32, made on first request and kept.
class TDxFontManager
{
public:
    static constexpr int kMaxFonts = 32;
    explicit TDxFontManager(gfx::Device* d) : device(d) {}
    ~TDxFontManager();
    TDxFontData* FindFont(const char* name, int size);
    // The existing font, or a new one; null (with an error) once all 32 are taken.
    TDxFontData* AddFont(const char* name, int size);
    TDxFontData* GetFont(const char* name, int size) { return AddFont(name, size); }
    int GetFontCount() const { return count; }
    TDxFontData* GetFontByIndex(int index) { return fonts[index]; }

private:
    gfx::Device* device;
    int count = 0;
    TDxFontData* fonts[kMaxFonts] = {};
};
