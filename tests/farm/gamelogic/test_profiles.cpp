// Player profiles and the settings file under a temporary storage root: listing, selection,
// adding, renaming, deleting, the profile and settings records.

#include "farm/gamelogic/persist_fixture.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace persist_test;

namespace
{
// Builds a settings record: the frame, the uid of the selected profile, then from patch 5 on four
// wide strings, the server flags (4) and the player count. Below patch 5 the record ends after the
// uid and maxPlayers is ignored.
TBytes SettingsFile(int32_t patch, int64_t uid, uint8_t maxPlayers = 4)
{
    TRecord r;
    r.Frame(patch).Put<int64_t>(uid);
    if (patch >= 5)
        r.Wide(u"Game").Wide(u"Server").Wide(u"").Wide(u"Text").Put<int32_t>(4).Put<uint8_t>(maxPlayers);
    return r.bytes;
}

using ProfileTest = PersistTest;

TEST_F(ProfileTest, EmptyOrMissingRootHasNoProfilesAndWritesNothing)
{
    EXPECT_EQ(Initialize(), 0);
    EXPECT_EQ(Manager().GetProfileCount(), 0);
    EXPECT_EQ(Manager().GetSelectedProfileIndex(), -1);
    EXPECT_FALSE(Exists("game.settings"));

    // A manager that is already initialized refuses a second start, so it is finalized before the
    // root is taken away and the start repeated.
    gPlayerProfileManager->FinalizeManager();
    std::filesystem::remove_all(rootPath);
    EXPECT_EQ(Initialize(), 0);
    EXPECT_EQ(Manager().GetProfileCount(), 0);
    // A start without a root succeeds with an empty list and does not create the folder either.
    EXPECT_FALSE(std::filesystem::exists(rootPath));
}

TEST_F(ProfileTest, SecondInitializeIsRefused)
{
    EXPECT_EQ(Initialize(), 0);
    TLogCapture log;
    // Without FinalizeManager() in between, the repeated call returns 1 and says so in the log.
    EXPECT_EQ(Initialize(), 1);
    EXPECT_TRUE(log.Contains("TPlayerProfileManager::Initialize(): error: Already initialized."));
}

TEST_F(ProfileTest, ListingSkipsFoldersWithoutFilesAndPlainFiles)
{
    WriteFile(Path("anna/anna.profile"), ProfileFile(11, u"Anna"));
    // The file looked for carries the folder's own name, so this folder is searched for
    // empty/empty.profile. The miss is logged and the listing goes on, which is why Initialize()
    // still returns 0.
    std::filesystem::create_directories(Path("empty"));
    WriteFile(Path("plain"), {1, 2, 3});
    TLogCapture log;
    EXPECT_EQ(Initialize(), 0);
    ASSERT_EQ(Manager().GetProfileCount(), 1);
    EXPECT_EQ(NameOf(0), u"Anna");
    EXPECT_TRUE(log.Contains("Couldn't read player profile file " + Path("empty/empty.profile") + "."));
    EXPECT_TRUE(log.Contains("TPlayerProfileManager::_LoadProfiles(): Found player profile anna"));
}

TEST_F(ProfileTest, DuplicateUidIsRefusedAndLeftOnDisk)
{
    WriteFile(Path("alpha/alpha.profile"), ProfileFile(42, u"Alpha"));
    // Kept in a variable so that the file can be compared byte for byte after the start.
    const TBytes second = ProfileFile(42, u"Beta");
    WriteFile(Path("beta/beta.profile"), second);
    TLogCapture log;
    EXPECT_EQ(Initialize(), 0);
    ASSERT_EQ(Manager().GetProfileCount(), 1);
    EXPECT_EQ(NameOf(0), u"Alpha");
    // The refused profile shows up with an empty name although its file holds "Beta"; the uid and
    // the name of the profile already listed identify the clash.
    EXPECT_TRUE(log.Contains("Profile '' has same uid (42) as profile 'Alpha'."));
    EXPECT_EQ(ReadFile(Path("beta/beta.profile")), second);
}

TEST_F(ProfileTest, MissingSettingsSelectsTheFirstAndWritesThem)
{
    WriteFile(Path("anna/anna.profile"), ProfileFile(11, u"Anna"));
    WriteFile(Path("ben/ben.profile"), ProfileFile(12, u"Ben"));
    TLogCapture log;
    EXPECT_EQ(Initialize(), 0);
    // With no settings file the selected uid stays 0, which no profile here has, so the manager
    // falls back to index 0 and stores that choice at once.
    EXPECT_TRUE(log.Contains("TPlayerProfileManager::_LoadSettings(): error: Invalid selected profile uid 0 in settings."));
    EXPECT_EQ(SelectedName(), u"Anna");
    const TBytes settings = ReadFile(Path("game.settings"));
    ASSERT_GE(settings.size(), 16u);
    int64_t uid;
    // The uid follows the 8-byte frame (4 bytes of magic, 4 of patch). Copying it out avoids
    // reading an int64 through a pointer that may not be aligned.
    memcpy(&uid, &settings[8], 8);
    EXPECT_EQ(uid, 11);
}

// The player count is clamped to 2..16 on loading: 1 becomes 2, 200 becomes 16 and 7 stays. The
// patch 4 case passes 9, but SettingsFile() leaves it out, so the default of 4 is expected.
TEST_F(ProfileTest, SettingsOfOldPatchAndClampedPlayers)
{
    struct Case
    {
        int32_t patch;
        uint8_t stored;
        uint8_t expected;
        const char16_t* gameName;
    } cases[] = {
        {4, 9, 4, u""},  // patch 4: only the uid, the rest keeps its defaults
        {14, 1, 2, u"Game"},
        {14, 200, 16, u"Game"},
        {14, 7, 7, u"Game"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.stored));
        WriteFile(Path("anna/anna.profile"), ProfileFile(11, u"Anna"));
        WriteFile(Path("ben/ben.profile"), ProfileFile(12, u"Ben"));
        // The settings name uid 12, the second profile. Falling back to the first would select
        // Anna, so seeing Ben proves that the uid was read from the file, for patch 4 as well.
        WriteFile(Path("game.settings"), SettingsFile(c.patch, 12, c.stored));
        ASSERT_EQ(Initialize(), 0);
        EXPECT_EQ(SelectedName(), u"Ben");
        TFarmPlayerSettings* settings = Manager().GetSettings();
        EXPECT_EQ(settings->maxPlayers, c.expected);
        if (c.patch >= 5)
        {
            EXPECT_EQ(std::u16string(settings->savedGameName.GetString()), c.gameName);
            EXPECT_EQ(std::u16string(settings->serverText.GetString()), u"Text");
            EXPECT_EQ(settings->serverFlags, 4);
        }
        else
            EXPECT_EQ(settings->serverFlags, 0);
        // Each case needs a manager of its own; without this the next Initialize() in the loop
        // would be refused.
        gPlayerProfileManager->FinalizeManager();
    }
}

