// The process-wide server browser.
#include "network/serverbrowser.h"

#include <cstring>

#include "core/system/log.h"

TServerBrowserGame::TServerBrowserGame() : active(0)
{
    memset(&description, 0, sizeof(description));
}

void TServerBrowserGame::SetActive(int32_t flag)
{
    if (flag && !active)
        LogError("TServerBrowserGame::SetActive",
                 "no registration with the master server: the game is listed on the LAN only");
    active = flag;
}

TServerBrowser::~TServerBrowser()
{
    socket.Close();
    lan.Clear();
}

TServerBrowser* GetServerBrowser()
{
    static TServerBrowser browser;
    return &browser;
}
