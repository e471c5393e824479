#include "sound.h"

#include <map>
#include <set>

#include "tablereader.h"
#include "xaudio2/xaudio2.h"

const char* const kSoundKinds = "sound_group, sound_pool";

namespace
{
std::map<const TManifest*, TSoundEntries> sEntries;

void ReadGroups(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "sound_group", m->file, errors))
    {
        TSoundGroupEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "sound_group", m->file, e.line, errors);
        r.String("name", &e.name, true);
        r.String("parent", &e.parent, false);
        r.Number("volume", &e.volume);
        r.Number("pitch", &e.pitch);
        r.Bool("enabled", &e.enabled);
        r.Finish();
        if (e.volume < 0 || e.pitch <= 0)
            r.Error(e.line, "sound_group: 'volume' must not be below 0 and 'pitch' must be above 0");
        SoundEntries(*m).groups.push_back(e);
    }
}

void ReadPool(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    const toml::table* table = node.as_table();
    if (!table)
    {
        errors->push_back({m->file, LineOf(node), "'sound_pool' must be written as a [sound_pool] table"});
        return;
    }
    TSoundEntries& entries = SoundEntries(*m);
    entries.poolLine = LineOf(*table);
    TTableReader r(*table, "sound_pool", m->file, entries.poolLine, errors);
    r.Integer("sounds", &entries.pool, true);
    r.Finish();
    if (entries.pool < 1 || entries.pool > kXAudio2PoolSize)
        r.Error(entries.poolLine, "sound_pool: 'sounds' must lie in 1..256");
}
}  // namespace

TSoundEntries& SoundEntries(const TManifest& m)
{
    return sEntries[&m];
}

bool ReadSoundKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    if (kind == "sound_group")
        ReadGroups(node, m, errors);
    else if (kind == "sound_pool")
        ReadPool(node, m, errors);
    else
        return false;
    return true;
}

void CheckSoundReferences(TManifest* m, std::vector<TContentError>* errors)
{
    const std::vector<TSoundGroupEntry>& groups = SoundEntries(*m).groups;
    std::map<std::string, const TSoundGroupEntry*> byName;
    for (const TSoundGroupEntry& g : groups)
        if (!g.name.empty() && !byName.emplace(g.name, &g).second)
            errors->push_back({m->file, g.line, "sound_group: '" + g.name + "' is named twice"});
    for (const TSoundGroupEntry& g : groups)
    {
        if (g.parent.empty())
            continue;
        if (!byName.count(g.parent))
        {
            errors->push_back({m->file, g.line, "sound_group '" + g.name + "': unknown parent '" + g.parent + "'"});
            continue;
        }
        // The parents of a bus end at a root.
        std::set<std::string> seen = {g.name};
        for (const TSoundGroupEntry* at = byName[g.parent]; at; at = at->parent.empty() ? nullptr : byName[at->parent])
            if (!seen.insert(at->name).second)
            {
                errors->push_back({m->file, g.line, "sound_group '" + g.name + "': its parents form a ring"});
                break;
            }
    }
}

TClusterManager* WriteSounds(const TManifest& m)
{
    const TSoundEntries& entries = SoundEntries(m);
    TXAudio2SoundManager* manager = gXAudio2SoundManager;
    manager->freeList.Clear();
    manager->playingList.Clear();
    manager->releaseList.Clear();
    if (entries.groups.empty() && entries.pool == 0)
        return nullptr;
    std::map<std::string, TSoundGroup*> made;
    for (const TSoundGroupEntry& e : entries.groups)
    {
        TXAudio2SoundGroup* group = manager->groups.Add();
        group->name = TName(e.name.c_str());
        group->enabled = e.enabled ? 1 : 0;
        group->volume = group->effectiveVolume = e.volume;
        group->volumeRamp.Set(e.volume);
        group->pitch = group->effectivePitch = e.pitch;
        group->pitchRamp.Set(e.pitch);
        made[e.name] = group;
    }
    for (const TSoundGroupEntry& e : entries.groups)
        if (!e.parent.empty())
            made[e.name]->AddDependency(made[e.parent], 0);
    for (int i = 0; i < int(entries.pool); ++i)
    {
        manager->sounds.Add();
        manager->freeList.Add(i);
    }
    return manager;
}
