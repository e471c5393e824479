/*
 * Implements the goods of the trade system: their classes, the items that lie in the world, and
 * the proxies that tie an item to the prop it is shown with. An item's worth follows from its
 * price, quality and fill, and each change through AddAmount or TakeAmount also switches the prop
 * that shows the fill. Place is the central way to move an item, used by Release and by loading.
 * Most showing and hiding goes through the proxy's prop, so a proxy has to be bound before
 * SetShown has an effect. Visibility changes enter an item into the trade system or take it out.
 * Saving and loading read and write the same fields in the same order.
 */
#include "farm/gamelogic/economy/tradeitem.h"

#include <cmath>

#include "ageia/dynamics.h"
#include "core/system/log.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/trademethods.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamerecords.h"
#include "farm/gamelogic/savecontext.h"

const TName kClassCowBlack("animal.domestic.big.cow.black");
const TName kClassCowBrown("animal.domestic.big.cow.brown");
const TName kClassBull("animal.domestic.big.bull");
const TName kClassSheep("animal.domestic.medium.sheep");
const TName kClassPig("animal.domestic.medium.pig");
const TName kClassHorse("animal.domestic.big.horse");
const TName kClassChicken("animal.domestic.small.chicken");
const TName kClassCutGrass("plantproduct.cut.grass");
const TName kClassBaleGrass("plantproduct.bale.grass");
const TName kClassBaleHay("plantproduct.bale.hay");
const TName kClassBaleStraw("plantproduct.bale.straw");
const TName kClassLog("logging.log");
const TName kClassBigBaleGrass("plantproduct.bigbale.grass");
const TName kClassBigBaleHay("plantproduct.bigbale.hay");
const TName kClassBigBaleStraw("plantproduct.bigbale.straw");
const TName kClassCorn("plantproduct.grain.corn");
const TName kNodeDeer("TradeItem_deer");
const TName kNodeDynamicTrade("$dynamictradenode");
const TName kPropKeyAmount("amount");
const TName kPropKeyPlayer("player");

TName TTradeItem::sSaveMarker("TTradeItem");

