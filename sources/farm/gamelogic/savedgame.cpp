/*
 * Stores a running game in a file of its profile and brings it back, and keeps the profile's list
 * of such files. A file holds the profile's uid, a plain header that can be listed quickly, two
 * sizes and a compressed body made of save chunks. The body passes through a temporary staging
 * file in both directions, because chunk sizes are patched by seeking and a load should not start
 * on an incomplete body. A saved game without a profile gets its header read and its profile set;
 * loading the same object again reads everything. Its id is a file time that also names the file,
 * so sorting by id sorts by age.
 */
#include "farm/gamelogic/savedgame.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/compression/compression.h"
#include "core/system/directory.h"
#include "core/system/file.h"
#include "core/system/format.h"
#include "core/system/log.h"
#include "core/system/text.h"
#include "engine/system/command.h"
#include "engine/system/resourcemanager.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/playerprofile.h"
#include "farm/gamelogic/savecontext.h"

namespace
{
// The integer value of a console variable, -1 when it has none.
int32_t IntVariable(const char* name)
{
    TVariable* variable = gCommandManager ? gCommandManager->FindVariable(TName(name)) : nullptr;
    return variable && variable->GetValue().type == kValueInt ? variable->GetValue().GetInt() : -1;
}

void SetIntVariable(const char* name, int value)
{
    if (TVariable* variable = gCommandManager ? gCommandManager->FindVariable(TName(name)) : nullptr)
        variable->SetInt(value);
}

// The game status's date (seconds and milliseconds 0).
TDateTime GameDate()
{
    TDateTime date{};
    if (gGameLogicManager)
        gGameLogicManager->status.GetDate(&date);
    return date;
}

int32_t Truncate(float value)
{
    // A cast of a float outside the int32 range is undefined, so such values are clamped first,
    // and NaN or infinity gives 0. The constant 2147483647.0f rounds to 2147483648, which is why
    // the test is >=. In range the fraction is dropped: -12.9 gives -12.
    if (!std::isfinite(value))
        return 0;
    if (value >= 2147483647.0f)
        return 2147483647;
    if (value <= -2147483648.0f)
        return int32_t(-2147483647 - 1);
    return int32_t(value);
}

// A fixed string field: i32 count (characters plus terminator) and N characters, zeros beyond the count.
template <class C, int N>
int WriteField(TStream* stream, const SArray<C, N, 0>& text)
{
    // The field has the same length whatever the text: 32 UTF-16 characters take 4 + 64 = 68
    // bytes. Zeroing the array first keeps leftover characters behind the terminator out of the
    // file.
    C items[N] = {};
    const int count = text.count < 0 ? 0 : text.count > N ? N : text.count;
    memcpy(items, text.items, sizeof(C) * count);
    const int32_t stored = count;
    return __WriteExact(stream, &stored, 4) || __WriteExact(stream, items, sizeof(items));
}

// Reads a fixed string field; a count above N fails; the text is always terminated.
template <class C, int N>
int ReadField(TStream* stream, SArray<C, N, 0>* text)
{
    // Everything is read into locals, so a failure leaves the target text as it was. The unsigned
    // comparison also refuses a negative count. A count of 5 includes the terminator, so items[4]
    // is set to 0.
    int32_t count = 0;
    C items[N];
    if (__ReadExact(stream, &count, 4) || __ReadExact(stream, items, sizeof(items)) || uint32_t(count) > uint32_t(N))
        return 1;
    items[N - 1] = 0;
    if (count > 0)
        items[count - 1] = 0;
    memcpy(text->items, items, sizeof(items));
    text->count = count;
    return 0;
}

// The private staging folder of this user (ending with '/'); empty when it cannot be used.
std::string StagingFolder()
{
    // An existing folder is accepted only if it is a real directory of this user. lstat does not
    // follow links, so a link at this path fails the directory test. Access for group and others
    // is taken away if present.
    std::string folder = std::string(__GetTempDirectory()) + "furrowdale-" + std::to_string(unsigned(geteuid()));
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::string();
    struct stat info;
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
        return std::string();
    if ((info.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0)
        return std::string();
    return folder + "/";
}
}  // namespace

TFileStream* __OpenStagingFile(const char* fileName)
{
    const std::string folder = StagingFolder();
    if (folder.empty())
    {
        LogError("__OpenStagingFile", "no private temporary folder for '%s'", fileName);
        return nullptr;
    }
    const std::string path = folder + fileName;
    // A file left by an earlier run is removed first, since O_EXCL refuses a name that exists. The
    // file opened is therefore newly created, with access for this user only.
    unlink(path.c_str());
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    FILE* file = fd >= 0 ? fdopen(fd, "w+b") : nullptr;
    if (!file)
    {
        // Once fdopen succeeds the FILE owns the descriptor; only when it fails must the
        // descriptor be closed here.
        if (fd >= 0)
            close(fd);
        LogError("__OpenStagingFile", "error opening file '%s'", path.c_str());
        return nullptr;
    }
    // The caller owns the stream and gives it back through __DeleteStagingFile with the same file
    // name.
    TFileStream* stream = new TFileStream();
    stream->file = file;
    stream->mode = kStreamReadWrite;
    stream->name.Set(path.c_str());
    return stream;
}

void __DeleteStagingFile(TFileStream* stream, const char* fileName)
{
    delete stream;
    const std::string folder = StagingFolder();
    if (!folder.empty())
        unlink((folder + fileName).c_str());
}

bool __IsValidSavedGameDate(const TDateTime& date)
{
    // The day is compared with 31 whatever the month, so this is a range check and not a full
    // calendar check.
    return date.year >= 2000 && date.month >= 1 && date.month <= 12 && date.dayOfWeek <= 6 && date.day >= 1 &&
           date.day <= 31 && date.hour <= 23 && date.minute <= 59 && date.second <= 59 && date.milliseconds <= 999;
}

int64_t __ParseSavedGameName(const char16_t* fileName, int* legacy)
{
    // The decimal number before the first '.', read as _wtoi64 reads it.
    const char16_t* p = fileName;
    while (*p == u' ' || *p == u'\t')
        ++p;
    bool negative = false;
    if (*p == u'-' || *p == u'+')
        negative = *p++ == u'-';
    // The value saturates at the largest int64. Up to 922337203685477580 another digit still fits
    // in 64 unsigned bits, at most 9223372036854775809, which the test after the loop cuts back;
    // from a larger value the loop goes straight to the limit.
    uint64_t value = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p)
        value = value > 922337203685477580ull ? 9223372036854775807ull : value * 10 + uint64_t(*p - u'0');
    if (value > 9223372036854775807ull)
        value = 9223372036854775807ull;
    const int64_t n = negative ? -int64_t(value) : int64_t(value);
    *legacy = fileName[0] == u'2';
    if (!*legacy)
        return n;
    // A name starting with '2' is a date spelled in digits, the other names are the id itself.
    // 202403155142530123 gives 2024, month 3, day 15, 14:25:30 and 123 milliseconds; the digit
    // between day and hour (here 5) is not used.
    TDateTime date{};
    date.milliseconds = uint16_t(n % 1000);
    date.second = uint8_t((n / 1000) % 100);
    date.minute = uint8_t((n / 100000) % 100);
    date.hour = uint8_t((n / 10000000) % 100);
    date.day = uint8_t((n / 10000000000ll) % 100);
    date.month = uint8_t((n / 1000000000000ll) % 100);
    date.year = uint16_t((n / 100000000000000ll) % 10000);
    // The date is converted to a file time and back, and the result is checked, so the caller gets
    // either a usable id or 0.
    const TFileTime time = date.GetFileTime();
    TDateTime check{};
    check.SetFileTime(time);
    return time.ticks != 0 && __IsValidSavedGameDate(check) ? int64_t(time.ticks) : 0;
}

