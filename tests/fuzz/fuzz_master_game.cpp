// Master-server datagrams as the hosting game's filter takes them from its transport socket,
// routed through the hosted game's handlers: registration, keep-alive and withdrawal answers,
// hole-punch requests and the clients' pings, which are answered with a pong.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>

#include "core/system/memory.h"
#include "fuzz.h"
#include "network/serverbrowser.h"

namespace
{
// The transport socket the datagrams came in on (pongs leave through it).
int TransportSocket()
{
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    return s;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    static TServerBrowserGame* owner = new TServerBrowserGame();
    static TServerBrowserSocket* socket = New<TServerBrowserSocket>();
    static const int transport = TransportSocket();
    // Pongs go back to the transport socket itself, where nobody reads them: drain first.
    char sink[256];
    while (recv(transport, sink, sizeof(sink), MSG_DONTWAIT) >= 0)
    {
    }
    sockaddr_in own = {};
    socklen_t ownSize = sizeof(own);
    getsockname(transport, reinterpret_cast<sockaddr*>(&own), &ownSize);
    // Datagrams come from the master server's address, so that its answers are handled.
    const TNetworkAddress master = {0x7F000001u, ntohs(own.sin_port), 0};
    owner->masterAddress = master;
    socket->Attach(transport, data, int(size), master);
    const int result = owner->Dispatch(socket);
    if (result < 0 || result > 4)
        abort();
    socket->Close();
    return 0;
}
