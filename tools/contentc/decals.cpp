/*
 * Builds decal records and precomputed decal vertices from three kinds of manifest table.
 * ReadDecalKind sends each kind to its reader, which appends to the TDecalEntries kept for that
 * manifest; CheckDecalReferences then resolves the names between tables, and WriteDecals fills
 * gDecalManager and hands vertices to the repository writer. WriteDecals looks names up without
 * testing them, so it relies on the check having passed. EmptyDecals clears the manager's records
 * again.
 */
#include "decals.h"

#include <cstring>

#include "core/math/half.h"
#include "engine/render/texture.h"
#include "engine/system/node.h"
#include "engine/system/repositorywriter.h"
#include "ogame/decal/decal.h"
#include "ogame/decal/trackdecal.h"
#include "tablereader.h"
#include "texture.h"

const char* const kDecalKinds = "decal_data, track_decal, static_decal";

namespace
{
// The key is the manifest's address, so reading, checking and writing must all use the same
// TManifest object.
std::map<const TManifest*, TDecalEntries> sDecalsEntries;

void ReadDecalData(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "decal_data", m->file, errors))
    {
        TDecalDataEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "decal_data", m->file, e.line, errors);
        r.String("name", &e.name, true);
        r.String("color", &e.color, false);
        r.String("normal", &e.normal, false);
        r.String("mask", &e.mask, false);
        std::vector<std::vector<double>> bands, materials;
        // Width 2 asks for exactly two numbers per entry. The materials below pass width 0
        // instead, which allows lists of different lengths, even empty ones, up to
        // kDecalEntryMaterials.
        NumberLists(r, "decal_data", "bands", 2, 2, &bands, e.line);
        NumberLists(r, "decal_data", "materials", 0, kDecalEntryMaterials, &materials, e.line);
        r.Finish();
        if (bands.size() > kDecalEntries || materials.size() > kDecalEntries)
            r.Error(e.line, "decal_data: at most 16 entries");
        for (const auto& b : bands)
            e.bands.push_back({float(b[0]), float(b[1])});
        for (const auto& list : materials)
        {
            std::vector<int32_t> ids;
            for (double id : list)
            {
                // The range is tested first so that the cast to int32_t cannot overflow. The cast
                // then finds fractions: 5.5 becomes 5, which differs from 5.5, and is refused.
                if (id < 1 || id > 65535 || id != double(int32_t(id)))
                    r.Error(e.line, "decal_data: material ids must be whole numbers in 1..65535");
                ids.push_back(int32_t(id));
            }
            e.materials.push_back(ids);
        }
        DecalEntries(*m).data.push_back(e);
    }
}

void ReadTrackDecals(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "track_decal", m->file, errors))
    {
        TTrackDecalEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "track_decal", m->file, e.line, errors);
        r.String("node", &e.node, true);
        r.String("decal_data", &e.data, true);
        int64_t entry = 0;
        // A missing entry keeps the default 0. The range is tested on the 64-bit value, before the
        // narrowing to int below could hide an overlarge number.
        if (r.Integer("entry", &entry, false) && (entry < 0 || entry >= kDecalEntries))
            r.Error(e.line, "track_decal: 'entry' must lie in 0..15");
        e.entry = int(entry);
        r.Numbers("size", e.size, 3);
        r.Numbers("offset", e.offset, 3);
        r.Number("v_scale", &e.vScale);
        r.Numbers("color", e.color, 4);
        r.Finish();
        // Zero is accepted here; just negative extents are errors.
        if (e.size[0] < 0 || e.size[1] < 0 || e.size[2] < 0)
            r.Error(e.line, "track_decal: 'size' must not be negative");
        DecalEntries(*m).tracks.push_back(e);
    }
}

void ReadStaticDecals(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "static_decal", m->file, errors))
    {
        TStaticDecalEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "static_decal", m->file, e.line, errors);
        r.String("node", &e.node, true);
        r.String("decal_data", &e.data, true);
        std::vector<std::vector<double>> points;
        NumberLists(r, "static_decal", "triangles", 3, 3, &points, e.line);
        r.Numbers("color", e.color, 4);
        r.Finish();
        // Counts points, not numbers: 3 points make one triangle, 4 are refused, and so is a
        // missing or empty list.
        if (points.empty() || points.size() % 3 != 0)
            r.Error(e.line, "static_decal: 'triangles' must hold whole triangles (three points each)");
        for (const auto& p : points)
            for (double v : p)
                e.triangles.push_back(float(v));
        DecalEntries(*m).statics.push_back(e);
    }
}