namespace
{
enum
{
    kClassTexture = 36,
    kClassDynamicsGeometry = 79,
    kClassDynamicsBody = 80,
    kClassDynamicsJoint = 82,
    kClassMachineAction = 155,
    // TDynamicsManager::TransformNode modes: sleep mode 1; with every joint node shown afterwards.
    kMoveMode = 2,
    kMoveModeLog = 10,
};

// Has to stand above the prototypes: the item constructor copies it, and objects in one source
// file are built from top to bottom.
const TName kItemClassName("TTradeItem");
const TName kAnimalClassName("TAnimalControl");
const TName kPlaceReason("TTradeItem");

TTradeItemClass sClassPrototype;
TTradeItem sItemPrototype;
TTradeItemProxy sProxyPrototype;
TTradeItemCreate sCreatePrototype;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Its constructor registers the reference members of the four record classes at program start. It
// has to stay below the prototypes it passes on. Each entry pairs an offset with the class id of
// what the pointer refers to, so a member that changes its type needs its entry changed too.
struct TTradeItemMembers
{
    TTradeItemMembers()
    {
        TClassInfo* c = __DefineGameRecordClass<kClassTradeItemClass, TTradeItemClass>(nullptr);
        c->AddMember(kClusterMemberReference, offsetof(TTradeItemClass, pParent), kClassTradeItemClass, 1, "pParent");
        // The + 4 steps over the first four bytes of the array object, so that the entry points at
        // the elements.
        c->AddMember(kClusterMemberReference, offsetof(TTradeItemClass, aClass) + 4, kClassTradeItemClass,
                     kTradeClassChildren, "aClass");
        c->AddMember(kClusterMemberReference, offsetof(TTradeItemClass, aIcon), kClassTexture, kTradeClassIcons, "aIcon");
        c->AddMember(kClusterMemberReference, offsetof(TTradeItemClass, pDropClass), kClassTradeItemClass, 1,
                     "pDropClass");
        c->AddMember(kClusterMemberReference, offsetof(TTradeItemClass, pDropBigClass), kClassTradeItemClass, 1,
                     "pDropBigClass");

        TClassInfo* i = __DefineGameRecordClass<kClassTradeItem, TTradeItem>(&sItemPrototype);
        i->AddMember(kClusterMemberReference, offsetof(TTradeItem, pNode), kClassNode, 1, "TNodeObject::pNode");
        i->AddMember(kClusterMemberReference, offsetof(TTradeItem, pClass), kClassTradeItemClass, 1, "pClass");
        i->AddMember(kClusterMemberReference, offsetof(TTradeItem, pBody), kClassDynamicsBody, 1, "pBody");
        i->AddMember(kClusterMemberReference, offsetof(TTradeItem, pFixedJoint), kClassDynamicsJoint, 1, "pFixedJoint");
        i->AddMember(kClusterMemberReference, offsetof(TTradeItem, pSelectionGeometry), kClassDynamicsGeometry, 1,
                     "pSelectionGeometry");
        i->AddMember(kClusterMemberReference, offsetof(TTradeItem, pAnimalControl), kClassAnimalControl, 1,
                     "pAnimalControl");
        i->AddMember(kClusterMemberReference, offsetof(TTradeItem, aShowProp), kPropClassId, kTradeShowProps,
                     "aShowProp");
        i->AddMember(kClusterMemberReference, offsetof(TTradeItem, pDragAction), kClassMachineAction, 1, "pDragAction");
        i->AddMember(kClusterMemberReference, offsetof(TTradeItem, pStorage), kClassTradeStorage, 1, "pStorage");

        TClassInfo* p = __DefineGameRecordClass<kClassTradeItemProxy, TTradeItemProxy>(&sProxyPrototype);
        p->AddMember(kClusterMemberReference, offsetof(TTradeItemProxy, pProp), kPropClassId, 1, "TPropProxy::pProp");
        p->AddMember(kClusterMemberReference, offsetof(TTradeItemProxy, pTradeItem), kClassTradeItem, 1, "pTradeItem");

        TClassInfo* k = __DefineGameRecordClass<kClassTradeItemCreate, TTradeItemCreate>(&sCreatePrototype);
        k->AddMember(kClusterMemberReference, offsetof(TTradeItemCreate, pNode), kClassNode, 1, "TNodeObject::pNode");
        k->AddMember(kClusterMemberReference, offsetof(TTradeItemCreate, pClass), kClassTradeItemClass, 1, "pClass");
    }
} sTradeItemMembers;
#pragma GCC diagnostic pop

float Clamp01(float x)
{
    // A NaN fails both comparisons and comes back unchanged.
    return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;
}

}  // namespace

// ---------------------------------------------------------------------------
// Helpers

TPhysicsLock::TPhysicsLock()
{
    // The lock lasts as long as the object lives, so each return path of a method unlocks. Without
    // a dynamics manager both ends do nothing.
    if (gNxDynamicsManager)
        gNxDynamicsManager->Lock();
}

TPhysicsLock::~TPhysicsLock()
{
    if (gNxDynamicsManager)
        gNxDynamicsManager->Unlock();
}

// Starts at the node itself and climbs, so the nearest prop wins.
TProp* __FindOwnerProp(TNode* node)
{
    static const TName kProp("TProp");
    for (TNode* n = node; n; n = n->GetParent())
        if (TNodeObject* object = n->FindObject(kProp))
            return static_cast<TProp*>(object);
    return nullptr;
}

const float* __PropFloat(TProp* prop, TName key)
{
    // The stored bytes are read as a float without any conversion, so the key must hold one. Null
    // means no prop or no such value.
    return prop ? reinterpret_cast<const float*>(prop->FindValue(key.GetValue())) : nullptr;
}

