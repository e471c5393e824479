/*
 * Ends the program on a fatal error, either from a failed check or from a crash signal, and leaves
 * a report behind. __Abort formats the message, logs it with the call stack, shows it and hands
 * over to __TerminateApplication, which calls the listener and exits with code 1. A signal takes
 * the other path: CrashHandler writes a raw line to stderr first, then logs, runs the registered
 * callbacks, shows a box and lets the signal's default action end the process. Both paths share
 * the log, the headless decision and the message box. __InstallCrashHandler must have run before
 * signals arrive here.
 */
#include "core/system/fatal.h"

#include <SDL.h>
#include <execinfo.h>
#include <fcntl.h>
#include <ucontext.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/stream/stream.h"
#include "core/system/callstack.h"
#include "core/system/core.h"
#include "core/system/format.h"
#include "core/system/log.h"
#include "core/system/templates/utility.h"

TCrashTrack gCrashTrack = {0, 0};

namespace
{
// Null means that no listener is installed, and termination then goes straight to the exit.
std::atomic<TTerminationListener> gTerminationListener{nullptr};

enum
{
    kMaxCrashCallbacks = 16
};
// One list of both kinds of callbacks, in registration order.
struct TCrashSlot
{
    // A used slot has one of the two pointers set and the other null; the null half tells which
    // kind of callback it holds.
    std::atomic<TCrashCallback> plain;
    std::atomic<TExceptionHandlerCallback> info;
};
TCrashSlot gCrashCallbacks[kMaxCrashCallbacks];
// Slots below this count are in use. It is raised only after the new slot is filled, so a crash in
// between does not see a half-written entry.
std::atomic<int> gCrashCallbackCount{0};

// -1 leaves the decision to the environment; 0 and 1 are fixed answers from __SetHeadless.
std::atomic<int> gHeadlessOverride{-1};
// Set by the first crash and not cleared again, so a second entry into CrashHandler is recognised
// as a crash within the crash path.
std::atomic<int> gCrashing{0};

const char* kCaption = "Ondarine engine";

// Opens the file-system lock by force (root "."), so the log can open its file.
void ForceFileSystemOpen(const char* method)
{
    if (gFileStreamManager && gFileStreamManager->IsLocked())
    {
        gFileStreamManager->SetRoot(".");
        LogWarning(method, "file system forcefully unlocked");
    }
}

// The part of a source path that follows the engine's source folder ("sources/").
const char* ShortSourcePath(const char* path)
{
    // Skips the 8 characters of the first "sources/" found: "/home/sources/core/a.cpp" becomes
    // "core/a.cpp". A path without it is returned whole. The result points into the argument.
    const char* p = strstr(path, "sources/");
    return p ? p + 8 : path;
}

// Lets __Abort end its stack listing at the program's entry function, leaving out the start-up
// frames below it.
bool IsEntryFunction(const char* symbol)
{
    return strcmp(symbol, "WinMain") == 0 || strcmp(symbol, "main") == 0;
}

// ---- async-signal-safe output ----
void SafeWrite(const char* text)
{
    // write may take only part of the text, so the loop goes on from where it stopped. An
    // interrupted call is repeated; any other error, or a zero result, gives up silently because
    // there is nowhere left to report it.
    size_t n = strlen(text);
    while (n > 0)
    {
        ssize_t w = write(STDERR_FILENO, text, n);
        if (w <= 0)
        {
            if (w < 0 && errno == EINTR)
                continue;
            return;
        }
        text += w;
        n -= static_cast<size_t>(w);
    }
}

// Digits come out lowest first and are then copied in reverse. For -42 in base 10, u is 42, digits
// holds '2', '4', and out becomes "-42". Only base 10 gets a sign; in base 16 the value is printed
// as its unsigned bit pattern. The caller's buffer must hold the sign, the digits and the final
// zero.
void SafeNumber(char* out, long long v, int base)
{
    char digits[24];
    int n = 0;
    bool negative = v < 0 && base == 10;
    // Negating in unsigned arithmetic also works for the lowest long long, whose positive
    // counterpart does not fit the signed type.
    unsigned long long u = negative ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    // The test comes after the first digit, so zero gives "0" and not an empty text.
    do
    {
        digits[n++] = "0123456789ABCDEF"[u % base];
        u /= base;
    } while (u);
    int k = 0;
    if (negative)
        out[k++] = '-';
    while (n)
        out[k++] = digits[--n];
    out[k] = 0;
}

const char* SignalName(int signal)
{
    switch (signal)
    {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    }
    return "signal";
}

// Installing and restoring both walk this one list, so a signal added here is covered by both.
const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Must run before a signal is raised again; otherwise the raise would lead back into CrashHandler.
void RestoreDefaultHandlers()
{
    for (int s : kCrashSignals)
        signal(s, SIG_DFL);
}

// ---- the exception record, built with async-signal-safe calls only ----
void SafeCopy(char* out, int size, const char* text)
{
    // Copies at most size - 1 characters and then ends the text, cutting off whatever does not
    // fit. A null text gives an empty string. Size must be at least 1.
    int n = 0;
    while (text && text[n] && n < size - 1)
    {
        out[n] = text[n];
        ++n;
    }
    out[n] = 0;
}

// Needs out to be terminated already, since its length decides where the new text goes and how
// much room is left.
void SafeAppend(char* out, int size, const char* text)
{
    int n = int(strlen(out));
    SafeCopy(out + n, size - n, text);
}

// Writes eight digits with leading zeros, from the top four bits down: 31 gives "0x0000001F".
void SafeAppendHex(char* out, int size, uint32_t value)
{
    char number[24] = "0x";
    char digits[16];
    int n = 0;
    for (int i = 7; i >= 0; --i)
        digits[n++] = "0123456789ABCDEF"[(value >> (4 * i)) & 15];
    digits[n] = 0;
    SafeAppend(number, sizeof(number), digits);
    SafeAppend(out, size, number);
}

// The same code number means different things for different signals, so the signal is tested
// first. SIGABRT, or a signal not listed, ends up at "abort".
const char* SignalCodeText(int signal, int code)
{
    if (signal == SIGSEGV)
        return code == SEGV_MAPERR ? "address not mapped" : code == SEGV_ACCERR ? "access denied" : "invalid access";
    if (signal == SIGBUS)
        return code == BUS_ADRALN ? "misaligned address" : code == BUS_ADRERR ? "no such address" : "bus error";
    if (signal == SIGFPE)
        return code == FPE_INTDIV ? "integer divide by zero" : code == FPE_INTOVF ? "integer overflow"
                                                                                : "floating-point error";
    if (signal == SIGILL)
        return "illegal instruction";
    return "abort";
}

// Moves the caller's pointer past the digits and leaves it on the first character that is not
// hexadecimal. In "08048000-0804c000" the first call stops at '-', which FindModule checks before
// it reads the second number. Without digits the result is 0.
uint32_t ParseHex(const char*& p)
{
    uint32_t v = 0;
    for (;; ++p)
    {
        char c = *p;
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0)
            return v;
        v = v * 16 + uint32_t(d);
    }
}

