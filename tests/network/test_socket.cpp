/*
 * Runs TSocket against real TCP connections on the loopback interface, with a raw listener as the
 * other end. The peer is built first because Connect needs its port; the system completes the
 * handshake in the listen backlog, so Connect and Accept can follow each other on one thread.
 * Outcomes are checked as numbers: 0 success, 1 already connected, 2 connection lost while
 * sending, 3 time-out or unknown name, 4 no socket, 5 refused.
 */
#include <sys/resource.h>

#include <chrono>

#include "network/socket.h"
#include "network_fixture.h"

namespace
{
// A TCP listener on 127.0.0.1 of the system's choice; Accept takes the connection a TSocket made.
class TTcpPeer
{
public:
    TTcpPeer() : listener(socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in a = TRawUdp::Loopback(0);
        bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        listen(listener, 4);
        socklen_t size = sizeof(a);
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size);
        port = ntohs(a.sin_port);
    }
    ~TTcpPeer()
    {
        CloseConnection();
        close(listener);
    }
    bool Accept()
    {
        // Blocks until a connection is queued, so the TSocket has to connect first.
        connection = accept(listener, nullptr, nullptr);
        return connection >= 0;
    }
    // A failed ASSERT leaves only this method; the calling test runs on.
    void Write(const std::string& bytes) { ASSERT_EQ(send(connection, bytes.data(), bytes.size(), 0), ssize_t(bytes.size())); }
    void CloseConnection()
    {
        if (connection >= 0)
            close(connection);
        // Makes a second call harmless: the destructor closes again, and by then the old number
        // could belong to another descriptor.
        connection = -1;
    }
    int listener;
    int connection = -1;
    uint16_t port = 0;
};

