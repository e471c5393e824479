// The player slots of the trade system: looking at items, buying and picking them up, carrying
// them to the hold point in front of the camera, letting them go, and dragging logs.
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/economy/tradecarry.h"
#include "farm/gamelogic/economy/tradeinfowindow.h"

#include <cmath>

#include "ageia/dynamics.h"
#include "engine/input/input.h"
#include "core/system/log.h"
#include "engine/render/mesh.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/tradepipe.h"
#include "farm/gamelogic/economy/tradeseams.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gamedynamics.h"
#include "farm/gamelogic/gamelogic.h"

namespace
{
enum
{
    kCarryFilterAction = 1000,
    kDragOn = 1,
    kDragOff = 0,
    kDragMode = 2,
    kDragging = 3,
    kCarryBodyGroup = 30,
    kCarryShapeGroup = 31,
    kRestBodyGroup = 1,
    kRestShapeGroup = 0,
};

// Attribute bit of an animal control that _Carry sets in each frame the animal is carried.
constexpr uint32_t kAnimalCarried = 0x80;
constexpr float kLookRay = 5.0f;
// How far the player's body may move from where it stood at the pick-up before _Carry lets the
// item go.
constexpr float kWalkAway = 0.2f;
constexpr float kHoldDrop = 0.15f;
constexpr float kAttachDistance = 0.1f;
// The pull on a carried body is its distance to the hold point, at most kMaxPull, times kPullGain.
// The speed therefore never passes 0.6 * 20 = 12.
constexpr float kMaxPull = 0.6f;
constexpr float kPullGain = 20.0f;
constexpr float kDragRange = 50.0f;
constexpr float kManualForward = 1.5f;
constexpr float kManualDown = 0.5f;
constexpr float kPi = 3.14159265f;

const TName kDeerNode("TradeItem_deer");
const TName kLogAttachment("Extension_Attachment_Log");
const TName kLogHitch("Hook_Hitch_Log");
const TName kReasonTrade("locaMsgTrade");
const char* const kBuyCounter = "trade.buyitem";

TTradeCarrySeam sDefaultCarry;

void NotBuilt(const char* what)
{
    LogError("TTradeCarrySeam", "%s is not part of this game yet", what);
}

// A missing node counts as the zero vector, so callers need no check of their own.
TVector NodePosition(TNode* node)
{
    return node ? node->GetWorldMatrix().GetTranslation() : TVector::cZero;
}
}  // namespace

const char* const kInfoStarImage[3] = {"ui.icon.star.empty.FD13", "ui.icon.star.half.FD13", "ui.icon.star.full.FD13"};
// The player slots reach input, camera, player and sound through this pointer, so another seam can
// take the place of the default one.
TTradeCarrySeam* gTradeCarrySeam = &sDefaultCarry;

// ---------------------------------------------------------------------------
// The defaults: the first-person player's body and joint; the rest logs

static TInput* LeftButton()
{
    static const TName kLeftButton("mbLeftButton");
    return gInputManager ? gInputManager->FindInput(kLeftButton) : nullptr;
}

