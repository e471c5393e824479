// Two players on one machine: the first hosts a LAN game of the demo farm from the multiplayer menu,
// works a strip of its field and waits; the second finds the game in the join menu's LAN list and
// joins it. The host then drives its tractor; the guest sees the worked ground and the tractor where
// the host left it. The two game processes talk over 127.0.0.1 on ports picked free for the test.
#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <typeinfo>

#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/system/command.h"
#include "ageia/dynamics.h"
#include "farm/dynamicterrain/dynamicterrain.h"
#include "farm/dynamicterrain/toolcontacts/toolcontact.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/gamelogic/flowmenus/multiplayermenus.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/syncobject.h"
#include "farm/gamelogic/vehicle2.h"
#include "core/system/core.h"
#include "core/system/timer.h"
#include "farm/gamelogic/administration/logwindow.h"
#include "farm/gamelogic/menus/chatdialog.h"
#include "farm/gamelogic/menus/gamecontrols.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/ui/ui.h"
#include "network/multiplayer/gamemessages.h"
#include "network/multiplayer/multiplayer.h"
#include "network/multiplayer/multiplayergame.h"
#include "network/network_fixture.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/machinerysystem.h"
#include "farm/gamelogic/machinery/shopitem.h"
#include "farm/gamelogic/showroom/showroomwindow.h"
#include "scenario_fixture.h"
#include "scenario_machines.h"
#include "ux/controls/ux.control.combobox.h"
#include "ux/controls/ux.control.textbox.h"

