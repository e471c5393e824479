#pragma once
// Saved games: one file "<id>.save" in the profile's folder (id: the local time of writing as a
// file time) holding the profile's uid, a 176-byte header the menus show without loading the game,
// the two body sizes and the zlib body (the "game" chunk of the save-game stream).
//
// A saved-game object goes through two phases: its first load reads the header only and attaches
// it to a profile; every later load reads the whole game.

#include <cstdint>
#include <string>

#include "core/system/date.h"
#include "core/system/templates/sstring.h"
#include "farm/gamelogic/playercontainer.h"

class TPlayerProfile;

enum
{
    kSavedGameMaxBody = 512 * 1024 * 1024,  // largest body a load inflates
};

class TPlayerSavedGame : public TPlayerContainer
{
public:
    TPlayerSavedGame() : id(0), profile(nullptr) {}

    int OnLoadInternal(int32_t patchLevel, TStream* stream) override;
    int OnSaveInternal(TStream* stream) override;
    virtual int OnLoadHeader(int32_t patchLevel, TStream* stream) = 0;
    // Further clean-up after the file was deleted.
    virtual int OnDelete(const char16_t* path) { return 0; }

    // Loads the whole game through its profile.
    int Load();
    // Deletes its file and calls OnDelete: 0, or 1 (it stays listed).
    int Delete();

public:
    int64_t id;
    TPlayerProfile* profile;
};

class TFarmPlayerSavedGame : public TPlayerSavedGame
{
public:
    TFarmPlayerSavedGame();

    int OnLoad(int32_t patchLevel, TStream* stream) override;
    int OnSave(TStream* stream) override;
    int OnLoadData(int32_t patchLevel, TStream* stream) override;
    int OnSaveData(TStream* stream) override;
    int OnLoadHeader(int32_t patchLevel, TStream* stream) override;
    int OnDelete(const char16_t* path) override;

public:
    SUniString<32> name;
    SString<64> level;
    TDateTime gameDate;
    TDateTime savedAt;
    int32_t money;
    int32_t workAllDay;
    int32_t workDayStart;
    int32_t workDayEnd;
    int32_t gameHourLength;
};

// The staging file of a body in the user's private folder under the temporary directory (created
// 0700, refused when it is a link or another user's): created exclusively, never through a link.
// Null when it cannot be made; the caller deletes it with __DeleteStagingFile.
class TFileStream;
TFileStream* __OpenStagingFile(const char* fileName);
void __DeleteStagingFile(TFileStream* stream, const char* fileName);

// Parses a saved game's file name as the id it names (legacy names converted): 0 when invalid.
// `legacy` tells whether the name was of the old date scheme.
int64_t __ParseSavedGameName(const char16_t* fileName, int* legacy);
// The date checks of a saved game's id (year 2000 on, fields in range).
bool __IsValidSavedGameDate(const TDateTime& date);
