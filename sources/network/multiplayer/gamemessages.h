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
#include "core/math/matrix.h"
#include "core/system/templates/sstring.h"
#include "engine/input/input.h"
#include "network/multiplayer/farmmethods.h"
#include "network/multiplayer/multiplayer.h"
#include "network/multiplayer/passwordproof.h"

struct TMachineShopItem;

enum
{
    kProtocolVersion = 1011,
    kSessionSlotNames = 32,
    kChatCharacters = 128,
    kFullSyncHeaderSize = 1160,
    kSyncHeaderSize = 36,
    kSyncRecordsOffset = 44,
    kTerrainChunkHeaderSize = 32,
    kTerrainChunkBytes = 16384,
    kKeyBlocks = 6,
};

// The largest record stream a sync message may carry, uncompressed.
constexpr int32_t kSyncStreamLimit = 1 << 20;
// The largest terrain batch: its page records uncompressed, and the batch as it travels.
constexpr int64_t kTerrainPagesLimit = 128 << 20;
constexpr int32_t kTerrainBatchLimit = 64 << 20;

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
    kClientBuyMachine = 10,
    kClientMachineCoupling = 11,
    kClientMessage = 14,
    kClientFullSync = 15,
    kClientSync = 16,
    kClientChat = 17,
    kClientTerrainSync = 18,
    kClientTradeSync = 19,
    kClientTradeItemSync = 20,
    kServerStateChange = 101,
    kServerClientInfo = 102,
    kServerControlActivate = 103,
    kServerControlDeactivate = 104,
    kServerDisconnect = 105,
    kServerBuyMachine = 106,
    kServerMachineCoupling = 107,
    kServerMachineAction = 108,
    kServerMessage = 110,
    kServerFullSync = 111,
    kServerSync = 112,
    kServerChat = 113,
    kServerKeyInfo = 114,
    kServerTradeSync = 115,
    kServerTradeItemSync = 116,
    kServerHoldSync = 117,
    kServerPlayerPos = 118,
};

// ServerMessage and ClientMessage types.
enum
{
    kMessageNextDay = 0,
    kMessageDoor = 1,
    kMessageHydraulics = 2,
};

// Coupling operations: requests a client sends (the server carries them out) and the notices of
// the host's machines that clients apply.
enum
{
    kCouplingHookConnect = 10,
    kCouplingShaftRequest = 11,
    kCouplingConnectorConnect = 12,
    kCouplingAttachInPlace = 13,
    kCouplingUncoupleAll = 14,
    kCouplingConnectorShaft = 15,
    kCouplingHookUncoupled = 18,
    kCouplingHookCoupled = 19,
    kCouplingHydraulicsCoupled = 20,
    kCouplingConnectorUncoupled = 21,
    kCouplingShaftConnected = 22,
    kCouplingShaftDisconnected = 23,
};

// ServerHoldSync operations.
enum
{
    kHoldCreate = 0,
    kHoldCarry1 = 1,
    kHoldCarry2 = 2,
    kHoldRelease = 3,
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
    // A chat line (cut to 127 characters) to the server: 0; 1 outside a session.
    static int Send(const char16_t* text);
};
ONDA_STORED_LAYOUT(TServerChat, 268, text, 8);

// ---- game messages ----

// The showroom's buy, relayed to every other player, who creates the same machine.
struct TBuyMachineMessage : TMultiPlayerMessage
{
    uint8_t shopItem[kShopItemBytes];
};
ONDA_STORED_LAYOUT(TBuyMachineMessage, 400, shopItem, 8);

struct TServerBuyMachine : TBuyMachineMessage
{
    int Process(TNetworkMessage* message);
    // The shop item, as its record is stored, to the server: 0; 1 outside a session.
    static int Send(const TMachineShopItem& item);
};
ONDA_STORED_LAYOUT(TServerBuyMachine, 400);

struct TClientBuyMachine : TBuyMachineMessage
{
    int Process(TNetworkMessage* message);
};
ONDA_STORED_LAYOUT(TClientBuyMachine, 400);

