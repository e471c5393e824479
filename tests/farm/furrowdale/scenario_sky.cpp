// The farm's sky and smoke, drawn. At 23:00 the stars shine out of the dark sky above the yard, at 12:00
// the sky is day blue with no star in it (the pictures are the game's own back buffer, saved to JPEG as
// its screen shots are). At 60 frames a second the rain falls, and the sky and the effects update, in
// every frame. The yard's smoke, and the ground, go on through two resizes of the game's window.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/system/core.h"
#include "core/system/timer.h"
#include "directx/render/dxdevice.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gamelogic.h"
#include "gfx/gfx.h"
#include "ogame/particles/particles.h"
#include "ogame/posteffects/posteffects.h"
#include "ogame/weather/weather.h"
#include "ogame/atmosphere/atmosphere.h"
#include "frame_picture.h"
#include "scenario_fixture.h"

namespace
{
// The last presented frame (kept in the folder that ONDA_SKY_PICTURES names, if any).
TFramePicture SavePicture(const std::string& name)
{
    return SaveFramePicture(name, "ONDA_SKY_PICTURES");
}

// Star points of the top sixth of the picture (above the game's messages): pixels brighter than the sky
// three pixels around them by a clear margin.
int StarPoints(const TFramePicture& p)
{
    auto sum = [&](uint32_t x, uint32_t y) { return int(p.At(x, y)[0]) + p.At(x, y)[1] + p.At(x, y)[2]; };
    int stars = 0;
    for (uint32_t y = 3; y < p.height / 6; ++y)
        for (uint32_t x = 3; x + 3 < p.width; ++x)
        {
            const int around = std::max({sum(x - 3, y), sum(x + 3, y), sum(x, y - 3), sum(x, y + 3)});
            stars += sum(x, y) > around + 40;
        }
    return stars;
}

// Pixels of the top quarter that are day blue: blue well above red.
int BlueSky(const TFramePicture& p)
{
    int blue = 0;
    for (uint32_t y = 0; y < p.height / 4; ++y)
        for (uint32_t x = 0; x < p.width; ++x)
            blue += p.At(x, y)[2] > p.At(x, y)[0] + 40;
    return blue;
}

// The mean colour of the bottom quarter's middle half: the ground in front of the farmer.
std::array<int, 3> GroundColour(const TFramePicture& p)
{
    std::array<long, 3> sum{};
    long count = 0;
    for (uint32_t y = p.height * 3 / 4; y < p.height; ++y)
        for (uint32_t x = p.width / 4; x < p.width * 3 / 4; ++x, ++count)
            for (int c = 0; c < 3; ++c)
                sum[c] += p.At(x, y)[c];
    return {int(sum[0] / std::max(count, 1L)), int(sum[1] / std::max(count, 1L)), int(sum[2] / std::max(count, 1L))};
}

void SetClock(float hour)
{
    gGameLogicManager->status.gametime = hour * 60.0f;
}

// The farmer looks up, the sky filling most of the picture.
void LookUp()
{
    TFPPlayer* farmer = reinterpret_cast<TFPPlayer*>(gGameLogicManager->pPlayer);
    ASSERT_NE(farmer, nullptr);
    farmer->Rotation.x = -40.0f;
}

// The node systems showing an effect with particles alive in it.
std::vector<TParticleNodeSystem*> Smoking()
{
    std::vector<TParticleNodeSystem*> smoking;
    for (int i = 0; i < gParticleManager->GetNodeSystemCount(); ++i)
    {
        TParticleNodeSystem* n = gParticleManager->GetNodeSystem(i);
        const TParticleSystem* effect = n->pParticleSystem;
        bool alive = false;
        for (int k = 0; effect && k < effect->count && !alive; ++k)
            alive = effect->particles[k].age >= 0.0f;
        if (alive)
            smoking.push_back(n);
    }
    return smoking;
}

// The player drags the window's frame to a new size: the device is reset to it.
void ResizeTheWindow(uint32_t width, uint32_t height)
{
    gfx::HeadlessBackend* window = gfx::AsHeadless(gDxDeviceManager->GetBackend());
    ASSERT_NE(window, nullptr);
    window->UserResize(width, height);
}
}  // namespace

using FurrowdaleScenario = ScenarioTest;

TEST_F(FurrowdaleScenario, TheStarsShineAtNightAndNotAtNoon)
{
    TPlayScript s;
    // The game draws from the farm on: the menus are not looked at.
    s.DrawPicture(false);
    StartNewGameFromTheMenu(s);
    s.DrawPicture(true);
    s.Command("set game.work24h 1");
    s.Command("set atmosphere.overrideclouds 0");
    s.Do("the clock at 23:00, the farmer looking up", [] {
        SetClock(23.0f);
        LookUp();
    });
    s.Wait(4);
    s.Do("stars above the yard at night", [] {
        EXPECT_NEAR(gAtmosphereManager->dayTime, 23.0f / 24.0f, 0.01f);
        const TFramePicture night = SavePicture("sky_2300");
        EXPECT_GE(StarPoints(night), 5) << "stars in the night sky";
        EXPECT_LT(BlueSky(night), int(night.width * night.height / 4 / 10)) << "the night sky is dark";
    });
    s.Do("the clock at 12:00", [] { SetClock(12.0f); });
    s.Wait(4);
    s.Do("a blue sky without stars at noon", [] {
        EXPECT_NEAR(gAtmosphereManager->dayTime, 0.5f, 0.01f);
        const TFramePicture noon = SavePicture("sky_1200");
        EXPECT_EQ(StarPoints(noon), 0) << "no stars at noon";
        EXPECT_GT(BlueSky(noon), int(noon.width * noon.height / 4 * 8 / 10)) << "the sky is blue";
    });
    // Stars are points: a picture large enough to show them as more than a fraction of a pixel.
    Play(s, "set device.run.draw 1\nset device.size 640 480\n");
}

