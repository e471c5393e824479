#include "core/compression/compression.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <libdeflate.h>
#include <zlib.h>

#include "core/compression/wholebuffer.h"
#include "core/system/fatal.h"
#include "core/system/log.h"
#include "core/system/memory.h"

namespace
{
constexpr int kCompressLevel = 9;
constexpr uint32_t kFileBlock = 1000000;
constexpr uint32_t kFileOutput = 2000000;
// Files up to this size are deflated whole, in memory; larger ones stream through zlib in blocks,
// which keeps a 32-bit address space free for the rest of the program.
constexpr int64_t kWholeFileLimit = 128 << 20;
}  // namespace

namespace
{
// One call of deflate (level 9) or inflate over a whole block, with "finish".
int OneCall(bool deflating, const void* source, uint32_t sourceSize, void* destination, uint32_t* destinationSize)
{
    z_stream z;
    memset(&z, 0, sizeof(z));
    int status = deflating ? deflateInit(&z, kCompressLevel) : inflateInit(&z);
    if (status != Z_OK)
        return status;
    z.next_in = static_cast<Bytef*>(const_cast<void*>(source));
    z.avail_in = sourceSize;
    z.next_out = static_cast<Bytef*>(destination);
    z.avail_out = *destinationSize;
    status = deflating ? deflate(&z, Z_FINISH) : inflate(&z, Z_FINISH);
    *destinationSize = static_cast<uint32_t>(z.total_out);
    if (deflating)
        deflateEnd(&z);
    else
        inflateEnd(&z);
    return status;
}
}  // namespace

namespace
{
// Each thread keeps its own codecs: a level 9 compressor is a few hundred kilobytes of tables, too
// much to make again for every small block.
struct TWholeBufferCodecs
{
    libdeflate_compressor* compressor = nullptr;
    libdeflate_decompressor* decompressor = nullptr;

    ~TWholeBufferCodecs()
    {
        libdeflate_free_compressor(compressor);
        libdeflate_free_decompressor(decompressor);
    }
};
thread_local TWholeBufferCodecs tCodecs;
}  // namespace

bool DeflateWholeBuffer(const void* source, size_t sourceSize, void* destination, size_t capacity, size_t* produced)
{
    if (!tCodecs.compressor)
        tCodecs.compressor = libdeflate_alloc_compressor(kCompressLevel);
    if (!tCodecs.compressor)
        return false;
    *produced = libdeflate_zlib_compress(tCodecs.compressor, source, sourceSize, destination, capacity);
    return *produced != 0;
}

size_t DeflateWholeBufferBound(size_t sourceSize)
{
    // The bound does not depend on the compressor's level: none is needed to ask.
    return libdeflate_zlib_compress_bound(nullptr, sourceSize);
}

TWholeBufferInflate InflateWholeBuffer(const void* source, size_t sourceSize, void* destination, size_t capacity)
{
    TWholeBufferInflate result = {false, 0, 0};
    if (!tCodecs.decompressor)
        tCodecs.decompressor = libdeflate_alloc_decompressor();
    if (!tCodecs.decompressor)
        return result;
    result.done = libdeflate_zlib_decompress_ex(tCodecs.decompressor, source, sourceSize, destination, capacity,
                                                &result.consumed, &result.produced) == LIBDEFLATE_SUCCESS;
    return result;
}

// The whole buffer goes through libdeflate; when it fails (a destination too small, damaged data)
// zlib runs the same call, so the status and the partial output stay zlib's own.
int CompressBuffer(const void* source, uint32_t sourceSize, void* destination, uint32_t* destinationSize)
{
    size_t produced = 0;
    if (DeflateWholeBuffer(source, sourceSize, destination, *destinationSize, &produced))
    {
        *destinationSize = static_cast<uint32_t>(produced);
        return Z_STREAM_END;
    }
    return OneCall(true, source, sourceSize, destination, destinationSize);
}

int DecompressBuffer(const void* source, uint32_t sourceSize, void* destination, uint32_t* destinationSize)
{
    const TWholeBufferInflate inflated = InflateWholeBuffer(source, sourceSize, destination, *destinationSize);
    if (inflated.done)
    {
        *destinationSize = static_cast<uint32_t>(inflated.produced);
        return Z_STREAM_END;
    }
    return OneCall(false, source, sourceSize, destination, destinationSize);
}

