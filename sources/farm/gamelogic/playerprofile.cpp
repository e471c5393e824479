/*
 * Keeps the player profiles found under the storage root and the settings that remember which one
 * is selected, and writes both through the container functions. Initialize installs the creation
 * functions, loads the profiles and only then reads the settings, because the stored uid has to be
 * matched against the loaded list. The selection is held as a uid, and its index is looked up on
 * demand. Adding, renaming and deleting work on the disk as well as on the list. Loading or saving
 * a farm profile also exchanges tutorial progress and achievements with global game systems.
 */
#include "farm/gamelogic/playerprofile.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/system/directory.h"
#include "core/system/file.h"
#include "core/system/format.h"
#include "core/system/log.h"
#include "core/system/text.h"
#include "engine/system/command.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/leaderboard.h"
#include "farm/gamelogic/savedgame.h"

ONDA_VARIABLE(sound_menufadetime, TVariableValue::Int(4), kVariableStartup,
              "Time required to crossfade between game and menu audio.") {}
ONDA_VARIABLE(device_mouse_sensitivity, TVariableValue::Int(5), kVariableStartup, "") {}
ONDA_VARIABLE(device_invert_axis, TVariableValue::Int(0), kVariableStartup, "") {}

static TPlayerProfileManager sPlayerProfileManager;
TPlayerProfileManager* gPlayerProfileManager = &sPlayerProfileManager;

namespace
{
// Registers the manager from a constructor that runs during static initialisation, so
// gManagerManager must be usable by then. The object is defined after sPlayerProfileManager in the
// same file, so the manager is already constructed when it is registered.
struct TPlayerProfileRegistration
{
    TPlayerProfileRegistration()
    {
        gManagerManager->AddManager("PlayerProfile", "PlayerProfile", &gPlayerProfileManager, &sPlayerProfileManager);
    }
} sPlayerProfileRegistration;



// A string of i32 length and UTF-16 characters.
int WriteString(TStream* stream, const char16_t* text)
{
    // The length counts characters, not bytes, and no terminator follows: "Bob" takes 4 + 6 = 10
    // bytes.
    const int32_t n = __WideLength(text);
    return __WriteExact(stream, &n, 4) || __WriteExact(stream, text, n * 2);
}

// Reads a string of at most `maximum` characters (the length compared unsigned). 0, or 1.
template <int N>
int ReadString(TStream* stream, SUniString<N>* text, uint32_t maximum)
{
    int32_t n = 0;
    // A negative length turns into a huge unsigned one, -1 into 4294967295, and is refused. The
    // test against N keeps room for the terminator in the buffer.
    if (__ReadExact(stream, &n, 4) || uint32_t(n) > maximum || uint32_t(n) >= uint32_t(N))
        return 1;
    char16_t buffer[N];
    if (__ReadExact(stream, buffer, n * 2))
        return 1;
    buffer[n] = 0;
    text->Set(buffer);
    return 0;
}

// Sets a wide name, cut to what the string holds.
template <int N>
void SetCut(SUniString<N>* text, const char16_t* value)
{
    char16_t buffer[N];
    __StrCopyW(buffer, N, value ? value : u"");
    text->Set(buffer);
}

// Folders "<name>.2" to "<name>.100" are tried when the name's own folder is taken.
constexpr int kProfileFolderTries = 100;

int DefaultDeleteFolder(const char16_t* path)
{
    return __DirectoryDelete(path);
}

TPlayerProfile* NewFarmProfile()
{
    return new TFarmPlayerProfile();
}

TPlayerSavedGame* NewFarmSavedGame()
{
    return new TFarmPlayerSavedGame();
}

// Moves a folder; across file systems its tree is copied (links as links) and then removed.
int MoveFolder(const std::u16string& from, const std::u16string& to)
{
    const std::string a = __PathUtf8(from), b = __PathUtf8(to);
    if (a.empty() || b.empty())
        return 1;
    if (rename(a.c_str(), b.c_str()) == 0)
        return 0;
    // Only a move across file systems goes on to the copy; other errors end here. errno is read
    // right after rename, before another call can change it.
    if (errno != EXDEV)
        return 1;
    std::error_code error;
    std::filesystem::copy(a, b, std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
                          error);
    if (error)
    {
        // A partial copy is removed so that the target name is free again; the source is still
        // whole at this point.
        std::filesystem::remove_all(b, error);
        return 1;
    }
    std::filesystem::remove_all(a, error);
    return error ? 1 : 0;
}

int MoveFile(const std::u16string& from, const std::u16string& to)
{
    const std::string a = __PathUtf8(from), b = __PathUtf8(to);
    return a.empty() || b.empty() ? 1 : __FileMove(a.c_str(), b.c_str());
}
}  // namespace

