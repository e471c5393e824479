// Foundation benchmarks: the name hash and the sorted-set lookup.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/system/name.h"
#include "core/system/templates/sset.h"

namespace
{
// Each benchmark builds its input before the timed loop and passes every result to DoNotOptimize,
// so the compiler cannot drop the call being measured. The two hashing runs report bytes
// processed, the lookup run items processed.
void NameHashThroughput(benchmark::State& state)
{
    std::string text(static_cast<size_t>(state.range(0)), 'x');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('a' + i % 26);
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc32(text.data(), text.size(), 0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(NameHashThroughput)->Arg(8)->Arg(32)->Arg(4096);

void NameFromText(benchmark::State& state)
{
    const char* names[] = {"TNode", "TResourceLink", "system.directory", "device.detaillevel", "UX::TControl"};
    size_t i = 0;
    int64_t bytes = 0;
    for (auto _ : state)
    {
        const char* text = names[i++ % 5];
        benchmark::DoNotOptimize(TName(text, 0).value);
        bytes += static_cast<int64_t>(strlen(text));
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(NameFromText);

void SSetLookup(benchmark::State& state)
{
    using TSet = SSet<TMapKey<TName, int>, 16384, TName, 0>;
    static TSet set;
    // The set is static and still holds the previous call's entries. Left in place, they could end
    // the fill loop at once and leave keys empty, so the modulo in the timed loop would divide by
    // zero.
    set.Clear();
    // The fixed seed gives the same key sequence on every call, so runs stay comparable.
    std::mt19937 random(7);
    std::vector<TName> keys;
    while (set.GetCount() < state.range(0))
    {
        TName key = TName::FromValue(static_cast<int32_t>(random()));
        if (set.Insert({key, 0}) == 0)
            keys.push_back(key);
    }
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(set.Find(keys[i++ % keys.size()]));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(SSetLookup)->Arg(64)->Arg(2048)->Arg(16384);
}  // namespace

BENCHMARK_MAIN();
