#pragma once
// The IPv4 address form of the network code: address and port in host byte order. Its 8 bytes are
// also the wire form of an address with its port in a 4-byte slot (the last two bytes padding).

#include <cstddef>
#include <cstdint>

struct TNetworkAddress
{
    uint32_t address;  // first octet in the most significant byte
    uint16_t port;
    uint16_t reserved;

    // Same IPv4 address and port (the padding is not compared).
    friend bool operator==(const TNetworkAddress& a, const TNetworkAddress& b)
    {
        return a.address == b.address && a.port == b.port;
    }
};
static_assert(sizeof(TNetworkAddress) == 8);
static_assert(offsetof(TNetworkAddress, port) == 4);
