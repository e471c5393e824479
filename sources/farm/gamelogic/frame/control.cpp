// The moves of the local player between a vehicle and the body on foot.

#include "farm/gamelogic/frame/frame.h"

#include "engine/system/node.h"
#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/audio/soundplayer.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/hud/machineaction.ux.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/machinery/proxy.h"
#include "network/multiplayer/gamemessages.h"
#include "network/multiplayer/multiplayer.h"

namespace
{
const TName kPlayerStartPos("PlayerStartPos");

// The record and the figure are the same memory seen as two types, so this cast only holds while
// TFPPlayer keeps the stored layout of class 143. A null record gives a null figure.
TFPPlayer* Figure(TGameRecord<143>* record)
{
    return reinterpret_cast<TFPPlayer*>(record);
}

// Null both for an empty record and for a proxy whose vehicle is not bound yet, so callers must
// test the result.
TGameVehicle* ProxyVehicle(TGameRecord<138>* record)
{
    return record ? TGameVehicleProxy::OfRecord(record)->pVehicle : nullptr;
}

bool MultiplayerActive()
{
    return gMultiPlayerManager->IsActive();
}

// Player id 0 is the host; any other id in an active session is a client.
bool IsClient()
{
    return MultiplayerActive() && gMultiPlayerManager->localPlayerId != 0;
}

// Metres between the players' places at the start.
constexpr float kStartSpacing = 1.5f;

// The local player id doubles as the index into aFPPlayer; outside a multiplayer game it is 0, the
// first figure.
int LocalPlayerIndex()
{
    return MultiplayerActive() ? gMultiPlayerManager->localPlayerId : 0;
}

TMatrix BodyWorld(TNode* node)
{
    return node ? node->GetWorldMatrix() : TMatrix::cIdentity;
}

// A client tells the host where its figure was put on foot.
void SendSpawnMessage(TFPPlayer* figure)
{
    if (IsClient())
        TServerPlayerPos::Send(BodyWorld(figure->GetBodyNode()));
}

void PlayEnterExit(TGameVehicle* vehicle)
{
    if (gSoundPlayer)
        gSoundPlayer->PlayEnterExitVehicle(vehicle->GetNode());
}
}  // namespace

// Lets go of the current vehicle and the figure on foot, then takes the vehicle of proxy index.
// Selecting the current index again does nothing, whatever the flag. An index of -1 only lets go,
// since no proxy is in range. The result is 0 on every path.
int TGameFrame::SelectVehicle(int index, int flag)
{
    TGameLogicManager* m = gGameLogicManager;
    if (index == m->proxyIndex)
        return 0;
    if (m->proxyIndex >= 0 && m->proxyIndex < m->aGameVehicleProxy.count)
    {
        if (TGameVehicle* old = ProxyVehicle(m->aGameVehicleProxy[m->proxyIndex]))
        {
            old->Deactivate();
            if (MultiplayerActive())
                gMultiPlayerManager->ReleaseControl(old->GetSyncObject());
        }
        m->proxyIndex = -1;
        m->pVehicle = nullptr;
    }
    if (m->pPlayer)
    {
        TFPPlayer* figure = Figure(m->pPlayer);
        gMultiPlayerManager->ReleaseControl(figure->GetSyncObject());
        figure->Deactivate();
        m->pPlayer = nullptr;
    }
    m->proxyIndex = index;
    TGameVehicle* vehicle = nullptr;
    if (index >= 0 && index < m->aGameVehicleProxy.count)
    {
        TGameVehicleProxy* proxy = TGameVehicleProxy::OfRecord(m->aGameVehicleProxy[index]);
        // The prop is made now (not left to its imposter): its vehicle is bound as it is shown.
        if (!proxy->pVehicle && proxy->pProp)
            proxy->pProp->Activate(2);
        // Read again only after the prop's activation, which may have bound it. It can still be
        // null; then proxyIndex is set, but nothing is activated and no control is requested.
        vehicle = proxy->pVehicle;
        m->pVehicle = reinterpret_cast<TGameRecord<137>*>(vehicle);
        if (vehicle)
            vehicle->Activate(flag);
    }
    if (vehicle)
    {
        PlayEnterExit(vehicle);
        gMultiPlayerManager->RequestControl(vehicle->GetSyncObject());
    }
    return 0;
}

int TGameFrame::EnterVehicle(TGameVehicle* vehicle)
{
    // Without this test a null vehicle would match the first proxy that has none bound.
    if (!vehicle)
        return 1;
    TGameLogicManager* m = gGameLogicManager;
    for (int i = 0; i < m->aGameVehicleProxy.count; ++i)
        if (ProxyVehicle(m->aGameVehicleProxy[i]) == vehicle)
            return SelectVehicle(i, 0);
    return 1;
}