// Returns a static buffer that the next call rewrites. The name is looked up for the effective
// user, then taken from USER, and is "player" when neither gives a non-empty text. Copying is
// needed because found->pw_name points into the local buffer.
const char* __GetAccountName()
{
    static char name[256];
    passwd entry;
    passwd* found = nullptr;
    char buffer[1024];
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found && found->pw_name &&
        found->pw_name[0])
        FormatStringN(name, sizeof(name), "%s", found->pw_name);
    else if (const char* user = getenv("USER"); user && user[0])
        FormatStringN(name, sizeof(name), "%s", user);
    else
        FormatStringN(name, sizeof(name), "player");
    return name;
}

// Gives 0 once the manager's destructor has cleared the global pointer.
int32_t __GetPlayerPatchLevel()
{
    return gPlayerProfileManager ? gPlayerProfileManager->patchLevel : 0;
}

// ---------------------------------------------------------------------------
// TPlayerProfile

TPlayerProfile::TPlayerProfile() : uid(int64_t(__GetSystemFileTime().ticks)), name(), savedGames(), currentFile(), folder()
{
    name.Set(u"");
}

TPlayerProfile::~TPlayerProfile()
{
    ClearSavedGames();
}

// A known folder wins over the name, since the two can differ: a profile "Bob" may live in
// "bob.2". Without one, the entry is looked up by name.
std::u16string TPlayerProfile::GetFolderPath(const std::u16string& root)
{
    if (folder.empty())
        return root + u"/" + __ResolveEntry(root, name.GetString());
    return root + u"/" + folder;
}

std::u16string TPlayerProfile::GetSavedGamePath(int64_t savedGameId)
{
    // The longest result, a negative 19-digit id, takes 1 + 20 + 5 characters and the terminator,
    // 27 in all, so 32 is enough.
    char16_t file[32];
    FormatStringNW(file, 32, u"/%I64d.save", savedGameId);
    return GetFolderPath() + file;
}

// Writes the tag, the uid and the name, then the record from OnSave. The tag is one that
// __ReadNameTag recognises, so OnLoadInternal reads the name back through its wide branch.
int TPlayerProfile::OnSaveInternal(TStream* stream)
{
    const uint8_t tag[2] = {0xFF, 1};
    if (__WriteExact(stream, tag, 2) || __WriteExact(stream, &uid, 8) || WriteString(stream, name.GetString()))
        return 1;
    return OnSave(stream);
}

int TPlayerProfile::OnLoadInternal(int32_t patchLevel, TStream* stream)
{
    int wide = 0;
    if (__ReadNameTag(stream, &wide))
        return 1;
    int64_t storedUid = 0;
    if (__ReadExact(stream, &storedUid, 8))
        return 1;
    if (gPlayerProfileManager)
    {
        // The selection is stored as a uid, so two listed profiles must not share one. Finding
        // this object itself is allowed, which lets a listed profile be loaded again.
        const int other = gPlayerProfileManager->FindProfile(storedUid);
        if (other >= 0 && gPlayerProfileManager->GetProfile(other) != this)
        {
            LogError("TPlayerProfile::OnLoadInternal", "Profile '%s' has same uid (%I64d) as profile '%s'.",
                     __LogText(name.GetString()), storedUid, __LogText(gPlayerProfileManager->GetProfile(other)->name.GetString()));
            return 1;
        }
    }
    uid = storedUid;
    int32_t n = 0;
    if (__ReadExact(stream, &n, 4))
        return 1;
    char16_t buffer[128];
    if (wide)
    {
        // Allows at most 31 characters and the terminator; a negative length fails the unsigned
        // comparison too.
        if (uint32_t(n) >= 32)
        {
            LogError("TPlayerProfile::OnLoadInternal", "Invalid Name length.");
            return 1;
        }
        if (__ReadExact(stream, buffer, n * 2))
            return 1;
    }
    else
    {
        // Legacy names hold one byte per character, at most 127, which leaves room for the
        // terminator. All n bytes are read even when the name is cut later, so that OnLoad starts
        // at the right position in the stream.
        if (uint32_t(n) >= 128)
        {
            LogError("TPlayerProfile::OnLoadInternal", "Invalid Name length.");
            return 1;
        }
        uint8_t bytes[128];
        if (__ReadExact(stream, bytes, n))
            return 1;
        // Each byte becomes the character of the same value, with no code page applied: 0xE9
        // becomes U+00E9.
        for (int i = 0; i < n; ++i)
            buffer[i] = bytes[i];
        // A legacy name longer than a profile name holds keeps its first 31 characters.
        if (n > 31)
            n = 31;
    }
    buffer[n] = 0;
    // The name may later serve as part of a path, so a stored one passes the same check that
    // AddProfile applies.
    if (__CheckPlayerName(buffer) != 0)
    {
        LogError("TPlayerProfile::OnLoadInternal", "Invalid Name '%s'.", __LogText(buffer));
        return 1;
    }
    name.Set(buffer);
    return OnLoad(patchLevel, stream);
}

