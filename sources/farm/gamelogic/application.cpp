/*
 * Runs the game from start to end and, on a crash, appends a short entry to a log file. __GameMain
 * prepares the crash data before it registers the callback, because the callback relies on static
 * buffers filled at that point: fallback folder, log name, version and local time offset. The
 * entry is built in stack buffers without heap or stdio, since the crash may have interrupted
 * either. Once it is written, the callback releases the cursor, makes sure of a file root and a
 * user folder, and hands over to the device manager.
 */
#include "farm/gamelogic/application.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "core/cluster/cluster.h"
#include "core/stream/stream.h"
#include "core/system/core.h"
#include "core/system/file.h"
#include "core/system/format.h"
#include "core/system/log.h"
#include "engine/render/device.h"
#include "engine/system/command.h"
#include "farm/gamelogic/corelinks.h"

namespace
{
const char* const kApplicationName = "furrowdale2013";

// Prepared at start for the crash path.
char sDefaultUserDirectory[512];
char sApplicationText[64];
char sVersionText[64];
// Taken once at start, because localtime_r is not async-signal-safe.
long sLocalOffset = 0;  // seconds east of UTC

// A text built with async-signal-safe steps only.
class TSafeText
{
public:
    explicit TSafeText(char* out, int capacity) : text(out), size(capacity), length(0) { text[0] = 0; }

    TSafeText& Add(const char* s)
    {
        // One byte is kept for the terminator, so text that is too long is cut: a buffer of 64
        // takes 63 characters. A null text adds nothing.
        while (s && *s && length < size - 1)
            text[length++] = *s++;
        text[length] = 0;
        return *this;
    }
    // A decimal number with at least `width` digits.
    TSafeText& Number(long value, int width = 1)
    {
        char digits[24];
        int n = 0;
        bool negative = value < 0;
        // Negating in unsigned arithmetic also works for the smallest long, whose positive value
        // does not fit a long.
        unsigned long u = negative ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
        do
        {
            digits[n++] = char('0' + u % 10);
            u /= 10;
        } while (u);
        // Digits are gathered lowest first, so the padding goes in last and is written first: 7
        // with width 2 becomes "07". The width must not exceed the 24 bytes of digits.
        while (n < width)
            digits[n++] = '0';
        if (negative)
            Add("-");
        while (n && length < size - 1)
            text[length++] = digits[--n];
        text[length] = 0;
        return *this;
    }

    char* text;
    int size;
    int length;
};

// Civil date of a day count since 1970-01-01.
void CivilFromDays(long days, long* year, int* month, int* day)
{
    // Counts from 1 March of year 0, which puts the leap day at a year's end. Day 0 gives 719468,
    // era 4, year of era 369, day of year 306 and mp 10, hence 1 January 1970.
    days += 719468;
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long doe = days - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    *day = int(doy - (153 * mp + 2) / 5 + 1);
    *month = int(mp < 10 ? mp + 3 : mp - 9);
    *year = yoe + era * 400 + (*month <= 2 ? 1 : 0);
}

// Creates the missing folders of a file path (its last component is the file).
void CreateFolders(char* path)
{
    for (char* p = path + 1; *p; ++p)
        if (*p == '/')
        {
            *p = 0;
            // The result is ignored: an existing folder is the usual case, and a real failure
            // shows when the file is opened.
            mkdir(path, 0755);
            *p = '/';
        }
}

void WriteAll(int fd, const char* text, int n)
{
    while (n > 0)
    {
        ssize_t w = write(fd, text, size_t(n));
        // A partial write continues with the rest; an error gives up.
        if (w <= 0)
            return;
        text += w;
        n -= int(w);
    }
}

// Appends the entry (two text lines) to the crash log.
void WriteCrashEntry(const TExceptionHandlerInfo* info)
{
    const char* folder = __GetUserDirectoryText();
    if (!folder[0])
        folder = sDefaultUserDirectory;
    char path[1200];
    TSafeText(path, sizeof(path)).Add(folder).Add("/").Add(sApplicationText).Add(".crash.log");
    CreateFolders(path);
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;

    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    long seconds = long(now.tv_sec) + sLocalOffset;
    // Rounds down for times before 1970 too: -1 gives day -1 and second 86399, that is 23:59:59.
    long days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    long inDay = seconds - days * 86400;
    long year;
    int month, day;
    CivilFromDays(days, &year, &month, &day);

    char entry[2048];
    TSafeText text(entry, sizeof(entry));
    text.Number(year, 4).Add(".").Number(month, 2).Add(".").Number(day, 2).Add(" ");
    text.Number(inDay / 3600, 2).Add(":").Number(inDay / 60 % 60, 2).Add(":").Number(inDay % 60, 2);
    text.Add(" (v").Add(sVersionText).Add(") ").Add(info ? info->exception : "");
    text.Add(" operation ").Add(info ? info->operation : "");
    text.Add(" (trace ").Number(gCrashTrack.phase).Add(":").Number(gCrashTrack.index).Add(")");
    text.Add("\n   in module: ").Add(info ? info->module : "").Add("\n");
    WriteAll(fd, entry, text.length);
    close(fd);
}
}  // namespace

void __PrepareCrashLog()
{
    FormatStringN(sDefaultUserDirectory, sizeof(sDefaultUserDirectory), "%s/Quellmark", __GetUserGamesDirectory());
    const char* name = __GetApplicationName().GetString();
    FormatStringN(sApplicationText, sizeof(sApplicationText), "%s", name[0] ? name : kApplicationName);
    __GetFileVersion(sVersionText, sizeof(sVersionText));
    // localtime_r is not required to read the time zone setting itself.
    tzset();
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    sLocalOffset = local.tm_gmtoff;
}

void WinCrashCallback(TExceptionHandlerInfo* info)
{
    // The entry comes first, so it is on file even if a later engine call fails.
    WriteCrashEntry(info);
    if (gDeviceManager)
    {
        gDeviceManager->SetCursorClip(0);
        gDeviceManager->SetCursorVisible(1);
    }
    // The crash auto-save needs an open file system and a user folder.
    if (gFileStreamManager && gFileStreamManager->IsLocked())
        gFileStreamManager->SetRoot(".");
    if (__GetUserDirectory().IsEmpty())
        __SetUserDirectory(sDefaultUserDirectory);
    if (gDeviceManager)
        gDeviceManager->__SystemCrash();
}

int __GameMain(const TMutex* singleInstance)
{
    __SetApplicationName(kApplicationName, "");
    // A null mutex skips this check.
    if (singleInstance && singleInstance->IsInvalid())
        return 1;
    InstallExceptionHandler();
    __PrepareCrashLog();
    AddExceptionHandlerCallback(WinCrashCallback);
    gReports->Start(kApplicationName, sVersionText);
    LogMessage("WinMain", "start");
    gCluster->BuildTypeTable();
    gCommandManager->__SystemExecute("system/system");
    gReports->Stop();
    __CoreFinalize();
    LogMessage("WinMain", "the end");
    return 0;
}
