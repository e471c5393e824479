// Sounds made from recipes, game sounds, game sound nodes and engine sound sets of a manifest: the
// synthesised signals, the records loaded back with their references and user ids, the manifests
// the compiler refuses, a level playing its dependency's sounds, and the game's repositories with
// every sound the sound player looks up.

#include <cmath>

#include "content_fixture.h"
#include "core/cluster/loadedrecords.h"
#include "engine/system/node.h"
#include "farm/gamelogic/audio/soundplayer.h"
#include "ogame/sound/gamesound.h"
#include "tools/contentc/soundsynth.h"
#include "xaudio2/xaudio2.h"

namespace
{
// Two buses, the parent ahead of its child. The link between them comes from the 'parent' key.
const char* const kBuses = "[[sound_group]]\nname = \"/master\"\n"
                           "[[sound_group]]\nname = \"/master/fx\"\nparent = \"/master\"\n";

// Positive-going zero crossings per second of frames [from, from + count).
float Crossings(const std::vector<int16_t>& x, int from, int count, int rate)
{
    // Counting starts one frame in, because each frame is compared with the one before. A plain
    // tone crosses upwards once per period, so the result is its pitch: 160 crossings in 8000
    // frames at 22050 a second give 441 Hz. Silence gives 0.
    int n = 0;
    for (int i = from + 1; i < from + count; ++i)
        n += x[size_t(i - 1)] < 0 && x[size_t(i)] >= 0;
    // The count is made a float first, so nothing is lost to whole-number division.
    return float(n) * rate / count;
}

// The largest distance from zero, 0 for an empty or silent signal. Samples are widened to int
// first, because the magnitude of -32768 does not fit 16 bits.
int Peak(const std::vector<int16_t>& x)
{
    int peak = 0;
    for (int16_t v : x)
        peak = std::max(peak, std::abs(int(v)));
    return peak;
}

// The largest step between neighbouring frames, and the step from the last frame to the first.
void Steps(const std::vector<int16_t>& x, int* largest, int* wrap)
{
    *largest = 0;
    // Starts at the second frame, as each step needs a neighbour before it. The signal must not be
    // empty, since the wrap reads its first and last frame.
    for (size_t i = 1; i < x.size(); ++i)
        *largest = std::max(*largest, std::abs(int(x[i]) - int(x[i - 1])));
    *wrap = std::abs(int(x.front()) - int(x.back()));
}
}  // namespace

