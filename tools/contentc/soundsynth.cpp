/*
 * Computes sounds from recipes. SynthesizeSound picks a generator by the recipe's kind, gets a
 * mono signal of arbitrary level, then either blends its end into its start for a loop or shapes
 * its ends, and finally scales it to 16 bits. The generators divide by recipe values without
 * testing them, so CheckSoundRecipe has to accept a recipe first. Noise is seeded from the recipe,
 * so no state lasts from one sound to the next.
 */
#include "soundsynth.h"

#include <algorithm>
#include <cmath>

#include "core/system/random.h"

// Shown in the error for an unknown kind. A new recipe needs its name here, in IsSoundRecipe and
// in SynthesizeSound, where a kind that is not matched is made as a tune.
const char* const kSoundRecipes = "tone, engine, noise, chirp, tune";

namespace
{
constexpr double kTwoPi = 6.283185307179586;

// The sum of the harmonics of a phase (radians of the fundamental).
double Harmonics(const std::vector<float>& harmonics, double phase)
{
    // The first weight belongs to the fundamental: {1, 0.5} gives sin(p) + 0.5 sin(2p).
    double v = 0.0;
    for (size_t h = 0; h < harmonics.size(); ++h)
        v += harmonics[h] * std::sin(phase * double(h + 1));
    return v;
}

// Attack and release ramps over a span of frames.
double Envelope(int i, int frames, int attack, int release)
{
    // Gain starts at 0 on the first frame and is back at 0 on the last. With 100 frames and a
    // release of 10, frame 90 gets 9/10 and frame 99 gets 0. Where the ramps overlap, the lower
    // gain wins.
    double g = 1.0;
    if (attack > 0 && i < attack)
        g = double(i) / attack;
    if (release > 0 && i >= frames - release)
        g = std::min(g, double(frames - 1 - i) / release);
    return std::max(g, 0.0);
}

int Frames(float seconds, int rate)
{
    // At least one frame, so even 0 seconds gives a length that can be divided by.
    return std::max(1, int(std::lround(double(seconds) * rate)));
}

std::vector<double> Tone(const TSoundRecipe& r, int rate)
{
    const int n = Frames(r.seconds, rate);
    std::vector<double> x(size_t(n), 0.0);
    for (int i = 0; i < n; ++i)
        x[size_t(i)] = Harmonics(r.harmonics, kTwoPi * r.frequency * i / rate);
    return x;
}

// A whole number of periods: the frequency is moved to the nearest one that fits the frames.
std::vector<double> Engine(const TSoundRecipe& r, int rate)
{
    const int cycles = int(r.cycles);
    // One cycle of 440 Hz at a rate of 22050 needs 50.1 frames; it gets 50, which sounds at 441
    // Hz. The lower bound keeps at least one frame for each period.
    const int n = std::max(cycles, int(std::lround(double(cycles) * rate / r.frequency)));
    TRandom random(uint32_t(r.seed));
    std::vector<double> strength(static_cast<size_t>(cycles));
    // One draw per period; a noise of 0 leaves every strength at 1.
    for (double& s : strength)
        s = 1.0 + r.noise * (2.0 * random.GetFloat() - 1.0);
    std::vector<double> x(size_t(n), 0.0);
    for (int i = 0; i < n; ++i)
    {
        // Stays below the number of cycles, which would be reached at frame n. That frame equals
        // frame 0 in phase and strength, so the sound loops without blending.
        const double position = double(i) * cycles / n;  // in periods
        const int k = int(position);
        const double t = position - k;
        // The strength glides from one period's to the next (the last one's to the first one's).
        const double a = strength[size_t(k % cycles)], b = strength[size_t((k + 1) % cycles)];
        // The cosine weight runs from 0 to 1 and is flat at both ends, so the strength has no
        // corner where periods meet.
        const double g = a + (b - a) * (0.5 - 0.5 * std::cos(t * kTwoPi / 2.0));
        x[size_t(i)] = g * Harmonics(r.harmonics, kTwoPi * position);
    }
    return x;
}

// The extra frames are the ones a loop blends into its start.
std::vector<double> Noise(const TSoundRecipe& r, int rate, int extra)
{
    const int n = Frames(r.seconds, rate) + extra;
    TRandom random(uint32_t(r.seed));
    std::vector<double> x(size_t(n), 0.0);
    double y = 0.0;
    for (int i = 0; i < n; ++i)
    {
        // A smoothing of 0 passes the raw noise; 0.9 keeps nine tenths of the previous output,
        // which dulls and weakens it. The final scaling makes up for the lost level.
        y = (1.0 - r.smoothing) * (2.0 * random.GetFloat() - 1.0) + r.smoothing * y;
        x[size_t(i)] = y;
    }
    return x;
}

std::vector<double> Chirps(const TSoundRecipe& r, int rate)
{
    const int one = Frames(r.seconds, rate);
    // Zero is handled apart because Frames never returns less than 1.
    const int gap = r.gap > 0 ? Frames(r.gap, rate) : 0;
    const int attack = Frames(r.attack, rate), release = Frames(r.release, rate);
    std::vector<double> x;
    for (int c = 0; c < int(r.count); ++c)
    {
        double phase = 0.0;
        for (int i = 0; i < one; ++i)
        {
            // A sweep on a logarithmic scale of frequency.
            const double f = r.frequency * std::pow(double(r.to) / r.frequency, double(i) / one);
            // The phase is summed frame by frame because the frequency changes; multiplying the
            // current frequency by the time would bend the pitch. Halfway from 3000 to 4500 Hz the
            // sweep is at about 3674 Hz.
            phase += kTwoPi * f / rate;
            x.push_back(Envelope(i, one, attack, release) * Harmonics(r.harmonics, phase));
        }
        // Gaps lie only between chirps: three chirps have two gaps.
        if (c + 1 < int(r.count))
            x.insert(x.end(), size_t(gap), 0.0);
    }
    return x;
}

std::vector<double> Tune(const TSoundRecipe& r, int rate)
{
    const int beat = Frames(r.beat, rate);
    const int attack = Frames(0.005f, rate);
    // Room for the last note to die away, at least one beat long.
    const int tail = Frames(std::max(r.release, r.beat), rate);
    std::vector<double> x(size_t(beat) * r.notes.size() + size_t(tail), 0.0);
    for (size_t k = 0; k < r.notes.size(); ++k)
    {
        const double f = NoteFrequency(r.notes[k]);
        // A rest adds nothing, but its beat still passes and earlier notes may ring through it.
        if (f <= 0)
            continue;
        // Each note rings into the next ones while it dies away.
        const int length = std::min(int(x.size()) - int(k) * beat, beat + tail);
        // Every note gets a beat and the tail; that fits even the last note, since the signal is
        // all the beats plus one tail.
        for (int i = 0; i < length; ++i)
        {
            // The level falls to about 37% after each release time, so the release must be above
            // 0.
            const double decay = std::exp(-double(i) / (double(r.release) * rate));
            const double rise = i < attack ? double(i) / attack : 1.0;
            x[size_t(k) * size_t(beat) + size_t(i)] += rise * decay * Harmonics(r.harmonics, kTwoPi * f * i / rate);
        }
    }
    return x;
}
}  // namespace

