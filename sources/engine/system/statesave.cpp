// State saves.

#include "engine/system/statesave.h"
#include "engine/system/storedwords.h"

#include <cstring>
#include <sys/stat.h>

#include "core/compression/compression.h"
#include "core/stream/stream.h"
#include "core/system/directory.h"
#include "core/system/fatal.h"
#include "core/system/file.h"
#include "core/system/format.h"
#include "core/system/log.h"
#include "engine/system/command.h"
#include "engine/system/resourcemanager.h"

namespace
{
// Collects the run-time state of registered listeners into one stream and reads it back. The
// commands at the end call __Save, __Load or __LoadLast, which deal with paths and compression and
// hand a plain stream to __SaveStream or __LoadStream; both of these end in _RunPasses, one loop
// for both directions. The listener list is the shared state: its order fixes the order of the
// bytes, so a load needs the same registration order as the save. The static object registers
// itself in its constructor, so gManagerManager must be usable by then.
TStateManager sStateManager;

// The name of a save file without its extension (cut at the last '.').
void SaveName(char (&out)[256], const char* fileName)
{
    FormatStringN(out, int(sizeof(out)), "%s", fileName);
    // "a.b.save" gives "a.b"; a name without a dot stays whole.
    if (char* dot = strrchr(out, '.'))
        *dot = 0;
}

bool FileSize(const char* path, int64_t* size)
{
    // On failure *size keeps the caller's value, which __Save relies on for its log line.
    struct stat info;
    if (stat(path, &info) != 0)
        return false;
    *size = int64_t(info.st_size);
    return true;
}
}  // namespace

TStateManager* gStateManager = &sStateManager;

TStateManager::TStateManager() : saveDirectory("save"), listeners()
{
    gStateManager = this;
    gManagerManager->AddManager("State", "State", &gStateManager, this);
}

TStateManager::~TStateManager() {}

void TStateManager::BeginManager()
{
    // BeginManager can run again without a second registration. The cast matters: the list holds
    // TClusterMethods pointers, and that base lies at another address than the TManager base.
    for (int i = 0; i < gCluster->listeners.count; ++i)
        if (gCluster->listeners[i] == static_cast<TClusterMethods*>(this))
            return;
    gCluster->AddMethod(this);
}

void TStateManager::FinalizeManager()
{
    // Forgets the listeners without deleting them; they have to register again before the next
    // save.
    listeners.count = 0;
}

void TStateManager::AddMethod(TStateMethods* listener)
{
    listeners.Add(listener);
}

void TStateManager::SetSaveDirectory(const char* path)
{
    // 255 characters is the longest path taken. A null or longer one is logged and the previous
    // directory stays in force.
    if (!path || strlen(path) >= 256)
    {
        LogError("TStateManager::SetSaveDirectory", "'%s': path too long", path ? path : "");
        return;
    }
    saveDirectory.Set(path);
}

// ---------------------------------------------------------------------------
// Saving

int TStateManager::__SaveStream(TStream* stream)
{
    uint8_t header[kStateHeaderSize];
    // The zeros also pad and terminate the repository name, since the copy below leaves out its
    // terminator.
    memset(header, 0, sizeof(header));
    const uint32_t magic = kStateMagic, version = kStateVersion;
    memcpy(header, &magic, 4);
    memcpy(header + 4, &version, 4);
    const char* repository = gResourceManager->GetRepositoryName().GetString();
    size_t n = strlen(repository);
    // A name of 40 characters is cut to 31, so the last header byte stays 0.
    if (n > kStateNameSize - 1)
        n = kStateNameSize - 1;
    // Header layout: magic at 0, version at 4, name at 8 to 39, 40 bytes in all.
    memcpy(header + 8, repository, n);
    stream->Write(header, int(sizeof(header)));

    gCluster->ClearCachedPointers();
    return _RunPasses(stream, 1);
}

