// It rains on the farm but not under its roofs. The farmer stands in the rain in the open yard, in the
// machine shed and in the storage beside it: wherever he stands, the rain is given the roof nearest to
// him, and its drops are left out within that roof's volume (the rain's shader draws no drop whose place
// the volume's matrix takes into its unit cube). So the volume holds the farmer's eyes under a roof, and
// not in the open.
#include <cmath>
#include <string>

#include "engine/render/camera.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gamelogic.h"
#include "ogame/posteffects/posteffects.h"
#include "ogame/weather/weather.h"
#include "scenario_fixture.h"

namespace
{
// Whether the rain's rain-free volume holds the point.
bool RainFreeAt(const TVector& point)
{
    const TVector inBox = gDynamicWeatherManager->occlusion.TransformPoint(point);
    return std::fabs(inBox.x) < 1.0f && std::fabs(inBox.y) < 1.0f && std::fabs(inBox.z) < 1.0f;
}

TVector FarmersEyes()
{
    const TCamera* camera = gCameraManager->GetRenderCamera();
    return camera && camera->pNode ? camera->pNode->GetWorldMatrix().GetTranslation() : TVector(0, -1000, 0, 1);
}
}  // namespace

using FurrowdaleScenario = ScenarioTest;

TEST_F(FurrowdaleScenario, ItRainsInTheYardButNotInTheShedOrTheStorage)
{
    TPlayScript s;
    StartNewGameFromTheMenu(s);
    s.Command("set effect.dynamicweather 1");
    s.Do("rain", [] {
        const TEffectSettings* rain = gEffectsManager->FindEffects(TName("Rain"));
        ASSERT_NE(rain, nullptr);
        gEffectsManager->SetSettings(*rain);
    });
    // Each case: where the farmer stands (the shed's middle is at x -24, z 10, the yard north of it is
    // open, the storage stands west of the shed) and whether a roof is over him there.
    struct TCase
    {
        const char* where;
        float x, z;
        bool roof;
    };
    const TCase cases[] = {
        {"open yard", -24.0f, 24.0f, false},
        {"machine shed", -24.0f, 10.0f, true},
        {"storage", -40.0f, 14.0f, true},
    };
    for (const TCase& c : cases)
    {
        s.Do(std::string("the farmer stands in the ") + c.where, [c] {
            TFPPlayer* farmer = reinterpret_cast<TFPPlayer*>(gGameLogicManager->pPlayer);
            ASSERT_NE(farmer, nullptr);
            farmer->Spawn(TVector(c.x, 1.0f, c.z, 1.0f));
        });
        s.Wait(8);
        s.Do(std::string("rain in the ") + c.where + ": " + (c.roof ? "none" : "falling"), [c] {
            EXPECT_GT(gDynamicWeatherManager->layerCount, 0) << "it rains";
            const TVector eyes = FarmersEyes();
            EXPECT_NEAR(eyes.x, c.x, 1.0f);
            EXPECT_NEAR(eyes.z, c.z, 1.0f);
            EXPECT_EQ(RainFreeAt(eyes), c.roof);
            // The volume ends at the roof: eight metres above the farmer's eyes it rains.
            if (c.roof)
                EXPECT_FALSE(RainFreeAt(TVector(eyes.x, eyes.y + 8.0f, eyes.z, 1.0f))) << "above the roof";
        });
    }
    Play(s);
}