// ---------------------------------------------------------------------------
// TTradeItemClass

TTradeItemClass::TTradeItemClass()
    : Name(), pParent(nullptr), aClass(), aIcon(), pDropClass(nullptr), pDropBigClass(nullptr), unitprice(0.0f)
{
}

TClassInfo* TTradeItemClass::GetClassInfo()
{
    return __GetGameRecordClass(kClassTradeItemClass);
}

// A class counts as its own kind. The step limit ends the walk even if the parents form a loop.
bool TTradeItemClass::IsA(const TTradeItemClass* other) const
{
    int steps = 0;
    for (const TTradeItemClass* c = this; c && steps < kTradeChainLimit; c = c->pParent, ++steps)
        if (c == other)
            return true;
    return false;
}

// Follows the chain to its last class: if A drops B and B drops C, A gives C. A class without a
// drop class gives itself, and the step limit stops a loop.
TTradeItemClass* TTradeItemClass::GetDropClass(int big)
{
    TTradeItemClass* c = this;
    for (int steps = 0; steps < kTradeChainLimit; ++steps)
    {
        TTradeItemClass* next = big ? c->pDropBigClass : c->pDropClass;
        if (!next)
            break;
        c = next;
    }
    return c;
}

// ---------------------------------------------------------------------------
// TTradeItem

TTradeItem::TTradeItem()
    : itemflags(0), reserved16(), poolname(), reserved28(0), sid(0), id(-1), pClass(nullptr), pProxy(nullptr),
      ownedbyplayer(0), price(0.0f), weight(1.0f), unitsize(1.0f), capacity(1.0f), pBody(nullptr),
      pFixedJoint(nullptr), pSelectionGeometry(nullptr), pAnimalControl(nullptr), aShowProp(), pDragAction(nullptr),
      amount(1.0f), quality(1.0f), pStorage(nullptr), storageslot(-1), TradeLogicParam(), carryoffset(0.0f),
      carryangle(0.0f), reserved148(), pPrev(nullptr), pNext(nullptr), reserved164(0)
{
    className = kItemClassName;
}

TTradeItem::~TTradeItem() {}

TClassInfo* TTradeItem::GetClassInfo()
{
    return __GetGameRecordClass(kClassTradeItem);
}

TName TTradeItem::GetClassName() const
{
    // This is the name of the product class, not the object class name set in the constructor.
    return pClass ? pClass->Name : TName();
}

// Null until a proxy is bound. Without a prop, SetShown does nothing and Place moves the item's
// own node.
TProp* TTradeItem::GetProp() const
{
    return pProxy ? pProxy->pProp : nullptr;
}

TNode* TTradeItem::GetBodyNode() const
{
    // The body may sit on another node than the item, and the body's node is the one that physics
    // moves. The item's node is the fallback and can itself be null.
    return pBody && pBody->pNode ? pBody->pNode : pNode;
}

float TTradeItem::GetValue() const
{
    // Quality moves the value between half the price and the full price, and the fill then scales
    // it. With a price of 200, quality 0.5 and 50 of 100 units, that is 100 + 100 * 0.5 = 150,
    // then 75. A capacity of 0 skips the scaling and avoids a division by zero.
    const float low = price * 0.5f;
    float value = low + (price - low) * Clamp01(quality);
    if (capacity != 0.0f)
        value *= amount / capacity;
    return value;
}

float TTradeItem::GetPrice(TTradeStorage* storage)
{
    TTradeStorage* s = storage ? storage : pStorage;
    return s ? GetValue() * s->sellpricefactor : GetValue();
}

float TTradeItem::GetShownPrice(TTradeStorage* storage)
{
    // Uses pricefactor where GetPrice uses sellpricefactor, so the two prices differ whenever the
    // storage's factors do.
    TTradeStorage* s = storage ? storage : pStorage;
    return s ? GetValue() * s->pricefactor : GetValue();
}

