#pragma once
// Sound objects of the manifests: the buses (sound groups) and the pool of sounds that the sound
// manager plays its sounds from, made with the sound manager's classes.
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

#include <string>
#include <vector>

#include <toml++/toml.h>

#include "manifest.h"

class TClusterManager;

struct TSoundGroupEntry
{
    int line = 0;
    std::string name;
    std::string parent;
    float volume = 1.0f;
    float pitch = 1.0f;
    bool enabled = true;
};

struct TSoundEntries
{
    std::vector<TSoundGroupEntry> groups;
    int poolLine = 0;
    int64_t pool = 0;
};

extern const char* const kSoundKinds;
// The sound entries of a manifest (read with it).
TSoundEntries& SoundEntries(const TManifest& m);
bool ReadSoundKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors);
// Names: buses named once, parents that are buses of the manifest, no ring of parents.
void CheckSoundReferences(TManifest* m, std::vector<TContentError>* errors);
// Makes the buses and the pool in the sound manager; the manager when there are any, else null.
TClusterManager* WriteSounds(const TManifest& m);
