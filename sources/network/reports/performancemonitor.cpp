// Usage and crash reports.
#include "network/reports/performancemonitor.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/system/core.h"
#include "core/system/directory.h"
#include "core/system/fatal.h"
#include "core/system/name.h"
#include "core/system/path.h"
#include "core/system/timer.h"
#include "engine/system/command.h"
#include "network/networkmanager.h"
#include "network/settings.h"
#include "network/sockaddr.h"
#include "network/socket.h"

// Builds binary usage and crash records and delivers them to one destination, a local file or a
// TCP host. Start fills the status fields, sets a request bit and launches the worker, whose Tick
// turns the bits in requests into records. The crash and abort callbacks bypass the worker and
// send at once through SendCrash. All senders meet in Deliver, which has no destination until
// Prepare has run, normally from the settings listener and at the latest in Stop. Stop ends the
// worker before it reuses the shared status fields, then sends the end record and closes the
// destination.
ONDA_VARIABLE(multiplayer_report_host, TVariableValue::Name(""), 0,
              "Host that receives usage and crash reports; empty keeps them in a file of the user folder.")
{
}
ONDA_VARIABLE(multiplayer_report_port, TVariableValue::Int(80), 0, "TCP port of the report host.") {}

namespace
{
TDeferredVariable sReportHost("multiplayer.report.host");
TDeferredVariable sReportPort("multiplayer.report.port");
TDeferredVariable sDetailLevel("device.detaillevel");

constexpr const char* kReportFileName = "reports.dat";
constexpr const char* kInstallationFileName = "installation id";
// Both are milliseconds. In SendRaw the send time-out bounds each single wait, not the whole
// transfer.
constexpr int kConnectTimeout = 3000;
constexpr int kSendTimeout = 1000;

// The crash record and its text, prepared at start so that the crash path only fills them.
uint8_t sCrashRecord[kReportRecordMaximum + 1];
char sCrashText[kReportTextMaximum + 1];

int Length(const char* text, int maximum)
{
    int n = 0;
    while (n < maximum && text[n])
        ++n;
    return n;
}

// The position is shared by successive calls, so a text is built piece by piece. Text beyond the
// capacity is dropped silently and no terminator is written; the caller adds it.
void Append(char* out, int* at, int capacity, const char* text)
{
    while (*text && *at < capacity)
        out[(*at)++] = *text++;
}

void AppendNumber(char* out, int* at, int capacity, int value)
{
    char digits[12];
    // Negating as unsigned keeps the lowest int from overflowing: -2147483648 gives the magnitude
    // 2147483648. Digits come out lowest first, so 120 is stored as 0, 2, 1 and copied backwards
    // below.
    unsigned magnitude = value < 0 ? 0u - unsigned(value) : unsigned(value);
    int n = 0;
    do
    {
        digits[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0 && *at < capacity)
        out[(*at)++] = '-';
    while (n > 0 && *at < capacity)
        out[(*at)++] = digits[--n];
}

// Waits for the events on the handle; true when they came within the time-out.
bool WaitFor(int handle, short events, int timeout)
{
    pollfd entry = {handle, events, 0};
    // poll also returns 1 for an error or hang-up alone, so the requested events are checked too.
    // A time-out or an interrupted wait counts as false.
    return poll(&entry, 1, timeout) == 1 && (entry.revents & events);
}

// Sends over a new TCP connection with only async-signal-safe calls: 0, or 2 on any failure.
int SendRaw(const sockaddr_in& address, const uint8_t* data, int length)
{
    // Non-blocking, so that connect and send return at once and poll alone decides how long a
    // crashing process waits.
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0)
        return 2;
    int result = 2;
    if ((connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 || errno == EINPROGRESS) &&
        WaitFor(s, POLLOUT, kConnectTimeout))
    {
        // The socket becomes writable when the connection attempt ends, whether it worked or
        // failed; SO_ERROR tells which.
        int error = 0;
        socklen_t size = sizeof(error);
        if (getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
        {
            int sent = 0;
            while (sent < length && WaitFor(s, POLLOUT, kSendTimeout))
            {
                // MSG_NOSIGNAL turns a connection closed by the host into an error return instead
                // of a SIGPIPE that would end the process. A send may take only part of the data,
                // hence the loop.
                const ssize_t n = send(s, data + sent, size_t(length - sent), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += int(n);
            }
            if (sent == length)
            {
                result = 0;
                // Closing only the sending side tells the host that the record is complete. The
                // answer is then read until the host closes or stays silent for a second, because
                // closing with unread data can reset the connection and lose what is still under
                // way.
                shutdown(s, SHUT_WR);
                char drain[64];
                while (WaitFor(s, POLLIN, kSendTimeout) && recv(s, drain, sizeof(drain), 0) > 0)
                {
                }
            }
        }
    }
    close(s);
    return result;
}

void OnCrash(TExceptionHandlerInfo*)
{
    gPerformanceMonitor.SendCrash("crash", "");
}

void OnAbort(const char* message)
{
    // A null message becomes an empty text because Append reads its argument without a check.
    gPerformanceMonitor.SendCrash("abort", message ? message : "");
}

// Fixes the destination once the settings scripts have run (the network manager's initialisation).
class TReportSettings : public TNetworkSettingsListener
{
public:
    void OnSettingsRead() override { gPerformanceMonitor.Prepare(); }
} sReportSettings;

// The report service as the program's entry starts and stops it.
class TReportService : public TReportMethods
{
public:
    void Start(const char* applicationId, const char* version) override
    {
        __StartPerformanceMonitor(applicationId, version);
    }
    void Stop() override { __StopPerformanceMonitor(); }
};
}  // namespace

TPerformanceMonitor gPerformanceMonitor;

void __StartPerformanceMonitor(const char* applicationId, const char* version)
{
    gPerformanceMonitor.Start(applicationId, version);
}

void __StopPerformanceMonitor()
{
    gPerformanceMonitor.Stop();
}

int __BuildTextRecord(uint8_t* out, uint32_t type, const TReportHeader& header, const char* text)
{
    const int t = Length(text, kReportTextMaximum);
    TReportHeader h = header;
    // The length covers the whole record, header included. For "abc", t is 3 and the length 34: 24
    // header bytes, 4 for the text length, 3 characters and 3 zeros. The buffer must hold t + 31
    // bytes.
    h.length = uint32_t(t + 31);
    h.type = type;
    memcpy(out, &h, sizeof(h));
    memcpy(out + 24, &t, 4);
    memcpy(out + 28, text, size_t(t));
    memset(out + 28 + t, 0, 3);
    return t + 31;
}

int __BuildStatusRecord(uint8_t* out, const TReportHeader& header, const int32_t status[4], const char* text)
{
    const int t = Length(text, kReportStatusTextMaximum);
    TReportHeader h = header;
    // The four status values take 16 bytes more than a text record. An empty text gives 47 bytes:
    // header to 23, values to 39, text length to 43, zeros to 46.
    h.length = uint32_t(t + 47);
    h.type = kReportStatus;
    memcpy(out, &h, sizeof(h));
    memcpy(out + 24, status, 16);
    memcpy(out + 40, &t, 4);
    memcpy(out + 44, text, size_t(t));
    memset(out + 44 + t, 0, 3);
    return t + 47;
}

void __FormatCrashText(char* out, int phase, int index, const char* kind, const char* comment)
{
    const int capacity = kReportTextMaximum;
    int at = 0;
    Append(out, &at, capacity, "track=");
    AppendNumber(out, &at, capacity, phase);
    Append(out, &at, capacity, ".");
    AppendNumber(out, &at, capacity, index);
    Append(out, &at, capacity, "; info='");
    Append(out, &at, capacity, kind);
    Append(out, &at, capacity, "'; comment='");
    // The comment gives way so that the closing quote always fits.
    Append(out, &at, capacity - 1, comment);
    Append(out, &at, capacity, "'");
    // The position never passes the capacity of 1919, so the terminator fits the buffer of 1920
    // bytes. Phase 3, index 12 and kind "crash" without a comment give track=3.12; info='crash';
    // comment=''.
    out[at] = 0;
}

int64_t __ReadInstallationId(const char* folder)
{
    char path[1024];
    snprintf(path, sizeof(path), "%s/%s", folder, kInstallationFileName);
    if (FILE* file = fopen(path, "rb"))
    {
        char text[32] = {};
        const size_t got = fread(text, 1, sizeof(text) - 1, file);
        fclose(file);
        unsigned long long value = 0;
        int used = 0;
        // The number must use exactly 16 characters. A file that opens but does not parse yields
        // -2 and is left as it is, not replaced by a new id.
        if (got >= 16 && sscanf(text, "%16llx%n", &value, &used) == 1 && used == 16)
            return int64_t(value);
        return -2;
    }
    uint64_t value = 0;
    if (__DirectoryCreate(path, 1) != 0 || getrandom(&value, sizeof(value), 0) != ssize_t(sizeof(value)))
        return -2;
    // The id is written beside the final name and then renamed, so an interrupted write never
    // leaves half an id to be read at the next start.
    char temporary[1100];
    snprintf(temporary, sizeof(temporary), "%s.new", path);
    FILE* file = fopen(temporary, "wb");
    if (!file)
        return -2;
    // 17 is 16 digits and the line feed. The fclose result counts as well, since buffered data may
    // fail only when it is flushed.
    const bool written = fprintf(file, "%016llx\n", static_cast<unsigned long long>(value)) == 17;
    if (fclose(file) != 0 || !written || rename(temporary, path) != 0)
    {
        remove(temporary);
        return -2;
    }
    return int64_t(value);
}

// The installation id starts at -1, not read yet, as opposed to -2 for a failed read.
TPerformanceMonitor::TPerformanceMonitor()
    : applicationName(0), versionName(0), installationId(-1), requests(0), status{}, statusText{}, id(0),
      elapsed(0.0f), frameSum(0.0), samples(0), prepared(0), fileHandle(-1), useHost(0), hostAddress{}, hostText{},
      hostPort(80)
{
}

TPerformanceMonitor::~TPerformanceMonitor()
{
    // The worker writes through fileHandle, so it must have ended before the handle is closed.
    // After Stop the handle is -1 and nothing is closed twice.
    TerminateAndWait();
    if (fileHandle >= 0)
        close(fileHandle);
}

int TPerformanceMonitor::ReadInstallationId()
{
    installationId = __ReadInstallationId(__GetUserGamesDirectory());
    return installationId == -2 ? 3 : 0;
}

void TPerformanceMonitor::Prepare()
{
    if (IsPrepared())
        return;
    ReadInstallationId();
    // The destination, fixed for the rest of the run so that the crash path needs nothing else.
    const char* host = __GetAddressSetting(&sReportHost);
    hostPort = __GetPortSetting(&sReportPort);
    useHost = host[0] != 0;
    snprintf(hostText, sizeof(hostText), "%s", host);
    if (useHost)
    {
        // The resolved address serves SendRaw on the crash path; ordinary records connect by
        // hostText instead.
        TNetworkAddress address = {};
        if (TSocket::Resolve(hostPort, &address, host) == 0)
            hostAddress = ToSockaddr(address);
        else
            useHost = 0;  // an unknown host gets no report
    }
    else if (fileHandle < 0)
    {
        // Appending keeps the records of earlier runs, and mode 0600 limits the file to its user.
        // If the folder or file cannot be made, the handle stays -1 and Deliver returns 2 for each
        // record.
        char path[1024];
        snprintf(path, sizeof(path), "%s/%s", __GetUserGamesDirectory(), kReportFileName);
        if (__DirectoryCreate(path, 1) == 0)
            fileHandle = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    }
    // Set last: the worker tests this flag before sending a status record and must then find the
    // destination complete.
    prepared = 1;
}

void TPerformanceMonitor::Start(const char* applicationId, const char* version)
{
    TSocket::InitSockets();
    applicationName = uint32_t(TName(applicationId ? applicationId : "").GetValue());
    char text[16] = {};
    // At most 15 characters are copied into 16 zeroed bytes, so the text stays terminated. A null
    // or empty version becomes 0.0.0.0.
    strncpy(text, version && version[0] ? version : "0.0.0.0", 15);
    versionName = uint32_t(TName(text).GetValue());
    // The installation id now, the destination once the settings scripts have run: a report host
    // set there is known only then. Until that the start record waits and a crash goes unreported.
    ReadInstallationId();
    if (gNetworkManager)
        gNetworkManager->settingsListener = &sReportSettings;
    // Stop does not remove the crash callback, so a later Start must not add it again. The
    // termination listener is removed by Stop and therefore set each time.
    static bool hooked = false;
    if (!hooked)
    {
        hooked = true;
        AddExceptionHandlerCallback(OnCrash);
    }
    __SetTerminationListener(OnAbort);

    SetName("PerformanceMonitor");
    // The status fields and the request bit are filled before the thread starts, because the
    // worker reads them without a lock. The second value is 1 in the start record and 2 in the end
    // record.
    status[0] = 1;
    status[1] = 1;
    status[2] = status[3] = 0;
    statusText[0] = 0;
    requests |= kReportRequestStatus;
    if (!IsRunning())
        TThread::Start(5, 1024);
}

void TPerformanceMonitor::Stop()
{
    // The thread ends first, so that the start record it still owes goes out before the end record;
    // a run that never read its settings sends both to the destination of the settings as they are.
    TerminateAndWait();
    // Cleared only if it is still this listener, so that one installed by others since then stays.
    if (gNetworkManager && gNetworkManager->settingsListener == &sReportSettings)
        gNetworkManager->settingsListener = nullptr;
    Prepare();
    // Tick leaves this bit set while the destination is unknown. The start record must go out
    // here, before the end values overwrite the status.
    if (requests & kReportRequestStatus)
    {
        SendStatus();
        requests &= ~uint32_t(kReportRequestStatus | 8);
    }
    status[0] = 1;
    status[1] = 2;
    status[2] = status[3] = 0;
    statusText[0] = 0;
    SendStatus();
    if (__GetTerminationListener() == OnAbort)
        __SetTerminationListener(nullptr);
    if (fileHandle >= 0)
        close(fileHandle);
    // With these three reset, a later Prepare chooses the destination afresh, and a crash from
    // here on finds none and sends nothing.
    fileHandle = -1;
    useHost = 0;
    prepared = 0;
}

TReportHeader TPerformanceMonitor::Header() const
{
    // Length and type stay 0 here; the record builders fill them in their own copy.
    return TReportHeader{0, 0, applicationName, versionName, installationId};
}

int TPerformanceMonitor::Deliver(const uint8_t* record, int length, bool crashing)
{
    // The record goes out in a single write, and a short write counts as a failure. write is
    // async-signal-safe, so crash records take this branch too.
    if (fileHandle >= 0)
        return write(fileHandle, record, size_t(length)) == ssize_t(length) ? 0 : 2;
    if (!useHost)
        return 2;
    // A crashing thread may hold any lock: only the connection prepared at start and plain system calls.
    if (crashing)
        return SendRaw(hostAddress, record, length);
    TSocket socket;
    if (socket.Connect(kConnectTimeout, hostText, hostPort) != 0)
    {
        socket.Close();
        return 2;
    }
    socket.Send(kSendTimeout, record, length);
    socket.Shutdown(kSendTimeout);
    socket.Close();
    return 0;
}

int TPerformanceMonitor::SendPerformance(float frameRate)
{
    const TVariableValue& value = sDetailLevel.GetValue();
    // Stays -1 in the record when the variable has none of the types handled below.
    int detail = -1;
    if (value.type == TVariableValue::Int(0).type || value.type == TVariableValue::Hex(0).type)
        detail = value.GetInt();
    else if (value.type == TVariableValue::Float(0).type)
        detail = int(value.GetFloat());
    else if (value.type == TVariableValue::Name("").type)
        detail = int(value.name.GetValue());
    char text[128];
    snprintf(text, sizeof(text), "fps=%.1f; detail=%d; id=%d", double(frameRate), detail, int(id));
    // The text is cut at 127 characters, so the record needs at most 158 of these 160 bytes.
    uint8_t record[sizeof(text) + 32];
    return Deliver(record, __BuildTextRecord(record, kReportPerformance, Header(), text), false);
}

int TPerformanceMonitor::SendCrash(const char* kind, const char* comment)
{
    // Works in static buffers, so a crashing thread needs no heap and little stack. The longest
    // text of 1919 characters makes a record of 1950 bytes.
    __FormatCrashText(sCrashText, gCrashTrack.phase, gCrashTrack.index, kind, comment);
    return Deliver(sCrashRecord, __BuildTextRecord(sCrashRecord, kReportCrash, Header(), sCrashText), true);
}

int TPerformanceMonitor::SendStatus()
{
    // At most 511 + 47 = 558 of these 560 bytes are used.
    uint8_t record[sizeof(statusText) + 48];
    return Deliver(record, __BuildStatusRecord(record, Header(), status, statusText), false);
}

void TPerformanceMonitor::Tick(bool timerExists, float frameTime)
{
    if (timerExists)
    {
        // Counts steps, not measured time: OnThread calls about every 250 ms, so 600 s are reached
        // after 2400 steps.
        elapsed += 0.25f;
        if (elapsed >= 600.0f)
        {
            requests |= kReportRequestPerformance;
            id = 0;
        }
        frameSum += frameTime;
        ++samples;
    }
    if (requests & kReportRequestPerformance)
    {
        requests &= ~uint32_t(kReportRequestPerformance);
        // Averages frame times and inverts the mean: samples of 0.01 s and 0.03 s give 0.02 s,
        // thus 50 frames per second, not the 66.7 that averaging the rates would give. Without
        // samples the result is 0 and nothing is divided by it.
        const double average = samples ? frameSum / samples : 0.0;
        SendPerformance(float(average > 0.0 ? 1.0 / average : average));
        frameSum = 0.0;
        samples = 0;
        elapsed = 0.0f;
    }
    // Until Prepare has run the bit stays set and each step tests it again.
    if ((requests & kReportRequestStatus) && IsPrepared())
    {
        SendStatus();
        requests &= ~uint32_t(kReportRequestStatus | 8);
    }
}

int TPerformanceMonitor::OnThread()
{
    // The requests of the start are sent even when the stop comes at once.
    do
    {
        Tick(gTimer != nullptr, gTimer ? gTimer->GetRealFrameTime() : 0.0f);
        // The quarter second is slept in 25 slices of 10 ms, so that Stop waits for about one
        // slice and not for the whole step.
        for (int i = 0; i < 25 && !IsTerminated(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (!IsTerminated());
    return 0;
}

TReportMethods& __ReportService()
{
    // Built at the first call, so it can be asked for at any point of the program's start.
    static TReportService service;
    return service;
}
