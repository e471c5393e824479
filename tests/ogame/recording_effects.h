// Effect services that record every request as a line of text, and answer the playing state of
// sound nodes from what they were told; installed for the life of the object.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "ogame/effects/effectservices.h"

class TRecordingEffects : public TEffectServices
{
public:
    TRecordingEffects() : previous(gEffectServices) { gEffectServices = this; }
    ~TRecordingEffects() override { gEffectServices = previous; }

    void SetParticleActivation(int value, int set) override { Add("particles " + std::to_string(value)); }
    void StartEffect(void* effect, const TMatrix& world) override
    {
        effects.push_back({effect, world});
        Add("effect");
    }
    void PlaySound(TSoundData* data, TNode* node) override
    {
        sounds.push_back({data, node});
        Add("sound");
    }
    int IsSoundNodePlaying(void* node) override { return playing[node]; }
    void PlaySoundNode(void* node) override
    {
        playing[node] = 1;
        Add("play " + Name(node));
    }
    void StopSoundNode(void* node) override
    {
        playing[node] = 0;
        Add("stop " + Name(node));
    }
    void SetSoundNodeParameter(void* node, int id, float value) override
    {
        char text[64];
        snprintf(text, sizeof(text), " %d=%.4g", id, double(value));
        Add("set " + Name(node) + text);
        parameters[node][id] = value;
    }
    // Sound nodes are named by the test.
    std::string Name(void* node) { return names.count(node) ? names[node] : "?"; }
    void Add(const std::string& line) { journal.push_back(line); }

    struct TEffect
    {
        void* effect;
        TMatrix world;
    };
    struct TSoundCall
    {
        TSoundData* data;
        TNode* node;
    };
    TEffectServices* previous;
    std::vector<std::string> journal;
    std::vector<TEffect> effects;
    std::vector<TSoundCall> sounds;
    std::map<void*, int> playing;
    std::map<void*, std::string> names;
    std::map<void*, std::map<int, float>> parameters;
};
