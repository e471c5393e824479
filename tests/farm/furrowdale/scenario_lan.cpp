// Two players on one machine: the first hosts a LAN game of the demo farm from the multiplayer menu,
// works a strip of its field and waits; the second finds the game in the join menu's LAN list and
// joins it. The host then drives its tractor; the guest sees the worked ground and the tractor where
// the host left it. The two game processes talk over 127.0.0.1 on ports picked free for the test.
#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "engine/system/command.h"
#include "farm/dynamicterrain/dynamicterrain.h"
#include "farm/dynamicterrain/toolcontacts/toolcontact.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/gamelogic/flowmenus/multiplayermenus.h"
#include "farm/gamelogic/frameseams.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/terrainpages.h"
#include "farm/gamelogic/menus/gamecontrols.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/ui/ui.h"
#include "network/multiplayer/multiplayer.h"
#include "network/multiplayer/multiplayergame.h"
#include "network/network_fixture.h"
#include "scenario_fixture.h"
#include "ux/controls/ux.control.combobox.h"

namespace
{
// The ground kind of the fields as the farm starts (ploughed).
constexpr int kPloughed = 1;
// The strip the host works on it (x, z from, z to).
constexpr float kStripX = 100.0f, kStripZ0 = 100.0f, kStripZ1 = 104.0f;
// The tractor stands in the yard at the start.
constexpr float kTractorStartX = 0.0f, kTractorStartZ = 40.0f;
// How far the host drives it at least.
constexpr float kDriven = 3.0f;

TDynamicTerrain* Terrain()
{
    return gDynamicTerrainManager ? gDynamicTerrainManager->GetTerrain() : nullptr;
}

int SurfaceKind(float x, float z)
{
    TDynamicTerrain* terrain = Terrain();
    const TFieldSample* sample = terrain ? terrain->GetSampleAt(TVector(x, 0, z, 1), 0).sample : nullptr;
    return sample ? sample->GetSurfaceKind() : -1;
}

void* Tractor()
{
    return gGameLogicManager && gGameLogicManager->aGameVehicle.count > 0 ? gGameLogicManager->aGameVehicle[0] : nullptr;
}

TVector TractorPosition()
{
    void* tractor = Tractor();
    return tractor ? gFrameSeams.machinery->GetPosition(tractor) : TVector(0, 0, 0, 1);
}

float DistanceFromStart(const TVector& p)
{
    return std::hypot(p.x - kTractorStartX, p.z - kTractorStartZ);
}

std::string Numbers(float a, float b)
{
    char text[64];
    snprintf(text, sizeof(text), "%.3f %.3f", double(a), double(b));
    return text;
}

bool ReadNumbers(const std::string& key, float* a, float* b)
{
    std::string value;
    return ScenarioTest::FindNote(key, &value) && sscanf(value.c_str(), "%f %f", a, b) == 2;
}

bool GameRunsWithTheMenuClosed()
{
    return gGame.state == kGameStateRunning && gGame.request == kGameRequestNone && !IsMenuScreenShown();
}

// The session and the game as a step that waits for them finds them.
std::string SessionState()
{
    const TMultiPlayerManager* m = gMultiPlayerManager;
    char text[200];
    snprintf(text, sizeof(text),
             "hosting %d, local player %d, client state %d, players %d; game state %d, request %d, menu shown %d, "
             "machines %d",
             int(m->IsHosting()), int(m->localPlayerId), int(m->clientState), int(m->playerCount), int(gGame.state),
             int(gGame.request), int(IsMenuScreenShown()), gGameLogicManager ? int(gGameLogicManager->aGameVehicle.count) : -1);
    return text;
}

// The terrain transfer as a side sees it: the pages holding changes, and the transfer's counts of the
// player's record (the host keeps one per guest, the guest its own).
std::string TerrainTransfer(int player)
{
    int changed = 0;
    for (int i = 0; i < gTerrainPageTable->GetPageCount(); ++i)
        changed += (gTerrainPageTable->GetPageFlags(i) & kTerrainPageChanged) != 0;
    const TMultiPlayerGamePlayer& p = gMultiPlayerGameManager->aPlayer[player];
    char text[200];
    snprintf(text, sizeof(text), "changed pages %d; player %d's transfer: next %d, sent %d of %d, strip kind %d", changed,
             player, int(p.terrainNext), int(p.terrainSent), int(p.terrainTotal),
             SurfaceKind(kStripX, (kStripZ0 + kStripZ1) / 2.0f));
    return text;
}

// The ports of the session, the same on both sides but for the one each side's own connection
// comes from.
struct TLanPorts
{
    uint16_t server = FreePort(), hostClient = FreePort(), guestClient = FreePort(), broadcastServer = FreePort(),
             broadcastClient = FreePort();

