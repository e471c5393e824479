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
#include "farm/gamelogic/persist_fixture.h"
#include "farm/gamelogic/savedgame.h"
#include "core/system/sysinfo.h"

namespace
{
// Drives gGame frame by frame and checks the calls that the base fixture's frame object records,
// in order. A test clears frame.calls when it wants to look at a later step alone.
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
    int FramesUntil(const char* call, int limit = 30)
    {
        // Looks through the whole record, so a call made before the wait would end it on the first
        // frame. Clear frame.calls first if the call may already be there.
        return FramesUntil([&] { return frame.Count(call) > 0; }, limit);
    }
    template <class F>
    int FramesUntil(F done, int limit = 30)
    {
        // The condition is tested after each update and frames count from 1, so a result of 10
        // means that the tenth update fulfilled it.
        for (int i = 1; i <= limit; ++i)
        {
            gGame.Update();
            if (done())
                return i;
        }
        return -1;
    }
};

// The calls a clean-up makes to the game's systems, in the order they must come. The clean-up test
// compares the entire list, so a system added to Cleanup has to be added here in its place.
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
    // Far more frames than the countdown has, and still nothing happens.
    for (int i = 0; i < 50; ++i)
        gGame.Update();
    EXPECT_TRUE(frame.calls.empty());
    gGame.waiting = 0;  // the level's cluster has loaded
    // A full ten frames after the level is there: the 50 waiting frames took nothing off the
    // countdown.
    EXPECT_EQ(FramesUntil("AISystem::NewGame"), 10);
    EXPECT_EQ(gGame.request, kGameRequestNone);
    EXPECT_EQ(gGame.countdown, 0);
}

TEST_F(GameFlowTest, NewGameSetsUpTheLevelInOrder)
{
    // Two start machines give the two CreateStartMachinery calls below; the player and the
    // registered effect likewise account for their own entries in the list.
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
    // The whole record is compared, so an extra call or a changed order fails as well.
    EXPECT_EQ(frame.calls, expected);

    // A multiplayer client takes nothing from the level; no start machinery during a tutorial.
    frame.calls.clear();
    Multiplayer(3);
    gGame._InitializeNewGame();
    EXPECT_EQ(frame.Count("TradeSystem::CreateStart"), 0);
    SinglePlayer();
    frame.tutorialRunning = 1;
    gGame._InitializeNewGame();
    // The record isn't cleared between the last two runs. The single call comes from the tutorial
    // run, as the client's run added none.
    EXPECT_EQ(frame.Count("TradeSystem::CreateStart"), 1);
    EXPECT_EQ(frame.Count("CreateStartMachinery ?"), 0);
}

TEST_F(GameFlowTest, NewGameOnTheLoadedLevelNeverReloads)
{
    // A game is already running, so this isn't the first start, which takes another path.
    gGame.state = kGameStateRunning;
    m->NewGame(LoadedLevel());
    // The level is already loaded, so nothing is waited for and the request goes straight to its
    // countdown.
    EXPECT_EQ(gGame.waiting, 0);
    EXPECT_EQ(gGame.request, kGameRequestNew);
    EXPECT_EQ(gGame.countdown, kGameCountdown);
    std::vector<std::string> expected = {"Tutorial::End", "HideMenuScreen", "Fader::Start 3", "TradeSystem::CreateClean"};
    // Only the first four calls are compared; the rest of the clean-up follows them.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), frame.calls.begin()));

    // Another level: clean-up, the level requested, request 1 after its load without countdown.
    frame.calls.clear();
    m->NewGame("otherlevel");
    EXPECT_EQ(gGame.waiting, 1);
    EXPECT_EQ(gGame.request, kGameRequestRestart);
    EXPECT_EQ(frame.IndexOf("TradeSystem::CreateClean"), 0);
    // While the level is loading, an update leaves the request as it is.
    gGame.Update();
    EXPECT_EQ(gGame.request, kGameRequestRestart);
    gGame.waiting = 0;
    // A countdown of 7 would hold back other requests for seven frames. The restart ignores it and
    // is carried out in the very next update.
    gGame.countdown = 7;
    frame.calls.clear();
    gGame.Update();  // at once
    EXPECT_EQ(frame.IndexOf("Tutorial::End"), 0);
    // The restart turns into a new-game request with a fresh countdown, so the new game itself
    // starts ten frames later.
    EXPECT_EQ(gGame.request, kGameRequestNew);
    EXPECT_EQ(gGame.countdown, kGameCountdown);
    EXPECT_EQ(FramesUntil("AISystem::NewGame"), 10);
}