// ---------------------------------------------------------------------------
// TPlayerSavedGame

int TPlayerSavedGame::OnSaveInternal(TStream* stream)
{
    // Order in the file: uid, header fields from OnSave, inflated size, compressed size,
    // compressed body. OnLoadInternal reads in the same order, so a change here needs its
    // counterpart there.
    const int64_t profileUid = profile ? profile->uid : 0;
    if (__WriteExact(stream, &profileUid, 8) || OnSave(stream) != 0)
        return 1;
    TFileStream* staging = __OpenStagingFile("savetemp.txt");
    if (!staging)
        return 1;
    // The body is written to staging first because RecurseSave seeks back to patch its sizes,
    // while the pipe is filled from front to back. The flush comes before GetSize so that buffered
    // bytes are counted.
    int failed = OnSaveData(staging) != 0 || staging->Flush() != 0;
    const int bodySize = failed ? 0 : staging->GetSize();
    if (!failed && staging->Seek(0, kSeekStart) != 0)
        LogError("TFileStream::Seek", "failed.");
    TCompressedPipe pipe;
    // Two zeros hold the place of the sizes, which are known only after compression. p0 is
    // remembered as the spot to return to.
    const uint32_t zero[2] = {0, 0};
    const int p0 = stream->GetPosition();
    failed = failed || pipe.Open(stream, TCompressedPipe::kModeWrite) != 1 || __WriteExact(stream, zero, 8);
    if (!failed)
    {
        const int p1 = p0 + 8;
        // The staged body is copied by its size: a read past its end would be logged as a failure.
        uint8_t block[4096];
        int copied = 0;
        while (copied < bodySize)
        {
            const int want = bodySize - copied < int(sizeof(block)) ? bodySize - copied : int(sizeof(block));
            const int got = staging->Read(block, want);
            if (got <= 0 || pipe.Write(block, got) != got)
                break;
            copied += got;
        }
        // The pipe is closed before the position is taken, so whatever closing still writes is
        // counted. With p0 at 500 the data starts at p1 = 508, and an end at 2508 stores a
        // compressed size of 2000. The stream is then left at its end.
        failed = pipe.Close() != 0 || copied != bodySize;
        const int p2 = stream->GetPosition();
        const uint32_t sizes[2] = {pipe.total, uint32_t(p2 - p1)};
        failed = failed || stream->Seek(p0, kSeekStart) != 0 || __WriteExact(stream, sizes, 8) ||
                 stream->Seek(0, kSeekEnd) != 0;
    }
    pipe.Close();
    __DeleteStagingFile(staging, "savetemp.txt");
    return failed ? 1 : 0;
}

