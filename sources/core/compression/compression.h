#pragma once
// zlib compression: memory blocks, "ONDA" compressed files, the whole-file loader and the compressed pipe.

#include <cstdint>

#include "core/stream/stream.h"
#include "core/system/templates/darray.h"

// "ONDA" file header (little-endian).
struct TCompressedFileHeader
{
    uint32_t magic;    // 'O','N','D','A'
    uint32_t size;     // uncompressed bytes
    uint32_t one;      // 1
    uint32_t zero;     // 0
};
static_assert(sizeof(TCompressedFileHeader) == 16);

constexpr uint32_t kCompressedFileMagic = 0x41444E4Fu; // "ONDA" read as a little-endian word
// Largest uncompressed size a compressed file may declare.
constexpr uint32_t kCompressedFileMaxSize = 0x7FFFFFF0u;

// One-call deflate (level 9, finish) / inflate. The destination size becomes the produced size.
// Returns the zlib status (Z_STREAM_END = success).
int CompressBuffer(const void* source, uint32_t sourceSize, void* destination, uint32_t* destinationSize);
int DecompressBuffer(const void* source, uint32_t sourceSize, void* destination, uint32_t* destinationSize);

// Writes the "ONDA" form of a file: 0 success, 1 source cannot be opened, 2 destination cannot be opened,
// 3 a read, write or zlib failure (the destination is then incomplete).
int CompressFile(const char* sourceName, const char* destinationName);

// Reads a whole file, inflating "ONDA" files. 0 success, 1 cannot open, 3 corrupt, truncated or oversized data.
int LoadCompressedFile(const char* fileName, DArray<uint8_t, 0>* data, float* progress);

struct z_stream_s;

// A stream that inflates from (mode 1) or deflates into (mode 2) another stream.
class TCompressedPipe : public TStream
{
public:
    enum : int { kModeRead = 1, kModeWrite = 2 };

    TCompressedPipe();
    ~TCompressedPipe() override;

    // Binds the pipe: 1 ready, 0 on error.
    int Open(TStream* source, int pipeMode);
    // The stream operation does nothing.
    int Open(const char* fileName, uint32_t flags) override;
    int Close() override;
    int IsOpen() override;
    int Read(void* buffer, int n) override;
    int Write(const void* buffer, int n) override;
    int Seek(int offset, int origin) override;
    int GetPosition() override;
    int GetSize() override;
    int SetSize(int) override { return -1; }
    // True after inflation met corrupt input or deflation failed.
    int HasError() const { return error; }

public:
    uint32_t total;
    TStream* source;
    z_stream_s* zstream;
    int32_t pipeMode;
    int32_t error;
    int32_t inputUsed;
    int32_t streamEnd;
    uint8_t input[32768];
};
