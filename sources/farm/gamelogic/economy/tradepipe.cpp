/*
 * Moves goods each frame out of a source storage, either into a target storage or into an item
 * created at the pipe, and books the money for it. Connect settles the class and the target, and
 * for a limited pipe StartLimited adds the units it may still move. Update then takes one of two
 * paths by the flags: _UpdateItems fills pOutputItem, while _UpdateAmount pours with _Pour and
 * passes what arrived to _Book. Cost and proceeds pile up in the pipe and are settled in lumps,
 * with Stop settling what is left. Visibility decides whether the pipe is in the active list, and
 * hiding it stops the flow.
 */
#include "farm/gamelogic/economy/tradepipe.h"

#include <cmath>

#include "core/system/log.h"
#include "engine/render/mesh.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/trademethods.h"
#include "farm/gamelogic/gamedynamics.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamerecords.h"

namespace
{
enum
{
    kClassMesh = 43,
    kTutorialAmountStage = 32,
};

const TName kReasonMarket("locaMsgMarket");
const char* const kSellCounter = "trade.sellamount";
// The drop ray is 6 units long, a hit nearer than 0.5 refuses the item, and an accepted item is
// placed 0.1 above the hit.
constexpr float kDropRayLength = 6.0f;
constexpr float kDropRayMinimum = 0.5f;
constexpr float kDropLift = 0.1f;
// The owed or earned money is settled once it passes this share of a full storage's worth.
constexpr float kSettleShare = 0.1f;

// Has to stay above sTradeStoragePipeMembers: statics of one source file are constructed in order
// of definition, and that constructor hands this object over as the prototype.
TTradeStoragePipe sPipePrototype;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Registers the pipe's references by byte offset. The pipe is not a standard-layout class, so
// offsetof on it draws the warning switched off around this struct. The output item and the list
// links are not registered.
struct TTradeStoragePipeMembers
{
    TTradeStoragePipeMembers()
    {
        TClassInfo* c = __DefineGameRecordClass<kClassTradeStoragePipe, TTradeStoragePipe>(&sPipePrototype);
        c->AddMember(kClusterMemberReference, offsetof(TTradeStoragePipe, pNode), kClassNode, 1, "TNodeObject::pNode");
        c->AddMember(kClusterMemberReference, offsetof(TTradeStoragePipe, pClass), kClassTradeItemClass, 1, "pClass");
        c->AddMember(kClusterMemberReference, offsetof(TTradeStoragePipe, pSourceTradeStorage), kClassTradeStorage, 1,
                     "pSourceTradeStorage");
        c->AddMember(kClusterMemberReference, offsetof(TTradeStoragePipe, pTargetTradeStorage), kClassTradeStorage, 1,
                     "pTargetTradeStorage");
        c->AddMember(kClusterMemberReference, offsetof(TTradeStoragePipe, pManualDrop), kClassMesh, 1, "pManualDrop");
        c->AddMember(kClusterMemberReference, offsetof(TTradeStoragePipe, pFlowNode), kClassNode, 1, "pFlowNode");
    }
} sTradeStoragePipeMembers;
#pragma GCC diagnostic pop

const char* NameOf(const TNodeObject* object)
{
    // Covers both a null object and a name without a string, because a null pointer must not reach
    // the %s of a log line.
    const char* text = object ? object->GetName().GetString() : nullptr;
    return text ? text : "";
}

// The name money is booked under: the source's first accepted class.
TName BookingName(TTradeStorage* source)
{
    return source && source->aClass.count && source->aClass[0] ? source->aClass[0]->Name : TName();
}
}  // namespace

int __PipeCount()
{
    return gGameLogicManager ? gGameLogicManager->aTradeStoragePipe.count : 0;
}

TTradeStoragePipe* __PipeAt(int index)
{
    // Checks neither the manager nor the index, so the index must come from a loop bounded by
    // __PipeCount, which is 0 without a manager.
    return reinterpret_cast<TTradeStoragePipe*>(gGameLogicManager->aTradeStoragePipe[index]);
}

