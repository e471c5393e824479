/*
 * Exercises the server browser socket and message dispatcher over loopback UDP and with hand-built
 * datagrams. TRecordingOwner registers a handler for each type in TAllMessages and keeps what the
 * last call received, so a test dispatches and then reads the owner's fields. Real traffic goes
 * from SendMessage on one socket to Receive on another and then to Dispatch, while DispatchBytes
 * puts bytes into a socket directly, which allows lengths a proper sender would not produce.
 * Handler registration belongs to the class, not the instance, so owners created in different
 * tests share one table.
 */
#include <fcntl.h>

#include <memory>
#include <tuple>
#include <vector>

#include "core/system/memory.h"
#include "engine/system/log_capture.h"
#include "network/masterserver.h"
#include "network_fixture.h"

using TAllMessages =
    std::tuple<TMsgClientGetPageCount, TMsgServerGetPageCountResult, TMsgClientGetPage, TMsgServerGetPageResult,
               TMsgClientRequestHolePunch, TMsgServerRequestHolePunchResult, TMsgGameHolePunch, TMsgClientPing,
               TMsgGamePong, TMsgGameCreate, TMsgServerCreateResult, TMsgGameDestroy, TMsgServerDestroyResult,
               TMsgGameAlive, TMsgServerAliveResult, TMsgServerBeginHolePunch>;

// Handles every message of the protocol by recording it.
class TRecordingOwner : public TServerBrowserMessageHandler<TRecordingOwner, TServerBrowserSocket>
{
public:
    // The null pointer is never dereferenced; it only lets Register deduce the message types from
    // the tuple.
    TRecordingOwner() { Register(static_cast<TAllMessages*>(nullptr)); }
    template <class T>
    int On(const T* message, TServerBrowserSocket* socket)
    {
        id = ServerBrowserMessageId<T>();
        bytes.assign(reinterpret_cast<const char*>(message), sizeof(T));
        payloadSize = socket->GetReceivedPayloadSize();
        // CountEntries is needed for this one type only, so the branch is compiled out for the
        // others, and entries keeps its earlier value when another message arrives.
        if constexpr (std::is_same_v<T, TMsgServerGetPageResult>)
            entries = message->CountEntries(payloadSize);
        return result;
    }
    uint32_t id = 0;
    std::string bytes;
    int payloadSize = 0;
    int entries = -1;
    int result = 0;

private:
    // The fold expression registers one instantiation of On per tuple element, so a message added
    // to TAllMessages gets its handler here, and the expected handler count of 16 must grow with
    // it.
    template <class... T>
    void Register(std::tuple<T...>*)
    {
        (RegisterHandler<&TRecordingOwner::On<T>>(), ...);
    }
};

// One handler, for the registration log.
class TOnceOwner : public TServerBrowserMessageHandler<TOnceOwner, TServerBrowserSocket>
{
public:
    // Registering in the constructor means that a second instance repeats the registration, which
    // is the case the duplicate test needs.
    TOnceOwner() { RegisterHandler<&TOnceOwner::OnPong>(); }
    int OnPong(const TMsgGamePong*, TServerBrowserSocket*) { return 0; }
};

