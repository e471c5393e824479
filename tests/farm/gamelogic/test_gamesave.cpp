// Saving and loading the whole game: the payload's order and version gates, the multiplayer
// rules, the named saves into a profile and the load of a saved-game file by name.

#include "farm/gamelogic/persist_fixture.h"

#include <unistd.h>

#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamesave.h"
#include "farm/gamelogic/recording_seams.h"
#include "farm/gamelogic/savecontext.h"

using namespace persist_test;

namespace
{
const char* const kSystemMarkers[kSaveSystemCount] = {
    "TTradeSystem",  "TMachinerySystem", "TAISystem",    "TGrassSystem",           "TForageSystem",
    "TPlaceableObjectSystem", "TTradeLogicManager", "TCropManager", "TDynamicTerrainManager", "THelpMessageSystem"};

class TRecordingSaveSeams : public TSaveSystemsSeam, public TPlayerBodySeam, public TProfileDataSeam, public TSaveFlowSeam
{
public:
    TRecordingSaveSeams() { gSaveSeams = TSaveSeams{this, this, this, this}; }
    ~TRecordingSaveSeams() override { gSaveSeams.Reset(); }

    int SaveChunk(int system, TGameSaveContext* c) override
    {
        calls.push_back(std::string("save ") + kSystemMarkers[system]);
        return system == failSystem ? 1 : c->WriteInt(system);
    }
    int LoadChunk(int system, TGameSaveContext* c) override
    {
        calls.push_back(std::string("load ") + kSystemMarkers[system]);
        int32_t value;
        return c->ReadInt(&value) || value != system;
    }
    void TerrainResetChanges(const char* name) override { calls.push_back(std::string("terrain.Reset ") + name); }
    void GetWorldMatrix(TMatrix* world) override { *world = matrix; }
    void SetWorldMatrix(const TMatrix& world) override { loadedMatrix = world; }
    void EndTutorial() override { calls.push_back("tutorial.End"); }
    // A profile written by a save: the save's flag as it stands then.
    void SaveAchievements(uint8_t*) override { profileWrittenInSave.push_back(gGameLogicManager->saveInProgress); }
    void Cleanup() override { calls.push_back("flow.Cleanup"); }
    int IsCleanupRunning() override { return cleanupRunning; }
    void SetGameState(int state) override { calls.push_back("flow.SetGameState " + std::to_string(state)); }
    void ExitVehicle(int flag) override { calls.push_back("flow.ExitVehicle " + std::to_string(flag)); }
    int RequestLevelForLoad(TName file, const char* level) override
    {
        calls.push_back(std::string("flow.RequestLevel ") + level);
        return requestResult;
    }
    void ResetAutoSaveTimer() override { calls.push_back("flow.ResetAutoSaveTimer"); }

    int Count(const std::string& text) const { return int(std::count(calls.begin(), calls.end(), text)); }
    std::vector<std::string> Loaded() const
    {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.rfind("load ", 0) == 0)
                out.push_back(c.substr(5));
        return out;
    }

    std::vector<std::string> calls;
    int failSystem = -1;
    int cleanupRunning = 0;
    int requestResult = 0;
    std::vector<int> profileWrittenInSave;
    TMatrix matrix = TMatrix::cIdentity;
    TMatrix loadedMatrix{};
};

