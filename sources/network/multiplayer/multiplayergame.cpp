// The multiplayer game manager "MultiPlayerGame": handshake, full synchronisation, players, chat.
#include "network/multiplayer/multiplayergame.h"
#include "network/multiplayer/sessionparts.h"

#include <zlib.h>

#include <cstring>

#include "core/compression/compression.h"
#include "core/system/log.h"
#include "core/system/text.h"
#include "engine/system/command.h"
#include "engine/system/resourcemanager.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/playerprofile.h"
#include "farm/gamelogic/savecontext.h"
#include "farm/gamelogic/syncobject.h"
#include "network/multiplayer/farmmethods.h"
#include "network/multiplayer/texts.h"
#include "network/serverbrowser.h"

// The default is 64 << 20 = 67108864 bytes. The limit applies to the unpacked length the host
// announces, and TClientFullSync::Process compares the two before it reserves memory for the game.
// The host's side has another bound: the packed message must fit its transport's maximum packet
// size.
ONDA_VARIABLE(multiplayer_fullsync_limit, TVariableValue::Int(64 << 20), 0,
              "Largest game in bytes a joining player takes from the host.")
{
}

namespace
{
// Its value is read when a full sync arrives, so that is the moment at which the setting counts.
TDeferredVariable sFullSyncLimit("multiplayer.fullsync.limit");

// The game the session plays: the game logic manager's level, its whole game in a save context, the
// way between menu and game, the status's log lines, the profile's name.
namespace Game
{
void NewGame(const char* level)
{
    if (gGameLogicManager)
        gGameLogicManager->NewGame(level);
}

// 0 success.
int SaveGame(TGameSaveContext* context)
{
    // Without a game logic manager the result is 1, the same as a failed save, so SendFullSync
    // stops before it packs anything.
    return gGameLogicManager ? gGameLogicManager->OnSaveGame(context) : 1;
}

int LoadGame(TGameSaveContext* context)
{
    return gGameLogicManager ? gGameLogicManager->OnLoadGame(context) : 1;
}

// The menu gives way to the game (before the level starts loading).
void ShowGame()
{
    HideMenuScreen();
}

// Back to the menu screen over the game.
void ExitToMenu()
{
    // The menu screen is shown even when there is no game logic manager to leave the game.
    if (gGameLogicManager)
        gGameLogicManager->ExitToMenu();
    ShowMenuScreen();
}

// Log window lines of a text key (kind 3, 5 or 7), of a key with a player's name (the status shows
// the key's text), and of a literal text.
void AddLogMessage(const char* key, int kind)
{
    if (gGameLogicManager)
        gGameLogicManager->status.AddLogMessage(TName(key), TName(), kind, -1);
}

void AddLogName(const char* key, const char16_t*, int kind)
{
    if (gGameLogicManager)
        gGameLogicManager->status.AddLogName(TName(key), kind, 0, 0);
}

void AddLogText(const char16_t* text)
{
    if (gGameLogicManager)
        gGameLogicManager->status.AddLogText(text, 0, 0, 0);
}

// The current player profile's name, or null without one.
const char16_t* GetProfileName()
{
    TPlayerProfile* profile = gPlayerProfileManager ? gPlayerProfileManager->GetSelectedProfile() : nullptr;
    // Null covers both a missing profile manager and no selected profile. OnServerConnect then
    // leaves the host's name unset, and TClientConnect::Process sends "Anonymous" instead.
    return profile ? profile->name.GetString() : nullptr;
}

// The loaded level's repository name.
const char* GetRepositoryName()
{
    // The same text goes out as the repository in ClientConnect and as the level in
    // ClientStartGame, so a guest is told to start the level the host has loaded at that moment.
    return gResourceManager ? __GetLoadedLevel().GetString() : "";
}

// The world objects the host controls from the start: the game status, the trade system and the
// first game-wide player object (null where there is none).
void GetWorldObjects(TSyncObject* objects[3])
{
    // The order of the three entries has no meaning to the caller, but each may be null and has to
    // be tested before use.
    objects[0] = gGameLogicManager ? &gGameLogicManager->status : nullptr;
    objects[1] = gMultiPlayerEconomy->GetTradeSystem();
    objects[2] = gMultiPlayerManager->GetPlayerObject(0);
}
}  // namespace Game

// A narrow copy of a UTF-16 text for log lines.
const char* Narrow(const char16_t* text, char* buffer, int size)
{
    // Returning the caller's buffer lets the call stand directly among the arguments of a log
    // line; the text lives as long as that buffer.
    __Utf16ToCp1252(buffer, size, text);
    return buffer;
}

// A slot state as it may travel; anything else reads as free.
int32_t KnownState(int32_t state)
{
    // The value comes from the host's message and ends up in a slot's state. The states 1, 5, 6
    // and 7 pass unchanged; a value such as 2, 40 or -1 becomes 0, and the slot is then not
    // counted as a player.
    switch (state)
    {
    case kPlayerConnecting:
    case kPlayerLoading:
    case kPlayerActive:
    case kPlayerLeaving:
        return state;
    default:
        return kPlayerFree;
    }
}

// A level a client may start: an installed file named relative to the data root (the maps lie in its
// "data" folder), with no way out of it.
bool IsStartableLevel(const char* level)
{
    // The name comes from the host. A slash is refused only as the first character, since folders
    // below the data root are allowed, while a backslash, a colon or ".." is refused anywhere. So
    // "data/maps/x" goes on to the next test, whereas "/x", "c:x", "data/../x" and the empty name
    // stop here.
    if (!level[0] || level[0] == '/' || strchr(level, '\\') || strchr(level, ':') || strstr(level, ".."))
        return false;
    return __IsLoadableLevelName(level);
}

// A log text key and the kind of log line it is shown as. The reason number itself is not stored;
// it is the row's position in the table.
struct TReasonText
{
    const char* key;
    int kind;
};
// The reason number from a ClientDisconnect message is the index into this table, so the order of
// the rows is part of the protocol. Inserting a row in the middle would shift the text of every
// later reason between two ends that differ.
const TReasonText kReasonTexts[] = {
    {"LocaMPDisconnectNormal", 3},         {"LocaMPInvalidversion", 3},
    {"LocaMPDisconnectServerShutdown", 7}, {"LocaMPDisconnectServerIsFull", 7},
    {"LocaMPDisconnect", 5},               {"LocaMPDisconnectInvalidPassword", 7},
    {"LocaMPDisconnectKicked", 7},         {"LocaMPDisconnectBanned", 7},
};
}  // namespace

