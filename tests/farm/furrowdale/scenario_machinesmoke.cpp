// The farm's tractor smokes and raises dust, drawn. The farmer looks at the parked tractor: its engine
// off, nothing rises above the exhaust; running (as when a hired worker takes it), smoke does, and it
// is gone again once the engine stops. Then the farmer drives it over the dry yard: its wheels throw up
// dust that hangs behind the wheels when it stops and settles after. The pictures are the game's own
// frames at 320x240 (also saved as its JPEG screen shots where ONDA_SMOKE_PICTURES names a folder);
// each case compares a small box of the picture around the effect's place.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/system/core.h"
#include "engine/render/camera.h"
#include "farm/gamelogic/fpplayer.h"
#include "frame_picture.h"
#include "ogame/particles/particles.h"
#include "scenario_fixture.h"
#include "scenario_machines.h"

namespace
{
// A box of the screen, in pixels.
struct TSmokeBox
{
    int x0, y0, x1, y1;
};

// The mean difference of the two pictures' channels over the box (clipped to the pictures).
double SmokeDifference(const TFramePicture& a, const TFramePicture& b, const TSmokeBox& box)
{
    const int x0 = std::max(box.x0, 0), y0 = std::max(box.y0, 0);
    const int x1 = std::min<int>(box.x1, int(std::min(a.width, b.width))),
              y1 = std::min<int>(box.y1, int(std::min(a.height, b.height)));
    double sum = 0.0;
    long count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++count)
            for (int c = 0; c < 3; ++c)
                sum += std::abs(int(a.rgb[(size_t(y) * a.width + x) * 3 + c]) - int(b.rgb[(size_t(y) * b.width + x) * 3 + c]));
    return count ? sum / (3.0 * double(count)) : 0.0;
}

// The last presented frame (also saved as a JPEG screen shot where ONDA_SMOKE_PICTURES names a folder).
TFramePicture SmokeShot(const std::string& name)
{
    const char* folder = getenv("ONDA_SMOKE_PICTURES");
    if (folder && *folder)
        gDxDeviceManager->SaveScreenshot((std::string(folder) + "/smoke_" + name + ".jpg").c_str());
    TFramePicture picture = CaptureFramePicture();
    EXPECT_GT(picture.width, 0u) << name;
    return picture;
}

TGameVehicle* SmokingLynx()
{
    return ShownMachine<TGameVehicle>(gGameLogicManager->aGameVehicle, "Lynx");
}

// Where the node stands on the screen (pixels; z above 1 behind the camera).
TVector SmokeOnScreen(const TNode* node)
{
    return gCameraManager->GetCamera()->WorldToScreen(node->GetWorldMatrix().GetTranslation());
}

// The box the smoke rises into above the exhaust, and the boxes around the rear wheels' dust.
TSmokeBox SmokeAbove(const TVector& at)
{
    return {int(at.x) - 18, int(at.y) - 44, int(at.x) + 18, int(at.y) + 2};
}

TSmokeBox DustAround(const TVector& at)
{
    return {int(at.x) - 24, int(at.y) - 30, int(at.x) + 24, int(at.y) + 10};
}

// Far from the machine: the top left corner, which holds still while the machine stands.
const TSmokeBox kSmokeStill = {0, 0, 60, 40};

std::string SmokeDescribe(const char* what, double difference)
{
    std::ostringstream text;
    text << what << " " << difference;
    return text.str();
}

struct TSmokeSeen
{
    TFramePicture engineOff;
    TSmokeBox exhaust{};
    TFramePicture dust;
    std::vector<TSmokeBox> wheels;
};
}  // namespace

using FurrowdaleScenario = ScenarioTest;

