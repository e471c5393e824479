#pragma once
// Trade storages (class 163): places on the farm, in shops and on machines that hold farm products:
// separate items at positions or in a list (item based), a bulk amount of one class (amount
// based), per-class totals bought in bulk (wholesale), or up to 16 child storages (composite). A
// flexible storage becomes item or amount based with what it first receives. Item-based selling
// storages sell over the game day (tradestorage.sell.cpp); the storage's chunk of saved games is in
// tradestorage.save.cpp. TTradeStorageProxy (class 164) attaches a storage of a prop copy (a load box
// of a machine) to the network indices.

#include <cstdint>

#include "core/cluster/cluster.h"
#include "core/math/vector.h"
#include "core/system/templates/sarray.h"
#include "core/system/templates/sset.h"
#include "engine/render/prop.h"
#include "engine/system/node.h"
#include "farm/gamelogic/economy/tradeitem.h"

class TGameForageAction;
class TSkeleton;
class TAnimation;
class TMesh;
class TTradeStorageProxy;
class TGameSaveContext;

enum : int
{
    kStorageClasses = 8,
    kStorageClassItems = 32,
    kStorageItems = 256,
    kStorageChildren = 16,
    kStoragePositions = 256,
    kWholesaleClasses = 16,
    kBigBaleSmallBales = 30,
};

// StorageType values.
enum : int32_t
{
    kStorageComposite = 0,
    kStorageItemBased = 1,
    kStorageAmountBased = 2,
    kStorageWholesale = 3,
    kStorageFlexible = 4,
};

// kind values with a meaning here.
enum : int32_t
{
    kKindLoadBox = 1,
    kKindFlexible = 4,
    kKindCounted = 5,
    kKindMarket = 6,
};

// flags bits.
enum : uint32_t
{
    kStorageNotSaved = 0x2,
    kStoragePerClass = 0x4,
    kStorageOneChild = 0x8,
    kStorageNoSearch = 0x10,
    kStoragePipeTarget = 0x20,
    kStorageCounted = 0x40,
    kStorageExitBackwards = 0x80,
    kStoragePlaceDirect = 0x100,
    kStorageRestock = 0x200,
    kStorageRestockOwned = 0x400,
    kStorageRestockShop = 0x800,
    kStorageConsume = 0x1000,
    kStorageConsumeOwned = 0x2000,
    kStorageConsumeShop = 0x4000,
    kStorageStartOwned = 0x8000,
    kStorageStartShop = 0x10000,
    kStorageDisplay = 0x20000,
    kStorageNestable = 0x100000,
    kStorageContainer = 0x200000,
    kStorageForgetClass = 0x800000,
    kStorageMarketParking = 0x8000000,  // the mega market may fill it, parked in the market
    kStorageChanged = 0x10000000,
    kStorageSellAll = 0x20000000,
};

// Animal attribute bits the storages set.
enum : uint32_t
{
    kAnimalWalkIn = 0x100,
    kAnimalPlaced = 0x200,
    kAnimalLeaveBackwards = 0x400,
    kAnimalLeave = 0x800,
    kAnimalStateLink = 8,
};

// A storage's wholesale total of one class.
struct TWholesaleItemDesc
{
    float amount;
    float maxamount;
    float space;
    float weight;
};
static_assert(sizeof(TWholesaleItemDesc) == 16);

struct TStorageWholeSale
{
    SSet<TMapKey<TTradeItemClass*, TWholesaleItemDesc>, kWholesaleClasses, TTradeItemClass*> mClassAmount;
};
static_assert(sizeof(TStorageWholeSale) == 328);

struct TLocalBox
{
    TVector min;
    TVector max;
    // Bounds inclusive, x y z.
    bool Contains(const TVector& p) const
    {
        return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y && p.z >= min.z && p.z <= max.z;
    }
};

class TTradeStorage : public TNodeObject
{
public:
    static TName sSaveMarker;  // "TTradeStorage"

    TTradeStorage();
    ~TTradeStorage() override;
    static TClassInfo* GetClassInfo();

