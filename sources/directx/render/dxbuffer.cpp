/*
 * Writes the shared call profile to a tab-separated text file and provides two commands, one that
 * zeroes the counters and one that exports them.
 */
#include "directx/render/dxbuffer.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "engine/system/command.h"

TDxBufferProfile gDxBufferProfile = {};

int __ExportDxBufferProfile(const char* path)
{
    FILE* file = fopen(path, "wb");
    if (!file)
        return 1;
    fputs("Function index\tTotal calls\ttotal dx cycles\ttotal i cyles\n", file);
    // Rows run from 1 to 147; slot 0 is not written. Unused numbers still get a row of zeros, so
    // each row's position matches its number.
    for (int i = 1; i < kDxProfileCalls; ++i)
    {
        if (gDxBufferProfile.calls[i] != 0)
            fprintf(file, "%d\t%d\t%" PRId64 "\t%" PRId64 "\n", i, gDxBufferProfile.calls[i],
                    gDxBufferProfile.deviceCycles[i], gDxBufferProfile.ownCycles[i]);
        else
            fprintf(file, "%d\t0\t0\t0\n", i);
    }
    fclose(file);
    return 0;
}

ONDA_COMMAND(dxbufferprofile_reset, "", "", 0)
{
    if (flag)
        return 0;
    memset(&gDxBufferProfile, 0, sizeof(gDxBufferProfile));
    return 0;
}

ONDA_COMMAND(dxbufferprofile_export, "", "", 0)
{
    if (flag)
        return 0;
    __ExportDxBufferProfile("dxbuffer.timing");
    return 0;
}
