/*
 * Folds, compares, copies and converts text in code page 1252, UTF-8 and UTF-16, and splits
 * strings in place. The comparisons that ignore case share one loop that takes the folding
 * function as a parameter. The four conversions likewise hand a decoder and an encoder to one
 * loop, with a 32-bit code point passing between them. The only state that changes is the
 * installed command-line handler, which must be set before the one-argument parse runs. Both
 * splitting functions write terminators into the caller's text and hand out pointers into it, so
 * that text must be writable and outlive the tokens.
 */
#include "core/system/text.h"

#include <cstring>
#include <type_traits>

#include "core/system/fatal.h"

namespace
{
// Code page 1252, bytes 0x80..0x9F (0 where the code page has no character).
const char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

TCommandLineHandler gCommandLineHandler = nullptr;
}  // namespace

char __ToLower(char c)
{
    // Plain char may be signed; without the cast, bytes from 0x80 up could be negative and miss
    // every range test below.
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'A' && u <= 'Z')
        return static_cast<char>(u + 32);
    // 0xD7 is the multiplication sign, which has no case. 0xDF (sharp s) lies outside the range
    // and stays as it is.
    if (u >= 0xC0 && u <= 0xDE && u != 0xD7)
        return static_cast<char>(u + 32);
    switch (u)
    {
    // These three capitals sit 0x10 below their small letters, not 32: 0x8A becomes 0x9A.
    case 0x8A:
    case 0x8C:
    case 0x8E:
        return static_cast<char>(u + 0x10);
    case 0x9F:
        return static_cast<char>(0xFF);
    }
    return c;
}

char __ToUpper(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z')
        return static_cast<char>(u - 32);
    // 0xF7 is the division sign. 0xFF is kept out because its capital is 0x9F, not 0xDF, and is
    // handled in the switch.
    if (u >= 0xE0 && u <= 0xFE && u != 0xF7)
        return static_cast<char>(u - 32);
    switch (u)
    {
    case 0x9A:
    case 0x9C:
    case 0x9E:
        return static_cast<char>(u - 0x10);
    case 0xFF:
        return static_cast<char>(0x9F);
    }
    return c;
}

char16_t __ToLowerW(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 32;
    switch (c)
    {
    // In Unicode these capitals directly precede their small letters, so the step is 1: 0x0160
    // becomes 0x0161.
    case 0x0160:
    case 0x0152:
    case 0x017D:
        return c + 1;
    case 0x0178:
        return 0x00FF;
    }
    return c;
}

char16_t __ToUpperW(char16_t c)
{
    if (c >= u'a' && c <= u'z')
        return c - 32;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return c - 32;
    switch (c)
    {
    case 0x0161:
    case 0x0153:
    case 0x017E:
        return c - 1;
    case 0x00FF:
        return 0x0178;
    }
    return c;
}

void __StrLower(char* text)
{
    for (; text && *text; ++text)
        *text = __ToLower(*text);
}

void __StrUpper(char* text)
{
    for (; text && *text; ++text)
        *text = __ToUpper(*text);
}

namespace
{
// Compares the folded characters as unsigned values.
template <class C, class F>
int CompareFolded(const C* a, const C* b, size_t n, F fold)
{
    using U = std::make_unsigned_t<C>;
    // The pointers are read without a null check, so both must be valid unless n is 0.
    for (size_t i = 0; i < n; ++i)
    {
        U x = static_cast<U>(fold(a[i]));
        U y = static_cast<U>(fold(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
        // Both characters are equal here, so one zero test covers both strings; it also keeps a
        // huge n from running past the terminators.
        if (!x)
            return 0;
    }
    return 0;
}
}  // namespace

int __StrNICmp(const char* a, const char* b, size_t n)
{
    return CompareFolded(a, b, n, __ToLower);
}

int __StrICmp(const char* a, const char* b)
{
    // The cast gives the largest size_t, so in effect only a difference or the terminator ends the
    // comparison.
    return __StrNICmp(a, b, static_cast<size_t>(-1));
}

int __StrNICmpW(const char16_t* a, const char16_t* b, size_t n)
{
    return CompareFolded(a, b, n, __ToLowerW);
}

int __StrICmpW(const char16_t* a, const char16_t* b)
{
    return __StrNICmpW(a, b, static_cast<size_t>(-1));
}

int __WideLength(const char16_t* text)
{
    int n = 0;
    if (text)
        while (text[n])
            ++n;
    return n;
}

// Orders by 16-bit code unit, case-sensitive, so a surrogate pair (0xD800 and up) sorts before a
// character such as 0xFF01. Neither pointer may be null.
int __StrCmpW(const char16_t* a, const char16_t* b)
{
    for (;; ++a, ++b)
    {
        if (*a != *b)
            return *a < *b ? -1 : 1;
        if (!*a)
            return 0;
    }
}

int __StrCopyW(char16_t* buffer, int size, const char16_t* text)
{
    if (!buffer || size <= 0)
        return 0;
    int n = 0;
    if (text)
        for (; n < size - 1 && text[n]; ++n)
            buffer[n] = text[n];
    buffer[n] = 0;
    // The terminator is not counted, so a result of size - 1 can mean an exact fit or a cut text.
    return n;
}

char16_t __Cp1252ToUnicode(unsigned char c)
{
    if (c >= 0x80 && c < 0xA0)
    {
        char16_t u = kCp1252High[c - 0x80];
        return u ? u : c;  // the five undefined bytes map to the C1 controls, as Windows does
    }
    return c;
}

char __UnicodeToCp1252(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    // The zero entries of the table cannot match, since c is at least 0x80 here. For example,
    // 0x20AC is found at index 0 and gives byte 0x80.
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == c)
            return static_cast<char>(0x80 + i);
    if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D)
        return static_cast<char>(c);
    return '?';
}

