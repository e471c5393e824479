#pragma once
// Call-stack capture and symbol resolution for fatal-error reports.

#include <cstdint>

// One captured frame.
struct TCallStackFrame
{
    uint32_t address;      // return address minus one
    char module[128];
    char symbol[128];
    char file[256];
    int32_t line;
    int32_t displacement;  // address minus the symbol's start
};
static_assert(sizeof(TCallStackFrame) == 4 + 128 + 128 + 256 + 4 + 4);

enum
{
    kCallStackMaxFrames = 16
};

// Fills up to 16 frame records from the current call stack, the first being the function that
// called it; returns their number. Unreadable stacks end the walk; missing parts stay empty or 0.
int __CaptureCallStack(TCallStackFrame* frames);
// As __CaptureCallStack, leaving out the first skip frames after the caller's own.
int __CaptureCallStackSkip(TCallStackFrame* frames, int skip);
// Fills one frame record for an address (module, symbol, displacement; file and line when known).
void __ResolveCallStackFrame(uint32_t address, TCallStackFrame* frame);
