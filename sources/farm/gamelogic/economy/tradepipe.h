#pragma once
// Trade storage pipes (class 165): an auger, spout, conveyor or shop outlet that moves product out
// of a source storage over time, either pouring an amount into a connected target storage or
// filling output items that it creates at its node. Taking from a storage that is not the player's
// is a purchase, pouring into one that is not the player's a sale; the owed and earned money is
// settled in portions and when the pipe stops. Shown pipes are in the game logic manager's active
// pipe list, which the trade system updates every frame.

#include <cstdint>

#include "core/cluster/cluster.h"
#include "engine/system/node.h"

class TMesh;
class TTradeItem;
class TTradeItemClass;
class TTradeStorage;
class TClassInfo;

enum : int
{
    kClassTradeStoragePipe = 165,
};

// flags bits.
enum : uint32_t
{
    kPipePermit = 0x1,
    kPipeNeedsTarget = 0x2,
    kPipeItemTransfer = 0x4,
    kPipeItemMode = 0x20,
    kPipeBigDrop = 0x40,
    kPipeWholeLoad = 0x80,
    kPipeDropRay = 0x100,
    kPipeClearSource = 0x200,
    kPipeDisabled = 0x400,
    kPipeLimited = 0x800,
};

// Connect results.
enum : int
{
    kPipeConnected = 0,
    kPipeCannotServe = 1,
    kPipeNoStorage = 2,
};

class TTradeStoragePipe : public TNodeObject
{
public:
    TTradeStoragePipe();
    ~TTradeStoragePipe() override;
    static TClassInfo* GetClassInfo();

    int Connect(TTradeStorage* storage);
    bool CanConnect(TTradeStorage* storage);
    TTradeStorage* FindTarget();
    void StartLimited(float units, TTradeStorage* storage);
    void CancelLimited();
    int CreateOutputItem(int keepclass);
    void Stop();
    void Update(float dt);
    void OnVisibilityChanged(int visible) override;
    // Game cleanup: class, target, owed and earned money and the limited units are forgotten.
    void Reset();
    // Authored values that cannot be run disable the pipe (logged); 1 when it was disabled.
    int Validate();

    bool IsActive() const { return pNode && pNode->IsVisible(); }
    // The class the pipe moves: its forced class, else the source's adopted one.
    TTradeItemClass* SourceClass() const;
    TTradeItem* GetOutputItem() const { return pOutputItem; }

    // ---- parts of the update ----
    void _UpdateItems(float dt);
    void _UpdateAmount(float dt);
    // Moves up to a units from the source into the target; what the target took.
    float _Pour(TTradeItemClass* itemClass, float a);
    // Owes or earns the money of what was moved, settling it once it passes a tenth of a full storage.
    void _Book(TTradeItemClass* itemClass, float moved);
    void _ShowFlow(int visible);
    // Charges the owed money (cleared only when it was paid), or credits the earned money.
    void _SettleCost();
    void _SettleProceeds();

public:
    uint32_t flags;
    TTradeItemClass* pClass;
    TTradeStorage* pSourceTradeStorage;
    float rate;
    float threshold;
    TMesh* pManualDrop;
    TTradeStorage* pTargetTradeStorage;
    TTradeItem* pOutputItem;
    TNode* pFlowNode;
    float cost;
    float proceeds;
    float remaining;
    TTradeStoragePipe* pPrev;
    TTradeStoragePipe* pNext;
};
ONDA_STORED_LAYOUT(TTradeStoragePipe, 68, flags, 12, pClass, 16, pSourceTradeStorage, 20, rate, 24, threshold, 28,
                   pManualDrop, 32, pTargetTradeStorage, 36, pOutputItem, 40, pFlowNode, 44, cost, 48, proceeds, 52,
                   remaining, 56, pPrev, 60, pNext, 64);

// The pipes of the level (the game logic manager's array) and the first of its active list.
int __PipeCount();
TTradeStoragePipe* __PipeAt(int index);
TTradeStoragePipe* __FirstActivePipe();
