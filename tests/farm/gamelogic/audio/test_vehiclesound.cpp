// Engine sounds of driven vehicles: the model table, one state per vehicle, the start, idle and
// running loops and the stop sound, the pitch dip of a press, the rev sound, brake and horn, an
// empty tank, a restarted engine, and sets that leave a ratio undefined.

#include <cmath>

#include "sound_player_fixture.h"

namespace
{
class VehicleSoundTest : public SoundPlayerTest
{
public:
    void SetUp() override
    {
        SoundPlayerTest::SetUp();
        start = Data("start", Tone(1, 0.1f), effects);
        stop = Data("stop", Tone(1, 0.1f), effects);
        idle = Data("idle", Tone(1, 0.2f), effects, kSoundDataLoop);
        running = Data("running", Tone(1, 0.2f), effects, kSoundDataLoop);
        rev = Data("rev", Tone(1, 1.0f), effects);
        horn = Named("CarHorn", Tone(1, 0.2f), effects, kSoundDataLoop);
        brake = Named("BrakeOn", Tone(1, 0.1f), effects);
        corvion = Set("Corvion");
        body.node.flags &= ~kNodeDeferredUpdate;
        game.vehicles[&tractor].model = TName("Coros");
        game.vehicles[&tractor].node = &body.node;
    }

    TGameVehicleSound* Set(const char* name)
    {
        TGameVehicleSound* s = p->sets.Add();
        *s = TGameVehicleSound{TName(name), start, stop, idle, running, rev,
                               0.0f,  // idle start delay
                               1.0f,  // idle fade-in
                               10.0f, // speed reference
                               0.3f,  // rev pitch gain
                               1.3f,  // rev decay
                               0.3f,  // rev ducking
                               0.8f,  // rev threshold
                               2.0f,  // kick rate: a dip of 0.5 s
                               0.3f,  // kick amplitude
                               0.5f,  // pitch range
                               0.75f, // pitch base
                               0.1f,  // level smoothing
                               1.0f,  // level cap
                               0.1f,  // level release
                               0.1f,  // rev rise exponent
                               0.02f, // rev fall factor
                               0.0f};
        return s;
    }

    TFakeGame::Vehicle& Tractor() { return game.vehicles[&tractor]; }
    TDrivenVehicleSound* State()
    {
        return gSoundPlayerState.vehicles.GetCount() ? gSoundPlayerState.vehicles.data[0] : nullptr;
    }
    int Count(TSoundData* data) { return int(PlayingOf(data).size()); }

    TGameVehicle tractor;
    TTestNode body{5, 0, 5};
    TSoundData *start, *stop, *idle, *running, *rev, *horn, *brake;
    TGameVehicleSound* corvion;
};
}  // namespace

TEST_F(VehicleSoundTest, AVehicleGetsOneStateAndItsModelsSet)
{
    Load();
    p->AddVehicle(&tractor);
    p->AddVehicle(&tractor);
    ASSERT_EQ(gSoundPlayerState.vehicles.GetCount(), 1);
    TDrivenVehicleSound* s = State();
    EXPECT_EQ(s->set, corvion);  // "Coros" plays the set named "Corvion"
    EXPECT_EQ(Count(start), 1);  // one start sound
    ASSERT_EQ(Count(idle), 1);
    ASSERT_EQ(Count(running), 1);
    EXPECT_EQ(s->idle.sound, PlayingOf(idle)[0]);
    EXPECT_FLOAT_EQ(s->idle.sound->fadeInTime, 1.0f);
    EXPECT_FLOAT_EQ(s->running.sound->volume, 0.0f);
    EXPECT_EQ(s->idle.sound->pNode, &body.node);
    EXPECT_EQ(gSoundPlayerState.models.GetCount(), kVehicleModels);

    // A model missing from the table keeps a state without sounds.
    TGameVehicle other;
    game.vehicles[&other].model = TName("Harvester");
    Run(0.02f);
    const uint32_t serials = m->serialCounter;
    p->AddVehicle(&other);
    Run(0.1f);
    EXPECT_EQ(gSoundPlayerState.vehicles.GetCount(), 2);
    EXPECT_EQ(gSoundPlayerState.vehicles.data[1]->set, nullptr);
    EXPECT_EQ(m->serialCounter, serials);  // no sound was taken from the pool
    p->RemoveVehicle(&other);
    EXPECT_EQ(Count(stop), 0);

    // Leaving: the stop sound, the loops stopped.
    p->RemoveVehicle(&tractor);
    EXPECT_EQ(gSoundPlayerState.vehicles.GetCount(), 0);
    EXPECT_EQ(Count(stop), 1);
    Run(0.04f);
    EXPECT_EQ(Count(idle) + Count(running), 0);
    p->RemoveVehicle(&tractor);
    p->SetVehicleFlags(kVehicleSoundHorn, &tractor, 1);
}

