#pragma once
// File times (100-nanosecond ticks since 1601-01-01 UTC) and broken-down dates.

#include <cstdint>

struct TFileTime
{
    uint64_t ticks;

    // ticks += seconds x 10,000,000 (truncated).
    void AddSeconds(float seconds);
    // ticks x 1e-7.
    double GetSeconds() const;
};
static_assert(sizeof(TFileTime) == 8);

struct TDateTime
{
    uint16_t year;
    uint8_t month;      // 1..12
    uint8_t dayOfWeek;  // 0 = Sunday
    uint8_t day;        // 1..31
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint16_t milliseconds;

    // The date as a file time; 0 when the date is invalid.
    TFileTime GetFileTime() const;
    // Fills the fields from a file time.
    void SetFileTime(TFileTime time);
    // (other - this) in seconds.
    double SecondsTo(const TDateTime& other) const;
};
static_assert(sizeof(TDateTime) == 10);
static_assert(__builtin_offsetof(TDateTime, milliseconds) == 8);

// Ticks between 1601-01-01 and 1970-01-01.
constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ull;

// Current UTC and local time as file times.
TFileTime __GetSystemFileTime();
TFileTime __GetLocalFileTime();

// Conversions between file times and POSIX seconds/nanoseconds.
TFileTime __FileTimeFromUnix(int64_t seconds, int64_t nanoseconds);
int64_t __FileTimeToUnix(TFileTime time, int64_t* nanoseconds);
// The local wall-clock time of a POSIX instant as a file time (the way local file times are stored).
TFileTime __LocalFileTimeFromUnix(int64_t seconds, int64_t nanoseconds);
