/*
 * Has OpenAL Soft write the game's mix to a wave file and measures tones and levels in what has
 * been written so far. The object lives in the test's process, where it owns a temporary folder
 * and hands the game its settings through Variables. The readers are static and run in the game's
 * process, so the file's path reaches them through the environment alone. A reader that cannot
 * deliver its span returns no samples and a problem text, which lets a step simply ask again in a
 * later frame.
 */
#include "scenario_wave.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace
{
// Holds the wave file's path; its being set also tells the game's process from the test's.
const char kWaveVariable[] = "ONDA_SCENARIO_WAVE";
}  // namespace

TWaveOutput::TWaveOutput(int rate)
{
    // The game's process has its writer already (its test body makes this again).
    if (getenv(kWaveVariable))
        return;
    // A writable array, because mkdtemp replaces the X's in place.
    char made[] = "/tmp/onda-wave-XXXXXX";
    if (!mkdtemp(made))
    {
        ADD_FAILURE() << "no folder for the wave writer";
        return;
    }
    folder = made;
    conf = folder + "/alsoft.conf";
    file = folder + "/game.wav";
    FILE* out = std::fopen(conf.c_str(), "w");
    if (!out)
    {
        ADD_FAILURE() << conf << " cannot be written";
        return;
    }
    std::fprintf(out, "[general]\nfrequency = %d\nsample-type = float32\noutput-limiter = false\n[wave]\nfile = %s\n", rate,
                 file.c_str());
    std::fclose(out);
}

TWaveOutput::~TWaveOutput()
{
    if (folder.empty() || getenv(kWaveVariable))
        return;
    if (::testing::Test::HasFailure())
    {
        fprintf(stderr, "the game's sound: %s\n", file.c_str());
        return;
    }
    // The files go first: remove deletes a directory only when it is empty.
    std::remove(file.c_str());
    std::remove(conf.c_str());
    std::remove(folder.c_str());
}

std::vector<std::pair<std::string, std::string>> TWaveOutput::Variables() const
{
    if (folder.empty())
        return {};
    return {{"ALSOFT_DRIVERS", "wave"}, {"ALSOFT_CONF", conf}, {kWaveVariable, file}};
}

TWaveOutput::TSpan TWaveOutput::Last(double seconds)
{
    TSpan span;
    const char* path = getenv(kWaveVariable);
    if (!path)
        span.problem = "the game has no wave writer";
    else
        samples::ReadWave(path, &span.wave, &span.problem, seconds);
    // A tenth may be missing: 0.3 s at 22050 Hz is 6615 frames, and 5953 are enough.
    if (span.problem.empty() && span.wave.Frames() < int(seconds * span.wave.rate * 0.9))
        span.problem = "only " + std::to_string(span.wave.Frames()) + " frames written";
    if (!span.problem.empty())
        span.wave.samples.clear();
    return span;
}

int64_t TWaveOutput::Written()
{
    const char* path = getenv(kWaveVariable);
    samples::Wave wave;
    std::string problem;
    // Only totalFrames is wanted, so the span asked for is next to nothing. A failed read counts
    // as 0, the file's start.
    if (!path || !samples::ReadWave(path, &wave, &problem, 1e-9))
        return 0;
    return wave.totalFrames;
}

TWaveOutput::TSpan TWaveOutput::After(int64_t mark, double seconds, double skip)
{
    TSpan span;
    const char* path = getenv(kWaveVariable);
    samples::Wave& w = span.wave;
    if (!path)
        span.problem = "the game has no wave writer";
    else if (samples::ReadWave(path, &w, &span.problem, 1e-9))
    {
        // With mark 22050, skip 0.1 and 0.5 s at 22050 Hz, the span runs from frame 24255 up to
        // 35280. The first read is needed for the rate and the total.
        const int64_t from = mark + int64_t(skip * w.rate), to = from + int64_t(seconds * w.rate);
        if (w.totalFrames < to)
            span.problem = "waiting for the sound after frame " + std::to_string(mark);
        // The frames from there on, cut at the span's end.
        else if (samples::ReadWave(path, &w, &span.problem, 0.0, from))
            w.samples.resize(std::min(w.samples.size(), size_t(to - from) * size_t(w.channels)));
    }
    // The first read may have left samples from before the span.
    if (!span.problem.empty())
        w.samples.clear();
    return span;
}

TWaveOutput::TSpan TWaveOutput::LastAfter(int64_t mark, double seconds)
{
    TSpan span = Last(seconds);
    const samples::Wave& w = span.wave;
    // The total less the frames read is the span's first frame, which must not precede the mark by
    // even part of the span.
    if (span.problem.empty() && w.totalFrames - w.Frames() < mark + int64_t(0.1 * w.rate))
    {
        span.problem = "waiting for the sound after frame " + std::to_string(mark);
        span.wave.samples.clear();
    }
    return span;
}

float TWaveOutput::TSpan::Tone(int channel, float frequency) const
{
    return samples::ToneLevel(wave.samples, wave.channels, channel, 0, wave.Frames(), wave.rate, frequency);
}

float TWaveOutput::TSpan::Peak(int channel) const
{
    return samples::Peak(wave.samples, wave.channels, channel, 0, wave.Frames());
}

float TWaveOutput::TSpan::Rms(int channel) const
{
    return samples::Rms(wave.samples, wave.channels, channel, 0, wave.Frames());
}

float TWaveOutput::TSpan::LoudestTone(int channel, float frequency, double window) const
{
    const int frames = std::max(1, int(window * wave.rate));
    float loudest = 0.0f;
    // Half-window steps catch a short tone that straddles two windows; the step is at least 1 so
    // the loop ends. A span shorter than one window gives 0.
    for (int from = 0; from + frames <= wave.Frames(); from += std::max(1, frames / 2))
        loudest = std::max(loudest, samples::ToneLevel(wave.samples, wave.channels, channel, from, frames, wave.rate, frequency));
    return loudest;
}

std::string TWaveOutput::TSpan::Describe(float frequency, double window) const
{
    if (wave.samples.empty())
        return problem.empty() ? "nothing written" : problem;
    std::string text;
    for (int c = 0; c < wave.channels && c < 2; ++c)
    {
        char line[160];
        // Without a window the loudest value repeats the whole span's tone.
        std::snprintf(line, sizeof(line), "%s%s %.0f Hz %.3f (loudest %.2f s %.3f) peak %.3f rms %.3f", c ? ", " : "",
                      c ? "right" : "left", double(frequency), double(Tone(c, frequency)), window,
                      double(window > 0.0 ? LoudestTone(c, frequency, window) : Tone(c, frequency)), double(Peak(c)),
                      double(Rms(c)));
        text += line;
    }
    return text;
}
