#pragma once
// The game's number texts: integers, money and floats with ',' between groups of three digits, and
// the short date. The Format* calls write into the caller's buffer (cut to size - 1 characters, always
// terminated) and return it; the Get* calls write into static buffers that the next call of the same
// kind overwrites (integer and money texts share one). All texts are 8-bit, code page 1252.
//
//     GetMoneyText(1234567)                 // "1,234,567\x80" (the euro sign)
//     GetFloatText(1234.5f, 1, nullptr, kNumberGroups)   // "1,234.5"
//     GetDateText(time)                     // "13/12/03" for 13 December 2013

#include "core/system/date.h"

enum : int
{
    // A ',' between groups of three digits of the integer part.
    kNumberGroups = 4,
    kNumberTextSize = 32,
};

// The euro sign of code page 1252.
inline constexpr char kEuroSign[] = "\x80";

char* FormatInteger(char* buffer, int size, int value, const char* suffix, int flags);
// "%.Nf" with N = decimals (0 to 9; others are taken as the nearest), then the groups and the suffix.
char* FormatFloat(char* buffer, int size, double value, int decimals, const char* suffix, int flags);

const char* GetIntegerText(int value, const char* suffix, int flags);
const char* GetFloatText(double value, int decimals, const char* suffix, int flags);
const char* GetMoneyText(int value);
// "%d/%d/%02d": day, month and the year modulo 10.
const char* GetDateText(TFileTime time);
