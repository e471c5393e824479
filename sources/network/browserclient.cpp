// The searching player's side of the master-server protocol: paging, hole punching, pings and the
// sorted lists of the join menu.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "core/system/log.h"
#include "core/system/text.h"
#include "core/system/timer.h"
#include "engine/system/command.h"
#include "network/serverbrowser.h"
#include "network/settings.h"
#include "network/socket.h"

// Fetches the master server's game list page by page, measures each game's ping after a hole
// punch, and gives the menu filtered, sorted views of the result. The main thread starts a refresh
// or a connection, which OnThread runs on a worker; the worker sends requests and Dispatch passes
// the replies to the On... handlers, which move a game's state onward. Both threads share the
// server list, the sorted lists and the connect target under this lock. Starting an operation
// first stops the previous worker, and does so before taking the lock, since the worker needs it
// too.
TCriticalSection gServerListLock;

namespace
{
TDeferredVariable sMasterPortClient("multiplayer.master.port.client");

void Sleep(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

double Now()
{
    return __ServerBrowserSeconds();
}

// A time of 0.0 means that no request has been stamped yet, so such a game does not time out.
bool TimedOut(const TServerInfo& info)
{
    return info.time != 0.0 && Now() - info.time > TServerBrowserClient::kRequestTimeout;
}

char16_t Upper(char16_t c)
{
    return __ToUpperW(c);
}

// Whether the name contains the filter (both upper-cased already).
bool NameMatches(const char16_t* name, const char16_t* filter)
{
    int nameLength = 0;
    // The limit of 32 covers a name that fills its array without a terminator.
    while (nameLength < 32 && name[nameLength])
        ++nameLength;
    int filterLength = 0;
    while (filterLength < 32 && filter[filterLength])
        ++filterLength;
    // Tries the filter at every start where it still fits. A filter longer than the name gets no
    // start and fails; an empty one matches at start 0.
    for (int start = 0; start + filterLength <= nameLength; ++start)
    {
        int i = 0;
        while (i < filterLength && name[start + i] == filter[i])
            ++i;
        if (i == filterLength)
            return true;
    }
    return false;
}

// Orders two upper-cased names.
int CompareNames(const char16_t* a, const char16_t* b)
{
    // Plain code unit order, in which a shorter name comes before a longer one that begins with
    // it, because its terminator is the smaller unit.
    for (int i = 0; i < 32; ++i)
    {
        const char16_t x = a[i];
        const char16_t y = b[i];
        if (x != y)
            return x < y ? -1 : 1;
        if (!x)
            return 0;
    }
    return 0;
}

// Sorts the keys by their bits 16 .. 16 + keyBits (the bits below are the item's own), a byte at a
// time; passes in which all keys share their byte are skipped.
void RadixSort(uint64_t* keys, uint64_t* scratch, size_t count, int keyBits)
{
    // Least significant byte first: each pass is stable, so keys equal in the current byte keep
    // the order of the earlier passes. keyBits is rounded up to whole bytes, so 17 bits take three
    // passes and the bits above them must be zero or part of the key.
    for (int shift = 16; shift < 16 + keyBits; shift += 8)
    {
        // Counts are stored one slot up, so that after the running sum start[b] is the first
        // output position for byte b. With two keys of byte 0 and one of byte 1, start[0] is 0 and
        // start[1] is 2.
        size_t start[257] = {};
        for (size_t k = 0; k < count; ++k)
            ++start[((keys[k] >> shift) & 0xFF) + 1];
        bool one = false;
        for (int b = 1; b <= 256; ++b)
            one = one || start[b] == count;
        if (one)
            continue;
        for (int b = 1; b <= 256; ++b)
            start[b] += start[b - 1];
        for (size_t k = 0; k < count; ++k)
            scratch[start[(keys[k] >> shift) & 0xFF]++] = keys[k];
        std::copy(scratch, scratch + count, keys);
    }
}

// Holds the list lock for a scope, so that the many early returns below release it as well.
class TLock
{
public:
    TLock() { gServerListLock.Enter(); }
    ~TLock() { gServerListLock.Leave(); }
    TLock(const TLock&) = delete;
    TLock& operator=(const TLock&) = delete;
};
}  // namespace

// The list is marked changed so that the first query builds the sorted lists. The one socket
// object lives as long as the client, while each operation opens and closes it anew.
TServerBrowserClient::TServerBrowserClient()
    : listId(0), pageCount(0), currentPage(0), masterAddress(), localAddress(), sortMode(0), result(0),
      operation(kNoOperation), changed(1), connectTarget(-1), socket(new TServerBrowserSocket)
{
    memset(nameFilter, 0, sizeof(nameFilter));
    // The worker's calls to Dispatch reach the reply handlers through these registrations.
    RegisterHandler<&TServerBrowserClient::OnServerGetPageCountResult>();
    RegisterHandler<&TServerBrowserClient::OnServerGetPageResult>();
    RegisterHandler<&TServerBrowserClient::OnServerRequestHolePunchResult>();
    RegisterHandler<&TServerBrowserClient::OnGameHolePunch>();
    RegisterHandler<&TServerBrowserClient::OnGamePong>();
}

TServerBrowserClient::~TServerBrowserClient()
{
    // The worker uses the socket, so it must have stopped before the socket is deleted.
    TerminateAndWait();
    delete socket;
}

// ---------------------------------------------------------------------------
// Main thread

int TServerBrowserClient::StartOperation(int which, const char* name)
{
    // Result and operation are stored before the thread starts, because OnThread reads the
    // operation as soon as it runs. If the thread cannot start, both are put back to failed and
    // idle, so nobody waits for work that will not come.
    result.store(1);
    operation.store(which);
    SetName(name);
    if (!IsRunning() && Start(5, 1024) != 0)
    {
        LogError("TServerBrowserClient::StartOperation", "Unable to start the %s thread.", name);
        result.store(0);
        operation.store(kNoOperation);
        return 1;
    }
    return 0;
}

void TServerBrowserClient::RefreshServerList()
{
    // Waiting comes before the lock: the worker takes the same lock, and waiting for it while
    // holding the lock could block both threads forever.
    TerminateAndWait();
    TLock lock;
    changed = 1;
    serverList.Clear();
    connectTarget = -1;
    StartOperation(kRefreshOperation, "refresh server list");
}

int TServerBrowserClient::ConnectToServer(int position)
{
    TerminateAndWait();
    TLock lock;
    connectTarget = -1;
    // The position refers to the sorted view, so that view is brought up to date before it is
    // translated. connectTarget then holds an index into serverList, which later sorting does not
    // move.
    _SortServers();
    const DArray<int32_t, 0>* list = sortMode >= 0 && sortMode < kSortModes ? &sortedLists[sortMode] : nullptr;
    if (!list || position < 0 || position >= list->GetCount())
        return 1;
    connectTarget = (*list)[position];
    StartOperation(kConnectOperation, "connect to server");
    return 0;
}

// Rebuilds every sorted view when the list or filter has changed and otherwise returns at once,
// which lets the getters call it each time. The views hold indices into serverList and the records
// themselves stay put. The caller must hold the list lock.
void TServerBrowserClient::_SortServers()
{
    if (!changed)
        return;
    changed = 0;
    char16_t filter[32];
    int length = 0;
    for (; length < 31 && nameFilter[length]; ++length)
        filter[length] = Upper(nameFilter[length]);
    filter[length] = 0;

    // The names upper-cased once, for the filter and for sort mode 2.
    const int n = serverList.GetCount();
    // The buffer starts zeroed and at most 31 characters are copied per game, so each row of 32
    // ends in a terminator.
    std::vector<char16_t> upper(size_t(n) * 32);
    std::vector<int32_t> listed;
    listed.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
    {
        const char16_t* name = serverList[i].info.entry.name;
        char16_t* out = &upper[size_t(i) * 32];
        for (int c = 0; c < 31 && name[c]; ++c)
            out[c] = Upper(name[c]);
        if (length == 0 || NameMatches(out, filter))
            listed.push_back(i);
    }
    // Each view starts with the same filtered indices in ascending order; only the sorting below
    // differs.
    for (DArray<int32_t, 0>& list : sortedLists)
    {
        list.Clear();
        list.Reserve(int(listed.size()));
        for (int32_t i : listed)
            list.Add(i);
    }

    const TKeyedServer* servers = serverList.GetData();
    // The cast to unsigned puts a ping of -1, a game not yet measured, at 4294967295 and so behind
    // all measured ones.
    auto ping = [servers](int i) { return uint32_t(servers[i].info.ping); };
    auto entry = [servers](int i) -> const TServerEntry& { return servers[i].info.entry; };
    // Adding 32768 maps the signed player count onto 0 to 65535 in the same order: -1 becomes
    // 32767 and 3 becomes 32771. It sits above maxPlayers, which so decides only between equal
    // player counts.
    auto players = [&](int i) { return (uint32_t(int32_t(int16_t(entry(i).players)) + 32768) << 16) | entry(i).maxPlayers; };
    auto upperName = [&](int i) { return &upper[size_t(i) * 32]; };
    auto nameLess = [&](int a, int b) { return CompareNames(upperName(a), upperName(b)) < 0; };

    if (n > 0xFFFF)
    {
        // Too many games for packed keys: compare through the records.
        auto sortBy = [](DArray<int32_t, 0>& list, auto less) {
            std::sort(list.GetData(), list.GetData() + list.GetCount(), less);
        };
        sortBy(sortedLists[0], [&](int a, int b) { return ping(a) < ping(b); });
        sortBy(sortedLists[1], [&](int a, int b) { return players(a) < players(b); });
        sortBy(sortedLists[2], nameLess);
        sortBy(sortedLists[3], [&](int a, int b) {
            const uint32_t fa = entry(a).flags & kServerFlagPassword;
            const uint32_t fb = entry(b).flags & kServerFlagPassword;
            return fa != fb ? fa < fb : ping(a) < ping(b);
        });
        sortBy(sortedLists[4], [&](int a, int b) {
            const uint32_t fa = entry(a).flags & kServerFlagValueMask;
            const uint32_t fb = entry(b).flags & kServerFlagValueMask;
            return fa != fb ? fa < fb : ping(a) < ping(b);
        });
        return;
    }

    // Each list sorted as 64-bit keys by a radix sort: the sort key above the game's index (16
    // bits). The ping as a secondary key is its rank in the ping order; a name key holds six
    // upper-cased characters, and games whose six agree are ordered by the next six, down to the
    // whole names.
    std::vector<uint64_t> keys(listed.size());
    std::vector<uint64_t> scratch(listed.size());
    auto sortKeys = [&](DArray<int32_t, 0>& list, int keyBits, auto key) {
        // The index in the low 16 bits travels with its key and is read back after the sort. This
        // is why the list may hold no more than 65535 games on this path.
        for (size_t k = 0; k < listed.size(); ++k)
            keys[k] = (uint64_t(key(listed[k])) << 16) | uint64_t(listed[k]);
        RadixSort(keys.data(), scratch.data(), keys.size(), keyBits);
        for (size_t k = 0; k < keys.size(); ++k)
            list[int(k)] = int32_t(keys[k] & 0xFFFF);
    };
    sortKeys(sortedLists[0], 32, [&](int i) { return uint64_t(ping(i)); });
    // Games with equal pings share a rank: pings 20, 35, 35, 50 get ranks 0, 1, 1, 3. A rank fits
    // in 16 bits where a ping may not, which leaves room for the primary key above it.
    std::vector<uint32_t> pingRank(size_t(n), 0);
    for (int k = 0, rank = 0; k < sortedLists[0].GetCount(); ++k)
    {
        if (k > 0 && ping(sortedLists[0][k]) != ping(sortedLists[0][k - 1]))
            rank = k;
        pingRank[size_t(sortedLists[0][k])] = uint32_t(rank);
    }
    sortKeys(sortedLists[1], 32, [&](int i) { return uint64_t(players(i)); });
    // The password bit lies above the 16-bit rank, making 17 key bits: games without a password
    // come first, and each group is ordered by ping.
    sortKeys(sortedLists[3], 17, [&](int i) {
        return (uint64_t((entry(i).flags & kServerFlagPassword) ? 1 : 0) << 16) | pingRank[size_t(i)];
    });
    sortKeys(sortedLists[4], 46, [&](int i) {
        return (uint64_t(entry(i).flags & kServerFlagValueMask) << 16) | pingRank[size_t(i)];
    });

    // A character from 255 on becomes 255 and ends the key, so that the names that agree up to it
    // fall together and are ordered by their whole names.
    auto nameKey = [&](int i, int offset) {
        uint64_t key = 0;
        bool wide = false;
        for (int c = offset; c < offset + 6; ++c)
        {
            const char16_t ch = c < 32 && !wide ? upperName(i)[c] : 0;
            wide = wide || ch >= 255;
            // Six characters of 8 bits fill the 48 bits above the index. Past the end of a name
            // the key is padded with zeros, so "AB" gives 0x414200000000 and sorts before "ABC".
            key = (key << 8) | (ch < 255 ? ch : 255u);
        }
        return key;
    };
    int32_t* names = sortedLists[2].GetData();
    struct TRange
    {
        size_t first, last;
        int offset;
    };
    // Ranges of the name list that still need ordering, each with the offset from which its names
    // may differ. The whole list starts at offset 0.
    std::vector<TRange> ranges = {{0, listed.size(), 0}};
    while (!ranges.empty())
    {
        const TRange r = ranges.back();
        ranges.pop_back();
        if (r.offset >= 32 || r.offset < 0)
        {
            // Characters beyond 255 agreed as 255 all the way: whole names decide.
            std::sort(names + r.first, names + r.last, nameLess);
            continue;
        }
        const size_t count = r.last - r.first;
        // Only this range's slots are read and rewritten, so the order already settled between
        // ranges is kept.
        for (size_t k = 0; k < count; ++k)
            keys[k] = (nameKey(names[r.first + k], r.offset) << 16) | uint64_t(names[r.first + k]);
        RadixSort(keys.data(), scratch.data(), count, 48);
        for (size_t k = 0; k < count; ++k)
            names[r.first + k] = int32_t(keys[k] & 0xFFFF);
        // Walks the runs of equal keys. "SERVER ONE" and "SERVER TWO" agree in their first six
        // characters and have not ended, so they go back as a range at offset 6, where "O" and "T"
        // decide.
        for (size_t first = 0; first < count;)
        {
            size_t last = first + 1;
            while (last < count && (keys[last] >> 16) == (keys[first] >> 16))
                ++last;
            // Equal and ended names need no further order; a character above 255 in the agreeing
            // six leaves the order to the whole names.
            const char16_t* sample = upperName(names[r.first + first]);
            bool ended = false;
            bool wide = false;
            for (int c = r.offset; c < r.offset + 6 && c < 32; ++c)
            {
                ended = ended || sample[c] == 0;
                wide = wide || (!ended && sample[c] >= 255);
            }
            // An offset of -1 sends the range to the whole-name comparison above. A run of one
            // game is already in place.
            if (last - first > 1 && (wide || !ended))
                ranges.push_back({r.first + first, r.first + last, wide ? -1 : r.offset + 6});
            first = last;
        }
    }
}

int TServerBrowserClient::GetServerCount()
{
    TLock lock;
    _SortServers();
    // As many as GetServer lists: none for a sort mode it does not know.
    if (sortMode < 0 || sortMode >= kSortModes)
        return 0;
    return sortedLists[sortMode].GetCount();
}

int TServerBrowserClient::GetServer(int position, TServerInfo* out)
{
    TLock lock;
    _SortServers();
    if (sortMode < 0 || sortMode >= kSortModes)
        return 1;
    const DArray<int32_t, 0>& list = sortedLists[sortMode];
    if (position < 0 || position >= list.GetCount())
        return 1;
    *out = serverList[list[position]].info;
    return 0;
}

bool TServerBrowserClient::IsServerReachable(int position)
{
    TServerInfo info;
    return position != -1 && GetServer(position, &info) == 0 && info.state == kAnswered;
}

int TServerBrowserClient::GetConnectServer(TServerInfo* out)
{
    TLock lock;
    if (connectTarget < 0 || connectTarget >= serverList.GetCount())
        return 1;
    *out = serverList[connectTarget].info;
    return 0;
}

void TServerBrowserClient::SetSortMode(int mode)
{
    TLock lock;
    // The list is not marked changed: _SortServers builds the views of all modes together, so a
    // new mode merely selects another one.
    sortMode = mode;
}

void TServerBrowserClient::SetNameFilter(const char16_t* text)
{
    TLock lock;
    // Clearing first and copying at most 31 characters keeps the filter terminated; a null text
    // leaves it empty, which lists every game.
    memset(nameFilter, 0, sizeof(nameFilter));
    for (int i = 0; text && i < 31 && text[i]; ++i)
        nameFilter[i] = text[i];
    changed = 1;
}

// ---------------------------------------------------------------------------
// Worker thread

int TServerBrowserClient::OnThread()
{
    result.store(1);
    // The operation is read once, so a later store does not change which branch this run takes.
    const int which = operation.load();
    if (which == kNoOperation)
        return 0;
    const char* host = __GetMasterAddress();
    const int port = __GetPortSetting(&sMasterPortClient);
    // An empty master address means no Internet play: nothing is sent.
    if (!host[0] || TSocket::Resolve(port, &masterAddress, host) != 0)
    {
        LogError("TServerBrowserClient::OnThread", "Unable to resolve master server address: %s:%d", host, port);
        result.store(0);
    }
    else
    {
        const int outcome = which == kRefreshOperation ? _RefreshServerList() : _ConnectToServer();
        // The operations return 0 for success, while the stored result is 1 for success or work in
        // progress and 0 for failure.
        result.store(outcome == 0 ? 1 : 0);
    }
    operation.store(kNoOperation);
    return 0;
}

// Handles datagrams until none arrives within the wait or a handler refuses one. After a refusal
// the pending header is cleared, so the next Receive starts afresh, and anything still queued is
// left for the next call.
void TServerBrowserClient::Drain(TServerBrowserSocket* s, int wait)
{
    while (s->Receive(wait) == 0)
        if (Dispatch(s) != 0)
        {
            s->ClearReceivedHeader();
            break;
        }
}

int TServerBrowserClient::_RefreshServerList()
{
    const char* method = "TServerBrowserClient::_RefreshServerList";
    Sleep(200);
    TServerBrowserSocket* s = socket;
    s->Close();
    if (s->Open() != 0 || s->Bind(__GetPortSetting(&gGamePortClient)) != 0)
    {
        s->Close();
        warnings.Warn(method, "Unable to open socket to refresh server list.");
        return 1;
    }
    // Hole punch requests carry this local address, so it is found before any of them is sent.
    s->GetLocalAddressTowards(masterAddress, &localAddress);
    listId = 0;
    pageCount = 0;
    currentPage = 0;
    TMsgClientGetPageCount request = {};
    if (s->SendMessage(masterAddress, request) != 0)
    {
        s->Close();
        return 1;
    }
    // The reply's handler fills in pageCount and listId, which were zeroed above; a listId still 0
    // afterwards means that there is no list to fetch.
    if (s->Receive(1000) != 0 || Dispatch(s) != 0)
    {
        s->ClearReceivedHeader();
        warnings.Warn(method, "Error getting server list page count from master server.");
        s->Close();
        return 1;
    }
    if (listId == 0)
    {
        warnings.Warn(method, "Server didn't send a server list.");
        s->Close();
        return 1;
    }
    currentPage = 0;
    // The retries are shared by all pages, not granted anew for each one.
    int retries = kPageRetries;
    while (currentPage < pageCount)
    {
        if (IsTerminated())
        {
            s->Close();
            return 0;
        }
        // The loop does not advance currentPage itself; OnServerGetPageResult does so on a good
        // reply. After a timeout or a refused reply the same page is therefore requested again.
        TMsgClientGetPage page = {listId, uint32_t(currentPage)};
        if (s->SendMessage(masterAddress, page) != 0)
        {
            warnings.Warn(method, "Couldn't request page %d of serverlist.", currentPage + 1);
            Sleep(9);
            // A socket that cannot send any more uses up the page retries instead of looping forever.
            if (retries-- == 0)
                break;
            continue;
        }
        if (s->Receive(1000) != 0 || Dispatch(s) != 0)
        {
            s->ClearReceivedHeader();
            if (retries == 0)
            {
                warnings.Warn(method, "Error getting server list page %d. Giving up.", currentPage);
                break;
            }
            --retries;
            warnings.Warn(method, "Error getting server list page %d. Retrying.", currentPage);
            Sleep(100);
        }
    }
    // Giving up on a page still leads here, so the games received so far get their pings.
    const int outcome = _UpdatePings(s);
    s->Close();
    return outcome;
}

int TServerBrowserClient::OnServerGetPageCountResult(const TMsgServerGetPageCountResult* message,
                                                     TServerBrowserSocket* s)
{
    if (!SameEndpoint(s->peerAddress, masterAddress))
        return 1;
    // A master server is not trusted with the list's size: the pages and the games are capped.
    pageCount = message->pageCount > uint32_t(kMaxPages) ? kMaxPages : int32_t(message->pageCount);
    listId = message->pageCount != 0 ? message->listId : 0;
    return 0;
}

int TServerBrowserClient::OnServerGetPageResult(const TMsgServerGetPageResult* message, TServerBrowserSocket* s)
{
    if (!SameEndpoint(s->peerAddress, masterAddress))
        return 1;
    // The comparison is made in 64 bits so that a large unsigned index does not turn negative:
    // 0xFFFFFFFF stays 4294967295 and fails the test. An empty or out-of-range page zeroes the
    // counters, which ends the page loop.
    if (message->entryCount != 0 && int64_t(message->pageIndex) < int64_t(pageCount))
        ++currentPage;
    else
        listId = pageCount = currentPage = 0;
    const int count = message->CountEntries(s->GetReceivedPayloadSize());
    TLock lock;
    for (int i = 0; i < count; ++i)
    {
        TServerInfo info = {};
        memcpy(&info.entry, &message->entry[i], sizeof(TServerEntry));
        info.entry.name[31] = 0;
        info.state = kNew;
        info.ping = -1;
        int at = 0;
        // Entries are inserted in ascending key order, which FindKey's binary search depends on. A
        // key already present is skipped, so a repeated page adds nothing and keeps the states
        // reached.
        while (at < serverList.GetCount() && serverList[at].key < info.entry.key)
            ++at;
        if (at < serverList.GetCount() && serverList[at].key == info.entry.key)
            continue;
        if (serverList.GetCount() >= kMaxServers)
            break;
        serverList.Insert(at, TKeyedServer{info.entry.key, info});
        // An insertion at or before the connect target shifts that game up by one, so the index
        // follows it. With no target, -1 is below every position and stays.
        if (connectTarget >= at)
            ++connectTarget;
    }
    changed = 1;
    return 0;
}

// Returns the index of the key or -1. The caller holds the list lock, and the index is good only
// until it is released, since an insertion can move the entries.
int TServerBrowserClient::FindKey(uint32_t key) const
{
    int low = 0;
    int high = serverList.GetCount() - 1;
    while (low <= high)
    {
        const int middle = (low + high) / 2;
        if (serverList[middle].key == key)
            return middle;
        if (serverList[middle].key < key)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return -1;
}

int TServerBrowserClient::OnServerRequestHolePunchResult(const TMsgServerRequestHolePunchResult* message,
                                                         TServerBrowserSocket* s)
{
    const char* method = "TServerBrowserClient::OnServerRequestHolePunchResult";
    if (!SameEndpoint(s->peerAddress, masterAddress))
        return 1;
    TLock lock;
    const int at = FindKey(message->serverKey);
    if (at < 0)
    {
        warnings.Warn(method, "Got hole punching response from masterserver for unknown game server.");
        return 1;
    }
    TServerInfo& info = serverList[at].info;
    if (message->result == 0)
    {
        // The ping is not sent from here; the worker's next step on this game sees the state and
        // sends it.
        info.state = kPingDue;
        info.time = Now();
        return 0;
    }
    info.state = kFailed;
    warnings.Warn(method, "Hole punching request failed on masterserver: %d.", int(message->result));
    return 1;
}

int TServerBrowserClient::OnGameHolePunch(const TMsgGameHolePunch* message, TServerBrowserSocket* s)
{
    TLock lock;
    const int at = FindKey(message->gameKey);
    if (at < 0)
        return 1;
    TServerInfo& info = serverList[at].info;
    // A game may answer from either of its two addresses; any other sender is turned away even if
    // it names a known key.
    if (!SameEndpoint(s->peerAddress, info.entry.first) && !SameEndpoint(s->peerAddress, info.entry.second))
        return 1;
    // Only the flag is set, not the state. It takes effect when the game next passes through kNew,
    // where it goes straight to the ping without asking the master server.
    info.holePunched = 1;
    return 0;
}

int TServerBrowserClient::OnGamePong(const TMsgGamePong* message, TServerBrowserSocket* s)
{
    TLock lock;
    const int at = FindKey(message->serverKey);
    if (at < 0)
        return 1;
    TServerInfo& info = serverList[at].info;
    const bool fromSecond = SameEndpoint(s->peerAddress, info.entry.second);
    if (!fromSecond && !SameEndpoint(s->peerAddress, info.entry.first))
        return 1;
    // The pong carries back the counter value sent in the ping, so the round trip is measured on
    // this machine's counter alone. A send time in the future cannot be genuine and fails the
    // game.
    const int64_t now = TTimer::ReadCounter();
    if (now < int64_t(message->sendTime))
    {
        info.state = kFailed;
        return 2;
    }
    if (fromSecond)
        info.local = 1;
    // Counter ticks per millisecond, at least 1 so that a slow counter does not cause a division
    // by zero. At 1000000 ticks a second, 25000 ticks give a ping of 25.
    const int64_t perMillisecond = gSocketCounterFrequency / 1000 > 0 ? gSocketCounterFrequency / 1000 : 1;
    info.ping = int32_t((now - int64_t(message->sendTime)) / perMillisecond);
    info.state = kAnswered;
    info.time = Now();
    // A new ping alters the sort order, so the views must be rebuilt.
    changed = 1;
    return 0;
}

void TServerBrowserClient::_RequestHolePunching(TServerInfo* info, TServerBrowserSocket* s)
{
    TMsgClientRequestHolePunch request = {};
    request.serverKey = info->entry.key;
    request.server = info->entry.first;
    request.clientLocal.Set(localAddress);
    if (s->SendMessage(masterAddress, request) != 0)
    {
        info->state = kFailed;
        warnings.Warn("TServerBrowserClient::_RequestHolePunching", "Unable to send hole punch request to master server.");
        return;
    }
    info->state = kPunchRequested;
    // The stamp starts the timeout for the master server's reply.
    info->time = Now();
}

void TServerBrowserClient::_PingServer(TServerInfo* info, TServerBrowserSocket* s)
{
    TMsgClientPing ping = {};
    ping.serverKey = info->entry.key;
    ping.sendTime = uint64_t(TTimer::ReadCounter());
    const int second = s->SendMessage(info->entry.second, ping);
    // The time is read again for the second send, so the time taken by the first does not count
    // towards this address's ping.
    ping.sendTime = uint64_t(TTimer::ReadCounter());
    const int first = s->SendMessage(info->entry.first, ping);
    // One working address is enough; the game fails only when neither send succeeds.
    if (second != 0 && first != 0)
    {
        info->state = kFailed;
        warnings.Warn("TServerBrowserClient::_PingServer", "Unable to send ping to game server.");
        return;
    }
    info->state = kPingSent;
    info->time = Now();
}

void TServerBrowserClient::StepForPings(TServerInfo* info, TServerBrowserSocket* s, bool* worked, bool* stay,
                                        bool* finished)
{
    *worked = true;
    *stay = false;
    *finished = false;
    // Takes one step for one game. worked tells the caller that the game is still in progress,
    // stay that the same game is to be stepped again before the next one, and finished that
    // nothing more will be done for it.
    switch (info->state)
    {
    case kNew:
        if (info->retries >= kMaxRetries)
        {
            // Out of retries: the list shows the game as failed, not as new.
            info->state = kFailed;
            *worked = false;
            *finished = true;
        }
        else if (info->holePunched)
            info->state = kPingDue;
        else
            _RequestHolePunching(info, s);
        *stay = !*finished;
        break;
    case kPunchRequested:
        // The pass stays on this game until the master server replies or the time runs out, so
        // this loop has one punch request under way at a time.
        if (TimedOut(*info))
            info->state = kFailed;
        *stay = true;
        break;
    case kPingDue:
        _PingServer(info, s);
        *stay = info->state == kFailed;
        break;
    case kPingSent:
        // A game waiting for its pong lets the pass move on, so many pings can be under way
        // together. It still counts as worked, which keeps the passes going until a pong or the
        // timeout.
        if (TimedOut(*info))
        {
            info->state = kFailed;
            *stay = true;
        }
        break;
    case kFailed:
        if (info->retries < kMaxRetries)
        {
            // The count rises before the game returns to kNew, which tests it again. Were
            // kMaxRetries 3, the third failure would raise it to 3 and kNew would then finish the
            // game, making three attempts in all.
            ++info->retries;
            info->state = kNew;
            *stay = true;
        }
        else
        {
            *worked = false;
            *finished = true;
        }
        break;
    default:
        *worked = false;
        *finished = true;
        break;
    }
}

// Steps through the list in passes until a pass finds nothing to do or the thread is told to stop.
// The lock is held for one step at a time and released before sleeping and receiving, so the main
// thread can read the list meanwhile.
int TServerBrowserClient::_UpdatePings(TServerBrowserSocket* s)
{
    if (!s->IsOpen())
        return 1;
    {
        TLock lock;
        if (serverList.GetCount() == 0)
            return 0;
    }
    int position = 0;
    int firstUnfinished = -1;
    bool passWorked = false;
    while (!IsTerminated())
    {
        bool worked = false;
        {
            TLock lock;
            if (position >= serverList.GetCount())
            {
                // The next pass begins at the first unfinished game and so skips the finished ones
                // before it: with games 0 and 1 finished and 2 waiting, it starts at 2.
                if (!passWorked || firstUnfinished < 0)
                    break;
                position = firstUnfinished;
                firstUnfinished = -1;
                passWorked = false;
                continue;
            }
            bool stay = false;
            bool finished = false;
            StepForPings(&serverList[position].info, s, &worked, &stay, &finished);
            passWorked = passWorked || worked;
            if (!stay)
            {
                if (!finished && firstUnfinished < 0)
                    firstUnfinished = position;
                ++position;
            }
        }
        if (worked)
            Sleep(1);
        Drain(s, 0);
    }
    LogMessage("TServerBrowserClient::_UpdatePings", "Pings updated.");
    return 0;
}

int TServerBrowserClient::ConnectFailed(const TServerInfo& info)
{
    LogError("TServerBrowserClient::_ConnectToServer", "Connection to game server (%s [%s]) failed.",
             TAddressText(info.entry.first).c_str(), TAddressText(info.entry.second).c_str());
    return 2;
}

int TServerBrowserClient::_ConnectToServer()
{
    const char* method = "TServerBrowserClient::_ConnectToServer";
    TServerInfo snapshot;
    {
        TLock lock;
        if (connectTarget < 0 || connectTarget >= serverList.GetCount())
            return 1;
        TServerInfo& info = serverList[connectTarget].info;
        // The game starts over whatever the refresh left behind: an old kAnswered state would
        // otherwise count as a successful connection at once.
        info.state = kNew;
        info.ping = -1;
        info.retries = 0;
        info.time = 0.0;
        info.holePunched = 0;
        info.local = 0;
        changed = 1;
        // The copy provides the addresses for the log texts without holding the lock.
        snapshot = info;
    }
    const TAddressText first(snapshot.entry.first);
    const TAddressText second(snapshot.entry.second);
    LogMessage(method, "Connecting to game server %s [%s].", first.c_str(), second.c_str());
    Sleep(1000);
    TServerBrowserSocket* s = socket;
    s->Close();
    const int port = __GetPortSetting(&gGamePortClient);
    if (s->Open() != 0 || s->Bind(port) != 0)
    {
        s->Close();
        LogError(method, "Unable to open UDP port %d to connect to game server (%s [%s]).", port, first.c_str(),
                 second.c_str());
        TLock lock;
        serverList[connectTarget].info.state = kFailed;
        return 1;
    }
    s->GetLocalAddressTowards(masterAddress, &localAddress);
    int outcome = 1;
    while (!IsTerminated())
    {
        bool worked = true;
        {
            TLock lock;
            // The entry is looked up anew under the lock each time round, because a late page
            // reply handled in Drain can insert games and move both the entry and connectTarget.
            TServerInfo& info = serverList[connectTarget].info;
            switch (info.state)
            {
            case kNew:
                _RequestHolePunching(&info, s);
                break;
            case kPunchRequested:
            case kPingSent:
                // While a reply is pending nothing was done, so the sleep is skipped and the wait
                // in Drain paces the loop.
                worked = TimedOut(info);
                if (worked)
                    info.state = kFailed;
                break;
            case kPingDue:
                _PingServer(&info, s);
                break;
            case kAnswered:
                LogMessage(method, "Connection to game server (%s [%s]) succeeded.", first.c_str(), second.c_str());
                // Success closes the socket, which frees the client's game port.
                s->Close();
                return 0;
            default:
                // Reached in kFailed. The limit is tested before the count rises, so were
                // kMaxRetries 3 there would be four attempts: the first and three retries.
                if (info.retries >= kMaxRetries)
                {
                    s->Close();
                    return ConnectFailed(info);
                }
                info.state = kNew;
                LogError(method, "Game server (%s [%s]) not responding. Retry: %d", first.c_str(), second.c_str(),
                         ++info.retries);
                break;
            }
        }
        if (worked)
            Sleep(1);
        // Runs outside the lock, since the handlers take it themselves. They are what moves the
        // state on to kPingDue and kAnswered.
        Drain(s, 1);
    }
    s->Close();
    return outcome;
}
