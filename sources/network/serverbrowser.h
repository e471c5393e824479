#pragma once
// The process-wide server browser: the hosted game's part towards the master server, the LAN list
// of answering games and the browser's UDP socket. The multiplayer menus and the multiplayer game
// manager reach it through GetServerBrowser.

#include <cstdint>

#include "network/broadcast.h"
#include "network/masterserver.h"

// What the hosted game shows the master server: whether it wants to be listed and its description.
// Registration with the master server is not part of this program yet: asking for it is logged as
// an error and the game is found on the LAN only.
class TServerBrowserGame
{
public:
    TServerBrowserGame();
    // 1: the owner wants the game listed.
    void SetActive(int32_t flag);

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