// The reason arrives from the network, so both ends of the range are checked before the table is
// indexed. With eight rows, reason 5 gives the invalid password text with kind 7, while 8 or -1
// gives the unknown text, also with kind 7. The kind is written on both paths, so the pointer must
// not be null.
const char* __DisconnectReasonKey(int reason, int* kind)
{
    if (reason < 0 || reason >= int(std::size(kReasonTexts)))
    {
        *kind = 7;
        return "LocaMPDisconnectUnknownReason";
    }
    *kind = kReasonTexts[reason].kind;
    return kReasonTexts[reason].key;
}

// A static object, so its constructor and the registration in it run during static initialisation,
// before main.
static TMultiPlayerGameManager sMultiPlayerGameManager;
TMultiPlayerGameManager* gMultiPlayerGameManager = &sMultiPlayerGameManager;

// ---------------------------------------------------------------------------
// Player records

TMultiPlayerGamePlayer::TMultiPlayerGamePlayer()
    : passenger(0), vehicleName(), reservedName(), implementName(), object(nullptr), terrainNext(0), terrainSent(0),
      terrainTotal(0), terrainBatch(0), transfer(), nonce(), fullSynced(0)
{
}

TMultiPlayerGamePlayer::~TMultiPlayerGamePlayer() {}

// Puts back only what the game side added to the slot. The id, peer id, state, name and accepted
// mark of the base class stay, and so does the nonce, which OnServerConnect clears itself. It runs
// on the server when a connection gets the slot and on the client when it learns its own slot.
void TMultiPlayerGamePlayer::ResetGame()
{
    passenger = 0;
    vehicleName = TName();
    reservedName = TName();
    implementName = TName();
    object = nullptr;
    terrainNext = 0;
    terrainSent = 0;
    terrainTotal = 0;
    terrainBatch = 0;
    // Both the size and the position go back to zero, so the next transfer starts at the beginning
    // of the stream.
    transfer.SetSize(0);
    transfer.Seek(0, kSeekStart);
    // TServerFullSync::Process answers a player once and then sets this mark. If it stayed set,
    // the next player in the slot would be refused the game.
    fullSynced = 0;
}

// ---------------------------------------------------------------------------
// Manager

TMultiPlayerGameManager::TMultiPlayerGameManager()
    : aPlayer(), protocolVersion(kProtocolVersion), fullSyncBuffer(), syncRecords(), syncMessage(), terrainPages(),
      terrainPacked(), syncInflated(), terrainInflated(), terrainChunk()
{
    // gManagerManager has to be usable already when this constructor runs, which for the static
    // instance means during static initialisation.
    gManagerManager->AddManager("MultiPlayerGame", "MultiPlayerGame", &gMultiPlayerGameManager, this);
}

TMultiPlayerGameManager::~TMultiPlayerGameManager() {}

// Connects this manager to the session in both directions: as listener it gets the connection and
// state events, and through the registered rows the message classes get their packets. The session
// manager must exist by now.
void TMultiPlayerGameManager::BeginManager()
{
    Session()->SetListener(this);
    RegisterMessages();
}

// A join runs through these rows in a fixed order: ClientConnect gives the guest its slot and
// nonce, ServerClientInfo answers with name, version and proof, and ClientStartGame names the
// level. The guest then reports loading by ServerStateChange. Once it has loaded, it asks by
// ServerFullSync and gets ClientFullSync, while the other clients get ClientPlayerNew.
// ServerClientInfo alone has the handshake flag, so a slot can send nothing else until its handler
// has accepted the player.
void TMultiPlayerGameManager::RegisterMessages()
{
    TMultiPlayerManager* m = Session();
    const uint32_t server = kMessageToServer;
    const uint32_t client = kMessageToClient;
    const uint32_t variable = kMessageVariable;
    // The row is registered with the size of TServerClientInfo, but the guest sends the longer
    // TServerClientInfoProof, which the variable flag lets through. A packet without the proof
    // also reaches the handler, so that guest can be told about its version instead of getting no
    // answer.
    m->RegisterMessage<TServerClientInfo>(kServerClientInfo, "ServerClientInfo", &TServerClientInfo::Process,
                                          server | variable | kMessageHandshake);
    m->RegisterMessage<TServerControlActivate>(kServerControlActivate, "ServerControlActivate",
                                               &TServerControlActivate::Process, server);
    m->RegisterMessage<TServerControlDeactivate>(kServerControlDeactivate, "ServerControlDeactivate",
                                                 &TServerControlDeactivate::Process, server);
    m->RegisterMessage<TServerStateChange>(kServerStateChange, "ServerStateChange", &TServerStateChange::Process,
                                           server);
    m->RegisterMessage<TServerBuyMachine>(kServerBuyMachine, "ServerBuyMachine", &TServerBuyMachine::Process, server);
    m->RegisterMessage<TServerMachineCoupling>(kServerMachineCoupling, "ServerMachineCoupling",
                                               &TServerMachineCoupling::Process, server);
    m->RegisterMessage<TServerMachineAction>(kServerMachineAction, "ServerMachineAction",
                                             &TServerMachineAction::Process, server);
    m->RegisterMessage<TServerMessage>(kServerMessage, "ServerMessage", &TServerMessage::Process, server);
    m->RegisterMessage<TServerFullSync>(kServerFullSync, "ServerFullSync", &TServerFullSync::Process,
                                        server | variable);
    m->RegisterMessage<TServerSync>(kServerSync, "ServerSync", &TServerSync::Process, server | variable);
    m->RegisterMessage<TServerKeyInfo>(kServerKeyInfo, "ServerKeyInfo", &TServerKeyInfo::Process, server);
    m->RegisterMessage<TServerChat>(kServerChat, "ServerChat", &TServerChat::Process, server);
    m->RegisterMessage<TServerDisconnect>(kServerDisconnect, "ServerDisconnect", &TServerDisconnect::Process, server);
    m->RegisterMessage<TServerTradeSync>(kServerTradeSync, "ServerTradeSync", &TServerTradeSync::Process, server);
    m->RegisterMessage<TServerTradeItemSync>(kServerTradeItemSync, "ServerTradeItemSync",
                                             &TServerTradeItemSync::Process, server);
    // The host sends the items it creates to its clients under the same id.
    m->RegisterMessage<TServerHoldSync>(kServerHoldSync, "ServerHoldSync", &TServerHoldSync::Process,
                                        server | client);
    m->RegisterMessage<TServerPlayerPos>(kServerPlayerPos, "ServerPlayerPos", &TServerPlayerPos::Process, server);
    m->RegisterMessage<TClientConnect>(kClientConnect, "ClientConnect", &TClientConnect::Process, client);
    m->RegisterMessage<TClientStartGame>(kClientStartGame, "ClientStartGame", &TClientStartGame::Process, client);
    m->RegisterMessage<TClientDisconnect>(kClientDisconnect, "ClientDisconnect", &TClientDisconnect::Process, client);
    m->RegisterMessage<TClientStateChange>(kClientStateChange, "ClientStateChange", &TClientStateChange::Process,
                                           client);
    m->RegisterMessage<TClientPlayerNew>(kClientPlayerNew, "ClientPlayerNew", &TClientPlayerNew::Process, client);
    m->RegisterMessage<TClientPlayerDelete>(kClientPlayerDelete, "ClientPlayerDelete", &TClientPlayerDelete::Process,
                                            client);
    m->RegisterMessage<TClientControlActivate>(kClientControlActivate, "ClientControlActivate",
                                               &TClientControlActivate::Process, client);
    m->RegisterMessage<TClientControlDenied>(kClientControlDenied, "ClientControlDenied",
                                             &TClientControlDenied::Process, client);
    m->RegisterMessage<TClientControlDeactivate>(kClientControlDeactivate, "ClientControlDeactivate",
                                                 &TClientControlDeactivate::Process, client);
    m->RegisterMessage<TClientBuyMachine>(kClientBuyMachine, "ClientBuyMachine", &TClientBuyMachine::Process, client);
    m->RegisterMessage<TClientMachineCoupling>(kClientMachineCoupling, "ClientMachineCoupling",
                                               &TClientMachineCoupling::Process, client);
    m->RegisterMessage<TClientMessage>(kClientMessage, "ClientMessage", &TClientMessage::Process, client);
    // Variable because the packed game follows the fixed part; the registered size is only the
    // least a packet must have.
    m->RegisterMessage<TClientFullSync>(kClientFullSync, "ClientFullSync", &TClientFullSync::Process,
                                        client | variable);
    m->RegisterMessage<TClientSync>(kClientSync, "ClientSync", &TClientSync::Process, client | variable);
    m->RegisterMessage<TClientChat>(kClientChat, "ClientChat", &TClientChat::Process, client);
    m->RegisterMessage<TClientTerrainSync>(kClientTerrainSync, "ClientTerrainSync", &TClientTerrainSync::Process,
                                           client | variable);
    m->RegisterMessage<TClientTradeSync>(kClientTradeSync, "ClientTradeSync", &TClientTradeSync::Process, client);
    m->RegisterMessage<TClientTradeItemSync>(kClientTradeItemSync, "ClientTradeItemSync",
                                             &TClientTradeItemSync::Process, client);
}

