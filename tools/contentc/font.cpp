// Texture fonts: FreeType rasterises the glyphs into cells of texture pages.

#include "font.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "compiler.h"
#include "core/cluster/cluster.h"
#include "engine/system/repositorywriter.h"
#include "tablereader.h"

const char* const kFontKinds = "texture_font";

namespace
{
// Parsed fonts by manifest address. BuildFonts stores pointers to these entries in its results, so
// a manifest's list must not grow or be removed until WriteFonts is done.
std::map<const TManifest*, std::vector<TTextureFontEntry>> sFontEntries;

// Pixels between cells, so that filtering never reaches into a neighbour.
constexpr int kCellGap = 1;

// Reports as many problems of a table as it can and stores the entry in any case, so callers must
// look at the errors before building fonts from it.
void ReadFonts(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "texture_font", m->file, errors))
    {
        TTextureFontEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "texture_font", m->file, e.line, errors);
        r.String("name", &e.name, true);
        if (r.String("source", &e.source, true))
            e.sourcePath = ResolvePath(m, e.source);
        // Integer returning true means the key is present, so get("size") can be used for the
        // line.
        if (r.Integer("size", &e.size, true) && (e.size < 4 || e.size > 256))
            r.Error(LineOf(*table->get("size")), "texture_font: 'size' must lie in 4..256 pixels");
        if (const toml::node* characters = r.Field("characters", false))
        {
            e.charactersLine = LineOf(*characters);
            // A given list replaces the characters the entry starts with instead of adding to
            // them.
            e.characters.clear();
            const toml::array* ranges = characters->as_array();
            bool good = ranges != nullptr;
            // Stops at the first bad range, so a list gets one error however many ranges are
            // wrong.
            for (size_t i = 0; good && i < ranges->size(); ++i)
            {
                const toml::array* range = (*ranges)[i].as_array();
                // The types must be tested before the values are read below, because as_integer
                // gives null for anything but an integer.
                good = range && range->size() == 2 && (*range)[0].is_integer() && (*range)[1].is_integer();
                if (!good)
                    break;
                const int64_t first = **(*range)[0].as_integer(), last = **(*range)[1].as_integer();
                // The upper limit is what fits the 16-bit character of a glyph record. [32, 126]
                // gives 95 characters, [65, 65] gives one, and [66, 65] is an error.
                good = first >= 32 && first <= last && last <= 0xFFFF;
                e.characters.push_back({first, last});
            }
            if (!good)
                r.Error(e.charactersLine, "texture_font: 'characters' must be a list of [first, last] ranges within "
                                          "32..65535");
            else if (e.characters.empty())
                r.Error(e.charactersLine, "texture_font: the character set is empty");
        }
        if (const toml::node* page = r.Field("page", false))
        {
            const toml::array* sizes = page->as_array();
            bool good = sizes && sizes->size() == 2;
            for (size_t i = 0; good && i < 2; ++i)
            {
                // Each side is checked and stored by itself, so a bad height leaves the width
                // already replaced; the error below reports the pair.
                good = (*sizes)[i].is_integer() && **(*sizes)[i].as_integer() >= 1 && **(*sizes)[i].as_integer() <= 4096;
                if (good)
                    e.page[i] = **(*sizes)[i].as_integer();
            }
            if (!good)
                r.Error(LineOf(*page), "texture_font: 'page' must be a width and a height of 1..4096 pixels");
        }
        // With 0 the font gets a single page; any larger radius adds a second page for the
        // outline.
        if (r.Integer("outline", &e.outline, false) && (e.outline < 0 || e.outline > 16))
            r.Error(LineOf(*table->get("outline")), "texture_font: 'outline' must lie in 0..16 pixels");
        r.Finish();
        FontEntries(*m).push_back(e);
    }
}

// A rendered glyph before it is placed in its cell.
struct TGlyphBitmap
{
    char16_t character = 0;
    // In FreeType's terms: left runs from the pen position to the bitmap's left edge, top from the
    // baseline up to its first row.
    int left = 0, top = 0, width = 0, rows = 0;
    // The distance to the next pen position, in pixels.
    float advance = 0;
    // One byte per pixel, width bytes per row without padding; empty for a blank such as the
    // space.
    std::vector<uint8_t> coverage;
};