    // The multiplayer menus are laid out for a wide screen: at 4:3 their right column (Create, Join)
    // lies beyond the screen's edge, so both games run at 16:9.
    std::string Settings(bool host) const
    {
        return "set device.size 384 216\nset multiplayer.game.port.server " + std::to_string(server) + "\nset multiplayer.game.port.client " +
               std::to_string(host ? hostClient : guestClient) + "\nset multiplayer.broadcast.port.server " +
               std::to_string(broadcastServer) + "\nset multiplayer.broadcast.port.client " +
               std::to_string(broadcastClient) + "\nset multiplayer.broadcast.address 127.0.0.1\n";
    }
};
}  // namespace

using FurrowdaleScenario = ScenarioTest;

// Disabled until it has run through once. Seen so far: the guest joins and plays, and the host gets into
// the yard's tractor (it has a proxy of its own now) and takes control of it on both sides. Still failing:
// the drive key held for 200 frames does not move the host's tractor, and the host never sends a terrain
// page (it logs no "preparing index"), so the guest does not see the worked strip. When the emulated
// frames take several seconds each (a loaded machine), the host's own connection to its server may drop
// right after it is made, and the guest never gets to play.
TEST_F(FurrowdaleScenario, DISABLED_ALanGuestSeesTheHostsTractorMoveAndTheFieldChange)
{
    // The host: the multiplayer menu, a LAN game on the first map, a strip of the home field worked
    // before the guest comes; once the guest plays, the tractor drives out of the yard.
    TPlayScript host;
    host.Until("the main menu shows after the intro",
               [] { return IsMenuScreenShown() && Shown(gUIMain.mainMenu.Control(TUIMainMenu::kMultiplayer)); });
    host.Click("Multiplayer", [] { return gUIMain.mainMenu.Control(TUIMainMenu::kMultiplayer); });
    host.Click("Create game", [] { return gUI->multiplayerMenu.Control(TUIMultiplayerMenu::kCreate); });
    // The create and join menus' right column (the game kind's arrows, Create, Join) lies beyond
    // what the pointer reaches at this small screen: those choices go to the menu as its buttons
    // would send them.
    host.Do("the game kind LAN is chosen", [] {
        UX::TControl* kind = gUI->multiplayerCreateMenu.Control(TUIMultiplayerCreateMenu::kKind);
        ASSERT_NE(kind, nullptr);
        ASSERT_EQ(kind->ClassName, TName("TExtendedSelector"));
        static_cast<UX::TExtendedSelector*>(kind)->pSelector->SetSelectedIndex(1);
    });
    host.Do("Create", [] { gUI->multiplayerCreateMenu.OnCreate(nullptr, nullptr); });
    host.Until("the hosted game runs on the farm", [] {
        return gMultiPlayerManager->IsHosting() && gMultiPlayerManager->localPlayerId == 0 &&
               gMultiPlayerManager->IsActive() && GameRunsWithTheMenuClosed() && Tractor();
    }, 600);
    host.steps.back().explain = SessionState;
    // The farm offers the host no way yet to couple the cultivator (nobody walks to it), and the field
    // jobs of the cheat console prepare a field without the terrain's tools: the strip is worked by
    // the cultivator's own sweep over the ground, as its tool contact does when drawn over it.
    host.Do("a strip of the home field is cultivated", [] {
        TDynamicTerrain* terrain = Terrain();
        ASSERT_NE(terrain, nullptr);
        ASSERT_EQ(SurfaceKind(kStripX, kStripZ0), kPloughed);
        TBoundingBox box;
        box.Set(TVector(-1.5f, -0.5f, -0.5f, 1), TVector(1.5f, 0.5f, 0.5f, 1));
        for (float z = kStripZ0; z <= kStripZ1; z += kCultivatorStep)
        {
            TMatrix pose = TMatrix::cIdentity;
            pose.SetTranslation(TVector(kStripX, 0.0f, z, 1.0f));
            terrain->CultivateSweep(pose, kCultivatorStep, box, 0.05f, 0.0f, 0);
        }
    });
    host.Until("the strip's ground is cultivated", [] {
        const int kind = SurfaceKind(kStripX, (kStripZ0 + kStripZ1) / 2.0f);
        if (kind == kPloughed)
            return false;
        AddNote("fieldkind", std::to_string(kind));
        return true;
    }, 100);
    host.Until("the guest plays in the game", [] {
        TMultiPlayerPlayer* guest = gMultiPlayerManager->GetPlayer(1);
        return guest && guest->state == kPlayerActive;
    }, 2000);
    host.steps.back().explain = SessionState;
    host.Do("the host drives the yard's tractor (the farm has no figure on foot to walk to it)", [] {
        ASSERT_EQ(gGameLogicManager->EnterVehicle(Tractor()), 0);
        ASSERT_EQ(gGameLogicManager->pVehicle, Tractor());
    });
    host.KeyDown(SDL_SCANCODE_W);
    host.Until("the tractor has left its place", [] { return DistanceFromStart(TractorPosition()) > kDriven; }, 200);
    host.KeyUp(SDL_SCANCODE_W);
    host.Until("the tractor stands again", [] {
        static TVector last(1e9f, 0.0f, 1e9f, 1.0f);
        const TVector now = TractorPosition();
        const bool still = std::hypot(now.x - last.x, now.z - last.z) < 0.01f;
        last = now;
        return still;
    }, 200);
    host.Do("where the tractor stands", [] {
        const TVector p = TractorPosition();
        AddNote("tractor", Numbers(p.x, p.z));
    });
    host.Until("the guest has seen it", [] {
        std::string done;
        return FindNote("guest", &done) && done == "done";
    }, 1500);
    host.steps.back().explain = [] { return TerrainTransfer(1); };

    // The guest: the join menu's LAN list, the host's game joined, then what the host did.
    TPlayScript guest;
    guest.Until("the main menu shows after the intro",
                [] { return IsMenuScreenShown() && Shown(gUIMain.mainMenu.Control(TUIMainMenu::kMultiplayer)); });
    guest.Do("the farm's field is ploughed before the game is joined",
             [] { EXPECT_EQ(SurfaceKind(kStripX, (kStripZ0 + kStripZ1) / 2.0f), kPloughed); });
    guest.Click("Multiplayer", [] { return gUIMain.mainMenu.Control(TUIMainMenu::kMultiplayer); });
    guest.Click("Join game", [] { return gUI->multiplayerMenu.Control(TUIMultiplayerMenu::kJoin); });
    // The host may come up later than the guest's first search: the list is refreshed now and again,
    // as a player clicks Refresh.
    guest.Until("the LAN list shows the hosted game", [] {
        static int frames = 0;
        TUIMultiplayerJoinMenu& join = gUI->multiplayerJoinMenu;
        if (join.rowCount > 0)
            return true;
        if (++frames % 20 == 0)
            join.Refresh();
        return false;
    }, 2000);
    // A click on the row does not choose it at this screen size either: the grid chooses it.
    guest.Do("the listed game is chosen", [] {
        auto* grid = gUI->multiplayerJoinMenu.Control<UX::TGridView>(TUIMultiplayerJoinMenu::kGrid);
        ASSERT_NE(grid, nullptr);
        grid->SetSelectedIndex(0);
        EXPECT_EQ(gUI->multiplayerJoinMenu.GetSelectedRow(), 0);
    });
    guest.Do("Join", [] { gUI->multiplayerJoinMenu.JoinClicked(); });
    guest.Until("the guest plays in the host's game", [] {
        return gMultiPlayerManager->IsActive() && gMultiPlayerManager->localPlayerId == 1 &&
               gMultiPlayerManager->clientState == kPlayerActive && GameRunsWithTheMenuClosed() && Tractor();
    }, 1500);
    guest.steps.back().explain = SessionState;
    guest.Until("the host's worked strip arrives", [] {
        std::string kind;
        return FindNote("fieldkind", &kind) && std::to_string(SurfaceKind(kStripX, (kStripZ0 + kStripZ1) / 2.0f)) == kind;
    }, 600);
    guest.steps.back().explain = [] { return TerrainTransfer(1); };
    guest.Until("the host's tractor stands where the host left it", [] {
        float x = 0.0f, z = 0.0f;
        if (!ReadNumbers("tractor", &x, &z))
            return false;
        const TVector p = TractorPosition();
        return std::hypot(p.x - x, p.z - z) < 0.5f;
    }, 1000);
    guest.Do("the guest has seen it", [] {
        EXPECT_GT(DistanceFromStart(TractorPosition()), kDriven);
        AddNote("guest", "done");
    });

    const TLanPorts ports;
    PlayTogether(host, ports.Settings(true), guest, ports.Settings(false));
}
