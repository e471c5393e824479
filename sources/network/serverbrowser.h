#pragma once
// The process-wide server browser: the hosted game's part towards the master server, the LAN list
// of answering games and the browser's UDP socket. The multiplayer menus and the multiplayer game
// manager reach it through GetServerBrowser.

#include <cstdint>

#include "network/broadcast.h"
#include "network/masterserver.h"

// What the hosted game shows the master server: whether it wants to be listed and its description,
// written directly by the game side. Registration and keep-alive run where this part is the server
// host's datagram filter.
class TServerBrowserGame
{
public:
    TServerBrowserGame();

public:
    int32_t active;
    TServerDescription description;
};

class TServerBrowser
{
public:
    TServerBrowser() = default;
    // The socket closed, the LAN list emptied, then the parts destroyed.
    ~TServerBrowser();
    TServerBrowser(const TServerBrowser&) = delete;
    TServerBrowser& operator=(const TServerBrowser&) = delete;

public:
    TServerBrowserGame game;
    TLanServerBrowser lan;
    TServerBrowserSocket socket;
};

// The server browser, created on first use and destroyed at exit.
TServerBrowser* GetServerBrowser();