void TTradeItem::SetAmount(float x)
{
    // Negative and non-finite values become 0, larger ones the capacity. The fill props are not
    // touched, so the caller has to update them.
    amount = x < 0.0f || !std::isfinite(x) ? 0.0f : x > capacity ? capacity : x;
}

// Returns what fitted, and the caller keeps the rest. With 80 of 100 inside, adding 50 takes 20. A
// negative amount adds nothing.
float TTradeItem::AddAmount(float x)
{
    float room = capacity - amount;
    float added = x < room ? x : room;
    if (!(added > 0.0f))
        added = 0.0f;
    amount += added;
    // Rounding in the sum could carry the amount just past the capacity.
    if (amount > capacity)
        amount = capacity;
    UpdateFillProps();
    return added;
}

float TTradeItem::TakeAmount(float x)
{
    float taken = x < amount ? x : amount;
    if (!(taken > 0.0f))
        taken = 0.0f;
    amount -= taken;
    // A rest below 0.01 is dropped so that rounding cannot leave a nearly empty item standing.
    // Taking 4.995 from 5 returns 4.995 and empties the item. An emptied item is hidden and its
    // storage marked as changed.
    if (amount < 0.01f)
    {
        amount = 0.0f;
        if (pStorage)
            pStorage->flags |= kStorageChanged;
        SetShown(0);
    }
    UpdateFillProps();
    return taken;
}

void TTradeItem::UpdateFillProps()
{
    int index = 0;
    if (capacity != 0.0f)
    {
        // The fill in quarters picks one of the entries 0 to 4: 60 of 100 gives 2.4 and so entry
        // 2, and only a full item reaches entry 4. The array therefore needs at least five
        // entries.
        float f = amount / capacity * 4.0f;
        f = f < 0.0f || !std::isfinite(f) ? 0.0f : f > 4.0f ? 4.0f : f;
        index = int(f);
    }
    // All are hidden first and one is shown afterwards, so a prop that fills several entries still
    // ends up visible.
    for (TProp* prop : aShowProp)
        if (prop && prop->GetNode())
            prop->GetNode()->SetVisible(0, 0);
    if (TProp* shown = aShowProp[index])
        if (shown->GetNode())
            shown->GetNode()->SetVisible(1, 0);
}

// Moves the whole item so that its body node lands on the given matrix. A matrix with a value that
// is not finite is refused before anything has changed.
void TTradeItem::Place(const TMatrix& matrix)
{
    if (!__IsFiniteMatrix(matrix))
    {
        LogError("TTradeItem::Place", "'%s': a matrix that is not a number is refused", GetClassName().GetString());
        return;
    }
    TProp* prop = GetProp();
    if (prop && prop->pPropDataPool)
        if (TDynamicsStateSave* state = gTradeSystem.FindPoolState(prop->pPropDataPool->name))
            if (prop->GetNode())
                state->Restore(prop->GetNode(), 0);
    TNode* root = prop && prop->GetNode() ? prop->GetNode() : pNode;
    TNode* bodyNode = GetBodyNode();
    if (!root || !bodyNode || !gNxDynamicsManager)
        return;
    // Read after the restore, since that works on the prop's nodes. The root is moved by the step
    // from this matrix to the target, which keeps the parts in place relative to each other.
    TMatrix from = bodyNode->GetWorldMatrix();
    TPhysicsLock lock;
    if (pAnimalControl)
    {
        gNxDynamicsManager->TransformNode(root, from, matrix, kMoveMode);
        // Animals are steered by their control, so it is reset and set on the ground after the
        // move, and the body is neither made dynamic nor woken here.
        gTradeAnimals->Reset(pAnimalControl);
        gTradeAnimals->SnapToGround(pAnimalControl, 1);
        return;
    }
    // On a client the body is not dynamic, so its own physics does not drive the item.
    if (pBody)
        pBody->SetDynamic(TTradeSession::IsClient() ? 0 : 1);
    // Logs use the mode that also shows every joint node afterwards.
    gNxDynamicsManager->TransformNode(root, from, matrix, GetClassName() == kClassLog ? kMoveModeLog : kMoveMode);
    if (pBody)
        pBody->WakeUp(1.0f);
}