int TTradeCarrySeam::IsButtonDown()
{
    TInput* button = LeftButton();
    return button && button->IsDown();
}
int TTradeCarrySeam::IsButtonPressed()
{
    TInput* button = LeftButton();
    return button && button->IsPressed();
}
void TTradeCarrySeam::SetPointerIcon(int kind)
{
    if (gGameLogicManager)
        gGameLogicManager->SetPointerIcon(kind);
}
// Returns 0 without a player or camera and then leaves the matrix as it was.
int TTradeCarrySeam::GetCamera(TMatrix* matrix)
{
    TFPPlayer* player = gGameLogicManager ? reinterpret_cast<TFPPlayer*>(gGameLogicManager->pPlayer) : nullptr;
    TNode* camera = player ? player->GetCameraNode() : nullptr;
    if (!camera)
        return 0;
    *matrix = camera->GetWorldMatrix();
    return 1;
}
// On a miss both outputs stay as the caller set them, so they need a start value. A hit without a
// body gives the geometry but a null node.
int TTradeCarrySeam::LookRay(const TVector& from, const TVector& direction, float length, TDynamicsGeometry** geometry,
                            TNode** node)
{
    TGameRayHit hit = {};
    if (!gGameDynamics || !gGameDynamics->RayCast(from, direction, length, ~0u, nullptr, &hit))
        return 0;
    *geometry = hit.geometry;
    *node = hit.body ? hit.body->pNode : nullptr;
    return 1;
}
TVector TTradeCarrySeam::GetBodyPosition(TFPPlayer* player)
{
    return NodePosition(player ? player->GetBodyNode() : nullptr);
}
// The joint counts as active while its node is visible.
int TTradeCarrySeam::IsLinkJointActive(TFPPlayer* player)
{
    return player && player->pLinkJoint && player->pLinkJoint->pNode && player->pLinkJoint->pNode->IsVisible();
}
TVector TTradeCarrySeam::GetLinkJointPosition(TFPPlayer* player)
{
    return NodePosition(player && player->pLinkJoint ? player->pLinkJoint->pNode : nullptr);
}
void TTradeCarrySeam::AttachItem(TFPPlayer* player, TDynamicsBody* body)
{
    if (player)
        player->AttachItem(body);
}
void TTradeCarrySeam::SetCarryFactor(TFPPlayer* player, float factor)
{
    if (player)
        player->speedfactor = factor;
}
void TTradeCarrySeam::ControlAction(TMachineAction*, int, int)
{
    NotBuilt("dragging logs");
}
int TTradeCarrySeam::GetActionState(TMachineAction*)
{
    NotBuilt("dragging logs");
    return 0;
}
void TTradeCarrySeam::DisconnectAttachment(TNode*, TName)
{
    NotBuilt("uncoupling logs");
}
int TTradeCarrySeam::IsLogHitched(TNode* parent)
{
    TNode* grandparent = parent ? parent->GetParent() : nullptr;
    if (!parent || !parent->FindChild(kLogAttachment) || !grandparent || !grandparent->FindChild(kLogHitch))
        return 0;
    NotBuilt("hitched logs");
    return 0;
}
void TTradeCarrySeam::PlaySoundIfIdle(TAnimalControl*)
{
    NotBuilt("animal sounds");
}
// A null item is passed on too, since that is what hides the window.
void TTradeCarrySeam::ShowInfo(TTradeItem* item)
{
    if (TItemInfoWindow* window = __ItemInfoWindow())
        window->Show(item);
}

// A negative slot means the local player. Other slots index the player list and give null past its
// end.
TFPPlayer* __SlotPlayer(int slot)
{
    if (!gGameLogicManager)
        return nullptr;
    if (slot < 0)
        return reinterpret_cast<TFPPlayer*>(gGameLogicManager->pPlayer);
    return slot < gGameLogicManager->aFPPlayer.count ? reinterpret_cast<TFPPlayer*>(gGameLogicManager->aFPPlayer[slot])
                                                      : nullptr;
}

// Seven steps of quality: the first star fills over steps 1-2, the second over 5-6, the third at 7, so
// that 0.75 (step 5) shows full, half and empty.
void __QualityStars(float quality, int stars[kInfoStars])
{
    // The product is cut to a whole step, then each star counts from its own offset and is held to
    // 0..2. A quality of 0.9 gives step 6, so the stars get 6, 2 and 1, which is full, full and
    // half; a quality of 1 gives step 7 and three full stars.
    const int v = int(quality * 7.0f);
    const int offsets[kInfoStars] = {0, 4, 5};
    for (int i = 0; i < kInfoStars; ++i)
    {
        const int s = v - offsets[i];
        stars[i] = s < 0 ? 0 : (s > 2 ? 2 : s);
    }
}

// ---------------------------------------------------------------------------
// Picking up

