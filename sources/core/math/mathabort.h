#pragma once
// Temporary seam: the math library ends the program on a broken invariant through this
// routine until it is linked with the engine's fatal-error routine.
[[noreturn]] void MathAbort(const char* method, const char* file, int line, const char* message);
