#pragma once
// The master-server protocol: the datagram format shared by the master server, the browser client
// of a searching player and the game side of a hosting player; the UDP socket both sides use
// (TServerBrowserSocket); and the per-owner table that routes a received datagram to its handler
// (TServerBrowserMessageHandler).
//
// Every datagram is a 12-byte header, the message's fixed part and, for a page of the server
// list only, a variable part: exactly 12 + fixed length + extra length bytes, little-endian.
// Addresses travel as a u32 with the first octet in the most significant byte; ports as a u16 in a
// 4-byte slot. A player's own local IPv4 address travels bit-inverted.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <typeinfo>

#include "core/system/name.h"
#include "core/system/templates/darray.h"
#include "network/address.h"

enum
{
    kServerBrowserMagic = 0x534F,  // the bytes "OS"
    kServerBrowserVersion = 1,
    kServerBrowserHeaderSize = 12,
    kServerBrowserDatagramSize = 65536,
    kServerBrowserSendWait = 200,  // ms a send waits for the socket to become writable
};

// Flags of a listed game.
enum : uint32_t
{
    kServerFlagPassword = 0x40000000u,
    kServerFlagRefreshed = 0x80000000u,
    kServerFlagValueMask = 0x3FFFFFFFu,
};

struct TServerBrowserHeader
{
    uint16_t magic;
    uint16_t version;
    uint32_t messageId;  // TName of the message's wire name
    uint16_t fixedLength;
    uint16_t extraLength;
};
static_assert(sizeof(TServerBrowserHeader) == kServerBrowserHeaderSize);
static_assert(offsetof(TServerBrowserHeader, messageId) == 4);
static_assert(offsetof(TServerBrowserHeader, fixedLength) == 8);
static_assert(offsetof(TServerBrowserHeader, extraLength) == 10);

// What a hosting game tells about itself.
struct TServerDescription
{
    char16_t name[32];  // zero-terminated
    uint16_t players;
    uint16_t maxPlayers;
    uint32_t flags;
};
static_assert(sizeof(TServerDescription) == 72);
static_assert(offsetof(TServerDescription, players) == 64);
static_assert(offsetof(TServerDescription, maxPlayers) == 66);
static_assert(offsetof(TServerDescription, flags) == 68);

// One listed game, in master-server pages and in LAN lists.
struct TServerEntry
{
    uint32_t key;                 // the game key at the master server; 0 for LAN entries
    TNetworkAddress first;        // public address
    TNetworkAddress second;       // local address
    char16_t name[32];            // zero-terminated
    uint16_t players;
    uint16_t maxPlayers;
    uint32_t flags;
};
static_assert(sizeof(TServerEntry) == 92);
static_assert(offsetof(TServerEntry, first) == 4);
static_assert(offsetof(TServerEntry, second) == 12);
static_assert(offsetof(TServerEntry, name) == 20);
static_assert(offsetof(TServerEntry, players) == 84);
static_assert(offsetof(TServerEntry, maxPlayers) == 86);
static_assert(offsetof(TServerEntry, flags) == 88);

// A local address field as it travels: the IPv4 address complemented, the port plain.
struct TInvertedAddress
{
    uint32_t invertedAddress;
    uint16_t port;
    uint16_t reserved;

    void Set(const TNetworkAddress& a)
    {
        invertedAddress = ~a.address;
        port = a.port;
        reserved = 0;
    }
    TNetworkAddress Get() const { return TNetworkAddress{~invertedAddress, port, 0}; }
};
static_assert(sizeof(TInvertedAddress) == 8);

// The messages: the payloads after the header. The wire name is the struct name without "TMsg";
// the fixed length is the struct's size.

struct TMsgClientGetPageCount
{
    static constexpr const char* kName = "ClientGetPageCount";
    uint8_t unused;
};
struct TMsgServerGetPageCountResult
{
    static constexpr const char* kName = "ServerGetPageCountResult";
    uint32_t listId;
    uint32_t pageCount;
};
struct TMsgClientGetPage
{
    static constexpr const char* kName = "ClientGetPage";
    uint32_t listId;
    uint32_t pageIndex;
};
// A page of the server list: entry n + 1 follows entry n; the first is inside the fixed part.
struct TMsgServerGetPageResult
{
    static constexpr const char* kName = "ServerGetPageResult";
    uint32_t unused;
    uint32_t pageIndex;
    uint32_t entryCount;
    TServerEntry entry[1];

