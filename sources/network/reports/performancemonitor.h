#pragma once
// Usage and crash reports: small binary records telling that the program started and ended, its
// average frame rate every ten minutes, and crashes and fatal errors with the crash track. Each
// record goes to the report destination chosen at start: appended to a file of the user folder when
// no report host is set (the default), else sent over a new TCP connection to the host.

#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/system/thread.h"
#include "farm/gamelogic/corelinks.h"

enum
{
    kReportPerformance = 9,
    kReportCrash = 10,
    kReportStatus = 11,
    kReportHeaderSize = 24,
    kReportTextMaximum = 1919,  // characters of a crash text
    kReportStatusTextMaximum = 511,
    kReportRecordMaximum = kReportTextMaximum + 31,
    kReportRequestPerformance = 2,
    kReportRequestStatus = 4,
};

// The common header of every record (little-endian).
struct TReportHeader
{
    uint32_t length;
    uint32_t type;
    uint32_t application;
    uint32_t version;
    int64_t installationId;
};
static_assert(sizeof(TReportHeader) == kReportHeaderSize);
static_assert(offsetof(TReportHeader, type) == 4);
static_assert(offsetof(TReportHeader, application) == 8);
static_assert(offsetof(TReportHeader, version) == 12);
static_assert(offsetof(TReportHeader, installationId) == 16);

// Builds a performance or crash record (text length at 24, the text and its terminator at 28, then
// two zero bytes): its length, t + 31. The text is cut at 1919 characters. Async-signal-safe.
int __BuildTextRecord(uint8_t* out, uint32_t type, const TReportHeader& header, const char* text);
// Builds a status record (four values at 24, text length at 40, the text at 44, two zero bytes):
// its length, t + 47. The text is cut at 511 characters.
int __BuildStatusRecord(uint8_t* out, const TReportHeader& header, const int32_t status[4], const char* text);
// The crash text "track=%d.%d; info='%s'; comment='%s'" into the buffer of kReportTextMaximum + 1
// bytes, cut to fit. Async-signal-safe.
void __FormatCrashText(char* out, int phase, int index, const char* kind, const char* comment);

// The installation id in the user folder ("installation id", 16 hexadecimal digits), made from 64
// random bits at the first start: the id, or -2 when it can be neither read nor made.
int64_t __ReadInstallationId(const char* folder);

class TPerformanceMonitor : public TThread
{
public:
    TPerformanceMonitor();
    ~TPerformanceMonitor() override;

    int OnThread() override;

    // Reads the installation id, starts the thread and asks for the start status record, which
    // waits for the destination: the network manager's initialisation (after the settings scripts)
    // calls Prepare.
    void Start(const char* applicationId, const char* version);
    // Sends what the start still owes and the end status record from the calling thread, stops the
    // thread and closes the destination.
    void Stop();

    // Reads the installation id and opens the destination from the settings: the report file, or
    // the report host's address resolved once (the crash path uses it as it stands).
    void Prepare();
    // The destination is open: records are sent.
    bool IsPrepared() const { return prepared.load() != 0; }
    // Reads (or makes) the installation id: 0 read, 3 unreadable (the id becomes -2).
    int ReadInstallationId();
    int SendPerformance(float frameRate);
    int SendCrash(const char* kind, const char* comment);
    int SendStatus();
    // One quarter-second step of the thread: counts the frame time while the engine timer exists,
    // asks for a performance record every 600 s and sends what is asked for.
    void Tick(bool timerExists, float frameTime);

public:
    uint32_t applicationName;
    uint32_t versionName;
    int64_t installationId;
    uint32_t requests;
    int32_t status[4];
    char statusText[512];
    int32_t id;
    float elapsed;
    double frameSum;
    int32_t samples;

private:
    // Writes one built record to the destination: 0, or 2 when it could not be delivered.
    int Deliver(const uint8_t* record, int length, bool crashing);
    TReportHeader Header() const;

    std::atomic<int32_t> prepared;  // Prepare has fixed the destination
    int32_t fileHandle;  // the report file when no host is set; -1 = none
    int32_t useHost;
    sockaddr_in hostAddress;
    char hostText[256];
    int32_t hostPort;
};

extern TPerformanceMonitor gPerformanceMonitor;

// The entry function's calls: the reports start right after the sockets layer and stop last.
void __StartPerformanceMonitor(const char* applicationId, const char* version);
void __StopPerformanceMonitor();
// The report service as the game core's link gReports (the composition root installs it).
TReportMethods& __ReportService();
