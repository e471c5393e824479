// The game's sound as a scenario hears it: OpenAL Soft's wave writer as the game's playback device,
// writing everything the game plays (its sounds and its movies' sound, one mix) into a file that the
// steps read while the game runs.
//
//     TWaveOutput wave;                            // in the test's process, before Play
//     s.Until("the tone is heard", [] { return TWaveOutput::Last(0.3).Tone(0, 440.0f) > 0.4f; });
//     Play(s, settings, wave.Variables());
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "audio/samples.h"

class TWaveOutput
{
public:
    // A folder of its own with the writer's settings: float samples at `rate`, no output limiter (a
    // mix that goes past full scale shows as such).
    explicit TWaveOutput(int rate = 22050);
    // Removes the folder unless the test failed (then its path is printed).
    ~TWaveOutput();
    TWaveOutput(const TWaveOutput&) = delete;
    TWaveOutput& operator=(const TWaveOutput&) = delete;

    // The game process's environment: the writer as OpenAL's only driver, its settings, and the file's
    // path for Last.
    std::vector<std::pair<std::string, std::string>> Variables() const;

    // In the game's process: the last seconds the writer has written (no samples when it has written
    // none yet or the game has no writer).
    struct TSpan
    {
        samples::Wave wave;
        std::string problem;  // why nothing was read
        // A tone's amplitude, the largest magnitude and the RMS level of a channel.
        float Tone(int channel, float frequency) const;
        float Peak(int channel) const;
        float Rms(int channel) const;
        // The tone's amplitude in its loudest window of that many seconds (windows half a window apart).
        float LoudestTone(int channel, float frequency, double window) const;
        // "left 440 Hz 0.50 (loudest 0.25 s 0.52) peak 0.61 rms 0.35, right ..." (or the problem).
        std::string Describe(float frequency, double window = 0.0) const;
    };
    static TSpan Last(double seconds);
    // The frames written so far (0 before the first).
    static int64_t Written();
    // The seconds written from `skip` seconds after the mark (Written) on, once they are written
    // (before, no samples). The skip lets the mix take a change made at the mark.
    static TSpan After(int64_t mark, double seconds, double skip = 0.1);
    // The last seconds, once they all lie a tenth of a second or more after the mark.
    static TSpan LastAfter(int64_t mark, double seconds);

private:
    std::string folder, conf, file;
};
