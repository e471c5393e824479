/*
 * Checks how a hosted game announces itself through TServerBrowserGame: registering with the
 * master server, keeping alive, withdrawing and punching holes towards players. The game is set as
 * the filter of a server record, so it sees the datagrams that reach the host's port and moves
 * from state to state inside the network manager's updates. Tests therefore alternate between
 * pumping updates, which lets real datagrams arrive, and moving the fake clock, which lets
 * intervals run out. The last test does without fixture and fake clock and joins a hosted game, a
 * relaying master, a browser client and the transport into one run.
 */
#include <memory>

#include "browser_fakes.h"
#include "engine/system/log_capture.h"

namespace
{
// A master server for games: registers with key 11 and token 22, confirms keep-alives and, when
// asked to, withdrawals.
struct TFakeGameMaster
{
    void Start()
    {
        peer.Run([this](const std::string& d, uint16_t from) {
            const uint32_t id = MessageIdOf(d);
            if (id == ServerBrowserMessageId<TMsgGameCreate>())
                peer.Send(from, MasterDatagram(TMsgServerCreateResult{createResult, 11, 22, {}}));
            else if (id == ServerBrowserMessageId<TMsgGameAlive>())
                peer.Send(from, MasterDatagram(TMsgServerAliveResult{0}));
            else if (id == ServerBrowserMessageId<TMsgGameDestroy>() && answerDestroy)
                peer.Send(from, MasterDatagram(TMsgServerDestroyResult{0}));
        });
    }
    // Atomic because tests change these two while the peer is already running and its handler may
    // be reading them.
    std::atomic<uint32_t> createResult{0};
    std::atomic<bool> answerDestroy{true};
    TUdpPeer peer;
};

// What entrySource hands out in the keep-alive test. It points into the current game's
// description, so it has to be set again for every new game and cleared before the last one goes.
TServerDescription* gRefreshed = nullptr;

class ServerBrowserGameTest : public NetworkTest
{
protected:
    void SetUp() override
    {
        NetworkTest::SetUp();
        master.Start();
        address = std::make_unique<TSettingScope>("multiplayer.master.address", "127.0.0.1");
        port = std::make_unique<TSettingScope>("multiplayer.master.port.game", int(master.peer.udp.port));
        game = std::make_unique<TServerBrowserGame>();
        record = AddServer();
        // The record gets the bare address of the game. A test that replaces game must set the
        // filter again before the next update, or the record would call into a destroyed object.
        record->filter = game.get();
        record->Create(FreePort());
        // Stops here if no host was made, because the next line reads the port through it.
        ASSERT_NE(record->host, nullptr);
        hostPort = record->host->address.port;
    }
    void TearDown() override
    {
        // The master falls silent before the network is taken down. The game itself is still alive
        // then, as members are destroyed only after TearDown, so the record's filter stays valid.
        master.peer.Stop();
        NetworkTest::TearDown();
    }
    // Updates until the condition holds (the fake clock stands still meanwhile).
    template <class F>
    bool Until(F done)
    {
        return PumpUntil(done);
    }
    // A failed assertion leaves only this function, not the test that called it; the test goes on
    // and fails at its own checks.
    void Register()
    {
        game->active = 1;
        ASSERT_TRUE(Until([&] { return game->state == TServerBrowserGame::kRegistered; }));
    }
    // Updates for a moment, so that whatever was sent has arrived.
    void Settle()
    {
        for (int i = 0; i < 20; ++i)
        {
            // No time is passed in: the intervals under test follow the fake clock, while the real
            // sleep only gives datagrams time to arrive.
            gNetworkManager->UpdateManager(0.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    TFakeClock clock;
    TFakeGameMaster master;
    std::unique_ptr<TSettingScope> address, port;
    std::unique_ptr<TServerBrowserGame> game;
    TNetworkServerHost* record = nullptr;
    uint16_t hostPort = 0;
};
}  // namespace

// The interval is kept between 15 and 150 seconds: 5 becomes 15, 600 becomes 150 and 40 stays. A
// setting that is text instead of a number also gives 15.
TEST_F(ServerBrowserGameTest, RegistersAndKeepsAliveAtTheClampedInterval)
{
    struct TCase
    {
        int interval;  // 0: not a number
        double seconds;
    };
    const TCase cases[] = {{5, 15.0}, {600, 150.0}, {0, 15.0}, {40, 40.0}};
    for (const TCase& c : cases)
    {
        std::unique_ptr<TSettingScope> setting =
            c.interval ? std::make_unique<TSettingScope>("multiplayer.master.alive.interval", c.interval)
                       : std::make_unique<TSettingScope>("multiplayer.master.alive.interval", "often");
        // Each case needs a new game that starts unregistered, created once its interval setting
        // is in place.
        game = std::make_unique<TServerBrowserGame>();
        record->filter = game.get();
        game->entrySource = [] { return gRefreshed; };
        gRefreshed = &game->description;
        // The refreshed flag is joined with 3 to show that only the flag is cleared after sending
        // and the other bits stay.
        game->description.flags = kServerFlagRefreshed | 3;
        // Forgets the messages of the previous case, so that the counts below start from zero.
        master.peer.received.clear();
        TLogCapture log;
        Register();
        EXPECT_EQ(log.Count("TServerBrowserGame::OnServerCreateResult(): Registered with master server."), 1);
        EXPECT_EQ(game->gameKey, 11u);
        EXPECT_EQ(game->token, 22u);

        // The first keep-alive goes out at once with the refreshed flag, which is cleared after.
        ASSERT_TRUE(Until([&] { return master.peer.Count<TMsgGameAlive>() == 1; }));
        EXPECT_EQ(master.peer.All<TMsgGameAlive>()[0].description.flags, kServerFlagRefreshed | 3);
        EXPECT_EQ(master.peer.All<TMsgGameAlive>()[0].gameKey, 11u);
        EXPECT_EQ(game->description.flags, 3u);
        // Stops half a second short of the interval. With 40 seconds nothing more may be sent at
        // 39.5, and the second keep-alive has to follow at 40.0.
        TFakeClock::now = TFakeClock::now + c.seconds - 0.5;
        Settle();
        EXPECT_EQ(master.peer.Count<TMsgGameAlive>(), 1) << c.interval;
        TFakeClock::now = TFakeClock::now + 0.5;
        ASSERT_TRUE(Until([&] { return master.peer.Count<TMsgGameAlive>() == 2; })) << c.interval;
        EXPECT_EQ(game->state, TServerBrowserGame::kRegistered);
    }
    // The game is destroyed with the fixture, and the global must not keep pointing into it.
    gRefreshed = nullptr;
}

// The two failures differ in timing. After an error the game registers again although the clock
// stands still; without an answer it stays in the registering state until the interval of 20
// seconds is over.
TEST_F(ServerBrowserGameTest, AnErrorOrASilentMasterMeansRegisteringAgain)
{
    TSettingScope interval("multiplayer.master.alive.interval", 20);
    master.createResult = 7;
    TLogCapture log;
    game->active = 1;
    ASSERT_TRUE(Until([&] { return log.Count("Master server sent error during register: 7") == 1; }));
    // The next update registers again.
    ASSERT_TRUE(Until([&] { return master.peer.Count<TMsgGameCreate>() >= 2; }));
    EXPECT_EQ(game->token, 0u);

    // Without any master server the registering state waits out the interval.
    TSettingScope nobody("multiplayer.master.address", "");
    // Replacing the game also ends the first one, which would otherwise go on registering and
    // spoil the count taken below.
    game = std::make_unique<TServerBrowserGame>();
    record->filter = game.get();
    game->active = 1;
    Settle();
    const int creates = master.peer.Count<TMsgGameCreate>();  // the first game's last ones have arrived
    EXPECT_EQ(game->state, TServerBrowserGame::kRegistering);
    // Just past the 20 seconds, so that a single update is enough to give up and return to idle.
    TFakeClock::now = TFakeClock::now + 20.5;
    gNetworkManager->UpdateManager(0.0f);
    EXPECT_EQ(game->state, TServerBrowserGame::kIdle);
    Settle();
    // The game is still active and has been updated further, but without an address none of its
    // attempts reaches the master.
    EXPECT_EQ(master.peer.Count<TMsgGameCreate>(), creates);
}

// Withdrawing is tried once. A confirmation brings the game back to idle at once; without one it
// waits in the unregistering state until the interval has passed, and goes idle without sending a
// second request.
TEST_F(ServerBrowserGameTest, ClearingActiveSendsOneDestroyAndWaits)
{
    TSettingScope interval("multiplayer.master.alive.interval", 20);
    for (bool answer : {true, false})
    {
        master.answerDestroy = answer;
        game = std::make_unique<TServerBrowserGame>();
        record->filter = game.get();
        master.peer.received.clear();
        Register();
        game->active = 0;
        gNetworkManager->UpdateManager(0.0f);
        if (answer)
            ASSERT_TRUE(Until([&] { return game->state == TServerBrowserGame::kIdle; }));
        else
        {
            Settle();
            EXPECT_EQ(game->state, TServerBrowserGame::kUnregistering);
            TFakeClock::now = TFakeClock::now + 20.5;
            gNetworkManager->UpdateManager(0.0f);
            EXPECT_EQ(game->state, TServerBrowserGame::kIdle);
        }
        Settle();
        EXPECT_EQ(master.peer.Count<TMsgGameDestroy>(), 1) << answer;
        // The request carries the token received at registration.
        EXPECT_EQ(master.peer.All<TMsgGameDestroy>()[0].token, 22u);
    }
}

TEST_F(ServerBrowserGameTest, HolePunchingTowardsPlayers)
{
    // The punches carry the key assigned here, which is checked further down.
    Register();
    TUdpPeer first;
    TUdpPeer second;
    // The handlers are empty because the peers only need to record what arrives.
    first.Run([](const std::string&, uint16_t) {});
    second.Run([](const std::string&, uint16_t) {});
    const std::string begin = MasterDatagram(TMsgServerBeginHolePunch{first.Address(), second.Address()});
    TLogCapture log;
    // Sent to the host's own port: the game has no socket of its own and gets this through the
    // record's filter.
    master.peer.Send(hostPort, begin);
    ASSERT_TRUE(Until([&] { return game->punchTargetCount == 1; }));

    // Eight punches, second address first, 0.75 s apart; then the target is gone.
    std::vector<int> at;
    // Each round moves the clock by half the distance between two punches, so 16 rounds cover 6
    // seconds, enough for eight punches 0.75 s apart. The limit also ends the loop if the target
    // should not go away.
    for (int round = 0; round < 16 && game->punchTargetCount; ++round)
    {
        Settle();
        TFakeClock::now = TFakeClock::now + 0.375;
    }
    EXPECT_EQ(game->punchTargetCount, 0);
    Settle();
    // The eight punches are shared evenly between the two addresses.
    EXPECT_EQ(first.Count<TMsgGameHolePunch>(), 4);
    EXPECT_EQ(second.Count<TMsgGameHolePunch>(), 4);
    EXPECT_EQ(second.All<TMsgGameHolePunch>()[0].gameKey, 11u);
    EXPECT_EQ(log.Count("TServerBrowserGame::_PunchHoles(): Punching holes 0: " +
                        std::string(TAddressText(first.Address()).c_str()) + " [" +
                        TAddressText(second.Address()).c_str() + "]"),
              8);

    // A ping from one of a target's addresses ends its punching and gets a pong.
    master.peer.Send(hostPort, begin);
    ASSERT_TRUE(Until([&] { return game->punchTargetCount == 1; }));
    // The ping names the game's key 11, and its send time comes back unchanged in the pong; the
    // browser needs it to work out the round trip.
    first.Send(hostPort, MasterDatagram(TMsgClientPing{11, 0, 12345}));
    ASSERT_TRUE(Until([&] { return first.Count<TMsgGamePong>() == 1; }));
    EXPECT_EQ(game->punchTargetCount, 0);
    EXPECT_EQ(first.All<TMsgGamePong>()[0].sendTime, 12345u);

    // 32 targets at most; a request from anyone but the master server is ignored.
    for (int i = 0; i < 33; ++i)
        master.peer.Send(hostPort, begin);
    first.Send(hostPort, begin);
    // The outcome is not checked here, because the expectation after Settle does that and also
    // shows that the count does not go past 32.
    Until([&] { return master.peer.received.size() > 0 && game->punchTargetCount == 32; });
    Settle();
    EXPECT_EQ(game->punchTargetCount, 32);
    first.Stop();
    second.Stop();
}

// A result of 1 means that the datagram was taken, and 0 leaves it to the transport, which shares
// the port. A datagram cut to 11 bytes, one with another version and plain text are all left
// alone.
TEST_F(ServerBrowserGameTest, TheFilterTakesOnlyProtocolDatagrams)
{
    const std::string create = MasterDatagram(TMsgServerCreateResult{0, 1, 2, {}});
    struct TCase
    {
        std::string bytes;
        int taken;
    };
    std::string wrongVersion = create;
    // Everything else stays as in the accepted datagram, so only the version can be the reason for
    // refusing it.
    wrongVersion[2] = 2;
    const TCase cases[] = {{create, 1}, {create.substr(0, 11), 0}, {wrongVersion, 0}, {"ENet packet data", 0}};
    const TNetworkAddress stranger = {0x7F000001u, 999, 0};
    // The sender is a stranger in every case, yet the well-formed answer is still taken.
    // Recognising the protocol and accepting the sender are separate steps, which the token below
    // confirms.
    for (const TCase& c : cases)
        EXPECT_EQ(game->Filter(record, reinterpret_cast<const uint8_t*>(c.bytes.data()), uint32_t(c.bytes.size()),
                               stranger),
                  c.taken);
    // A create answer from someone other than the master server registers nothing.
    EXPECT_EQ(game->token, 0u);
    // A null pointer is refused even when the length claims 20 bytes.
    EXPECT_EQ(game->Filter(record, nullptr, 20, stranger), 0);
}

namespace
{
// Counts the connections, which is how the test below learns that the join has reached the server;
// the other events are ignored.
struct TCountingServer : TNetworkServerMethods
{
    void OnReceive(TNetworkServerHost*, TNetworkMessage*) override {}
    void OnConnect(TNetworkServerHost*, uint32_t) override { ++connects; }
    void OnDisconnect(TNetworkServerHost*, uint32_t) override {}
    int connects = 0;
};
}  // namespace

// Runs the whole path on the real clock: the game registers through one port of the relay, the
// browser lists and pings it through the other, connects, and then gives up its port to the
// transport.
TEST_F(NetworkTest, ABrowserFindsAHostedGameAndJoinsItFromItsOwnPort)
{
    TRelayMaster relay;
    relay.Start();
    TSettingScope address("multiplayer.master.address", "127.0.0.1");
    TSettingScope gamePort("multiplayer.master.port.game", int(relay.gamePeer.udp.port));
    TSettingScope clientPort("multiplayer.master.port.client", int(relay.clientPeer.udp.port));
    // Chosen in advance, because the browser uses this port first and the joining host has to use
    // the same one afterwards.
    const uint16_t browserPort = FreePort();
    TSettingScope ownPort("multiplayer.game.port.client", int(browserPort));

    TServerBrowserGame game;
    TCountingServer listener;
    TNetworkServerHost* server = AddServer();
    server->filter = &game;
    server->listener = &listener;
    server->Create(FreePort());
    ASSERT_NE(server->host, nullptr);
    game.active = 1;
    // The size includes the terminating zero: 12 characters of 2 bytes, 24 bytes in all.
    memcpy(game.description.name, u"Meadow Farm", sizeof(u"Meadow Farm"));
    ASSERT_TRUE(PumpUntil([&] { return game.state == TServerBrowserGame::kRegistered; }));

    // The browser works on its own thread while the hosted game answers inside the updates.
    auto client = std::make_unique<TServerBrowserClient>();
    // Waiting has to go on pumping updates. The game answers pings only inside them, so a plain
    // sleep here would leave the browser without any answer.
    auto runUntilDone = [&] {
        return PumpUntil([&] { return !client->IsOperationRunning(); });
    };
    client->RefreshServerList();
    ASSERT_TRUE(runUntilDone());
    EXPECT_EQ(client->GetResult(), 1);
    ASSERT_EQ(client->GetServerCount(), 1);
    TServerInfo info;
    ASSERT_EQ(client->GetServer(0, &info), 0);
    EXPECT_EQ(std::u16string(info.entry.name), u"Meadow Farm");
    EXPECT_EQ(info.state, TServerBrowserClient::kAnswered);

    ASSERT_EQ(client->ConnectToServer(0), 0);
    ASSERT_TRUE(runUntilDone());
    EXPECT_EQ(client->GetResult(), 1);
    ASSERT_EQ(client->GetConnectServer(&info), 0);
    EXPECT_EQ(info.state, TServerBrowserClient::kAnswered);
    client->TerminateAndWait();

    // The browser's socket is closed: the transport joins from the same port.
    const TNetworkAddress target = info.local ? info.entry.second : info.entry.first;
    TNetworkClientHost* joining = AddClient();
    char host[32];
    // The text has the form address:port. Cutting it at the colon leaves the bare address, as
    // Connect takes the port separately.
    snprintf(host, sizeof(host), "%s", TAddressText(target).c_str());
    *strchr(host, ':') = 0;
    joining->Connect(TName(host), target.port, browserPort);
    ASSERT_NE(joining->host, nullptr);
    EXPECT_EQ(joining->host->address.port, browserPort);
    EXPECT_TRUE(PumpUntil([&] { return listener.connects == 1; }));
    relay.gamePeer.Stop();
    relay.clientPeer.Stop();
}
