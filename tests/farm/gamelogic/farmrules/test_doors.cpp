// Doors in a small yard built by the content compiler: a plot of land, a shed whose door belongs to
// the plot, a barn whose door opens from a vehicle, and a figure on foot. Opening and closing on foot,
// land ownership, the minute an automatic door waits while machines are near with the session told,
// the saved state, the session's requests, the game's doors in the frame, and the land a door under
// a "linkonland" prop binds to.
#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "core/stream/stream.h"
#include "core/system/platform_test_util.h"
#include "engine/render/animation.h"
#include "engine/render/prop.h"
#include "engine/system/log_capture.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "engine/system/resourcemanager.h"
#include "farm/gamelogic/economy/trade_session.h"
#include "farm/gamelogic/farmrules/doors.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/game_links.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/savecontext.h"
#include "network/multiplayer/economyside.h"
#include "tools/contentc/compiler.h"

namespace
{
std::string YardLevel()
{
    return "[repository]\nid = 66\n"
           // The plot around the shed.
           "[[node]]\nname = \"Plot\"\nposition = [0.0, 0.0, 0.0]\n"
           "[[node]]\nname = \"PlotOutline\"\nparent = \"Plot\"\n"
           "[[land]]\nnode = \"Plot\"\nprice = 100.0\n"
           "outline = [[-20.0, 0.0, -20.0], [20.0, 0.0, -20.0], [20.0, 0.0, 20.0], [-20.0, 0.0, 20.0]]\n"
           // The shed's door opens on foot and belongs to the plot; the barn's opens from a vehicle.
           "[[node]]\nname = \"Shed\"\nposition = [0.0, 0.0, 0.0]\n"
           "[[node]]\nname = \"ShedDoor\"\nparent = \"Shed\"\n"
           "[[door]]\nnode = \"ShedDoor\"\nflags = 1\nland = \"Plot\"\n"
           "[[node]]\nname = \"Barn\"\nposition = [100.0, 0.0, 0.0]\n"
           "[[node]]\nname = \"BarnDoor\"\nparent = \"Barn\"\n"
           "[[door]]\nnode = \"BarnDoor\"\nflags = 2\n"
           // The figure on foot.
           "[[node]]\nname = \"Figure\"\nposition = [0.0, 1.0, 1.0]\n"
           "[[node]]\nname = \"FigureEyes\"\nparent = \"Figure\"\nposition = [0.0, 0.6, 0.0]\n"
           "[[camera]]\nnode = \"FigureEyes\"\n"
           "[[body]]\nnode = \"Figure\"\nmass = 80.0\n"
           "[[geometry]]\nnode = \"Figure\"\nbody = \"Figure\"\ntype = \"capsule\"\nsize = [0.3, 1.0, 0.0]\n"
           "[[player]]\ncamera = \"FigureEyes\"\nbody = \"Figure\"\n";
}

class DoorTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = new TScratchFolder();
        const std::string manifest = folder->path + "/yard.toml";
        levelPath = folder->path + "/yard.data";
        FILE* f = fopen(manifest.c_str(), "wb");
        const std::string text = YardLevel();
        ASSERT_TRUE(f && fwrite(text.data(), 1, text.size(), f) == text.size() && fclose(f) == 0);
        const int savedLock = gManagerManager->lockState;
        PrepareContentEngine();
        TCompileResult result;
        const int failed = [&] {
            const TMenusScope menus;
            return CompileManifest(manifest, levelPath, &result);
        }();
        gManagerManager->lockState = savedLock;
        ASSERT_EQ(failed, 0) << (result.errors.empty() ? "" : result.errors[0].Text());
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override
    {
        savedLock = gManagerManager->lockState;
        PrepareContentEngine();
        gResourceManager->BeginManager();
        gNodeManager->_ForgetDeferred();
        ASSERT_EQ(gResourceManager->LoadRepository(levelPath.c_str(), 0), 0);
        game = gGameLogicManager;
        ASSERT_EQ(game->aGameDoors.count, 2);
        ASSERT_EQ(game->aGameLand.GetCount(), 1);
        ASSERT_EQ(game->aFPPlayer.count, 1);
        shed = reinterpret_cast<TGameDoors*>(game->aGameDoors[0]);
        barn = reinterpret_cast<TGameDoors*>(game->aGameDoors[1]);
        plot = reinterpret_cast<TGameLand*>(game->aGameLand[0]);
        for (TGameDoors* door : {shed, barn})
        {
            door->pSkeleton = nullptr;
            door->aAnimation[0] = &opening;
            door->aAnimation[1] = &closing;
        }
        opening.pAnimationData = closing.pAnimationData = &frames;
        frames.frameCount = 10;
        game->pPlayer = game->aFPPlayer[0];
        game->pVehicle = nullptr;
        ClearHudLog();
    }
    void TearDown() override
    {
        ClearHudLog();
        game->pPlayer = nullptr;
        game->pVehicle = nullptr;
        game->aGameVehicle.SetCount(0);
        gNodeManager->_ForgetDeferred();
        gCluster->Clear();
        gResourceManager->FinalizeManager();
        gResourceManager->associations.Clear();
        gCluster->FreeArrays();
        gManagerManager->lockState = savedLock;
    }
    // The animation that plays runs to its end.
    void Settle(TGameDoors* door)
    {
        door->Update(0.1f);
        opening.Stop();
        closing.Stop();
        door->Update(0.1f);
    }
    static void MoveNode(TNode* node, const TVector& to)
    {
        TMatrix m = TMatrix::cIdentity;
        m.SetTranslation(to);
        node->SetWorldMatrix(m, TName("test"));
    }
    // A machine of the game standing at a point (a record of the game's vehicles).
    TGameVehicle* Machine(const TVector& at)
    {
        game->aGameVehicle.SetCount(1);
        auto* machine = new (game->aGameVehicle[0]) TGameVehicle();
        machineNode.SetVisible(1, 1);
        MoveNode(&machineNode, at);
        machine->node.pNode = &machineNode;
        return machine;
    }

