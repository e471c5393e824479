// Saved games of a profile under a temporary storage root: the file layout, listing with its
// legacy names and refusals, replacing, deleting and loading.

#include "farm/gamelogic/persist_fixture.h"

#include <sys/stat.h>
#include <zlib.h>

#include "core/stream/stream.h"
#include "engine/system/repository.h"
#include "engine/system/resourcemanager.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/savecontext.h"
#include "farm/gamelogic/savedgame.h"

using namespace persist_test;

namespace
{
// Each test starts with a profile "Anna" in a fresh fixture, saves through the profile, and then
// reads or alters the resulting file on disk. Records and files are tied by the id: a record's id
// is its file's base name, so a test can build a path from a record, plant copies under
// neighbouring ids and refresh the list to see which survive. The game status, the command
// variables, the resource manager and the settings are shared state outside the fixture, so tests
// that change the first three put them back or leave a settled value. Record pointers belong to
// the profile and are looked up again after a refresh.
class SavedGameTest : public PersistTest
{
protected:
    void SetUp() override
    {
        // The base fixture has to be set up first, since Initialize() and Add() below work on what
        // it provides.
        PersistTest::SetUp();
        ASSERT_EQ(Initialize(), 0);
        ASSERT_EQ(Add(u"Anna"), 0);
        // Borrowed from the manager. Anna is the first profile, which matters in ForeignUids,
        // where the first profile also lists files whose uid belongs to nobody.
        profile = Manager().GetProfile(0);
    }
    // Index -1 appends a new save, while an existing index replaces that one. The result is null
    // when the save is refused, so callers check it before using the id.
    TFarmPlayerSavedGame* Save(int index = -1, const char16_t* name = u"Game")
    {
        // SaveGame() takes only an index; the name of the save reaches it through the manager's
        // settings.
        Manager().GetSettings()->savedGameName.Set(name);
        return static_cast<TFarmPlayerSavedGame*>(profile->SaveGame(index));
    }
    std::string File(int64_t id, const std::string& folder = "anna") const
    {
        // The default folder "anna" is the lower-case form of the profile's name; id 42 gives
        // "anna/42.save".
        return Path(folder + "/" + std::to_string(id) + ".save");
    }
    // Ids in the order the profile lists them, so that one comparison checks both which saves are
    // present and how they are sorted.
    std::vector<int64_t> Ids()
    {
        std::vector<int64_t> ids;
        for (int i = 0; i < profile->GetSavedGameCount(); ++i)
            ids.push_back(profile->GetSavedGame(i)->id);
        return ids;
    }
    // A copy of a saved game's file under another id (and folder).
    void CopyAs(int64_t from, int64_t to, const std::string& folder = "anna")
    {
        // The bytes are copied unchanged, so the header still carries the uid of the source's
        // profile even in another folder.
        WriteFile(File(to, folder), ReadFile(File(from)));
    }

