#include "farm/gamelogic/numbertext.h"

#include <cstdio>

#include "core/system/format.h"

namespace
{
char sIntegerText[kNumberTextSize];
char sFloatText[kNumberTextSize];
char sDateText[kNumberTextSize];

// Appends text at *k, never past size - 1.
void Append(char* buffer, int size, int* k, const char* text)
{
    if (!text)
        return;
    while (*text && *k < size - 1)
        buffer[(*k)++] = *text++;
}

// Copies a number text ("-" and digits, then anything after the integer part) into the buffer with
// ',' between groups of three digits of the integer part when `groups` is set, then the suffix.
char* WriteNumber(char* buffer, int size, const char* number, const char* suffix, int groups)
{
    if (!buffer || size <= 0)
        return buffer;
    int k = 0;
    const char* p = number;
    if (*p == '-')
        Append(buffer, size, &k, "-"), ++p;
    int digits = 0;
    while (p[digits] >= '0' && p[digits] <= '9')
        ++digits;
    for (int i = 0; i < digits && k < size - 1; ++i)
    {
        buffer[k++] = p[i];
        const int left = digits - 1 - i;
        if (groups && left > 0 && left % 3 == 0 && k < size - 1)
            buffer[k++] = ',';
    }
    Append(buffer, size, &k, p + digits);
    Append(buffer, size, &k, suffix);
    buffer[k] = 0;
    return buffer;
}
}  // namespace

char* FormatInteger(char* buffer, int size, int value, const char* suffix, int flags)
{
    // Digits backwards from an unsigned magnitude, so that the lowest int has one too.
    char number[16];
    char* end = number + sizeof(number) - 1;
    *end = 0;
    char* p = end;
    unsigned magnitude = value < 0 ? 0u - unsigned(value) : unsigned(value);
    do
    {
        *--p = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0)
        *--p = '-';
    return WriteNumber(buffer, size, p, suffix, flags & kNumberGroups);
}

char* FormatFloat(char* buffer, int size, double value, int decimals, const char* suffix, int flags)
{
    decimals = decimals < 0 ? 0 : decimals > 9 ? 9 : decimals;
    char format[8] = "%.0f";
    format[2] = char('0' + decimals);
    // Wide enough for any float's integer part; a double beyond it is cut, never overrun.
    char number[64];
    snprintf(number, sizeof(number), format, value);
    return WriteNumber(buffer, size, number, suffix, flags & kNumberGroups);
}

const char* GetIntegerText(int value, const char* suffix, int flags)
{
    return FormatInteger(sIntegerText, kNumberTextSize, value, suffix, flags);
}

const char* GetFloatText(double value, int decimals, const char* suffix, int flags)
{
    return FormatFloat(sFloatText, kNumberTextSize, value, decimals, suffix, flags);
}

const char* GetMoneyText(int value)
{
    return FormatInteger(sIntegerText, kNumberTextSize, value, kEuroSign, kNumberGroups);
}

const char* GetDateText(TFileTime time)
{
    TDateTime date{};
    date.SetFileTime(time);
    FormatStringN(sDateText, kNumberTextSize, "%d/%d/%02d", int(date.day), int(date.month), int(date.year % 10));
    return sDateText;
}
