/*
 * Replaces the global seams through which game messages reach machines, economy, input and terrain
 * pages, so a test can read back what was asked for. A constructor saves the installed pointer and
 * puts itself there, and the destructor restores it, so fakes of one kind must end in reverse
 * order of creation. Tests steer the answers through public fields and then compare the recorded
 * text lines or page data. Machine parts are handed out as pointers to their own names, which is
 * how a later call on a part can be logged readably.
 */
#pragma once
// Recording fakes of what the game messages and the per-frame synchronisation reach: the machines,
// the farm economy, the input and the terrain's page table. Each installs itself for its lifetime
// and writes one line per call it takes; the parts it hands out are named after the machine's sync
// index and the reference's slot ("hook 3/1").

#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/stream/stream.h"
#include "engine/input/input.h"
#include "farm/gamelogic/syncobject.h"
#include "farm/gamelogic/terrainpages.h"
#include "network/multiplayer/messageseams.h"

class TRecordingMachines : public TMachineMessageSeam
{
public:
    // Nonzero makes AcceptPurchase answer 1 and leave the record untouched; the attempt is still
    // logged.
    int refusePurchase = 0;
    TRecordingMachines() : previous(gGameMessageSeams.machinery) { gGameMessageSeams.machinery = this; }
    ~TRecordingMachines() override { gGameMessageSeams.machinery = previous; }

    // A vehicle with no entry gives null, and the lookup adds that null entry to the map.
    TSyncObject* GetAttachedImplement(TSyncObject* vehicle) override { return implements[vehicle]; }
    int IsAtRest(void* machine) override { return resting.count(machine) != 0; }
    int CreateMachine(const void* shopItem) override
    {
        // Copies kShopItemBytes raw bytes, zeros included, so the argument must point to a full
        // record and may change afterwards.
        created.emplace_back(static_cast<const char*>(shopItem), kShopItemBytes);
        calls.push_back("CreateMachine");
        return 0;
    }
    // Accepts unless refusing; an accepted record's first byte is marked 0xAC (the host rewrites it).
    int AcceptPurchase(int buyer, void* shopItem) override
    {
        calls.push_back("AcceptPurchase " + std::to_string(buyer));
        if (refusePurchase)
            return 1;
        static_cast<uint8_t*>(shopItem)[0] = 0xAC;
        return 0;
    }
    void* GetHook(TSyncObject* m, uint16_t r) override { return Part("hook", m, r); }
    void* GetHookHitch(TSyncObject* m, uint16_t r) override { return Part("hitch", m, r); }
    void* GetVehicleConnector(TSyncObject* m, uint16_t r) override { return Part("connector", m, r); }
    void* GetExtensionAttachment(TSyncObject* m, uint16_t r) override { return Part("attachment", m, r); }
    void HookConnect(void* hook, void* hitch) override { Call("HookConnect", hook, hitch); }
    void HookUncouple(void* hook) override { Call("HookUncouple", hook); }
    void ConnectorConnect(void* c, void* a) override { Call("ConnectorConnect", c, a); }
    void ConnectorConnectHydraulics(void* c, void* a) override { Call("ConnectorConnectHydraulics", c, a); }
    void ConnectorAttachInPlace(void* c, void* a) override { Call("ConnectorAttachInPlace", c, a); }
    void ConnectorUncoupleAll(void* c) override { Call("ConnectorUncoupleAll", c); }
    void ConnectorSwitchShaft(void* c) override { Call("ConnectorSwitchShaft", c); }
    void ShaftRequest(void* a) override { Call("ShaftRequest", a); }
    void ShaftConnect(void* a) override { Call("ShaftConnect", a); }
    void ShaftDisconnect(void* a) override { Call("ShaftDisconnect", a); }
    // Uses reference 0, so it is the same name as connector slot 0 and is null only when parts is
    // 0 or less.
    void* GetHydraulicsConnector(TSyncObject* m) override { return Part("connector", m, 0); }
    void MoveHydraulics(void* c, int mode) override { Call("MoveHydraulics", c, nullptr, mode); }
    int GetActionCount(TSyncObject*) override { return actions; }
    void ControlAction(TSyncObject* m, int index, int v1, int v2) override
    {
        calls.push_back("ControlAction #" + std::to_string(m->GetSyncIndex()) + " " + std::to_string(index) + " " +
                        std::to_string(v1) + " " + std::to_string(v2));
    }
    // The blocks point into this object, so key changes a test makes later are seen through them.
    // With keyBlocks at 1 the second pointer is null.
    int GetKeyBlocks(TSyncObject*, TInputActionState* blocks[kKeyBlocksPerVehicle]) override
    {
        blocks[0] = &keys[0];
        blocks[1] = keyBlocks > 1 ? &keys[1] : nullptr;
        return keyBlocks;
    }