TTradeStoragePipe* __FirstActivePipe()
{
    return gGameLogicManager ? static_cast<TTradeStoragePipe*>(gGameLogicManager->active.tradePipes.head)
                             : nullptr;
}

TTradeStoragePipe::TTradeStoragePipe()
    : flags(0), pClass(nullptr), pSourceTradeStorage(nullptr), rate(0.0f), threshold(0.0f), pManualDrop(nullptr),
      pTargetTradeStorage(nullptr), pOutputItem(nullptr), pFlowNode(nullptr), cost(0.0f), proceeds(0.0f),
      remaining(0.0f), pPrev(nullptr), pNext(nullptr)
{
    // Written with the level's records: the menus and the points find pipes by it.
    className = TName("TTradeStoragePipe");
}

TTradeStoragePipe::~TTradeStoragePipe() {}

TClassInfo* TTradeStoragePipe::GetClassInfo()
{
    return __GetGameRecordClass(kClassTradeStoragePipe);
}

TTradeItemClass* TTradeStoragePipe::SourceClass() const
{
    // A class fixed on the pipe wins over whatever the source has adopted.
    if (pClass)
        return pClass;
    return pSourceTradeStorage ? pSourceTradeStorage->pAdoptedClass : nullptr;
}

int TTradeStoragePipe::Validate()
{
    // Only a finite threshold is asked for, not a positive one, because -1 is a valid setting
    // meaning a full source (see _UpdateItems). NaN fails these tests too, and would otherwise
    // spread into the amounts and the money.
    if (std::isfinite(rate) && rate >= 0.0f && std::isfinite(threshold))
        return 0;
    LogError("TTradeStoragePipe::Validate", "pipe %s: rate %g or threshold %g cannot be run, pipe disabled",
             NameOf(this), double(rate), double(threshold));
    flags |= kPipeDisabled;
    return 1;
}

void TTradeStoragePipe::Reset()
{
    // Open sums are dropped here without being booked; Stop is the call that settles them.
    pClass = nullptr;
    pTargetTradeStorage = nullptr;
    cost = proceeds = remaining = 0.0f;
}

// ---------------------------------------------------------------------------
// Connecting

bool TTradeStoragePipe::CanConnect(TTradeStorage* storage)
{
    // A pipe serves one target at a time, so a connected pipe refuses even its present target
    // until pTargetTradeStorage is cleared.
    if (pTargetTradeStorage || !storage || !pSourceTradeStorage)
        return false;
    TTradeItemClass* itemClass = pClass ? pClass : pSourceTradeStorage->pAdoptedClass;
    if (!itemClass)
        return false;
    if (storage->isFull(itemClass) || pSourceTradeStorage->isEmpty(itemClass))
        return false;
    // The permit bit counts only for an adopted class; with a class fixed on the pipe the storage
    // is asked without it.
    const int permit = pClass ? 0 : int(flags & kPipePermit);
    return storage->isClassAcceptable(itemClass, permit);
}

int TTradeStoragePipe::Connect(TTradeStorage* storage)
{
    if (!pSourceTradeStorage)
        return kPipeCannotServe;
    // A limited pipe pushes its own class onto the source, while others need the source to have
    // adopted one. This comes before the null test below, so even a call without a storage sets
    // the source's class.
    if (flags & kPipeLimited)
    {
        if (!pClass)
            return kPipeCannotServe;
        pSourceTradeStorage->pAdoptedClass = pClass;
    }
    else if (!pSourceTradeStorage->pAdoptedClass)
        return kPipeCannotServe;
    if (!storage)
        return kPipeNoStorage;
    if (!CanConnect(storage))
        return kPipeCannotServe;
    // When the storage is the source itself, CanConnect may still pass; the call then reports a
    // connection but leaves the target null.
    if (storage != pSourceTradeStorage)
    {
        pTargetTradeStorage = storage;
        if (storage->StorageType != kStorageFlexible)
            storage->pAdoptedClass = SourceClass();
    }
    _ShowFlow(1);
    // A limited pipe is connected before any units are ordered, so its flow stays hidden until
    // StartLimited.
    if ((flags & kPipeLimited) && !(remaining > 0.0f))
        _ShowFlow(0);
    return kPipeConnected;
}