void TMultiPlayerGameManager::UpdateManager(float)
{
    if (Session()->IsHosting())
        GetServerBrowser();
}

// Hands out the record whatever its state, free slots included, unlike the session's GetPlayer,
// which gives null for a free slot. The records are members of this manager, so the caller must
// not delete them.
TMultiPlayerPlayer* TMultiPlayerGameManager::GetPlayer(int index)
{
    return index >= 0 && index < kMultiPlayerSlots ? &aPlayer[index] : nullptr;
}

// Turns a connection away while its slot is already taken. The order matters: the message is
// queued first, DisconnectPeer lets the queue go out before it closes, and FreePlayer comes last
// because it clears the peer id both of them need. The header names player 0, which tells the
// receiving client that its connection is refused. Callers must return afterwards, as the slot is
// free again.
void TMultiPlayerGameManager::RefusePlayer(int playerId, int reason)
{
    TMultiPlayerManager* m = Session();
    TMultiPlayerPlayer* p = m->GetPlayer(uint32_t(playerId));
    if (!p)
        return;
    TClientDisconnect message = __NewMessage<TClientDisconnect>(kClientDisconnect, 0);
    message.reason = reason;
    message.SendToClient(p->peerId, int(sizeof(message)));
    m->DisconnectPeer(p->peerId);
    m->FreePlayer(playerId);
}

// For guests only: outside a session and on the host it does nothing. It can be reached twice for
// one refusal, first from the ClientDisconnect message and again when the connection closes.
void TMultiPlayerGameManager::LeaveToMenu()
{
    TMultiPlayerManager* m = Session();
    // A client that is leaving already has shown its way to the menu.
    if (!m->IsActive() || m->IsHosting() || m->clientState == kPlayerLeaving)
        return;
    m->Disconnect(false);
    Game::ExitToMenu();
}

// Nothing is shown locally here. The sender sees its own line when the server relays it back as
// ClientChat, so a line in the log has been through the server. Text longer than the message field
// is cut. The result is 0 when sent and 1 outside a session.
int TServerChat::Send(const char16_t* text)
{
    TMultiPlayerManager* m = Session();
    if (!m->IsActive())
        return 1;
    TServerChat message = __NewMessage<TServerChat>(kServerChat, m->localPlayerId);
    __SetTextCut(message.text, text);
    message.SendToServer(int(sizeof(message)));
    return 0;
}

// ---------------------------------------------------------------------------
// Listener slots

void TMultiPlayerGameManager::OnClientConnect()
{
    LogMessage("TMultiPlayerGameManager::OnClientConnect", "client connection accepted");
}

// Has to run while the session is still active, because the message carries the local player id.
// On the server TServerDisconnect::Process turns it into PlayerLeave for that slot.
void TMultiPlayerGameManager::OnSessionLeave(int reason)
{
    TMultiPlayerManager* m = Session();
    if (!m->IsActive())
        return;
    TServerDisconnect message = __NewMessage<TServerDisconnect>(kServerDisconnect, m->localPlayerId);
    message.reason = reason;
    message.SendToServer(int(sizeof(message)));
    message.SendToClients(kSendRelay, m->localPlayerId, int(sizeof(message)));
}

// Only tells the player why it has to go; closing the connection is not done here. The header
// carries the player's own id and not 0, so the receiving client logs the reason and stays until
// the server closes the connection.
void TMultiPlayerGameManager::OnPlayerKicked(int playerId, int kind)
{
    TMultiPlayerPlayer* p = Session()->GetPlayer(uint32_t(playerId));
    if (!p)
        return;
    TClientDisconnect message = __NewMessage<TClientDisconnect>(kClientDisconnect, playerId);
    // Kinds 1, 2 and 3 have a reason of their own and any other kind becomes reason 0. A kick by
    // the host has kind 3 and so travels as kReasonKicked.
    message.reason = kind == 1 ? kReasonServerShutdown : kind == 2 ? kReasonDisconnect : kind == 3 ? kReasonKicked : 0;
    message.SendToClient(p->peerId, int(sizeof(message)));
}

