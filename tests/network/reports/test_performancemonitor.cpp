/*
 * Runs the reporting code and reads back the records it leaves, either from reports.dat in a
 * private data folder or, when a report host is set, from a local TCP listener. Split() cuts both
 * kinds of byte stream into records by the length in each header, and the tests then check types,
 * fields and text. The data folder is chosen through an environment variable and the host through
 * settings, so both must be in place before the code under test uses them. Cases that end the
 * process run in a forked child, which shares the folder with its parent.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/system/fatal.h"
#include "network/reports/performancemonitor.h"
#include "network/network_fixture.h"

namespace
{
// A user folder of its own for every test.
class ReportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the six X characters, so the pattern must be a
        // writable array.
        char pattern[] = "/tmp/reportsXXXXXX";
        folder = mkdtemp(pattern);
        // This variable leads the reporting code to the test's folder, so it is set before a test
        // body can start the service.
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(folder);
    }
    std::string Reports() const
    {
        // If the file does not exist nothing is copied and the result is empty; the TCP tests use
        // that to show that no record went to disk.
        std::ifstream in(folder + "/My Games/reports.dat", std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    // The records are the start's status record and the end's, in that order.
    static void ExpectStartAndEnd(const std::vector<std::pair<uint32_t, std::string>>& records)
    {
        ASSERT_EQ(records.size(), 2u);
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_EQ(records[i].first, uint32_t(kReportStatus));
            int32_t values[2];
            // The status values follow the 24-byte header. The second one is 1 in the start's
            // record and 2 in the end's.
            memcpy(values, records[i].second.data() + 24, 8);
            EXPECT_EQ(values[1], i + 1);
        }
    }
    // The records of a byte stream: (type, whole record).
    static std::vector<std::pair<uint32_t, std::string>> Split(const std::string& bytes)
    {
        std::vector<std::pair<uint32_t, std::string>> records;
        size_t at = 0;
        while (at + kReportHeaderSize <= bytes.size())
        {
            TReportHeader h;
            memcpy(&h, bytes.data() + at, sizeof(h));
            // A length of 0 would keep the loop at the same offset for ever, and one past the end
            // would give a partial record. Either ends the split with the records found so far.
            if (h.length < kReportHeaderSize || at + h.length > bytes.size())
                break;
            records.emplace_back(h.type, bytes.substr(at, h.length));
            at += h.length;
        }
        return records;
    }
    static int Count(const std::string& bytes, const std::string& text)
    {
        int n = 0;
        // The search resumes one character after each match, so overlapping matches count too:
        // "aa" occurs twice in "aaa".
        for (size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1))
            ++n;
        return n;
    }
    std::string folder;
};

// A TCP listener on 127.0.0.1 that keeps everything its connections send.
class TReportSink
{
public:
    TReportSink() : handle(socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in a = TRawUdp::Loopback(0);
        bind(handle, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        // The socket listens before the thread starts, so a connection made right after
        // construction waits in the backlog instead of being refused.
        listen(handle, 4);
        socklen_t size = sizeof(a);
        getsockname(handle, reinterpret_cast<sockaddr*>(&a), &size);
        port = ntohs(a.sin_port);
        thread = std::thread([this] {
            pollfd entry = {handle, POLLIN, 0};
            // Three seconds without a new connection end the thread, so a test whose code never
            // connects fails on its checks instead of waiting here for ever.
            while (poll(&entry, 1, 3000) == 1)
            {
                const int c = accept(handle, nullptr, nullptr);
                char buffer[4096];
                ssize_t got;
                // recv returns 0 once the peer closes, so each connection is read to its end and
                // its bytes follow those of the one before.
                while ((got = recv(c, buffer, sizeof(buffer), 0)) > 0)
                    bytes.append(buffer, size_t(got));
                close(c);
                ++connections;
                if (connections == expected)
                    break;
            }
        });
    }
    std::string Wait()
    {
        // Joining first means that the thread has finished with the handle and with bytes. A
        // thread can be joined only once, so each sink allows one Wait().
        thread.join();
        close(handle);
        return bytes;
    }
    int handle;
    uint16_t port = 0;
    int connections = 0;
    // Number of connections after which the thread stops early; a test changes it before the code
    // under test connects.
    int expected = 1;
    std::string bytes;
    std::thread thread;
};
}  // namespace

TEST(ReportRecordTest, RecordsAreLaidOutByteForByte)
{
    // Length and type are left 0 because the builders fill them in; the other fields must arrive
    // unchanged.
    const TReportHeader header = {0, 0, 0x11223344u, 0x55667788u, 0x0102030405060708ll};
    // The 0xEE filling shows where a builder stopped writing: byte 1950 must still hold it after a
    // record of 1950 bytes.
    std::vector<uint8_t> out(kReportRecordMaximum + 64, 0xEE);

    const std::string longest(kReportTextMaximum + 20, 'x');
    // The text is cut to 1919 characters. With 24 bytes of header and 4 of text length it ends at
    // byte 1947, and three more bytes complete the 1950.
    EXPECT_EQ(__BuildTextRecord(out.data(), kReportCrash, header, longest.c_str()), 1950);
    TReportHeader written;
    memcpy(&written, out.data(), sizeof(written));
    EXPECT_EQ(written.length, 1950u);
    EXPECT_EQ(written.type, uint32_t(kReportCrash));
    EXPECT_EQ(written.application, 0x11223344u);
    EXPECT_EQ(written.installationId, 0x0102030405060708ll);
    int32_t t = 0;
    memcpy(&t, out.data() + 24, 4);
    EXPECT_EQ(t, 1919);
    EXPECT_EQ(out[28 + 1918], 'x');
    EXPECT_EQ(out[28 + 1919], 0);
    EXPECT_EQ(out[1949], 0);
    EXPECT_EQ(out[1950], 0xEE);

    const int32_t status[4] = {1, 2, 3, 4};
    // The 49 bytes are 24 of header, 16 for the four values, 4 for the text length, 2 for "ok" and
    // 3 after the text, which therefore starts at byte 44.
    EXPECT_EQ(__BuildStatusRecord(out.data(), header, status, "ok"), 49);
    int32_t fields[5];
    memcpy(fields, out.data() + 24, sizeof(fields));
    EXPECT_EQ(std::vector<int32_t>(fields, fields + 5), (std::vector<int32_t>{1, 2, 3, 4, 2}));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()) + 44), "ok");

    char text[kReportTextMaximum + 1];
    __FormatCrashText(text, 3, -7, "abort", "disk full");
    EXPECT_STREQ(text, "track=3.-7; info='abort'; comment='disk full'");
    __FormatCrashText(text, 1, 2, "crash", longest.c_str());
    EXPECT_EQ(strlen(text), size_t(kReportTextMaximum));
    // An overlong comment is shortened inside its quotes, so the closing quote is still the last
    // character of the full-length text.
    EXPECT_EQ(text[kReportTextMaximum - 1], '\'');
}

TEST_F(ReportTest, TheInstallationIdIsMadeOnceAndUnreadableGivesMinusTwo)
{
    const std::string games = folder + "/My Games";
    const int64_t first = __ReadInstallationId(games.c_str());
    EXPECT_NE(first, -2);
    EXPECT_EQ(__ReadInstallationId(games.c_str()), first);
    // Replaces the stored id with text that cannot be read as one. The answer for that is -2,
    // which is why a newly made id is first checked to differ from it.
    std::ofstream(games + "/installation id") << "not an id";
    EXPECT_EQ(__ReadInstallationId(games.c_str()), -2);
}

TEST_F(ReportTest, AShortRunLeavesTwoStatusRecordsAndNoPerformanceRecord)
{
    __ReportService().Start("furrowdale2013", "1.2.3.4");
    __ReportService().Stop();
    const auto records = Split(Reports());
    // A failed ASSERT inside the helper leaves only the helper. This macro ends the test as well,
    // before records[0] is taken from a list that may be empty.
    ASSERT_NO_FATAL_FAILURE(ExpectStartAndEnd(records));
    TReportHeader h;
    memcpy(&h, records[0].second.data(), sizeof(h));
    EXPECT_EQ(h.application, uint32_t(TName("furrowdale2013").GetValue()));
    EXPECT_EQ(h.installationId, __ReadInstallationId((folder + "/My Games").c_str()));
}

TEST_F(ReportTest, TenMinutesOfFramesGiveOnePerformanceRecordWithTheirRate)
{
    TPerformanceMonitor monitor;
    monitor.Prepare();
    // 4800 ticks of 0.02 s make 96 s of frame time, and with the closing false tick they leave two
    // records.
    for (int i = 0; i < 2400 * 2; ++i)
        monitor.Tick(true, 0.02f);
    monitor.Tick(false, 0.0f);
    const auto records = Split(Reports());
    ASSERT_EQ(records.size(), 2u);
    for (const auto& record : records)
    {
        EXPECT_EQ(record.first, uint32_t(kReportPerformance));
        // The text starts after 24 bytes of header and 4 of length, and 1 / 0.02 s gives the 50.0.
        EXPECT_EQ(record.second.substr(28, 9), "fps=50.0;");
        EXPECT_NE(record.second.find("; id=0"), std::string::npos);
    }
}

TEST_F(ReportTest, ASetHostReceivesTheRecordsOverTcp)
{
    TReportSink sink;
    sink.expected = 1;
    TSettingScope host("multiplayer.report.host", "127.0.0.1");
    TSettingScope port("multiplayer.report.port", int(sink.port));
    TPerformanceMonitor monitor;
    monitor.Prepare();
    EXPECT_EQ(monitor.SendStatus(), 0);
    const auto records = Split(sink.Wait());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].first, uint32_t(kReportStatus));
    // With a host set the record goes over TCP in place of the file, not in addition to it.
    EXPECT_TRUE(Reports().empty());
}

TEST_F(ReportTest, AReportHostSetByTheSettingsScriptsGetsTheStartAndEndRecords)
{
    TReportSink sink;
    sink.expected = 2;
    __ReportService().Start("furrowdale2013", "1.2.3.4");
    // The settings scripts run after the start, and the managers initialise after them.
    {
        TSettingScope host("multiplayer.report.host", "127.0.0.1");
        TSettingScope port("multiplayer.report.port", int(sink.port));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        gNetworkManager->InitializeManager();
        EXPECT_TRUE(gPerformanceMonitor.IsPrepared());
    }
    // The host and port settings have their old values again here, yet the end record must still
    // reach the sink, so the target taken while they were set has to last until the stop.
    __ReportService().Stop();
    gNetworkManager->FinalizeManager();
    ExpectStartAndEnd(Split(sink.Wait()));
    EXPECT_TRUE(Reports().empty());
}

TEST_F(ReportTest, ACrashOrAFatalErrorInAChildLeavesOneRecord)
{
    struct TCase
    {
        bool crash;
        const char* text;
    };
    const TCase cases[] = {{true, "info='crash'; comment=''"}, {false, "info='abort'; comment='out of cheese'"}};
    for (const TCase& c : cases)
    {
        // Removes the previous case's records, which would otherwise be counted again.
        std::filesystem::remove(folder + "/My Games/reports.dat");
        // Both cases end their process, so each runs in a child. It inherits the environment and
        // so writes into this test's folder.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            __SetHeadless(1);
            __InstallCrashHandler();
            gPerformanceMonitor.Start("furrowdale2013", "1.0");
            gNetworkManager->InitializeManager();  // the settings have been read
            // The volatile access keeps the compiler from dropping the write, so the child really
            // faults.
            if (c.crash)
                *static_cast<volatile int*>(nullptr) = 1;
            // The child depends on this call not returning; otherwise it would run on into the
            // parent's checks below.
            __TerminateApplication("out of cheese");
        }
        int status = 0;
        // The file is read only after the child has ended, when its record must be complete.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const std::string bytes = Reports();
        // Counting every info field, not just the expected one, shows that one ending does not
        // leave two records.
        EXPECT_EQ(Count(bytes, "info='"), 1) << c.text;
        EXPECT_EQ(Count(bytes, c.text), 1) << c.text;
    }
}
