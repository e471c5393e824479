// The player slots of the trade system: looking at items, buying and picking them up, carrying
// them to the hold point in front of the camera, letting them go, and dragging logs.
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/economy/tradecarry.h"
#include "farm/gamelogic/economy/tradeinfowindow.h"

#include <cmath>

#include "ageia/dynamics.h"
#include "engine/input/input.h"
#include "engine/render/mesh.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/tradedraw.h"
#include "farm/gamelogic/economy/trademethods.h"
#include "farm/gamelogic/economy/tradepipe.h"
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

constexpr uint32_t kAnimalCarried = 0x80;
constexpr float kLookRay = 5.0f;
constexpr float kWalkAway = 0.2f;
constexpr float kHoldDrop = 0.15f;
constexpr float kAttachDistance = 0.1f;
constexpr float kMaxPull = 0.6f;
constexpr float kPullGain = 20.0f;
constexpr float kDragRange = 50.0f;
constexpr float kManualForward = 1.5f;
constexpr float kManualDown = 0.5f;
constexpr float kPi = 3.14159265f;

const TName kDeerNode("TradeItem_deer");
const TName kReasonTrade("locaMsgTrade");
const char* const kBuyCounter = "trade.buyitem";

TVector NodePosition(TNode* node)
{
    return node ? node->GetWorldMatrix().GetTranslation() : TVector::cZero;
}

// The left mouse button: held, and pressed this frame.
TInput* LeftButton()
{
    static const TName kLeftButton("mbLeftButton");
    return gInputManager ? gInputManager->FindInput(kLeftButton) : nullptr;
}

bool ButtonDown()
{
    TInput* button = LeftButton();
    return button && button->IsDown();
}

bool ButtonPressed()
{
    TInput* button = LeftButton();
    return button && button->IsPressed();
}

void SetPointerIcon(int icon)
{
    if (gGameLogicManager)
        gGameLogicManager->SetPointerIcon(icon);
}

// The camera of the slot's player (row 2 its view direction); false without one.
bool SlotCamera(TFPPlayer* player, TMatrix* matrix)
{
    TNode* camera = player ? player->GetCameraNode() : nullptr;
    if (!camera)
        return false;
    *matrix = camera->GetWorldMatrix();
    return true;
}

// The player's look ray against the physics scene (its own body left out): the geometry hit and
// the node of the body hit; false when nothing is hit.
bool LookRay(TFPPlayer* player, const TMatrix& camera, TDynamicsGeometry** geometry, TNode** node)
{
    TGameRayHit hit = {};
    if (!gGameDynamics ||
        !gGameDynamics->RayCast(camera.GetTranslation(), camera.GetRow(2), kLookRay, ~0u, player->GetBodyNode(), &hit))
        return false;
    *geometry = hit.geometry;
    *node = hit.body ? hit.body->pNode : nullptr;
    return true;
}

// The player's link joint holds the item (its node shown).
bool LinkJointActive(TFPPlayer* player)
{
    return player->pLinkJoint && player->pLinkJoint->pNode && player->pLinkJoint->pNode->IsVisible();
}

TVector LinkJointPosition(TFPPlayer* player)
{
    return NodePosition(player->pLinkJoint ? player->pLinkJoint->pNode : nullptr);
}
}  // namespace

const char* const kInfoStarImage[3] = {"ui.icon.star.empty.FD13", "ui.icon.star.half.FD13", "ui.icon.star.full.FD13"};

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
    if (slot < 0 || slot >= kTradePlayerSlots || !item || gTradeTutorial->FilterAction(kCarryFilterAction, 0.0f) == 0)
        return 1;
    TTradePlayerSlot& s = aPlayer[slot];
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
            aPendingItem[i] = aPendingItem[--aPendingItem.count];
            if (other != item)
            {
                gTradeMachines->ControlAction(other->pDragAction, kDragOff, kDragMode);
                FindStorage(other, 0);
            }
        }
        if (gTradeMachines->GetActionState(item->pDragAction) == kDragging)
        {
            gTradeMachines->DisconnectLog(item->pNode ? item->pNode->GetParent() : nullptr);
            gTradeMachines->ControlAction(item->pDragAction, kDragOff, kDragMode);
            FindStorage(item, 0);
        }
        else
        {
            if (item->pStorage)
            {
                if (!item->pStorage->IsPositionFree(item->storageslot))
                    return 1;
                item->pStorage->ItemDelete(item, 0);
            }
            gTradeMachines->ControlAction(item->pDragAction, kDragOn, kDragMode);
            AddPending(kPendingDragged, item);
        }
    }
    if (!(item->itemflags & kItemCarry))
        return 1;
    if (!s.carried)
        s.holdPosition = NodePosition(s.player ? s.player->GetBodyNode() : nullptr);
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
        TPhysicsLock lock;
        item->pBody->SetGroup(kCarryBodyGroup);
        for (int i = 0; i < item->pBody->GetGeometryCount(); ++i)
            if (TDynamicsGeometry* g = item->pBody->GetGeometry(i))
                g->SetGroup(kCarryShapeGroup);
        if (gNxDynamicsManager)
            gNxDynamicsManager->SetGroupCollision(kCarryBodyGroup, kCarryShapeGroup, 0);
    }
    for (int i = 0; i < aPendingItem.count;)
        if (aPendingItem[i].item == item && aPendingItem[i].state != kPendingOther)
            aPendingItem[i] = aPendingItem[--aPendingItem.count];
        else
            ++i;
    if (s.player)
        s.player->speedfactor = 0.5f;
    return 0;
}