// Shows the loss of the connection only to a guest that did not expect it. The host's own client
// and a guest that is already leaving are passed over, otherwise they would get a second message
// on the way to the menu.
void TMultiPlayerGameManager::OnClientDisconnect()
{
    LogMessage("TMultiPlayerGameManager::OnClientDisconnect", "client connection closed");
    TMultiPlayerManager* m = Session();
    if (!m->IsActive() || m->IsHosting() || m->clientState == kPlayerLeaving)
        return;
    Game::AddLogMessage("LocaMPDisconnected", 7);
    LeaveToMenu();
}

// Gives a new connection its slot and opens the handshake with ClientConnect. Slot 0, the host's
// own connection, is accepted and playing at once. Any other slot gets a fresh nonce and stays
// unaccepted until TServerClientInfo::Process has checked the answer.
void TMultiPlayerGameManager::OnServerConnect(int peerId)
{
    LogMessage("TMultiPlayerGameManager::OnServerConnect", "");
    TMultiPlayerManager* m = Session();
    const int slot = m->AcceptConnection(peerId);
    // Without a slot there is no player record, so RefusePlayer cannot be used and the message
    // goes straight to the peer.
    if (slot < 0)
    {
        TClientDisconnect message = __NewMessage<TClientDisconnect>(kClientDisconnect, 0);
        message.reason = kReasonServerFull;
        message.SendToClient(peerId, int(sizeof(message)));
        m->DisconnectPeer(peerId);
        return;
    }
    TMultiPlayerGamePlayer& player = aPlayer[slot];
    // A player in a slot that an earlier one held starts afresh: the terrain transfer too.
    player.ResetGame();
    // ResetGame leaves the nonce alone, so the one of the slot's earlier holder is wiped here.
    memset(player.nonce, 0, sizeof(player.nonce));
    if (slot == 0)
    {
        if (const char16_t* name = Game::GetProfileName())
            player.SetName(name);
        // The host's client sends no ServerClientInfo, so nothing else would accept it, and its
        // later messages would be dropped as coming from a player still in the handshake.
        player.accepted = 1;
        // The local player id is set before the state, because OnClientStateChange writes that id
        // into the message it sends.
        m->SetLocalPlayer(0);
        m->SetClientState(kPlayerActive, true);
    }
    else
    {
        Game::AddLogMessage("LocaMPAcceptingNewPlayer", 3);
        // A guest without a nonce could not be asked for a password proof, so a failure here ends
        // the join instead of going on.
        if (__MakePasswordNonce(player.nonce) != 0)
        {
            RefusePlayer(slot, kReasonNormal);
            return;
        }
    }
    // The header holds the peer id here, not a player id; the guest learns its slot from
    // newPlayerId.
    TClientConnect message = __NewMessage<TClientConnect>(kClientConnect, peerId);
    message.newPlayerId = slot;
    __SetTextCut(message.repository, Game::GetRepositoryName());
    memcpy(message.nonce, player.nonce, sizeof(message.nonce));
    message.SendToClient(peerId, int(sizeof(message)));
}

// The peer may hold no slot, for example when it was turned away from a full game; the search then
// gives -1 and no record is changed here. The peer id is cleared after PlayerLeave and only if the
// record still belongs to this peer.
void TMultiPlayerGameManager::OnServerDisconnect(int peerId)
{
    LogMessage("TMultiPlayerGameManager::OnServerDisconnect", "");
    TMultiPlayerManager* m = Session();
    const int playerId = m->FindPlayerByPeer(peerId);
    m->PlayerLeave(playerId);
    // The connection is gone: its peer id may be given to the next connection.
    if (playerId >= 0 && aPlayer[playerId].peerId == peerId)
        aPlayer[playerId].peerId = -1;
}

void TMultiPlayerGameManager::OnServerStarted()
{
    TMultiPlayerManager* m = Session();
    TServerBrowserGame& game = GetServerBrowser()->game;
    // A LAN-only game still gets its description filled below, but is not marked active for the
    // master server.
    if (!(m->flags & kSessionLanOnly))
        game.active = 1;
    // Every keep-alive to the master server carries the description refreshed by the listener.
    game.entrySource = []() -> TServerDescription* {
        // The listener is looked up at each call and not captured, so the function follows a later
        // change of listener and gives null when there is none.
        TMultiPlayerMethods* listener = Session()->listener;
        return listener ? listener->UpdateServerEntry() : nullptr;
    };
    TServerDescription& d = game.description;
    // Clearing the whole field first removes the rest of a longer earlier name; the loop then
    // copies at most 31 characters.
    memset(d.name, 0, sizeof(d.name));
    const char16_t* name = m->serverName.GetString();
    for (int i = 0; i < 31 && name[i]; ++i)
        d.name[i] = name[i];
    // This comparison has to come before the new count is stored, or the two would be equal and
    // the refreshed flag would not be set. If the description still says 3 players and the session
    // has 1, the flag is set.
    const bool changed = d.players != uint16_t(m->playerCount);
    d.maxPlayers = uint16_t(m->maxPlayers);
    d.players = uint16_t(m->playerCount);
    d.flags = m->flags | ((m->flags & kSessionPassword) ? kServerFlagPassword : 0u) |
              (changed ? kServerFlagRefreshed : 0u);
}

// The counterpart of OnServerStarted, with the same test, so the session flags must still be those
// the game was started with.
void TMultiPlayerGameManager::OnServerStopped()
{
    if (!(Session()->flags & kSessionLanOnly))
        GetServerBrowser()->game.active = 0;
}

// Only the step from loading to playing asks for the game; the host's connection goes to playing
// directly and needs none. The request is sent before the state report, so the states the host
// packs can still show this player as loading. That does no harm, because TClientFullSync::Process
// leaves the local player's state as it is.
void TMultiPlayerGameManager::OnClientStateChange(int oldState, int newState)
{
    if (oldState == kPlayerLoading && newState == kPlayerActive)
        RequestFullSync();
    TServerStateChange message = __NewMessage<TServerStateChange>(kServerStateChange, Session()->localPlayerId);
    message.newState = newState;
    message.SendToServer(int(sizeof(message)));
}

