/*
 * Reads a manifest's crop tables into a list, checks them, and later copies them into the crop
 * manager's type table. The list lives in a file-wide map keyed by the manifest's address, which
 * is the only link between reading and writing, so both need the same manifest object. Resetting
 * must come before a repeated read, because reading appends to the list. Problems in the input go
 * to the error list and reading carries on, so one pass can report several.
 */
#include "crops.h"

#include <map>

#include "farm/dynamicterrain/fields/fields.h"
#include "tablereader.h"

const char* const kCropKinds = "crops";

namespace
{
struct TCropEntry
{
    int line = 0;
    std::string seed;
    std::vector<std::string> stages;
    int textures[4] = {0, 0, 0, 0};
    int props[4] = {0, 0, 0, 0};
    bool hasProps = false;
};

std::map<const TManifest*, std::vector<TCropEntry>> sCropsEntries;

// Four integers within [low, high]; false (with the error) otherwise.
bool ReadFour(TTableReader& r, const char* key, int low, int high, int* out)
{
    const toml::node* node = r.Field(key, false);
    if (!node)
        return false;
    const toml::array* array = node->as_array();
    bool good = array && array->size() == 4;
    for (size_t i = 0; good && i < 4; ++i)
    {
        // The integer test is separate because toml++ can convert a whole-valued float such as 2.0
        // to an integer, which must be refused here.
        const auto value = (*array)[i].value<int64_t>();
        good = (*array)[i].is_integer() && value && *value >= low && *value <= high;
        // Values are stored as they pass, so a failure can leave the output partly filled: [1, 2,
        // 300, 4] with a limit of 255 stores 1 and 2.
        if (good)
            out[i] = int(*value);
    }
    if (!good)
        r.Error(LineOf(*node), std::string("crop: '") + key + "' must be 4 integers from " + std::to_string(low) +
                                   " to " + std::to_string(high));
    return good;
}

void ReadCrops(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    const toml::table* table = node.as_table();
    if (!table)
    {
        errors->push_back({m->file, LineOf(node), "'crops' must be written as a [crops] table"});
        return;
    }
    TTableReader outer(*table, "crops", m->file, LineOf(node), errors);
    const toml::node* list = outer.Field("crop", true);
    outer.Finish();
    if (!list)
        return;
    std::vector<TCropEntry>& entries = sCropsEntries[m];
    for (const toml::table* t : Tables(*list, "crops.crop", m->file, errors))
    {
        TCropEntry e;
        e.line = LineOf(*t);
        TTableReader r(*t, "crop", m->file, e.line, errors);
        r.String("seed", &e.seed, true);
        int stagesLine = e.line;
        const bool listed = r.Strings("stages", &e.stages, &stagesLine);
        // Reports a list of the wrong length or an absent key; a present key that Strings refuses
        // adds no error here.
        if ((listed && e.stages.size() != 3) || !t->get("stages"))
            r.Error(stagesLine, "crop: 'stages' must name the three stages after the seed");
        if (!r.Field("textures", true) || !ReadFour(r, "textures", -1, 255, e.textures))
            e.textures[0] = 0;
        for (int s = 1; s < 4; ++s)
            if (e.textures[s] < 0)
                r.Error(e.line, "crop: only the seed's texture may be -1");
        e.hasProps = r.Field("props", false) && ReadFour(r, "props", 0, 255, e.props);
        r.Finish();
        entries.push_back(e);
    }
    if (entries.size() * 4 > size_t(kCropTypeEntries))
        errors->push_back({m->file, entries.back().line,
                           "crops: at most " + std::to_string(kCropTypeEntries / 4) + " crops"});
    // One prop kind for each texture index.
    std::map<int, int> kinds;
    std::map<std::string, int> seeds;
    for (const TCropEntry& e : entries)
    {
        if (!e.seed.empty() && !seeds.emplace(e.seed, e.line).second)
            errors->push_back({m->file, e.line, "crop: '" + e.seed + "' is sown by two crops"});
        // Prop kinds are stored per texture, not per stage, so stages sharing a texture must
        // agree, even across crops. Textures [0, 1, 1, 2] with props [1, 1, 2, 2] fail, as texture
        // 1 gets kinds 1 and 2.
        for (int s = 0; e.hasProps && s < 4; ++s)
            if (e.textures[s] >= 0 && e.textures[s] < 64 && !kinds.emplace(e.textures[s], e.props[s]).second &&
                kinds[e.textures[s]] != e.props[s])
                errors->push_back({m->file, e.line,
                                   "crop: texture " + std::to_string(e.textures[s]) + " is given two prop kinds"});
    }
}
}  // namespace

void ResetCropEntries(const TManifest& m)
{
    sCropsEntries.erase(&m);
}

bool ReadCropKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    // True means only that the kind was recognised; its content may still have added errors.
    if (kind != "crops")
        return false;
    ReadCrops(node, m, errors);
    return true;
}

void WriteCropTable(const TManifest& m, std::vector<TClusterManager*>* managers)
{
    auto it = sCropsEntries.find(&m);
    // Without crops the manager's table stays untouched and the manager is not appended.
    if (it == sCropsEntries.end() || it->second.empty())
        return;
    TCropTypeTable& t = gCropManager->types;
    t = TCropTypeTable{};
    for (const TCropEntry& e : it->second)
    {
        // A crop goes in whole or not at all, which keeps every crop's first entry at a multiple
        // of four.
        if (e.stages.size() != 3 || t.count + 4 > kCropTypeEntries)
            continue;
        for (int s = 0; s < 4; ++s)
        {
            TCropTypeEntry& entry = t.entries[t.count++];
            entry.name = TName((s == 0 ? e.seed : e.stages[size_t(s - 1)]).c_str());
            entry.texture = e.textures[s];
            if (e.hasProps && e.textures[s] >= 0 && e.textures[s] < 64)
                t.propKind[e.textures[s]] = uint8_t(e.props[s]);
        }
    }
    managers->push_back(gCropManager);
}

void EmptyCropTable()
{
    if (gCropManager)
        gCropManager->types = TCropTypeTable{};
}
