// TSocket on POSIX sockets: non-blocking TCP with time-outs counted in performance-counter ticks.
#include "network/socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "core/system/core.h"
#include "core/system/timer.h"
#include "network/sockaddr.h"

// Runs one TCP connection on a non-blocking descriptor, waiting with poll for no longer than what
// is left of the caller's time-out. Connect resolves the host, creates a socket, hands it to
// Attach and waits for the outcome; Send and Receive repeat wait, transfer and time check until
// the whole length has moved. Time-outs are converted with one global frequency, which each
// constructor refreshes when the engine timer exists. The object owns its descriptor from Attach
// until Close, which Shutdown and the destructor also call.
int64_t gSocketCounterFrequency = 1000000000;

namespace
{
// Where Shutdown drains what still arrives (the bytes are discarded).
char sScratch[1024];

int64_t ToTicks(int milliseconds)
{
    // Multiplying first keeps the precision: at the default frequency 250 ms give 250000000 ticks.
    return int64_t(milliseconds) * gSocketCounterFrequency / 1000;
}

int ToMilliseconds(int64_t ticks)
{
    // Rounds down, so less than one millisecond gives 0 and the wait becomes a single look without
    // sleeping.
    return int(ticks * 1000 / gSocketCounterFrequency);
}

// Remaining ticks of an operation: what is left after the time since `start`.
int64_t Remaining(int64_t budget, int64_t start)
{
    // Goes negative once the budget is used up; the loops test for that.
    return budget - (TTimer::ReadCounter() - start);
}

bool SetNonBlocking(int socket)
{
    // F_SETFL replaces the whole set of flags, so the present ones are read first and kept.
    const int flags = fcntl(socket, F_GETFL, 0);
    return flags != -1 && fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}
}  // namespace

TSocket::TSocket() : handle(-1)
{
    ReadFrequency();
}

void TSocket::ReadFrequency()
{
    if (gTimer)
        gSocketCounterFrequency = gTimer->GetFrequency();
}

TSocket::~TSocket()
{
    Close();
}

int TSocket::InitSockets()
{
    // POSIX sockets need no start; sends never raise SIGPIPE (they pass MSG_NOSIGNAL).
    return 0;
}

int TSocket::Resolve(int port, TNetworkAddress* out, const char* host)
{
    char service[16];
    snprintf(service, sizeof(service), "%d", port);
    addrinfo hints = {};
    // Limiting the lookup to IPv4 is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    addrinfo* list = nullptr;
    if (getaddrinfo(host, service, &hints, &list) != 0 || !list)
        return 3;
    *out = FromSockaddr(*reinterpret_cast<const sockaddr_in*>(list->ai_addr));
    freeaddrinfo(list);
    return 0;
}