void TTradeItem::Release()
{
    // Deleting it from its storage releases it where its body is.
    if (pStorage)
    {
        pStorage->ItemDelete(this, 1);
        return;
    }
    // Placing the item on its own position leaves it there but makes its body dynamic again and
    // wakes it. The copy keeps the target fixed while Place moves the node it came from.
    if (TNode* bodyNode = GetBodyNode())
        Place(TMatrix(bodyNode->GetWorldMatrix()));
}

// Mode 0 leaves the item in its storage's hands and only marks the storage as changed; other modes
// are passed to ItemDelete. Mode 2 also leaves the visibility alone, for an item that is not to be
// hidden from here.
void TTradeItem::Delete(int mode)
{
    if (pStorage)
    {
        if (mode == 0)
            pStorage->flags |= kStorageChanged;
        else
            pStorage->ItemDelete(this, mode);
    }
    amount = 0.0f;
    gTradeSystem.Forget(this);
    if (mode != 2)
        SetShown(0);
    gTradeSystem.UnregisterItem(this);
}

void TTradeItem::SetShown(int shown)
{
    TProp* prop = GetProp();
    if (!prop || !prop->GetNode())
        return;
    // Hiding also drops the trade system's references and the prop's protection. Showing does not
    // bring the protection back; Bind sets it.
    if (!shown)
    {
        gTradeSystem.Forget(this);
        prop->flags &= ~kPropProtected;
    }
    prop->GetNode()->SetVisible(shown ? 1 : 0, 0);
}

// Does something only for animals. The item's pStorage must be set before tying, as the joint is
// fastened to that storage's body. If a body or the joint is missing, nothing changes.
void TTradeItem::TieToStorage(int tie)
{
    if (!pAnimalControl)
        return;
    if (!tie)
    {
        gTradeAnimals->SetSimulated(pAnimalControl, 0);
        return;
    }
    TDynamicsBody* storageBody = pStorage ? pStorage->pBody : nullptr;
    if (!storageBody || !pBody || !pFixedJoint)
        return;
    gTradeAnimals->SetSimulated(pAnimalControl, 1);
    TPhysicsLock lock;
    TNode* jointNode = pFixedJoint->GetNode();
    // The joint's node is hidden while its two bodies are exchanged and shown again once both are
    // set.
    if (jointNode)
        jointNode->SetVisible(0, 0);
    pFixedJoint->SetBodyA(pBody);
    static_cast<TNxDynamicsJoint*>(pFixedJoint)->AttachToBody(storageBody);
    if (jointNode)
        jointNode->SetVisible(1, 0);
}

// Hiding takes the item out of the shown list, its storage and the registry and empties it.
// Showing links it again and sets the amount afresh, so an amount set before the item is shown is
// lost.
void TTradeItem::OnVisibilityChanged(int visible)
{
    if (!visible)
    {
        gTradeSystem.UnlinkShown(this);
        gTradeSystem.Forget(this);
        // Mode 2, as the item is already hidden.
        if (pStorage)
            pStorage->ItemDelete(this, 2);
        amount = 0.0f;
        gTradeSystem.UnregisterItem(this);
        return;
    }
    gTradeSystem.LinkShown(this);
    if (!pStorage && gTradeSystem.IsAutoStoring())
        gTradeSystem.FindStorage(this, 1);
    const float* value = __PropFloat(__FindOwnerProp(pNode), kPropKeyAmount);
    if (value)
    {
        const float whole = float(int(capacity));
        // The prop's own amount is held between 0 and the whole part of the capacity: with a
        // capacity of 2.5, a stored 2.4 becomes 2. Negative values and NaN give 0. Without a
        // stored amount the item starts full.
        amount = *value >= 0.0f ? (*value < whole ? *value : whole) : 0.0f;
    }
    else
        amount = capacity;
    UpdateFillProps();
    TNode* parent = pNode ? pNode->GetParent() : nullptr;
    // The search starts one level up, so an animal control on a node beside the item's is found as
    // well.
    pAnimalControl = reinterpret_cast<TAnimalControl*>(__FindObjectBelow(parent ? parent : pNode, kAnimalClassName));
}

