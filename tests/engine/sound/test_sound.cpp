// The sound service's base classes: ramps, the listener list, name searches, the console commands,
// the default listener and the reset of a pooled sound.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/camera.h"
#include "engine/sound/sound.h"
#include "engine/system/command.h"
#include "engine/system/log_capture.h"
#include "recording_script.h"

namespace {

// Both SetVolume overloads end in the same list: the one-argument form forwards with a time of 0,
// so a value is recorded once whichever of the two is called. The inherited volume field is not
// touched, so GetVolume does not follow the recorded values.
struct TRecordingGroup : TSoundGroup
{
    void SetVolume(float v, float time) override { volumes.push_back(v); }
    void SetVolume(float v) override { SetVolume(v, 0); }
    void SetPitch(float p, float time) override {}
    void SetPitch(float p) override {}
    float GetVolume() override { return volume; }
    void SetPaused(int flag) override {}
    void StopSounds() override {}
    std::vector<float> volumes;
};

// Play is the one call that leaves a trace, as a count. With a parameter count of 0, GetParameter
// and FindParameter can answer null.
struct TRecordingSound : TSound
{
    int GetParameterCount() override { return 0; }
    TSoundParameter* GetParameter(int) override { return nullptr; }
    TSoundParameter* FindParameter(TName) override { return nullptr; }
    void SetParameter(int, float) override {}
    void SetParameterInt(int, int) override {}
    void Pause() override {}
    void Resume(int) override {}
    void Stop(int) override {}
    void Play(int, const float*) override { ++plays; }
    int plays = 0;
};

// A sound manager of the test's own with a few groups, data and sounds.
struct TTestSoundManager : TSoundManager
{
    int GetSoundGroupCount() override { return int(groups.size()); }
    TSoundGroup* GetSoundGroup(int i) override { return groups[size_t(i)]; }
    int GetSoundDataLibraryCount() override { return 0; }
    TSoundDataLibrary* GetSoundDataLibrary(int) override { return nullptr; }
    TSoundDataLibrary* CreateSoundDataLibrary() override { return nullptr; }
    int GetSoundDataCount() override { return int(datas.size()); }
    TSoundData* GetSoundData(int i) override { return datas[size_t(i)]; }
    int GetSoundCount() override { return int(sounds.size()); }
    TSound* GetSound(int i) override { return sounds[size_t(i)]; }
    TSound* CreateSound() override { return nullptr; }
    int GetSoundReverbCount() override { return 0; }
    TSoundReverb* GetSoundReverb(int) override { return nullptr; }
    TSoundReverb* CreateSoundReverb() override { return nullptr; }
    int GetReverbPresetIndex(TName, int fallback) override { return fallback; }
    void SetReverbPreset(int) override {}
    void SetReverb(TName) override {}
    void SetAmbientReverbPreset(int) override {}
    void SetAmbientReverb(TName) override {}
    int GetSoundGeometryCount() override { return 0; }
    TSoundGeometry* GetSoundGeometry(int) override { return nullptr; }
    TSoundGeometry* CreateSoundGeometry() override { return nullptr; }
    TSound* PlaySound(TSoundData*, TNode*, int, int) override { return nullptr; }
    TSound* PlaySoundWithParameters(TSoundData*, TNode*, int, float, int, float) override { return nullptr; }
    void FlushSounds() override {}
    void PauseAllSounds(int) override {}
    int IsSoundActive() override { return 0; }

