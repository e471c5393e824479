#include "core/system/path.h"

#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

#include "core/system/text.h"

namespace
{
char gTempDirectory[260];
char16_t gTempDirectoryW[260];
char gGamesDirectory[260];

// Copies at most size - 1 characters with '\' turned into '/'.
void CopyPath(char* buffer, size_t size, const char* text)
{
    size_t i = 0;
    for (; text[i] && i + 1 < size; ++i)
        buffer[i] = text[i] == '\\' ? '/' : text[i];
    buffer[i] = 0;
}

const char* HomeDirectory()
{
    const char* home = getenv("HOME");
    if (home && *home)
        return home;
    const passwd* entry = getpwuid(getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "/tmp";
}
}  // namespace

const char* __GetTempDirectory()
{
    const char* folder = getenv("TMPDIR");
    if (!folder || !*folder)
        folder = "/tmp";
    CopyPath(gTempDirectory, sizeof(gTempDirectory) - 1, folder);
    const size_t n = strlen(gTempDirectory);
    if (n == 0 || gTempDirectory[n - 1] != '/')
    {
        gTempDirectory[n] = '/';
        gTempDirectory[n + 1] = 0;
    }
    return gTempDirectory;
}

const char16_t* __GetTempDirectoryW()
{
    if (__Utf8ToWide(gTempDirectoryW, 260, __GetTempDirectory(), -1) != 0)
        gTempDirectoryW[0] = 0;
    return gTempDirectoryW;
}

const char* __GetUserGamesDirectory()
{
    char base[260];
    const char* data = getenv("XDG_DATA_HOME");
    if (data && *data)
        CopyPath(base, sizeof(base), data);
    else
    {
        CopyPath(base, sizeof(base), HomeDirectory());
        const size_t n = strlen(base);
        strncat(base, n && base[n - 1] == '/' ? ".local/share" : "/.local/share", sizeof(base) - n - 1);
    }
    size_t n = strlen(base);
    while (n > 1 && base[n - 1] == '/')
        base[--n] = 0;
    const char* suffix = "/My Games";
    if (n + strlen(suffix) >= sizeof(gGamesDirectory))
        n = sizeof(gGamesDirectory) - strlen(suffix) - 1;
    memcpy(gGamesDirectory, base, n);
    strcpy(gGamesDirectory + n, suffix);
    return gGamesDirectory;
}

int __WideLength(const char16_t* text)
{
    int n = 0;
    if (text)
        while (text[n])
            ++n;
    return n;
}

int __AnsiToWide(char16_t* destination, int size, const char* source, int length)
{
    if (!destination || size <= 0)
        return 1;
    destination[0] = 0;
    if (!source)
        return 1;
    const int n = length < 0 ? static_cast<int>(strlen(source)) : length;
    if (n >= size)
        return 1;
    for (int i = 0; i < n; ++i)
        destination[i] = __Cp1252ToUnicode(static_cast<unsigned char>(source[i]));
    destination[n] = 0;
    return 0;
}

int __Utf8ToWide(char16_t* destination, int size, const char* source, int length)
{
    if (!destination || size <= 0)
        return 1;
    destination[0] = 0;
    if (!source)
        return 1;
    const int n = length < 0 ? static_cast<int>(strlen(source)) : length;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(source);
    int out = 0;
    for (int i = 0; i < n;)
    {
        uint32_t c = s[i];
        int extra;
        if (c < 0x80)
            extra = 0;
        else if ((c & 0xE0) == 0xC0)
            extra = 1, c &= 0x1F;
        else if ((c & 0xF0) == 0xE0)
            extra = 2, c &= 0x0F;
        else if ((c & 0xF8) == 0xF0)
            extra = 3, c &= 0x07;
        else
            return destination[0] = 0, 1;
        if (i + extra >= n && extra > 0)
            return destination[0] = 0, 1;  // a sequence cut by the end
        for (int k = 1; k <= extra; ++k)
        {
            if ((s[i + k] & 0xC0) != 0x80)
                return destination[0] = 0, 1;
            c = (c << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are refused.
        static const uint32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
        if (c < kMinimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return destination[0] = 0, 1;
        i += extra + 1;
        if (c >= 0x10000)
        {
            if (out + 2 >= size)
                return destination[0] = 0, 1;
            c -= 0x10000;
            destination[out++] = static_cast<char16_t>(0xD800 + (c >> 10));
            destination[out++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        }
        else
        {
            if (out + 1 >= size)
                return destination[0] = 0, 1;
            destination[out++] = static_cast<char16_t>(c);
        }
    }
    destination[out] = 0;
    return 0;
}

int __WideToUtf8(char* destination, int size, const char16_t* source, int length)
{
    if (!destination || size <= 0)
        return 1;
    destination[0] = 0;
    if (!source)
        return 1;
    const int n = length < 0 ? __WideLength(source) : length;
    int out = 0;
    for (int i = 0; i < n; ++i)
    {
        uint32_t c = source[i];
        if (c >= 0xD800 && c <= 0xDBFF)
        {
            if (i + 1 >= n || source[i + 1] < 0xDC00 || source[i + 1] > 0xDFFF)
                return destination[0] = 0, 1;
            c = 0x10000 + ((c - 0xD800) << 10) + (source[i + 1] - 0xDC00);
            ++i;
        }
        else if (c >= 0xDC00 && c <= 0xDFFF)
            return destination[0] = 0, 1;
        char bytes[4];
        int k;
        if (c < 0x80)
            bytes[0] = static_cast<char>(c), k = 1;
        else if (c < 0x800)
            bytes[0] = static_cast<char>(0xC0 | (c >> 6)), bytes[1] = static_cast<char>(0x80 | (c & 0x3F)), k = 2;
        else if (c < 0x10000)
            bytes[0] = static_cast<char>(0xE0 | (c >> 12)), bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
            bytes[2] = static_cast<char>(0x80 | (c & 0x3F)), k = 3;
        else
            bytes[0] = static_cast<char>(0xF0 | (c >> 18)), bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
            bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F)), bytes[3] = static_cast<char>(0x80 | (c & 0x3F)),
            k = 4;
        if (out + k >= size)
            return destination[0] = 0, 1;
        memcpy(destination + out, bytes, static_cast<size_t>(k));
        out += k;
    }
    destination[out] = 0;
    return 0;
}

int __WideToAnsi(char* destination, int size, const char16_t* source, int length)
{
    if (!destination || size <= 0)
        return 1;
    destination[0] = 0;
    if (!source)
        return 1;
    const int n = length < 0 ? __WideLength(source) : length;
    if (n >= size)
        return 1;
    for (int i = 0; i < n; ++i)
        destination[i] = __UnicodeToCp1252(source[i]);
    destination[n] = 0;
    return 0;
}
