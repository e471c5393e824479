#include "farm/gamelogic/chaining.h"

#include <atomic>
#include <map>
#include <utility>
#include <vector>

#include "core/system/log.h"

bool __SeamInChain(void* slot, void* head, void* own, TSeamPrevious previous)
{
    // Every object ever chained into a slot, with the way to its previous link.
    static std::map<void*, std::vector<std::pair<void*, TSeamPrevious>>> links;
    std::vector<std::pair<void*, TSeamPrevious>>& known = links[slot];
    auto find = [&](void* link) -> TSeamPrevious {
        for (const auto& [object, before] : known)
            if (object == link)
                return before;
        return nullptr;
    };
    // The walk ends at the first object that was never chained here (the slot's default).
    void* link = head;
    for (int steps = 0; link && steps < 1024; ++steps)
    {
        if (link == own)
            return true;
        const TSeamPrevious before = find(link);
        if (!before)
            break;
        link = before(link);
    }
    if (!find(own))
        known.emplace_back(own, previous);
    return false;
}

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