void TMultiPlayerGameManager::RequestFullSync()
{
    TServerFullSync message = __NewMessage<TServerFullSync>(kServerFullSync, Session()->localPlayerId);
    message.SendToServer(int(sizeof(message)));
}

void TMultiPlayerGameManager::OnPlayerLeft(int playerId)
{
    if (playerId < 0 || playerId >= kMultiPlayerSlots)
        return;
    // The line is logged only once the slot is really free. A slot that is still leaving gets no
    // line here.
    if (aPlayer[playerId].state == kPlayerFree)
        Game::AddLogName("LocaMPPlayerDisconnected", aPlayer[playerId].name.GetString(), 5);
    TClientPlayerDelete message = __NewMessage<TClientPlayerDelete>(kClientPlayerDelete, playerId);
    message.SendToClients(kSendRelay, playerId, int(sizeof(message)));
}

namespace
{
// A control request or release of the local player to the server; a vehicle's attached implement
// follows its vehicle.
template <class T>
void SendControl(int id, TSyncObject* object, int (TMultiPlayerManager::*follow)(TSyncObject*))
{
    // The message names the object by its sync index, so both ends must have listed their objects
    // in the same order.
    T message = __NewMessage<T>(id, Session()->localPlayerId);
    message.syncIndex = object->GetSyncIndex();
    message.SendToServer(int(sizeof(message)));
    // A vehicle's own message goes out first; the implement then takes its own way through the
    // session manager. The member passed as follow matches the message type, so vehicle and
    // implement are both requested or both released.
    if (object->GetSyncClass() == kVehicleClass)
        if (TSyncObject* implement = gMultiPlayerMachines->GetAttachedImplement(object))
            (Session()->*follow)(implement);
}
}  // namespace

void TMultiPlayerGameManager::RequestControl(TSyncObject* object)
{
    SendControl<TServerControlActivate>(kServerControlActivate, object, &TMultiPlayerManager::RequestControl);
}

void TMultiPlayerGameManager::ReleaseControl(TSyncObject* object)
{
    SendControl<TServerControlDeactivate>(kServerControlDeactivate, object, &TMultiPlayerManager::ReleaseControl);
}

void TMultiPlayerGameManager::OnLanAnswer(TNetworkBroadcastData* answer)
{
    answer->gameValue = 0;
}

// Called through entrySource for each keep-alive while the game is listed. It returns the
// browser's own description, not a copy, so the caller must not free it. The name is not touched;
// it is set once in OnServerStarted.
TServerDescription* TMultiPlayerGameManager::UpdateServerEntry()
{
    TMultiPlayerManager* m = Session();
    if (!m->IsHosting())
        return nullptr;
    TServerDescription& d = GetServerBrowser()->game.description;
    d.players = uint16_t(m->playerCount);
    d.maxPlayers = uint16_t(m->maxPlayers);
    d.flags = m->flags | ((m->flags & kSessionPassword) ? kServerFlagPassword : 0u) | kServerFlagRefreshed;
    return &d;
}

// ---------------------------------------------------------------------------
// Full synchronisation

int TMultiPlayerGameManager::SendFullSync(int playerId)
{
    // The log lines carry the name of the handler that calls this method.
    const char* method = "TServerFullSync::Process";
    TMultiPlayerManager* m = Session();
    TMultiPlayerPlayer* p = m->GetPlayer(uint32_t(playerId));
    if (!p || !m->IsHosting())
        return 1;
    // The game is saved into memory and packed from there. The last context argument is 1 for
    // saving here and 0 for loading in TClientFullSync::Process, and both sides pass the same save
    // version.
    TMemoryStream stream;
    TGameSaveContext context(&stream, kGameSaveVersion, 1);
    if (Game::SaveGame(&context) != 0)
    {
        LogError(method, "playerid=%d: the game cannot be saved", playerId);
        return 1;
    }
    const uint32_t length = uint32_t(stream.GetSize());
    // compressBound gives the largest size the packed data can have, so the buffer is sized once.
    // It must not be resized after this, because head points into it.
    const uint32_t bound = uint32_t(compressBound(length));
    fullSyncBuffer.SetCount(int(kFullSyncHeaderSize + bound));
    uint8_t* buffer = fullSyncBuffer.GetData();
    TClientFullSync* head = reinterpret_cast<TClientFullSync*>(buffer);
    // The buffer is kept between calls, so the fixed part is cleared to keep bytes of an earlier
    // sync from travelling.
    memset(buffer, 0, kFullSyncHeaderSize);
    head->id = kClientFullSync;
    // A packed game may not fit the 16-bit size field: 200000 bytes would read as 3392. The field
    // therefore stays 0 and the receiver takes the size from the packet itself.
    head->size = 0;
    // The header's player id carries the unpacked length. The client needs it to size its buffer
    // and to check that the game arrived complete.
    head->playerId = int32_t(length);
    for (int i = 0; i < kMultiPlayerSlots; ++i)
    {
        // All sixteen slots are written, free ones too, so the client can replace its whole player
        // table.
        head->states[i] = aPlayer[i].state;
        head->names[i] = aPlayer[i].name;
    }
    // Goes in as the room behind the header and comes back as the number of bytes written.
    uint32_t packed = bound;
    const int status = CompressBuffer(stream.GetPointer(0), length, buffer + kFullSyncHeaderSize, &packed);
    // Only Z_STREAM_END means that the whole game was packed; any other status leaves an
    // incomplete stream and nothing is sent.
    if (status != Z_STREAM_END)
    {
        LogError(method, "playerid=%d: compression failed (%d)", playerId, status);
        return 1;
    }
    const uint32_t size = kFullSyncHeaderSize + packed;
    // The game travels as one packet, so the fixed part and the packed data together must stay
    // within the limit of the transport host.
    if (size > m->serverHost->host->maximumPacketSize)
    {
        LogError(method, "playerid=%d: the game takes %u bytes, more than a packet holds", playerId, size);
        return 1;
    }
    head->SendToClient(p->peerId, int(size));
    return 0;
}

// ---------------------------------------------------------------------------
// Client messages