int TPlayerSavedGame::OnLoadInternal(int32_t patchLevel, TStream* stream)
{
    int64_t profileUid = 0;
    if (__ReadExact(stream, &profileUid, 8) || !gPlayerProfileManager)
        return 1;
    // An unknown uid falls back to the first profile instead of failing; RefreshSavedGames drops
    // the game if that is not the profile being listed. Without any profile the load fails.
    int index = gPlayerProfileManager->FindProfile(profileUid);
    if (index < 0)
        index = 0;
    if (index >= gPlayerProfileManager->GetProfileCount())
        return 1;
    // A missing profile marks the first load: only the header is read and the body stays
    // untouched, which keeps listing a folder cheap. Setting profile here makes the next load a
    // full one.
    if (!profile)
    {
        profile = gPlayerProfileManager->GetProfile(index);
        return OnLoadHeader(patchLevel, stream) == 0 ? 0 : 1;
    }
    // Only the first size, the inflated one, steers the loading; the second is read to reach the
    // body.
    uint32_t sizes[2];
    if (OnLoad(patchLevel, stream) != 0 || __ReadExact(stream, sizes, 8))
        return 1;
    // The body is inflated up to its stored size, no further; any other size fails the load.
    if (sizes[0] > uint32_t(kSavedGameMaxBody))
    {
        LogError("TPlayerSavedGame::OnLoadInternal", "body size %u too big", sizes[0]);
        return 1;
    }
    TFileStream* staging = __OpenStagingFile("savegame.txt");
    if (!staging)
        return 1;
    TCompressedPipe pipe;
    int failed = pipe.Open(stream, TCompressedPipe::kModeRead) != 1;
    uint32_t left = sizes[0];
    // The buffer is static and shared by all calls, so two loads must not run at the same time. A
    // body of 70000 bytes passes through it as 32768, 32768 and 4464.
    static uint8_t buffer[32768];
    while (!failed && left > 0)
    {
        const int want = left < sizeof(buffer) ? int(left) : int(sizeof(buffer));
        const int got = pipe.Read(buffer, want);
        if (got <= 0 || __WriteExact(staging, buffer, got))
            failed = 1;
        else
            left -= uint32_t(got);
    }
    // After the stored size has been read, one more byte must not be available and the compressed
    // stream must have ended. This catches a body longer than its size, just as the loop catches a
    // shorter one.
    if (!failed && (pipe.Read(buffer, 1) != 0 || !pipe.streamEnd || pipe.HasError()))
        failed = 1;
    if (failed)
        LogError("TPlayerSavedGame::OnLoadInternal", "saved game body does not match its size %u", sizes[0]);
    pipe.Close();
    if (!failed && (staging->Flush() != 0 || staging->Seek(0, kSeekStart) != 0))
        LogError("TFileStream::Seek", "failed.");
    // The running game is handed the body only after all of it was inflated and matched its size.
    if (!failed)
        failed = OnLoadData(patchLevel, staging) != 0;
    __DeleteStagingFile(staging, "savegame.txt");
    return failed ? 1 : 0;
}