namespace
{
enum class TWholeFile { kDone, kFailed, kNotTaken };

// Reads the whole source, deflates it in one call and writes the header and stream in one write.
// Not taken (the source still at its start) for a large file or when memory is short.
TWholeFile CompressWholeFile(TFileStream& source, uint32_t size, TFileStream& destination)
{
    if (size > kWholeFileLimit)
        return TWholeFile::kNotTaken;
    const size_t bound = DeflateWholeBufferBound(size);
    uint8_t* input = static_cast<uint8_t*>(MemoryAlloc(size > 0 ? size : 1));
    uint8_t* output = static_cast<uint8_t*>(MemoryAlloc(sizeof(TCompressedFileHeader) + bound));
    TWholeFile result = TWholeFile::kNotTaken;
    if (input && output)
    {
        size_t produced = 0;
        if (size > 0 && source.Read(input, static_cast<int>(size)) != static_cast<int>(size))
            result = TWholeFile::kFailed;
        else if (!DeflateWholeBuffer(input, size, output + sizeof(TCompressedFileHeader), bound, &produced))
            source.Seek64(0, kSeekStart);  // no compressor to be had: zlib streams it
        else
        {
            const TCompressedFileHeader header = {kCompressedFileMagic, size, 1, 0};
            memcpy(output, &header, sizeof(header));
            const int bytes = static_cast<int>(sizeof(header) + produced);
            result = destination.Write(output, bytes) == bytes ? TWholeFile::kDone : TWholeFile::kFailed;
        }
    }
    MemoryFree(input);
    MemoryFree(output);
    return result;
}

// Deflates the source through zlib in blocks of a megabyte; true on a failure.
bool CompressFileStream(TFileStream& source, int64_t size, TFileStream& destination)
{
    uint8_t* input = static_cast<uint8_t*>(MemoryAlloc(kFileBlock));
    uint8_t* output = static_cast<uint8_t*>(MemoryAlloc(kFileOutput));
    z_stream z;
    memset(&z, 0, sizeof(z));
    bool failed = !input || !output || deflateInit(&z, kCompressLevel) != Z_OK;

    if (!failed)
    {
        const TCompressedFileHeader header = {kCompressedFileMagic, static_cast<uint32_t>(size), 1, 0};
        failed = destination.Write(&header, sizeof(header)) != static_cast<int>(sizeof(header));
    }

    int64_t done = 0;
    bool finished = false;
    while (!failed && !finished)
    {
        // The block that reaches the end of the file is the remainder (also exactly 1,000,000 bytes);
        // it is deflated with "finish".
        const int64_t left = size - done;
        const uint32_t block = left < kFileBlock ? static_cast<uint32_t>(left) : kFileBlock;
        if (block > 0 && source.Read(input, static_cast<int>(block)) != static_cast<int>(block))
        {
            failed = true;
            break;
        }
        done += block;
        const int flush = done >= size ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = input;
        z.avail_in = block;
        do
        {
            z.next_out = output;
            z.avail_out = kFileOutput;
            const int status = deflate(&z, flush);
            if (status == Z_STREAM_ERROR || (status == Z_BUF_ERROR && flush == Z_FINISH && z.avail_out != 0))
            {
                failed = true;
                break;
            }
            const int produced = static_cast<int>(kFileOutput - z.avail_out);
            if (produced > 0 && destination.Write(output, produced) != produced)
            {
                failed = true;
                break;
            }
            if (status == Z_STREAM_END)
                finished = true;
        } while (z.avail_out == 0 || (flush == Z_FINISH && !finished));
    }

    deflateEnd(&z);
    MemoryFree(input);
    MemoryFree(output);
    return failed;
}
}  // namespace

int CompressFile(const char* sourceName, const char* destinationName)
{
    TFileStream source;
    if (source.Open(sourceName, kStreamRead) != 1)
        return 1;
    source.Seek64(0, kSeekEnd);
    const int64_t size = source.GetPosition64();
    source.Seek64(0, kSeekStart);

    // The header holds the size in 32 bits (checked before the destination is opened and emptied).
    if (size < 0 || size > kCompressedFileMaxSize)
    {
        LogError("CompressFile", "'%s' is too large to compress", sourceName);
        return 3;
    }

    TFileStream destination;
    if (destination.Open(destinationName, kStreamWrite) != 1)
        return 2;

    const TWholeFile whole = CompressWholeFile(source, static_cast<uint32_t>(size), destination);
    bool failed = whole == TWholeFile::kFailed;
    if (whole == TWholeFile::kNotTaken)
        failed = CompressFileStream(source, size, destination);
    if (!failed && destination.Flush() != 0)
        failed = true;
    source.Close();
    destination.Close();
    if (failed)
    {
        // The destination is left as it is: incomplete, it is refused by the loader.
        LogError("CompressFile", "unable to compress '%s' into '%s'", sourceName, destinationName);
        return 3;
    }
    return 0;
}

// ---- compressed pipe ----

TCompressedPipe::TCompressedPipe()
    : total(0), source(nullptr), zstream(nullptr), pipeMode(0), error(0), streamEnd(0)
{
}

TCompressedPipe::~TCompressedPipe()
{
    Close();
}

int TCompressedPipe::Open(const char* fileName, uint32_t flags)
{
    return 0;
}