// Keeps the file name as UTF-16; an empty name, or one that does not convert, leaves currentFile
// empty.
void TPlayerProfile::SetCurrentFile(TName fileName)
{
    const char* text = fileName.IsEmpty() ? "" : fileName.GetString();
    char16_t wide[kPlayerPathSize];
    if (!text || __Utf8ToWide(wide, kPlayerPathSize, text, -1) != 0)
        wide[0] = 0;
    currentFile = wide;
}

// ---------------------------------------------------------------------------
// TFarmPlayerProfile

TFarmPlayerProfile::TFarmPlayerProfile(const char16_t* profileName) : created(), reserved(0), tutorialProgress(0)
{
    memset(achievements, 0, sizeof(achievements));
    if (profileName)
        SetCut(&name, profileName);
    // The creation stamp is local time, while the uid comes from the system time. Loading a record
    // replaces both with the stored values.
    created.SetFileTime(__GetLocalFileTime());
}

// The total is kept in reserved as TFileTime ticks, so the seconds are added through a TFileTime,
// which does the conversion, and the sum is stored back.
void TFarmPlayerProfile::AddPlayingTime(float seconds)
{
    TFileTime time{uint64_t(reserved)};
    time.AddSeconds(seconds);
    reserved = int64_t(time.ticks);
}

// Collects tutorial progress and achievements from the running game first, so the file gets the
// state at saving time and not what was loaded. The record is 10 + 8 + 4 bytes followed by
// kAchievementRecordSize; OnLoad depends on the same order and sizes.
int TFarmPlayerProfile::OnSave(TStream* stream)
{
    tutorialProgress = int32_t(gGameSystems->GetTutorialProgress());
    // The achievement system fills the record's emptied entries.
    TAchievementBlock* block = reinterpret_cast<TAchievementBlock*>(achievements);
    block->entryCount = 0;
    memset(block->entries, 0, sizeof(block->entries));
    gAchievementSystem.SaveToProfile(achievements);
    if (__WriteExact(stream, &created, 10) || __WriteExact(stream, &reserved, 8) ||
        __WriteExact(stream, &tutorialProgress, 4) || __WriteExact(stream, achievements, kAchievementRecordSize))
        return 1;
    return 0;
}

// Loading reaches beyond this object: the tutorial progress and the achievements go to global game
// systems. A negative patch level reads nothing and passes on the values the object already holds.
int TFarmPlayerProfile::OnLoad(int32_t patchLevel, TStream* stream)
{
    if (patchLevel >= 0)
        if (__ReadExact(stream, &created, 10) || __ReadExact(stream, &reserved, 8) ||
            __ReadExact(stream, &tutorialProgress, 4) || __ReadExact(stream, achievements, kAchievementRecordSize))
            return 1;
    gGameSystems->SetTutorialProgress(uint32_t(tutorialProgress));
    // With an active store the achievements are imported from it, and the block read from the
    // record is not applied.
    if (gStore->IsActive())
    {
        gAchievementSystem.RegisterCounters();
        gAchievementSystem.ImportFromStore();
    }
    else
        gAchievementSystem.LoadFromProfile(achievements);
    return 0;
}

// ---------------------------------------------------------------------------
// TFarmPlayerSettings