    // The entries a handler may read: the entry count, bounded by what a payload of that many
    // bytes holds.
    int CountEntries(int payloadSize) const
    {
        const int held = payloadSize < int(offsetof(TMsgServerGetPageResult, entry))
                             ? 0
                             : (payloadSize - int(offsetof(TMsgServerGetPageResult, entry))) / int(sizeof(TServerEntry));
        return entryCount < uint32_t(held) ? int(entryCount) : held;
    }
};
struct TMsgClientRequestHolePunch
{
    static constexpr const char* kName = "ClientRequestHolePunch";
    uint32_t serverKey;
    TNetworkAddress server;       // the game's first address
    TInvertedAddress clientLocal; // the client's local address
};
struct TMsgServerRequestHolePunchResult
{
    static constexpr const char* kName = "ServerRequestHolePunchResult";
    uint32_t serverKey;
    uint32_t result;  // 0 accepted, else the master server's error code
};
struct TMsgGameHolePunch
{
    static constexpr const char* kName = "GameHolePunch";
    uint32_t gameKey;
};
struct TMsgClientPing
{
    static constexpr const char* kName = "ClientPing";
    uint32_t serverKey;
    uint32_t reserved;
    uint64_t sendTime;  // the client's performance-counter ticks
};
struct TMsgGamePong
{
    static constexpr const char* kName = "GamePong";
    uint32_t serverKey;
    uint32_t reserved;
    uint64_t sendTime;  // as the ping carried it
};
struct TMsgGameCreate
{
    static constexpr const char* kName = "GameCreate";
    TServerDescription description;
    TInvertedAddress gameLocal;  // the game's local address
};
struct TMsgServerCreateResult
{
    static constexpr const char* kName = "ServerCreateResult";
    uint32_t result;  // 0 registered, else the master server's error code
    uint32_t gameKey;
    uint32_t token;   // non-zero
    TNetworkAddress publicAddress;
};
struct TMsgGameDestroy
{
    static constexpr const char* kName = "GameDestroy";
    uint32_t gameKey;
    uint32_t token;
};
struct TMsgServerDestroyResult
{
    static constexpr const char* kName = "ServerDestroyResult";
    uint32_t unused;
};
struct TMsgGameAlive
{
    static constexpr const char* kName = "GameAlive";
    uint32_t gameKey;
    uint32_t token;
    TServerDescription description;
};
struct TMsgServerAliveResult
{
    static constexpr const char* kName = "ServerAliveResult";
    uint32_t result;  // 0 the registration stands
};
struct TMsgServerBeginHolePunch
{
    static constexpr const char* kName = "ServerBeginHolePunch";
    TNetworkAddress first;
    TNetworkAddress second;
};

static_assert(sizeof(TMsgClientGetPageCount) == 1);
static_assert(sizeof(TMsgServerGetPageCountResult) == 8);
static_assert(sizeof(TMsgClientGetPage) == 8);
static_assert(sizeof(TMsgServerGetPageResult) == 104);
static_assert(offsetof(TMsgServerGetPageResult, pageIndex) == 4);
static_assert(offsetof(TMsgServerGetPageResult, entryCount) == 8);
static_assert(offsetof(TMsgServerGetPageResult, entry) == 12);
static_assert(sizeof(TMsgClientRequestHolePunch) == 20);
static_assert(offsetof(TMsgClientRequestHolePunch, server) == 4);
static_assert(offsetof(TMsgClientRequestHolePunch, clientLocal) == 12);
static_assert(sizeof(TMsgServerRequestHolePunchResult) == 8);
static_assert(sizeof(TMsgGameHolePunch) == 4);
static_assert(sizeof(TMsgClientPing) == 16);
static_assert(offsetof(TMsgClientPing, sendTime) == 8);
static_assert(sizeof(TMsgGamePong) == 16);
static_assert(offsetof(TMsgGamePong, sendTime) == 8);
static_assert(sizeof(TMsgGameCreate) == 80);
static_assert(offsetof(TMsgGameCreate, gameLocal) == 72);
static_assert(sizeof(TMsgServerCreateResult) == 20);
static_assert(offsetof(TMsgServerCreateResult, publicAddress) == 12);
static_assert(sizeof(TMsgGameDestroy) == 8);
static_assert(sizeof(TMsgServerDestroyResult) == 4);
static_assert(sizeof(TMsgGameAlive) == 80);
static_assert(offsetof(TMsgGameAlive, description) == 8);
static_assert(sizeof(TMsgServerAliveResult) == 4);
static_assert(sizeof(TMsgServerBeginHolePunch) == 16);

