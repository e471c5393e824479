/*
 * Runs the network console commands as text lines and checks what they ask of the session and what
 * they print. NetworkCommandTest installs a TRecordingSession as the global session, so a command
 * ends as a string in calls instead of starting a real game, and its output lands in the capture.
 * The LAN search is the exception: it sends a real query over loopback, which TNameFiller answers.
 * A last test reads the defaults of the multiplayer settings.
 */
#include <string>
#include <vector>

#include "engine/system/command_fixture.h"
#include "engine/system/log_capture.h"
#include "network/broadcast.h"
#include "network/session.h"
#include "network_fixture.h"

namespace
{
// Records every call of the commands.
class TRecordingSession : public TNetworkSession
{
public:
    // The words password and filter are added only for non-null pointers, so an expected string
    // without them also proves that the command passed null.
    int CreateServer(const char16_t* name, int maxPlayers, uint32_t flags, const char16_t* password,
                     TNetworkConnectionFilter* filter) override
    {
        calls.push_back("create " + Narrow(name) + " " + std::to_string(maxPlayers) + " " + std::to_string(flags) +
                        (password ? " password" : "") + (filter ? " filter" : ""));
        return 0;
    }
    // This result and the one of Disconnect are non-zero, yet the tests expect no output, so the
    // commands must not report them.
    int StopServer() override
    {
        calls.push_back("stop");
        return 2;
    }
    int KickPlayerByName(const char* name) override
    {
        calls.push_back(std::string("kick ") + name);
        // Set by the kick test to play through each outcome.
        return kickResult;
    }
    int JoinServer(const char* host, int port, int localPort, const char16_t* password) override
    {
        calls.push_back("join " + std::string(host) + ":" + std::to_string(port) + " from " + std::to_string(localPort) +
                        (password ? " password" : ""));
        return 0;
    }
    int Disconnect(bool destroy) override
    {
        calls.push_back(destroy ? "disconnect now" : "disconnect");
        return 1;
    }
    // The pointer refers to the member string and goes stale when serverName is assigned again.
    const char16_t* GetServerName() override { return serverName.c_str(); }