void TTradeItem::OnNodeUpdate(TName reason)
{
    if (!TTradeSession::IsActive() || !IsActive() || !pBody)
        return;
    // Only a dynamic body that is awake is queued, so items at rest cause no traffic in a session.
    if (pBody->IsDynamic() && !pBody->IsSleeping())
        gTradeSystem.AddMoving(this);
}

// ---------------------------------------------------------------------------
// The item's chunk

namespace
{
int WriteFailed(const char* field)
{
    LogError("TTradeItem::OnSaveGame", "save context write error (%s)", field);
    return 1;
}

int ReadFailed(TGameSaveContext* context, const char* field)
{
    // The error is also kept in the context, unlike in Refused, where the read itself worked and
    // only the value is bad.
    context->SetError(kSaveErrorShortRead);
    LogError("TTradeItem::OnLoadGame", "load context read error (%s)", field);
    return 1;
}

int Refused(const char* field)
{
    LogError("TTradeItem::OnLoadGame", "'%s' is not a number: refused", field);
    return 1;
}

int ReadBytes(TGameSaveContext* context, void* data, int n)
{
    // Anything but the full count is a failure: 0 means all bytes were read, 1 that some are
    // missing.
    return context->GetStream()->Read(data, n) == n ? 0 : 1;
}
}  // namespace

// The order of the fields is the file format: amount, quality, ownership, 12 raw parameter bytes,
// price, matrix, then the animal's part. OnLoadGame reads in this same order, so a change here
// needs one there and a way to read older saves.
int TTradeItem::OnSaveGame(TGameSaveContext* context)
{
    if (context->WriteFloat(amount))
        return WriteFailed("amount");
    if (context->WriteFloat(quality))
        return WriteFailed("quality");
    if (context->WriteInt(ownedbyplayer))
        return WriteFailed("ownedbyplayer");
    if (context->GetStream()->Write(&TradeLogicParam, 12) != 12)
        return WriteFailed("TradeLogicParam");
    if (context->WriteFloat(price))
        return WriteFailed("price");
    TNode* bodyNode = GetBodyNode();
    // The matrix is that of the body node, which is also the one Place brings to its target when
    // loading. Without a node the identity keeps the layout the same.
    if (context->WriteMatrix(bodyNode ? bodyNode->GetWorldMatrix() : TMatrix::cIdentity))
        return WriteFailed("pBody->GetNode()->GetWorld()");
    if (!pAnimalControl)
        return 0;
    if (context->WriteVector(gTradeAnimals->GetNewPos(pAnimalControl)))
        return WriteFailed("pAnimalControl->NewPos");
    if (context->GetVersion() >= 10 && context->WriteInt(gTradeAnimals->GetState(pAnimalControl)))
        return WriteFailed("pAnimalControl->currstate");
    return 0;
}

