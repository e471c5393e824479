/*
 * Formats printf-style text into fixed-size buffers of 8-bit or UTF-16 characters. One template,
 * Format, parses a conversion into a TConversion, takes its argument from the list and passes both
 * to EmitText, EmitInteger or EmitFloat. These write through a shared TWriter that drops whatever
 * no longer fits, so Format can always put the terminator at the writer's position. The wrappers
 * at the end pick the character type and manage the argument list, and the temporary variants also
 * pick one of a ring of static buffers.
 */
#include "core/system/format.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/system/text.h"

namespace
{
template <class C>
struct TWriter
{
    C* buffer;
    int size;
    int pos;

    // Keeps the last slot free for the terminator: with size 8 at most 7 characters are stored, so
    // pos never passes 7. Further characters are dropped silently.
    void Put(C c)
    {
        if (pos < size - 1)
            buffer[pos++] = c;
    }
    void Repeat(C c, int n)
    {
        for (int i = 0; i < n; ++i)
            Put(c);
    }
    bool Full() const { return pos >= size - 1; }
};

struct TConversion
{
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    int width = 0;
    // -1 means that no precision was given, which differs from 0: "%.0s" prints no text, while
    // "%s" prints all of it.
    int precision = -1;
    enum
    {
        kSizeDefault,
        kSizeChar,
        kSizeShort,
        kSizeLong,
        kSize64,
        kSizeLongDouble,
        kSizeNarrow,  // 'h' on s/c
        kSizeWide,    // 'l' or 'w' on s/c
    } size = kSizeDefault;
};

// Characters of a narrow/wide text, read one by one as code-page-1252 bytes or UTF-16 units.
template <class C>
C ConvertUnit(char c);
template <>
char ConvertUnit<char>(char c)
{
    return c;
}
template <>
char16_t ConvertUnit<char16_t>(char c)
{
    // The cast keeps bytes from 0x80 up from turning negative where char is signed.
    return __Cp1252ToUnicode(static_cast<unsigned char>(c));
}
template <class C>
C ConvertUnit(char16_t c);
template <>
char ConvertUnit<char>(char16_t c)
{
    return __UnicodeToCp1252(c);
}
template <>
char16_t ConvertUnit<char16_t>(char16_t c)
{
    return c;
}

// Measures the text first so that right-aligned padding can go out ahead of it. Precision counts
// source units while width counts characters shown: a surrogate pair printed to narrow output with
// width 3 has n = 2 but shown = 1, so 2 pad characters are added.
template <class C, class S>
void EmitText(TWriter<C>& out, const TConversion& conv, const S* text)
{
    static const S kNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
    if (!text)
        text = kNull;
    int n = 0;
    while (text[n] && (conv.precision < 0 || n < conv.precision))
        ++n;
    // Narrow output of UTF-16: a surrogate pair becomes one character.
    int shown = n;
    if constexpr (sizeof(C) == 1 && sizeof(S) == 2)
        for (int i = 0; i + 1 < n; ++i)
            if (text[i] >= 0xD800 && text[i] < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            {
                --shown;
                ++i;
            }
    int pad = conv.width > shown ? conv.width - shown : 0;
    if (!conv.left)
        out.Repeat(conv.zero ? C('0') : C(' '), pad);
    for (int i = 0; i < n; ++i)
    {
        if constexpr (sizeof(C) == 1 && sizeof(S) == 2)
        {
            // Must recognise pairs exactly as the counting loop above does, or the padding would
            // no longer match the output. A pair split by the precision fails the i + 1 < n test,
            // and its first half is converted on its own.
            if (text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            {
                out.Put('?');
                ++i;
                continue;
            }
        }
        out.Put(ConvertUnit<C>(text[i]));
    }
    if (conv.left)
        out.Repeat(C(' '), pad);
}

// Takes the sign apart from the magnitude and prints padding, prefix, zeros and digits in that
// order. Digits are produced lowest first and written backwards; a 64-bit value needs at most 22
// of them, in octal.
template <class C>
void EmitInteger(TWriter<C>& out, const TConversion& conv, uint64_t magnitude, bool negative, char type)
{
    char digits[72];
    int n = 0;
    int base = (type == 'o') ? 8 : ((type == 'x' || type == 'X' || type == 'p') ? 16 : 10);
    const char* set = (type == 'X' || type == 'p') ? "0123456789ABCDEF" : "0123456789abcdef";
    uint64_t v = magnitude;
    while (v)
    {
        digits[n++] = set[v % base];
        v /= base;
    }
    int precision = conv.precision;
    // A zero magnitude yields no digits, so the default precision of 1 supplies its single "0".
    // With an explicit precision of 0, a zero value prints no digit at all.
    if (precision < 0)
        precision = 1;
    int zeros = precision > n ? precision - n : 0;
    char prefix[3] = {0, 0, 0};
    int prefixLength = 0;
    bool isSigned = (type == 'd' || type == 'i');
    if (isSigned)
    {
        if (negative)
            prefix[prefixLength++] = '-';
        else if (conv.plus)
            prefix[prefixLength++] = '+';
        else if (conv.space)
            prefix[prefixLength++] = ' ';
    }
    // Zero gets no "0x". For octal, the leading zero is added only when the precision has not
    // already produced one.
    if (conv.alternate && magnitude != 0)
    {
        if (type == 'x' || type == 'X')
        {
            prefix[prefixLength++] = '0';
            prefix[prefixLength++] = type;
        }
        else if (type == 'o' && zeros == 0)
            zeros = 1;
    }
    int body = prefixLength + zeros + n;
    int pad = conv.width > body ? conv.width - body : 0;
    // Zero padding goes between sign and digits: "%06d" with -42 has body 3 and pad 3, which
    // becomes three zeros and prints "-00042". Left alignment or an explicit precision turns it
    // off.
    if (conv.zero && !conv.left && conv.precision < 0)
    {
        zeros += pad;
        pad = 0;
    }
    if (!conv.left)
        out.Repeat(C(' '), pad);
    for (int i = 0; i < prefixLength; ++i)
        out.Put(C(prefix[i]));
    out.Repeat(C('0'), zeros);
    while (n > 0)
        out.Put(C(digits[--n]));
    if (conv.left)
        out.Repeat(C(' '), pad);
}

// Rebuilds the conversion as a narrow format string and leaves the number itself to snprintf.
// Width and precision travel as '*' arguments, so the format needs at most 12 characters and a
// terminator.
template <class C>
void EmitFloat(TWriter<C>& out, const TConversion& conv, long double value, bool isLong, char type)
{
    char format[32];
    int f = 0;
    format[f++] = '%';
    if (conv.left)
        format[f++] = '-';
    if (conv.plus)
        format[f++] = '+';
    if (conv.space)
        format[f++] = ' ';
    if (conv.alternate)
        format[f++] = '#';
    if (conv.zero)
        format[f++] = '0';
    format[f++] = '*';
    format[f++] = '.';
    format[f++] = '*';
    if (isLong)
        format[f++] = 'L';
    format[f++] = type;
    format[f] = 0;
    char text[512];
    int precision = conv.precision < 0 ? 6 : conv.precision;
    // Width and precision are limited because the result goes through the fixed text buffer;
    // snprintf cuts anything beyond its 511 characters.
    if (precision > 300)
        precision = 300;
    int width = conv.width > 400 ? 400 : conv.width;
    // The argument type must match the format: long double with 'L', double without it.
    if (isLong)
        snprintf(text, sizeof(text), format, width, precision, value);
    else
        snprintf(text, sizeof(text), format, width, precision, static_cast<double>(value));
    for (const char* p = text; *p; ++p)
        out.Put(C(*p));
}

// Whether a text or character conversion takes UTF-16: 'c'/'s' take the format's own character
// type, 'C'/'S' the other one; 'h' forces narrow, 'l'/'w' wide.
template <class C>
bool IsWideArgument(const TConversion& conv, C type)
{
    if (conv.size == TConversion::kSizeShort)
        return false;
    if (conv.size == TConversion::kSizeLong || conv.size == TConversion::kSizeWide)
        return true;
    // For 'S' in a narrow format both comparisons are false, hence equal, and the argument is
    // UTF-16; in a wide format they differ and it is narrow.
    return (type == C('c') || type == C('s')) == (sizeof(C) == 2);
}

// Returns the characters written, without the terminator. A null buffer or a size below 1 writes
// nothing, and a null format gives an empty string. Arguments are taken strictly in order, so a
// conversion that reads the wrong type also upsets those after it.
template <class C>
int Format(C* buffer, int size, const C* format, va_list args)
{
    if (!buffer || size <= 0)
        return 0;
    TWriter<C> out{buffer, size, 0};
    if (!format)
    {
        buffer[0] = 0;
        return 0;
    }
    const C* p = format;
    // Stops as soon as the buffer is full; the remaining conversions are neither parsed nor given
    // their arguments.
    while (*p && !out.Full())
    {
        if (*p != C('%'))
        {
            out.Put(*p++);
            continue;
        }
        const C* start = p;
        ++p;
        if (*p == C('%'))
        {
            out.Put(C('%'));
            ++p;
            continue;
        }
        TConversion conv;
        // Flags may come in any order and repeat. A leading '0' is consumed here, so the width's
        // own digits start after it.
        for (;; ++p)
        {
            if (*p == C('-'))
                conv.left = true;
            else if (*p == C('+'))
                conv.plus = true;
            else if (*p == C(' '))
                conv.space = true;
            else if (*p == C('#'))
                conv.alternate = true;
            else if (*p == C('0'))
                conv.zero = true;
            else
                break;
        }
        if (*p == C('*'))
        {
            conv.width = va_arg(args, int);
            // A negative '*' width means left alignment: -6 becomes left with width 6. INT32_MIN
            // has no positive counterpart and is taken as 0.
            if (conv.width < 0)
            {
                conv.left = true;
                conv.width = conv.width == INT32_MIN ? 0 : -conv.width;
            }
            ++p;
        }
        else
            while (*p >= C('0') && *p <= C('9'))
            {
                // Digits are still consumed past the limit but no longer added, so the value stays
                // at or below 999,999 and cannot overflow.
                if (conv.width < 100000)
                    conv.width = conv.width * 10 + (*p - C('0'));
                ++p;
            }
        if (*p == C('.'))
        {
            ++p;
            // A '.' without digits means precision 0, whereas a negative '*' precision counts as
            // none given.
            conv.precision = 0;
            if (*p == C('*'))
            {
                conv.precision = va_arg(args, int);
                if (conv.precision < 0)
                    conv.precision = -1;
                ++p;
            }
            else
                while (*p >= C('0') && *p <= C('9'))
                {
                    if (conv.precision < 100000)
                        conv.precision = conv.precision * 10 + (*p - C('0'));
                    ++p;
                }
        }
        // Size prefixes.
        if (*p == C('I') && p[1] == C('6') && p[2] == C('4'))
        {
            conv.size = TConversion::kSize64;
            p += 3;
        }
        else if (*p == C('I') && p[1] == C('3') && p[2] == C('2'))
        {
            conv.size = TConversion::kSizeDefault;
            p += 3;
        }
        else if (*p == C('I') || *p == C('z') || *p == C('t'))
        {
            conv.size = TConversion::kSizeDefault;
            ++p;
        }
        else if (*p == C('j'))
        {
            conv.size = TConversion::kSize64;
            ++p;
        }
        else if (*p == C('h'))
        {
            ++p;
            if (*p == C('h'))
            {
                conv.size = TConversion::kSizeChar;
                ++p;
            }
            else
                conv.size = TConversion::kSizeShort;
        }
        else if (*p == C('l'))
        {
            // A single 'l' leaves integers at 32 bits, as on Windows, and matters only for text,
            // where it selects UTF-16. "ll" selects 64 bits.
            ++p;
            if (*p == C('l'))
            {
                conv.size = TConversion::kSize64;
                ++p;
            }
            else
                conv.size = TConversion::kSizeLong;
        }
        else if (*p == C('w'))
        {
            conv.size = TConversion::kSizeWide;
            ++p;
        }
        else if (*p == C('L'))
        {
            conv.size = TConversion::kSizeLongDouble;
            ++p;
        }
        C type = *p;
        // The format ended inside a conversion, as in "50%": the unfinished part prints nothing.
        if (!type)
            break;
        ++p;
        switch (type)
        {
        case C('d'):
        case C('i'):
        {
            int64_t v;
            if (conv.size == TConversion::kSize64)
                v = va_arg(args, long long);
            else
            {
                // Small integers arrive promoted to int, so 'h' and "hh" narrow the value after it
                // is fetched: "%hd" with 70000 prints 4464.
                int32_t w = va_arg(args, int32_t);
                if (conv.size == TConversion::kSizeShort)
                    w = static_cast<int16_t>(w);
                else if (conv.size == TConversion::kSizeChar)
                    w = static_cast<signed char>(w);
                v = w;
            }
            // Negating in unsigned arithmetic keeps the lowest int64_t value correct, whose
            // magnitude does not fit the signed type.
            uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
            EmitInteger(out, conv, magnitude, v < 0, static_cast<char>(type));
            break;
        }
        case C('u'):
        case C('o'):
        case C('x'):
        case C('X'):
        {
            uint64_t v;
            if (conv.size == TConversion::kSize64)
                v = va_arg(args, unsigned long long);
            else
            {
                uint32_t w = va_arg(args, uint32_t);
                if (conv.size == TConversion::kSizeShort)
                    w = static_cast<uint16_t>(w);
                else if (conv.size == TConversion::kSizeChar)
                    w = static_cast<unsigned char>(w);
                v = w;
            }
            EmitInteger(out, conv, v, false, static_cast<char>(type));
            break;
        }
        case C('p'):
        {
            // The Windows runtime prints a pointer as its address in 8 upper-case hex digits.
            uintptr_t v = reinterpret_cast<uintptr_t>(va_arg(args, void*));
            TConversion s = conv;
            // Two digits per pointer byte, with leading zeros: 8 digits in a 32-bit build and 16
            // in a 64-bit one.
            s.precision = static_cast<int>(sizeof(void*) * 2);
            s.alternate = false;
            EmitInteger(out, s, v, false, 'p');
            break;
        }
        case C('e'):
        case C('E'):
        case C('f'):
        case C('F'):
        case C('g'):
        case C('G'):
        case C('a'):
        case C('A'):
        {
            bool isLong = conv.size == TConversion::kSizeLongDouble;
            long double v = isLong ? va_arg(args, long double) : va_arg(args, double);
            EmitFloat(out, conv, v, isLong, static_cast<char>(type));
            break;
        }
        case C('c'):
        case C('C'):
        {
            int v = va_arg(args, int);
            TConversion s = conv;
            // Precision is dropped so that "%.0c" still prints its character. A zero character
            // makes an empty text, which leaves only the padding.
            s.precision = -1;
            if (IsWideArgument(conv, type))
            {
                char16_t text[2] = {static_cast<char16_t>(v), 0};
                EmitText(out, s, text);
            }
            else
            {
                char text[2] = {static_cast<char>(v), 0};
                EmitText(out, s, text);
            }
            break;
        }
        case C('s'):
        case C('S'):
        {
            if (IsWideArgument(conv, type))
                EmitText(out, conv, va_arg(args, const char16_t*));
            else
                EmitText(out, conv, va_arg(args, const char*));
            break;
        }
        case C('n'):
            // Writing through %n is disabled, as in the Windows runtime; the argument is consumed.
            (void)va_arg(args, void*);
            break;
        // "%5y" comes out as "%5y". No argument is taken for the unknown type itself, though a '*'
        // before it has already used one.
        default:
            // Unknown conversion: copied as it stands.
            for (const C* q = start; q < p; ++q)
                out.Put(*q);
            break;
        }
    }
    buffer[out.pos] = 0;
    return out.pos;
}

char gFormatTemp[kFormatTempBuffers][kFormatTempSize];
// Gives concurrent callers different slots until the ring comes round; relaxed order is enough
// because only the number must be unique. The counter's wrap at 2^32 is a multiple of 8, so the
// rotation continues evenly.
std::atomic<uint32_t> gFormatTempNext{0};
}  // namespace

int __VFormat(char* buffer, int size, const char* format, va_list args)
{
    // Formatting uses up a copy, so the caller's list stays where it was and can be used again.
    va_list copy;
    va_copy(copy, args);
    int n = Format<char>(buffer, size, format, copy);
    va_end(copy);
    return n;
}

int __VFormatW(char16_t* buffer, int size, const char16_t* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    int n = Format<char16_t>(buffer, size, format, copy);
    va_end(copy);
    return n;
}

int FormatStringN(char* buffer, int size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = Format<char>(buffer, size, format, args);
    va_end(args);
    return n;
}

int FormatStringNW(char16_t* buffer, int size, const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = Format<char16_t>(buffer, size, format, args);
    va_end(args);
    return n;
}

// The result belongs to the ring and must not be freed; it holds at most 2,047 characters.
const char* __VFormatTemp(const char* format, va_list args)
{
    uint32_t index = gFormatTempNext.fetch_add(1, std::memory_order_relaxed) % kFormatTempBuffers;
    __VFormat(gFormatTemp[index], kFormatTempSize, format, args);
    return gFormatTemp[index];
}

const char* __FormatTemp(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const char* result = __VFormatTemp(format, args);
    va_end(args);
    return result;
}