// ---------------------------------------------------------------------------
// Conversions: a decoder reads one character of the source, an encoder writes it, and one loop
// applies the mode.

namespace
{
// Lies far above the last code point, 0x10FFFF, so it cannot be confused with a decoded character.
const uint32_t kMalformed = 0xFFFFFFFFu;
const uint32_t kReplacement = 0xFFFD;

bool IsSurrogate(uint32_t c)
{
    return c >= 0xD800 && c < 0xE000;
}

// Each decoder reads the character at source[i] (n units in all), advances i past it and returns
// its code point, or kMalformed.
uint32_t DecodeCp1252(const char* source, int n, int& i)
{
    (void)n;
    return __Cp1252ToUnicode(static_cast<unsigned char>(source[i++]));
}

// The lead byte gives the number of continuation bytes and the smallest value that length may
// carry. E2 82 AC starts with c = 2, grows to 0x82, then to 0x20AC. A wrong lead byte is consumed
// alone, so each stray byte counts as one malformed character.
uint32_t DecodeUtf8(const char* text, int n, int& i)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    uint32_t c = s[i++];
    int extra;
    uint32_t minimum;
    if (c < 0x80)
        return c;
    if ((c & 0xE0) == 0xC0)
        extra = 1, c &= 0x1F, minimum = 0x80;
    else if ((c & 0xF0) == 0xE0)
        extra = 2, c &= 0x0F, minimum = 0x800;
    else if ((c & 0xF8) == 0xF0)
        extra = 3, c &= 0x07, minimum = 0x10000;
    else
        return kMalformed;
    // A sequence ends at the first byte that does not continue it (that byte is read again).
    for (int k = 0; k < extra; ++k)
    {
        // The length test comes first so that a sequence cut off at the end of the source is not
        // read past n. In E2 41 only E2 is malformed; 41 is then decoded as "A".
        if (i >= n || (s[i] & 0xC0) != 0x80)
            return kMalformed;
        c = (c << 6) | (s[i++] & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode.
    if (c < minimum || c > 0x10FFFF || IsSurrogate(c))
        return kMalformed;
    return c;
}

// A pair gives its code point; a lone surrogate is returned as it is (the encoders decide).
uint32_t DecodeUtf16(const char16_t* s, int n, int& i)
{
    uint32_t c = s[i++];
    // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c < 0xDC00 && i < n && s[i] >= 0xDC00 && s[i] < 0xE000)
        c = 0x10000 + ((c - 0xD800) << 10) + (s[i++] - 0xDC00);
    return c;
}

// Each encoder writes the code point (at most 4 units) and returns the number of units, or 0 when
// it cannot be encoded (a surrogate code point).
int EncodeCp1252(uint32_t c, char* out)
{
    out[0] = c < 0x10000 ? __UnicodeToCp1252(static_cast<char16_t>(c)) : '?';
    return 1;
}

int EncodeUtf16(uint32_t c, char16_t* out)
{
    if (IsSurrogate(c))
        return 0;
    if (c < 0x10000)
    {
        out[0] = static_cast<char16_t>(c);
        return 1;
    }
    // Removing the offset leaves 20 bits to share between the halves: 0x1F600 becomes 0xF600,
    // giving D83D and DE00.
    c -= 0x10000;
    out[0] = static_cast<char16_t>(0xD800 + (c >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    return 2;
}

int EncodeUtf8(uint32_t c, char* out)
{
    if (IsSurrogate(c))
        return 0;
    if (c < 0x80)
    {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800)
    {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000)
    {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    // The decoders yield at most 0x10FFFF, so the shifted value is at most 4 and fits the lead
    // byte. 0x1F600 becomes F0 9F 98 80.
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

// Any negative length means "up to the terminator". With an explicit length, zeros inside the
// source are converted like other characters.
template <class S>
int SourceLength(const S* source, int length)
{
    if (length >= 0)
        return length;
    int n = 0;
    while (source[n])
        ++n;
    return n;
}

template <class S, class D>
int Convert(D* buffer, int size, const S* source, int length, int mode, uint32_t (*decode)(const S*, int, int&),
            int (*encode)(uint32_t, D*))
{
    const bool strict = mode == kTextStrict;
    if (!buffer || size <= 0)
        return strict ? -1 : 0;
    // Done before the source is checked, so a null source still leaves a terminated, empty
    // destination.
    buffer[0] = 0;
    if (!source)
        return strict ? -1 : 0;
    const int n = SourceLength(source, length);
    int written = 0;
    for (int i = 0; i < n;)
    {
        D units[4];
        // The decoder moves i forward by at least one unit even on malformed input, which is what
        // ends this loop.
        uint32_t c = decode(source, n, i);
        int k = c == kMalformed ? 0 : encode(c, units);
        if (k == 0)
        {
            if (strict)
                return buffer[0] = 0, -1;
            // U+FFFD is not a surrogate, so this encoding succeeds: one unit in UTF-16, three
            // bytes in UTF-8.
            k = encode(kReplacement, units);
        }
        // Tests the whole character before writing any of it, keeping one unit for the terminator.
        // With size 3, a three-byte UTF-8 character does not fit (0 + 3 > 2), so no partial
        // sequence is left behind.
        if (written + k > size - 1)
        {
            if (strict)
                return buffer[0] = 0, -1;
            break;
        }
        for (int u = 0; u < k; ++u)
            buffer[written++] = units[u];
    }
    buffer[written] = 0;
    return written;
}
}  // namespace

int __Cp1252ToUtf16(char16_t* buffer, int size, const char* text, int length, int mode)
{
    return Convert(buffer, size, text, length, mode, DecodeCp1252, EncodeUtf16);
}

int __Utf16ToCp1252(char* buffer, int size, const char16_t* text, int length, int mode)
{
    return Convert(buffer, size, text, length, mode, DecodeUtf16, EncodeCp1252);
}

int __Utf8ToUtf16(char16_t* buffer, int size, const char* text, int length, int mode)
{
    return Convert(buffer, size, text, length, mode, DecodeUtf8, EncodeUtf16);
}

int __Utf16ToUtf8(char* buffer, int size, const char16_t* text, int length, int mode)
{
    return Convert(buffer, size, text, length, mode, DecodeUtf16, EncodeUtf8);
}

// Adjacent separators give empty tokens: "a,,b" yields "a", "" and "b", and an empty text yields
// one empty token. The tokens array needs room for maximum pointers.
int __SplitString(char* text, char separator, char** tokens, int maximum, int quoteFlag)
{
    if (!text || maximum <= 0)
        return 0;
    int count = 0;
    bool quoted = false;
    char* start = text;
    for (char* p = text;; ++p)
    {
        char c = *p;
        if (c == '"' && quoteFlag == 1)
        {
            quoted = !quoted;
            continue;
        }
        // The end of the text closes the token even inside an open quote.
        if (c == 0 || (c == separator && !quoted))
        {
            *p = 0;
            tokens[count++] = start;
            // When the limit is reached at a separator, the text behind it belongs to no token.
            if (c == 0 || count >= maximum)
                return count;
            start = p + 1;
        }
    }
}

void __SetCommandLineHandler(TCommandLineHandler handler)
{
    gCommandLineHandler = handler;
}

int __ParseCommandLine(char* text)
{
    if (!gCommandLineHandler)
        __Abort("__ParseCommandLine", __FILE__, __LINE__, "no command-line handler installed");
    return __ParseCommandLine(text, gCommandLineHandler);
}

int __ParseCommandLine(char* text, TCommandLineHandler handler)
{
    if (!text)
        return 0;
    int index = 0;
    char* p = text;
    for (;;)
    {
        while (*p == ' ')
            ++p;
        if (!*p)
            return 0;
        // Blanks before a token were skipped, so unlike __SplitString this parser produces no
        // empty tokens from runs of blanks.
        char* start = p;
        bool quoted = false;
        while (*p && (quoted || *p != ' '))
        {
            if (*p == '"')
                quoted = !quoted;
            ++p;
        }
        // Must be read before the terminator is written; afterwards a blank and the real end of
        // the text look the same.
        bool last = *p == 0;
        *p = 0;
        char* value = nullptr;
        // The search stops at the token's new terminator. Quotes are not removed: name="a b" is
        // handed over as name and "a b" with its quotes.
        char* equals = strchr(start, '=');
        if (equals)
        {
            *equals = 0;
            value = equals + 1;
        }
        // A non-zero answer leaves the rest of the text unsplit.
        if (handler(index++, start, value))
            return 1;
        if (last)
            return 0;
        ++p;
    }
}