// Takes the recipes in turn and checks each signal by what can be counted in it: its length, peak,
// zero crossings and steps between frames. The last part checks the note names on their own.
TEST(SoundSynthesis, RecipesMakeTheirSignals)
{
    TSoundRecipe engine;
    engine.kind = "engine";
    engine.frequency = 33.0f;
    engine.cycles = 7;
    engine.noise = 0.4f;
    engine.harmonics = {1.0f, 0.5f, 0.25f};
    // The arguments after the recipe are rate, channels and loop. Seven cycles at 33 Hz last 7 *
    // 22050 / 33 = 4677.3 frames, rounded to 4677, which moves the pitch to about 33.002 Hz.
    const std::vector<int16_t> loop = SynthesizeSound(engine, 22050, 1, true);
    // Whole periods: the frequency moves so that 7 of them fill the frames, and the end runs into the start.
    EXPECT_EQ(loop.size(), size_t(std::lround(7.0 * 22050 / 33.0)));
    int largest = 0, wrap = 0;
    Steps(loop, &largest, &wrap);
    // A seam that clicks would show as a jump larger than the steps inside the loop.
    EXPECT_LE(wrap, largest);
    // The recipe sets no level, and the peak expected is half of full scale, 16383.5, with 2 to
    // spare for rounding.
    EXPECT_NEAR(Peak(loop), 0.5 * 32767, 2);

    TSoundRecipe noise;
    noise.kind = "noise";
    noise.seconds = 0.5f;
    noise.seed = 9;
    // Without ramps at the ends, the comparisons below see the bare noise.
    noise.attack = noise.release = 0.0f;
    const std::vector<int16_t> a = SynthesizeSound(noise, 22050, 2, false);
    // The same seed must give the same samples, so building a sound twice gives equal data.
    EXPECT_EQ(a, SynthesizeSound(noise, 22050, 2, false));
    // Half a second is 11025 frames, and the vector holds one value per channel for each of them,
    // 22050 in all.
    EXPECT_EQ(a.size(), size_t(2 * 11025));
    EXPECT_EQ(a[0], a[1]);  // the same signal in each channel
    noise.seed = 10;
    EXPECT_NE(a, SynthesizeSound(noise, 22050, 2, false));
    // One channel here, because Crossings steps from value to value and would otherwise compare
    // the channels with each other.
    const std::vector<int16_t> white = SynthesizeSound(noise, 22050, 1, false);
    noise.smoothing = 0.95f;
    const std::vector<int16_t> dark = SynthesizeSound(noise, 22050, 1, true);
    // Smoothing takes out the fast changes, so the signal crosses zero far less often than the
    // same seed without it. The window of 10000 frames fits in the 11025.
    EXPECT_LT(Crossings(dark, 0, 10000, 22050), 0.3f * Crossings(white, 0, 10000, 22050));
    EXPECT_EQ(dark.size(), size_t(11025));
    // Noise has no period that could be fitted to the length, so here the ends must be joined in
    // another way, and without changing the frame count.
    Steps(dark, &largest, &wrap);
    EXPECT_LE(wrap, largest);

    TSoundRecipe chirp;
    chirp.kind = "chirp";
    chirp.frequency = 500.0f;
    chirp.to = 2000.0f;
    chirp.seconds = 0.4f;
    chirp.count = 2;
    chirp.gap = 0.1f;
    const std::vector<int16_t> sweep = SynthesizeSound(chirp, 22050, 1, false);
    // Two chirps of 0.4 s and one gap of 0.1 s make 0.9 s, or 19845 frames: the gap lies between
    // the chirps and none follows the last. The added 0.5 rounds the product before it is cut to a
    // whole number.
    EXPECT_EQ(sweep.size(), size_t(22050 * 0.9 + 0.5));
    // One chirp lasts 8820 frames. This window, 500 to 2000, lies near its start, where the pitch
    // is still close to 500 Hz; the next one, 7000 to 8500, lies near its end, close to 2000 Hz.
    EXPECT_LT(Crossings(sweep, 500, 1500, 22050), 800.0f);
    EXPECT_GT(Crossings(sweep, 7000, 1500, 22050), 1500.0f);
    // The first chirp ends at frame 8820 and the second starts at 11025, so the frames from 8900
    // to 11000 lie inside the gap and must be fully silent.
    EXPECT_EQ(Peak(std::vector<int16_t>(sweep.begin() + 8900, sweep.begin() + 11000)), 0);  // the gap

    TSoundRecipe tune;
    tune.kind = "tune";
    // Each entry lasts one beat, 0.5 s or 11025 frames, and the "-" takes up a beat of silence.
    tune.notes = {"A4", "-", "A5"};
    tune.beat = 0.5f;
    tune.release = 0.3f;
    const std::vector<int16_t> notes = SynthesizeSound(tune, 22050, 1, false);
    // Frames 1000 to 9000 lie within the first note. One crossing more or less shifts the result
    // by 22050 / 8000 = 2.8 Hz, which the tolerance allows for.
    EXPECT_NEAR(Crossings(notes, 1000, 8000, 22050), 440.0f, 10.0f);
    // After the first note and the rest, the third entry starts at frame 22050.
    EXPECT_NEAR(Crossings(notes, 22050 + 1000, 8000, 22050), 880.0f, 15.0f);

    // A rest gives 0 and a name that is no note gives -1. Refused here are a letter outside the
    // scale (H), an octave too high (C9), a missing octave (C#) and a digit too many (A44).
    struct Note
    {
        const char* name;
        float hertz;
    } names[] = {{"A4", 440.0f}, {"C4", 261.63f}, {"F#5", 739.99f}, {"Bb3", 233.08f}, {"-", 0.0f},
                 {"H4", -1.0f},  {"C9", -1.0f},   {"C#", -1.0f},    {"A44", -1.0f}};
    // Pitches follow equal temperament from A4 = 440 Hz: F#5 is 9 semitones up, 440 * 2^(9/12) =
    // 739.99, and Bb3 is 11 down, 440 * 2^(-11/12) = 233.08.
    for (const Note& n : names)
        EXPECT_NEAR(NoteFrequency(n.name), n.hertz, 0.01f) << n.name;
}

