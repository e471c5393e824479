#pragma once
// Fatal errors, call-stack dump, crash track and the crash path.

#include <cstdint>

// Ends the program after logging "%s(%d) : abort in %s: %s" with the call stack and showing the
// message (message box when a display exists, stderr otherwise). Never returns.
[[noreturn]] void __Abort(const char* method, const char* file, int line, const char* format, ...);
// Ends the process at once with exit code 1 (after calling the termination listener, if any).
[[noreturn]] void __TerminateApplication(const char* format, ...);
// Logs the call stack of the caller on the main log; returns 0.
int _DumpCallStack();
// Logs the calling thread's last system error (errno), if any: "%d: %s: %s".
void LogWinError(const char* context);

// Shorthand for a fatal error at the current source position.
#define ONDA_ABORT(method, ...) __Abort(method, __FILE__, __LINE__, __VA_ARGS__)

// Crash track: written before risky steps, read by crash reporting.
struct TCrashTrack
{
    int32_t phase;
    int32_t index;
};
extern TCrashTrack gCrashTrack;

// Termination listener: called by __TerminateApplication with the termination message.
// Installed by the performance monitor (none until then).
using TTerminationListener = void (*)(const char* message);
void __SetTerminationListener(TTerminationListener listener);
TTerminationListener __GetTerminationListener();

// Crash callbacks: called in registration order by the crash path (fatal signals), after the crash
// track and the call stack have been logged. At most 16.
using TCrashCallback = void (*)(int signal);
int __AddCrashCallback(TCrashCallback callback);
void __RemoveCrashCallback(TCrashCallback callback);

// Installs the handler of SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT (done by core start).
void __InstallCrashHandler();

// The record handed to exception-handler callbacks: three texts built from the signal
// information, at byte offsets 8 (the exception), 264 (the operation) and 520 (the module that
// holds the faulting instruction).
struct TExceptionHandlerInfo
{
    int32_t signal;
    uint32_t address;  // the fault address
    char exception[256];
    char operation[256];
    char module[256];
};
static_assert(__builtin_offsetof(TExceptionHandlerInfo, exception) == 8);
static_assert(__builtin_offsetof(TExceptionHandlerInfo, operation) == 264);
static_assert(__builtin_offsetof(TExceptionHandlerInfo, module) == 520);

// Exception-handler callbacks share the crash callbacks' list and order (at most 16 together).
using TExceptionHandlerCallback = void (*)(TExceptionHandlerInfo* info);
// The process exception hook (the crash handler; installed by core start already).
void InstallExceptionHandler();
int AddExceptionHandlerCallback(TExceptionHandlerCallback callback);

// Message boxes: an SDL box when a display exists (DISPLAY or WAYLAND_DISPLAY set and headless mode
// off), else the text goes to stderr; never blocks without a display.
void __SetHeadless(int headless);
int __IsHeadless();
void __ShowMessageBox(const char* caption, const char* text, int error);
