#pragma once
// Whole-buffer zlib streams (level 9) through libdeflate, with codecs kept per thread. The streams
// are the same format zlib writes and reads; only a buffer that is all in memory goes this way.

#include <cstddef>

// Deflates the whole source into one zlib stream; false when it does not fit the capacity.
bool DeflateWholeBuffer(const void* source, size_t sourceSize, void* destination, size_t capacity, size_t* produced);
// The capacity that always takes the stream of sourceSize bytes.
size_t DeflateWholeBufferBound(size_t sourceSize);

struct TWholeBufferInflate
{
    bool done;        // one whole, valid stream was inflated
    size_t consumed;  // source bytes of the stream (bytes after it are not read)
    size_t produced;  // bytes written
};
TWholeBufferInflate InflateWholeBuffer(const void* source, size_t sourceSize, void* destination, size_t capacity);