// A coupling of machine A (and B, -1 or 0 when the operation has none) by their coupling
// references ({kind, slot}, kind in the low byte).
struct TCouplingMessage : TMultiPlayerMessage
{
    int32_t operation;
    int32_t syncIndexA;
    int32_t syncIndexB;
    uint16_t referenceA;
    uint16_t referenceB;
};
ONDA_STORED_LAYOUT(TCouplingMessage, 24, operation, 8, syncIndexA, 12, syncIndexB, 16, referenceA, 20, referenceB, 22);

struct TServerMachineCoupling : TCouplingMessage
{
    int Process(TNetworkMessage* message);
    // 0; 1 outside a session.
    static int Send(int operation, int syncIndexA, int syncIndexB, uint16_t referenceA, uint16_t referenceB);
};
ONDA_STORED_LAYOUT(TServerMachineCoupling, 24);

struct TClientMachineCoupling : TCouplingMessage
{
    int Process(TNetworkMessage* message);
};
ONDA_STORED_LAYOUT(TClientMachineCoupling, 24);

struct TServerMachineAction : TMultiPlayerMessage
{
    int32_t syncIndex;
    int32_t action;
    int32_t value1;
    int32_t value2;
    int Process(TNetworkMessage* message);
    // 0; 1 outside a session.
    static int Send(int syncIndex, int action, int value1, int value2);
};
ONDA_STORED_LAYOUT(TServerMachineAction, 24, syncIndex, 8, action, 12, value1, 16, value2, 20);

// Type 0: the night is slept away (index and value -1); 1: a door opens (value not 0) or closes;
// 2: the hydraulics of the vehicle of the object `index` (value not 0: mode 0, else mode 2).
struct TEventMessage : TMultiPlayerMessage
{
    int32_t type;
    int32_t index;
    int32_t value;
};
ONDA_STORED_LAYOUT(TEventMessage, 20, type, 8, index, 12, value, 16);

struct TServerMessage : TEventMessage
{
    int Process(TNetworkMessage* message);
    // 0; 1 outside a session.
    static int Send(int type, int index, int value);
};
ONDA_STORED_LAYOUT(TServerMessage, 20);

struct TClientMessage : TEventMessage
{
    int Process(TNetworkMessage* message);
};
ONDA_STORED_LAYOUT(TClientMessage, 20);

// The per-frame state of the sender's synchronised objects: this fixed part, and when the record
// count is above 0, the uncompressed and compressed lengths of the record stream and the stream
// itself (zlib, level 9) from offset 44 to the end of the packet. The size field is always 36.
struct TSyncMessage : TMultiPlayerMessage
{
    int32_t recordCount;
    int32_t passenger;      // the sender sits in a vehicle another player controls
    TName vehicleName;      // empty on foot
    TName reservedName;
    TName implementName;    // the implement attached to that vehicle
    int32_t playerObject;   // sync index of the sender's body, else its vehicle; -1 when none
    int32_t reserved;
};
ONDA_STORED_LAYOUT(TSyncMessage, kSyncHeaderSize, recordCount, 8, passenger, 12, vehicleName, 16, reservedName, 20,
                   implementName, 24, playerObject, 28, reserved, 32);

struct TSyncRecordsHead
{
    TSyncMessage head;
    int32_t length;
    int32_t packedLength;
};
ONDA_STORED_LAYOUT(TSyncRecordsHead, kSyncRecordsOffset, length, 36, packedLength, 40);

struct TClientSync : TSyncMessage
{
    int Process(TNetworkMessage* message);
};
ONDA_STORED_LAYOUT(TClientSync, kSyncHeaderSize);

struct TServerSync : TSyncMessage
{
    int Process(TNetworkMessage* message);
};
ONDA_STORED_LAYOUT(TServerSync, kSyncHeaderSize);

// One chunk (the packet's bytes after this part) of a terrain batch: i32 uncompressed length, i32
// compressed length and the zlib-compressed page records. The header's player id field holds the
// number of page records in the batch.
struct TClientTerrainSync : TMultiPlayerMessage
{
    int32_t sent;     // page records packed for this player so far, this batch included
    int32_t pages;    // page records the host has to send in all
    int32_t offset;   // of this chunk within the batch
    int32_t total;    // length of the batch
    int32_t length;   // of this chunk
    int32_t reserved;
    int Process(TNetworkMessage* message);
    int32_t GetBatchCount() const { return playerId; }
};
ONDA_STORED_LAYOUT(TClientTerrainSync, kTerrainChunkHeaderSize, playerId, 4, sent, 8, pages, 12, offset, 16, total,
                   20, length, 24, reserved, 28);

