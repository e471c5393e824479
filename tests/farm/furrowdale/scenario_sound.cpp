// The demo farm's sound in the running game, heard through OpenAL Soft's wave writer: after a new game
// the weather ambience and the music play on both sides without going past full scale, a bird call
// placed left of the view (by the camera's own projection) is louder on the left, and the tractor the
// player starts beside the camera raises the level by its engine's sound.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/render/camera.h"
#include "engine/sound/sound.h"
#include "engine/system/command.h"
#include "engine/system/node.h"
#include "farm/gamelogic/audio/soundplayer.h"
#include "farm/gamelogic/menus/menuservices.h"
#include "scenario_fixture.h"
#include "scenario_machines.h"
#include "scenario_wave.h"

namespace
{
// What the wave writer wrote last: the level of each side and whether the mix went past full scale.
struct TSideLevels
{
    float rms[2] = {};
    float peak = 0.0f;
    bool read = false;  // samples were there to measure
    std::string text;
};

TSideLevels Levels(const TWaveOutput::TSpan& span)
{
    TSideLevels levels;
    if (span.wave.samples.empty())
    {
        levels.text = span.problem.empty() ? "nothing written" : span.problem;
        return levels;
    }
    levels.read = true;
    for (int c = 0; c < 2; ++c)
    {
        levels.rms[c] = span.Rms(c);
        levels.peak = std::max(levels.peak, span.Peak(c));
    }
    char text[128];
    std::snprintf(text, sizeof(text), "rms left %.4f right %.4f, peak %.3f", double(levels.rms[0]), double(levels.rms[1]),
                  double(levels.peak));
    levels.text = text;
    return levels;
}

// Heard on both sides, below full scale.
bool HeardOnBothSides(const TSideLevels& levels, float least)
{
    return levels.read && levels.rms[0] > least && levels.rms[1] > least && levels.peak < 1.0f;
}

// The level of a bird's call on each side: the RMS of the second difference of the samples, which
// keeps the call's 2.6 to 4.5 kHz (at about 0.7 of its level) and leaves a hundredth of the
// ambience's rumble; its loudest tenth of a second in the span.
void CallLevels(const TWaveOutput::TSpan& span, float out[2])
{
    const samples::Wave& w = span.wave;
    const int window = std::max(1, w.rate / 10);
    for (int c = 0; c < 2; ++c)
    {
        out[c] = 0.0f;
        for (int from = 2; from + window <= w.Frames(); from += window / 2)
        {
            double sum = 0.0;
            for (int f = from; f < from + window; ++f)
            {
                auto at = [&](int k) { return double(w.samples[size_t(k) * size_t(w.channels) + size_t(c)]); };
                const double d = at(f) - 2.0 * at(f - 1) + at(f - 2);
                sum += d * d;
            }
            out[c] = std::max(out[c], float(std::sqrt(sum / window)));
        }
    }
}

// A bird's call 30 m ahead of the camera and 15 m to the side the picture shows on its left.
struct TBirdCall
{
    TNode* node = nullptr;
    TSoundData* data = nullptr;
    int calls = 0;
    float screenX = 0.0f, screenWidth = 0.0f;
    float levels[2] = {};

    bool PlaceAndCall()
    {
        TCamera* camera = gCameraManager ? gCameraManager->GetCamera() : nullptr;
        if (!camera || !node || !data)
            return false;
        const TMatrix& eye = camera->GetCameraWorld();
        for (float side : {15.0f, -15.0f})
        {
            const TVector at = eye.GetTranslation() + eye.GetRow(2) * 30.0f + eye.GetRow(0) * side;
            const TVector screen = camera->WorldToScreen(at);
            float width = 0.0f, height = 0.0f;
            GetMenuScreenSize(&width, &height);
            if (screen.x < 0.0f || screen.x >= width / 2.0f)
                continue;
            TMatrix world;
            world.SetIdentity();
            world.SetTranslation(at);
            node->SetWorldMatrix(world, TName("scenario"));
            screenX = screen.x;
            screenWidth = width;
            ++calls;
            return gSoundManager->PlaySound(data, node, -1, 1) != nullptr;
        }
        return false;
    }
};

// A console line, and the mark in the written sound where it took effect.
void CommandMarked(TPlayScript& s, const std::string& line, const std::shared_ptr<int64_t>& mark)
{
    s.Do("console: " + line, [line, mark] {
        gCommandManager->ExecuteLine(line.c_str());
        *mark = TWaveOutput::Written();
    });
}

// Waits until the last half second written after the mark is heard on both sides at that RMS level,
// below full scale.
void UntilHeardAfter(TPlayScript& s, const std::string& what, const std::shared_ptr<int64_t>& mark,
                     const std::shared_ptr<TSideLevels>& heard, float least, int frames)
{
    s.Until(what, [heard, mark, least] {
        *heard = Levels(TWaveOutput::LastAfter(*mark, 0.5));
        return HeardOnBothSides(*heard, least);
    }, frames);
    s.steps.back().explain = [heard] { return heard->text; };
}
}  // namespace

