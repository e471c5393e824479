// LAN discovery: the query broadcast, the hosting game's answers, the searcher's list.
#include "network/broadcast.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "core/system/log.h"
#include "network/networkmanager.h"
#include "network/settings.h"
#include "network/sockaddr.h"
#include "network/socket.h"

// LAN discovery over UDP from both ends. A searching game broadcasts one fixed-size query and then
// collects answers; a hosting game listens and sends each accepted query back to its sender with
// its own description written into it. _Update polls one side without blocking, filters datagrams
// by size and game id, and passes them to _Handle, which either answers or reports to the client
// listener. TLanServerBrowser is such a listener: Search registers it and sends the query, and
// OnServerFound merges the answers into its list.
const char* const kLanGameText = "Furrowdale2011";

uint32_t __LanGameId()
{
    static const uint32_t id = uint32_t(TName(kLanGameText).GetValue());
    return id;
}

namespace
{
// Broadcast parses this setting with inet_pton, so its text must be a dotted IPv4 address; a host
// name is rejected with result 3.
TDeferredVariable sBroadcastAddress("multiplayer.broadcast.address");

// "%d: %s: %s" (the error, the failing call, the system's text); nothing for error 0.
void LogSocketError(const char* method, int error, const char* call)
{
    if (error != 0)
        LogError(method, "%d: %s: %s", error, call, strerror(error));
}

// Resetting the field to -1 makes a second call harmless: a descriptor number that the system has
// since given to something else is not closed by mistake.
void CloseSocket(int32_t* socket)
{
    if (*socket >= 0)
        close(*socket);
    *socket = -1;
}

// Replaces the socket in the field by a new UDP socket bound to any local address and the port:
// 0, or 1 (logged, the new socket stays in the field).
int OpenBound(const char* method, int32_t* field, int port, const char* bindCall)
{
    // The old socket goes first because it may hold the very port that is bound below; a repeated
    // Listen or Broadcast on the same port would otherwise collide with itself.
    CloseSocket(field);
    *field = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (*field < 0)
    {
        LogSocketError(method, errno, "socket( AF_INET , SOCK_DGRAM , IPPROTO_UDP )");
        return 1;
    }
    const sockaddr_in address = ToSockaddr(TNetworkAddress{INADDR_ANY, uint16_t(port), 0});
    if (bind(*field, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
    {
        LogSocketError(method, errno, bindCall);
        return 1;
    }
    return 0;
}

// The steady clock does not jump when the system time is changed, so a search cannot end early or
// run on because of such a change.
double SteadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

const char kRecvCall[] =
    "recvfrom( consocket , (char*)&serverdata , sizeof( serverdata ) , 0 , (struct sockaddr *)&clientaddr , &len )";
}  // namespace

// The length counts the terminator: a received nameLength of 40 becomes 32 and name[31] is zeroed,
// while 5 stays 5 and name[4] is zeroed. A length of 0 leaves the characters untouched, so readers
// must check the length first.
void TNetworkBroadcastData::ClampName()
{
    if (nameLength > kBroadcastNameUnits)
        nameLength = kBroadcastNameUnits;
    if (nameLength > 0)
        name[nameLength - 1] = 0;
}

TNetworkBroadcast::TNetworkBroadcast()
    : listenSocket(-1), searchSocket(-1), searchEnd(0.0), serverListener(nullptr), clientListener(nullptr)
{
}

TNetworkBroadcast::~TNetworkBroadcast()
{
    CloseSocket(&listenSocket);
    CloseSocket(&searchSocket);
}

int TNetworkBroadcast::Broadcast(int destinationPort, int sourcePort, const TNetworkBroadcastData* query)
{
    const char* method = "TNetworkBroadcast::Broadcast";
    // The end time is set before any step that can fail. A socket that stays in the field after a
    // failed bind or send is therefore still closed by _Update when the time is up.
    searchEnd = SteadySeconds() + kLanSearchSeconds;
    if (OpenBound(method, &searchSocket, sourcePort, "bind( Client , (LPSOCKADDR)&address , sizeof(address) )") != 0)
        return 1;
    // Without SO_BROADCAST the system refuses to send to a broadcast address.
    const int on = 1;
    if (setsockopt(searchSocket, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0)
    {
        LogSocketError(method, errno,
                       "setsockopt( Client , SOL_SOCKET, SO_BROADCAST, (const char *)&OptVal, sizeof( int ) )");
        return 2;
    }
    sockaddr_in destination = {};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(uint16_t(destinationPort));
    if (inet_pton(AF_INET, __GetAddressSetting(&sBroadcastAddress), &destination.sin_addr) != 1)
    {
        LogError(method, "invalid broadcast address '%s'", __GetAddressSetting(&sBroadcastAddress));
        return 3;
    }
    if (sendto(searchSocket, query, sizeof(*query), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&destination),
               sizeof(destination)) != ssize_t(sizeof(*query)))
    {
        LogSocketError(method, errno,
                       "sendto( Client , (const char*)&data , sizeof( data ) , 0 , (struct sockaddr *)&addr , "
                       "sizeof(sockaddr_in) )");
        return 3;
    }
    return 0;
}

int TNetworkBroadcast::Listen(int port)
{
    if (OpenBound("TNetworkBroadcast::Listen", &listenSocket, port,
                  "bind( Server , (LPSOCKADDR)&address , sizeof(address) )") != 0)
    {
        // OpenBound leaves the socket in the field when bind fails. Closing it here puts the field
        // back to -1, so _Update reports no socket instead of polling an unbound one.
        CloseSocket(&listenSocket);
        return 1;
    }
    return 0;
}

void TNetworkBroadcast::CloseListen()
{
    CloseSocket(&listenSocket);
}

void TNetworkBroadcast::CloseSearch()
{
    CloseSocket(&searchSocket);
}

int TNetworkBroadcast::_Update(int side)
{
    const char* method = "TNetworkBroadcast::_Update";
    // The deadline is checked before reading, so answers still queued when the search ends are
    // dropped with the socket.
    if (side == kBroadcastSideSearch && searchSocket >= 0 && SteadySeconds() >= searchEnd)
        CloseSearch();
    const int32_t socket = side == kBroadcastSideListen ? listenSocket : searchSocket;
    if (socket < 0)
        return 1;
    // Waiting datagrams are read whatever their size: only those of exactly a discovery
    // datagram's size that carry the game's id are handled, so no odd datagram holds up the
    // others. A flood costs an update no more than its share of reads; the rest waits (or the
    // system drops it when the socket's buffer is full).
    for (int handled = 0; handled < kBroadcastReadsPerUpdate; ++handled)
    {
        TNetworkBroadcastData data;
        sockaddr_in sender = {};
        // recvfrom overwrites this size with the length of the address it stored, so it is set
        // again for every read.
        socklen_t senderSize = sizeof(sender);
        // MSG_TRUNC makes the call return the datagram's real length even when it exceeds the
        // buffer. A 200-byte datagram reports 200 and fails the size test below; without the flag
        // it would report 84 and pass as a discovery datagram. MSG_DONTWAIT keeps the update from
        // blocking.
        const ssize_t got = recvfrom(socket, &data, sizeof(data), MSG_DONTWAIT | MSG_TRUNC,
                                     reinterpret_cast<sockaddr*>(&sender), &senderSize);
        if (got < 0)
        {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return handled ? 0 : 2;
            LogSocketError(method, errno, kRecvCall);
            return handled ? 6 : 2;
        }
        // A skipped datagram still uses up one of the reads allowed per update.
        if (got != ssize_t(sizeof(data)) || data.gameId != __LanGameId())
            continue;
        const int result = _Handle(side, socket, &data, FromSockaddr(sender));
        if (result != 0)
            return result;
    }
    return 0;
}

int TNetworkBroadcast::_Handle(int side, int32_t socket, TNetworkBroadcastData* data, const TNetworkAddress& sender)
{
    const char* method = "TNetworkBroadcast::_Update";
    const sockaddr_in address = ToSockaddr(sender);
    if (side == kBroadcastSideListen)
    {
        // The answer is built in the buffer that holds the query, so whatever FillAnswer does not
        // write, such as the game id the searcher checks, goes back as it came. With no listener
        // the query is returned unchanged.
        if (serverListener)
            serverListener->FillAnswer(data);
        if (sendto(socket, data, sizeof(*data), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
                   sizeof(address)) != ssize_t(sizeof(*data)))
        {
            LogSocketError(method, errno,
                           "sendto( consocket , (const char*)&serverdata , datalen , 0 , (struct sockaddr *)&clientaddr , "
                           "len )");
            return 4;
        }
        return 0;
    }
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text));
    // The length and text come from the network, so they are bounded before the listener sees
    // them.
    data->ClampName();
    if (clientListener)
        clientListener->OnServerFound(text, sender, data);
    return 0;
}