// The "game" chunk as a file of that version writes it (each system chunk holds its index).
void WriteGame(TMemoryStream* stream, int32_t version, bool multiplayer)
{
    TGameSaveContext context(stream, kGameSaveVersion, 1);
    TGameStatus status;
    struct TPayload
    {
        int32_t version;
        bool multiplayer;
        TGameStatus* status;
    } payload{version, multiplayer, &status};
    context._RecurseSave(TName("game"), &payload, [](void* p, TGameSaveContext* c) {
        TPayload* g = static_cast<TPayload*>(p);
        static const int32_t gates[kSaveSystemCount] = {0, 0, 0, 3, 4, 10, 14, 0, 0, 0};
        int failed = c->RecurseSave(g->status);
        for (int s = 0; s < kSaveSystemCount; ++s)
        {
            if (g->version < gates[s] || (s == kSaveDynamicTerrainManager && g->multiplayer))
                continue;
            if (s == kSaveHelpMessageSystem)
                failed |= c->WriteMatrix(TMatrix::cIdentity) | c->WriteVector(TVector(1, 2, 3, 4));
            int32_t index = s;
            failed |= c->_RecurseSave(TName(kSystemMarkers[s]), &index, [](void* i, TGameSaveContext* cc) {
                return cc->WriteInt(*static_cast<int32_t*>(i));
            });
        }
        return failed;
    });
}

int LoadGameStream(TMemoryStream* stream, int32_t version)
{
    stream->Seek(0, kSeekStart);
    TGameSaveContext context(stream, version, 0);
    int result = -1;
    context._RecurseLoad(TName("game"), &result, [](void* r, TGameSaveContext* c) {
        return *static_cast<int*>(r) = gGameLogicManager->OnLoadGame(c);
    });
    return result;
}

class GameSaveTest : public PersistTest
{
protected:
    void SetUp() override
    {
        PersistTest::SetUp();
        gSaveSeams = TSaveSeams{&save, &save, &save, &save};
    }
    TRecordingSeams seams;
    TRecordingSaveSeams save;
};

TEST_F(GameSaveTest, SaveWritesEveryEntryInOrder)
{
    for (int multiplayer = 0; multiplayer < 2; ++multiplayer)
    {
        SCOPED_TRACE(multiplayer);
        seams.multiplayerActive = multiplayer;
        save.calls.clear();
        TMemoryStream stream;
        TGameSaveContext context(&stream, kGameSaveVersion, 1);
        ASSERT_EQ(context.RecurseSave(gGameLogicManager), 0);
        std::vector<std::string> expected;
        for (int s = 0; s < kSaveSystemCount; ++s)
            if (!(multiplayer && s == kSaveDynamicTerrainManager))
                expected.push_back(std::string("save ") + kSystemMarkers[s]);
        EXPECT_EQ(save.calls, expected);
        EXPECT_EQ(gGameLogicManager->saveInProgress, 0);
    }
}

TEST_F(GameSaveTest, FailedEntryEndsTheSave)
{
    save.failSystem = kSaveMachinerySystem;
    TMemoryStream stream;
    TGameSaveContext context(&stream, kGameSaveVersion, 1);
    TLogCapture log;
    EXPECT_EQ(context.RecurseSave(gGameLogicManager), 1);
    EXPECT_TRUE(log.Contains("TGameLogicManager::OnSaveGame(): error: recursive save context write error (&MachinerySystem)"));
    EXPECT_EQ(save.Count("save TAISystem"), 0);
    EXPECT_EQ(gGameLogicManager->saveInProgress, 0);
}