TEST_F(ProfileTest, PasswordIsNeverWritten)
{
    ASSERT_EQ(Initialize(), 0);
    ASSERT_EQ(Add(u"Anna"), 0);
    TFarmPlayerSettings* settings = Manager().GetSettings();
    // Name and flags are set along with the password. They come back after the restart, which
    // shows that the record was written and read and that the password alone was dropped.
    settings->serverPassword.Set(u"secret");
    settings->serverName.Set(u"Farm");
    settings->serverFlags = 4;
    ASSERT_EQ(Manager()._SaveSettings(), 0);
    gPlayerProfileManager->FinalizeManager();
    ASSERT_EQ(Initialize(), 0);
    settings = Manager().GetSettings();
    EXPECT_EQ(std::u16string(settings->serverPassword.GetString()), u"");
    EXPECT_EQ(std::u16string(settings->serverName.GetString()), u"Farm");
    EXPECT_EQ(settings->serverFlags, 4);
}

TEST_F(ProfileTest, DefaultServerNameIsTheAccountsAndFits)
{
    ASSERT_EQ(Initialize(), 0);
    const std::string name = Utf8(Manager().GetSettings()->serverName.GetString());
    // rfind() with position 0 can match at the start of the string only, so this is a prefix test:
    // the account name comes first and more text may follow it.
    EXPECT_EQ(name.rfind(__GetAccountName(), 0), 0u) << name;
    EXPECT_LE(Manager().GetSettings()->serverName.GetLength(), 127);
}