// Clears the selection in every case, but stops the vehicle and releases it only when the local
// player controls it. A vehicle without a sync object counts as local.
int TGameFrame::LeaveVehicle()
{
    TGameLogicManager* m = gGameLogicManager;
    if (m->pVehicle)
    {
        TGameVehicle* vehicle = TGameVehicle::From(m->pVehicle);
        TSyncObject* sync = vehicle->GetSyncObject();
        if (!sync || sync->IsControlledLocally())
        {
            vehicle->Deactivate();
            PlayEnterExit(vehicle);
            if (MultiplayerActive())
                gMultiPlayerManager->ReleaseControl(sync);
        }
    }
    m->proxyIndex = -1;
    m->pVehicle = nullptr;
    return 0;
}

void TGameFrame::SpawnPlayer(const TVector& position)
{
    TGameLogicManager* m = gGameLogicManager;
    const int index = LocalPlayerIndex();
    if (m->pPlayer || m->aFPPlayer.count == 0)
        return;
    if (m->pVehicle && LeaveVehicle() != 0)
        return;
    if (index < 0 || index >= m->aFPPlayer.count)
        return;
    m->pPlayer = m->aFPPlayer[index];
    TFPPlayer* figure = Figure(m->pPlayer);
    figure->Spawn(position);
    gMultiPlayerManager->RequestControl(figure->GetSyncObject());
    // The message carries the body node's world matrix, so it is sent after Spawn.
    SendSpawnMessage(figure);
    UpdateMachineActionButtons();
}

// From a vehicle the figure is put beside it and placeAtStart is ignored; otherwise the flag
// chooses between the start node and merely showing the figure's camera.
void TGameFrame::ExitVehicle(int placeAtStart)
{
    TGameLogicManager* m = gGameLogicManager;
    if (AdminSystem.IsActive())
        AdminSystem.Deactivate();
    if (m->pVehicle)
    {
        // Beside the vehicle: the midpoint of wheels 0 and 2 plus the body's x axis. No machine
        // declares an exit joint to turn the figure to.
        TGameVehicle* vehicle = TGameVehicle::From(m->pVehicle);
        // Each missing wheel falls back to the vehicle's position, so with both missing the
        // midpoint is that position.
        auto wheel = [vehicle](int i) {
            TDynamicsBody* body = vehicle->aWheelBody[i];
            return body && body->pNode ? body->pNode->GetWorldMatrix().GetTranslation() : vehicle->GetPosition();
        };
        const TVector a = wheel(0);
        const TVector b = wheel(2);
        const TVector side = BodyWorld(vehicle->pBody ? vehicle->pBody->pNode : nullptr).GetRow(0);
        // The place is worked out before SpawnPlayer leaves the vehicle. Example: wheels at x 10
        // and 12 with a side axis of (1, 0, 0) give x = 11 + 1 = 12.
        SpawnPlayer(
            TVector((a.x + b.x) * 0.5f + side.x, (a.y + b.y) * 0.5f + side.y, (a.z + b.z) * 0.5f + side.z, 1.0f));
        return;
    }
    if (m->pPlayer || m->aFPPlayer.count == 0)
        return;
    const int index = LocalPlayerIndex();
    if (index < 0 || index >= m->aFPPlayer.count)
        return;
    m->pPlayer = m->aFPPlayer[index];
    TFPPlayer* figure = Figure(m->pPlayer);
    gMultiPlayerManager->RequestControl(figure->GetSyncObject());
    SendSpawnMessage(figure);
    TNode* start = placeAtStart && gNodeManager ? gNodeManager->FindNode(kPlayerStartPos) : nullptr;
    if (start)
    {
        // The players of a game stand side by side at the start, not in one another.
        TVector at = start->GetWorldMatrix().GetTranslation();
        // Player 0 stands on the node itself, player 2 stands 3 metres along world x.
        at.x += kStartSpacing * float(index);
        figure->Spawn(at);
    }
    else
        figure->ShowCamera();
}

// Only the active pointer is cleared: the figure stays in aFPPlayer, where SpawnPlayer or
// ExitVehicle can pick it again.
void TGameFrame::RemovePlayer()
{
    TGameLogicManager* m = gGameLogicManager;
    if (!m->pPlayer)
        return;
    TFPPlayer* figure = Figure(m->pPlayer);
    gMultiPlayerManager->ReleaseControl(figure->GetSyncObject());
    figure->Deactivate();
    m->pPlayer = nullptr;
}
