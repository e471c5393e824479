// Writes the seed corpus and the dictionaries of the network fuzz targets (lan, master_client,
// master_game) from the network code's own datagram layouts and framing:
// fuzz_seeds_network CORPUS_FOLDER DICT_FOLDER. The output is checked in; run this again when a
// format changes.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/system/memory.h"
#include "network/broadcast.h"
#include "network/masterserver.h"

namespace
{
std::string gCorpus;
std::string gDict;

void Write(const std::string& path, const std::string& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) || fclose(f) != 0)
    {
        perror(path.c_str());
        exit(1);
    }
}

void Seed(const char* target, const char* name, const std::string& bytes)
{
    const std::string dir = gCorpus + "/" + target;
    mkdir(dir.c_str(), 0755);
    Write(dir + "/" + name, bytes);
}

template <class T>
std::string Bytes(const T& value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof(T));
}

// One datagram of the LAN target: the socket selector and the datagram, as a length-prefixed part.
std::string Part(int side, const std::string& datagram)
{
    const std::string body = std::string(1, char(side)) + datagram;
    const uint16_t n = uint16_t(body.size());
    return Bytes(n) + body;
}

TNetworkBroadcastData Discovery(const char16_t* name, uint32_t nameLength)
{
    TNetworkBroadcastData d;
    memset(&d, 0, sizeof(d));
    d.gameId = __LanGameId();
    for (int i = 0; name[i] && i < kBroadcastNameUnits; ++i)
        d.name[i] = name[i];
    d.nameLength = nameLength;
    d.players = 2;
    d.maxPlayers = 8;
    d.flags = kBroadcastPasswordFlag;
    d.gameValue = 7;
    return d;
}

// A datagram as the protocol's socket frames it: sent to itself over loopback and received.
class TFramer
{
public:
    TFramer() : socket(New<TServerBrowserSocket>())
    {
        if (socket->Open() != 0 || socket->Bind(0) != 0)
            exit(1);
        self = TNetworkAddress{0x7F000001u, socket->localAddress.port, 0};
    }
    ~TFramer() { Delete(socket); }
    template <class T>
    std::string Frame(const T& payload)
    {
        return Received(socket->SendMessage(self, payload));
    }
    // A page of the server list with its entries after the fixed part.
    std::string Page(uint32_t count)
    {
        TServerBrowserHeader* h = socket->GetSendHeader();
        *h = {kServerBrowserMagic, kServerBrowserVersion, ServerBrowserMessageId<TMsgServerGetPageResult>(),
              uint16_t(sizeof(TMsgServerGetPageResult)), uint16_t((count - 1) * sizeof(TServerEntry))};
        TMsgServerGetPageResult* page =
            reinterpret_cast<TMsgServerGetPageResult*>(socket->sendDatagram + kServerBrowserHeaderSize);
        page->unused = 0;
        page->pageIndex = 0;
        page->entryCount = count;
        for (uint32_t i = 0; i < count; ++i)
        {
            TServerEntry& e = page->entry[i];
            memset(&e, 0, sizeof(e));
            e.key = 100 + i;
            e.first = {0x5DB8D822u + i, 43312, 0};
            e.second = {0xC0A80002u + i, 43312, 0};
            e.name[0] = u'F';
            e.name[1] = char16_t(u'0' + i);
            e.players = uint16_t(i);
            e.maxPlayers = 8;
            e.flags = i ? uint32_t(kServerFlagPassword) : 0u;
        }
        return Received(socket->Send(self));
    }

private:
    std::string Received(int sent)
    {
        if (sent != 0 || socket->Receive(1000) != 0)
            exit(1);
        return std::string(reinterpret_cast<const char*>(socket->receiveDatagram), size_t(socket->receivedLength));
    }
    TServerBrowserSocket* socket;
    TNetworkAddress self;
};

// Dictionary entries: the header's magic and version and the message ids.
template <class... T>
std::string Dictionary()
{
    std::string text = "\"OS\\x01\\x00\"\n";
    auto entry = [&text](uint32_t id) {
        char line[64];
        snprintf(line, sizeof(line), "\"\\x%02X\\x%02X\\x%02X\\x%02X\"\n", id & 0xFF, (id >> 8) & 0xFF, (id >> 16) & 0xFF,
                 id >> 24);
        text += line;
    };
    (entry(ServerBrowserMessageId<T>()), ...);
    return text;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        fprintf(stderr, "usage: fuzz_seeds_network CORPUS_FOLDER DICT_FOLDER\n");
        return 1;
    }
    gCorpus = argv[1];
    gDict = argv[2];

    // LAN discovery: a query for the listen socket, answers for the search socket, odd sizes.
    const std::string query = Bytes(Discovery(u"", 0));
    const std::string answer = Bytes(Discovery(u"Farm", 5));
    Seed("lan", "query", Part(0, query));
    Seed("lan", "answer", Part(1, answer));
    Seed("lan", "odd-sizes", Part(0, query.substr(0, 83)) + Part(1, answer + "!") + Part(1, answer));
    Seed("lan", "long-name", Part(1, Bytes(Discovery(u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1000))));
    Write(gDict + "/lan.dict", "\"" + [] {
        char id[32];
        const uint32_t v = __LanGameId();
        snprintf(id, sizeof(id), "\\x%02X\\x%02X\\x%02X\\x%02X", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
        return std::string(id);
    }() + "\"\n");

    TFramer framer;
    // What the browser client receives.
    Seed("master_client", "page-count", framer.Frame(TMsgServerGetPageCountResult{7, 2}));
    Seed("master_client", "page-one", framer.Page(1));
    Seed("master_client", "page-three", framer.Page(3));
    Seed("master_client", "hole-punch-result", framer.Frame(TMsgServerRequestHolePunchResult{100, 0}));
    Seed("master_client", "hole-punch", framer.Frame(TMsgGameHolePunch{100}));
    Seed("master_client", "pong", framer.Frame(TMsgGamePong{100, 0, 123456789}));
    Write(gDict + "/master_client.dict",
          Dictionary<TMsgServerGetPageCountResult, TMsgServerGetPageResult, TMsgServerRequestHolePunchResult,
                     TMsgGameHolePunch, TMsgGamePong>());

    // What the hosting game's filter takes from its transport socket.
    Seed("master_game", "create-result", framer.Frame(TMsgServerCreateResult{0, 100, 55, {0x5DB8D822u, 43312, 0}}));
    Seed("master_game", "destroy-result", framer.Frame(TMsgServerDestroyResult{0}));
    Seed("master_game", "alive-result", framer.Frame(TMsgServerAliveResult{1}));
    Seed("master_game", "begin-hole-punch",
         framer.Frame(TMsgServerBeginHolePunch{{0x5DB8D823u, 43311, 0}, {0xC0A80003u, 43311, 0}}));
    Seed("master_game", "ping", framer.Frame(TMsgClientPing{100, 0, 987654321}));
    Write(gDict + "/master_game.dict",
          Dictionary<TMsgServerCreateResult, TMsgServerDestroyResult, TMsgServerAliveResult, TMsgServerBeginHolePunch,
                     TMsgClientPing>());
    return 0;
}