int TTradeSystem::_LocalSlot()
{
    const int local = TTradeSession::GetLocalPlayer();
    return local >= 0 && local < kTradePlayerSlots ? local : 0;
}

int TTradeSystem::_SlotPickUp(int slot, TTradeItem* item, int pressed)
{
    if (TTradeSession::IsClient())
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
    if (TTradeSession::IsClient())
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
    if (TTradeSession::IsServer())
    {
        for (int i = 0; i < kTradePlayerSlots; ++i)
        {
            if (!TTradeSession::IsPlayerConnected(i))
                continue;
            aPlayer[i].player = __SlotPlayer(i);
            UpdatePlayerSlot(i, dt);
        }
        return;
    }
    aPlayer[0].player = __SlotPlayer(-1);
    UpdatePlayerSlot(0, dt);
}

void TTradeSystem::_Carry(int slot, float dt)
{
    TTradePlayerSlot& s = aPlayer[slot];
    TTradeItem* item = s.carried;
    if (!ButtonDown() || !s.player)
    {
        SetPointerIcon(kPointerLook);
        Release(slot);
        return;
    }
    SetPointerIcon(kPointerCarry);
    if (TAnimalControl* animal = item->pAnimalControl)
    {
        gTradeAnimals->SetAttribute(animal, gTradeAnimals->GetAttribute(animal) | kAnimalCarried);
        return;
    }
    if (LinkJointActive(s.player) || !item->pBody)
        return;
    if ((NodePosition(s.player->GetBodyNode()) - s.holdPosition).Length() > kWalkAway)
    {
        Release(slot);
        return;
    }
    TVector hold = LinkJointPosition(s.player);
    hold.y -= kHoldDrop;
    TVector d = hold - NodePosition(item->GetBodyNode());
    d.w = 0.0f;
    const float length = d.Length();
    if (length < kAttachDistance)
        s.player->AttachItem(item->pBody);
    if (length > kMaxPull)
        d = d * (kMaxPull / length);
    TPhysicsLock lock;
    item->pBody->SetLinearVelocity(TVector(d.x * kPullGain, d.y * kPullGain, d.z * kPullGain, 0.0f));
    item->pBody->SetAngularVelocity(TVector(0.0f, -item->carryangle * kPi / 180.0f * 10.0f * dt, 0.0f, 0.0f));
}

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
        aPlayer[slot].lookedAt = item;
        pipe->Stop();
        const TVector forward = camera.GetRow(2);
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
    TTradePlayerSlot& s = aPlayer[slot];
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
        if (SlotCamera(s.player, &camera) && LookRay(s.player, camera, &geometry, &hitNode))
        {
            if (geometry)
                if (TTradeItem* item = _LookAt(geometry))
                {
                    s.lookedAt = item;
                    SetPointerIcon(kPointerLook);
                }
            if (ButtonPressed())
                _ManualDrop(slot, hitNode, camera);
        }
        TTradeItem* item = s.lookedAt;
        if (ButtonDown() && s.player && item)
            _BuyAndPickUp(slot, item, ButtonPressed());
    }
    // The window is the local player's: another player's slot on the server does not show in it.
    TTradeItem* shown = s.lookedAt;
    if (slot == _LocalSlot())
        if (TItemInfoWindow* window = __ItemInfoWindow())
            window->Show(shown && !(shown->itemflags & kItemNoInfo) ? shown : nullptr);
}

void TTradeSystem::_BuyAndPickUp(int slot, TTradeItem* item, int pressed)
{
    if (item->pAnimalControl)
        gTradeAnimals->TouchCall(item->pAnimalControl);
    if (!item->ownedbyplayer)
    {
        if (item->itemflags & kItemNotForSale)
            return;
        if (item->pStorage && item->pStorage->kind == kKindMarket)
            return;
        const float price = item->GetPrice(nullptr);
        if (!gGameLogicManager ||
            gGameLogicManager->status.SpendMoney(price, kReasonTrade, item->pClass ? item->pClass->Name : TName()) != 0)
            return;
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
    // The render camera: the player may drive the machine that drags the log.
    TVector camera = TVector::cZero;
    TTradeDraw::CameraPosition(&camera);
    TVector d = NodePosition(item->GetBodyNode()) - camera;
    d.w = 0.0f;
    if (d.Length() <= kDragRange)
        return 0;
    if (gTradeMachines->IsLogHitched(item->pNode ? item->pNode->GetParent() : nullptr))
        return 0;
    FindStorage(item, 0);
    gTradeMachines->ControlAction(item->pDragAction, kDragOff, kDragMode);
    return 1;
}
