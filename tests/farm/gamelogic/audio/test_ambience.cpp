// The sound player's ambience: random ambient sounds around the camera, the weather ambience with
// its variants, crossfades and drift, and the player's footsteps.

#include <cmath>

#include "core/system/random.h"
#include "sound_player_fixture.h"

namespace
{
// Steps the sound player frame by frame against the fixture's fake game and checks which ambient
// sounds begin, when and where. Each test names its sounds in the cluster first, then calls
// Load(), then lets time pass through Run, directly or through Starts. Starts turns the list of
// playing sounds into a record of new ones and shares the seen serials across calls, so a sound is
// reported once even when a test steps one frame at a time. Nodes made by AmbientNode belong to
// the node manager and are deleted in TearDown before the base class takes its own part down.
class AmbienceTest : public SoundPlayerTest
{
public:
    void TearDown() override
    {
        // DeleteAndFree destroys the nodes themselves, so firstNode has to be reset as well or it
        // would go on pointing at a deleted node.
        gNodeManager->nodes.DeleteAndFree();
        gNodeManager->firstNode = nullptr;
        SoundPlayerTest::TearDown();
    }

    // The node of random ambient sounds with its children.
    TNode* AmbientNode(int children)
    {
        TNode* parent = gNodeManager->CreateNode(TName("RandomAmbientSounds"));
        // The deferred flag is cleared on the parent and on each child, since Starts reads world
        // matrices straight after the frame that placed them.
        parent->flags &= ~kNodeDeferredUpdate;
        for (int i = 0; i < children; ++i)
        {
            TNode* child = gNodeManager->CreateNode(TName(("Spot" + std::to_string(i)).c_str()));
            child->flags &= ~kNodeDeferredUpdate;
            parent->AttachChild(child, 1);
        }
        return parent;
    }

    // Sounds that began while the frames ran: the game time and the sound at their first frame.
    struct TStart
    {
        // Read after the frame has run, so a gap between two starts is exact only to about one
        // frame; the tests widen their bounds by slightly more than dt.
        double time;
        TSound* sound;
        TNode* node;
        TVector position;
    };
    std::vector<TStart> Starts(float seconds, float dt, const std::vector<TSoundData*>& of)
    {
        std::vector<TStart> out;
        // Adding 0.5 rounds to the nearest count, so a quotient just below a whole number does not
        // lose a frame: 0.01 / 0.01 gives one step.
        const int steps = int(seconds / dt + 0.5f);
        for (int s = 0; s < steps; ++s)
        {
            Run(dt, dt);
            for (int k = 0; k < m->playingList.GetCount(); ++k)
            {
                // The playing list holds indices into the pool of sounds, not pointers.
                TSound* sound = m->sounds[m->playingList[k]];
                // Sounds are told apart by serial and not by address, because the pool hands the
                // same object out again for a later sound.
                if (std::find(of.begin(), of.end(), sound->pSoundData) == of.end() ||
                    std::find(seen.begin(), seen.end(), sound->GetSerial()) != seen.end())
                    continue;
                seen.push_back(sound->GetSerial());
                // A sound without a node is recorded at the origin, so its position says nothing
                // about where it plays.
                out.push_back({game.time, sound, sound->pNode,
                               sound->pNode ? sound->pNode->GetWorldMatrix().GetTranslation() : TVector(0, 0, 0, 1)});
            }
        }
        return out;
    }

    std::vector<TSoundData*> Birds()
    {
        // The names must match the entries of the player's bird list, Bird01 to Bird08, or the
        // channel finds no data to play.
        std::vector<TSoundData*> birds;
        for (int i = 1; i <= 8; ++i)
            birds.push_back(Named(("Bird0" + std::to_string(i)).c_str(), Tone(1, 0.05f), effects));
        return birds;
    }

