/*
 * Runs doors as a small state machine. Callers only place a wish in request; Update alone moves
 * State, plays the matching animation and settles the door when it ends. Automatic doors test the
 * player's position on every Update, while the others do so only in OnOpenDoorAction. Loading and
 * network messages also go through RequestOpen and RequestClose, so they use the same path.
 * opentime measures how long a door has stood open and drives the delayed closing.
 */
#include "farm/gamelogic/farmrules/doors.h"

#include <cmath>
#include <cstring>

#include "core/math/matrix.h"
#include "core/system/log.h"
#include "engine/render/animation.h"
#include "engine/render/prop.h"
#include "engine/render/skeleton.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/savecontext.h"
#include "farm/gamelogic/workers/aiagent.h"
#include "farm/gamelogic/workers/aisystem.h"
#include "network/multiplayer/multiplayer.h"

namespace
{
const TName kLinkOnLand("linkonland");
const TName kLandMustBeOwned("locaMsgLandMustBeOwnedToOpenDoor");

enum
{
    kPlayerNone = 0,
    kPlayerOnFoot = 1,
    kPlayerDriving = 2,
};

bool Within(const TVector& a, const TVector& b, float radius)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    // Comparing squares avoids the root; a point exactly at the radius counts as within.
    return dx * dx + dy * dy + dz * dz <= radius * radius;
}

// The player on foot (1) or driving (2), else 0, with the position of the body or the vehicle.
int PlayerMode(TVector* position)
{
    TGameLogicManager* game = gGameLogicManager;
    *position = TVector(0, 0, 0, 1);
    // The vehicle is asked first, so a player with both a vehicle and a body counts as driving.
    if (game && game->pVehicle)
    {
        *position = TGameVehicle::From(game->pVehicle)->GetPosition();
        return kPlayerDriving;
    }
    const TFPPlayer* player = game ? reinterpret_cast<TFPPlayer*>(game->pPlayer) : nullptr;
    if (TNode* body = player ? player->GetBodyNode() : nullptr)
    {
        *position = body->GetWorldMatrix().GetTranslation();
        return kPlayerOnFoot;
    }
    // The position is then just the origin, so callers have to look at the mode before using it.
    return kPlayerNone;
}

// Any vehicle or implement of the game within the radius of the point.
bool AnyMachineNear(const TVector& point, float radius)
{
    TGameLogicManager* game = gGameLogicManager;
    if (!game)
        return false;
    for (int i = 0; i < game->aGameVehicle.count; ++i)
        if (Within(TGameVehicle::From(game->aGameVehicle[i])->GetPosition(), point, radius))
            return true;
    for (int i = 0; i < game->aGameVehicleExtension.count; ++i)
        if (Within(TGameVehicleExtension::From(game->aGameVehicleExtension[i])->GetPosition(), point, radius))
            return true;
    return false;
}

// An active hired worker within the radius of the point.
bool AnyWorkerNear(const TVector& point, float radius)
{
    if (!gAISystem)
        return false;
    for (int i = 0; i < gAISystem->AgentCount(); ++i)
        if (Within(gAISystem->AgentAt(i)->Position(), point, radius))
            return true;
    return false;
}

// The node holds the key in the prop on it.
bool HoldsKey(TNode* node, TName key)
{
    static const TName kProp("TProp");
    auto* prop = static_cast<TProp*>(node->FindObject(kProp));
    return prop && prop->FindValue(key.GetValue());
}
}  // namespace

TGameDoors::TGameDoors()
    : index(0), flags(0), pSkeleton(nullptr), aAnimation(), pShowHideNode(nullptr), reserved36(0), aInsideNode(),
      State(kDoorClosed), request(kDoorClosed), opentime(0.0f), pLand(nullptr)
{
}

TVector TGameDoors::GetPosition() const
{
    return pNode ? pNode->GetWorldMatrix().GetTranslation() : TVector(0, 0, 0, 1);
}

TGameLand* TGameDoors::FindLand() const
{
    TGameLogicManager* game = gGameLogicManager;
    if (!game || !pNode)
        return nullptr;
    const TVector at = GetPosition();
    // The first land containing the door wins; a door outside all of them gets null.
    for (int i = 0; i < game->aGameLand.GetCount(); ++i)
    {
        auto* land = reinterpret_cast<TGameLand*>(game->aGameLand[i]);
        if (land->IsInside(at))
            return land;
    }
    return nullptr;
}

void TGameDoors::OnVisibilityChanged(int visible)
{
    // The key may sit on the door's node or on any parent, and the nearest holder ends the search.
    // A door without it keeps pLand as it was.
    for (TNode* node = pNode; node; node = node->GetParent())
        if (HoldsKey(node, kLinkOnLand))
        {
            // A hidden door has no land, so Test makes no ownership check for it.
            pLand = visible ? FindLand() : nullptr;
            return;
        }
}

void TGameDoors::PlayAnimation(int index)
{
    // Index 0 is the opening animation and 1 the closing one; an empty slot is simply not played.
    TAnimation* animation = index >= 0 && index < 2 ? aAnimation[index] : nullptr;
    if (!animation)
        return;
    if (pSkeleton)
        pSkeleton->SetAnimation(animation);
    animation->Play(0, kPlayResetSpeed);
}

