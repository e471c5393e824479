#pragma once
// Seams of saving and loading the game and of the player files: the systems whose chunks the
// saved game holds, the first player, the tutorial manager, the achievement system and the game
// flow. Each default of the systems, the player and the profile data does nothing (chunks with
// empty payloads, no player, no tutorial); the game flow's are the game flow's own; the system
// that implements a service installs its object in gSaveSeams; tests install recording fakes.

#include <cstdint>

#include "core/math/matrix.h"
#include "core/math/vector.h"
#include "core/system/name.h"

class TGameSaveContext;

// The entries of the "game" chunk that belong to other systems, in payload order.
enum
{
    kSaveTradeSystem,
    kSaveMachinerySystem,
    kSaveAISystem,
    kSaveGrassSystem,
    kSaveForageSystem,
    kSavePlaceableObjectSystem,
    kSaveTradeLogicManager,
    kSaveCropManager,
    kSaveDynamicTerrainManager,
    kSaveHelpMessageSystem,
    kSaveSystemCount,
};

// Machinery, fields and terrain, economy, help messages: the payloads of their chunks.
class TSaveSystemsSeam
{
public:
    virtual ~TSaveSystemsSeam() {}
    // Writes / reads the payload of the system's chunk (the chunk frame is the caller's). 0 success.
    virtual int SaveChunk(int system, TGameSaveContext* context) { return 0; }
    virtual int LoadChunk(int system, TGameSaveContext* context) { return 0; }
    // Doors: whether the door at this index of the level's array is saved (visible and active).
    virtual int DoorIsActive(int index) { return 0; }
    virtual int SaveDoor(int index, TGameSaveContext* context) { return 0; }
    virtual int LoadDoor(int index, TGameSaveContext* context) { return 0; }
    // Drops every terrain change and starts a fresh changes file of that name.
    virtual void TerrainResetChanges(const char* fileName) {}
};

// The first first-person player.
class TPlayerBodySeam
{
public:
    virtual ~TPlayerBodySeam() {}
    virtual void GetWorldMatrix(TMatrix* world);
    virtual void SetWorldMatrix(const TMatrix& world) {}
    virtual void GetRotation(TVector* rotation);
    virtual void SetRotation(const TVector& rotation) {}
};

// Tutorial manager and achievement system: what a profile keeps of them.
class TProfileDataSeam
{
public:
    virtual ~TProfileDataSeam() {}
    // The tutorial manager's progress into the value (unchanged when none runs).
    virtual void GetTutorialProgress(int32_t* progress) {}
    virtual void SetTutorialProgress(int32_t progress) {}
    // Ends any running tutorial.
    virtual void EndTutorial() {}
    // The achievement system empties the record's slots and fills them (unchanged when absent).
    virtual void SaveAchievements(uint8_t* record) {}
    virtual void LoadAchievements(const uint8_t* record) {}
    virtual void RegisterAchievementCounters() {}
};

// Game flow: what loading a game does around the chunks (the defaults are the game flow's and the
// frame's own; no clean-up flag and no proxy visibility exist yet: those answer 0).
class TSaveFlowSeam
{
public:
    virtual ~TSaveFlowSeam() {}
    // TGame::Cleanup: the game's systems back to an empty game.
    virtual void Cleanup();
    // True while a clean-up runs.
    virtual int IsCleanupRunning() { return 0; }
    virtual void SetGameState(int state);
    // TGameLogicManager::RemovePlayer when a player is on foot.
    virtual void RemovePlayer();
    // Whether the proxy's node is visible and active; SelectVehicle drives it.
    virtual int ProxyIsActive(int proxyIndex) { return 0; }
    virtual void SelectVehicle(int proxyIndex);
    virtual void ExitVehicle(int flag);
    // Posts request 5 with the file, the waiting flag, countdown 10, and asks for the level: 0, or
    // 1 (logged) when the file name does not fit the request.
    virtual int RequestLevelForLoad(TName fileName, const char* level);
    // The auto-save accumulator back to 0.
    virtual void ResetAutoSaveTimer();
};

struct TSaveSeams
{
    TSaveSystemsSeam* systems;
    TPlayerBodySeam* player;
    TProfileDataSeam* profileData;
    TSaveFlowSeam* flow;

    void Reset();
};

extern TSaveSeams gSaveSeams;

// A link of the chain of the saved game's system seams: every call goes on to the seam installed before.
class TSaveSystemsSeamChain : public TSaveSystemsSeam
{
public:
    int SaveChunk(int system, TGameSaveContext* context) override { return previous->SaveChunk(system, context); }
    int LoadChunk(int system, TGameSaveContext* context) override { return previous->LoadChunk(system, context); }
    int DoorIsActive(int index) override { return previous->DoorIsActive(index); }
    int SaveDoor(int index, TGameSaveContext* context) override { return previous->SaveDoor(index, context); }
    int LoadDoor(int index, TGameSaveContext* context) override { return previous->LoadDoor(index, context); }
    void TerrainResetChanges(const char* fileName) override { previous->TerrainResetChanges(fileName); }

    TSaveSystemsSeam* previous = nullptr;
};
