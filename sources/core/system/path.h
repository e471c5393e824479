#pragma once
// Standard folders and text conversion at the platform edge.

#include <cstdint>

// The temporary folder ($TMPDIR, else /tmp), ending with '/', '\' replaced by '/'. Static buffer.
const char* __GetTempDirectory();
const char16_t* __GetTempDirectoryW();

// The user's documents folder followed by "/My Games" ($XDG_DATA_HOME, default ~/.local/share). Static buffer.
const char* __GetUserGamesDirectory();

// Conversions (length -1: up to the terminator). The destination is always terminated.
// 0 on success, 1 on failure (bad input, or the destination of `size` units is too small).
// 8-bit texts are code page 1252. These are the strict mode of text.h's conversions.
int __AnsiToWide(char16_t* destination, int size, const char* source, int length);
int __Utf8ToWide(char16_t* destination, int size, const char* source, int length);
int __WideToUtf8(char* destination, int size, const char16_t* source, int length);
int __WideToAnsi(char* destination, int size, const char16_t* source, int length);

// Length of a UTF-16 text in units (text.h).
int __WideLength(const char16_t* text);