// The path of the mapping that holds the address, read from /proc/self/maps; "" when none.
void FindModule(uint32_t address, char* out, int size)
{
    // Set first, so each early way out leaves a valid empty text.
    out[0] = 0;
    int fd = open("/proc/self/maps", O_RDONLY);
    if (fd < 0)
        return;
    // The file is read in blocks, but lines are put together one character at a time. A line split
    // between two blocks survives because line and length live outside the read loop.
    char buffer[4096];
    char line[512];
    int length = 0;
    bool done = false;
    while (!done)
    {
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n && !done; ++i)
        {
            char c = buffer[i];
            if (c != '\n')
            {
                // Characters beyond the 511th are dropped, which can shorten a very long path but
                // keeps the address range at the front intact.
                if (length < int(sizeof(line)) - 1)
                    line[length++] = c;
                continue;
            }
            line[length] = 0;
            length = 0;
            const char* p = line;
            uint32_t from = ParseHex(p);
            if (*p != '-')
                continue;
            ++p;
            uint32_t to = ParseHex(p);
            // The end address is exclusive: for 1000-2000, address 1FFF matches and 2000 belongs
            // to the next mapping.
            if (address < from || address >= to)
                continue;
            // The path is the last field (after five fields and blanks).
            const char* path = strchr(line, '/');
            // Mappings without a file may carry a name in brackets, such as "[vdso]". An anonymous
            // one has neither, and the search still ends there with an empty text.
            if (!path)
                path = strchr(line, '[');
            SafeCopy(out, size, path ? path : "");
            done = true;
        }
    }
    close(fd);
}

// Takes the program counter saved at the moment of the signal. Returns 0 without a context or on
// another processor type, and the module lookup then normally finds nothing.
uint32_t InstructionAddress(void* context)
{
#if defined(__i386__)
    return context ? uint32_t(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EIP]) : 0;
