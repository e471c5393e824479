/*
 * Serves user, version, memory, key, sleep and message box requests through POSIX calls, /proc and
 * SDL. Virtual-key codes, box types and code page 1252 text are translated here into SDL
 * scancodes, SDL flags and UTF-8. The user name and the version text live in static storage; the
 * version is filled in on first use and then kept. Key queries report "up" until SDL video is
 * initialised, and a box that cannot be shown is printed to stderr instead.
 */
#include "core/system/sysinfo.h"

#include <SDL.h>
#include <cerrno>
#include <cstdio>
#include <sched.h>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/system/fatal.h"
#include "core/system/path.h"
#include "core/system/text.h"

TSystemInformation gSystemInformation;

namespace
{
// Holds the result of __GetUserName, so the returned pointer stays valid but each call rewrites
// the text.
char16_t gUserName[256];

// Reads "<key>: <number> kB" from a /proc file (0 when missing).
uint64_t ReadProcKilobytes(const char* file, const char* key)
{
    FILE* f = fopen(file, "r");
    if (!f)
        return 0;
    char line[256];
    const size_t keyLength = strlen(key);
    uint64_t value = 0;
    while (fgets(line, sizeof(line), f))
    {
        // The colon test rejects longer keys that merely start with the same letters. It reads
        // within the line because strncmp has already matched keyLength characters.
        if (strncmp(line, key, keyLength) == 0 && line[keyLength] == ':')
        {
            unsigned long long v = 0;
            // %llu skips the padding before the number; a line without a number leaves the result
            // at 0, the same as a missing key.
            if (sscanf(line + keyLength + 1, "%llu", &v) == 1)
                value = v;
            break;
        }
    }
    fclose(f);
    return value;
}

// Saturates instead of wrapping: a sum of 0x100000001 gives 0xFFFFFFFF, not 1.
uint32_t ClampKilobytes(uint64_t v)
{
    return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

// Maps Windows virtual-key codes to physical key positions. Ranges work by offset because SDL
// numbers those scancodes consecutively: 'C' gives SDL_SCANCODE_A + 2.
SDL_Scancode ScancodeOfVirtualKey(int key)
{
    if (key >= 'A' && key <= 'Z')
        return static_cast<SDL_Scancode>(SDL_SCANCODE_A + (key - 'A'));
    if (key >= '1' && key <= '9')
        return static_cast<SDL_Scancode>(SDL_SCANCODE_1 + (key - '1'));
    // SDL places 0 after 9, so it cannot share the offset used for 1 to 9; keypad 0 is in the
    // switch for the same reason.
    if (key == '0')
        return SDL_SCANCODE_0;
    if (key >= 0x70 && key <= 0x7B)
        return static_cast<SDL_Scancode>(SDL_SCANCODE_F1 + (key - 0x70));
    // These codes equal lowercase 'a' to 'i' in ASCII, so letters must be passed in uppercase:
    // 0x61 means keypad 1.
    if (key >= 0x61 && key <= 0x69)
        return static_cast<SDL_Scancode>(SDL_SCANCODE_KP_1 + (key - 0x61));
    switch (key)
    {
    case 0x08: return SDL_SCANCODE_BACKSPACE;
    case 0x09: return SDL_SCANCODE_TAB;
    case 0x0D: return SDL_SCANCODE_RETURN;
    case 0x13: return SDL_SCANCODE_PAUSE;
    case 0x14: return SDL_SCANCODE_CAPSLOCK;
    case 0x1B: return SDL_SCANCODE_ESCAPE;
    case 0x20: return SDL_SCANCODE_SPACE;
    case 0x21: return SDL_SCANCODE_PAGEUP;
    case 0x22: return SDL_SCANCODE_PAGEDOWN;
    case 0x23: return SDL_SCANCODE_END;
    case 0x24: return SDL_SCANCODE_HOME;
    case 0x25: return SDL_SCANCODE_LEFT;
    case 0x26: return SDL_SCANCODE_UP;
    case 0x27: return SDL_SCANCODE_RIGHT;
    case 0x28: return SDL_SCANCODE_DOWN;
    case 0x2D: return SDL_SCANCODE_INSERT;
    case 0x2E: return SDL_SCANCODE_DELETE;
    case 0x60: return SDL_SCANCODE_KP_0;
    case 0x6A: return SDL_SCANCODE_KP_MULTIPLY;
    case 0x6B: return SDL_SCANCODE_KP_PLUS;
    case 0x6D: return SDL_SCANCODE_KP_MINUS;
    case 0x6E: return SDL_SCANCODE_KP_PERIOD;
    case 0x6F: return SDL_SCANCODE_KP_DIVIDE;
    case 0xA0: return SDL_SCANCODE_LSHIFT;
    case 0xA1: return SDL_SCANCODE_RSHIFT;
    case 0xA2: return SDL_SCANCODE_LCTRL;
    case 0xA3: return SDL_SCANCODE_RCTRL;
    case 0xA4: return SDL_SCANCODE_LALT;
    case 0xA5: return SDL_SCANCODE_RALT;
    case 0xC0: return SDL_SCANCODE_GRAVE;
    default: return SDL_SCANCODE_UNKNOWN;
    }
}

Uint32 MessageBoxFlags(int type)
{
    switch (type)
    {
    case kMessageBoxError: return SDL_MESSAGEBOX_ERROR;
    case kMessageBoxWarning: return SDL_MESSAGEBOX_WARNING;
    // SDL has no question icon, so questions share the information one.
    case kMessageBoxQuestion:
    case kMessageBoxInformation: return SDL_MESSAGEBOX_INFORMATION;
    default: return 0;
    }
}

// The engine's 8-bit texts are code page 1252; SDL and the terminal take UTF-8.
std::string Utf8OfAnsi(const char* text)
{
    const size_t n = text ? strlen(text) : 0;
    std::vector<char16_t> wide(n + 1);
    // A code page 1252 character needs at most three UTF-8 bytes: the euro sign, 0x80, becomes E2
    // 82 AC. The extra byte is for the terminator.
    std::vector<char> utf8(3 * n + 1);
    __Cp1252ToUtf16(wide.data(), static_cast<int>(wide.size()), text ? text : "");
    __Utf16ToUtf8(utf8.data(), static_cast<int>(utf8.size()), wide.data());
    return utf8.data();
}

void PrintMessage(const std::string& caption, const std::string& text)
{
    fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    fflush(stderr);
}
}  // namespace

const char16_t* __GetUserName()
{
    const char* name = nullptr;
    // Looks up the effective user, so a process running under another account's rights reports
    // that account. The entry belongs to the C library and is not freed.
    const passwd* entry = getpwuid(geteuid());
    if (entry && entry->pw_name)
        name = entry->pw_name;
    if (!name)
        name = getenv("USER");
    if (!name || __Utf8ToWide(gUserName, 256, name, -1) != 0)
        gUserName[0] = 0;
    return gUserName;
}

// Non-empty versionText marks the work as done. gProgramFileVersion is weak, so its address is
// null when no program defines it; that address must be tested before the pointer is read.
void __InitFileVersion()
{
    if (gSystemInformation.versionText[0])
        return;
    strcpy(gSystemInformation.versionText, "0.0.0.0");
    gSystemInformation.version.Set(gSystemInformation.versionText, 1);
    // An ELF program has no version resource; a program that wants one defines gProgramFileVersion.
    if (&gProgramFileVersion != nullptr && gProgramFileVersion && *gProgramFileVersion)
    {
        // strncpy writes no terminator when the source has 127 or more characters, so the last
        // byte is set separately.
        strncpy(gSystemInformation.versionText, gProgramFileVersion, 127);
        gSystemInformation.versionText[127] = 0;
        gSystemInformation.version.Set(gSystemInformation.versionText, 1);
    }
}

void __GetFileVersion(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    __InitFileVersion();
    strncpy(buffer, gSystemInformation.versionText, static_cast<size_t>(size - 1));
    buffer[size - 1] = 0;
}

uint32_t __GetProcessMemoryKB()
{
    // Private data and stack of the process: what it has committed for itself.
    return ClampKilobytes(ReadProcKilobytes("/proc/self/status", "VmData") +
                          ReadProcKilobytes("/proc/self/status", "VmStk"));
}

uint32_t __GetAvailablePhysicalMemoryKB()
{
    return ClampKilobytes(ReadProcKilobytes("/proc/meminfo", "MemAvailable"));
}

int __GetKeyState(int virtualKey)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return 0;
    // Codes 1, 2 and 4 are the left, right and middle mouse buttons, which are absent from SDL's
    // keyboard array.
    if (virtualKey == 0x01 || virtualKey == 0x02 || virtualKey == 0x04)
    {
        const Uint32 buttons = SDL_GetGlobalMouseState(nullptr, nullptr);
        const Uint32 mask = virtualKey == 0x01 ? SDL_BUTTON_LMASK
                                               : (virtualKey == 0x02 ? SDL_BUTTON_RMASK : SDL_BUTTON_MMASK);
        return (buttons & mask) ? 0x8000 : 0;
    }
    int count = 0;
    const Uint8* keys = SDL_GetKeyboardState(&count);
    if (!keys)
        return 0;
    // Excludes SDL_SCANCODE_UNKNOWN, which is 0, so unmapped keys read as up, and keeps the index
    // inside the array.
    auto down = [&](SDL_Scancode code) { return code > 0 && code < count && keys[code]; };
    bool pressed;
    switch (virtualKey)
    {
    // The codes without a side count as down when either the left or the right key is.
    case 0x10: pressed = down(SDL_SCANCODE_LSHIFT) || down(SDL_SCANCODE_RSHIFT); break;
    case 0x11: pressed = down(SDL_SCANCODE_LCTRL) || down(SDL_SCANCODE_RCTRL); break;
    case 0x12: pressed = down(SDL_SCANCODE_LALT) || down(SDL_SCANCODE_RALT); break;
    default: pressed = down(ScancodeOfVirtualKey(virtualKey)); break;
    }
    return pressed ? 0x8000 : 0;
}