int TTradeItem::OnLoadGame(TGameSaveContext* context)
{
    // Read into locals and checked before anything is set, so a short read or a bad number up to
    // the price leaves the item as it was. The matrix comes later, and a failure there finds these
    // values already applied.
    float newAmount, newQuality, newPrice;
    int32_t owned;
    TTradeLogicParam param;
    if (context->ReadFloat(&newAmount))
        return ReadFailed(context, "amount");
    if (context->ReadFloat(&newQuality))
        return ReadFailed(context, "quality");
    if (context->ReadInt(&owned))
        return ReadFailed(context, "ownedbyplayer");
    if (ReadBytes(context, &param, 12))
        return ReadFailed(context, "TradeLogicParam");
    if (context->ReadFloat(&newPrice))
        return ReadFailed(context, "price");
    if (!__IsFinite(newAmount))
        return Refused("amount");
    if (!__IsFinite(newQuality))
        return Refused("quality");
    if (!__IsFinite(param.progress) || !__IsFinite(param.produce))
        return Refused("TradeLogicParam");
    if (!__IsFinite(newPrice))
        return Refused("price");
    // Held to the present capacity, so a save with a larger amount is cut down.
    SetAmount(newAmount);
    quality = newQuality;
    ownedbyplayer = owned;
    TradeLogicParam = param;
    price = newPrice;
    TMatrix m;
    if (context->ReadMatrix(&m))
        return ReadFailed(context, "newmtx");
    if (!__IsFiniteMatrix(m))
        return Refused("newmtx");
    // Removes scale and skew that may have crept into the saved axes.
    m.Orthonormalize(0);
    if (!pAnimalControl)
    {
        Place(m);
        if (pBody)
        {
            TPhysicsLock lock;
            // Place has just made the body dynamic. This takes it back, so that loaded items rest
            // where they were saved.
            pBody->SetDynamic(0);
        }
        UpdateFillProps();
        return 0;
    }
    // The node is set directly, as Place would reset the animal's control and move it to the
    // ground.
    if (TNode* bodyNode = GetBodyNode())
        bodyNode->SetWorldMatrix(m, kPlaceReason);
    TVector newPos;
    if (context->GetVersion() >= 10)
    {
        int32_t state;
        // Both values are read before either is applied, so a short read leaves the control
        // unchanged.
        if (context->ReadVector(&newPos))
            return ReadFailed(context, "pAnimalControl->NewPos");
        if (context->ReadInt(&state))
            return ReadFailed(context, "pAnimalControl->currstate");
        gTradeAnimals->SetNewPos(pAnimalControl, newPos);
        gTradeAnimals->SetState(pAnimalControl, state);
        gTradeAnimals->SetAttribute(pAnimalControl, 0);
    }
    else
    {
        // As large as the largest block skipped below.
        uint8_t skip[128];
        static const struct
        {
            const char* field;
            // Older saves carry 64 + 4 + 4 + 4 = 76 bytes here that are read only to get past
            // them. The seven 4-byte fields and the 128-byte block further down are skipped the
            // same way, and only the position and the attribute are kept.
            int size;
        } kOlder[] = {{"World", 64}, {"time", 4}, {"state", 4}, {"state", 4}};
        for (const auto& f : kOlder)
            if (ReadBytes(context, skip, f.size))
                return ReadFailed(context, f.field);
        if (context->ReadVector(&newPos))
            return ReadFailed(context, "pAnimalControl->NewPos");
        static const char* const kFlags[] = {"movereverse", "autonomous", "mustgettodestination", "precise",
                                             "detectcollision", "endtransition", "transitiontime"};
        for (const char* field : kFlags)
            if (ReadBytes(context, skip, 4))
                return ReadFailed(context, field);
        if (ReadBytes(context, skip, 128))
            return ReadFailed(context, "aTransition");
        int32_t attribute;
        if (context->ReadInt(&attribute))
            return ReadFailed(context, "pAnimalControl->Attribute");
        gTradeAnimals->SetNewPos(pAnimalControl, newPos);
        gTradeAnimals->SetAttribute(pAnimalControl, uint32_t(attribute));
    }
    UpdateFillProps();
    return 0;
}

// ---------------------------------------------------------------------------
// TTradeItemProxy

TTradeItemProxy::TTradeItemProxy() : pTradeItem(nullptr), reserved12(0) {}

TTradeItemProxy::~TTradeItemProxy() {}

TClassInfo* TTradeItemProxy::GetClassInfo()
{
    return __GetGameRecordClass(kClassTradeItemProxy);
}