TEST_F(GameFlowTest, RestartOfTheFirstGameOnlyPutsThePlayerOnFoot)
{
    m->aFPPlayer.SetCount(1);
    // No game has run yet, so there is nothing to clean up. The state moves to running and the
    // player is set, but the request stays in place.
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
        // -1 stands for no tutorial: the request still runs its countdown and ends, but starts
        // nothing.
        int index;
        int starts;
    } cases[] = {{-1, 0}, {2, 1}};
    for (const auto& c : cases)
    {
        frame.calls.clear();
        gGame.request = kGameRequestTutorial;
        gGame.tutorialIndex = c.index;
        gGame.countdown = kGameCountdown;
        // One frame short of the countdown, so nothing may have started yet.
        for (int i = 0; i < 9; ++i)
            gGame.Update();
        EXPECT_EQ(frame.Count("Tutorial::Start 2"), 0);
        gGame.Update();
        EXPECT_EQ(frame.Count("Tutorial::Start 2"), c.starts);
        EXPECT_EQ(gGame.request, kGameRequestNone);
        // The index is cleared along with the request, so a later request can't start the same
        // tutorial again.
        EXPECT_EQ(gGame.tutorialIndex, -1);
        // Ten updates make ten of these calls, for the index -1 as well.
        EXPECT_EQ(frame.Count("Tutorial::End"), 10);
    }
}