    // Keeps only the low part of each unit, which is enough for the ASCII names used here. A null
    // pointer gives an empty string.
    static std::string Narrow(const char16_t* text)
    {
        std::string s;
        for (; text && *text; ++text)
            s += char(*text);
        return s;
    }
    std::vector<std::string> calls;
    int kickResult = 0;
    std::u16string serverName;
};

// Plays the answering game. The same structure brings in the query and carries out the answer, so
// the query has to be copied before it is overwritten.
class TNameFiller : public TNetworkBroadcastServerMethods
{
public:
    void FillAnswer(TNetworkBroadcastData* data) override
    {
        queryName = std::u16string(data->name);
        queryLength = data->nameLength;
        const std::u16string name = u"Big Farm";
        // Copies the terminator too: 9 units of 2 bytes, 18 bytes for Big Farm. The length field
        // counts the terminator as well and becomes 9.
        memcpy(data->name, name.c_str(), (name.size() + 1) * 2);
        data->nameLength = uint32_t(name.size() + 1);
        data->players = 2;
        data->maxPlayers = 8;
    }
    std::u16string queryName;
    // Starts at a value that no query in these tests has, so a listener that was never called
    // cannot pass for one that was.
    uint32_t queryLength = 99;
};

class NetworkCommandTest : public NetworkTest
{
protected:
    void SetUp() override
    {
        NetworkTest::SetUp();
        gNetworkSession = &session;
    }
    void TearDown() override
    {
        // The session is a member of the fixture, so the global pointer must be cleared before it
        // is destroyed.
        gNetworkSession = nullptr;
        NetworkTest::TearDown();
    }
    TRecordingSession session;
    TOutputCapture out;
};

TEST_F(NetworkCommandTest, CommandsDriveTheSession)
{
    // Two different ports, so that a command reading the wrong setting shows up in the recorded
    // text.
    TSettingScope server("multiplayer.game.port.server", 40001);
    TSettingScope client("multiplayer.game.port.client", 40002);
    struct TCase
    {
        const char* line;
        const char* call;
    };
    // Missing arguments fall back to Unnamed Server and localhost. A second argument to create is
    // ignored, whereas join with two arguments ignores both and uses localhost.
    const TCase cases[] = {
        {"network.create", "create Unnamed Server 8 0"},
        {"network.create \"My Farm\" second", "create My Farm 8 0"},
        {"network.destroy", "stop"},
        {"network.join", "join localhost:40001 from 40002"},
        {"network.join 10.0.0.7", "join 10.0.0.7:40001 from 40002"},
        {"network.join 10.0.0.7 10.0.0.8", "join localhost:40001 from 40002"},
        {"network.disconnect", "disconnect"},
    };
    for (const TCase& c : cases)
    {
        session.calls.clear();
        gCommandManager->ExecuteLine(c.line);
        // Comparing the whole vector also catches a command that calls the session twice.
        EXPECT_EQ(session.calls, std::vector<std::string>{c.call}) << c.line;
    }
    EXPECT_TRUE(out.lines.empty());
    EXPECT_TRUE(out.errors.empty());
}

// Results 3 and 5 share one message, and 4 prints nothing at all. Only result 1 goes to the error
// output; the rest are ordinary lines.
TEST_F(NetworkCommandTest, KickReportsEachResult)
{
    struct TCase
    {
        int result;
        const char* line;
        const char* error;
    };
    const TCase cases[] = {
        {0, "player 'Bob' kicked", nullptr},
        {1, nullptr, "command can be used only on network server"},
        {2, "client0 cannot be kicked", nullptr},
        {3, "'Bob': undefined player", nullptr},
        {5, "'Bob': undefined player", nullptr},
        {4, nullptr, nullptr},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.result);
        out.Clear();
        session.calls.clear();
        session.kickResult = c.result;
        gCommandManager->ExecuteLine("network.kick Bob");
        EXPECT_EQ(session.calls, std::vector<std::string>{"kick Bob"});
        EXPECT_EQ(out.lines, c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
        // This must be an ASSERT, since errors[0] is read below.
        ASSERT_EQ(out.errors.size(), c.error ? 1u : 0u);
        if (c.error)
        {
            // Searches within the text because the error line may carry more than the message
            // itself.
            EXPECT_NE(out.errors[0].find(std::string("error: ") + c.error), std::string::npos);
        }
    }
}

// The parameter count is checked before the session is reached, so nothing is recorded.
TEST_F(NetworkCommandTest, KickWithoutANameKicksNobody)
{
    gCommandManager->ExecuteLine("network.kick");
    EXPECT_TRUE(session.calls.empty());
    ASSERT_EQ(out.errors.size(), 1u);
    EXPECT_NE(out.errors[0].find("command does not take 0 parameter (1 expected)"), std::string::npos);
}

// Covers two separate conditions: first no session, then a session without transport. In the
// second part the session is back in place, so the empty call list shows that join stops before
// using it.
TEST_F(NetworkCommandTest, WithoutASessionServiceOrTransportTheCommandsSaySo)
{
    gNetworkSession = nullptr;
    TLogCapture log;
    gCommandManager->ExecuteLine("network.create");
    gCommandManager->ExecuteLine("network.disconnect");
    EXPECT_EQ(out.errors.size(), 2u);
    EXPECT_EQ(log.Count("no multiplayer session service is installed"), 2);
    gNetworkSession = &session;
    out.Clear();
    gNetworkManager->available = 0;
    gCommandManager->ExecuteLine("network.join");
    gCommandManager->ExecuteLine("network.findlanserver");
    // Restored before the checks, because a failing ASSERT leaves the test at once and the manager
    // would stay disabled.
    gNetworkManager->available = 1;
    EXPECT_TRUE(session.calls.empty());
    ASSERT_EQ(out.errors.size(), 2u);
    EXPECT_NE(out.errors[1].find("networking is not available"), std::string::npos);
}

TEST_F(NetworkCommandTest, FindLanServerPrintsEveryAnsweringGame)
{
    // Query and answer both stay in this process: the loopback address replaces the broadcast
    // address, and free ports avoid clashes with other programs.
    const uint16_t serverPort = FreePort();
    TSettingScope address("multiplayer.broadcast.address", "127.0.0.1");
    TSettingScope server("multiplayer.broadcast.port.server", serverPort);
    TSettingScope client("multiplayer.broadcast.port.client", FreePort());
    TNameFiller filler;
    ASSERT_EQ(gNetworkManager->broadcast.Listen(serverPort), 0);
    gNetworkManager->broadcast.serverListener = &filler;
    session.serverName = u"Home";
    gCommandManager->ExecuteLine("network.findlanserver");
    // One answer prints three lines, and all three are indexed below, so the test cannot go on
    // with fewer.
    ASSERT_TRUE(PumpUntil([&] { return out.lines.size() >= 3; }));
    EXPECT_EQ(filler.queryName, u"Home");
    // Four letters and the terminator.
    EXPECT_EQ(filler.queryLength, 5u);
    // A result of 0 from rfind with start position 0 means that the line begins with this text.
    EXPECT_EQ(out.lines[0].rfind("network server found: ", 0), 0u);
    EXPECT_NE(out.lines[0].find(" (127.0.0.1)"), std::string::npos);
    EXPECT_EQ(out.lines[1], "   name 'Big Farm'");
    EXPECT_EQ(out.lines[2], "   players 2/8");
    EXPECT_TRUE(out.errors.empty());
}

// Values are compared as text, as the variable returns them. Client and server have different
// default ports, for example 43311 and 43312 for the game.
TEST(NetworkSettingsTest, TheMultiplayerSettingsExistWithTheirDefaults)
{
    struct TCase
    {
        const char* name;
        const char* value;
    };
    const TCase cases[] = {
        {"multiplayer.master.address", ""},
        {"multiplayer.master.port.client", "43111"},
        {"multiplayer.master.port.game", "43211"},
        {"multiplayer.master.alive.interval", "30"},
        {"multiplayer.game.port.client", "43311"},
        {"multiplayer.game.port.server", "43312"},
        {"multiplayer.broadcast.port.client", "43321"},
        {"multiplayer.broadcast.port.server", "43322"},
        {"multiplayer.broadcast.address", "255.255.255.255"},
    };
    for (const TCase& c : cases)
    {
        TVariable* v = gCommandManager->FindVariable(TName(c.name));
        // Stops before the null pointer would be used on the next line, and names the missing
        // setting.
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_STREQ(v->GetValue().GetText(), c.value) << c.name;
    }
}
}  // namespace
