#pragma once
// Helpers of the game-logic tests: log capture (the shared one) and byte access to memory streams.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/stream/stream.h"
#include "core/system/log.h"
#include "engine/system/log_capture.h"

inline uint32_t WordAt(TMemoryStream& stream, int offset)
{
    uint32_t v = 0;
    memcpy(&v, stream.GetPointer(offset), 4);
    return v;
}

// A stream that takes no bytes (every write comes short).
class TFullStream : public TMemoryStream
{
public:
    int Write(const void*, int) override { return 0; }
};
