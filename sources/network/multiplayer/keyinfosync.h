#pragma once
// The key states of the vehicle or body a client drives, sent to the host, which simulates the
// vehicles and bodies of every player with their keys. The vehicle or the first-person player adds
// its input state blocks every frame and then updates: the blocks are packed from the object's
// input actions and, when an action changed, a client sends them (ServerKeyInfo).

#include <cstdint>

#include "engine/input/input.h"

class TSyncObject;

class TKeyInfoSync
{
public:
    enum
    {
        kMaxBlocks = 6,
    };

    // No blocks.
    TKeyInfoSync();

    // Appends the block whose places from `firstAction` on hold the states of `actionCount` input
    // actions (the object's own, when given): the block is marked empty and, unless it holds
    // received data, the pressed and released bits of its actions are cleared; then its
    // holds-data mark is cleared. 0; 1 when six blocks are added already.
    int Add(int firstAction, TInputActionState* block, int actionCount, TInputAction* const* actions = nullptr);
    // Packs the blocks that have actions; returns the number of actions that changed (0 when the
    // object is driven by another player, game input is blocked or no block was added). When
    // something changed a client sends the blocks for the object to the host.
    int Update(TSyncObject* object);

    // The blocks to the host as the keys of the object: only in a session and only from a client.
    static void Send(TSyncObject* object, TInputActionState* const* blocks, int count);

public:
    int32_t count;
    TInputActionState* blocks[kMaxBlocks];
    int32_t firstActions[kMaxBlocks];
    int32_t actionCounts[kMaxBlocks];
    TInputAction* const* actions[kMaxBlocks];
};

// The keys of a machine that packs its blocks itself (its first `counts[i]` actions in block i):
// the number of actions that differ from what it packed last for that object, sent by a client
// when any does (0 when another player drives it, game input is blocked or no block is given).
int __UpdatePackedKeys(TSyncObject* object, TInputActionState* const* blocks, const int* counts, int count);