// Loads one manifest with every kind of sound entry and follows the references upwards: sound data
// first, then the game sound that lists it, the node that plays the game sound, and the vehicle
// set.
TEST_F(ContentTest, SoundsGameSoundsNodesAndEngineSetsLoadBack)
{
    // "Idle" differs from the other two in rate, channels and looping, and "Song" in its format,
    // so a setting that leaks from one sound to another shows up below.
    Write("m.toml", std::string("[repository]\nid = 47\n") + kBuses +
                        "[[sound]]\nname = \"Beep\"\ngroup = \"/master/fx\"\nrecipe = \"tone\"\nfrequency = 1000.0\n"
                        "seconds = 0.2\nvolume = 0.7\n"
                        "[[sound]]\nname = \"Song\"\ngroup = \"/master\"\nformat = \"vorbis\"\nrecipe = \"tune\"\n"
                        "notes = [\"C4\", \"E4\"]\n"
                        "[[sound]]\nname = \"Idle\"\ngroup = \"/master/fx\"\nloop = true\nrecipe = \"engine\"\n"
                        "frequency = 30.0\ncycles = 30\nrate = 11025\nchannels = 2\n"
                        "[[game_sound]]\nname = \"Creak\"\nsamples = [\"Beep\", \"Song\"]\nmode = 4\nloop = true\n"
                        "max_plays = 2\npitch_range = 0.2\nfade_in = 0.5\ndistance_scale = 40.0\n"
                        "curve = [0, 1, 1, 0.5, 2, 0.25, 3, 0.1, 4, 0]\n"
                        "[[node]]\nname = \"Mill\"\n"
                        "[[game_sound_node]]\nnode = \"Mill\"\ngame_sound = \"Creak\"\nautoplay = false\n"
                        "[[vehicle_sound]]\nname = \"Lynx\"\nstart = \"Beep\"\nstop = \"Beep\"\nidle = \"Idle\"\n"
                        "running = \"Idle\"\nkick_rate = 4.0\n");
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0) << result.errors[0].Text();
    ASSERT_EQ(gResourceManager->LoadRepository(Path("m.data").c_str(), 0), 0);
    TXAudio2SoundManager* s = gXAudio2SoundManager;
    ASSERT_EQ(s->datas.GetCount(), 3);
    TSoundData* beep = s->FindSoundData(TName("Beep"));
    TSoundData* song = s->FindSoundData(TName("Song"));
    TSoundData* idle = s->FindSoundData(TName("Idle"));
    ASSERT_TRUE(beep && song && idle);
    // Each found by its user id.
    EXPECT_EQ(TClusterHandle(TName("Beep")).GetObject(), beep);
    // The handle is made from the name alone, so this goes through the cluster's user ids and not
    // through the sound manager's list.
    EXPECT_EQ(TClusterHandle(TName("Idle")).GetObject(), idle);
    EXPECT_EQ(beep->flags, 0u);
    // The vorbis format sets the compressed flag and nothing else; pcm is the format when none is
    // named, as with "Beep".
    EXPECT_EQ(song->flags, uint32_t(kSoundDataCompressed));
    EXPECT_EQ(idle->flags, uint32_t(kSoundDataLoop));
    EXPECT_EQ(beep->pGroup, s->FindSoundGroup(TName("/master/fx")));
    EXPECT_FLOAT_EQ(beep->defaultVolume, 0.7f);
    // The samples must be loaded before their frame counts are read below.
    for (TSoundData* d : {beep, song, idle})
        EXPECT_EQ(d->Load(), 0) << d->name.GetString();
    // 30 cycles at 30 Hz last one second, 11025 frames at this sound's own rate. Frames are
    // counted once for both channels.
    EXPECT_EQ(s->_FindSamples(idle)->frames, 11025);
    EXPECT_EQ(s->_FindSamples(idle)->channels, 2);
    // 0.2 s gives 4410 frames, so the rate is 22050 when the manifest names none.
    EXPECT_EQ(s->_FindSamples(beep)->frames, 4410);
    EXPECT_GT(s->_FindSamples(song)->frames, 11025);  // two notes, decoded

    ASSERT_EQ(gGameSoundManager->sounds.GetCount(), 1);
    TGameSound* creak = gGameSoundManager->sounds[0];
    // The game sound keeps its name as the number inside TName, which is why the values are
    // compared.
    EXPECT_EQ(creak->identifier, uint32_t(TName("Creak").value));
    EXPECT_EQ(creak->sampleCount, 2);
    // The samples keep the order of the manifest's list.
    EXPECT_EQ(creak->aSoundData[0], beep);
    EXPECT_EQ(creak->aSoundData[1], song);
    // Mode 4 of the manifest is the shuffled mode.
    EXPECT_EQ(creak->playMode, kGameSoundShuffled);
    EXPECT_EQ(creak->loop, 1);
    EXPECT_EQ(creak->maxPlays, 2);
    EXPECT_FLOAT_EQ(creak->pitchRange, 0.2f);
    EXPECT_FLOAT_EQ(creak->fadeInTime, 0.5f);
    EXPECT_FLOAT_EQ(creak->curveDistanceScaler, 40.0f);
    // The curve is a flat list of distance and level pairs: point 3 is made of the seventh and
    // eighth numbers, 3 and 0.1.
    EXPECT_FLOAT_EQ(creak->curve[3].distance, 3.0f);
    EXPECT_FLOAT_EQ(creak->curve[3].level, 0.1f);
    // This field and the next belong to playback. Nothing has been played yet, so there is no
    // sound and the count of plays left is -1.
    EXPECT_EQ(creak->pSound, nullptr);
    EXPECT_EQ(creak->playsLeft, -1);
    EXPECT_TRUE(TGameSound::IsGameSound(creak));
    ASSERT_EQ(gGameSoundManager->nodes.GetCount(), 1);
    TGameSoundNode* node = gGameSoundManager->nodes[0];
    TNode* mill = gNodeManager->FindNode(TName("Mill"));
    EXPECT_EQ(node->pNode, mill);
    EXPECT_EQ(node->pGameSound, creak);
    EXPECT_EQ(node->autoplay, 0);
    // The link works from both sides: the sound node knows its node, and the node finds it among
    // its objects by class name.
    EXPECT_EQ(mill->FindObject(TName("TGameSoundNode")), node);

    ASSERT_EQ(gSoundPlayer->sets.GetCount(), 1);
    TGameVehicleSound* set = gSoundPlayer->sets[0];
    EXPECT_EQ(set->name, TName("Lynx"));
    EXPECT_EQ(set->pEngineStart, beep);
    EXPECT_EQ(set->pEngineIdle, idle);
    // The set names no 'rev' sound. That one is optional and stays null, whereas a set without
    // 'idle' is refused.
    EXPECT_EQ(set->pEngineRev, nullptr);
    EXPECT_FLOAT_EQ(set->kickRate, 4.0f);
    // Neither this value nor the next is in the manifest, so these are the defaults.
    EXPECT_FLOAT_EQ(set->levelCap, 1.0f);
    EXPECT_FLOAT_EQ(set->revFallFactor, 0.02f);
    EXPECT_EQ(gSoundPlayer->music.sound, nullptr);  // its sections: no sound yet
    // Empties the cluster, so the records loaded here don't count in the managers afterwards.
    gCluster->Clear();
}

