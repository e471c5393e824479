#pragma once
// Conversions between TNetworkAddress (host byte order) and the system's IPv4 socket address.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "network/address.h"

inline sockaddr_in ToSockaddr(const TNetworkAddress& a)
{
    sockaddr_in s = {};
    s.sin_family = AF_INET;
    s.sin_addr.s_addr = htonl(a.address);
    s.sin_port = htons(a.port);
    return s;
}

inline TNetworkAddress FromSockaddr(const sockaddr_in& s)
{
    return TNetworkAddress{ntohl(s.sin_addr.s_addr), ntohs(s.sin_port), 0};
}
