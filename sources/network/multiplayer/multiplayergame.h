#pragma once
// The game side of the session, manager "MultiPlayerGame": the sixteen game player records, the
// session and game messages, the connection handshake with the password proof, the full
// synchronisation of a joining player with the save-game chunk stream, the per-frame
// synchronisation of the synchronised objects with the terrain transfer, players joining, leaving
// and being kicked, chat, and the descriptions the LAN discovery and the master server show of a
// hosted game.

#include <cstdint>

#include "core/stream/stream.h"
#include "core/system/templates/darray.h"
#include "engine/system/manager.h"
#include "network/multiplayer/gamemessages.h"
#include "network/multiplayer/multiplayer.h"


class TMultiPlayerGamePlayer : public TMultiPlayerPlayer
{
public:
    TMultiPlayerGamePlayer();
    ~TMultiPlayerGamePlayer() override;

    // The game part back to a new player's: no vehicle or object, a terrain transfer from the start.
    void ResetGame();

public:
    int32_t passenger;      // sits in a vehicle another player controls
    TName vehicleName;      // the vehicle the player is in; empty on foot
    TName reservedName;     // always empty
    TName implementName;    // the implement attached to that vehicle; empty when none
    TSyncObject* object;    // the player's current synchronised object
    int32_t terrainNext;    // host: the next terrain change entry to send
    int32_t terrainSent;    // entries packed for this player so far
    int32_t terrainTotal;   // entries to send in all
    int32_t terrainBatch;   // entries in the batch being transferred
    TMemoryStream transfer; // host: the batch being sent; client: the chunks received
    uint8_t nonce[kProofNonceSize];  // server: the nonce of this player's connection
    int32_t fullSynced;     // server: the whole game has been sent to this player since it joined
};

class TMultiPlayerGameManager : public TManager, public TMultiPlayerMethods
{
public:
    TMultiPlayerGameManager();
    ~TMultiPlayerGameManager() override;

    // Becomes the multiplayer manager's listener and registers the session messages.
    void BeginManager() override;
    // While hosting, makes sure the server browser exists.
    void UpdateManager(float dt) override;

    // ---- TMultiPlayerMethods ----
    void OnClientConnect() override;
    void OnSessionLeave(int reason) override;
    void OnPlayerKicked(int playerId, int kind) override;
    void OnClientDisconnect() override;
    void OnServerConnect(int peerId) override;
    void OnServerDisconnect(int peerId) override;
    void OnServerStarted() override;
    void OnServerStopped() override;
    void OnClientStateChange(int oldState, int newState) override;
    void OnClientSync() override;
    void RequestFullSync() override;
    void OnPlayerLeft(int playerId) override;
    void RequestControl(TSyncObject* object) override;
    void ReleaseControl(TSyncObject* object) override;
    TMultiPlayerPlayer* GetPlayer(int index) override;
    void OnLanAnswer(TNetworkBroadcastData* answer) override;
    TServerDescription* UpdateServerEntry() override;

    // Registers the session messages with the multiplayer manager.
    void RegisterMessages();
    // Refuses a connection that holds a slot: the reason to the player, the slot freed at once and
    // the connection closed once the reason has gone out.
    void RefusePlayer(int playerId, int reason);
    // Leaves the session for the menu (a refused or lost connection, a damaged full game).
    void LeaveToMenu();
    // The full synchronisation on the server for a player: 0, 1 when the game cannot be packed.
    int SendFullSync(int playerId);

    // ---- per-frame synchronisation (framesync.cpp) ----
    // A received ClientSync (from the host) or ServerSync (from a client): 0 taken, 1 ignored.
    int ReceiveSync(TNetworkMessage* packet, bool fromHost);
    // A received terrain chunk: 0 taken, 1 refused.
    int ReceiveTerrainChunk(TNetworkMessage* packet);
    // One step of the terrain transfer to a client's slot: a chunk sent, or the next batch packed.
    void TerrainStep(TMultiPlayerGamePlayer& player);

public:
    TMultiPlayerGamePlayer aPlayer[kMultiPlayerSlots];
    // The protocol version this program speaks (tests may play an older client).
    int32_t protocolVersion;
    // The full synchronisation's buffers, kept for the next join.
    DArray<uint8_t, 0> fullSyncBuffer;
    // The per-frame synchronisation's buffers, grown to the largest use and kept: the record
    // stream, the message being assembled (its records compressed straight into it), the terrain
    // batch being packed and its compression, and on the receiving side the inflated records and
    // pages.
    TMemoryStream syncRecords;
    DArray<uint8_t, 0> syncMessage;
    TMemoryStream terrainPages;
    DArray<uint8_t, 0> terrainPacked;
    DArray<uint8_t, 0> syncInflated;
    DArray<uint8_t, 0> terrainInflated;
    uint8_t terrainChunk[kTerrainChunkHeaderSize + kTerrainChunkBytes];

private:
    void _PackTerrainBatch(TMultiPlayerGamePlayer& player);
    void _SendTerrainChunk(TMultiPlayerGamePlayer& player);
    int _ApplyTerrainBatch(TMemoryStream& batch, int32_t pages);
};

// At least n bytes of the buffer (grown by half again when smaller, never shrunk), or null when
// that much memory cannot be had.
uint8_t* __GrowBuffer(DArray<uint8_t, 0>& buffer, int64_t n);

extern TMultiPlayerGameManager* gMultiPlayerGameManager;

// The text key and log kind a client shows for a disconnect reason.
const char* __DisconnectReasonKey(int reason, int* kind);