int TPlayerSavedGame::Load()
{
    return profile ? profile->LoadGame(this, 0) : 1;
}

int TPlayerSavedGame::Delete()
{
    // Without a profile there is no path, which ends in the error branch. Success removes the
    // files only: the object and its entry in savedGames are left to the caller.
    const std::u16string path = profile ? profile->GetSavedGamePath(id) : std::u16string();
    const int32_t attributes = path.empty() ? -1 : __FileGetAttributes(path.c_str());
    // A read-only file is kept, as the platform's own delete keeps it.
    if (attributes < 0 || (attributes & kFileReadOnly) || __FileDeleteW(path.c_str()) != 0)
    {
        LogError("TPlayerSavedGame::Delete", "Error deleting saved game '%s'.", __LogText(path));
        return 1;
    }
    return OnDelete(path.c_str());
}

// ---------------------------------------------------------------------------
// TFarmPlayerSavedGame

TFarmPlayerSavedGame::TFarmPlayerSavedGame()
    : gameDate(GameDate()), savedAt(), money(0), workAllDay(0), workDayStart(7), workDayEnd(20), gameHourLength(0)
{
    // The name starts as a localized default text, and date and money come from the running game.
    // For a listed game OnLoadHeader replaces these values.
    const char16_t* text = __GetNameText(TName("locNewSavedGame"));
    char16_t buffer[32];
    __StrCopyW(buffer, 32, text ? text : u"");
    name.Set(buffer);
    level.Set("");
    savedAt.SetFileTime(__GetLocalFileTime());
    if (gGameLogicManager)
        money = Truncate(gGameLogicManager->status.money);
}

int TFarmPlayerSavedGame::OnSave(TStream* stream)
{
    // The name chosen in the settings wins; without settings the constructor's text is kept.
    if (gPlayerProfileManager && gPlayerProfileManager->GetSettings())
        name.Set(gPlayerProfileManager->GetSettings()->savedGameName.GetString());
    if (gResourceManager)
    {
        // A cut level name would never match the level again: such a game is not saved.
        const char* repository = __GetLoadedLevel().GetString();
        if (!repository)
            repository = "";
        // The comparison is >= because one element is needed for the terminator.
        if (strlen(repository) >= sizeof(level.items))
        {
            LogError("TFarmPlayerSavedGame::OnSave", "level name '%s' is longer than %d characters", repository,
                     int(sizeof(level.items)) - 1);
            return 1;
        }
        level.Set(repository);
    }
    workAllDay = IntVariable("game.work24h") != 0 ? 1 : 0;
    workDayStart = IntVariable("game.hour.start");
    workDayEnd = IntVariable("game.hour.end");
    gameHourLength = IntVariable("game.hour.duration");
    // OnLoadHeader reads these fields back in exactly this order and with these lengths. After the
    // two texts come 40 bytes: two dates of 10 and five values of 4.
    if (WriteField(stream, name) || WriteField(stream, level) || __WriteExact(stream, &gameDate, 10) ||
        __WriteExact(stream, &savedAt, 10) || __WriteExact(stream, &money, 4) || __WriteExact(stream, &workAllDay, 4) ||
        __WriteExact(stream, &workDayStart, 4) || __WriteExact(stream, &workDayEnd, 4) ||
        __WriteExact(stream, &gameHourLength, 4))
        return 1;
    return 0;
}

