// The game flow: requests waiting for the level and the countdown, new games on the loaded and on
// another level, restarts, tutorials, loading saved games (and its failures), the clean-up and the
// default profile.

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/system/resourcemanager.h"
#include "farm/gamelogic/frame_test_fixture.h"
#include "farm/gamelogic/gamesave.h"
#include "farm/gamelogic/gamelogic_test_util.h"

namespace
{
class GameFlowTest : public GameFrameFixture
{
protected:
    void TearDown() override
    {
        // Nothing requested stays for a later load.
        gResourceManager->RequestRepository(nullptr);
        GameFrameFixture::TearDown();
    }
    const char* LoadedLevel() { return gResourceManager->GetRepositoryName().GetString(); }
    // Updates until a call shows up; the number of frames it took (-1: not within the limit).
    int FramesUntil(const std::string& call, int limit = 30)
    {
        for (int i = 1; i <= limit; ++i)
        {
            gGame.Update();
            if (frame.Count(call) > 0)
                return i;
        }
        return -1;
    }
};

const std::vector<std::string> kCleanup = {
    "TradeSystem::CreateClean", "GameLandSystem::ClearOwnership", "PlaceableObjectSystem::Clear", "Crops::Clear",
    "HelpMessageSystem::ResetDone", "AISystem::Clear", "Terrain::ResetChanges", "MachinerySystem::ResetAll",
    "Gardens::Clear", "AnimalControl::Reset",
};

TEST_F(GameFlowTest, RequestWaitsForTheLevelThenTenFrames)
{
    gGame.request = kGameRequestNew;
    gGame.countdown = kGameCountdown;
    gGame.waiting = 1;
    for (int i = 0; i < 50; ++i)
        gGame.Update();
    EXPECT_TRUE(frame.calls.empty());
    gGameSeams.flow->TGameFlowSeam::ClearWaiting();  // the level's cluster has loaded
    EXPECT_EQ(gGame.waiting, 0);
    EXPECT_EQ(FramesUntil("AISystem::NewGame"), 10);
    EXPECT_EQ(gGame.request, kGameRequestNone);
    EXPECT_EQ(gGame.countdown, 0);
}

TEST_F(GameFlowTest, NewGameSetsUpTheLevelInOrder)
{
    m->aCreateMachinery.SetCount(2);
    int effects = 0;
    frame.effects["Effects"] = &effects;
    m->aFPPlayer.SetCount(1);
    gGame._InitializeNewGame();
    std::vector<std::string> expected = {"AdminSystem::Deactivate", "TradeSystem::CreateStart",
                                         "CreateStartMachinery ?", "CreateStartMachinery ?",
                                         "GameLandSystem::ResetOwnership", "AISystem::NewGame",
                                         "Tutorial::CreateField", "RequestControl", "FPPlayer::ShowCamera ?",
                                         "Effects::Apply", "Atmosphere::Update 1000"};
    EXPECT_EQ(frame.calls, expected);

    // A multiplayer client takes nothing from the level; no start machinery during a tutorial.
    frame.calls.clear();
    seams.multiplayerActive = 1;
    seams.localPlayerId = 3;
    gGame._InitializeNewGame();
    EXPECT_EQ(frame.Count("TradeSystem::CreateStart"), 0);
    seams.multiplayerActive = 0;
    frame.tutorialRunning = 1;
    gGame._InitializeNewGame();
    EXPECT_EQ(frame.Count("TradeSystem::CreateStart"), 1);
    EXPECT_EQ(frame.Count("CreateStartMachinery ?"), 0);
}

TEST_F(GameFlowTest, NewGameOnTheLoadedLevelNeverReloads)
{
    gGame.state = kGameStateRunning;
    m->NewGame(LoadedLevel());
    EXPECT_EQ(gGame.waiting, 0);
    EXPECT_EQ(gGame.request, kGameRequestNew);
    EXPECT_EQ(gGame.countdown, kGameCountdown);
    std::vector<std::string> expected = {"Tutorial::End", "HideMenuScreen", "Fader::Start 3", "TradeSystem::CreateClean"};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), frame.calls.begin()));

    // Another level: clean-up, the level requested, request 1 after its load without countdown.
    frame.calls.clear();
    m->NewGame("otherlevel");
    EXPECT_EQ(gGame.waiting, 1);
    EXPECT_EQ(gGame.request, kGameRequestRestart);
    EXPECT_EQ(frame.IndexOf("TradeSystem::CreateClean"), 0);
    gGame.Update();
    EXPECT_EQ(gGame.request, kGameRequestRestart);
    gGame.waiting = 0;
    gGame.countdown = 7;
    frame.calls.clear();
    gGame.Update();  // at once
    EXPECT_EQ(frame.IndexOf("Tutorial::End"), 0);
    EXPECT_EQ(gGame.request, kGameRequestNew);
    EXPECT_EQ(gGame.countdown, kGameCountdown);
    EXPECT_EQ(FramesUntil("AISystem::NewGame"), 10);
}

