/*
 * Keeps product as single items, as a plain amount, as child storages or as a wholesale book, and
 * moves it in and out. StorageType names the current form and most operations switch on it, a
 * composite passing the call to its children. A flexible storage takes its form from the first
 * item or amount offered and gives it up when hidden or cleared. Items come in through AddChecked
 * and go out through ItemDelete, which keep the item list, the item's back pointer and the
 * position nodes in step; a visible position node is a taken one. Showing a storage links it into
 * the active list, Update animates its fill level, and NewDay consumes and restocks.
 */
#include "farm/gamelogic/economy/tradestorage.h"

#include <cmath>

#include "ageia/dynamics.h"
#include "core/system/log.h"
#include "core/system/random.h"
#include "engine/render/animation.h"
#include "engine/render/mesh.h"
#include "engine/render/skeleton.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/tradeseams.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamerecords.h"

TName TTradeStorage::sSaveMarker("TTradeStorage");

namespace
{
enum
{
    kClassDynamicsBody = 80,
    kClassMesh = 43,
    kClassSkeleton = 53,
    kClassAnimation = 56,
    kClassForageAction = 145,
    kTutorialAmountStage = 32,
    kTutorialKeepAmounts = 0x100,
    kTutorialFillEvent = 1006,
    kDialogOk = 2,
    kScreenGame = 2,
};

const TName kStorageClassName("TTradeStorage");
const TName kPositionTaken("locPositionTaken");
const TName kAnimalExitCaption("locAnimalExitCaption");
const TName kExtensionLoadCounter("challanges.extensionload");
const TName kPlaceReason("TTradeStorage");
// Height at which new stock is created, far below the level, until AddChecked or Place moves it to
// its spot.
constexpr float kRestockDepth = -1000.0f;
// An animal nearer than this to an exit blocks it.
constexpr float kExitClearance = 0.5f;
// Two positions closer than this, measured horizontally, belong to the same stack.
constexpr float kStackRadius = 0.3f;

// Both prototypes must stay above sTradeStorageMembers: objects of one source file are constructed
// in the order of their definition, and that constructor hands out their addresses.
TTradeStorage sStoragePrototype;
TTradeStorageProxy sStorageProxyPrototype;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Registers both classes and their reference members during static initialisation. The warning is
// switched off because offsetof is used on classes with virtual methods.
struct TTradeStorageMembers
{
    TTradeStorageMembers()
    {
        TClassInfo* s = __DefineGameRecordClass<kClassTradeStorage, TTradeStorage>(&sStoragePrototype);
        s->AddMember(kClusterMemberReference, offsetof(TTradeStorage, pNode), kClassNode, 1, "TNodeObject::pNode");
        s->AddMember(kClusterMemberReference, offsetof(TTradeStorage, pBody), kClassDynamicsBody, 1, "pBody");
        // The + 4 steps over the count at the start of the array, so that the member describes the
        // elements themselves.
        s->AddMember(kClusterMemberReference, offsetof(TTradeStorage, aClass) + 4, kClassTradeItemClass, kStorageClasses,
                     "aClass");
        s->AddMember(kClusterMemberReference, offsetof(TTradeStorage, aClassItem) + 4, kClassTradeItemClass,
                     kStorageClassItems, "aClassItem");
        s->AddMember(kClusterMemberReference, offsetof(TTradeStorage, aItem) + 4, kClassTradeItem, kStorageItems, "aItem");
        s->AddMember(kClusterMemberReference, offsetof(TTradeStorage, aItemPosition) + 4, kClassNode, kStoragePositions,
                     "aItemPosition");
        s->AddMember(kClusterMemberReference, offsetof(TTradeStorage, pParentStorage), kClassTradeStorage, 1,
                     "pParentStorage");
        s->AddMember(kClusterMemberReference, offsetof(TTradeStorage, aStorage) + 4, kClassTradeStorage,
                     kStorageChildren, "aStorage");
        s->AddMember(kClusterMemberReference, offsetof(TTradeStorage, pSkeleton), kClassSkeleton, 1, "pSkeleton");
        s->AddMember(kClusterMemberReference, offsetof(TTradeStorage, pAnimation), kClassAnimation, 1, "pAnimation");
        s->AddMember(kClusterMemberReference, offsetof(TTradeStorage, pMeshTextureChange), kClassMesh, 1,
                     "pMeshTextureChange");
        s->AddMember(kClusterMemberReference, offsetof(TTradeStorage, pOutputForage), kClassForageAction, 1,
                     "pOutputForage");
        s->AddMember(kClusterMemberReference, offsetof(TTradeStorage, pAnimalExitNode), kClassNode, 1,
                     "pAnimalExitNode");
        s->AddMember(kClusterMemberReference, offsetof(TTradeStorage, pMeshWholesale), kClassMesh, 1,
                     "pMeshWholesale");

        TClassInfo* p = __DefineGameRecordClass<kClassTradeStorageProxy, TTradeStorageProxy>(&sStorageProxyPrototype);
        p->AddMember(kClusterMemberReference, offsetof(TTradeStorageProxy, pProp), kPropClassId, 1, "TPropProxy::pProp");
        p->AddMember(kClusterMemberReference, offsetof(TTradeStorageProxy, pTradeStorage), kClassTradeStorage, 1,
                     "pTradeStorage");
    }
} sTradeStorageMembers;
#pragma GCC diagnostic pop

// Returns an empty string instead of null, so the result can go straight into a "%s" of the log.
const char* NameOf(const TNodeObject* object)
{
    const char* text = object ? object->GetName().GetString() : nullptr;
    return text ? text : "";
}

const char* NameOf(const TTradeItem* item)
{
    const char* text = item ? item->GetClassName().GetString() : nullptr;
    return text ? text : "";
}

// A uniform integer in [low, high] (low when the range is empty).
int UniformInt(int low, int high)
{
    // GetInt is given the largest wanted result, as in the index draws below that pass count - 1.
    // For 1 to 3 it is asked for 0 to 2, and low is added.
    return high > low ? low + int(gRandom.GetInt(uint32_t(high - low))) : low;
}

void ShowMesh(TMesh* mesh, int visible)
{
    if (mesh && mesh->GetNode())
        mesh->GetNode()->SetVisible(visible, 0);
}

// The items of a storage as they are now (the list changes while items leave it).
struct TItemSnapshot
{
    // Copies only the pointers. Loops that may remove items walk this copy, because ItemDelete
    // moves the last list entry into the gap and a loop over the live list would skip it.
    explicit TItemSnapshot(const SArray<TTradeItem*, kStorageItems>& list) : count(list.count)
    {
        for (int i = 0; i < count; ++i)
            items[i] = list[i];
    }
    int count;
    TTradeItem* items[kStorageItems];
};
}  // namespace

bool __IsFinite(float x)
{
    return std::isfinite(x);
}

int __StorageCount()
{
    return gGameLogicManager ? gGameLogicManager->aTradeStorage.count : 0;
}

// The caller has to stay below __StorageCount(), which is 0 without a manager; neither the manager
// nor the index is tested here.
TTradeStorage* __StorageAt(int index)
{
    return reinterpret_cast<TTradeStorage*>(gGameLogicManager->aTradeStorage[index]);
}

TTradeStorage* __FirstActiveStorage()
{
    return gGameLogicManager ? static_cast<TTradeStorage*>(gGameLogicManager->active.tradeStorages.head)
                             : nullptr;
}

// ---------------------------------------------------------------------------
// Construction