TEST_F(VehicleSoundTest, AnEmptyTankEndsTheStateUntilTheVehicleIsAddedAgain)
{
    Load();
    p->AddVehicle(&tractor);
    Run(0.1f);
    Tractor().fuel = 0.0f;
    Run(0.02f);
    EXPECT_EQ(gSoundPlayerState.vehicles.GetCount(), 0);
    EXPECT_EQ(Count(stop), 1);
    Tractor().fuel = 20.0f;
    Run(0.1f);
    EXPECT_EQ(gSoundPlayerState.vehicles.GetCount(), 0);
    EXPECT_EQ(Count(idle) + Count(running), 0);
}

TEST_F(VehicleSoundTest, APressFromStandstillDipsThePitchForOneOverTheKickRate)
{
    Load();
    p->SetMenuMode(0);  // a load starts in menu mode: the game's buses are silent
    p->AddVehicle(&tractor);
    // The start sound and the idle loop fading in are heard.
    const std::vector<float> out = Run(0.3f);
    EXPECT_GT(samples::Rms(out, m->output->GetLayoutChannels(), 0, 8820, 4410), 0.002f);
    TDrivenVehicleSound* s = State();
    const float idlePitch = s->idle.sound->pitchRamp.target;
    EXPECT_FLOAT_EQ(idlePitch, 0.75f);  // the base pitch at rest
    EXPECT_FLOAT_EQ(s->idle.sound->volumeRamp.rate, 1.0f / 1.01f);
    EXPECT_FLOAT_EQ(s->idle.sound->pitchRamp.rate, 1.0f / 5.01f);
    Tractor().drive.input = kVehicleSoundAccelerator;
    Run(0.02f);
    EXPECT_LT(s->idle.sound->pitchRamp.target, 0.1f);
    EXPECT_FLOAT_EQ(s->running.sound->pitchRamp.target, s->idle.sound->pitchRamp.target);
    Run(0.2f);
    const float middle = s->idle.sound->pitchRamp.target;
    EXPECT_GT(middle, 0.1f);
    EXPECT_LT(middle, idlePitch);
    Run(0.3f);
    // Back to full after 0.5 s (the rev level has risen a little meanwhile).
    EXPECT_GE(s->idle.sound->pitchRamp.target, idlePitch);
    EXPECT_LT(s->idle.sound->pitchRamp.target, idlePitch + 0.5f);

    // The loops crossfade by the engine level as the speed rises.
    Tractor().drive.speed = 10.0f;
    Run(1.0f);
    EXPECT_GT(s->level, 0.5f);
    // Both lowered by the decaying rev envelope.
    EXPECT_NEAR(s->running.sound->volumeRamp.target + s->idle.sound->volumeRamp.target,
                1.0f - 0.3f * s->revEnvelope, 0.005f);
    EXPECT_GT(s->running.sound->volumeRamp.target, s->idle.sound->volumeRamp.target);
}

TEST_F(VehicleSoundTest, TheRevSoundStartsAtAPressBelowTheThresholdAndFadesOutAtTheRelease)
{
    Load();
    p->AddVehicle(&tractor);
    Run(0.1f);
    TDrivenVehicleSound* s = State();
    Tractor().drive.input = kVehicleSoundAccelerator;
    Tractor().drive.speed = 10.0f;
    Run(0.02f);
    ASSERT_EQ(Count(rev), 1);
    TSound* r = s->rev.sound;
    EXPECT_GE(s->revBasePitch, 0.8f);
    EXPECT_LT(s->revBasePitch, 0.9f);
    EXPECT_FLOAT_EQ(s->revEnvelope, 1.0f - 1.3f * 0.02f);
    // Its pitch follows the speed fraction.
    EXPECT_FLOAT_EQ(r->pitchRamp.target, s->revBasePitch + 0.3f);
    Run(0.5f);
    EXPECT_EQ(Count(rev), 1);  // a held accelerator starts no other
    Tractor().drive.input = 0;
    Run(0.02f);
    EXPECT_EQ(s->rev.sound, nullptr);
    EXPECT_FLOAT_EQ(r->fadeOutTime, 0.5f);
    EXPECT_EQ(r->flags & kSoundFadeOut, kSoundFadeOut);

    // With the engine level above the threshold a press starts none.
    Tractor().drive.input = kVehicleSoundAccelerator;
    Run(3.0f);
    ASSERT_GT(s->level, 0.9f);
    Tractor().drive.input = 0;
    Run(0.02f);
    ASSERT_GT(s->level, 0.8f);
    const int before = Count(rev);
    Tractor().drive.input = kVehicleSoundAccelerator;
    Run(0.02f);
    EXPECT_EQ(s->rev.sound, nullptr);
    EXPECT_LE(Count(rev), before);
}