    // Serials of the sounds already seen.
    std::vector<uint32_t> seen;
};

// A seed whose first draw in 0..10000 is (or is not) one of the top three.
uint32_t SeedForSwitch(bool switches)
{
    // The search has no upper bound. For a switching seed it may try thousands of values, as only
    // a few draws in ten thousand qualify. The result is useful only if the code under test makes
    // this same draw first after gRandom.Seed.
    for (uint32_t seed = 1;; ++seed)
    {
        TRandom r(seed);
        if ((r.GetInt(10000) >= 9997) == switches)
            return seed;
    }
}
}  // namespace

TEST_F(AmbienceTest, BirdsSoundEveryFiveToTenSecondsAroundTheCamera)
{
    std::vector<TSoundData*> birds = Birds();
    TNode* spots = AmbientNode(3);
    TCamera camera;
    camera.worldMatrix.SetIdentity();
    // A camera away from the origin on all three axes shows that the offsets are taken from the
    // camera and not from the world's origin.
    camera.worldMatrix.SetTranslation(TVector(100, 7, 200));
    cameras.SetCamera(&camera);
    Load();
    const std::vector<TStart> starts = Starts(60.0f, 0.1f, birds);
    // Gaps of at most 10 s put about six starts into 60 s even at the slowest pace; asking for
    // five leaves room for the first delay and frame rounding.
    ASSERT_GE(starts.size(), 5u);
    for (size_t i = 0; i < starts.size(); ++i)
    {
        const TStart& s = starts[i];
        // Each at the next child in turn, 50 to 100 m off the camera along each horizontal axis.
        EXPECT_EQ(s.node, spots->GetChild(int(i % 3))) << i;
        // The range holds for each axis separately, so the horizontal distance to the camera lies
        // between about 71 and 141 m.
        EXPECT_GE(std::fabs(s.position.x - 100), 50.0f) << i;
        EXPECT_LE(std::fabs(s.position.x - 100), 100.0f) << i;
        EXPECT_GE(std::fabs(s.position.z - 200), 50.0f) << i;
        EXPECT_LE(std::fabs(s.position.z - 200), 100.0f) << i;
        EXPECT_FLOAT_EQ(s.position.y, 7.0f);
        if (i > 0)
        {
            // Starts are noticed only at frame ends 0.1 s apart, so a gap can read one frame short
            // or long; 0.11 covers that and float error.
            EXPECT_GE(s.time - starts[i - 1].time, 5.0 - 0.11) << i;
            EXPECT_LE(s.time - starts[i - 1].time, 10.0 + 0.11) << i;
        }
    }
    // The farm's other channels keep their own, longer schedules.
    EXPECT_GT(gSoundPlayerState.channels[1].next, 0.0f);
    EXPECT_GT(gSoundPlayerState.channels[3].next, gSoundPlayerState.channels[0].next - 5.0f);
}

TEST_F(AmbienceTest, WithoutTheAmbientNodeTheChannelsKeepTheirScheduleAndPlayNothing)
{
    std::vector<TSoundData*> birds = Birds();
    // The node exists here but has no children, so there is no place for a bird to sound.
    AmbientNode(0);
    Load();
    std::vector<float> nexts;
    for (int s = 0; s < 4; ++s)
    {
        EXPECT_TRUE(Starts(10.0f, 0.1f, birds).empty());
        nexts.push_back(gSoundPlayerState.channels[0].next);
    }
    // The schedule moves on although nothing plays. Only the first and last readings are compared;
    // they lie 30 s apart, well over the longest gap of 10 s.
    EXPECT_LT(nexts[0], nexts[3]);
}