TEST_F(GameFlowTest, CleanupResetsTheGameInOrder)
{
    // The list ends with AnimalControl::Reset, which needs an animal control to be called on.
    m->aAnimalControl.SetCount(1);
    // Money and proxy index get values unlike their reset ones, so the checks at the end prove
    // that Cleanup wrote them.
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

// A scratch folder as working directory, holding a level repository file, and a profile with a
// saved game of the money 1234 (the game holds 5 afterwards): a load brings the 1234 back.
class SavedGameFlowTest : public GameFlowTest
{
protected:
    void SetUp() override
    {
        GameFlowTest::SetUp();
        // Taken before the first ASSERT: TearDown runs even when SetUp breaks off, and it needs
        // this path to go back.
        previousCwd = std::filesystem::current_path();
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        folder = std::filesystem::temp_directory_path() / ("gameflow." + std::to_string(getpid()));
        std::filesystem::create_directories(folder / "levels");
        // The level only has to exist as a file for the name check; its content isn't a real
        // repository.
        std::ofstream(folder / "levels/farm2.repository") << "x";
        profiles = std::make_unique<persist_test::TScratchProfiles>();
        ASSERT_EQ(profiles->Initialize(), 0);
        ASSERT_EQ(profiles->Add(u"Anna"), 0);
        // The game is saved with 1234 and then set to 5, so 1234 can only come back through a
        // load.
        m->status.money = 1234.0f;
        ASSERT_EQ(ReplaceSaveGame(u"Named"), 0);
        profile = profiles->Manager().GetSelectedProfile();
        savedGame = static_cast<TFarmPlayerSavedGame*>(profile->GetSavedGame(0));
        file = persist_test::Utf8(profile->GetSavedGamePath(savedGame->id));
        m->status.money = 5.0f;
        // Level names are relative, so levels/farm2.repository is found only from this folder.
        std::filesystem::current_path(folder);
    }
    void TearDown() override
    {
        // Leave the folder before removing it, or the process would be left with a working
        // directory that no longer exists.
        std::filesystem::current_path(previousCwd);
        std::filesystem::remove_all(folder);
        profiles.reset();
        GameFlowTest::TearDown();
    }
    // An exact comparison is fine, since 1234 has an exact float representation.
    bool Loaded() const { return m->status.money == 1234.0f; }
    // The saved game's file is gone: loading it fails.
    void LoseTheFile() { std::filesystem::remove(file); }

    std::filesystem::path folder, previousCwd;
    std::unique_ptr<persist_test::TScratchProfiles> profiles;
    TPlayerProfile* profile = nullptr;
    TFarmPlayerSavedGame* savedGame = nullptr;
    std::string file;
};

TEST_F(SavedGameFlowTest, SavedGameOfAnotherLevelLoadsAfterTheLevelThenContinues)
{
    // A level other than the loaded one, so LoadSavedGame can only note the request and return 0;
    // the loading itself is left to the updates.
    savedGame->level.Set("levels/farm2.repository");
    EXPECT_EQ(m->LoadSavedGame(savedGame), 0);
    EXPECT_EQ(gGame.request, kGameRequestLoadSaved);
    EXPECT_EQ(gGame.waiting, 1);
    EXPECT_EQ(gGame.savedGame, savedGame);
    EXPECT_EQ(FramesUntil([&] { return Loaded(); }, 5), -1);  // waiting for the level
    gGame.waiting = 0;
    // Ten frames after the level is there the money is back. The request then becomes a continue
    // step, which runs a countdown of its own.
    EXPECT_EQ(FramesUntil([&] { return Loaded(); }), 10);
    EXPECT_EQ(gGame.request, kGameRequestContinue);
    EXPECT_EQ(gGame.state, kGameStateRunning);
    EXPECT_EQ(gGame.savedGame, nullptr);
    EXPECT_EQ(frame.Count("Viewport::Enable 1"), 1);  // resumed
    frame.calls.clear();
    EXPECT_EQ(FramesUntil("AdminSystem::Deactivate"), 10);
    EXPECT_EQ(gGame.request, kGameRequestNone);
    // Continuing must not set up a new game over the state just loaded.
    EXPECT_EQ(frame.Count("AISystem::NewGame"), 0);
}

TEST_F(SavedGameFlowTest, SavedGameOfTheLoadedLevelLoadsAtOnce)
{
    savedGame->level.Set(LoadedLevel());
    EXPECT_EQ(m->LoadSavedGame(savedGame), 0);
    EXPECT_TRUE(Loaded());
    // The load cleans the game up first; the menu closes after it.
    ASSERT_GE(frame.calls.size(), 3u);
    // The menu and the fade are the last two calls, after everything the load itself did.
    EXPECT_EQ(frame.IndexOf("HideMenuScreen"), int(frame.calls.size()) - 2);
    EXPECT_EQ(frame.calls.back(), "Fader::Start 3");
    EXPECT_GE(frame.IndexOf("TradeSystem::CreateClean"), 0);
    EXPECT_EQ(gGame.request, kGameRequestNone);
    // A load that fails is reported, and the menu stays.
    frame.calls.clear();
    m->status.money = 5.0f;
    LoseTheFile();
    EXPECT_EQ(m->LoadSavedGame(savedGame), 1);
    EXPECT_FALSE(Loaded());
    // Not even the clean-up ran: a file that can't be read is noticed before the current game is
    // touched.
    EXPECT_TRUE(frame.calls.empty());
}

TEST_F(SavedGameFlowTest, FailedLoadsEndTheRequestInTheMenuState)
{
    // A profile's saved game.
    const std::vector<uint8_t> bytes = persist_test::ReadFile(file);
    LoseTheFile();
    gGame.request = kGameRequestLoadSaved;
    gGame.savedGame = savedGame;
    // With a countdown of 1 the request is carried out by the next update.
    gGame.countdown = 1;
    int figure = 0;
    // Any address other than null will do: the check below is that the failed load resets the
    // pointer.
    m->pPlayer = reinterpret_cast<TGameRecord<143>*>(&figure);
    gGame.Update();
    EXPECT_EQ(gGame.state, kGameStateMenu);
    EXPECT_EQ(gGame.request, kGameRequestNone);
    EXPECT_EQ(gGame.savedGame, nullptr);
    EXPECT_EQ(m->pPlayer, nullptr);
    EXPECT_FALSE(Loaded());

    // A saved-game file.
    gGame.state = kGameStateRunning;
    gGame.request = kGameRequestLoadFile;
    // The file is still missing, so loading by name fails in the same way as loading through the
    // profile.
    gGame.fileName.Set(file.c_str());
    gGame.countdown = 1;
    gGame.Update();
    EXPECT_EQ(gGame.state, kGameStateMenu);
    EXPECT_EQ(gGame.request, kGameRequestNone);
    // A file whose level is only requested loads nothing yet: no continue step follows.
    std::vector<uint8_t> otherLevel = bytes;
    const char level[] = "levels/farm2.repository";
    const int32_t count = int32_t(sizeof(level));
    // The level name lies at offset 84 as a 4-byte length followed by its text. The length counts
    // the terminator, so it is 24 for these 23 characters.
    memcpy(&otherLevel[84], &count, 4);
    memset(&otherLevel[88], 0, 64);
    // Copied without its terminator, which the zeros written just before already supply.
    memcpy(&otherLevel[88], level, sizeof(level) - 1);
    persist_test::WriteFile(file, otherLevel);
    gGame.state = kGameStateRunning;
    gGame.request = kGameRequestLoadFile;
    gGame.countdown = 1;
    gGame.Update();
    EXPECT_EQ(gGame.state, kGameStateMenu);
    // The file was readable, but its level has yet to load. A continue step now would go on with a
    // game that was never restored.
    EXPECT_NE(gGame.request, kGameRequestContinue);
    EXPECT_FALSE(Loaded());
    persist_test::WriteFile(file, bytes);
    gGame.request = kGameRequestLoadFile;
    // The attempt before left a level request behind. With waiting still set, this load would
    // never get its turn.
    gGame.waiting = 0;
    gGame.countdown = 1;
    gGame.Update();
    EXPECT_EQ(gGame.request, kGameRequestContinue);
    EXPECT_TRUE(Loaded());
    gResourceManager->RequestRepository(nullptr);
}

TEST_F(SavedGameFlowTest, SavedGameLevelMustBeAnExistingRelativeRepository)
{
    // The second name leads to a file that exists and is refused all the same, because of the step
    // up in its path. An absolute path is refused as well.
    for (const char* level : {"../farm2.repository", "levels/../levels/farm2.repository",
                              "/tmp/farm2.repository", "levels/missing.repository", ""})
    {
        savedGame->level.Set(level);
        TLogCapture log;
        EXPECT_EQ(m->LoadSavedGame(savedGame), 1) << level;
        // The name is checked before anything is requested, so a refusal leaves no request and no
        // wait behind.
        EXPECT_EQ(gGame.request, kGameRequestNone) << level;
        EXPECT_EQ(gGame.waiting, 0) << level;
        EXPECT_TRUE(log.Contains("no such level")) << level;
    }
    // The counterpart: a plain relative name of the file that SetUp wrote is accepted.
    EXPECT_TRUE(__IsLoadableLevelName("levels/farm2.repository"));
}

// The first start makes a profile named after the account (cut to 31 characters), or "player"
// where the account's name is not one a profile can carry; with a profile there is none to make.
TEST_F(GameFlowTest, DefaultProfileIsNamedAfterTheAccount)
{
    persist_test::TScratchProfiles profiles;
    ASSERT_EQ(profiles.Initialize(), 0);
    m->CreateDefaultProfile();
    ASSERT_EQ(profiles.Manager().GetProfileCount(), 1);
    std::u16string account = __GetUserName();
    // Cut before the check, so that the name tested is the one the profile would carry.
    account = account.substr(0, 31);
    const std::u16string expected = __IsValidProfileName(account.c_str()) ? account : u"player";
    EXPECT_EQ(profiles.NameOf(0), expected);
    EXPECT_EQ(profiles.SelectedName(), expected);
    EXPECT_FALSE(__IsValidProfileName(u"")) << "an empty account name gives the player profile";
    // A second call finds the profile and adds none.
    m->CreateDefaultProfile();
    EXPECT_EQ(profiles.Manager().GetProfileCount(), 1);
}

// A profile that cannot be stored (a file stands where the storage root's folder goes) is logged.
TEST_F(GameFlowTest, ADefaultProfileThatCannotBeStoredIsLogged)
{
    persist_test::TScratchProfiles profiles;
    ASSERT_EQ(profiles.Initialize(), 0);
    // With the folder replaced by a file of the same name, no folder can be created below it and
    // storing the profile fails.
    std::filesystem::remove_all(profiles.rootPath);
    std::ofstream(profiles.rootPath) << "x";
    TLogCapture log;
    m->CreateDefaultProfile();
    EXPECT_TRUE(log.Contains("TGameLogicManager::CreateDefaultProfile(): error: Default profile creation failed."));
    // The failed profile must not stay in the list, where it could be selected without anything
    // stored behind it.
    EXPECT_EQ(profiles.Manager().GetProfileCount(), 0);
}
}  // namespace