    static inline TScratchFolder* folder = nullptr;
    static inline std::string levelPath;
    int savedLock = 0;
    TGameLogicManager* game = nullptr;
    TGameDoors* shed = nullptr;
    TGameDoors* barn = nullptr;
    TGameLand* plot = nullptr;
    TAnimationData frames;
    TAnimation opening, closing;
    TNode machineNode;
};

TEST_F(DoorTest, OpenDoorTwiceOpensThenClosesAndUnownedLandStaysShut)
{
    ASSERT_EQ(shed->pLand, plot);
    plot->Flags &= ~uint32_t(kLandOwned);
    shed->OnOpenDoorAction();
    Settle(shed);
    EXPECT_EQ(shed->State, kDoorClosed);
    const std::vector<std::string> lines = HudLogTexts();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("locaMsgLandMustBeOwnedToOpenDoor"), std::string::npos) << lines[0];

    plot->Flags |= kLandOwned;
    shed->OnOpenDoorAction();
    EXPECT_EQ(shed->request, kDoorOpening);
    shed->Update(0.1f);
    EXPECT_EQ(opening.state, kAnimationPlaying);
    Settle(shed);
    EXPECT_EQ(shed->State, kDoorOpen);
    shed->OnOpenDoorAction();
    shed->Update(0.1f);
    EXPECT_EQ(closing.state, kAnimationPlaying);
    Settle(shed);
    EXPECT_EQ(shed->State, kDoorClosed);
    EXPECT_EQ(HudLogTexts().size(), 1u);
}

TEST_F(DoorTest, AnOpenDoorStaysOpenWhileAMachineIsNearAndClosesAMinuteAfter)
{
    // The player drives the machine far away; another machine stands at the barn.
    TGameVehicle* driven = Machine(TVector(300, 0, 0, 1));
    game->pVehicle = reinterpret_cast<TGameRecord<137>*>(driven);
    TNode near;
    near.SetVisible(1, 1);
    MoveNode(&near, TVector(110, 0, 0, 1));
    game->aGameVehicle.SetCount(2);
    auto* standing = new (game->aGameVehicle[1]) TGameVehicle();
    standing->node.pNode = &near;
    TTradeSessionScope session(TTradeSessionScope::kClient);
    barn->RequestOpen();
    Settle(barn);
    ASSERT_EQ(barn->State, kDoorOpen);
    for (int i = 0; i < 100; ++i)
        barn->Update(1.0f);
    EXPECT_EQ(barn->State, kDoorOpen);
    // The nearness is looked at once the open time passes a minute: the door closes within a minute
    // of the last machine leaving.
    MoveNode(&near, TVector(300, 0, 10, 1));
    int seconds = 0;
    while (barn->State == kDoorOpen && seconds < 200)
    {
        barn->Update(1.0f);
        ++seconds;
    }
    EXPECT_EQ(barn->State, kDoorClosing);
    EXPECT_LE(seconds, 61);
    // The other side of the session heard of the opening and the closing.
    const std::vector<std::string> sent = session.AtServer(kDoorMessageId, 2);
    ASSERT_EQ(sent.size(), 2u);
    TDoorMessage m;
    ASSERT_EQ(sent[1].size(), sizeof(m));
    memcpy(&m, sent[1].data(), sizeof(m));
    EXPECT_EQ(m.open, 0);
    EXPECT_EQ(m.doorIndex, 1);
    EXPECT_EQ(m.playerId, 2);
}

TEST_F(DoorTest, ADoorSavedWhileOpeningLoadsOpening)
{
    barn->RequestOpen();
    barn->Update(0.1f);
    ASSERT_EQ(barn->State, kDoorOpening);
    TMemoryStream stream;
    stream.Open(nullptr, 0);
    TGameSaveContext out(&stream, kGameSaveVersion, 1);
    ASSERT_EQ(barn->OnSaveGame(&out), 0);
    ASSERT_EQ(stream.data.count, 68);

    opening.Stop();
    shed->request = kDoorClosed;
    TMemoryStream in;
    in.OpenBuffer(stream.data.data, 68);
    TGameSaveContext back(&in, kGameSaveVersion, 0);
    ASSERT_EQ(shed->OnLoadGame(&back), 0);
    in.data.Attach(nullptr, 0);
    EXPECT_EQ(shed->request, kDoorOpening);
    shed->Update(0.1f);
    EXPECT_EQ(shed->State, kDoorOpening);
    EXPECT_EQ(opening.state, kAnimationPlaying);
}