TTradeStorage* TTradeStoragePipe::FindTarget()
{
    if (!pNode)
        return nullptr;
    const TVector position = pNode->GetWorldMatrix().GetTranslation();
    for (int i = 0; i < __StorageCount(); ++i)
    {
        TTradeStorage* s = __StorageAt(i);
        if (!s->IsActive() || (s->StorageType != kStorageFlexible && s->StorageType != kStorageAmountBased))
            continue;
        // The box is tested in the storage's own space, so it turns with the storage. Where boxes
        // overlap, the first match in storage order wins.
        if (s->areabox.Contains(s->ToLocal(position)))
            return s;
    }
    return nullptr;
}

void TTradeStoragePipe::StartLimited(float units, TTradeStorage* storage)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative units.
    if (!(units > 0.0f) || !std::isfinite(units))
        return;
    // Orders add up: 50 units on top of 100 still to flow leave 150.
    remaining += units;
    _ShowFlow(1);
}

void TTradeStoragePipe::CancelLimited()
{
    remaining = 0.0f;
    _ShowFlow(0);
}

void TTradeStoragePipe::_ShowFlow(int visible)
{
    if (pFlowNode)
        pFlowNode->SetVisible(visible, 0);
}

// ---------------------------------------------------------------------------
// Output items

int TTradeStoragePipe::CreateOutputItem(int keepclass)
{
    if (!(flags & kPipeItemMode) || !pSourceTradeStorage || !pSourceTradeStorage->pAdoptedClass || !pNode)
        return 0;
    // A pipe holds one output item, so the previous one is handed over through Stop before its
    // pointer is replaced. That happens even if the creation below then fails.
    if (pOutputItem)
        Stop();
    TMatrix matrix = pNode->GetWorldMatrix();
    if (flags & kPipeDropRay)
    {
        const TVector from = matrix.GetTranslation();
        // The ray follows the pipe's own down axis, so a tilted pipe looks along its tilt, whereas
        // the lift at the hit is added on the world's y.
        const TVector up = matrix.GetRow(1);
        const TVector down(-up.x, -up.y, -up.z, 0.0f);
        TGameRayHit hit = {};
        if (!gGameDynamics || !gGameDynamics->RayCast(from, down, kDropRayLength, ~0u, pNode, &hit))
            return 0;
        const TVector d = hit.point - from;
        if (std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) < kDropRayMinimum)
            return 0;
        matrix.SetTranslation(TVector(hit.point.x, hit.point.y + kDropLift, hit.point.z, 1.0f));
    }
    TTradeItemClass* itemClass = pSourceTradeStorage->pAdoptedClass;
    if (!keepclass)
        itemClass = itemClass->GetDropClass((flags & kPipeBigDrop) ? 1 : 0);
    TTradeItem* item = gTradeSystem.CreateItem(itemClass->Name, matrix, 1, pSourceTradeStorage->playerowned, -1);
    if (!item)
        return 0;
    // The flag is held while the item fills and taken off in Stop. The item starts at amount 0,
    // and _UpdateItems brings in the goods.
    item->itemflags |= kItemNoAutoStore;
    item->SetAmount(0.0f);
    pOutputItem = item;
    return 1;
}

// ---------------------------------------------------------------------------
// Stopping and money

void TTradeStoragePipe::_SettleCost()
{
    if (cost == 0.0f || !gGameLogicManager)
        return;
    // The debt is cleared only when SpendMoney answers 0; otherwise it stays in cost and is tried
    // again at the next settlement.
    if (gGameLogicManager->status.SpendMoney(cost, kReasonMarket, BookingName(pSourceTradeStorage)) == 0)
        cost = 0.0f;
}

void TTradeStoragePipe::_SettleProceeds()
{
    if (proceeds == 0.0f || !gGameLogicManager)
        return;
    gGameLogicManager->status.AddMoney(proceeds, kReasonMarket, BookingName(pSourceTradeStorage), 1);
    proceeds = 0.0f;
}

