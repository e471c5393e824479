// Game sounds, game sound nodes and engine sound sets of a manifest (sound.h).

#include <map>
#include <set>

#include "farm/gamelogic/audio/soundplayer.h"
#include "ogame/sound/gamesound.h"
#include "sound.h"
#include "tablereader.h"

// Key of each setting, by its index in a set's values. The order is a contract: WriteGameSounds
// copies the values by position onto the consecutive floats that start at idleStartDelay, so a
// name moved here without moving the member would put its value in another setting.
const char* const kVehicleSoundFieldNames[kVehicleSoundFields] = {
    "idle_start_delay", "idle_fade_in",   "speed_reference", "rev_pitch_gain",  "rev_decay",         "rev_ducking",
    "rev_threshold",    "kick_rate",      "kick_amplitude",  "pitch_range",     "pitch_base",        "level_smoothing",
    "level_cap",        "level_release",  "rev_rise_exponent", "rev_fall_factor"};
// Runs parallel to the names above: index 2, for example, gives speed_reference its 10.0. A name
// added or moved there needs the same change here.
const float kVehicleSoundFieldDefaults[kVehicleSoundFields] = {0.0f, 1.0f, 10.0f, 0.3f,  1.3f, 0.3f, 0.8f, 0.75f,
                                                                2.0f, 0.5f, 0.75f, 0.1f, 1.0f, 0.1f, 0.1f, 0.02f};

namespace
{
// The index ties three places together: the keys read from the manifest, the words in the error
// messages, and the array of member pointers in WriteGameSounds. "rev" has to stay last, because
// the reader treats the first four as required by index.
const char* const kSetSounds[5] = {"start", "stop", "idle", "running", "rev"};

// Every table yields an entry, even one with errors, so one run can report as many mistakes as
// possible. Later steps therefore may meet empty names and values out of range.
void ReadGameSounds(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "game_sound", m->file, errors))
    {
        TGameSoundEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "game_sound", m->file, e.line, errors);
        r.String("name", &e.name, true);
        const std::string what = "game_sound '" + e.name + "'";
        if (!r.Strings("samples", &e.samples, &e.samplesLine))
            r.Error(e.line, what + " without 'samples'");
        r.Integer("mode", &e.mode, false);
        r.Bool("loop", &e.loop);
        r.Integer("max_plays", &e.maxPlays, false);
        r.Number("volume", &e.volume);
        r.Number("volume_range", &e.volumeRange);
        r.Number("pitch", &e.pitch);
        r.Number("pitch_range", &e.pitchRange);
        r.Number("start_delay", &e.startDelay);
        r.Number("fade_in", &e.fadeIn);
        r.Number("fade_out", &e.fadeOut);
        r.Number("distance_scale", &e.distanceScale);
        // Five points as a flat list of pairs: the writer takes point i from elements 2 * i and 2
        // * i + 1, so point 2 is elements 4 and 5.
        r.Numbers("curve", e.curve, 10);
        r.Finish();
        // WriteGameSounds fills aSoundData by sample index with no bound of its own, so this limit
        // is what keeps it inside the array.
        if (e.samples.size() > size_t(kGameSoundMaxSamples))
            r.Error(e.samplesLine, what + ": more than 16 samples");
        if (e.mode < 0 || e.mode > 5)
            r.Error(e.line, what + ": 'mode' must lie in 0..5");
        if (e.maxPlays < 1 || e.maxPlays > 255)
            r.Error(e.line, what + ": 'max_plays' must lie in 1..255");
        // Zero is accepted for volume, the ranges and the times, but not for pitch or
        // distance_scale.
        if (e.volume < 0 || e.volumeRange < 0 || e.pitch <= 0 || e.pitchRange < 0 || e.startDelay < 0 ||
            e.fadeIn < 0 || e.fadeOut < 0 || e.distanceScale <= 0)
            r.Error(e.line, what + ": levels, ranges and times must not be below 0; pitch and distance_scale "
                                   "must be above 0");
        SoundEntries(*m).gameSounds.push_back(e);
    }
}