    std::vector<TSoundGroup*> groups;
    std::vector<TSoundData*> datas;
    std::vector<TSound*> sounds;
};

// Listens to the command manager for as long as the object lives. The old listener is read before
// SetListener replaces it and is put back by the destructor, so nested captures have to end in
// reverse order.
struct TCommandLines : TCommandMethods
{
    TCommandLines() : previous(gCommandManager->GetListener()) { gCommandManager->SetListener(this); }
    ~TCommandLines() override { gCommandManager->SetListener(previous); }
    // Level 0 is normal output; any other level counts as an error.
    void OnCommandOutput(const char* text, int level) override { (level ? errors : lines).push_back(text); }
    std::vector<std::string> lines, errors;
    TCommandMethods* previous;
};

// The listener test needs nothing but distinct addresses, so the callback is empty.
struct TListener : TSoundMethods
{
    void OnSoundReleased(TSound*) override {}
};

class SoundServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The sound commands reach groups and sounds through gSoundManager, so the test's own
        // manager has to stand there while a test runs. It is a member of the fixture and dies
        // with it, which is why TearDown must restore the saved pointer.
        saved = gSoundManager;
        gSoundManager = &manager;
        master.name = TName("/master");
        effects.name = TName("/master/game/effects");
        manager.groups = {&master, &effects};
        data.name = TName("Horn");
        manager.datas = {&data};
        // A sound is listed and found by the name of its data. Only horn gets data; idle stays
        // without, and so appears as a nameless line in sound.list.
        horn.pSoundData = &data;
        manager.sounds = {&idle, &horn};
    }
    void TearDown() override { gSoundManager = saved; }

    TSoundManager* saved = nullptr;
    TTestSoundManager manager;
    TRecordingGroup master, effects;
    TSoundData data;
    TRecordingSound idle, horn;
};

}  // namespace

TEST(SoundRamp, MovesTowardItsTargetAndStopsOnIt)
{
    struct Case
    {
        // The braces fill current, target, rate and changed in that order. In the first row the
        // step is 2.0 * 0.25 = 0.5, so current goes from 0 to 0.5. In the second the step of 2.0
        // would pass the target and is cut to 1.0. The two falling rows do the same downwards.
        TSoundRamp ramp;
        float dt, current;
        int changed;
    } cases[] = {
        {{0.0f, 1.0f, 2.0f, 0}, 0.25f, 0.5f, 1},
        {{0.0f, 1.0f, 2.0f, 0}, 1.0f, 1.0f, 1},   // stops exactly at the target
        {{1.0f, 0.2f, 1.0f, 0}, 0.5f, 0.5f, 1},
        {{1.0f, 0.2f, 1.0f, 0}, 2.0f, 0.2f, 1},
        {{0.7f, 0.7f, 1.0f, 1}, 0.5f, 0.7f, 0},   // at the target: unchanged, and not changed
    };
    for (Case& c : cases)
    {
        // Changes the ramp inside the table, which is why the loop takes its cases by non-const
        // reference. The last case enters with changed = 1 and must leave with 0, so Update also
        // clears the mark.
        c.ramp.Update(c.dt);
        EXPECT_FLOAT_EQ(c.ramp.current, c.current);
        EXPECT_EQ(c.ramp.changed, c.changed);
    }
}

TEST_F(SoundServiceTest, ListenersAreKeptOnceAndAtMostSixteen)
{
    TListener listeners[17];
    // The results are 0 for a listener added, 1 for one already in the list and 2 for a full list.
    // The manager is new for each test, so the list starts empty.
    EXPECT_EQ(manager.AddSoundMethods(&listeners[0]), 0);
    EXPECT_EQ(manager.AddSoundMethods(&listeners[0]), 1);
    EXPECT_EQ(manager.GetSoundMethodCount(), 1);
    // Adds listeners 1 to 15, which together with listener 0 fill the 16 places.
    for (int i = 1; i < 16; ++i)
        EXPECT_EQ(manager.AddSoundMethods(&listeners[i]), 0);
    TLogCapture log;
    EXPECT_EQ(manager.AddSoundMethods(&listeners[16]), 2);
    EXPECT_EQ(manager.GetSoundMethodCount(), 16);
    EXPECT_TRUE(log.Contains("TSoundManager::AddSoundMethods(): error: no room for a listener beyond 16"));
}

TEST_F(SoundServiceTest, NameSearches)
{
    // Groups are found by their full path and data by its plain name; a name that is not there
    // gives null, not a default.
    EXPECT_EQ(manager.FindSoundGroup(TName("/master/game/effects")), &effects);
    EXPECT_EQ(manager.FindSoundGroup(TName("/master/game/music")), nullptr);
    EXPECT_EQ(manager.FindSoundData(TName("Horn")), &data);
    EXPECT_EQ(manager.FindSoundData(TName("Bell")), nullptr);
}