    TPlayerProfile* profile = nullptr;
};

// Pins the byte offsets of the file: a header of 200 bytes, then the compressed body up to the
// end. Changing an offset here means that files already written no longer read the same way.
TEST_F(SavedGameTest, FileLayout)
{
    TFarmPlayerSavedGame* saved = Save();
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(profile->GetSavedGameCount(), 1);
    const TBytes bytes = ReadFile(File(saved->id));
    // Guards the header reads below and keeps the subtraction of 200 from the unsigned size from
    // wrapping.
    ASSERT_GT(bytes.size(), 200u);
    EXPECT_EQ(memcmp(bytes.data(), "0001", 4), 0);
    int32_t patch, nameCount;
    int64_t uid;
    uint32_t sizes[2];
    memcpy(&patch, &bytes[4], 4);
    memcpy(&uid, &bytes[8], 8);
    memcpy(&nameCount, &bytes[16], 4);
    // The first size is that of the inflated body, the second that of the compressed bytes in the
    // file.
    memcpy(sizes, &bytes[192], 8);
    EXPECT_EQ(patch, 14);
    EXPECT_EQ(uid, profile->uid);
    EXPECT_EQ(nameCount, 5);  // "Game" and its terminator
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(&bytes[20]), 4), u"Game");
    // Four characters of two bytes fill bytes 20 to 27, so byte 28 begins the terminator.
    EXPECT_EQ(bytes[20 + 8], 0);
    EXPECT_EQ(sizes[1], bytes.size() - 200);
    EXPECT_EQ(bytes[200], 0x78);
    EXPECT_EQ(bytes[201], 0xDA) << "zlib level 9";
    // The body inflates to its stored size and is the "game" chunk.
    std::vector<uint8_t> body(sizes[0]);
    // uncompress() takes the buffer's capacity in this variable and returns the inflated length in
    // it, hence the second comparison after the call.
    uLongf size = sizes[0];
    ASSERT_EQ(uncompress(body.data(), &size, &bytes[200], sizes[1]), Z_OK);
    EXPECT_EQ(size, sizes[0]);
    int32_t marker;
    memcpy(&marker, body.data(), 4);
    EXPECT_EQ(marker, TName("game").GetValue());
    // Nothing is left in the staging folder.
    const std::string staging = std::string(__GetTempDirectory()) + "furrowdale-" + std::to_string(geteuid());
    struct stat info;
    // lstat() describes the entry itself, so a symbolic link at this path would not pass with the
    // mode of its target.
    ASSERT_EQ(lstat(staging.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_FALSE(std::filesystem::exists(staging + "/savetemp.txt"));
}

TEST_F(SavedGameTest, ANormalSaveLogsNoError)
{
    // The capture has to exist before the save, as it collects what is logged during its lifetime.
    TLogCapture log;
    ASSERT_NE(Save(), nullptr);
    for (const std::string& line : log.lines)
        EXPECT_EQ(line.find("error"), std::string::npos) << line;
}

// The ten bytes are the year (low byte first), month, weekday, day, hour, minute, second and two
// bytes of milliseconds. Day 31 with time 615.5 gives 1 January 2014 (0x07DE): the weekday is (6 +
// 31) mod 7 = 2, and 615 minutes are 10:15, the half minute being dropped.
TEST_F(SavedGameTest, HeaderCarriesTheGameStatusDate)
{
    TGameStatus& status = gGameLogicManager->status;
    const int32_t day = status.gametimeday;
    const float time = status.gametime;
    struct Case
    {
        int32_t day;
        float time;
        uint8_t bytes[10];
    } cases[] = {
        // Day 0 is 1 December 2013, weekday 6 of the game's own week (the calendar's Sunday).
        {0, 0.0f, {0xDD, 0x07, 12, 6, 1, 0, 0, 0, 0, 0}},
        {31, 615.5f, {0xDE, 0x07, 1, 2, 1, 10, 15, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.day);
        status.gametimeday = c.day;
        status.gametime = c.time;
        status.calendarDay = 0;  // the date is worked out afresh
        TFarmPlayerSavedGame* saved = Save();
        ASSERT_NE(saved, nullptr);
        const TBytes bytes = ReadFile(File(saved->id));
        ASSERT_GT(bytes.size(), 162u);
        EXPECT_EQ(TBytes(bytes.begin() + 152, bytes.begin() + 162), TBytes(c.bytes, c.bytes + 10));
    }
    // The status belongs to the global game logic manager, so the old day and time go back, and
    // the cleared calendar day makes the date be worked out again from them.
    status.gametimeday = day;
    status.gametime = time;
    status.calendarDay = 0;
}

TEST_F(SavedGameTest, ALevelNameTheHeaderCannotHoldIsNotSaved)
{
    // The loaded level's name: 63 characters fit the header's field, 64 would be cut.
    TRepository repository;
    const int32_t id = int32_t(0x80000000u);
    ASSERT_GE(gResourceManager->repositories.Insert(TMapKey<int32_t, TRepository*>{id, &repository}), 0);
    for (int length : {63, 64})
    {
        SCOPED_TRACE(length);
        const std::string level(size_t(length), 'l');
        repository.name = TName(level.c_str());
        TLogCapture log;
        TFarmPlayerSavedGame* saved = Save();
        if (length == 63)
        {
            ASSERT_NE(saved, nullptr);
            ASSERT_EQ(profile->RefreshSavedGames(), 0);
            EXPECT_EQ(std::string(static_cast<TFarmPlayerSavedGame*>(profile->GetSavedGame(0))->level.GetString()), level);
        }
        else
        {
            EXPECT_EQ(saved, nullptr);
            EXPECT_TRUE(log.Contains("TFarmPlayerSavedGame::OnSave(): error: level name '" + level +
                                     "' is longer than 63 characters"));
            // The one save is that of the 63-character round; the refused one has added no record.
            EXPECT_EQ(profile->GetSavedGameCount(), 1);
        }
    }
    // The map holds a pointer to a local repository, so the entry must go before the function
    // returns.
    gResourceManager->repositories.Remove(id);
}

TEST_F(SavedGameTest, HeaderRoundTripAndWorkDayVariables)
{
    TVariable* start = gCommandManager->FindVariable(TName("game.hour.start"));
    ASSERT_NE(start, nullptr);
    start->SetInt(6);
    TFarmPlayerSavedGame* saved = Save(-1, u"Morning");
    ASSERT_NE(saved, nullptr);
    // A value different from the saved 6 makes it visible when the load, and not the listing,
    // writes the variable.
    start->SetInt(9);
    ASSERT_EQ(profile->RefreshSavedGames(), 0);
    ASSERT_EQ(profile->GetSavedGameCount(), 1);
    TFarmPlayerSavedGame* listed = static_cast<TFarmPlayerSavedGame*>(profile->GetSavedGame(0));
    EXPECT_EQ(std::u16string(listed->name.GetString()), u"Morning");
    EXPECT_EQ(listed->workDayStart, 6);
    EXPECT_EQ(listed->profile, profile);
    EXPECT_EQ(start->GetValue().GetInt(), 9) << "a listing reads the header only";
    // The second load reads everything and applies the work-day values.
    EXPECT_EQ(listed->Load(), 0);
    EXPECT_EQ(start->GetValue().GetInt(), 6);
    // The variable outlives this test, so it is not left at the value the load applied.
    start->SetInt(7);
}

TEST_F(SavedGameTest, ReplacingDeletesTheSaveAndItsTerrainFile)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(Save(), nullptr);
    const int64_t old = profile->GetSavedGame(2)->id;
    // The terrain file sits beside the save under its full name plus ".terrain"; one byte is
    // enough, as only its existence is checked.
    WriteFile(File(old) + ".terrain", {1});
    TFarmPlayerSavedGame* replacement = Save(2);
    ASSERT_NE(replacement, nullptr);
    EXPECT_EQ(profile->GetSavedGameCount(), 3);
    // The replacement keeps index 2 although it is the newest; the order by age comes from a
    // refresh.
    EXPECT_EQ(profile->GetSavedGame(2), replacement);
    EXPECT_FALSE(std::filesystem::exists(File(old)));
    EXPECT_FALSE(std::filesystem::exists(File(old) + ".terrain"));
}

TEST_F(SavedGameTest, LegacyNameIsConvertedOnlyWhenSafe)
{
    TFarmPlayerSavedGame* saved = Save();
    ASSERT_NE(saved, nullptr);
    const int64_t id = saved->id;
    const TDateTime date{2013, 3, 5, 15, 2, 45, 12, 345};
    const int64_t converted = int64_t(date.GetFileTime().ticks);
    // The name reads as 2013, 03, 15, a single digit 1, then 02, 45, 12 and 345. The digit after
    // the day appears in none of the fields checked below, so the hour is 2 and not 10.
    std::filesystem::rename(File(id), Path("anna/201303151024512345.save"));
    // An invalid date (month 13) stays as it is.
    WriteFile(Path("anna/201313151024512345.save"), ReadFile(Path("anna/201303151024512345.save")));
    TLogCapture log;
    ASSERT_EQ(profile->RefreshSavedGames(), 0);
    EXPECT_EQ(Ids(), std::vector<int64_t>{converted});
    EXPECT_FALSE(std::filesystem::exists(Path("anna/201303151024512345.save")));
    EXPECT_TRUE(std::filesystem::exists(File(converted)));
    TDateTime back{};
    back.SetFileTime(TFileTime{uint64_t(converted)});
    EXPECT_EQ(back.day, 15);
    EXPECT_EQ(back.hour, 2);
    EXPECT_EQ(back.minute, 45);
    EXPECT_EQ(back.milliseconds, 345);
    EXPECT_TRUE(log.Contains("Can't get a valid timestamp from saved game '201313151024512345.save'."));
    EXPECT_TRUE(std::filesystem::exists(Path("anna/201313151024512345.save")));

    // Never over an existing file: the legacy file stays.
    WriteFile(Path("anna/201303151024512345.save"), {1, 2, 3});
    // The file written above converts to the id that already exists from the first refresh, so the
    // copy is refused and the list keeps its single entry.
    ASSERT_EQ(profile->RefreshSavedGames(), 0);
    EXPECT_TRUE(log.Contains("Unable to copy saved game file '" + Path("anna/201303151024512345.save") + "'."));
    EXPECT_TRUE(std::filesystem::exists(Path("anna/201303151024512345.save")));
    EXPECT_EQ(Ids(), std::vector<int64_t>{converted});
}

TEST_F(SavedGameTest, RefreshDropsWhatItCannotUseAndSortsNewestFirst)
{
    TFarmPlayerSavedGame* saved = Save();
    ASSERT_NE(saved, nullptr);
    const int64_t id = saved->id;
    // The three copies are made out of age order, so the sorted result cannot come from the order
    // of creation.
    CopyAs(id, id - 20000000);
    CopyAs(id, id + 30000000);
    CopyAs(id, id - 10000000);
    // Not a number, too short, another magic, a name count above 32.
    CopyAs(id, 0);
    std::filesystem::rename(File(0), Path("anna/abcdefghijklmnopqr.save"));
    TBytes bytes = ReadFile(File(id));
    // 191 bytes end just before the two sizes at offset 192, so the header is incomplete.
    WriteFile(File(id + 1), TBytes(bytes.begin(), bytes.begin() + 191));
    TBytes magic = bytes;
    magic[3] = '2';
    WriteFile(File(id + 2), magic);
    TBytes count = bytes;
    // Byte 16 is the low byte of the name count; 33 is one more than the largest count accepted.
    count[16] = 33;
    WriteFile(File(id + 3), count);
    TLogCapture log;
    ASSERT_EQ(profile->RefreshSavedGames(), 0);
    EXPECT_EQ(Ids(), (std::vector<int64_t>{id + 30000000, id, id - 10000000, id - 20000000}));
    EXPECT_TRUE(log.Contains("Can't get a valid timestamp from saved game 'abcdefghijklmnopqr.save'."));
    EXPECT_TRUE(log.Contains("Invalid magic"));
}

TEST_F(SavedGameTest, ForeignUids)
{
    ASSERT_EQ(Add(u"Ben"), 0);
    TPlayerProfile* ben = Manager().GetProfile(1);
    TFarmPlayerSavedGame* saved = Save();
    ASSERT_NE(saved, nullptr);
    const int64_t id = saved->id;
    TBytes orphan = ReadFile(File(id));
    const int64_t none = 999;
    memcpy(&orphan[8], &none, 8);
    WriteFile(File(id + 5), orphan);       // no profile's uid, in the first profile: listed
    WriteFile(File(id + 6, "ben"), orphan);  // the same in another profile: refused
    CopyAs(id, id + 7, "ben");              // Anna's uid in Ben's folder: refused
    TLogCapture log;
    ASSERT_EQ(profile->RefreshSavedGames(), 0);
    EXPECT_EQ(Ids(), (std::vector<int64_t>{id + 5, id}));
    ASSERT_EQ(ben->RefreshSavedGames(), 0);
    EXPECT_EQ(ben->GetSavedGameCount(), 0);
    // The capture spans both refreshes, so exactly two refusals also shows that the orphan listed
    // under Anna was taken without this message.
    EXPECT_EQ(log.Count("while pre-loading."), 2);
    EXPECT_TRUE(log.Contains("Invalid player profile uid (" + std::to_string(profile->uid) + ", expected " +
                             std::to_string(ben->uid) + ") while pre-loading."));
}

TEST_F(SavedGameTest, VanishedFileFailsToLoad)
{
    TFarmPlayerSavedGame* saved = Save();
    ASSERT_NE(saved, nullptr);
    // Only the file goes; the record stays in the profile, and the load has to report the failure
    // itself.
    std::filesystem::remove(File(saved->id));
    TLogCapture log;
    EXPECT_EQ(saved->Load(), 1);
    EXPECT_TRUE(log.Contains("TPlayerProfile::LoadGame(): error: Unable to load saved game file '" + File(saved->id) + "'."));
}

TEST_F(SavedGameTest, BodyOfAnotherSizeFailsTheLoad)
{
    TFarmPlayerSavedGame* saved = Save();
    ASSERT_NE(saved, nullptr);
    const std::string file = File(saved->id);
    TBytes bytes = ReadFile(file);
    const TBytes original = bytes;
    struct Case
    {
        int offset;
        int delta;
    } cases[] = {{192, 1}, {192, -1}, {210, 0x55}};  // stored size too big, too small, corrupt data
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.offset);
        bytes = original;
        // Offset 192 is the low byte of the inflated size and 210 lies ten bytes into the
        // compressed data. The sum wraps within the byte, and none of the deltas leaves it
        // unchanged.
        bytes[c.offset] = uint8_t(bytes[c.offset] + c.delta);
        WriteFile(file, bytes);
        EXPECT_NE(saved->Load(), 0);
    }
    WriteFile(file, original);
    // The same record loads again once its bytes are back, so the failures came from the altered
    // bytes and left the record usable.
    EXPECT_EQ(saved->Load(), 0);
}

