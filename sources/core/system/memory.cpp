#include "core/system/memory.h"

#include <cstdlib>

#include "core/system/fatal.h"

std::atomic<int32_t> gMemoryAllocCount{0};
std::atomic<int32_t> gMemoryFreeCount{0};
std::atomic<int32_t> gMemoryBytes{0};

namespace
{
// Every block carries a 16-byte header in front of the memory handed out: the requested size (so a
// free subtracts exactly what the allocation added) and a check word.
struct alignas(16) TBlockHeader
{
    uint32_t size;
    uint32_t check;
    uint32_t reserved[2];
};
static_assert(sizeof(TBlockHeader) == 16);

constexpr uint32_t kBlockCheck = 0x4D454D4Fu;  // "OMEM"
constexpr uint32_t kBlockFreed = 0x46524545u;  // "FREE"
}  // namespace

void* MemoryAlloc(size_t size)
{
    // A request that cannot be served leaves the counters as they were: nothing will be freed for it.
    if (size > 0xFFFFFFFFu - sizeof(TBlockHeader))
        return nullptr;
    void* block = nullptr;
    if (posix_memalign(&block, 16, sizeof(TBlockHeader) + size) != 0 || !block)
        return nullptr;
    gMemoryAllocCount.fetch_add(1, std::memory_order_relaxed);
    gMemoryBytes.fetch_add(static_cast<int32_t>(size), std::memory_order_relaxed);
    TBlockHeader* header = static_cast<TBlockHeader*>(block);
    header->size = static_cast<uint32_t>(size);
    header->check = kBlockCheck;
    return header + 1;
}

void MemoryFree(void* memory)
{
    if (!memory)
        return;
    TBlockHeader* header = static_cast<TBlockHeader*>(memory) - 1;
    if (header->check != kBlockCheck)
        __Abort("MemoryFree", __FILE__, __LINE__, "invalid memory block %p (%s)", memory,
                header->check == kBlockFreed ? "freed twice" : "not allocated by MemoryAlloc");
    header->check = kBlockFreed;
    gMemoryFreeCount.fetch_add(1, std::memory_order_relaxed);
    gMemoryBytes.fetch_sub(static_cast<int32_t>(header->size), std::memory_order_relaxed);
    free(header);
}

size_t MemoryGetSize(const void* memory)
{
    if (!memory)
        return 0;
    return (static_cast<const TBlockHeader*>(memory) - 1)->size;
}

TMemoryStatistics MemoryGetStatistics()
{
    TMemoryStatistics s;
    s.allocCount = gMemoryAllocCount.load(std::memory_order_relaxed);
    s.freeCount = gMemoryFreeCount.load(std::memory_order_relaxed);
    s.bytes = gMemoryBytes.load(std::memory_order_relaxed);
    return s;
}