int TClientConnect::Process(TNetworkMessage* packet)
{
    TMultiPlayerManager* m = Session();
    const TClientConnect message = Received<TClientConnect>(packet);
    // The slot number indexes aPlayer below, so a value outside 0..15 has to be dropped before it
    // is used.
    if (message.newPlayerId < 0 || message.newPlayerId >= kMultiPlayerSlots)
        return 1;
    m->SetLocalPlayer(message.newPlayerId);
    gMultiPlayerGameManager->aPlayer[message.newPlayerId].ResetGame();
    // The host's own client stops here: OnServerConnect has already accepted it, so it sends no
    // ServerClientInfo and only takes control of the world objects.
    if (message.newPlayerId == 0)
    {
        TSyncObject* objects[3] = {};
        Game::GetWorldObjects(objects);
        for (TSyncObject* object : objects)
            if (object)
                object->SetControlPlayerId(0);
        return 0;
    }
    Game::AddLogMessage("LocaMPConnected", 3);
    TServerClientInfoProof info;
    // Cleared and filled by hand, because __NewMessage expects the header fields directly in the
    // type, while here they lie in the nested info.
    memset(static_cast<void*>(&info), 0, sizeof(info));
    info.info.id = kServerClientInfo;
    info.info.size = uint16_t(sizeof(info));
    info.info.playerId = message.newPlayerId;
    const char16_t* name = Game::GetProfileName();
    __SetTextCut(info.info.name, name ? name : u"Anonymous");
    info.info.version = gMultiPlayerGameManager->protocolVersion;
    // The password itself does not travel. The server repeats the calculation from its own
    // password, the nonce it stored and the slot number, so all three must match. The proof is
    // sent for a game without a password too, since the server insists on the full message size.
    __MakePasswordProof(m->password.GetString(), message.nonce, message.newPlayerId, info.proof);
    // The size is that of the whole struct, so the send runs on from the header through info into
    // the proof behind it. The proof therefore has to stay in the same struct.
    info.info.SendToServer(int(sizeof(info)));
    return 0;
}

int TClientDisconnect::Process(TNetworkMessage* packet)
{
    const TClientDisconnect message = Received<TClientDisconnect>(packet);
    int kind = 0;
    const char* key = __DisconnectReasonKey(message.reason, &kind);
    // A negative id turns into a large unsigned number, -1 into 4294967295, which is no slot and
    // gives null. The handlers here rely on this conversion instead of testing for negative ids.
    TMultiPlayerPlayer* p = Session()->GetPlayer(uint32_t(message.playerId));
    Game::AddLogName(key, p ? p->name.GetString() : u"", kind);
    // Player 0: this connection is refused. A kicked player leaves when the server closes it.
    if (message.playerId == 0)
        gMultiPlayerGameManager->LeaveToMenu();
    return 0;
}

int TClientStartGame::Process(TNetworkMessage* packet)
{
    TClientStartGame message = Received<TClientStartGame>(packet);
    // The text is received as raw bytes and may lack its end, so it is clamped before anything
    // reads it as a string.
    __ClampReceivedText(message.level);
    const char* level = message.level.GetString();
    if (!IsStartableLevel(level))
    {
        LogError("TClientStartGame::Process", "'%s': not an installed level", level);
        gMultiPlayerGameManager->LeaveToMenu();
        return 1;
    }
    // A guest already running the host's level restarts it: no level load will report it ready, so it
    // counts as loaded at once and the client goes on to playing with the next session frame.
    const bool running = __IsLoadedLevel(level);
    Game::ShowGame();
    // Whether the level was already running had to be read before this call, which may replace the
    // loaded level.
    Game::NewGame(level);
    // Loading is set before the level may count as loaded. The later step from 5 to 6 is what
    // makes OnClientStateChange ask the host for the game; without passing through loading the
    // guest would play its own fresh level.
    Session()->SetClientState(kPlayerLoading, true);
    if (running)
        Session()->OnClusterLoad();
    return 0;
}

int TClientStateChange::Process(TNetworkMessage* packet)
{
    const TClientStateChange message = Received<TClientStateChange>(packet);
    TMultiPlayerPlayer* p = Session()->GetPlayer(uint32_t(message.playerId));
    if (!p)
        return 1;
    LogMessage("TClientStatusChange::Process", "playedid=%d newstate=%d", message.playerId, message.newState);
    // Other states are not taken from this message: a slot is freed by ClientPlayerDelete, and the
    // full sync sets the whole table.
    if (message.newState != kPlayerLoading && message.newState != kPlayerActive)
        return 1;
    p->state = message.newState;
    return 0;
}

int TClientPlayerNew::Process(TNetworkMessage* packet)
{
    TClientPlayerNew message = Received<TClientPlayerNew>(packet);
    __ClampReceivedText(message.name);
    LogMessage("TClientPlayerNew::Process", "");
    // AddPlayer gives 1 when the slot is in use, so a repeated message changes nothing and logs no
    // second arrival.
    if (Session()->AddPlayer(message.playerId, message.name.GetString()) != 0)
        return 1;
    Game::AddLogName("LocaMPNewPlayerConnected", message.name.GetString(), 5);
    return 0;
}

int TClientPlayerDelete::Process(TNetworkMessage* packet)
{
    const TClientPlayerDelete message = Received<TClientPlayerDelete>(packet);
    LogMessage("TClientPlayerDelete::Process", "");
    TMultiPlayerPlayer* p = Session()->GetPlayer(uint32_t(message.playerId));
    if (!p)
        return 1;
    // The name is logged before RemovePlayer gives up the record it is read from.
    Game::AddLogName("LocaMPPlayerDisconnected", p->name.GetString(), 5);
    Session()->RemovePlayer(message.playerId);
    return 0;
}

namespace
{
// A control change the server relayed: the player's slot must be used and the object listed.
int ApplyControl(const char* method, int32_t playerId, int32_t syncIndex, bool activate)
{
    LogMessage(method, "objectid=%d", syncIndex);
    TMultiPlayerManager* m = Session();
    TSyncObject* object = m->FindSyncObject(syncIndex);
    if (!m->GetPlayer(uint32_t(playerId)) || !object)
        return 1;
    // The server has already decided who controls the object, so the client sets the new holder
    // without looking at the old one; -1 means nobody.
    object->SetControlPlayerId(activate ? playerId : -1);
    return 0;
}
}  // namespace

int TClientControlActivate::Process(TNetworkMessage* packet)
{
    const TClientControlActivate message = Received<TClientControlActivate>(packet);
    return ApplyControl("TClientControlActivate::Process", message.playerId, message.syncIndex, true);
}

int TClientControlDenied::Process(TNetworkMessage*)
{
    return 0;
}

int TClientControlDeactivate::Process(TNetworkMessage* packet)
{
    const TClientControlDeactivate message = Received<TClientControlDeactivate>(packet);
    return ApplyControl("TClientControlDeactivate::Process", message.playerId, message.syncIndex, false);
}