    // ---- putting in ----
    int Add(TTradeItem* item, int flag, int nested);
    int AddChecked(TTradeItem* item, int flag);
    float AddAmount(TTradeItemClass* itemClass, float value);
    // ---- taking out ----
    float Take(float value);
    float Take(TTradeItemClass* itemClass, float value);
    void ItemDelete(TTradeItem* item, int mode);
    void TakeItems(int n);
    // ---- questions ----
    bool Matches(const TTradeItemClass* itemClass) const;
    bool isClassAcceptable(TTradeItemClass* itemClass, int permit);
    bool isFull(TTradeItemClass* itemClass);
    bool isEmpty(TTradeItemClass* itemClass);
    float GetAmount(TTradeItemClass* itemClass);
    float GetCount();
    float GetFreeSpace(TTradeItemClass* itemClass);
    // With one child per product: the child whose only creatable class is this one, or null.
    TTradeStorage* ClassChild(TTradeItemClass* itemClass);
    bool IsPositionFree(int index);
    // ---- filling ----
    void AmountSet(float value);
    void AddNew(TTradeItemClass* itemClass, float value);
    void Clear();
    void NewDay();
    void FillStart();
    // ---- life ----
    void OnVisibilityChanged(int visible) override;
    // The shown branch of the visibility notice.
    void Activate();
    // Joins the first shown container of the level that holds it.
    void LinkToParent();
    void Update(float dt);
    void UpdateFill(float ratio);
    bool IsActive() const { return pNode && pNode->IsVisible(); }
    bool IsCounted() const { return (flags & kStorageCounted) != 0; }
    bool HasPositions() const { return aItemPosition.count > 0; }
    int GetPositionCount() const { return aItemPosition.count; }
    // The first position whose node is hidden, or -1.
    int FindFreePosition() const;
    int GetOccupiedPositionCount() const;
    // The storage's node position in world space, and a world point in the node's frame.
    TVector GetPosition() const;
    TVector ToLocal(const TVector& world) const;
    bool ContainsWorld(const TVector& world) const { return box.Contains(ToLocal(world)); }

    // ---- the storage's chunk ----
    int OnSaveGame(TGameSaveContext* context);
    int OnLoadGame(TGameSaveContext* context);