void TTradeItemProxy::GetWorldMatrix(TMatrix& out)
{
    // The matrix of the item's node, not of its body node; the identity without an item.
    out = pTradeItem && pTradeItem->pNode ? pTradeItem->pNode->GetWorldMatrix() : TMatrix::cIdentity;
}

int TTradeItemProxy::GetPoolIndex()
{
    if (!pProp || !pProp->pPropDataPool)
        return -1;
    const int index = gTradeSystem.FindPoolStateIndex(pProp->pPropDataPool->name);
    if (index >= 0)
        return index;
    // No state is known for this pool yet, so the prop is activated and put back once. The lookup
    // is not repeated, and this call still returns the negative index.
    pProp->Activate(1);
    if (!pProp->pPropData)
        pProp->Activate(2);
    pProp->Deactivate(0);
    return index;
}

// Makes the axes of the prop's node unit length and square to each other again, without moving it.
void TTradeItemProxy::FixMatrix()
{
    TNode* node = pProp ? pProp->GetNode() : nullptr;
    if (!node)
        return;
    TMatrix m = node->GetWorldMatrix();
    m.Orthonormalize(0);
    node->SetWorldMatrix(m, kPlaceReason);
}

void TTradeItemProxy::Bind(TNode* root)
{
    if (!pProp)
        return;
    TTradeItem* item = static_cast<TTradeItem*>(__FindObjectBelow(pProp->GetNode(), kItemClassName));
    // The prop's own subtree is searched first, and the given root only if no item is found there.
    if (!item && root)
        item = static_cast<TTradeItem*>(__FindObjectBelow(root, kItemClassName));
    // Under the lock the prop is protected and taken out of the list of free dynamic nodes, so
    // that it cannot be handed out a second time. The last entry fills the gap. This happens even
    // when no item was found.
    TPropManager::Lock(1);
    pProp->flags |= kPropProtected;
    SArray<TProp*, kTradeDynamicNodes>& free = gTradeSystem.aDynamicNode;
    for (int i = 0; i < free.count; ++i)
        if (free[i] == pProp)
        {
            free[i] = free[free.count - 1];
            --free.count;
            break;
        }
    TPropManager::Lock(0);
    pTradeItem = item;
    if (!item)
        return;
    // Set before the item is shown, because the item reaches its prop only through pProxy.
    item->pProxy = this;
    if (item->pNode && !item->pNode->IsVisible())
        item->pNode->SetVisible(1, 0);
    if (item->pAnimalControl)
        gTradeAnimals->Show(item->pAnimalControl);
}

// The reverse of Bind: the prop loses its protection and returns to the free list, and both
// pointers between proxy and item are cut. pProp itself is kept, so the proxy can be bound again.
void TTradeItemProxy::Unbind()
{
    TPropManager::Lock(1);
    if (pProp)
    {
        pProp->flags &= ~kPropProtected;
        SArray<TProp*, kTradeDynamicNodes>& free = gTradeSystem.aDynamicNode;
        bool listed = false;
        for (int i = 0; i < free.count && !listed; ++i)
            listed = free[i] == pProp;
        // A prop already listed is not added twice, and a full list stays as it is.
        if (!listed && free.count < kTradeDynamicNodes)
            free.Add(pProp);
    }
    TPropManager::Lock(0);
    // The item may have been bound to another proxy since, and that link must survive.
    if (pTradeItem && pTradeItem->pProxy == this)
        pTradeItem->pProxy = nullptr;
    pTradeItem = nullptr;
}

// ---------------------------------------------------------------------------
// TTradeItemCreate

TTradeItemCreate::TTradeItemCreate() : pClass(nullptr)
{
    className = TName("TTradeItemCreate");
}

TClassInfo* TTradeItemCreate::GetClassInfo()
{
    return __GetGameRecordClass(kClassTradeItemCreate);
}