TTradeStorage::TTradeStorage()
    : flags(0), StorageType(kStorageFlexible), PrevStorageType(kStorageFlexible), kind(0), box(), areabox(), aClass(),
      aClassItem(), pAdoptedClass(nullptr), aItem(), pParentStorage(nullptr), aStorage(), aItemPosition(),
      pSkeleton(nullptr), pAnimation(nullptr), pBody(nullptr), pProxy(nullptr), pMeshTextureChange(nullptr),
      pOutputForage(nullptr), pMeshWholesale(nullptr), pAnimalExitNode(nullptr), playerowned(0), pricefactor(1.0f),
      sellpricefactor(1.0f), sellnumbermin(1), sellnumbermax(1), dailysellnumber(10), dailysold(0),
      collectedmoney(0.0f), nextupdate(0.0f), spacecapacity(0.0f), usedstoragespace(0.0f), smoothstoragespace(0.0f),
      spacesmoothspeed(100.0f), usedweight(0.0f), amount(0.0f), capacity(1.0f), smoothamount(0.0f),
      smoothspeed(10.0f), restockthreshold(-1), restockmin(1), restockmax(2), restockamount(-1.0f),
      consumethreshold(-1), consumemin(1), consumemax(2), consumeamount(-1.0f), startcount(0.0f), startamount(0.0f),
      netindex(-1), StorageWholeSale(), pActivePrev(nullptr), pActiveNext(nullptr), SID(0), margin(0.0f),
      reserved2888()
{
    className = kStorageClassName;
    box.min = box.max = areabox.min = areabox.max = TVector(0, 0, 0, 1);
}

TTradeStorage::~TTradeStorage() {}

TClassInfo* TTradeStorage::GetClassInfo()
{
    return __GetGameRecordClass(kClassTradeStorage);
}

TVector TTradeStorage::GetPosition() const
{
    return pNode ? pNode->GetWorldMatrix().GetTranslation() : TVector::cZero;
}

TVector TTradeStorage::ToLocal(const TVector& world) const
{
    return __ToNodeFrame(pNode, world);
}

// Projects the offset from the node's origin onto the node's three axes. This equals the inverse
// transform as long as the axes are perpendicular and of unit length. Without a node the point
// comes back unchanged.
TVector __ToNodeFrame(const TNode* node, const TVector& world)
{
    if (!node)
        return world;
    const TMatrix& m = node->GetWorldMatrix();
    const TVector d = world - m.GetTranslation();
    return TVector(d.Dot(m.GetRow(0)), d.Dot(m.GetRow(1)), d.Dot(m.GetRow(2)), 1.0f);
}

// Visibility of a position node is the only record of its use: hidden means free. The lowest free
// index wins, and -1 means that none is left.
int TTradeStorage::FindFreePosition() const
{
    for (int i = 0; i < aItemPosition.count; ++i)
        if (aItemPosition[i] && !aItemPosition[i]->IsVisible())
            return i;
    return -1;
}

int TTradeStorage::GetOccupiedPositionCount() const
{
    int n = 0;
    for (int i = 0; i < aItemPosition.count; ++i)
        n += aItemPosition[i] && aItemPosition[i]->IsVisible();
    return n;
}

// ---------------------------------------------------------------------------
// Questions

bool TTradeStorage::Matches(const TTradeItemClass* itemClass) const
{
    // Tests identity, not kinship: a class derived from the single accepted one does not match. A
    // null class stands for any product. A storage that accepts several classes and has adopted
    // none matches no given class.
    return !itemClass || itemClass == pAdoptedClass || (aClass.count == 1 && aClass[0] == itemClass);
}

namespace
{
bool InClasses(const SArray<TTradeItemClass*, kStorageClasses>& classes, const TTradeItemClass* itemClass)
{
    if (!itemClass)
        return false;
    for (int i = 0; i < classes.count; ++i)
        if (classes[i] && itemClass->IsA(classes[i]))
            return true;
    return false;
}
}  // namespace

// A big bale is judged as the small bale of the same product, because _ConvertBigBale will split
// it. The two name tables are paired by index and must keep the same order.
bool TTradeStorage::_ItemAcceptable(TTradeItemClass* itemClass)
{
    if (!itemClass)
        return false;
    static const TName* const kBig[] = {&kClassBigBaleGrass, &kClassBigBaleHay, &kClassBigBaleStraw};
    static const TName* const kSmall[] = {&kClassBaleGrass, &kClassBaleHay, &kClassBaleStraw};
    for (int i = 0; i < 3; ++i)
        if (itemClass->Name == *kBig[i])
        {
            // If the small class is not known, the big bale's own class is tested against the
            // list.
            if (TTradeItemClass* small = gTradeSystem.FindClass(*kSmall[i]))
                itemClass = small;
            break;
        }
    return InClasses(aClass, itemClass);
}

// Tells whether a class may go in, without regard to free room. A composite says yes as soon as
// one child does, and a wholesale storage refuses everything here.
bool TTradeStorage::isClassAcceptable(TTradeItemClass* itemClass, int permit)
{
    switch (StorageType)
    {
    case kStorageComposite:
        for (int i = 0; i < aStorage.count; ++i)
            if (aStorage[i] && aStorage[i]->isClassAcceptable(itemClass, permit))
                return true;
        return false;
    case kStorageItemBased:
        return _ItemAcceptable(itemClass);
    case kStorageAmountBased:
        if (!itemClass)
            return false;
        // The adopted class passes even when the accepted list does not contain it.
        if (itemClass == pAdoptedClass)
            return true;
        // An amount has no record of its parts, so a second product is refused once one is
        // adopted, unless the item carries the permit.
        if (pAdoptedClass && !permit)
            return false;
        return InClasses(aClass, itemClass);
    case kStorageWholesale:
        return false;
    case kStorageFlexible:
        return InClasses(aClass, itemClass);
    }
    LogError("TTradeStorage::isClassAcceptable", "Trade Storage %s has undefined trade storage type!", NameOf(this));
    return false;
}

// Full for this class: product that does not match finds the storage "not full", which does not
// mean that it would be accepted. A composite is full when no child has room, so one without
// children is full.
bool TTradeStorage::isFull(TTradeItemClass* itemClass)
{
    switch (StorageType)
    {
    case kStorageItemBased:
        if (!Matches(itemClass))
            return false;
        // A counted storage is limited by its capacity, one with positions by their number, and a
        // loose one by the size of the list.
        if (IsCounted())
            return amount >= capacity;
        if (HasPositions())
            return aItem.count >= aItemPosition.count;
        return aItem.count >= kStorageItems;
    case kStorageAmountBased:
        // Exact equality can be reached because _AddAmountOwn and AmountSet clamp to the capacity
        // value itself.
        return Matches(itemClass) && amount == capacity;
    case kStorageComposite:
        for (int i = 0; i < aStorage.count; ++i)
            if (aStorage[i] && !aStorage[i]->isFull(itemClass))
                return false;
        return true;
    }
    return false;
}

// A composite needs a class to be called empty and answers false for null. Given a class, it looks
// only at children that accept it, so it is empty when none of those holds any.
bool TTradeStorage::isEmpty(TTradeItemClass* itemClass)
{
    switch (StorageType)
    {
    case kStorageItemBased:
        return Matches(itemClass) && aItem.count == 0;
    case kStorageAmountBased:
        return Matches(itemClass) && amount == 0.0f;
    case kStorageComposite:
        if (!itemClass)
            return false;
        for (int i = 0; i < aStorage.count; ++i)
            if (aStorage[i] && aStorage[i]->isClassAcceptable(itemClass, 0) && !aStorage[i]->isEmpty(itemClass))
                return false;
        return true;
    }
    return false;
}

float TTradeStorage::GetAmount(TTradeItemClass* itemClass)
{
    switch (StorageType)
    {
    case kStorageComposite:
    {
        float sum = 0.0f;
        for (int i = 0; i < aStorage.count; ++i)
            if (aStorage[i])
                sum += aStorage[i]->GetAmount(itemClass);
        return sum;
    }
    case kStorageItemBased:
    case kStorageAmountBased:
        return Matches(itemClass) ? amount : 0.0f;
    }
    return 0.0f;
}