// The limit depends on the format. A tagged record takes a name of 31 characters and refuses 32; a
// legacy one takes 127 and refuses 128, but what it loads is cut to the same 31.
TEST_F(ProfileTest, NameLengthsOfTheRecord)
{
    const std::u16string name31(31, u'n');
    const std::u16string name32(32, u'n');
    WriteFile(Path("long/long.profile"), ProfileFile(1, name31));
    WriteFile(Path("toolong/toolong.profile"), ProfileFile(2, name32));
    // A legacy name of 127 bytes loads (cut to what a profile name holds); one of 128 fails.
    WriteFile(Path("legacy/legacy.profile"), ProfileFile(3, std::u16string(127, u'l'), true));
    WriteFile(Path("legacy2/legacy2.profile"), ProfileFile(4, std::u16string(128, u'l'), true));
    TLogCapture log;
    ASSERT_EQ(Initialize(), 0);
    // Two refusals are expected, uid 2 and uid 4, which leaves uids 1 and 3 in the list.
    EXPECT_EQ(log.Count("TPlayerProfile::OnLoadInternal(): error: Invalid Name length."), 2);
    ASSERT_EQ(Manager().GetProfileCount(), 2);
    // FindProfile() turns a uid into a list index and gives a negative number when there is none.
    // Looking the profiles up by uid keeps the checks independent of the listing order.
    EXPECT_EQ(Manager().FindProfile(1) >= 0, true);
    EXPECT_EQ(NameOf(Manager().FindProfile(3)), std::u16string(31, u'l'));
}

TEST_F(ProfileTest, LegacyProfileIsRewrittenTaggedAndKeepsItsRecords)
{
    WriteFile(Path("old/old.profile"), ProfileFile(77, u"Old", true, 5, 0xAB));
    ASSERT_EQ(Initialize(), 0);
    ASSERT_EQ(Manager().GetProfileCount(), 1);
    EXPECT_EQ(gTutorialManager->progress, 5u) << "the tutorial manager takes the progress";
    // Loading does not touch the file; this save is what turns the legacy layout into the tagged
    // one.
    ASSERT_EQ(Manager().SaveProfile(Manager().GetProfile(0)), 0);
    // Rewritten tagged with its uid, name, date and progress; the achievement record is what the
    // achievement system writes.
    const TBytes written = ReadFile(Path("old/old.profile"));
    // The expected file is built from the same uid, name, progress and last argument, with the
    // legacy switch off.
    const TBytes expected = ProfileFile(77, u"Old", false, 5, 0xAB);
    ASSERT_EQ(written.size(), expected.size());
    // The achievement record is the last part of the file, so its start is found by counting back
    // from the end. What precedes it must match byte for byte.
    const size_t record = expected.size() - kAchievementRecordSize;
    EXPECT_TRUE(std::equal(written.begin(), written.begin() + long(record), expected.begin()));
    // A newly made achievement system supplies the reference. Its first 8 bytes are compared, the
    // second four of which hold the number of counters.
    TBytes fresh(kAchievementRecordSize);
    TAchievementSystem().SaveToProfile(fresh.data());
    EXPECT_TRUE(std::equal(written.begin() + long(record), written.begin() + long(record) + 8, fresh.begin()))
        << "no counters";
}

