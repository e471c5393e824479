// Saving and loading the whole game: the payload's order and version gates, the multiplayer
// rules, the named saves into a profile and the load of a saved-game file by name.

#include "farm/gamelogic/persist_fixture.h"

#include <unistd.h>

#include <memory>

#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamesave.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gamelogic_test_util.h"
#include "farm/gamelogic/help/helpmessage.h"
#include "farm/gamelogic/savecontext.h"

using namespace persist_test;

namespace
{
const char* const kSystemMarkers[kSaveSystemCount] = {
    "TTradeSystem",  "TMachinerySystem", "TAISystem",    "TGrassSystem",           "TForageSystem",
    "TPlaceableObjectSystem", "TTradeLogicManager", "TCropManager", "TDynamicTerrainManager", "THelpMessageSystem"};
// The versions from which each system's chunk is in the payload.
const int32_t kGates[kSaveSystemCount] = {0, 0, 0, 3, 4, 10, 14, 0, 0, 0};

// One chunk of a payload: its marker's text (or the raw value's name) and its bytes.
struct TEntry
{
    std::string name;
    TBytes bytes;
};

// The "game" chunk's payload as the real systems wrote it, entry by entry (the player's matrix and
// rotation are raw values; the doors' chunks come last).
std::vector<TEntry> Entries(TMemoryStream& stream)
{
    std::vector<TEntry> out;
    const int end = 4 + int(WordAt(stream, 4));
    int at = 8;
    while (at < end)
    {
        if (out.size() && (out.back().name == "TCropManager" || out.back().name == "TDynamicTerrainManager"))
        {
            // After the terrain's place: the player's matrix (64 bytes) and rotation (16).
            const uint32_t marker = WordAt(stream, at);
            if (marker != uint32_t(TName("TDynamicTerrainManager").GetValue()))
            {
                out.push_back({"player", TBytes(stream.GetPointer(at), stream.GetPointer(at) + 80)});
                at += 80;
                continue;
            }
        }
        const uint32_t marker = WordAt(stream, at);
        const int size = int(WordAt(stream, at + 4));
        std::string name = "?";
        for (const char* m : kSystemMarkers)
            if (uint32_t(TName(m).GetValue()) == marker)
                name = m;
        if (marker == uint32_t(TName("status").GetValue()))
            name = "status";
        if (marker == uint32_t(TName("TGameDoors").GetValue()))
            name = "TGameDoors";
        out.push_back({name, TBytes(stream.GetPointer(at), stream.GetPointer(at) + 4 + size)});
        at += 4 + size;
    }
    return out;
}

std::vector<std::string> Names(const std::vector<TEntry>& entries)
{
    std::vector<std::string> out;
    for (const TEntry& e : entries)
        out.push_back(e.name);
    return out;
}

// The "game" chunk of the entries.
void WriteGame(TMemoryStream* stream, const std::vector<TEntry>& entries)
{
    int32_t header[2] = {TName("game").GetValue(), 4};
    for (const TEntry& e : entries)
        header[1] += int32_t(e.bytes.size());
    stream->Write(header, 8);
    for (const TEntry& e : entries)
        stream->Write(e.bytes.data(), int(e.bytes.size()));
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

// A stream that takes `limit` bytes and then comes short.
class TLimitedStream : public TMemoryStream
{
public:
    explicit TLimitedStream(int bytes) : limit(bytes) {}
    int Write(const void* data, int n) override
    {
        const int room = limit - GetPosition();
        return TMemoryStream::Write(data, n < room ? n : room < 0 ? 0 : room);
    }
    int limit;
};

// Saving and loading the whole game with the real systems of an empty level.
class GameSaveTest : public PersistTest
{
protected:
    void SetUp() override
    {
        PersistTest::SetUp();
        ClearHudLog();
        gGame.state = kGameStateNone;
    }
    void TearDown() override
    {
        ClearHudLog();
        PersistTest::TearDown();
    }
    // The whole game saved with the current version.
    TMemoryStream& Saved()
    {
        TGameSaveContext context(&saved, kGameSaveVersion, 1);
        EXPECT_EQ(context.RecurseSave(gGameLogicManager), 0);
        return saved;
    }
    int LogCount(const char16_t* key) const
    {
        int n = 0;
        for (const std::u16string& line : HudLogLines())
            n += line == key;
        return n;
    }

    TMemoryStream saved;
};

TEST_F(GameSaveTest, SaveWritesEveryEntryInOrder)
{
    for (int multiplayer = 0; multiplayer < 2; ++multiplayer)
    {
        SCOPED_TRACE(multiplayer);
        std::unique_ptr<TSessionScope> session(multiplayer ? new TSessionScope(0) : nullptr);
        TMemoryStream stream;
        TGameSaveContext context(&stream, kGameSaveVersion, 1);
        ASSERT_EQ(context.RecurseSave(gGameLogicManager), 0);
        std::vector<std::string> expected = {"status"};
        for (int s = 0; s < kSaveDynamicTerrainManager; ++s)
            expected.push_back(kSystemMarkers[s]);
        if (!multiplayer)
            expected.push_back("TDynamicTerrainManager");
        expected.push_back("player");
        expected.push_back("THelpMessageSystem");
        EXPECT_EQ(Names(Entries(stream)), expected) << "the terrain's chunk only outside a multiplayer game";
        EXPECT_EQ(gGameLogicManager->saveInProgress, 0);
    }
}

TEST_F(GameSaveTest, FailedEntryEndsTheSave)
{
    // The stream takes the status's chunk and comes short in the trade system's marker.
    const std::vector<TEntry> entries = Entries(Saved());
    TLimitedStream stream(int(8 + entries[0].bytes.size() + 2));
    TGameSaveContext context(&stream, kGameSaveVersion, 1);
    TLogCapture log;
    EXPECT_EQ(context.RecurseSave(gGameLogicManager), 1);
    EXPECT_TRUE(log.Contains("TGameLogicManager::OnSaveGame(): error: recursive save context write error (&TradeSystem)"));
    EXPECT_FALSE(log.Contains("(&MachinerySystem)")) << "nothing after the failed entry";
    EXPECT_EQ(gGameLogicManager->saveInProgress, 0);
}

TEST_F(GameSaveTest, LoadGatesByVersion)
{
    // Each version's payload is the current one without the chunks its version does not have: a
    // reader that expected one of them would meet the next chunk's marker and log it.
    const std::vector<TEntry> current = Entries(Saved());
    for (int32_t version : {2, 3, 4, 10, 13, 14})
        for (int multiplayer = 0; multiplayer < 2; ++multiplayer)
        {
            SCOPED_TRACE(std::to_string(version) + (multiplayer ? " multiplayer" : ""));
            std::unique_ptr<TSessionScope> session(multiplayer ? new TSessionScope(0) : nullptr);
            std::vector<TEntry> entries;
            for (const TEntry& e : current)
            {
                int system = -1;
                for (int s = 0; s < kSaveSystemCount; ++s)
                    system = e.name == kSystemMarkers[s] ? s : system;
                if (system >= 0 && version < kGates[system])
                    continue;
                if (system == kSaveDynamicTerrainManager && multiplayer)
                    continue;
                if (e.name == "THelpMessageSystem" && version < kHelpFirstSaveVersion)
                {
                    // Before its first version the help points' chunk carries nothing.
                    TEntry empty{e.name, TBytes(e.bytes.begin(), e.bytes.begin() + 8)};
                    const uint32_t size = 4;
                    memcpy(&empty.bytes[4], &size, 4);
                    entries.push_back(empty);
                    continue;
                }
                entries.push_back(e);
            }
            TMemoryStream stream;
            WriteGame(&stream, entries);
            gGame.state = kGameStateNone;
            TLogCapture log;
            EXPECT_EQ(LoadGameStream(&stream, version), 0);
            for (const std::string& line : log.lines)
                EXPECT_EQ(line.find("error"), std::string::npos) << "every chunk read where it stands: " << line;
            EXPECT_EQ(stream.GetPosition(), stream.GetSize());
            EXPECT_EQ(gGame.state, int(kGameStateRunning));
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
    TMemoryStream stream;
    WriteGame(&stream, Entries(Saved()));
    for (const Case& c : cases)
    {
        gGame.state = kGameStateNone;
        gGameLogicManager->status.money = 12.0f;
        TLogCapture log;
        EXPECT_EQ(LoadGameStream(&stream, c.version), 1);
        EXPECT_TRUE(log.Contains(std::string("TGameLogicManager::OnLoadGame(): error: ") + c.message));
        EXPECT_FALSE(log.Contains("TGame::Cleanup")) << "no clean-up";
        EXPECT_EQ(gGameLogicManager->status.money, 12.0f);
        EXPECT_EQ(gGame.state, int(kGameStateNone));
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
    EXPECT_EQ(LogCount(u"locaMsgQuickSaveDone"), 2);
    // A crash save is always added as a new one.
    EXPECT_EQ(CrashSaveGame(), 0);
    EXPECT_EQ(CrashSaveGame(), 0);
    EXPECT_EQ(profile->GetSavedGameCount(), 3);
    // ... and skipped while a save, a load or a clean-up runs.
    for (int32_t* flag : {&gGameLogicManager->saveInProgress, &gGameLogicManager->loadInProgress, &gGame.cleaning})
    {
        *flag = 1;
        EXPECT_EQ(CrashSaveGame(), 0);
        EXPECT_EQ(profile->GetSavedGameCount(), 3);
        *flag = 0;
    }
    EXPECT_EQ(gGameLogicManager->saveInProgress, 0);
}

TEST_F(GameSaveTest, FailedSaveReportsFailure)
{
    ASSERT_EQ(Initialize(), 0);
    EXPECT_EQ(ReplaceSaveGame(u"AutoSave"), 1) << "no profile";
    gGameLogicManager->autoSaveTime = 30.0f;
    AutoSaveGame();
    EXPECT_EQ(LogCount(u"locaMsgSaveGameFailed"), 1);
    EXPECT_EQ(LogCount(u"locaMsgAutoSaveDone"), 0);
    EXPECT_EQ(gGameLogicManager->autoSaveTime, 0.0f) << "the auto-save timer starts again";
    ASSERT_EQ(Add(u"Anna"), 0);
    // The body's staging file cannot be made: a folder stands in its place.
    const std::string staging = tempPath + "/furrowdale-" + std::to_string(geteuid()) + "/savetemp.txt";
    std::filesystem::create_directories(staging);
    TLogCapture log;
    AutoSaveGame();
    EXPECT_EQ(LogCount(u"locaMsgSaveGameFailed"), 2);
    EXPECT_TRUE(log.Contains("TPlayerProfile::SaveGame(): Failed."));
    EXPECT_EQ(Manager().GetProfile(0)->GetSavedGameCount(), 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("anna")), std::filesystem::directory_iterator()), 1);
    std::filesystem::remove(staging);
    AutoSaveGame();
    EXPECT_EQ(LogCount(u"locaMsgAutoSaveDone"), 1);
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

    gGame.state = kGameStateNone;
    {
        TLogCapture loaded;
        gGameLogicManager->LoadGame(TName(file.c_str()));
        EXPECT_EQ(gGame.state, int(kGameStateRunning));
        EXPECT_FALSE(loaded.Contains("error")) << "every chunk read";
    }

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
        gGame.state = kGameStateNone;
        gGame.request = kGameRequestNone;
        const int result = gGameLogicManager->LoadGame(TName(other.c_str()));
        EXPECT_EQ(result, name == level ? int(kLoadGameLevelRequested) : 1) << "nothing is loaded either way";
        // The game flow loads the file once the level is there.
        EXPECT_EQ(gGame.request, name == level ? int(kGameRequestLoadFile) : int(kGameRequestNone));
        if (name == level)
            EXPECT_EQ(std::string(gGame.fileName.GetString()), other);
        EXPECT_EQ(gGame.state, int(kGameStateNone));
        // A file name too long for the game flow's request is a failure.
        const std::string longer = file + "." + std::string(150, 'f');
        WriteFile(longer, patched);
        gGame.request = kGameRequestNone;
        EXPECT_EQ(gGameLogicManager->LoadGame(TName(longer.c_str())), 1);
        EXPECT_EQ(gGame.request, int(kGameRequestNone));
        std::filesystem::remove(longer);
        std::filesystem::remove(level);
    }
    gGame.request = kGameRequestNone;
    gGame.waiting = 0;
    EXPECT_TRUE(log.Contains("TGameLogicManager::LoadGame(): error: '../level': no such level"));
    EXPECT_TRUE(log.Contains("file name too long"));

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
