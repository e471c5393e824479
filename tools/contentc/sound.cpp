/*
 * Reads a manifest's sound tables, checks the names they use and writes the XAudio2 sound
 * manager's records with the synthesized audio. ReadSoundKind fills the entries that SoundEntries
 * keeps per manifest. CheckSoundReferences needs them complete, since a bus may name a parent that
 * stands later in the manifest, and WriteSounds then turns them into buses, pooled sounds and
 * sound data. Problems in the tables are appended to a shared error list and reading goes on, so
 * one run can report several. Game sound kinds are handed on at the matching step to
 * ReadGameSoundKind, CheckGameSoundReferences and WriteGameSounds.
 */
#include "sound.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "engine/system/repositorywriter.h"
#include "soundencode.h"
#include "tablereader.h"
#include "xaudio2/xaudio2.h"

// Text only: ReadSoundKind compares the kinds itself, so a new kind has to be added in both
// places.
const char* const kSoundKinds = "sound_group, sound_pool, sound, game_sound, game_sound_node, vehicle_sound";

namespace
{
// Keyed by the manifest's address: a copied or moved manifest would start with empty entries, so
// the same object has to go through reading, checking and writing.
std::map<const TManifest*, TSoundEntries> sSoundEntries;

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
        // Volume 0 is accepted, pitch 0 is not. An entry that fails is stored all the same, so
        // that buses and sounds naming it do not cause further errors.
        if (e.volume < 0 || e.pitch <= 0)
            r.Error(e.line, "sound_group: 'volume' must not be below 0 and 'pitch' must be above 0");
        SoundEntries(*m).groups.push_back(e);
    }
}

void ReadPool(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    const toml::table* table = node.as_table();
    // There is one pool per manifest, so the [[sound_pool]] form, an array of tables, is refused
    // here.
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
    // The message spells the upper limit out as 256, so it has to be changed together with
    // kXAudio2PoolSize.
    if (entries.pool < 1 || entries.pool > kXAudio2PoolSize)
        r.Error(entries.poolLine, "sound_pool: 'sounds' must lie in 1..256");
}

// A list of 1 or more numbers.
void ReadNumberList(TTableReader& r, const char* key, const std::string& what, std::vector<float>* out)
{
    // A missing key leaves the list in 'out' as it was; an empty list is an error.
    const toml::node* node = r.Field(key, false);
    if (!node)
        return;
    const toml::array* array = node->as_array();
    bool good = array && !array->empty();
    // 'good' is tested first, which keeps a null array from being dereferenced and stops at the
    // first bad element.
    for (size_t i = 0; good && i < array->size(); ++i)
        good = IsFinite((*array)[i]);
    if (!good)
    {
        r.Error(LineOf(*node), what + ": '" + key + "' must be a list of numbers");
        return;
    }
    // Replaced only once the whole list has passed, so a bad list never leaves a half-filled
    // result.
    out->clear();
    for (size_t i = 0; i < array->size(); ++i)
        out->push_back(float((*array)[i].value<double>().value_or(0.0)));
}

