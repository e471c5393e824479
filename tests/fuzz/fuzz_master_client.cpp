// Master-server datagrams as the browser client's socket receives them, routed through the browser
// client's handlers: the page count, pages of the server list, hole-punch answers, the games' hole
// punches and pongs; the list is then sorted and read as the join menu reads it.
#include <cstdlib>

#include "core/system/memory.h"
#include "fuzz.h"
#include "network/serverbrowser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    static TServerBrowserClient* owner = new TServerBrowserClient();
    static TServerBrowserSocket* socket = New<TServerBrowserSocket>();
    // Datagrams come from the master server's address, so that its answers are handled.
    const TNetworkAddress master = {0x7F000001u, 43111, 0};
    owner->masterAddress = master;
    owner->pageCount = 4;
    socket->Attach(-1, data, int(size), master);
    const int result = owner->Dispatch(socket);
    if (result < 0 || result > 2)
        abort();
    socket->ClearReceivedHeader();
    TServerInfo info;
    for (int i = 0; owner->GetServer(i, &info) == 0; ++i)
        if (info.entry.name[31] != 0)
            abort();
    if (owner->serverList.GetCount() > 4096)
        owner->serverList.Clear();
    return 0;
}
