// The game flow on the game's own systems: requests waiting for the level and the countdown, new games
// on the loaded and on another level, restarts, tutorials, loading saved games (and its failures),
// the clean-up and the default profile.

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/system/log_capture.h"
#include "engine/system/resourcemanager.h"
#include "farm/dynamicterrain/fields/crops.h"
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/frame/frame_fixture.h"
#include "farm/gamelogic/gamesave.h"
#include "farm/gamelogic/persist_fixture.h"
#include "farm/gamelogic/savedgame.h"
#include "core/system/sysinfo.h"
#include "network/multiplayer/multiplayer_fixture.h"
#include "ogame/posteffects/posteffects.h"
#include "ux/ux.manager.h"

namespace
{
class GameFlowTest : public FrameTest
{
protected:
    void TearDown() override
    {
        // Nothing requested stays for a later load.
        gResourceManager->RequestRepository(nullptr);
        gEffectsManager->settings.SetCount(0);
        gCropManager->Clear();
        FrameTest::TearDown();
    }
    const char* LoadedLevel() { return gResourceManager->GetRepositoryName().GetString(); }
    // Updates until the condition holds; the number of frames it took (-1: not within the limit).
    template <class F>
    int FramesUntil(F done, int limit = 30)
    {
        for (int i = 1; i <= limit; ++i)
        {
            gGame.Update();
            if (done())
                return i;
        }
        return -1;
    }
    // A plot of the level owned at start that is not owned now.
    TGameLand* PlotOwnedAtStart() { return Land(100, 100, 10, kLandOwnedAtStart); }
    // One young plant of the crop manager.
    void Plant()
    {
        TCropCluster* cluster = new TCropCluster();
        cluster->cells.resize(1);
        cluster->records.push_back(TCropCell{0, 1});
        gCropManager->cellMap.push_back({0, cluster});
    }
};

TEST_F(GameFlowTest, ARequestWaitsForTheLevelThenTenFrames)
{
    Figure(0, 0);
    gGame.request = kGameRequestNew;
    gGame.countdown = kGameCountdown;
    gGame.waiting = 1;
    for (int i = 0; i < 50; ++i)
        gGame.Update();
    EXPECT_EQ(g->pPlayer, nullptr) << "nothing set up while the level loads";
    gGame.waiting = 0;  // the level's cluster has loaded
    EXPECT_EQ(gGame.waiting, 0);
    EXPECT_EQ(FramesUntil([&] { return g->pPlayer != nullptr; }), 10) << "the new game puts the figure on foot";
    EXPECT_EQ(gGame.request, kGameRequestNone);
    EXPECT_EQ(gGame.countdown, 0);
}

TEST_F(GameFlowTest, ANewGameSetsUpTheLevel)
{
    TGameLand* plot = PlotOwnedAtStart();
    TFPPlayer* figure = Figure(0, 0);
    TEffectSettings* effects = gEffectsManager->settings.Add();
    effects->name = TName("Effects");
    AdminSystem.active = 1;
    gGame._InitializeNewGame();
    EXPECT_EQ(AdminSystem.active, 0) << "the administration view is left";
    EXPECT_TRUE(plot->IsOwned()) << "the plots owned at start";
    EXPECT_EQ(reinterpret_cast<TFPPlayer*>(g->pPlayer), figure);
    EXPECT_EQ(gEffectsManager->transition.current.name, TName("Effects")) << "applied without a transition";
    EXPECT_EQ(gEffectsManager->transition.active, 0);

    // A multiplayer client takes nothing from the level.
    plot->Flags &= ~uint32_t(kLandOwned);
    TRawServer server;
    gMultiPlayerManager->clientHost = &server.record;
    gMultiPlayerManager->localPlayerId = 3;
    gGame._InitializeNewGame();
    EXPECT_FALSE(plot->IsOwned());
    gMultiPlayerManager->localPlayerId = 0;
    gGame._InitializeNewGame();
    EXPECT_TRUE(plot->IsOwned()) << "the host does";
}

TEST_F(GameFlowTest, ANewGameOnTheLoadedLevelNeverReloads)
{
    gGame.state = kGameStateRunning;
    gUIMain.menuScreen = 1;
    gUXManager->GetFader()->mode = 0;
    g->status.money = 5.0f;
    g->NewGame(LoadedLevel());
    EXPECT_EQ(gGame.waiting, 0);
    EXPECT_EQ(gGame.request, kGameRequestNew);
    EXPECT_EQ(gGame.countdown, kGameCountdown);
    EXPECT_EQ(gUIMain.menuScreen, 0) << "the menu screen closed";
    EXPECT_EQ(gUXManager->GetFader()->mode, 3) << "fading in from black";
    EXPECT_EQ(g->status.money, 800000.0f) << "cleaned up";

    // Another level: clean-up, the level requested, request 1 after its load without countdown.
    g->status.money = 5.0f;
    g->NewGame("otherlevel");
    EXPECT_EQ(gGame.waiting, 1);
    EXPECT_EQ(gGame.request, kGameRequestRestart);
    EXPECT_EQ(g->status.money, 800000.0f);
    gGame.Update();
    EXPECT_EQ(gGame.request, kGameRequestRestart);
    gGame.waiting = 0;
    gGame.countdown = 7;
    Figure(0, 0);
    gGame.Update();  // at once
    EXPECT_EQ(gGame.request, kGameRequestNew);
    EXPECT_EQ(gGame.countdown, kGameCountdown);
    g->pPlayer = nullptr;
    EXPECT_EQ(FramesUntil([&] { return g->pPlayer != nullptr && gGame.request == kGameRequestNone; }), 10);
}

TEST_F(GameFlowTest, TheRestartOfTheFirstGameOnlyPutsThePlayerOnFoot)
{
    Figure(0, 0);
    g->status.money = 5.0f;
    gGame.state = kGameStateNone;
    gGame.request = kGameRequestRestart;
    gGame.Update();
    EXPECT_EQ(gGame.state, kGameStateRunning);
    EXPECT_EQ(gGame.request, kGameRequestRestart);
    EXPECT_EQ(g->pPlayer, g->aFPPlayer[0]);
    EXPECT_EQ(g->status.money, 5.0f) << "no clean-up";
    // The next frame restarts with the clean-up.
    gGame.Update();
    EXPECT_EQ(g->status.money, 800000.0f);
    EXPECT_EQ(gGame.request, kGameRequestNew);
}

TEST_F(GameFlowTest, ATutorialRequestEndsTheRunningTutorialAndStartsItsTutorialOnce)
{
    struct
    {
        int index;
        bool starts;
    } cases[] = {{-1, false}, {2, true}};
    for (const auto& c : cases)
    {
        TRunningTutorial running;
        gGame.request = kGameRequestTutorial;
        gGame.waiting = 0;
        gGame.tutorialIndex = c.index;
        gGame.countdown = kGameCountdown;
        gGame.Update();
        EXPECT_FALSE(gTutorialManager->IsRunning()) << "the running tutorial ended";
        for (int i = 0; i < 8; ++i)
            gGame.Update();
        EXPECT_EQ(gGame.waiting, 0) << c.index;
        gGame.Update();
        // Starting a tutorial on another level requests the tutorials' level with its start posted.
        EXPECT_EQ(gGame.waiting, c.starts ? 1 : 0) << c.index;
        EXPECT_EQ(gGame.request, c.starts ? kGameRequestTutorial : kGameRequestNone) << c.index;
        EXPECT_EQ(gGame.tutorialIndex, c.starts ? 2 : -1) << c.index;
        gResourceManager->RequestRepository(nullptr);
    }
}

TEST_F(GameFlowTest, TheCleanUpResetsTheGame)
{
    TGameLand* plot = Land(0, 0, 10, kLandOwned);
    WorkedField(50, 50, 5);
    Plant();
    Figure(0, 0);
    g->status.money = 5.0f;
    g->proxyIndex = 4;
    gGame.Cleanup();
    EXPECT_EQ(g->status.money, 800000.0f);
    EXPECT_EQ(g->proxyIndex, -1);
    EXPECT_FALSE(plot->IsOwned()) << "no land owned";
    EXPECT_EQ(gAISystem->FieldAtPosition(TVector(50, 0, 50, 1)), nullptr) << "no worked field";
    EXPECT_TRUE(gCropManager->cellMap.empty()) << "no crops";
    EXPECT_EQ(g->pPlayer, g->aFPPlayer[0]) << "the figure on foot again";
}

// A scratch folder as working directory, holding a level repository file; a scratch profile with a
// saved game of 1234 money (the game holds 5).
class SavedGameFlowTest : public GameFlowTest
{
protected:
    void SetUp() override
    {
        GameFlowTest::SetUp();
        previousCwd = std::filesystem::current_path();
        folder = std::filesystem::temp_directory_path() / ("gameflow." + std::to_string(getpid()));
        std::filesystem::create_directories(folder / "levels");
        std::ofstream(folder / "levels/farm2.repository") << "x";
        profiles = std::make_unique<persist_test::TScratchProfiles>();
        ASSERT_EQ(profiles->Initialize(), 0);
        ASSERT_EQ(profiles->Add(u"Anna"), 0);
        g->status.money = 1234.0f;
        ASSERT_EQ(ReplaceSaveGame(u"Named"), 0);
        profile = profiles->Manager().GetSelectedProfile();
        savedGame = static_cast<TFarmPlayerSavedGame*>(profile->GetSavedGame(0));
        file = persist_test::Utf8(profile->GetSavedGamePath(savedGame->id));
        g->status.money = 5.0f;
        std::filesystem::current_path(folder);
    }
    void TearDown() override
    {
        std::filesystem::current_path(previousCwd);
        std::filesystem::remove_all(folder);
        profiles.reset();
        GameFlowTest::TearDown();
    }
    bool Loaded() const { return g->status.money == 1234.0f; }
    // The saved game's file is gone: loading it fails.
    void LoseTheFile() { std::filesystem::remove(file); }