TFarmPlayerSettings::TFarmPlayerSettings() : selectedUid(0), serverFlags(0), serverPort(-1), maxPlayers(4)
{
    SetCut(&savedGameName, __GetNameText(TName("locNewSavedGame")));
    char16_t account[256];
    if (__Utf8ToWide(account, 256, __GetAccountName(), -1) != 0)
        __StrCopyW(account, 256, u"player");
    // The default server name is cut to what the field holds.
    char16_t server[128];
    FormatStringNW(server, 128, u"%s's server", account);
    serverName.Set(server);
    serverPassword.Set(u"");
    serverText.Set(u"");
    // The port stays -1 unless the variable exists and holds an integer.
    if (gCommandManager)
        if (TVariable* port = gCommandManager->FindVariable(TName("multiplayer.game.port.server")))
            serverPort = int16_t(port->GetValue().type == kValueInt ? port->GetValue().GetInt() : -1);
}

// The selected uid stands before the fields of OnSave, so OnLoadInternal can restore the selection
// even from files whose other fields OnLoad skips.
int TFarmPlayerSettings::OnSaveInternal(TStream* stream)
{
    return __WriteExact(stream, &selectedUid, 8) || OnSave(stream);
}

int TFarmPlayerSettings::OnLoadInternal(int32_t patchLevel, TStream* stream)
{
    if (__ReadExact(stream, &selectedUid, 8))
        return 1;
    return OnLoad(patchLevel, stream);
}

int TFarmPlayerSettings::OnSave(TStream* stream)
{
    // The third string stands where OnLoad reads serverPassword. An empty text is written there,
    // so the password is not part of the file while the field order holds.
    if (WriteString(stream, savedGameName.GetString()) || WriteString(stream, serverName.GetString()) ||
        WriteString(stream, u"") || WriteString(stream, serverText.GetString()) ||
        __WriteExact(stream, &serverFlags, 4) || __WriteExact(stream, &maxPlayers, 1))
        return 1;
    return 0;
}

int TFarmPlayerSettings::OnLoad(int32_t patchLevel, TStream* stream)
{
    // For files up to level 4 only the uid is taken, and the constructor's values stay in force
    // for the rest.
    if (patchLevel <= 4)
        return 0;
    // A text over its limit fails the load instead of being cut. Fields read before a failure keep
    // their new values.
    if (ReadString(stream, &savedGameName, 31) || ReadString(stream, &serverName, 127) ||
        ReadString(stream, &serverPassword, 127) || ReadString(stream, &serverText, 127) ||
        __ReadExact(stream, &serverFlags, 4) || __ReadExact(stream, &maxPlayers, 1))
        return 1;
    // Brings the stored count into the range 2 to 16: 0 becomes 2 and 40 becomes 16.
    maxPlayers = maxPlayers < 2 ? 2 : maxPlayers > 16 ? 16 : maxPlayers;
    return 0;
}

// ---------------------------------------------------------------------------
// TPlayerProfileManager

TPlayerProfileManager::TPlayerProfileManager()
    : profiles(), patchLevel(0), settings(nullptr), CreateProfile(nullptr), CreateSavedGame(nullptr),
      deleteFolder(DefaultDeleteFolder)
{
}

// The manager owns the listed profiles and the settings. Clearing the global pointer lets code
// that runs later, such as __GetPlayerPatchLevel, see that the manager is gone.
TPlayerProfileManager::~TPlayerProfileManager()
{
    for (TPlayerProfile* profile : profiles)
        delete profile;
    profiles.Clear();
    delete settings;
    settings = nullptr;
    if (gPlayerProfileManager == this)
        gPlayerProfileManager = nullptr;
}

int TPlayerProfileManager::Initialize(int32_t level)
{
    LogMessage("TPlayerProfileManager::Initialize", "start");
    // A non-null settings pointer doubles as the initialised flag; FinalizeManager resets it,
    // after which Initialize may run again.
    if (settings)
    {
        LogError("TPlayerProfileManager::Initialize", "Already initialized.");
        LogMessage("TPlayerProfileManager::Initialize", "end");
        return 1;
    }
    settings = new TFarmPlayerSettings();
    // _LoadProfiles creates its objects through CreateProfile, and _Load compares each file with
    // patchLevel, so both must be set before loading starts.
    CreateProfile = NewFarmProfile;
    CreateSavedGame = NewFarmSavedGame;
    patchLevel = level;
    _ClearProfiles();
    // A failure leaves the settings allocated, so another Initialize needs FinalizeManager first.
    int result = _LoadProfiles() != 0 || _LoadSettings() != 0 ? 1 : 0;
    LogMessage("TPlayerProfileManager::Initialize", "end");
    return result;
}

