// Compression and inflation of 32 MB of mixed data, against the same work done with plain zlib calls
// in the same run: whole buffers in memory (CompressBuffer, DecompressBuffer against compress2 and
// uncompress; also over the game's engine repository from the content build, set 1) and "ONDA" files
// (CompressFile, LoadCompressedFile against zlib over stdio). At the end the engine's throughput is
// printed as a multiple of zlib's (goal: at least 2x).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "core/compression/compression.h"
#include "core/system/core.h"
#include "ratio_reporter.h"

namespace
{
constexpr size_t kDataSize = 32u << 20;
constexpr size_t kBlock = 1000000;

// Empty until Prepare has made the temporary folder; main reads it to learn whether there is
// anything to clean up.
std::string gFolder;
std::string PathOf(const char* name) { return gFolder + "/" + name; }

// Text-like runs, repeated records and noise.
std::vector<uint8_t> MixedData()
{
    // The fixed seed gives the same bytes in each run, so figures from different runs can be
    // compared.
    std::mt19937 random(12345);
    std::vector<uint8_t> data;
    data.reserve(kDataSize);
    const char* words[] = {"field ", "tractor ", "harvest ", "wheat ", "barley ", "silo ", "\n", "0.125 ", "trailer "};
    while (data.size() < kDataSize)
    {
        // One pick in eight is noise and one a record, the other six are words. By volume noise
        // weighs far more: eight picks give about 64 bytes of noise, 32 of record and 37 of words,
        // so nearly half the data cannot be shrunk.
        const uint32_t kind = random() % 8;
        if (kind == 0)
            for (int i = 0; i < 64; ++i)
                data.push_back(static_cast<uint8_t>(random()));
        else if (kind == 1)
        {
            // Only the third value varies, over 100 possibilities, so the 32-byte records repeat
            // often.
            const float record[8] = {1.0f, 0.5f, static_cast<float>(random() % 100), 0.0f, 2.0f, 3.0f, 4.0f, 1.0f};
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(record);
            data.insert(data.end(), bytes, bytes + sizeof(record));
        }
        else
        {
            const char* word = words[random() % 9];
            data.insert(data.end(), word, word + strlen(word));
        }
    }
    // The last piece may run past the end by up to 63 bytes; the cut makes the size exactly
    // kDataSize, which the headers and size checks rely on.
    data.resize(kDataSize);
    return data;
}

void WriteFile(const std::string& path, const void* data, size_t size)
{
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(data, 1, size, f);
    fclose(f);
}

// Returns the whole file or nothing: a missing file and a short read both give an empty vector,
// which DataSet's callers take as "not there".
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::vector<uint8_t> data;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return data;
    fseek(f, 0, SEEK_END);
    data.resize(static_cast<size_t>(ftell(f)));
    fseek(f, 0, SEEK_SET);
    if (fread(data.data(), 1, data.size(), f) != data.size())
        data.clear();
    fclose(f);
    return data;
}

std::vector<uint8_t>& Data();

// Called by each file benchmark before its timed loop; the first call does the work and the later
// ones return at once, so any of them can be run alone.
void Prepare()
{
    if (!gFolder.empty())
        return;
    // A writable array, since mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/onda-bench-XXXXXX";
    if (!mkdtemp(pattern))
    {
        fprintf(stderr, "no folder for the benchmark files\n");
        exit(1);
    }
    gFolder = pattern;
    gFileStreamManager->SetRoot(".");
    WriteFile(PathOf("mixed.bin"), Data().data(), Data().size());
    // Both inflating benchmarks read this one file, so the engine and zlib unpack the same stream.
    CompressFile(PathOf("mixed.bin").c_str(), PathOf("mixed.onda").c_str());
}

// The engine: file to "ONDA" file.
void BM_OndaCompress(benchmark::State& state)
{
    Prepare();
    for (auto _ : state)
        if (CompressFile(PathOf("mixed.bin").c_str(), PathOf("engine.onda").c_str()) != 0)
            state.SkipWithError("CompressFile failed");
    // Throughput counts uncompressed bytes in both directions, which keeps the engine's and zlib's
    // rates comparable whatever size each packs to.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDataSize);
    // Packed size over original size, so smaller is better. The file is read after the loop and
    // adds nothing to the time.
    const std::vector<uint8_t> packed = ReadFile(PathOf("engine.onda"));
    state.counters["ratio"] = static_cast<double>(packed.size()) / kDataSize;
}