void ReadGameSoundNodes(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "game_sound_node", m->file, errors))
    {
        TGameSoundNodeEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "game_sound_node", m->file, e.line, errors);
        r.String("node", &e.node, true);
        r.String("game_sound", &e.gameSound, true);
        r.Bool("autoplay", &e.autoplay);
        r.Finish();
        SoundEntries(*m).gameSoundNodes.push_back(e);
    }
}

void ReadVehicleSounds(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "vehicle_sound", m->file, errors))
    {
        TVehicleSoundEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "vehicle_sound", m->file, e.line, errors);
        r.String("name", &e.name, true);
        // The first four sounds are required. "rev" may be left out; its name then stays empty and
        // is written as a null pointer.
        for (int i = 0; i < 5; ++i)
            r.String(kSetSounds[i], &e.sounds[i], i < 4);
        for (int i = 0; i < kVehicleSoundFields; ++i)
        {
            // The default has to be in place before the read, so that a key left out of the table
            // keeps it.
            e.values[i] = kVehicleSoundFieldDefaults[i];
            r.Number(kVehicleSoundFieldNames[i], &e.values[i]);
        }
        r.Finish();
        SoundEntries(*m).vehicleSounds.push_back(e);
    }
}
}  // namespace

// False means only that the kind is none of these three and nothing was read. True does not mean
// the table was without mistakes; those are added to errors.
bool ReadGameSoundKind(const std::string& kind, const toml::node& node, TManifest* m,
                       std::vector<TContentError>* errors)
{
    if (kind == "game_sound")
        ReadGameSounds(node, m, errors);
    else if (kind == "game_sound_node")
        ReadGameSoundNodes(node, m, errors);
    else if (kind == "vehicle_sound")
        ReadVehicleSounds(node, m, errors);
    else
        return false;
    return true;
}

// Collects all names first and then looks references up, so the order of the entries in the
// manifest doesn't matter. Empty names are passed over here, as the readers already ask for them.
// Nothing stops at the first error.
void CheckGameSoundReferences(TManifest* m, std::vector<TContentError>* errors)
{
    const TSoundEntries& entries = SoundEntries(*m);
    std::set<std::string> sounds, gameSounds, sets, nodes;
    for (const TSoundEntry& s : entries.sounds)
        sounds.insert(s.name);
    for (const TNodeEntry& n : m->nodes)
        nodes.insert(n.name);
    for (const TGameSoundEntry& g : entries.gameSounds)
    {
        // The insertion fails for a name already in the set, so of two entries named "Horn" the
        // second one's line is reported. It comes before the dependency test below, because game
        // sound nodes need the name in the set in either case.
        if (!g.name.empty() && !gameSounds.insert(g.name).second)
            errors->push_back({m->file, g.line, "game_sound: '" + g.name + "' is named twice"});
        // Without sounds of its own, a manifest names its dependencies' (found when they load).
        if (entries.sounds.empty() && !m->dependencies.empty())
            continue;
        // As soon as the manifest has one sound of its own, each sample must be among its own
        // sounds, even if it has dependencies too.
        for (const std::string& sample : g.samples)
            if (!sounds.count(sample))
                errors->push_back({m->file, g.samplesLine, "game_sound '" + g.name + "': unknown sound '" + sample + "'"});
    }
    for (const TGameSoundNodeEntry& n : entries.gameSoundNodes)
    {
        if (!n.node.empty() && !nodes.count(n.node))
            errors->push_back({m->file, n.line, "game_sound_node: unknown node '" + n.node + "'"});
        // The game sound must be declared in this same manifest; dependencies are not consulted.
        if (!n.gameSound.empty() && !gameSounds.count(n.gameSound))
            errors->push_back({m->file, n.line, "game_sound_node: unknown game_sound '" + n.gameSound + "'"});
    }
    for (const TVehicleSoundEntry& v : entries.vehicleSounds)
    {
        if (!v.name.empty() && !sets.insert(v.name).second)
            errors->push_back({m->file, v.line, "vehicle_sound: '" + v.name + "' is named twice"});
        // An empty slot passes, which is how a set without "rev" gets through.
        for (int i = 0; i < 5; ++i)
            if (!v.sounds[i].empty() && !sounds.count(v.sounds[i]))
                errors->push_back({m->file, v.line, "vehicle_sound '" + v.name + "': unknown " + kSetSounds[i] +
                                                        " sound '" + v.sounds[i] + "'"});
    }
}