// Frees the profiles and settings and leaves an empty list and null pointers, so that the
// destructor has nothing to free twice. The patch level and deleteFolder are left as they are.
void TPlayerProfileManager::FinalizeManager()
{
    gLeaderboard.Clear();
    gLeaderboard.Release();
    for (TPlayerProfile* profile : profiles)
        delete profile;
    profiles.Clear();
    delete settings;
    settings = nullptr;
    CreateProfile = nullptr;
    CreateSavedGame = nullptr;
}

void TPlayerProfileManager::_ClearProfiles()
{
    // The selection is dropped first so that it does not name a deleted profile. OnDeselect is not
    // called here and nothing is saved.
    if (settings)
        settings->selectedUid = 0;
    for (TPlayerProfile* profile : profiles)
        delete profile;
    profiles.Clear();
}

int TPlayerProfileManager::FindProfile(int64_t uid)
{
    for (int i = 0; i < profiles.GetCount(); ++i)
        if (profiles[i]->uid == uid)
            return i;
    return -1;
}

// Case is ignored because names turn into lower-cased folder names, where "Bob" and "bob" would
// meet. A null name is compared as an empty one.
int TPlayerProfileManager::FindProfileByName(const char16_t* name)
{
    for (int i = 0; i < profiles.GetCount(); ++i)
        if (__StrICmpW(profiles[i]->name.GetString(), name ? name : u"") == 0)
            return i;
    return -1;
}

// The index is worked out on each call, so it stays right when the list changes. -1 means no
// selection, which includes a stored uid that matches no profile.
int TPlayerProfileManager::GetSelectedProfileIndex()
{
    return settings ? FindProfile(settings->selectedUid) : -1;
}

TPlayerProfile* TPlayerProfileManager::GetSelectedProfile()
{
    const int index = GetSelectedProfileIndex();
    return index >= 0 ? profiles[index] : nullptr;
}

// A profile that cannot be opened or loaded is logged or dropped and the scan goes on; the result
// is 0 in any case.
int TPlayerProfileManager::_LoadProfiles()
{
    const std::u16string root = __GetStorageRoot();
    const std::string rootUtf8 = __PathUtf8(root);
    const std::string pattern = (rootUtf8.empty() ? std::string(".") : rootUtf8) + "/*";
    TFileFind find(pattern.c_str());
    while (find.IsValid())
    {
        char16_t entry[260];
        const char* entryName = find.GetName();
        const bool usable = strcmp(entryName, ".") != 0 && strcmp(entryName, "..") != 0 &&
                            __Utf8ToWide(entry, 260, entryName, -1) == 0;
        if (usable)
        {
            const std::u16string folderPath = root + u"/" + entry;
            const int32_t attributes = __FileGetAttributes(folderPath.c_str());
            // Plain files are skipped. A negative result is let through, and opening the profile
            // file then decides.
            if (attributes < 0 || (attributes & kFileDirectory))
            {
                // The profile file carries the folder's name in whatever case: in folder "Bob", a
                // file "bob.profile" is found too.
                const std::u16string file = folderPath + u"/" + __ResolveEntry(folderPath, std::u16string(entry) + u".profile");
                TFileStream stream;
                if (stream.OpenW(file.c_str(), kStreamRead) != 1)
                    LogError("TPlayerProfileManager::_LoadProfiles", "Couldn't read player profile file %s.", __LogText(file));
                else
                {
                    TPlayerProfile* profile = CreateProfile();
                    LogMessage("TPlayerProfileManager::_LoadProfiles", "Found player profile %s", __LogText(entry));
                    if (TPlayerContainer::_Load(profile, &stream) != 0)
                        delete profile;
                    else
                    {
                        // The folder keeps its spelling from the disk, so that later paths lead
                        // back to it and not to a lower-cased name.
                        profile->folder = entry;
                        profiles.Add(profile);
                        profile->RefreshSavedGames();
                    }
                }
            }
        }
        if (find.Next() != 0)
            break;
    }
    return 0;
}

