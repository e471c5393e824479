#pragma once
// The multiplayer session as the network console commands drive it. The multiplayer manager
// installs its implementation in gNetworkSession; while none is installed the commands report
// that there is no session service.

#include <cstdint>

class TNetworkConnectionFilter;

class TNetworkSession
{
public:
    // Hosts a game (the password may be null, the filter null): 0.
    virtual int CreateServer(const char16_t* name, int maxPlayers, uint32_t flags, const char16_t* password,
                             TNetworkConnectionFilter* filter) = 0;
    // 0; 1 without a server host record; 2 when the record holds no host.
    virtual int StopServer() = 0;
    // 0 kicked; 1 not hosting; 2 the name is player 0's; 5 no player of that name could be kicked.
    virtual int KickPlayerByName(const char* name) = 0;
    // Joins the game at host:port from the local port (the password may be null): 0.
    virtual int JoinServer(const char* host, int port, int localPort, const char16_t* password) = 0;
    // Leaves the session (at once when destroy is set): 0; 1 outside a session.
    virtual int Disconnect(bool destroy) = 0;
    // The name of the current session, empty when none.
    virtual const char16_t* GetServerName() = 0;

protected:
    ~TNetworkSession() = default;
};

// The session service, null until the multiplayer manager installs itself.
extern TNetworkSession* gNetworkSession;