int TFarmPlayerSavedGame::OnLoadHeader(int32_t patchLevel, TStream* stream)
{
    // A negative patch level reads nothing and still succeeds, so the constructor's values stay.
    if (patchLevel < 0)
        return 0;
    if (ReadField(stream, &name) || ReadField(stream, &level) || __ReadExact(stream, &gameDate, 10) ||
        __ReadExact(stream, &savedAt, 10) || __ReadExact(stream, &money, 4) || __ReadExact(stream, &workAllDay, 4) ||
        __ReadExact(stream, &workDayStart, 4) || __ReadExact(stream, &workDayEnd, 4) ||
        __ReadExact(stream, &gameHourLength, 4))
        return 1;
    return 0;
}

int TFarmPlayerSavedGame::OnLoad(int32_t patchLevel, TStream* stream)
{
    if (OnLoadHeader(patchLevel, stream) != 0)
        return 1;
    // The variables are set before ValidateTimeSettings runs, since that call is what corrects
    // them.
    SetIntVariable("game.work24h", workAllDay != 0 ? 1 : 0);
    SetIntVariable("game.hour.start", workDayStart);
    SetIntVariable("game.hour.end", workDayEnd);
    SetIntVariable("game.hour.duration", gameHourLength);
    // Values from a file are brought back into their ranges.
    if (gGameLogicManager)
        gGameLogicManager->status.ValidateTimeSettings();
    return 0;
}

int TFarmPlayerSavedGame::OnSaveData(TStream* stream)
{
    if (!gGameLogicManager)
        return 1;
    // The whole game is one outer chunk; the systems inside it nest their own chunks in it.
    TGameSaveContext context(stream, kGameSaveVersion, 1);
    return context.RecurseSave(gGameLogicManager);
}

int TFarmPlayerSavedGame::OnLoadData(int32_t patchLevel, TStream* stream)
{
    if (!gGameLogicManager)
        return 1;
    TGameSaveContext context(stream, patchLevel, 0);
    // The game's own result counts: a refused or failed load is no success, and neither is one where
    // a chunk inside it could not be read (its owner refused it, it was cut short or read past).
    int result = 0;
    // _RecurseLoad returns 0 even if the owner failed, so the callback also stores the owner's
    // result through the object pointer, which carries &result here. If the marker is foreign the
    // callback never runs and result stays 0; the context's error then makes the load fail.
    const int read = context._RecurseLoad(TGameLogicManager::sSaveMarker, &result, [](void* r, TGameSaveContext* c) {
        return *static_cast<int*>(r) = gGameLogicManager->OnLoadGame(c);
    });
    return read != 0 || result != 0 || context.GetError() != 0 ? 1 : 0;
}

int TFarmPlayerSavedGame::OnDelete(const char16_t* path)
{
    // The terrain file's name is the full path plus a suffix, as in "x.save.terrain". The outcome
    // of its deletion is ignored, so a game without one still counts as deleted.
    const std::u16string terrain = std::u16string(path) + u".terrain";
    __FileDeleteW(terrain.c_str());
    return 0;
}

// ---------------------------------------------------------------------------
// Saved games of a profile

