/*
 * Makes, frees and names test fonts where TTextureFont is fully defined; the fixture header
 * handles only pointers.
 */
#include "ux/ux_fixture.h"

#include "engine/render/texturefont.h"

namespace uxtest
{
TTextureFont* NewFont(const char* name)
{
    auto* font = new TTextureFont();
    font->name = TName(name);
    return font;
}

void DeleteFont(TTextureFont* font) { delete font; }

TName FontName(const TTextureFont* font) { return font->GetName(); }
}  // namespace uxtest
