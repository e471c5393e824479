#pragma once
// The process-wide server browser: the hosted game's part towards the master server
// (TServerBrowserGame, the server host's datagram filter), the searching player's part
// (TServerBrowserClient, a worker thread), the LAN list of answering games and the browser's UDP
// socket. The multiplayer menus and the multiplayer game manager reach it through GetServerBrowser.

#include <atomic>
#include <cstdint>

#include "core/system/sync.h"
#include "core/system/thread.h"
#include "core/system/templates/darray.h"
#include "network/broadcast.h"
#include "network/masterserver.h"
#include "network/networkmanager.h"

// Seconds of the browser's clock (monotonic); tests put a fake clock in its place.
using TServerBrowserClock = double (*)();
extern TServerBrowserClock gServerBrowserClock;
double __ServerBrowserRealSeconds();
inline double __ServerBrowserSeconds()
{
    return gServerBrowserClock();
}

// Per-text clocks of the warnings of the master-server protocol: a text is written the first time
// and then only when more than 30 s have passed since it was last written.
class TWarningThrottle
{
public:
    void Warn(const char* method, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void Reset() { count = 0; }

private:
    struct TClock
    {
        const char* text;
        double written;
    };
    TClock clocks[16] = {};
    int count = 0;
};

// "%d.%d.%d.%d:%d" of an address, first octet first.
struct TAddressText
{
    explicit TAddressText(const TNetworkAddress& address);
    const char* c_str() const { return text; }
    char text[24];
};

inline bool SameEndpoint(const TNetworkAddress& a, const TNetworkAddress& b)
{
    return a.address == b.address && a.port == b.port;
}

// The alive interval setting clamped to 15..150 s (15 when it is not a number).
int __GetAliveInterval();
// The master-server address setting; empty means no master server (nothing is sent).
const char* __GetMasterAddress();

// What the hosted game shows the master server: registration, keep-alive, withdrawal, hole punching
// towards players and pongs to their pings, all inside the network manager's update as the raw
// datagram filter of the game's server host.
class TServerBrowserGame : public TNetworkConnectionFilter,
                           public TServerBrowserMessageHandler<TServerBrowserGame, TServerBrowserSocket>
{
public:
    enum
    {
        kIdle = 0,
        kRegistering = 1,
        kRegistered = 2,
        kUnregistering = 3,
        kMaxPunchTargets = 32,
        kPunchSends = 8,
    };
    static constexpr double kPunchSpacing = 0.75;

    struct TPunchTarget
    {
        TNetworkAddress first;
        TNetworkAddress second;
        double lastSend;  // 0 = none
        int32_t sends;
    };

    TServerBrowserGame();
    virtual ~TServerBrowserGame() = default;

    int Filter(TNetworkHost* record, const uint8_t* data, uint32_t size, const TNetworkAddress& sender) override;
    void Update(TNetworkHost* record) override;

    int OnServerCreateResult(const TMsgServerCreateResult* message, TServerBrowserSocket* socket);
    int OnServerDestroyResult(const TMsgServerDestroyResult* message, TServerBrowserSocket* socket);
    int OnServerAliveResult(const TMsgServerAliveResult* message, TServerBrowserSocket* socket);
    int OnServerBeginHolePunch(const TMsgServerBeginHolePunch* message, TServerBrowserSocket* socket);
    int OnClientPing(const TMsgClientPing* message, TServerBrowserSocket* socket);

    bool IsRegistered() const { return token != 0; }

    void _Register(TServerBrowserSocket* socket);
    void _Unregister(TServerBrowserSocket* socket);
    void _KeepAlive(TServerBrowserSocket* socket, double now);
    void _PunchHoles(TServerBrowserSocket* socket, double now);
    void SetState(int value);
    void ResetRegistration();

public:
    int32_t state;
    uint32_t gameKey;
    uint32_t token;
    double lastKeepAlive;
    double stateTime;
    int32_t active;
    TNetworkAddress masterAddress;
    TNetworkAddress localAddress;
    TServerDescription description;
    int32_t punchTargetCount;
    TPunchTarget punchTargets[kMaxPunchTargets];
    // Refreshes the description before every keep-alive (the multiplayer game side); may be null.
    TServerDescription* (*entrySource)();
    TWarningThrottle warnings;
    // The host's socket, borrowed for one update or one datagram.
    TServerBrowserSocket hostSocket;
};

// One game as the browser lists it.
struct TServerInfo
{
    int32_t state;  // TServerBrowserClient::kNew .. kFailed
    TServerEntry entry;
    int32_t holePunched;
    int32_t ping;  // ms; -1 = not measured
    int32_t retries;
    double time;   // seconds of the last request or answer; 0 = none (double: exact after months of uptime)
    int32_t local; // 1 when a pong came from the second address
};
static_assert(sizeof(TServerInfo) == 120);
static_assert(offsetof(TServerInfo, entry) == 4);
static_assert(offsetof(TServerInfo, holePunched) == 96);
static_assert(offsetof(TServerInfo, ping) == 100);
static_assert(offsetof(TServerInfo, retries) == 104);
static_assert(offsetof(TServerInfo, time) == 108);
static_assert(offsetof(TServerInfo, local) == 116);

// The searching player's side: fetches the list of Internet games from the master server page by
// page, pings every game through a punched hole, and repeats punching and pinging for the game the
// player picks. One operation runs at a time on the object's worker thread; the join menu starts
// operations and reads the list on the main thread.
class TServerBrowserClient : public TThread,
                             public TServerBrowserMessageHandler<TServerBrowserClient, TServerBrowserSocket>
{
public:
    enum
    {
        kNew = 0,
        kPunchRequested = 1,
        kPingDue = 2,
        kPingSent = 3,
        kAnswered = 4,
        kFailed = 5,
        kMaxRetries = 5,
        kPageRetries = 10,
        kSortModes = 5,
        kMaxPages = 64,      // pages of one list fetched at most
        kMaxServers = 4096,  // games listed at most
    };
    enum TOperation
    {
        kNoOperation = 0,
        kRefreshOperation = 1,
        kConnectOperation = 2,
    };
    static constexpr double kRequestTimeout = 3.0;

    struct TKeyedServer
    {
        uint32_t key;
        TServerInfo info;
    };

    TServerBrowserClient();
    ~TServerBrowserClient() override;

    int OnThread() override;

    // Main thread (join menu).
    void RefreshServerList();
    // 0 started, 1 without a game at the position.
    int ConnectToServer(int position);
    int GetServerCount();
    // 0 copied, 1 when the position is not listed.
    int GetServer(int position, TServerInfo* out);
    bool IsServerReachable(int position);
    // 0 copied, 1 without a connect target.
    int GetConnectServer(TServerInfo* out);
    void SetSortMode(int mode);
    // Lists only games whose name contains the text (case-insensitive); empty lists all.
    void SetNameFilter(const char16_t* text);
    int GetResult() const { return result.load(); }
    bool IsOperationRunning() const { return operation.load() != kNoOperation; }

    // Message handlers (worker thread).
    int OnServerGetPageCountResult(const TMsgServerGetPageCountResult* message, TServerBrowserSocket* socket);
    int OnServerGetPageResult(const TMsgServerGetPageResult* message, TServerBrowserSocket* socket);
    int OnServerRequestHolePunchResult(const TMsgServerRequestHolePunchResult* message, TServerBrowserSocket* socket);
    int OnGameHolePunch(const TMsgGameHolePunch* message, TServerBrowserSocket* socket);
    int OnGamePong(const TMsgGamePong* message, TServerBrowserSocket* socket);

    // Worker thread.
    int _RefreshServerList();
    int _ConnectToServer();
    int _UpdatePings(TServerBrowserSocket* socket);
    void _RequestHolePunching(TServerInfo* info, TServerBrowserSocket* socket);
    void _PingServer(TServerInfo* info, TServerBrowserSocket* socket);
    // Rebuilds the sorted lists when the list changed (under the lock).
    void _SortServers();

public:
    uint32_t listId;
    int32_t pageCount;
    int32_t currentPage;
    TNetworkAddress masterAddress;
    TNetworkAddress localAddress;
    int32_t sortMode;
    std::atomic<int32_t> result;
    std::atomic<int32_t> operation;
    DArray<TKeyedServer, 0> serverList;
    DArray<int32_t, 0> sortedLists[kSortModes];
    int32_t changed;
    int32_t connectTarget;
    char16_t nameFilter[32];
    TWarningThrottle warnings;
    TServerBrowserSocket* socket;

private:
    int StartOperation(int which, const char* name);
    // Index of the key's game in the server list, -1 when unknown.
    int FindKey(uint32_t key) const;
    // Receives and dispatches what waits on the socket (each wait of the given ms).
    void Drain(TServerBrowserSocket* socket, int wait);
    // One step of the game's state machine for the ping walk: 1 when it did work, and whether the
    // walk stays on the game and whether the game is finished.
    void StepForPings(TServerInfo* info, TServerBrowserSocket* socket, bool* worked, bool* stay, bool* finished);
    int ConnectFailed(const TServerInfo& info);
};

// The lock of every browser client's server list (recursive).
extern TCriticalSection gServerListLock;

class TServerBrowser
{
public:
    TServerBrowser() = default;
    // The socket closed, the LAN list emptied, then the parts destroyed.
    ~TServerBrowser();
    TServerBrowser(const TServerBrowser&) = delete;
    TServerBrowser& operator=(const TServerBrowser&) = delete;

public:
    TServerBrowserGame game;
    TServerBrowserClient client;
    TLanServerBrowser lan;
    TServerBrowserSocket socket;
};

// The server browser, created on first use and destroyed at exit.
TServerBrowser* GetServerBrowser();