    // A part of the machine for a reference whose slot (high byte) is below `parts`, else null.
    void* Part(const char* kind, TSyncObject* machine, uint16_t reference)
    {
        // Only the high byte counts: with parts at 2, reference 0x0105 is slot 1 and gives "hook
        // 3/1" on machine 3, while 0x0200 is slot 2 and gives null.
        if ((reference >> 8) >= parts)
            return nullptr;
        names.push_back(std::string(kind) + " " + std::to_string(machine->GetSyncIndex()) + "/" +
                        std::to_string(reference >> 8));
        // The pointer stays valid because a deque does not move its elements on push_back. Each
        // request adds a new name, so two handles for one part differ as pointers but read the
        // same.
        return &names.back();
    }
    // Both pointers must come from Part or be null, since they are read as strings. Nulls are left
    // out, and so is a negative mode: MoveHydraulics on slot 0 of machine 3 with mode 1 logs
    // "MoveHydraulics connector 3/0 mode 1".
    void Call(const char* what, void* a, void* b = nullptr, int mode = -1)
    {
        std::string line = what;
        for (void* part : {a, b})
            if (part)
                line += " " + *static_cast<std::string*>(part);
        if (mode >= 0)
            line += " mode " + std::to_string(mode);
        calls.push_back(line);
    }

    TMachineMessageSeam* previous;
    std::vector<std::string> calls;
    std::vector<std::string> created;
    // Must remain a container with stable element addresses, because callers hold pointers into
    // it.
    std::deque<std::string> names;
    std::map<TSyncObject*, TSyncObject*> implements;
    std::set<void*> resting;
    int parts = 2;
    int actions = 3;
    TInputActionState keys[2] = {};
    int keyBlocks = 2;
};

// A world matrix's x position as the fakes write it ("12", "nan").
inline std::string XOf(const TMatrix& world)
{
    char text[32];
    // Row 3 holds the translation, and %g drops trailing zeros, so 12.0 is written as "12".
    snprintf(text, sizeof(text), "%g", double(world.m[3][0]));
    return text;
}

class TRecordingEconomy : public TEconomyMessageSeam
{
public:
    TRecordingEconomy() : previous(gGameMessageSeams.economy) { gGameMessageSeams.economy = this; }
    ~TRecordingEconomy() override { gGameMessageSeams.economy = previous; }

    // Only logs the call: the id is not added to items, so a test that wants to place or carry the
    // item inserts it there itself.
    void CreateItem(TName itemClass, const TMatrix& world, int value, int itemId) override
    {
        calls.push_back("CreateItem " + std::string(itemClass.GetString()) + " " + std::to_string(value) + " " +
                        std::to_string(itemId) + " at " + XOf(world));
    }
    int PlaceItem(int itemId, const TMatrix& world) override
    {
        // An unknown item is refused with 1 and leaves no line in the log, unlike Carry, which
        // logs first.
        if (!items.count(itemId))
            return 1;
        calls.push_back("PlaceItem " + std::to_string(itemId) + " at " + XOf(world));
        return 0;
    }
    void CarryTake(int playerId, TSyncObject* object) override
    {
        // A null object is written as "#-1".
        calls.push_back("CarryTake " + std::to_string(playerId) + " #" +
                        std::to_string(object ? object->GetSyncIndex() : -1));
    }
    int Carry(int playerId, int operation, int itemId, int flag) override
    {
        calls.push_back("Carry " + std::to_string(playerId) + " " + std::to_string(operation) + " " +
                        std::to_string(itemId) + " " + std::to_string(flag));
        // The answer depends on the item alone: 0 when its id is in items, 1 otherwise, whatever
        // the player or operation.
        return items.count(itemId) ? 0 : 1;
    }
    void CarryRelease(int playerId) override { calls.push_back("CarryRelease " + std::to_string(playerId)); }
    // The fixed counts set the valid indices for tests: storages 0 to 2, each with sub-storages 0
    // and 1, and doors 0 to 3.
    int GetStorageCount() override { return 3; }
    int GetSubStorageCount(int) override { return 2; }
    void StorageRemove(int storage, int sub, int units) override
    {
        calls.push_back("StorageRemove " + std::to_string(storage) + " " + std::to_string(sub) + " " +
                        std::to_string(units));
    }
    void StorageAdd(int storage, int sub, int units, uint32_t item) override
    {
        calls.push_back("StorageAdd " + std::to_string(storage) + " " + std::to_string(sub) + " " +
                        std::to_string(units) + " " + std::to_string(item));
    }
    int GetDoorCount() override { return 4; }
    void RequestDoorOpen(int door) override { calls.push_back("DoorOpen " + std::to_string(door)); }
    void RequestDoorClose(int door) override { calls.push_back("DoorClose " + std::to_string(door)); }