int TClientFullSync::Process(TNetworkMessage* packet)
{
    const char* method = "TClientFullSync::Process";
    LogMessage(method, "");
    TMultiPlayerManager* m = Session();
    TClientFullSync message = Received<TClientFullSync>(packet);
    const int32_t length = message.GetStreamLength();
    // The subtraction is unsigned and relies on the dispatcher having dropped packets below the
    // registered size; a shorter one would wrap to a huge payload size.
    const uint32_t payloadSize = packet->size - kFullSyncHeaderSize;
    const uint8_t* payload = packet->data + kFullSyncHeaderSize;
    const int64_t limit = sFullSyncLimit.GetValue().GetInt();
    // The game arrives whole or not at all: its length within the limit, an empty payload only
    // for an empty game, else a zlib stream that ends with exactly that many bytes.
    const char* fault = nullptr;
    DArray<uint8_t, 0> game;
    // The length is tested before it sizes a buffer, so a negative or oversized announcement
    // reserves no memory. With the default limit 67108864 is accepted and 67108865 refused.
    if (length < 0 || length > limit)
        fault = "length out of range";
    else if (payloadSize == 0 && length != 0)
        fault = "no data";
    else if (payloadSize > 0)
    {
        // One byte more than needed, so there is a real buffer even when a payload unpacks to an
        // empty game of length 0.
        game.SetCount(length + 1);
        // Goes in as the room for the game, without the extra byte, and comes back as the number
        // of bytes unpacked.
        uint32_t produced = uint32_t(length);
        // The stream has to end properly and give the announced length as well. If 1000 bytes are
        // announced and the stream ends after 900, the game is refused as damaged.
        if (DecompressBuffer(payload, payloadSize, game.GetData(), &produced) != Z_STREAM_END ||
            produced != uint32_t(length))
            fault = "damaged data";
    }
    // All checks are done before a slot or the game is touched, so a refused sync leaves no
    // half-changed table behind.
    if (fault)
    {
        LogError(method, "game of %d bytes refused: %s", length, fault);
        gMultiPlayerGameManager->LeaveToMenu();
        return 1;
    }
    int used = 0;
    for (int i = 0; i < kMultiPlayerSlots; ++i)
    {
        TMultiPlayerPlayer* p = m->players[i];
        if (!p)
            continue;
        // The host packed its table when this player may still have been loading there, so the
        // local state is kept and only the others are taken over.
        if (!p->IsLocal())
            p->state = KnownState(message.states[i]);
        __ClampReceivedText(message.names[i]);
        p->SetName(message.names[i].GetString());
        // Counted after the state is set, so unknown values have already become free. States 6, 6
        // and 5 with the rest free give 3.
        used += p->state != kPlayerFree;
    }
    m->playerCount = used;
    TMemoryStream stream;
    // The stream reads from the memory of game, which must therefore outlive it; being declared
    // earlier, it is destroyed later.
    stream.OpenBuffer(game.GetData(), length);
    TGameSaveContext context(&stream, kGameSaveVersion, 0);
    Game::LoadGame(&context);
    // Loading is the last long stall of the join, so the usual time-outs may return only after it.
    m->EndStall(m->localPlayerId);
    return 0;
}

int TClientChat::Process(TNetworkMessage* packet)
{
    TClientChat message = Received<TClientChat>(packet);
    __ClampReceivedText(message.text);
    char line[kChatCharacters];
    LogMessage("TClientChat::Process", "playerid=%d message='%s'", message.playerId,
               Narrow(message.text.GetString(), line, int(sizeof(line))));
    // The log gets the line in any case, but the player sees it only when the sender's slot is in
    // use here.
    if (Session()->GetPlayer(uint32_t(message.playerId)))
        Game::AddLogText(message.text.GetString());
    return 0;
}

// ---------------------------------------------------------------------------
// Server messages

int TServerStateChange::Process(TNetworkMessage* packet)
{
    // A copy that is not const, because the same message is changed and sent on below.
    TServerStateChange message = Received<TServerStateChange>(packet);
    TMultiPlayerPlayer* p = Session()->GetPlayer(uint32_t(message.playerId));
    if (!p)
        return 1;
    LogMessage("TServerStatusChange::Process", "playedid=%d newstate=%d", message.playerId, message.newState);
    // A player only ever reports that it loads or plays; a leaving or kicked player's slot runs out
    // whatever the player sends.
    if (p->state == kPlayerLeaving || (message.newState != kPlayerLoading && message.newState != kPlayerActive))
        return 1;
    p->state = message.newState;
    // Only the id changes; the remaining bytes go to the clients as they are. TServerStateChange
    // and TClientStateChange must therefore keep the same layout and size.
    message.id = kClientStateChange;
    message.SendToClients(kSendRelay, message.playerId, int(sizeof(message)));
    return 0;
}

int TServerClientInfo::Process(TNetworkMessage* packet)
{
    TMultiPlayerManager* m = Session();
    TServerClientInfoProof message;
    memset(static_cast<void*>(&message), 0, sizeof(message));
    // Copies no more than the struct holds; when the packet is shorter, the rest stays zero from
    // the line above. The true packet size is checked further down.
    memcpy(static_cast<void*>(&message), packet->data, packet->size < sizeof(message) ? packet->size : sizeof(message));
    const int32_t playerId = message.info.playerId;
    TMultiPlayerPlayer* p = m->GetPlayer(uint32_t(playerId));
    // Once per connection: an accepted player keeps its name.
    if (!p || p->accepted)
        return 1;
    __ClampReceivedText(message.info.name);
    // The name is stored before the version and the password are checked, so that the log lines
    // about a refusal can show it.
    p->SetName(message.info.name.GetString());
    LogMessage("TServerClientInfo::Process", "playerid=%d '%S'", playerId, p->name.GetString());
    // The size has to match exactly. A packet without the proof, or one with extra bytes, is
    // treated like a wrong protocol version.
    if (message.info.version != kProtocolVersion || packet->size != sizeof(message))
    {
        // Logged before RefusePlayer, which frees the slot the name is read from.
        Game::AddLogName("LocaMPInvalidversion", p->name.GetString(), 7);
        gMultiPlayerGameManager->RefusePlayer(playerId, kReasonInvalidVersion);
        return 1;
    }
    if (m->flags & kSessionPassword)
    {
        uint8_t expected[kProofSize];
        // The nonce was made for this connection when it got its slot, so a proof recorded from a
        // join with another nonce does not fit.
        __MakePasswordProof(m->password.GetString(), gMultiPlayerGameManager->aPlayer[playerId].nonce, playerId,
                            expected);
        if (!__ProofsEqual(expected, message.proof))
        {
            Game::AddLogName("LocaMPDisconnectInvalidPassword", p->name.GetString(), 7);
            gMultiPlayerGameManager->RefusePlayer(playerId, kReasonInvalidPassword);
            return 1;
        }
    }
    Game::AddLogName("LocaMPConnecting", p->name.GetString(), 3);
    // From here on the slot may send messages other than the handshake. The guest answers
    // ClientStartGame with a state change, which would be dropped without this mark.
    p->accepted = 1;
    TClientStartGame start = __NewMessage<TClientStartGame>(kClientStartGame, playerId);
    __SetTextCut(start.level, Game::GetRepositoryName());
    start.SendToClient(p->peerId, int(sizeof(start)));
    return 0;
}