    // ---- parts of the operations ----
    bool _ItemAcceptable(TTradeItemClass* itemClass);
    int _AddItem(TTradeItem* item, int flag);
    int _AddAbsorb(TTradeItem* item);
    int _AddWholesale(TTradeItem* item, int count);
    int _AddComposite(TTradeItem* item, int flag, int nested);
    float _AddAmountOwn(TTradeItemClass* itemClass, float value);
    float _TakeItems(TTradeItemClass* itemClass, float value);
    float _TakeAmount(TTradeItemClass* itemClass, float value, int byClass);
    float _TakeCounted(float value);
    float _TakeWholesale(TTradeItemClass* itemClass, float value);
    // Big bales become small bales: 1 when the item was converted (the call is done).
    int _ConvertBigBale(TTradeItem* item);
    void _PlaceAtPosition(TTradeItem* item, int position, int flag);
    // The exit point an animal leaves by, or null when all are taken.
    TNode* _FindExit(int* exitIndex);
    void _RefillPosition();
    void _SmoothAmount(float dt);
    void _SmoothSpace(float dt);
    void _SellStep(float dt);
    void _Consume();
    void _Restock();
    void _FillStartValue(float value);
    TTradeItemClass* _RestockClass();
    bool _OwnerFlag(uint32_t ownedBit, uint32_t shopBit) const;
    void _ReadPlayerOwned();

public:
    uint32_t flags;
    int32_t StorageType;
    int32_t PrevStorageType;
    int32_t kind;
    TLocalBox box;
    TLocalBox areabox;
    SArray<TTradeItemClass*, kStorageClasses> aClass;
    SArray<TTradeItemClass*, kStorageClassItems> aClassItem;
    TTradeItemClass* pAdoptedClass;
    SArray<TTradeItem*, kStorageItems> aItem;
    TTradeStorage* pParentStorage;
    SArray<TTradeStorage*, kStorageChildren> aStorage;
    SArray<TNode*, kStoragePositions> aItemPosition;
    TSkeleton* pSkeleton;
    TAnimation* pAnimation;
    TDynamicsBody* pBody;
    TTradeStorageProxy* pProxy;
    TMesh* pMeshTextureChange;
    TGameForageAction* pOutputForage;
    TMesh* pMeshWholesale;
    TNode* pAnimalExitNode;
    int32_t playerowned;
    float pricefactor;
    float sellpricefactor;
    int32_t sellnumbermin;
    int32_t sellnumbermax;
    int32_t dailysellnumber;
    int32_t dailysold;
    float collectedmoney;
    float nextupdate;
    float spacecapacity;
    float usedstoragespace;
    float smoothstoragespace;
    float spacesmoothspeed;
    float usedweight;
    float amount;
    float capacity;
    float smoothamount;
    float smoothspeed;
    int32_t restockthreshold;
    int32_t restockmin;
    int32_t restockmax;
    float restockamount;
    int32_t consumethreshold;
    int32_t consumemin;
    int32_t consumemax;
    float consumeamount;
    float startcount;
    float startamount;
    int32_t netindex;
    TStorageWholeSale StorageWholeSale;
    TTradeStorage* pActivePrev;
    TTradeStorage* pActiveNext;
    // Authored values the table above does not hold: the level object id and the margin (the
    // chicken run's spread, the market's reach).
    uint64_t SID;
    float margin;
    uint32_t reserved2888[2];
};
ONDA_STORED_LAYOUT(TTradeStorage, 2896, flags, 12, StorageType, 16, PrevStorageType, 20, kind, 24, box, 28, areabox, 60,
                   aClass, 92, aClassItem, 128, pAdoptedClass, 260, aItem, 264, pParentStorage, 1292, aStorage, 1296,
                   aItemPosition, 1364, pSkeleton, 2392, pAnimation, 2396, pBody, 2400, pProxy, 2404,
                   pMeshTextureChange, 2408, pOutputForage, 2412, pMeshWholesale, 2416, pAnimalExitNode, 2420,
                   playerowned, 2424, pricefactor, 2428, sellpricefactor, 2432, sellnumbermin, 2436, sellnumbermax,
                   2440, dailysellnumber, 2444, dailysold, 2448, collectedmoney, 2452, nextupdate, 2456, spacecapacity,
                   2460, usedstoragespace, 2464, smoothstoragespace, 2468, spacesmoothspeed, 2472, usedweight, 2476,
                   amount, 2480, capacity, 2484, smoothamount, 2488, smoothspeed, 2492, restockthreshold, 2496,
                   restockmin, 2500, restockmax, 2504, restockamount, 2508, consumethreshold, 2512, consumemin, 2516,
                   consumemax, 2520, consumeamount, 2524, startcount, 2528, startamount, 2532, netindex, 2536,
                   StorageWholeSale, 2540, pActivePrev, 2868, pActiveNext, 2872, SID, 2876, margin, 2884,
                   reserved2888, 2888);

// A storage of a prop copy (a machine's load box) attached to its prop and the network indices.
class TTradeStorageProxy : public TPropProxy
{
public:
    TTradeStorageProxy();
    ~TTradeStorageProxy() override;
    static TClassInfo* GetClassInfo();

    void GetWorldMatrix(TMatrix& out) override;
    void AfterShow(TPropData* copy) override { Attach(copy ? copy->pNode : nullptr); }
    void AfterRelease(TPropData* copy) override { Detach(); }

    // Links the first storage below the root both ways, sets the network indices and activates it.
    void Attach(TNode* root);
    void Detach();

public:
    TTradeStorage* pTradeStorage;
    int32_t proxyId;
};
ONDA_STORED_LAYOUT(TTradeStorageProxy, 16, pProp, 4, pTradeStorage, 8, proxyId, 12);

// The storages of the level (the game logic manager's array) and of its active list.
int __StorageCount();
TTradeStorage* __StorageAt(int index);
TTradeStorage* __FirstActiveStorage();
// A world point in a node's frame (its position subtracted, projected on its axes); the point
// itself without a node.
TVector __ToNodeFrame(const TNode* node, const TVector& world);
// Whether a float is a number (not infinite, not NaN).
bool __IsFinite(float x);
