// Linked into every benchmark program: says so when the program runs under an emulator, so that
// its figures are not taken for native ones.
#include "emulation.h"

#include <cpuid.h>
#include <cstdio>
#include <cstring>

namespace
{
// The kernel hands i386 programs to qemu-user when a binfmt_misc entry for them is enabled
// (such entries take precedence over the native loader).
bool Qemu386Registered()
{
    FILE* f = fopen("/proc/sys/fs/binfmt_misc/qemu-i386", "r");
    if (!f)
        return false;
    char first[16] = {};
    const bool enabled = fgets(first, sizeof(first), f) && strncmp(first, "enabled", 7) == 0;
    fclose(f);
    return enabled;
}

// The emulator's own processor models name themselves in the brand string.
bool QemuProcessorModel()
{
    unsigned int words[12] = {};
    // The highest extended leaf: int with clang, unsigned with g++.
    if (static_cast<unsigned int>(__get_cpuid_max(0x80000000u, nullptr)) < 0x80000004u)
        return false;
    for (unsigned int i = 0; i < 3; ++i)
        __get_cpuid(0x80000002u + i, &words[4 * i], &words[4 * i + 1], &words[4 * i + 2], &words[4 * i + 3]);
    char brand[49] = {};
    memcpy(brand, words, 48);
    return strstr(brand, "QEMU") != nullptr;
}

}  // namespace

bool RunningEmulated()
{
    static const bool emulated = Qemu386Registered() || QemuProcessorModel();
    return emulated;
}

namespace
{
struct TEmulationNotice
{
    TEmulationNotice()
    {
        if (RunningEmulated())
        {
            printf("Running under emulation (qemu-user): these figures are not native.\n");
            fflush(stdout);
        }
    }
} gEmulationNotice;
}  // namespace
