// A player starts a new game, arrives on foot in the yard looking through the farmer's eyes, walks
// to the tractor with W, gets in with E and out again with E. The figure stands 1 m above the ground;
// while the world menu is open, moving the pointer leaves the view as it is. Walking up to the silo earns
// the achievement of coming near it.
#include <SDL.h>

#include <cmath>
#include <memory>
#include <string>

#include "engine/render/camera.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/machinery/machinerysystem.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/menus/circularmenu.h"
#include "scenario_fixture.h"

namespace
{
TFPPlayer* Walker()
{
    return reinterpret_cast<TFPPlayer*>(gGameLogicManager->pPlayer);
}

TVector Feet()
{
    return Walker()->GetBodyNode()->GetWorldMatrix().GetTranslation();
}

TVector TractorAt()
{
    return MachinerySystem.GetSlotVehicle(0)->GetPosition();
}

bool Driving()
{
    return TGameVehicle::From(gGameLogicManager->pVehicle) == MachinerySystem.GetSlotVehicle(0) &&
           !gGameLogicManager->pPlayer;
}

float GroundUnder(const TVector& at)
{
    TTerrainSurface ground{};
    EXPECT_TRUE(gDynamicTerrainManager->GetHeightAt(TVector(at.x, 0.0f, at.z, 1.0f), &ground, 0, 0, 0));
    return ground.height;
}

// The silo's foot (its node, the target, stands 7 m up its middle) and the achievement of coming near it.
const TVector kSiloFoot(-6.0f, 0.0f, 6.0f, 1.0f);
TAchievement* SiloVisits() { return gAchievementSystem.LookupAchievement(TName("locaAchievementVisitSilo")); }

std::string Where()
{
    if (!Walker())
        return "nobody is on foot";
    const TVector at = Feet();
    return "the figure stands at (" + std::to_string(at.x) + ", " + std::to_string(at.y) + ", " +
           std::to_string(at.z) + "), " + std::to_string(at.Distance(TractorAt())) + " m from the tractor";
}
}  // namespace

using FurrowdaleScenario = ScenarioTest;

TEST_F(FurrowdaleScenario, TheFigureWalksToTheTractorAndEntersIt)
{
    auto start = std::make_shared<TVector>();
    TPlayScript s;
    StartNewGameFromTheMenu(s);
    s.Wait(5);
    s.Do("on foot at the start, the farmer's camera shows the farm", [start] {
        ASSERT_NE(Walker(), nullptr);
        EXPECT_EQ(gGameLogicManager->pVehicle, nullptr);
        EXPECT_EQ(Walker()->active, 1);
        EXPECT_EQ(gCameraManager->GetCamera(), Walker()->pCamera);
        *start = Feet();
        EXPECT_NEAR(start->x, 0.0f, 0.5f);
        EXPECT_NEAR(start->z, 29.0f, 0.5f);
        EXPECT_GT(start->Distance(TractorAt()), 10.0f) << "out of reach of the tractor";
    });
    s.Do("made again where it stands, the figure is put 1 m above the ground", [start] {
        gGameLogicManager->RemovePlayer();
        gGameLogicManager->SpawnPlayer(TVector(start->x, 30.0f, start->z, 1.0f));
        ASSERT_NE(Walker(), nullptr);
        EXPECT_NEAR(Feet().y, GroundUnder(*start) + 1.0f, 0.01f);
        Walker()->LookAt(TVector(start->x, Feet().y, start->z + 10.0f, 1.0f));
    });
    s.Wait(5);
    s.Do("and settles where it stood", [start] { EXPECT_LT(Feet().Distance(*start), 0.05f) << Where(); });
    // The world menu takes the pointer: its motion does not turn the figure's view; once it is closed,
    // the same motion does.
    auto heading = std::make_shared<float>();
    s.Do("the world menu opens", [heading] {
        gUICircularMenu.Open();
        *heading = Walker()->Rotation.y;
    });
    for (int i = 0; i < 6; ++i)
        s.Do("the pointer moves over the world menu", [i] { SendPointerMove(170 + 5 * i, 120, 5, 0); }).Wait(1);
    s.Wait(3);
    s.Do("the view stands still", [heading] { EXPECT_FLOAT_EQ(Walker()->Rotation.y, *heading); });
    s.Do("the world menu closes", [] { gUICircularMenu.Hide(); });
    s.Wait(3);
    for (int i = 0; i < 6; ++i)
        s.Do("the pointer moves", [i] { SendPointerMove(170 + 5 * i, 120, 5, 0); }).Wait(1);
    s.Wait(3);
    s.Do("the view turns, and is turned back", [heading, start] {
        EXPECT_NE(Walker()->Rotation.y, *heading);
        Walker()->LookAt(TVector(start->x, start->y, start->z + 10.0f, 1.0f));
    });
    s.Press(SDL_SCANCODE_E);
    s.Wait(2);
    s.Do("E out of reach leaves the player on foot", [] { EXPECT_NE(Walker(), nullptr); });
    s.KeyDown(SDL_SCANCODE_W);
    s.Until("W walks the figure toward the tractor", [] { return Walker() && Feet().Distance(TractorAt()) < 9.0f; }, 200)
        .steps.back()
        .explain = Where;
    s.KeyUp(SDL_SCANCODE_W);
    s.Wait(3);
    s.Do("it walked north on the ground", [start] {
        ASSERT_NE(Walker(), nullptr);
        EXPECT_GT(Feet().z - start->z, 1.5f);
        EXPECT_LT(std::abs(Feet().x - start->x), 0.5f);
        EXPECT_NEAR(Feet().y, start->y, 0.3f);
    });
    s.Press(SDL_SCANCODE_E);
    s.Until("E gets the player into the tractor", Driving, 10).steps.back().explain = Where;
    s.Wait(5);
    s.Do("the tractor is driven", [] { EXPECT_TRUE(Driving()); });
    s.Press(SDL_SCANCODE_E);
    s.Until("E gets the player out beside the tractor", [] { return Walker() && !gGameLogicManager->pVehicle; }, 10);
    s.Wait(5);
    s.Do("on foot beside the tractor with the farmer's camera", [] {
        ASSERT_NE(Walker(), nullptr);
        EXPECT_LT(Feet().Distance(TractorAt()), 5.0f) << Where();
        EXPECT_EQ(gCameraManager->GetCamera(), Walker()->pCamera);
    });
    // Coming near the silo earns the farm's achievement whose target it is.
    s.Do("the figure turns to the silo", [] {
        EXPECT_EQ(SiloVisits()->stage, 0);
        Walker()->LookAt(TVector(kSiloFoot.x, Feet().y, kSiloFoot.z, 1.0f));
    });
    s.KeyDown(SDL_SCANCODE_W);
    s.Until("W walks the figure up to the silo", [] {
        return Walker() && std::hypot(Feet().x - kSiloFoot.x, Feet().z - kSiloFoot.z) < 5.5f;
    }, 300)
        .steps.back()
        .explain = Where;
    s.KeyUp(SDL_SCANCODE_W);
    s.Wait(3);
    s.Do("the silo's achievement is earned once", [] {
        EXPECT_EQ(SiloVisits()->stage, 1);
        EXPECT_EQ(gAchievementSystem.GetCounter(SiloVisits()->counter), 1.0f);
    });
    Play(s);
}