// Copies 4 bytes, float or int32_t alike, to a byte offset in the record. The caller answers for
// the offset lying inside TDecalData.
void Put(TDecalData* d, int offset, const void* value)
{
    std::memcpy(reinterpret_cast<uint8_t*>(d) + offset, value, 4);
}
}  // namespace

// Shared shape check for number lists. A missing key is no error and leaves out untouched, so
// callers that need the key must test for an empty result themselves. A wrong shape is reported
// once, at the line passed in rather than at the line of the list.
bool NumberLists(TTableReader& r, const char* what, const char* key, size_t width, size_t maxWidth,
                 std::vector<std::vector<double>>* out, int line)
{
    const toml::node* node = r.Field(key, false);
    if (!node)
        return true;
    const toml::array* lists = node->as_array();
    bool good = lists != nullptr;
    for (size_t i = 0; good && i < lists->size(); ++i)
    {
        const toml::array* list = (*lists)[i].as_array();
        // A width other than 0 demands that exact length and maxWidth is then ignored; with width
        // 0 only the upper limit counts.
        good = list && (width ? list->size() == width : list->size() <= maxWidth);
        std::vector<double> values;
        for (size_t j = 0; good && j < list->size(); ++j)
        {
            good = IsFinite((*list)[j]);
            values.push_back((*list)[j].value<double>().value_or(0.0));
        }
        out->push_back(values);
    }
    if (!good)
        r.Error(line, std::string(what) + ": '" + key + "' must be a list of lists of " +
                          (width ? std::to_string(width) : "at most " + std::to_string(maxWidth)) + " numbers");
    return good;
}

// Creates an empty set on first use, so a manifest without decals can be asked for as well.
TDecalEntries& DecalEntries(const TManifest& m)
{
    return sDecalsEntries[&m];
}

// True means that the kind was recognised, not that its tables were good: problems show only in
// errors.
bool ReadDecalKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    if (kind == "decal_data")
        ReadDecalData(node, m, errors);
    else if (kind == "track_decal")
        ReadTrackDecals(node, m, errors);
    else if (kind == "static_decal")
        ReadStaticDecals(node, m, errors);
    else
        return false;
    return true;
}

void CheckDecalReferences(TManifest* m, std::vector<TContentError>* errors)
{
    // Used as sets: the stored 0 means nothing, only count() is asked.
    std::map<std::string, int> nodes, textures, data;
    for (const TNodeEntry& n : m->nodes)
        nodes[n.name] = 0;
    for (const TTextureEntry& t : m->textures)
        textures[t.name] = 0;
    const TDecalEntries& entries = DecalEntries(*m);
    // All decal data is collected before the tracks and static decals are checked, so a manifest
    // may name a decal_data above the table that defines it.
    for (const TDecalDataEntry& e : entries.data)
    {
        if (data.count(e.name))
            errors->push_back({m->file, e.line, "decal_data: a second '" + e.name + "'"});
        data[e.name] = 0;
        // The three textures are optional, and an empty name stands for one that was not given.
        for (const std::string* t : {&e.color, &e.normal, &e.mask})
            if (!t->empty() && !textures.count(*t))
                errors->push_back({m->file, e.line, "decal_data: no texture '" + *t + "' in this manifest"});
    }
    // Tests both names independently, so one table can give two errors.
    auto check = [&](int line, const char* what, const std::string& node, const std::string& d) {
        if (!nodes.count(node))
            errors->push_back({m->file, line, std::string(what) + ": no node '" + node + "' in this manifest"});
        if (!data.count(d))
            errors->push_back({m->file, line, std::string(what) + ": no decal_data '" + d + "' in this manifest"});
    };
    for (const TTrackDecalEntry& e : entries.tracks)
        check(e.line, "track_decal", e.node, e.data);
    for (const TStaticDecalEntry& e : entries.statics)
        check(e.line, "static_decal", e.node, e.data);
}