// The id of a message: the name of its wire name, registered in the name table on first use.
template <class T>
uint32_t ServerBrowserMessageId()
{
    static const uint32_t id = uint32_t(TName(T::kName).GetValue());
    return id;
}

// The UDP socket of both sides of the protocol.
class TServerBrowserSocket
{
public:
    TServerBrowserSocket();
    ~TServerBrowserSocket();
    TServerBrowserSocket(const TServerBrowserSocket&) = delete;
    TServerBrowserSocket& operator=(const TServerBrowserSocket&) = delete;

    // A non-blocking UDP socket: 0; the system's error when none can be created; 1 when a handle
    // is held already or the socket cannot be made non-blocking.
    int Open();
    // Binds to any local address and the port (0: any) and reads the local address: 0; 1 without a
    // handle; 2 bind failure; 3 the local address cannot be read (the socket is closed).
    int Bind(int port);
    // Connects to the address and reads the local address: 0; 1 without a handle or when the
    // connect fails; 3 the local address cannot be read (in both failures the socket is closed).
    int Connect(const TNetworkAddress& address);
    // Waits up to the time-out for one datagram into the receive datagram: 0; 1 without a handle;
    // 2 receive error (length 0); 3 nothing arrived in time.
    int Receive(int timeout);
    // 0 (also for length 0); 1 without a handle; 3 not writable within 200 ms; 4 send error.
    int SendTo(const TNetworkAddress& address, const void* data, int length);
    // Sends the send datagram as its header describes it and clears the header in every case:
    // 0 (the address becomes the peer address), else 2.
    int Send(const TNetworkAddress& address);
    // Closes the handle unless it is borrowed; the handle becomes -1.
    void Close();
    // Takes a datagram received on someone else's socket: the borrowed handle, at most 65,536 bytes
    // of the data, their length and the sender.
    void Attach(int32_t socket, const void* data, int length, const TNetworkAddress& sender);
    // The local address under which this socket reaches the destination (0 when it cannot be
    // learnt) and this socket's own port: 0, or 1 when a step failed.
    int GetLocalAddressTowards(const TNetworkAddress& destination, TNetworkAddress* out);

    // Writes the header and the payload into the send datagram and sends it.
    template <class T>
    int SendMessage(const TNetworkAddress& address, const T& payload)
    {
        TServerBrowserHeader* header = GetSendHeader();
        header->magic = kServerBrowserMagic;
        header->version = kServerBrowserVersion;
        header->messageId = ServerBrowserMessageId<T>();
        header->fixedLength = uint16_t(sizeof(T));
        header->extraLength = 0;
        memcpy(sendDatagram + kServerBrowserHeaderSize, &payload, sizeof(T));
        return Send(address);
    }

    bool IsOpen() const { return handle >= 0; }
    TServerBrowserHeader* GetReceivedHeader() { return reinterpret_cast<TServerBrowserHeader*>(receiveDatagram); }
    TServerBrowserHeader* GetSendHeader() { return reinterpret_cast<TServerBrowserHeader*>(sendDatagram); }
    const uint8_t* GetReceivedPayload() const { return receiveDatagram + kServerBrowserHeaderSize; }
    // Bytes after the header of the received datagram (0 when it is shorter than a header).
    int GetReceivedPayloadSize() const
    {
        return receivedLength > kServerBrowserHeaderSize ? receivedLength - kServerBrowserHeaderSize : 0;
    }
    // Forgets the received datagram's header, so that a stale datagram is never handled twice.
    void ClearReceivedHeader() { memset(receiveDatagram, 0, kServerBrowserHeaderSize); }

public:
    int32_t handle;  // -1 = none
    TNetworkAddress localAddress;
    alignas(4) uint8_t receiveDatagram[kServerBrowserDatagramSize];
    alignas(4) uint8_t sendDatagram[kServerBrowserDatagramSize];
    TNetworkAddress peerAddress;
    int32_t receivedLength;
    int32_t borrowed;  // 1: the handle belongs to someone else and is never closed here
};