int TPlayerProfileManager::_LoadSettings()
{
    // Without profiles there is nothing to select, and the settings file is neither read nor
    // rewritten.
    if (profiles.GetCount() == 0)
        return 0;
    const std::u16string path = __GetStorageRoot() + u"/game.settings";
    TFileStream stream;
    int loaded = stream.OpenW(path.c_str(), kStreamRead) == 1 && TPlayerContainer::_Load(settings, &stream) == 0;
    stream.Close();
    int index = loaded ? FindProfile(settings->selectedUid) : -1;
    // A missing file, a failed load and a uid without a profile all lead to the first profile,
    // which exists because the list is not empty.
    if (index < 0)
    {
        LogError("TPlayerProfileManager::_LoadSettings", "Invalid selected profile uid %I64d in settings.",
                 loaded ? settings->selectedUid : int64_t(0));
        index = 0;
    }
    // With the stored uid still set, SelectProfile would find the index already current and return
    // early. Clearing it makes the selection run in full, with OnSelect and a rewrite of the
    // settings file.
    settings->selectedUid = 0;
    return SelectProfile(index);
}

int TPlayerProfileManager::_SaveSettings()
{
    const std::u16string path = __GetStorageRoot() + u"/game.settings";
    // Without settings the result is 2, as for a file that cannot be created. A result of 1 has
    // already been logged by _SaveFile.
    const int result = settings ? TPlayerContainer::_SaveFile(path, settings) : 2;
    if (result == 2)
        LogError("TPlayerProfileManager::_SaveSettings", "Can't save settings to %s.", __LogText(path));
    return result;
}

int TPlayerProfileManager::_SaveProfile(TPlayerProfile* profile)
{
    const std::u16string root = __GetStorageRoot();
    // The folder is fixed on the first save, so later saves go to the same place.
    if (profile->folder.empty())
        profile->folder = __ResolveEntry(root, profile->name.GetString());
    const std::u16string folderPath = root + u"/" + profile->folder;
    // The file is named after its folder, which is where the listing looks for it.
    const std::u16string path = folderPath + u"/" + __ResolveEntry(folderPath, profile->folder + u".profile");
    const int result = TPlayerContainer::_SaveFile(path, profile);
    if (result == 2)
        LogError("TPlayerProfileManager::_SaveProfile", "Couldn't save player profile %s. Can't open profile file %s",
                 __LogText(profile->name.GetString()), __LogText(path));
    // Callers see only success or failure: both 1 and 2 from _SaveFile become 1.
    return result == 0 ? 0 : 1;
}

// A negative index means no selection. The new uid is saved before the callbacks run, so after a
// failed save the old uid can be put back without the previous profile having seen OnDeselect.
int TPlayerProfileManager::SelectProfile(int index)
{
    if (index >= profiles.GetCount())
    {
        LogError("TPlayerProfileManager::SelectProfile", "Index %d out of range [-1, 0-%d].", index, profiles.GetCount());
        return 1;
    }
    if (!settings)
        return 1;
    const int current = GetSelectedProfileIndex();
    if (index < 0)
        index = -1;
    // Selecting the current profile again succeeds without a save or callbacks.
    if (index == current)
        return 0;
    TPlayerProfile* previous = current >= 0 ? profiles[current] : nullptr;
    TPlayerProfile* next = index >= 0 ? profiles[index] : nullptr;
    settings->selectedUid = next ? next->uid : 0;
    if (_SaveSettings() != 0)
    {
        settings->selectedUid = previous ? previous->uid : 0;
        return 1;
    }
    if (previous)
    {
        previous->OnDeselect();
        LogMessage("TPlayerProfileManager::SelectProfile", "Deselected player profile '%s'", __LogText(previous->name.GetString()));
    }
    if (next)
    {
        next->RefreshSavedGames();
        next->OnSelect();
        LogMessage("TPlayerProfileManager::SelectProfile", "Selected player profile '%s'", __LogText(next->name.GetString()));
    }
    else
        LogMessage("TPlayerProfileManager::SelectProfile", "Selected player profile '%s'", "<none>");
    return 0;
}

