#pragma once
// Sounds made from recipes: no recorded audio, only signals computed from a few numbers. Every
// recipe gives a mono signal, scaled so that its peak is the recipe's amplitude, written into each
// channel; a looping sound joins its end to its start without a step.
//
//     tone    a note with harmonics: frequency, harmonics, seconds, attack, release
//     engine  harmonics of a firing frequency over a whole number of periods (cycles), each period
//             with a seeded random strength (noise) that loops with it
//     noise   seeded noise through a one-pole low-pass (smoothing 0 .. 0.999), seconds, attack,
//             release
//     chirp   count sweeps from frequency to `to` Hz of seconds each, gap seconds apart
//     tune    notes ("C4", "F#5", "Bb3", "-" a rest) of beat seconds each with harmonics, each note
//             dying away with release

#include <cstdint>
#include <string>
#include <vector>

struct TSoundRecipe
{
    std::string kind;
    float amplitude = 0.5f;
    float seconds = 1.0f;
    float frequency = 440.0f;
    float to = 880.0f;
    std::vector<float> harmonics = {1.0f};
    float attack = 0.005f;
    float release = 0.05f;
    int64_t cycles = 0;
    float noise = 0.0f;
    int64_t seed = 1;
    float smoothing = 0.0f;
    int64_t count = 1;
    float gap = 0.0f;
    std::vector<std::string> notes;
    float beat = 0.25f;
};

extern const char* const kSoundRecipes;
// Whether the kind is a recipe of the list above.
bool IsSoundRecipe(const std::string& kind);
// The frequency of a note name ("A4" is 440 Hz); 0 for the rest "-"; -1 for a name that is none.
float NoteFrequency(const std::string& note);
// Why the recipe cannot be made at the rate (empty when it can).
std::string CheckSoundRecipe(const TSoundRecipe& recipe, int rate);
// Interleaved 16-bit frames of the recipe.
std::vector<int16_t> SynthesizeSound(const TSoundRecipe& recipe, int rate, int channels, bool loop);