    TEconomyMessageSeam* previous;
    std::vector<std::string> calls;
    // Ids that PlaceItem and Carry accept; empty at first, so both refuse until a test fills it.
    std::set<int> items;
};

// Game input: blocked or not.
class TRecordingInput : public TInputMessageSeam
{
public:
    TRecordingInput() : previous(gGameMessageSeams.input) { gGameMessageSeams.input = this; }
    ~TRecordingInput() override { gGameMessageSeams.input = previous; }
    int IsBlocked() override { return blocked; }
    TInputMessageSeam* previous;
    int blocked = 0;
};

// A page table of `samples`-byte pages: entries with flags and their sample bytes; pages read
// replace the samples of their entry and are noted.
class TFakePageTable : public TTerrainPageTable
{
public:
    explicit TFakePageTable(int sampleBytes = 64) : previous(gTerrainPageTable), samples(sampleBytes)
    {
        gTerrainPageTable = this;
    }
    ~TFakePageTable() override { gTerrainPageTable = previous; }

    // Appends a page whose index is the previous page count; flags and data grow together and
    // share that index.
    void AddPage(uint32_t pageFlags, uint32_t seed = 0)
    {
        flags.push_back(pageFlags);
        // Samples that do not compress (xorshift).
        std::string bytes(size_t(samples), '\0');
        // Adding 1 keeps seed 0 from starting at zero, a state xorshift never leaves. The same
        // seed repeats the same bytes, so a test can rebuild the expected page.
        uint32_t x = seed * 2654435761u + 1;
        for (char& byte : bytes)
        {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            // Takes the top byte of the state; seed 0 steps from 1 to 270369 first, whose top byte
            // is 0.
            byte = char(x >> 24);
        }
        data.push_back(bytes);
    }
    int GetPageCount() override { return int(flags.size()); }
    uint32_t GetPageFlags(int index) override { return flags[size_t(index)]; }
    // A record is a 4-byte index and then the samples, 68 bytes at the default size; WritePage and
    // ReadPage must keep to this layout.
    int GetPageRecordSize() override { return 4 + samples; }
    int WritePage(int index, TStream* stream) override
    {
        // A page not flagged as changed writes nothing and answers 1. Writing does not clear the
        // flag, so the same page can be written again.
        if (!(flags[size_t(index)] & kTerrainPageChanged))
            return 1;
        const uint32_t value = uint32_t(index);
        stream->Write(&value, 4);
        stream->Write(data[size_t(index)].data(), samples);
        return 0;
    }
    int ReadPage(TStream* stream) override
    {
        uint32_t index = 0;
        std::string bytes(size_t(samples), '\0');
        // The index is checked after the samples are read, so a record with an index out of range
        // is consumed whole but changes no page. A short read also answers 1 with the table
        // untouched.
        if (stream->Read(&index, 4) != 4 || stream->Read(bytes.data(), samples) != samples ||
            index >= flags.size())
            return 1;
        data[index] = bytes;
        // A page that was read counts as changed, so WritePage will pass it on.
        flags[index] |= kTerrainPageChanged;
        read.push_back(int(index));
        return 0;
    }

    TTerrainPageTable* previous;
    int samples;
    std::vector<uint32_t> flags;
    std::vector<std::string> data;
    // Indices in the order they were read, with repeats kept.
    std::vector<int> read;
};
