/*
 * Stands in for the network around the server browser: datagrams are built and parsed as a header
 * followed by raw struct bytes, and loopback UDP threads receive and answer them. A peer records
 * each datagram before its handler runs, so a test can count or decode what arrived. The relay
 * master joins two such peers, one facing the game and one facing the browser, through a shared
 * game entry under one mutex. Time comes from a static clock that is installed while its object
 * lives.
 */
#pragma once
// Fakes of the browser tests: a master server and game servers on 127.0.0.1, each on its own
// thread, and a clock the tests move by hand.

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>

#include "network/serverbrowser.h"
#include "network_fixture.h"

// The browser clock set by the test; every read can also move it on by a step.
struct TFakeClock
{
    static inline std::atomic<double> now{1000.0};
    static inline std::atomic<double> step{0.0};
    // Returns the time before the step is added: with now 1000 and step 0.5, two reads give 1000
    // and then 1000.5.
    static double Read()
    {
        const double value = now.load();
        now.store(value + step.load());
        return value;
    }
    // The values are static and outlive the object, so each new clock starts again from 1000 with
    // no step.
    TFakeClock()
    {
        now = 1000.0;
        step = 0.0;
        gServerBrowserClock = Read;
    }
    // Puts back the real clock, not whichever one was installed before.
    ~TFakeClock() { gServerBrowserClock = __ServerBrowserRealSeconds; }
};

// Copies the payload byte for byte, so T must be a plain struct. The header carries both sizes in
// 16 bits: a 12-byte payload with 5 extra bytes gives 12 and 5, and neither may exceed 65535.
template <class T>
std::string MasterDatagram(const T& payload, const void* extra = nullptr, size_t extraSize = 0)
{
    TServerBrowserHeader h = {kServerBrowserMagic, kServerBrowserVersion, ServerBrowserMessageId<T>(),
                              uint16_t(sizeof(T)), uint16_t(extraSize)};
    std::string bytes(reinterpret_cast<const char*>(&h), sizeof(h));
    bytes.append(reinterpret_cast<const char*>(&payload), sizeof(T));
    if (extraSize)
        bytes.append(static_cast<const char*>(extra), extraSize);
    return bytes;
}

// A datagram shorter than a header gives id 0. The header is copied out because the string's bytes
// need not be aligned for it.
inline uint32_t MessageIdOf(const std::string& datagram)
{
    TServerBrowserHeader h = {};
    if (datagram.size() >= sizeof(h))
        memcpy(&h, datagram.data(), sizeof(h));
    return h.messageId;
}

// A payload shorter than T leaves the rest zero and a longer one is cut. The datagram must be at
// least a header long, because the subtraction is unsigned.
template <class T>
T PayloadOf(const std::string& datagram)
{
    T payload = {};
    memcpy(&payload, datagram.data() + kServerBrowserHeaderSize,
           std::min(sizeof(T), datagram.size() - kServerBrowserHeaderSize));
    return payload;
}

// A UDP endpoint on 127.0.0.1 served by a thread: every datagram goes to the handler with its
// sender port; the handler answers through Send.
class TUdpPeer
{
public:
    explicit TUdpPeer(uint16_t port = 0) : udp(port) {}
    // The thread uses the socket, mutex and list, so it is joined before any of them is destroyed.
    ~TUdpPeer() { Stop(); }
    template <class F>
    void Run(F handler)
    {
        thread = std::thread([this, handler] {
            while (!stop.load())
            {
                pollfd entry = {udp.handle, POLLIN, 0};
                // The 5 ms timeout lets an idle thread notice the stop flag soon, without needing
                // a datagram to wake it.
                if (poll(&entry, 1, 5) != 1)
                    continue;
                // Larger than any UDP payload, so nothing is cut off.
                char buffer[65536];
                sockaddr_in from = {};
                socklen_t size = sizeof(from);
                const ssize_t got = recvfrom(udp.handle, buffer, sizeof(buffer), 0,
                                             reinterpret_cast<sockaddr*>(&from), &size);
                if (got <= 0)
                    continue;
                const std::string datagram(buffer, size_t(got));
                {
                    // The lock ends before the handler runs, so a handler may call Count or All,
                    // which take the same non-recursive mutex.
                    std::lock_guard<std::mutex> lock(mutex);
                    received.push_back(datagram);
                }
                handler(datagram, ntohs(from.sin_port));
            }
        });
    }
    void Stop()
    {
        stop = true;
        // The joinable test makes a second Stop, or one without Run, harmless.
        if (thread.joinable())
            thread.join();
    }
    void Send(uint16_t port, const std::string& bytes) { udp.SendTo(port, bytes.data(), bytes.size()); }
    template <class T>
    int Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (const std::string& d : received)
            n += MessageIdOf(d) == ServerBrowserMessageId<T>();
        return n;
    }
    template <class T>
    std::vector<T> All()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<T> out;
        for (const std::string& d : received)
            if (MessageIdOf(d) == ServerBrowserMessageId<T>())
                out.push_back(PayloadOf<T>(d));
        return out;
    }
    TNetworkAddress Address() const { return TNetworkAddress{0x7F000001u, udp.port, 0}; }

    TRawUdp udp;
    std::mutex mutex;
    std::vector<std::string> received;
    std::atomic<bool> stop{false};
    std::thread thread;
};