// Number of pieces, or the amount of an amount based storage. For a counted storage this includes
// the pieces that have no item in the world. Composites and wholesale storages report 0, so a
// parent that looks for its filled child sees a composite child as empty.
float TTradeStorage::GetCount()
{
    if (StorageType == kStorageItemBased)
    {
        if (IsCounted())
            return amount;
        if (!HasPositions())
            return float(aItem.count);
        return float(GetOccupiedPositionCount());
    }
    if (StorageType == kStorageAmountBased)
        return amount;
    return 0.0f;
}

// Finds the child reserved for one class: its item class list must hold exactly that entry.
TTradeStorage* TTradeStorage::ClassChild(TTradeItemClass* itemClass)
{
    for (int i = 0; i < aStorage.count; ++i)
    {
        TTradeStorage* child = aStorage[i];
        if (child && child->aClassItem.count == 1 && child->aClassItem[0] == itemClass)
            return child;
    }
    return nullptr;
}

// With one child per class the room is that of the matching child, and 0 without one. Otherwise
// the class does not matter: capacity 100 and amount 30 leave 70.
float TTradeStorage::GetFreeSpace(TTradeItemClass* itemClass)
{
    if (flags & kStoragePerClass)
    {
        TTradeStorage* child = ClassChild(itemClass);
        return child ? child->capacity - child->amount : 0.0f;
    }
    return capacity - amount;
}

