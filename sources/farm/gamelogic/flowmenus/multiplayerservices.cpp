/*
 * Answers the multiplayer menus and the chat overlay by passing each request on to the multiplayer
 * manager or the server browser. The manager may be absent: actions then return 1 or do nothing,
 * and queries return 0 or null. For a listed Internet game the calls have an order:
 * ConnectToServer starts an operation, IsOperationRunning tells when it is over, and only then
 * does GetConnectAddress give the address that JoinServer needs. Callers reach the object through
 * GetMultiplayerServices, so a replacement takes effect at their next call.
 */
#include "farm/gamelogic/flowmenus/multiplayerservices.h"

#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/hud/chat.ux.h"
#include "network/multiplayer/gamemessages.h"
#include "network/multiplayer/multiplayer.h"
#include "network/settings.h"

namespace
{
TDeferredVariable sServerPort("multiplayer.game.port.server");
TDeferredVariable sClientPort("multiplayer.game.port.client");
}  // namespace

int TMultiplayerServices::IsActive() { return gMultiPlayerManager && gMultiPlayerManager->IsActive(); }

void TMultiplayerServices::Disconnect()
{
    if (gMultiPlayerManager)
        gMultiPlayerManager->Disconnect(false);
}

void TMultiplayerServices::StopHost()
{
    if (gMultiPlayerManager)
        gMultiPlayerManager->StopServer();
}

int TMultiplayerServices::CreateServer(const char16_t* name, int maxPlayers, uint32_t flags, const char16_t* password,
                                       int internet)
{
    if (!gMultiPlayerManager)
        return 1;
    // Only an Internet game hands over the browser's game object; a LAN game passes null.
    return gMultiPlayerManager->CreateServer(name, maxPlayers, flags, password,
                                             internet ? &GetServerBrowser()->game : nullptr);
}

int TMultiplayerServices::JoinServer(const char* address, int port, int localPort, const char16_t* password)
{
    return gMultiPlayerManager ? gMultiPlayerManager->JoinServer(address, port, localPort, password) : 1;
}

int TMultiplayerServices::GetServerPort() { return __GetPortSetting(&sServerPort); }
int TMultiplayerServices::GetClientPort() { return __GetPortSetting(&sClientPort); }

void TMultiplayerServices::LanSearch() { GetServerBrowser()->lan.Search(); }
int TMultiplayerServices::LanCount() { return GetServerBrowser()->lan.GetCount(); }

int TMultiplayerServices::LanEntry(int index, TServerEntry* entry)
{
    // An index outside the current list returns 1 and leaves the entry untouched.
    const TLanServerBrowser& lan = GetServerBrowser()->lan;
    if (index < 0 || index >= lan.GetCount())
        return 1;
    *entry = lan.GetEntry(index);
    return 0;
}

void TMultiplayerServices::RefreshServerList() { GetServerBrowser()->client.RefreshServerList(); }
int TMultiplayerServices::ServerCount() { return GetServerBrowser()->client.GetServerCount(); }
int TMultiplayerServices::GetServer(int index, TServerInfo* info) { return GetServerBrowser()->client.GetServer(index, info); }
int TMultiplayerServices::IsServerReady(int index) { return GetServerBrowser()->client.IsServerReachable(index); }
int TMultiplayerServices::ConnectToServer(int index) { return GetServerBrowser()->client.ConnectToServer(index); }
int TMultiplayerServices::IsOperationRunning() { return GetServerBrowser()->client.IsOperationRunning(); }

int TMultiplayerServices::GetConnectAddress(TNetworkAddress* address, uint32_t* gameKey)
{
    TServerBrowserClient& client = GetServerBrowser()->client;
    TServerInfo info;
    // The order of the tests matters: info is filled by GetConnectServer, so its state may be read
    // only after that call returned 0. On failure neither output is written.
    if (client.GetResult() != 1 || client.GetConnectServer(&info) != 0 || info.state != TServerBrowserClient::kAnswered)
        return 1;
    // A game that answered on its local address is joined there.
    *address = info.local ? info.entry.second : info.entry.first;
    *gameKey = info.entry.key;
    return 0;
}

void TMultiplayerServices::StopOperation() { GetServerBrowser()->client.Terminate(); }

int TMultiplayerServices::ChatPlayerCount() { return gMultiPlayerManager ? gMultiPlayerManager->playerCount : 0; }

const char16_t* TMultiplayerServices::ChatPlayerName(int index)
{
    // The sign is tested before the cast, since -1 would turn into 4294967295 as an unsigned
    // index.
    TMultiPlayerPlayer* player = gMultiPlayerManager && index >= 0 ? gMultiPlayerManager->GetPlayer(uint32_t(index)) : nullptr;
    return player ? player->name.GetString() : nullptr;
}

int TMultiplayerServices::SendChat(const char16_t* text) { return gMultiPlayerManager ? TServerChat::Send(text) : 1; }

int TMultiplayerServices::ChatPlayerColour(int index, UX::TColor* colour)
{
    // Unlike the calls that return 0 for success, this one returns 1 when the colour was written
    // and 0 for an index outside the table.
    if (index < 0 || index >= kChatSenders)
        return 0;
    // Bytes become fractions of one: 255 gives 1.0 and 51 gives 0.2.
    const uint8_t* c = kChatSenders_[index].colour;
    *colour = UX::TColor{c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f};
    return 1;
}

namespace
{
TMultiplayerServices sGameServices;
TMultiplayerServices* sServices = &sGameServices;
}  // namespace

TMultiplayerServices* GetMultiplayerServices() { return sServices; }
void SetMultiplayerServices(TMultiplayerServices* services)
{
    // The pointer is kept and never deleted here, so an installed object must outlive its use.
    // Null selects the default object, which keeps sServices non-null.
    sServices = services ? services : &sGameServices;
    // Passes sServices rather than the argument, so that after a null the chat gets the default
    // object too.
    SetChatDialogSession(sServices);
}
