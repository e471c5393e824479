#pragma once
// Player profiles ("PlayerProfile" manager): the profiles found in the folders of the storage root,
// the selected profile and the settings file "game.settings". Every profile owns its saved games
// (savedgame.h).

#include <cstdint>
#include <string>

#include "core/system/date.h"
#include "core/system/name.h"
#include "core/system/templates/darray.h"
#include "core/system/templates/sstring.h"
#include "engine/system/manager.h"
#include "farm/gamelogic/playercontainer.h"

class TPlayerSavedGame;

enum
{
    kAchievementRecordSize = 59404,
    kFreeSpaceForSave = 314572800,  // 300 MiB
};

class TPlayerProfile : public TPlayerContainer
{
public:
    TPlayerProfile();
    ~TPlayerProfile() override;

    // The profile record: tag, uid, UTF-16 name, then OnSave / OnLoad (the body).
    int OnLoadInternal(int32_t patchLevel, TStream* stream) override;
    int OnSaveInternal(TStream* stream) override;
    virtual void OnSelect() {}
    virtual void OnDeselect() {}

    // ---- saved games ----
    // Writes the running game as a new saved game: index -1 puts it at the front, an index of 0 or
    // more replaces the saved game there. Null on failure.
    TPlayerSavedGame* SaveGame(int index);
    // Loads the saved game's file (or the current file): its header on the first load, everything later.
    int LoadGame(TPlayerSavedGame* savedGame, int fromCurrentFile);
    // Rebuilds the list from the folder (headers only), newest first. 0.
    int RefreshSavedGames();
    TPlayerSavedGame* GetSavedGame(int index) { return savedGames[index]; }
    int GetSavedGameCount() const { return savedGames.GetCount(); }
    int DeleteSavedGame(int index);
    void SetCurrentFile(TName name);
    void SetCurrentFile(const char16_t* path) { currentFile.assign(path ? path : u""); }
    void ClearSavedGames();

    // ---- paths ----
    // The profile's folder under the root (the listed folder, else the one its name maps to).
    std::u16string GetFolderPath(const std::u16string& root);
    std::u16string GetFolderPath() { return GetFolderPath(__GetStorageRoot()); }
    // The path of a saved game of this profile.
    std::u16string GetSavedGamePath(int64_t savedGameId);

public:
    int64_t uid;
    SUniString<32> name;
    DArray<TPlayerSavedGame*, 0> savedGames;
    // The saved-game file being written or read, empty otherwise.
    std::u16string currentFile;
    // The folder's name as found on disk (empty until listed or first saved).
    std::u16string folder;
};

class TFarmPlayerProfile : public TPlayerProfile
{
public:
    explicit TFarmPlayerProfile(const char16_t* profileName = nullptr);

    int OnLoad(int32_t patchLevel, TStream* stream) override;
    int OnSave(TStream* stream) override;
    // The playing time (held in the 64-bit value after the creation date) grows by the seconds.
    void AddPlayingTime(float seconds);

public:
    TDateTime created;
    int64_t reserved;
    int32_t tutorialProgress;
    uint8_t achievements[kAchievementRecordSize];
};

class TFarmPlayerSettings : public TPlayerContainer
{
public:
    TFarmPlayerSettings();

    int OnLoadInternal(int32_t patchLevel, TStream* stream) override;
    int OnSaveInternal(TStream* stream) override;
    int OnLoad(int32_t patchLevel, TStream* stream) override;
    int OnSave(TStream* stream) override;

public:
    int64_t selectedUid;
    SUniString<32> savedGameName;
    SUniString<128> serverName;
    // In memory only: written with length 0.
    SUniString<128> serverPassword;
    SUniString<128> serverText;
    int32_t serverFlags;
    int16_t serverPort;
    uint8_t maxPlayers;
};

class TPlayerProfileManager : public TManager
{
public:
    using TProfileFactory = TPlayerProfile* (*)();
    using TSavedGameFactory = TPlayerSavedGame* (*)();
    // Deletes a folder tree (replaceable by tests): 0 success.
    using TFolderDelete = int (*)(const char16_t* path);

    TPlayerProfileManager();
    ~TPlayerProfileManager() override;

    int Initialize(int32_t patchLevel);
    void FinalizeManager() override;

    int FindProfile(int64_t uid);
    int FindProfileByName(const char16_t* name);
    int GetSelectedProfileIndex();
    // The selected profile, or null.
    TPlayerProfile* GetSelectedProfile();
    int SelectProfile(int index);
    int AddProfile(TPlayerProfile* profile);
    int DeleteProfile(int index);
    int RenameProfile(int index, const char16_t* newName);
    int SaveProfile(TPlayerProfile* profile) { return _SaveProfile(profile); }
    // Saves the selected profile (nothing without one).
    void SaveSelectedProfile()
    {
        if (TPlayerProfile* profile = GetSelectedProfile())
            SaveProfile(profile);
    }
    int _SaveSettings();

    int GetProfileCount() const { return profiles.GetCount(); }
    TPlayerProfile* GetProfile(int index) { return profiles[index]; }
    TFarmPlayerSettings* GetSettings() { return settings; }
    int32_t GetPatchLevel() const { return patchLevel; }
    TPlayerSavedGame* NewSavedGame() { return CreateSavedGame ? CreateSavedGame() : nullptr; }

    int _LoadProfiles();
    int _LoadSettings();
    int _SaveProfile(TPlayerProfile* profile);
    void _ClearProfiles();
    int _CheckIndex(int index);

public:
    DArray<TPlayerProfile*, 0> profiles;
    int32_t patchLevel;
    TFarmPlayerSettings* settings;
    TProfileFactory CreateProfile;
    TSavedGameFactory CreateSavedGame;
    TFolderDelete deleteFolder;
};

extern TPlayerProfileManager* gPlayerProfileManager;

// The account name of the user running the game (UTF-8; "player" when unknown).
const char* __GetAccountName();