// On success the manager owns the profile and has selected it. On failure the profile is not in
// the list and is not deleted, so it remains the caller's.
int TPlayerProfileManager::AddProfile(TPlayerProfile* profile)
{
    LogMessage("TPlayerProfileManager::AddProfile", "Adding player profile %s", __LogText(profile->name.GetString()));
    if (__CheckPlayerName(profile->name.GetString()) != 0)
    {
        LogError("TPlayerProfileManager::AddProfile", "Invalid Name '%s'.", __LogText(profile->name.GetString()));
        return 1;
    }
    // Two profiles never share one folder.
    if (FindProfileByName(profile->name.GetString()) >= 0)
    {
        LogError("TPlayerProfileManager::AddProfile", "A player profile exists with same name '%s'.",
                 __LogText(profile->name.GetString()));
        return 1;
    }
    // A folder of the name that no listed profile holds belongs to something else (a profile that
    // did not load, with its saved games): the new profile takes a folder of its own.
    const std::u16string root = __GetStorageRoot();
    const std::u16string name = profile->name.GetString();
    std::u16string folder = __ResolveEntry(root, name);
    // The plain name is tested first, then the suffixed ones: if "bob" is taken, "bob.2" is next.
    // When "bob.100" turns out to be taken as well, n is 101 and the call gives up.
    for (int n = 2; __PathExistsNoFollow(root + u"/" + folder); ++n)
    {
        if (n > kProfileFolderTries)
        {
            LogError("TPlayerProfileManager::AddProfile", "No free folder for player profile '%s'.", __LogText(name));
            return 1;
        }
        char16_t suffix[16];
        FormatStringNW(suffix, 16, u".%d", n);
        folder = __ResolveEntry(root, name + suffix);
    }
    // This is set before _SaveProfile, which would otherwise resolve the folder from the name and
    // could write into the taken one.
    profile->folder = folder;
    const std::u16string folderPath = root + u"/" + folder;
    if (_SaveProfile(profile) == 0)
    {
        const int previous = GetSelectedProfileIndex();
        // SelectProfile takes an index, so the profile has to be listed first; it is taken out
        // again if the selection fails.
        profiles.Add(profile);
        if (SelectProfile(profiles.GetCount() - 1) == 0)
            return 0;
        SelectProfile(previous);
        profiles.Remove(profiles.GetCount() - 1);
    }
    // What this call wrote goes again (the folder is its own).
    if (__PathExistsNoFollow(folderPath))
        deleteFolder(folderPath.c_str());
    // The profile is handed back with no folder, so a later path is looked up by name again.
    profile->folder.clear();
    return 1;
}

int TPlayerProfileManager::_CheckIndex(int index)
{
    if (index < 0 || index >= profiles.GetCount())
    {
        LogError("TPlayerProfileManager::_CheckIndex", "Player profile index %d out of range.", index);
        return 3;
    }
    return 0;
}