namespace
{
// The requester's slot and the object a control request names; null when either is missing.
TSyncObject* ControlTarget(const char* method, int32_t playerId, int32_t syncIndex)
{
    LogMessage(method, "playerid=%d objectid=%d", playerId, syncIndex);
    TMultiPlayerManager* m = Session();
    return m->GetPlayer(uint32_t(playerId)) ? m->FindSyncObject(syncIndex) : nullptr;
}
}  // namespace

int TServerControlActivate::Process(TNetworkMessage* packet)
{
    const char* method = "TServerControlActivate::Process";
    const TServerControlActivate message = Received<TServerControlActivate>(packet);
    TSyncObject* object = ControlTarget(method, message.playerId, message.syncIndex);
    // The first request for a free object wins; the others get no answer.
    if (!object || object->GetControlPlayerId() != -1)
        return 1;
    object->SetControlPlayerId(message.playerId);
    // The object is asked again because it may not have taken the new holder. In that case nothing
    // is relayed, so the clients do not show a control the server does not have.
    if (object->GetControlPlayerId() != message.playerId)
    {
        LogError(method, "unable to assign pid %d to object %d", message.playerId, message.syncIndex);
        return 1;
    }
    TClientControlActivate relay = __NewMessage<TClientControlActivate>(kClientControlActivate, message.playerId);
    relay.syncIndex = message.syncIndex;
    // The requester is not left out, as this relay is its only confirmation; the host is, because
    // its objects were changed above. If player 3 asks for a free object, its holder goes from -1
    // to 3 and the clients in slots 1 to 15 that are in use are told, slot 3 among them.
    relay.SendToClients(kSendNotHost, message.playerId, int(sizeof(relay)));
    return 0;
}

int TServerControlDeactivate::Process(TNetworkMessage* packet)
{
    const char* method = "TServerControlDeactivate::Process";
    const TServerControlDeactivate message = Received<TServerControlDeactivate>(packet);
    TSyncObject* object = ControlTarget(method, message.playerId, message.syncIndex);
    if (!object)
        return 1;
    // Only the holder can give an object up: when player 2 holds it, a release from player 3 is
    // logged and changes nothing.
    if (object->GetControlPlayerId() != message.playerId)
    {
        LogError(method, "object owned by %d", object->GetControlPlayerId());
        return 1;
    }
    object->SetControlPlayerId(-1);
    TClientControlDeactivate relay = __NewMessage<TClientControlDeactivate>(kClientControlDeactivate, message.playerId);
    relay.syncIndex = message.syncIndex;
    relay.SendToClients(kSendNotHost, message.playerId, int(sizeof(relay)));
    return 0;
}

int TServerDisconnect::Process(TNetworkMessage* packet)
{
    const TServerDisconnect message = Received<TServerDisconnect>(packet);
    LogMessage("TServerDisconnect::Process", "playerid=%d disconnect %d", message.playerId, message.reason);
    Session()->PlayerLeave(message.playerId);
    return 0;
}

int TServerFullSync::Process(TNetworkMessage* packet)
{
    const TServerFullSync message = Received<TServerFullSync>(packet);
    TMultiPlayerPlayer* p = Session()->GetPlayer(uint32_t(message.playerId));
    if (!p)
        return 1;
    LogMessage("TServerFullSync::Process", "playerid=%d", message.playerId);
    // Saving and packing the whole game is costly: one answer per join, whatever a player asks.
    TMultiPlayerGamePlayer& player = gMultiPlayerGameManager->aPlayer[message.playerId];
    // The mark belongs to the slot and is cleared by ResetGame when a new connection takes it, so
    // a player who joins again gets the game again.
    if (player.fullSynced)
    {
        LogError("TServerFullSync::Process", "playerid=%d: the game was sent already", message.playerId);
        return 1;
    }
    // On failure the mark stays clear, so the player may ask again.
    if (gMultiPlayerGameManager->SendFullSync(message.playerId) != 0)
        return 1;
    player.fullSynced = 1;
    Session()->EndStall(message.playerId);
    // The other clients hear of the player only now, after the game has been sent, not already at
    // the handshake. The new player is skipped, as it gets the whole table with the sync.
    TClientPlayerNew added = __NewMessage<TClientPlayerNew>(kClientPlayerNew, message.playerId);
    added.name = p->name;
    added.SendToClients(kSendRelay, message.playerId, int(sizeof(added)));
    Game::AddLogMessage("LocaMPNewPlayerConnected", 5);
    return 0;
}

int TServerChat::Process(TNetworkMessage* packet)
{
    TServerChat message = Received<TServerChat>(packet);
    __ClampReceivedText(message.text);
    char line[kChatCharacters];
    LogMessage("TServerChat::Process", "playerid=%d message='%s'", message.playerId,
               Narrow(message.text.GetString(), line, int(sizeof(line))));
    TClientChat relay = __NewMessage<TClientChat>(kClientChat, message.playerId);
    relay.text = message.text;
    // With filter 0 every used slot gets the line, the sender and the host's own client included,
    // so TClientChat::Process is the one place where chat is shown.
    relay.SendToClients(0, message.playerId, int(sizeof(relay)));
    return 0;
}

// ---------------------------------------------------------------------------
// Console

ONDA_COMMAND(network_message, "", "", 0)
{
    if (flag)
        return 0;
    if (!gCommandManager->CheckParameters(instruction, 1))
        return 0;
    SUniString<kChatCharacters> text;
    __SetTextCut(text, instruction->GetText(0));
    // The result is not used, so outside a session the command ends without sending anything.
    TServerChat::Send(text.GetString());
    return 0;
}