// Order matters: decal data comes first because tracks and pools store pointers to it, found by
// name in a local map.
int WriteDecals(const TManifest& m, std::map<std::string, TNode*>& nodes,
                const std::map<std::string, TResource*>& textures, TRepositoryWriter* writer,
                std::vector<TContentError>* errors, std::vector<TClusterManager*>* managers)
{
    const TDecalEntries& entries = DecalEntries(m);
    if (entries.data.empty() && entries.tracks.empty() && entries.statics.empty())
        return 0;
    std::map<std::string, TDecalData*> data;
    for (const TDecalDataEntry& e : entries.data)
    {
        TDecalData made{};
        made.pTextureColor = FindBuiltTexture(textures, e.color);
        made.pTextureNormal = FindBuiltTexture(textures, e.normal);
        made.pTextureMask = FindBuiltTexture(textures, e.mask);
        for (size_t k = 0; k < e.bands.size(); ++k)
        {
            // Entries lie 100 bytes apart, with the band's start at 28 and its end at 36. For
            // entry 1 that is 128 and 136.
            Put(&made, int(100 * k + 28), &e.bands[k].first);
            Put(&made, int(100 * k + 36), &e.bands[k].second);
        }
        // Ids follow one another from byte 92 of their entry, 4 bytes each: entry 1, third id is
        // 100 + 92 + 8 = 200. Slots without an id keep the zero from made.
        for (size_t k = 0; k < e.materials.size(); ++k)
            for (size_t j = 0; j < e.materials[k].size(); ++j)
                Put(&made, int(100 * k + 92 + 4 * j), &e.materials[k][j]);
        TDecalData* d = gDecalManager->decalData.Add();
        *d = made;
        data[e.name] = d;
    }
    for (const TTrackDecalEntry& e : entries.tracks)
    {
        // A track takes two records: the TDecal picks the data and its entry, and the TTrackDecal
        // holds the box, scale and colour and is the one attached to the node.
        TDecal* decal = gDecalManager->decals.Add();
        *decal = TDecal{};
        decal->pDecalData = data[e.data];
        decal->entry = e.entry;
        TTrackDecal* track = gDecalManager->trackDecals.Add();
        track->pDecal = decal;
        track->trackBox.SetCentreSize(TVector(e.offset[0], e.offset[1], e.offset[2], 1),
                                      TVector(e.size[0], e.size[1], e.size[2], 1));
        track->vScale = e.vScale;
        track->colour = TColor(e.color[0], e.color[1], e.color[2], e.color[3]);
        nodes[e.node]->AddObject(track);
    }
    int index = 0;
    for (const TStaticDecalEntry& e : entries.statics)
    {
        // Three floats per vertex, so one triangle has 9 floats and gives n = 3. Vertices are not
        // shared between triangles.
        const int n = int(e.triangles.size() / 3);
        std::vector<TDecalVertex> vertices(static_cast<size_t>(n), TDecalVertex{});
        // Packed once per decal, since each of its vertices gets the same colour.
        const uint32_t colour = TColor(e.color[0], e.color[1], e.color[2], e.color[3]).GetABGR();
        for (int i = 0; i < n; ++i)
        {
            TDecalVertex& v = vertices[size_t(i)];
            v = TDecalVertex{};
            std::memcpy(v.position, &e.triangles[size_t(i) * 3], 12);
            // The frame of a decal lying flat: x across, y up, z along.
            const uint16_t one = FloatToHalf(1.0f), minusOne = FloatToHalf(-1.0f);
            v.basis1[1] = one;
            v.basis0[0] = minusOne;
            v.basis2[2] = one;
            // The texture is laid on from above, one repeat per unit: a vertex at (1, 0.01, 0)
            // gets u = 1 and v = 0, and height plays no part.
            v.u = v.position[0];
            v.v = v.position[2];
            v.one[0] = v.one[1] = 1.0f;
            v.colour = colour;
        }
        TStaticDecalPool* pool = gDecalManager->staticPools.Add();
        // The running index keeps the names of one call distinct: static_decal_0, static_decal_1
        // and so on.
        pool->name = TName(("static_decal_" + std::to_string(index++)).c_str());
        pool->pNode = nodes[e.node];
        pool->pDecalData = data[e.data];
        pool->vertexCount = n;
        // On failure the function leaves at once: gDecalManager is not appended to managers, but
        // the records made so far stay in it until EmptyDecals.
        if (writer->AddResource(pool, vertices.data(), uint32_t(vertices.size() * sizeof(TDecalVertex)), 0) != 0)
        {
            errors->push_back({m.file, e.line, "static_decal: its vertices cannot be written"});
            return 1;
        }
    }
    managers->push_back(gDecalManager);
    return 0;
}

// Pools and tracks go before the decals and decal data they point to.
void EmptyDecals()
{
    gDecalManager->staticPools.DeleteAndFree();
    gDecalManager->trackDecals.DeleteAndFree();
    gDecalManager->decals.DeleteAndFree();
    gDecalManager->decalData.DeleteAndFree();
}
