/*
 * Passes text to and from the clipboard, converting between stored UTF-8 and the callers' code
 * page 1252 or UTF-16. Setters go through Utf8OfAnsi or Utf8OfWide to SetUtf8; getters go from
 * GetUtf8 through WideOfUtf8, and the narrow one then on to code page 1252. One mutex guards the
 * stored text and the two result strings for the length of a public call.
 */
#include "core/system/clipboard.h"

#include <SDL.h>
#include <mutex>
#include <string>
#include <vector>

#include "core/system/path.h"
#include "core/system/text.h"

// The clipboard holds UTF-8 text: SDL's while the program runs SDL video (it owns the window), an
// in-process one otherwise (no display, tests, tools).

namespace
{
std::mutex gClipboardLock;
std::string gLocalClipboard;
// Tells a stored empty text from nothing stored yet.
bool gLocalHasText;
std::string gNarrowResult;
std::u16string gWideResult;

// Asked anew on each access, so text kept in-process is out of reach once SDL video runs.
bool UseSdl()
{
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

// The clipboard's UTF-8 text; false when there is none.
bool GetUtf8(std::string* text)
{
    if (UseSdl())
    {
        if (!SDL_HasClipboardText())
            return false;
        char* data = SDL_GetClipboardText();
        if (!data)
            return false;
        *text = data;
        SDL_free(data);
        // SDL hands back an empty string on failure, so an empty text counts as none here, unlike
        // in the in-process branch.
        return !text->empty();
    }
    if (!gLocalHasText)
        return false;
    *text = gLocalClipboard;
    return true;
}

void SetUtf8(const std::string& text)
{
    if (UseSdl())
    {
        SDL_SetClipboardText(text.c_str());
        return;
    }
    gLocalClipboard = text;
    gLocalHasText = true;
}

std::string Utf8OfWide(const char16_t* text)
{
    const int n = __WideLength(text);
    // One UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair four for its two
    // units, so the text and its terminator fit.
    std::vector<char> buffer(static_cast<size_t>(n) * 3 + 1);
    if (__WideToUtf8(buffer.data(), static_cast<int>(buffer.size()), text, n) != 0)
    {
        // Unpaired surrogates: replaced one by one so that the rest of the text survives.
        std::u16string clean(text, text + n);
        for (size_t i = 0; i < clean.size(); ++i)
        {
            const char16_t c = clean[i];
            const bool high = c >= 0xD800 && c <= 0xDBFF;
            const bool low = c >= 0xDC00 && c <= 0xDFFF;
            // A valid pair is kept whole by stepping over its low half: D83D DE00 stays, while
            // D83D before 'A' turns into '?'.
            if (high && i + 1 < clean.size() && clean[i + 1] >= 0xDC00 && clean[i + 1] <= 0xDFFF)
                ++i;
            else if (high || low)
                clean[i] = u'?';
        }
        __WideToUtf8(buffer.data(), static_cast<int>(buffer.size()), clean.c_str(), static_cast<int>(clean.size()));
    }
    return buffer.data();
}

std::string Utf8OfAnsi(const char* text)
{
    std::u16string wide;
    for (const char* p = text; *p; ++p)
        wide += __Cp1252ToUnicode(static_cast<unsigned char>(*p));
    return Utf8OfWide(wide.c_str());
}

bool WideOfUtf8(const std::string& text, std::u16string* result)
{
    // UTF-8 never decodes to more UTF-16 units than it has bytes.
    std::vector<char16_t> buffer(text.size() + 1);
    if (__Utf8ToWide(buffer.data(), static_cast<int>(buffer.size()), text.c_str(), static_cast<int>(text.size())) != 0)
        return false;
    *result = buffer.data();
    return true;
}
}  // namespace

const char* __ClipboardGetText()
{
    std::lock_guard<std::mutex> guard(gClipboardLock);
    std::string text;
    std::u16string wide;
    if (!GetUtf8(&text) || !WideOfUtf8(text, &wide))
        return nullptr;
    std::vector<char> narrow(wide.size() + 1);
    __WideToAnsi(narrow.data(), static_cast<int>(narrow.size()), wide.c_str(), static_cast<int>(wide.size()));
    gNarrowResult = narrow.data();
    return gNarrowResult.c_str();
}

const char16_t* __ClipboardGetTextW()
{
    std::lock_guard<std::mutex> guard(gClipboardLock);
    std::string text;
    if (!GetUtf8(&text) || !WideOfUtf8(text, &gWideResult))
        return nullptr;
    return gWideResult.c_str();
}

void __ClipboardSetText(const char* text)
{
    if (!text)
        return;
    std::lock_guard<std::mutex> guard(gClipboardLock);
    SetUtf8(Utf8OfAnsi(text));
}

void __ClipboardSetTextW(const char16_t* text)
{
    if (!text)
        return;
    std::lock_guard<std::mutex> guard(gClipboardLock);
    SetUtf8(Utf8OfWide(text));
}