TEST_F(ContentTest, BrokenGameSoundManifestsAreRefused)
{
    const std::string beep = "[[sound]]\nname = \"Beep\"\ngroup = \"/master\"\nrecipe = \"tone\"\n";  // lines 5-8
    // One name here and 16 from the loop make 17, one above the limit.
    std::string seventeen = "[\"Beep\"";
    for (int i = 1; i < 17; ++i)
        seventeen += ", \"Beep\"";
    seventeen += "]";
    const TMistake cases[] = {
        {"recipe", "[[sound]]\nname = \"A\"\ngroup = \"/master\"\nrecipe = \"drum\"\n", 5,
         "sound 'A': unknown recipe 'drum' (tone, engine, noise, chirp, tune)"},
        {"format", "[[sound]]\nname = \"A\"\ngroup = \"/master\"\nrecipe = \"tone\"\nformat = \"mp3\"\n", 5,
         "sound 'A': 'format' must be \"pcm\" or \"vorbis\""},
        {"rate", "[[sound]]\nname = \"A\"\ngroup = \"/master\"\nrecipe = \"tone\"\nrate = 100\n", 5,
         "sound 'A': 'rate' must lie in 8000..48000"},
        {"channels", "[[sound]]\nname = \"A\"\ngroup = \"/master\"\nrecipe = \"tone\"\nchannels = 6\n", 5,
         "sound 'A': 'channels' must be 1 or 2"},
        {"pitch above half the rate", "[[sound]]\nname = \"A\"\ngroup = \"/master\"\nrecipe = \"tone\"\nrate = 8000\n"
         "frequency = 5000.0\n", 5, "sound 'A': 'frequency' must lie between 0 and half the rate"},
        {"note", "[[sound]]\nname = \"A\"\ngroup = \"/master\"\nrecipe = \"tune\"\nnotes = [\"Q4\"]\n", 5,
         "sound 'A': 'Q4' is no note (\"C4\", \"F#5\", \"Bb3\" or \"-\") below half the rate"},
        {"whole periods", "[[sound]]\nname = \"A\"\ngroup = \"/master\"\nrecipe = \"engine\"\n", 5,
         "sound 'A': 'cycles' must be at least 1 and last at most 60 seconds"},
        {"unknown bus", "[[sound]]\nname = \"A\"\ngroup = \"/music\"\nrecipe = \"tone\"\n", 5,
         "sound 'A': unknown sound_group '/music'"},
        {"a user id twice", beep + beep, 9, "sound 'Beep': user id 'Beep' is used twice"},
        {"unknown sample", beep + "[[game_sound]]\nname = \"G\"\nsamples = [\"Beep\", \"Boop\"]\n", 11,
         "game_sound 'G': unknown sound 'Boop'"},
        {"mode", beep + "[[game_sound]]\nname = \"G\"\nsamples = [\"Beep\"]\nmode = 6\n", 9,
         "game_sound 'G': 'mode' must lie in 0..5"},
        {"too many samples", beep + "[[game_sound]]\nname = \"G\"\nsamples = " + seventeen + "\n", 11,
         "game_sound 'G': more than 16 samples"},
        {"node", beep + "[[game_sound]]\nname = \"G\"\nsamples = [\"Beep\"]\n[[game_sound_node]]\nnode = \"N\"\n"
         "game_sound = \"G\"\n", 12, "game_sound_node: unknown node 'N'"},
        {"set without idle", beep + "[[vehicle_sound]]\nname = \"Lynx\"\nstart = \"Beep\"\nstop = \"Beep\"\n"
         "running = \"Beep\"\n", 9, "vehicle_sound without 'idle'"},
        {"set with an unknown rev", beep + "[[vehicle_sound]]\nname = \"Lynx\"\nstart = \"Beep\"\nstop = \"Beep\"\n"
         "idle = \"Beep\"\nrunning = \"Beep\"\nrev = \"Vroom\"\n", 9, "vehicle_sound 'Lynx': unknown rev sound 'Vroom'"},
    };
    // This head must stay four lines long, or the line numbers in the cases no longer fit.
    ExpectMistakes("[repository]\nid = 48\n[[sound_group]]\nname = \"/master\"\n", cases);
}