namespace
{
// The ground kind of the fields as the farm starts (ploughed).
constexpr int kPloughed = 1;
// The strip the host works on it (x, z from, z to).
constexpr float kStripX = 100.0f, kStripZ0 = 100.0f, kStripZ1 = 104.0f;
// How far the host drives the tractor at least.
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

// The farm's tractor, in the first machine slot.
void* HostTractor()
{
    return MachinerySystem.GetSlotVehicle(0);
}

// Where the tractor's chassis is: its body moves, the machine's own node stays where the level put it.
TVector TractorPosition()
{
    void* tractor = HostTractor();
    const TDynamicsBody* body = tractor ? TGameVehicle::From(tractor)->pBody : nullptr;
    return body && body->pNode ? body->pNode->GetWorldMatrix().GetTranslation() : TVector(0, 0, 0, 1);
}

// The next arrow of the create menu's game kind (Internet, LAN).
UX::TControl* KindArrow()
{
    auto* kind = static_cast<UX::TExtendedSelector*>(gUI->multiplayerCreateMenu.Control(TUIMultiplayerCreateMenu::kKind));
    return kind && kind->pSelector ? kind->pSelector->pRight : nullptr;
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

float GroundDistance(const TVector& a, const TVector& b)
{
    return std::hypot(a.x - b.x, a.z - b.z);
}

// Still: at the same place for ten calls running (one still check at a time).
bool StandsStill(const TVector& now)
{
    static TVector last(1e9f, 0.0f, 1e9f, 1.0f);
    static int still = 0;
    still = GroundDistance(now, last) < 0.01f ? still + 1 : 0;
    last = now;
    if (still < 10)
        return false;
    still = 0;
    last = TVector(1e9f, 0.0f, 1e9f, 1.0f);
    return true;
}

// How far the tractor stands from where the host got in (noted then); -1 before.
float DistanceFromStart(const TVector& p)
{
    float x = 0.0f, z = 0.0f;
    return ReadNumbers("start", &x, &z) ? std::hypot(p.x - x, p.z - z) : -1.0f;
}

TFPPlayer* HostOnFoot()
{
    return reinterpret_cast<TFPPlayer*>(gGameLogicManager->pPlayer);
}

float FromTheTractor()
{
    return HostOnFoot() ? HostOnFoot()->GetBodyNode()->GetWorldMatrix().GetTranslation().Distance(TractorPosition()) : -1.0f;
}

bool GameRunsWithTheMenuClosed()
{
    return gGame.state == kGameStateRunning && gGame.request == kGameRequestNone && !IsMenuScreenShown();
}

// The host's tractor as the drive key should move it: its control, its drive model's keys and
// input, the game's time and where it stands.
std::string TractorState()
{
    TGameVehicle* v = TGameVehicle::From(HostTractor());
    if (!v)
        return "no tractor";
    TSyncObject* sync = v->GetSyncObject();
    const TVehicle2* model = static_cast<const TVehicle2*>(v->pVehicle);
    const TVector p = TractorPosition();
    char text[400];
    snprintf(text, sizeof(text),
             "driven %d, active %d, control %d (local %d), drive key %d, throttle %.2f, state flags 0x%x, "
             "parking %u, time factor %.2f, frame %.3f, speed %.2f, at %.2f %.2f",
             int(v->IsLocallyDriven()), int(v->Active), sync ? int(sync->controlPlayerId) : -9,
             int(gMultiPlayerManager->localPlayerId), model ? int(model->keyState.IsDown(0)) : -1,
             model ? double(model->lastThrottle) : -1.0, model ? unsigned(model->stateFlags) : 0u,
             model ? unsigned(model->parkingBrake) : 0u, gTimer ? double(gTimer->GetTimeFactor()) : -1.0,
             gTimer ? double(gTimer->GetFrameTime()) : -1.0, double(v->GetSpeed()), double(p.x), double(p.z));
    return text;
}

// The tractor's chassis body as the records from the host move it: its flags, the two poses and
// times it moves between, the game's time and the sync messages received so far.
std::string ChassisState()
{
    TGameVehicle* v = TGameVehicle::From(HostTractor());
    const TDynamicsBody* b = v ? v->pBody : nullptr;
    if (!b)
        return "no chassis body";
    char text[400];
    snprintf(text, sizeof(text),
             "body flags 0x%x, sleeping %d, A %.2f %.2f at %.3f, B %.2f %.2f at %.3f, now %.3f, sync messages %.0f",
             unsigned(b->bodyFlags), int(const_cast<TDynamicsBody*>(b)->IsSleeping()), double(b->positionA[0]),
             double(b->positionA[2]), double(b->timeA), double(b->positionB[0]), double(b->positionB[2]),
             double(b->timeB), gTimer ? double(gTimer->GetGameTime()) : -1.0,
             double(gMultiPlayerManager->GetMessageCounters(16).received));
    return text;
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
    TDynamicTerrain* terrain = gDynamicTerrainManager ? gDynamicTerrainManager->GetTerrain() : nullptr;
    for (int i = 0; terrain && i < terrain->GetPageCount(); ++i)
        changed += (terrain->GetPageEntry(i)->LoadFlags() & (kPageChanged | kPageInChanges)) != 0;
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

    std::string Settings(bool host) const
    {
        return "set multiplayer.game.port.server " + std::to_string(server) + "\nset multiplayer.game.port.client " +
               std::to_string(host ? hostClient : guestClient) + "\nset multiplayer.broadcast.port.server " +
               std::to_string(broadcastServer) + "\nset multiplayer.broadcast.port.client " +
               std::to_string(broadcastClient) + "\nset multiplayer.broadcast.address 127.0.0.1\n";
    }
};
// The host's way into a LAN game of the demo farm: the multiplayer menu, a LAN game on the first map,
// until the hosted game runs with the farm's tractor.
void HostLanGame(TPlayScript& host)
{
    host.Until("the main menu shows after the intro", [] {
        return IsMenuScreenShown() && ScenarioTest::Shown(gUIMain.mainMenu.Control(TUIMainMenu::kMultiplayer));
    });
    host.Click("Multiplayer", [] { return gUIMain.mainMenu.Control(TUIMainMenu::kMultiplayer); });
    host.Click("Create game", [] { return gUI->multiplayerMenu.Control(TUIMultiplayerMenu::kCreate); });
    // The script's steps run at the probe's rate, not once a frame: a slow frame runs several of them
    // before the window's events of the frame are read. The press waits until the pointer is seen
    // on the arrow, the release until the arrow has taken the press, and the check until the
    // release has been read.
    host.PointAt("the game kind's next arrow", KindArrow);
    host.Until("the pointer rests on the game kind's next arrow",
               [] { return KindArrow() && (KindArrow()->Flags & UX::kHovered); }, 100);
    host.ClickHeld("the game kind's next arrow", KindArrow);
    host.Until("the game kind is LAN", [] {
        auto* kind = static_cast<UX::TExtendedSelector*>(
            gUI->multiplayerCreateMenu.Control(TUIMultiplayerCreateMenu::kKind));
        return kind && kind->pSelector->selected == 1;
    }, 100);
    host.steps.back().explain = [] {
        char text[64];
        snprintf(text, sizeof(text), "the arrow's flags 0x%x", KindArrow() ? unsigned(KindArrow()->Flags) : 0u);
        return std::string(text);
    };
    // Of the three maps only the farm's level is built: the create menu offers it alone, and Create starts
    // it (a map whose level is missing would end the program).
    host.Do("the create menu offers only the map whose level exists", [] {
        UX::TSelector* maps = static_cast<UX::TExtendedSelector*>(
                                  gUI->multiplayerCreateMenu.Control(TUIMultiplayerCreateMenu::kMap))->pSelector;
        ASSERT_NE(maps, nullptr);
        EXPECT_EQ(maps->entries.count, 1);
        EXPECT_EQ(maps->entries.aValue[0], 0) << "the first map's bit";
    });
    host.Click("Create", [] { return gUI->multiplayerCreateMenu.Control(TUIMultiplayerCreateMenu::kCreate); });
    host.Until("the hosted game runs on the farm", [] {
        return gMultiPlayerManager->IsHosting() && gMultiPlayerManager->localPlayerId == 0 &&
               gMultiPlayerManager->IsActive() && GameRunsWithTheMenuClosed() && HostTractor();
    }, 600);
    host.steps.back().explain = SessionState;
}

// The guest's way into the host's game: the join menu's LAN list, the listed game joined, until the
// guest plays in it (after the main menu showed).
void JoinLanGame(TPlayScript& guest)
{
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
    // The game is chosen in the grid, as a click on its row chooses it.
    guest.Do("the listed game is chosen", [] {
        auto* grid = gUI->multiplayerJoinMenu.Control<UX::TGridView>(TUIMultiplayerJoinMenu::kGrid);
        ASSERT_NE(grid, nullptr);
        grid->SetSelectedIndex(0);
        EXPECT_EQ(gUI->multiplayerJoinMenu.GetSelectedRow(), 0);
    });
    guest.Click("Join", [] { return gUI->multiplayerJoinMenu.Control(TUIMultiplayerJoinMenu::kJoin); });
    guest.Until("the guest plays in the host's game", [] {
        return gMultiPlayerManager->IsActive() && gMultiPlayerManager->localPlayerId == 1 &&
               gMultiPlayerManager->clientState == kPlayerActive && GameRunsWithTheMenuClosed() && HostTractor();
    }, 1500);
    guest.steps.back().explain = SessionState;
}

// The lift of the farm's tractor that the cultivator couples to.
TVehicleConnector* TractorLift()
{
    TGameVehicle* tractor = TGameVehicle::From(HostTractor());
    return tractor && tractor->aVehicleConnector.count > 0 ? tractor->aVehicleConnector[0] : nullptr;
}

bool CultivatorOnTheLift()
{
    TVehicleConnector* lift = TractorLift();
    TGameVehicleExtension* cultivator = Cultivator();
    return lift && cultivator && lift->_Status == mcsConnected && cultivator->aExtensionAttachment.count > 0 &&
           lift->pExtAttachment == cultivator->aExtensionAttachment[0];
}

// The lift holds nothing.
bool LiftFree()
{
    TVehicleConnector* lift = TractorLift();
    return lift && lift->_Status == mcsDisconnected && !lift->pExtAttachment;
}

std::string LiftState()
{
    return "the lift's state " + std::to_string(TractorLift() ? int(TractorLift()->_Status) : -1);
}

// The implements in their slots.
int Implements()
{
    int count = 0;
    for (int i = kMachineryVehicleSlots; i < MachinerySystem.slotCount; ++i)
        count += MachinerySystem.GetSlotExtension(i) != nullptr;
    return count;
}

// The sower the guest buys.
const TName kBought("Sower300");

// The host waits until the guest plays in the game.
void UntilTheGuestPlays(TPlayScript& host)
{
    host.Until("the guest plays in the game", [] {
        TMultiPlayerPlayer* guest = gMultiPlayerManager->GetPlayer(1);
        return guest && guest->state == kPlayerActive;
    }, 2000);
    host.steps.back().explain = SessionState;
}
}  // namespace

using FurrowdaleScenario = ScenarioTest;

TEST_F(FurrowdaleScenario, ALanGuestSeesTheHostsTractorMoveAndTheFieldChange)
{
    // The host: the multiplayer menu, a LAN game on the first map, a strip of the home field worked
    // before the guest comes; once the guest plays, the tractor drives out of the yard.
    TPlayScript host;
    HostLanGame(host);
    // The host does not couple the cultivator here, and the field jobs of the cheat console prepare a field without the terrain's tools: the strip is worked by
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
    UntilTheGuestPlays(host);
    // The host arrives on foot in the yard, walks to the tractor and gets in.
    host.Do("the host stands on foot, out of the tractor's reach", [] {
        ASSERT_NE(HostOnFoot(), nullptr);
        EXPECT_EQ(gGameLogicManager->pVehicle, nullptr);
        EXPECT_GT(FromTheTractor(), 9.0f);
    });
    host.KeyDown(SDL_SCANCODE_W);
    host.Until("W walks the host to the tractor", [] { return HostOnFoot() && FromTheTractor() < 9.0f; }, 200);
    host.steps.back().explain = [] { return "the figure stands " + std::to_string(FromTheTractor()) + " m from the tractor"; };
    host.KeyUp(SDL_SCANCODE_W);
    host.Wait(3);
    host.Press(SDL_SCANCODE_E);
    host.Until("E gets the host into the tractor", [] { return gGameLogicManager->pVehicle == HostTractor() && !HostOnFoot(); }, 10);
    host.Do("where the tractor stood when the host got in", [] {
        const TVector p = TractorPosition();
        AddNote("start", Numbers(p.x, p.z));
    });
    host.KeyDown(SDL_SCANCODE_W);
    host.Until("the tractor has left its place", [] { return DistanceFromStart(TractorPosition()) > kDriven; }, 200);
    host.steps.back().explain = TractorState;
    host.KeyUp(SDL_SCANCODE_W);
    // Still: at the same place for ten frames running.
    host.Until("the tractor stands again", [] { return StandsStill(TractorPosition()); }, 200);
    host.Do("where the tractor stands", [] {
        const TVector p = TractorPosition();
        AddNote("tractor", Numbers(p.x, p.z));
        AddNote("host", TractorState() + "; sync messages sent " +
                            std::to_string(gMultiPlayerManager->GetMessageCounters(16).sent));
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
    JoinLanGame(guest);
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
    guest.steps.back().explain = [] {
        const TVector p = TractorPosition();
        return "the guest sees the tractor at " + Numbers(p.x, p.z) + "; " + ChassisState() + [] {
            std::string host;
            return FindNote("host", &host) ? "; the host: " + host : std::string();
        }();
    };
    guest.Do("the guest has seen it", [] {
        EXPECT_GT(DistanceFromStart(TractorPosition()), kDriven);
        AddNote("guest", "done");
    });

    const TLanPorts ports;
    PlayTogether(host, ports.Settings(true), guest, ports.Settings(false));
}

// A guest's coupling and purchase reach the host: the host puts the farm's cultivator behind its
// tractor; the guest couples it to the tractor's lift and then uncouples it, each of which the host
// carries out and both then see;
// the guest buys a sower in the showroom, which the host checks and makes too, the money taken once
// and the same on both sides.
TEST_F(FurrowdaleScenario, ALanGuestsCouplingAndPurchaseReachTheHost)
{
    TPlayScript host;
    HostLanGame(host);
    UntilTheGuestPlays(host);
    host.Do("the cultivator stands behind the tractor", [] {
        TGameVehicle* tractor = TGameVehicle::From(HostTractor());
        ASSERT_TRUE(tractor && Cultivator() && TractorLift());
        EXPECT_FALSE(CultivatorOnTheLift());
        TMatrix behind = TMatrix::cIdentity, place;
        behind.SetTranslation(TVector(0, 0.1f, -4.5f, 1));
        place.SetProduct(behind, tractor->GetRootMatrix());
        Cultivator()->Reset(place, 0, 0);
    });
    host.Wait(60);
    // The achievements pay their awards some frames after a counter changed (a bought machine counts
    // towards its brand's): the money is compared with the awards paid since taken into account.
    auto stages = std::make_shared<std::vector<int>>();
    host.Do("the farm before the guest's requests", [stages] {
        *stages = AwardStages();
        AddNote("parked", "1");
        AddNote("implements", std::to_string(Implements()));
        AddNote("money", std::to_string(gGameLogicManager->status.money));
    });
    host.Until("the guest's coupling is carried out", CultivatorOnTheLift, 1500);
    host.steps.back().explain = LiftState;
    host.Until("the guest's uncoupling is carried out", LiftFree, 1500);
    host.steps.back().explain = LiftState;
    host.Until("the guest's sower is made here", [] {
        std::string before;
        return FindNote("implements", &before) && Implements() == std::stoi(before) + 1;
    }, 1500);
    host.Do("the money is taken once", [stages] {
        std::string before;
        ASSERT_TRUE(FindNote("money", &before));
        const TMachineShopItem* item = FindShopItem(kBought);
        ASSERT_NE(item, nullptr);
        EXPECT_FLOAT_EQ(gGameLogicManager->status.money, std::stof(before) - item->price + AwardMoneySince(*stages));
    });
    // The host's money as it is now, noted again whenever an award changes it, until the guest has the same.
    host.Until("the guest has seen it", [] {
        static float noted = -1.0f;
        if (gGameLogicManager->status.money != noted)
        {
            noted = gGameLogicManager->status.money;
            AddNote("paid", std::to_string(noted));
        }
        std::string done;
        return FindNote("guest", &done) && done == "done";
    }, 1500);

    TPlayScript guest;
    guest.Until("the main menu shows after the intro",
                [] { return IsMenuScreenShown() && Shown(gUIMain.mainMenu.Control(TUIMainMenu::kMultiplayer)); });
    JoinLanGame(guest);
    guest.Until("the host has put the cultivator behind the tractor", [] {
        std::string parked;
        return FindNote("parked", &parked);
    }, 1500);
    guest.Wait(30);
    guest.Do("the guest couples the cultivator to the lift", [] {
        TVehicleConnector* lift = TractorLift();
        ASSERT_TRUE(lift && Cultivator() && Cultivator()->aExtensionAttachment.count > 0);
        // A guest only asks: the host couples.
        EXPECT_EQ(lift->Connect(Cultivator()->aExtensionAttachment[0]), 0);
    });
    guest.Until("the guest sees the cultivator on the lift", CultivatorOnTheLift, 1500);
    guest.steps.back().explain = LiftState;
    guest.Do("the guest uncouples the cultivator", [] {
        TVehicleConnector* lift = TractorLift();
        ASSERT_NE(lift, nullptr);
        lift->Disconnect(0);
        // Asked only: the host uncouples.
        EXPECT_TRUE(CultivatorOnTheLift());
    });
    guest.Until("the guest sees the cultivator off the lift", LiftFree, 1500);
    guest.steps.back().explain = LiftState;
    guest.Do("the guest buys a sower in the showroom", [] {
        static TMachineShopItem item;
        const TMachineShopItem* level = FindShopItem(kBought);
        ASSERT_NE(level, nullptr);
        item = *level;
        TShowRoomWindow& window = gUI->showRoomWindow;
        window.pCurrentItem = &item;
        window.totalPrice = item.price;
        EXPECT_EQ(window.Buy(), 0);
        window.pCurrentItem = nullptr;
    });
    guest.Until("the guest's money is the host's", [] {
        std::string paid;
        return FindNote("paid", &paid) && std::fabs(gGameLogicManager->status.money - std::stof(paid)) < 0.5f;
    }, 1500);
    guest.steps.back().explain = [] { return "the guest's money " + std::to_string(gGameLogicManager->status.money); };
    guest.Do("the guest has seen it", [] { AddNote("guest", "done"); });

    const TLanPorts ports;
    PlayTogether(host, ports.Settings(true), guest, ports.Settings(false));
}

namespace
{
// A figure's body in the world (the origin without one).
TVector FigureAt(int index)
{
    TGameLogicManager* g = gGameLogicManager;
    if (index >= g->aFPPlayer.count)
        return TVector(0, 0, 0, 1);
    TNode* body = reinterpret_cast<TFPPlayer*>(g->aFPPlayer[index])->GetBodyNode();
    return body ? body->GetWorldMatrix().GetTranslation() : TVector(0, 0, 0, 1);
}

bool FigureShown(int index)
{
    TGameLogicManager* g = gGameLogicManager;
    TNode* body = index < g->aFPPlayer.count ? reinterpret_cast<TFPPlayer*>(g->aFPPlayer[index])->GetBodyNode() : nullptr;
    return body && body->IsVisible();
}

// The figure as the walk moves it: its control, whether it walks, its input and keys, its body.
std::string FigureState(int index)
{
    TGameLogicManager* g = gGameLogicManager;
    if (index >= g->aFPPlayer.count)
        return "no figure " + std::to_string(index);
    TFPPlayer* f = reinterpret_cast<TFPPlayer*>(g->aFPPlayer[index]);
    const TVector at = FigureAt(index);
    char text[400];
    snprintf(text, sizeof(text),
             "figure %d: control %d (local %d), sync %d, active %d, own %d, move %.2f %.2f, forward key %d, "
             "at (%.2f, %.2f), local objects %d, guest syncs sent %.0f received %.0f, key infos sent %.0f received %.0f",
             index, int(f->controlPlayerId), int(gMultiPlayerManager->localPlayerId), int(f->syncIndex),
             int(f->active), int(g->pPlayer == g->aFPPlayer[index]), double(f->InputMove.x), double(f->InputMove.y),
             int(f->keyState.IsDown(2)), double(at.x), double(at.z), int(gMultiPlayerManager->localObjects.GetCount()),
             double(gMultiPlayerManager->GetMessageCounters(kServerSync).sent),
             double(gMultiPlayerManager->GetMessageCounters(kServerSync).received),
             double(gMultiPlayerManager->GetMessageCounters(kServerKeyInfo).sent),
             double(gMultiPlayerManager->GetMessageCounters(kServerKeyInfo).received));
    return text;
}

std::string GuestFigure()
{
    const TVector at = FigureAt(1);
    char text[96];
    snprintf(text, sizeof(text), "the guest's figure %s at (%.1f, %.1f)", FigureShown(1) ? "shown" : "hidden",
             double(at.x), double(at.z));
    return text;
}
}  // namespace

// Both games on one machine with the ports they have by default: the guest's game port is the one the
// host's own connection holds, so the guest's connection takes one the system picks. The guest comes
// on foot beside the host's place at the start, and the host shows the guest's figure there. The host
// gets into the second tractor and out again: the guest keeps playing its own figure and shows the
// host's where the host got out. The guest then plays with its keys, and the host moves what it does: the figure walks to the tractor, gets in
// and drives it off (the host shows the guest as the tractor's driver, its own view unmoved), both
// games showing the figure and the tractor where the host has them. The guest chats; at last the host
// kicks the guest, whose state sent again does not undo the kick.
TEST_F(FurrowdaleScenario, AGuestOnTheSameMachineJoinsWithTheDefaultPortsAndShowsOnTheHost)
{
    TPlayScript host;
    HostLanGame(host);
    UntilTheGuestPlays(host);
    host.Until("the guest's figure shows where the guest came on foot", [] {
        std::string at;
        if (!FigureShown(1) || !FindNote("guest at", &at))
            return false;
        float x = 0.0f, z = 0.0f;
        return sscanf(at.c_str(), "%f %f", &x, &z) == 2 &&
               GroundDistance(FigureAt(1), TVector(x, 0.0f, z, 1.0f)) < 1.0f;
    }, 2000);
    host.steps.back().explain = GuestFigure;
    host.Do("the host's own figure is not the guest's", [] {
        TGameLogicManager* g = gGameLogicManager;
        EXPECT_NE(g->pPlayer, g->aFPPlayer[1]);
        AddNote("seen", "1");
    });
    // The host gets into the second tractor and out again while the guest is on foot.
    host.Do("the host gets into the second tractor", [] {
        TGameLogicManager* g = gGameLogicManager;
        TGameVehicle* ferrox = ShownMachine<TGameVehicle>(g->aGameVehicle, "Ferrox");
        ASSERT_NE(ferrox, nullptr);
        EXPECT_EQ(g->EnterVehicle(ferrox), 0);
    });
    // Out again at once, before the host's own connection has answered the request for the tractor:
    // the answer then lets the tractor go and does not pull the host back in.
    host.Do("the host gets out", [] {
        TGameLogicManager* g = gGameLogicManager;
        ASSERT_NE(g->pVehicle, nullptr);
        g->ExitVehicle(0);
    });
    host.Until("the host stands on foot, the second tractor let go", [] {
        TGameLogicManager* g = gGameLogicManager;
        TGameVehicle* ferrox = ShownMachine<TGameVehicle>(g->aGameVehicle, "Ferrox");
        return !g->pVehicle && g->pPlayer == g->aFPPlayer[0] && FigureShown(0) &&
               ferrox->GetSyncObject()->GetControlPlayerId() == -1 && StandsStill(FigureAt(0));
    }, 300);
    host.steps.back().explain = [] {
        TGameLogicManager* g = gGameLogicManager;
        return FigureState(0) + "; in a machine " + std::to_string(g->pVehicle != nullptr) + ", shown " +
               std::to_string(FigureShown(0));
    };
    host.Do("where the host stands", [] { AddNote("host at", Numbers(FigureAt(0).x, FigureAt(0).z)); });
    // The host moves the figures: where the host's figure stops is where the guest's stands.
    host.Until("the guest's figure walks here as the guest walks it", [] {
        float x = 0.0f, z = 0.0f;
        std::string stopped;
        return ReadNumbers("guest at", &x, &z) && GroundDistance(FigureAt(1), TVector(x, 0.0f, z, 1.0f)) > 3.0f &&
               FindNote("guest stopped walking", &stopped) && StandsStill(FigureAt(1));
    }, 600);
    host.steps.back().explain = [] { return FigureState(1); };
    host.Do("where the guest's figure stands", [] { AddNote("walked", Numbers(FigureAt(1).x, FigureAt(1).z)); });
    // The guest gets into the tractor and drives it; the host stays on foot where it stood, its view
    // that of its own figure.
    auto view = std::make_shared<TVector>();
    host.Do("the host's own view before the guest drives", [view] {
        TFPPlayer* own = HostOnFoot();
        ASSERT_TRUE(own && own == reinterpret_cast<TFPPlayer*>(gGameLogicManager->aFPPlayer[0]));
        ASSERT_EQ(gCameraManager->GetCamera(), own->pCamera);
        *view = own->GetCameraNode()->GetWorldMatrix().GetTranslation();
    });
    host.Until("the host shows the guest as the tractor's controller, its figure gone", [] {
        TGameVehicle* tractor = TGameVehicle::From(HostTractor());
        return tractor && tractor->GetSyncObject()->GetControlPlayerId() == 1 && !FigureShown(1);
    }, 600);
    host.steps.back().explain = [] { return TractorState() + "; " + GuestFigure(); };
    host.Until("the tractor moves here as the guest drives it", [] {
        float x = 0.0f, z = 0.0f;
        std::string stopped;
        const TVector p = TractorPosition();
        return ReadNumbers("guest got in", &x, &z) && std::hypot(p.x - x, p.z - z) > kDriven &&
               FindNote("guest stopped driving", &stopped) && StandsStill(p);
    }, 1000);
    host.steps.back().explain = TractorState;
    host.Do("where the tractor stands", [] { AddNote("drove", Numbers(TractorPosition().x, TractorPosition().z)); });
    host.Do("the host's own view stayed put", [view] {
        TGameLogicManager* g = gGameLogicManager;
        EXPECT_EQ(g->pVehicle, nullptr);
        ASSERT_EQ(g->pPlayer, g->aFPPlayer[0]);
        EXPECT_EQ(gCameraManager->GetCamera(), HostOnFoot()->pCamera);
        // The figure got out beside the second tractor a moment ago and may still settle a little.
        EXPECT_LT(HostOnFoot()->GetCameraNode()->GetWorldMatrix().GetTranslation().Distance(*view), 0.5f);
    });
    host.Until("the guest's chat line shows in the host's log window", [] {
        for (int i = 0; i < gLogWindow.lineCount; ++i)
            if (std::u16string(gLogWindow.pendingText[gLogWindow.lines[i].id]).find(u"sunnyday") != std::u16string::npos)
                return true;
        return false;
    }, 600);
    // The host kicks the guest; the guest's state sent again does not undo it, and the slot is free
    // once the kick's time has run out.
    auto kicked = std::make_shared<float>();
    host.Do("the host kicks the guest", [kicked] {
        ASSERT_EQ(gMultiPlayerManager->KickPlayer(1), 0);
        *kicked = gTimer->GetGameTime();
        AddNote("kicked", "1");
    });
    host.Until("the kicked guest's slot is free", [] {
        const int state = gMultiPlayerManager->players[1]->state;
        EXPECT_NE(state, kPlayerActive) << "the guest's state undid the kick";
        return state == kPlayerFree || state == kPlayerActive;
    }, 100);
    host.steps.back().explain = SessionState;
    host.Do("the slot was freed within the kick's time, the guest's state sent again before", [kicked] {
        EXPECT_LE(gTimer->GetGameTime() - *kicked, kPlayerKickTime + 0.5f);
        std::string resent;
        EXPECT_TRUE(FindNote("resent", &resent));
    });

    TPlayScript guest;
    guest.Until("the main menu shows after the intro",
                [] { return IsMenuScreenShown() && Shown(gUIMain.mainMenu.Control(TUIMainMenu::kMultiplayer)); });
    JoinLanGame(guest);
    guest.Do("the guest joined from a port of the system's choice", [] {
        TNetworkClientHost* client = gMultiPlayerManager->clientHost;
        ASSERT_TRUE(client && client->host);
        EXPECT_NE(client->host->address.port, 43311);
    });
    guest.Do("the guest comes on foot", [] {
        TGameLogicManager* g = gGameLogicManager;
        if (g->pVehicle)
            g->ExitVehicle(0);
        else if (!g->pPlayer)
            g->ExitVehicle(1);
    });
    guest.Until("the guest is on foot with its own figure", [] {
        TGameLogicManager* g = gGameLogicManager;
        return g->aFPPlayer.count > 1 && g->pPlayer == g->aFPPlayer[1] && FigureShown(1);
    }, 300);
    guest.steps.back().explain = GuestFigure;
    guest.Until("the guest's figure stands", [] { return StandsStill(FigureAt(1)); }, 200);
    guest.Do("the guest's place is noted", [] {
        const TVector at = FigureAt(1);
        AddNote("guest at", std::to_string(at.x) + " " + std::to_string(at.z));
    });
    guest.Until("the host shows the guest's figure", [] {
        std::string seen;
        return FindNote("seen", &seen);
    }, 2000);
    guest.Until("the guest still plays its own figure and shows the host's where the host stands", [] {
        TGameLogicManager* g = gGameLogicManager;
        float x = 0.0f, z = 0.0f;
        // Beside the second tractor, far from the start (the figure may still settle there a little).
        return ReadNumbers("host at", &x, &z) && g->pPlayer == g->aFPPlayer[1] && FigureShown(0) &&
               GroundDistance(FigureAt(0), TVector(x, 0.0f, z, 1.0f)) < 1.0f;
    }, 400);
    guest.steps.back().explain = [] {
        TGameLogicManager* g = gGameLogicManager;
        std::string host;
        FindNote("host at", &host);
        return FigureState(0) + ", shown " + std::to_string(FigureShown(0)) + "; the host stands at " + host +
               (g->pPlayer == g->aFPPlayer[1] ? "; plays its own figure" : "; its own figure lost");
    };
    // The guest walks: W moves its figure towards the tractor here and on the host.
    guest.KeyDown(SDL_SCANCODE_W);
    guest.Until("W walks the guest's figure to the tractor", [] {
        float x = 0.0f, z = 0.0f;
        return ReadNumbers("guest at", &x, &z) && GroundDistance(FigureAt(1), TVector(x, 0.0f, z, 1.0f)) > 3.0f &&
               GroundDistance(FigureAt(1), TractorPosition()) < 8.0f;
    }, 300);
    guest.steps.back().explain = [] { return FigureState(1) + "; the tractor at " + Numbers(TractorPosition().x, TractorPosition().z); };
    guest.KeyUp(SDL_SCANCODE_W);
    guest.Do("the guest stops walking", [] { AddNote("guest stopped walking", "1"); });
    guest.Until("the guest's figure stands where the host has it", [] {
        float x = 0.0f, z = 0.0f;
        return ReadNumbers("walked", &x, &z) && GroundDistance(FigureAt(1), TVector(x, 0.0f, z, 1.0f)) < 0.3f;
    }, 1000);
    guest.steps.back().explain = [] { return FigureState(1); };
    // E gets the guest into the tractor in front of it; W drives it off.
    guest.Press(SDL_SCANCODE_E);
    guest.Until("E gets the guest into the tractor", [] {
        TGameLogicManager* g = gGameLogicManager;
        return g->pVehicle && g->pVehicle == HostTractor() && !g->pPlayer &&
               TGameVehicle::From(HostTractor())->GetSyncObject()->IsControlledLocally();
    }, 100);
    guest.steps.back().explain = [] { return FigureState(1) + "; " + TractorState(); };
    guest.Do("where the tractor stood when the guest got in",
             [] { AddNote("guest got in", Numbers(TractorPosition().x, TractorPosition().z)); });
    guest.KeyDown(SDL_SCANCODE_W);
    guest.Until("the guest drives the tractor off", [] {
        float x = 0.0f, z = 0.0f;
        const TVector p = TractorPosition();
        return ReadNumbers("guest got in", &x, &z) && std::hypot(p.x - x, p.z - z) > kDriven;
    }, 300);
    guest.steps.back().explain = TractorState;
    guest.KeyUp(SDL_SCANCODE_W);
    guest.Do("the guest stops driving", [] { AddNote("guest stopped driving", "1"); });
    guest.Until("the tractor stands where the host has it", [] {
        float x = 0.0f, z = 0.0f;
        const TVector p = TractorPosition();
        return ReadNumbers("drove", &x, &z) && std::hypot(p.x - x, p.z - z) < 0.3f;
    }, 1000);
    guest.steps.back().explain = TractorState;
    // The chat overlay: its key shows it with the text box focused; a line typed there and sent with
    // Enter reaches the host.
    guest.Press(SDL_SCANCODE_RETURN);
    guest.Until("the chat overlay shows with its text box focused", [] {
        auto* input = gUIMain.chatDialog.Control(TUIChatDialog::kInput);
        return Shown(gUIMain.chatDialog.Form()) && input && (input->Flags & UX::kFocused);
    }, 30);
    // Who holds the keys: the interface, while one of its controls keeps the keyboard focus, or the game.
    guest.steps.back().explain = [] {
        std::string text = "the overlay: " + WhyNotShown(gUIMain.chatDialog.Form()) + "; the input focus:";
        for (int level = 0; level < kInputFocusLevels; ++level)
            for (int i = 0; i < gInputManager->GetFocusCount(level); ++i)
            {
                TInputFocus* f = gInputManager->GetFocusObject(level, i);
                text += std::string(" ") + typeid(*f).name() + (f->focused ? " (focused)" : "");
            }
        return text;
    };
    guest.Type("sunnyday");
    guest.Until("the line is typed", [] {
        auto* input = gUIMain.chatDialog.Control<UX::TTextBox>(TUIChatDialog::kInput);
        return input && std::u16string(input->GetText()) == u"sunnyday";
    }, 30);
    guest.steps.back().explain = [] {
        auto* input = gUIMain.chatDialog.Control<UX::TTextBox>(TUIChatDialog::kInput);
        std::string text;
        for (const char16_t* c = input ? input->GetText() : u""; *c; ++c)
            text += char(*c);
        return "the text box holds '" + text + "', flags " + std::to_string(input ? input->Flags : 0) + ", the overlay " +
               WhyNotShown(gUIMain.chatDialog.Form());
    };
    guest.Press(SDL_SCANCODE_RETURN);
    guest.Until("the line is sent", [] {
        auto* input = gUIMain.chatDialog.Control<UX::TTextBox>(TUIChatDialog::kInput);
        return input && input->GetLength() == 0;
    }, 30);
    guest.Until("the host kicks the guest", [] {
        std::string kicked;
        return FindNote("kicked", &kicked);
    }, 1000);
    guest.Do("the guest sends its state again", [] {
        TServerStateChange message = __NewMessage<TServerStateChange>(kServerStateChange, gMultiPlayerManager->localPlayerId);
        message.newState = kPlayerActive;
        message.SendToServer(int(sizeof(message)));
        AddNote("resent", "1");
    });
    guest.Until("the kicked guest is back in the menu",
                [] { return !gMultiPlayerManager->IsActive() && IsMenuScreenShown(); }, 300);
    guest.steps.back().explain = SessionState;

    // No port settings: only the discovery goes to this machine's address.
    const std::string settings = "set multiplayer.broadcast.address 127.0.0.1\n";
    PlayTogether(host, settings, guest, settings);
}
