#pragma once
// State saves ("TSST", version 103): every manager with run-time state of its own registers a
// TStateMethods listener; a save asks them in five passes to write into one stream, a load asks
// them in the same order to read it back. Files live in the save directory, compressed.

#include <cstdint>

#include "core/cluster/cluster.h"
#include "core/system/templates/sarray.h"
#include "core/system/templates/sstring.h"
#include "engine/system/manager.h"

class TStream;

enum : uint32_t
{
    kStateMagic = 0x54535354,  // the bytes "TSST"
    kStateVersion = 103,
    kStateHeaderSize = 40,
    kStateNameSize = 32,       // stored repository name: 31 characters and a terminator
    kStatePasses = 5,
    kStateMaxListeners = 64,
};

// Results of the save and load operations.
enum : int
{
    kStateOk = 0,
    kStateFileError = 1,       // save: the file cannot be written; load: unreadable, or not a state file
    kStateVersionError = 2,
    kStateListenerError = 3,
    kStateStampError = 4,
    kStateRepositoryMissing = 5,  // the stored repository names no existing file
};

class TStateMethods
{
public:
    virtual ~TStateMethods() {}
    // 0 = success.
    virtual int OnStateSave(int pass, TStream* stream) = 0;
    virtual int OnStateLoad(int pass, TStream* stream) = 0;
};

class TStateManager : public TManager, public TClusterMethods
{
public:
    TStateManager();
    ~TStateManager() override;

    void BeginManager() override;
    void FinalizeManager() override;

    // Appends without duplicate check.
    void AddMethod(TStateMethods* listener);
    int GetMethodCount() const { return listeners.count; }

    // Saves into "<save directory>/<name>.save". The state is staged in "<...>.save.comp", compressed
    // into a temporary file of the same folder and renamed over the old save only when everything
    // succeeded: a failed save leaves the previous save as it was. 0, 1 (a file could not be written
    // or compressed) or the code of __SaveStream.
    int __Save(const char* name);
    // 0, or 3 when a listener failed.
    int __SaveStream(TStream* stream);
    // 0, 1 (unreadable), or the code of __LoadStream.
    int __Load(const char* path);
    // 0, 1 wrong magic (or shorter than the header), 2 wrong version, 3 a listener failed,
    // 4 position stamp mismatch, 5 the stored repository names no existing file.
    int __LoadStream(TStream* stream);
    // Loads the newest "*.save" of the save directory: 0, or 1 when there is none.
    int __LoadLast();

    const char* GetSaveDirectory() const { return saveDirectory.GetString(); }
    void SetSaveDirectory(const char* path);

    // The five listener passes of a save (saving 1) or a load (0): 0, 3 or 4.
    int _RunPasses(TStream* stream, int saving);

public:
    SString<256> saveDirectory;
    SArray<TStateMethods*, kStateMaxListeners, 0> listeners;
};

// The state manager (registered as "State").
extern TStateManager* gStateManager;
