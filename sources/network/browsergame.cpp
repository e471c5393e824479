// The hosting player's side of the master-server protocol: registration, keep-alive, withdrawal,
// hole punching towards players and pongs, as the raw-datagram filter of the game's server host.
#include <enet/enet.h>

#include <cstring>

#include "core/system/log.h"
#include "engine/system/command.h"
#include "network/serverbrowser.h"
#include "network/settings.h"
#include "network/socket.h"

namespace
{
// Keeps a hosted game listed at the master server and answers players who try to reach it. Filter
// and Update both work through hostSocket, which borrows the game host's own socket for one call:
// Filter dispatches incoming protocol datagrams to the handlers, and Update sends what the current
// state calls for. The state runs from kIdle through kRegistering to kRegistered, and back by way
// of kUnregistering; an answer from masterAddress or the passing of the alive interval ends the
// two waiting states. Punch targets are added by a master-server message and removed by Update or
// by a player's ping.
TDeferredVariable sMasterPortGame("multiplayer.master.port.game");

// Gives -1 without a record or host; Update then does nothing, and a send on such a handle fails.
int32_t HostSocket(TNetworkHost* record)
{
    return record && record->host ? int32_t(record->host->socket) : -1;
}
}  // namespace

TServerBrowserGame::TServerBrowserGame()
    : state(kIdle), gameKey(0), token(0), lastKeepAlive(0.0), stateTime(0.0), active(0), masterAddress(),
      localAddress(), punchTargetCount(0), entrySource(nullptr)
{
    memset(&description, 0, sizeof(description));
    memset(static_cast<void*>(punchTargets), 0, sizeof(punchTargets));
    // The handler table belongs to the class, not the object, so a second object finds these ids
    // present and adds nothing.
    RegisterHandler<&TServerBrowserGame::OnServerCreateResult>();
    RegisterHandler<&TServerBrowserGame::OnServerDestroyResult>();
    RegisterHandler<&TServerBrowserGame::OnServerAliveResult>();
    RegisterHandler<&TServerBrowserGame::OnServerBeginHolePunch>();
    RegisterHandler<&TServerBrowserGame::OnClientPing>();
}

// Returns 1 for a datagram with the protocol's magic and version, even when Dispatch rejects its
// length or message id, and 0 for one that is left to the caller.
int TServerBrowserGame::Filter(TNetworkHost* record, const uint8_t* data, uint32_t size, const TNetworkAddress& sender)
{
    if (!data || size < kServerBrowserHeaderSize)
        return 0;
    uint16_t magic = 0;
    uint16_t version = 0;
    memcpy(&magic, data, 2);
    memcpy(&version, data + 2, 2);
    if (magic != kServerBrowserMagic || version != kServerBrowserVersion)
        return 0;
    // The size is limited before the cast to int, so a very large value cannot turn negative.
    hostSocket.Attach(HostSocket(record), data, size > uint32_t(kServerBrowserDatagramSize) ? int(kServerBrowserDatagramSize) : int(size),
                      sender);
    Dispatch(&hostSocket);
    hostSocket.Close();
    return 1;
}

// Restarts the clock that Update measures the waiting states by, even when the state stays the
// same.
void TServerBrowserGame::SetState(int value)
{
    state = value;
    stateTime = __ServerBrowserSeconds();
}

void TServerBrowserGame::ResetRegistration()
{
    gameKey = 0;
    token = 0;
    // Zero lets the first keep-alive of the next registration go out without waiting for the
    // interval.
    lastKeepAlive = 0.0;
    SetState(kIdle);
}

void TServerBrowserGame::Update(TNetworkHost* record)
{
    const int32_t handle = HostSocket(record);
    if (handle < 0)
        return;
    // Only the handle matters here: with length 0 no data is read and any earlier datagram's
    // length is dropped.
    hostSocket.Attach(handle, nullptr, 0, TNetworkAddress{});
    const double now = __ServerBrowserSeconds();
    const double interval = __GetAliveInterval();
    if (active)
    {
        if (IsRegistered())
        {
            if (state == kRegistered)
            {
                _KeepAlive(&hostSocket, now);
                _PunchHoles(&hostSocket, now);
            }
        }
        else if (state == kRegistering)
        {
            // Ends a request that got no answer: with stateTime 100 and an interval of 30, the
            // first Update after 130 returns to kIdle and the following one registers again.
            if (now > stateTime + interval)
                SetState(kIdle);
        }
        else
            _Register(&hostSocket);
    }
    else if (state == kUnregistering)
    {
        // The withdrawal is sent once; without an answer the state still returns to kIdle after
        // the interval.
        if (now > stateTime + interval)
            SetState(kIdle);
    }
    else if (state == kRegistering || state == kRegistered)
        _Unregister(&hostSocket);
    hostSocket.Close();
}

void TServerBrowserGame::_Register(TServerBrowserSocket* s)
{
    if (IsRegistered())
        return;
    // Set before anything can fail, so that a failed lookup or send waits out the interval instead
    // of being repeated on every Update.
    SetState(kRegistering);
    const char* host = __GetMasterAddress();
    const int port = __GetPortSetting(&sMasterPortGame);
    // An empty master address means no Internet listing: nothing is sent.
    if (!host[0] || TSocket::Resolve(port, &masterAddress, host) != 0)
    {
        warnings.Warn("TServerBrowserGame::_Register", "Unable to resolve master server address %s:%d", host, port);
        return;
    }
    // Needs the address Resolve has just filled in; the port it reports is that of the game's own
    // socket, which s borrows.
    s->GetLocalAddressTowards(masterAddress, &localAddress);
    TMsgGameCreate create = {};
    create.description = description;
    create.gameLocal.Set(localAddress);
    if (s->SendMessage(masterAddress, create) != 0)
        warnings.Warn("TServerBrowserGame::_Register", "Error initiating game register with master server.");
}