// Free here means that nothing lies on top, not that the position is empty. -1, an item without a
// position, is free, while an index that is out of range or has no node is not.
bool TTradeStorage::IsPositionFree(int index)
{
    if (index == -1)
        return true;
    if (StorageType != kStorageItemBased || index < 0 || index >= aItemPosition.count || !aItemPosition[index])
        return false;
    const TVector p = aItemPosition[index]->GetWorldMatrix().GetTranslation();
    for (int j = 0; j < aItemPosition.count; ++j)
    {
        TNode* other = aItemPosition[j];
        if (j == index || !other || !other->IsVisible())
            continue;
        const TVector q = other->GetWorldMatrix().GetTranslation();
        const float dx = q.x - p.x, dz = q.z - p.z;
        // Compares squares to save the root, so the limit is 0.09. A higher position off by 0.2 on
        // both axes gives 0.08 and blocks; one off by 0.3 and 0.1 gives 0.10 and does not.
        if (dx * dx + dz * dz < kStackRadius * kStackRadius && q.y > p.y)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Putting in

int TTradeStorage::AddChecked(TTradeItem* item, int flag)
{
    // Returns 0 when the item was taken and 1 when it was refused. After 0 the item may no longer
    // exist, since a big bale is replaced and a surplus counted item is deleted, so callers must
    // not go on using it.
    if (!item)
        return 1;
    // The form is fixed before the class is tested, because the tests and Add below depend on
    // StorageType.
    if (StorageType == kStorageFlexible)
        StorageType = kStorageItemBased;
    // An item that is already here is refused, otherwise it would be listed twice.
    if (item->pStorage == this)
        return 1;
    if (!isClassAcceptable(item->pClass, item->itemflags & kItemPermit))
        return 1;
    if (_ConvertBigBale(item))
        return 0;
    return Add(item, flag, 1);
}

int TTradeStorage::Add(TTradeItem* item, int flag, int nested)
{
    if (!item)
        return 1;
    switch (StorageType)
    {
    case kStorageComposite:
        return _AddComposite(item, flag, nested);
    case kStorageItemBased:
        return _AddItem(item, flag);
    case kStorageAmountBased:
        return _AddAbsorb(item);
    case kStorageWholesale:
        return _AddWholesale(item, 1);
    }
    LogError("TTradeStorage::Add", "Trade Storage %s has undefined trade storage type!", NameOf(this));
    return 0;
}

int TTradeStorage::_AddComposite(TTradeItem* item, int flag, int nested)
{
    // Product may lie in one child only: the first child with a count decides alone, and its
    // refusal is final. Only when no child reports a count does the search below offer the item to
    // each in turn.
    if (flags & kStorageOneChild)
        for (int i = 0; i < aStorage.count; ++i)
            if (aStorage[i] && aStorage[i]->GetCount() != 0.0f)
                return aStorage[i]->AddChecked(item, flag);
    for (int i = 0; i < aStorage.count; ++i)
        if (aStorage[i] && aStorage[i]->AddChecked(item, flag) == 0)
            return 0;
    return 1;
}

// Replaces a big bale by small ones and returns 1 when it did; 0 leaves the item untouched for the
// normal way in. Only storages with positions or a count are served.
int TTradeStorage::_ConvertBigBale(TTradeItem* item)
{
    static const TName* const kBig[] = {&kClassBigBaleGrass, &kClassBigBaleHay, &kClassBigBaleStraw};
    static const TName* const kSmall[] = {&kClassBaleGrass, &kClassBaleHay, &kClassBaleStraw};
    const TName name = item->GetClassName();
    for (int i = 0; i < 3; ++i)
    {
        if (name != *kBig[i])
            continue;
        TTradeItemClass* small = gTradeSystem.FindClass(*kSmall[i]);
        if (!small || !isClassAcceptable(small, 0) || (!HasPositions() && !IsCounted()))
            return 0;
        // Pose and owner are read now because the item is deleted before the small bales are made.
        TNode* bodyNode = item->GetBodyNode();
        const TMatrix at = bodyNode ? bodyNode->GetWorldMatrix() : TMatrix::cIdentity;
        const int32_t owner = item->ownedbyplayer;
        item->Delete(1);
        for (int n = 0; n < kBigBaleSmallBales; ++n)
        {
            TTradeItem* bale = gTradeSystem.CreateItem(*kSmall[i], at, 1, owner, -1);
            if (!bale)
                break;
            // This calls back into AddChecked, but only one level deep, since a small bale is not
            // in the big table. The first bale that finds no room ends the loop, and the rest of
            // the big bale is lost.
            if (AddChecked(bale, 0) != 0)
            {
                bale->Delete(1);
                break;
            }
        }
        return 1;
    }
    return 0;
}

int TTradeStorage::_AddItem(TTradeItem* item, int flag)
{
    if (!_ItemAcceptable(item->pClass))
        return 1;
    int position = -1;
    if (HasPositions() || IsCounted())
    {
        if (IsCounted() && amount >= capacity)
            item->SetShown(0);
        // Without a count, a storage whose positions are all taken refuses the item. With one, the
        // item may still be added as a mere number.
        position = FindFreePosition();
        if (position < 0 && !IsCounted())
            return 1;
        if (IsCounted())
        {
            // The count covers placed and unplaced pieces alike. With 4 positions all taken and
            // amount 4, a fifth item makes the amount 5, gets no position and is deleted.
            amount += 1.0f;
            if (position < 0)
            {
                // It lives on only in the count.
                item->Delete(0);
                return 0;
            }
        }
    }
    // A full list refuses the item (the caller keeps it where it is).
    if (aItem.count >= kStorageItems)
        return 1;
    // The old storage lets go only after this one has found room, so an item refused above keeps
    // its place there. ItemDelete also resets storageslot, which is why the slot is written
    // afterwards.
    if (item->pStorage)
        item->pStorage->ItemDelete(item, 0);
    aItem.Add(item);
    item->pStorage = this;
    if (position >= 0)
    {
        _PlaceAtPosition(item, position, flag);
        return 0;
    }
    // An item without a position is held by its own fixed joint to the storage's body. It is made
    // dynamic first, since a joint cannot pull along a body that is not simulated.
    if (item->pBody && item->pFixedJoint && pBody)
    {
        TPhysicsLock lock;
        item->pBody->SetDynamic(1);
        item->pFixedJoint->SetBodyA(item->pBody);
        static_cast<TNxDynamicsJoint*>(item->pFixedJoint)->AttachToBody(pBody);
        if (TNode* jointNode = item->pFixedJoint->GetNode())
            jointNode->SetVisible(1, 0);
    }
    // The counter keeps the largest load reached: with a record of 12, a ninth item changes
    // nothing.
    if (kind == kKindLoadBox)
    {
        const float count = float(aItem.count);
        if (gAchievementSystem.GetCounter(kExtensionLoadCounter) < count)
            gAchievementSystem.SetCounter(kExtensionLoadCounter, count, 0);
    }
    // -1 marks an item without a position; ItemDelete and _TakeCounted rely on it.
    item->storageslot = -1;
    return 0;
}

// Showing the node claims the position, and storageslot lets ItemDelete give it back. Both are set
// before the early returns below, so the position is claimed even when nothing can be moved.
void TTradeStorage::_PlaceAtPosition(TTradeItem* item, int position, int flag)
{
    TNode* node = aItemPosition[position];
    node->SetVisible(1, 0);
    item->storageslot = position;
    TMatrix m = node->GetWorldMatrix();
    // Strips any scale from the node's matrix, so that the item is moved and turned but not
    // resized.
    m.Orthonormalize(0);
    // An animal is steered through its controller. The attribute bit chooses between standing at
    // the position at once and walking in.
    if (TAnimalControl* animal = item->pAnimalControl)
    {
        TTradeAnimalSeam* animals = gTradeSeams.animals;
        animals->SetPose(animal, m);
        animals->SetNewPos(animal, m.GetTranslation());
        const bool direct = flag || (flags & kStoragePlaceDirect);
        animals->SetAttribute(animal, animals->GetAttribute(animal) | (direct ? kAnimalPlaced : kAnimalWalkIn));
        return;
    }
    TNode* bodyNode = item->GetBodyNode();
    TProp* prop = item->GetProp();
    TNode* root = prop && prop->GetNode() ? prop->GetNode() : item->pNode;
    if (!bodyNode || !root || !gNxDynamicsManager)
        return;
    TPhysicsLock lock;
    // Switched out of the simulation first, so that the item stays where it is put.
    if (item->pBody)
        item->pBody->SetDynamic(0);
    // Moves the whole item by the motion that takes its body node onto the position, which keeps
    // its parts in their relation to each other. The body's matrix is passed as a copy, so that
    // moving the nodes cannot change it during the call.
    gNxDynamicsManager->TransformNode(root, TMatrix(bodyNode->GetWorldMatrix()), m, 0);
}

int TTradeStorage::_AddAbsorb(TTradeItem* item)
{
    if (!isClassAcceptable(item->pClass, item->itemflags & kItemPermit))
        return 1;
    if (item->pStorage)
        item->pStorage->ItemDelete(item, 0);
    // Adopted before the amount is added, because _AddAmountOwn tests the class without the permit
    // and would refuse a product that differs from the adopted one.
    pAdoptedClass = item->pClass;
    // An item that fits, or one with the permit, is emptied and hidden; with the permit any
    // surplus is lost. Otherwise the item keeps the rest: 25 offered at amount 90 of 100 moves 10
    // and leaves 15 in the item. Both cases return 0.
    if (capacity >= amount + item->amount || (item->itemflags & kItemPermit))
    {
        _AddAmountOwn(item->pClass, item->amount);
        item->SetAmount(0.0f);
        item->SetShown(0);
    }
    else
        item->SetAmount(item->amount - _AddAmountOwn(item->pClass, item->amount));
    return 0;
}

int TTradeStorage::_AddWholesale(TTradeItem* item, int count)
{
    auto& map = StorageWholeSale.mClassAmount;
    if (map.GetCount() >= kWholesaleClasses)
        return 0;
    // Adds n pieces of an item to the totals of its class. Only the shared space is clamped: 3
    // pieces of size 2 on top of 7 used, with a capacity of 10, give 10, while the class itself
    // books the full 6.
    auto book = [&](TTradeItem* it, float n) {
        TWholesaleItemDesc& d = map.FindOrAdd(it->pClass);
        d.amount += it->amount * n;
        d.space += it->unitsize * n;
        d.weight += it->weight * n;
        d.maxamount = it->capacity;
        usedstoragespace += it->unitsize * n;
        usedstoragespace = usedstoragespace < 0.0f ? 0.0f : usedstoragespace > spacecapacity ? spacecapacity
                                                                                             : usedstoragespace;
    };
    // A storage that held single items before it became wholesale turns them into book entries on
    // the first call; later calls find the list empty.
    if (PrevStorageType == kStorageItemBased)
    {
        TItemSnapshot held(aItem);
        for (int i = 0; i < held.count; ++i)
        {
            // A class that is new to a full book cannot be entered, so its items stay in the list.
            if (!held.items[i]->pClass || (map.Find(held.items[i]->pClass) < 0 && map.GetCount() >= kWholesaleClasses))
                continue;
            // Booked before it is removed, because ItemDelete may release the item.
            book(held.items[i], 1.0f);
            ItemDelete(held.items[i], 0);
        }
        ShowMesh(pMeshWholesale, 1);
    }
    if (map.GetCount() < kWholesaleClasses && item->pClass)
    {
        book(item, float(count));
        item->Delete(1);
    }
    return 0;
}

// Returns how much was taken, which may be less than offered. The test is written as a negated
// comparison so that NaN fails it too.
float TTradeStorage::AddAmount(TTradeItemClass* itemClass, float value)
{
    if (!(value > 0.0f) || !std::isfinite(value))
        return 0.0f;
    if (StorageType == kStorageFlexible)
    {
        // Only a flexible storage with a fill mesh can hold an amount; others stay undecided.
        if (!pMeshTextureChange)
            return 0.0f;
        StorageType = kStorageAmountBased;
    }
    switch (StorageType)
    {
    case kStorageComposite:
    {
        if (flags & kStorageOneChild)
            for (int i = 0; i < aStorage.count; ++i)
                if (aStorage[i] && aStorage[i]->amount != 0.0f)
                    return aStorage[i]->AddAmount(itemClass, value);
        // The first child that takes anything ends the search, and the rest is not offered to the
        // next one: 50 offered to a child with room for 20 returns 20.
        for (int i = 0; i < aStorage.count; ++i)
            if (aStorage[i])
                if (float taken = aStorage[i]->AddAmount(itemClass, value); taken != 0.0f)
                    return taken;
        return 0.0f;
    }
    case kStorageItemBased:
        LogError("TTradeStorage::AddAmount", "Trade Storage %s is not amount based", NameOf(this));
        return 0.0f;
    case kStorageAmountBased:
        return _AddAmountOwn(itemClass, value);
    case kStorageWholesale:
        return 0.0f;
    }
    LogError("TTradeStorage::AddAmount", "Trade Storage %s has undefined trade storage type!", NameOf(this));
    return 0.0f;
}

float TTradeStorage::_AddAmountOwn(TTradeItemClass* itemClass, float value)
{
    if (!isClassAcceptable(itemClass, 0))
        return 0.0f;
    TTradeTutorialSeam* tutorial = gTradeSeams.tutorial;
    const bool tutorialRuns = tutorial->IsRunning() != 0;
    // While a tutorial runs, product goes in only during the stage that asks for amounts.
    if (tutorialRuns && tutorial->GetStageType() != kTutorialAmountStage)
        return 0.0f;
    const float room = capacity - amount;
    float taken = value < room ? value : room;
    // Catches negative room as well as NaN, so nothing is ever taken out by adding.
    if (!(taken > 0.0f))
        taken = 0.0f;
    amount += taken;
    // Rounding in the sum could end just above the capacity; isFull needs the exact value.
    if (amount > capacity)
        amount = capacity;
    if (tutorialRuns && capacity > 100.0f)
        tutorial->ActionHook(kTutorialFillEvent, amount / capacity);
    // Without smoothing the forage action gets the inflow here. With smoothing _SmoothAmount
    // passes it on as the level rises, so the same product is not counted twice.
    if (pOutputForage && smoothspeed == 0.0f)
        gTradeSeams.forage->AddInflow(pOutputForage, taken);
    // A failed or empty delivery must not decide which product the storage holds.
    if (taken > 0.0f)
        pAdoptedClass = itemClass;
    return taken;
}

// ---------------------------------------------------------------------------
// Taking out

float TTradeStorage::Take(float value)
{
    // Takes product of whatever class is there and returns what was found, which may be less than
    // asked.
    if (!(value > 0.0f) || !std::isfinite(value))
        return 0.0f;
    switch (StorageType)
    {
    case kStorageComposite:
    {
        // Each child is asked only for what is still missing: 30 from children holding 20 and 50
        // takes 20 and then 10.
        float missing = value;
        for (int i = 0; i < aStorage.count && missing > 0.0f; ++i)
            if (aStorage[i])
                missing -= aStorage[i]->Take(missing);
        return value - missing;
    }
    case kStorageItemBased:
        // For a counted storage the value is a number of pieces; otherwise it is an amount
        // gathered from the items.
        return IsCounted() ? _TakeCounted(value) : _TakeItems(nullptr, value);
    case kStorageAmountBased:
        return _TakeAmount(nullptr, value, 0);
    case kStorageWholesale:
        return 0.0f;
    }
    LogError("TTradeStorage::Take", "Trade Storage %s has undefined trade storage type!", NameOf(this));
    return 0.0f;
}

float TTradeStorage::Take(TTradeItemClass* itemClass, float value)
{
    if (!(value > 0.0f) || !std::isfinite(value))
        return 0.0f;
    switch (StorageType)
    {
    case kStorageComposite:
    {
        float missing = value;
        for (int i = 0; i < aStorage.count && missing > 0.0f; ++i)
            if (aStorage[i])
                missing -= aStorage[i]->Take(itemClass, missing);
        return value - missing;
    }
    case kStorageItemBased:
        // Item storages look for the class in their accepted list first, then in _TakeItems at
        // each item.
        if (!_ItemAcceptable(itemClass))
            return 0.0f;
        return _TakeItems(itemClass, value);
    case kStorageAmountBased:
        return _TakeAmount(itemClass, value, 1);
    case kStorageWholesale:
        return _TakeWholesale(itemClass, value);
    }
    LogError("TTradeStorage::Take", "Trade Storage %s has undefined trade storage type!", NameOf(this));
    return 0.0f;
}

float TTradeStorage::_TakeItems(TTradeItemClass* itemClass, float value)
{
    float got = 0.0f;
    // Emptying an item may take it out of the list, so the loop runs over a copy.
    TItemSnapshot held(aItem);
    for (int i = 0; i < held.count && got < value; ++i)
    {
        TTradeItem* item = held.items[i];
        if (itemClass && !(item->pClass && item->pClass->IsA(itemClass)))
            continue;
        got += item->TakeAmount(value - got);
        // Marks that an item ran empty, so the set of filled items is no longer the same.
        if (item->amount == 0.0f)
            flags |= kStorageChanged;
    }
    return got;
}

float TTradeStorage::_TakeAmount(TTradeItemClass* itemClass, float value, int byClass)
{
    // With a class given, the adopted product must be of that class; without it, whatever is
    // stored is handed out.
    if (byClass && !(pAdoptedClass && itemClass && pAdoptedClass->IsA(itemClass)))
        return 0.0f;
    float taken = value < amount ? value : amount;
    if (!(taken > 0.0f))
        taken = 0.0f;
    TTradeTutorialSeam* tutorial = gTradeSeams.tutorial;
    // In such a tutorial stage the caller receives the product, but the storage does not go down.
    if (!(tutorial->IsRunning() && (tutorial->GetStageFlags() & kTutorialKeepAmounts)))
        amount -= taken;
    // Drops tiny remainders, since isEmpty compares with exactly 0: 5.005 less 5 leaves 0.005,
    // which becomes 0. With the forget flag the storage is then open to another product.
    if (amount < 0.01f)
    {
        amount = 0.0f;
        if (flags & kStorageForgetClass)
            pAdoptedClass = nullptr;
    }
    return taken;
}

// Takes whole pieces, first those that exist only as a number. With 4 positions, amount 10 and 8
// wanted, 6 come from the number and 2 from the placed items. A fraction is dropped: 2.7 takes 2.
float TTradeStorage::_TakeCounted(float value)
{
    const int n = int(value);
    const float extra = amount - float(aItemPosition.count);
    float taken = float(n) < extra ? float(n) : extra;
    if (!(taken > 0.0f))
        taken = 0.0f;
    // Lowered before any placed item goes. ItemDelete refills a position while the amount still
    // covers all of them, which would put back what is being taken.
    amount -= taken;
    // Beyond the count without a place the placed items go, from the top of the stacks.
    int rest = n - int(taken);
    while (rest > 0)
    {
        TTradeItem* top = nullptr;
        float height = 0.0f;
        for (int i = 0; i < aItem.count; ++i)
        {
            TTradeItem* item = aItem[i];
            // Only an item with nothing on top may go, so that no stack is left hanging in the
            // air.
            if (item->storageslot < 0 || !IsPositionFree(item->storageslot))
                continue;
            const float y = aItemPosition[item->storageslot]->GetWorldMatrix().m[3][1];
            if (!top || y > height)
            {
                top = item;
                height = y;
            }
        }
        // Nothing left that can be reached: the result is then smaller than asked.
        if (!top)
            break;
        top->Delete(1);
        taken += 1.0f;
        --rest;
    }
    return taken;
}

float TTradeStorage::_TakeWholesale(TTradeItemClass* itemClass, float value)
{
    TWholesaleItemDesc* d = StorageWholeSale.mClassAmount.FindValue(itemClass);
    if (!d)
        return 0.0f;
    const float previous = d->amount;
    d->amount -= value;
    // Space and weight shrink by the same share as the amount: 10 out of 40 keeps three quarters.
    // Taking everything or more, or taking from an amount of 0, leaves none.
    const float ratio = previous != 0.0f ? value / previous : 1.0f;
    const float keep = ratio < 1.0f ? 1.0f - ratio : 0.0f;
    d->space *= keep;
    d->weight *= keep;
    return 0.0f;
}

// Undoes what _AddItem and _PlaceAtPosition set up. Mode 0 lets an animal in the link state walk
// out through an exit, while other modes free it on the spot; mode 2 also leaves out the item's
// Release.
void TTradeStorage::ItemDelete(TTradeItem* item, int mode)
{
    if (!item)
        return;
    if (StorageType != kStorageItemBased)
        LogError("TTradeStorage::ItemDelete", "Trade storage: %s is not item based", NameOf(this));
    int index = -1;
    for (int i = 0; i < aItem.count && index < 0; ++i)
        if (aItem[i] == item)
            index = i;
    if (index < 0 || item->pStorage != this)
        LogError("TTradeStorage::ItemDelete", "Trade storage: %s, deleting item: %s that does not belong to it",
                 NameOf(this), NameOf(item));
    // 1. Joints and animals.
    TTradeAnimalSeam* animals = gTradeSeams.animals;
    auto freeJoint = [&]() {
        if (!item->pFixedJoint)
            return;
        TPhysicsLock lock;
        if (TNode* jointNode = item->pFixedJoint->GetNode())
            jointNode->SetVisible(0, 0);
        item->pFixedJoint->SetBodyB(nullptr, TMatrix::cIdentity);
    };
    if (TAnimalControl* animal = item->pAnimalControl)
    {
        if (mode != 0 || !pAnimalExitNode || animals->GetState(animal) != kAnimalStateLink)
            animals->SetSimulated(animal, 0);
        else
        {
            int exitIndex = -1;
            TNode* exit = _FindExit(&exitIndex);
            if (!exit)
            {
                // Nothing has been changed up to here, so the animal stays in the list and keeps
                // its joint. The item's pStorage still pointing here tells that it did not leave.
                ShowMessageDialog(kPositionTaken, kAnimalExitCaption, kDialogOk, kScreenGame);
                return;
            }
            // Hiding the exit reserves it, as _FindExit looks for visible ones. This is the
            // reverse of item positions, where visible means taken.
            exit->SetVisible(0, 0);
            animals->SetExit(animal, exit, exitIndex);
            animals->SetNewPos(animal, exit->GetWorldMatrix().GetTranslation());
            freeJoint();
            uint32_t attribute = animals->GetAttribute(animal) | kAnimalLeave;
            if (flags & kStorageExitBackwards)
                attribute |= kAnimalLeaveBackwards;
            animals->SetAttribute(animal, attribute);
        }
    }
    else
        freeJoint();
    // 2. Out of the list.
    if (index >= 0)
    {
        // The last entry fills the gap, which is quick but changes the order of the list.
        aItem[index] = aItem[aItem.count - 1];
        --aItem.count;
    }
    if (item->pStorage == this)
        item->pStorage = nullptr;
    // Each piece in the list was counted when it came in, so its leaving lowers the count.
    if (IsCounted())
        amount -= 1.0f;
    // 3. Its position.
    const int slot = item->storageslot;
    if (slot >= 0)
    {
        // Slot and node are freed before the refill below, which finds its place through
        // FindFreePosition.
        item->storageslot = -1;
        if (slot < aItemPosition.count && aItemPosition[slot])
            aItemPosition[slot]->SetVisible(0, 0);
        // Refills while pieces without an item remain: with 4 positions, 10 pieces become 9 and
        // the position is filled again, but 4 become 3 and it stays empty. Clients leave this to
        // the server, and cleaning must not create new items.
        if (IsCounted() && !gTradeSeams.net->IsClient() && !gTradeSystem.IsCleaning() &&
            amount >= float(aItemPosition.count))
            _RefillPosition();
    }
    // 4.
    if (mode != 2 && !item->pStorage)
        item->Release();
}

// Needs pAnimalExitNode to be set, which the caller tests. The index is 0 for the node itself and
// i + 1 for its child i; it is left alone when no exit is free.
TNode* TTradeStorage::_FindExit(int* exitIndex)
{
    // An exit is blocked by a machine around it or by an animal item of the active list close to
    // it, the leaving animal included.
    auto occupied = [](const TVector& p) {
        if (gTradeSeams.machines->IsInsideMachine(p))
            return true;
        for (TTradeItem* item = gGameLogicManager
                                    ? static_cast<TTradeItem*>(gGameLogicManager->active.tradeItems.head)
                                    : nullptr;
             item; item = item->pNext)
            if (item->pAnimalControl && gTradeSeams.animals->GetPosition(item->pAnimalControl).Distance(p) < kExitClearance)
                return true;
        return false;
    };
    TNode* exit = pAnimalExitNode;
    if (exit->GetChildCount() == 0)
    {
        *exitIndex = 0;
        return exit->IsVisible() && !occupied(exit->GetWorldMatrix().GetTranslation()) ? exit : nullptr;
    }
    for (int i = 0; i < exit->GetChildCount(); ++i)
    {
        TNode* child = exit->GetChild(i);
        if (child->IsVisible() && !occupied(child->GetWorldMatrix().GetTranslation()))
        {
            *exitIndex = i + 1;
            return child;
        }
    }
    return nullptr;
}

// Turns one piece that is only a number into an item at a free position, using the first item
// class. The caller has made sure that such a piece exists.
void TTradeStorage::_RefillPosition()
{
    TTradeItemClass* itemClass = aClassItem.count > 0 ? aClassItem[0] : nullptr;
    if (!itemClass)
        return;
    TMatrix at = TMatrix::cIdentity;
    at.m[3][1] = kRestockDepth;
    TTradeItem* item = gTradeSystem.CreateItem(itemClass->Name, at, 1, playerowned, -1);
    if (!item)
        return;
    // AddChecked counts the item again, so the total stays the same: 9 becomes 8 and then 9. When
    // the item is refused, the 1 is put back by hand.
    amount -= 1.0f;
    if (AddChecked(item, 0) != 0)
    {
        amount += 1.0f;
        item->Delete(1);
    }
}

// Removes n pieces. Plain item storages lose randomly chosen items; the other forms go through
// Take, where n is a count or an amount depending on the storage.
void TTradeStorage::TakeItems(int n)
{
    if (n <= 0)
        return;
    if (IsCounted() || (flags & kStoragePipeTarget) || StorageType != kStorageItemBased)
    {
        Take(float(n));
        return;
    }
    // The count is read anew in each round because every deletion shortens the list.
    for (int i = 0; i < n && aItem.count > 0; ++i)
        aItem[int(gRandom.GetInt(uint32_t(aItem.count - 1)))]->Delete(1);
}

// ---------------------------------------------------------------------------
// Filling

void TTradeStorage::AmountSet(float value)
{
    if (StorageType != kStorageAmountBased)
        LogError("TTradeStorage::AmountSet", "Trade storage: %s is not amount based", NameOf(this));
    if (!std::isfinite(value))
        value = 0.0f;
    // The shown level is set along with the real one, so the fill jumps there instead of moving.
    // The adopted class is not touched, so callers have to set it beforehand for the right fill
    // picture.
    amount = smoothamount = value < 0.0f ? 0.0f : value > capacity ? capacity : value;
    if (capacity > 0.0f)
        UpdateFill(amount / capacity);
}

// Creates stock out of nothing, for restocking and the start of a game. The value is an amount or
// a number of pieces depending on the form, and a fraction of a piece is dropped.
void TTradeStorage::AddNew(TTradeItemClass* itemClass, float value)
{
    if (!itemClass || !std::isfinite(value))
        return;
    if (StorageType == kStorageAmountBased)
    {
        AmountSet(amount + value);
        return;
    }
    int wanted = int(value);
    if (wanted <= 0)
        return;
    int count = wanted;
    // Only as many items are made as there are free positions; a counted storage without positions
    // makes none and just raises its number.
    if (HasPositions())
    {
        int free = aItemPosition.count - GetOccupiedPositionCount();
        count = free < wanted ? free : wanted;
    }
    else if (IsCounted())
        count = 0;
    if (IsCounted())
    {
        // Pieces without an item are booked here, the others when AddChecked takes them. With 4
        // positions, 3 of them taken, amount 3 and 5 wanted, the amount becomes 7 and the one
        // created item makes it 8.
        float rest = amount + float(wanted - count);
        amount = rest < 0.0f ? 0.0f : rest > capacity ? capacity : rest;
    }
    TMatrix at = TMatrix::cIdentity;
    at.m[3][1] = kRestockDepth;
    for (int i = 0; i < count; ++i)
    {
        TTradeItem* item = gTradeSystem.CreateItem(itemClass->Name, at, 1, playerowned, -1);
        if (!item)
            break;
        // A negative restockamount leaves the item with the amount it was created with.
        if (restockamount >= 0.0f)
            item->SetAmount(restockamount);
        item->ownedbyplayer = playerowned;
        // Animals without fixed positions are scattered around the storage's origin with a random
        // heading, up to 0.4 of box.max along its own x and z axes: box.max.x = 5 allows 2 units
        // either way.
        if (item->pAnimalControl && !HasPositions() && pNode)
        {
            const TMatrix& n = pNode->GetWorldMatrix();
            const float r1 = gRandom.GetRange(-1.0f, 1.0f);
            const float r2 = gRandom.GetRange(-1.0f, 1.0f);
            TMatrix pose;
            pose.SetRotationY(gRandom.GetFloat() * 360.0f);
            pose.SetTranslation(n.GetTranslation() + n.GetRow(0).GetScaled(r1 * 0.4f * box.max.x) +
                                n.GetRow(2).GetScaled(r2 * 0.4f * box.max.z));
            item->Place(pose);
            // Reset starts from the body's pose, so the item has to be placed first.
            gTradeSeams.animals->Reset(item->pAnimalControl);
        }
        // A refused item is deleted, otherwise it would remain far below the level.
        if (AddChecked(item, 0) != 0)
            item->Delete(1);
    }
}

// Picks the bit for the present owner, so a rule can apply to a storage in a shop and not to the
// same storage on the player's farm, or the other way round.
bool TTradeStorage::_OwnerFlag(uint32_t ownedBit, uint32_t shopBit) const
{
    return (flags & (playerowned ? ownedBit : shopBit)) != 0;
}

// The adopted class comes first, so a storage is refilled with what it already holds. Returns null
// when no class can be chosen.
TTradeItemClass* TTradeStorage::_RestockClass()
{
    if (pAdoptedClass)
        return pAdoptedClass;
    if (StorageType == kStorageAmountBased)
    {
        TTradeItemClass* chosen = nullptr;
        if (aClassItem.count == 1)
            chosen = aClassItem[0];
        else if (aClassItem.count > 1)
            chosen = aClassItem[int(gRandom.GetInt(uint32_t(aClassItem.count - 1)))];
        // An amount can hold one product only, so the drawn class is adopted at once and later
        // refills use it again.
        pAdoptedClass = chosen;
        return chosen;
    }
    if (aClassItem.count == 1)
        return aClassItem[0];
    // Item storages can mix classes: each call draws anew among those that the storage accepts,
    // and nothing is adopted.
    TTradeItemClass* acceptable[kStorageClassItems];
    int n = 0;
    for (int i = 0; i < aClassItem.count; ++i)
        if (aClassItem[i] && isClassAcceptable(aClassItem[i], 0))
            acceptable[n++] = aClassItem[i];
    return n > 0 ? acceptable[int(gRandom.GetInt(uint32_t(n - 1)))] : nullptr;
}

void TTradeStorage::NewDay()
{
    dailysold = 0;
    // Draws the day's number between the two limits and cuts the fraction: limits 2 and 6 with a
    // draw of 0.6 give 4.4, so 4.
    dailysellnumber = int(float(sellnumbermin) + float(sellnumbermax - sellnumbermin) * gRandom.GetFloat());
    // Consumption goes first, so that the restocking threshold sees what is left and the freed
    // room can be filled on the same day.
    _Consume();
    _Restock();
}

void TTradeStorage::_Consume()
{
    if (flags & kStoragePerClass)
    {
        for (int i = 0; i < aStorage.count; ++i)
            if (aStorage[i])
                aStorage[i]->_Consume();
        return;
    }
    if (!(flags & kStorageConsume) || isEmpty(nullptr) || !_OwnerFlag(kStorageConsumeOwned, kStorageConsumeShop))
        return;
    // Consumes only above the threshold; the default of -1 lets every count through.
    if (!(GetCount() > float(consumethreshold)))
        return;
    const float n = StorageType == kStorageItemBased ? float(UniformInt(consumemin, consumemax)) : consumeamount;
    TTradeNetSeam* net = gTradeSeams.net;
    // In single player the change is made here. In a multiplayer game the server sends it, with a
    // negative number for taking, and a storage with netindex -1 is left out because it cannot be
    // named in a message.
    if (!net->IsActive())
    {
        if (StorageType == kStorageAmountBased)
            Take(n);
        else
            TakeItems(int(n));
    }
    else if (net->IsServer() && netindex != -1)
        gTradeSystem.SendStorageChange(this, -int(n), TName());
}

void TTradeStorage::_Restock()
{
    if (flags & kStoragePerClass)
    {
        for (int i = 0; i < aStorage.count; ++i)
            if (aStorage[i])
                aStorage[i]->_Restock();
        return;
    }
    if (!(flags & kStorageRestock) || isFull(nullptr) || !_OwnerFlag(kStorageRestockOwned, kStorageRestockShop))
        return;
    // Restocks only below the threshold: with 5, a count of 4 is refilled and a count of 5 is not.
    // -1 switches this test off.
    if (restockthreshold != -1 && !(GetCount() < float(restockthreshold)))
        return;
    const float value = StorageType == kStorageItemBased ? float(UniformInt(restockmin, restockmax)) : restockamount;
    TTradeItemClass* itemClass = _RestockClass();
    if (!itemClass)
        return;
    TTradeNetSeam* net = gTradeSeams.net;
    // Same split of roles as in _Consume, here with a positive number and the name of the class.
    if (!net->IsActive())
        AddNew(itemClass, value);
    else if (net->IsServer() && netindex != -1)
        gTradeSystem.SendStorageChange(this, int(value), itemClass->Name);
}

void TTradeStorage::FillStart()
{
    // These forms hold no stock of their own that could be filled; the children of a composite are
    // storages with start values of their own.
    if (StorageType == kStorageComposite || StorageType == kStorageWholesale || StorageType == kStorageFlexible)
        return;
    if (!_OwnerFlag(kStorageStartOwned, kStorageStartShop))
        return;
    const float value = StorageType == kStorageItemBased ? startcount : startamount;
    if (!(value > 0.0f))
        return;
    if (TTradeItemClass* itemClass = _RestockClass())
        AddNew(itemClass, value);
}

// Empties this storage only; the children of a composite keep their product.
void TTradeStorage::Clear()
{
    // Counted storages do not refill what is cleared: the count goes first.
    amount = 0.0f;
    TItemSnapshot held(aItem);
    for (int i = held.count - 1; i >= 0; --i)
        held.items[i]->Delete(1);
    // Items still listed after the deletion lose their pointer to this storage, since the list is
    // dropped without going through ItemDelete.
    for (int i = 0; i < aItem.count; ++i)
        if (aItem[i]->pStorage == this)
            aItem[i]->pStorage = nullptr;
    aItem.count = 0;
    for (int i = 0; i < aItemPosition.count; ++i)
        if (aItemPosition[i])
            aItemPosition[i]->SetVisible(0, 0);
    StorageWholeSale.mClassAmount.Clear();
    // Set to 0 once more, because each counted item that left has lowered the amount below 0.
    amount = smoothamount = usedstoragespace = usedweight = 0.0f;
    dailysellnumber = dailysold = 0;
    collectedmoney = nextupdate = 0.0f;
    pAdoptedClass = nullptr;
    if (kind == kKindFlexible)
    {
        StorageType = kStorageFlexible;
        ShowMesh(pMeshWholesale, 0);
    }
}

// ---------------------------------------------------------------------------
// Life

void TTradeStorage::_ReadPlayerOwned()
{
    // Ownership comes from the owner prop: exactly 1 means the player's, and a missing prop or
    // value counts as the shop's.
    const float* player = __PropFloat(__FindOwnerProp(pNode), kPropKeyPlayer);
    playerowned = player && *player == 1.0f ? 1 : 0;
}

// May be called again while the storage is active, as showing it and Attach both end up here; the
// list is then left as it is.
void TTradeStorage::Activate()
{
    if (gGameLogicManager)
    {
        auto& list = gGameLogicManager->active.tradeStorages;
        // The only entry of the list has no neighbours either, so the head has to be compared as
        // well to tell "not linked" from "alone".
        if (!pActivePrev && !pActiveNext && list.head != this)
        {
            pActivePrev = static_cast<TTradeStorage*>(list.tail);
            pActiveNext = nullptr;
            if (pActivePrev)
                pActivePrev->pActiveNext = this;
            else
                list.head = this;
            list.tail = this;
        }
    }
    // The owner must be known before LinkToParent, which joins only storages of the same owner.
    _ReadPlayerOwned();
    LinkToParent();
    const float* value = __PropFloat(__FindOwnerProp(pNode), kPropKeyAmount);
    if (value)
    {
        // The stored amount is limited to the whole part of the capacity: 12 with a capacity of
        // 10.5 gives 10.
        const float whole = float(int(capacity));
        amount = *value >= 0.0f ? (*value < whole ? *value : whole) : 0.0f;
    }
}

// Joins the first shown container of the same owner whose volume holds this storage's position. If
// that container has no room for another child, the search ends without a parent.
void TTradeStorage::LinkToParent()
{
    if (!(flags & kStorageNestable) || pParentStorage)
        return;
    const TVector position = GetPosition();
    for (int i = 0; i < __StorageCount(); ++i)
    {
        TTradeStorage* container = __StorageAt(i);
        if (container == this || !(container->flags & kStorageContainer) || !container->IsActive() ||
            container->playerowned != playerowned || !container->ContainsWorld(position))
            continue;
        if (container->aStorage.count >= kStorageChildren)
            return;
        container->aStorage.Add(this);
        pParentStorage = container;
        return;
    }
}

void TTradeStorage::OnVisibilityChanged(int visible)
{
    if (visible)
    {
        Activate();
        return;
    }
    if (kind == kKindFlexible)
        StorageType = kStorageFlexible;
    if (gGameLogicManager)
    {
        auto& list = gGameLogicManager->active.tradeStorages;
        // Unlinks only when the storage is in the list; otherwise the code below would overwrite
        // head and tail with null.
        if (pActivePrev || pActiveNext || list.head == this)
        {
            if (pActivePrev)
                pActivePrev->pActiveNext = pActiveNext;
            else
                list.head = pActiveNext;
            if (pActiveNext)
                pActiveNext->pActivePrev = pActivePrev;
            else
                list.tail = pActivePrev;
        }
    }
    // Cleared so that the next Activate recognises the storage as not linked.
    pActivePrev = pActiveNext = nullptr;
}

void TTradeStorage::Update(float dt)
{
    if (!IsActive())
        return;
    switch (StorageType)
    {
    case kStorageComposite:
        for (int i = 0; i < aStorage.count; ++i)
            if (aStorage[i])
                aStorage[i]->Update(dt);
        break;
    case kStorageItemBased:
        _SellStep(dt);
        break;
    case kStorageAmountBased:
        _SmoothAmount(dt);
        break;
    case kStorageWholesale:
        _SmoothSpace(dt);
        break;
    }
}

void TTradeStorage::_SmoothAmount(float dt)
{
    // A flexible storage that has run practically empty gives up its form, so that items can go in
    // next.
    if (kind == kKindFlexible && amount < 0.00001f)
    {
        amount = smoothamount = 0.0f;
        StorageType = kStorageFlexible;
        UpdateFill(0.0f);
        return;
    }
    // Once the shown level has arrived there is nothing to animate, and a capacity of 0 would
    // divide by zero below.
    if (capacity == 0.0f || smoothamount == amount)
        return;
    if (smoothspeed == 0.0f)
        smoothamount = amount;
    else
    {
        const float step = smoothspeed * dt;
        if (smoothamount < amount)
        {
            // The last step is cut to the remaining distance so that the level lands exactly on
            // the amount and the equality test above can stop it: at speed 10 and dt 0.1 the step
            // is 1, but from 4 to 4.5 it is 0.5.
            const float grown = amount - smoothamount < step ? amount - smoothamount : step;
            smoothamount += grown;
            if (pOutputForage && grown > 0.0f)
                gTradeSeams.forage->AddInflow(pOutputForage, grown);
        }
        else
            smoothamount = smoothamount - step > amount ? smoothamount - step : amount;
    }
    UpdateFill(smoothamount / capacity);
}

// The same approach for a wholesale storage, where used space takes the place of the amount and
// nothing is passed to the forage action.
void TTradeStorage::_SmoothSpace(float dt)
{
    float target = usedstoragespace < spacecapacity ? usedstoragespace : spacecapacity;
    if (smoothstoragespace == target)
        return;
    const float step = spacesmoothspeed * dt;
    if (spacesmoothspeed == 0.0f)
        smoothstoragespace = target;
    else if (smoothstoragespace < target)
        smoothstoragespace = smoothstoragespace + step < target ? smoothstoragespace + step : target;
    else
        smoothstoragespace = smoothstoragespace - step > target ? smoothstoragespace - step : target;
    if (spacecapacity > 0.0f)
        UpdateFill(smoothstoragespace / spacecapacity);
}

// Shows a fill level from 0 to 1 on the storage's models. The animation serves as a gauge: at
// length 200 a ratio of 0.25 sets time 50.
void TTradeStorage::UpdateFill(float ratio)
{
    if (pSkeleton && pAnimation)
    {
        // Starts the animation only when it is not already the only one on the skeleton, so that
        // it is not restarted with every change of level.
        if (!(pSkeleton->function.count == 1 && pSkeleton->function.aAnimation[0] == pAnimation))
        {
            pSkeleton->SetAnimation(pAnimation);
            pAnimation->Play(1, 0);
        }
        pAnimation->SetTime(float(pAnimation->GetLength()) * ratio);
    }
    if (pMeshTextureChange)
    {
        // Chooses the picture by product: 0 for empty or unknown, 2 for cut grass, 3 for corn and
        // 1 for the rest. It follows the real amount, so it turns to empty even while the shown
        // level is still falling.
        int index = 1;
        if (amount == 0.0f || !pAdoptedClass)
            index = 0;
        else if (pAdoptedClass->Name == kClassCorn)
            index = 3;
        else if (pAdoptedClass->Name == kClassCutGrass)
            index = 2;
        // Neighbouring pictures lie a third of the texture apart, so index 2 shifts it by about
        // 0.667.
        pMeshTextureChange->textureMatrix.m[3][0] = float(index) * 0.33333334f;
        pMeshTextureChange->textureMatrix.m[3][1] = 0.375f;
    }
}

// ---------------------------------------------------------------------------
// TTradeStorageProxy

TTradeStorageProxy::TTradeStorageProxy() : pTradeStorage(nullptr), proxyId(0) {}

TTradeStorageProxy::~TTradeStorageProxy() {}

TClassInfo* TTradeStorageProxy::GetClassInfo()
{
    return __GetGameRecordClass(kClassTradeStorageProxy);
}

void TTradeStorageProxy::GetWorldMatrix(TMatrix& out)
{
    out = pTradeStorage && pTradeStorage->pNode ? pTradeStorage->pNode->GetWorldMatrix() : TMatrix::cIdentity;
}

// Binds the proxy to the storage found below the root and protects the prop while they are bound.
// Without such a storage nothing is changed.
void TTradeStorageProxy::Attach(TNode* root)
{
    TTradeStorage* storage = static_cast<TTradeStorage*>(__FindObjectBelow(root, kStorageClassName));
    if (!storage)
        return;
    pTradeStorage = storage;
    storage->pProxy = this;
    if (pProp)
        pProp->flags |= kPropProtected;
    const int32_t id = proxyId & 0xFFFF;
    // The low half of the index is the proxy's id and the high half the child number, 0xFFFF for
    // the storage itself: id 5 gives 0xFFFF0005, and its child 2 gives 0x00020005. Id 0xFFFF would
    // make -1, which stands for no index.
    storage->netindex = int32_t(uint32_t(id) | 0xFFFF0000u);
    for (int i = 0; i < storage->aStorage.count; ++i)
        if (storage->aStorage[i])
            storage->aStorage[i]->netindex = (i << 16) | id;
    storage->Activate();
}

void TTradeStorageProxy::Detach()
{
    // The back pointer is cleared only if it is still this proxy's, since another proxy may have
    // attached to the storage meanwhile.
    if (pTradeStorage && pTradeStorage->pProxy == this)
        pTradeStorage->pProxy = nullptr;
    pTradeStorage = nullptr;
    if (pProp)
        pProp->flags &= ~kPropProtected;
}