// Pads to four hexadecimal digits: 65 becomes U+0041.
std::string CharacterText(uint32_t c)
{
    char text[16];
    std::snprintf(text, sizeof(text), "U+%04X", c);
    return text;
}

// The glyphs of the character set at a pixel size whose ascender to descender is the line height.
std::string RenderGlyphs(const TTextureFontEntry& e, std::vector<TGlyphBitmap>* glyphs, int* baselineRow)
{
    // Once the library has started, failures are put in reason instead of returning, so that the
    // face and the library are released at the end.
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return "FreeType cannot start";
    FT_Face face = nullptr;
    std::string reason;
    if (const FT_Error error = FT_New_Face(library, e.sourcePath.c_str(), 0, &face))
        reason = "not a readable font file (FreeType error " + std::to_string(error) + ")";
    else if (!FT_IS_SCALABLE(face) || face->ascender - face->descender <= 0)
        reason = "not a scalable font";
    if (reason.empty())
    {
        // FreeType's descender is normally negative, so the difference is the full height in font
        // units. With ascender 1900, descender -500, 2048 units per em and size 24, extent is
        // 2400, the em is 24 * 64 * 2048 / 2400 = 1311 in 64ths of a pixel (about 20.5 pixels),
        // and the baseline lies 19 pixels below the top of the line.
        const double extent = double(face->ascender - face->descender);
        const FT_F26Dot6 em = FT_F26Dot6(std::lround(double(e.size) * 64.0 * face->units_per_EM / extent));
        *baselineRow = int(std::lround(double(e.size) * face->ascender / extent));
        // At 72 dots per inch a point equals a pixel, so em counts 64ths of a pixel. The width of
        // 0 means the same as the height.
        if (FT_Set_Char_Size(face, 0, em, 72, 72) != 0)
            reason = "the font cannot be set to " + std::to_string(e.size) + " pixels";
    }
    // The set merges overlapping ranges and sorts the characters; cells and the glyph table follow
    // this order.
    std::set<uint32_t> characters;
    for (const auto& [first, last] : e.characters)
        for (int64_t c = first; c <= last; ++c)
            characters.insert(uint32_t(c));
    for (uint32_t c : characters)
    {
        // Also skips the loop when the font did not open, in which case face must not be used.
        if (!reason.empty())
            break;
        // Index 0 is the font's missing-glyph symbol. A requested character without a glyph stops
        // the font instead of being drawn as that symbol.
        const FT_UInt index = FT_Get_Char_Index(face, c);
        if (index == 0)
        {
            reason = "character " + CharacterText(c) + " is not in the font";
            break;
        }
        // The copy below reads one byte per pixel, which holds for the gray mode only.
        if (FT_Load_Glyph(face, index, FT_LOAD_RENDER) != 0 || face->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
        {
            reason = "character " + CharacterText(c) + " cannot be rendered";
            break;
        }
        // The face has one glyph slot that the next FT_Load_Glyph overwrites, so the metrics and
        // pixels are copied out of it.
        const FT_GlyphSlot slot = face->glyph;
        TGlyphBitmap g;
        g.character = char16_t(c);
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.width = int(slot->bitmap.width);
        g.rows = int(slot->bitmap.rows);
        // FreeType gives the advance in 64ths of a pixel: 832 is 13 pixels.
        g.advance = float(slot->advance.x) / 64.0f;
        g.coverage.resize(size_t(g.width) * size_t(g.rows));
        // Copied row by row because pitch, the step between rows, can be larger than the width;
        // the padding is left behind.
        for (int y = 0; y < g.rows; ++y)
            std::copy_n(slot->bitmap.buffer + ptrdiff_t(y) * slot->bitmap.pitch, g.width,
                        g.coverage.begin() + ptrdiff_t(y) * g.width);
        glyphs->push_back(std::move(g));
    }
    // face is still null if the file could not be opened. It is released before the library it
    // belongs to.
    if (face)
        FT_Done_Face(face);
    FT_Done_FreeType(library);
    return reason;
}

// Alpha is left at the 0 that resize fills in, so the page starts fully transparent with its
// colour already set. Glyphs are then drawn by writing alpha alone.
TRgbaImage BlankPage(int width, int height, uint8_t shade)
{
    TRgbaImage page;
    page.width = width;
    page.height = height;
    page.rgba.resize(size_t(width) * size_t(height) * 4);
    for (size_t p = 0; p < page.rgba.size(); p += 4)
        page.rgba[p] = page.rgba[p + 1] = page.rgba[p + 2] = shade;
    return page;
}

}  // namespace