TEST_F(ProfileTest, ProfileRecordRoundTrip)
{
    ASSERT_EQ(Initialize(), 0);
    // Progress and counter are set before the profile is added, because adding writes the file and
    // takes both values from these managers.
    gTutorialManager->progress = 9;
    gAchievementSystem.counters.Insert(TAchievementCounter{TName("trade.sellitem"), 4.0f});
    ASSERT_EQ(Add(u"Anna"), 0);
    const TBytes bytes = ReadFile(Path("anna/anna.profile"));
    // "Anna" has 4 UTF-16 units of 2 bytes, so the name takes 8 bytes and moves everything after
    // it. With the 44 other bytes the achievement record starts at 44 + 8 = 52.
    ASSERT_EQ(bytes.size(), size_t(44 + 2 * 4 + kAchievementRecordSize));
    EXPECT_EQ(memcmp(bytes.data(), "0001", 4), 0);
    EXPECT_EQ(bytes[8], 0xFF);
    EXPECT_EQ(bytes[9], 1);
    int32_t tutorial;
    // The progress sits at 40 + 8 = 48, the last four bytes before the achievement record.
    memcpy(&tutorial, &bytes[40 + 8], 4);
    EXPECT_EQ(tutorial, 9);
    // The achievement system's counters in the record.
    int32_t counters;
    // Inside the record the counter count is at offset 4 (52 + 4 = 56) and the name of the first
    // counter at offset 8 (60). The name is stored as the numeric value of its TName.
    memcpy(&counters, &bytes[44 + 8 + 4], 4);
    EXPECT_EQ(counters, 1);
    uint32_t name;
    memcpy(&name, &bytes[44 + 8 + 8], 4);
    EXPECT_EQ(name, uint32_t(TName("trade.sellitem").value));
}

TEST_F(ProfileTest, SelectingTheSelectedWritesNothingAndRangeIsChecked)
{
    ASSERT_EQ(Initialize(), 0);
    ASSERT_EQ(Add(u"Anna"), 0);
    // Adding has already selected Anna and written the settings. With the file gone, selecting
    // index 0 again would bring it back if the call wrote anything.
    std::filesystem::remove(Path("game.settings"));
    EXPECT_EQ(Manager().SelectProfile(0), 0);
    EXPECT_FALSE(Exists("game.settings"));
    TLogCapture log;
    EXPECT_EQ(Manager().SelectProfile(1), 1);
    EXPECT_TRUE(log.Contains("TPlayerProfileManager::SelectProfile(): error: Index 1 out of range [-1, 0-1]."));
    // Index -1 is valid and means no selection; with one profile in the list, 1 is the first index
    // out of range.
    EXPECT_EQ(Manager().SelectProfile(-1), 0);
    EXPECT_TRUE(log.Contains("Selected player profile '<none>'"));
}

TEST_F(ProfileTest, BadNamesAreRefusedOnCreateAndRename)
{
    ASSERT_EQ(Initialize(), 0);
    ASSERT_EQ(Add(u"Anna"), 0);
    // Refused are the empty name, both path separators, dots or spaces at either end, and control
    // characters including 0x7F. Since a name becomes a folder name, "." and ".." would otherwise
    // lead out of the profile's own folder.
    const char16_t* bad[] = {u"", u"a/b", u"a\\b", u".", u"..", u".x", u"x.", u" x", u"x ", u"a\tb", u"a\x7f"};
    for (const char16_t* name : bad)
    {
        SCOPED_TRACE(Utf8(name));
        EXPECT_EQ(Add(name), 1);
        // Renaming must apply the same rules as adding, with the same result of 1, and leave the
        // profile as it was.
        EXPECT_EQ(Manager().RenameProfile(0, name), 1);
    }
    EXPECT_EQ(Manager().GetProfileCount(), 1);
    EXPECT_EQ(NameOf(0), u"Anna");
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(rootPath))
        entries.push_back(entry.path().filename().string());
    // directory_iterator gives entries in no particular order, so they are sorted before the
    // comparison. Just the good profile and the settings may be there: a refused name leaves no
    // folder behind.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"anna", "game.settings"}));
}

