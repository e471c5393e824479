#pragma once
// The world menus of the market and of pipes, and the offer to move whole items through a pipe:
// at a market storage the player buys a product in bulk into a wholesale total of a storage parked
// at the market; at a pipe the player picks which product of the pipe's source flows and how much;
// a pipe that carries whole items standing in a storage asks whether its items should move in.

#include <cstdint>

#include "farm/gamelogic/economy/trademenu.h"

class TTradeItem;
class TTradeItemClass;
class TTradeStorage;
class TTradeStoragePipe;

enum : int
{
    kMarketNotEnoughItems = 1,
    kMarketNotEnoughStorage = 2,
    kMarketNotEnoughMoney = 3,
    kMarketNoValidStorage = 4,
    kTradeMenuClassTag = 8,
};

class TMegaMarketSystem : public TTradeMenuHandler
{
public:
    static TName sHandlerName;  // "trade.wholesale.buy"

    int OnOpen(TNodeObject* object, int action) override;
    int OnSelect(TTradeMenuEntry* entry) override;
    // The first active storage of the player's that may take wholesale goods and stands at the
    // market, or null.
    static TTradeStorage* FindPlayerStorage(TTradeStorage* market);
    static void ForceExitMsg(int reason);

    TTradeStorage* pMarket = nullptr;
    TTradeItemClass* pSelected = nullptr;
};
extern TMegaMarketSystem gMegaMarketSystem;

class TTradePipeMenu : public TTradeMenuHandler
{
public:
    static TName sHandlerName;  // "trade.pipe"

    int OnOpen(TNodeObject* object, int action) override;
    int OnSelect(TTradeMenuEntry* entry) override;
    // The class entries' enabled bits by the pipe's target and the source's stock.
    void OnRefresh();
    // The amount entries of the class entry by the stock and the money.
    void RefreshAmounts(TTradeMenuEntry* classEntry);
    // Each frame while this menu is open: its class entries and the chosen class's amounts follow
    // the stock, the target and the money, and the open ring shows them.
    void RefreshOpen();

    TTradeStoragePipe* pPipe = nullptr;
    int32_t selected = -1;
    // The child storage of the source behind each class entry.
    TTradeStorage* aChild[kTradeMenuEntries] = {};
};
extern TTradePipeMenu gTradePipeMenu;

// The offer to move whole items through pipes into the storages they stand in, made at most once
// at a time (open until confirmed or until no pipe offers it any more); the confirmation moves
// them.
struct TItemTransferRequest
{
    TTradeStorage* source;
    TTradeStorage* target;
    // The class of the source's first item when the offer was made (the item may be gone by the
    // confirmation).
    TTradeItemClass* itemClass;
    int32_t count;
    int32_t open;
};
extern TItemTransferRequest gItemTransfer;

// The scan at the start of the trade system's frame: pipe-target storages connect the pipes in
// their box (and stop those that left it); item-transfer pipes in a storage offer their items.
void __ScanPipeTransfers();
// The confirmation of the offer.
void __ConfirmItemTransfer(void*);
