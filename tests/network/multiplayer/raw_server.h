#pragma once
// A raw ENet server for the session's client side: what this peer's session sends to "the server"
// arrives here as raw packets.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "network/networkmanager.h"

// A raw ENet server with one connection of its own: the session's client host record plugged into
// that connection sends to it without a handshake.
class TRawServer
{
public:
    TRawServer()
    {
        ENetAddress address = {ENET_HOST_ANY, 0};
        server = enet_host_create(&address, 1, 2, 0, 0);
        enet_host_compress_with_range_coder(server);
        ENetAddress bound = {};
        enet_socket_get_address(server->socket, &bound);
        client = enet_host_create(nullptr, 1, 2, 0, 0);
        enet_host_compress_with_range_coder(client);
        ENetAddress to = {0, bound.port};
        enet_address_set_host(&to, "127.0.0.1");
        record.host = client;
        record.serverPeer = enet_host_connect(client, &to, 2, 0);
        for (int i = 0; i < 2000 && record.serverPeer->state != ENET_PEER_STATE_CONNECTED; ++i)
        {
            Service();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~TRawServer()
    {
        enet_host_destroy(client);
        enet_host_destroy(server);
    }
    TRawServer(const TRawServer&) = delete;
    TRawServer& operator=(const TRawServer&) = delete;

    void Service()
    {
        ENetEvent event;
        while (enet_host_service(client, &event, 0) > 0)
            if (event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
        while (enet_host_service(server, &event, 0) > 0)
            if (event.type == ENET_EVENT_TYPE_RECEIVE)
            {
                packets.emplace_back(reinterpret_cast<const char*>(event.packet->data), event.packet->dataLength);
                enet_packet_destroy(event.packet);
            }
    }
    // Services until a packet with that id has arrived; its bytes, or "" after 2 s.
    std::string WaitFor(int id)
    {
        for (int i = 0; i < 2000; ++i)
        {
            Service();
            for (const std::string& p : packets)
                if (p.size() >= 2 && (uint8_t(p[0]) | uint8_t(p[1]) << 8) == id)
                    return p;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return "";
    }

    ENetHost* server = nullptr;
    ENetHost* client = nullptr;
    TNetworkClientHost record = {};
    std::vector<std::string> packets;
};
