#pragma once
// The device-call profile: call counts and cycle totals per call number, reset and exported by
// `dxbufferprofile.reset` and `dxbufferprofile.export`.

#include <cstdint>

enum
{
    kDxProfileCalls = 148,
};

struct TDxBufferProfile
{
    int32_t calls[kDxProfileCalls];
    int64_t deviceCycles[kDxProfileCalls];
    int64_t ownCycles[kDxProfileCalls];
};

extern TDxBufferProfile gDxBufferProfile;

// Writes the export file; 0, or 1 when it cannot be opened.
int __ExportDxBufferProfile(const char* path);