int TTradeSystem::PickUp(int slot, TTradeItem* item, int pressed)
{
    // A return of 1 means the item was not taken into the slot, 0 that it is now carried. The
    // tutorial can veto the action before anything changes.
    if (slot < 0 || slot >= kTradePlayerSlots || !item || gTradeSeams.tutorial->FilterAction(kCarryFilterAction) == 0)
        return 1;
    TTradeCarrySeam* carry = gTradeCarrySeam;
    TTradePlayerSlot& s = aPlayer[slot];
    // Dragging switches only on a fresh press, not while the button stays down, or it would flip
    // on and off every frame.
    if (pressed && item->pDragAction)
    {
        // Whatever was dragged is let go and stored.
        for (int i = 0; i < aPendingItem.count;)
        {
            if (aPendingItem[i].state != kPendingDragged)
            {
                ++i;
                continue;
            }
            TTradeItem* other = aPendingItem[i].item;
            // The last entry fills the gap, so i stays put and that entry is looked at next.
            aPendingItem[i] = aPendingItem[--aPendingItem.count];
            if (other != item)
            {
                carry->ControlAction(other->pDragAction, kDragOff, kDragMode);
                FindStorage(other, 0);
            }
        }
        // A second press on an item already being dragged ends the drag: it is uncoupled, switched
        // off and offered to a storage.
        if (carry->GetActionState(item->pDragAction) == kDragging)
        {
            carry->DisconnectAttachment(item->pNode ? item->pNode->GetParent() : nullptr, kLogAttachment);
            carry->ControlAction(item->pDragAction, kDragOff, kDragMode);
            FindStorage(item, 0);
        }
        else
        {
            if (item->pStorage)
            {
                // The check comes before the item leaves its storage, so a refusal keeps it
                // stored.
                if (!item->pStorage->IsPositionFree(item->storageslot))
                    return 1;
                item->pStorage->ItemDelete(item, 0);
            }
            carry->ControlAction(item->pDragAction, kDragOn, kDragMode);
            AddPending(kPendingDragged, item);
        }
    }
    // Items that can be dragged but not carried end here; the drag switched above stays in effect.
    if (!(item->itemflags & kItemCarry))
        return 1;
    // Taken only when the hand was empty. _Carry measures from this point how far the player has
    // walked.
    if (!s.carried)
        s.holdPosition = carry->GetBodyPosition(s.player);
    if (item->pStorage)
    {
        if (!item->pStorage->IsPositionFree(item->storageslot))
            return 1;
        item->pStorage->ItemDelete(item, 0);
    }
    else
        item->Release();
    s.carried = item;
    if (item->pBody && !(item->itemflags & kItemKeepGroups))
    {
        // The body and all its shapes change groups under one lock, and collision between the two
        // carry groups is then switched off.
        TPhysicsLock lock;
        item->pBody->SetGroup(kCarryBodyGroup);
        for (int i = 0; i < item->pBody->GetGeometryCount(); ++i)
            if (TDynamicsGeometry* g = item->pBody->GetGeometry(i))
                g->SetGroup(kCarryShapeGroup);
        if (gNxDynamicsManager)
            gNxDynamicsManager->SetGroupCollision(kCarryBodyGroup, kCarryShapeGroup, 0);
    }
    // A carried item no longer waits for anything, so its pending entries go, except those in
    // state kPendingOther. As above, i moves on only when nothing was removed.
    for (int i = 0; i < aPendingItem.count;)
        if (aPendingItem[i].item == item && aPendingItem[i].state != kPendingOther)
            aPendingItem[i] = aPendingItem[--aPendingItem.count];
        else
            ++i;
    // The player moves at half the speed factor while carrying.
    carry->SetCarryFactor(s.player, 0.5f);
    return 0;
}

int TTradeSystem::_LocalSlot()
{
    TTradeNetSeam* net = gTradeSeams.net;
    const int local = net->IsActive() ? net->GetLocalPlayer() : 0;
    // A local player number outside the slots falls back to slot 0, so the result is always a
    // valid index.
    return local >= 0 && local < kTradePlayerSlots ? local : 0;
}

int TTradeSystem::_SlotPickUp(int slot, TTradeItem* item, int pressed)
{
    // A client changes nothing itself and sends a request. The 0 it returns says only that the
    // message was handed over, not that the item was picked up.
    if (gTradeSeams.net->IsClient())
    {
        SendItemMessage(kItemOpPickUp, item, TName(), pressed, TMatrix::cIdentity);
        return 0;
    }
    return PickUp(slot, item, pressed);
}

int TTradeSystem::PickUp(TTradeItem* item, int pressed)
{
    return _SlotPickUp(_LocalSlot(), item, pressed);
}

void TTradeSystem::Drop(TTradeItem* item, int immediate)
{
    // The same split as for picking up: a client asks, and otherwise the local slot drops the item
    // directly.
    if (gTradeSeams.net->IsClient())
    {
        SendItemMessage(kItemOpDrop, item, TName(), immediate, TMatrix::cIdentity);
        return;
    }
    Drop(_LocalSlot(), item, immediate);
}

// ---------------------------------------------------------------------------
// The slots' frame