void __Sleep(float seconds)
{
    // Truncation means anything under one millisecond, and any negative time, only yields the
    // processor.
    const int64_t ms = static_cast<int64_t>(seconds * 1000.0f);
    if (ms <= 0)
    {
        sched_yield();
        return;
    }
    // Splits the time so the nanoseconds stay below one second: 2.5 gives 2 s and 500000000 ns.
    timespec request{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
    // nanosleep writes the remaining time back into request, so a signal resumes the wait rather
    // than restarting it.
    while (nanosleep(&request, &request) != 0 && errno == EINTR)
    {
    }
}

int __MessageBox(const char* caption, const char* text, int type)
{
    const std::string title = Utf8OfAnsi(caption), message = Utf8OfAnsi(text);
    // The headless test comes first so that SDL is not called without a display; a nonzero SDL
    // result also sends the text to stderr.
    if (__IsHeadless() || SDL_ShowSimpleMessageBox(MessageBoxFlags(type), title.c_str(), message.c_str(), nullptr) != 0)
        PrintMessage(title, message);
    return 1;
}

namespace
{
// Also the answer when a display exists but SDL fails to show the yes/no box.
bool sHeadlessYes = false;
}

void __SetHeadlessMessageBoxAnswer(bool yes)
{
    sHeadlessYes = yes;
}

bool __MessageBoxYesNo(const char* caption, const char* text, int type)
{
    const std::string title = Utf8OfAnsi(caption), message = Utf8OfAnsi(text);
    // An automated run answers from its environment ("yes" or "no") without showing the box.
    const char* preset = getenv("ONDA_MESSAGEBOX_ANSWER");
    if (preset && preset[0])
    {
        PrintMessage(title, message);
        // The match is exact, so "YES" or "1" means No; an empty variable counts as unset.
        return strcmp(preset, "yes") == 0;
    }
    if (!__IsHeadless())
    {
        const SDL_MessageBoxButtonData buttons[2] = {
            {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
            {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
        };
        const SDL_MessageBoxData data = {MessageBoxFlags(type), nullptr, title.c_str(), message.c_str(), 2, buttons,
                                         nullptr};
        int chosen = 0;
        // Only button id 1 is Yes, so closing the box without choosing gives No. A failed call
        // falls through to the headless answer.
        if (SDL_ShowMessageBox(&data, &chosen) == 0)
            return chosen == 1;
    }
    // No display: the question is printed and answered with the headless answer.
    PrintMessage(title, message);
    return sHeadlessYes;
}
