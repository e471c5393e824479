#pragma once
// A multiplayer session around a trade test, with the real session manager: the other players are
// raw ENet hosts on this machine that record what reaches them.
//   - As a client (player 2): the session's client host is connected to a raw server, which records
//     what the trade system sends to the server.
//   - As the server (player 0): the session hosts on a raw ENet server; the host's own connection
//     goes to it (so what the host sends to the server is recorded there), and player 1 is a raw
//     client connected to it, which records what the host sends to its clients.

#include <enet/enet.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "network/multiplayer/multiplayer.h"
#include "network/multiplayer/multiplayergame.h"
#include "network/networkmanager.h"

class TTradeSessionScope
{
public:
    enum TRole
    {
        kClient,
        kServer,
    };

    explicit TTradeSessionScope(TRole role)
    {
        enet_initialize();
        ENetAddress any = {ENET_HOST_ANY, 0};
        server = enet_host_create(&any, 4, 2, 0, 0);
        enet_host_compress_with_range_coder(server);
        ENetAddress bound = {};
        enet_socket_get_address(server->socket, &bound);
        port = bound.port;
        TMultiPlayerManager* m = gMultiPlayerManager;
        m->SetListener(gMultiPlayerGameManager);
        if (role == kServer)
        {
            // Player 1 connects first: its connection is the server's first peer.
            ENetPeer* unused = nullptr;
            remote = Connect(&unused);
            remotePeer = connected.back();
            serverRecord.host = server;
            m->serverHost = &serverRecord;
            Slot(1, int(remotePeer));
        }
        own = Connect(&ownPeer);
        ownRecord.host = own;
        ownRecord.serverPeer = ownPeer;
        m->clientHost = &ownRecord;
        const int local = role == kServer ? 0 : 2;
        Slot(local, -1);
        m->SetLocalPlayer(local);
    }
    ~TTradeSessionScope()
    {
        TMultiPlayerManager* m = gMultiPlayerManager;
        m->clientHost = nullptr;
        m->serverHost = nullptr;
        m->localPlayerId = -1;
        for (int i = 0; i < kMultiPlayerSlots; ++i)
            if (m->players[i])
                m->players[i]->ResetSlot(i);
        if (remote)
            enet_host_destroy(remote);
        enet_host_destroy(own);
        enet_host_destroy(server);
    }
    TTradeSessionScope(const TTradeSessionScope&) = delete;
    TTradeSessionScope& operator=(const TTradeSessionScope&) = delete;

    // The messages of that id that reached the server (sent to the server) or player 1 (sent to
    // the clients), waiting up to 2 s for the count.
    std::vector<std::string> AtServer(int id, size_t count) { return Wait(atServer, id, count); }
    std::vector<std::string> AtClient(int id, size_t count) { return Wait(atClient, id, count); }

private:
    // A raw client host connected to the server (the server's side of it is the last connected).
    ENetHost* Connect(ENetPeer** serverPeer)
    {
        ENetHost* host = enet_host_create(nullptr, 1, 2, 0, 0);
        enet_host_compress_with_range_coder(host);
        ENetAddress to = {0, port};
        enet_address_set_host(&to, "127.0.0.1");
        ENetPeer* peer = enet_host_connect(host, &to, 2, 0);
        const size_t before = connected.size();
        for (int i = 0; i < 2000 && (peer->state != ENET_PEER_STATE_CONNECTED || connected.size() == before); ++i)
        {
            Service(host, nullptr);
            Service(server, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        *serverPeer = peer;
        return host;
    }
    void Slot(int index, int peerId)
    {
        TMultiPlayerPlayer* p = gMultiPlayerManager->players[index];
        if (!p)
            return;
        p->id = index;
        p->peerId = peerId;
        p->state = kPlayerActive;
    }
    void Service(ENetHost* host, std::vector<std::string>* received)
    {
        ENetEvent event;
        while (enet_host_service(host, &event, 0) > 0)
        {
            if (event.type == ENET_EVENT_TYPE_CONNECT && host == server)
                connected.push_back(size_t(event.peer - server->peers));
            if (event.type != ENET_EVENT_TYPE_RECEIVE)
                continue;
            if (received)
                received->emplace_back(reinterpret_cast<const char*>(event.packet->data), event.packet->dataLength);
            enet_packet_destroy(event.packet);
        }
    }
    std::vector<std::string> Wait(std::vector<std::string>& list, int id, size_t count)
    {
        std::vector<std::string> found;
        for (int i = 0; i < 2000; ++i)
        {
            Service(own, nullptr);
            Service(server, &atServer);
            if (remote)
                Service(remote, &atClient);
            found.clear();
            for (const std::string& p : list)
                if (p.size() >= 2 && (uint8_t(p[0]) | uint8_t(p[1]) << 8) == id)
                    found.push_back(p);
            if (found.size() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return found;
    }

    ENetHost* server = nullptr;
    ENetHost* own = nullptr;
    ENetHost* remote = nullptr;
    ENetPeer* ownPeer = nullptr;
    uint16_t port = 0;
    size_t remotePeer = size_t(-1);
    std::vector<size_t> connected;
    TNetworkServerHost serverRecord = {};
    TNetworkClientHost ownRecord = {};
    std::vector<std::string> atServer, atClient;
};