void ReadSounds(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "sound", m->file, errors))
    {
        TSoundEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "sound", m->file, e.line, errors);
        r.String("name", &e.name, true);
        // Built after the name is read, because the messages below carry it.
        const std::string what = "sound '" + e.name + "'";
        r.String("group", &e.group, true);
        std::string format = "pcm";
        r.String("format", &format, false);
        if (format != "pcm" && format != "vorbis")
            r.Error(e.line, what + ": 'format' must be \"pcm\" or \"vorbis\"");
        // An unknown format, reported above, goes on as PCM. This must be set before 'quality' is
        // read, as that check depends on it.
        e.vorbis = format == "vorbis";
        r.Integer("rate", &e.rate, false);
        r.Integer("channels", &e.channels, false);
        r.Bool("loop", &e.loop);
        r.Number("volume", &e.volume);
        if (r.Number("quality", &e.quality) && !e.vorbis)
            r.Error(e.line, what + ": 'quality' is for Ogg Vorbis sounds");
        TSoundRecipe& recipe = e.recipe;
        r.String("recipe", &recipe.kind, true);
        r.Number("amplitude", &recipe.amplitude);
        r.Number("seconds", &recipe.seconds);
        r.Number("frequency", &recipe.frequency);
        r.Number("to", &recipe.to);
        ReadNumberList(r, "harmonics", what, &recipe.harmonics);
        r.Number("attack", &recipe.attack);
        r.Number("release", &recipe.release);
        r.Integer("cycles", &recipe.cycles, false);
        r.Number("noise", &recipe.noise);
        r.Integer("seed", &recipe.seed, false);
        r.Number("smoothing", &recipe.smoothing);
        r.Integer("count", &recipe.count, false);
        r.Number("gap", &recipe.gap);
        int notesLine = 0;
        r.Strings("notes", &recipe.notes, &notesLine);
        r.Number("beat", &recipe.beat);
        r.Finish();
        // The chain reports only the first failure. CheckSoundRecipe comes last because it is
        // given the rate, which must be in range by then; a missing recipe kind skips it.
        if (e.rate < 8000 || e.rate > 48000)
            r.Error(e.line, what + ": 'rate' must lie in 8000..48000");
        else if (e.channels != 1 && e.channels != 2)
            r.Error(e.line, what + ": 'channels' must be 1 or 2");
        else if (e.volume < 0 || e.quality < -0.1f || e.quality > 1.0f)
            r.Error(e.line, what + ": 'volume' must not be below 0 and 'quality' must lie in [-0.1, 1]");
        else if (!recipe.kind.empty())
        {
            const std::string reason = CheckSoundRecipe(recipe, int(e.rate));
            if (!reason.empty())
                r.Error(e.line, what + ": " + reason);
        }
        SoundEntries(*m).sounds.push_back(e);
    }
}
}  // namespace

TSoundEntries& SoundEntries(const TManifest& m)
{
    // The first access creates empty entries, even through a const manifest. References stay valid
    // when other manifests are added, as std::map does not move its elements.
    return sSoundEntries[&m];
}

bool ReadSoundKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    if (kind == "sound_group")
        ReadGroups(node, m, errors);
    else if (kind == "sound_pool")
        ReadPool(node, m, errors);
    else if (kind == "sound")
        ReadSounds(node, m, errors);
    else
        return ReadGameSoundKind(kind, node, m, errors);
    // True means that the kind is known, not that its table was good; failures show only in
    // 'errors'.
    return true;
}

void CheckSoundReferences(TManifest* m, std::vector<TContentError>* errors)
{
    const std::vector<TSoundGroupEntry>& groups = SoundEntries(*m).groups;
    // Points into 'groups', which must not grow while the map is in use. Of two buses with one
    // name the first is kept.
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
        // Walks up from the parent until a bus has none. With a under b and b under a, checking a
        // starts with {a}, adds b, then meets a again and reports the ring. A bus that merely
        // leads into a ring is reported too, and the break is what ends its walk.
        for (const TSoundGroupEntry* at = byName[g.parent]; at; at = at->parent.empty() ? nullptr : byName[at->parent])
            if (!seen.insert(at->name).second)
            {
                errors->push_back({m->file, g.line, "sound_group '" + g.name + "': its parents form a ring"});
                break;
            }
    }

    // Sounds: their buses (their names are user ids, counted with the others').
    for (const TSoundEntry& s : SoundEntries(*m).sounds)
        if (!s.group.empty() && !byName.count(s.group))
            errors->push_back({m->file, s.line, "sound '" + s.name + "': unknown sound_group '" + s.group + "'"});
    CheckGameSoundReferences(m, errors);
}