// A level without sounds of its own plays its dependency's: its game sounds name the dependency's
// sound records, and the dependency's sounds, buses and pool stay as they were (with their user ids).
TEST_F(ContentTest, ALevelsGameSoundsPlayItsDependencysSounds)
{
    // "Moo" comes before "Low" here, and the checks on the loaded records below rely on that
    // order.
    Write("sounds.toml", "[repository]\nid = 70\n" + std::string(kBuses) + "[sound_pool]\nsounds = 4\n"
                         "[[sound]]\nname = \"Moo\"\ngroup = \"/master/fx\"\nrecipe = \"chirp\"\n"
                         "frequency = 160.0\nto = 110.0\n"
                         "[[sound]]\nname = \"Low\"\ngroup = \"/master/fx\"\nrecipe = \"tone\"\n");
    // The samples are listed in the opposite order to the sounds' own manifest, so matching them
    // by position instead of by name would fail the test.
    Write("level.toml", "[repository]\nid = 71\ndepends = [\"sounds\"]\n[[node]]\nname = \"Head\"\n"
                        "[[game_sound]]\nname = \"Call\"\nsamples = [\"Low\", \"Moo\"]\n"
                        "[[game_sound_node]]\nnode = \"Head\"\ngame_sound = \"Call\"\nautoplay = false\n");
    TCompileResult result;
    // The dependency is compiled first, because the level's sound names are checked against it.
    ASSERT_EQ(CompileManifest(Path("sounds.toml"), Path("sounds.data"), &result), 0) << result.errors[0].Text();
    ASSERT_EQ(CompileManifest(Path("level.toml"), Path("level.data"), &result), 0) << result.errors[0].Text();
    // "Moo" is found in the dependency and passes; the complaint must be about "Baa", which exists
    // nowhere.
    ExpectRefused("[repository]\nid = 72\ndepends = [\"sounds\"]\n"
                  "[[game_sound]]\nname = \"Call\"\nsamples = [\"Moo\", \"Baa\"]\n",
                  "game_sound: unknown sound 'Baa'");
    // Ties the dependency's id 70 to its file, so loading the level alone brings in the sounds
    // too.
    gResourceManager->Associate(70, Path("sounds.data").c_str());
    ASSERT_EQ(gResourceManager->LoadRepository(Path("level.data").c_str(), 0), 0);

    // Two sounds, two buses and a pool of four all come from the dependency. Other counts would
    // mean that the level had added to them or replaced them.
    ASSERT_EQ(gXAudio2SoundManager->datas.GetCount(), 2);
    EXPECT_EQ(gXAudio2SoundManager->groups.GetCount(), 2);
    EXPECT_EQ(gXAudio2SoundManager->sounds.GetCount(), 4);
    // The two sounds are looked up in two ways, one by the cluster's own search and one by a
    // handle made from the name.
    TSoundData* moo = static_cast<TSoundData*>(gCluster->FindUserIdObject(TName("Moo")));
    TSoundData* low = static_cast<TSoundData*>(TClusterHandle(TName("Low")).GetObject());
    EXPECT_EQ(moo, gXAudio2SoundManager->datas[0]);
    EXPECT_EQ(low, gXAudio2SoundManager->datas[1]);
    ASSERT_EQ(gGameSoundManager->sounds.GetCount(), 1);
    const TGameSound* call = gGameSoundManager->sounds[0];
    ASSERT_EQ(call->sampleCount, 2);
    // The order is that of the game sound's list, "Low" first, not that of the sound records.
    EXPECT_EQ(call->aSoundData[0], low);
    EXPECT_EQ(call->aSoundData[1], moo);
    ASSERT_EQ(gGameSoundManager->nodes.GetCount(), 1);
    EXPECT_EQ(gGameSoundManager->nodes[0]->pGameSound, call);
    gCluster->Clear();
}

