#pragma once
// Trade items and their classes: everything the farm moves, stores, buys and sells is a TTradeItem
// (class 161) on a scene node, an instance of a TTradeItemClass (class 160) of the class tree. A
// live item is a copy of a prop data pool instantiated into a pooled prop; its TTradeItemProxy
// (class 162) binds the two. TTradeItemCreate (class 204) marks where a new game puts an item.
// The records are stored raw in level data: their sizes and offsets are part of the format.

#include <cstdint>

#include "core/cluster/cluster.h"
#include "core/math/matrix.h"
#include "core/math/vector.h"
#include "core/system/name.h"
#include "core/system/templates/sarray.h"
#include "engine/render/prop.h"
#include "engine/system/node.h"
#include "farm/gamelogic/nodesearch.h"  // __FindObjectBelow

class TTexture;
class TDynamicsBody;
class TDynamicsJoint;
class TDynamicsGeometry;
class TAnimalControl;
class TMachineAction;
class TTradeStorage;
class TTradeItemProxy;
class TGameSaveContext;

enum : int
{
    kClassTradeItemClass = 160,
    kClassTradeItem = 161,
    kClassTradeItemProxy = 162,
    kClassTradeStorage = 163,
    kClassTradeStorageProxy = 164,
    kClassAnimalControl = 167,
    kClassTradeItemCreate = 204,
    kTradeClassChildren = 16,
    kTradeClassIcons = 4,
    kTradeShowProps = 5,
};

// itemflags bits.
enum : uint32_t
{
    kItemNotForSale = 0x1,
    kItemNoInfo = 0x2,
    kItemCarry = 0x4,
    kItemKeepGroups = 0x8,
    // The permit flag of class acceptance (an item of a class other than the adopted one is taken).
    kItemPermit = 0x400,
    kItemNoRoamingLoss = 0x8000,
    kItemNoAutoStore = 0x100000,
};

// Kinds in the top byte of a level object id.
enum : uint32_t
{
    kSidKindStorage = 10,
    kSidKindItem = 20,
};

inline uint32_t SidKind(uint64_t sid)
{
    return uint32_t(sid >> 56);
}

// The longest parent or drop chain followed: authored chains are short, a loop in bad level data
// ends here.
constexpr int kTradeChainLimit = 64;

class TTradeItemClass
{
public:
    TTradeItemClass();
    static TClassInfo* GetClassInfo();

    // This class or one of its ancestors is `other`.
    bool IsA(const TTradeItemClass* other) const;
    // The end of the drop chain: pDropClass (pDropBigClass when big) followed while not null.
    TTradeItemClass* GetDropClass(int big);

    TName Name;
    TTradeItemClass* pParent;
    SArray<TTradeItemClass*, kTradeClassChildren> aClass;
    TTexture* aIcon[kTradeClassIcons];
    TTradeItemClass* pDropClass;
    TTradeItemClass* pDropBigClass;
    float unitprice;
};
ONDA_STORED_LAYOUT(TTradeItemClass, 104, Name, 0, pParent, 4, aClass, 8, aIcon, 76, pDropClass, 92, pDropBigClass, 96,
                   unitprice, 100);

// The hourly rules' state of an item.
struct TTradeLogicParam
{
    int32_t hourcounter;
    float progress;
    float produce;
};
static_assert(sizeof(TTradeLogicParam) == 12);

class TTradeItem : public TNodeObject
{
public:
    static TName sSaveMarker;  // "TTradeItem"

    TTradeItem();
    ~TTradeItem() override;
    static TClassInfo* GetClassInfo();

    // ---- value ----
    float GetValue() const;
    // The value times the storage's sellpricefactor (null: the item's own storage).
    float GetPrice(TTradeStorage* storage);
    // The value times the storage's pricefactor (null: the item's own storage).
    float GetShownPrice(TTradeStorage* storage);

    // ---- amount ----
    void SetAmount(float x);
    float AddAmount(float x);
    float TakeAmount(float x);
    void UpdateFillProps();
    void ResetQuality() { quality = 1.0f; }

    // ---- life in the world ----
    void Place(const TMatrix& matrix);
    void Release();
    void Delete(int mode);
    void SetShown(int shown);
    void TieToStorage(int tie);
    // The prop of the proxy that shows the item, or null.
    TProp* GetProp() const;
    // The node the item's body drives (the item's own node without a body).
    TNode* GetBodyNode() const;
    bool IsAnimal() const { return pAnimalControl != nullptr; }
    bool IsActive() const { return pNode && pNode->IsVisible(); }
    TName GetClassName() const;

