// The master-server protocol's UDP socket and the handler tables' log line.
#include "network/masterserver.h"

#include <arpa/inet.h>
#include <cxxabi.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/system/log.h"
#include "network/sockaddr.h"
#include "network/socket.h"

namespace
{
// Wraps one IPv4 UDP socket that is either opened here or borrowed from another owner through
// Attach, and turns type names into readable log text. An owned socket goes through Open, then
// Bind or Connect, before Receive and Send; a borrowed one is attached with a datagram already
// received and let go by Close. Both ways fill the same receive datagram, length and peer address,
// which the handler table then reads. Outgoing messages are built in the send datagram, and Send
// takes their length from the header.
int ReadLocalAddress(int socket, TNetworkAddress* out)
{
    sockaddr_in s = {};
    socklen_t size = sizeof(s);
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&s), &size) != 0)
        return 1;
    *out = FromSockaddr(s);
    return 0;
}

std::string Demangle(const std::type_info& type)
{
    int status = 0;
    char* text = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    // Falls back to the raw type name when demangling fails.
    std::string result = status == 0 && text ? text : type.name();
    // The demangler allocates its text with malloc; result already holds a copy, and free accepts
    // null.
    free(text);
    return result;
}
}  // namespace

void __LogRegisteringHandler(const std::type_info& owner, const std::type_info& socket,
                             const std::type_info& method)
{
    const std::string prefix = "TServerBrowserMessageHandler<class " + Demangle(owner) + ",class " +
                               Demangle(socket) + ">::RegisterHandler";
    LogMessage(prefix.c_str(), "Registering handler %s", Demangle(method).c_str());
}

TServerBrowserSocket::TServerBrowserSocket()
    : handle(-1), localAddress(), peerAddress(), receivedLength(0), borrowed(0)
{
    TSocket::ReadFrequency();
    memset(receiveDatagram, 0, sizeof(receiveDatagram));
    memset(sendDatagram, 0, sizeof(sendDatagram));
}

TServerBrowserSocket::~TServerBrowserSocket()
{
    Close();
}

int TServerBrowserSocket::Open()
{
    // Refuses while any handle is held, since replacing it would lose an open socket.
    if (handle >= 0)
        return 1;
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (s == -1)
        return errno ? errno : 1;
    const int flags = fcntl(s, F_GETFL, 0);
    if (flags == -1 || fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0)
    {
        close(s);
        return 1;
    }
    // Stored only once the socket is non-blocking, so a failed Open leaves the object without a
    // handle.
    handle = s;
    borrowed = 0;
    return 0;
}

