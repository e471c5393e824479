#pragma once
// TSocket: one TCP connection on a non-blocking socket. Every waiting step takes a time-out in
// milliseconds, so no call waits longer than its time-out. Operations return small codes, 0 for
// success, and write nothing to the log (but InitSockets).

#include <cstdint>

#include "network/address.h"

class TSocket
{
public:
    TSocket();
    ~TSocket();
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;

    // Process-wide start of the socket layer: 0.
    static int InitSockets();
    // Reads the performance-counter frequency into gSocketCounterFrequency.
    static void ReadFrequency();
    // The first IPv4 address of the host (a name or a dotted address) with the port, both in host
    // byte order: 0, or 3 when the name does not resolve.
    static int Resolve(int port, TNetworkAddress* out, const char* host);

    // 0 connected; 1 a socket is open already or the host does not resolve; 2 no socket could be
    // created; 4 the socket could not be made non-blocking (it stays attached); 5 the connection
    // failed; 6 not connected within the time-out.
    int Connect(int timeout, const char* host, int port);
    // 0 all sent (also for length 0); 2 send error (also a connection the peer closed); 3 time-out;
    // 4 no socket.
    int Send(int timeout, const void* data, int length);
    // 0 all received (also for length 0); 1 the socket went away; 2 receive error; 3 time-out (also
    // a negative time-out, and a connection the peer closed once the time-out has passed); 4 no
    // socket. Never writes more than length bytes; bytes received before a failure stay in the buffer.
    int Receive(int timeout, void* buffer, int length, int peek);
    // Ends the sending direction, drains what still arrives within the time-out, then closes.
    void Shutdown(int timeout);
    // -1 without a socket, else the result of closing it; the handle becomes -1.
    int Close();
    int IsOpen() const { return handle != -1; }
    // The bytes that can be read without waiting: 0; 1 without a socket; 2 when the query fails.
    int GetReadable(uint32_t* count);
    // 0 ready; 2 time-out or wait error; 4 no socket.
    int WaitReadable(int timeout);
    int WaitWritable(int timeout);
    // Takes a connected socket and makes it non-blocking: 0; 1 when a handle is held already or the
    // socket cannot be made non-blocking (it stays attached then).
    int Attach(int32_t socket);

public:
    int32_t handle;  // -1 = no socket

private:
    int _Wait(int timeout, short events);
};

// The performance-counter frequency read by every TSocket constructor (ticks per second).
extern int64_t gSocketCounterFrequency;