bool TGameDoors::IsPlaying(int index) const
{
    const TAnimation* animation = index >= 0 && index < 2 ? aAnimation[index] : nullptr;
    // A missing animation counts as finished, so Update completes the movement at its next call
    // instead of waiting forever.
    return animation && animation->state == kAnimationPlaying;
}

TVector TGameDoors::ToLocal(const TVector& world) const
{
    if (!pNode)
        return world;
    const TMatrix& m = pNode->GetWorldMatrix();
    const TVector p = m.GetTranslation();
    // Taking the offset from the door's origin and projecting it on the axes undoes the node's
    // placement. At a door at x = 10 whose first axis is world z, the point (10, 0, 2) gets a
    // local x of 2.
    const TVector d(world.x - p.x, world.y - p.y, world.z - p.z, 0.0f);
    // The rows of the rotation are the door's axes.
    return TVector(d.x * m.m[0][0] + d.y * m.m[0][1] + d.z * m.m[0][2],
                   d.x * m.m[1][0] + d.y * m.m[1][1] + d.z * m.m[1][2],
                   d.x * m.m[2][0] + d.y * m.m[2][1] + d.z * m.m[2][2], 1.0f);
}

void TGameDoors::RequestOpen()
{
    // An open door ignores the wish. One placed during a movement is overwritten when the
    // animation ends.
    if (State != kDoorOpen)
        request = kDoorOpening;
}

void TGameDoors::RequestClose()
{
    if (State != kDoorClosed)
        request = kDoorClosing;
}

void TGameDoors::SendState(int open)
{
    if (!gMultiPlayerManager || !gMultiPlayerManager->IsActive())
        return;
    // Aligned because the bytes are then used as a TMultiPlayerMessage.
    alignas(4) uint8_t buffer[sizeof(TDoorMessage)];
    const TDoorMessage message{uint16_t(kDoorMessageId), uint16_t(kDoorMessageSize),
                               gMultiPlayerManager->localPlayerId, kDoorMessageKind, index, open};
    memcpy(buffer, &message, sizeof(message));
    reinterpret_cast<TMultiPlayerMessage*>(buffer)->SendToServer(sizeof(message));
}

bool TGameDoors::MayClose(float radius)
{
    const TVector at = GetPosition();
    // A machine in the way also restarts the closing delay, so the door waits the full time again
    // after it has left.
    if ((flags & kDoorFromVehicle) && AnyMachineNear(at, radius))
    {
        opentime = 0.0f;
        return false;
    }
    TVector player;
    const int mode = PlayerMode(&player);
    const float dx = player.x - at.x, dy = player.y - at.y, dz = player.z - at.z;
    const bool far = std::sqrt(dx * dx + dy * dy + dz * dz) > radius;
    // The player's mode must match a flag of the door. A door for walkers only does not close this
    // way while the player drives, and without a player the result is false.
    return ((flags & kDoorFromVehicle) && mode == kPlayerDriving && far) || ((flags & kDoorOnFoot) && mode == kPlayerOnFoot && far);
}

void TGameDoors::Test(const TVector& position, float halfWidth, bool automaticNeedsNearness)
{
    const TVector local = ToLocal(position);
    const TVector at = GetPosition();
    const float dx = position.x - at.x, dy = position.y - at.y, dz = position.z - at.z;
    // Near means within halfWidth to either side along the door's first axis and less than 10
    // units away in a straight line.
    const bool near = std::fabs(local.x) < halfWidth && std::sqrt(dx * dx + dy * dy + dz * dz) < 10.0f;
    if (near)
    {
        // Only a door with a known land is checked. The early return comes before the timer reset,
        // so a refused player does not hold the door open.
        if (pLand && !pLand->IsOwned())
        {
            if (gGameLogicManager)
                gGameLogicManager->status.AddLogMessage(kLandMustBeOwned, TName(), 0, 0);
            return;
        }
        opentime = 0.0f;
        // For a door that is not automatic this works as a toggle: closed opens, open closes.
        // Nearness never closes an automatic one, it only keeps the timer at zero.
        if (State == kDoorClosed)
            RequestOpen();
        else if (!(flags & kDoorAutomatic) && State == kDoorOpen)
            RequestClose();
    }
    // On foot, leaving the near zone is enough. For a driver MayClose must agree too, so the
    // vehicle has to be more than 10 units away and no other machine within that distance.
    if ((flags & kDoorAutomatic) && State == kDoorOpen && !near && (!automaticNeedsNearness || MayClose(10.0f)))
        RequestClose();
}

