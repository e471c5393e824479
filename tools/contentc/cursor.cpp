/*
 * Turns a manifest's input_cursor tables into records of gInputManager. ReadCursorKind parses and
 * range-checks the tables into a list kept under the manifest's address, CheckCursorReferences
 * tests names once that list is complete, and WriteCursors makes the records from it. The steps
 * must run in this order and on the same TManifest object.
 */
#include "cursor.h"

#include <cstring>

#include "engine/input/input.h"
#include "engine/render/texture.h"
#include "tablereader.h"

const char* const kCursorKinds = "input_cursor";

namespace
{
struct TCursorEntry
{
    int line = 0;
    std::string name, texture;
    float size[2] = {0, 0};
    float hotSpot[2] = {0, 0};
    bool shown = true;
};

// Keyed by address, not content: a copy of a manifest has no entries here, and reading the same
// object twice without ResetCursorEntries would list its cursors twice.
std::map<const TManifest*, std::vector<TCursorEntry>> sCursorEntries;

std::vector<TCursorEntry>& CursorEntries(const TManifest& m) { return sCursorEntries[&m]; }

// The largest cursor picture a player's screen takes.
constexpr float kMostCursorSize = 256.0f;

void ReadCursors(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "input_cursor", m->file, errors))
    {
        TCursorEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "input_cursor", m->file, e.line, errors);
        r.String("name", &e.name, true);
        r.String("texture", &e.texture, true);
        if (!table->get("size"))
            r.Error(e.line, "input_cursor: 'size' is required");
        r.Numbers("size", e.size, 2);
        r.Numbers("hot_spot", e.hotSpot, 2);
        r.Bool("shown", &e.shown);
        r.Finish();
        // The range is negated so that NaN, which fails both comparisons, is refused too. A
        // missing size was reported above and is not reported again.
        for (float s : e.size)
            if (table->get("size") && !(s >= 1.0f && s <= kMostCursorSize))
                r.Error(e.line, "input_cursor: 'size' must be 1 .. 256 pixels each");
        // Both ends are allowed: with a size of 32, a hot spot of 32 passes and 33 does not.
        for (int i = 0; i < 2; ++i)
            if (!(e.hotSpot[i] >= 0.0f && e.hotSpot[i] <= e.size[i]))
                r.Error(e.line, "input_cursor: 'hot_spot' must lie inside the picture (0 .. size)");
        CursorEntries(*m).push_back(e);
    }
}
}  // namespace

bool ReadCursorKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    if (kind != "input_cursor")
        return false;
    ReadCursors(node, m, errors);
    return true;
}

void ResetCursorEntries(const TManifest& m) { sCursorEntries.erase(&m); }

void CheckCursorReferences(TManifest* m, std::vector<TContentError>* errors)
{
    std::map<std::string, int> names;
    for (const TCursorEntry& e : CursorEntries(*m))
    {
        // The counter is 0 at a name's first use, so the error goes to the second and later
        // cursors of that name.
        if (names[e.name]++)
            errors->push_back({m->file, e.line, "input_cursor: a second '" + e.name + "'"});
        bool found = false;
        for (const TTextureEntry& t : m->textures)
            found = found || t.name == e.texture;
        if (!found)
            errors->push_back({m->file, e.line, "input_cursor: no texture '" + e.texture + "' in this manifest"});
    }
}

void WriteCursors(const TManifest& m, const std::map<std::string, TResource*>& textures,
                  std::vector<TClusterManager*>* managers)
{
    const std::vector<TCursorEntry>& entries = CursorEntries(m);
    for (const TCursorEntry& e : entries)
    {
        TInputCursor* c = gInputManager->cursors.Add();
        // Clears the whole record, padding included, so it must come before the assignments; what
        // they leave out stays zero.
        std::memset(static_cast<void*>(c), 0, sizeof(*c));
        c->name = TName(e.name.c_str());
        c->flags = e.shown ? 0u : uint32_t(kCursorHidden);
        c->activation = e.shown ? 1 : 0;
        c->width = e.size[0];
        c->height = e.size[1];
        c->hotSpotX = e.hotSpot[0];
        c->hotSpotY = e.hotSpot[1];
        // Needs CheckCursorReferences to have passed: at() throws for a name that is not in the
        // map.
        c->pTexture = static_cast<TTexture*>(textures.at(e.texture));
    }
    if (!entries.empty())
        managers->push_back(gInputManager);
}