int TServerBrowserGame::OnServerCreateResult(const TMsgServerCreateResult* message, TServerBrowserSocket* s)
{
    // Only the endpoint resolved in _Register may change the registration.
    if (!SameEndpoint(s->peerAddress, masterAddress))
        return 1;
    if (message->result != 0)
    {
        warnings.Warn("TServerBrowserGame::OnServerCreateResult", "Master server sent error during register: %d",
                      int(message->result));
        ResetRegistration();
        return 0;
    }
    LogMessage("TServerBrowserGame::OnServerCreateResult", "Registered with master server.");
    gameKey = message->gameKey;
    token = message->token;
    SetState(kRegistered);
    return 0;
}

void TServerBrowserGame::_KeepAlive(TServerBrowserSocket* s, double now)
{
    if (!IsRegistered())
        return;
    // lastKeepAlive moves on only after a successful send, so a failed one is tried again on the
    // next Update.
    if (lastKeepAlive != 0.0 && now < lastKeepAlive + __GetAliveInterval())
        return;
    // Runs before the description is copied, so a change it makes there travels in this message.
    if (entrySource)
        entrySource();
    TMsgGameAlive alive = {};
    alive.gameKey = gameKey;
    alive.token = token;
    alive.description = description;
    description.flags &= ~kServerFlagRefreshed;
    if (s->SendMessage(masterAddress, alive) != 0)
    {
        warnings.Warn("TServerBrowserGame::_KeepAlive", "Unable to initiate keep alive with master server.");
        return;
    }
    lastKeepAlive = now;
}

int TServerBrowserGame::OnServerAliveResult(const TMsgServerAliveResult* message, TServerBrowserSocket* s)
{
    if (!SameEndpoint(s->peerAddress, masterAddress))
        return 1;
    // A refusal drops the key and token, and while active is set the next Update starts a new
    // registration.
    if (message->result != 0)
        ResetRegistration();
    return 0;
}

void TServerBrowserGame::_Unregister(TServerBrowserSocket* s)
{
    if (!IsRegistered() || !s->IsOpen())
    {
        SetState(kIdle);
        return;
    }
    // Takes the key and token before ResetRegistration clears them.
    TMsgGameDestroy destroy = {gameKey, token};
    if (s->SendMessage(masterAddress, destroy) != 0)
        warnings.Warn("TServerBrowserGame::_Unregister", "Unable to initiate unregister game with master server.");
    ResetRegistration();
    // Has to follow ResetRegistration, which leaves the state at kIdle.
    SetState(kUnregistering);
}

int TServerBrowserGame::OnServerDestroyResult(const TMsgServerDestroyResult*, TServerBrowserSocket* s)
{
    if (!SameEndpoint(s->peerAddress, masterAddress))
        return 1;
    // A late answer to an earlier withdrawal must not disturb a registration made since.
    if (!IsRegistered())
        SetState(kIdle);
    return 0;
}

int TServerBrowserGame::OnServerBeginHolePunch(const TMsgServerBeginHolePunch* message, TServerBrowserSocket* s)
{
    if (!SameEndpoint(s->peerAddress, masterAddress))
        return 1;
    if (punchTargetCount >= kMaxPunchTargets)
        return 1;
    TPunchTarget& target = punchTargets[punchTargetCount++];
    target.first = message->first;
    target.second = message->second;
    // Zero makes the target due on the next pass of _PunchHoles.
    target.lastSend = 0.0;
    target.sends = 0;
    return 0;
}

void TServerBrowserGame::_PunchHoles(TServerBrowserSocket* s, double now)
{
    int i = 0;
    while (i < punchTargetCount)
    {
        TPunchTarget& target = punchTargets[i];
        if (target.lastSend != 0.0 && now < target.lastSend + kPunchSpacing)
        {
            ++i;
            continue;
        }
        LogMessage("TServerBrowserGame::_PunchHoles", "Punching holes %d: %s [%s]", i,
                   TAddressText(target.first).c_str(), TAddressText(target.second).c_str());
        target.lastSend = now;
        TMsgGameHolePunch punch = {gameKey};
        // Even counts go to second and odd ones to first, so sends 0, 1 and 2 reach second, first
        // and second. The result is not looked at: a failed send uses up a try as well.
        s->SendMessage((target.sends & 1) ? target.first : target.second, punch);
        if (++target.sends >= kPunchSends)
        {
            // The last target moves into this place and is handled in the same pass.
            punchTargets[i] = punchTargets[--punchTargetCount];
            continue;
        }
        ++i;
    }
}

int TServerBrowserGame::OnClientPing(const TMsgClientPing* message, TServerBrowserSocket* s)
{
    // A ping from either address shows that the player gets through, so punching towards it can
    // stop. The index stays put after a removal because the entry moved into the gap must be
    // checked too.
    for (int i = 0; i < punchTargetCount;)
    {
        if (SameEndpoint(punchTargets[i].first, s->peerAddress) || SameEndpoint(punchTargets[i].second, s->peerAddress))
            punchTargets[i] = punchTargets[--punchTargetCount];
        else
            ++i;
    }
    // The send time goes back unchanged, so the client can measure the round trip on its own
    // counter without a shared clock.
    TMsgGamePong pong = {message->serverKey, 0, message->sendTime};
    return s->SendMessage(s->peerAddress, pong);
}