TEST_F(AmbienceTest, WeatherCodesPickTheirAmbienceWithLongCrossfades)
{
    TSoundData* sunny = Named("AmbientSunny", Tone(1, 0.5f), effects, kSoundDataLoop);
    TSoundData* cloudy = Named("AmbientCloudy", Tone(1, 0.5f), effects, kSoundDataLoop);
    TSoundData* rainy1 = Named("AmbientRainy1", Tone(1, 0.5f), effects, kSoundDataLoop);
    TSoundData* rainy2 = Named("AmbientRainy2", Tone(1, 0.5f), effects, kSoundDataLoop);
    Load();
    struct Case
    {
        int weather;
        int variant;
        // Codes 0 and 2 have one ambience each, while 1 and 3 choose by the variant. For code 3
        // the numbering runs crosswise: variant 0 plays AmbientRainy2 and variant 1 AmbientRainy1.
        TSoundData* data;
    } cases[] = {{0, 0, sunny}, {2, 0, cloudy}, {1, 0, sunny}, {1, 1, cloudy}, {3, 0, rainy2}, {3, 1, rainy1}};
    for (const Case& c : cases)
    {
        TSound* old = p->ambience.sound;
        game.weather = c.weather;
        gSoundPlayerState.weatherVariant = c.variant;
        // Resetting the last code makes the update treat the weather as changed. Without it the
        // step from {1, 0} to {1, 1} would keep its code and leave the switch to the rare draw.
        p->lastWeather = -1;
        p->UpdateWeatherAmbience();
        TSound* now = p->ambience.sound;
        ASSERT_NE(now, nullptr) << c.weather;
        EXPECT_EQ(now->pSoundData, c.data) << c.weather << " " << c.variant;
        EXPECT_FLOAT_EQ(now->fadeInTime, 20.0f);
        EXPECT_FLOAT_EQ(now->fadeOutTime, 20.0f);
        // Ramp rates are units per second, so a volume change of 1.0 would take 50 s and a pitch
        // change of 1.0 would take 20 s.
        EXPECT_FLOAT_EQ(now->volumeRamp.rate, 1.0f / 50.0f);
        EXPECT_FLOAT_EQ(now->pitchRamp.rate, 1.0f / 20.0f);
        if (old)
        {
            EXPECT_EQ(old->flags & kSoundFadeOut, kSoundFadeOut) << "the previous ambience fades out";
        }
        EXPECT_EQ(p->lastWeather, c.weather);
    }

    // Unchanged at 0 or 2 the ambience stays; at 1 and 3 a rare draw switches the variant.
    for (int weather : {0, 2})
    {
        game.weather = weather;
        // The first update absorbs the change of code; only the second one, after seeding, sees
        // unchanged weather.
        p->UpdateWeatherAmbience();
        TSound* kept = p->ambience.sound;
        // With a seed that would switch the variant, an unchanged sound proves that codes 0 and 2
        // ignore the draw and were not merely lucky.
        gRandom.Seed(SeedForSwitch(true));
        p->UpdateWeatherAmbience();
        EXPECT_EQ(p->ambience.sound, kept) << weather;
    }
    game.weather = 3;
    gSoundPlayerState.weatherVariant = 0;
    p->UpdateWeatherAmbience();
    EXPECT_EQ(p->ambience.sound->pSoundData, rainy2);
    gRandom.Seed(SeedForSwitch(false));
    p->UpdateWeatherAmbience();
    EXPECT_EQ(p->ambience.sound->pSoundData, rainy2);
    gRandom.Seed(SeedForSwitch(true));
    p->UpdateWeatherAmbience();
    EXPECT_EQ(p->ambience.sound->pSoundData, rainy1);
    EXPECT_EQ(gSoundPlayerState.weatherVariant, 1);

    // Another code: the ambience fades out and nothing takes its place.
    TSound* last = p->ambience.sound;
    game.weather = 5;
    p->UpdateWeatherAmbience();
    EXPECT_EQ(p->ambience.sound, nullptr);
    EXPECT_EQ(last->flags & kSoundFadeOut, kSoundFadeOut);
    // The sound is still playing because its fade-out has only begun; the player has merely let go
    // of its reference.
    EXPECT_EQ(last->GetState(), kSoundPlaying);
}

