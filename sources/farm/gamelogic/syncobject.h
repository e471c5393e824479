#pragma once
// Synchronised objects of a multiplayer game: the control player id (-1 = uncontrolled) and the
// sync index (-1 until registered). The multiplayer manager itself is reached through the session link.
//
// An object's state travels in a sync record (little-endian, no padding): u16 sync index, u16
// control player id (-1 as 0xFFFF), i32 length n, then the n bytes its OnSaveSync wrote.

#include <cstddef>
#include <cstdint>

#include "core/system/name.h"

class TGameSyncContext;

struct TSyncRecordHeader
{
    uint16_t syncIndex;
    uint16_t controlPlayerId;
    int32_t length;
};
static_assert(sizeof(TSyncRecordHeader) == 8);
static_assert(offsetof(TSyncRecordHeader, controlPlayerId) == 2);
static_assert(offsetof(TSyncRecordHeader, length) == 4);

class TSyncObject
{
public:
    TSyncObject() : controlPlayerId(-1), syncIndex(-1) {}
    virtual ~TSyncObject() {}

    virtual int32_t GetSyncIndex() { return syncIndex; }
    virtual void SetSyncIndex(int32_t index) { syncIndex = index; }
    virtual int32_t GetControlPlayerId() { return controlPlayerId; }
    // Stores the id (raw; SetControlPlayerId keeps the local-object list).
    virtual void PutControlPlayerId(int32_t id) { controlPlayerId = id; }
    virtual TName GetSyncClass() = 0;
    virtual TName GetSyncName() { return GetSyncClass(); }
    virtual TName GetSyncName2() { return TName(); }
    // 0 success.
    virtual int OnLoadSync(TGameSyncContext* context) = 0;
    virtual int OnSaveSync(TGameSyncContext* context) = 0;

    // When the id differs from the current one: the multiplayer manager's local-object list is
    // kept up to date, the id is stored through PutControlPlayerId and the change is logged.
    void SetControlPlayerId(int32_t id);
    // Tests on the control player id. Outside a multiplayer game every object is controlled
    // locally and by the server, and none is uncontrolled or controlled remotely.
    bool IsControlledLocally();
    bool IsControlledByServer();
    bool IsUncontrolled();
    bool IsControlledRemotely();

    // Writes this object's sync record: 1 outside a multiplayer game (nothing written), 2 when
    // the stream takes no more, else the result of OnSaveSync.
    int WriteSyncRecord(TGameSyncContext* context);
    // Reads one sync record and hands its bytes, and only those, to the OnLoadSync of the object
    // it names; the stream then stands at the next record, whatever OnLoadSync read. Returns that
    // object, or null outside a multiplayer game or when no object has the index. A record cut
    // short, or whose length is negative or runs past the end of the stream, ends the stream:
    // the position moves to its end and nothing is applied.
    static TSyncObject* ReadSyncRecord(TGameSyncContext* context);
    // As ReadSyncRecord, but the record is applied only when its object is controlled by that
    // player (its control player id as this machine holds it); any other record is skipped whole.
    // Returns the object applied, else null.
    static TSyncObject* ReadSyncRecordOf(TGameSyncContext* context, int32_t controller);

public:
    int32_t controlPlayerId;
    int32_t syncIndex;
};
