#pragma once
// Texture fonts of the manifests: glyph cells rasterised with FreeType from a font file at build time
// into texture pages, and the font records (metrics, glyph table, pages as dependencies) made with the
// texture font manager's class.
//
//     [[texture_font]]            # a texture font, selected by its name
//     name = "Myriad Pro"
//     source = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"  # relative to the manifest, or absolute
//     size = 18                   # line height in pixels: selecting the font at this size draws at scale 1
//     characters = [[32, 126], [160, 255]]   # ranges of characters (UTF-16 units, 32..65535, inclusive);
//                                            # the lowest one is drawn for characters the font lacks
//     page = [256, 256]           # width and height of a page in pixels
//     outline = 0                 # pixels: above 0 the font gets a first page with a dark outline of
//                                 # each glyph, drawn beneath the glyphs of the second
//
// All cells have one size: the widest glyph (and the outline on both sides) by the line height (and the
// outline on both sides). A glyph's ink starts at the left edge of its cell: its left bearing is the
// space before the ink, its advance the ink's width and its spacing the rest of the pen's advance. The
// pages are a8r8g8b8 textures without mipmaps named "<font name> page <n>": white, the coverage in the
// alpha (the outline page black).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "engine/render/texturefont.h"
#include "manifest.h"
#include "texture.h"

class TClusterManager;
class TRepositoryWriter;
struct TCompileResult;

struct TTextureFontEntry
{
    int line = 0;
    std::string name;
    std::string source;
    std::string sourcePath;
    int64_t size = 16;
    std::vector<std::pair<int64_t, int64_t>> characters = {{32, 126}};
    int charactersLine = 0;
    int64_t page[2] = {256, 256};
    int64_t outline = 0;
};

// A font rasterised: its metrics and glyph table, and its page images.
struct TRasterFont
{
    int32_t lineHeight = 0;
    float cellWidth = 0, cellHeight = 0;
    std::vector<TTextureGlyph> glyphs;
    std::vector<TRgbaImage> pages;
};

extern const char* const kFontKinds;
bool ReadFontKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors);
// The font entries of a manifest (read with it).
std::vector<TTextureFontEntry>& FontEntries(const TManifest& m);
// Names: fonts used once, page names that no texture of the manifest takes.
void CheckFontReferences(TManifest* m, std::vector<TContentError>* errors);
// The texture name of a font's page.
std::string FontPageName(const std::string& font, int page);

// Rasterises the glyphs of an entry. Empty text, or the reason.
std::string RasteriseFont(const TTextureFontEntry& e, TRasterFont* font);

// The fonts of a manifest, rasterised and their pages made as textures through the texture manager
// before anything is written. Errors are appended.
struct TCompiledFont
{
    const TTextureFontEntry* entry;
    TRasterFont raster;
    std::vector<TBuiltTexture> pages;
};
void BuildFonts(const TManifest& m, std::vector<TCompiledFont>* fonts, TCompileResult* result);
// Writes the pages and the font records; *owner becomes the texture font manager when there are fonts.
int WriteFonts(const TManifest& m, std::vector<TCompiledFont>& fonts, TRepositoryWriter* writer,
               TCompileResult* result, TClusterManager** owner);
// Deletes the font records made so far.
void EmptyFonts();