TEST_F(GameSaveTest, LoadGatesByVersion)
{
    struct Case
    {
        int32_t version;
        bool multiplayer;
        std::vector<std::string> read;
    } cases[] = {
        {2, false, {"TTradeSystem", "TMachinerySystem", "TAISystem", "TCropManager", "TDynamicTerrainManager", "THelpMessageSystem"}},
        {13, false, {"TTradeSystem", "TMachinerySystem", "TAISystem", "TGrassSystem", "TForageSystem", "TPlaceableObjectSystem",
                     "TCropManager", "TDynamicTerrainManager", "THelpMessageSystem"}},
        {14, true, {"TTradeSystem", "TMachinerySystem", "TAISystem", "TGrassSystem", "TForageSystem", "TPlaceableObjectSystem",
                    "TTradeLogicManager", "TCropManager", "THelpMessageSystem"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.version);
        seams.multiplayerActive = c.multiplayer;
        save.calls.clear();
        TMemoryStream stream;
        WriteGame(&stream, c.version, c.multiplayer);
        TLogCapture log;
        EXPECT_EQ(LoadGameStream(&stream, c.version), 0);
        EXPECT_EQ(save.Loaded(), c.read);
        EXPECT_FALSE(log.Contains("error"));
        EXPECT_EQ(save.Count("terrain.Reset terrain/multiplayer.save"), c.multiplayer ? 1 : 0);
        EXPECT_EQ(save.Count("tutorial.End"), 1);
        EXPECT_EQ(save.Count("flow.SetGameState 1"), 1);
        EXPECT_EQ(save.Count("flow.ExitVehicle 0"), 1);
        EXPECT_EQ(gGameLogicManager->loadInProgress, 0);
    }
}

TEST_F(GameSaveTest, VersionOutOfRangeChangesNothing)
{
    struct Case
    {
        int32_t version;
        const char* message;
    } cases[] = {{15, "invalid patch version (current version is 14)"}, {1, "unsupported save game version."}};
    for (const Case& c : cases)
    {
        save.calls.clear();
        seams.multiplayerActive = 1;
        TMemoryStream stream;
        WriteGame(&stream, 14, true);
        TLogCapture log;
        EXPECT_EQ(LoadGameStream(&stream, c.version), 1);
        EXPECT_TRUE(log.Contains(std::string("TGameLogicManager::OnLoadGame(): error: ") + c.message));
        EXPECT_TRUE(save.calls.empty()) << save.calls.front();
    }
}

TEST_F(GameSaveTest, QuickSaveTwiceLeavesOneQuickSave)
{
    ASSERT_EQ(Initialize(), 0);
    ASSERT_EQ(Add(u"Anna"), 0);
    TPlayerProfile* profile = Manager().GetProfile(0);
    gCommandManager->ExecuteLine("quick.save");
    gCommandManager->ExecuteLine("quick.save");
    ASSERT_EQ(profile->GetSavedGameCount(), 1);
    EXPECT_EQ(std::u16string(static_cast<TFarmPlayerSavedGame*>(profile->GetSavedGame(0))->name.GetString()), u"QuickSave");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("anna")), std::filesystem::directory_iterator()), 2)
        << "the profile file and one saved game";
    EXPECT_EQ(seams.Count("log.AddLogKey locaMsgQuickSaveDone"), 2);
    // A crash save is always added as a new one.
    EXPECT_EQ(CrashSaveGame(), 0);
    EXPECT_EQ(CrashSaveGame(), 0);
    EXPECT_EQ(profile->GetSavedGameCount(), 3);
    // ... and skipped while a save, a load or a clean-up runs.
    for (int32_t* flag : {&gGameLogicManager->saveInProgress, &gGameLogicManager->loadInProgress, &save.cleanupRunning})
    {
        *flag = 1;
        EXPECT_EQ(CrashSaveGame(), 0);
        EXPECT_EQ(profile->GetSavedGameCount(), 3);
        *flag = 0;
    }
    // A save is in progress until its profile is written, long after the body.
    save.profileWrittenInSave.clear();
    gCommandManager->ExecuteLine("quick.save");
    ASSERT_FALSE(save.profileWrittenInSave.empty());
    EXPECT_EQ(save.profileWrittenInSave.back(), 1);
    EXPECT_EQ(gGameLogicManager->saveInProgress, 0);
}

