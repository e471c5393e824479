#pragma once
// Synchronised objects of a multiplayer game: the control player id (-1 = uncontrolled) and the
// sync index (-1 until registered). The multiplayer manager itself is reached through its seam.

#include <cstdint>

#include "core/system/name.h"

class TGameSyncContext;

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
    // Tests on the control player id; true outside a multiplayer game.
    bool IsControlledLocally();
    bool IsControlledByServer();

public:
    int32_t controlPlayerId;
    int32_t syncIndex;
};