namespace
{
// The stored bytes of every sound, in the entries' order. Synthesizing and above all Vorbis encoding are
// the longest part of a repository's build, and each sound is made on its own: a few threads take the
// sounds in turn.
std::vector<std::vector<uint8_t>> MakeSoundBytes(const std::vector<TSoundEntry>& sounds)
{
    // Sized up front: each thread writes only the elements whose index it drew, so the results
    // need no lock and keep the entries' order.
    std::vector<std::vector<uint8_t>> bytes(sounds.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        // The atomic increment gives every index to exactly one thread; a thread stops when the
        // number it draws is past the end.
        for (size_t i = next++; i < sounds.size(); i = next++)
        {
            const TSoundEntry& e = sounds[i];
            const std::vector<int16_t> frames = SynthesizeSound(e.recipe, int(e.rate), int(e.channels), e.loop);
            bytes[i] = e.vorbis ? soundencode::VorbisSound(frames, int(e.channels), int(e.rate), e.quality)
                                : soundencode::PcmSound(frames, int(e.channels), int(e.rate));
        }
    };
    // hardware_concurrency may return 0, hence the max. The calling thread works too, so one
    // thread fewer is started: 3 sounds on 8 cores give a count of 3 and 2 new threads. No sounds
    // start none.
    const size_t count = std::min<size_t>(sounds.size(), std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> threads;
    for (size_t i = 1; i < count; ++i)
        threads.emplace_back(work);
    work();
    // The threads use 'bytes', 'next' and 'sounds' by reference, so they must end before this
    // function returns.
    for (std::thread& t : threads)
        t.join();
    return bytes;
}
}  // namespace

// Returns 0, or 1 at the first sound whose data cannot be stored; in that case the manager is not
// appended and no game sounds are written.
int WriteSounds(const TManifest& m, const std::map<std::string, TNode*>& nodes, TRepositoryWriter* writer,
                std::vector<TContentError>* errors, std::vector<TClusterManager*>* managers,
                const std::map<std::string, TSoundData*>& dependencySounds)
{
    const TSoundEntries& entries = SoundEntries(m);
    TXAudio2SoundManager* manager = gXAudio2SoundManager;
    // Emptied before the early return below, so the lists are clear even when the manifest has no
    // sounds of its own.
    manager->freeList.Clear();
    manager->playingList.Clear();
    manager->releaseList.Clear();
    // With no buses, pool or sounds the manager is not appended, but game sounds may still play
    // the dependencies' sounds.
    if (entries.groups.empty() && entries.pool == 0 && entries.sounds.empty())
    {
        WriteGameSounds(m, nodes, dependencySounds, managers);
        return 0;
    }
    std::map<std::string, TSoundGroup*> made;
    for (const TSoundGroupEntry& e : entries.groups)
    {
        TXAudio2SoundGroup* group = manager->groups.Add();
        group->name = TName(e.name.c_str());
        group->enabled = e.enabled ? 1 : 0;
        // The value, the effective value and the ramp start out equal; a parent's volume or pitch
        // is not worked in here.
        group->volume = group->effectiveVolume = e.volume;
        group->volumeRamp.Set(e.volume);
        group->pitch = group->effectivePitch = e.pitch;
        group->pitchRamp.Set(e.pitch);
        made[e.name] = group;
    }
    // A second pass, because a parent may be listed after its child and has to exist before the
    // two are linked.
    for (const TSoundGroupEntry& e : entries.groups)
        if (!e.parent.empty())
            made[e.name]->AddDependency(made[e.parent], 0);
    // Every pooled sound starts out free: a pool of 3 puts 0, 1 and 2 on the free list.
    for (int i = 0; i < int(entries.pool); ++i)
    {
        manager->sounds.Add();
        manager->freeList.Add(i);
    }

    const std::vector<std::vector<uint8_t>> encoded = MakeSoundBytes(entries.sounds);
    std::map<std::string, TSoundData*> data;
    for (size_t i = 0; i < entries.sounds.size(); ++i)
    {
        const TSoundEntry& e = entries.sounds[i];
        const std::vector<uint8_t>& bytes = encoded[i];
        TXAudio2SoundData* sound = manager->datas.Add();
        sound->name = TName(e.name.c_str());
        sound->flags = (e.loop ? kSoundDataLoop : 0u) | (e.vorbis ? kSoundDataCompressed : 0u);
        sound->pGroup = made[e.group];
        sound->defaultVolume = e.volume;
        // A Vorbis stream of the sound header alone (an encoder that refused the format) holds no audio.
        if ((e.vorbis && bytes.size() <= 22) || writer->AddResource(sound, bytes.data(), uint32_t(bytes.size()), 0) != 0)
        {
            errors->push_back({m.file, e.line, "sound '" + e.name + "': the data cannot be written"});
            return 1;
        }
        TClusterHandle handle;
        handle.SetObject(sound);
        // Registers the sound under its name as a user id; a handle already stored under that name
        // is replaced.
        gCluster->userIds.FindOrAdd(TName(e.name.c_str())) = handle;
        data[e.name] = sound;
    }
    managers->push_back(manager);
    WriteGameSounds(m, nodes, data, managers);
    return 0;
}