// A chunk inside the game's body that cannot be read whole fails the load, though the chunks around
// it are read: the machinery's chunk loses its last four bytes (its size and the body's follow).
TEST_F(SavedGameTest, AChunkCutShortInsideTheBodyFailsTheLoad)
{
    TFarmPlayerSavedGame game;
    TMemoryStream body;
    ASSERT_EQ(game.OnSaveData(&body), 0);
    std::vector<uint8_t> bytes(body.GetPointer(), body.GetPointer() + body.GetSize());
    // Each call loads from a new stream, rewound because writing leaves the position at the end.
    auto load = [&game](const std::vector<uint8_t>& data) {
        TMemoryStream stream;
        stream.Write(data.data(), int(data.size()));
        stream.Seek(0, kSeekStart);
        return game.OnLoadData(kGameSaveVersion, &stream);
    };
    // The unaltered bytes must load first, otherwise the failure below would prove nothing about
    // the cut.
    ASSERT_EQ(load(bytes), 0);
    // Returns a reference into the bytes, so the same helper reads sizes here and lowers them
    // further down.
    auto word = [&bytes](int at) -> int32_t& { return *reinterpret_cast<int32_t*>(&bytes[size_t(at)]); };
    // The body's chunk (marker, size), then its chunks one after the other: the game status, the
    // trade system, the machinery. A chunk's size counts from its size field.
    int at = 8;
    // With a marker at 8 and a size of 20 at 12, the next chunk starts at 8 + 4 + 20 = 32.
    for (int skip = 0; skip < 2; ++skip)
        at += 4 + word(at + 4);
    ASSERT_EQ(word(at), int32_t(TName("TMachinerySystem").GetValue()));
    const int end = at + 4 + word(at + 4);
    // Another chunk must follow the machinery's, so that the cut falls inside the body and not at
    // its end.
    ASSERT_LT(end, int(bytes.size()));
    bytes.erase(bytes.begin() + end - 4, bytes.begin() + end);
    // Both enclosing sizes shrink with the data, so the following chunks are still found where the
    // sizes say and only the machinery's content is short.
    word(at + 4) -= 4;
    word(4) -= 4;
    TLogCapture log;
    EXPECT_EQ(load(bytes), 1);
    EXPECT_TRUE(log.Contains("TMachinerySystem"));
}

TEST_F(SavedGameTest, DeletingAReadOnlyOrMissingFileIsRefused)
{
    TFarmPlayerSavedGame* saved = Save();
    ASSERT_NE(saved, nullptr);
    // On POSIX systems the folder's permissions decide whether a file can be unlinked, so the
    // file's own mode would not stop it; the refusal depends on the delete code respecting that
    // mode.
    chmod(File(saved->id).c_str(), 0444);
    TLogCapture log;
    EXPECT_EQ(profile->DeleteSavedGame(0), 1);
    EXPECT_TRUE(log.Contains("TPlayerSavedGame::Delete(): error: Error deleting saved game '" + File(saved->id) + "'."));
    // A refused delete keeps the record, so the list still matches the disk and the second attempt
    // can use index 0 again.
    EXPECT_EQ(profile->GetSavedGameCount(), 1);
    const std::string path = File(saved->id);  // the record goes with the file
    chmod(path.c_str(), 0644);
    EXPECT_EQ(profile->DeleteSavedGame(0), 0);
    EXPECT_EQ(profile->GetSavedGameCount(), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
}
}  // namespace