int TPlayerProfileManager::DeleteProfile(int index)
{
    if (_CheckIndex(index) != 0)
        return 3;
    TPlayerProfile* profile = profiles[index];
    LogMessage("TPlayerProfileManager::DeleteProfile", "Deleting player profile %s.", __LogText(profile->name.GetString()));
    const std::u16string folderPath = profile->GetFolderPath(__GetStorageRoot());
    // Deselecting comes before the removal, so OnDeselect runs while the folder is still there.
    const bool selected = GetSelectedProfileIndex() == index;
    if (selected)
        SelectProfile(-1);
    // A linked folder loses its link only: deleting never follows links.
    struct stat info;
    const std::string utf8 = __PathUtf8(folderPath);
    int failed;
    if (!utf8.empty() && lstat(utf8.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
        failed = unlink(utf8.c_str()) != 0;
    else
        failed = deleteFolder(folderPath.c_str()) != 0;
    // Success also requires that the entry is gone. Otherwise the profile stays in the list and 2
    // is returned.
    if (failed || __PathExistsNoFollow(folderPath))
    {
        LogError("TPlayerProfileManager::DeleteProfile", "Can't delete player profile file %s.", __LogText(folderPath));
        return 2;
    }
    // The entry leaves the list before the new selection, so index 0 is one of the remaining
    // profiles; the object itself is freed last.
    profiles.Remove(index);
    if (selected)
        SelectProfile(profiles.GetCount() > 0 ? 0 : -1);
    delete profile;
    return 0;
}

// Returns 3 for a bad index, 1 for a refused name and 2 for a failure on disk. The file is moved
// first and its folder second: "Bob" to "Ann" turns bob/bob.profile into bob/ann.profile, then bob
// into ann. The object changes only after these moves.
int TPlayerProfileManager::RenameProfile(int index, const char16_t* newName)
{
    if (_CheckIndex(index) != 0)
        return 3;
    TPlayerProfile* profile = profiles[index];
    const std::u16string oldName = profile->name.GetString();
    const std::u16string wanted = newName ? newName : u"";
    // Names that differ only in case count as the same: "Bob" to "BOB" returns 0 and changes
    // nothing.
    if (__StrICmpW(oldName.c_str(), wanted.c_str()) == 0)
        return 0;
    if (FindProfileByName(wanted.c_str()) >= 0)
    {
        LogError("TPlayerProfileManager::RenameProfile",
                 "Can't rename player profile '%s' to '%s'. A player profile exists with same name.", __LogText(oldName),
                 __LogText(wanted));
        return 1;
    }
    if (__CheckPlayerName(wanted.c_str()) != 0 || wanted.size() > 31)
    {
        LogError("TPlayerProfileManager::RenameProfile", "Invalid Name '%s'.", __LogText(wanted));
        return 1;
    }
    LogMessage("TPlayerProfileManager::RenameProfile", "Renaming player profile '%s' to '%s'", __LogText(oldName), __LogText(wanted));
    const std::u16string root = __GetStorageRoot();
    const std::u16string oldFolder = profile->GetFolderPath(root);
    const std::u16string newFolderName = __NormalizePath(wanted);
    const std::u16string newFolder = root + u"/" + newFolderName;
    std::u16string folderName = profile->folder.empty() ? __ResolveEntry(root, oldName) : profile->folder;
    const std::u16string oldFile = oldFolder + u"/" + __ResolveEntry(oldFolder, folderName + u".profile");
    const std::u16string movedFile = oldFolder + u"/" + __NormalizePath(wanted + u".profile");
    // The folder may already fit the new name: a profile "Bob" living in "bob.2" and renamed to
    // "Bob.2" needs no move.
    if (__StrICmpW(folderName.c_str(), newFolderName.c_str()) != 0)
    {
        // The lookup ignores case, so an existing folder "Ann" also blocks a move to "ann".
        const std::u16string existing = root + u"/" + __ResolveEntry(root, wanted);
        if (__PathExistsNoFollow(existing))
        {
            LogError("TPlayerProfileManager::RenameProfile",
                     "Can't rename player profile '%s' to '%s'. Destination folder '%s' exists.", __LogText(oldName),
                     __LogText(wanted), __LogText(existing));
            return 2;
        }
        // A missing profile file is no obstacle, because _SaveProfile writes a new one at the end.
        if (__PathExistsNoFollow(oldFile) && MoveFile(oldFile, movedFile) != 0)
        {
            LogError("TPlayerProfileManager::RenameProfile",
                     "Can't rename player profile '%s' to '%s'. Can't rename to target profile file '%s'.",
                     __LogText(oldName), __LogText(wanted), __LogText(movedFile));
            return 2;
        }
        if (MoveFolder(oldFolder, newFolder) != 0)
        {
            // This message fills all four __LogText buffers; a fifth text would overwrite the
            // first.
            LogError("TPlayerProfileManager::RenameProfile",
                     "Can't rename player profile '%s' to '%s'. Can't move profile folder from '%s' to '%s'.",
                     __LogText(oldName), __LogText(wanted), __LogText(oldFolder), __LogText(newFolder));
            LogMessage("TPlayerProfileManager::RenameProfile", "Restoring old profile.");
            // The file already has its new name here. Left that way, the listing would look for
            // bob.profile in folder bob and not find it.
            if (MoveFile(movedFile, oldFile) != 0)
                LogError("TPlayerProfileManager::RenameProfile",
                         "Couldn't restore original filename from '%s' to '%s'. Profile will be unavailable.",
                         __LogText(movedFile), __LogText(oldFile));
            return 2;
        }
        folderName = newFolderName;
    }
    // _SaveProfile writes the name into the record and builds the path from the folder, so both
    // are updated before it runs.
    profile->name.Set(wanted.c_str());
    profile->folder = folderName;
    if (_SaveProfile(profile) != 0)
        return 2;
    // Renaming does not alter the uid that marks the selection; the settings are written again
    // only when the renamed profile is the selected one.
    if (GetSelectedProfileIndex() == index && _SaveSettings() != 0)
        return 2;
    return 0;
}
