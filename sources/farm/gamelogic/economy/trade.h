#pragma once
// The trade system: the one global object that knows every trade item and storage of the loaded
// farm. It gives items their ids and finds them by id or level id, creates items of a class at a
// place from the pooled "$dynamictradenode" props, finds the storage an item lies in and stores it
// there (selling a farm item to a shop storage), keeps the items that players carry or have just
// dropped, runs the economy's per-frame work, writes and reads the trade part of saved games
// (trade.save.cpp) and exchanges item positions and item events with the other players of a
// multiplayer game (trade.net.cpp).

#include <cstdint>

#include "core/math/matrix.h"
#include "core/system/name.h"
#include "core/system/templates/sarray.h"
#include "core/system/templates/sset.h"
#include "farm/gamelogic/economy/tradeitem.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/syncobject.h"

class TFPPlayer;
class TDynamicsGeometry;
class TNode;
struct TDynamicsStateSave;
class TGameSaveContext;
class TGameSyncContext;

enum : int
{
    kTradePendingItems = 128,
    kTradePlayerSlots = 16,
    kTradeDynamicNodes = 1024,
    kTradeItems = 1024,
    kTradeMovingItems = 1024,
    kTradeStoragesBySid = 4096,
    kTradeItemsBySid = 16384,
    kTradeSortedStorages = 1024,
    kTradePoolStates = 64,
    kTradeFirstItemId = 1000,
    kTradeItemMessageId = 117,
    kTradeItemMessageSize = 88,
    kStorageMessageId = 115,
    kStorageMessageSize = 16,
};

// Pending entry states.
enum : int32_t
{
    kPendingDropped = 0,
    kPendingOther = 2,
    kPendingDragged = 3,
};

// Operations of the trade item message.
enum : int32_t
{
    kItemOpCreate = 0,
    kItemOpPickUp = 1,
    kItemOpDrop = 2,
    kItemOpRelease = 3,
};

struct TPendingItem
{
    int32_t state;
    TTradeItem* item;
    float timer;
};

struct TTradePlayerSlot
{
    TTradeItem* lookedAt;
    TVector holdPosition;
    TTradeItem* carried;
    TFPPlayer* player;
};

// The trade item message (id 117), little-endian.
struct TTradeItemMessage
{
    uint16_t messageId;
    uint16_t size;
    int32_t playerIndex;
    TName className;
    int32_t itemId;
    int32_t operation;
    int32_t argument;
    TMatrix matrix;
};
static_assert(sizeof(TTradeItemMessage) == kTradeItemMessageSize);

// The storage restock and consumption message (id 115): the header's player word holds the
// storage's network index.
struct TStorageChangeMessage
{
    uint16_t messageId;
    uint16_t size;
    int32_t netindex;
    int32_t change;
    TName className;
};
static_assert(sizeof(TStorageChangeMessage) == kStorageMessageSize);

// The multiplayer session as the trade system sees it (trade.net.cpp): a game runs; the local player
// is its server; a client; single player or the server (the authority over items and storages).
struct TTradeSession
{
    static bool IsActive();
    static bool IsServer();
    static bool IsClient() { return IsActive() && !IsServer(); }
    static bool IsAuthority() { return !IsActive() || IsServer(); }
    static int GetLocalPlayer();
    // The slot's player is connected (a used slot in its active state).
    static bool IsPlayerConnected(int slot);
    // A message to the server; to every client except the host's own connection.
    static void SendToServer(const void* message, int size);
    static void SendToClients(const void* message, int size);
};

// The three integers of the hourly rules that the trade system saves (the trade logic manager's).
struct TTradeLogicState
{
    int32_t previoushour;
    int32_t numeggs;
    int32_t chickenshidden;
};
extern TTradeLogicState gTradeLogicState;

class TTradeSystem : public TSyncObject
{
public:
    static TName sSaveMarker;  // "TTradeSystem"

    TTradeSystem();
    ~TTradeSystem() override;

    // ---- item registry ----
    void RegisterItem(TTradeItem* item, int id);
    void UnregisterItem(TTradeItem* item);
    TTradeItem* FindItem(int id);
    TTradeItem* FindItemBySID(uint64_t sid);
    TTradeStorage* FindStorageBySID(uint64_t sid);
    TTradeItem* CreateItem(TName className, const TMatrix& matrix, int noautostore, int ownedbyplayer, int id);
    // The first item without a proxy (a template) of the class, in load order, or null.
    TTradeItem* FindTemplate(TName className);
    TTradeItemClass* FindClass(TName className);

    // ---- storages ----
    void SortStorages();
    void ClearSortedStorages();
    void FindStorage(TTradeItem* item, int nosale);
    void StoreFreeItems();
    // Every active storage's container join, then (prepare) its daily rules and storing free items.
    void NestStorages();
    void PrepareStorages();

    // ---- game flow ----
    void OnClusterLoad();
    void ReleaseLevel();
    void CreateStart();
    void CreateClean();
    void Update(float dt);
    void UpdateAnimalCounters();
    bool IsCleaning() const { return cleaning != 0; }
    bool IsAutoStoring() const { return autoStore != 0; }