#elif defined(__x86_64__)
    return context ? uint32_t(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]) : 0;
#else
    return 0;
#endif
}

// Fills the texts piece by piece. An unmapped read at address 0 gives "SIGSEGV (address not
// mapped)" as the exception and "at 0x00000000, instruction 0x..." as the operation. The module is
// looked up by the instruction address, not by the fault address, so it names the code that failed
// and not the memory it touched.
void BuildExceptionInfo(TExceptionHandlerInfo* record, int signal, siginfo_t* info, void* context)
{
    memset(record, 0, sizeof(*record));
    record->signal = signal;
    record->address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr));
    SafeCopy(record->exception, sizeof(record->exception), SignalName(signal));
    SafeAppend(record->exception, sizeof(record->exception), " (");
    SafeAppend(record->exception, sizeof(record->exception), SignalCodeText(signal, info ? info->si_code : 0));
    SafeAppend(record->exception, sizeof(record->exception), ")");
    SafeCopy(record->operation, sizeof(record->operation), "at ");
    SafeAppendHex(record->operation, sizeof(record->operation), record->address);
    uint32_t ip = InstructionAddress(context);
    SafeAppend(record->operation, sizeof(record->operation), ", instruction ");
    SafeAppendHex(record->operation, sizeof(record->operation), ip);
    FindModule(ip, record->module, sizeof(record->module));
}

// The kernel (or an emulator) may enter the handler with the stack aligned to 4 only; the
// handler realigns it to 16 so that SSE spills in everything it calls stay valid.
__attribute__((force_align_arg_pointer)) void CrashHandler(int signal, siginfo_t* info, void* context)
{
    // First step, async-signal-safe: one line on stderr with the signal, address and crash track.
    if (gCrashing.exchange(1) != 0)
    {
        // A crash inside the crash path: end at once with the default action.
        SafeWrite("Ondarine engine: crash during crash handling\n");
        RestoreDefaultHandlers();
        raise(signal);
        _exit(128 + signal);
    }
    char number[24];
    SafeWrite("Ondarine engine: system crash: ");
    SafeWrite(SignalName(signal));
    SafeWrite(" (");
    SafeNumber(number, signal, 10);
    SafeWrite(number);
    SafeWrite(") at 0x");
    SafeNumber(number, static_cast<long long>(reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr)), 16);
    SafeWrite(number);
    SafeWrite(", track ");
    SafeNumber(number, gCrashTrack.phase, 10);
    SafeWrite(number);
    SafeWrite(".");
    SafeNumber(number, gCrashTrack.index, 10);
    SafeWrite(number);
    SafeWrite("\n");

    // Then the engine's crash path: log, call stack, registered callbacks.
    ForceFileSystemOpen("CrashHandler");
    // A crash may come before the log exists; the stderr line above is then the main trace of it.
    if (gLog)
    {
        gLog->Print(kLogLevelFatal, "=== CRASH: ", "");
        gLog->Print(kLogLevelFatal, "", "system crash: %s (%d) at 0x%08X, track %d.%d", SignalName(signal), signal,
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr)),
                    gCrashTrack.phase, gCrashTrack.index);
    }
    _DumpCallStack();
    // Static storage keeps the 776-byte record off the signal stack. The gCrashing check lets only
    // one entry get this far, so the record is not shared.
    static TExceptionHandlerInfo record;
    BuildExceptionInfo(&record, signal, info, context);
    int n = gCrashCallbackCount.load();
    for (int i = 0; i < n && i < kMaxCrashCallbacks; ++i)
    {
        // At most one pointer of a slot is set, so each entry gets one call: plain callbacks
        // receive the signal number, the others the record. A slot with both null is skipped.
        if (TCrashCallback callback = gCrashCallbacks[i].plain.load())
            callback(signal);
        else if (TExceptionHandlerCallback handler = gCrashCallbacks[i].info.load())
            handler(&record);
    }
    if (!__IsHeadless())
    {
        char text[512];
        FormatStringN(text, sizeof(text), "Terminal error: 'system crash: %s at 0x%08X, track %d.%d'", SignalName(signal),
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr)),
                      gCrashTrack.phase, gCrashTrack.index);
        __ShowMessageBox(kCaption, text, 1);
    }
    // End with the signal's default action, so the exit status tells what happened.
    RestoreDefaultHandlers();
    sigset_t set;
    // The kernel blocks a signal while its own handler runs. Without this unblocking, the raise
    // below would only leave it pending and the process would end through _exit instead.
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    // Fallback if the raise returns: 128 plus the signal number, so SIGSEGV (11) gives 139.
    _exit(128 + signal);
}

