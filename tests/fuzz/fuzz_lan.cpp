// LAN discovery datagrams as they arrive on the hosting game's listen socket and on the searcher's
// socket: each part of the input is one datagram (its first byte picks the socket: even the listen
// socket, odd the search socket), sent over loopback and read by the network update's LAN poll; the
// answers are filled as a hosting game does and listed by the LAN server list.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "engine/system/command.h"
#include "fuzz.h"
#include "network/broadcast.h"
#include "network/networkmanager.h"

namespace
{
class TFiller : public TNetworkBroadcastServerMethods
{
public:
    void FillAnswer(TNetworkBroadcastData* data) override
    {
        static const char16_t kName[] = u"Fuzz Farm";
        memcpy(data->name, kName, sizeof(kName));
        data->nameLength = sizeof(kName) / 2;
        data->players = 1;
        data->maxPlayers = 8;
        data->flags = kBroadcastPasswordFlag;
    }
} sFiller;

uint16_t PortOf(int socket)
{
    sockaddr_in a = {};
    socklen_t size = sizeof(a);
    getsockname(socket, reinterpret_cast<sockaddr*>(&a), &size);
    return ntohs(a.sin_port);
}

struct TLoopback
{
    TLoopback()
    {
        gCommandManager->FindVariable(TName("multiplayer.broadcast.address"))->_Set(TVariableValue::Name("127.0.0.1"));
        TNetworkBroadcast& broadcast = gNetworkManager->broadcast;
        if (broadcast.Listen(0) != 0)
            abort();
        broadcast.serverListener = &sFiller;
        listenPort = PortOf(broadcast.listenSocket);
        if (browser.Search() != 0)
            abort();
        searchPort = PortOf(broadcast.searchSocket);
        sender = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(sender, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    }
    void Send(uint16_t port, const std::string& bytes)
    {
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        sendto(sender, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    }
    void DrainAnswers()
    {
        char buffer[128];
        while (recv(sender, buffer, sizeof(buffer), MSG_DONTWAIT) >= 0)
        {
        }
    }
    TLanServerBrowser browser;
    uint16_t listenPort = 0;
    uint16_t searchPort = 0;
    int sender = -1;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    static TLoopback* loopback = new TLoopback();
    TFuzzParts parts(data, size);
    for (int i = 0; i < 16; ++i)
    {
        const std::string part = parts.Next();
        if (part.empty())
            break;
        loopback->Send((part[0] & 1) ? loopback->searchPort : loopback->listenPort, part.substr(1));
    }
    gNetworkManager->broadcast._Update(kBroadcastSideSearch);
    gNetworkManager->broadcast._Update(kBroadcastSideListen);
    for (int i = 0; i < loopback->browser.GetCount(); ++i)
    {
        const TServerEntry& e = loopback->browser.GetEntry(i);
        if (e.name[31] != 0 || e.key != 0 || !(e.first == e.second))
            abort();
    }
    loopback->browser.Clear();
    loopback->DrainAnswers();
    return 0;
}