    // ---- shown items (the game logic manager's list) ----
    void LinkShown(TTradeItem* item);
    void UnlinkShown(TTradeItem* item);
    // The item leaves the pending list and the player slots (deleted or hidden).
    void Forget(TTradeItem* item);

    // ---- player slots ----
    void Drop(int slot, TTradeItem* item, int immediate);
    void Release(int slot);
    // Pick-up for a slot (carrying belongs to the player's carrying step): 0 taken, 1 refused.
    int PickUp(int slot, TTradeItem* item, int pressed);
    void AddPending(int32_t state, TTradeItem* item);
    // The local player's pick-up and drop: a multiplayer client sends them to the server.
    int PickUp(TTradeItem* item, int pressed);
    void Drop(TTradeItem* item, int immediate);
    // A slot's pick-up, sent to the server from a client: 0 taken (or sent), 1 refused.
    int _SlotPickUp(int slot, TTradeItem* item, int pressed);
    int _LocalSlot();
    // The slots' frame (tradecarry.cpp): every connected player's slot on a server, else slot 0.
    void UpdatePlayers(float dt);
    void UpdatePlayerSlot(int slot, float dt);
    void _Carry(int slot, float dt);
    TTradeItem* _LookAt(TDynamicsGeometry* geometry);
    void _ManualDrop(int slot, TNode* hitNode, const TMatrix& camera);
    void _BuyAndPickUp(int slot, TTradeItem* item, int pressed);
    // A dragged log far from the camera and not hitched is stored and let go: 1 when it was.
    int _UpdateDragged(TTradeItem* item);
    void UpdatePending(float dt);
    TTradePlayerSlot& GetSlot(int slot) { return aPlayer[slot]; }

    // ---- the pool-state table ----
    void SetPoolState(TName pool, TDynamicsStateSave* state);
    TDynamicsStateSave* FindPoolState(TName pool);
    int FindPoolStateIndex(TName pool);

    // ---- saved games (trade.save.cpp) ----
    int OnSaveGame(TGameSaveContext* context);
    int OnLoadGame(TGameSaveContext* context);

    // ---- multiplayer (trade.net.cpp) ----
    TName GetSyncClass() override;
    int OnLoadSync(TGameSyncContext* context) override;
    int OnSaveSync(TGameSyncContext* context) override;
    void AddMoving(TTradeItem* item);
    void SendItemMessage(int operation, TTradeItem* item, TName className, int argument, const TMatrix& matrix);
    // A received trade item message: from the server (1) or from the client in the slot; 0 done,
    // 1 dropped (logged).
    int ReceiveItemMessage(int fromServer, int senderSlot, const void* data, int size);
    // A received storage message from the host's own connection (1) or another peer (0).
    int ReceiveStorageMessage(int fromServer, const void* data, int size);
    // What the messages carry, checked and applied (0), or dropped with a log line (1): an item the
    // server created under its id; a player slot's pick-up (1), drop (2) or release (3); a storage's
    // daily change (negative: taken) by its network index.
    int ApplyCreate(TName className, const TMatrix& matrix, int ownedbyplayer, int id);
    int ApplySlotOperation(int slot, int operation, int itemId, int argument);
    int ApplyStorageChange(int netindex, int change, TName className);
    // Sends a storage's daily change (the server's message to its own handling).
    void SendStorageChange(TTradeStorage* storage, int change, TName className);
    TTradeStorage* FindStorageByNetIndex(int netindex);

    // ---- overlay (trade.overlay.cpp) ----
    void Render();

public:
    SArray<TPendingItem, kTradePendingItems> aPendingItem;
    SSet<TMapKey<TName, TDynamicsStateSave*>, kTradePoolStates, TName> aPoolState;
    TTradePlayerSlot aPlayer[kTradePlayerSlots];
    SArray<TProp*, kTradeDynamicNodes> aDynamicNode;
    int32_t nextitemid;
    SSet<TMapKey<int32_t, TTradeItem*>, kTradeItems, int32_t> aItem;
    SArray<TTradeItem*, kTradeMovingItems> aMovingItem;
    SSet<TMapKey<uint64_t, TTradeStorage*>, kTradeStoragesBySid, uint64_t> aStorageBySID;
    SSet<TMapKey<uint64_t, TTradeItem*>, kTradeItemsBySid, uint64_t> aItemBySID;
    SArray<TTradeStorage*, kTradeSortedStorages> aSortedStorage;
    // The automatic storing of newly shown items (CreateItem turns it off for noautostore).
    int32_t autoStore;
    // Set while CreateClean deletes the items (counted storages do not refill then).
    int32_t cleaning;
};

extern TTradeSystem gTradeSystem;

// A slot's first-person player (slot -1: the local player), or null.
TFPPlayer* __SlotPlayer(int slot);

// The game logic manager's level arrays as trade records.
TTradeItem* __TradeItemAt(int index);
int __TradeItemCount();
TTradeItemClass* __TradeClassAt(int index);
int __TradeClassCount();