// The handler's own stack. After a stack overflow the normal stack has no room left to run it.
alignas(16) char gAlternateStack[64 * 1024];
}  // namespace

// ---------------------------------------------------------------------------

void __SetTerminationListener(TTerminationListener listener)
{
    gTerminationListener.store(listener);
}

TTerminationListener __GetTerminationListener()
{
    return gTerminationListener.load();
}

namespace
{
// Appends a callback of either kind once.
int AddCrashSlot(TCrashCallback plain, TExceptionHandlerCallback handler, const char* method)
{
    // Compares both pointers, so registering the same callback twice keeps its first position and
    // still returns 0. A seventeenth different callback ends the program through __Abort.
    int n = gCrashCallbackCount.load();
    for (int i = 0; i < n; ++i)
        if (gCrashCallbacks[i].plain.load() == plain && gCrashCallbacks[i].info.load() == handler)
            return 0;
    if (n >= kMaxCrashCallbacks)
        __Abort(method, __FILE__, __LINE__, "count too big");
    gCrashCallbacks[n].plain.store(plain);
    gCrashCallbacks[n].info.store(handler);
    gCrashCallbackCount.store(n + 1);
    return 0;
}
}  // namespace

int __AddCrashCallback(TCrashCallback callback)
{
    return AddCrashSlot(callback, nullptr, "__AddCrashCallback");
}

int AddExceptionHandlerCallback(TExceptionHandlerCallback callback)
{
    return AddCrashSlot(nullptr, callback, "AddExceptionHandlerCallback");
}

void InstallExceptionHandler()
{
    // Installs the same handler as core start does; a repeated call just sets it again.
    __InstallCrashHandler();
}

void __RemoveCrashCallback(TCrashCallback callback)
{
    int n = gCrashCallbackCount.load();
    for (int i = 0; i < n; ++i)
        if (gCrashCallbacks[i].plain.load() == callback)
        {
            // Moves the later entries down by one to keep the registration order: removing B from
            // A, B, C leaves A, C. One match is enough, because AddCrashSlot does not store
            // duplicates.
            for (int k = i; k + 1 < n; ++k)
            {
                gCrashCallbacks[k].plain.store(gCrashCallbacks[k + 1].plain.load());
                gCrashCallbacks[k].info.store(gCrashCallbacks[k + 1].info.load());
            }
            gCrashCallbacks[n - 1].plain.store(nullptr);
            gCrashCallbacks[n - 1].info.store(nullptr);
            gCrashCallbackCount.store(n - 1);
            return;
        }
}

void __InstallCrashHandler()
{
    // Warm up the unwinder now: its first use loads a library, which a signal handler must not do.
    void* warm[2];
    backtrace(warm, 2);

    stack_t stack;
    memset(&stack, 0, sizeof(stack));
    // sigaltstack applies to the calling thread only; the signal actions set below apply to the
    // whole process.
    stack.ss_sp = gAlternateStack;
    stack.ss_size = sizeof(gAlternateStack);
    sigaltstack(&stack, nullptr);

    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_sigaction = CrashHandler;
    // SA_SIGINFO selects the three-argument handler that gets the fault address and the context.
    // SA_ONSTACK makes it run on the alternate stack where one is set.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // With an empty mask only the signal being handled is blocked, so a different crash signal can
    // still enter CrashHandler and is caught by gCrashing.
    sigemptyset(&action.sa_mask);
    for (int s : kCrashSignals)
        sigaction(s, &action, nullptr);
}

void __SetHeadless(int headless)
{
    // From here on the environment is ignored; no argument brings back the automatic choice.
    gHeadlessOverride.store(headless ? 1 : 0);
}

int __IsHeadless()
{
    // The override wins, then ONDA_HEADLESS, then the display variables. ONDA_HEADLESS set to "0"
    // or to nothing does not force a display: the answer still depends on DISPLAY and
    // WAYLAND_DISPLAY, and an empty value counts as not set.
    int o = gHeadlessOverride.load();
    if (o >= 0)
        return o;
    const char* forced = getenv("ONDA_HEADLESS");
    if (forced && forced[0] && strcmp(forced, "0") != 0)
        return 1;
    const char* x = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    return ((x && x[0]) || (wayland && wayland[0])) ? 0 : 1;
}