    // ---- node object ----
    void OnVisibilityChanged(int visible) override;
    void OnNodeUpdate(TName reason) override;

    // ---- the item's chunk ----
    int OnSaveGame(TGameSaveContext* context);
    int OnLoadGame(TGameSaveContext* context);

public:
    uint32_t itemflags;
    uint32_t reserved16[2];
    TName poolname;
    uint32_t reserved28;
    uint64_t sid;
    int32_t id;
    TTradeItemClass* pClass;
    TTradeItemProxy* pProxy;
    int32_t ownedbyplayer;
    float price;
    float weight;
    float unitsize;
    float capacity;
    TDynamicsBody* pBody;
    TDynamicsJoint* pFixedJoint;
    TDynamicsGeometry* pSelectionGeometry;
    TAnimalControl* pAnimalControl;
    TProp* aShowProp[kTradeShowProps];
    TMachineAction* pDragAction;
    float amount;
    float quality;
    TTradeStorage* pStorage;
    int32_t storageslot;
    TTradeLogicParam TradeLogicParam;
    float carryoffset;
    float carryangle;
    uint32_t reserved148[2];
    TTradeItem* pPrev;
    TTradeItem* pNext;
    uint32_t reserved164;
};
ONDA_STORED_LAYOUT(TTradeItem, 168, itemflags, 12, reserved16, 16, poolname, 24, reserved28, 28, sid, 32, id, 40, pClass,
                   44, pProxy, 48, ownedbyplayer, 52, price, 56, weight, 60, unitsize, 64, capacity, 68, pBody, 72,
                   pFixedJoint, 76, pSelectionGeometry, 80, pAnimalControl, 84, aShowProp, 88, pDragAction, 108, amount,
                   112, quality, 116, pStorage, 120, storageslot, 124, TradeLogicParam, 128, carryoffset, 140,
                   carryangle, 144, reserved148, 148, pPrev, 156, pNext, 160, reserved164, 164);

// The prop-side half of a shown item. Its proxy operations, in the prop proxy's slots: the pool's
// slot in the pool-state table (the second operation), the matrix fix before showing, binding
// after the copy is shown, unbinding when it is released.
class TTradeItemProxy : public TPropProxy
{
public:
    TTradeItemProxy();
    ~TTradeItemProxy() override;
    static TClassInfo* GetClassInfo();

    void GetWorldMatrix(TMatrix& out) override;
    void Instantiate() override { GetPoolIndex(); }
    void BeforeShow(TPropData* copy) override { FixMatrix(); }
    void AfterShow(TPropData* copy) override { Bind(copy ? copy->pNode : nullptr); }
    void AfterRelease(TPropData* copy) override { Unbind(); }

    // The slot of the prop's pool in the pool-state table (-1 none; the prop is activated and
    // deactivated to build its state then).
    int GetPoolIndex();
    void FixMatrix();
    void Bind(TNode* root);
    void Unbind();

public:
    TTradeItem* pTradeItem;
    uint32_t reserved12;
};
ONDA_STORED_LAYOUT(TTradeItemProxy, 16, pProp, 4, pTradeItem, 8, reserved12, 12);

// A place where a new game creates an item of a class.
class TTradeItemCreate : public TNodeObject
{
public:
    TTradeItemCreate();
    static TClassInfo* GetClassInfo();

    TTradeItemClass* pClass;
};
ONDA_STORED_LAYOUT(TTradeItemCreate, 16, pClass, 12);

// The item classes the rules compare against (their hashes).
extern const TName kClassCowBlack, kClassCowBrown, kClassBull, kClassSheep, kClassPig, kClassHorse, kClassChicken;
extern const TName kClassCutGrass, kClassBaleGrass, kClassBaleHay, kClassBaleStraw, kClassLog;
extern const TName kClassBigBaleGrass, kClassBigBaleHay, kClassBigBaleStraw, kClassCorn;
extern const TName kNodeDeer, kNodeDynamicTrade;
// Prop value keys.
extern const TName kPropKeyAmount, kPropKeyPlayer;

// The physics lock around body and joint changes (nothing without the dynamics service).
struct TPhysicsLock
{
    TPhysicsLock();
    ~TPhysicsLock();
    TPhysicsLock(const TPhysicsLock&) = delete;
    TPhysicsLock& operator=(const TPhysicsLock&) = delete;
};

// The first prop found walking up the node chain from the node, or null.
TProp* __FindOwnerProp(TNode* node);
// A prop value as a float (its bits), or null when the key is absent.
const float* __PropFloat(TProp* prop, TName key);