void TPlayerProfile::ClearSavedGames()
{
    // The profile owns these objects, so pointers obtained from GetSavedGame are dead after this
    // call. The files on disk are not touched.
    for (TPlayerSavedGame* savedGame : savedGames)
        delete savedGame;
    savedGames.Clear();
}

TPlayerSavedGame* TPlayerProfile::SaveGame(int index)
{
    // The current local time becomes the id, and through GetSavedGamePath the file name.
    const int64_t savedGameId = int64_t(__GetLocalFileTime().ticks);
    const std::u16string path = GetSavedGamePath(savedGameId);
    const int64_t space = __GetDiskFreeSpace(path.c_str());
    if (space < int64_t(kFreeSpaceForSave))
    {
        LogError("TPlayerProfile::SaveGame", "Not enough free space to save game '%s' (%I64d bytes).", __LogText(path), space);
        return nullptr;
    }
    TFileStream stream;
    if (stream.OpenW(path.c_str(), kStreamWrite | kStreamCreateFolders) != 1)
    {
        LogError("TPlayerProfile::SaveGame", "Unable to create saved game file '%s'.", __LogText(path));
        return nullptr;
    }
    // currentFile is set just for the time of the save and cleared whether it succeeds or not.
    currentFile = path;
    TPlayerSavedGame* savedGame = gPlayerProfileManager ? gPlayerProfileManager->NewSavedGame() : nullptr;
    int failed = !savedGame;
    if (savedGame)
    {
        // Both fields must be set before _Save: OnSaveInternal writes the profile's uid and would
        // store 0 without a profile.
        savedGame->id = savedGameId;
        savedGame->profile = this;
        failed = TPlayerContainer::_Save(&stream, savedGame) != 0;
    }
    // Flush stands first in the condition so that it runs even after a failure, and a failed flush
    // makes the save fail too.
    failed = stream.Flush() != 0 || failed;
    stream.Close();
    currentFile.clear();
    if (failed)
    {
        LogMessage("TPlayerProfile::SaveGame", "Failed.");
        // The incomplete file is removed after the stream is closed. The list has not changed yet,
        // so a game that was to be replaced is still there.
        __FileDeleteW(path.c_str());
        delete savedGame;
        return nullptr;
    }
    // The old game is deleted only now that the new file is complete. An index outside the list,
    // not just -1, inserts at the front, which keeps the newest game first.
    if (index >= 0 && index < savedGames.GetCount())
    {
        savedGames[index]->Delete();
        delete savedGames[index];
        savedGames[index] = savedGame;
    }
    else
        savedGames.Insert(0, savedGame);
    return savedGame;
}

int TPlayerProfile::LoadGame(TPlayerSavedGame* savedGame, int fromCurrentFile)
{
    // The path is a copy, because currentFile is assigned and cleared below. Asking for the
    // current file while none is set gives an empty path and fails.
    const std::u16string path = fromCurrentFile ? currentFile : GetSavedGamePath(savedGame->id);
    TFileStream stream;
    if (path.empty() || stream.OpenW(path.c_str(), kStreamRead) != 1)
    {
        LogError("TPlayerProfile::LoadGame", "Unable to load saved game file '%s'.", __LogText(path));
        return 1;
    }
    currentFile = path;
    const int result = TPlayerContainer::_Load(savedGame, &stream);
    currentFile.clear();
    LogMessage("TPlayerProfile::LoadGame", result == 0 ? "done" : "done with errors");
    stream.Close();
    return result;
}