// Passes 0 to 4, each over the listeners in registration order. Behind the bytes of a listener that
// moved the stream stands the position where they ended: written by a save, checked by a load.
int TStateManager::_RunPasses(TStream* stream, int saving)
{
    int last = stream->GetPosition();
    for (int pass = 0; pass < int(kStatePasses); ++pass)
        for (int i = 0; i < listeners.count; ++i)
        {
            // Pass 2, listener 5 gives 3005. Adding 1 to the pass keeps these values apart from
            // the index 0 that __Save and __Load note at their start.
            __TrackStep(saving ? 8 : 9, 1000 * (pass + 1) + i);
            TStateMethods* listener = listeners[i];
            if ((saving ? listener->OnStateSave(pass, stream) : listener->OnStateLoad(pass, stream)) != 0)
                return kStateListenerError;
            const int position = stream->GetPosition();
            // A listener that did not move the stream gets no stamp. A load decides this by its
            // own position, so a listener must read exactly as many bytes as it wrote, or the
            // stamps go out of step.
            if (position == last)
                continue;
            // If a first listener writes 12 bytes behind the 40-byte header, the position is 52;
            // the stamp 52 takes bytes 52 to 55 and the next listener starts at 56.
            uint32_t stamp = uint32_t(position);
            if (saving)
                stream->Write(&stamp, 4);
            else if (stream->Read(&stamp, 4) != 4 || stamp != uint32_t(position))
                return kStateStampError;
            last = stream->GetPosition();
        }
    return kStateOk;
}

int TStateManager::__Save(const char* name)
{
    __TrackStep(8, 0);
    SString<512> path, staging, temporary;
    path.Format("%s/%s.save", saveDirectory.GetString(), name ? name : "");
    staging.Format("%s.comp", path.GetString());
    temporary.Format("%s.tmp", path.GetString());
    // The longest accepted path has 499 characters, which leaves room for ".comp" and ".tmp" in
    // the 512-byte strings.
    if (path.GetLength() >= 500)
    {
        LogError("TStateManager::__Save", "'%s': name too long", name ? name : "");
        return kStateFileError;
    }

    TFileStream file;
    if (file.Open(staging.GetString(), kStreamWrite | kStreamCreateFolders) != 1)
        return kStateFileError;
    int result = __SaveStream(&file);
    // The position is taken while the file is open; the size on disk is compared with it after the
    // flush and close, so a short write shows up before the old save is touched.
    const int64_t written = file.GetPosition64();
    const bool flushed = file.Flush() == 0;
    file.Close();
    // Stays -1 in the log when the flush failed, because the size is then not asked for.
    int64_t onDisk = -1;
    if (result == kStateOk && (!flushed || !FileSize(staging.GetString(), &onDisk) || onDisk != written))
    {
        LogError("TStateManager::__Save", "'%s': unable to write the state (%I64d of %I64d bytes)",
                 staging.GetString(), onDisk, written);
        result = kStateFileError;
    }
    // The old save is replaced only by a complete new one.
    if (result == kStateOk)
    {
        // The move runs only after a compression that returned 0, so a logged code of 0 means that
        // the move failed.
        const int compressed = CompressFile(staging.GetString(), temporary.GetString());
        if (compressed != 0 || __FileMove(temporary.GetString(), path.GetString()) != 0)
        {
            LogError("TStateManager::__Save", "'%s': unable to store the state (%d)", path.GetString(), compressed);
            __FileDelete(temporary.GetString());
            result = kStateFileError;
        }
    }
    // The staging file goes away after success and failure alike.
    __FileDelete(staging.GetString());
    return result;
}

// ---------------------------------------------------------------------------
// Loading

int TStateManager::__LoadStream(TStream* stream)
{
    uint8_t header[kStateHeaderSize];
    if (stream->Read(header, int(sizeof(header))) != int(sizeof(header)))
        return kStateFileError;
    uint32_t magic, version;
    memcpy(&magic, header, 4);
    memcpy(&version, header + 4, 4);
    if (magic != kStateMagic)
        return kStateFileError;
    if (version != kStateVersion)
        return kStateVersionError;

    // The stored name is compared as it was stored: cut to 31 characters.
    char stored[kStateNameSize];
    memcpy(stored, header + 8, kStateNameSize);
    // The bytes come from a file and may lack a terminator; strcmp and stat need one.
    stored[kStateNameSize - 1] = 0;
    char current[kStateNameSize];
    FormatStringN(current, int(sizeof(current)), "%s", gResourceManager->GetRepositoryName().GetString());
    if (strcmp(stored, current) != 0)
    {
        // Only an existing repository file is selected.
        struct stat info;
        // An empty stored name is refused before stat, and a directory of that name does not count
        // as a repository.
        if (!stored[0] || stat(stored, &info) != 0 || !S_ISREG(info.st_mode))
        {
            LogError("TStateManager::__LoadStream", "'%s': repository of the state does not exist", stored);
            return kStateRepositoryMissing;
        }
        gResourceManager->RequestRepository(stored);
    }
    // With a repository request pending, no listener is called and the rest of the stream stays
    // unread. The result is still kStateOk, so 0 does not prove that the state was read.
    if (gResourceManager->HasRequestedRepository())
        return kStateOk;
    return _RunPasses(stream, 0);
}