// A master server for both sides: registers the game (its description as the create or the latest
// keep-alive gave it), lists it to the browser and relays the browser's hole-punch requests to it.
// Ports 0: the system picks them.
struct TRelayMaster
{
    TRelayMaster(uint16_t gamePort = 0, uint16_t clientPort = 0) : gamePeer(gamePort), clientPeer(clientPort) {}
    void Start()
    {
        gamePeer.Run([this](const std::string& d, uint16_t from) {
            const uint32_t id = MessageIdOf(d);
            // The two peers run on separate threads and share game and gamePort, so both handlers
            // hold this mutex throughout.
            std::lock_guard<std::mutex> lock(mutex);
            if (id == ServerBrowserMessageId<TMsgGameCreate>())
            {
                const auto create = PayloadOf<TMsgGameCreate>(d);
                game.key = 11;
                // first is the address the datagram came from; second is the local address the
                // game reports for itself.
                game.first = TNetworkAddress{0x7F000001u, from, 0};
                game.second = create.gameLocal.Get();
                Describe(create.description);
                gamePort = from;
                gamePeer.Send(from, MasterDatagram(TMsgServerCreateResult{0, 11, 22, game.first}));
            }
            else if (id == ServerBrowserMessageId<TMsgGameAlive>() && from == gamePort)
            {
                // Keep-alives count only from the registered port, so before a create, while
                // gamePort is 0, none is answered.
                Describe(PayloadOf<TMsgGameAlive>(d).description);
                gamePeer.Send(from, MasterDatagram(TMsgServerAliveResult{0}));
            }
        });
        clientPeer.Run([this](const std::string& d, uint16_t from) {
            const uint32_t id = MessageIdOf(d);
            std::lock_guard<std::mutex> lock(mutex);
            if (id == ServerBrowserMessageId<TMsgClientGetPageCount>())
                clientPeer.Send(from, MasterDatagram(TMsgServerGetPageCountResult{3, gamePort ? 1u : 0u}));
            else if (id == ServerBrowserMessageId<TMsgClientGetPage>())
                clientPeer.Send(from, MasterDatagram(TMsgServerGetPageResult{0, 0, 1, {game}}));
            else if (id == ServerBrowserMessageId<TMsgClientRequestHolePunch>())
            {
                const auto request = PayloadOf<TMsgClientRequestHolePunch>(d);
                // Sent from the game-side socket, the one the game registered with. It carries the
                // browser's observed address and its self-reported one, and goes out before the
                // browser gets its answer.
                gamePeer.Send(gamePort, MasterDatagram(TMsgServerBeginHolePunch{
                                            TNetworkAddress{0x7F000001u, from, 0}, request.clientLocal.Get()}));
                clientPeer.Send(from, MasterDatagram(TMsgServerRequestHolePunchResult{request.serverKey, 0}));
            }
        });
    }
    void Stop()
    {
        gamePeer.Stop();
        clientPeer.Stop();
    }
    // Called with the mutex held, since the other thread copies game into page results.
    void Describe(const TServerDescription& d)
    {
        memcpy(game.name, d.name, sizeof(game.name));
        game.players = d.players;
        game.maxPlayers = d.maxPlayers;
        game.flags = d.flags;
    }
    std::mutex mutex;
    TServerEntry game = {};
    uint16_t gamePort = 0;
    // Destruction runs in reverse, so clientPeer, whose handler sends through gamePeer, is joined
    // first, and the state above outlives both threads.
    TUdpPeer gamePeer;
    TUdpPeer clientPeer;
};
