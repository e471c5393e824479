#pragma once
// Small helpers the system library's sources share: stored words read from bytes and the crash track.

#include <cstdint>
#include <cstring>

#include "core/system/fatal.h"

// The 32-bit word stored (in the machine's order) at p, which need not be aligned.
inline uint32_t __ReadStoredU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Notes the step about to run for the crash report: its phase and the index within it.
inline void __TrackStep(int phase, int index)
{
    gCrashTrack.phase = phase;
    gCrashTrack.index = index;
}