TEST_F(SoundServiceTest, Commands)
{
    TCommandLines out;
    struct Case
    {
        const char* line;
        const char* error;
    } cases[] = {
        {"sound.volume x", "^Ierror: command does not take 1 parameter (2 expected)"},
        {"sound.volume /master 1 2", "^Ierror: command does not take 3 parameter (2 expected)"},
        {"sound.volume x 0.5", "^Ierror: 'x': undeclared group"},
        {"sound.play", "^Ierror: command does not take 0 parameter (1 expected)"},
        {"sound.play Bell", "^Ierror: 'Bell': undeclared sound"},
    };
    for (const Case& c : cases)
    {
        // Cleared for each line, so that the count of one belongs to this line alone. The count is
        // asserted before errors[0] is read.
        out.errors.clear();
        gCommandManager->ExecuteLine(c.line);
        ASSERT_EQ(out.errors.size(), 1u) << c.line;
        EXPECT_EQ(out.errors[0], c.error) << c.line;
    }
    // A refused line must have no effect, even "sound.volume /master 1 2", which names an existing
    // group.
    EXPECT_TRUE(master.volumes.empty());

    gCommandManager->ExecuteLine("sound.volume /master/game/effects 0.25");
    EXPECT_EQ(effects.volumes, std::vector<float>{0.25f});
    gCommandManager->ExecuteLine("sound.play Horn");
    // The manager's PlaySound and CreateSound return null, so this count can only come from Play
    // on the horn that is already in the list of sounds.
    EXPECT_EQ(horn.plays, 1);

    out.lines.clear();
    gCommandManager->ExecuteLine("sound.info");
    // Nothing in this test sets these two values; they are what the manager starts with.
    EXPECT_EQ(out.lines, (std::vector<std::string>{"  doppler|200^<0.100000", "  distance|200^<100.000000"}));
    out.lines.clear();
    gCommandManager->ExecuteLine("sound.list");
    // "Libraries" has no entries because the library count is 0. The line of three spaces is idle,
    // which has no data to take a name from.
    EXPECT_EQ(out.lines, (std::vector<std::string>{"Libraries", "Sound data", "   Horn", "Sounds", "   ", "   Horn", "Groups",
                                                   "   /master", "   /master/game/effects"}));
}

TEST_F(SoundServiceTest, CommandsCompleteGroupAndSoundNames)
{
    TCompletionList candidates, descriptions;
    gCommandManager->Complete("sound.volume ", &candidates, &descriptions);
    // A candidate is the whole new command line with a space after it, ready for the next
    // parameter, not just the completed word.
    ASSERT_EQ(candidates.GetCount(), 2);
    EXPECT_STREQ(candidates[0].GetString(), "sound.volume /master ");
    EXPECT_STREQ(candidates[1].GetString(), "sound.volume /master/game/effects ");
    gCommandManager->Complete("sound.play ", &candidates, &descriptions);
    // The lists are filled anew by each call: 2 and not 4 after the second one. The two candidates
    // match the two sounds, although there is just one sound data.
    ASSERT_EQ(candidates.GetCount(), 2);
    EXPECT_STREQ(candidates[1].GetString(), "sound.play Horn ");
}

namespace {
struct TTestCameras : TCameraManager
{
    TCamera* GetDefaultCamera() override { return nullptr; }
    int GetCameraCount() override { return 0; }
    TCamera* GetCameraAt(int) override { return nullptr; }
};

// The turn about y gives the third row an x part, so the forward check below compares something
// other than a plain z axis.
TMatrix CameraAt(float x, float y, float z)
{
    TMatrix m;
    m.SetRotationY(90);
    m.SetTranslation(TVector(x, y, z));
    return m;
}
}  // namespace

