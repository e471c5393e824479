#pragma once
// The session messages of the game: their ids, layouts (little-endian, offsets from the start of
// the message) and handlers. Ids 1 to 20 travel from the server to clients, 101 to 118 from
// clients (the host's own connection included) to the server. Each handler is the class's Process,
// run on the class's prototype with the received packet; the bytes are read from the packet.
//
// The handshake carries a proof of the password instead of the password or a hash of it: the
// server sends each connection a random nonce with ClientConnect, and the client answers with
// HMAC-SHA-256 keyed with the password over the nonce and its player id (protocol 1011).

#include <cstdint>

#include "core/cluster/cluster.h"
#include "core/system/templates/sstring.h"
#include "network/multiplayer/multiplayer.h"
#include "network/multiplayer/passwordproof.h"

enum
{
    kProtocolVersion = 1011,
    kSessionSlotNames = 32,
    kChatCharacters = 128,
    kFullSyncHeaderSize = 1160,
};

// Message ids.
enum
{
    kClientConnect = 1,
    kClientDisconnect = 2,
    kClientStartGame = 3,
    kClientStateChange = 4,
    kClientPlayerNew = 5,
    kClientPlayerDelete = 6,
    kClientControlActivate = 7,
    kClientControlDenied = 8,
    kClientControlDeactivate = 9,
    kClientFullSync = 15,
    kClientChat = 17,
    kServerStateChange = 101,
    kServerClientInfo = 102,
    kServerControlActivate = 103,
    kServerControlDeactivate = 104,
    kServerDisconnect = 105,
    kServerFullSync = 111,
    kServerChat = 113,
};

// Disconnect reasons.
enum
{
    kReasonNormal = 0,
    kReasonInvalidVersion = 1,
    kReasonServerShutdown = 2,
    kReasonServerFull = 3,
    kReasonDisconnect = 4,
    kReasonInvalidPassword = 5,
    kReasonKicked = 6,
    kReasonBanned = 7,
};

// ---- client messages (server to client) ----

// The header's player id is the receiving peer's id.
struct TClientConnect : TMultiPlayerMessage
{
    int32_t newPlayerId;
    SString<32> repository;
    uint8_t nonce[kProofNonceSize];
    int Process(TNetworkMessage* message);
};
ONDA_STORED_LAYOUT(TClientConnect, 64, newPlayerId, 8, repository, 12, nonce, 48);

// The header's player id is the player concerned (0: the receiver's connection is refused).
struct TClientDisconnect : TMultiPlayerMessage
{
    int32_t reason;
    int Process(TNetworkMessage* message);
};
ONDA_STORED_LAYOUT(TClientDisconnect, 12, reason, 8);

struct TClientStartGame : TMultiPlayerMessage
{
    SString<32> level;
    int Process(TNetworkMessage* message);
};
ONDA_STORED_LAYOUT(TClientStartGame, 44, level, 8);

struct TClientStateChange : TMultiPlayerMessage
{
    int32_t newState;
    int Process(TNetworkMessage* message);
};
ONDA_STORED_LAYOUT(TClientStateChange, 12, newState, 8);

struct TClientPlayerNew : TMultiPlayerMessage
{
    SUniString<32> name;
    int Process(TNetworkMessage* message);
};
ONDA_STORED_LAYOUT(TClientPlayerNew, 76, name, 8);

struct TClientPlayerDelete : TMultiPlayerMessage
{
    int Process(TNetworkMessage* message);
};
ONDA_STORED_LAYOUT(TClientPlayerDelete, 8);

struct TClientControlActivate : TMultiPlayerMessage
{
    int32_t syncIndex;
    int Process(TNetworkMessage* message);
};
ONDA_STORED_LAYOUT(TClientControlActivate, 12, syncIndex, 8);

struct TClientControlDenied : TMultiPlayerMessage
{
    int32_t syncIndex;
    int Process(TNetworkMessage* message);
};
ONDA_STORED_LAYOUT(TClientControlDenied, 12, syncIndex, 8);

struct TClientControlDeactivate : TMultiPlayerMessage
{
    int32_t syncIndex;
    int Process(TNetworkMessage* message);
};
ONDA_STORED_LAYOUT(TClientControlDeactivate, 12, syncIndex, 8);

// The whole game for a joining player: the fixed part below, then the save-game chunk stream
// zlib-compressed (level 9) to the end of the packet. The header's size is 0 (the message is
// longer than 16 bits tell) and its player id field holds the uncompressed stream length.
struct TClientFullSync : TMultiPlayerMessage
{
    int32_t states[kMultiPlayerSlots];
    SUniString<32> names[kMultiPlayerSlots];
    int Process(TNetworkMessage* message);
    int32_t GetStreamLength() const { return playerId; }
};
ONDA_STORED_LAYOUT(TClientFullSync, kFullSyncHeaderSize, playerId, 4, states, 8, names, 72);

struct TClientChat : TMultiPlayerMessage
{
    SUniString<kChatCharacters> text;
    int Process(TNetworkMessage* message);
};
ONDA_STORED_LAYOUT(TClientChat, 268, text, 8);

// ---- server messages (client to server) ----

struct TServerStateChange : TMultiPlayerMessage
{
    int32_t newState;
    int Process(TNetworkMessage* message);
};
ONDA_STORED_LAYOUT(TServerStateChange, 12, newState, 8);

// Registered with this fixed part, so that a client of an earlier protocol (whose message ends
// here) still learns that its version is refused. From protocol 1011 on the password proof
// follows (TServerClientInfoProof) and the former hash word is 0.
struct TServerClientInfo : TMultiPlayerMessage
{
    SUniString<32> name;
    uint32_t unused;
    int32_t version;
    int Process(TNetworkMessage* message);
};
ONDA_STORED_LAYOUT(TServerClientInfo, 84, name, 8, unused, 76, version, 80);

struct TServerClientInfoProof
{
    TServerClientInfo info;
    uint8_t proof[kProofSize];
};
ONDA_STORED_LAYOUT(TServerClientInfoProof, 116, proof, 84);

struct TServerControlActivate : TMultiPlayerMessage
{
    int32_t syncIndex;
    int Process(TNetworkMessage* message);
};
ONDA_STORED_LAYOUT(TServerControlActivate, 12, syncIndex, 8);

struct TServerControlDeactivate : TMultiPlayerMessage
{
    int32_t syncIndex;
    int Process(TNetworkMessage* message);
};
ONDA_STORED_LAYOUT(TServerControlDeactivate, 12, syncIndex, 8);

struct TServerDisconnect : TMultiPlayerMessage
{
    int32_t reason;
    int Process(TNetworkMessage* message);
};
ONDA_STORED_LAYOUT(TServerDisconnect, 12, reason, 8);

struct TServerFullSync : TMultiPlayerMessage
{
    int Process(TNetworkMessage* message);
};
ONDA_STORED_LAYOUT(TServerFullSync, 8);

struct TServerChat : TMultiPlayerMessage
{
    SUniString<kChatCharacters> text;
    int Process(TNetworkMessage* message);
};
ONDA_STORED_LAYOUT(TServerChat, 268, text, 8);