void TTradeStoragePipe::Stop()
{
    if (pOutputItem)
    {
        pOutputItem->itemflags &= ~kItemNoAutoStore;
        TTradeItem* item = pOutputItem;
        // The member is cleared before Release, so code reached from that call no longer finds the
        // item through the pipe.
        pOutputItem = nullptr;
        item->Release();
    }
    _ShowFlow(0);
    remaining = 0.0f;
    if (cost != 0.0f)
        _SettleCost();
    else
        _SettleProceeds();
}

void TTradeStoragePipe::OnVisibilityChanged(int visible)
{
    if (!gGameLogicManager)
        return;
    auto& list = gGameLogicManager->active.tradePipes;
    // A pipe alone in the list has neither neighbour, so the head is compared as well; without
    // that it would be linked a second time or never taken out.
    const bool linked = pPrev || pNext || list.head == this;
    if (visible)
    {
        if (linked)
            return;
        pPrev = static_cast<TTradeStoragePipe*>(list.tail);
        if (pPrev)
            pPrev->pNext = this;
        else
            list.head = this;
        list.tail = this;
        return;
    }
    if (linked)
    {
        if (pPrev)
            pPrev->pNext = pNext;
        else
            list.head = pNext;
        if (pNext)
            pNext->pPrev = pPrev;
        else
            list.tail = pPrev;
    }
    pPrev = pNext = nullptr;
    Stop();
}

// ---------------------------------------------------------------------------
// The per-frame step

void TTradeStoragePipe::Update(float dt)
{
    if (!IsActive() || (flags & kPipeDisabled))
        return;
    // A limited pipe with nothing left to move idles here without calling Stop each frame.
    if ((flags & kPipeLimited) && !(remaining > 0.0f))
        return;
    if (flags & kPipeItemMode)
        _UpdateItems(dt);
    else
        _UpdateAmount(dt);
}

void TTradeStoragePipe::_UpdateItems(float dt)
{
    TTradeStorage* source = pSourceTradeStorage;
    float a = rate * dt;
    if (flags & kPipeWholeLoad)
    {
        if (!source)
            return;
        TTradeItemClass* itemClass = source->pAdoptedClass;
        const bool loaded = (threshold > 0.0f && source->amount >= threshold) ||
                            (threshold == -1.0f && source->isFull(itemClass));
        // The smoothed amount has to catch up too: with a threshold of 100, an amount of 120 and a
        // smoothamount of 80, the load waits. Once ready, the whole amount is moved in one step
        // instead of by rate.
        if (!loaded || source->smoothamount < threshold)
            return;
        a = source->amount;
    }
    if (!source)
        return;
    // A missing or full item is replaced before anything is taken, so a failed creation leaves the
    // source untouched.
    if (!pOutputItem || pOutputItem->amount == pOutputItem->capacity)
        if (!CreateOutputItem(0))
            return;
    TTradeItemClass* itemClass = source->pAdoptedClass;
    // The step is the smallest of the wanted amount, the stock and the item's room: 5 wanted, 3 in
    // stock and room for 10 move 3.
    float moved = a < source->amount ? a : source->amount;
    const float room = pOutputItem->capacity - pOutputItem->amount;
    if (room < moved)
        moved = room;
    if (moved > 0.0f)
    {
        const float taken = source->Take(itemClass, moved);
        const float added = pOutputItem->AddAmount(taken);
        // What the item did not accept goes back, so no goods vanish: 3 taken and 2 accepted
        // return 1.
        if (added < taken)
            source->AddAmount(itemClass, taken - added);
    }
    // Runs after the move: with 120 loaded and an item of 100, the 20 left over are still in the
    // source when Clear is called.
    if (flags & kPipeClearSource)
        source->Clear();
    if (source->isEmpty(itemClass) || pOutputItem->amount == pOutputItem->capacity)
        Stop();
}