int TCompressedPipe::Open(TStream* stream, int openMode)
{
    if (!stream)
    {
        LogError("TCompressedPipe::Open", "Null source stream set for compression pipe");
        return 0;
    }
    if (!stream->IsOpen())
    {
        LogError("TCompressedPipe::Open", "Source stream not opened for compression pipe");
        return 0;
    }
    if (openMode != kModeRead && openMode != kModeWrite)
    {
        LogError("TCompressedPipe::Open", "Invalid mode set for the compression pipe");
        return 0;
    }
    Close();
    source = stream;
    pipeMode = openMode;
    total = 0;
    error = 0;
    streamEnd = 0;
    z_stream* z = static_cast<z_stream*>(MemoryAlloc(sizeof(z_stream)));
    if (!z)
        return 0;
    memset(z, 0, sizeof(z_stream));
    const int status = openMode == kModeWrite ? deflateInit(z, kCompressLevel) : inflateInit(z);
    if (status != Z_OK)
    {
        MemoryFree(z);
        return 0;
    }
    zstream = z;
    return 1;
}

int TCompressedPipe::Close()
{
    if (!zstream)
        return 0;
    int failed = error;
    if (pipeMode == kModeWrite)
    {
        if (!streamEnd && !error)
            Write(nullptr, 0);
        failed = error;
        if (deflateEnd(zstream) == Z_STREAM_ERROR)
            failed = 1;
    }
    else if (inflateEnd(zstream) == Z_STREAM_ERROR)
        failed = 1;
    MemoryFree(zstream);
    zstream = nullptr;
    return failed ? 1 : 0;
}

int TCompressedPipe::IsOpen()
{
    return source && source->IsOpen() && zstream ? 1 : 0;
}

int TCompressedPipe::Read(void* buffer, int n)
{
    if (!IsOpen() || pipeMode != kModeRead || n <= 0 || error || streamEnd)
        return 0;
    z_stream* z = zstream;
    z->next_out = static_cast<Bytef*>(buffer);
    z->avail_out = static_cast<uInt>(n);
    TFileStream* file = dynamic_cast<TFileStream*>(source);
    while (z->avail_out > 0)
    {
        if (z->avail_in == 0)
        {
            int64_t want = sizeof(input);
            if (file)  // read up to its end and no further (no short-read error lines)
                want = std::min(want, file->GetSize64() - file->GetPosition64());
            const int got = want > 0 ? source->Read(input, static_cast<int>(want)) : 0;
            if (got <= 0)
            {
                // The source ended inside the compressed stream: its data is incomplete.
                error = 1;
                LogError("TCompressedPipe::Read", "compressed data in '%s' ends early", source->GetName().GetString());
                break;
            }
            z->next_in = input;
            z->avail_in = static_cast<uInt>(got);
        }
        const uInt before = z->avail_out + z->avail_in;
        const int status = inflate(z, Z_NO_FLUSH);
        if (status == Z_STREAM_END)
        {
            streamEnd = 1;
            break;
        }
        // Corrupt data, or no progress at all with input and room available: stop with an error
        // instead of going round for ever.
        if (status != Z_OK || z->avail_out + z->avail_in == before)
        {
            error = 1;
            LogError("TCompressedPipe::Read", "corrupt compressed data in '%s'", source->GetName().GetString());
            break;
        }
    }
    return n - static_cast<int>(z->avail_out);
}

int TCompressedPipe::Write(const void* bytes, int n)
{
    if (!IsOpen() || pipeMode != kModeWrite || n < 0 || error)
        return 0;
    if (streamEnd)
    {
        if (n > 0)
        {
            error = 1;
            LogError("TCompressedPipe::Write", "write after the end of the compressed stream");
        }
        return 0;
    }
    z_stream* z = zstream;
    const int flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
    z->next_in = static_cast<Bytef*>(const_cast<void*>(bytes));
    z->avail_in = static_cast<uInt>(n);
    uint8_t output[32768];
    do
    {
        do
        {
            z->next_out = output;
            z->avail_out = sizeof(output);
            const int status = deflate(z, flush);
            if (status == Z_STREAM_ERROR)
            {
                error = 1;
                LogError("TCompressedPipe::Write", "deflate failed");
                return 0;
            }
            const int produced = static_cast<int>(sizeof(output) - z->avail_out);
            if (produced > 0 && source->Write(output, produced) != produced)
            {
                error = 1;
                LogError("TCompressedPipe::Write", "unable to write %d bytes", produced);
                return 0;
            }
            if (status == Z_STREAM_END)
                streamEnd = 1;
        } while (z->avail_out == 0);
    } while (z->avail_in > 0 || (flush == Z_FINISH && !streamEnd));
    total += static_cast<uint32_t>(n);
    return n;
}

int TCompressedPipe::Seek(int offset, int origin)
{
    if (static_cast<uint32_t>(offset) != total)
        __Abort("TCompressedPipe::Seek", kCompressionHeaderFile, 114, "not supported in compress stream");
    return 0;
}

int TCompressedPipe::GetPosition()
{
    return source ? static_cast<int>(total) : 0;
}

int TCompressedPipe::GetSize()
{
    return source ? source->GetSize() : 0;
}
