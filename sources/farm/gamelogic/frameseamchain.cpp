/*
 * Keeps up to 64 string pointers that were already reported, compared by address and not by text,
 * and logs an error for a pointer not among them.
 */
#include "farm/gamelogic/frameseamchain.h"

#include <atomic>

#include "core/system/log.h"

void __LogUnavailable(const char* owner, const char* what)
{
    static std::atomic<const char*> said[64];
    static std::atomic<int> count{0};
    const int n = count.load() < 64 ? count.load() : 64;
    for (int i = 0; i < n; ++i)
        if (said[i].load() == what)
            return;
    const int slot = count.fetch_add(1);
    if (slot < 64)
        said[slot].store(what);
    LogError(owner, "%s is not part of this program", what);
}