// Answers with the units that arrived, not those taken. Without a target nothing arrives and the
// whole amount returns to the source. A running tutorial blocks the pour outside its amount stage.
float TTradeStoragePipe::_Pour(TTradeItemClass* itemClass, float a)
{
    if (gTradeTutorial->IsRunning() && gTradeTutorial->GetStageType() != kTutorialAmountStage)
        return 0.0f;
    const float taken = pSourceTradeStorage->Take(itemClass, a);
    const float added = pTargetTradeStorage ? pTargetTradeStorage->AddAmount(itemClass, taken) : 0.0f;
    if (added < taken)
        pSourceTradeStorage->AddAmount(itemClass, taken - added);
    return added;
}

void TTradeStoragePipe::_UpdateAmount(float dt)
{
    TTradeStorage* source = pSourceTradeStorage;
    TTradeStorage* target = pTargetTradeStorage;
    if (!source)
        return;
    if (flags & kPipeNeedsTarget)
    {
        if (!target)
            return;
    }
    else if (source->amount > 0.0f || source->aItem.count > 0)
        _ShowFlow(1);
    TTradeItemClass* itemClass = SourceClass();
    if (!itemClass || source->isEmpty(itemClass))
        return;
    float a = rate * dt;
    // A zero step, as in a frame with dt 0, only skips the frame. The same test after the clamps
    // below means the stock or the room is used up, and there the flow is stopped.
    if (!(a > 0.0f))
        return;
    const float held = source->GetAmount(itemClass);
    if (a > held)
        a = held;
    if (target)
    {
        const float room = target->GetFreeSpace(itemClass);
        if (a > room)
            a = room;
    }
    if (!(a > 0.0f))
    {
        Stop();
        return;
    }

    // For example, at a price of 2 with 90 owed, a step of 10 units needs 110, so a player with
    // 100 is stopped before any goods move.
    const float buyPrice = itemClass->unitprice * source->pricefactor;
    // A purchase step needs the money for what is owed already and for this step.
    if (!source->playerowned && gGameLogicManager && gGameLogicManager->status.money < cost + buyPrice * a)
    {
        Stop();
        return;
    }

    float moved = _Pour(itemClass, a);
    if ((flags & kPipeLimited) && remaining > 0.0f)
    {
        // Counted by what arrived, so a blocked pour uses up none of the order. With 3 left and 5
        // moved, remaining becomes -2, 2 units are taken back, and 3 are booked.
        remaining -= moved;
        if (remaining <= 0.0f)
        {
            // The overshoot of the last step goes back where it came from.
            const float back = target ? target->Take(itemClass, -remaining) : 0.0f;
            source->AddAmount(itemClass, back);
            moved -= back;
            remaining = 0.0f;
            _ShowFlow(0);
            // Booked before Stop, so the final settlement includes this last step.
            _Book(itemClass, moved);
            Stop();
            return;
        }
    }
    _Book(itemClass, moved);
    if (source->isEmpty(itemClass) || (target && target->isFull(itemClass)))
        Stop();
}

void TTradeStoragePipe::_Book(TTradeItemClass* itemClass, float moved)
{
    TTradeStorage* source = pSourceTradeStorage;
    TTradeStorage* target = pTargetTradeStorage;
    const float buyPrice = itemClass->unitprice * source->pricefactor;
    const float sellPrice = itemClass->unitprice * source->sellpricefactor;

    if (!source->playerowned && target)
    {
        cost += buyPrice * moved;
        // The limit is a tenth of a full target's price: capacity 1000 at price 2 settles once
        // more than 200 is owed. A refused payment keeps cost above the limit, so the next booked
        // step tries again.
        if (cost != 0.0f && cost > target->capacity * buyPrice * kSettleShare)
            _SettleCost();
    }
    if (target && !target->playerowned)
    {
        // Earned when the target is not the player's; the limit here goes by the source's
        // capacity, not the target's.
        proceeds += sellPrice * moved;
        if (proceeds != 0.0f && proceeds > source->capacity * sellPrice * kSettleShare)
            _SettleProceeds();
        // The counter runs in thousands of units, so 500 units add 0.5, and goods moved at a price
        // of zero are not counted.
        if (sellPrice * moved != 0.0f)
            gAchievementSystem.AddCounter(TName(kSellCounter, 0), moved * 0.001f);
    }
}