    std::filesystem::path folder, previousCwd;
    std::unique_ptr<persist_test::TScratchProfiles> profiles;
    TPlayerProfile* profile = nullptr;
    TFarmPlayerSavedGame* savedGame = nullptr;
    std::string file;
};

TEST_F(SavedGameFlowTest, ASavedGameOfAnotherLevelLoadsAfterTheLevelThenContinues)
{
    savedGame->level.Set("levels/farm2.repository");
    EXPECT_EQ(g->LoadSavedGame(savedGame), 0);
    EXPECT_EQ(gGame.request, kGameRequestLoadSaved);
    EXPECT_EQ(gGame.waiting, 1);
    EXPECT_EQ(gGame.savedGame, savedGame);
    EXPECT_EQ(FramesUntil([&] { return Loaded(); }, 5), -1);  // waiting for the level
    gGame.waiting = 0;
    gGame.paused = 1;
    EXPECT_EQ(FramesUntil([&] { return Loaded(); }), 10);
    EXPECT_EQ(gGame.request, kGameRequestContinue);
    EXPECT_EQ(gGame.state, kGameStateRunning);
    EXPECT_EQ(gGame.savedGame, nullptr);
    EXPECT_EQ(gGame.paused, 0) << "resumed";
    // A shop of the level starts the loaded game's play with its day: the sales of the day before
    // are forgotten and the day's number is drawn.
    TTradeStorage shop;
    shop.sellnumbermin = shop.sellnumbermax = 3;
    shop.dailysellnumber = 0;
    shop.dailysold = 2;
    g->active.tradeStorages.head = &shop;
    AdminSystem.active = 1;
    EXPECT_EQ(FramesUntil([] { return AdminSystem.active == 0; }), 10) << "the continue step";
    EXPECT_EQ(gGame.request, kGameRequestNone);
    g->active.tradeStorages.head = nullptr;
    EXPECT_EQ(shop.dailysold, 0);
    EXPECT_EQ(shop.dailysellnumber, 3);
}

TEST_F(SavedGameFlowTest, ASavedGameOfTheLoadedLevelLoadsAtOnce)
{
    savedGame->level.Set(LoadedLevel());
    gUIMain.menuScreen = 1;
    EXPECT_EQ(g->LoadSavedGame(savedGame), 0);
    EXPECT_TRUE(Loaded());
    EXPECT_EQ(gUIMain.menuScreen, 0) << "the menu screen closed";
    EXPECT_EQ(gGame.request, kGameRequestNone);
    // A load that fails is reported, and the menu stays.
    gUIMain.menuScreen = 1;
    g->status.money = 5.0f;
    LoseTheFile();
    EXPECT_EQ(g->LoadSavedGame(savedGame), 1);
    EXPECT_FALSE(Loaded());
    EXPECT_EQ(gUIMain.menuScreen, 1);
}

TEST_F(SavedGameFlowTest, FailedLoadsEndTheRequestInTheMenuState)
{
    // A profile's saved game.
    const std::vector<uint8_t> bytes = persist_test::ReadFile(file);
    LoseTheFile();
    gGame.request = kGameRequestLoadSaved;
    gGame.savedGame = savedGame;
    gGame.countdown = 1;
    g->pPlayer = reinterpret_cast<TGameRecord<143>*>(Figure(0, 0));
    gGame.Update();
    EXPECT_EQ(gGame.state, kGameStateMenu);
    EXPECT_EQ(gGame.request, kGameRequestNone);
    EXPECT_EQ(gGame.savedGame, nullptr);
    EXPECT_EQ(g->pPlayer, nullptr);
    EXPECT_FALSE(Loaded());

    // A saved-game file.
    gGame.state = kGameStateRunning;
    gGame.request = kGameRequestLoadFile;
    gGame.fileName.Set(file.c_str());
    gGame.countdown = 1;
    gGame.Update();
    EXPECT_EQ(gGame.state, kGameStateMenu);
    EXPECT_EQ(gGame.request, kGameRequestNone);
    // A file whose level is only requested loads nothing yet: no continue step follows.
    std::vector<uint8_t> otherLevel = bytes;
    const char level[] = "levels/farm2.repository";
    const int32_t count = int32_t(sizeof(level));
    memcpy(&otherLevel[84], &count, 4);
    memset(&otherLevel[88], 0, 64);
    memcpy(&otherLevel[88], level, sizeof(level) - 1);
    persist_test::WriteFile(file, otherLevel);
    gGame.state = kGameStateRunning;
    gGame.request = kGameRequestLoadFile;
    gGame.countdown = 1;
    gGame.Update();
    EXPECT_EQ(gGame.state, kGameStateMenu);
    EXPECT_NE(gGame.request, kGameRequestContinue);
    EXPECT_FALSE(Loaded());
    persist_test::WriteFile(file, bytes);
    gGame.request = kGameRequestLoadFile;
    gGame.waiting = 0;
    gGame.countdown = 1;
    gGame.Update();
    EXPECT_EQ(gGame.request, kGameRequestContinue);
    EXPECT_TRUE(Loaded());
    gResourceManager->RequestRepository(nullptr);
}

TEST_F(SavedGameFlowTest, ASavedGamesLevelMustBeAnExistingRelativeRepository)
{
    for (const char* level : {"../farm2.repository", "levels/../levels/farm2.repository",
                              "/tmp/farm2.repository", "levels/missing.repository", ""})
    {
        savedGame->level.Set(level);
        TLogCapture log;
        EXPECT_EQ(g->LoadSavedGame(savedGame), 1) << level;
        EXPECT_EQ(gGame.request, kGameRequestNone) << level;
        EXPECT_EQ(gGame.waiting, 0) << level;
        EXPECT_TRUE(log.Contains("no such level")) << level;
    }
    EXPECT_TRUE(__IsLoadableLevelName("levels/farm2.repository"));
}

// The first start makes a profile named after the account (cut to 31 characters), or "player"
// where the account's name is not one a profile can carry; with a profile there is none to make.
TEST_F(GameFlowTest, TheDefaultProfileIsNamedAfterTheAccount)
{
    persist_test::TScratchProfiles profiles;
    ASSERT_EQ(profiles.Initialize(), 0);
    g->CreateDefaultProfile();
    ASSERT_EQ(profiles.Manager().GetProfileCount(), 1);
    std::u16string account = __GetUserName();
    account = account.substr(0, 31);
    const std::u16string expected = __IsValidProfileName(account.c_str()) ? account : u"player";
    EXPECT_EQ(profiles.NameOf(0), expected);
    EXPECT_EQ(profiles.SelectedName(), expected);
    EXPECT_FALSE(__IsValidProfileName(u"")) << "an empty account name gives the player profile";
    g->CreateDefaultProfile();
    EXPECT_EQ(profiles.Manager().GetProfileCount(), 1);
}

// A profile that cannot be stored (a file stands where the storage root's folder goes) is logged.
TEST_F(GameFlowTest, ADefaultProfileThatCannotBeStoredIsLogged)
{
    persist_test::TScratchProfiles profiles;
    ASSERT_EQ(profiles.Initialize(), 0);
    std::filesystem::remove_all(profiles.rootPath);
    std::ofstream(profiles.rootPath) << "x";
    TLogCapture log;
    g->CreateDefaultProfile();
    EXPECT_TRUE(log.Contains("TGameLogicManager::CreateDefaultProfile(): error: Default profile creation failed."));
    EXPECT_EQ(profiles.Manager().GetProfileCount(), 0);
}
}  // namespace
