#pragma once
// Counted, 16-byte aligned allocation shared by every engine object and container buffer.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

// Allocates size bytes, 16-byte aligned. Counts one allocation and size outstanding bytes; when
// the system has no memory left the result is null and nothing is counted.
void* MemoryAlloc(size_t size);
// Releases memory from MemoryAlloc (null is accepted). Counts one free and subtracts exactly the
// size that was counted at allocation.
void MemoryFree(void* memory);
// The size requested for a block of MemoryAlloc (0 for null).
size_t MemoryGetSize(const void* memory);

// Memory statistics: number of allocations, number of frees, outstanding bytes.
extern std::atomic<int32_t> gMemoryAllocCount;
extern std::atomic<int32_t> gMemoryFreeCount;
extern std::atomic<int32_t> gMemoryBytes;

struct TMemoryStatistics
{
    int32_t allocCount;
    int32_t freeCount;
    int32_t bytes;
};
TMemoryStatistics MemoryGetStatistics();

// Counted construction: allocation followed by the constructor (null when out of memory).
template <class T, class... A>
T* New(A&&... args)
{
    void* memory = MemoryAlloc(sizeof(T));
    if (!memory)
        return nullptr;
    return ::new (memory) T(std::forward<A>(args)...);
}

// Counted destruction: the destructor followed by MemoryFree (null is accepted).
template <class T>
void Delete(T* object)
{
    if (!object)
        return;
    void* block;
    if constexpr (std::is_polymorphic_v<T>)
        block = dynamic_cast<void*>(object);
    else
        block = const_cast<void*>(static_cast<const void*>(object));
    object->~T();
    MemoryFree(block);
}