// ---------------------------------------------------------------------------
// The LAN list

TLanServerBrowser::~TLanServerBrowser()
{
    // The manager keeps a plain pointer to its listener; leaving it set would make the next answer
    // call a destroyed object. Another browser that has registered since is left alone.
    if (gNetworkManager && gNetworkManager->broadcast.clientListener == this)
        gNetworkManager->broadcast.clientListener = nullptr;
}

int TLanServerBrowser::Search()
{
    // The senders need no clearing: only the first GetCount of them are ever compared.
    entries.Clear();
    TNetworkBroadcast& broadcast = gNetworkManager->broadcast;
    broadcast.clientListener = this;
    TNetworkBroadcastData query;
    memset(&query, 0, sizeof(query));
    query.gameId = __LanGameId();
    return broadcast.Broadcast(__GetPortSetting(&gBroadcastPortServer), __GetPortSetting(&gBroadcastPortClient),
                               &query);
}

void TLanServerBrowser::OnServerFound(const char* address, const TNetworkAddress& sender,
                                      const TNetworkBroadcastData* answer)
{
    int at = 0;
    while (at < entries.GetCount() && !(senders[at] == sender))
        ++at;
    // A full list turns away new senders only; a sender already listed is found at a lower index
    // and still gets its update.
    if (at == entries.GetCount() && at >= kLanMaxEntries)
        return;
    TServerEntry entry;
    memset(&entry, 0, sizeof(entry));
    // The entry takes the sender's IP address but the game port from the settings, because the
    // datagram's own source port belongs to discovery. A failure here returns before the list or
    // the senders are touched.
    if (TSocket::Resolve(__GetPortSetting(&gGamePortServer), &entry.first, address) != 0)
        return;
    entry.second = entry.first;
    // The unit count includes the terminator, so the loop copies one character fewer: a nameLength
    // of 5 copies at most 4, and 0 copies none. The memset above supplies the terminator.
    const uint32_t units = answer->nameLength < uint32_t(kBroadcastNameUnits) ? answer->nameLength : uint32_t(kBroadcastNameUnits);
    for (uint32_t i = 0; i + 1 < units && answer->name[i]; ++i)
        entry.name[i] = answer->name[i];
    entry.players = answer->players;
    entry.maxPlayers = answer->maxPlayers;
    entry.flags = ((answer->flags & kBroadcastPasswordFlag) ? kServerFlagPassword : 0u) | answer->gameValue;
    // The sender is written at the index the entry is about to take, either its existing one or
    // the next free one, which keeps both arrays in step.
    senders[at] = sender;
    if (at < entries.GetCount())
        entries[at] = entry;
    else
        entries.Add(entry);
}