void TTradeSystem::UpdatePlayers(float dt)
{
    TTradeNetSeam* net = gTradeSeams.net;
    // A server runs the slot of each connected player. In all other cases only slot 0 runs, with
    // the local player. The player pointers are fetched again in every frame, so a slot does not
    // keep one from an earlier frame.
    if (net->IsActive() && net->IsServer())
    {
        for (int i = 0; i < kTradePlayerSlots; ++i)
        {
            if (!net->IsPlayerConnected(i))
                continue;
            aPlayer[i].player = __SlotPlayer(i);
            UpdatePlayerSlot(i, dt);
        }
        return;
    }
    aPlayer[0].player = __SlotPlayer(-1);
    UpdatePlayerSlot(0, dt);
}

// The caller makes sure the slot carries something, as the item is used without a check. The order
// matters: letting go of the button comes first, then animals, which are only marked and never
// pulled, and then the pull on loose bodies.
void TTradeSystem::_Carry(int slot, float dt)
{
    TTradeCarrySeam* carry = gTradeCarrySeam;
    TTradePlayerSlot& s = aPlayer[slot];
    TTradeItem* item = s.carried;
    if (!carry->IsButtonDown() || !s.player)
    {
        carry->SetPointerIcon(kPointerLook);
        Release(slot);
        return;
    }
    carry->SetPointerIcon(kPointerCarry);
    if (item->pAnimalControl)
    {
        TTradeAnimalSeam* animals = gTradeSeams.animals;
        animals->SetAttribute(item->pAnimalControl, animals->GetAttribute(item->pAnimalControl) | kAnimalCarried);
        return;
    }
    // Once the link joint holds the body, neither the pull nor the walk-away check applies.
    if (carry->IsLinkJointActive(s.player) || !item->pBody)
        return;
    if ((carry->GetBodyPosition(s.player) - s.holdPosition).Length() > kWalkAway)
    {
        Release(slot);
        return;
    }
    TVector hold = carry->GetLinkJointPosition(s.player);
    hold.y -= kHoldDrop;
    // The vector from the body to the hold point, which lies a little below the joint. Its w is
    // cleared so that it cannot count in the length.
    TVector d = hold - NodePosition(item->GetBodyNode());
    d.w = 0.0f;
    const float length = d.Length();
    // Close enough to the hold point, the body is handed to the player to be attached.
    if (length < kAttachDistance)
        carry->AttachItem(s.player, item->pBody);
    // Shortens a long pull but keeps its direction. At a distance of 1.2 the vector is halved to
    // 0.6 and the speed is 12; at 0.3 it stays whole and the speed is 6.
    if (length > kMaxPull)
        d = d * (kMaxPull / length);
    TPhysicsLock lock;
    item->pBody->SetLinearVelocity(TVector(d.x * kPullGain, d.y * kPullGain, d.z * kPullGain, 0.0f));
    item->pBody->SetAngularVelocity(TVector(0.0f, -item->carryangle * kPi / 180.0f * 10.0f * dt, 0.0f, 0.0f));
}

// Finds the active item whose selection geometry the ray hit. Items flagged kItemNoAutoStore are
// passed over, and so are items the player does not own in a storage with a price factor of -1. A
// deer ends the search with null.
TTradeItem* TTradeSystem::_LookAt(TDynamicsGeometry* geometry)
{
    if (!gGameLogicManager)
        return nullptr;
    for (TTradeItem* item = static_cast<TTradeItem*>(gGameLogicManager->active.tradeItems.head); item;
         item = item->pNext)
    {
        if (item->pSelectionGeometry != geometry || (item->itemflags & kItemNoAutoStore))
            continue;
        if (item->pStorage && !item->ownedbyplayer && item->pStorage->pricefactor == -1.0f)
            continue;
        if (item->pNode && item->pNode->GetName() == kDeerNode)
            return nullptr;
        return item;
    }
    return nullptr;
}