using FurrowdaleScenario = ScenarioTest;

TEST_F(FurrowdaleScenario, TheFarmsAmbienceMusicBirdsAndTractorAreHeardOnTheirSides)
{
    TPlayScript s;
    StartNewGameFromTheMenu(s);
    s.Do("the farm's random calls held back (the test makes its own)", [] {
        for (TAmbientChannel& channel : gSoundPlayerState.channels)
            channel.next = 1e9f;
    });
    auto heard = std::make_shared<TSideLevels>();
    auto mark = std::make_shared<int64_t>(0);
    s.Do("the mark", [mark] { *mark = TWaveOutput::Written(); });
    s.Until("the weather ambience and the music are heard on both sides, not past full scale", [heard, mark] {
        *heard = Levels(TWaveOutput::LastAfter(*mark, 1.0));
        return gSoundPlayer->music.sound && gSoundPlayer->ambience.sound && HeardOnBothSides(*heard, 0.005f);
    }, 60);
    s.steps.back().explain = [heard] {
        return heard->text + (gSoundPlayer->music.sound ? "" : ", no music") + (gSoundPlayer->ambience.sound ? "" : ", no ambience");
    };
    // Each alone: the music's bus silent, then the ambience's. (The ambience fades in over 20 s of the
    // game's sound.)
    CommandMarked(s, "sound.volume /master/common/music 0", mark);
    UntilHeardAfter(s, "the ambience alone is heard on both sides", mark, heard, 0.003f, 60);
    s.Command("sound.volume /master/common/music 1");
    CommandMarked(s, "sound.volume /master/game/ambient 0", mark);
    UntilHeardAfter(s, "the music alone is heard on both sides", mark, heard, 0.003f, 30);

    // A bird's call left of the view, the music silent: the call is louder on the left.
    s.Command("sound.volume /master/common/music 0");
    CommandMarked(s, "sound.volume /master/game/ambient 1", mark);
    auto bird = std::make_shared<TBirdCall>();
    s.Do("a bird calls left of the view", [bird, mark] {
        bird->node = gNodeManager->CreateNode(TName("ScenarioBirdCall"));
        bird->data = gSoundManager->FindSoundData(TName("Bird01"));
        ASSERT_NE(bird->node, nullptr);
        ASSERT_NE(bird->data, nullptr);
        ASSERT_TRUE(bird->PlaceAndCall()) << "no place left of the view, or no sound";
        *mark = TWaveOutput::Written();
    });
    s.Until("the call is louder on the left", [bird, mark] {
        const TWaveOutput::TSpan span = TWaveOutput::After(*mark, 0.8, 0.0);
        if (span.wave.samples.empty())
            return false;
        CallLevels(span, bird->levels);
        return bird->levels[0] > 0.05f && bird->levels[0] > 2.0f * bird->levels[1];
    }, 30);
    s.steps.back().explain = [bird] {
        char text[160];
        std::snprintf(text, sizeof(text), "%d calls, drawn at x %.0f of %.0f; the call's level left %.4f right %.4f", bird->calls,
                      double(bird->screenX), double(bird->screenWidth), double(bird->levels[0]), double(bird->levels[1]));
        return std::string(text);
    };

    // The tractor, the ambience silent too: the player on foot stands still (no footsteps), so the
    // engine's is the sound heard.
    s.Command("sound.volume /master/game/ambient 0");
    auto before = std::make_shared<TSideLevels>();
    s.Do("the mark", [mark] { *mark = TWaveOutput::Written(); });
    s.Until("the farm is quiet", [before, mark] {
        *before = Levels(TWaveOutput::LastAfter(*mark, 0.5));
        return before->read && before->peak < 0.05f;
    }, 30);
    s.steps.back().explain = [before] { return before->text; };
    s.Do("the player starts the farm's tractor", [mark] {
        TGameVehicle* lynx = ShownMachine<TGameVehicle>(gGameLogicManager->aGameVehicle, "Lynx");
        ASSERT_NE(lynx, nullptr);
        gGameLogicManager->EnterVehicle(lynx);
        *mark = TWaveOutput::Written();
    });
    s.Until("its engine is heard on both sides, louder than the farm was, not past full scale", [before, heard, mark] {
        *heard = Levels(TWaveOutput::LastAfter(*mark, 0.5));
        return HeardOnBothSides(*heard, 0.05f) && heard->rms[0] > 5.0f * before->rms[0] &&
               heard->rms[1] > 5.0f * before->rms[1];
    }, 60);
    s.steps.back().explain = [before, heard] { return heard->text + "; before: " + before->text; };
    TWaveOutput wave;
    Play(s, "", wave.Variables());
}
