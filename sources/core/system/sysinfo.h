#pragma once
// User, version, memory, keyboard, sleep and message boxes.

#include <cstdint>

#include "core/system/name.h"

// The user's login name (static buffer of 256 characters).
const char16_t* __GetUserName();

// The program's version text ("0.0.0.0" without one), read once and registered as a name.
void __InitFileVersion();
// Copies the version text into the buffer (reading it first when needed).
void __GetFileVersion(char* buffer, int size);

// A program may define this (non-weak) to give its version text.
extern "C" const char* gProgramFileVersion __attribute__((weak));

struct TSystemInformation
{
    TName version;
    char versionText[128];
};
extern TSystemInformation gSystemInformation;

// Committed private memory of the process in KiB; available physical memory in KiB.
uint32_t __GetProcessMemoryKB();
uint32_t __GetAvailablePhysicalMemoryKB();

// Asynchronous state of a virtual key: 0x8000 while down (needs the program's SDL video), else 0.
int __GetKeyState(int virtualKey);

// Sleeps seconds x 1000 milliseconds (truncated).
void __Sleep(float seconds);

// Message box types (icons).
enum : int
{
    kMessageBoxError = 1,
    kMessageBoxWarning = 2,
    kMessageBoxQuestion = 3,
    kMessageBoxInformation = 4,
};

// OK box: returns 1 (OK). Headless (no display, see __IsHeadless in fatal.h) the text goes to stderr and never blocks.
int __MessageBox(const char* caption, const char* text, int type);
// Yes/No box: true for Yes. Headless: the text goes to stderr and the answer is the headless
// answer (No unless set). With ONDA_MESSAGEBOX_ANSWER set ("yes" or "no", for automated runs) the
// text goes to stderr and that is the answer, display or not.
bool __MessageBoxYesNo(const char* caption, const char* text, int type);
// The answer of the yes/no box when no display exists (tests set it).
void __SetHeadlessMessageBoxAnswer(bool yes);