bool IsSoundRecipe(const std::string& kind)
{
    return kind == "tone" || kind == "engine" || kind == "noise" || kind == "chirp" || kind == "tune";
}

float NoteFrequency(const std::string& note)
{
    if (note == "-")
        return 0.0f;
    static const int kSteps[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G from C
    if (note.size() < 2 || note[0] < 'A' || note[0] > 'G')
        return -1.0f;
    int semitone = kSteps[note[0] - 'A'];
    size_t at = 1;
    // The step may leave the octave: "Cb4" becomes -1, which is the pitch of B3.
    if (note[at] == '#' || note[at] == 'b')
        semitone += note[at++] == '#' ? 1 : -1;
    // The length is tested before the digit is read, so "C#" fails without reading past its end.
    if (at + 1 != note.size() || note[at] < '0' || note[at] > '8')
        return -1.0f;
    // "Bb3" is semitone 10 of octave 3: 440 * 2^(-1 + 1/12), about 233.1 Hz.
    const int octave = note[at] - '0';
    // A4 is semitone 9 of octave 4.
    return float(440.0 * std::pow(2.0, (octave - 4) + (semitone - 9) / 12.0));
}

std::string CheckSoundRecipe(const TSoundRecipe& r, int rate)
{
    if (!IsSoundRecipe(r.kind))
        return "unknown recipe '" + r.kind + "' (" + kSoundRecipes + ")";
    // Written as a negated range so that NaN fails too.
    if (!(r.amplitude > 0 && r.amplitude <= 1))
        return "'amplitude' must lie in (0, 1]";
    if (r.harmonics.empty() || r.harmonics.size() > 16)
        return "'harmonics' must hold 1 to 16 numbers";
    // A sampled signal can't hold frequencies above half its rate; they would fold back to lower
    // ones.
    const float nyquist = 0.5f * rate;
    const bool pitched = r.kind == "tone" || r.kind == "engine" || r.kind == "chirp";
    if (pitched && !(r.frequency > 0 && r.frequency < nyquist))
        return "'frequency' must lie between 0 and half the rate";
    if (r.kind == "chirp" && !(r.to > 0 && r.to < nyquist))
        return "'to' must lie between 0 and half the rate";
    // An engine's length comes from its cycles and a tune's from its beats.
    if (r.kind != "engine" && r.kind != "tune" && !(r.seconds > 0 && r.seconds <= 60))
        return "'seconds' must lie in (0, 60]";
    if (r.attack < 0 || r.release < 0)
        return "'attack' and 'release' must not be below 0";
    if (r.kind == "engine")
    {
        // The frequency was found to be above 0 further up, so the division holds.
        if (r.cycles < 1 || double(r.cycles) / r.frequency > 60)
            return "'cycles' must be at least 1 and last at most 60 seconds";
        if (r.noise < 0 || r.noise > 1)
            return "'noise' must lie in [0, 1]";
    }
    if (r.kind == "noise" && !(r.smoothing >= 0 && r.smoothing < 1))
        return "'smoothing' must lie in [0, 1)";
    // The sum counts a gap after the last chirp as well: two chirps of 1 s with a 1 s gap count as
    // 4 s and last 3.
    if (r.kind == "chirp" && (r.count < 1 || r.count > 64 || r.gap < 0 || (r.seconds + r.gap) * r.count > 60))
        return "'count' must lie in 1..64 and the chirps last at most 60 seconds";
    if (r.kind == "tune")
    {
        if (r.notes.empty() || !(r.beat > 0) || r.beat * r.notes.size() > 60 || r.release <= 0 || r.release > 10)
            return "a tune needs notes of a beat above 0 lasting at most 60 seconds, and a release in (0, 10]";
        // A rest gives 0 and passes; a bad name gives -1.
        for (const std::string& note : r.notes)
            if (NoteFrequency(note) < 0 || NoteFrequency(note) >= nyquist)
                return "'" + note + "' is no note (\"C4\", \"F#5\", \"Bb3\" or \"-\") below half the rate";
    }
    return "";
}

// The blend lasts 0.05 s but at most a quarter of the recipe's seconds: at 8000 Hz, 400 frames for
// 1 s and 200 for 0.1 s. An engine needs none, as its periods already close.
std::vector<int16_t> SynthesizeSound(const TSoundRecipe& r, int rate, int channels, bool loop)
{
    // A loop's last frames are blended into its first ones: the end runs on into the start.
    const int blend = loop && r.kind != "engine" ? std::min(Frames(0.05f, rate), Frames(r.seconds, rate) / 4) : 0;
    std::vector<double> x;
    if (r.kind == "tone")
    {
        // Tone and noise are made longer by the blend, which is cut off again below, so the loop
        // keeps its length.
        TSoundRecipe longer = r;
        longer.seconds = r.seconds + float(blend) / rate;
        x = Tone(longer, rate);
    }
    else if (r.kind == "engine")
        x = Engine(r, rate);
    else if (r.kind == "noise")
        x = Noise(r, rate, blend);
    else if (r.kind == "chirp")
        x = Chirps(r, rate);
    else
        x = Tune(r, rate);
    if (loop && blend > 0 && int(x.size()) > 2 * blend)
    {
        const size_t n = x.size() - size_t(blend);
        for (size_t i = 0; i < size_t(blend); ++i)
        {
            // Frame 0 becomes exactly frame n, the one that followed the new last frame, so the
            // jump back is no step. The weight then moves over to the original start.
            const double w = double(i) / blend;
            x[i] = x[i] * w + x[n + i] * (1.0 - w);
        }
        x.resize(n);
    }
    else if (!loop && (r.kind == "tone" || r.kind == "noise"))
    {
        // Chirps and tunes shaped their own notes already, and a loop must not fade at its ends.
        const int attack = Frames(r.attack, rate), release = Frames(r.release, rate);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] *= Envelope(int(i), int(x.size()), attack, release);
    }
    double peak = 0.0;
    for (double v : x)
        peak = std::max(peak, std::fabs(v));
    // A silent signal has no peak to divide by and stays silent. An amplitude of 0.5 puts the
    // loudest sample at about 16384.
    const double scale = peak > 0 ? r.amplitude * 32767.0 / peak : 0.0;
    std::vector<int16_t> out(x.size() * size_t(channels));
    for (size_t i = 0; i < x.size(); ++i)
        for (int c = 0; c < channels; ++c)
            out[i * size_t(channels) + size_t(c)] = int16_t(std::lrint(std::clamp(x[i] * scale, -32768.0, 32767.0)));
    return out;
}
