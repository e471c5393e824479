#pragma once
// Unloading stations (class 214) and the wholesale system: goods bought in bulk wait as per-class
// totals in a wholesale storage; parked in a station's box, the storage offers its classes in the
// station's world menu, and the chosen class is unloaded as real items into the station's storages
// until the total is used up or the storages are full.

#include <cstdint>

#include "core/cluster/cluster.h"
#include "core/system/templates/sarray.h"
#include "engine/system/node.h"
#include "farm/gamelogic/economy/trademenu.h"
#include "farm/gamelogic/economy/tradestorage.h"

enum : int
{
    kClassTradeStorageWholesale = 214,
    kWholesaleStationStorages = 16,
};

// Why an unloading ended early.
enum : int
{
    kWholesaleNoSource = 1,
    kWholesaleTargetFull = 2,
};

class TTradeStorageWholesale : public TNodeObject
{
public:
    TTradeStorageWholesale();
    ~TTradeStorageWholesale() override;
    static TClassInfo* GetClassInfo();

    // The storage lies in the station's box (its node position in the station node's frame).
    bool Holds(TTradeStorage* storage) const;
    // A storage of the station lists the class or one of its parents.
    bool Accepts(TTradeItemClass* itemClass) const;

public:
    SArray<TTradeStorage*, kWholesaleStationStorages> aStorage;
    TLocalBox box;
    uint32_t reserved112[8];
};
ONDA_STORED_LAYOUT(TTradeStorageWholesale, 144, aStorage, 12, box, 80, reserved112, 112);

class TWholesaleSystem : public TTradeMenuHandler
{
public:
    static TName sHandlerName;  // "trade.wholesale.unload"

    int OnOpen(TNodeObject* object, int action) override;
    int OnSelect(TTradeMenuEntry* entry) override;
    // Unloads the class of the wholesale storage parked at the station into the station's storages.
    void Transfer(TTradeStorageWholesale* station, TName className);
    // The icon resource and the text of a wholesale storage's class entry by index.
    static TName EntryIcon(TTradeStorage* storage, int index);
    static void EntryText(TTradeStorage* storage, int index, char* out, int size);
    static void ForceExitMsg(int code);

    // The station the menu was opened for.
    TTradeStorageWholesale* pStation = nullptr;
};
extern TWholesaleSystem gWholesaleSystem;

// The first wholesale storage parked at the station, or null.
TTradeStorage* __ParkedWholesale(TTradeStorageWholesale* station);
// Whole units with thousands grouping ("12,345").
void __FormatWhole(float value, char* out, int size);
