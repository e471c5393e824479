#pragma once
// What the session takes from the game core, in one narrow interface: starting a level, the whole
// game saved into and loaded from a save context (the full synchronisation), the way between menu
// and game, the HUD log lines, the names it shows, the objects the host controls from the start,
// and what the per-frame synchronisation and the game messages reach: the local player's vehicle
// and body, the vehicle and implement proxies, the day clock and the players' objects.
// The default works on the game logic manager and its seams; tests install recording fakes.

#include <cstdint>

#include "core/math/matrix.h"

class TSyncObject;
class TGameSaveContext;
struct TInputActionState;

// The game logic's lists of proxies.
enum
{
    kVehicleProxies = 0,
    kImplementProxies = 1,
};

class TMultiPlayerGameSeam
{
public:
    virtual ~TMultiPlayerGameSeam() {}
    // TGameLogicManager::NewGame.
    virtual void NewGame(const char* level);
    // The level is a file of the data root that a game can be started on.
    virtual bool IsLevelInstalled(const char* level);
    // The level is the one running: a new game on it restarts it, and no level load follows.
    virtual bool IsLevelLoaded(const char* level);
    // TGameLogicManager::OnSaveGame / OnLoadGame on a context of version 14: 0 success.
    virtual int SaveGame(TGameSaveContext* context);
    virtual int LoadGame(TGameSaveContext* context);
    // The menu gives way to the game (before the level starts loading).
    virtual void ShowGame();
    // TGameLogicManager::ExitToMenu, then the menu screen over the game.
    virtual void ExitToMenu();
    // TGameStatus::AddLogMessage (a text key), AddLogName (a text key with a player's name) and
    // AddLogText (a literal line); kind 3, 5 or 7.
    virtual void AddLogMessage(const char* key, int kind);
    virtual void AddLogName(const char* key, const char16_t* playerName, int kind);
    virtual void AddLogText(const char16_t* text);
    // The current player profile's name (null when there is none) and the loaded repository's name.
    virtual const char16_t* GetProfileName();
    virtual const char* GetRepositoryName();
    // The world objects the host controls from the start: the game status, the trade system and
    // the first game-wide player object (null where there is none).
    virtual void GetWorldObjects(TSyncObject* objects[3]);
    // The synchronised object of the vehicle the local player sits in, and of the local player's
    // body (first-person player); null when there is none.
    virtual TSyncObject* GetLocalVehicle();
    virtual TSyncObject* GetLocalBody();
    // The game logic's vehicle or implement proxies: their number, the synchronised object of one
    // (null when it has none), and whether it is idle: its vehicle or implement is missing or that
    // machine's physics body reports itself at rest.
    virtual int GetProxyCount(int list);
    virtual TSyncObject* GetProxy(int list, int index);
    virtual int IsProxyIdle(int list, int index);
    // TGameStatus::NextDay.
    virtual void NextDay();
    // The node of a game-wide player object placed at the world matrix.
    virtual void PlacePlayerObject(TSyncObject* playerObject, const TMatrix& world);
    // The input state block of a first-person player's object, or null.
    virtual TInputActionState* GetPlayerKeyBlock(TSyncObject* playerObject);
};

// The game side in use (never null).
extern TMultiPlayerGameSeam* gMultiPlayerGameSeam;
