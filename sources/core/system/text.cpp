#include "core/system/text.h"

#include <cstring>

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
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'A' && u <= 'Z')
        return static_cast<char>(u + 32);
    if (u >= 0xC0 && u <= 0xDE && u != 0xD7)
        return static_cast<char>(u + 32);
    switch (u)
    {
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

int __StrNICmp(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
    {
        unsigned char x = static_cast<unsigned char>(__ToLower(a[i]));
        unsigned char y = static_cast<unsigned char>(__ToLower(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
        if (!x)
            return 0;
    }
    return 0;
}

int __StrICmp(const char* a, const char* b)
{
    return __StrNICmp(a, b, static_cast<size_t>(-1));
}

int __StrNICmpW(const char16_t* a, const char16_t* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
    {
        char16_t x = __ToLowerW(a[i]);
        char16_t y = __ToLowerW(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
        if (!x)
            return 0;
    }
    return 0;
}

int __StrICmpW(const char16_t* a, const char16_t* b)
{
    return __StrNICmpW(a, b, static_cast<size_t>(-1));
}

size_t __StrLenW(const char16_t* text)
{
    size_t n = 0;
    if (text)
        while (text[n])
            ++n;
    return n;
}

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
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == c)
            return static_cast<char>(0x80 + i);
    if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D)
        return static_cast<char>(c);
    return '?';
}

int __Cp1252ToUtf16(char16_t* buffer, int size, const char* text)
{
    if (!buffer || size <= 0)
        return 0;
    int n = 0;
    if (text)
        for (; n < size - 1 && text[n]; ++n)
            buffer[n] = __Cp1252ToUnicode(static_cast<unsigned char>(text[n]));
    buffer[n] = 0;
    return n;
}

int __Utf16ToCp1252(char* buffer, int size, const char16_t* text)
{
    if (!buffer || size <= 0)
        return 0;
    int n = 0;
    if (text)
        for (size_t i = 0; n < size - 1 && text[i]; ++i)
        {
            char16_t c = text[i];
            if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
                ++i;  // a pair outside the code page
            buffer[n++] = __UnicodeToCp1252(c);
        }
    buffer[n] = 0;
    return n;
}

int __Utf8ToUtf16(char16_t* buffer, int size, const char* text)
{
    if (!buffer || size <= 0)
        return 0;
    int n = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*p && n < size - 1)
    {
        uint32_t c = *p;
        int extra;
        uint32_t minimum;
        if (c < 0x80)
        {
            extra = 0;
            minimum = 0;
        }
        else if ((c & 0xE0) == 0xC0)
        {
            extra = 1;
            c &= 0x1F;
            minimum = 0x80;
        }
        else if ((c & 0xF0) == 0xE0)
        {
            extra = 2;
            c &= 0x0F;
            minimum = 0x800;
        }
        else if ((c & 0xF8) == 0xF0)
        {
            extra = 3;
            c &= 0x07;
            minimum = 0x10000;
        }
        else
        {
            buffer[n++] = 0xFFFD;
            ++p;
            continue;
        }
        ++p;
        bool bad = false;
        for (int k = 0; k < extra; ++k)
        {
            if ((*p & 0xC0) != 0x80)
            {
                bad = true;
                break;
            }
            c = (c << 6) | (*p++ & 0x3F);
        }
        if (bad || c < minimum || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
        {
            buffer[n++] = 0xFFFD;
            continue;
        }
        if (c >= 0x10000)
        {
            if (n + 2 > size - 1)
                break;
            c -= 0x10000;
            buffer[n++] = static_cast<char16_t>(0xD800 + (c >> 10));
            buffer[n++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        }
        else
            buffer[n++] = static_cast<char16_t>(c);
    }
    buffer[n] = 0;
    return n;
}

int __Utf16ToUtf8(char* buffer, int size, const char16_t* text)
{
    if (!buffer || size <= 0)
        return 0;
    int n = 0;
    if (text)
        for (size_t i = 0; text[i]; ++i)
        {
            uint32_t c = text[i];
            if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            {
                c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                ++i;
            }
            else if (c >= 0xD800 && c < 0xE000)
                c = 0xFFFD;
            char bytes[4];
            int k;
            if (c < 0x80)
            {
                bytes[0] = static_cast<char>(c);
                k = 1;
            }
            else if (c < 0x800)
            {
                bytes[0] = static_cast<char>(0xC0 | (c >> 6));
                bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
                k = 2;
            }
            else if (c < 0x10000)
            {
                bytes[0] = static_cast<char>(0xE0 | (c >> 12));
                bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
                k = 3;
            }
            else
            {
                bytes[0] = static_cast<char>(0xF0 | (c >> 18));
                bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
                k = 4;
            }
            if (n + k > size - 1)
                break;
            memcpy(buffer + n, bytes, k);
            n += k;
        }
    buffer[n] = 0;
    return n;
}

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
        if (c == 0 || (c == separator && !quoted))
        {
            *p = 0;
            tokens[count++] = start;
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
        char* start = p;
        bool quoted = false;
        while (*p && (quoted || *p != ' '))
        {
            if (*p == '"')
                quoted = !quoted;
            ++p;
        }
        bool last = *p == 0;
        *p = 0;
        char* value = nullptr;
        char* equals = strchr(start, '=');
        if (equals)
        {
            *equals = 0;
            value = equals + 1;
        }
        if (handler(index++, start, value))
            return 1;
        if (last)
            return 0;
        ++p;
    }
}
