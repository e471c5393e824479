#pragma once
// Shared helpers of the network tests: the network manager started once and emptied after every
// test, free loopback ports picked by the system (test processes run side by side), bounded
// update loops, and settings set for one test.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/system/command.h"
#include "network/networkmanager.h"

// A port no socket of this machine uses right now (type SOCK_DGRAM or SOCK_STREAM).
inline uint16_t FreePort(int type = SOCK_DGRAM)
{
    const int s = socket(AF_INET, type, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(a);
    uint16_t port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

// Runs step() (1 ms apart) until done() holds. Without a round count it gives up after 30 seconds of
// wall time (a loaded or emulated machine gets as many steps as it needs); with one it runs exactly
// that many steps.
template <class S, class F>
bool StepUntil(S step, F done, int rounds = 0)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int i = 0; rounds > 0 ? i < rounds : std::chrono::steady_clock::now() < giveUp; ++i)
    {
        step();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Network updates until done() holds, as StepUntil.
template <class F>
bool PumpUntil(F done, int rounds = 0)
{
    return StepUntil([] { gNetworkManager->UpdateManager(0.0f); }, done, rounds);
}

// Sets an int or name setting for the life of the object; the old value comes back afterwards.
class TSettingScope
{
public:
    TSettingScope(const char* name, int value) : variable(gCommandManager->FindVariable(TName(name)))
    {
        saved = variable->GetValue();
        variable->SetInt(value);
    }
    TSettingScope(const char* name, const char* text) : variable(gCommandManager->FindVariable(TName(name)))
    {
        saved = variable->GetValue();
        variable->_Set(TVariableValue::Name(text));
    }
    ~TSettingScope() { variable->_Set(saved); }

private:
    TVariable* variable;
    TVariableValue saved;
};

// A UDP socket on 127.0.0.1 (the port given, or any with 0) that sends and receives raw datagrams.
class TRawUdp
{
public:
    explicit TRawUdp(uint16_t bound = 0) : handle(socket(AF_INET, SOCK_DGRAM, 0))
    {
        sockaddr_in a = Loopback(bound);
        bind(handle, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        socklen_t size = sizeof(a);
        getsockname(handle, reinterpret_cast<sockaddr*>(&a), &size);
        port = ntohs(a.sin_port);
    }
    ~TRawUdp() { close(handle); }
    bool SendTo(uint16_t to, const void* data, size_t size)
    {
        sockaddr_in a = Loopback(to);
        return sendto(handle, data, size, 0, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == ssize_t(size);
    }
    // One datagram waiting now (empty when none).
    std::string Poll()
    {
        char buffer[2048];
        const ssize_t got = recv(handle, buffer, sizeof(buffer), MSG_DONTWAIT);
        return got > 0 ? std::string(buffer, size_t(got)) : std::string();
    }
    static sockaddr_in Loopback(uint16_t port)
    {
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        return a;
    }
    int handle;
    uint16_t port = 0;
};

// Starts the transport once; after every test the manager holds no hosts, records, sockets or
// listeners again.
class NetworkTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { gNetworkManager->InitializeManager(); }
    void SetUp() override { ASSERT_TRUE(gNetworkManager->IsAvailable()); }
    void TearDown() override
    {
        TNetworkManager* m = gNetworkManager;
        for (int i = 0; i < m->serverHostCount; ++i)
            if (m->serverHosts[i].host)
                enet_host_destroy(m->serverHosts[i].host);
        for (int i = 0; i < m->clientHostCount; ++i)
            m->clientHosts[i].Destroy();
        memset(static_cast<void*>(m->serverHosts), 0, sizeof(m->serverHosts));
        memset(static_cast<void*>(m->clientHosts), 0, sizeof(m->clientHosts));
        m->serverHostCount = 0;
        m->clientHostCount = 0;
        m->broadcast.CloseListen();
        if (m->broadcast.searchSocket >= 0)
            close(m->broadcast.searchSocket);
        m->broadcast.searchSocket = -1;
        m->broadcast.serverListener = nullptr;
        m->broadcast.clientListener = nullptr;
    }
    // Appends an empty record, as the multiplayer manager does.
    TNetworkServerHost* AddServer()
    {
        return &gNetworkManager->serverHosts[gNetworkManager->serverHostCount++];
    }
    TNetworkClientHost* AddClient()
    {
        return &gNetworkManager->clientHosts[gNetworkManager->clientHostCount++];
    }
};