int TStateManager::__Load(const char* path)
{
    __TrackStep(9, 0);
    DArray<uint8_t, 0> bytes;
    if (!path || LoadCompressedFile(path, &bytes, nullptr) != 0)
        return kStateFileError;
    TMemoryStream stream;
    stream.OpenBuffer(bytes.data, bytes.count);
    stream.name = TName(path);
    const int result = __LoadStream(&stream);
    // Takes the buffer away from the stream before both locals are destroyed; it belongs to bytes.
    stream.data.Attach(nullptr, 0);
    return result;
}

int TStateManager::__LoadLast()
{
    SString<512> pattern;
    pattern.Format("%s/*.save", saveDirectory.GetString());
    char newest[256] = {};
    uint64_t newestTime = 0;
    bool found = false;
    for (TFileFind find(pattern.GetString()); find.IsValid(); find.Next())
    {
        SString<512> path;
        path.Format("%s/%s", saveDirectory.GetString(), find.GetName());
        // The age comes from the file's time, not from its name.
        const TFileTime time = __FileGetTime(path.GetString(), 0);
        // A later file of the same time does not replace the newest.
        if (!found || time.ticks > newestTime)
        {
            // The flag, not a time of 0, marks the first hit, so a file whose time reads as 0 can
            // still be chosen.
            found = true;
            newestTime = time.ticks;
            SaveName(newest, find.GetName());
        }
    }
    if (!found)
        return kStateFileError;
    SString<512> path;
    path.Format("%s/%s.save", saveDirectory.GetString(), newest);
    return __Load(path.GetString());
}

// ---------------------------------------------------------------------------
// Commands and variable

ONDA_VARIABLE(save_directory, TVariableValue::Name("save"), kVariableNeverSaved, "save directory")
{
    const char* text = value.name.GetString();
    // The variable may be applied before a command manager exists; the text is then used
    // unexpanded, as it also is when the expansion gives null.
    const char* expanded = gCommandManager ? gCommandManager->ExpandEnvironment(text) : text;
    gStateManager->SetSaveDirectory(expanded ? expanded : text);
}

ONDA_COMMAND(state_save, "state save", "Game state save.", 0)
{
    if (flag || !gCommandManager->CheckParameters(instruction, 1))
        return 0;
    // The different error codes end in one message here; the log written by __Save has the
    // details.
    if (gStateManager->__Save(instruction->GetText(0)) != 0)
        gCommandManager->PrintError("unable to save");
    return 0;
}

ONDA_COMMAND_CLASS(state_load)
void Complete(const char* prefix, int completeCount, const char* word, TCompletionList* candidates,
              TCompletionList* descriptions) override;
ONDA_COMMAND_END(state_load, "state load", "Game state load.", 0)

int TCommandstate_load::Execute(TCommandInstruction* instruction, int flag)
{
    if (flag || !gCommandManager->CheckParameters(instruction, 1))
        return 0;
    SString<512> path;
    // Same pattern as in __Save, so the user types the name without ".save".
    path.Format("%s/%s.save", gStateManager->GetSaveDirectory(), instruction->GetText(0));
    if (gStateManager->__Load(path.GetString()) != 0)
        gCommandManager->PrintError("unable to load");
    return 0;
}

void TCommandstate_load::Complete(const char* prefix, int completeCount, const char* word,
                                  TCompletionList* candidates, TCompletionList* descriptions)
{
    if (completeCount != 1)
        return;
    SString<512> pattern;
    pattern.Format("%s/*.save", gStateManager->GetSaveDirectory());
    for (TFileFind find(pattern.GetString()); find.IsValid(); find.Next())
    {
        char base[256];
        SaveName(base, find.GetName());
        char candidate[512];
        FormatStringN(candidate, int(sizeof(candidate)), "%s%s ", prefix, base);
        // The word may occur anywhere in the candidate, prefix included; a null word matches all
        // saves.
        if (strstr(candidate, word ? word : ""))
        {
            __AddCompletion(candidates, "%s", candidate);
            // An empty description keeps both lists the same length.
            __AddCompletion(descriptions, "");
        }
    }
}

ONDA_COMMAND(state_loadlast, "state latest load", "Load latest game state.", 0)
{
    if (flag || !gCommandManager->CheckParameters(instruction, 0))
        return 0;
    // Finding no save and failing to load the newest one give the same message.
    if (gStateManager->__LoadLast() != 0)
        gCommandManager->PrintError("unable to load");
    return 0;
}