// Plain zlib: read, deflate level 9 in the same blocks, write the same header and stream.
void BM_ZlibCompress(benchmark::State& state)
{
    Prepare();
    std::vector<uint8_t> input(kBlock), output(2 * kBlock);
    for (auto _ : state)
    {
        FILE* in = fopen(PathOf("mixed.bin").c_str(), "rb");
        FILE* out = fopen(PathOf("zlib.onda").c_str(), "wb");
        const uint32_t header[4] = {kCompressedFileMagic, static_cast<uint32_t>(kDataSize), 1, 0};
        fwrite(header, 1, sizeof(header), out);
        z_stream z;
        // Zeroed allocator fields make zlib use its own default allocation functions.
        memset(&z, 0, sizeof(z));
        deflateInit(&z, 9);
        size_t done = 0;
        int status = Z_OK;
        while (status != Z_STREAM_END)
        {
            // The 33,554,432 bytes are read as 33 full blocks and a last one of 554,432. That last
            // read brings done up to kDataSize, which switches the flush to Z_FINISH and lets the
            // stream end.
            const size_t n = fread(input.data(), 1, std::min(kBlock, kDataSize - done), in);
            done += n;
            z.next_in = input.data();
            z.avail_in = static_cast<uInt>(n);
            const int flush = done >= kDataSize ? Z_FINISH : Z_NO_FLUSH;
            // A completely filled output buffer may mean that more is pending, so deflate is
            // called again with the same flush until some room is left over. Leaving earlier would
            // lose part of the stream.
            do
            {
                z.next_out = output.data();
                z.avail_out = static_cast<uInt>(output.size());
                status = deflate(&z, flush);
                fwrite(output.data(), 1, output.size() - z.avail_out, out);
            } while (z.avail_out == 0);
        }
        deflateEnd(&z);
        fclose(in);
        fclose(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDataSize);
}

// The engine: the whole-file loader.
void BM_OndaInflate(benchmark::State& state)
{
    Prepare();
    for (auto _ : state)
    {
        // Declared inside the loop so that each pass pays for its own buffer, as the zlib version
        // does.
        DArray<uint8_t, 0> data;
        if (LoadCompressedFile(PathOf("mixed.onda").c_str(), &data, nullptr) != 0 ||
            data.GetCount() != static_cast<int>(kDataSize))
            state.SkipWithError("LoadCompressedFile failed");
        benchmark::DoNotOptimize(data.GetData());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDataSize);
}

// Plain zlib: read the file in blocks and inflate into one buffer.
void BM_ZlibInflate(benchmark::State& state)
{
    Prepare();
    std::vector<uint8_t> input(kBlock);
    for (auto _ : state)
    {
        std::vector<uint8_t> data(kDataSize);
        FILE* in = fopen(PathOf("mixed.onda").c_str(), "rb");
        uint32_t header[4];
        // Reading the 16-byte header also moves the file position to the zlib stream; its fields
        // are not looked at.
        if (fread(header, 1, sizeof(header), in) != sizeof(header))
            state.SkipWithError("short header");
        z_stream z;
        memset(&z, 0, sizeof(z));
        inflateInit(&z);
        // Set once: inflate advances next_out itself, so successive blocks are appended in the
        // same buffer.
        z.next_out = data.data();
        z.avail_out = static_cast<uInt>(data.size());
        int status = Z_OK;
        // Z_OK means that more input is wanted and Z_STREAM_END leaves the loop. A file that ends
        // early leaves it with Z_OK, which the test below reports as a failure.
        while (status == Z_OK)
        {
            const size_t n = fread(input.data(), 1, kBlock, in);
            if (n == 0)
                break;
            z.next_in = input.data();
            z.avail_in = static_cast<uInt>(n);
            status = inflate(&z, Z_NO_FLUSH);
        }
        if (status != Z_STREAM_END)
            state.SkipWithError("inflate failed");
        inflateEnd(&z);
        fclose(in);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDataSize);
}

// Built on first use and then shared by the file and the buffer benchmarks. The first use comes
// before a timed loop.
std::vector<uint8_t>& Data()
{
    static std::vector<uint8_t> data = MixedData();
    return data;
}

// The whole-buffer data sets: 0 the mixed data, 1 the game's own engine repository as the content
// build makes it (empty when it has not been built), each with zlib's own level 9 stream of it.
struct TDataSet
{
    std::vector<uint8_t> data, packed;
};

const TDataSet& DataSet(int64_t which)
{
    static TDataSet sets[2];
    TDataSet& set = sets[which != 0];
    // A set is made once, even when the repository is absent: zlib turns empty input into a short
    // but non-empty stream, so packed marks the set as tried while data stays empty.
    if (set.data.empty() && set.packed.empty())
    {
        if (which == 0)
            set.data = Data();
        else
            set.data = ReadFile(ONDA_BENCH_DATA_DIR "/engine.data");
        // compressBound gives the worst-case size, so compress2 has enough room; size goes in as
        // the capacity and comes back as the length produced.
        set.packed.resize(compressBound(static_cast<uLong>(set.data.size())));
        uLongf size = static_cast<uLongf>(set.packed.size());
        compress2(set.packed.data(), &size, set.data.data(), static_cast<uLong>(set.data.size()), 9);
        set.packed.resize(size);
    }
    return set;
}

// Whole buffers: the engine's calls and zlib's own one-call functions, level 9, over a data set.
void BufferBenchmark(benchmark::State& state, bool compressing, bool engine)
{
    const TDataSet& set = DataSet(state.range(0));
    if (set.data.empty())
    {
        state.SkipWithError("no engine repository (build the content first)");
        return;
    }
    const uint32_t size = static_cast<uint32_t>(set.data.size());
    // Allocated once outside the loop, so the timing covers the calls alone. Compression needs the
    // worst-case room, inflation exactly the original size.
    std::vector<uint8_t> out(compressing ? compressBound(size) : size);
    for (auto _ : state)
    {
        bool done;
        if (compressing && engine)
        {
            // The capacity is set anew in each pass because the call replaces it with the size it
            // produced.
            uint32_t room = static_cast<uint32_t>(out.size());
            // Success differs between the two sides: the engine's calls return Z_STREAM_END,
            // zlib's one-call functions Z_OK.
            done = CompressBuffer(set.data.data(), size, out.data(), &room) == Z_STREAM_END;
        }
        else if (compressing)
        {
            uLongf room = static_cast<uLongf>(out.size());
            done = compress2(out.data(), &room, set.data.data(), size, 9) == Z_OK;
        }
        else if (engine)
        {
            uint32_t room = size;
            // The input is zlib's own level 9 stream, so both inflaters work on identical bytes.
            done = DecompressBuffer(set.packed.data(), static_cast<uint32_t>(set.packed.size()), out.data(), &room) ==
                   Z_STREAM_END;
        }
        else
        {
            uLongf room = size;
            done = uncompress(out.data(), &room, set.packed.data(), static_cast<uLong>(set.packed.size())) == Z_OK;
        }
        if (!done)
            state.SkipWithError("the call failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

void BM_BufferCompress(benchmark::State& state) { BufferBenchmark(state, true, true); }
void BM_ZlibBufferCompress(benchmark::State& state) { BufferBenchmark(state, true, false); }
void BM_BufferInflate(benchmark::State& state) { BufferBenchmark(state, false, true); }
void BM_ZlibBufferInflate(benchmark::State& state) { BufferBenchmark(state, false, false); }

// The argument name yields the "/set:0" and "/set:1" endings that the pairs in main look for, so a
// renaming has to be done in both places.
BENCHMARK(BM_BufferCompress)->ArgName("set")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ZlibBufferCompress)->ArgName("set")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_BufferInflate)->ArgName("set")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ZlibBufferInflate)->ArgName("set")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OndaCompress)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ZlibCompress)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_OndaInflate)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    TRatioReporter reporter;
    TRatioReporter::RunAll(&reporter, &argc, argv);
    // Throughput against zlib's in the same run.
    const char* pairs[][2] = {{"BM_BufferCompress/set:0", "BM_ZlibBufferCompress/set:0"},
                              {"BM_BufferInflate/set:0", "BM_ZlibBufferInflate/set:0"},
                              {"BM_BufferCompress/set:1", "BM_ZlibBufferCompress/set:1"},
                              {"BM_BufferInflate/set:1", "BM_ZlibBufferInflate/set:1"},
                              {"BM_OndaCompress", "BM_ZlibCompress"},
                              {"BM_OndaInflate", "BM_ZlibInflate"}};
    for (const auto& pair : pairs)
        reporter.PrintThroughputRatio(pair[0], pair[0], pair[1], pair[1], 2.0);
    // Only the files this run wrote are removed, then its folder.
    if (!gFolder.empty())
    {
        for (const char* name : {"mixed.bin", "mixed.onda", "engine.onda", "zlib.onda"})
            unlink(PathOf(name).c_str());
        // rmdir removes only an empty folder, so a file not listed above stays on disk and leads
        // to the message.
        if (rmdir(gFolder.c_str()) != 0)
            fprintf(stderr, "could not remove %s\n", gFolder.c_str());
    }
    benchmark::Shutdown();
    return 0;
}
