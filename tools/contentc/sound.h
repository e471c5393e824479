#pragma once
// Sound objects of the manifests, made with the sound manager's, the game sound manager's and the
// sound player's classes.
//
//     [[sound_group]]             # a bus, named like a path
//     name = "/master/game/effects"
//     parent = "/master/game"     # a bus of this manifest; none for a root
//     volume = 1.0
//     pitch = 1.0
//     enabled = true
//
//     [sound_pool]                # the sounds the sound manager takes from (all free)
//     sounds = 256                # 1 .. 256
//
//     [[sound]]                   # sound data made from a recipe (soundsynth.h); its name is also
//     name = "Bird01"             # its user id, by which the sound player finds it
//     group = "/master/game/effects"   # a bus of this manifest
//     format = "pcm"              # 16-bit PCM, or "vorbis" (Ogg Vorbis, at quality 0.4 unless set)
//     rate = 22050                # 8000 .. 48000
//     channels = 1                # 1 or 2
//     loop = false
//     volume = 1.0                # the data's default volume
//     recipe = "chirp"            # and the recipe's numbers: amplitude, seconds, frequency, to,
//     frequency = 3000.0          # harmonics, attack, release, cycles, noise, seed, smoothing,
//     to = 4500.0                 # count, gap, notes, beat
//
//     [[game_sound]]              # a set of samples (gamesound.cpp)
//     name = "Click"              # its identifier is the name's hash
//     samples = ["Click1", "Click2"]   # sounds of this manifest, at most 16
//     mode = 0                    # play mode 0 .. 5
//     loop = false
//     max_plays = 1
//     volume = 1.0                # and volume_range, pitch, pitch_range
//     start_delay = 0.0           # and fade_in, fade_out
//     distance_scale = 100.0
//     curve = [0, 1, 0.25, 0.75, 0.5, 0.5, 0.75, 0.25, 1, 0]   # five (distance, level) points
//
//     [[game_sound_node]]         # a game sound at a node of this manifest
//     node = "Mill"
//     game_sound = "Creak"
//     autoplay = true
//
//     [[vehicle_sound]]           # an engine sound set, named as the sound player's model table
//     name = "Lynx"               # names it
//     start = "LynxStart"         # sounds of this manifest: start, stop, idle, running, rev (optional)
//     idle_fade_in = 1.0          # and the numbers of the set (kVehicleSoundFields)

#include <map>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "manifest.h"
#include "soundsynth.h"

class TClusterManager;
class TNode;
class TRepositoryWriter;
class TSoundData;

struct TSoundGroupEntry
{
    int line = 0;
    std::string name;
    std::string parent;
    float volume = 1.0f;
    float pitch = 1.0f;
    bool enabled = true;
};

struct TSoundEntry
{
    int line = 0;
    std::string name;
    std::string group;
    bool vorbis = false;
    int64_t rate = 22050;
    int64_t channels = 1;
    bool loop = false;
    float volume = 1.0f;
    float quality = 0.4f;
    TSoundRecipe recipe;
};

struct TGameSoundEntry
{
    int line = 0;
    std::string name;
    std::vector<std::string> samples;
    int samplesLine = 0;
    int64_t mode = 0;
    bool loop = false;
    int64_t maxPlays = 1;
    float volume = 1.0f;
    float volumeRange = 0.0f;
    float pitch = 1.0f;
    float pitchRange = 0.0f;
    float startDelay = 0.0f;
    float fadeIn = 0.0f;
    float fadeOut = 0.0f;
    float distanceScale = 100.0f;
    float curve[10] = {0.0f, 1.0f, 0.25f, 0.75f, 0.5f, 0.5f, 0.75f, 0.25f, 1.0f, 0.0f};
};

struct TGameSoundNodeEntry
{
    int line = 0;
    std::string node;
    std::string gameSound;
    bool autoplay = true;
};

// The numbers of an engine sound set, in record order, with their defaults.
enum
{
    kVehicleSoundFields = 16
};
extern const char* const kVehicleSoundFieldNames[kVehicleSoundFields];
extern const float kVehicleSoundFieldDefaults[kVehicleSoundFields];

struct TVehicleSoundEntry
{
    int line = 0;
    std::string name;
    std::string sounds[5];  // start, stop, idle, running, rev
    float values[kVehicleSoundFields] = {};
};

struct TSoundEntries
{
    std::vector<TSoundGroupEntry> groups;
    int poolLine = 0;
    int64_t pool = 0;
    std::vector<TSoundEntry> sounds;
    std::vector<TGameSoundEntry> gameSounds;
    std::vector<TGameSoundNodeEntry> gameSoundNodes;
    std::vector<TVehicleSoundEntry> vehicleSounds;
};

extern const char* const kSoundKinds;
// The sound entries of a manifest (read with it).
TSoundEntries& SoundEntries(const TManifest& m);
bool ReadSoundKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors);
// Names: buses named once, parents that are buses of the manifest, no ring of parents; sounds with
// their buses and recipes, named once and not as a texture's user id; the game kinds' names.
void CheckSoundReferences(TManifest* m, std::vector<TContentError>* errors);
// Makes the buses, the pool and the sound data (written into the repository, each found by its
// user id), then the game kinds; appends the managers that hold them. 0, or 1 with the errors.
// The samples of game sounds in a manifest without sounds of its own may be sounds of a dependency
// (dependencySounds, by name): then the manifest writes no sound manager arrays, which would replace
// the dependency's sounds, buses and pool when the repository loads.
int WriteSounds(const TManifest& m, const std::map<std::string, TNode*>& nodes, TRepositoryWriter* writer,
                std::vector<TContentError>* errors, std::vector<TClusterManager*>* managers,
                const std::map<std::string, TSoundData*>& dependencySounds);

// The game kinds (gamesound.cpp).
bool ReadGameSoundKind(const std::string& kind, const toml::node& node, TManifest* m,
                       std::vector<TContentError>* errors);
void CheckGameSoundReferences(TManifest* m, std::vector<TContentError>* errors);
// The sound data made for the manifest's sounds, by name.
void WriteGameSounds(const TManifest& m, const std::map<std::string, TNode*>& nodes,
                     const std::map<std::string, class TSoundData*>& data, std::vector<TClusterManager*>* managers);
