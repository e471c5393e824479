// Texture-font glyph tables: the font's metrics and its stored glyph table, checked and copied through
// TTextureFont::LoadTable as a font loads, then measured, wrapped and drawn into the canvas batches.
#include <cstring>
#include <vector>

#include "engine/render/canvas.h"
#include "engine/render/texturefont.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    // 28 bytes of metrics (inset, line height, baseline, letter spacing, cell width and height, glyph
    // count), then the glyph table.
    if (size < 28)
        return 0;
    TTextureFontManager* fonts = gTextureFontManager;
    if (!fonts->fonts.GetCount())
        fonts->fonts.Add()->name = TName("fuzz");
    TTextureFont* font = fonts->fonts[0];
    std::memcpy(&font->inset, data, 28);
    std::vector<uint8_t> table(data + 28, data + size);
    font->state = kResourceReady;
    font->LoadTable(table.empty() ? nullptr : table.data(), uint32_t(table.size()));
    if (font->GetGlyphCount() > int(table.size() / sizeof(TTextureGlyph)))
        abort();
    fonts->SetFont(TName("fuzz"), 24, 0.5f);
    static const char16_t kText[] = u"Hay bales \u00e9t\u00e9 \r\nfor  the\tbarn \u4e00\uffff!";
    fonts->GetTextWidth(kText, 0);
    fonts->MeasureText(80, kText, 2, 3);
    const float rect[4] = {0, 0, 90, 60};
    for (int alignment : {0, 12, 21})
        fonts->DrawTextRect(rect, kText, alignment, TVector(1, 1, 1, 1), 1, alignment & 1, 2);
    if (gCanvasManager)
        gCanvasManager->Flush();
    fonts->ForgetFont();
    return 0;
}