TEST_F(GameSaveTest, FailedSaveReportsFailure)
{
    ASSERT_EQ(Initialize(), 0);
    EXPECT_EQ(ReplaceSaveGame(u"AutoSave"), 1) << "no profile";
    AutoSaveGame();
    EXPECT_EQ(seams.Count("log.AddLogKey locaMsgSaveGameFailed"), 1);
    EXPECT_EQ(seams.Count("log.AddLogKey locaMsgAutoSaveDone"), 0);
    EXPECT_EQ(save.Count("flow.ResetAutoSaveTimer"), 1);
    ASSERT_EQ(Add(u"Anna"), 0);
    save.failSystem = kSaveTradeSystem;
    TLogCapture log;
    AutoSaveGame();
    EXPECT_EQ(seams.Count("log.AddLogKey locaMsgSaveGameFailed"), 2);
    EXPECT_TRUE(log.Contains("TPlayerProfile::SaveGame(): Failed."));
    EXPECT_EQ(Manager().GetProfile(0)->GetSavedGameCount(), 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("anna")), std::filesystem::directory_iterator()), 1);
    save.failSystem = -1;
    AutoSaveGame();
    EXPECT_EQ(seams.Count("log.AddLogKey locaMsgAutoSaveDone"), 1);
}

TEST_F(GameSaveTest, LoadByFileName)
{
    ASSERT_EQ(Initialize(), 0);
    ASSERT_EQ(Add(u"Anna"), 0);
    TPlayerProfile* profile = Manager().GetProfile(0);
    ASSERT_EQ(ReplaceSaveGame(u"Named"), 0);
    const std::string file = Utf8(profile->GetSavedGamePath(profile->GetSavedGame(0)->id));
    TLogCapture log;
    gGameLogicManager->LoadGame(TName((file + ".missing").c_str()));
    EXPECT_TRUE(log.Contains("TGameLogicManager::LoadGame(): error: Unable to load saved game file '" + file + ".missing'."));

    save.calls.clear();
    gGameLogicManager->LoadGame(TName(file.c_str()));
    EXPECT_EQ(save.Count("flow.SetGameState 1"), 1);
    EXPECT_EQ(save.Loaded().size(), size_t(kSaveSystemCount));

    // A header naming another level: requested only when it is a safe, existing repository.
    TBytes bytes = ReadFile(file);
    const std::string level = "onda-persist-level-" + std::to_string(getpid());
    const char* levels[] = {"../level", "/etc/passwd", "missing-level", level.c_str()};
    for (const char* name : levels)
    {
        SCOPED_TRACE(name);
        TBytes patched = bytes;
        const int32_t count = int32_t(strlen(name) + 1);
        memcpy(&patched[84], &count, 4);
        memset(&patched[88], 0, 64);
        memcpy(&patched[88], name, strlen(name));
        const std::string other = file + ".other";
        WriteFile(other, patched);
        WriteFile(level, {1});
        save.calls.clear();
        const int result = gGameLogicManager->LoadGame(TName(other.c_str()));
        EXPECT_EQ(result, name == level ? int(kLoadGameLevelRequested) : 1) << "nothing is loaded either way";
        EXPECT_EQ(save.Count(std::string("flow.RequestLevel ") + name), name == level ? 1 : 0);
        EXPECT_EQ(save.Count("flow.SetGameState 1"), 0);
        // A request the game flow refuses (a file name that does not fit it) is a failure.
        save.requestResult = 1;
        EXPECT_EQ(gGameLogicManager->LoadGame(TName(other.c_str())), 1);
        save.requestResult = 0;
        std::filesystem::remove(level);
    }
    EXPECT_TRUE(log.Contains("TGameLogicManager::LoadGame(): error: '../level': no such level"));
    const std::string tooLong(200, 'f');
    EXPECT_EQ(TSaveFlowSeam().RequestLevelForLoad(TName(tooLong.c_str()), "level"), 1);
    EXPECT_TRUE(log.Contains("'" + tooLong + "': file name too long"));

    // The table of files loaded by name holds 128.
    const int before = GetLoadedGameCount();
    for (int i = before; i <= kLoadedGamesMax; ++i)
    {
        const std::string copy = file + "." + std::to_string(i);
        WriteFile(copy, bytes);
        gGameLogicManager->LoadGame(TName(copy.c_str()));
    }
    EXPECT_EQ(GetLoadedGameCount(), int(kLoadedGamesMax));
    EXPECT_TRUE(log.Contains("more than 128 saved games loaded."));
}
}  // namespace