TEST_F(GameFlowTest, RestartOfTheFirstGameOnlyPutsThePlayerOnFoot)
{
    m->aFPPlayer.SetCount(1);
    gGame.state = kGameStateNone;
    gGame.request = kGameRequestRestart;
    gGame.Update();
    EXPECT_EQ(gGame.state, kGameStateRunning);
    EXPECT_EQ(gGame.request, kGameRequestRestart);
    EXPECT_EQ(frame.Count("MultiPlayer::StartGame"), 1);
    EXPECT_EQ(m->pPlayer, m->aFPPlayer[0]);
    EXPECT_EQ(frame.Count("TradeSystem::CreateClean"), 0);
    // The next frame restarts with the clean-up.
    gGame.Update();
    EXPECT_EQ(frame.Count("TradeSystem::CreateClean"), 1);
    EXPECT_EQ(gGame.request, kGameRequestNew);
}

TEST_F(GameFlowTest, TutorialRequestStartsItsTutorialOnce)
{
    struct
    {
        int index;
        int starts;
    } cases[] = {{-1, 0}, {2, 1}};
    for (const auto& c : cases)
    {
        frame.calls.clear();
        gGame.request = kGameRequestTutorial;
        gGame.tutorialIndex = c.index;
        gGame.countdown = kGameCountdown;
        for (int i = 0; i < 9; ++i)
            gGame.Update();
        EXPECT_EQ(frame.Count("Tutorial::Start 2"), 0);
        gGame.Update();
        EXPECT_EQ(frame.Count("Tutorial::Start 2"), c.starts);
        EXPECT_EQ(gGame.request, kGameRequestNone);
        EXPECT_EQ(gGame.tutorialIndex, -1);
        EXPECT_EQ(frame.Count("Tutorial::End"), 10);
    }
}

TEST_F(GameFlowTest, CleanupResetsTheGameInOrder)
{
    m->aAnimalControl.SetCount(1);
    m->status.money = 5.0f;
    m->proxyIndex = 4;
    gGame.Cleanup();
    std::vector<std::string> calls;
    for (const std::string& c : frame.calls)
        if (c != "RequestControl" && c.rfind("FPPlayer", 0) != 0)
            calls.push_back(c);
    EXPECT_EQ(calls, kCleanup);
    EXPECT_EQ(m->status.money, 800000.0f);
    EXPECT_EQ(m->proxyIndex, -1);
}

// A scratch folder as working directory, holding a level repository file.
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
        std::filesystem::current_path(folder);
        frame.objects = {&savedGameObject};
        frame.profile = &profileObject;
    }
    void TearDown() override
    {
        std::filesystem::current_path(previousCwd);
        std::filesystem::remove_all(folder);
        GameFlowTest::TearDown();
    }
    std::filesystem::path folder, previousCwd;
    int savedGameObject = 0;
    int profileObject = 0;
};

TEST_F(SavedGameFlowTest, SavedGameOfAnotherLevelLoadsAfterTheLevelThenContinues)
{
    frame.savedGameLevel = "levels/farm2.repository";
    EXPECT_EQ(m->LoadSavedGame(&savedGameObject), 0);
    EXPECT_EQ(gGame.request, kGameRequestLoadSaved);
    EXPECT_EQ(gGame.waiting, 1);
    EXPECT_EQ(gGame.savedGame, &savedGameObject);
    EXPECT_EQ(FramesUntil("Profile::LoadGame 0", 5), -1);  // waiting for the level
    gGame.waiting = 0;
    EXPECT_EQ(FramesUntil("Profile::LoadGame 0"), 10);
    EXPECT_EQ(gGame.request, kGameRequestContinue);
    EXPECT_EQ(gGame.state, kGameStateRunning);
    EXPECT_EQ(gGame.savedGame, nullptr);
    EXPECT_EQ(frame.Count("Viewport::Enable 1"), 1);  // resumed
    frame.calls.clear();
    EXPECT_EQ(FramesUntil("AdminSystem::Deactivate"), 10);
    EXPECT_EQ(gGame.request, kGameRequestNone);
    EXPECT_EQ(frame.Count("AISystem::NewGame"), 0);
}