// The key blocks of the vehicle or body a client drives.
struct TServerKeyInfo : TMultiPlayerMessage
{
    int32_t syncIndex;
    TInputActionState blocks[kKeyBlocks];
    int32_t blockCount;
    int Process(TNetworkMessage* message);
};
ONDA_STORED_LAYOUT(TServerKeyInfo, 208, syncIndex, 8, blocks, 12, blockCount, 204);

// A storage's amount changed: the header's player id field holds the u16 storage index and the u16
// sub-storage index (0xFFFF: the storage itself). Amount 0 or less removes -amount units, above 0
// adds that many units of the item.
struct TTradeSyncMessage : TMultiPlayerMessage
{
    int32_t amount;
    uint32_t item;
    int GetStorage() const { return int(uint32_t(playerId) & 0xFFFFu); }
    int GetSubStorage() const { return int(uint32_t(playerId) >> 16); }
    void SetStorage(int storage, int subStorage)
    {
        playerId = int32_t((uint32_t(storage) & 0xFFFFu) | (uint32_t(subStorage) << 16));
    }
};
ONDA_STORED_LAYOUT(TTradeSyncMessage, 16, amount, 8, item, 12);

struct TServerTradeSync : TTradeSyncMessage
{
    int Process(TNetworkMessage* message);
    // 0; 1 outside a session.
    static int Send(int storage, int subStorage, int amount, uint32_t item);
};
ONDA_STORED_LAYOUT(TServerTradeSync, 16);

struct TClientTradeSync : TTradeSyncMessage
{
    int Process(TNetworkMessage* message);
};
ONDA_STORED_LAYOUT(TClientTradeSync, 16);

// A trade item placed: its world matrix from offset 4 on (over the player id field), its id and the
// player who moved it.
struct TTradeItemSyncMessage : TMultiPlayerMessage
{
    float matrixRest[15];
    int32_t itemId;
    int32_t senderId;
    TMatrix GetMatrix() const
    {
        TMatrix matrix;
        memcpy(static_cast<void*>(&matrix), &playerId, sizeof(matrix));
        return matrix;
    }
    void SetMatrix(const TMatrix& matrix) { memcpy(static_cast<void*>(&playerId), &matrix, sizeof(matrix)); }
};
ONDA_STORED_LAYOUT(TTradeItemSyncMessage, 76, matrixRest, 8, itemId, 68, senderId, 72);

struct TServerTradeItemSync : TTradeItemSyncMessage
{
    int Process(TNetworkMessage* message);
    // 0; 1 outside a session.
    static int Send(const TMatrix& world, int itemId);
};
ONDA_STORED_LAYOUT(TServerTradeItemSync, 76);

struct TClientTradeItemSync : TTradeItemSyncMessage
{
    int Process(TNetworkMessage* message);
};
ONDA_STORED_LAYOUT(TClientTradeItemSync, 76);

// A trade item created (operation 0, from the host to every client) or carried (1 and 2, released:
// 3) by the sender.
struct TServerHoldSync : TMultiPlayerMessage
{
    TName itemClass;
    int32_t itemId;
    int32_t operation;
    int32_t value;
    TMatrix world;
    int Process(TNetworkMessage* message);
    // Operation 0 from the host to every client but its own connection, the others to the server:
    // 0; 1 outside a session.
    static int Send(TName itemClass, int itemId, int operation, int value, const TMatrix& world);
};
ONDA_STORED_LAYOUT(TServerHoldSync, 88, itemClass, 8, itemId, 12, operation, 16, value, 20, world, 24);

// The sender's body placed when it gets into or out of a vehicle.
struct TServerPlayerPos : TMultiPlayerMessage
{
    TMatrix world;
    int Process(TNetworkMessage* message);
    // 0; 1 outside a session.
    static int Send(const TMatrix& world);
};
ONDA_STORED_LAYOUT(TServerPlayerPos, 72, world, 8);
