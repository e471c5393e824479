#pragma once
// What the multiplayer menus need of the session and the server browser. The default object serves
// every call from the multiplayer manager and the process's server browser (its LAN list and its
// master-server client, read through their locked accessors); tests install a recording one.

#include <cstdint>

#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/menus/chatdialog.h"
#include "network/masterserver.h"
#include "network/serverbrowser.h"

// It is also the chat overlay's session: the multiplayer manager's players, its chat message and the
// chat's player colours.
class TMultiplayerServices : public TChatDialogSession
{
public:
    virtual ~TMultiplayerServices() {}

    // TMultiPlayerManager::IsActive.
    virtual int IsActive();
    // TMultiPlayerManager::Disconnect with reason 0.
    virtual void Disconnect();
    // The network host shut down (TMultiPlayerManager::StopServer).
    virtual void StopHost();
    // TMultiPlayerManager::CreateServer; an Internet game registers through the server browser. 0.
    virtual int CreateServer(const char16_t* name, int maxPlayers, uint32_t flags, const char16_t* password,
                             int internet);
    // TMultiPlayerManager::JoinServer. 0.
    virtual int JoinServer(const char* address, int port, int localPort, const char16_t* password);
    // The game-server port and the local client port settings.
    virtual int GetServerPort();
    virtual int GetClientPort();

    // The LAN list: a new search (the list emptied), its count and its entries (0 copied).
    virtual void LanSearch();
    virtual int LanCount();
    virtual int LanEntry(int index, TServerEntry* entry);

    // The master-server list: a refresh, its count, its entries (0 copied), whether a listed game
    // answered its ping.
    virtual void RefreshServerList();
    virtual int ServerCount();
    virtual int GetServer(int index, TServerInfo* info);
    virtual int IsServerReady(int index);
    // Starts connecting to a listed game (hole punching): 0 started.
    virtual int ConnectToServer(int index);
    // The browser's operation still runs.
    virtual int IsOperationRunning();
    // After the connection operation: 0 with the game's address to join, 1 when it failed.
    virtual int GetConnectAddress(TNetworkAddress* address, uint32_t* gameKey);
    // The browser's operation thread is told to stop.
    virtual void StopOperation();

    int ChatPlayerCount() override;
    const char16_t* ChatPlayerName(int index) override;
    int SendChat(const char16_t* text) override;
    int ChatPlayerColour(int index, UX::TColor* colour) override;
};

TMultiplayerServices* GetMultiplayerServices();
// Installs services (null: the game's again); the chat overlay follows them.
void SetMultiplayerServices(TMultiplayerServices* services);