namespace
{
const TNetworkAddress kLoopback = {0x7F000001u, 0, 0};

// Returns an open, bound socket. The checks are EXPECT because an ASSERT needs a function
// returning void.
std::unique_ptr<TServerBrowserSocket, void (*)(TServerBrowserSocket*)> OpenSocket()
{
    std::unique_ptr<TServerBrowserSocket, void (*)(TServerBrowserSocket*)> s(New<TServerBrowserSocket>(),
                                                                             Delete<TServerBrowserSocket>);
    EXPECT_EQ(s->Open(), 0);
    // Port 0 leaves the choice to the system; tests read the result from localAddress.port.
    EXPECT_EQ(s->Bind(0), 0);
    return s;
}

// Builds a header followed by filler. The declared lengths and the real payload size are separate
// parameters so that they can contradict each other.
std::string Datagram(uint32_t id, uint16_t fixedLength, uint16_t extraLength, size_t payload)
{
    TServerBrowserHeader h = {kServerBrowserMagic, kServerBrowserVersion, id, fixedLength, extraLength};
    return std::string(reinterpret_cast<const char*>(&h), sizeof(h)) + std::string(payload, '\x5A');
}

// Hands the bytes to the socket as if they had been received from loopback, then returns the
// dispatcher's result.
int DispatchBytes(TRecordingOwner& owner, TServerBrowserSocket& s, const std::string& bytes)
{
    s.Attach(-1, bytes.data(), int(bytes.size()), kLoopback);
    return owner.Dispatch(&s);
}

// Sends one message of type T through real sockets and checks header, addresses, routing and
// payload in turn. The seed shifts the byte pattern, so consecutive messages carry different
// bytes: seed 1 starts at 31, seed 2 at 62.
template <class T>
void RoundTrip(TRecordingOwner& owner, TServerBrowserSocket& sender, TServerBrowserSocket& receiver, int seed)
{
    SCOPED_TRACE(T::kName);
    T payload;
    uint8_t* p = reinterpret_cast<uint8_t*>(&payload);
    for (size_t i = 0; i < sizeof(T); ++i)
        p[i] = uint8_t(seed * 31 + i);
    // The pattern would leave an arbitrary number here; one agrees with the single entry that the
    // fixed part holds.
    if constexpr (std::is_same_v<T, TMsgServerGetPageResult>)
        payload.entryCount = 1;
    TNetworkAddress to = kLoopback;
    to.port = receiver.localAddress.port;
    ASSERT_EQ(sender.SendMessage(to, payload), 0);
    // After a send peerAddress holds the destination; after a receive, checked further down, it
    // holds the sender.
    EXPECT_EQ(sender.peerAddress, to);
    ASSERT_EQ(receiver.Receive(1000), 0);
    // The whole datagram must have arrived before the header and payload are read from it.
    ASSERT_EQ(receiver.receivedLength, int(kServerBrowserHeaderSize + sizeof(T)));
    const TServerBrowserHeader* h = receiver.GetReceivedHeader();
    EXPECT_EQ(h->magic, kServerBrowserMagic);
    EXPECT_EQ(h->version, kServerBrowserVersion);
    EXPECT_EQ(h->fixedLength, sizeof(T));
    EXPECT_EQ(h->extraLength, 0);
    EXPECT_EQ(receiver.peerAddress.port, sender.localAddress.port);
    ASSERT_EQ(owner.Dispatch(&receiver), 0);
    EXPECT_EQ(owner.id, ServerBrowserMessageId<T>());
    EXPECT_EQ(owner.bytes, std::string(reinterpret_cast<const char*>(&payload), sizeof(T)));
}

template <class... T>
void RoundTripAll(TRecordingOwner& owner, TServerBrowserSocket& sender, TServerBrowserSocket& receiver,
                  std::tuple<T...>*)
{
    // The comma fold runs left to right, so each type gets its own seed, from 1 upwards. An ASSERT
    // that fails in RoundTrip ends only that type's check.
    int seed = 0;
    (RoundTrip<T>(owner, sender, receiver, ++seed), ...);
}

TEST(MasterServerTest, EveryMessageIsFramedAndRoutedToItsHandler)
{
    TRecordingOwner owner;
    EXPECT_EQ(TRecordingOwner::GetHandlerCount(), 16);
    auto sender = OpenSocket();
    auto receiver = OpenSocket();
    RoundTripAll(owner, *sender, *receiver, static_cast<TAllMessages*>(nullptr));
    // The id is the hash of the type's name without its TMsg prefix, and the same number must also
    // lead back to the text through TName.
    EXPECT_EQ(ServerBrowserMessageId<TMsgGamePong>(), uint32_t(NameHash("GamePong")));
    EXPECT_STREQ(TName::FromValue(int32_t(ServerBrowserMessageId<TMsgGamePong>())).GetString(), "GamePong");
}

// A result of 1 stands for a length error and 2 for an id without a handler; in both cases no
// handler may run.
TEST(MasterServerTest, DispatchRefusesBadLengthsAndUnknownIds)
{
    TRecordingOwner owner;
    auto s = OpenSocket();
    const uint32_t countResult = ServerBrowserMessageId<TMsgServerGetPageCountResult>();
    const uint32_t page = ServerBrowserMessageId<TMsgServerGetPageResult>();
    struct TCase
    {
        const char* what;
        std::string bytes;
        int result;
    };
    // The fixed length must equal the message size, 8 or 104 here, and fixed plus extra must equal
    // the bytes that follow the header. Three entries take 104 + 2 * 92 = 288 bytes, as the first
    // entry is part of the fixed 104.
    const TCase cases[] = {
        {"exact", Datagram(countResult, 8, 0, 8), 0},
        {"one byte short", Datagram(countResult, 8, 0, 7), 1},
        {"one byte long", Datagram(countResult, 8, 0, 9), 1},
        {"shorter than a header", Datagram(countResult, 0, 0, 0).substr(0, 5), 1},
        {"unknown id", Datagram(countResult + 1, 8, 0, 8), 2},
        {"page with fixed length 92", Datagram(page, 92, 0, 92), 1},
        {"page of three entries", Datagram(page, 104, 184, 288), 0},
        {"extra beyond the datagram", Datagram(page, 104, 0xFFFF, 104), 1},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Zero marks that no handler ran, because On overwrites it with the message id.
        owner.id = 0;
        EXPECT_EQ(DispatchBytes(owner, *s, c.bytes), c.result);
        EXPECT_EQ(owner.id != 0, c.result == 0);
    }
}

// The count in the message is only an upper bound. With count 100 and 92 extra bytes there is room
// for the built-in entry and one more, so the result is 2; with count 2 and no extra bytes it is
// 1.
TEST(MasterServerTest, APageListsNoMoreEntriesThanItsBytesHold)
{
    TRecordingOwner owner;
    auto s = OpenSocket();
    const uint32_t page = ServerBrowserMessageId<TMsgServerGetPageResult>();
    struct TCase
    {
        uint32_t count;
        uint16_t extra;
        int entries;
    };
    for (const TCase& c : {TCase{1, 0, 1}, TCase{3, 184, 3}, TCase{100, 92, 2}, TCase{0, 0, 0}, TCase{2, 0, 1}})
    {
        std::string bytes = Datagram(page, 104, c.extra, 104u + c.extra);
        // The entry count lies 8 bytes into the payload and replaces the filler there.
        memcpy(&bytes[kServerBrowserHeaderSize + 8], &c.count, 4);
        ASSERT_EQ(DispatchBytes(owner, *s, bytes), 0);
        EXPECT_EQ(owner.entries, c.entries) << "count " << c.count;
    }
}

// No other test may construct TOnceOwner earlier in the same process, since that would use up the
// single log line expected here.
TEST(MasterServerTest, RegisteringAMessageTwiceKeepsOneEntryAndLogsOnce)
{
    // The capture has to exist before the first owner, whose constructor writes the line.
    TLogCapture log;
    TOnceOwner first;
    TOnceOwner second;
    EXPECT_EQ(TOnceOwner::GetHandlerCount(), 1);
    EXPECT_EQ(log.Count("Registering handler"), 1);
    EXPECT_TRUE(log.Contains("TServerBrowserMessageHandler<class TOnceOwner,class TServerBrowserSocket>::RegisterHandler(): "
                             "Registering handler int (TOnceOwner::*)(TMsgGamePong const*, TServerBrowserSocket*)"));
}

// Local addresses are sent with their bits inverted: 0x0A000102 travels as 0xF5FFFEFD. Other
// addresses and all ports checked here travel unchanged, and Get undoes what Set did.
TEST(MasterServerTest, LocalAddressesTravelComplemented)
{
    auto sender = OpenSocket();
    auto receiver = OpenSocket();
    TNetworkAddress to = kLoopback;
    to.port = receiver->localAddress.port;
    const TNetworkAddress local = {0x0A000102u, 43311, 0};
    const TNetworkAddress game = {0xC0A80001u, 43312, 0};

    TMsgClientRequestHolePunch request = {};
    request.serverKey = 9;
    request.server = game;
    request.clientLocal.Set(local);
    ASSERT_EQ(sender->SendMessage(to, request), 0);
    ASSERT_EQ(receiver->Receive(1000), 0);
    const uint8_t* p = receiver->GetReceivedPayload();
    // Copying with memcpy avoids assumptions about the alignment of the payload. The offsets 4 and
    // 12 pin the layout on the wire, so moving a field breaks this test.
    uint32_t word;
    memcpy(&word, p + 4, 4);
    EXPECT_EQ(word, game.address);
    memcpy(&word, p + 12, 4);
    EXPECT_EQ(~word, local.address);
    EXPECT_EQ(reinterpret_cast<const TMsgClientRequestHolePunch*>(p)->clientLocal.Get(), local);

    TMsgGameCreate create = {};
    create.gameLocal.Set(local);
    ASSERT_EQ(sender->SendMessage(to, create), 0);
    ASSERT_EQ(receiver->Receive(1000), 0);
    memcpy(&word, receiver->GetReceivedPayload() + 72, 4);
    EXPECT_EQ(~word, local.address);
    uint16_t port;
    memcpy(&port, receiver->GetReceivedPayload() + 76, 2);
    EXPECT_EQ(port, 43311);
}

TEST(MasterServerTest, AFailedSendStillClearsTheHeader)
{
    std::unique_ptr<TServerBrowserSocket, void (*)(TServerBrowserSocket*)> s(New<TServerBrowserSocket>(),
                                                                             Delete<TServerBrowserSocket>);
    const char zero[kServerBrowserHeaderSize] = {};
    TMsgGameHolePunch punch = {7};
    EXPECT_EQ(s->SendMessage(kLoopback, punch), 2);  // no socket
    EXPECT_EQ(memcmp(s->sendDatagram, zero, sizeof(zero)), 0);

    // Send takes its size from the header, so it is filled by hand with two lengths of 65535,
    // together 131070 bytes.
    ASSERT_EQ(s->Open(), 0);
    *s->GetSendHeader() = {kServerBrowserMagic, kServerBrowserVersion, 1, 0xFFFF, 0xFFFF};
    EXPECT_EQ(s->Send(kLoopback), 2);  // more than a datagram holds
    EXPECT_EQ(memcmp(s->sendDatagram, zero, sizeof(zero)), 0);
}

// The address comes from the route to the target and the port from the socket's own binding, so
// 43111 must not show up in the result.
TEST(MasterServerTest, TheLocalAddressTowardsLoopbackIsLoopbackWithTheSocketsPort)
{
    auto s = OpenSocket();
    TNetworkAddress local = {};
    ASSERT_EQ(s->GetLocalAddressTowards(TNetworkAddress{0x7F000001u, 43111, 0}, &local), 0);
    EXPECT_EQ(local.address, 0x7F000001u);
    EXPECT_EQ(local.port, s->localAddress.port);
}

TEST(MasterServerTest, AttachBorrowsTheHandleAndKeepsAtMostOneDatagram)
{
    std::unique_ptr<TServerBrowserSocket, void (*)(TServerBrowserSocket*)> s(New<TServerBrowserSocket>(),
                                                                             Delete<TServerBrowserSocket>);
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    // 70000 bytes exceed what the socket keeps, so Attach has to cut the data to
    // kServerBrowserDatagramSize.
    std::vector<uint8_t> big(70000, 0x11);
    s->Attach(fd, big.data(), int(big.size()), TNetworkAddress{1, 2, 0});
    EXPECT_EQ(s->receivedLength, kServerBrowserDatagramSize);
    EXPECT_EQ(s->peerAddress, (TNetworkAddress{1, 2, 0}));
    s->Close();
    EXPECT_EQ(s->handle, -1);
    EXPECT_NE(fcntl(fd, F_GETFD), -1);  // a borrowed handle stays open
    // The test opened this descriptor and still owns it after the socket's Close.
    close(fd);
}
}  // namespace