// Creates an empty list for a manifest that has none, so the reference is valid even without
// fonts.
std::vector<TTextureFontEntry>& FontEntries(const TManifest& m)
{
    return sFontEntries[&m];
}

// Returns true for a texture_font table even if it had errors; false only means that the kind is
// not handled here.
bool ReadFontKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    if (kind != "texture_font")
        return false;
    ReadFonts(node, m, errors);
    return true;
}

// The check for clashing names and the build of the textures both use this, so they agree on the
// name: page 0 of font "Menu" is "Menu page 0".
std::string FontPageName(const std::string& font, int page)
{
    return font + " page " + std::to_string(page);
}

void CheckFontReferences(TManifest* m, std::vector<TContentError>* errors)
{
    std::set<std::string> fonts, textures;
    for (const TTextureEntry& t : m->textures)
        textures.insert(t.name);
    for (const TTextureFontEntry& e : FontEntries(*m))
    {
        // Entries without a name are passed over; two of them would otherwise count as a name used
        // twice.
        if (e.name.empty())
            continue;
        if (!fonts.insert(e.name).second)
            errors->push_back({m->file, e.line, "texture_font: name '" + e.name + "' is used twice"});
        // Both page names are tested whether or not the font has an outline, so adding an outline
        // later cannot cause a new clash.
        for (int p = 0; p < 2; ++p)
            if (textures.count(FontPageName(e.name, p)))
                errors->push_back({m->file, e.line, "texture_font '" + e.name + "': its page '" +
                                                        FontPageName(e.name, p) + "' is the name of a texture"});
    }
}