TEST_F(VehicleSoundTest, BrakesSoundOnceAPressAndAtMostEveryTwoSeconds)
{
    Load();
    p->AddVehicle(&tractor);
    Run(0.1f);
    Tractor().velocity = TVector(5, 0, 0, 0);  // half the gear's top speed
    struct Step
    {
        bool braking;
        float seconds;
        int sounds;  // brake sounds begun in the step
    } steps[] = {
        {true, 0.02f, 1},   // a press at speed
        {true, 3.0f, 0},    // held
        {false, 0.02f, 0},  //
        {true, 0.02f, 1},   // pressed again more than 2 s after the last
        {false, 0.5f, 0},   //
        {true, 0.02f, 0},   // within 2 s of the last
        {false, 2.0f, 0},   //
        {true, 0.02f, 1},   //
    };
    int i = 0;
    for (const Step& step : steps)
    {
        const float before = State()->lastBrakeTime;
        Tractor().drive.input = step.braking ? uint32_t(kVehicleSoundBrake) : 0u;
        Run(step.seconds);
        EXPECT_EQ(State()->lastBrakeTime != before ? 1 : 0, step.sounds) << i;
        if (step.sounds && step.seconds < 0.05f)
        {
            ASSERT_EQ(Count(brake), 1) << i;
            EXPECT_NE(PlayingOf(brake)[0]->pitch, 1.0f) << i;  // a random pitch
        }
        ++i;
    }
    // Slow: none.
    Tractor().velocity = TVector(0.5f, 0, 0, 0);
    Tractor().drive.input = 0;
    Run(0.02f);
    game.time += 5.0;
    const float last = State()->lastBrakeTime;
    Tractor().drive.input = kVehicleSoundBrake;
    Run(0.1f);
    EXPECT_FLOAT_EQ(State()->lastBrakeTime, last);
}

TEST_F(VehicleSoundTest, TheHornLoopsWhileHeldAndFadesOutQuickly)
{
    Load();
    p->AddVehicle(&tractor);
    Run(0.1f);
    p->SetVehicleFlags(kVehicleSoundHorn, &tractor, 1);
    Run(0.5f);
    ASSERT_EQ(Count(horn), 1);
    TSound* h = State()->horn.sound;
    EXPECT_EQ(h->pNode, &body.node);
    p->SetVehicleFlags(kVehicleSoundHorn, &tractor, 0);
    Run(0.02f);
    EXPECT_EQ(State()->horn.sound, nullptr);
    EXPECT_FLOAT_EQ(h->fadeOutTime, 0.05f);
    Run(0.1f);
    EXPECT_EQ(Count(horn), 0);
}

TEST_F(VehicleSoundTest, AfterARestartTheLoopsReturnInTheNextFrame)
{
    Load();
    p->AddVehicle(&tractor);
    Run(0.1f);
    TLogCapture log;
    p->OnStateLoad(0, nullptr);
    EXPECT_EQ(Count(idle) + Count(running), 0);
    Run(0.02f);
    EXPECT_EQ(Count(idle), 1);
    EXPECT_EQ(Count(running), 1);
    EXPECT_EQ(Count(start), 1);
    EXPECT_GE(log.Count("TSoundRef::isNull(): Reference expired."), 1);
}

TEST_F(VehicleSoundTest, SetsAndGearsWithoutReferenceSpeedsGiveNoRatio)
{
    corvion->speedReference = 0.0f;
    // Standing: 0 / 0 would make both.
    Tractor().drive = TVehicleSoundDrive{0.0f, 0.0f, 0, 0.0f, kVehicleSoundAccelerator};
    Load();
    p->AddVehicle(&tractor);
    Run(0.2f);
    TDrivenVehicleSound* s = State();
    EXPECT_EQ(s->speedRatio, 0.0f);
    EXPECT_EQ(s->speedFraction, 0.0f);
    EXPECT_TRUE(std::isfinite(s->idle.sound->pitchRamp.target));
    EXPECT_TRUE(std::isfinite(s->running.sound->volumeRamp.target));
}

TEST_F(VehicleSoundTest, AnIdleLoopThatCannotStartLeavesOneRunningLoop)
{
    corvion->pEngineIdle = nullptr;
    Load();
    p->AddVehicle(&tractor);
    Run(0.2f);
    EXPECT_EQ(Count(running), 1);
    p->RemoveVehicle(&tractor);
    Run(0.04f);
    EXPECT_EQ(Count(running), 0);
}