TEST_F(SavedGameFlowTest, SavedGameOfTheLoadedLevelLoadsAtOnce)
{
    frame.savedGameLevel = LoadedLevel();
    EXPECT_EQ(m->LoadSavedGame(&savedGameObject), 0);
    std::vector<std::string> expected = {"Profile::LoadGame 0", "HideMenuScreen", "Fader::Start 3"};
    EXPECT_EQ(frame.calls, expected);
    EXPECT_EQ(gGame.request, kGameRequestNone);
    // A load that fails is reported, and the menu stays.
    frame.calls.clear();
    frame.profileLoadResult = 1;
    EXPECT_EQ(m->LoadSavedGame(&savedGameObject), 1);
    EXPECT_EQ(frame.calls, std::vector<std::string>{"Profile::LoadGame 0"});
}

TEST_F(SavedGameFlowTest, FailedLoadsEndTheRequestInTheMenuState)
{
    // A profile's saved game.
    frame.profileLoadResult = 1;
    gGame.request = kGameRequestLoadSaved;
    gGame.savedGame = &savedGameObject;
    gGame.countdown = 1;
    m->pPlayer = reinterpret_cast<TGameRecord<143>*>(&profileObject);
    gGame.Update();
    EXPECT_EQ(gGame.state, kGameStateMenu);
    EXPECT_EQ(gGame.request, kGameRequestNone);
    EXPECT_EQ(gGame.savedGame, nullptr);
    EXPECT_EQ(m->pPlayer, nullptr);
    gGame.Update();
    EXPECT_EQ(frame.Count("Profile::LoadGame 0"), 1);

    // A saved-game file.
    gGame.state = kGameStateRunning;
    frame.loadGameResult = 1;
    gGame.request = kGameRequestLoadFile;
    gGame.fileName.Set("saves/1.save");
    gGame.countdown = 1;
    gGame.Update();
    EXPECT_EQ(frame.Count("LoadGame saves/1.save"), 1);
    EXPECT_EQ(gGame.state, kGameStateMenu);
    EXPECT_EQ(gGame.request, kGameRequestNone);
    // A file whose level is only requested loads nothing yet: no continue step follows.
    gGame.state = kGameStateRunning;
    frame.loadGameResult = kLoadGameLevelRequested;
    gGame.request = kGameRequestLoadFile;
    gGame.countdown = 1;
    gGame.Update();
    EXPECT_EQ(gGame.state, kGameStateMenu);
    EXPECT_NE(gGame.request, kGameRequestContinue);
    frame.loadGameResult = 0;
    gGame.request = kGameRequestLoadFile;
    gGame.countdown = 1;
    gGame.Update();
    EXPECT_EQ(gGame.request, kGameRequestContinue);
}

TEST_F(SavedGameFlowTest, SavedGameLevelMustBeAnExistingRelativeRepository)
{
    for (const char* level : {"../farm2.repository", "levels/../levels/farm2.repository",
                              "/tmp/farm2.repository", "levels/missing.repository", ""})
    {
        frame.savedGameLevel = level;
        TLogCapture log;
        EXPECT_EQ(m->LoadSavedGame(&savedGameObject), 1) << level;
        EXPECT_EQ(gGame.request, kGameRequestNone) << level;
        EXPECT_EQ(gGame.waiting, 0) << level;
        EXPECT_TRUE(log.Contains("no such level")) << level;
    }
    EXPECT_TRUE(__IsLoadableLevelName("levels/farm2.repository"));
}

TEST_F(GameFlowTest, DefaultProfileIsNamedAfterTheAccount)
{
    frame.profiles = 1;
    m->CreateDefaultProfile();
    EXPECT_TRUE(frame.createdProfiles.empty());

    frame.profiles = 0;
    m->CreateDefaultProfile();
    ASSERT_EQ(frame.createdProfiles.size(), 1u);
    EXPECT_LE(frame.createdProfiles[0].size(), 31u);
    EXPECT_EQ(frame.Count("ProfileManager::AddProfile"), 1);

    struct
    {
        int validName, addResult, creations, destroys;
    } failures[] = {{0, 0, 1, 0}, {1, 1, 2, 1}};
    for (const auto& f : failures)
    {
        frame.validName = f.validName;
        frame.addProfileResult = f.addResult;
        TLogCapture log;
        m->CreateDefaultProfile();
        EXPECT_TRUE(log.Contains("TGameLogicManager::CreateDefaultProfile(): error: Default profile creation failed."));
        EXPECT_EQ(int(frame.createdProfiles.size()), f.creations);
        EXPECT_EQ(frame.Count("Profile::Destroy"), f.destroys);
    }
}

TEST_F(GameFlowTest, AnAccountNameNoProfileCanCarryGivesThePlayerProfile)
{
    // An empty account name is such a name.
    EXPECT_EQ(TSaveGameSeam().IsValidProfileName(u""), 0);
    frame.onlyValidName = u"player";
    m->CreateDefaultProfile();
    EXPECT_EQ(frame.createdProfiles, std::vector<std::u16string>{u"player"});
    EXPECT_EQ(frame.Count("ProfileManager::AddProfile"), 1);
}
}  // namespace
