/*
 * Converts between 100-nanosecond ticks since 1601, calendar dates and POSIX times. Calendar work
 * goes through day numbers relative to 1970: DaysFromCivil and CivilFromDays are inverses, and
 * kDays1601 shifts between their origin and that of the ticks. The clock readers take
 * CLOCK_REALTIME and share __FileTimeFromUnix, the local one after adding the zone's offset.
 */
#include "core/system/date.h"

#include <ctime>

namespace
{
constexpr uint64_t kTicksPerSecond = 10000000ull;
constexpr uint64_t kTicksPerDay = 86400ull * kTicksPerSecond;

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, so that a leap day falls at the end of its year.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March: 1 March gives 0, 1 January (month index 10) gives 1532 / 5 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t* year, unsigned* month, unsigned* day)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The corrections remove the leap days, so the last day of an era, 146096, gives 145999 / 365
    // = 399 and not 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *day = doy - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int64_t>(yoe) + era * 400 + (*month <= 2);
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Days between 1601-01-01 and 1970-01-01.
constexpr int64_t kDays1601 = 134774;
}  // namespace

void TFileTime::AddSeconds(float seconds)
{
    // The signed step lets negative seconds subtract: -1.5 becomes -15000000, which wraps to the
    // right sum in unsigned arithmetic.
    ticks += static_cast<uint64_t>(static_cast<int64_t>(static_cast<double>(seconds) * 1e7));
}

double TFileTime::GetSeconds() const
{
    return static_cast<double>(ticks) * 1e-7;
}

TFileTime TDateTime::GetFileTime() const
{
    TFileTime result{0};
    // Years from 1601 keep the day count non-negative, and 30827 is the last full year below the
    // 2^63 ticks at which SetFileTime stops.
    if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
        hour > 23 || minute > 59 || second > 59 || milliseconds > 999)
        return result;
    const int64_t days = DaysFromCivil(year, month, day) + kDays1601;
    result.ticks = static_cast<uint64_t>(days) * kTicksPerDay +
                   (static_cast<uint64_t>(hour) * 3600 + minute * 60 + second) * kTicksPerSecond +
                   static_cast<uint64_t>(milliseconds) * 10000ull;
    return result;
}

void TDateTime::SetFileTime(TFileTime time)
{
    *this = TDateTime{};
    // All fields stay 0 for such a value, and month 0 makes GetFileTime return 0 in turn.
    if (time.ticks >= 0x8000000000000000ull)
        return;
    const uint64_t days = time.ticks / kTicksPerDay;
    uint64_t rest = time.ticks % kTicksPerDay;
    int64_t y;
    unsigned m, d;
    CivilFromDays(static_cast<int64_t>(days) - kDays1601, &y, &m, &d);
    year = static_cast<uint16_t>(y);
    month = static_cast<uint8_t>(m);
    day = static_cast<uint8_t>(d);
    dayOfWeek = static_cast<uint8_t>((days + 1) % 7);  // 1601-01-01 was a Monday
    // Ticks below a millisecond are dropped here.
    const uint64_t ms = rest / 10000ull;
    milliseconds = static_cast<uint16_t>(ms % 1000);
    const uint64_t s = ms / 1000;
    second = static_cast<uint8_t>(s % 60);
    minute = static_cast<uint8_t>((s / 60) % 60);
    hour = static_cast<uint8_t>(s / 3600);
}

double TDateTime::SecondsTo(const TDateTime& other) const
{
    const double a = static_cast<double>(GetFileTime().ticks);
    const double b = static_cast<double>(other.GetFileTime().ticks);
    return (b - a) * 1e-7;
}

TFileTime __FileTimeFromUnix(int64_t seconds, int64_t nanoseconds)
{
    TFileTime t;
    t.ticks = static_cast<uint64_t>(seconds * static_cast<int64_t>(kTicksPerSecond) + nanoseconds / 100 +
                                    static_cast<int64_t>(kFileTimeUnixEpoch));
    return t;
}

int64_t __FileTimeToUnix(TFileTime time, int64_t* nanoseconds)
{
    const int64_t rel = static_cast<int64_t>(time.ticks - kFileTimeUnixEpoch);
    int64_t s = rel / static_cast<int64_t>(kTicksPerSecond);
    int64_t r = rel % static_cast<int64_t>(kTicksPerSecond);
    // C++ division truncates toward zero; this turns it into a floor, so one tick before 1970
    // gives -1 seconds and 999999900 nanoseconds.
    if (r < 0)
    {
        r += kTicksPerSecond;
        --s;
    }
    if (nanoseconds)
        *nanoseconds = r * 100;
    return s;
}

TFileTime __GetSystemFileTime()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return __FileTimeFromUnix(ts.tv_sec, ts.tv_nsec);
}

TFileTime __GetLocalFileTime()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return __LocalFileTimeFromUnix(ts.tv_sec, ts.tv_nsec);
}

TFileTime __LocalFileTimeFromUnix(int64_t seconds, int64_t nanoseconds)
{
    tm local;
    const time_t at = time_t(seconds);
    localtime_r(&at, &local);
    // tm_gmtoff is the offset in force at that instant, daylight saving included.
    return __FileTimeFromUnix(seconds + local.tm_gmtoff, nanoseconds);
}
