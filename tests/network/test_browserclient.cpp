/*
 * Runs a TServerBrowserClient against UDP peers on this machine that play the master server and
 * the games. The fixture starts the fake master, points the settings at its port and creates the
 * client; a test then fills the master's games, starts a refresh or a connect and calls Finish
 * before it looks at results. The sorting, connect and dispatch tests put entries straight into
 * the client's list, and the dispatch test also hands datagrams to the socket itself, so that
 * sender and bytes are exact. The last test needs neither network nor client and checks how
 * repeated warnings are held back.
 */
#include <chrono>
#include <memory>
#include <random>

#include "core/system/text.h"

#include "browser_fakes.h"
#include "engine/system/log_capture.h"

namespace
{
// A master server that lists its games 40 to a page and answers hole-punch requests.
struct TFakeMaster
{
    // The handler reads the fields below when a request arrives, not when the peer starts. Tests
    // can therefore fill them after SetUp, as long as they do it before the client sends its first
    // request.
    void Start()
    {
        peer.Run([this](const std::string& d, uint16_t from) {
            const uint32_t id = MessageIdOf(d);
            if (id == ServerBrowserMessageId<TMsgClientGetPageCount>())
            {
                // Rounds up to whole pages: 120 games give 159 / 40 = 3 pages, 41 games give 2 and
                // an empty list gives 0.
                const uint32_t pages = endless ? 100000u : uint32_t((games.size() + 39) / 40);
                peer.Send(from, MasterDatagram(TMsgServerGetPageCountResult{pages ? 7u : 0u, pages}));
            }
            else if (id == ServerBrowserMessageId<TMsgClientGetPage>())
            {
                const auto request = PayloadOf<TMsgClientGetPage>(d);
                if (endless)
                {
                    // Every page holds one game of its own, however far the client reads.
                    TMsgServerGetPageResult page = {};
                    page.pageIndex = request.pageIndex;
                    page.entryCount = 1;
                    page.entry[0] = games[0];
                    // A key of its own for each page keeps the client from taking the pages for
                    // repeats of one game, so its list grows by one with every page read.
                    page.entry[0].key = request.pageIndex + 1;
                    peer.Send(from, MasterDatagram(page, nullptr, 0));
                    return;
                }
                const size_t first = size_t(request.pageIndex) * 40;
                // The comparison comes before the subtraction because both are unsigned: a page
                // past the end would otherwise wrap to a huge count. With 50 games, page 1 starts
                // at 40 and holds 10, and page 2 starts at 80 and holds none.
                const size_t count = first < games.size() ? std::min<size_t>(40, games.size() - first) : 0;
                TMsgServerGetPageResult page = {};
                page.pageIndex = request.pageIndex;
                page.entryCount = uint32_t(count);
                if (count)
                    page.entry[0] = games[first];
                // The message struct has room for the first entry only; the others follow it as
                // raw bytes. A full page therefore appends 39 entries, and a page of one or none
                // appends nothing.
                const std::string bytes = MasterDatagram(page, count > 1 ? &games[first + 1] : nullptr,
                                                         count > 1 ? (count - 1) * sizeof(TServerEntry) : 0);
                for (int i = 0; i < (pageTwice ? 2 : 1); ++i)
                    peer.Send(from, bytes);
            }
            else if (id == ServerBrowserMessageId<TMsgClientRequestHolePunch>())
            {
                // The reply repeats the requested key, and its result stays 0 unless a test
                // changes punchResult.
                const auto request = PayloadOf<TMsgClientRequestHolePunch>(d);
                peer.Send(from, MasterDatagram(TMsgServerRequestHolePunchResult{request.serverKey, punchResult}));
            }
        });
    }
    std::vector<TServerEntry> games;
    bool pageTwice = false;
    bool endless = false;  // announces 100000 pages and serves any page asked for
    uint32_t punchResult = 0;
    TUdpPeer peer;
};

// A game address that answers every ping with a pong, its send time moved by the offset.
struct TFakeGame
{
    // With the default offset of 0 the pong returns the send time unchanged, which is what an
    // ordinary game does.
    explicit TFakeGame(int64_t offset = 0)
    {
        peer.Run([this, offset](const std::string& d, uint16_t from) {
            // Other datagrams get no reply, so a pong here is proof that the client sent a ping.
            if (MessageIdOf(d) != ServerBrowserMessageId<TMsgClientPing>())
                return;
            const auto ping = PayloadOf<TMsgClientPing>(d);
            // The pong carries the key from the ping, so one fake game can stand behind many list
            // entries. The sum is made in signed numbers so that a negative offset would work too.
            peer.Send(from, MasterDatagram(TMsgGamePong{ping.serverKey, 0, uint64_t(int64_t(ping.sendTime) + offset)}));
        });
    }
    TUdpPeer peer;
};

// Starts from an entry of zeros, so players, flags and the rest of the name stay 0. At most 31
// characters are copied, which leaves the 32nd as the terminating zero.
TServerEntry Entry(uint32_t key, TNetworkAddress first, TNetworkAddress second, const char* name = "Farm")
{
    TServerEntry e = {};
    e.key = key;
    e.first = first;
    e.second = second;
    for (int i = 0; name[i] && i < 31; ++i)
        e.name[i] = char16_t(name[i]);
    return e;
}

// An address on this machine nothing answers on.
TNetworkAddress Silent()
{
    return TNetworkAddress{0x7F000001u, FreePort(), 0};
}

class ServerBrowserClientTest : public NetworkTest
{
protected:
    void SetUp() override
    {
        NetworkTest::SetUp();
        master.Start();
        address = std::make_unique<TSettingScope>("multiplayer.master.address", "127.0.0.1");
        port = std::make_unique<TSettingScope>("multiplayer.master.port.client", int(master.peer.udp.port));
        local = std::make_unique<TSettingScope>("multiplayer.game.port.client", 0);
        // Created last, when the settings it depends on already hold their test values.
        client = std::make_unique<TServerBrowserClient>();
    }
    // Waits until the running operation has ended; its result.
    int Finish()
    {
        // Gives up after 6000 waits of 5 ms, about 30 seconds, so that an operation that hangs
        // shows up as a failed expectation.
        for (int i = 0; i < 6000 && client->IsOperationRunning(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(client->IsOperationRunning());
        // The worker has to be finished before the result and the list are read, since the tests
        // look at the client's fields without any locking.
        client->TerminateAndWait();
        return client->GetResult();
    }
    // Fills the client's list without a refresh. A ping of -1 marks an entry as not yet measured,
    // and the changed flag is raised by hand because adding to serverList directly goes round the
    // client's own methods.
    void List(const std::vector<TServerEntry>& entries)
    {
        for (const TServerEntry& e : entries)
        {
            TServerInfo info = {};
            info.entry = e;
            info.ping = -1;
            client->serverList.Add(TServerBrowserClient::TKeyedServer{e.key, info});
        }
        client->changed = 1;
    }

    // Members are destroyed in reverse order: the client goes first, then the settings, and the
    // master last, so the client does not outlive the peer it talks to.
    TFakeMaster master;
    std::unique_ptr<TSettingScope> address, port, local;
    std::unique_ptr<TServerBrowserClient> client;
};
}  // namespace

// Two ways to end without a list. In the first case the address cannot be resolved and no request
// is sent; in the second the master answers, but has no games and announces 0 pages. Each case
// logs its own line once.
TEST_F(ServerBrowserClientTest, ARefreshWithoutAListEndsWithResultZero)
{
    struct TCase
    {
        const char* master;
        const char* line;
    };
    const TCase cases[] = {
        {"", "TServerBrowserClient::OnThread(): error: Unable to resolve master server address: :"},
        {"127.0.0.1", "TServerBrowserClient::_RefreshServerList(): Server didn't send a server list."},
    };
    for (const TCase& c : cases)
    {
        // Lives for one pass of the loop and takes the place of the address set by the fixture.
        TSettingScope setting("multiplayer.master.address", c.master);
        TLogCapture log;
        client->RefreshServerList();
        EXPECT_EQ(Finish(), 0) << c.master;
        EXPECT_EQ(log.Count(c.line), 1) << c.master;
        EXPECT_EQ(client->GetServerCount(), 0);
    }
    // Nothing reached the master server without its address.
    EXPECT_EQ(master.peer.Count<TMsgClientGetPageCount>(), 1);
}

TEST_F(ServerBrowserClientTest, ThreePagesAnsweredTwiceListEveryGameOnceAndPingThem)
{
    TFakeGame game;
    // All 120 entries share one answering address, so the client can only tell their pongs apart
    // by the server key.
    for (uint32_t key = 1; key <= 120; ++key)
        master.games.push_back(Entry(key * 3, game.peer.Address(), Silent()));
    master.pageTwice = true;
    TLogCapture log;
    client->RefreshServerList();
    EXPECT_EQ(Finish(), 1);
    ASSERT_EQ(client->GetServerCount(), 120);
    for (int i = 0; i < 120; ++i)
    {
        TServerInfo info;
        ASSERT_EQ(client->GetServer(i, &info), 0);
        EXPECT_EQ(info.state, TServerBrowserClient::kAnswered) << i;
        EXPECT_GE(info.ping, 0);
        // Only the first address answers here; local is set by a pong from the second one.
        EXPECT_EQ(info.local, 0);
        EXPECT_TRUE(client->IsServerReachable(i));
    }
    EXPECT_EQ(master.peer.Count<TMsgClientGetPage>(), 3);
    // One request for each listed game, although every page, and so every entry, arrived twice.
    EXPECT_EQ(master.peer.Count<TMsgClientRequestHolePunch>(), 120);
    EXPECT_EQ(log.Count("TServerBrowserClient::_UpdatePings(): Pings updated."), 1);
    TServerInfo none;
    // Index 120 is one past the end and is refused with 1; a negative index counts as unreachable.
    EXPECT_EQ(client->GetServer(120, &none), 1);
    EXPECT_FALSE(client->IsServerReachable(-1));
}

// The master announces 100000 pages, so the number of requests shows where the client stops by
// itself. Each page adds one game, which makes the list as long as the number of pages read.
TEST_F(ServerBrowserClientTest, AMasterServerAnnouncingEndlessPagesIsReadToTheCap)
{
    TFakeGame game;
    master.games.push_back(Entry(1, game.peer.Address(), Silent()));
    master.endless = true;
    client->RefreshServerList();
    Finish();
    EXPECT_EQ(master.peer.Count<TMsgClientGetPage>(), int(TServerBrowserClient::kMaxPages));
    EXPECT_EQ(client->GetServerCount(), int(TServerBrowserClient::kMaxPages));
}

TEST_F(ServerBrowserClientTest, PongsDecideStatePingAndLocal)
{
    TFakeClock clock;
    TFakeClock::step = 0.01;
    TFakeGame first;
    TFakeGame second;
    // Its pongs claim a send time 2^50 units later than the ping's, which would give a negative
    // round trip. The client does not accept them, and the entry ends as failed with ping -1 after
    // 5 retries.
    TFakeGame future(int64_t(1) << 50);
    master.games = {Entry(1, first.peer.Address(), second.peer.Address()),
                    Entry(2, future.peer.Address(), Silent())};
    client->RefreshServerList();
    EXPECT_EQ(Finish(), 1);
    client->SetSortMode(2);
    ASSERT_EQ(client->GetServerCount(), 2);
    TServerInfo both;
    TServerInfo late;
    ASSERT_EQ(client->GetServer(0, &both), 0);
    ASSERT_EQ(client->GetServer(1, &late), 0);
    EXPECT_EQ(both.state, TServerBrowserClient::kAnswered);
    // Both addresses of this game answer, and the pong from the second one marks it as local.
    EXPECT_EQ(both.local, 1);
    EXPECT_GE(both.ping, 0);
    EXPECT_EQ(late.state, TServerBrowserClient::kFailed);
    EXPECT_EQ(late.ping, -1);
    EXPECT_EQ(late.retries, 5);
}

TEST_F(ServerBrowserClientTest, ConnectSucceedsOrGivesUpAfterSixAttempts)
{
    TFakeClock clock;
    TFakeClock::step = 0.05;
    TFakeGame game;
    const TNetworkAddress silent = Silent();
    List({Entry(4, game.peer.Address(), Silent()), Entry(9, silent, Silent())});
    client->SetSortMode(2);  // equal names: ordered by nothing in particular, so find them by key
    TServerInfo info;
    int answering = 0;
    ASSERT_EQ(client->GetServer(0, &info), 0);
    // Only two entries exist, so the silent one is found at 1 - answering.
    if (info.entry.key != 4)
        answering = 1;

    TLogCapture log;
    ASSERT_EQ(client->ConnectToServer(answering), 0);
    EXPECT_EQ(Finish(), 1);
    ASSERT_EQ(client->GetConnectServer(&info), 0);
    EXPECT_EQ(info.entry.key, 4u);
    EXPECT_EQ(info.state, TServerBrowserClient::kAnswered);
    EXPECT_EQ(log.Count(") succeeded."), 1);

    // The successful connect has requested hole punches as well, so only the difference belongs to
    // the second one.
    const int before = master.peer.Count<TMsgClientRequestHolePunch>();
    ASSERT_EQ(client->ConnectToServer(1 - answering), 0);
    EXPECT_EQ(Finish(), 0);
    // The first attempt and 5 retries, each with its own request; the log below has the matching 5
    // retry lines.
    EXPECT_EQ(master.peer.Count<TMsgClientRequestHolePunch>() - before, 6);
    // The expected text stops at the bracket because the second address was made on the spot and
    // is not known here.
    EXPECT_EQ(log.Count("TServerBrowserClient::_ConnectToServer(): error: Connection to game server (" +
                        std::string(TAddressText(silent).c_str()) + " ["),
              1);
    EXPECT_EQ(log.Count("not responding. Retry: "), 5);
    // The list holds indexes 0 and 1, so 2 is refused at once and no operation starts.
    EXPECT_EQ(client->ConnectToServer(2), 1);
}

TEST_F(ServerBrowserClientTest, SortModesAndTheNameFilter)
{
    auto with = [](uint32_t key, const char* name, int ping, int players, int maxPlayers, uint32_t flags) {
        TServerInfo info = {};
        info.entry = Entry(key, {}, {}, name);
        info.entry.players = uint16_t(players);
        info.entry.maxPlayers = uint16_t(maxPlayers);
        info.entry.flags = flags;
        info.ping = ping;
        return TServerBrowserClient::TKeyedServer{key, info};
    };
    client->serverList.Add(with(1, "beta", -1, 2, 8, 0x80000003u));
    // As a signed 16-bit number 0xFFFF is -1, which puts this game before those with 2 players.
    client->serverList.Add(with(2, "Alpha", 40, 0xFFFF, 4, kServerFlagPassword | 1));
    client->serverList.Add(with(3, "gamma", 10, 2, 4, kServerFlagPassword | 2));
    client->serverList.Add(with(4, "DELTA", 25, 5, 16, 0));
    struct TCase
    {
        int mode;
        std::vector<uint32_t> keys;
    };
    // Mode 1 runs through -1, then 2 of 4, 2 of 8 and 5 of 16 players. Mode 3 takes keys 4 and 1,
    // which have no password, with the unmeasured one behind, then keys 3 and 2 with pings 10 and
    // 40. Mode 4 drops the password flag and the highest bit, which leaves 0, 1, 2 and 3 for keys
    // 4, 2, 3 and 1.
    const TCase cases[] = {
        {0, {3, 4, 2, 1}},  // unmeasured last
        {1, {2, 3, 1, 4}},  // players signed, then max players
        {2, {2, 1, 4, 3}},  // names without case
        {3, {4, 1, 3, 2}},  // without password first, then ping
        {4, {4, 2, 3, 1}},  // flags without their top bits, then ping
    };
    for (const TCase& c : cases)
    {
        client->SetSortMode(c.mode);
        client->changed = 1;
        std::vector<uint32_t> keys;
        TServerInfo info;
        // Reads until an index is refused, so the comparison also catches missing or surplus
        // entries.
        for (int i = 0; client->GetServer(i, &info) == 0; ++i)
            keys.push_back(info.entry.key);
        EXPECT_EQ(keys, c.keys) << "mode " << c.mode;
    }
    // Modes run from 0 to 4. With any other number, such as 5, nothing is listed, although the
    // four games are still stored.
    client->SetSortMode(5);
    TServerInfo info;
    EXPECT_EQ(client->GetServer(0, &info), 1);
    EXPECT_EQ(client->GetServerCount(), 0);  // counts only what it lists

    client->SetSortMode(2);
    // The filter finds its text anywhere in the name and ignores case.
    client->SetNameFilter(u"ta");
    EXPECT_EQ(client->GetServerCount(), 2);  // beta, DELTA
    client->SetNameFilter(u"zz");
    EXPECT_EQ(client->GetServerCount(), 0);
    EXPECT_EQ(client->GetServer(0, &info), 1);
}

TEST_F(ServerBrowserClientTest, NamesSortWithoutCaseWhateverTheirLengthAndCharacters)
{
    // Long shared beginnings, characters beyond Latin-1 and names that differ only in case.
    const char16_t alphabet[] = {u'a', u'B', u'b', u' ', u'\u0100', u'\u0101', u'\u00FF', u'z'};
    // The fixed seed gives the same 400 names in every run, so a failure can be repeated.
    std::mt19937 random(3);
    for (uint32_t key = 1; key <= 400; ++key)
    {
        TServerInfo info = {};
        info.entry.key = key;
        const int length = int(random() % 32);
        // Two keys in three begin with up to 14 times F, so a comparison that looks only at the
        // first characters would not order them. Key 4 with length 20 gets 14 F and 6 random
        // characters; key 6 is random from the start.
        for (int c = 0; c < length && c < 31; ++c)
            info.entry.name[c] = c < 14 && key % 3 ? u'F' : alphabet[random() % 8];
        client->serverList.Add(TServerBrowserClient::TKeyedServer{key, info});
    }
    client->changed = 1;
    client->SetSortMode(2);
    // Builds the sort key the client is measured against: the name up to its zero, each character
    // in upper case.
    auto upper = [](const TServerInfo& info) {
        std::u16string text;
        for (int c = 0; c < 32 && info.entry.name[c]; ++c)
            text += __ToUpperW(info.entry.name[c]);
        return text;
    };
    TServerInfo previous;
    ASSERT_EQ(client->GetServer(0, &previous), 0);
    TServerInfo next;
    int count = 1;
    for (; client->GetServer(count, &next) == 0; ++count)
    {
        // Equal keys are allowed, since empty names and names differing only in case do occur.
        EXPECT_LE(upper(previous), upper(next)) << count;
        previous = next;
    }
    EXPECT_EQ(count, 400);
}

TEST_F(ServerBrowserClientTest, AnswersFromWrongSendersAndOverlongNamesAreBounded)
{
    TServerBrowserSocket& s = *client->socket;
    // Sets by hand what a refresh would have found out, so that Dispatch can be called without a
    // running operation. It returns 0 for a datagram it used and 1 for one it ignored.
    client->masterAddress = master.peer.Address();
    client->pageCount = 1;
    TServerEntry entry = Entry(5, {0x7F000001u, 1000, 0}, {0x7F000001u, 1001, 0});
    // Fills the whole array and leaves no terminating zero. The client has to cut the name itself:
    // character 30 survives and character 31 becomes 0.
    for (char16_t& c : entry.name)
        c = u'x';
    TMsgServerGetPageResult page = {0, 0, 1, {entry}};
    const std::string pageBytes = MasterDatagram(page);
    // Same machine, but a port that belongs neither to the master nor to the entry, so comparing
    // the IP alone would not be enough to refuse it.
    const TNetworkAddress stranger = {0x7F000001u, 999, 0};

    s.Attach(-1, pageBytes.data(), int(pageBytes.size()), stranger);
    EXPECT_EQ(client->Dispatch(&s), 1);
    EXPECT_EQ(client->serverList.GetCount(), 0);
    s.Attach(-1, pageBytes.data(), int(pageBytes.size()), client->masterAddress);
    EXPECT_EQ(client->Dispatch(&s), 0);
    ASSERT_EQ(client->serverList.GetCount(), 1);
    EXPECT_EQ(client->serverList[0].info.entry.name[31], 0);
    EXPECT_EQ(client->serverList[0].info.entry.name[30], u'x');

    // Puts the entry into the state in which a pong is expected, so that only the sender decides
    // whether it counts.
    client->serverList[0].info.state = TServerBrowserClient::kPingSent;
    const std::string pong = MasterDatagram(TMsgGamePong{5, 0, 0});
    const std::string punched = MasterDatagram(TMsgGameHolePunch{5});
    s.Attach(-1, pong.data(), int(pong.size()), stranger);
    EXPECT_EQ(client->Dispatch(&s), 1);
    s.Attach(-1, punched.data(), int(punched.size()), stranger);
    EXPECT_EQ(client->Dispatch(&s), 1);
    EXPECT_EQ(client->serverList[0].info.state, TServerBrowserClient::kPingSent);
    EXPECT_EQ(client->serverList[0].info.holePunched, 0);
    s.Attach(-1, pong.data(), int(pong.size()), entry.first);
    EXPECT_EQ(client->Dispatch(&s), 0);
    EXPECT_EQ(client->serverList[0].info.state, TServerBrowserClient::kAnswered);
    EXPECT_EQ(client->serverList[0].info.local, 0);
    // Either address of the entry may report the punched hole; here it is the second.
    s.Attach(-1, punched.data(), int(punched.size()), entry.second);
    EXPECT_EQ(client->Dispatch(&s), 0);
    EXPECT_EQ(client->serverList[0].info.holePunched, 1);
}

TEST(ServerBrowserWarningTest, EachTextIsWrittenOnceIn30Seconds)
{
    TFakeClock clock;
    TWarningThrottle throttle;
    TLogCapture log;
    struct TStep
    {
        double at;
        bool other;
        int first;   // lines of the first text so far
        int second;  // lines of the other text so far
    };
    // Each text has its own 30 seconds, counted from its last written line. Exactly 30 seconds is
    // still too soon, as at 1030.0 and 1040.0. The suppressed call at 1030.0 does not start the
    // time again, since 1030.5 is written; that line then holds back 1060.0 but not 1061.0.
    const TStep steps[] = {
        {1000.0, false, 1, 0}, {1010.0, false, 1, 0}, {1010.0, true, 1, 1}, {1030.0, false, 1, 1},
        {1030.5, false, 2, 1}, {1040.0, true, 2, 1},  {1060.0, false, 2, 1}, {1061.0, false, 3, 1},
    };
    for (const TStep& step : steps)
    {
        TFakeClock::now = step.at;
        if (step.other)
            throttle.Warn("TTest::Method", "Other warning %d.", 2);
        else
            throttle.Warn("TTest::Method", "First warning.");
        EXPECT_EQ(log.Count("TTest::Method(): First warning."), step.first) << step.at;
        EXPECT_EQ(log.Count("TTest::Method(): Other warning 2."), step.second) << step.at;
    }
}
