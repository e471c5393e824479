#pragma once
// Counts every malloc of the process (the engine's and every library's): include it in one source of a
// benchmark program and read sMallocs around the work measured.
#include <atomic>
#include <cstddef>
#include <cstdint>

static std::atomic<uint32_t> sMallocs{0};
extern "C" void* __libc_malloc(size_t);
extern "C" void* malloc(size_t n)
{
    sMallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
