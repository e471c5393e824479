#pragma once
// What the information overlay reads of the multiplayer manager: its message records, its player
// slots and its synchronised objects. The multiplayer manager publishes them through
// gMultiPlayerInfo (null while there is none).

#include <cstdint>

#include "core/system/name.h"

enum
{
    kMultiPlayerMessages = 128,
    kMultiPlayerPlayers = 16,
};

// The handler of one message id.
class TMultiPlayerMessageHandler
{
public:
    virtual ~TMultiPlayerMessageHandler() {}
    virtual int IsActive() = 0;
};

struct TMultiPlayerMessageRecord
{
    int32_t reserved[2];
    TMultiPlayerMessageHandler* handler;
    int32_t size;
    const char* name;
    // Totals: messages and bytes received, messages and bytes sent.
    float received, receivedBytes, sent, sentBytes;
    // Since the last rate update, in the same order.
    float accumulator[4];
    // Per second, in the same order.
    float rate[4];
};

struct TMultiPlayerPlayerSlot
{
    int32_t id;
    int32_t state;   // non-zero while in use
    TName name;
};

// A multiplayer-synchronised object.
class TMultiPlayerSyncObject
{
public:
    virtual ~TMultiPlayerSyncObject() {}
    virtual int GetNumber() = 0;
    // The controlling player's id; -1 when uncontrolled.
    virtual int GetPlayerId() = 0;
    virtual TName GetName1() = 0;
    virtual TName GetName2() = 0;
    virtual TName GetName3() = 0;
};

struct TMultiPlayerInfo
{
    TMultiPlayerMessageRecord messages[kMultiPlayerMessages];
    TMultiPlayerPlayerSlot players[kMultiPlayerPlayers];
    int32_t syncCount;
    TMultiPlayerSyncObject** syncObjects;
};

extern TMultiPlayerInfo* gMultiPlayerInfo;