// Loads the scene the build made and asks for sounds by the names that the player's own tables
// hold, so a name added to a table without a sound in the manifests fails here.
TEST_F(ContentTest, TheGameRepositoriesCarryEverySoundThePlayerLooksUp)
{
    const std::string data = std::string(ONDA_TEST_BINARY_DIR) + "/data/";
    gResourceManager->Associate(1, (data + "engine.data").c_str());
    ASSERT_EQ(gResourceManager->LoadRepository((data + "scene.data").c_str(), 0), 0);
    // Gives the sound with this user id, or null when the id is unknown or belongs to an object of
    // another class. The class is checked before the cast, since user ids are not kept for sounds
    // alone.
    auto named = [](TName name) {
        const TClusterHandle* handle = gCluster->userIds.FindValue(name);
        return handle && handle->GetClassId() == kClassSoundData ? static_cast<TSoundData*>(handle->GetObject())
                                                                  : nullptr;
    };
    const int played[] = {kSoundListMusic, kSoundListChicken, kSoundListCow, kSoundListGoose, kSoundListBird,
                          kSoundListCar, kSoundListFootStep};
    // Walks the real lists of the player, so the test follows them when entries are added.
    for (int list : played)
        for (int i = 0; i < gSoundPlayerState.lists[list]->GetCount(); ++i)
        {
            const TName name = gSoundPlayerState.lists[list]->GetEntry(i).name;
            TSoundData* sound = named(name);
            // Stops at a missing sound, as the lines after it read through the pointer; the
            // message gives the name.
            ASSERT_NE(sound, nullptr) << name.GetString();
            EXPECT_EQ(sound->Load(), 0) << name.GetString();
            // Music follows on from compressed tracks only.
            EXPECT_EQ((sound->flags & kSoundDataCompressed) != 0, list == kSoundListMusic) << name.GetString();
        }
    // The link numbers are used as indices into the table of names, and both ends of the range are
    // included.
    for (int link = kLinkEnterExitVehicle; link <= kLinkBrakeOn; ++link)
        EXPECT_NE(named(TName(kSoundPlayerLinkNames[link])), nullptr) << kSoundPlayerLinkNames[link];
    // The horn and the rain have to carry the loop flag in their data.
    EXPECT_TRUE(named(TName("CarHorn"))->flags & kSoundDataLoop);
    EXPECT_TRUE(named(TName("AmbientRainy1"))->flags & kSoundDataLoop);

    // The demo farm's drivable machines' engines, each named in the model table by its vehicle's name.
    ASSERT_EQ(gSoundPlayer->sets.GetCount(), 3);
    const char* const engines[] = {"Lynx", "Ferrox", "Corvion"};
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(engines[i]);
        const TGameVehicleSound* set = gSoundPlayer->sets[i];
        EXPECT_EQ(set->name, TName(engines[i]));
        // The demo's sets must have all five sounds, even the rev sound that a manifest may leave
        // out.
        for (TSoundData* sound : {set->pEngineStart, set->pEngineStop, set->pEngineIdle, set->pEngineRunning,
                                  set->pEngineRev})
            ASSERT_NE(sound, nullptr);
        EXPECT_TRUE(set->pEngineIdle->flags & kSoundDataLoop);
        EXPECT_TRUE(set->pEngineRunning->flags & kSoundDataLoop);
        // Compares each set with the next, and the last with the first: 0 with 1, 1 with 2, 2 with
        // 0. With three sets that covers every pair.
        EXPECT_NE(set->pEngineIdle, gSoundPlayer->sets[(i + 1) % 3]->pEngineIdle) << "a sound of its own";
    }
    // The level's game sounds (its herd's calls) play the engine's cow sounds; the engine's own game
    // sound, which they replaced in the array, stays loaded.
    ASSERT_EQ(gGameSoundManager->sounds.GetCount(), 3);
    for (int i = 0; i < 3; ++i)
    {
        const TGameSound* call = gGameSoundManager->sounds[i];
        // The names count from 1 while the index starts at 0, so set 0 is "CowCall1".
        EXPECT_EQ(call->identifier, uint32_t(TName(("CowCall" + std::to_string(i + 1)).c_str()).value));
        ASSERT_EQ(call->sampleCount, 3);
        // All three calls hold the same sounds in the same order, "Cow01" to "Cow03", each found
        // through its user id in the engine's repository.
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(call->aSoundData[k], named(TName(("Cow0" + std::to_string(k + 1)).c_str()))) << i << k;
    }
    int count = 0;
    // The manager's array now holds the level's records, so the engine's are reached through the
    // cluster's loaded blocks, where block 0 is the engine's.
    const void* engineSounds = GetLoadedClusterBlock(gCluster, kClassGameSound, 0, &count);
    ASSERT_EQ(count, 1);
    // The count of 1 checked above makes it valid to read the block as a single record.
    EXPECT_EQ(static_cast<const TGameSound*>(engineSounds)->identifier, uint32_t(TName("ButtonClick").value));
    TNode* ambient = gNodeManager->FindNode(TName("RandomAmbientSounds"));
    ASSERT_NE(ambient, nullptr);
    // The ambient sounds hang as children below this node, and four of them are expected.
    EXPECT_EQ(ambient->GetChildCount(), 4);
    gCluster->Clear();
}