int TPlayerProfile::RefreshSavedGames()
{
    // All entries are deleted and built anew, so saved-game pointers held elsewhere do not survive
    // a refresh.
    ClearSavedGames();
    const std::u16string folderPath = GetFolderPath();
    const std::string pattern = __PathUtf8(folderPath + u"/??????????????????.save");
    for (TFileFind find(pattern.c_str()); !pattern.empty() && find.IsValid();)
    {
        char16_t fileName[128];
        if (__Utf8ToWide(fileName, 128, find.GetName(), -1) == 0)
        {
            // The name is cut at its first dot, leaving the bare number for parsing and for
            // building the old path.
            for (char16_t* p = fileName; *p; ++p)
                if (*p == u'.')
                {
                    *p = 0;
                    break;
                }
            int legacy = 0;
            int64_t n = __ParseSavedGameName(fileName, &legacy);
            bool usable = true;
            if (legacy)
            {
                const std::u16string oldPath = folderPath + u"/" + fileName + u".save";
                // A legacy name converts only with a valid date, never over an existing file, and the
                // old file goes only after its copy was verified.
                const std::u16string newPath = n != 0 ? GetSavedGamePath(n) : std::u16string();
                // If the copy differs from the original, the condition itself deletes the copy
                // again, so the old file remains as the one good version. Failing to delete the
                // old file after a verified copy is only logged, and the game is still listed.
                if (n == 0)
                {
                    LogError("TPlayerProfile::RefreshSavedGames", "Can't get a valid timestamp from saved game '%s'.",
                             find.GetName());
                    usable = false;
                }
                else if (__PathExistsNoFollow(newPath) ||
                         __FileCopy(__PathUtf8(oldPath).c_str(), __PathUtf8(newPath).c_str(), 0) != 0 ||
                         (!__SameFileContents(oldPath, newPath) && (__FileDeleteW(newPath.c_str()), true)))
                {
                    LogError("TPlayerProfile::RefreshSavedGames", "Unable to copy saved game file '%s'.", __LogText(oldPath));
                    usable = false;
                }
                else if (__FileDeleteW(oldPath.c_str()) != 0)
                    LogError("TPlayerProfile::RefreshSavedGames", "Unable to delete game file '%s'.", __LogText(oldPath));
            }
            else
            {
                // Here the number is already the file time; it has to give a date from 2000 on to
                // count as a saved game.
                TDateTime date{};
                date.SetFileTime(TFileTime{uint64_t(n)});
                if (!__IsValidSavedGameDate(date))
                {
                    LogError("TPlayerProfile::RefreshSavedGames", "Can't get a valid timestamp from saved game '%s'.",
                             find.GetName());
                    usable = false;
                }
            }
            if (usable)
            {
                TPlayerSavedGame* savedGame = gPlayerProfileManager ? gPlayerProfileManager->NewSavedGame() : nullptr;
                if (savedGame)
                {
                    // The id is needed before LoadGame, which derives the path from it. The
                    // profile is left null on purpose, so that only the header is read.
                    savedGame->id = n;
                    if (LoadGame(savedGame, 0) != 0)
                        delete savedGame;
                    else if (savedGame->profile != this)
                    {
                        // The file names another profile than the one whose folder it lies in. It
                        // is left out of the list but stays on disk.
                        LogError("TPlayerProfile::RefreshSavedGames",
                                 "Invalid player profile uid (%I64d, expected %I64d) while pre-loading.",
                                 savedGame->profile ? savedGame->profile->uid : int64_t(0), uid);
                        delete savedGame;
                    }
                    else
                        savedGames.Add(savedGame);
                }
            }
        }
        if (find.Next() != 0)
            break;
    }
    // Newest first: the largest id of the rest is swapped into each position.
    for (int i = 0; i < savedGames.GetCount(); ++i)
    {
        // Ids 5, 9, 7 become 9, 5, 7 after the first pass and 9, 7, 5 after the second. Swapping
        // only when a larger id was found saves needless moves.
        int best = i;
        for (int j = i + 1; j < savedGames.GetCount(); ++j)
            if (savedGames[j]->id > savedGames[best]->id)
                best = j;
        if (best != i)
        {
            TPlayerSavedGame* swap = savedGames[i];
            savedGames[i] = savedGames[best];
            savedGames[best] = swap;
        }
    }
    return 0;
}

int TPlayerProfile::DeleteSavedGame(int index)
{
    // The index is tested before it is used, and the file is deleted before the entry. If the file
    // cannot be deleted, the game stays in the list and the result is 1.
    if (index < 0 || index >= savedGames.GetCount() || savedGames[index]->Delete() != 0)
        return 1;
    delete savedGames[index];
    savedGames.Remove(index);
    return 0;
}