TEST_F(FurrowdaleScenario, TheYardsSmokeGoesOnThroughTwoResizesOfTheWindow)
{
    auto smoking = std::make_shared<std::vector<TParticleNodeSystem*>>();
    auto drawn = std::make_shared<int>(0);
    TPlayScript s;
    s.DrawPicture(false);
    StartNewGameFromTheMenu(s);
    s.DrawPicture(true);
    s.Until("the yard's smoke rises", [smoking] {
        *smoking = Smoking();
        return !smoking->empty();
    });
    // The farmer turns on the spot until the smoke is drawn (in the picture).
    s.Until("the smoke in view", [drawn] {
        const bool inView = gParticleBatch.draws > *drawn;
        *drawn = gParticleBatch.draws;
        if (!inView)
            reinterpret_cast<TFPPlayer*>(gGameLogicManager->pPlayer)->Rotation.y += 10.0f;
        return inView;
    }, 40);
    auto ground = std::make_shared<std::array<int, 3>>();
    s.Do("the ground before the resizes", [ground] { *ground = GroundColour(SavePicture("ground_before")); });
    for (const auto& [width, height] : {std::pair<uint32_t, uint32_t>{400, 300}, {352, 264}})
    {
        s.Do("the window resized to " + std::to_string(width) + "x" + std::to_string(height), [w = width, h = height, drawn] {
            ResizeTheWindow(w, h);
            *drawn = gParticleBatch.draws;
        });
        s.Until("the device takes the new size", [w = width] { return gDxDeviceManager->GetWidth() == int(w); }, 30);
        s.Wait(3);
        s.Do("the smoke is still there and drawn", [smoking, drawn] {
            const std::vector<TParticleNodeSystem*> now = Smoking();
            for (TParticleNodeSystem* n : *smoking)
                EXPECT_NE(std::find(now.begin(), now.end(), n), now.end()) << "a node system lost its smoke";
            EXPECT_GT(gParticleBatch.draws, *drawn) << "the particles are drawn";
        });
        s.Do("the ground is still drawn", [ground, w = width] {
            const std::array<int, 3> now = GroundColour(SavePicture("ground_" + std::to_string(w)));
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(now[c], (*ground)[c], 30) << "channel " << c << " of the ground below the horizon";
        });
    }
    Play(s, "set device.run.draw 1\n");
}

// The scenario's steps run at 20 a second: between two of them the game runs three frames, and the
// sky, the effects and the rain each update in every one of them with that frame's time.
TEST_F(FurrowdaleScenario, AtSixtyFramesASecondTheRainFallsInEveryFrame)
{
    constexpr float kStep = 1.0f / 60.0f;
    struct TSeen
    {
        uint32_t frame;
        float fall;
        std::array<int, 3> updates;
    };
    auto seen = std::make_shared<TSeen>();
    auto look = [seen] {
        seen->frame = gTimer->GetFrameCounter();
        seen->fall = gDynamicWeatherManager->layerOffset[0].y;
        seen->updates = {gAtmosphereManager->updateCount, gEffectsManager->updateCount,
                         gDynamicWeatherManager->updateCount};
    };
    TPlayScript s;
    StartNewGameFromTheMenu(s);
    s.Command("set effect.dynamicweather 1");
    s.Command("set device.run.step " + std::to_string(kStep));
    s.Do("rain", [] {
        const TEffectSettings* rain = gEffectsManager->FindEffects(TName("Rain"));
        ASSERT_NE(rain, nullptr);
        gEffectsManager->SetSettings(*rain);
    });
    s.Wait(2);
    s.Do("the rain's first layer at the start", look);
    for (int step = 1; step <= 4; ++step)
        s.Do("rain, step " + std::to_string(step), [seen, look] {
            const TDynamicWeatherManager* weather = gDynamicWeatherManager;
            const int frames = int(gTimer->GetFrameCounter() - seen->frame);
            EXPECT_EQ(frames, 3);
            EXPECT_EQ(weather->layerCount, 2);
            EXPECT_NEAR(weather->frameTime, kStep, 1e-6f);
            const TSeen before = *seen;
            look();
            for (size_t k = 0; k < 3; ++k)
                EXPECT_EQ(seen->updates[k] - before.updates[k], frames) << "sky, effects, rain: " << k;
            // The layer fell by its speed over those frames (no wind in the farm's rain along y beyond
            // its small share: within a tenth), wrapping in the 60 unit cube.
            const float fell = std::fmod(seen->fall - before.fall + 60.0f, 60.0f);
            const float expected = 8.0f * weather->layerSpeed[0] * kStep * float(frames);
            EXPECT_NEAR(fell, expected, 0.1f * expected);
        });
    Play(s);
}
