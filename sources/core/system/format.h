#pragma once
// The engine's formatter, with the Windows runtime's conventions:
//  narrow formats: "%s" char text, "%S" UTF-16 (char16_t) text, "%c" char, "%C" char16_t;
//  wide formats:   "%s" UTF-16 text, "%S" char text, "%c" char16_t, "%C" char;
//  "%hs"/"%hc" are always narrow, "%ls"/"%ws"/"%lc"/"%wc" always UTF-16;
//  "%I64d", "%I64u", "%I64x", "%lld" take 64-bit integers, "%I32d" and "%Id" 32-bit ones.
// Narrow text is code page 1252: UTF-16 text printed into a narrow buffer is converted to it
// ('?' for characters it lacks). Never hand char16_t text to the C library's "%S"/"%ls".
//
// Every operation cuts its result to the buffer's size - 1 characters, always terminates it and
// returns the number of characters written (without the terminator).

#include <cstdarg>
#include <cstddef>

int __VFormat(char* buffer, int size, const char* format, va_list args);
int __VFormatW(char16_t* buffer, int size, const char16_t* format, va_list args);
int FormatStringN(char* buffer, int size, const char* format, ...);
int FormatStringNW(char16_t* buffer, int size, const char16_t* format, ...);

// Formats into a buffer of N characters (N = 128 in the engine's own use).
template <int N>
int FormatString(char (&buffer)[N], const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = __VFormat(buffer, N, format, args);
    va_end(args);
    return n;
}

// Formats into the next of 8 static 2,048-character buffers, used in turn: a result stays valid
// until 8 more calls.
const char* __FormatTemp(const char* format, ...);
const char* __VFormatTemp(const char* format, va_list args);

enum
{
    kFormatTempBuffers = 8,
    kFormatTempSize = 2048
};
