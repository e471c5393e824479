#include "core/system/callstack.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdlib>
#include <cstring>

namespace
{
void CopyText(char* target, size_t size, const char* text)
{
    if (!text)
    {
        target[0] = 0;
        return;
    }
    size_t n = strlen(text);
    if (n > size - 1)
        n = size - 1;
    memcpy(target, text, n);
    target[n] = 0;
}

// Walks the stack with the unwinder and keeps the frames from the one that returns to start on
// (the caller of the public entry), leaving out skip more. Whatever lies in front of it (this
// file's own frames, a sanitizer's interceptor) is left out.
__attribute__((noinline)) int Capture(TCallStackFrame* frames, void* start, int skip)
{
    void* addresses[kCallStackMaxFrames + 16];
    int n = backtrace(addresses, static_cast<int>(sizeof(addresses) / sizeof(addresses[0])));
    int first = 0;
    while (first < n && addresses[first] != start)
        ++first;
    if (first == n)
        first = 0;
    first += skip;
    int count = 0;
    for (int i = first; i < n && count < kCallStackMaxFrames; ++i)
    {
        uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(addresses[i])) - 1;
        __ResolveCallStackFrame(address, &frames[count++]);
    }
    return count;
}
}  // namespace

__attribute__((noinline)) int __CaptureCallStack(TCallStackFrame* frames)
{
    // The first frame is the caller's: the one our return address leads back to.
    int n = Capture(frames, __builtin_return_address(0), 0);
    asm volatile("" ::: "memory");  // keeps this frame (no tail call)
    return n;
}

__attribute__((noinline)) int __CaptureCallStackSkip(TCallStackFrame* frames, int skip)
{
    int n = Capture(frames, __builtin_return_address(0), skip > 0 ? skip : 0);
    asm volatile("" ::: "memory");
    return n;
}

void __ResolveCallStackFrame(uint32_t address, TCallStackFrame* frame)
{
    memset(frame, 0, sizeof(*frame));
    frame->address = address;
    Dl_info info;
    memset(&info, 0, sizeof(info));
    if (!dladdr(reinterpret_cast<void*>(static_cast<uintptr_t>(address)), &info))
        return;
    if (info.dli_fname)
    {
        const char* slash = strrchr(info.dli_fname, '/');
        CopyText(frame->module, sizeof(frame->module), slash ? slash + 1 : info.dli_fname);
    }
    if (info.dli_sname)
    {
        char name[512];
        int status = -1;
        char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        CopyText(name, sizeof(name), status == 0 && demangled ? demangled : info.dli_sname);
        free(demangled);
        CopyText(frame->symbol, sizeof(frame->symbol), name);
        frame->displacement =
            static_cast<int32_t>(address - static_cast<uint32_t>(reinterpret_cast<uintptr_t>(info.dli_saddr)));
    }
}