TEST_F(FurrowdaleScenario, ARunningTractorSmokesAndItsWheelsRaiseDustOnTheDryYard)
{
    auto seen = std::make_shared<TSmokeSeen>();
    TPlayScript s;
    // The menus are not looked at: the game draws from the farm on.
    s.DrawPicture(false);
    StartNewGameFromTheMenu(s);
    s.DrawPicture(true);
    s.Until("the farm's tractors and combine with their smoke and dust", [] {
        for (const char* root : {"Lynx", "Ferrox", "Corvion"})
        {
            const TGameVehicle* v = ShownMachine<TGameVehicle>(gGameLogicManager->aGameVehicle, root);
            if (!v || v->aParticleEffectEngine.count != 1 || v->aParticleEffect.count != 4)
                return false;
        }
        return true;
    }, 60);
    s.Do("the farmer looks at the tractor's exhaust", [] {
        TFPPlayer* farmer = reinterpret_cast<TFPPlayer*>(gGameLogicManager->pPlayer);
        ASSERT_NE(farmer, nullptr);
        farmer->LookAt(SmokingLynx()->aParticleEffectEngine[0]->pNode->GetWorldMatrix().GetTranslation());
    });
    // The picture's brightness settles in the first seconds of a game.
    s.Wait(60);
    s.Do("the engine off: nothing rises", [seen] {
        const TVector at = SmokeOnScreen(SmokingLynx()->aParticleEffectEngine[0]->pNode);
        ASSERT_GT(at.x, 40.0f);
        ASSERT_LT(at.x, 280.0f);
        ASSERT_GT(at.y, 50.0f);
        ASSERT_LT(at.y, 220.0f);
        seen->exhaust = SmokeAbove(at);
        seen->engineOff = SmokeShot("engine_off");
        EXPECT_EQ(LiveParticles(SmokingLynx()->aParticleEffectEngine), 0);
        EXPECT_EQ(LiveParticles(SmokingLynx()->aParticleEffect), 0) << "a parked tractor raises no dust";
    });
    // Each case: what the engine does, the scenario's frames (20 a second of the game's time) it is
    // given, and whether smoke then rises above the exhaust.
    struct TCase
    {
        const char* what;
        void (*engine)(TGameVehicle*);
        int frames;
        bool smoke;
    };
    const TCase cases[] = {
        {"running", [](TGameVehicle* v) { v->Activate(0); }, 50, true},
        {"stopped again", [](TGameVehicle* v) { v->Deactivate(); }, 80, false},
    };
    for (const TCase& c : cases)
    {
        s.Do(std::string("the engine ") + c.what, [engine = c.engine] { engine(SmokingLynx()); });
        s.Wait(c.frames);
        s.Do(std::string("smoke with the engine ") + c.what + ": " + (c.smoke ? "yes" : "no"), [seen, c] {
            const TFramePicture now = SmokeShot(std::string("engine_") + (c.smoke ? "running" : "stopped"));
            const double exhaust = SmokeDifference(now, seen->engineOff, seen->exhaust);
            const double still = SmokeDifference(now, seen->engineOff, kSmokeStill);
            EXPECT_LT(still, 4.0) << "the view held still";
            if (c.smoke)
            {
                EXPECT_GT(exhaust, 15.0) << SmokeDescribe("above the exhaust", exhaust);
                EXPECT_GT(LiveParticles(SmokingLynx()->aParticleEffectEngine), 5);
            }
            else
            {
                EXPECT_LT(exhaust, 3.0) << SmokeDescribe("above the exhaust", exhaust);
                EXPECT_EQ(LiveParticles(SmokingLynx()->aParticleEffectEngine), 0);
            }
        });
    }

    // The farmer drives the tractor forward over the yard's gravel, then brakes it to a stand with the
    // handbrake.
    s.Do("the farmer gets in", [] { ASSERT_EQ(gGameLogicManager->EnterVehicle(SmokingLynx()), 0); });
    s.Wait(10);
    s.KeyDown(SDL_SCANCODE_W);
    s.Until("dust behind the turning wheels", [] {
        const TGameVehicle* lynx = SmokingLynx();
        return LiveParticles(lynx->aParticleEffect) > 20 && lynx->aParticleEffect[0]->pEmitterData->rateScale > 0.0f;
    }, 120);
    s.steps.back().explain = [] {
        const TGameVehicle* lynx = SmokingLynx();
        std::ostringstream text;
        text << "speed " << lynx->Velocity.Length() << " m/s, " << LiveParticles(lynx->aParticleEffect)
             << " dust particles, rate scale " << lynx->aParticleEffect[0]->pEmitterData->rateScale;
        return text.str();
    };
    s.Wait(20);
    s.KeyUp(SDL_SCANCODE_W);
    s.KeyDown(SDL_SCANCODE_SPACE);
    s.Until("the tractor stands", [] { return SmokingLynx()->Velocity.Length() < 0.1f; }, 60);
    s.Wait(4);
    s.Do("the dust hangs behind the rear wheels", [seen] {
        const TGameVehicle* lynx = SmokingLynx();
        EXPECT_GT(LiveParticles(lynx->aParticleEffect, 2), 5) << "the rear wheels' dust";
        for (int i = 2; i < 4; ++i)
            seen->wheels.push_back(DustAround(SmokeOnScreen(lynx->aParticleEffect[i]->pNode)));
        seen->dust = SmokeShot("dust");
    });
    s.Wait(100);
    s.KeyUp(SDL_SCANCODE_SPACE);
    s.Do("the dust has settled", [seen] {
        EXPECT_EQ(LiveParticles(SmokingLynx()->aParticleEffect, 2), 0);
        const TFramePicture settled = SmokeShot("settled");
        EXPECT_LT(SmokeDifference(settled, seen->dust, kSmokeStill), 4.0) << "the view held still";
        double most = 0.0;
        for (const TSmokeBox& box : seen->wheels)
            most = std::max(most, SmokeDifference(settled, seen->dust, box));
        EXPECT_GT(most, 8.0) << SmokeDescribe("around the rear wheels", most);
    });
    // The particles at full detail (at the scenarios' lowest detail level a fifth of them are made).
    Play(s, "set device.run.draw 1\nset ofx.lod 1\n");
}