TEST_F(ProfileTest, FailedAddRemovesWhatItWrote)
{
    ASSERT_EQ(Initialize(), 0);
    // The settings cannot be written: selecting the new profile fails.
    std::filesystem::create_directories(Path("game.settings"));
    // Adding creates the folder and then selects the profile, which writes the settings. When that
    // last step fails, the list entry and the folder must both be taken back.
    EXPECT_EQ(Add(u"Anna"), 1);
    EXPECT_EQ(Manager().GetProfileCount(), 0);
    EXPECT_FALSE(Exists("anna"));
    // A profile of the same name is never added twice.
    std::filesystem::remove_all(Path("game.settings"));
    ASSERT_EQ(Add(u"Anna"), 0);
    // Names are compared without regard to letter case, so "ANNA" clashes with "Anna". The refusal
    // must not clean up the folder of the existing profile, as the last check shows.
    EXPECT_EQ(Add(u"ANNA"), 1);
    EXPECT_EQ(Manager().GetProfileCount(), 1);
    EXPECT_TRUE(Exists("anna/anna.profile"));
}

TEST_F(ProfileTest, AWriteThatFailsKeepsTheFileAsItWas)
{
    ASSERT_EQ(Initialize(), 0);
    ASSERT_EQ(Add(u"Anna"), 0);
    const TBytes profile = ReadFile(Path("anna/anna.profile"));
    const TBytes settings = ReadFile(Path("game.settings"));
    // Both files must be longer than the limit set below, or the writes would succeed and the test
    // would prove nothing.
    ASSERT_GT(profile.size(), 32u);
    ASSERT_GT(settings.size(), 32u);
    // A disk that takes no more than 32 bytes of a file: every write of these fails part way.
    Manager().GetSettings()->savedGameName.Set(u"Another name");
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going past the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write returns an error that the code under test can handle.
    const auto previous = signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit stays, because a process without privileges
    // could not raise it again afterwards.
    rlimit small = {32, saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The results are kept and checked later, so that the old limit and signal handler are back
    // before any check can fail.
    const int profileResult = Manager().SaveProfile(Manager().GetProfile(0));
    const int settingsResult = Manager()._SaveSettings();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_NE(profileResult, 0);
    EXPECT_NE(settingsResult, 0);
    EXPECT_EQ(ReadFile(Path("anna/anna.profile")), profile);
    EXPECT_EQ(ReadFile(Path("game.settings")), settings);
    // No half-written ".new" file may stay beside the real one, and the real one must still hold
    // its old bytes.
    EXPECT_FALSE(Exists("anna/anna.profile.new"));
    EXPECT_FALSE(Exists("game.settings.new"));
    // The next start finds the profile selected.
    gPlayerProfileManager->FinalizeManager();
    ASSERT_EQ(Initialize(), 0);
    EXPECT_EQ(SelectedName(), u"Anna");
}

TEST_F(ProfileTest, AFolderOfTheNameThatNoListedProfileHoldsIsLeftAlone)
{
    // A profile that did not load (its uid is taken) keeps its folder, its file and its saves.
    WriteFile(Path("alpha/alpha.profile"), ProfileFile(42, u"Alpha"));
    const TBytes other = ProfileFile(42, u"Anna");
    // The listing refuses this file because alpha already has uid 42, so the folder "anna" is
    // occupied by something the manager does not list.
    WriteFile(Path("anna/anna.profile"), other);
    WriteFile(Path("anna/130000000000000000.save"), {7, 7, 7});
    ASSERT_EQ(Initialize(), 0);
    ASSERT_EQ(Manager().GetProfileCount(), 1);
    // The name "Anna" is free in the list but its folder is not, so the new profile goes to
    // "anna.2", with a file named after that folder.
    ASSERT_EQ(Add(u"Anna"), 0);
    EXPECT_EQ(ReadFile(Path("anna/anna.profile")), other);
    EXPECT_TRUE(Exists("anna/130000000000000000.save"));
    EXPECT_TRUE(Exists("anna.2/anna.2.profile"));
    // Alpha is at index 0 and the new profile at 1. It has no saved games, so the save in the
    // foreign "anna" folder was not taken over.
    EXPECT_EQ(Manager().GetProfile(1)->GetSavedGameCount(), 0);
    // Found under its own folder at the next start, and still selected.
    gPlayerProfileManager->FinalizeManager();
    ASSERT_EQ(Initialize(), 0);
    // Three folders are on disk, but the old "anna" is refused again for its uid, which leaves
    // Alpha and the new Anna.
    EXPECT_EQ(Manager().GetProfileCount(), 2);
    EXPECT_EQ(SelectedName(), u"Anna");
    EXPECT_GE(Manager().FindProfileByName(u"Alpha"), 0);
}

// The result tells the cases apart: 0 for done or nothing to do, 1 for a name already in use, 2
// for a folder in the way, 3 for an index outside the list.
TEST_F(ProfileTest, RenameRules)
{
    ASSERT_EQ(Initialize(), 0);
    ASSERT_EQ(Add(u"Anna"), 0);
    ASSERT_EQ(Add(u"Ben"), 0);
    // Only the letter case: nothing changes.
    EXPECT_EQ(Manager().RenameProfile(0, u"ANNA"), 0);
    EXPECT_EQ(NameOf(0), u"Anna");
    // Onto another profile, in any letter case.
    TLogCapture log;
    EXPECT_EQ(Manager().RenameProfile(0, u"bEN"), 1);
    EXPECT_TRUE(log.Contains("A player profile exists with same name."));
    // An existing folder of the new name.
    std::filesystem::create_directories(Path("carl"));
    // The folder for "Carl" is the lower-case "carl". No profile is listed under that name, so the
    // folder on disk alone blocks the rename.
    EXPECT_EQ(Manager().RenameProfile(0, u"Carl"), 2);
    EXPECT_EQ(Manager().RenameProfile(5, u"Dora"), 3);
    // A real rename moves the folder and the file; the selection follows.
    ASSERT_EQ(Manager().SelectProfile(0), 0);
    EXPECT_EQ(Manager().RenameProfile(0, u"Dora"), 0);
    EXPECT_EQ(NameOf(0), u"Dora");
    EXPECT_TRUE(Exists("dora/dora.profile"));
    EXPECT_FALSE(Exists("anna"));
    gPlayerProfileManager->FinalizeManager();
    ASSERT_EQ(Initialize(), 0);
    EXPECT_EQ(SelectedName(), u"Dora");
}

TEST_F(ProfileTest, MixedCaseFolderIsFoundByEveryOperation)
{
    WriteFile(Path("Bob/Bob.profile"), ProfileFile(5, u"Bob"));
    ASSERT_EQ(Initialize(), 0);
    ASSERT_EQ(Manager().GetProfileCount(), 1);
    // Saving must go to the folder that was found, not to a lower-case path made from the name, or
    // a second folder "bob" would appear next to "Bob".
    ASSERT_EQ(Manager().SaveProfile(Manager().GetProfile(0)), 0);
    EXPECT_FALSE(Exists("bob"));
    EXPECT_TRUE(Exists("Bob/Bob.profile"));
    ASSERT_EQ(Manager().RenameProfile(0, u"Cleo"), 0);
    // The new folder follows the usual lower-case form; the old spelling is not carried over.
    EXPECT_TRUE(Exists("cleo/cleo.profile"));
    EXPECT_FALSE(Exists("Bob"));
    ASSERT_EQ(Manager().DeleteProfile(0), 0);
    EXPECT_FALSE(Exists("cleo"));
}

TEST_F(ProfileTest, DeletingSelectsTheFirstRemainingOrNone)
{
    ASSERT_EQ(Initialize(), 0);
    ASSERT_EQ(Add(u"Anna"), 0);
    ASSERT_EQ(Add(u"Ben"), 0);
    EXPECT_EQ(SelectedName(), u"Ben");
    // Ben was added last and is therefore selected. Deleting him hands the selection to index 0.
    EXPECT_EQ(Manager().DeleteProfile(1), 0);
    EXPECT_FALSE(Exists("ben"));
    EXPECT_EQ(SelectedName(), u"Anna");
    EXPECT_EQ(Manager().DeleteProfile(0), 0);
    EXPECT_EQ(Manager().GetProfileCount(), 0);
    // With the list empty, the stored uid goes back to 0, meaning no selection, and index 0 is now
    // out of range.
    EXPECT_EQ(Manager().GetSettings()->selectedUid, 0);
    EXPECT_EQ(Manager().DeleteProfile(0), 3);
}

TEST_F(ProfileTest, UndeletableFolderStaysListedDeselected)
{
    ASSERT_EQ(Initialize(), 0);
    ASSERT_EQ(Add(u"Anna"), 0);
    // The folder removal goes through a replaceable function. This one reports failure with a
    // nonzero result and leaves the disk alone.
    Manager().deleteFolder = [](const char16_t*) { return 5; };
    TLogCapture log;
    EXPECT_EQ(Manager().DeleteProfile(0), 2);
    EXPECT_TRUE(log.Contains("Can't delete player profile file " + Path("anna") + "."));
    EXPECT_EQ(Manager().GetProfileCount(), 1);
    // The selection is cleared although the folder could not be removed, and the entry stays
    // because its files still exist.
    EXPECT_EQ(Manager().GetSelectedProfileIndex(), -1);
}

TEST_F(ProfileTest, DeleteNeverFollowsALinkedFolder)
{
    // The target lies beside the root, not inside it, so this test removes it itself at the end.
    const std::string outside = rootPath + "-outside";
    WriteFile(outside + "/link.profile", ProfileFile(8, u"Link"));
    std::filesystem::create_directory_symlink(outside, Path("link"));
    ASSERT_EQ(Initialize(), 0);
    // The profile is listed through the link like one in a real folder, so deleting it must remove
    // the link and leave its target's contents alone.
    ASSERT_EQ(Manager().GetProfileCount(), 1);
    EXPECT_EQ(Manager().DeleteProfile(0), 0);
    EXPECT_FALSE(std::filesystem::is_symlink(Path("link")));
    EXPECT_TRUE(std::filesystem::exists(outside + "/link.profile"));
    std::filesystem::remove_all(outside);
}

TEST_F(ProfileTest, UnreadableProfileIsSkippedWhateverItHolds)
{
    // Fuzz-found shapes: negative lengths, truncation inside the achievement record.
    TBytes cut = ProfileFile(3, u"Cut");
    // The achievement record ends the file, so dropping the last 10 bytes cuts into it while
    // everything before it is still complete.
    cut.resize(cut.size() - 10);
    WriteFile(Path("cut/cut.profile"), cut);
    TRecord negative;
    // A valid frame, the two tag bytes and a uid, followed by a name length of -1, which must be
    // refused before it is used as a size.
    negative.Frame().Put<uint8_t>(0xFF).Put<uint8_t>(1).Put<int64_t>(4).Put<int32_t>(-1);
    WriteFile(Path("neg/neg.profile"), negative.bytes);
    // The magic is "0002" where a profile starts with "0001", and nothing follows the frame.
    WriteFile(Path("magic/magic.profile"), {'0', '0', '0', '2', 14, 0, 0, 0});
    ASSERT_EQ(Initialize(), 0);
    EXPECT_EQ(Manager().GetProfileCount(), 0);
}
}  // namespace