int TServerBrowserSocket::Bind(int port)
{
    if (handle < 0)
        return 1;
    const sockaddr_in address = ToSockaddr(TNetworkAddress{INADDR_ANY, uint16_t(port), 0});
    // Unlike the failure below, this one keeps the socket open, so another port can be tried.
    if (bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return 2;
    // With port 0 the system picks the port, which is known only after reading it back.
    if (ReadLocalAddress(handle, &localAddress) != 0)
    {
        Close();
        return 3;
    }
    return 0;
}

int TServerBrowserSocket::Connect(const TNetworkAddress& destination)
{
    if (handle < 0)
        return 1;
    const sockaddr_in address = ToSockaddr(destination);
    // Connecting a UDP socket sends nothing; it fixes the peer and makes the system choose the
    // local address read below.
    if (connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
    {
        Close();
        return 1;
    }
    if (ReadLocalAddress(handle, &localAddress) != 0)
    {
        Close();
        return 3;
    }
    return 0;
}

int TServerBrowserSocket::Receive(int timeout)
{
    if (handle < 0)
        return 1;
    pollfd entry = {handle, POLLIN, 0};
    // A negative time-out would make poll wait without end, so it becomes 0. When nothing arrives,
    // the previous datagram and its length stay as they were.
    if (poll(&entry, 1, timeout < 0 ? 0 : timeout) != 1)
        return 3;
    sockaddr_in sender = {};
    socklen_t size = sizeof(sender);
    const ssize_t got = recvfrom(handle, receiveDatagram, sizeof(receiveDatagram), MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&sender), &size);
    if (got < 0)
    {
        receivedLength = 0;
        // The socket can be reported readable and still have nothing to give, for instance after a
        // bad checksum; that counts as nothing arrived.
        return errno == EAGAIN || errno == EWOULDBLOCK ? 3 : 2;
    }
    // An empty datagram is a success with length 0, which Dispatch turns down as shorter than a
    // header.
    receivedLength = int32_t(got);
    peerAddress = FromSockaddr(sender);
    return 0;
}

int TServerBrowserSocket::SendTo(const TNetworkAddress& destination, const void* data, int length)
{
    // Tested before the handle, so an empty send succeeds even on a closed socket.
    if (length <= 0)
        return 0;
    if (handle < 0)
        return 1;
    pollfd entry = {handle, POLLOUT, 0};
    if (poll(&entry, 1, kServerBrowserSendWait) != 1)
        return 3;
    const sockaddr_in address = ToSockaddr(destination);
    if (sendto(handle, data, size_t(length), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
               sizeof(address)) != length)
        return 4;
    return 0;
}

int TServerBrowserSocket::Send(const TNetworkAddress& destination)
{
    const TServerBrowserHeader* header = GetSendHeader();
    // A GameHolePunch gives 12 + 4 + 0 = 16 bytes; both length fields at 65535 would give 131082,
    // which is refused.
    const int length = kServerBrowserHeaderSize + int(header->fixedLength) + int(header->extraLength);
    // A header that describes more than the datagram holds is never sent.
    const int result = length <= kServerBrowserDatagramSize ? SendTo(destination, sendDatagram, length) : 4;
    // Each message must write its header anew, as nothing of the last one remains to be sent
    // again.
    memset(sendDatagram, 0, kServerBrowserHeaderSize);
    if (result != 0)
        return 2;
    peerAddress = destination;
    return 0;
}

void TServerBrowserSocket::Close()
{
    // A borrowed handle is only forgotten, because its owner goes on using it.
    if (handle >= 0 && !borrowed)
        close(handle);
    handle = -1;
    borrowed = 0;
}

// Replaces the handle without closing the one held before, so an owned socket must be closed
// first.
void TServerBrowserSocket::Attach(int32_t socket, const void* data, int length, const TNetworkAddress& sender)
{
    handle = socket;
    borrowed = 1;
    const int kept = length < 0 ? 0 : length < kServerBrowserDatagramSize ? length : kServerBrowserDatagramSize;
    if (kept > 0)
        memcpy(receiveDatagram, data, size_t(kept));
    receivedLength = kept;
    peerAddress = sender;
}

int TServerBrowserSocket::GetLocalAddressTowards(const TNetworkAddress& destination, TNetworkAddress* out)
{
    out->address = 0;
    out->port = 0;
    out->reserved = 0;
    // The port comes from this socket and the address from the probe, because a socket bound to
    // any address reports 0 as its own.
    TNetworkAddress own = {};
    if (handle >= 0 && ReadLocalAddress(handle, &own) == 0)
        out->port = own.port;
    const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (probe == -1)
        return 1;
    int result = 1;
    const sockaddr_in any = ToSockaddr(TNetworkAddress{INADDR_ANY, 0, 0});
    const sockaddr_in target = ToSockaddr(destination);
    TNetworkAddress local = {};
    // Connecting the probe makes the system pick a route without sending a packet, and the local
    // address of that route is then read back. The socket in use is not touched, so it can still
    // talk to other peers.
    if (bind(probe, reinterpret_cast<const sockaddr*>(&any), sizeof(any)) == 0 &&
        connect(probe, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) == 0 &&
        ReadLocalAddress(probe, &local) == 0)
    {
        out->address = local.address;
        result = 0;
    }
    close(probe);
    return result;
}