TEST_F(DoorTest, DoorMessagesAreCheckedBeforeTheyMoveADoor)
{
    TGameDoors* doors[1] = {barn};
    struct
    {
        int32_t kind, index, value, result;
    } const cases[] = {{1, 0, 1, 0}, {1, 0, 2, 1}, {1, 1, 1, 1}, {1, -1, 0, 1}, {2, 0, 1, 1}};
    for (const auto& c : cases)
    {
        barn->request = kDoorClosed;
        const TDoorMessage m{110, 20, 1, c.kind, c.index, c.value};
        EXPECT_EQ(__ReceiveDoorMessage(&m, sizeof(m), doors, 1), c.result) << c.index << " " << c.value;
        EXPECT_EQ(barn->request, c.result == 0 ? kDoorOpening : kDoorClosed);
    }
    EXPECT_EQ(__ReceiveDoorMessage(barn, 12, doors, 1), 1);
}

// The level's doors in the game logic manager: the session's requests, the frame and the saved game
// reach them.
TEST_F(DoorTest, TheGamesDoorsAnswerTheFrameTheSessionAndTheSavedGame)
{
    // A session request opens it (its open time cleared); one for a door the level lacks is dropped.
    barn->opentime = 30.0f;
    TEconomyMessageSide& session = __GetEconomyMessageSide();
    EXPECT_EQ(session.GetDoorCount(), 2);
    session.RequestDoorOpen(1);
    EXPECT_EQ(barn->request, kDoorOpening);
    EXPECT_EQ(barn->opentime, 0.0f);
    TLogCapture capture;
    session.RequestDoorClose(2);
    EXPECT_EQ(barn->request, kDoorOpening);
    EXPECT_TRUE(capture.Contains("no door 2"));

    // The frame plays the opening.
    barn->Update(0.1f);
    EXPECT_EQ(barn->State, kDoorOpening);
    EXPECT_EQ(opening.state, kAnimationPlaying);

    // Every door of the level is saved by its place in the list, and loads back as a request.
    EXPECT_EQ(__DoorCount(), 2);
    TMemoryStream stream;
    stream.Open(nullptr, 0);
    TGameSaveContext out(&stream, kGameSaveVersion, 1);
    ASSERT_EQ(__SaveDoor(1, &out), 0);
    EXPECT_EQ(__SaveDoor(2, &out), 1);
    barn->request = kDoorClosed;
    TMemoryStream in;
    in.OpenBuffer(stream.data.data, stream.data.count);
    TGameSaveContext back(&in, kGameSaveVersion, 0);
    ASSERT_EQ(__LoadDoor(1, &back), 0);
    in.data.Attach(nullptr, 0);
    EXPECT_EQ(barn->request, kDoorOpening);
}

// A door whose building's prop holds "linkonland" belongs to the land it stands on while it is
// shown, and to none hidden; without the key its land stays as the level gave it.
TEST_F(DoorTest, ADoorUnderALinkOnLandPropTakesTheLandItStandsOn)
{
    TNode* barnNode = barn->pNode->GetParent();
    ASSERT_NE(barnNode, nullptr);
    barn->OnVisibilityChanged(1);
    EXPECT_EQ(barn->pLand, nullptr) << "no key: the level's land (none) stays";

    TProp building;
    building.SetValue(TName("linkonland").GetValue(), 1);
    barnNode->AddObject(&building);
    barn->OnVisibilityChanged(1);
    EXPECT_EQ(barn->pLand, nullptr) << "the barn stands outside the plot";
    MoveNode(barnNode, TVector(5, 0, 5, 1));
    barn->OnVisibilityChanged(1);
    EXPECT_EQ(barn->pLand, plot);
    barn->OnVisibilityChanged(0);
    EXPECT_EQ(barn->pLand, nullptr);

    // Opening looks the land up again: moved off the plot, it opens unasked.
    barn->OnVisibilityChanged(1);
    ASSERT_EQ(barn->pLand, plot);
    plot->Flags &= ~uint32_t(kLandOwned);
    MoveNode(barnNode, TVector(100, 0, 0, 1));
    barn->flags = kDoorOnFoot;
    MoveNode(reinterpret_cast<TFPPlayer*>(game->pPlayer)->GetBodyNode(), TVector(100, 1, 1, 1));
    barn->OnOpenDoorAction();
    EXPECT_EQ(barn->pLand, nullptr);
    EXPECT_EQ(barn->request, kDoorOpening);
    barnNode->DeleteObject(&building);
}
}  // namespace
