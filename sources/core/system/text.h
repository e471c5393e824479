#pragma once
// Character and text helpers of the engine: case folding and comparison with ASCII and Latin-1
// rules (code page 1252, never the C library's locale), UTF-16 string functions, conversions at the
// platform edge, and text splitting.

#include <cstddef>
#include <cstdint>

// Case folding: ASCII, Latin-1 (0xC0..0xDE except 0xD7) and the code-page-1252 pairs
// (0x8A/0x9A, 0x8C/0x9C, 0x8E/0x9E, 0x9F/0xFF).
char __ToLower(char c);
char __ToUpper(char c);
char16_t __ToLowerW(char16_t c);
char16_t __ToUpperW(char16_t c);
void __StrLower(char* text);
void __StrUpper(char* text);

// Case-insensitive comparison (folded bytes compared unsigned): <0, 0, >0.
int __StrICmp(const char* a, const char* b);
int __StrNICmp(const char* a, const char* b, size_t n);
int __StrICmpW(const char16_t* a, const char16_t* b);
int __StrNICmpW(const char16_t* a, const char16_t* b, size_t n);

// UTF-16 string functions.
int __WideLength(const char16_t* text);  // 0 for null
int __StrCmpW(const char16_t* a, const char16_t* b);
// Copies at most size - 1 characters and terminates (size > 0); returns the characters copied.
int __StrCopyW(char16_t* buffer, int size, const char16_t* text);

// One character of code page 1252 (the engine's 8-bit texts).
char16_t __Cp1252ToUnicode(unsigned char c);
char __UnicodeToCp1252(char16_t c);  // '?' when the code page lacks the character

// Conversions between code page 1252, UTF-8 and UTF-16: one implementation with two modes. The
// source is read up to its terminator (length -1) or for length units; null reads as empty. The
// destination of size units is always terminated.
//  kTextCut:    the result is cut before the first character that does not fit; malformed input
//               (bad UTF-8, a lone surrogate) becomes U+FFFD. Returns the units written.
//  kTextStrict: malformed input, a null source or a result that does not fit fails: the
//               destination is left empty and -1 is returned; else the units written.
// Characters code page 1252 lacks (a lone surrogate among them) become '?' in both modes.
enum
{
    kTextCut = 0,
    kTextStrict = 1
};
int __Cp1252ToUtf16(char16_t* buffer, int size, const char* text, int length = -1, int mode = kTextCut);
int __Utf16ToCp1252(char* buffer, int size, const char16_t* text, int length = -1, int mode = kTextCut);
int __Utf8ToUtf16(char16_t* buffer, int size, const char* text, int length = -1, int mode = kTextCut);
int __Utf16ToUtf8(char* buffer, int size, const char16_t* text, int length = -1, int mode = kTextCut);

// Splits text in place: every separator (and the end) outside double quotes ends a token; quotes
// toggle only when quoteFlag is 1 and stay in the token. Each token is terminated in place and its
// start stored. Stops after maximum tokens; returns the number of tokens.
int __SplitString(char* text, char separator, char** tokens, int maximum, int quoteFlag);

// Command-line parsing: tokens end at blanks outside double quotes; in a token the first "="
// separates the name from the value (replaced by a terminator). Each token is handed with its index
// to the handler as (name, value or null); a non-zero answer stops the parse with result 1, else 0.
using TCommandLineHandler = int (*)(int index, const char* name, const char* value);
void __SetCommandLineHandler(TCommandLineHandler handler);
int __ParseCommandLine(char* text);
int __ParseCommandLine(char* text, TCommandLineHandler handler);