// Pressing the button on a pipe's manual drop node makes the pipe put out an item in front of the
// player and fills it from the pipe's source storage.
void TTradeSystem::_ManualDrop(int slot, TNode* hitNode, const TMatrix& camera)
{
    for (TTradeStoragePipe* pipe = __FirstActivePipe(); pipe; pipe = pipe->pNext)
    {
        if (!pipe->pManualDrop || !hitNode || pipe->pManualDrop->GetNode() != hitNode)
            continue;
        pipe->flags |= kPipeItemMode;
        if (!pipe->CreateOutputItem(1))
            continue;
        TTradeItem* item = pipe->GetOutputItem();
        // UpdatePlayerSlot reads lookedAt after this call, so the new item can be picked up in the
        // same frame.
        aPlayer[slot].lookedAt = item;
        pipe->Stop();
        const TVector forward = camera.GetRow(2);
        // Only the camera's position and view direction are used, so the item stands upright
        // however the view is tilted. With a level view from a height of 1.7 it appears 1.5 ahead
        // at a height of 1.2.
        TVector at = camera.GetTranslation() + forward * kManualForward;
        at.y -= kManualDown;
        TMatrix upright = TMatrix::cIdentity;
        upright.SetTranslation(TVector(at.x, at.y, at.z, 1.0f));
        item->Place(upright);
        TTradeStorage* source = pipe->pSourceTradeStorage;
        if (source)
            item->AddAmount(source->Take(item->capacity));
    }
}

void TTradeSystem::UpdatePlayerSlot(int slot, float dt)
{
    if (slot < 0 || slot >= kTradePlayerSlots)
        return;
    TTradeCarrySeam* carry = gTradeCarrySeam;
    TTradePlayerSlot& s = aPlayer[slot];
    // While something is carried no ray is cast and lookedAt keeps its value, so the info window
    // goes on showing that item.
    if (s.carried)
    {
        _Carry(slot, dt);
    }
    else
    {
        s.lookedAt = nullptr;
        TMatrix camera;
        TDynamicsGeometry* geometry = nullptr;
        TNode* hitNode = nullptr;
        if (carry->GetCamera(&camera) &&
            carry->LookRay(camera.GetTranslation(), camera.GetRow(2), kLookRay, &geometry, &hitNode))
        {
            if (geometry)
                if (TTradeItem* item = _LookAt(geometry))
                {
                    s.lookedAt = item;
                    carry->SetPointerIcon(kPointerLook);
                }
            if (carry->IsButtonPressed())
                _ManualDrop(slot, hitNode, camera);
        }
        TTradeItem* item = s.lookedAt;
        // The button need only be down, so sweeping the view over an item with the button held
        // picks it up. Whether it was pressed in this very frame is passed on, because dragging
        // depends on it.
        if (carry->IsButtonDown() && s.player && item)
            _BuyAndPickUp(slot, item, carry->IsButtonPressed());
    }
    TTradeItem* shown = s.lookedAt;
    carry->ShowInfo(shown && !(shown->itemflags & kItemNoInfo) ? shown : nullptr);
}

// An item the player does not own is paid for first, and when the money cannot be spent nothing
// else happens. Ownership is set before the pick-up, so if that is refused the item stays bought
// and the next try costs nothing.
void TTradeSystem::_BuyAndPickUp(int slot, TTradeItem* item, int pressed)
{
    if (item->pAnimalControl)
        gTradeCarrySeam->PlaySoundIfIdle(item->pAnimalControl);
    if (!item->ownedbyplayer)
    {
        if (item->itemflags & kItemNotForSale)
            return;
        if (item->pStorage && item->pStorage->kind == kKindMarket)
            return;
        // Without a storage argument the price uses the factor of the storage the item lies in, so
        // it has to be read before the pick-up takes the item out.
        const float price = item->GetPrice(nullptr);
        if (!gGameLogicManager ||
            gGameLogicManager->status.SpendMoney(price, kReasonTrade, item->pClass ? item->pClass->Name : TName()) != 0)
            return;
        // Bought animals do not count towards this achievement counter.
        if (!item->pAnimalControl)
            gAchievementSystem.AddCounter(TName(kBuyCounter, 0), 1.0f);
    }
    item->ownedbyplayer = 1;
    _SlotPickUp(slot, item, pressed);
    UpdateAnimalCounters();
}

// ---------------------------------------------------------------------------
// Dragged logs

int TTradeSystem::_UpdateDragged(TTradeItem* item)
{
    TTradeCarrySeam* carry = gTradeCarrySeam;
    TVector camera = TVector::cZero;
    TMatrix m;
    if (carry->GetCamera(&m))
        camera = m.GetTranslation();
    TVector d = NodePosition(item->GetBodyNode()) - camera;
    d.w = 0.0f;
    if (d.Length() <= kDragRange)
        return 0;
    if (carry->IsLogHitched(item->pNode ? item->pNode->GetParent() : nullptr))
        return 0;
    FindStorage(item, 0);
    carry->ControlAction(item->pDragAction, kDragOff, kDragMode);
    return 1;
}