// Returns an empty string on success, otherwise the reason. All cells have the same size: as wide
// as the widest glyph and as high as the line, with the outline added on each side.
std::string RasteriseFont(const TTextureFontEntry& e, TRasterFont* font)
{
    std::vector<TGlyphBitmap> glyphs;
    int baselineRow = 0;
    const std::string reason = RenderGlyphs(e, &glyphs, &baselineRow);
    if (!reason.empty())
        return reason;
    const int outline = int(e.outline);
    // Starts at 1 so that a font of blanks alone still has cells with a width.
    int inkWidth = 1;
    for (const TGlyphBitmap& g : glyphs)
        inkWidth = std::max(inkWidth, g.width);
    const int cellWidth = inkWidth + 2 * outline, cellHeight = int(e.size) + 2 * outline;
    const int pageWidth = int(e.page[0]), pageHeight = int(e.page[1]);
    // The last column needs no gap after it, so one gap is added to the page's width. A 62 pixel
    // page holds three cells of 20: (62 + 1) / (20 + 1) = 3, using 3 * 20 + 2 pixels.
    const int columns = (pageWidth + kCellGap) / (cellWidth + kCellGap);
    const int rows = (pageHeight + kCellGap) / (cellHeight + kCellGap);
    // Also catches a cell larger than the page: columns or rows is then 0. This keeps cellOrigin
    // from dividing by zero.
    if (size_t(columns) * size_t(rows) < glyphs.size())
        return std::to_string(glyphs.size()) + " glyphs of " + std::to_string(cellWidth) + "x" +
               std::to_string(cellHeight) + " pixels do not fit a " + std::to_string(pageWidth) + "x" +
               std::to_string(pageHeight) + " page";

    font->lineHeight = int32_t(e.size);
    font->cellWidth = float(cellWidth);
    font->cellHeight = float(cellHeight);
    // Cells fill the page in rows, in character order.
    const auto cellOrigin = [&](size_t i) {
        // With 12 columns and cells of 20x30, glyph 14 is in column 2 of row 1, at pixel (42, 31).
        return std::pair<int, int>{int(i % size_t(columns)) * (cellWidth + kCellGap),
                                   int(i / size_t(columns)) * (cellHeight + kCellGap)};
    };
    // White everywhere with the shape in alpha only, so filtering at a glyph's edge does not mix
    // in another colour.
    TRgbaImage ink = BlankPage(pageWidth, pageHeight, 255);
    for (size_t i = 0; i < glyphs.size(); ++i)
    {
        const TGlyphBitmap& g = glyphs[i];
        const auto [cellX, cellY] = cellOrigin(i);
        // The ink from the cell's left edge (after the outline), its baseline at the ascender.
        const int inkY = outline + baselineRow - g.top;
        // With outline 2, baseline 19 and top 17 the first row lands on row 4 of the cell.
        for (int y = 0; y < g.rows; ++y)
        {
            const int row = inkY + y;
            // Ink above or below the cell, such as an accent higher than the ascender, is cut off;
            // it would otherwise run into another cell or off the page. The width needs no such
            // test, since no glyph is wider than inkWidth.
            if (row < 0 || row >= cellHeight)
                continue;
            // The ink starts right after the outline whatever g.left is; that offset goes into the
            // bearing instead. Index 3 of a pixel is its alpha.
            for (int x = 0; x < g.width; ++x)
                ink.rgba[((size_t(cellY + row) * size_t(pageWidth)) + size_t(cellX + outline + x)) * 4 + 3] =
                    g.coverage[size_t(y) * size_t(g.width) + size_t(x)];
        }
        TTextureGlyph glyph{};
        glyph.character = uint16_t(g.character);
        // The rectangle covers the whole cell, outline included and gap excluded, as fractions of
        // the page.
        glyph.u0 = float(cellX) / float(pageWidth);
        glyph.v0 = float(cellY) / float(pageHeight);
        glyph.u1 = float(cellX + cellWidth) / float(pageWidth);
        glyph.v1 = float(cellY + cellHeight) / float(pageHeight);
        if (g.width == 0)
            glyph.advance = g.advance;  // blank: the whole advance, drawn as an empty cell
        else
        {
            // Bearing, advance and spacing add up to the font's own advance, so an outline does
            // not push the letters apart. With left 1, width 10, outline 2 and advance 12 they are
            // -1, 14 and -1, together 12.
            glyph.bearing = float(g.left - outline);
            glyph.advance = float(g.width + 2 * outline);
            glyph.spacing = g.advance - float(g.left + g.width + outline);
        }
        font->glyphs.push_back(glyph);
    }
    font->pages.clear();
    if (outline > 0)
    {
        // The outline page: the ink's coverage spread over a disc of the outline's radius, inside each
        // cell (the ink keeps the outline's width from the cell's edges).
        TRgbaImage spread = BlankPage(pageWidth, pageHeight, 0);
        // Returns a reference to a pixel's alpha, so the same helper reads the ink and writes the
        // spread.
        const auto alpha = [pageWidth](TRgbaImage& image, int x, int y) -> uint8_t& {
            return image.rgba[(size_t(y) * size_t(pageWidth) + size_t(x)) * 4 + 3];
        };
        for (size_t i = 0; i < glyphs.size(); ++i)
        {
            const auto [cellX, cellY] = cellOrigin(i);
            for (int y = cellY; y < cellY + cellHeight; ++y)
                for (int x = cellX; x < cellX + cellWidth; ++x)
                {
                    // The pixel takes the strongest coverage within reach rather than a sum, which
                    // keeps soft edges and cannot exceed 255.
                    uint8_t best = 0;
                    for (int dy = -outline; dy <= outline; ++dy)
                        for (int dx = -outline; dx <= outline; ++dx)
                        {
                            const int sx = x + dx, sy = y + dy;
                            // For radius 2 the offset (2, 0) counts, as 4 <= 4, and (2, 1) does
                            // not, as 5 > 4. The cell limits keep out the ink of neighbouring
                            // glyphs.
                            if (dx * dx + dy * dy <= outline * outline && sx >= cellX && sy >= cellY &&
                                sx < cellX + cellWidth && sy < cellY + cellHeight)
                                best = std::max(best, alpha(ink, sx, sy));
                        }
                    // Written to a separate page: spreading within the ink page would let pixels
                    // already spread widen the outline further.
                    alpha(spread, x, y) = best;
                }
        }
        font->pages.push_back(std::move(spread));
    }
    // The ink goes last, so it is page 1 behind an outline page and page 0 without one. The page
    // names and the font's dependencies follow this order.
    font->pages.push_back(std::move(ink));
    return std::string();
}

