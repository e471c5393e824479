/*
 * Builds the temporary and games folder paths from the environment and reduces the strict
 * conversions of text.h to a 0 or 1 result. The folder functions read the environment again on
 * each call and rewrite static buffers, so a later call changes the text behind a pointer returned
 * earlier. Paths too long for the 260-unit buffers are cut.
 */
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
    // An empty HOME counts as unset; the user database is asked next, and /tmp is the last resort.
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
    // Offering one byte less than the buffer limits the copy to 258 characters, so an added slash
    // fits at index 258 and the terminator at 259.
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
    // A failed conversion yields an empty text, not a partial path.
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
    // The base gives way, not the suffix: 9 suffix characters and the terminator leave 250, so a
    // base of 255 characters is cut to 250.
    if (n + strlen(suffix) >= sizeof(gGamesDirectory))
        n = sizeof(gGamesDirectory) - strlen(suffix) - 1;
    memcpy(gGamesDirectory, base, n);
    strcpy(gGamesDirectory + n, suffix);
    return gGamesDirectory;
}

int __AnsiToWide(char16_t* destination, int size, const char* source, int length)
{
    return __Cp1252ToUtf16(destination, size, source, length, kTextStrict) < 0 ? 1 : 0;
}

int __Utf8ToWide(char16_t* destination, int size, const char* source, int length)
{
    return __Utf8ToUtf16(destination, size, source, length, kTextStrict) < 0 ? 1 : 0;
}

int __WideToUtf8(char* destination, int size, const char16_t* source, int length)
{
    return __Utf16ToUtf8(destination, size, source, length, kTextStrict) < 0 ? 1 : 0;
}

int __WideToAnsi(char* destination, int size, const char16_t* source, int length)
{
    return __Utf16ToCp1252(destination, size, source, length, kTextStrict) < 0 ? 1 : 0;
}