TEST(DefaultSoundListener, FollowsTheActiveCamera)
{
    TTestCameras cameras;
    TCameraManager* saved = gCameraManager;
    // The handler finds the active camera through this global. The object is local to the test, so
    // the old pointer has to be put back before the test ends.
    gCameraManager = &cameras;
    TCamera a, b;
    // One handler serves the whole test, because it remembers the camera, the last measured
    // position and the time since then. Each step below builds on the one before, so they cannot
    // be reordered.
    TDefaultSoundListenerHandler handler;
    TSoundListener l;

    // The first sight of a camera: its rows, no velocity yet. Up is the second row negated.
    a.worldMatrix = CameraAt(1, 2, 3);
    cameras.SetCamera(&a);
    handler.GetListener(0.02f, &l);
    EXPECT_FLOAT_EQ(l.position.x, 1);
    EXPECT_FLOAT_EQ(l.forward.x, a.worldMatrix.m[2][0]);
    EXPECT_FLOAT_EQ(l.up.y, -a.worldMatrix.m[1][1]);
    EXPECT_FLOAT_EQ(l.velocity.Length(), 0);

    // Moved 0.1 in 0.02 s: below the update interval (0.05 s) the velocity waits...
    a.worldMatrix = CameraAt(1.1f, 2, 3);
    handler.GetListener(0.02f, &l);
    EXPECT_FLOAT_EQ(l.velocity.Length(), 0);
    // The position follows the camera on every call, even while the velocity still waits for its
    // interval.
    EXPECT_FLOAT_EQ(l.position.x, 1.1f);
    // ... then it is the movement over the time since the last measurement (0.15 in 0.06 s).
    a.worldMatrix = CameraAt(1.15f, 2, 3);
    // The time runs from the first sight of the camera: 0.02 + 0.04 = 0.06 s, and 0.15 / 0.06 =
    // 2.5. The 0.02 s of the very first call must not count, or the result would be 0.15 / 0.08 =
    // 1.875.
    handler.GetListener(0.04f, &l);
    EXPECT_NEAR(l.velocity.x, 2.5f, 1e-4f);
    // Faster than 4 units a second is cut to 4.
    a.worldMatrix = CameraAt(11.15f, 2, 3);
    // The camera moved 10 units in 0.1 s, which is 100 units a second before the cut.
    handler.GetListener(0.1f, &l);
    EXPECT_NEAR(l.velocity.Length(), 4.0f, 1e-4f);
    // Another camera: no velocity.
    b.worldMatrix = CameraAt(50, 0, 0);
    cameras.SetCamera(&b);
    // Measured against the old camera, the jump from 11.15 to 50 would look like a very fast
    // movement, so the handler has to start again when the camera changes.
    handler.GetListener(0.1f, &l);
    EXPECT_FLOAT_EQ(l.velocity.Length(), 0);
    // No camera: no velocity; position and orientation kept.
    cameras.SetCamera(nullptr);
    handler.GetListener(0.1f, &l);
    EXPECT_FLOAT_EQ(l.position.x, 50);
    EXPECT_FLOAT_EQ(l.velocity.Length(), 0);
    gCameraManager = saved;
}

TEST(SoundRecord, ResetAndSyncPoints)
{
    TRecordingSound s;
    s.state = kSoundStopped;
    // Four flags go in so that the check after Reset shows which of them it leaves alone.
    s.flags = kSoundVoiceStarted | kSoundStopAfterFade | kSoundFadeOut | kSoundEnded;
    s.fadeLevel = 0.2f;
    s.reverbLevel = 0.9f;
    s.serial = 7;
    s.volumeRamp = {0.3f, 0.1f, 4.0f, 1};
    s.Reset();
    EXPECT_EQ(s.state, kSoundFree);
    // The stop-after-fade flag survives Reset; the other three are cleared. Whoever takes the
    // sound from the pool again must expect to find it still set.
    EXPECT_EQ(s.flags, kSoundStopAfterFade);
    EXPECT_EQ(s.serial, 0u);
    EXPECT_FLOAT_EQ(s.fadeLevel, 1.0f);
    EXPECT_FLOAT_EQ(s.reverbLevel, 0.5f);
    EXPECT_FLOAT_EQ(s.volumeRamp.current, 1.0f);
    EXPECT_FLOAT_EQ(s.volumeRamp.target, 1.0f);
    EXPECT_FLOAT_EQ(s.volumeRamp.rate, 4.0f);  // the rate stays

    // The sync-point script gets the sound and the value, and runs.
    std::vector<std::string> calls;
    TRecordingScript script("sync", &calls);
    // The script compares parameter 0 with this address. It would write "nothing" for an empty
    // slot and "another object" for a different pointer.
    script.sound = &s;
    s.pScriptSyncPoint = &script;
    // The parameters have to be filled before the script runs, since Run puts their values into
    // the recorded line.
    s.OnSyncPoint(3);
    EXPECT_EQ(calls, (std::vector<std::string>{"sync runs with the sound and 3"}));
}