void __ShowMessageBox(const char* caption, const char* text, int error)
{
    if (!__IsHeadless())
    {
        // If SDL cannot show the box, control falls through to stderr so the text is not lost.
        if (SDL_ShowSimpleMessageBox(error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION, caption, text,
                                     nullptr) == 0)
            return;
    }
    fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    fflush(stderr);
}

// ---------------------------------------------------------------------------

void __Abort(const char* method, const char* file, int line, const char* format, ...)
{
    ForceFileSystemOpen("__Abort");

    char message[1024];
    va_list args;
    va_start(args, format);
    // The message is formatted once, up front, and then reused for both the log and the box.
    __VFormat(message, sizeof(message), format ? format : "", args);
    va_end(args);

    if (!method)
        method = "";
    if (!file)
        file = "";
    if (gLog)
    {
        gLog->Print(kLogLevelFatal, "=== ABORT: ", "");
        gLog->Print(kLogLevelFatal, "", "%s(%d) : abort in %s: %s", file, line, method, message);
        gLog->Print(kLogLevelFatal, "", "callstack");
    }

    TCallStackFrame frames[kCallStackMaxFrames];
    int count = __CaptureCallStack(frames);

    static char text[4000];
    int length = FormatStringN(text, sizeof(text), "Terminal error: '%s'\n\n", message);
    length += FormatStringN(text + length, sizeof(text) - length, "Call stack:\n\n");
    for (int i = 1; i < count; ++i)
    {
        const TCallStackFrame& f = frames[i];
        // The log gets the full source path of each frame, while the box text uses the short one.
        if (gLog)
            gLog->Print(kLogLevelFatal, "", "    %s(%d) : %s+%d (%s)", f.file, f.line, f.symbol, f.displacement,
                        f.module);
        length += FormatStringN(text + length, sizeof(text) - length, "     %-40s  \t%s @ %s(%d)\n", f.symbol,
                                f.module, ShortSourcePath(f.file), f.line);
        // Checked after the frame is written, so the entry function itself is still listed.
        if (IsEntryFunction(f.symbol))
            break;
    }
    __ShowMessageBox(kCaption, text, 1);
    // The listener receives an empty message from this path; the real one has already been logged
    // and shown.
    __TerminateApplication("");
}

void __TerminateApplication(const char* format, ...)
{
    ForceFileSystemOpen("__TerminateApplication");
    static char message[1024];
    va_list args;
    va_start(args, format);
    __VFormat(message, sizeof(message), format ? format : "", args);
    va_end(args);
    TTerminationListener listener = gTerminationListener.load();
    if (listener)
        listener(message);
    // _exit skips atexit functions and static destructors, so code that depends on a half-broken
    // state does not run. Buffered stdio output is not flushed either.
    _exit(1);
}

// Must stay out of line: the capture skips one frame, which has to be this function's own and not
// its caller's.
__attribute__((noinline)) int _DumpCallStack()
{
    // The walk starts at the caller's frame.
    TCallStackFrame frames[kCallStackMaxFrames];
    int count = __CaptureCallStackSkip(frames, 1);
    LogMessage("_DumpCallStack", "**** start callstack");
    for (int i = 0; i < count; ++i)
    {
        const TCallStackFrame& f = frames[i];
        // Frames without a symbol name are logged by module and address alone.
        if (f.symbol[0])
            LogMessage("_DumpCallStack", "   %s!%s(0x%08X)  @%s(%X) + 0x%02d", f.module, f.symbol, f.address, f.file,
                       f.line, f.displacement);
        else
            LogMessage("_DumpCallStack", "   %s!0x%08X  @%s(%X) + 0x%02d", f.module, f.address, f.file, f.line,
                       f.displacement);
    }
    LogMessage("_DumpCallStack", "**** end call stack");
    asm volatile("" ::: "memory");
    return 0;
}

void LogWinError(const char* context)
{
    // Saved first, because later calls may change errno. Zero means there is no error to report,
    // and nothing is logged.
    int code = errno;
    if (code == 0)
        return;
    char text[256];
    // This form of strerror_r returns the text to use, which may lie outside the buffer passed in.
    const char* message = strerror_r(code, text, sizeof(text));
    LogError("LogWinError", "%d: %s: %s", code, context ? context : "", message);
}

void __ContainerAbort(const char* method, const char* file, int line, const char* message)
{
    // Passed through "%s" so that a percent sign in the message is printed and not read as a
    // format.
    __Abort(method, file, line, "%s", message);
}