// A font that fails adds an error and is left out, and the remaining fonts are still built.
void BuildFonts(const TManifest& m, std::vector<TCompiledFont>* fonts, TCompileResult* result)
{
    for (const TTextureFontEntry& e : FontEntries(m))
    {
        // Recorded before rasterising, so the file counts as an input even when the font fails.
        result->inputs.push_back(e.sourcePath);
        // Keeps a pointer to the manifest's entry, not a copy; WriteFonts reads the name and line
        // through it.
        TCompiledFont compiled{&e, {}, {}};
        std::string reason = RasteriseFont(e, &compiled.raster);
        TTextureBuild build;
        build.formatCode = kTextureFormatA8R8G8B8;
        // The cells are one pixel apart, so smaller levels would blend neighbouring glyphs.
        build.mipmaps = false;
        // Does nothing if rasterising failed, and stops at the first page that cannot be built.
        for (size_t p = 0; reason.empty() && p < compiled.raster.pages.size(); ++p)
        {
            compiled.pages.emplace_back();
            reason = BuildTexture(TName(FontPageName(e.name, int(p)).c_str()), compiled.raster.pages[p], build,
                                  &compiled.pages.back());
        }
        if (!reason.empty())
        {
            result->errors.push_back({m.file, e.line, "texture_font '" + e.name + "': '" + e.source + "': " + reason});
            continue;
        }
        compiled.raster.pages.clear();  // their levels are in the textures' data now
        fonts->push_back(std::move(compiled));
    }
}

// Stops at the first failure with 1. The font record added by then stays in gTextureFontManager
// until EmptyFonts. owner is set once a font is completely written and stays null when there are
// no fonts.
int WriteFonts(const TManifest& m, std::vector<TCompiledFont>& fonts, TRepositoryWriter* writer,
               TCompileResult* result, TClusterManager** owner)
{
    *owner = nullptr;
    for (TCompiledFont& f : fonts)
    {
        TTextureFont* font = gTextureFontManager->fonts.Add();
        font->name = TName(f.entry->name.c_str());
        font->inset = 0;
        font->lineHeight = f.raster.lineHeight;
        font->baseline = -1.0f;  // the cell is as high as the line (and its outline): centred
        font->letterSpacing = 0;
        font->cellWidth = f.raster.cellWidth;
        font->cellHeight = f.raster.cellHeight;
        font->glyphCount = int32_t(f.raster.glyphs.size());
        // The record carries only the count; the table itself is written below as the font's
        // resource data.
        font->glyphs = nullptr;
        for (TBuiltTexture& page : f.pages)
        {
            // Each page is added to the writer and then made a dependency of the font, so the font
            // waits for its textures.
            if (writer->AddResource(page.texture, page.data.data(), uint32_t(page.data.size()), 0) != 0)
            {
                result->errors.push_back({m.file, f.entry->line, "texture_font '" + f.entry->name +
                                                                     "': a page cannot be written"});
                return 1;
            }
            font->AddDependency(page.texture, 0);
        }
        // The glyphs are stored as raw bytes of TTextureGlyph, so changing that struct changes the
        // stored format.
        const uint32_t size = uint32_t(f.raster.glyphs.size() * sizeof(TTextureGlyph));
        if (writer->AddResource(font, f.raster.glyphs.data(), size, 0) != 0)
        {
            result->errors.push_back({m.file, f.entry->line, "texture_font '" + f.entry->name +
                                                                 "': the glyph table cannot be written"});
            return 1;
        }
        *owner = gTextureFontManager;
    }
    return 0;
}

// Removes all fonts the manager holds, not just those of one manifest; the parsed entries in
// sFontEntries remain.
void EmptyFonts()
{
    gTextureFontManager->ForgetFont();
    gTextureFontManager->fonts.DeleteAndFree();
}
