#pragma once
// LAN discovery: a searcher sends one 84-byte query to the broadcast address on the server
// discovery port; every hosting game answers with the query changed into its own description.
// TNetworkBroadcast (a member of the network manager) owns the hosting game's listen socket and the
// searcher's search socket and polls both on every network update; TLanServerBrowser lists the
// answers as server entries.

#include <cstdint>

#include "core/system/templates/darray.h"
#include "network/masterserver.h"

enum
{
    kBroadcastNameUnits = 32,
    kBroadcastPasswordFlag = 2,  // the hosting game has a password
    kBroadcastReadsPerUpdate = 32,  // datagrams one update reads from one socket at most
    kLanMaxEntries = 64,            // games the LAN list holds at most
};
// Seconds after its query that a search ends: its socket closes and later answers are not read.
constexpr double kLanSearchSeconds = 10.0;

// The query and the answer (little-endian).
struct TNetworkBroadcastData
{
    uint32_t gameId;      // TName of kLanGameText
    uint32_t nameLength;  // UTF-16 units of the name with its terminator; 0 = empty
    char16_t name[kBroadcastNameUnits];
    uint16_t players;
    uint16_t maxPlayers;
    uint32_t flags;      // the host's multiplayer flags; kBroadcastPasswordFlag = password
    uint32_t gameValue;  // written by the hosting game's side

    // Bounds the name for copying and printing: at most 32 units, the last one a terminator.
    void ClampName();
};
static_assert(sizeof(TNetworkBroadcastData) == 84);
static_assert(offsetof(TNetworkBroadcastData, nameLength) == 4);
static_assert(offsetof(TNetworkBroadcastData, name) == 8);
static_assert(offsetof(TNetworkBroadcastData, players) == 72);
static_assert(offsetof(TNetworkBroadcastData, maxPlayers) == 74);
static_assert(offsetof(TNetworkBroadcastData, flags) == 76);
static_assert(offsetof(TNetworkBroadcastData, gameValue) == 80);

// The text whose name identifies the game's discovery datagrams.
extern const char* const kLanGameText;
// The id of kLanGameText (its text registered in the name table on first use).
uint32_t __LanGameId();

// The hosting side: fills the answer in place.
class TNetworkBroadcastServerMethods
{
public:
    virtual ~TNetworkBroadcastServerMethods() {}
    virtual void FillAnswer(TNetworkBroadcastData* data) = 0;
};

// The searching side: one call per answer (the sender's address as dotted text and as address and
// port, the answer). No name is looked up: the main thread never waits for a name server.
class TNetworkBroadcastClientMethods
{
public:
    virtual ~TNetworkBroadcastClientMethods() {}
    virtual void OnServerFound(const char* address, const TNetworkAddress& sender,
                               const TNetworkBroadcastData* answer) = 0;
};

enum
{
    kBroadcastSideSearch = 0,
    kBroadcastSideListen = 1,
};

class TNetworkBroadcast
{
public:
    TNetworkBroadcast();
    ~TNetworkBroadcast();
    TNetworkBroadcast(const TNetworkBroadcast&) = delete;
    TNetworkBroadcast& operator=(const TNetworkBroadcast&) = delete;

    // Sends the query from the source port to the destination port of the address in
    // `multiplayer.broadcast.address`; the search socket stays open for the answers until the search
    // ends, kLanSearchSeconds later. 0; 1 socket or bind failure; 2 broadcast option failure; 3 send
    // failure.
    int Broadcast(int destinationPort, int sourcePort, const TNetworkBroadcastData* query);
    // Opens the listen socket on the port: 0, or 1 on failure.
    int Listen(int port);
    // Closes the listen socket (nothing without one).
    void CloseListen();
    // Handles what waits on one side, at most kBroadcastReadsPerUpdate datagrams (the rest wait
    // for the next update); closes the search socket once its search has ended. 0 datagrams
    // handled; 1 no socket (or the search ended); 2 nothing waits or the first read fails; 4 an
    // answer cannot be sent; 6 a later read fails.
    int _Update(int side);
    // Closes the search socket: its search has ended.
    void CloseSearch();

public:
    int32_t listenSocket;  // -1 = none
    int32_t searchSocket;  // -1 = none
    double searchEnd;      // seconds on the steady clock at which the search ends
    TNetworkBroadcastServerMethods* serverListener;
    TNetworkBroadcastClientMethods* clientListener;

private:
    int _Handle(int side, int32_t socket, TNetworkBroadcastData* data, const TNetworkAddress& sender);
};

// The LAN list of the server browser: one server entry per answering sender (a later answer of
// the same sender updates its entry), at most kLanMaxEntries.
class TLanServerBrowser : public TNetworkBroadcastClientMethods
{
public:
    ~TLanServerBrowser() override;

    // Empties the list, becomes the discovery's client listener and broadcasts a query; the result
    // of TNetworkBroadcast::Broadcast.
    int Search();
    void OnServerFound(const char* address, const TNetworkAddress& sender, const TNetworkBroadcastData* answer) override;

    int GetCount() const { return entries.GetCount(); }
    const TServerEntry& GetEntry(int index) const { return entries[index]; }
    void Clear() { entries.Clear(); }

public:
    DArray<TServerEntry, 0> entries;
    TNetworkAddress senders[kLanMaxEntries];  // the sender of each entry, in the same order
};
