// Master-server datagrams as the hosting game's filter takes them from its transport socket,
// routed through the game side's handler table: registration, keep-alive and withdrawal answers,
// hole-punch requests and the clients' pings, which are answered with a pong.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>

#include "core/system/memory.h"
#include "fuzz.h"
#include "network/masterserver.h"

namespace
{
class TGameSide : public TServerBrowserMessageHandler<TGameSide, TServerBrowserSocket>
{
public:
    TGameSide()
    {
        RegisterHandler<&TGameSide::OnCreateResult>();
        RegisterHandler<&TGameSide::OnDestroyResult>();
        RegisterHandler<&TGameSide::OnAliveResult>();
        RegisterHandler<&TGameSide::OnBeginHolePunch>();
        RegisterHandler<&TGameSide::OnPing>();
    }
    int OnCreateResult(const TMsgServerCreateResult* m, TServerBrowserSocket*)
    {
        sum += m->result + m->gameKey + m->token + m->publicAddress.address;
        return 0;
    }
    int OnDestroyResult(const TMsgServerDestroyResult*, TServerBrowserSocket*) { return 0; }
    int OnAliveResult(const TMsgServerAliveResult* m, TServerBrowserSocket*)
    {
        sum += m->result;
        return 0;
    }
    int OnBeginHolePunch(const TMsgServerBeginHolePunch* m, TServerBrowserSocket*)
    {
        sum += m->first.address + m->second.port;
        return 0;
    }
    int OnPing(const TMsgClientPing* m, TServerBrowserSocket* socket)
    {
        TMsgGamePong pong = {m->serverKey, 0, m->sendTime};
        return socket->SendMessage(socket->peerAddress, pong);
    }
    uint32_t sum = 0;
};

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
    static TGameSide* owner = new TGameSide();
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
    socket->Attach(transport, data, int(size), TNetworkAddress{0x7F000001u, ntohs(own.sin_port), 0});
    const int result = owner->Dispatch(socket);
    if (result < 0 || result > 4)
        abort();
    socket->Close();
    return 0;
}
