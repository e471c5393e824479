/*
 * Tests the discovery of games on the local network, with both ends in one process on the loopback
 * address. A browser's search sends a query to the listen socket, the server listener turns it
 * into an answer, and the answer comes back to the search socket and becomes a list entry. Nothing
 * moves without updates, so tests either pump the manager until a condition holds or call
 * _Update() directly to count what one call reads. Raw sockets supply malformed datagrams and
 * additional senders. Most tests share the manager's broadcast object, which the base fixture
 * empties after each test.
 */
#include <algorithm>
#include <memory>
#include <string>

#include "engine/system/log_capture.h"
#include "network/broadcast.h"
#include "network_fixture.h"

namespace
{
// Answers as a hosting game would; remembers the queries it saw.
class TFakeFiller : public TNetworkBroadcastServerMethods
{
public:
    void FillAnswer(TNetworkBroadcastData* data) override
    {
        // The answer is written over the query in the same structure, so the query is copied
        // first. Its gameId is left alone and goes back to the searcher.
        queries.push_back(*data);
        const std::u16string text = name;
        memset(data->name, 0, sizeof(data->name));
        memcpy(data->name, text.data(), text.size() * 2);
        // The length includes the closing zero unit: "Farm" gives 5, while an empty name gives 0.
        data->nameLength = text.empty() ? 0 : uint32_t(text.size() + 1);
        data->players = 3;
        data->maxPlayers = 8;
        data->flags = flags;
        data->gameValue = 0x15;
    }
    std::u16string name = u"Farm";
    uint32_t flags = kBroadcastPasswordFlag;
    std::vector<TNetworkBroadcastData> queries;
};

TNetworkBroadcastData Answer(const std::u16string& name, uint32_t nameLength)
{
    TNetworkBroadcastData d;
    memset(&d, 0, sizeof(d));
    d.gameId = __LanGameId();
    // At most 32 units are copied, and nameLength is passed separately so that a test can claim a
    // length that does not fit the text.
    memcpy(d.name, name.data(), std::min<size_t>(name.size(), 32) * 2);
    d.nameLength = nameLength;
    d.players = 1;
    d.maxPlayers = 4;
    return d;
}

class BroadcastTest : public NetworkTest
{
protected:
    void SetUp() override
    {
        NetworkTest::SetUp();
        serverPort = FreePort();
        clientPort = FreePort();
    }
    uint16_t serverPort = 0;
    uint16_t clientPort = 0;
    // As members, these settings hold for the whole test and return to their old values with the
    // fixture. Searches go to the loopback address instead of out to the network.
    TSettingScope address{"multiplayer.broadcast.address", "127.0.0.1"};
    TSettingScope gamePort{"multiplayer.game.port.server", 5555};
};

TEST_F(BroadcastTest, AnAnswerBecomesAServerEntryAtTheLocalGamePort)
{
    TSettingScope server("multiplayer.broadcast.port.server", serverPort);
    TSettingScope client("multiplayer.broadcast.port.client", clientPort);
    TFakeFiller filler;
    TNetworkBroadcast& broadcast = gNetworkManager->broadcast;
    ASSERT_EQ(broadcast.Listen(serverPort), 0);
    broadcast.serverListener = &filler;
    TLanServerBrowser browser;
    ASSERT_EQ(browser.Search(), 0);
    EXPECT_EQ(broadcast.clientListener, &browser);
    // Query and answer both travel through the manager's updates, so it may take several rounds
    // until the entry appears.
    ASSERT_TRUE(PumpUntil([&] { return browser.GetCount() == 1; }));
    ASSERT_EQ(filler.queries.size(), 1u);
    EXPECT_EQ(filler.queries[0].gameId, __LanGameId());
    EXPECT_EQ(filler.queries[0].nameLength, 0u);

    const TServerEntry& e = browser.GetEntry(0);
    EXPECT_EQ(e.key, 0u);
    // 0x7F000001 is 127.0.0.1. The port is the local game port setting, 5555, and not the port the
    // answer was sent from.
    EXPECT_EQ(e.first, (TNetworkAddress{0x7F000001u, 5555, 0}));
    EXPECT_EQ(e.second, e.first);
    EXPECT_EQ(std::u16string(e.name), u"Farm");
    EXPECT_EQ(e.players, 3);
    EXPECT_EQ(e.maxPlayers, 8);
    // The password bit is translated from the broadcast flag to the server flag, while the 0x15 of
    // gameValue passes through unchanged.
    EXPECT_EQ(e.flags, kServerFlagPassword | 0x15u);

    // A new search starts an empty list.
    filler.flags = 0;
    ASSERT_EQ(browser.Search(), 0);
    // The old entry is gone as soon as Search() returns, before any update has run.
    EXPECT_EQ(browser.GetCount(), 0);
    ASSERT_TRUE(PumpUntil([&] { return browser.GetCount() == 1; }));
    EXPECT_EQ(browser.GetEntry(0).flags, 0x15u);
}

TEST_F(BroadcastTest, EachSenderHasOneEntryAndOddDatagramsHoldNothingUp)
{
    TSettingScope server("multiplayer.broadcast.port.server", serverPort);
    TSettingScope client("multiplayer.broadcast.port.client", clientPort);
    TLanServerBrowser browser;
    ASSERT_EQ(browser.Search(), 0);
    TRawUdp game;
    TRawUdp second;
    TRawUdp third;
    TNetworkBroadcastData wrongGame = Answer(u"Other", 6);
    // Flipping one bit gives an id that is certain to differ from the game's own.
    wrongGame.gameId ^= 1;
    // The text is present but its length says 0, so the entry must show an empty name.
    const TNetworkBroadcastData unnamed = Answer(u"Hidden", 0);
    const TNetworkBroadcastData named = Answer(u"Two", 4);
    // The 36 characters are cut to 32 by Answer() and the length claims 1000; the entry must still
    // end after 31 units, at the U, to leave room for the closing zero.
    TNetworkBroadcastData tooLong = Answer(u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1000);
    std::string big(reinterpret_cast<const char*>(&named), sizeof(named));
    big += "!";
    // Short, long and foreign datagrams first: none is listed, none blocks the answers behind it.
    ASSERT_TRUE(game.SendTo(clientPort, &named, sizeof(named) - 1));
    ASSERT_TRUE(game.SendTo(clientPort, big.data(), big.size()));
    ASSERT_TRUE(game.SendTo(clientPort, &wrongGame, sizeof(wrongGame)));
    ASSERT_TRUE(game.SendTo(clientPort, &unnamed, sizeof(unnamed)));
    ASSERT_TRUE(second.SendTo(clientPort, &named, sizeof(named)));
    ASSERT_TRUE(third.SendTo(clientPort, &tooLong, sizeof(tooLong)));
    ASSERT_TRUE(PumpUntil([&] { return browser.GetCount() == 3; }));
    // The condition never holds, so this runs exactly ten more updates, in which a wrongly
    // accepted datagram would show up as another entry.
    PumpUntil([] { return false; }, 10);
    ASSERT_EQ(browser.GetCount(), 3);
    EXPECT_EQ(std::u16string(browser.GetEntry(0).name), u"");
    EXPECT_EQ(std::u16string(browser.GetEntry(1).name), u"Two");
    EXPECT_EQ(std::u16string(browser.GetEntry(2).name), u"0123456789ABCDEFGHIJKLMNOPQRSTU");  // 31 units
    EXPECT_EQ(browser.GetEntry(2).first.address, 0x7F000001u);
    // The first sender answers again: its entry changes, no entry is added.
    ASSERT_TRUE(game.SendTo(clientPort, &named, sizeof(named)));
    ASSERT_TRUE(PumpUntil([&] { return std::u16string(browser.GetEntry(0).name) == u"Two"; }));
    EXPECT_EQ(browser.GetCount(), 3);
}

TEST_F(BroadcastTest, AFloodOfAnswersIsReadInBoundedUpdatesIntoABoundedList)
{
    TSettingScope server("multiplayer.broadcast.port.server", serverPort);
    TSettingScope client("multiplayer.broadcast.port.client", clientPort);
    TLanServerBrowser browser;
    ASSERT_EQ(browser.Search(), 0);
    TNetworkBroadcast& broadcast = gNetworkManager->broadcast;
    const TNetworkBroadcastData answer = Answer(u"Flood", 6);
    // More senders than the list holds (a sent datagram waits on the loopback at once).
    std::vector<std::unique_ptr<TRawUdp>> senders;
    // Every socket has its own port and so counts as a sender of its own; sixteen of them find the
    // list full.
    for (int i = 0; i < kLanMaxEntries + 16; ++i)
    {
        senders.push_back(std::make_unique<TRawUdp>());
        ASSERT_TRUE(senders.back()->SendTo(clientPort, &answer, sizeof(answer)));
    }
    // Called directly so that reads can be counted for each call. The result is 0 when the call
    // stops at its read limit, 2 when nothing more waits and 1 when there is no open socket.
    EXPECT_EQ(broadcast._Update(kBroadcastSideSearch), 0);
    EXPECT_EQ(browser.GetCount(), kBroadcastReadsPerUpdate);
    for (int i = 0; i < 3; ++i)
        broadcast._Update(kBroadcastSideSearch);
    // Answers beyond the full list are still read and dropped, so they do not stay in the socket
    // and the next update returns 2.
    EXPECT_EQ(browser.GetCount(), kLanMaxEntries);
    EXPECT_EQ(broadcast._Update(kBroadcastSideSearch), 2);  // all read

    // The search ends: its socket closes and answers are no longer read.
    broadcast.searchEnd = 0.0;
    EXPECT_EQ(broadcast._Update(kBroadcastSideSearch), 1);
    EXPECT_EQ(broadcast.searchSocket, -1);
}

TEST_F(BroadcastTest, TheListenSocketAnswersOnlyDiscoveryQueries)
{
    TFakeFiller filler;
    TNetworkBroadcast& broadcast = gNetworkManager->broadcast;
    ASSERT_EQ(broadcast.Listen(serverPort), 0);
    broadcast.serverListener = &filler;
    EXPECT_EQ(broadcast._Update(kBroadcastSideListen), 2);  // nothing waits
    TRawUdp searcher;
    const TNetworkBroadcastData query = Answer(u"", 0);
    // One byte short and sent first, so the valid query behind it also shows that the bad one does
    // not block the socket.
    ASSERT_TRUE(searcher.SendTo(serverPort, &query, sizeof(query) - 1));
    ASSERT_TRUE(searcher.SendTo(serverPort, &query, sizeof(query)));
    std::string answer;
    // Poll() takes the datagram out of the socket, so the condition keeps it in answer for the
    // checks below.
    ASSERT_TRUE(PumpUntil([&] { return !(answer = searcher.Poll()).empty(); }));
    ASSERT_EQ(answer.size(), sizeof(TNetworkBroadcastData));
    EXPECT_EQ(filler.queries.size(), 1u);
    TNetworkBroadcastData got;
    memcpy(&got, answer.data(), sizeof(got));
    EXPECT_EQ(std::u16string(got.name), u"Farm");
    EXPECT_EQ(got.gameId, __LanGameId());
    PumpUntil([] { return false; }, 10);
    EXPECT_EQ(searcher.Poll(), "");  // the short query got no answer
    broadcast.CloseListen();
    EXPECT_EQ(broadcast._Update(kBroadcastSideListen), 1);
}

TEST_F(BroadcastTest, ASecondSearcherOnTheSamePortGetsTheBindError)
{
    // Two objects separate from the manager's, so that both can try to bind the same client port
    // within one process.
    TNetworkBroadcast first;
    TNetworkBroadcast second;
    const TNetworkBroadcastData query = Answer(u"", 0);
    ASSERT_EQ(first.Broadcast(serverPort, clientPort, &query), 0);
    TLogCapture log;
    EXPECT_EQ(second.Broadcast(serverPort, clientPort, &query), 1);
    // The line carries the error number and the system's text for it, both built here from
    // EADDRINUSE because they differ between platforms.
    EXPECT_TRUE(log.Contains(std::string("TNetworkBroadcast::Broadcast(): error: ") + std::to_string(EADDRINUSE) +
                             ": bind( Client , (LPSOCKADDR)&address , sizeof(address) ): " + strerror(EADDRINUSE)));
}
}  // namespace