double ThreadCpuSeconds()
{
    // Counts the calling thread alone, user plus system time: 1 s and 250000 us give 1.25.
    rusage usage = {};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

TEST(SocketTest, ConnectRefusedGivesFiveAndLeavesNoSocket)
{
    // A bound TCP socket that does not listen refuses connections.
    const int bound = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = TRawUdp::Loopback(0);
    ASSERT_EQ(bind(bound, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    socklen_t size = sizeof(a);
    getsockname(bound, reinterpret_cast<sockaddr*>(&a), &size);
    TSocket s;
    EXPECT_EQ(s.Connect(1000, "127.0.0.1", ntohs(a.sin_port)), 5);
    EXPECT_FALSE(s.IsOpen());
    EXPECT_EQ(s.Close(), -1);
    close(bound);
}

TEST(SocketTest, ConnectWhileConnectedGivesOneAndKeepsTheConnection)
{
    TTcpPeer peer;
    TSocket s;
    ASSERT_EQ(s.Connect(1000, "127.0.0.1", peer.port), 0);
    ASSERT_TRUE(peer.Accept());
    const int32_t handle = s.handle;
    // The handle must stay the same, and the ping must reach the connection accepted before this
    // call.
    EXPECT_EQ(s.Connect(1000, "127.0.0.1", peer.port), 1);
    EXPECT_EQ(s.handle, handle);
    EXPECT_EQ(s.Send(1000, "ping", 4), 0);
    char got[4] = {};
    EXPECT_EQ(recv(peer.connection, got, 4, MSG_WAITALL), 4);
    EXPECT_EQ(std::string(got, 4), "ping");
}

TEST(SocketTest, LengthZeroSucceedsAtOnceEvenWithTimeOutZero)
{
    TTcpPeer peer;
    TSocket s;
    char byte = 0;
    EXPECT_EQ(s.Send(0, &byte, 0), 4);  // no socket comes first
    ASSERT_EQ(s.Connect(1000, "127.0.0.1", peer.port), 0);
    EXPECT_EQ(s.Send(0, &byte, 0), 0);
    EXPECT_EQ(s.Receive(0, &byte, 0, 0), 0);
    EXPECT_EQ(s.Receive(-1, &byte, 1, 0), 3);
}

TEST(SocketTest, PartialAnswerTimesOutWithItsBytesKeptAndNothingWrittenPastTheLength)
{
    TTcpPeer peer;
    TSocket s;
    ASSERT_EQ(s.Connect(1000, "127.0.0.1", peer.port), 0);
    ASSERT_TRUE(peer.Accept());
    char buffer[12];
    memset(buffer, '.', sizeof(buffer));
    peer.Write("half");
    // Only 4 of the 8 bytes arrive; the dots show that the rest of the buffer stays untouched.
    EXPECT_EQ(s.Receive(100, buffer, 8, 0), 3);
    EXPECT_EQ(std::string(buffer, 4), "half");
    EXPECT_EQ(std::string(buffer + 4, 8), "........");

    peer.Write("rest and more");  // more than is asked for
    EXPECT_EQ(s.Receive(1000, buffer + 4, 4, 0), 0);
    EXPECT_EQ(std::string(buffer, 12), "halfrest....");
    char peeked[3] = {};
    // The last argument 1 peeks: 9 of the 13 bytes written are still queued, and the next call
    // reads the same first three.
    EXPECT_EQ(s.Receive(1000, peeked, 3, 1), 0);
    EXPECT_EQ(s.Receive(1000, buffer, 3, 0), 0);
    EXPECT_EQ(std::string(peeked, 3), std::string(buffer, 3));
}

TEST(SocketTest, ClosedPeerTimesOutWithoutSpinning)
{
    TTcpPeer peer;
    TSocket s;
    ASSERT_EQ(s.Connect(1000, "127.0.0.1", peer.port), 0);
    ASSERT_TRUE(peer.Accept());
    peer.CloseConnection();
    char buffer[4];
    const double cpu = ThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(s.Receive(300, buffer, 4, 0), 3);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, 0.3);
    // Reading from a closed peer returns 0 at once, so a retry loop without a pause would burn
    // CPU; for a wait of 0.3 s the limit is 0.15 s.
    EXPECT_LT(ThreadCpuSeconds() - cpu, 0.5 * waited);
}

TEST(SocketTest, SendToAClosedConnectionGivesTwoWithoutASignal)
{
    TTcpPeer peer;
    TSocket s;
    ASSERT_EQ(s.Connect(1000, "127.0.0.1", peer.port), 0);
    ASSERT_TRUE(peer.Accept());
    peer.CloseConnection();
    int result = 0;
    // The first write may still be taken; the reset it draws makes a later one fail.
    for (int i = 0; i < 100 && result == 0; ++i)
    {
        result = s.Send(100, "data", 4);
        // Gives the peer's reset time to arrive before the next attempt.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(result, 2);
}

TEST(SocketTest, ResolveGivesHostByteOrderAndThreeForNoName)
{
    TNetworkAddress a = {};
    ASSERT_EQ(TSocket::Resolve(43312, &a, "127.0.0.1"), 0);
    EXPECT_EQ(a.address, 0x7F000001u);
    EXPECT_EQ(a.port, 43312);
    EXPECT_EQ(TSocket::Resolve(1, &a, "not a host name"), 3);
}

TEST(SocketTest, ShutdownDrainsAndCloses)
{
    TTcpPeer peer;
    TSocket s;
    ASSERT_EQ(s.Connect(1000, "127.0.0.1", peer.port), 0);
    ASSERT_TRUE(peer.Accept());
    peer.Write("left over");
    // Shutdown occupies the test's thread, so the peer has to answer its end of stream from
    // another one.
    std::thread closer([&] {
        char byte;
        recv(peer.connection, &byte, 1, 0);  // returns 0 once the sending direction is shut
        peer.CloseConnection();
    });
    s.Shutdown(2000);
    closer.join();
    EXPECT_FALSE(s.IsOpen());
}
}  // namespace