void TGameDoors::Update(float dt)
{
    opentime += dt;
    switch (State)
    {
    case kDoorOpening:
        if (!IsPlaying(0))
        {
            // Levelling request with State keeps the settled door still until a new wish arrives.
            request = kDoorOpen;
            State = kDoorOpen;
            opentime = 0.0f;
        }
        break;
    case kDoorClosing:
        if (!IsPlaying(1))
        {
            request = kDoorClosed;
            State = kDoorClosed;
            opentime = 0.0f;
        }
        break;
    case kDoorOpen:
        if (opentime > kDoorCloseDelay && MayClose(kDoorNearness))
        {
            SendState(0);
            // Falling through to the next case lets this wish start the closing in the same call.
            request = kDoorClosing;
        }
        [[fallthrough]];
    case kDoorClosed:
        if (request != State)
        {
            if (request == kDoorClosing)
            {
                State = kDoorClosing;
                // request already names the resting state the movement leads to, while State names
                // the movement itself.
                request = kDoorClosed;
                PlayAnimation(1);
            }
            else if (request == kDoorOpening)
            {
                // Sent once, as the door starts to open, whoever placed the wish.
                SendState(1);
                State = kDoorOpening;
                request = kDoorOpen;
                PlayAnimation(0);
            }
        }
        break;
    }
    // These tests run after the switch, so a wish placed here takes effect at the next Update.
    if (flags & kDoorAutomatic)
    {
        TVector position;
        const int mode = PlayerMode(&position);
        // Walkers get a wider strip, 2.5 to each side, than drivers with 1.5.
        if ((flags & kDoorOnFoot) && mode == kPlayerOnFoot)
            Test(position, 2.5f, false);
        if ((flags & kDoorFromVehicle) && mode == kPlayerDriving)
            Test(position, 1.5f, true);
    }
    // Workers open any door, whatever its flags and whoever owns the land.
    if (AnyWorkerNear(GetPosition(), 2.0f))
        RequestOpen();
}

void TGameDoors::OnOpenDoorAction()
{
    if (flags & kDoorAutomatic)
        return;
    // The land is looked up again: the door may have been moved with its building.
    if (pLand)
        pLand = FindLand();
    TVector position;
    const int mode = PlayerMode(&position);
    // PlayerMode gives a single mode, so at most one of the two tests runs for each action.
    if ((flags & kDoorFromVehicle) && mode == kPlayerDriving)
        Test(position, 1.5f, true);
    if ((flags & kDoorOnFoot) && mode == kPlayerOnFoot)
        Test(position, 2.5f, false);
}

int TGameDoors::OnSaveGame(TGameSaveContext* context)
{
    const TMatrix world = pNode ? pNode->GetWorldMatrix() : TMatrix::cIdentity;
    // The matrix goes before State, and OnLoadGame has to read them in that order.
    if (context->WriteMatrix(world))
    {
        LogError("TGameDoors::OnSaveGame", "save context write error (mtx)");
        return 1;
    }
    if (context->WriteInt(State))
    {
        LogError("TGameDoors::OnSaveGame", "save context write error (State)");
        return 1;
    }
    return 0;
}

int TGameDoors::OnLoadGame(TGameSaveContext* context)
{
    TMatrix world;
    int32_t state = 0;
    if (context->ReadMatrix(&world))
    {
        context->SetError(8);
        LogError("TGameDoors::OnLoadGame", "load context read error (mtx)");
        return 1;
    }
    if (context->ReadInt(&state))
    {
        context->SetError(8);
        LogError("TGameDoors::OnLoadGame", "load context read error (State)");
        return 1;
    }
    // The test relies on closed being the lowest and closing the highest state number. A bad value
    // costs only the door's state, not the whole load.
    if (state < kDoorClosed || state > kDoorClosing)
    {
        LogWarning("TGameDoors::OnLoadGame", "State %d out of range, reset", state);
        state = kDoorClosed;
    }
    // Half-finished movements are loaded as their goal: opening as open, closing as closed. The
    // door gets there through Update, with its animation.
    if (state == kDoorOpening || state == kDoorOpen)
        RequestOpen();
    else
        RequestClose();
    return 0;
}

int __ReceiveDoorMessage(const void* data, int size, TGameDoors* const* doors, int doorCount)
{
    TDoorMessage m;
    // The exact size is required before the copy, which reads a whole TDoorMessage from data.
    if (!data || size != kDoorMessageSize)
    {
        LogError("__ReceiveDoorMessage", "door message of %d bytes dropped", size);
        return 1;
    }
    memcpy(&m, data, sizeof(m));
    // The index is compared with both bounds before it reaches the table, and an empty table slot
    // is refused like a wrong index.
    if (m.messageId != kDoorMessageId || m.size != kDoorMessageSize || m.kind != kDoorMessageKind ||
        (m.open != 0 && m.open != 1) || m.doorIndex < 0 || m.doorIndex >= doorCount || !doors[m.doorIndex])
    {
        LogError("__ReceiveDoorMessage", "door message dropped (kind %d, door %d, value %d)", m.kind, m.doorIndex,
                 m.open);
        return 1;
    }
    TGameDoors* door = doors[m.doorIndex];
    if (m.open)
    {
        // RequestOpen does nothing on a door that is already open, so this reset is what restarts
        // its closing delay.
        door->opentime = 0.0f;
        door->RequestOpen();
    }
    else
        door->RequestClose();
    return 0;
}