// Expects a manifest that passed the checks: the at() lookups throw on an unknown sound or node,
// and the lookup in made would quietly give a null game sound. Game sounds are made before the
// nodes that point to them.
void WriteGameSounds(const TManifest& m, const std::map<std::string, TNode*>& nodes,
                     const std::map<std::string, TSoundData*>& data, std::vector<TClusterManager*>* managers)
{
    const TSoundEntries& entries = SoundEntries(m);
    // Lives only for this call, to find a game sound by name. It keeps the pointers returned by
    // Add() while more sounds are added, so it relies on Add() leaving earlier objects where they
    // are.
    std::map<std::string, TGameSound*> made;
    for (const TGameSoundEntry& e : entries.gameSounds)
    {
        TGameSound* g = gGameSoundManager->sounds.Add();
        g->identifier = uint32_t(TName(e.name.c_str()).value);
        g->playMode = int32_t(e.mode);
        g->loop = e.loop ? 1 : 0;
        g->maxPlays = int32_t(e.maxPlays);
        g->volume = e.volume;
        g->volumeRange = e.volumeRange;
        g->pitch = e.pitch;
        g->pitchRange = e.pitchRange;
        g->startDelay = e.startDelay;
        g->fadeInTime = e.fadeIn;
        g->fadeOutTime = e.fadeOut;
        g->curveDistanceScaler = e.distanceScale;
        // Only the first sampleCount slots of aSoundData are set below.
        g->sampleCount = int32_t(e.samples.size());
        for (size_t i = 0; i < e.samples.size(); ++i)
            g->aSoundData[i] = data.at(e.samples[i]);
        for (int i = 0; i < kGameSoundCurvePoints; ++i)
            g->curve[i] = {e.curve[2 * i], e.curve[2 * i + 1]};
        made[e.name] = g;
    }
    for (const TGameSoundNodeEntry& e : entries.gameSoundNodes)
    {
        TGameSoundNode* n = gGameSoundManager->nodes.Add();
        n->className = TName("TGameSoundNode");
        n->pGameSound = made[e.gameSound];
        n->autoplay = e.autoplay ? 1 : 0;
        nodes.at(e.node)->AddObject(n);
    }
    // One test serves sounds and nodes alike, since both sit in this manager and a checked node
    // always refers to a game sound of the same manifest.
    if (!entries.gameSounds.empty())
        managers->push_back(gGameSoundManager);

    for (const TVehicleSoundEntry& e : entries.vehicleSounds)
    {
        TGameVehicleSound* set = gSoundPlayer->sets.Add();
        set->name = TName(e.name.c_str());
        // Same order as kSetSounds, since e.sounds is indexed by it.
        TSoundData** sounds[5] = {&set->pEngineStart, &set->pEngineStop, &set->pEngineIdle, &set->pEngineRunning,
                                  &set->pEngineRev};
        for (int i = 0; i < 5; ++i)
            *sounds[i] = e.sounds[i].empty() ? nullptr : data.at(e.sounds[i]);
        // Treats the members from idleStartDelay on as one array of kVehicleSoundFields floats.
        // They must stay adjacent, all floats, and in the order of kVehicleSoundFieldNames.
        float* values = &set->idleStartDelay;
        for (int i = 0; i < kVehicleSoundFields; ++i)
            values[i] = e.values[i];
        // Has no key in the manifest, so it is set here to give it a definite value.
        set->reserved = 0.0f;
    }
    if (!entries.vehicleSounds.empty())
        managers->push_back(gSoundPlayer);
}