// Writes "Registering handler <method type>" under the table's class name.
void __LogRegisteringHandler(const std::type_info& owner, const std::type_info& socket,
                             const std::type_info& method);

namespace onda_detail
{
template <class M>
struct TServerBrowserMethod;
template <class Owner, class T, class Socket>
struct TServerBrowserMethod<int (Owner::*)(const T*, Socket*)>
{
    using Message = T;
};
}  // namespace onda_detail

// The message table of an owner class (the owner derives from this class), shared by all its
// objects: (message id, dispatcher) pairs sorted by id, looked up by bisection.
template <class Owner, class Socket>
class TServerBrowserMessageHandler
{
public:
    class TDispatcher
    {
    public:
        virtual int Dispatch(Owner* owner, Socket* socket) = 0;
        virtual uint32_t GetMessageId() = 0;
    };

    // Registers the owner method `Method` (int (Owner::*)(const TMsg...*, Socket*)) for its
    // message; a message registered before keeps its first handler.
    template <auto Method>
    static void RegisterHandler()
    {
        using T = typename onda_detail::TServerBrowserMethod<decltype(Method)>::Message;
        static_assert(alignof(T) <= 4, "payloads sit 4-byte aligned after the header");
        class TThisDispatcher : public TDispatcher
        {
        public:
            int Dispatch(Owner* owner, Socket* socket) override
            {
                if (socket->GetReceivedHeader()->fixedLength != sizeof(T))
                    return 1;
                return (owner->*Method)(reinterpret_cast<const T*>(socket->GetReceivedPayload()), socket);
            }
            uint32_t GetMessageId() override { return ServerBrowserMessageId<T>(); }
        };
        static TThisDispatcher dispatcher;
        const uint32_t id = ServerBrowserMessageId<T>();
        DArray<TEntry, 0>& table = Table();
        int at = 0;
        while (at < table.GetCount() && table[at].id < id)
            ++at;
        if (at < table.GetCount() && table[at].id == id)
            return;
        __LogRegisteringHandler(typeid(Owner), typeid(Socket), typeid(decltype(Method)));
        table.Insert(at, TEntry{id, &dispatcher});
    }

    // Routes the socket's received datagram to its handler: the handler's result; 1 when the
    // datagram's length does not match its header or the fixed length is not the message's; 2 for
    // an unknown message id.
    int Dispatch(Socket* socket)
    {
        if (socket->receivedLength < kServerBrowserHeaderSize)
            return 1;
        const TServerBrowserHeader* header = socket->GetReceivedHeader();
        if (socket->receivedLength - kServerBrowserHeaderSize != int(header->fixedLength) + int(header->extraLength))
            return 1;
        TDispatcher* dispatcher = Find(header->messageId);
        if (!dispatcher)
            return 2;
        return dispatcher->Dispatch(static_cast<Owner*>(this), socket);
    }

    static TDispatcher* Find(uint32_t id)
    {
        const DArray<TEntry, 0>& table = Table();
        int low = 0;
        int high = table.GetCount() - 1;
        while (low <= high)
        {
            const int middle = (low + high) / 2;
            if (table[middle].id == id)
                return table[middle].dispatcher;
            if (table[middle].id < id)
                low = middle + 1;
            else
                high = middle - 1;
        }
        return nullptr;
    }
    static int GetHandlerCount() { return Table().GetCount(); }

private:
    struct TEntry
    {
        uint32_t id;
        TDispatcher* dispatcher;
    };
    static DArray<TEntry, 0>& Table()
    {
        static DArray<TEntry, 0> table;
        return table;
    }
};
