/*
 * Collects the statistics and achievements of a manifest and writes them as a text file next to
 * the output. The entries live in a table here, not in the manifest, and are filled by
 * ReadStoreKind, then checked for doubles. Writing has two stages: WriteStoreDefinition puts the
 * text aside, then PlaceStoreDefinition renames it into place or DiscardStoreDefinition removes
 * it. Without entries these three leave the disk alone.
 */
#include "store.h"

#include <unistd.h>

#include <cstdio>
#include <map>

#include "network/store/localstore.h"
#include "tablereader.h"

const char* const kStoreKinds = "store_stat, store_achievement";

namespace
{
struct TStoreEntry
{
    int line = 0;
    std::string kind;  // "stat" or "achievement"
    std::string name;
};

// Keyed by the manifest's address: a copy of a manifest has no entries here, and old ones stay
// until ResetStoreEntries.
std::map<const TManifest*, std::vector<TStoreEntry>> sStoreEntries;

std::vector<TStoreEntry>& StoreEntries(const TManifest& m)
{
    return sStoreEntries[&m];
}

std::string DefinitionPath(const std::string& output)
{
    // "data/game.bin" gives "data/store/definition.txt". Without a slash the search result wraps
    // to 0 and the path is just "store/definition.txt".
    return output.substr(0, output.find_last_of('/') + 1) + "store/definition.txt";
}

void ReadEntries(const toml::node& node, const char* kind, const char* shortKind, TManifest* m,
                 std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, kind, m->file, errors))
    {
        TStoreEntry e;
        e.line = LineOf(*table);
        e.kind = shortKind;
        TTableReader r(*table, kind, m->file, e.line, errors);
        r.String("name", &e.name, true);
        r.Finish();
        if (!e.name.empty() && !TLocalStore::IsValidName(e.name))
            r.Error(e.line, std::string(kind) + " '" + e.name +
                                "': names are letters, digits, '_', '-' and '.', at most 255 bytes");
        // An entry with a bad or absent name is kept too; its error is already reported.
        StoreEntries(*m).push_back(e);
    }
}
}  // namespace

void ResetStoreEntries(const TManifest& m)
{
    StoreEntries(m).clear();
}

bool ReadStoreKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    if (kind == "store_stat")
        ReadEntries(node, "store_stat", "stat", m, errors);
    else if (kind == "store_achievement")
        ReadEntries(node, "store_achievement", "achievement", m, errors);
    else
        return false;
    return true;
}

void CheckStoreReferences(TManifest* m, std::vector<TContentError>* errors)
{
    // The kind is part of the key, so a statistic and an achievement may share a name. The error
    // points at the later entry.
    std::map<std::string, int> seen;
    for (const TStoreEntry& e : StoreEntries(*m))
        if (!e.name.empty() && !seen.emplace(e.kind + " " + e.name, e.line).second)
            errors->push_back({m->file, e.line, "store_" + e.kind + ": '" + e.name + "' is named twice"});
}

int WriteStoreDefinition(const TManifest& m, const std::string& output, TCompileResult* result)
{
    const std::vector<TStoreEntry>& entries = StoreEntries(m);
    if (entries.empty())
        return 0;
    // One line per entry in reading order, such as "stat harvested".
    std::string text;
    for (const TStoreEntry& e : entries)
        text += e.kind + " " + e.name + "\n";
    const std::string reason = WriteFileAside(std::vector<uint8_t>(text.begin(), text.end()), DefinitionPath(output));
    if (reason.empty())
        return 0;
    result->errors.push_back({m.file, entries[0].line, "store definition: " + reason});
    return 1;
}

int PlaceStoreDefinition(const TManifest& m, const std::string& output, TCompileResult* result)
{
    if (StoreEntries(m).empty())
        return 0;
    const std::string path = DefinitionPath(output);
    // The rename replaces an earlier definition in one step, so a reader sees the old file or the
    // new one.
    if (rename((path + ".new").c_str(), path.c_str()) == 0)
        return 0;
    result->errors.push_back({m.file, StoreEntries(m)[0].line, "cannot rename '" + path + ".new' to '" + path + "'"});
    DiscardStoreDefinition(m, output);
    return 1;
}

void DiscardStoreDefinition(const TManifest& m, const std::string& output)
{
    // The result is ignored: there may be no file to remove.
    if (!StoreEntries(m).empty())
        unlink((DefinitionPath(output) + ".new").c_str());
}