TEST_F(AmbienceTest, TheAmbienceDriftsAroundItsPitchAndVolume)
{
    Named("AmbientSunny", Tone(1, 0.5f), effects, kSoundDataLoop);
    Load();
    // Index 0 is pitch and index 1 volume. The extremes start inverted so that the first sample
    // replaces both.
    float low[2] = {10, 10}, high[2] = {0, 0};
    for (int s = 0; s < 200; ++s)
    {
        Run(0.02f);
        ASSERT_NE(p->ambience.sound, nullptr);
        // The ramps' targets are sampled, not the current values, which creep towards them too
        // slowly to show the drawn range within 4 s.
        const float values[2] = {p->ambience.sound->pitchRamp.target, p->ambience.sound->volumeRamp.target};
        for (int k = 0; k < 2; ++k)
        {
            low[k] = std::min(low[k], values[k]);
            high[k] = std::max(high[k], values[k]);
        }
    }
    EXPECT_GE(low[0], 0.9f);
    EXPECT_LT(high[0], 1.1f);
    // The drift must cover most of its range: over 0.15 of the 0.2 allowed for pitch, and below
    // over 0.4 of the 0.5 for volume.
    EXPECT_GT(high[0] - low[0], 0.15f);
    EXPECT_GE(low[1], 0.75f);
    EXPECT_LT(high[1], 1.25f);
    EXPECT_GT(high[1] - low[1], 0.4f);
}

TEST_F(AmbienceTest, FootstepsFollowThePlayersPace)
{
    std::vector<TSoundData*> steps;
    for (int i = 1; i <= 6; ++i)
        steps.push_back(Named(("FootStep0" + std::to_string(i)).c_str(), Tone(1, 0.05f), effects));
    Load();
    // No player on foot: nothing, and the last position stays.
    gSoundPlayerState.footstepPosition[0] = 4.0f;
    EXPECT_TRUE(Starts(1.0f, 0.02f, steps).empty());
    EXPECT_FLOAT_EQ(gSoundPlayerState.footstepPosition[0], 4.0f);

    struct Case
    {
        float perFrame;  // distance moved in a frame
        bool stepping;
    } cases[] = {{0.05f, false}, {0.3f, true}};
    game.player = true;
    for (const Case& c : cases)
    {
        // A frame to take the position over, then the walk.
        game.position = TVector(0, 0, 0, 1);
        gSoundPlayerState.footstepPosition[0] = 0.0f;
        // Putting the next step 100 s ahead keeps the jump back to the origin from sounding as a
        // step; after that frame the step is made due at once.
        gSoundPlayerState.footstepTime = float(game.time) + 100.0f;
        Run(0.02f);
        gSoundPlayerState.footstepTime = float(game.time);
        std::vector<TStart> starts;
        for (int s = 0; s < 300; ++s)
        {
            game.position.x += c.perFrame;
            // Asking for as many seconds as dt runs exactly one frame. A step lasting several
            // frames is still counted once, since its serial stays in seen.
            const std::vector<TStart> frame = Starts(0.01f, 0.01f, steps);
            starts.insert(starts.end(), frame.begin(), frame.end());
        }
        EXPECT_EQ(!starts.empty(), c.stepping) << c.perFrame;
        for (size_t i = 1; i < starts.size(); ++i)
        {
            // 0.75 - d seconds plus up to a quarter of it.
            EXPECT_GE(starts[i].time - starts[i - 1].time, 0.45 - 0.011) << i;
            EXPECT_LE(starts[i].time - starts[i - 1].time, 0.45 * 1.25 + 0.011) << i;
            EXPECT_EQ(starts[i].node, nullptr);
        }
        if (c.stepping)
        {
            // The walk lasts 300 * 0.01 = 3 s, which holds five of the longest gaps, so four steps
            // is a cautious minimum.
            EXPECT_GE(starts.size(), 4u);
        }
    }
}