int TSocket::Connect(int timeout, const char* host, int port)
{
    if (handle != -1)
        return 1;
    TNetworkAddress target;
    if (Resolve(port, &target, host) != 0)
        return 1;
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (s == -1)
        return 2;
    // Attach stores the handle even when it fails, so the socket is not lost, but another Connect
    // returns 1 until Close is called.
    if (Attach(s) != 0)
        return 4;
    const sockaddr_in address = ToSockaddr(target);
    // A non-blocking connect normally reports EINPROGRESS and finishes later; other errors are
    // final.
    if (connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 && errno != EINPROGRESS)
    {
        Close();
        return 5;
    }
    if (WaitWritable(timeout) != 0)
    {
        Close();
        return 6;
    }
    // Writable also means that the attempt ended: the socket's pending error tells how.
    int error = 0;
    socklen_t size = sizeof(error);
    if (getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
    {
        Close();
        return 5;
    }
    return 0;
}

// The time-out covers the whole transfer, not each piece. After a failure part of the data may
// already be sent, and the caller is not told how much.
int TSocket::Send(int timeout, const void* data, int length)
{
    if (handle == -1)
        return 4;
    if (length <= 0)
        return 0;
    const char* bytes = static_cast<const char*>(data);
    const int64_t start = TTimer::ReadCounter();
    const int64_t budget = ToTicks(timeout);
    int64_t remaining = budget;
    // A time-out of 0 still gets one attempt, while a negative one skips the loop and returns 3.
    while (remaining >= 0)
    {
        if (WaitWritable(ToMilliseconds(remaining)) != 0)
            break;
        const ssize_t sent = send(handle, bytes, size_t(length), MSG_NOSIGNAL);
        if (sent == -1)
        {
            // These errors are temporary, so the loop tries again while time is left.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return 2;
        }
        else
        {
            bytes += sent;
            length -= int(sent);
            if (length == 0)
                return 0;
        }
        remaining = Remaining(budget, start);
    }
    return 3;
}

int TSocket::Receive(int timeout, void* buffer, int length, int peek)
{
    if (handle == -1)
        return 4;
    if (length <= 0)
        return 0;
    if (timeout < 0)
        return 3;
    char* bytes = static_cast<char*>(buffer);
    const int64_t start = TTimer::ReadCounter();
    const int64_t budget = ToTicks(timeout);
    int64_t remaining = budget;
    uint32_t readable = 0;
    while (handle != -1 && GetReadable(&readable) == 0)
    {
        if (readable > 0)
        {
            // Takes what has arrived but no more than the room left: with 300 bytes readable and
            // 100 wanted, n is 100.
            const int n = readable < uint32_t(length) ? int(readable) : length;
            const ssize_t got = recv(handle, bytes, size_t(n), peek ? MSG_PEEK : 0);
            if (got == -1)
                return 2;
            bytes += got;
            length -= int(got);
            if (length == 0)
                return 0;
        }
        else
        {
            if (WaitReadable(ToMilliseconds(remaining)) != 0)
                return 3;
            // Readable with nothing to read: the peer closed the connection. Nothing more will
            // arrive; the time-out is waited out without spinning.
            char probe;
            // The peek leaves the byte queued: a result of 1 means that data came in after the
            // count was taken, and the next round reads it.
            const ssize_t probed = recv(handle, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
            if (probed == 0)
            {
                const int64_t left = Remaining(budget, start);
                // The extra millisecond makes up for the rounding down, so 2.5 ms left sleep for
                // 3.
                if (left > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(ToMilliseconds(left) + 1));
                return 3;
            }
            if (probed == -1 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return 2;
        }
        remaining = Remaining(budget, start);
        if (remaining < 0)
            return 3;
    }
    // Reached only when the handle is gone or the query for readable bytes fails.
    return 1;
}

void TSocket::Shutdown(int timeout)
{
    if (handle == -1)
        return;
    // Ending only the sending side lets the peer see the end of the stream. Unread input is
    // drained because closing over it can reset the connection.
    if (shutdown(handle, SHUT_WR) == 0)
    {
        const int64_t start = TTimer::ReadCounter();
        const int64_t budget = ToTicks(timeout);
        int64_t remaining = budget;
        while (remaining >= 0)
        {
            if (WaitReadable(ToMilliseconds(remaining)) != 0)
                break;
            if (recv(handle, sScratch, sizeof(sScratch), 0) <= 0)
                break;
            remaining = Remaining(budget, start);
        }
    }
    Close();
}

int TSocket::Close()
{
    if (handle == -1)
        return -1;
    const int result = close(handle);
    // Forgotten even when close fails, since the number may soon belong to another descriptor.
    handle = -1;
    return result;
}

int TSocket::GetReadable(uint32_t* count)
{
    if (handle == -1)
        return 1;
    int n = 0;
    if (ioctl(handle, FIONREAD, &n) != 0)
        return 2;
    *count = uint32_t(n);
    return 0;
}

int TSocket::WaitReadable(int timeout)
{
    return _Wait(timeout, POLLIN);
}

int TSocket::WaitWritable(int timeout)
{
    return _Wait(timeout, POLLOUT);
}

int TSocket::_Wait(int timeout, short events)
{
    if (handle == -1)
        return 4;
    pollfd entry = {handle, events, 0};
    // Errors and hang-ups end a wait as readiness: the next call on the socket reports them.
    return poll(&entry, 1, timeout < 0 ? 0 : timeout) == 1 ? 0 : 2;
}

// When a handle is held already, the new socket is not taken and stays with the caller.
int TSocket::Attach(int32_t socket)
{
    if (handle != -1)
        return 1;
    handle = socket;
    return SetNonBlocking(socket) ? 0 : 1;
}
