// The process-wide server browser.
#include "network/serverbrowser.h"

#include <cstring>

TServerBrowserGame::TServerBrowserGame() : active(0)
{
    memset(&description, 0, sizeof(description));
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
